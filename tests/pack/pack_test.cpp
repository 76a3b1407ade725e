// kelvadra-pack, run as a user would: the disk the build made, and content it must refuse; and
// the reading and writing of its files, which may be anyone's.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "content/art/menu.h"
#include "content/s3m.h"
#include "pack/pack.h"
#include "program/archive/format.h"
#include "tests/harness.h"
#include "tools/input.h"
#include "tools/output.h"

using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::Shell;
using testing_support::WriteBytes;

namespace {

namespace fs = std::filesystem;

const std::string Pack = KELVADRA_PACK;
const std::string Disk = KELVADRA_DISK;
const std::string Base = std::string(KELVADRA_DISK) + "-base";
const std::string Content = (fs::path(KELVADRA_DISK).parent_path() / "content").string();

TEST(Pack, TheBuiltDiskCarriesTheWholeCatalogueWithoutGaps) {
    const auto listing = Shell("'" + Pack + "' list '" + Disk + "'");
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::istringstream lines(listing.output);
    std::string line;
    std::getline(lines, line); // the archive's place
    std::getline(lines, line); // the column titles
    std::uint64_t expectedOffset = 209;
    std::uint64_t end = 0;
    int count = 0;
    std::uint64_t base = 0;
    {
        std::string why;
        const auto directory = pack::ReadDirectory(ReadBytes(Disk), why);
        ASSERT_TRUE(directory.has_value()) << why;
        base = directory->base;
    }
    while (std::getline(lines, line) && line.rfind("identity:", 0) != 0) {
        std::istringstream row(line);
        int n = 0;
        std::uint64_t offset = 0, size = 0;
        std::string rest;
        row >> n >> offset >> size;
        std::getline(row, rest);
        ++count;
        EXPECT_EQ(n, count);
        EXPECT_EQ(offset, expectedOffset) << "entry " << n;
        const archive::EntryRole expected = archive::RoleOf(n);
        if (expected.module) {
            // The role, then the module's channels and title, as the composer's facts give them.
            const art::SongCard facts =
                art::ReadFacts((fs::path(Content) /
                                fs::path(archive::ContentFileName(n)).replace_extension(".txt"))
                                   .string(),
                               (fs::path(Content) / archive::ContentFileName(n)).string());
            char columns[128];
            std::snprintf(columns, sizeof columns, "  %-16s %8d  %s",
                          std::string(expected.role).c_str(), facts.channels, facts.title.c_str());
            EXPECT_EQ(rest, columns);
        } else {
            EXPECT_EQ(size, expected.size) << "entry " << n;
            EXPECT_EQ(rest, "  " + std::string(expected.role));
        }
        expectedOffset = offset + size;
        end = base + offset + size;
    }
    EXPECT_EQ(count, 26);
    EXPECT_EQ(end, fs::file_size(Disk)) << "the last entry ends where the file ends";
    // The built disk has no identity of its own: the program shows the built-in one.
    EXPECT_EQ(line, "identity: built in (a disk without its own)");
    std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, "  title    KELVADRA\n"
                    "  group    the kelvadra team\n"
                    "  release  released 2026\n"
                    "  credits  code, music and graphics: the kelvadra team\n"
                    "  closing  the title in block letters\n");
}

