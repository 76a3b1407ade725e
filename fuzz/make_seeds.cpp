// Writes the fuzzer's seed disks into a directory: small archives behind MZ and ELF images that
// the reader accepts, and a few it must refuse, each a step away from a valid one.
//
//   archive_fuzz_seeds fuzz/corpus/archive
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "program/archive/format.h"

namespace {

using pack::Bytes;

constexpr std::uint32_t StripsEntrySize = archive::PaletteSize + 16;

Bytes MzImage(std::uint16_t pages, std::uint16_t lastPage) {
    return pack::MzStub(pages, lastPage);
}

void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 64-bit ELF image with one program header and three section headers: an empty one, one
// with contents reaching furthest, and one that takes no room in the file whatever its size.
Bytes Elf64Image() {
    Bytes image(0x200, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), image.begin());
    Put(image, 0x10, 2, 2);                        // executable
    Put(image, 0x12, 62, 2);                       // x86-64
    Put(image, 0x20, 0x40, 8);                     // program headers
    Put(image, 0x28, 0x78, 8);                     // section headers
    Put(image, 0x36, 0x38, 2);                     // program header size
    Put(image, 0x38, 1, 2);                        // one of them
    Put(image, 0x3A, 0x40, 2);                     // section header size
    Put(image, 0x3C, 3, 2);                        // three of them
    Put(image, 0x40 + 0x08, 0, 8);                 // the segment: from the start
    Put(image, 0x40 + 0x20, 0x138, 8);             // to the end of the section headers
    Put(image, 0x78 + 0x40 + 4, 1, 4);             // contents
    Put(image, 0x78 + 0x40 + 0x18, 0x180, 8);      // at 0x180
    Put(image, 0x78 + 0x40 + 0x20, 0x80, 8);       // to 0x200: the end of the image
    Put(image, 0x78 + 0x80 + 4, 8, 4);             // no room in the file
    Put(image, 0x78 + 0x80 + 0x18, 0x100000, 8);   // so neither its offset
    Put(image, 0x78 + 0x80 + 0x20, 0x10000000, 8); // nor its size count
    return image;
}

// A 32-bit ELF image of the header alone.
Bytes Elf32Image() {
    Bytes image(52, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), image.begin());
    Put(image, 0x10, 2, 2);
    Put(image, 0x12, 3, 2); // i386
    return image;
}

// The 26 entries, tiny: pictures and scroller of a few bytes, strips just over a palette,
// modules of a few dozen bytes; `tail` more bytes on the last module.
std::vector<Bytes> TinyEntries(std::size_t tail = 0) {
    std::vector<Bytes> entries;
    for (int n = 1; n <= archive::EntryCount26; ++n) {
        std::size_t size = n == 13 ? StripsEntrySize : n <= 14 ? 8 : 24 + n;
        if (n == archive::EntryCount26) size += tail;
        Bytes entry(size);
        for (std::size_t i = 0; i < size; ++i) entry[i] = static_cast<std::uint8_t>(n * 37 + i);
        entries.push_back(entry);
    }
    return entries;
}

// The directory record of entry n (1-based) in a disk whose archive starts at `base`.
std::size_t Record(std::size_t base, int n) {
    return base + 1 + (n - 1) * 8;
}

bool Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s directory\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    const auto write = [&](const char* name, const Bytes& bytes) {
        ok = Write(dir, name, bytes) && ok;
    };

    // Accepted: every read but the pictures succeeds.
    const Bytes tiny = pack::AppendArchive(MzImage(1, 0), TinyEntries());
    write("mz-tiny", tiny);
    write("mz-partial-page", pack::AppendArchive(MzImage(2, 100), TinyEntries()));
    write("elf64-tiny", pack::AppendArchive(Elf64Image(), TinyEntries()));
    write("elf32-tiny", pack::AppendArchive(Elf32Image(), TinyEntries()));
    // Enough bytes after every picture's start for all twelve to be shown as well.
    write("mz-pictures", pack::AppendArchive(MzImage(1, 0), TinyEntries(archive::PictureSize)));
    // The largest strips the block holds.
    {
        std::vector<Bytes> entries = TinyEntries();
        entries[12].resize(archive::PaletteSize + 64768, 0x5A);
        write("mz-largest-strips", pack::AppendArchive(MzImage(1, 0), entries));
    }

    // Strips of nothing but their palette.
    {
        std::vector<Bytes> entries = TinyEntries();
        entries[12].resize(archive::PaletteSize);
        write("mz-empty-strips", pack::AppendArchive(MzImage(1, 0), entries));
    }

    // A made disk's identity between the directory and the first entry, with a closing screen.
    const archive::Identity identity{"SEED",
                                     "the fuzzers",
                                     "now",
                                     {"music: none"},
                                     std::vector<std::uint8_t>(archive::ClosingImageSize, 0xB1)};
    const Bytes own =
        pack::AppendArchive(MzImage(1, 0), TinyEntries(), archive::EncodeIdentity(identity));
    write("mz-identity", own);

    // Refused, or failing at some read.
    {
        Bytes disk = own;
        disk[512 + archive::IdentityOffset + 8] ^= 0x40; // the checksum no longer matches
        write("bad-identity", disk);
    }
    {
        Bytes disk = tiny;
        disk[512] = 25;
        write("bad-count", disk);
    }
    {
        Bytes disk = tiny;
        disk.resize(512 + 1 + 100);
        write("bad-short-directory", disk);
    }
    {
        Bytes disk = tiny;
        Put(disk, Record(512, 13) + 4, archive::PaletteSize + 64768 + 1, 4);
        write("bad-strips-too-large", disk);
    }
    {
        Bytes disk = tiny;
        Put(disk, Record(512, 20) + 4, 0x10000, 4); // runs past the end of the file
        Put(disk, Record(512, 21), 0xFFFFFFF0, 4);  // beyond what 32 bits can seek to
        write("bad-entry-extents", disk);
    }
    write("bad-negative-base", Bytes{'M', 'Z', 10, 0, 0, 0});
    write("bad-short-header", Bytes{'M', 'Z', 0});
    {
        Bytes disk = pack::AppendArchive(Elf64Image(), TinyEntries());
        Put(disk, 0x36, 0x10, 2); // program headers too small to hold one
        write("bad-elf-header", disk);
    }
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
