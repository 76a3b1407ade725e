// The archive appended to the program's own file: its directory, read once at start-up, and
// the reads the presentation needs (a picture's palette and pixels, the song strips, an entry's
// bytes in order, an entry copied to the temporary module file). Where a picture goes is the
// screen's business.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/pc.h"
#include "program/archive/format.h"
#include "program/main/fail.h"

namespace archive {

constexpr std::uint32_t WorkBufferSize = 64768;
constexpr std::uint32_t SongStripsSize = 64768;
// The temporary module file's name, in the current directory. A file of that name that this run
// did not create (a user's, another instance's) is never opened: the run takes a free name beside
// it (kelvadra1.tmp, ...).
inline constexpr const char* TempFileBaseName = "kelvadra.tmp";

constexpr std::uint8_t TitlePicture = 1;
constexpr std::uint8_t MenuPicture = 12;
constexpr std::uint8_t SongStripsEntry = 13;
constexpr std::uint8_t ScrollerEntry = 14;
constexpr std::uint8_t IntroTune = 15;
constexpr std::uint8_t FirstSong = 16; // song n is entry n + 15
constexpr std::uint8_t EndTune = 26;

struct ArchiveEntry {
    std::uint32_t offset = 0; // from ArchiveBase
    std::uint32_t size = 0;
};

// What this module keeps between calls; as at load time after ResetArchive.
struct ArchiveState {
    std::uint32_t ArchiveBase = 0;
    std::uint8_t EntryCount = 0;
    std::array<ArchiveEntry, 27> ArchiveDirectory{}; // slots 1 to 26
    // The transfer block of the read under way; no block exists between reads.
    std::uint8_t* WorkBuffer = nullptr;
    // The ten 82 x 50 song strips, row by row, from LoadSongStrips to FreeSongStrips.
    std::unique_ptr<std::uint8_t[]> SongStrips;
    // The module file this run created and the sound system loads; empty before the first
    // extraction and after the clean-up.
    std::string TempFileName;
    // The archive entry the module file holds (0: none), to name it when the module does not
    // load.
    std::uint8_t TempFileEntry = 0;
    // The identity of a made disk, read with the directory; nothing on a disk without one.
    std::optional<Identity> MadeIdentity;
};
extern ArchiveState reader;

// "entry 17, song 2": how a message names an entry.
std::string EntryName(std::uint8_t n);
// The made disk's identity, or the built-in one.
const Identity& DiskIdentity();

// The record as at load time; nothing on disk is removed.
void ResetArchive();

void ReadArchiveDirectory();
void Descramble(std::uint16_t length);
void ExtractEntry(std::uint8_t n);
// Picture entry n, descrambled, its palette and its pixels copied out where the caller wants them.
void ReadPicture(std::uint8_t n, std::span<std::uint8_t, PaletteSize> palette,
                 std::span<std::uint8_t, PictureSize - PaletteSize> pixels);
void LoadSongStrips();
void FreeSongStrips();
void DeleteTempFile();
// The end of the run: this run's module file deleted, then a temporary file created anew, empty,
// and deleted.
void CleanUpTempFile();

// An entry read in order, piece by piece, through one handle on the program's own file.
struct EntryReader {
    platform::FileHandle file = platform::NoFile;
    std::uint32_t at = 0; // the next piece's offset in the entry, for the key's place
};
// Entry n from its byte `skip` on; a failure to open ends the program with `openCode`.
EntryReader OpenEntry(std::uint8_t n, std::uint32_t skip = 0,
                      std::uint8_t openCode = program::failure::OpenFailed);
// The next `into.size()` bytes, descrambled. A read error or fewer bytes in the file end the
// program (code 17), the handle given back first.
void ReadEntry(EntryReader& entry, std::span<std::uint8_t> into);
void CloseEntry(EntryReader& entry);

// One transfer block for the duration of a read: WorkBuffer points into it meanwhile.
struct WorkBlock {
    explicit WorkBlock(std::uint32_t size);
    ~WorkBlock();
    WorkBlock(const WorkBlock&) = delete;
    WorkBlock& operator=(const WorkBlock&) = delete;
    std::unique_ptr<std::uint8_t[]> block;
};

} // namespace archive
