// A musician's own disk: `kelvadra-pack make` on a folder of the project's own S3M modules and a
// few PNGs, run headless; and every kind of bad input refused with one line and nothing written.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "content/art/import.h"
#include "content/art/menu.h"
#include "content/s3m.h"
#include "pack/pack.h"
#include "platform/headless/headless.h"
#include "platform/output/png.h"
#include "platform/output/render.h"
#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/screen/intro.h"
#include "program/screen/menu.h"
#include "program/screen/vga.h"
#include "program/sound/playback.h"
#include "tests/harness.h"
#include "tests/png_support.h"
#include "tools/input.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::Samples;

// Module k (1..10): k channels, k orders, global volume 40 + k, its own song name.
Bytes FixtureModule(int k, int channels = 0) {
    s3m::Module m;
    m.title = "fixture song " + std::to_string(k);
    m.channels = channels != 0 ? channels : k;
    m.globalVolume = 40 + k;
    s3m::Sample tone;
    tone.name = "tone";
    tone.loop = true;
    tone.data.assign(64, 0);
    for (std::size_t i = 0; i < 32; ++i) tone.data[i] = 5000;
    tone.loopEnd = 64;
    m.instruments.push_back(tone);
    m.patterns.emplace_back(m.channels);
    for (int c = 0; c < m.channels; ++c)
        m.patterns[0].At(0, c) = {s3m::Note(4, k % 12), 1, 40, 0, 0};
    m.orders.assign(static_cast<std::size_t>(k), 0);
    return s3m::Write(m);
}

// An indexed 320 x 200 PNG: the disk takes it exactly.
void WriteIndexedPng(const std::string& path) {
    testing_support::PngContent content{
        320, 200,   PNG_COLOR_TYPE_PALETTE,
        8,   false, [](int x, int y) { return Samples{(x + y) & 255}; }};
    for (int i = 0; i < 256; ++i)
        content.palette.push_back({static_cast<png_byte>(i), 0, static_cast<png_byte>(255 - i)});
    testing_support::WritePng(path, content);
}

// A 16-bit grey PNG, square: pillarboxed.
void WriteGreyPng(const std::string& path) {
    testing_support::WritePng(path, {120, 120, PNG_COLOR_TYPE_GRAY, 16, false, [](int x, int y) {
                                         return Samples{(x * y) % 65536 * 7 & 0xFFFF};
                                     }});
}

// A true-colour PNG of another size and shape: scaled to fit, quantised.
void WriteRgbPng(const std::string& path, int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint32_t>((x * 255 / width) << 16 | (y * 255 / height) << 8 | 128);
    WritePng(path, picture);
}

const char* const Manifest = R"(title = "FIXTURE"
group = "the fixture band"
title_picture = "grey.png"
intro_pictures = ["wide.png", "exact.png"]
scroller = "scroller.txt"

[[song]]
file = "songs/01.s3m"
title = "First Fixture"
style = "test"
)";

// A folder with ten modules, two pictures, a scroller text and the manifest: `manifest`, then
// the songs from the second on.
void MakeFolder(const fs::path& folder, const std::string& manifest = Manifest) {
    fs::create_directories(folder / "songs");
    for (int k = 1; k <= 10; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.s3m", k);
        testing_support::WriteBytes((folder / "songs" / name).string(), FixtureModule(k));
    }
    WriteRgbPng((folder / "wide.png").string(), 400, 150);
    WriteIndexedPng((folder / "exact.png").string());
    WriteGreyPng((folder / "grey.png").string());
    std::ofstream(folder / "scroller.txt") << "# fixture\nthanks for listening\n";
    std::ofstream out(folder / "disk.toml");
    out << manifest;
    for (int k = 2; k <= 10; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.s3m", k);
        out << "\n[[song]]\nfile = \"songs/" << name << "\"\n";
    }
}

testing_support::CommandResult Make(const std::string& folder, const std::string& out,
                                    const std::string& base = KELVADRA_DISK) {
    return testing_support::Shell(std::string("'") + KELVADRA_PACK + "' make '" + folder + "' '" +
                                  out + "' '" + base + "'");
}

Bytes EntryOf(const Bytes& disk, int n) {
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    EXPECT_TRUE(directory) << why;
    return directory ? pack::EntryData(disk, *directory, n).value_or(Bytes{}) : Bytes{};
}

bool ScreenShows(const Bytes& picture) {
    return std::equal(pc.video.begin(), pc.video.begin() + FrameSize,
                      picture.begin() + archive::PaletteSize);
}

