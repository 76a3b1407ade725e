#include "archive/format.h"

#include <algorithm>
#include <cstring>

namespace archive {

namespace {

// clang-format off
constexpr EntryRole Unknown{0, "unknown", false};
constexpr EntryRole Roles[27] = {
    Unknown,
    {PictureSize, "title picture", false},
    {PictureSize, "intro picture 1", false}, {PictureSize, "intro picture 2", false},
    {PictureSize, "intro picture 3", false}, {PictureSize, "intro picture 4", false},
    {PictureSize, "intro picture 5", false}, {PictureSize, "intro picture 6", false},
    {PictureSize, "intro picture 7", false}, {PictureSize, "intro picture 8", false},
    {PictureSize, "intro picture 9", false}, {PictureSize, "intro picture 10", false},
    {PictureSize, "menu picture", false},
    {StripsSize, "song strips", false},
    {ScrollerSize, "end scroller", false},
    {0, "intro tune", true},
    {0, "song 1", true}, {0, "song 2", true}, {0, "song 3", true}, {0, "song 4", true},
    {0, "song 5", true}, {0, "song 6", true}, {0, "song 7", true}, {0, "song 8", true},
    {0, "song 9", true}, {0, "song 10", true},
    {0, "end tune", true},
};
// clang-format on

std::uint64_t Little(const std::uint8_t* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The ELF rule: the furthest end of the headers, the segments and the sections that occupy the
// file (so an archive appended after them is never taken for part of the program).
std::optional<std::int64_t> ElfImageSize(const ReadAt& read, const std::uint8_t* ident) {
    const bool wide = ident[4] == 2;
    if ((ident[4] != 1 && ident[4] != 2) || ident[5] != 1) return std::nullopt;
    std::uint8_t header[64];
    const std::uint32_t headerSize = wide ? 64 : 52;
    if (!read(0, header, headerSize)) return std::nullopt;
    const int word = wide ? 8 : 4;
    const std::uint64_t phoff = Little(header + (wide ? 0x20 : 0x1C), word);
    const std::uint64_t shoff = Little(header + (wide ? 0x28 : 0x20), word);
    const auto phentsize = static_cast<std::uint32_t>(Little(header + (wide ? 0x36 : 0x2A), 2));
    const auto phnum = static_cast<std::uint32_t>(Little(header + (wide ? 0x38 : 0x2C), 2));
    const auto shentsize = static_cast<std::uint32_t>(Little(header + (wide ? 0x3A : 0x2E), 2));
    const auto shnum = static_cast<std::uint32_t>(Little(header + (wide ? 0x3C : 0x30), 2));
    const std::uint32_t phMin = wide ? 0x38 : 0x20, shMin = wide ? 0x40 : 0x28;
    // Offsets beyond 2^62 are no file of ours; stopping there keeps the sums from overflowing.
    constexpr std::uint64_t Limit = std::uint64_t{1} << 62;
    const auto within = [&](std::uint64_t v) { return v < Limit; };

    std::uint64_t end = headerSize;
    if (phnum != 0) {
        if (phentsize < phMin || !within(phoff)) return std::nullopt;
        end = std::max(end, phoff + std::uint64_t{phnum} * phentsize);
        std::uint8_t entry[0x38];
        for (std::uint32_t i = 0; i < phnum; ++i) {
            if (!read(phoff + std::uint64_t{i} * phentsize, entry, phMin)) return std::nullopt;
            const std::uint64_t offset = Little(entry + (wide ? 0x08 : 0x04), word);
            const std::uint64_t size = Little(entry + (wide ? 0x20 : 0x10), word);
            if (!within(offset) || !within(size)) return std::nullopt;
            end = std::max(end, offset + size);
        }
    }
    if (shnum != 0) {
        if (shentsize < shMin || !within(shoff)) return std::nullopt;
        end = std::max(end, shoff + std::uint64_t{shnum} * shentsize);
        std::uint8_t entry[0x40];
        for (std::uint32_t i = 0; i < shnum; ++i) {
            if (!read(shoff + std::uint64_t{i} * shentsize, entry, shMin)) return std::nullopt;
            constexpr std::uint64_t NoBits = 8; // a section that takes no room in the file
            if (Little(entry + 4, 4) == NoBits) continue;
            const std::uint64_t offset = Little(entry + (wide ? 0x18 : 0x10), word);
            const std::uint64_t size = Little(entry + (wide ? 0x20 : 0x14), word);
            if (!within(offset) || !within(size)) return std::nullopt;
            end = std::max(end, offset + size);
        }
    }
    return static_cast<std::int64_t>(end);
}

} // namespace

EntryRole RoleOf(int entry) {
    return entry >= 1 && entry <= 26 ? Roles[entry] : Unknown;
}

void ScrambleBytes(std::uint8_t* bytes, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(~(bytes[i] + ScrambleKey[i % 8]));
}

void DescrambleBytes(std::uint8_t* bytes, std::uint32_t length) {
    // Eight bytes, one key's length, at a time, as one 64-bit word: a byte loop is the better
    // part of an extraction's CPU time, and the compiler does not vectorise it at -O2. Each byte
    // is subtracted on its own: with every byte of the minuend's top bit set and of the key's
    // clear, no borrow crosses a byte, and the top bits are then put right. The key and the
    // bytes are loaded alike, so this holds in either byte order.
    constexpr std::uint64_t Top = 0x8080808080808080u;
    std::uint64_t key = 0;
    std::memcpy(&key, ScrambleKey.data(), sizeof key);
    std::uint32_t i = 0;
    for (; length - i >= sizeof key; i += sizeof key) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        word = ~word;
        word = ((word | Top) - (key & ~Top)) ^ ((word ^ ~key) & Top);
        std::memcpy(bytes + i, &word, sizeof word);
    }
    for (; i < length; ++i)
        bytes[i] =
            static_cast<std::uint8_t>(static_cast<std::uint8_t>(~bytes[i]) - ScrambleKey[i % 8]);
}

std::optional<std::int64_t> LoadImageSize(const ReadAt& read) {
    std::uint8_t head[16];
    if (!read(0, head, 6)) return std::nullopt;
    if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        if (!read(0, head, 16)) return std::nullopt;
        return ElfImageSize(read, head);
    }
    // MZ: pages of 512 bytes, the last one holding q bytes when q is not 0. The signature is
    // not examined.
    const auto q = static_cast<std::int64_t>(Little(head + 2, 2));
    const auto p = static_cast<std::int64_t>(Little(head + 4, 2));
    return q != 0 ? (p - 1) * 512 + q : p * 512;
}

} // namespace archive
