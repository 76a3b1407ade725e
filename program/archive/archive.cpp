#include "program/archive/archive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/pc.h"
#include "program/main/fail.h"

namespace archive {

ArchiveState reader;

const Identity& DiskIdentity() {
    return reader.MadeIdentity ? *reader.MadeIdentity : BuiltInIdentity();
}

void ResetArchive() {
    reader = ArchiveState{};
}

namespace {

using program::Fail;
using program::FailInGraphics;
namespace failure = program::failure;

std::uint32_t Little32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

bool IoFailed() {
    return platform::IoResult() != 0;
}

// Bytes that start `at` bytes into their entry: the key goes on from that byte's place in it.
void DescrambleAt(std::uint32_t at, std::uint8_t* bytes, std::uint32_t length) {
    std::uint32_t i = 0;
    for (; i < length && (at + i) % ScrambleKey.size() != 0; ++i)
        bytes[i] =
            static_cast<std::uint8_t>(~bytes[i] - ScrambleKey[(at + i) % ScrambleKey.size()]);
    DescrambleBytes(bytes + i, length - i);
}

// Opens the executable and positions it at the entry's first byte plus `skip`.
platform::FileHandle OpenAt(std::uint8_t n, std::uint32_t skip, std::uint8_t openCode) {
    const platform::FileHandle file = platform::OpenRead(platform::OwnPath());
    if (IoFailed()) FailInGraphics(openCode);
    const std::uint64_t at =
        std::uint64_t{reader.ArchiveBase} + reader.ArchiveDirectory[n].offset + skip;
    if (at > UINT32_MAX) FailInGraphics(failure::ArchiveDamaged);
    platform::Seek(file, static_cast<std::uint32_t>(at));
    if (IoFailed()) FailInGraphics(failure::ArchiveDamaged);
    return file;
}

// The archive's directory does not describe what the file holds: what is wrong goes to stderr
// with the file's name, the screen gets the program's own message.
[[noreturn]] void Damaged(const std::string& why) {
    platform::Diagnostic(platform::OwnName() + ": the archive is damaged: " + why);
    Fail(failure::ArchiveDamaged);
}

// This run's module file, when there is one, removed (the sound system holds the module it
// loaded from it); one that is already gone is no failure.
void RemoveOwnTempFile() {
    if (reader.TempFileName.empty()) return;
    platform::Erase(reader.TempFileName);
    platform::IoResult();
    reader.TempFileName.clear();
    reader.TempFileEntry = 0;
}

} // namespace

WorkBlock::WorkBlock(std::uint32_t size) : block(std::make_unique<std::uint8_t[]>(size)) {
    reader.WorkBuffer = block.get();
}

WorkBlock::~WorkBlock() {
    reader.WorkBuffer = nullptr;
}

void ReadArchiveDirectory() {
    reader.TempFileName.clear(); // a run starts with no module file of its own
    const platform::FileHandle file = platform::OpenRead(platform::OwnPath());
    if (IoFailed()) Fail(failure::OpenFailed);
    // The handle is given back however the reading ends: a failure ends the run (in the headless
    // twin by unwinding to its test) once it has said its cause.
    struct Closer {
        platform::FileHandle file;
        bool open = true;
        ~Closer() {
            if (!open) return;
            platform::IoResult();
            platform::Close(file);
            platform::IoResult();
        }
    } closer{file};

    const auto image = LoadImageSize([&](std::uint64_t offset, void* into, std::uint32_t length) {
        if (offset + length > UINT32_MAX) return false;
        platform::Seek(file, static_cast<std::uint32_t>(offset));
        const std::uint32_t got = platform::Read(file, into, length);
        return !IoFailed() && got == length;
    });
    if (!image) Fail(failure::ReadFailed);
    // A base before the file's start or beyond 32 bits cannot be sought to.
    if (*image < 0 || *image > UINT32_MAX)
        Damaged("the program's header puts the archive at " + std::to_string(*image));
    reader.ArchiveBase = static_cast<std::uint32_t>(*image);

    platform::Seek(file, reader.ArchiveBase);
    if (IoFailed()) Fail(failure::ArchiveDamaged);
    std::uint8_t count = 0;
    const bool counted = platform::Read(file, &count, 1) == 1;
    if (IoFailed()) Fail(failure::ArchiveDamaged);
    if (!counted) Damaged("no archive after the program");
    // Only an archive of the catalogue's 26 entries is ours: the presentation asks for all of
    // them, and a larger count would not fit the table.
    if (count != EntryCount26)
        Damaged(std::to_string(count) + " entries where there must be " +
                std::to_string(EntryCount26));
    reader.EntryCount = count;
    std::uint8_t records[EntryCount26 * DirectoryRecordSize];
    const std::uint32_t want = count * DirectoryRecordSize;
    const bool whole = platform::Read(file, records, want) == want;
    if (IoFailed()) Fail(failure::ArchiveDamaged);
    if (!whole) Damaged("the directory is cut short");
    for (int n = 1; n <= count; ++n) {
        const std::uint8_t* record = records + (n - 1) * DirectoryRecordSize;
        reader.ArchiveDirectory[n] = {Little32(record), Little32(record + 4)};
    }
    // A disk cut short (a download broken off, a copy that ran out of space) is told now, before
    // the intro, and not when the presentation reaches the entry that lies past its end.
    const std::uint64_t length = platform::FileSize(file);
    if (IoFailed()) Fail(failure::ArchiveDamaged);
    for (int n = 1; n <= count; ++n) {
        const std::uint64_t end = std::uint64_t{reader.ArchiveBase} +
                                  reader.ArchiveDirectory[n].offset +
                                  reader.ArchiveDirectory[n].size;
        if (end > length)
            Damaged("entry " + std::to_string(n) + " (" + std::string(RoleOf(n).role) + ") ends " +
                    std::to_string(end - length) + " byte(s) past the end of the file");
    }
    // The identity fills the room between the directory and the first entry, when there is any.
    reader.MadeIdentity.reset();
    std::uint32_t first = UINT32_MAX;
    for (int n = 1; n <= count; ++n) first = std::min(first, reader.ArchiveDirectory[n].offset);
    if (first > IdentityOffset) {
        const std::uint32_t size = first - IdentityOffset;
        if (size > IdentityLimit)
            Damaged(std::to_string(size) + " bytes between the directory and the first entry");
        std::uint8_t bytes[IdentityLimit];
        platform::Seek(file, reader.ArchiveBase + IdentityOffset);
        if (IoFailed()) Fail(failure::ArchiveDamaged);
        const bool read = platform::Read(file, bytes, size) == size;
        if (IoFailed() || !read) Fail(failure::ArchiveDamaged);
        DescrambleBytes(bytes, size);
        std::string why;
        reader.MadeIdentity = DecodeIdentity(bytes, size, why);
        if (!reader.MadeIdentity) Damaged(why);
    }
    closer.open = false;
    platform::Close(file);
    platform::IoResult();
    if (reader.MadeIdentity) platform::SetWindowTitle(reader.MadeIdentity->title);

    // The strips are read into one block of fixed size: a larger entry would overrun it.
    const std::uint32_t strips = reader.ArchiveDirectory[SongStripsEntry].size;
    if (strips < PaletteSize || strips - PaletteSize > SongStripsSize)
        Damaged("the song strips have " + std::to_string(strips) + " bytes");
}

std::string EntryName(std::uint8_t n) {
    return "entry " + std::to_string(n) + ", " + std::string(RoleOf(n).role);
}

void Descramble(std::uint16_t length) {
    DescrambleBytes(reader.WorkBuffer, length);
}

void ExtractEntry(std::uint8_t n) {
    WorkBlock work(WorkBufferSize);
    const platform::FileHandle exe = OpenAt(n, 0, failure::OpenFailed);
    // Each module gets a file of its own, created anew: the one before was ours and is gone
    // first, so a file that took its name meanwhile is never written or truncated.
    RemoveOwnTempFile();
    const platform::FileHandle temp = platform::CreateNew(TempFileBaseName, reader.TempFileName);
    if (IoFailed()) FailInGraphics(failure::CreateFailed);
    reader.TempFileEntry = n;
    const std::uint32_t size = reader.ArchiveDirectory[n].size;
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t chunk = std::min(size - done, WorkBufferSize);
        const std::uint32_t got = platform::Read(exe, reader.WorkBuffer, chunk);
        if (IoFailed()) FailInGraphics(failure::ReadFailed);
        if (got < chunk) FailInGraphics(failure::ArchiveDamaged);
        Descramble(static_cast<std::uint16_t>(chunk));
        platform::Write(temp, reader.WorkBuffer, chunk);
        if (IoFailed()) FailInGraphics(failure::WriteFailed);
        done += chunk;
    }
    platform::Close(temp);
    platform::Close(exe);
    if (IoFailed()) FailInGraphics(failure::WriteFailed);
}