TEST(MakeDisk, AFolderOfSongsAndPicturesBecomesADiskThatPlaysThem) {
    testing_support::ScratchDirectory scratch;
    MakeFolder("folder");
    const auto made = Make("folder", "my-disk");
    ASSERT_EQ(made.status, 0) << made.output;
    const Bytes disk = ReadBytes("my-disk");
    char summary[128];
    std::snprintf(summary, sizeof summary,
                  "kelvadra-pack: made my-disk: 10 songs, %zu bytes (%.1f MiB)\n", disk.size(),
                  static_cast<double>(disk.size()) / files::MiB);
    EXPECT_EQ(made.output, summary) << "one line, and no warning";
    const Bytes builtIn = ReadBytes(KELVADRA_DISK);

    // Songs as given, the pictures imported, the intro's other slots the folder's pictures in
    // turn, the tunes built in.
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(EntryOf(disk, 15 + k), FixtureModule(k)) << k;
    for (int n : {15, 26}) EXPECT_EQ(EntryOf(disk, n), EntryOf(builtIn, n)) << n;
    for (int n = 4; n <= 11; ++n) EXPECT_EQ(EntryOf(disk, n), EntryOf(disk, 2 + n % 2)) << n;
    art::PngPicture png;
    std::string why;
    ASSERT_TRUE(art::ReadPng("folder/exact.png", png, why)) << why;
    const Bytes exact = EntryOf(disk, 3);
    ASSERT_EQ(exact.size(), 64768u);
    for (int x = 0; x < 320; ++x) ASSERT_EQ(exact[768 + 199 * 320 + x], (x + 199) & 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(exact[3 * i], i >> 2);
    for (const auto& [entry, file] : {std::pair{1, "folder/grey.png"}, {2, "folder/wide.png"}}) {
        ASSERT_TRUE(art::ReadPng(file, png, why)) << why;
        EXPECT_EQ(EntryOf(disk, entry), art::PictureBytes(art::ImportPicture(png))) << file;
    }

    // The menu names the fixture's songs: the manifest's title, else the module's own name.
    std::vector<art::SongCard> cards;
    for (int k = 1; k <= 10; ++k) {
        const long seconds = std::lround(64 * 6 * 2.5 / 125 * k); // k patterns at speed 6, 125
        cards.push_back({"fixture song " + std::to_string(k),
                         "",
                         std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                             std::to_string(seconds % 60),
                         k,
                         0,
                         125,
                         6,
                         40 + k,
                         {}});
    }
    cards[0].title = "First Fixture";
    cards[0].style = "test";
    const art::MenuPictures menu = art::MakeMenu(cards, "FIXTURE");
    EXPECT_EQ(EntryOf(disk, 12), art::PictureBytes(menu.menu));
    EXPECT_EQ(EntryOf(disk, 13), menu.strips);

    // Headless: the intro shows the fixture's pictures, the menu its titles, and song 3 plays
    // the third module.
    constexpr std::int64_t Step = 1'000'000'000LL * 65536 / 1193182 / 55;
    const std::int64_t title = 300 + 64 * 40 + 1600 + 64 * 40;
    std::vector<ScriptEvent> script = {CaptureScreen((title + 64 * 40 + 650) * Step)};
    EXPECT_EQ(testing_support::RunInGraphics("my-disk", script,
                                             [&] {
                                                 screen::RunIntro();
                                                 screen::ShowPicture(archive::MenuPicture);
                                                 EXPECT_TRUE(ScreenShows(EntryOf(disk, 12)));
                                                 archive::LoadSongStrips();
                                                 screen::BuildHighlightMap();
                                                 screen::menu.MenuCursor = 2;
                                                 screen::SelectSong();
                                                 EXPECT_TRUE(sound::playback.SongPlaying);
                                                 EXPECT_EQ(
                                                     sound::playback.CurrentModule.GlobalVolume,
                                                     43);
                                                 EXPECT_EQ(sound::playback.CurrentModule.SongLength,
                                                           3);
                                                 sound::StopSong();
                                             }),
              0);
    ASSERT_EQ(CapturedScreens().size(), 1u);
    EXPECT_EQ(CapturedScreens()[0].pixels,
              testing_support::PictureOnScreen(EntryOf(disk, 2)).pixels)
        << "the first intro picture is the fixture's wide.png";
}

// Each bad input: one line naming the file and the fault, status 2, no disk written.
TEST(MakeDisk, BadInputIsNamedOneLineEachAndNothingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::string line; // expected in the output
        std::string base = KELVADRA_DISK;
    };
    const auto append = [](const fs::path& f, const std::string& text) {
        std::ofstream(f / "disk.toml", std::ios::app) << text;
    };
    // The manifest with the first song's file (or another setting) in place of the fixture's.
    const auto firstSong = [](const fs::path& f, const std::string& file) {
        std::string manifest = Manifest;
        manifest.replace(manifest.find("songs/01.s3m"), 12, file);
        MakeFolder(f, manifest);
    };
    const auto scroller = [](const fs::path& f, const std::string& file) {
        std::string manifest = Manifest;
        manifest.replace(manifest.find("scroller.txt"), 12, file);
        MakeFolder(f, manifest);
    };
    const auto sparse = [](const fs::path& file, std::uintmax_t size) {
        std::ofstream{file};
        fs::resize_file(file, size);
    };
    const std::vector<Case> cases = {
        {"no manifest", [](const fs::path& f) { fs::remove(f / "disk.toml"); },
         "folder/disk.toml: missing"},
        {"not TOML", [&](const fs::path& f) { append(f, "\nthis is = = wrong\n"); },
         "folder/disk.toml:"},
        {"unknown key",
         [&](const fs::path& f) {
             append(f, "tittle = \"x\"\n"); // lands in the last song's table
         },
         "folder/disk.toml song 10: unknown setting \"tittle\""},
        {"not an S3M", [](const fs::path& f) { std::ofstream(f / "songs/04.s3m") << "just text"; },
         "folder/songs/04.s3m: not an S3M module"},
        {"does not load",
         [](const fs::path& f) {
             Bytes b = FixtureModule(5);
             b.resize(0x70);
             testing_support::WriteBytes((f / "songs/05.s3m").string(), b);
         },
         "folder/songs/05.s3m: does not load"},
        {"missing module", [](const fs::path& f) { fs::remove(f / "songs/06.s3m"); },
         "folder/songs/06.s3m: cannot be read"},
        {"unreadable PNG", [](const fs::path& f) { std::ofstream(f / "wide.png") << "no picture"; },
         "folder/wide.png: unreadable PNG"},
        {"one song",
         [](const fs::path& f) {
             std::ofstream(f / "disk.toml") << "[[song]]\nfile = \"songs/01.s3m\"\n";
         },
         "names 1 songs"},
        // Files that are not a regular one, which reading would hang on or never finish.
        {"a folder as a song", [&](const fs::path& f) { firstSong(f, "songs"); },
         "folder/songs: not a regular file (a directory)"},
        {"a folder as the scroller", [&](const fs::path& f) { scroller(f, "songs"); },
         "folder/songs: not a regular file (a directory)"},
        {"a FIFO as a song",
         [&](const fs::path& f) {
             firstSong(f, "fifo.s3m");
             ASSERT_EQ(mkfifo((f / "fifo.s3m").c_str(), 0600), 0);
         },
         "folder/fifo.s3m: not a regular file (a FIFO)"},
        {"the manifest a folder",
         [](const fs::path& f) {
             fs::remove(f / "disk.toml");
             fs::create_directory(f / "disk.toml");
         },
         "folder/disk.toml: not a regular file (a directory)"},
        {"an empty file name", [&](const fs::path& f) { firstSong(f, ""); },
         "folder/disk.toml song 1: file \"\": an empty file name"},
        // Files outside the folder, which a disk made from someone's folder would carry off.
        {"an absolute path", [&](const fs::path& f) { scroller(f, "/dev/zero"); },
         "folder/disk.toml scroller: file \"/dev/zero\": an absolute path"},
        {"a path up and out",
         [&](const fs::path& f) {
             firstSong(f, "../outside.s3m");
             testing_support::WriteBytes("outside.s3m", FixtureModule(1));
         },
         "folder/disk.toml song 1: file \"../outside.s3m\": outside the folder"},
        {"a link out of the folder",
         [&](const fs::path& f) {
             scroller(f, "text");
             fs::create_symlink("/dev/zero", f / "text");
         },
         "folder/disk.toml scroller: file \"text\": outside the folder (it leads to /dev/zero)"},
        // Sizes past the limits, refused before anything is read (the files are sparse).
        {"a song over 64 MiB",
         [&](const fs::path& f) { sparse(f / "songs/03.s3m", (64 << 20) + 1); },
         "folder/songs/03.s3m: too large: 67108865 bytes, and a module may have at most 64 MiB"},
        {"a scroller text over 1 MiB",
         [&](const fs::path& f) { sparse(f / "scroller.txt", (1 << 20) + 1); },
         "folder/scroller.txt: too large: 1048577 bytes"},
        {"a manifest over 1 MiB",
         [&](const fs::path& f) { sparse(f / "disk.toml", (1 << 20) + 1); },
         "folder/disk.toml: too large: 1048577 bytes"},
        // A header of a few bytes that asks for 1 GB of pixels.
        {"a picture of 16384x16384",
         [](const fs::path& f) {
             testing_support::WriteBytes((f / "wide.png").string(),
                                         testing_support::HandMadePng(16384, 16384, 8, 2));
         },
         "folder/wide.png: unreadable PNG (too large: 16384x16384 pixels"},
        // The TOML parser recurses once for every part of a key: one of 31,250 parts, a 62 KB
        // file, overflowed its stack.
        {"a dotted key of 31,250 parts",
         [](const fs::path& f) {
             std::string key = "a";
             for (int i = 1; i < 31250; ++i) key += ".a";
             std::ofstream(f / "disk.toml") << key << " = 1\n";
         },
         "folder/disk.toml:1:1: a key of more than 16 parts"},
        {"a table header as long",
         [](const fs::path& f) {
             std::string key = "\"a\"";
             for (int i = 1; i < 31250; ++i) key += " . \"a\"";
             std::ofstream(f / "disk.toml") << "# deep\n[" << key << "]\n";
         },
         "folder/disk.toml:2:2: a key of more than 16 parts"},
        {"lists nested 17 deep",
         [](const fs::path& f) {
             std::ofstream(f / "disk.toml")
                 << "a = " << std::string(17, '[') << "1" << std::string(17, ']') << "\n";
         },
         "folder/disk.toml:1:21: lists, tables and table headers nested more than 16 deep"},
        {"a base cut short",
         [](const fs::path&) {
             Bytes disk = ReadBytes(KELVADRA_DISK);
             disk.pop_back();
             testing_support::WriteBytes("cut", disk);
         },
         "cut: damaged: entry 26 (end tune) runs 1 byte past the end of the file", "cut"},
        {"a base that is a folder", [](const fs::path&) {}, "folder: not a regular file", "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDirectory scratch;
        MakeFolder("folder");
        c.spoil("folder");
        const auto files = testing_support::FilesIn(".");
        const auto made = Make("folder", "my-disk", c.base);
        EXPECT_EQ(made.status, 2) << made.output;
        EXPECT_NE(made.output.find(c.line), std::string::npos) << made.output;
        EXPECT_EQ(std::count(made.output.begin(), made.output.end(), '\n'), 1) << made.output;
        EXPECT_EQ(testing_support::FilesIn("."), files) << "nothing written";
    }
}

// The names a manifest gives are of files inside its folder, whatever ".." and links say.
TEST(MakeDisk, AManifestNamesOnlyFilesInsideItsFolder) {
    testing_support::ScratchDirectory scratch;
    fs::create_directories("folder/songs");
    fs::create_directories("folder-2");
    testing_support::WriteBytes("folder/songs/a.s3m", {1});
    testing_support::WriteBytes("secret", {2});
    testing_support::WriteBytes("folder-2/x", {3});
    fs::create_symlink("songs/a.s3m", "folder/inside");
    fs::create_symlink("songs", "folder/tunes");
    fs::create_symlink("../secret", "folder/out");
    fs::create_symlink("/", "folder/root");
    const fs::path home = fs::canonical("folder");
    struct Case {
        std::string name;
        std::string path; // inside the folder, or empty: refused
        std::string reason = "";
    };
    const Case cases[] = {
        {"songs/a.s3m", "songs/a.s3m"},
        {"./songs//a.s3m", "songs/a.s3m"},
        {"songs/../songs/a.s3m", "songs/a.s3m"},
        {"inside", "songs/a.s3m"},
        {"tunes/a.s3m", "songs/a.s3m"},
        {"songs/missing.s3m", "songs/missing.s3m"}, // reading it then says so
        {"", "", "an empty file name"},
        {std::string("songs/a.s3m\0/../../secret", 25), "", "a name with a NUL character"},
        {"/etc/passwd", "", "an absolute path"},
        {"../secret", "", "outside the folder"},
        {"songs/../../secret", "", "outside the folder"},
        {"songs/missing/../../../secret", "", "outside the folder"},
        {"out", "", "outside the folder (it leads to " + fs::canonical("secret").string() + ")"},
        {"root/etc/passwd", "", "outside the folder (it leads to /etc/passwd)"},
        // A sibling whose name begins with the folder's: outside, component by component.
        {"../folder-2/x", "", "outside the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        files::Failure failure;
        const bool inside = files::InFolder("folder", c.name, path, failure);
        EXPECT_EQ(inside, !c.path.empty()) << failure.reason;
        if (inside) {
            EXPECT_EQ(path, (home / c.path).string());
        } else {
            EXPECT_EQ(failure.status, 2);
            EXPECT_EQ(failure.reason.substr(0, c.reason.size()), c.reason);
        }
    }
}

// More than sixteen channels is a warning: the disk is made, the menu shows the first 16.
TEST(MakeDisk, ASongOfMoreThanSixteenChannelsIsAWarningOnly) {
    testing_support::ScratchDirectory scratch;
    MakeFolder("folder");
    Bytes wide = FixtureModule(7, 16);
    for (int c = 16; c < 20; ++c)
        wide[s3m::ChannelSettingsAt + c] = static_cast<std::uint8_t>(c - 16);
    testing_support::WriteBytes("folder/songs/07.s3m", wide);
    const auto made = Make("folder", "my-disk");
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("warning: folder/songs/07.s3m: 20 channels"), std::string::npos)
        << made.output;
    EXPECT_TRUE(fs::exists("my-disk"));
}

// A manifest as deep as may be, with dots in its strings and comments that are no keys, is read
// and its keys named as unknown: the bound is on the depth, not on what is written.
TEST(MakeDisk, AManifestAsDeepAsAllowedIsRead) {
    testing_support::ScratchDirectory scratch;
    std::string key = "k";
    for (int i = 1; i < 16; ++i) key += " . k";
    std::string value = "1";
    for (int i = 0; i < 15; ++i) value = "{ " + key + " = " + value + " }";
    std::string dotted = "\"" + std::string(40, '.') + "\"";
    MakeFolder("folder", std::string(Manifest) + "# " + std::string(100, '.') + "\n" +
                             "group = \"\"\"a.b.\"\"\"\"\n" + "mood = '''" + std::string(100, '.') +
                             "'''\n" + key + " = " + value + "\n[" + dotted + ".x.y]\n");
    const auto made = Make("folder", "my-disk");
    EXPECT_EQ(made.status, 2) << made.output;
    EXPECT_NE(made.output.find("folder/disk.toml song 1: unknown setting \"k\""), std::string::npos)
        << made.output;
    EXPECT_EQ(made.output.find(" parts"), std::string::npos) << made.output;
}

// Names from a folder someone sent may carry a terminal's controls: every name a message shows
// has them escaped, and is cut to a sane length.
TEST(MakeDisk, NamesInMessagesShowControlCharactersEscapedAndAreCut) {
    const auto raw = [](const std::string& output) {
        return std::count_if(output.begin(), output.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && c != '\n') || u == 0x7F;
        });
    };
    testing_support::ScratchDirectory scratch;
    // A title and a module's song name that would retitle and clear the terminal and forge a line.
    std::string manifest = Manifest;
    const std::string forged =
        "\\u001b]2;owned\\u0007\\u001b[2J\\r\\nkelvadra-pack: made fake.disk";
    manifest.replace(manifest.find("First Fixture"), 13, forged);
    MakeFolder("folder", manifest);
    Bytes song = FixtureModule(3);
    const std::string name = "\x1b[2J\x07song\rthree\x7f\xc2\x9b and on";
    std::copy(name.begin(), name.end(), song.begin());
    testing_support::WriteBytes("folder/songs/03.s3m", song);
    auto made = Make("folder", "my-disk");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(raw(made.output), 0) << made.output;
    // A title is shown as the disk shows it, in code page 437, its controls as "?" and named.
    EXPECT_NE(made.output.find("title \"?]2;owned??[2J??kelvadra-pack: made fake.disk\" is cut"),
              std::string::npos)
        << made.output;
    EXPECT_NE(made.output.find("a control character (U+001B) at character 1"), std::string::npos)
        << made.output;
    // libxmp and the header's reader show a song name's controls as '.' and '?' already.
    EXPECT_NE(made.output.find("song 3: title \""), std::string::npos) << made.output;
    const auto list = testing_support::Shell(std::string("'") + KELVADRA_PACK + "' list my-disk");
    EXPECT_EQ(raw(list.output), 0) << list.output;

    // A file's name, a key of a million characters.
    manifest = Manifest;
    manifest.replace(manifest.find("scroller.txt"), 12, "a\\u001b[2J\\tb\\\\c.txt");
    MakeFolder("folder", manifest);
    std::ofstream(fs::path("folder") / "disk.toml", std::ios::app)
        << std::string(1'000'000, 'k') << " = 1\n";
    made = Make("folder", "other-disk");
    EXPECT_EQ(made.status, 2) << made.output.substr(0, 2000);
    EXPECT_EQ(raw(made.output), 0) << made.output.substr(0, 2000);
    std::size_t longest = 0;
    for (std::size_t at = 0, end; (end = made.output.find('\n', at)) != std::string::npos;
         at = end + 1)
        longest = std::max(longest, end - at);
    EXPECT_LT(longest, 400u) << made.output.substr(0, 2000);
    EXPECT_NE(made.output.find("kelvadra-pack: folder/a\\e[2J\\tb\\\\c.txt: cannot be read"),
              std::string::npos)
        << made.output.substr(0, 2000);
    EXPECT_NE(made.output.find("unknown setting \"" + std::string(256, 'k') + "...\""),
              std::string::npos)
        << made.output.substr(0, 2000);
}