// What list shows of a module comes from its header alone: the song name up to its NUL (28 bytes
// at most, anything unprintable as '?'), and the channels its settings enable (0 to 15; AdLib
// channels, 16 to 31, and unused ones, 255, are not counted). A head that is short or not an S3M
// gives nothing.
TEST(Pack, AModuleHeaderGivesItsTitleAndPcmChannels) {
    const auto head = [](const std::string& title, std::initializer_list<std::uint8_t> settings) {
        Bytes bytes(pack::ModuleHeaderSize, 0);
        std::copy(title.begin(), title.end(), bytes.begin());
        std::copy_n("SCRM", 4, bytes.begin() + s3m::SignatureAt);
        std::fill(bytes.begin() + s3m::ChannelSettingsAt, bytes.end(), 255);
        std::copy(settings.begin(), settings.end(), bytes.begin() + s3m::ChannelSettingsAt);
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes head;
        std::optional<std::string> title;
        int channels;
    };
    Bytes text = head("Tune", {0});
    text[s3m::SignatureAt] = 'X';
    Bytes shortHead = head("Tune", {0});
    shortHead.pop_back();
    const Case cases[] = {
        {"a plain one", head("Neon Harbour", {0, 1, 8, 9}), "Neon Harbour", 4},
        {"AdLib and unused channels", head("Mix", {0, 16, 25, 31, 255, 7}), "Mix", 2},
        {"a title filling its 28 bytes", head(std::string(28, 'A') + "BEYOND", {3}),
         std::string(28, 'A'), 1},
        {"unprintable bytes", head({'a', '\t', 'b', '\x80', 'c'}, {}), "a?b?c", 0},
        {"no signature", text, std::nullopt, 0},
        {"a byte short", shortHead, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto header = pack::ReadModuleHeader(c.head);
        ASSERT_EQ(header.has_value(), c.title.has_value());
        if (!header) continue;
        EXPECT_EQ(header->title, *c.title);
        EXPECT_EQ(header->channels, c.channels);
    }
}

TEST(Pack, ExtractedModulesLoadInAnIndependentPlayer) {
    if (Shell("command -v openmpt123").status != 0) GTEST_SKIP() << "openmpt123 is not installed";
    testing_support::ScratchDirectory dir;
    for (int n = 15; n <= 26; ++n) {
        const std::string out = "entry" + std::to_string(n) + ".s3m";
        const auto extract =
            Shell("'" + Pack + "' extract '" + Disk + "' " + std::to_string(n) + " " + out);
        ASSERT_EQ(extract.status, 0) << extract.output;
        EXPECT_EQ(ReadBytes(out), ReadBytes(fs::path(Content) / archive::ContentFileName(n)));
        const auto info = Shell("openmpt123 --info " + out);
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("s3m"), std::string::npos) << info.output;
    }
}

TEST(Pack, BuildingIsDeterministicAndReplacesAnArchiveInsteadOfStackingIt) {
    testing_support::ScratchDirectory dir;
    ASSERT_EQ(Shell("'" + Pack + "' build '" + Base + "' '" + Content + "' once").status, 0);
    ASSERT_EQ(Shell("'" + Pack + "' build '" + Disk + "' '" + Content + "' twice").status, 0);
    EXPECT_EQ(ReadBytes("once"), ReadBytes(Disk));
    EXPECT_EQ(ReadBytes("twice"), ReadBytes(Disk));
    EXPECT_EQ(fs::status("once").permissions(), fs::status(Base).permissions());
}

TEST(Pack, RefusesWrongContentInOneLineEachAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& content)> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a short picture",
         [](const fs::path& c) { fs::resize_file(c / "05-intro-04.pic", 64000); },
         "05-intro-04.pic: expected 64768 bytes (intro picture 4), found 64000 bytes"},
        {"a palette beyond six bits",
         [](const fs::path& c) {
             Bytes b = ReadBytes(c / "12-menu.pic");
             b[3 * 7 + 1] = 64;
             WriteBytes(c / "12-menu.pic", b);
         },
         "12-menu.pic: expected palette components 0 to 63, found 64 in colour 7 green"},
        {"a missing scroller", [](const fs::path& c) { fs::remove(c / "14-scroller.raw"); },
         "14-scroller.raw: expected a readable file, found none"},
        {"not a module",
         [](const fs::path& c) { WriteBytes(c / "18-song-03.s3m", Bytes(2000, 'x')); },
         "18-song-03.s3m: expected an S3M module (\"SCRM\" at offset 44), found another kind of "
         "file"},
        {"a directory in place of a picture",
         [](const fs::path& c) {
             fs::remove(c / "07-intro-06.pic");
             fs::create_directory(c / "07-intro-06.pic");
         },
         "07-intro-06.pic: not a regular file (a directory)"},
        {"a FIFO in place of a song",
         [](const fs::path& c) {
             fs::remove(c / "20-song-05.s3m");
             ASSERT_EQ(mkfifo((c / "20-song-05.s3m").c_str(), 0600), 0);
         },
         "20-song-05.s3m: not a regular file (a FIFO)"},
        {"a module that does not load",
         [](const fs::path& c) {
             Bytes b = ReadBytes(c / "26-end-tune.s3m");
             b.resize(0x60);
             WriteBytes(c / "26-end-tune.s3m", b);
         },
         "26-end-tune.s3m: expected a module that loads, found one libxmp cannot load (the module "
         "is corrupt or cut short)"},
    };
    for (const Case& c : cases) {
        testing_support::ScratchDirectory dir;
        fs::copy(Content, "content");
        c.spoil("content");
        const auto run = Shell("'" + Pack + "' build '" + Base + "' content disk");
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(fs::exists("disk")) << c.what;
        EXPECT_FALSE(fs::exists("disk.partial")) << c.what;
    }
    testing_support::ScratchDirectory dir;
    WriteBytes("notelf", Bytes(100, 0));
    const auto run = Shell("'" + Pack + "' build notelf '" + Content + "' disk");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("notelf: expected an ELF executable"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists("disk"));
}

