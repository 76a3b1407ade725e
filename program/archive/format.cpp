/*
 * Turns the archive's raw bytes into usable facts and back: where the executable's load image
 * ends, which role and file name an entry number has, how stored bytes are scrambled, and how an
 * identity is packed and unpacked. No file is opened here; LoadImageSize reads through the
 * caller's ReadAt, and the other functions work on buffers or values handed in. Bad input comes
 * back as an empty optional, for an identity with the reason in `why`. ScrambleBytes and
 * DescrambleBytes, like EncodeIdentity and DecodeIdentity, are inverse pairs, so a change to one
 * side needs the same change to the other.
 */
#include "program/archive/format.h"

#include <algorithm>
#include <cstring>

namespace archive {

namespace {

// clang-format off
constexpr EntryRole Unknown{0, "unknown", false};
// Indexed directly by entry number, hence the filler in slot 0. The order must agree with
// ContentFileName and with the entry constants in archive.h, such as SongStripsEntry = 13.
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
    // Runs from the last byte down so that bytes[0] ends up lowest: 34 12 gives 0x1234.
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The ELF rule: the furthest end of the headers, the segments and the sections that occupy the
// file (so an archive appended after them is never taken for part of the program).
std::optional<std::int64_t> ElfImageSize(const ReadAt& read, const std::uint8_t* ident) {
    // Byte 4 is the ELF class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order (1 for
    // little-endian). The class picks one of two field layouts for every offset below.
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
    // The smallest table entries that hold the fields read here. A file may state larger ones: its
    // own size is the stride, but only this minimum is read, which is what the entry buffers are
    // sized for.
    const std::uint32_t phMin = wide ? 0x38 : 0x20, shMin = wide ? 0x40 : 0x28;
    // Offsets beyond 2^62 are no file of ours; stopping there keeps the sums from overflowing.
    constexpr std::uint64_t Limit = std::uint64_t{1} << 62;
    // Two values below 2^62 add up to less than 2^63, so the result also stays positive in the
    // signed return type.
    const auto within = [&](std::uint64_t v) { return v < Limit; };

    std::uint64_t end = headerSize;
    if (phnum != 0) {
        if (phentsize < phMin || !within(phoff)) return std::nullopt;
        // The table itself counts too, even if no segment reaches that far: 3 entries of 56 bytes
        // at offset 64 end at 232.
        end = std::max(end, phoff + std::uint64_t{phnum} * phentsize);
        std::uint8_t entry[0x38];
        for (std::uint32_t i = 0; i < phnum; ++i) {
            if (!read(phoff + std::uint64_t{i} * phentsize, entry, phMin)) return std::nullopt;
            const std::uint64_t offset = Little(entry + (wide ? 0x08 : 0x04), word);
            // This is the segment's size in the file, not in memory; the memory size can be larger
            // and would put the end too far out.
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
            // Skipped before its offset and size are looked at, since that size is memory only and
            // would move the archive's base past the real end.
            if (Little(entry + 4, 4) == NoBits) continue;
            const std::uint64_t offset = Little(entry + (wide ? 0x18 : 0x10), word);
            const std::uint64_t size = Little(entry + (wide ? 0x20 : 0x14), word);
            if (!within(offset) || !within(size)) return std::nullopt;
            end = std::max(end, offset + size);
        }
    }
    return static_cast<std::int64_t>(end);
}

constexpr char IdentityMagic[4] = {'K', 'V', 'I', 'D'};
// DecodeIdentity accepts this number alone, so identities of another layout are refused rather
// than misread.
constexpr std::uint8_t IdentityVersion = 1;

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // Subtracting the low bit from 0 gives all ones or all zeros, so the polynomial is applied
        // only when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Length low byte first, then the text: 300 bytes are announced as 2C 01. Only 16 bits of the
// length are kept, so the text must not exceed 65535 bytes.
void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads the fields in order, each checked against what is left and its limit.
struct FieldReader {
    // `at` and `left` must move together: whatever advances one lowers the other by the same
    // amount.
    const std::uint8_t* at;
    std::size_t left;
    std::string& why;

