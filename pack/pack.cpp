/*
 * Writes and reads the archive that follows a program's load image: a count byte, the directory
 * records, an optional identity and the scrambled entries. Reading goes through a ReadAt callback,
 * so a disk in memory and an open file share one path. ReadDirectory comes first: it finds the
 * base from the program's headers, and its Directory is then passed to the entry and identity
 * readers. It takes the records as they stand; EntryDamage judges their extents, and EntryHead
 * asks it before it allocates or reads.
 */
#include "pack/pack.h"

#include <algorithm>
#include <cstring>

#include "content/s3m.h"

namespace pack {

namespace {

// The reader refers to the bytes without copying them, so they must outlive it. The offset is
// compared first, which keeps the subtraction from wrapping; a read that does not fit copies
// nothing.
archive::ReadAt ReaderOf(const Bytes& bytes) {
    return [&bytes](std::uint64_t offset, void* into, std::uint32_t length) {
        if (offset > bytes.size() || bytes.size() - offset < length) return false;
        std::memcpy(into, bytes.data() + offset, length);
        return true;
    };
}

void PutLittle32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would reach
// the sign bit.
std::uint32_t Little32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

} // namespace

Bytes MzStub(std::uint16_t pages, std::uint16_t lastPage, std::uint8_t fill) {
    // 3 pages with 100 bytes in the last make 2 * 512 + 100 = 1124; with lastPage 0 they make
    // 1536. Zero pages can give a negative size, so the sum is signed and raised to the minimum
    // below.
    const std::int64_t size = lastPage != 0 ? (pages - 1) * 512 + lastPage : pages * 512;
    // At least the six header bytes the page counts live in, even where they describe less.
    Bytes image(static_cast<std::size_t>(std::max<std::int64_t>(size, 6)), fill);
    image[0] = 'M';
    image[1] = 'Z';
    image[2] = static_cast<std::uint8_t>(lastPage);
    image[3] = static_cast<std::uint8_t>(lastPage >> 8);
    image[4] = static_cast<std::uint8_t>(pages);
    image[5] = static_cast<std::uint8_t>(pages >> 8);
    return image;
}

std::optional<Bytes> LoadImage(const Bytes& executable) {
    const auto size = archive::LoadImageSize(ReaderOf(executable));
    // The headers may state more than the file holds, and the end iterator below must not pass the
    // vector's end.
    if (!size || *size < 0 || static_cast<std::uint64_t>(*size) > executable.size())
        return std::nullopt;
    return Bytes(executable.begin(), executable.begin() + *size);
}

Bytes AppendArchive(const Bytes& image, const std::vector<Bytes>& entries, const Bytes& identity) {
    Bytes out = image;
    // The count is a single byte, so the caller passes at most 255 entries.
    out.push_back(static_cast<std::uint8_t>(entries.size()));
    // Offsets count from the count byte itself. With 26 entries and no identity the first entry
    // lies at 1 + 26 * 8 = 209; an identity moves it on by its own size.
    std::uint32_t offset = 1 + static_cast<std::uint32_t>(entries.size()) * 8 +
                           static_cast<std::uint32_t>(identity.size());
    for (const Bytes& entry : entries) {
        PutLittle32(out, offset);
        PutLittle32(out, static_cast<std::uint32_t>(entry.size()));
        offset += static_cast<std::uint32_t>(entry.size());
    }
    {
        const std::size_t at = out.size();
        out.insert(out.end(), identity.begin(), identity.end());
        // Scrambled in a call of its own, like each entry below, so a reader can descramble it
        // without the bytes before it.
        archive::ScrambleBytes(out.data() + at, static_cast<std::uint32_t>(identity.size()));
    }
    for (const Bytes& entry : entries) {
        const std::size_t at = out.size();
        out.insert(out.end(), entry.begin(), entry.end());
        archive::ScrambleBytes(out.data() + at, static_cast<std::uint32_t>(entry.size()));
    }
    return out;
}

std::optional<Directory> ReadDirectory(const Bytes& disk, std::string& why) {
    return ReadDirectory(ReaderOf(disk), disk.size(), why);
}

std::optional<Directory> ReadDirectory(const archive::ReadAt& read, std::uint64_t size,
                                       std::string& why) {
    const auto base = archive::LoadImageSize(read);
    if (!base || *base < 0) {
        why = "no executable header";
        return std::nullopt;
    }
    const auto b = static_cast<std::uint64_t>(*base);
    if (b >= size) {
        why = "no archive after the program";
        return std::nullopt;
    }
    std::uint8_t count = 0;
    if (!read(b, &count, 1)) {
        why = "no archive after the program";
        return std::nullopt;
    }
    // Sized for the largest count a byte can hold, so no disk's count can overrun it.
    std::uint8_t records[255 * archive::DirectoryRecordSize];
    const std::uint32_t length = count * archive::DirectoryRecordSize;
    // b is below size here, so size - b - 1 cannot wrap.
    if (size - b - 1 < length || !read(b + 1, records, length)) {
        why = "the directory runs past the end of the file";
        return std::nullopt;
    }
    Directory directory{static_cast<std::uint32_t>(b), {}};
    // A count of 0 is no failure: it gives a directory without entries.
    for (int n = 0; n < count; ++n) {
        const std::uint8_t* record = records + n * archive::DirectoryRecordSize;
        directory.entries.push_back({Little32(record), Little32(record + 4)});
    }
    return directory;
}

std::optional<Bytes> EntryData(const Bytes& disk, const Directory& directory, int n) {
    return EntryData(ReaderOf(disk), disk.size(), directory, n);
}

std::optional<Bytes> EntryData(const archive::ReadAt& read, std::uint64_t size,
                               const Directory& directory, int n) {
    // The range is checked here as well as in EntryHead, because the index into entries is
    // evaluated before that call.
    if (n < 1 || n > static_cast<int>(directory.entries.size())) return std::nullopt;
    return EntryHead(read, size, directory, n, directory.entries[n - 1].size);
}

std::optional<Bytes> EntryHead(const archive::ReadAt& read, std::uint64_t size,
                               const Directory& directory, int n, std::uint32_t length) {
    if (n < 1 || n > static_cast<int>(directory.entries.size())) return std::nullopt;
    // The whole extent must fit even when only a head is wanted. This also bounds the allocation
    // below by the size of the disk.
    if (EntryDamage(size, directory, n)) return std::nullopt;
    const Entry& entry = directory.entries[n - 1];
    // The key repeats from the entry's first byte: its start descrambles alone.
    const std::uint32_t wanted = std::min(length, entry.size);
    Bytes data(wanted);
    if (!read(std::uint64_t{directory.base} + entry.offset, data.data(), wanted))
        return std::nullopt;
    archive::DescrambleBytes(data.data(), wanted);
    return data;
}

std::optional<ModuleHeader> ReadModuleHeader(const Bytes& head) {
    // The length comes first: the title and the channel settings are read at fixed places without
    // further checks.
    if (head.size() < ModuleHeaderSize || !s3m::HasSignature(head)) return std::nullopt;
    constexpr std::size_t TitleBytes = 28;
    constexpr std::size_t Settings = 32;
    constexpr std::uint8_t FirstAdlibSetting = 16; // 16 and up: AdLib channels or unused
    ModuleHeader header;
    // The title ends at a zero byte or after 28 bytes, as a full field has no terminator.
    for (std::size_t i = 0; i < TitleBytes && head[i] != 0; ++i)
        header.title += head[i] >= 0x20 && head[i] < 0x7F ? static_cast<char>(head[i]) : '?';
    for (std::size_t c = 0; c < Settings; ++c)
        if (head[s3m::ChannelSettingsAt + c] < FirstAdlibSetting) ++header.channels;
    return header;
}

std::optional<std::string> EntryDamage(std::uint64_t size, const Directory& directory, int n) {
    if (n < 1 || n > static_cast<int>(directory.entries.size())) return std::nullopt;
    const Entry& entry = directory.entries[n - 1];
    // Summed in 64 bits, since three 32-bit values could wrap and look as if they fitted. Base
    // 1000, offset 209 and size 100 end at 1309: a disk of 1308 bytes is 1 byte short.
    const std::uint64_t end = std::uint64_t{directory.base} + entry.offset + entry.size;
    if (end <= size) return std::nullopt;
    const std::uint64_t past = end - size;
    return "entry " + std::to_string(n) + " (" + std::string(archive::RoleOf(n).role) + ") runs " +
           std::to_string(past) + (past == 1 ? " byte" : " bytes") + " past the end of the file";
}

std::optional<std::string> Damage(std::uint64_t size, const Directory& directory) {
    for (int n = 1; n <= static_cast<int>(directory.entries.size()); ++n)
        if (auto damage = EntryDamage(size, directory, n)) return damage;
    return std::nullopt;
}

IdentityRead ReadIdentity(const archive::ReadAt& read, std::uint64_t size,
                          const Directory& directory) {
    IdentityRead result;
    if (directory.entries.empty()) return result;
    std::uint32_t first = UINT32_MAX;
    // The identity's length is not stored; it is the room up to the lowest offset, whichever entry
    // has it. Without such room the result stays empty, with no damage.
    for (const Entry& entry : directory.entries) first = std::min(first, entry.offset);
    if (first <= archive::IdentityOffset) return result;
    const std::uint32_t length = first - archive::IdentityOffset;
    // Checked before the buffer is made, so a wrong directory cannot ask for gigabytes.
    if (length > archive::IdentityLimit) {
        result.damage = std::to_string(length) + " bytes between the directory and the first entry";
        return result;
    }
    Bytes bytes(length);
    const std::uint64_t at = std::uint64_t{directory.base} + archive::IdentityOffset;
    if (at + length > size || !read(at, bytes.data(), length)) {
        result.damage = "the identity runs past the end of the file";
        return result;
    }
    archive::DescrambleBytes(bytes.data(), length);
    result.identity = archive::DecodeIdentity(bytes.data(), bytes.size(), result.damage);
    return result;
}

IdentityRead ReadIdentity(const Bytes& disk, const Directory& directory) {
    return ReadIdentity(ReaderOf(disk), disk.size(), directory);
}

// The Input must outlive the reader. A failed read is just false here; ReadDisk and ReadEntry ask
// the Input's Trouble for the cause.
archive::ReadAt ReaderOf(files::Input& disk) {
    return [&disk](std::uint64_t offset, void* into, std::uint32_t length) {
        return disk.ReadAt(offset, into, length);
    };
}

} // namespace pack