// A scroller text longer than the scroller is cut at a line, with a warning.
TEST(MakeDisk, AScrollerTextTooLongIsCutWithAWarning) {
    testing_support::ScratchDirectory scratch;
    MakeFolder("folder");
    std::ofstream text("folder/scroller.txt");
    for (int i = 0; i < 60; ++i) text << "line " << i << "\n";
    text.close();
    const auto made = Make("folder", "my-disk");
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("warning: folder/scroller.txt: 16 lines of text do not fit"),
              std::string::npos)
        << made.output;
}

} // namespace

namespace {

// A title too wide for its band in the menu or its strip is cut there, with a warning that says
// what will show; one that fits is not mentioned.
TEST(MakeDisk, ATitleThatWillBeCutIsAWarningSayingWhatShows) {
    struct Case {
        const char* title;
        const char* warning; // nothing when it fits
    };
    const Case cases[] = {
        {"Short", nullptr},
        {"Brass Tacks Boogie",
         "kelvadra-pack: warning: folder/disk.toml song 1: title \"Brass Tacks Boogie\" is cut to "
         "\"Brass Tacks Bo...\" on its strip\n"},
        {"A Very Long Title That Goes On And On And On",
         "kelvadra-pack: warning: folder/disk.toml song 1: title \"A Very Long Title That Goes On "
         "And On And On\" is cut to \"A Very Long Title That Goes...\" in the menu and \"A Very "
         "Long Ti...\" on its strip\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testing_support::ScratchDirectory scratch;
        std::string manifest = Manifest;
        manifest.replace(manifest.find("First Fixture"), 13, c.title);
        MakeFolder("folder", manifest);
        const auto made = Make("folder", "my-disk");
        EXPECT_EQ(made.status, 0) << made.output;
        const std::size_t summary = made.output.find("kelvadra-pack: made my-disk: 10 songs, ");
        EXPECT_NE(summary, std::string::npos) << made.output;
        EXPECT_EQ(made.output.substr(0, summary), c.warning ? c.warning : "");
        // What the warning says is what the pictures show.
        const art::ShownTitle shown = art::ShowTitle(c.title);
        EXPECT_EQ(shown.menu == c.title && shown.strip == c.title, c.warning == nullptr);
    }
}

} // namespace

namespace {

// A disk of one's own, made again and run: nothing of the built-in identity anywhere, and the
// maker's text as written, accents included (code page 437 has é, Ü, ï and ë).
const char* const OwnManifest = R"(title = "DEBIAN DRIVE"
group = "the tester crew"
release = "Café Überschall 2027"
credits = ["music: Zoë", "graphics: the tester crew"]
scroller = "scroller.txt"

[[song]]
file = "songs/01.s3m"
title = "Überschall"
style = "naïve pop"
picture = "grey.png"
)";

TEST(MakeDisk, ADiskOfOnesOwnShowsItsIdentityAndTextAsWritten) {
    testing_support::ScratchDirectory scratch;
    MakeFolder("folder", OwnManifest);
    std::ofstream("folder/scroller.txt") << "# fixture\nCafé Überschall, naïve\n";
    const auto made = Make("folder", "my-disk");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(made.output.find("warning"), std::string::npos) << made.output;
    const Bytes disk = ReadBytes("my-disk");
    const Bytes builtIn = ReadBytes(KELVADRA_DISK);

    // The intro: the title drawn from the disk's name, and no picture of the built-in disk.
    for (int n = 1; n <= 11; ++n) {
        EXPECT_EQ(EntryOf(disk, n), EntryOf(disk, 1)) << n;
        for (int m = 1; m <= 11; ++m) EXPECT_NE(EntryOf(disk, n), EntryOf(builtIn, m)) << n;
    }

    // The scroller's second line is the text's, each character the VGA font's glyph of its code
    // page 437 byte: "Caf\x82 \x9Aberschall, na\x8Bve".
    const Bytes scroller = EntryOf(disk, archive::ScrollerEntry);
    const std::string line = "Caf\x82 \x9A"
                             "berschall, na\x8Bve";
    const int top = 8 + 2 * 16 + 2, left = (320 - static_cast<int>(line.size()) * 9) / 2;
    int lit = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::uint16_t* glyph = Glyph(static_cast<std::uint8_t>(line[i]));
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 9; ++col) {
                const bool dot = (glyph[row] >> (8 - col) & 1) != 0;
                const std::uint8_t pixel =
                    scroller[768 + static_cast<std::size_t>(top + row) * 320 + left + i * 9 + col];
                // A dot is in the text's colours (1 to 200), never the shadow's (201) or black.
                if (dot) {
                    ASSERT_GE(pixel, 1) << i << " " << row << " " << col;
                    ASSERT_LE(pixel, 200) << i << " " << row << " " << col;
                    ++lit;
                }
            }
    }
    EXPECT_GT(lit, 150);

    // Song 1's strip shows its own picture, grey as grey.png is; song 2's one drawn from its
    // style, in colour.
    const Bytes strips = EntryOf(disk, archive::SongStripsEntry);
    const auto greys = [&](int song) {
        int grey = 0;
        for (int y = art::layout::StripPictureTop; y < art::layout::StripPictureTop + 28; ++y)
            for (int x = art::layout::StripPictureLeft; x < art::layout::StripPictureLeft + 28;
                 ++x) {
                const std::size_t p =
                    strips[768 + static_cast<std::size_t>(song - 1) * 4100 + y * 82 + x];
                grey +=
                    strips[3 * p] == strips[3 * p + 1] && strips[3 * p + 1] == strips[3 * p + 2];
            }
        return grey;
    };
    EXPECT_GT(greys(1), 28 * 28 * 9 / 10);
    EXPECT_LT(greys(2), 28 * 28 / 2);

    // `list` names it.
    const auto listing =
        testing_support::Shell(std::string("'") + KELVADRA_PACK + "' list my-disk");
    ASSERT_EQ(listing.status, 0) << listing.output;
    EXPECT_NE(listing.output.find("identity: the disk's own\n"
                                  "  title    DEBIAN DRIVE\n"
                                  "  group    the tester crew\n"
                                  "  release  Café Überschall 2027\n"
                                  "  credits  music: Zoë\n"
                                  "           graphics: the tester crew\n"
                                  "  closing  the title in block letters\n"),
              std::string::npos)
        << listing.output;

    // The whole run: the window's title, the banner, and the closing screen it ends on.
    HeadlessConfig config;
    config.ownPath = "my-disk";
    config.terminal = true;
    EXPECT_EQ(testing_support::RunProgram(config), 0);
    EXPECT_EQ(WindowTitle(), "DEBIAN DRIVE");
    // Beside the golden frames, for a look when they are recorded anew.
    if (const char* update = std::getenv("KELVADRA_UPDATE_GOLDEN"); update && *update == '1')
        SaveScreenPng(
            (fs::path(KELVADRA_DISK).parent_path() / "golden" / "made-closing.png").string());
    const std::string& output = CapturedOutput();
    EXPECT_EQ(output.find("kelvadra team"), std::string::npos) << output;
    EXPECT_EQ(output.find("KELVADRA"), std::string::npos) << output;
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += testing_support::ScreenRow(row) + "\n";
    EXPECT_EQ(screen.find("kelvadra"), std::string::npos) << screen;
    const auto inside = [](int row) {
        const std::string text = testing_support::ScreenRow(row);
        const std::size_t a = text.find_first_not_of(" \xDD"), b = text.find_last_not_of(" \xDE");
        return text.substr(a, b - a + 1);
    };
    EXPECT_EQ(inside(17), "d e b i a n   d r i v e   m u s i c   d i s k");
    EXPECT_EQ(inside(18), "C a f \x82   \x9A b e r s c h a l l   2 0 2 7");
    EXPECT_EQ(inside(19), "music: Zo\x89   graphics: the tester crew");
    // The title in block letters, DEBIAN over DRIVE, in the logo's band.
    int upper = 0, lower = 0;
    for (int row = 1; row <= 16; ++row)
        for (int column = 1; column <= 78; ++column) {
            const std::uint8_t c = pc.text[((row - 1) * 80 + column - 1) * 2u];
            EXPECT_EQ(testing_support::AttributeAt(row, column), 0x19);
            (row <= 8 ? upper : lower) += c != ' ';
        }
    EXPECT_GT(upper, 150);
    EXPECT_GT(lower, 120);
    // Printed to the terminal as UTF-8.
    EXPECT_NE(output.find("C a f é   Ü b e r s c h a l l"), std::string::npos) << output;
}

} // namespace