    // Only checks that n bytes remain; the caller does the advancing.
    bool Take(std::size_t n, const char* what) {
        if (n <= left) return true;
        why = std::string(what) + " runs past the identity's end";
        return false;
    }
    // Consumes the two length bytes but does not check that as many bytes follow; callers pass the
    // result to Take.
    std::optional<std::size_t> Length(const char* what) {
        if (!Take(2, what)) return std::nullopt;
        const std::size_t n = at[0] | std::size_t{at[1]} << 8;
        at += 2;
        left -= 2;
        return n;
    }
    bool Text(std::string& into, std::size_t limit, const char* what) {
        const auto n = Length(what);
        if (!n || !Take(*n, what)) return false;
        if (*n > limit) {
            why = std::string(what) + " has " + std::to_string(*n) + " bytes, more than " +
                  std::to_string(limit);
            return false;
        }
        into.assign(reinterpret_cast<const char*>(at), *n);
        // Read as unsigned char because code page 437 uses bytes from 80h up, which a signed char
        // would make negative and so below 0x20.
        for (unsigned char c : into)
            if (c < 0x20) {
                why = std::string(what) + " holds a control character";
                return false;
            }
        at += *n;
        left -= *n;
        return true;
    }
};

} // namespace

const Identity& BuiltInIdentity() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Identity identity{"KELVADRA",
                                   "the kelvadra team",
                                   "released 2026",
                                   {"code, music and graphics: the kelvadra team"},
                                   {}};
    return identity;
}

std::string ClosingCreditsLine(const Identity& identity) {
    std::string line;
    for (const std::string& credit : identity.credits) {
        const std::string joined = line.empty() ? credit : line + "   " + credit;
        // Stops at the first credit that does not fit, even if a later one would. Credits of 40,
        // 33 and 10 bytes give 40 + 3 + 33 = 76, just within the limit, and the third is left out.
        if (joined.size() > IdentityLineLimit) break;
        line = joined;
    }
    return line;
}