EntryReader OpenEntry(std::uint8_t n, std::uint32_t skip, std::uint8_t openCode) {
    return {OpenAt(n, skip, openCode), skip};
}

void ReadEntry(EntryReader& entry, std::span<std::uint8_t> into) {
    const auto length = static_cast<std::uint32_t>(into.size());
    const std::uint32_t got = platform::Read(entry.file, into.data(), length);
    if (IoFailed() || got < length) {
        CloseEntry(entry);
        FailInGraphics(failure::ArchiveDamaged);
    }
    DescrambleAt(entry.at, into.data(), length);
    entry.at += length;
}

void CloseEntry(EntryReader& entry) {
    platform::Close(entry.file);
    platform::IoResult();
}

void ReadPicture(std::uint8_t n, std::span<std::uint8_t, PaletteSize> palette,
                 std::span<std::uint8_t, PictureSize - PaletteSize> pixels) {
    WorkBlock work(WorkBufferSize);
    EntryReader entry = OpenEntry(n);
    ReadEntry(entry, {reader.WorkBuffer, PictureSize});
    CloseEntry(entry);
    std::memcpy(palette.data(), reader.WorkBuffer, PaletteSize);
    std::memcpy(pixels.data(), reader.WorkBuffer + PaletteSize, pixels.size());
}

void LoadSongStrips() {
    // Opening the program's own file fails here with the read code, as it always has.
    const auto length =
        static_cast<std::uint16_t>(reader.ArchiveDirectory[SongStripsEntry].size - PaletteSize);
    EntryReader entry = OpenEntry(SongStripsEntry, PaletteSize, failure::ReadFailed);
    WorkBlock work(WorkBufferSize);
    ReadEntry(entry, {reader.WorkBuffer, length});
    CloseEntry(entry);
    reader.SongStrips = std::make_unique<std::uint8_t[]>(SongStripsSize);
    std::memcpy(reader.SongStrips.get(), reader.WorkBuffer, length);
}

void FreeSongStrips() {
    reader.SongStrips.reset();
}

void DeleteTempFile() {
    platform::Erase(reader.TempFileName);
    if (IoFailed()) FailInGraphics(failure::DeleteFailed);
    reader.TempFileName.clear();
    reader.TempFileEntry = 0;
}

void CleanUpTempFile() {
    RemoveOwnTempFile();
    const platform::FileHandle temp = platform::CreateNew(TempFileBaseName, reader.TempFileName);
    if (IoFailed()) FailInGraphics(failure::CreateFailed);
    platform::Close(temp);
    platform::IoResult();
    DeleteTempFile();
}

} // namespace archive