// A disk whose directory promises more than the file holds is damaged: the listing would show
// entries that are not there.
TEST(Pack, ADiskCutShortIsNamedDamagedWithItsFirstBrokenEntry) {
    const Bytes disk = ReadBytes(Disk);
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    ASSERT_TRUE(directory) << why;
    const pack::Entry& song1 = directory->entries[15];
    const std::uint64_t song1End = std::uint64_t{directory->base} + song1.offset + song1.size;
    struct Case {
        const char* what;
        std::uint64_t size;
        int broken; // the first entry the file does not hold whole
        std::string damage;
        int intactEntry; // one that still extracts
    };
    const Case cases[] = {
        {"one byte short", disk.size() - 1, 26,
         "entry 26 (end tune) runs 1 byte past the end of the file", 25},
        {"cut inside song 1", song1End - 100, 16,
         "entry 16 (song 1) runs 100 bytes past the end of the file", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDirectory dir;
        WriteBytes("cut", Bytes(disk.begin(), disk.begin() + static_cast<std::ptrdiff_t>(c.size)));
        const auto list = Shell("'" + Pack + "' list cut");
        EXPECT_EQ(list.status, 2);
        EXPECT_EQ(list.output, "kelvadra-pack: cut: damaged: " + c.damage + "\n");
        const auto extract =
            Shell("'" + Pack + "' extract cut " + std::to_string(c.broken) + " out");
        EXPECT_EQ(extract.status, 2);
        EXPECT_EQ(extract.output, "kelvadra-pack: cut: damaged: " + c.damage + "\n");
        EXPECT_FALSE(fs::exists("out"));
        const auto intact =
            Shell("'" + Pack + "' extract cut " + std::to_string(c.intactEntry) + " out");
        EXPECT_EQ(intact.status, 0) << intact.output;
    }
}

// extract reads only the entry's own bytes from the file: each must be the file it was built
// from.
TEST(Pack, EveryExtractedEntryIsTheFileItWasBuiltFrom) {
    testing_support::ScratchDirectory dir;
    for (int n = 1; n <= 26; ++n) {
        SCOPED_TRACE(n);
        const auto extract =
            Shell("'" + Pack + "' extract '" + Disk + "' " + std::to_string(n) + " out");
        ASSERT_EQ(extract.status, 0) << extract.output;
        EXPECT_EQ(ReadBytes("out"), ReadBytes(fs::path(Content) / archive::ContentFileName(n)));
    }
}

std::map<std::string, std::string> Snapshot(const fs::path& dir);

// The command line as users try it: help and the version on stdout, a mistake on stderr.
TEST(Pack, HelpAndVersionGoToStandardOutputAndAMistakeToStandardError) {
    struct Case {
        const char* arguments;
        int status;
        const char* stdoutStart; // "" for nothing
        const char* stderrStart;
    };
    const Case cases[] = {
        {"--help", 0, "usage: kelvadra-pack list DISK\n", ""},
        {"-h", 0, "usage: kelvadra-pack list DISK\n", ""},
        {"--version", 0, "kelvadra-pack 0.1.0\n", ""},
        {"", 2, "", "usage: kelvadra-pack list DISK\n"},
        {"--hlep", 2, "", "usage: kelvadra-pack list DISK\n"},
        {"list", 2, "", "usage: kelvadra-pack list DISK\n"},
        // A command's own usage and options, however asked for.
        {"help", 0, "usage: kelvadra-pack list DISK\n", ""},
        {"help render", 0, "usage: kelvadra-pack render DISK ENTRY OUT|- [--loops N]", ""},
        {"render --help", 0, "usage: kelvadra-pack render DISK ENTRY OUT|- [--loops N]", ""},
        {"render disk 16 out.wav -h", 0, "usage: kelvadra-pack render DISK ENTRY", ""},
        {"video --help", 0, "usage: kelvadra-pack video DISK OUT [--songs LIST]", ""},
        {"extract -h", 0, "usage: kelvadra-pack extract DISK N FILE|-\n", ""},
        {"make --help", 0, "usage: kelvadra-pack make FOLDER DISK [BASE]\n", ""},
        {"help bogus", 2, "", "kelvadra-pack: bogus: no such command (list, extract, build,"},
    };
    testing_support::ScratchDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = Shell("('" + Pack + "' " + c.arguments + " 2>err >out)");
        EXPECT_EQ(run.status, c.status);
        const Bytes out = ReadBytes("out"), err = ReadBytes("err");
        const std::string said(out.begin(), out.end()), complained(err.begin(), err.end());
        EXPECT_EQ(said.substr(0, std::string(c.stdoutStart).size()), c.stdoutStart);
        EXPECT_EQ(said.empty(), std::string(c.stdoutStart).empty()) << said;
        EXPECT_EQ(complained.substr(0, std::string(c.stderrStart).size()), c.stderrStart);
        EXPECT_EQ(complained.empty(), std::string(c.stderrStart).empty()) << complained;
    }
    // Each command's help names its options and nothing of the others'.
    const auto render = Shell("'" + Pack + "' render --help");
    for (const char* option : {"--loops", "--fade", "--rate"})
        EXPECT_NE(render.output.find(std::string("\n  ") + option), std::string::npos) << option;
    EXPECT_EQ(render.output.find("video"), std::string::npos) << render.output;
    // Help that cannot be written is said so, as any failed write.
    const auto full = Shell("('" + Pack + "' --help >/dev/full)");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.output,
              "kelvadra-pack: standard output: cannot write: No space left on device\n");
}