namespace {

// What make warns of in a disk's own texts: each case a change to the fixture's manifest (and
// files), and the warnings it gives, in order, each by the start of its line after the tool's
// name; the disk is made all the same.
TEST(MakeDisk, TheTextsOfADiskOfOnesOwnAreWarnedOfWhereTheyCannotShowAsWritten) {
    struct Case {
        const char* name;
        std::string top;                   // lines put before the manifest's own
        std::string scroller;              // the scroller text, when not empty
        std::vector<std::string> warnings; // each warning line's start
        bool titlePicture = true;          // the fixture's own, or one drawn from the title
    };
    const std::string longTitle = "A VERY LONG TITLE FOR A MUSIC DISK TODAY"; // 40 characters
    const Case cases[] = {
        {"all fine", "release = \"out now\"\n", "", {}},
        {"an emoji in the title",
         "title = \"\xF0\x9F\x8E\xB5 NIGHT\"\n",
         "",
         {"warning: folder/disk.toml:1: \"\xF0\x9F\x8E\xB5\" (U+1F3B5) at character 1 is not in "
          "code page 437 and will show as \"?\""}},
        {"a control character and a euro in the credits",
         "credits = [\"music: a\\u0001b\", \"sold for 5 \xE2\x82\xAC\"]\n",
         "",
         {"warning: folder/disk.toml:1: a control character (U+0001) at character 9 is not",
          "warning: folder/disk.toml:1: \"\xE2\x82\xAC\" (U+20AC) at character 12 is not"}},
        {"a scroller line that is not UTF-8",
         "",
         "# fixture\nna\xEFve and \xE2\x82\xAC\n",
         {"warning: folder/scroller.txt:2: byte EFh (not UTF-8) at character 3, \"\xE2\x82\xAC\" "
          "(U+20AC) at character 11 are not in code page 437"}},
        {"a title the logos cannot hold",
         "title = \"" + longTitle + "\"\n",
         "",
         {"warning: folder/disk.toml title: the closing screen's block letters show \"" +
              longTitle + "\" as \"A VERY / LONG\"",
          "warning: folder/disk.toml title: \"" + longTitle +
              "\" is too long for the title picture's logo to be read: its letters come out",
          "warning: folder/disk.toml title: \"" + longTitle +
              "\" is too long for the menu's logo: it shows \"A VERY LONG..."},
         false},
        {"a title longer than 60 characters",
         "title = \"" + std::string(61, 'I') + "\"\n",
         "",
         {"warning: folder/disk.toml title: the title is longer than 60 characters and is cut",
          "warning: folder/disk.toml title: the closing screen's block letters",
          "warning: folder/disk.toml title: \"" + std::string(60, 'I') +
              "\" is too long for the menu's logo"}},
        {"a letter the block letters lack",
         "title = \"NIGHT & DAY\"\n",
         "",
         {"warning: folder/disk.toml title: the closing screen's block letters show \"NIGHT & "
          "DAY\" as \"NIGHT DAY\""}},
        {"credits wider than the closing screen's line",
         "credits = [\"music: " + std::string(40, 'm') + "\", \"graphics: " + std::string(30, 'g') +
             "\"]\n",
         "",
         {"warning: folder/disk.toml credits: the closing screen's credits line has room for 1 of "
          "the 2 credits"}},
        {"more than eight credits lines",
         "credits = [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\"]\n",
         "",
         {"warning: folder/disk.toml credits 9: more than 8 credits lines"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDirectory scratch;
        std::string manifest = Manifest;
        // The case's lines replace the fixture's title line where they give one.
        if (c.top.rfind("title = ", 0) == 0) manifest.erase(0, manifest.find('\n') + 1);
        if (!c.titlePicture) manifest.erase(manifest.find("title_picture"), 27);
        MakeFolder("folder", c.top + manifest);
        if (!c.scroller.empty()) std::ofstream("folder/scroller.txt") << c.scroller;
        const auto made = Make("folder", "my-disk");
        ASSERT_EQ(made.status, 0) << made.output;
        std::vector<std::string> lines;
        std::istringstream output(made.output);
        for (std::string line; std::getline(output, line);)
            if (line.rfind("kelvadra-pack: warning: ", 0) == 0) lines.push_back(line.substr(15));
        ASSERT_EQ(lines.size(), c.warnings.size()) << made.output;
        for (std::size_t k = 0; k < lines.size(); ++k)
            EXPECT_EQ(lines[k].substr(0, c.warnings[k].size()), c.warnings[k]) << made.output;
    }
}

} // namespace

namespace {

// A closing screen of the maker's own, drawn in ANSI: the run ends on its rows 1 to 20.
TEST(MakeDisk, AClosingScreenOfOnesOwnIsTheOneTheRunEndsOn) {
    testing_support::ScratchDirectory scratch;
    MakeFolder("folder", "closing_screen = \"closing.ans\"\n" + std::string(Manifest));
    std::ofstream("folder/closing.ans") << "\x1B[2J\x1B[10;5H\x1B[1;33;44mHELLO\x1B[0m"
                                        << "\x1B[20;1H\xDB\xDB\x1B[22;1Hnot shown\r\n";
    const auto made = Make("folder", "my-disk");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("warning: folder/closing.ans: rows 21 to 22 are drawn on, but the "
                               "closing screen shows rows 1 to 20\n"),
              std::string::npos)
        << made.output;
    const auto listing =
        testing_support::Shell(std::string("'") + KELVADRA_PACK + "' list my-disk");
    EXPECT_NE(listing.output.find("  closing  a text screen of its own\n"), std::string::npos)
        << listing.output;
    HeadlessConfig config;
    config.ownPath = "my-disk";
    EXPECT_EQ(testing_support::RunProgram(config), 0);
    EXPECT_EQ(testing_support::ScreenRow(10), "    HELLO");
    for (int column = 5; column <= 9; ++column)
        EXPECT_EQ(testing_support::AttributeAt(10, column), 0x1E);
    EXPECT_EQ(testing_support::ScreenRow(20), "\xDB\xDB");
    for (int row = 21; row <= 25; ++row) EXPECT_EQ(testing_support::ScreenRow(row), "") << row;
}

} // namespace
