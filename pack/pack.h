// Building and reading the disk: an executable's load image followed by the scrambled archive.
// Shared by kelvadra-pack and the tests' fixtures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/archive/format.h"
#include "tools/input.h"

namespace pack {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::uint32_t offset = 0; // from the archive's base
    std::uint32_t size = 0;
};

struct Directory {
    std::uint32_t base = 0;
    std::vector<Entry> entries; // entry 1 first
};

// A bare MZ executable of `pages` 512-byte pages with `lastPage` bytes in the last one (0: all
// of it), padded out to the size its header states: the smallest program an archive can follow.
Bytes MzStub(std::uint16_t pages, std::uint16_t lastPage, std::uint8_t fill = 0);

// The executable without any archive after it; nothing when its headers cannot be read.
std::optional<Bytes> LoadImage(const Bytes& executable);

// The image followed by the count, the directory, the identity (EncodeIdentity's bytes, or none)
// and the entries, scrambled, in number order without gaps: the same input gives the same bytes.
Bytes AppendArchive(const Bytes& image, const std::vector<Bytes>& entries,
                    const Bytes& identity = {});

// The directory of a disk; nothing, with the reason in `why`, when there is none to read.
std::optional<Directory> ReadDirectory(const Bytes& disk, std::string& why);

// The same for a disk of `size` bytes read through `read`: only its headers and its directory
// are read.
std::optional<Directory> ReadDirectory(const archive::ReadAt& read, std::uint64_t size,
                                       std::string& why);

// Entry n (1-based), descrambled; nothing when its extent runs past the end of the disk.
std::optional<Bytes> EntryData(const Bytes& disk, const Directory& directory, int n);

// The same through `read`, for a disk of `size` bytes: only the entry's own bytes are read;
// nothing also when `read` fails.
std::optional<Bytes> EntryData(const archive::ReadAt& read, std::uint64_t size,
                               const Directory& directory, int n);

// The first `length` bytes of entry n, or all of it when it is shorter, descrambled: only those
// are read. Nothing as EntryData gives nothing.
std::optional<Bytes> EntryHead(const archive::ReadAt& read, std::uint64_t size,
                               const Directory& directory, int n, std::uint32_t length);

// What list shows of a module: the song name and the channels of its header.
struct ModuleHeader {
    std::string title; // bytes outside printable ASCII shown as '?': a disk may be anyone's
    int channels = 0;  // the PCM channels its settings enable (settings 0 to 15)
};
constexpr std::uint32_t ModuleHeaderSize = 0x60; // the S3M header up to its channel settings' end

// The header of an S3M module from its first ModuleHeaderSize bytes; nothing when they are fewer
// or do not carry the S3M signature.
std::optional<ModuleHeader> ReadModuleHeader(const Bytes& head);

// What is wrong with entry n's extent on a disk of `size` bytes, "entry 26 (end tune) runs 1 byte
// past the end of the file"; nothing when it lies wholly within the disk.
std::optional<std::string> EntryDamage(std::uint64_t size, const Directory& directory, int n);

// The same for the first entry of the directory that is damaged.
std::optional<std::string> Damage(std::uint64_t size, const Directory& directory);

// The disk's identity, between the directory and the first entry: `identity` empty on a disk
// without one; `damage` says what is wrong when that room holds none that is valid, or cannot
// be read.
struct IdentityRead {
    std::optional<archive::Identity> identity;
    std::string damage;
};
IdentityRead ReadIdentity(const archive::ReadAt& read, std::uint64_t size,
                          const Directory& directory);
IdentityRead ReadIdentity(const Bytes& disk, const Directory& directory);

// A disk file read a piece at a time, through files::Input: what list and extract read of it is
// its headers, its directory and the entry asked for, never the whole.
archive::ReadAt ReaderOf(files::Input& disk);

} // namespace pack