// "-" is standard output; a file of that name is written only as "./-".
TEST(Pack, ExtractToDashWritesStandardOutput) {
    testing_support::ScratchDirectory dir;
    const Bytes song = ReadBytes(fs::path(Content) / archive::ContentFileName(16));
    ASSERT_EQ(Shell("('" + Pack + "' extract '" + Disk + "' 16 - >piped)").status, 0);
    EXPECT_EQ(ReadBytes("piped"), song);
    EXPECT_FALSE(fs::exists("-"));
    ASSERT_EQ(Shell("'" + Pack + "' extract '" + Disk + "' 16 ./-").status, 0);
    EXPECT_EQ(ReadBytes("-"), song);
    const auto full = Shell("('" + Pack + "' extract '" + Disk + "' 16 - >/dev/full)");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.output,
              "kelvadra-pack: standard output: cannot write: No space left on device\n");
}

// all: the 26 entries under the content directory's names, each a new file; a file of the
// user's under one of those names stops it before anything is written, and stays as it was.
TEST(Pack, ExtractAllWritesTheContentFilesAndNeverReplacesOne) {
    testing_support::ScratchDirectory dir;
    const auto all = Shell("'" + Pack + "' extract '" + Disk + "' all out");
    ASSERT_EQ(all.status, 0) << all.output;
    EXPECT_EQ(all.output, "");
    std::vector<std::string> names;
    for (int n = 1; n <= 26; ++n) {
        names.push_back(archive::ContentFileName(n));
        EXPECT_EQ(ReadBytes(fs::path("out") / names.back()),
                  ReadBytes(fs::path(Content) / names.back()))
            << names.back();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(testing_support::FilesIn("out"), names);

    struct Case {
        const char* what;
        std::function<void()> plant; // into the emptied "out"
        const char* planted;
    };
    const Case cases[] = {
        {"a file of the user's",
         [] {
             WriteBytes("out/17-song-02.s3m", {'m', 'i', 'n', 'e'});
         },
         "17-song-02.s3m"},
        {"a link of the user's", [] { fs::create_symlink("nowhere", "out/01-title.pic"); },
         "01-title.pic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("out");
        fs::create_directory("out");
        c.plant();
        const auto before = Snapshot("out");
        const auto again = Shell("'" + Pack + "' extract '" + Disk + "' all out");
        EXPECT_EQ(again.status, 2);
        EXPECT_EQ(again.output,
                  "kelvadra-pack: out/" + std::string(c.planted) + ": already there, left alone\n");
        EXPECT_EQ(Snapshot("out"), before);
    }
    WriteBytes("plain", {});
    const auto notDir = Shell("'" + Pack + "' extract '" + Disk + "' all plain");
    EXPECT_EQ(notDir.status, 2);
    EXPECT_EQ(notDir.output, "kelvadra-pack: plain: not a directory\n");
}

// A directory that is not all there, or that points past the end of the file, is found from the
// file's size without reading what is not there.
TEST(Pack, ADirectoryCutOrPointingPastTheFileIsRefusedInOneLine) {
    const Bytes disk = ReadBytes(Disk);
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    ASSERT_TRUE(directory) << why;
    const std::size_t base = directory->base;
    const auto cutAt = [&](std::size_t size) {
        return Bytes(disk.begin(), disk.begin() + static_cast<std::ptrdiff_t>(size));
    };
    const auto withRecord = [&](int n, std::uint32_t offset, std::uint32_t size) {
        Bytes spoilt = disk;
        for (int i = 0; i < 4; ++i) {
            spoilt[base + 1 + (n - 1) * 8 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
            spoilt[base + 5 + (n - 1) * 8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        }
        return spoilt;
    };
    const std::uint64_t end = disk.size() - base; // the file's end, from the base
    struct Case {
        const char* what;
        Bytes disk;
        int entry; // the one extract is asked for
        std::string message;
    };
    const Case cases[] = {
        {"the program alone", cutAt(base), 1, "not a kelvadra disk (no archive after the program)"},
        {"the count alone", cutAt(base + 1), 1,
         "not a kelvadra disk (the directory runs past the end of the file)"},
        {"the directory cut in its last record", cutAt(base + 1 + 26 * 8 - 1), 1,
         "not a kelvadra disk (the directory runs past the end of the file)"},
        {"an offset far beyond the file", withRecord(20, 0xFFFFFF00u, 16), 20,
         "damaged: entry 20 (song 5) runs " + std::to_string(0xFFFFFF00u + 16 - end) +
             " bytes past the end of the file"},
        {"an offset just past the file", withRecord(20, static_cast<std::uint32_t>(end), 1), 20,
         "damaged: entry 20 (song 5) runs 1 byte past the end of the file"},
        {"a size beyond the file", withRecord(3, 209, 0xFFFFFFFFu), 3,
         "damaged: entry 3 (intro picture 2) runs " + std::to_string(209 + 0xFFFFFFFFull - end) +
             " bytes past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDirectory dir;
        WriteBytes("spoilt", c.disk);
        const std::string line = "kelvadra-pack: spoilt: " + c.message + "\n";
        const auto list = Shell("'" + Pack + "' list spoilt");
        EXPECT_EQ(list.status, 2);
        EXPECT_EQ(list.output, line);
        const auto extract =
            Shell("'" + Pack + "' extract spoilt " + std::to_string(c.entry) + " out");
        EXPECT_EQ(extract.status, 2);
        EXPECT_EQ(extract.output, line);
        EXPECT_FALSE(fs::exists("out"));
    }
}

// A disk whose identity is damaged is a damaged disk to list, which shows the identity, and to the
// program; its entries still come out, as they are whole.
TEST(Pack, ListRefusesADiskWhoseIdentityIsDamaged) {
    testing_support::ScratchDirectory dir;
    const archive::Identity identity{"NIGHT", "us", "now", {"music: us"}, {}};
    Bytes disk = pack::AppendArchive(pack::MzStub(1, 0), std::vector<Bytes>(26, Bytes(64, 7)),
                                     archive::EncodeIdentity(identity));
    disk[512 + 209 + 12] ^= 0x10;
    WriteBytes("spoilt", disk);
    const auto list = Shell("'" + Pack + "' list spoilt");
    EXPECT_EQ(list.status, 2);
    EXPECT_EQ(list.output,
              "kelvadra-pack: spoilt: damaged: the identity's checksum does not match\n");
    const auto extract = Shell("'" + Pack + "' extract spoilt 5 out");
    EXPECT_EQ(extract.status, 0) << extract.output;
    EXPECT_EQ(ReadBytes("out"), Bytes(64, 7));
}

// --- reading and writing ---------------------------------------------------------------------

// What a directory holds, each name with its kind, permission bits and contents (a link's
// target), to tell that nothing else was touched.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string what = std::to_string(info.st_mode);
        if (S_ISLNK(info.st_mode)) {
            what += " -> ";
            what += fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(info.st_mode)) {
            const Bytes bytes = ReadBytes(entry.path());
            what += ' ';
            what.append(bytes.begin(), bytes.end());
        }
        files[entry.path().filename().string()] = what;
    }
    return files;
}

TEST(PackFiles, OnlyARegularFileWithinItsLimitIsRead) {
    testing_support::ScratchDirectory dir;
    constexpr files::Limit Small{16, "a test file"};
    WriteBytes("sixteen", Bytes(16, 'x'));
    WriteBytes("seventeen", Bytes(17, 'x'));
    fs::create_directory("folder");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    struct Case {
        std::string path;
        files::Limit limit;
        int status; // 0: read
        std::string reason;
    };
    const Case cases[] = {
        {"sixteen", Small, 0, ""},
        {"seventeen", Small, 2, "too large: 17 bytes, and a test file may have at most 16 bytes"},
        {"folder", Small, 2, "not a regular file (a directory)"},
        {"fifo", Small, 2, "not a regular file (a FIFO)"}, // and without waiting for a writer
        {"/dev/zero", files::ModuleLimit, 2, "not a regular file (a character device)"},
        {"", Small, 2, "an empty file name"},
        {"missing", Small, 1, "cannot be read: No such file or directory"},
        {"sixteen/x", Small, 1, "cannot be read: Not a directory"},
        // A size of 0 that is not the truth, as /proc's files have: read to their end (the
        // kernel's version: longer than 16 bytes, and the same at every read).
        {"/proc/version", files::TextLimit, 0, ""},
        {"/proc/version", Small, 2, "too large: more than 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Bytes bytes = {1, 2, 3};
        files::Failure failure;
        const bool read = files::ReadInput(c.path, c.limit, bytes, failure);
        EXPECT_EQ(read, c.status == 0) << failure.reason;
        // Opened to be read a piece at a time, it is refused alike, and its pieces are the same
        // bytes.
        files::Input input;
        files::Failure openFailure;
        const bool opened = files::OpenInput(c.path, c.limit, input, openFailure);
        EXPECT_EQ(opened, c.status == 0) << openFailure.reason;
        if (read) {
            EXPECT_EQ(bytes, c.path == "sixteen" ? Bytes(16, 'x') : ReadBytes(c.path));
            if (!opened) continue;
            ASSERT_EQ(input.Size(), bytes.size());
            Bytes whole(bytes.size()), tail(2);
            EXPECT_TRUE(input.ReadAt(0, whole.data(), whole.size()));
            EXPECT_EQ(whole, bytes);
            EXPECT_TRUE(input.ReadAt(bytes.size() - 2, tail.data(), 2));
            EXPECT_EQ(tail, Bytes(bytes.end() - 2, bytes.end()));
            // Past its end: refused, and no failure of the system's.
            EXPECT_FALSE(input.ReadAt(bytes.size() - 1, tail.data(), 2));
            EXPECT_FALSE(input.ReadAt(bytes.size() + 1, tail.data(), 0));
            EXPECT_FALSE(input.Trouble()) << input.Trouble()->reason;
            continue;
        }
        EXPECT_EQ(failure.status, c.status);
        EXPECT_EQ(failure.reason.substr(0, c.reason.size()), c.reason);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(openFailure.status, failure.status);
        EXPECT_EQ(openFailure.reason, failure.reason);
    }
}

TEST(PackFiles, AnOutputIsReplacedWholeKeepingItsModeAndNeverWrittenThroughALink) {
    struct Case {
        const char* what;
        std::function<void()> before; // the scratch directory holds "victim" (0600)
        mode_t umask;
        unsigned newMode;
        mode_t mode; // the output's afterwards
    };
    const Case cases[] = {
        {"a new file", [] {}, 022, 0644, 0644},
        {"a new file under umask 077", [] {}, 077, 0644, 0600},
        {"a new disk from an executable base", [] {}, 022, 0755, 0755},
        {"a file there already",
         [] {
             WriteBytes("out", Bytes(3, 'o'));
             chmod("out", 0640);
         },
         022, 0644, 0640},
        {"a read-only file there already",
         [] {
             WriteBytes("out", Bytes(3, 'o'));
             chmod("out", 0444);
         },
         022, 0644, 0444},
        // Not a program that runs as the old file's owner.
        {"a set-user-ID file there already",
         [] {
             WriteBytes("out", Bytes(3, 'o'));
             chmod("out", 04755);
         },
         022, 0644, 0755},
        // The name the writer once used, planted as a link: never followed.
        {"a link at out.partial", [] { fs::create_symlink("victim", "out.partial"); }, 022, 0644,
         0644},
    };
    const Bytes content(5000, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDirectory dir;
        WriteBytes("victim", Bytes(6, 'v'));
        chmod("victim", 0600);
        c.before();
        auto expected = Snapshot(".");
        const mode_t old = umask(c.umask);
        files::Failure failure;
        const bool written = files::WriteOutput("out", content, c.newMode, failure);
        umask(old);
        ASSERT_TRUE(written) << failure.reason;
        expected["out"] =
            std::to_string(S_IFREG | c.mode) + " " + std::string(content.begin(), content.end());
        EXPECT_EQ(Snapshot("."), expected);
    }
}

// The temporary file's name is taken by a link (planted there by someone guessing it): the
// writer passes over it and leaves it, and its target, as they were.
TEST(PackFiles, ATakenTemporaryNameIsPassedOver) {
    testing_support::ScratchDirectory dir;
    WriteBytes("victim", Bytes(6, 'v'));
    fs::create_symlink("victim", ".out.guessed");
    fs::create_symlink("missing", ".out.guessed-too");
    auto expected = Snapshot(".");
    const char* const names[] = {"guessed", "guessed-too", "free"};
    int call = 0;
    files::Failure failure;
    const mode_t old = umask(022);
    const bool written = files::WriteOutputNamed("out", Bytes(4, 'n'), 0644, failure,
                                                 [&] { return std::string(names[call++]); });
    umask(old);
    ASSERT_TRUE(written) << failure.reason;
    EXPECT_EQ(call, 3);
    expected["out"] = std::to_string(S_IFREG | 0644) + " nnnn";
    EXPECT_EQ(Snapshot("."), expected);
}

// A write that cannot be made leaves the directory as it was: the output's old contents, and no
// file of the writer's.
TEST(PackFiles, AWriteThatFailsLeavesTheOutputAsItWasAndNothingBeside) {
    struct Case {
        const char* what;
        std::function<void()> before;
        std::string path;
        int status;
        std::string reason;
        bool inChild = false; // the write made in a child process under a file-size limit
        bool asUser = false;  // root may write anywhere: only a user's run shows the case
    };
    const Case cases[] = {
        {"past the file-size limit", [] {}, "out", 1, "cannot write: File too large", true},
        {"into a missing directory", [] {}, "missing/out", 1,
         "cannot write: No such file or directory"},
        {"into a directory that is not writable",
         [] {
             fs::create_directory("locked");
             WriteBytes("locked/out", Bytes(3, 'o'));
             chmod("locked", 0555);
         },
         "locked/out", 1, "cannot write: Permission denied", false, true},
        {"over a directory", [] { fs::create_directory("out"); }, "out", 2,
         "a directory, not a file to write"},
        {"over a FIFO", [] { ASSERT_EQ(mkfifo("out", 0600), 0); }, "out", 2,
         "not a regular file (a FIFO), refused as the file to write"},
        {"under a directory's name", [] {}, "out/", 2, "a directory's name"},
        // Never written through (it may be someone's trap), nor replaced (it may be the user's
        // own, or /dev/stdout).
        {"over a link to the user's file", [] { fs::create_symlink("old", "out"); }, "out", 2,
         "a symbolic link (to old), refused as the file to write"},
        {"over a link to nowhere", [] { fs::create_symlink("nowhere", "out"); }, "out", 2,
         "a symbolic link (to nowhere), refused as the file to write"},
        {"over a link to /dev/null", [] { fs::create_symlink("/dev/null", "out"); }, "out", 2,
         "a symbolic link (to /dev/null), refused as the file to write"},
        {"an empty name", [] {}, "", 2, "an empty file name"},
    };
    const Bytes content(64 * 1024, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asUser && geteuid() == 0) continue;
        testing_support::ScratchDirectory dir;
        WriteBytes("old", Bytes(3, 'o'));
        c.before();
        const auto before = Snapshot(".");
        const auto lockedBefore = fs::exists("locked") ? Snapshot("locked") : decltype(before){};
        files::Failure failure;
        if (c.inChild) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Below the contents' size, so that the write starts and fails part way.
                const rlimit limit{16 * 1024, 16 * 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
                const bool written = files::WriteOutput(c.path, content, 0644, failure);
                _exit(!written && failure.status == c.status && failure.reason == c.reason ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail as expected";
        } else {
            EXPECT_FALSE(files::WriteOutput(c.path, content, 0644, failure));
            EXPECT_EQ(failure.status, c.status);
            EXPECT_EQ(failure.reason.substr(0, c.reason.size()), c.reason);
        }
        EXPECT_EQ(Snapshot("."), before);
        if (fs::exists("locked")) {
            EXPECT_EQ(Snapshot("locked"), lockedBefore);
            chmod("locked", 0755); // for the scratch directory's removal
        }
    }
}

// SIGTERM while the temporary file is being written: the file goes, the output stays as it was,
// and the process ends by the signal. The signal is sent as soon as the file appears; should the
// write still win the race, the output must be the new one, whole.
TEST(PackFiles, ASignalDuringAWriteRemovesTheTemporaryFile) {
    testing_support::ScratchDirectory dir;
    WriteBytes("out", Bytes(3, 'o'));
    const auto before = Snapshot(".");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ".", IN_CREATE), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        files::Failure failure;
        _exit(files::WriteOutput("out", Bytes(std::size_t{64} << 20, 'n'), 0644, failure) ? 0 : 3);
    }
    alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
    const ssize_t got = read(watch, event, sizeof event);
    kill(child, SIGTERM);
    close(watch);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_GT(got, 0);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(Snapshot("."), before);
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(testing_support::FilesIn("."), std::vector<std::string>{"out"});
        EXPECT_EQ(fs::file_size("out"), std::uintmax_t{64} << 20);
    }
}

// An output written in pieces through its file descriptor (seeking back as a muxer does) is
// nowhere to be seen until its commit, and then there whole, with the mode WriteOutput gives it.
// Given up uncommitted, it leaves the directory as it was.
TEST(PackFiles, AStreamedOutputAppearsWholeAtItsCommitOrNotAtAll) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "given up");
        testing_support::ScratchDirectory dir;
        WriteBytes("out", Bytes(3, 'o'));
        chmod("out", 0640);
        auto expected = Snapshot(".");
        {
            files::StreamedOutput output;
            files::Failure failure;
            ASSERT_TRUE(files::OpenStreamedOutput("out", 0644, output, failure)) << failure.reason;
            ASSERT_EQ(write(output.Fd(), "xxxx-tail", 9), 9);
            ASSERT_EQ(pwrite(output.Fd(), "head", 4, 0), 4);
            EXPECT_EQ(Snapshot(".").size(), 2u) << "the hidden file beside it";
            EXPECT_EQ(ReadBytes("out"), Bytes(3, 'o'));
            if (commit) {
                ASSERT_TRUE(output.Commit(failure)) << failure.reason;
                expected["out"] = std::to_string(S_IFREG | 0640) + " head-tail";
                EXPECT_FALSE(output.Commit(failure)) << "a second commit";
            }
        }
        EXPECT_EQ(Snapshot("."), expected);
    }
    // Refused as WriteOutput refuses: a link is never written through.
    testing_support::ScratchDirectory dir;
    fs::create_symlink("victim", "out");
    files::StreamedOutput output;
    files::Failure failure;
    EXPECT_FALSE(files::OpenStreamedOutput("out", 0644, output, failure));
    EXPECT_EQ(failure.status, files::ExitInput);
    EXPECT_EQ(testing_support::FilesIn("."), std::vector<std::string>{"out"});
}

TEST(PackFiles, ASignalWhileAnOutputIsStreamedRemovesIt) {
    testing_support::ScratchDirectory dir;
    WriteBytes("out", Bytes(3, 'o'));
    const auto before = Snapshot(".");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        files::StreamedOutput output;
        files::Failure failure;
        if (!files::OpenStreamedOutput("out", 0644, output, failure)) _exit(3);
        if (write(output.Fd(), "new", 3) != 3 || write(ready[1], "!", 1) != 1) _exit(4);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(Snapshot(".").size(), 2u);
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(Snapshot("."), before);
}

} // namespace