std::vector<std::uint8_t> EncodeIdentity(const Identity& identity) {
    std::vector<std::uint8_t> out(std::begin(IdentityMagic), std::end(IdentityMagic));
    out.push_back(IdentityVersion);
    PutText(out, identity.title);
    PutText(out, identity.group);
    PutText(out, identity.release);
    // The count has a single byte, which IdentityCreditLines keeps well within range.
    out.push_back(static_cast<std::uint8_t>(identity.credits.size()));
    for (const std::string& line : identity.credits) PutText(out, line);
    out.push_back(static_cast<std::uint8_t>(identity.closing.size()));
    out.push_back(static_cast<std::uint8_t>(identity.closing.size() >> 8));
    out.insert(out.end(), identity.closing.begin(), identity.closing.end());
    // Taken before its own four bytes are appended; they follow low byte first, as DecodeIdentity
    // reads them.
    const std::uint32_t crc = Crc32(out.data(), out.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return out;
}

std::optional<Identity> DecodeIdentity(const std::uint8_t* bytes, std::size_t size,
                                       std::string& why) {
    constexpr std::size_t Head = sizeof IdentityMagic + 1, Tail = 4;
    // The size test comes first: with at least 9 bytes, neither the comparison nor the
    // subtractions of Tail below can leave the buffer.
    if (size < Head + Tail || std::memcmp(bytes, IdentityMagic, sizeof IdentityMagic) != 0) {
        why = "no identity where the directory leaves room for one";
        return std::nullopt;
    }
    // Checked ahead of the checksum, so another version is reported as such.
    if (bytes[sizeof IdentityMagic] != IdentityVersion) {
        why = "identity of version " + std::to_string(bytes[sizeof IdentityMagic]) + ", not " +
              std::to_string(IdentityVersion);
        return std::nullopt;
    }
    const std::uint32_t stored = static_cast<std::uint32_t>(Little(bytes + size - Tail, 4));
    if (Crc32(bytes, size - Tail) != stored) {
        why = "the identity's checksum does not match";
        return std::nullopt;
    }
    Identity identity;
    // The reader is given neither head nor checksum, so no field can run into the stored CRC.
    FieldReader read{bytes + Head, size - Head - Tail, why};
    // The fields are read in the order EncodeIdentity writes them; the first failure ends the
    // chain and its reason stays in `why`. The closing Take covers the count byte read next.
    if (!read.Text(identity.title, IdentityTitleLimit, "the title") ||
        !read.Text(identity.group, IdentityTitleLimit, "the group") ||
        !read.Text(identity.release, IdentityLineLimit, "the release line") ||
        !read.Take(1, "the credits"))
        return std::nullopt;
    const std::size_t lines = *read.at++;
    --read.left;
    if (lines > IdentityCreditLines) {
        why = "the credits have " + std::to_string(lines) + " lines, more than " +
              std::to_string(IdentityCreditLines);
        return std::nullopt;
    }
    identity.credits.resize(lines);
    for (std::string& line : identity.credits)
        if (!read.Text(line, IdentityLineLimit, "a credits line")) return std::nullopt;
    const auto closing = read.Length("the closing screen");
    if (!closing || !read.Take(*closing, "the closing screen")) return std::nullopt;
    if (*closing != 0 && *closing != ClosingImageSize) {
        why = "the closing screen has " + std::to_string(*closing) + " bytes, not " +
              std::to_string(ClosingImageSize);
        return std::nullopt;
    }
    identity.closing.assign(read.at, read.at + *closing);
    // The closing image was copied without advancing the reader, so `left` still includes it. With
    // 4003 bytes left and an image of 4000, 3 are too many.
    if (read.left != *closing) {
        why = "the identity has " + std::to_string(read.left - *closing) + " bytes too many";
        return std::nullopt;
    }
    if (identity.title.empty()) {
        why = "the identity has no title";
        return std::nullopt;
    }
    return identity;
}

EntryRole RoleOf(int entry) {
    return entry >= 1 && entry <= 26 ? Roles[entry] : Unknown;
}

// The number must be 1 to 26, as anything not matched earlier gets the end tune's name.
std::string ContentFileName(int n) {
    const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    if (n == 1) return "01-title.pic";
    if (n >= 2 && n <= 11) return two(n) + "-intro-" + two(n - 1) + ".pic";
    if (n == 12) return "12-menu.pic";
    if (n == 13) return "13-strips.raw";
    if (n == 14) return "14-scroller.raw";
    if (n == 15) return "15-intro-tune.s3m";
    if (n >= 16 && n <= 25) return two(n) + "-song-" + two(n - 15) + ".s3m";
    return "26-end-tune.s3m";
}

// Adds the key byte modulo 256, then inverts: 10h with key byte 4Bh becomes 5Bh, then A4h.
// Descrambling inverts A4h back to 5Bh and subtracts 4Bh.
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
        // One byte traced: 10h minus key 9Eh. 90h - 1Eh is 72h, and the top bit of 10h ^ 61h is 0,
        // so 72h stays, which is 10h - 9Eh modulo 256.
        word = ((word | Top) - (key & ~Top)) ^ ((word ^ ~key) & Top);
        std::memcpy(bytes + i, &word, sizeof word);
    }
    // The last 0 to 7 bytes; i is a multiple of 8 here, so the key carries on from its first byte.
    for (; i < length; ++i)
        bytes[i] =
            static_cast<std::uint8_t>(static_cast<std::uint8_t>(~bytes[i]) - ScrambleKey[i % 8]);
}

std::optional<std::int64_t> LoadImageSize(const ReadAt& read) {
    std::uint8_t head[16];
    // Six bytes are enough for the MZ rule; the ELF branch reads 16 from the start again.
    if (!read(0, head, 6)) return std::nullopt;
    if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        if (!read(0, head, 16)) return std::nullopt;
        return ElfImageSize(read, head);
    }
    // MZ: pages of 512 bytes, the last one holding q bytes when q is not 0. The signature is
    // not examined.
    const auto q = static_cast<std::int64_t>(Little(head + 2, 2));
    const auto p = static_cast<std::int64_t>(Little(head + 4, 2));
    // With p = 3, q = 80 gives 2 * 512 + 80 = 1104 and q = 0 gives 1536. Signed arithmetic lets p
    // = 0 with q = 100 come out as -412, which ReadArchiveDirectory rejects, instead of wrapping
    // to a huge size.
    return q != 0 ? (p - 1) * 512 + q : p * 512;
}

} // namespace archive
