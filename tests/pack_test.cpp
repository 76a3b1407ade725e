// kelvadra-pack, run as a user would: the disk the build made, and content it must refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/format.h"
#include "tests/harness.h"
#include "tools/pack.h"

using pack::Bytes;
using testing_support::Shell;

namespace {

namespace fs = std::filesystem;

const std::string Pack = KELVADRA_PACK;
const std::string Disk = KELVADRA_DISK;
const std::string Base = std::string(KELVADRA_DISK) + "-base";
const std::string Content = (fs::path(KELVADRA_DISK).parent_path() / "content").string();

// A file that cannot be opened reads as empty bytes without an error, so the tests that compare
// built or extracted files assert the run's status first.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Walks the listing row by row and carries each entry's end forward as the offset the next one
// must have, so a gap or an overlap fails at the row where it begins.
TEST(Pack, TheBuiltDiskCarriesTheWholeCatalogueWithoutGaps) {
    const auto listing = Shell("'" + Pack + "' list '" + Disk + "'");
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::istringstream lines(listing.output);
    std::string line;
    std::getline(lines, line); // the archive's place
    std::getline(lines, line); // the column titles
    // Where entry 1 starts, counted from the archive's base and not from the start of the file.
    std::uint64_t expectedOffset = 209;
    std::uint64_t end = 0;
    int count = 0;
    std::uint64_t base = 0;
    {
        // Offsets in the listing are relative, so the base comes from the directory itself;
        // without it the last entry's end could not be held against the file size.
        std::string why;
        const auto directory = pack::ReadDirectory(ReadFile(Disk), why);
        ASSERT_TRUE(directory.has_value()) << why;
        base = directory->base;
    }
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        int n = 0;
        std::uint64_t offset = 0, size = 0;
        std::string role;
        row >> n >> offset >> size;
        // Reading the size with >> stops right behind its last digit, so the rest of the row still
        // has the two blanks before the role.
        std::getline(row, role);
        ++count;
        EXPECT_EQ(n, count);
        EXPECT_EQ(offset, expectedOffset) << "entry " << n;
        const archive::EntryRole expected = archive::RoleOf(n);
        // A module's listed size is not held against the role table; the offset check on the next
        // row still covers it.
        if (!expected.module) {
            EXPECT_EQ(size, expected.size) << "entry " << n;
        }
        EXPECT_EQ(role, "  " + std::string(expected.role));
        expectedOffset = offset + size;
        end = base + offset + size;
    }
    EXPECT_EQ(count, 26);
    EXPECT_EQ(end, fs::file_size(Disk)) << "the last entry ends where the file ends";
}

TEST(Pack, ExtractedModulesLoadInAnIndependentPlayer) {
    if (Shell("command -v openmpt123").status != 0) GTEST_SKIP() << "openmpt123 is not installed";
    testing_support::ScratchDirectory dir;
    for (int n = 15; n <= 26; ++n) {
        const std::string out = "entry" + std::to_string(n) + ".s3m";
        const auto extract =
            Shell("'" + Pack + "' extract '" + Disk + "' " + std::to_string(n) + " " + out);
        ASSERT_EQ(extract.status, 0) << extract.output;
        // The names are relative, so the tool's output and this read both fall in the scratch
        // directory. The bytes must match the source module before the player is asked about them.
        EXPECT_EQ(ReadFile(out), ReadFile(fs::path(Content) / pack::ContentFileName(n)));
        const auto info = Shell("openmpt123 --info " + out);
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("s3m"), std::string::npos) << info.output;
    }
}

TEST(Pack, BuildingIsDeterministicAndReplacesAnArchiveInsteadOfStackingIt) {
    testing_support::ScratchDirectory dir;
    ASSERT_EQ(Shell("'" + Pack + "' build '" + Base + "' '" + Content + "' once").status, 0);
    // Disk already holds an archive: were the new one appended behind it, this result would be
    // longer than Disk.
    ASSERT_EQ(Shell("'" + Pack + "' build '" + Disk + "' '" + Content + "' twice").status, 0);
    EXPECT_EQ(ReadFile("once"), ReadFile(Disk));
    EXPECT_EQ(ReadFile("twice"), ReadFile(Disk));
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
             Bytes b = ReadFile(c / "12-menu.pic");
             // Byte 3 * 7 + 1 = 22 is the green part of colour 7, at three bytes a colour; 64 is
             // one past the six-bit limit of 63.
             b[3 * 7 + 1] = 64;
             WriteFile(c / "12-menu.pic", b);
         },
         "12-menu.pic: expected palette components 0 to 63, found 64 in colour 7 green"},
        {"a missing scroller", [](const fs::path& c) { fs::remove(c / "14-scroller.raw"); },
         "14-scroller.raw: expected a readable file, found none"},
        {"not a module",
         [](const fs::path& c) { WriteFile(c / "18-song-03.s3m", Bytes(2000, 'x')); },
         "18-song-03.s3m: expected an S3M module (\"SCRM\" at offset 44), found another kind of "
         "file"},
        {"a module that does not load",
         [](const fs::path& c) {
             Bytes b = ReadFile(c / "26-end-tune.s3m");
             // 96 bytes still reach past the "SCRM" mark at offset 44, so the file passes as an
             // S3M and is refused only when it is loaded.
             b.resize(0x60);
             WriteFile(c / "26-end-tune.s3m", b);
         },
         "26-end-tune.s3m: expected a module that loads, found libxmp error"},
    };
    for (const Case& c : cases) {
        testing_support::ScratchDirectory dir;
        // A fresh copy for each case, so that one case's damage is the sole fault in its content
        // and the real content stays whole.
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
    WriteFile("notelf", Bytes(100, 0));
    const auto run = Shell("'" + Pack + "' build notelf '" + Content + "' disk");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("notelf: expected an ELF executable"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists("disk"));
}

} // namespace
