/*
 * Tests the archive that sits behind an MZ or ELF program: the pack functions build the disk bytes
 * and the archive functions read them back. Some tests call the byte-level functions directly;
 * others write a disk into a scratch directory and run the reader under the headless platform,
 * then judge the exit status, the files left behind and the simulated screen. The reader keeps its
 * state in globals, so WithDisk resets it before a run, and ReadArchiveDirectory has to come first
 * in the body because the entry functions rely on the directory it fills. Injected faults are
 * picked by counting file steps, so a read, open or seek added to the reader shifts the numbers in
 * the failure tables.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pack/pack.h"
#include "platform/headless/headless.h"
#include "program/archive/archive.h"
#include "program/main/state.h"
#include "program/screen/vga.h"
#include "tests/harness.h"

using namespace platform;
using testing_support::Bytes;
using testing_support::FilesIn;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

namespace {

// The two header values decide where the archive starts: (1, 0) puts it at 512, (3, 100) at 1124
// and (4, 0) at 2048. The failure tables patch disks at offsets counted from 512, so they fit only
// an image made with (1, 0).
Bytes MzImage(std::uint16_t pages, std::uint16_t lastPage) {
    return pack::MzStub(pages, lastPage, 0xCC);
}

// Recognisable content for entry n.
Bytes Content(int n, std::size_t size) {
    Bytes bytes(size);
    // Because 31 is odd, entries 1 to 26 all start with a different byte. The term i * 7 alone
    // would repeat every 256 bytes; i / 251 breaks that period, so data misplaced by 256 bytes is
    // noticed. In entry 3, byte 0 is 93 and byte 256 is 94.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(n * 31 + i * 7 + i / 251);
    return bytes;
}

// The 26 entries in the catalogue's sizes; modules of the given sizes.
std::vector<Bytes> Catalogue(std::size_t moduleSize = 1000) {
    std::vector<Bytes> entries;
    for (int n = 1; n <= 26; ++n) {
        // Where the role gives size 0 the entry gets moduleSize + n bytes, so two such entries
        // differ in length as well as content. Entry n lands at index n - 1, which is why the
        // tests compare entry 17 with entries[16].
        const std::uint32_t size = archive::RoleOf(n).size;
        entries.push_back(Content(n, size != 0 ? size : moduleSize + n));
    }
    return entries;
}

// A run of `body` against the disk file at `disk`; the status it ended with.
int WithDisk(const std::string& disk, const std::function<void()>& body,
             HeadlessConfig config = {}) {
    // The path is resolved against the current directory at this moment, so the scratch directory
    // must be set up before the call.
    config.ownPath = std::filesystem::absolute(disk).string();
    // Clears what an earlier run left in the program's globals; several tests call this function
    // more than once.
    program::ResetState();
    return RunHeadless(config, [&] {
        // ShowPicture's palette ends up in this buffer, and the tests read it from there, so it
        // has to exist before the body runs.
        screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);
        // A body that returns ends with status 0, so a case expecting a failure status also proves
        // that the step did not return. A fatal assertion inside the body leaves only the body:
        // the run still ends with 0, and the test is marked as failed separately.
        body();
        Exit(0);
    });
}

TEST(ArchiveFormat, DescramblingUndoesScramblingAndRunsInChunks) {
    // Three full blocks and a tail of 100 bytes, so the chunked pass below makes four calls, the
    // last one short.
    const Bytes plain = Content(3, 3 * 64768 + 100);
    Bytes whole = plain;
    archive::ScrambleBytes(whole.data(), static_cast<std::uint32_t>(whole.size()));
    EXPECT_NE(whole, plain);
    Bytes chunked = whole;
    // Descrambling in pieces gives the same result as one pass because 64768 is a multiple of the
    // key's 8 bytes (8 * 8096), so each chunk begins at key position 0. A chunk size that is not a
    // multiple of 8 would break this.
    for (std::size_t at = 0; at < chunked.size(); at += 64768) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::size_t>(64768, chunked.size() - at));
        archive::DescrambleBytes(chunked.data() + at, n);
    }
    archive::DescrambleBytes(whole.data(), static_cast<std::uint32_t>(whole.size()));
    EXPECT_EQ(whole, plain);
    EXPECT_EQ(chunked, plain);
    Bytes untouched = plain;
    // Length 0 must touch nothing.
    archive::DescrambleBytes(untouched.data(), 0);
    EXPECT_EQ(untouched, plain);
}

// Every byte value at every key position, and every length of a partial last word.
TEST(ArchiveFormat, DescramblingIsTheKeySubtractedFromEachInvertedByte) {
    // Lengths 0 to 24 cover up to three whole 8-byte words with each possible remainder.
    std::vector<std::uint32_t> lengths(25);
    std::iota(lengths.begin(), lengths.end(), 0u);
    // In 2055 bytes, i / 8 runs through 0 to 255 at each of the 8 key positions, and the fixed
    // offset of i % 8 * 31 only reorders the values. That gives all 256 byte values per position,
    // plus a last word of 7 bytes.
    lengths.push_back(256 * 8 + 7);
    for (const std::uint32_t length : lengths) {
        Bytes bytes(length);
        for (std::uint32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<std::uint8_t>(i / 8 + i % 8 * 31);
        Bytes expected = bytes;
        // The expected bytes are worked out one at a time from the definition, independently of
        // how DescrambleBytes walks the data. The inner cast drops the high bits that ~ sets when
        // the byte is promoted to int, and the outer one wraps a negative difference modulo 256.
        for (std::uint32_t i = 0; i < length; ++i)
            expected[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(~expected[i]) -
                                                    archive::ScrambleKey[i % 8]);
        archive::DescrambleBytes(bytes.data(), length);
        EXPECT_EQ(bytes, expected) << length << " bytes";
    }
}

TEST(ArchiveFormat, MzRuleForTheBase) {
    struct Case {
        std::uint16_t pages, lastPage;
        std::int64_t base;
    };
    // With a last page of 0 the size is pages * 512, otherwise (pages - 1) * 512 + lastPage: (3,
    // 100) gives 1024 + 100 = 1124. No pages with a last page of 10 gives -512 + 10 = -502, which
    // is why the base is a signed type.
    const Case cases[] = {{3, 0, 1536}, {3, 100, 1124}, {1, 511, 511}, {0, 0, 0}, {0, 10, -502}};
    for (const Case& c : cases) {
        Bytes header{'M',
                     'Z',
                     static_cast<std::uint8_t>(c.lastPage),
                     static_cast<std::uint8_t>(c.lastPage >> 8),
                     static_cast<std::uint8_t>(c.pages),
                     static_cast<std::uint8_t>(c.pages >> 8)};
        const auto size =
            archive::LoadImageSize([&](std::uint64_t offset, void* into, std::uint32_t length) {
                // Only six header bytes exist here, so the MZ rule must be answered from these
                // alone; a read past them reports failure and would leave the size empty.
                if (offset + length > header.size()) return false;
                std::memcpy(into, header.data() + offset, length);
                return true;
            });
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(*size, c.base) << c.pages << " pages, " << c.lastPage;
    }
}

TEST(ArchiveFormat, ElfImageOfThisVeryProgramAndNoStacking) {
    // The running test binary serves as a real ELF file. It has nothing appended, so its image
    // must be the whole file.
    const Bytes self = ReadBytes("/proc/self/exe");
    const auto image = pack::LoadImage(self);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), self.size()) << "a plain executable is all image";
    const Bytes disk = pack::AppendArchive(*image, Catalogue());
    // Loading the image from a finished disk has to stop where the archive begins. Otherwise
    // making a disk from a disk would carry the old archive along as part of the program.
    const auto again = pack::LoadImage(disk);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *image) << "the archive is not taken for part of the program";
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    ASSERT_TRUE(directory.has_value()) << why;
    EXPECT_EQ(directory->base, image->size());
    // Offsets count from the archive's base, not from the start of the file. The directory is one
    // count byte and 26 records of 8 bytes, so the first entry follows at 1 + 26 * 8 = 209 when no
    // identity lies between.
    EXPECT_EQ(directory->entries[0].offset, 209u);
    // EntryData takes the entry's number, counted from 1, while the entries array of the directory
    // and the catalogue are indexed from 0.
    EXPECT_EQ(*pack::EntryData(disk, *directory, 20), Catalogue()[19]);
}

TEST(ArchiveReader, ReadsTheDirectoryBehindAnElfProgram) {
    ScratchDirectory dir;
    const auto image = pack::LoadImage(ReadBytes("/proc/self/exe"));
    ASSERT_TRUE(image.has_value());
    WriteBytes("disk", pack::AppendArchive(*image, Catalogue()));
    EXPECT_EQ(WithDisk("disk",
                       [&] {
                           archive::ReadArchiveDirectory();
                           EXPECT_EQ(archive::reader.ArchiveBase, image->size());
                           EXPECT_EQ(archive::reader.EntryCount, 26);
                           // The reader's own directory is indexed by entry number, so its first
                           // record is at 1, unlike the one pack returns.
                           EXPECT_EQ(archive::reader.ArchiveDirectory[1].offset, 209u);
                           // A picture is a palette of 768 bytes followed by 64000 bytes of
                           // pixels.
                           EXPECT_EQ(archive::reader.ArchiveDirectory[1].size, 64768u);
                           EXPECT_EQ(archive::reader.ArchiveDirectory[14].size, 256768u);
                       }),
              0);
}

TEST(ArchiveReader, PicturesStripsAndModulesComeOutDescrambled) {
    ScratchDirectory dir;
    // A module size of 200000 is more than three blocks of 64768, so the extraction below has to
    // join several blocks correctly.
    const std::vector<Bytes> entries = Catalogue(200000);
    Bytes extracted;
    WriteBytes("disk", pack::AppendArchive(MzImage(4, 0), entries));
    EXPECT_EQ(WithDisk("disk",
                       [&] {
                           archive::ReadArchiveDirectory();
                           EXPECT_EQ(archive::reader.ArchiveBase, 2048u);
                           // Entry 5 is split on the way: its first 768 bytes go to the palette
                           // and the rest to video memory. Both halves are compared, so a wrong
                           // split point would show.
                           screen::ShowPicture(5);
                           EXPECT_TRUE(std::equal(entries[4].begin(), entries[4].begin() + 768,
                                                  screen::vga.Palette.get()));
                           EXPECT_TRUE(std::equal(entries[4].begin() + 768, entries[4].end(),
                                                  pc.video.begin()));
                           EXPECT_EQ(archive::reader.WorkBuffer, nullptr)
                               << "the block lives only inside a read";
                           // The strips entry also starts with 768 palette bytes, and these are
                           // left out of the block kept in memory: SongStrips begins with byte 768
                           // of the entry.
                           archive::LoadSongStrips();
                           ASSERT_NE(archive::reader.SongStrips, nullptr);
                           EXPECT_TRUE(std::equal(entries[12].begin() + 768, entries[12].end(),
                                                  archive::reader.SongStrips.get()));
                           archive::FreeSongStrips();
                           EXPECT_EQ(archive::reader.SongStrips, nullptr);
                           archive::ExtractEntry(17);
                           EXPECT_EQ(archive::reader.TempFileName, "kelvadra.tmp");
                           // The file must be read while the run is still going, since the end of
                           // the run deletes it.
                           extracted = ReadBytes(archive::reader.TempFileName);
                       }),
              0);
    EXPECT_EQ(extracted, entries[16]);
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"disk"}) << "the end removes it";
}

// The end sequence reads the scroller a line at a time; any reader may take pieces that do not
// start on the key's boundary, and each piece must still come out as the entry holds it.
TEST(ArchiveReader, AnEntryReadInPiecesComesOutAsStoredWhereverAPieceStarts) {
    ScratchDirectory dir;
    const std::vector<Bytes> entries = Catalogue();
    WriteBytes("disk", pack::AppendArchive(MzImage(3, 100), entries));
    // The scroller has to hold at least 68661 bytes, the 67893 of all the pieces after the largest
    // skip of 768, or the comparison at the end would run past it.
    const Bytes& scroller = entries[archive::ScrollerEntry - 1];
    // The odd sizes put later pieces off the key's 8-byte boundary: without a skip, the piece of 7
    // starts at byte 1089 (key position 1), the 13 at 1099 (position 3) and the 2000 at 65893
    // (position 5). The piece of 64768 asks for a full block in one call.
    const std::uint32_t pieces[] = {768, 320, 1, 7, 3, 13, 8, 64768, 5, 2000};
    // The skip of 5 makes even the first piece start in the middle of the key; 0 and 768 start on
    // its boundary.
    const std::uint32_t skips[] = {0, 768, 5};
    for (const std::uint32_t skip : skips) {
        Bytes read;
        EXPECT_EQ(WithDisk("disk",
                           [&] {
                               archive::ReadArchiveDirectory();
                               archive::EntryReader reader =
                                   archive::OpenEntry(archive::ScrollerEntry, skip);
                               for (const std::uint32_t size : pieces) {
                                   Bytes piece(size);
                                   archive::ReadEntry(reader, piece);
                                   read.insert(read.end(), piece.begin(), piece.end());
                               }
                               archive::CloseEntry(reader);
                           }),
                  0);
        const auto from = scroller.begin() + skip;
        EXPECT_TRUE(std::equal(read.begin(), read.end(), from, from + read.size()))
            << "from byte " << skip;
    }
}

TEST(ArchiveReader, ExtractionCopiesInWholeBlocks) {
    struct Case {
        std::size_t size;
        int reads;
    };
    // The expected count is the size divided by 64768, rounded up: 129537 bytes take two full
    // reads and a third for the last byte. An empty entry takes none but still gives an empty
    // file.
    const Case cases[] = {{0, 0}, {64768, 1}, {2 * 64768, 2}, {2 * 64768 + 1, 3}, {7, 1}};
    for (const Case& c : cases) {
        ScratchDirectory dir;
        std::vector<Bytes> entries = Catalogue();
        entries[15] = Content(16, c.size);
        WriteBytes("disk", pack::AppendArchive(MzImage(1, 0), entries));
        // Starts at -1 so that a body which stops early cannot be mistaken for the empty entry's 0
        // reads.
        int reads = -1;
        Bytes extracted;
        EXPECT_EQ(WithDisk("disk",
                           [&] {
                               archive::ReadArchiveDirectory();
                               // The directory has already cost some reads, so only the difference
                               // counts. It is taken before the extracted file is read back.
                               const int before = FileStepCount(FileStep::Read);
                               archive::ExtractEntry(16);
                               reads = FileStepCount(FileStep::Read) - before;
                               extracted = ReadBytes(archive::reader.TempFileName);
                           }),
                  0);
        EXPECT_EQ(reads, c.reads) << c.size;
        EXPECT_EQ(extracted, entries[15]) << c.size;
    }
}

TEST(ArchiveReader, CleanUpLeavesNoTemporaryFile) {
    ScratchDirectory dir;
    WriteBytes("disk", pack::AppendArchive(MzImage(1, 0), Catalogue()));
    EXPECT_EQ(WithDisk("disk",
                       [] {
                           archive::ReadArchiveDirectory();
                           archive::ExtractEntry(15);
                           archive::CleanUpTempFile();
                       }),
              0);
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"disk"});
}

// Each failure of the reader, with the disk, the step and the code.
archive::Identity OwnIdentity() {
    // The closing screen stays empty, which is allowed; a test that wants one fills it to its full
    // size.
    return {"NIGHT DRIVE", "the night shift", "released at home", {"music: us", "code: them"}, {}};
}

// A disk made with an identity of its own carries it between the directory and the first entry:
// read with the directory, shown as the window's title; a disk without one (every disk made
// before) runs with the built-in identity.
TEST(ArchiveReader, TheDisksIdentityIsReadWithTheDirectory) {
    ScratchDirectory dir;
    archive::Identity own = OwnIdentity();
    // A closing screen is either absent or exactly this long, as the refusal of 100 bytes in the
    // decoding test shows.
    own.closing.assign(archive::ClosingImageSize, 0x41);
    const std::vector<Bytes> entries = Catalogue();
    WriteBytes("own", pack::AppendArchive(MzImage(1, 0), entries, archive::EncodeIdentity(own)));
    WriteBytes("old", pack::AppendArchive(MzImage(1, 0), entries));
    EXPECT_EQ(WithDisk("own",
                       [&] {
                           archive::ReadArchiveDirectory();
                           ASSERT_TRUE(archive::reader.MadeIdentity.has_value());
                           EXPECT_EQ(archive::DiskIdentity().title, "NIGHT DRIVE");
                           EXPECT_EQ(archive::DiskIdentity().credits, own.credits);
                           EXPECT_EQ(archive::DiskIdentity().closing, own.closing);
                           // The entries are where the directory says, after the identity.
                           archive::ExtractEntry(archive::EndTune);
                           EXPECT_EQ(ReadBytes(archive::reader.TempFileName), entries[25]);
                       }),
              0);
    // The title is still readable after the run has ended, so it is checked out here.
    EXPECT_EQ(WindowTitle(), "NIGHT DRIVE");
    EXPECT_EQ(WithDisk("old",
                       [] {
                           archive::ReadArchiveDirectory();
                           EXPECT_FALSE(archive::reader.MadeIdentity.has_value());
                           EXPECT_EQ(archive::DiskIdentity().title, "KELVADRA");
                       }),
              0);
    // The built-in window title is in lower case although the built-in identity's title is in
    // capitals, so for a disk without an identity the window title is not simply that identity's
    // title.
    EXPECT_EQ(WindowTitle(), "kelvadra");
}

// What the identity's decoding refuses, each with its reason: the bytes must be one identity,
// every field within its limit.
TEST(ArchiveFormat, AnIdentityIsDecodedWhenItIsWholeAndRefusedWithItsReason) {
    const archive::Identity own = OwnIdentity();
    std::string why;
    const Bytes bytes = archive::EncodeIdentity(own);
    const auto back = archive::DecodeIdentity(bytes.data(), bytes.size(), why);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(back->title, own.title);
    EXPECT_EQ(back->group, own.group);
    EXPECT_EQ(back->release, own.release);
    EXPECT_EQ(back->credits, own.credits);
    EXPECT_TRUE(back->closing.empty());
    struct Case {
        const char* what;
        std::function<void(archive::Identity&)> change;
        const char* why;
    };
    // EncodeIdentity writes fields beyond their limits without complaint, which lets each case
    // carry a matching checksum and be refused for its field alone. The lengths are one past the
    // limit: 61 for 60, 77 for 76 and 9 lines for 8.
    const Case cases[] = {
        {"a title of 61 bytes", [](archive::Identity& i) { i.title.assign(61, 'A'); },
         "the title has 61 bytes, more than 60"},
        {"no title", [](archive::Identity& i) { i.title.clear(); }, "the identity has no title"},
        {"a control character in the group", [](archive::Identity& i) { i.group = "a\x1B[2Jb"; },
         "the group holds a control character"},
        {"a release line of 77 bytes", [](archive::Identity& i) { i.release.assign(77, 'r'); },
         "the release line has 77 bytes, more than 76"},
        {"nine credits lines", [](archive::Identity& i) { i.credits.assign(9, "x"); },
         "the credits have 9 lines, more than 8"},
        {"a closing screen of 100 bytes", [](archive::Identity& i) { i.closing.assign(100, 1); },
         "the closing screen has 100 bytes, not 4000"},
    };
    for (const Case& c : cases) {
        archive::Identity identity = own;
        c.change(identity);
        const Bytes changed = archive::EncodeIdentity(identity);
        EXPECT_FALSE(archive::DecodeIdentity(changed.data(), changed.size(), why)) << c.what;
        // One string is shared by all the cases, so a refusal that did not set its reason would
        // show the previous case's text here.
        EXPECT_EQ(why, c.why) << c.what;
    }
    // Cut short or run on: the checksum no longer matches.
    for (std::size_t size : {bytes.size() - 1, bytes.size() + 1}) {
        // Resizing either drops the last byte or adds a zero; the size passed to DecodeIdentity
        // changes with it.
        Bytes other = bytes;
        other.resize(size, 0);
        EXPECT_FALSE(archive::DecodeIdentity(other.data(), other.size(), why));
        EXPECT_EQ(why, "the identity's checksum does not match");
    }
}

TEST(ArchiveReader, DirectoryFailures) {
    struct Case {
        const char* what;
        std::function<Bytes()> disk; // nothing written when it gives no bytes
        // A fault names the kind of step, which occurrence of it fails, counted from 1 over the
        // run, and the error code it fails with.
        std::vector<FileFault> faults;
        int status;
        const char* said = nullptr; // the one line on stderr holds this, when given
    };
    // The disk is built only when its case runs, long after this call has returned, so the
    // identity and the change are captured by copy.
    const auto withIdentity = [](const archive::Identity& identity, auto change) {
        return [identity, change] {
            Bytes disk =
                pack::AppendArchive(MzImage(1, 0), Catalogue(), archive::EncodeIdentity(identity));
            change(disk);
            return disk;
        };
    };
    const auto withDirectory = [](auto change) {
        return [change] {
            Bytes disk = pack::AppendArchive(MzImage(1, 0), Catalogue());
            change(disk);
            return disk;
        };
    };
    // Offsets: 512 is the entry count, 512 + 1 + (n - 1) * 8 the record of entry n with 4 bytes of
    // offset and then 4 of size, and 512 + 209 the identity, if any. Setting the third size byte
    // of entry 13 to 2 gives at least 131072 bytes. An offset of 0xFFFFFFFF plus a size no longer
    // fits in 32 bits. Lowering a stored byte by 1 raises its plain value by 1, so version 1
    // becomes 2, and the version must be checked before the checksum for that message to appear.
    const std::vector<Case> cases = {
        {"missing file", [] { return Bytes{}; }, {}, 16},
        {"short header",
         [] {
             return Bytes{'M', 'Z', 0};
         },
         {},
         15},
        {"read error in the header", withDirectory([](Bytes&) {}), {{FileStep::Read, 1, 5}}, 15},
        {"failed seek to the archive",
         withDirectory([](Bytes&) {}),
         {{FileStep::Seek, 2, 22}},
         17,
         "cannot seek in "},
        {"no archive after the image", [] { return MzImage(2, 0); }, {}, 17},
        {"short directory",
         withDirectory([](Bytes& d) { d.resize(512 + 100); }),
         {},
         17,
         "/disk: the archive is damaged: the directory is cut short"},
        {"25 entries",
         withDirectory([](Bytes& d) { d[512] = 25; }),
         {},
         17,
         "the archive is damaged: 25 entries where there must be 26"},
        {"27 entries", withDirectory([](Bytes& d) { d[512] = 27; }), {}, 17},
        {"strips larger than their block",
         withDirectory([](Bytes& d) { d[512 + 1 + 12 * 8 + 4 + 2] = 0x02; }),
         {},
         17},
        {"strips shorter than a palette",
         withDirectory([](Bytes& d) { std::fill_n(d.begin() + 512 + 1 + 12 * 8 + 4, 4, 0); }),
         {},
         17},
        {"a base before the file", [] { return Bytes{'M', 'Z', 10, 0, 0, 0}; }, {}, 17},
        {"the file cut by one byte",
         withDirectory([](Bytes& d) { d.pop_back(); }),
         {},
         17,
         "the archive is damaged: entry 26 (end tune) ends 1 byte(s) past the end of the file"},
        {"an entry beyond 4 GB",
         withDirectory([](Bytes& d) { std::fill_n(d.begin() + 512 + 1 + 25 * 8, 4, 0xFF); }),
         {},
         17},
        {"the file's length not told", withDirectory([](Bytes&) {}), {{FileStep::Seek, 3, 5}}, 17},
        {"an identity whose checksum does not match",
         withIdentity(OwnIdentity(), [](Bytes& d) { d[512 + 209 + 9] ^= 1; }),
         {},
         17,
         "/disk: the archive is damaged: the identity's checksum does not match"},
        {"an identity of a version to come",
         withIdentity(OwnIdentity(),
                      [](Bytes& d) { d[512 + 209 + 4] -= 1; }), // stored NOT(plain + key)
         {},
         17,
         "the archive is damaged: identity of version 2, not 1"},
        {"room for an identity and none there",
         [] {
             // Zero bytes stand where an identity would be, so the gap is an acceptable size but
             // its content is not recognised. The next case has a gap that is refused for its size
             // alone.
             Bytes disk = pack::AppendArchive(MzImage(1, 0), Catalogue(), Bytes(40, 0));
             return disk;
         },
         {},
         17,
         "the archive is damaged: no identity where the directory leaves room for one"},
        {"more room before the first entry than an identity takes",
         [] { return pack::AppendArchive(MzImage(1, 0), Catalogue(), Bytes(8193, 0)); },
         {},
         17,
         "the archive is damaged: 8193 bytes between the directory and the first entry"},
        {"a read error in the identity",
         withIdentity(OwnIdentity(), [](Bytes&) {}),
         {{FileStep::Read, 4, 5}},
         17},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        const Bytes disk = c.disk();
        if (!disk.empty()) WriteBytes("disk", disk);
        HeadlessConfig config;
        config.faults = c.faults;
        EXPECT_EQ(WithDisk(
                      "disk", [] { archive::ReadArchiveDirectory(); }, config),
                  c.status)
            << c.what;
        if (c.said != nullptr) {
            // Stops the test when there is no line, because the next check reads element 0.
            ASSERT_EQ(Diagnostics().size(), 1u) << c.what;
            EXPECT_NE(Diagnostics()[0].find(c.said), std::string::npos)
                << c.what << ": " << Diagnostics()[0];
        }
    }
}

TEST(ArchiveReader, AFileCutDuringTheRunFailsAtTheEntrysFirstShortChunk) {
    ScratchDirectory dir;
    std::vector<Bytes> entries = Catalogue();
    // Three full blocks, so that the cut below leaves one whole block and spoils the second.
    entries[25] = Content(26, 3 * 64768);
    Bytes disk = pack::AppendArchive(MzImage(1, 0), entries);
    WriteBytes("disk", disk);
    EXPECT_EQ(WithDisk("disk",
                       [&disk] {
                           archive::ReadArchiveDirectory();
                           // The last entry's tail is cut off after the directory was read.
                           std::filesystem::resize_file("disk", disk.size() - 64768 - 10);
                           // The directory check passed on the full file, so only the extraction
                           // can notice the cut. The first block is whole, the second has 64758 of
                           // its 64768 bytes, and the file begun with the first block has to be
                           // removed again.
                           archive::ExtractEntry(26);
                       }),
              17);
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"disk"})
        << "the failure removes the part it wrote";
    EXPECT_EQ(pc.bios.mode, TextMode);
}

TEST(ArchiveReader, TemporaryFileFailures) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<FileFault> faults;
        std::function<void()> step;
        int status;
    };
    const auto extract = [] { archive::ExtractEntry(16); };
    // Reading the directory uses one open, three reads and three seeks, so open 2, read 4 and seek
    // 4 are the first ones made for an entry. The same fault can end with different codes: a
    // failed read gives 15 while extracting but 17 through ReadEntry, and a failed open gives 15
    // for the strips but 16 elsewhere.
    const std::vector<Case> cases = {
        {"write error", [] {}, {{FileStep::Write, 1, 28}}, extract, 19},
        {"read error", [] {}, {{FileStep::Read, 4, 5}}, extract, 15},
        {"open error", [] {}, {{FileStep::Open, 2, 24}}, extract, 16},
        {"strips: open error",
         [] {},
         {{FileStep::Open, 2, 24}},
         [] { archive::LoadSongStrips(); },
         15},
        {"picture: open error",
         [] {},
         {{FileStep::Open, 2, 24}},
         [] { screen::ShowPicture(1); },
         16},
        {"entry bytes: open error",
         [] {},
         {{FileStep::Open, 2, 24}},
         [] { archive::OpenEntry(archive::ScrollerEntry); },
         16},
        {"entry bytes: read error",
         [] {},
         {{FileStep::Read, 4, 5}},
         [] {
             archive::EntryReader reader = archive::OpenEntry(archive::ScrollerEntry);
             Bytes line(320);
             archive::ReadEntry(reader, line);
         },
         17},
        {"picture: seek error",
         [] {},
         {{FileStep::Seek, 4, 22}},
         [] { screen::ShowPicture(1); },
         17},
        {"cannot create",
         [] {},
         {{FileStep::Create, 1, 13}},
         [] { archive::ExtractEntry(16); },
         18},
        {"cannot delete",
         [] {},
         {{FileStep::Erase, 1, 13}},
         [] {
             archive::ExtractEntry(16);
             // Deleting must report its failure with a status of its own, 20, instead of leaving
             // the file behind silently.
             archive::DeleteTempFile();
         },
         20},
        {"clean-up cannot create",
         [] {},
         {{FileStep::Create, 2, 13}},
         [] {
             archive::ExtractEntry(16);
             // The first creation belongs to ExtractEntry, so a fault on the second shows that the
             // clean-up creates the file anew and ends with the same status as a failed extraction
             // when it cannot.
             archive::CleanUpTempFile();
         },
         18},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        // With modules above 100000 bytes an extraction takes more than one block.
        WriteBytes("disk", pack::AppendArchive(MzImage(1, 0), Catalogue(100000)));
        c.prepare();
        HeadlessConfig config;
        config.faults = c.faults;
        const int status = WithDisk(
            "disk",
            [&] {
                archive::ReadArchiveDirectory();
                // Graphics mode is set before the step so that the check for text mode after the
                // run proves that the failure switched back.
                SetMode(GraphicsMode);
                c.step();
            },
            config);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(pc.bios.mode, TextMode)
            << c.what << ": failures in graphics switch to text first";
    }
}

// Whatever already has the module file's name (a file of the user's, a hard link to one, a
// symbolic link, a FIFO, a directory) is never opened, written or removed: the run's modules go
// to a free name beside it, and the whole run ends as usual.
TEST(ArchiveReader, WhatHasTheModuleFilesNameStaysUntouched) {
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a file of the user's", [] { std::ofstream("kelvadra.tmp") << "untouched"; }},
        {"a hard link to one", [] { std::filesystem::create_hard_link("victim", "kelvadra.tmp"); }},
        {"a symbolic link", [] { std::filesystem::create_symlink("victim", "kelvadra.tmp"); }},
        {"a FIFO", [] { ASSERT_EQ(mkfifo("kelvadra.tmp", 0600), 0); }},
        {"a directory", [] { std::filesystem::create_directory("kelvadra.tmp"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        const std::vector<Bytes> entries = Catalogue();
        WriteBytes("disk", pack::AppendArchive(MzImage(1, 0), entries));
        { std::ofstream("victim") << "untouched"; }
        // The victim must exist by now, since a hard link cannot be made to a missing file.
        c.plant();
        // symlink_status does not follow links, so a symbolic link is recorded as a link and not
        // as the file it points to. The same call after the run shows whether the planted object
        // was replaced.
        const auto planted = std::filesystem::symlink_status("kelvadra.tmp").type();
        Bytes first, second;
        EXPECT_EQ(WithDisk("disk",
                           [&] {
                               archive::ReadArchiveDirectory();
                               archive::ExtractEntry(16);
                               first = ReadBytes(archive::reader.TempFileName);
                               archive::ExtractEntry(17);
                               // The second module reuses the free name found for the first
                               // instead of moving on to another number.
                               EXPECT_EQ(archive::reader.TempFileName, "kelvadra1.tmp");
                               second = ReadBytes(archive::reader.TempFileName);
                               archive::CleanUpTempFile();
                           }),
                  0);
        EXPECT_EQ(first, entries[15]);
        EXPECT_EQ(second, entries[16]);
        EXPECT_EQ(std::filesystem::symlink_status("kelvadra.tmp").type(), planted);
        // The run's own file is gone, while the planted name and the victim remain.
        EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"disk", "kelvadra.tmp", "victim"}));
        std::ifstream in("victim");
        std::string word;
        in >> word;
        // Opening either kind of link for writing would have changed the victim, so its content is
        // the proof for those two cases.
        EXPECT_EQ(word, "untouched");
    }
}

TEST(ArchiveReader, WriteBeyondTheFileSizeLimit) {
    ScratchDirectory dir;
    // The disk is far larger than the limit set below, so it has to be written first.
    WriteBytes("disk", pack::AppendArchive(MzImage(1, 0), Catalogue(300000)));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the program can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so an ordinary user may raise it again afterwards. The first
    // block of 64768 bytes fits under 100000 and the second crosses it.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int status = WithDisk("disk", [] {
        archive::ReadArchiveDirectory();
        archive::ExtractEntry(16);
    });
    // The limit and the handler belong to the whole process, so both are put back before the
    // result is judged.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, 19);
}

// A read-only directory stops even root when the test runs as the unprivileged user.
TEST(ArchiveReader, ReadOnlyCurrentDirectory) {
    ScratchDirectory dir;
    WriteBytes("disk", pack::AppendArchive(MzImage(1, 0), Catalogue()));
    std::filesystem::create_directory("readonly");
    // The child may run as another user, who needs to pass through the scratch directory and read
    // the disk, but must not be able to create files in the readonly directory.
    std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    std::filesystem::permissions("disk", std::filesystem::perms(0644));
    std::filesystem::permissions("readonly", std::filesystem::perms(0555));
    // The child changes its current directory, so a relative name would no longer find the disk.
    const std::string disk = (dir.path / "disk").string();
    // A separate process keeps the changed directory and the dropped user from reaching the other
    // tests; giving up root cannot be undone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir("readonly") != 0) _exit(100);
        // Root ignores permission bits, so the child gives it up. The group goes first, because
        // after setuid the process may no longer change it. Codes 100 and 101 tell a failed
        // preparation from the program's own statuses.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(101);
        HeadlessConfig config;
        config.ownPath = disk;
        const int status = RunHeadless(config, [] {
            archive::ReadArchiveDirectory();
            archive::ExtractEntry(16);
        });
        // _exit skips the exit handlers and the buffered output copied from the parent, which
        // would otherwise run or appear twice.
        _exit(status);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    // The status is all that comes back from the child: 18 means the module file could not be
    // created.
    EXPECT_EQ(WEXITSTATUS(wstatus), 18);
    std::filesystem::permissions("readonly", std::filesystem::perms(0755));
}

} // namespace
