// The archive appended to the executable, as the reader and the builder both see it:
//
//   B               1 byte   entry count (26)
//   B + 1           8 bytes  per entry: offset from B, size (32-bit little-endian each)
//   after the table          the entries' data, scrambled with ScrambleKey
//
// B, the archive's base, is where the executable's load image ends: for ELF the furthest of the
// section header table, the program segments and the sections with file contents; for an MZ
// file the size its header gives in 512-byte pages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace archive {

constexpr std::uint8_t EntryCount26 = 26;
constexpr std::uint32_t DirectoryRecordSize = 8;
constexpr std::uint32_t PaletteSize = 768;
constexpr std::uint32_t PictureSize = PaletteSize + 64000;
constexpr std::uint32_t StripsSize = PaletteSize + 10 * 50 * 82;
constexpr std::uint32_t ScrollerSize = PaletteSize + 800 * 320;

// The scramble key: part of the archive format (reader and builder must agree), an obfuscation
// of the entries and no secret.
inline constexpr std::array<std::uint8_t, 8> ScrambleKey = {0x4B, 0x9E, 0x21, 0xD6,
                                                            0x73, 0x08, 0xB5, 0x6A};

// The catalogue: what each entry number holds. A size of 0 means any size (a module).
struct EntryRole {
    std::uint32_t size;
    std::string_view role;
    bool module;
};
// The role of entry n, 1 to 26.
EntryRole RoleOf(int entry);

// Scrambling runs over bytes whose first one lies at an entry offset that is a multiple of 8: the
// key index starts at key byte 1 for every call.
void ScrambleBytes(std::uint8_t* bytes, std::uint32_t length);
void DescrambleBytes(std::uint8_t* bytes, std::uint32_t length);

// Reads `length` bytes at `offset` of the executable into `into`; false when the file has fewer.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::uint32_t length)>;
// The size of the load image of the executable, or nothing when its headers cannot be read.
// ELF files (32 or 64 bit, little-endian) by their headers; every other file by the MZ rule,
// which gives a negative size for a header of 0 pages with a partial last page.
std::optional<std::int64_t> LoadImageSize(const ReadAt& read);

} // namespace archive
