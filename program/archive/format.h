// The archive appended to the executable, as the reader and the builder both see it:
//
//   B               1 byte   entry count (26)
//   B + 1           8 bytes  per entry: offset from B, size (32-bit little-endian each)
//   after the table          a made disk's identity (see below), scrambled with ScrambleKey
//   then                     the entries' data, each scrambled with ScrambleKey
//
// A disk without an identity has its first entry right after the table; one made with its own
// has the identity between the table and the first entry, so that every entry keeps its place in
// the catalogue and a disk made before runs as it did, with the built-in identity.
//
// B, the archive's base, is where the executable's load image ends: for ELF the furthest of the
// section header table, the program segments and the sections with file contents; for an MZ
// file the size its header gives in 512-byte pages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The file of entry n (1 to 26) in a content directory: 01-title.pic, 02-intro-01.pic ...
// 11-intro-10.pic, 12-menu.pic, 13-strips.raw, 14-scroller.raw, 15-intro-tune.s3m,
// 16-song-01.s3m ... 25-song-10.s3m, 26-end-tune.s3m.
std::string ContentFileName(int n);

// Who made the disk: texts in code page 437, printable (no byte below 20h), and optionally a
// closing text screen of the maker's own (80 x 25 cells of character and attribute).
struct Identity {
    std::string title;                 // the disk's name: the window, the logo, the closing screen
    std::string group;                 // who made it
    std::string release;               // the closing screen's release line
    std::vector<std::string> credits;  // roles and names, a line each
    std::vector<std::uint8_t> closing; // empty, or ClosingImageSize bytes
};
constexpr std::size_t IdentityTitleLimit = 60;
constexpr std::size_t IdentityLineLimit = 76; // inside the closing screen's box
constexpr std::size_t IdentityCreditLines = 8;
constexpr std::size_t ClosingImageSize = 80 * 25 * 2;
// Where the identity starts, from the archive's base, and the most room it may take.
constexpr std::uint32_t IdentityOffset = 1 + EntryCount26 * DirectoryRecordSize;
constexpr std::uint32_t IdentityLimit = 8192;

// The disk as the project itself ships it.
const Identity& BuiltInIdentity();

// The closing screen's credits line: as many of the credits as fit IdentityLineLimit, whole, three
// spaces apart.
std::string ClosingCreditsLine(const Identity& identity);

// The identity as stored (before scrambling): "KVID", a version byte, the texts each as a 16-bit
// length and its bytes, the credits as a count byte and texts, the closing image as a 16-bit
// length and its bytes, then a CRC-32 of all before it. Every field within its limit.
std::vector<std::uint8_t> EncodeIdentity(const Identity& identity);
// Nothing, with what is wrong in `why`, unless the bytes are exactly one valid identity.
std::optional<Identity> DecodeIdentity(const std::uint8_t* bytes, std::size_t size,
                                       std::string& why);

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
