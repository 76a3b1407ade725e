// A musician's own disk: `kelvadra-pack make` on a folder of the project's own S3M modules and a
// few PNGs, run headless; and every kind of bad input refused with one line and nothing written.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "archive/archive.h"
#include "platform/headless.h"
#include "platform/pc.h"
#include "platform/png.h"
#include "platform/render.h"
#include "screen/intro.h"
#include "screen/menu.h"
#include "screen/vga.h"
#include "sound/playback.h"
#include "tests/harness.h"
#include "tests/png_support.h"
#include "tools/art/import.h"
#include "tools/art/menu.h"
#include "tools/pack.h"
#include "tools/s3m.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;
using pack::Bytes;
using testing_support::Samples;

// Module k (1..10): k channels, k orders, global volume 40 + k, its own song name.
Bytes FixtureModule(int k, int channels = 0) {
    // Builds the module so that k can be read back from several places: the title, the global
    // volume, the number of orders and, unless channels is given, the channel count. A song that
    // ends up in the wrong slot is thus noticed.
    s3m::Module m;
    m.title = "fixture song " + std::to_string(k);
    m.channels = channels != 0 ? channels : k;
    m.globalVolume = 40 + k;
    s3m::Sample tone;
    tone.name = "tone";
    tone.loop = true;
    tone.data.assign(64, 0);
    // The first half of the loop is 5000 and the second half stays 0, which makes a tone instead
    // of a constant level.
    for (std::size_t i = 0; i < 32; ++i) tone.data[i] = 5000;
    tone.loopEnd = 64;
    m.instruments.push_back(tone);
    m.patterns.emplace_back(m.channels);
    for (int c = 0; c < m.channels; ++c)
        m.patterns[0].At(0, c) = {s3m::Note(4, k % 12), 1, 40, 0, 0};
    // The one pattern is listed k times, so the playing time grows with k; the menu test below
    // computes its times from this.
    m.orders.assign(static_cast<std::size_t>(k), 0);
    return s3m::Write(m);
}

// An indexed 320 x 200 PNG: the disk takes it exactly.
void WriteIndexedPng(const std::string& path) {
    // The colour index is the sum of the coordinates modulo 256, so a shift by one pixel or a
    // wrong row width changes what is found at a given place.
    testing_support::PngContent content{
        320, 200,   PNG_COLOR_TYPE_PALETTE,
        8,   false, [](int x, int y) { return Samples{(x + y) & 255}; }};
    // Red equals the colour's index, which lets the test check the order of the palette from the
    // red values alone.
    for (int i = 0; i < 256; ++i)
        content.palette.push_back({static_cast<png_byte>(i), 0, static_cast<png_byte>(255 - i)});
    testing_support::WritePng(path, content);
}

// A 16-bit grey PNG, square: pillarboxed.
void WriteGreyPng(const std::string& path) {
    // The product reaches 119 * 119 = 14161, and times 7 that is 99127, beyond 16 bits; the mask
    // wraps it to 33591.
    testing_support::WritePng(path, {120, 120, PNG_COLOR_TYPE_GRAY, 16, false, [](int x, int y) {
                                         return Samples{(x * y) % 65536 * 7 & 0xFFFF};
                                     }});
}

// A true-colour PNG of another size and shape: scaled to fit, quantised.
void WriteRgbPng(const std::string& path, int width, int height) {
    // Red grows from left to right and green from top to bottom, with blue fixed at 128. At 400 x
    // 150 this gives far more than 256 colours, so the import has to reduce them.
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

// Holds the general settings and the first song only. That song is the one with a title and a
// style of its own; the later ones fall back on what their modules say.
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
    // Creates the folder and its songs directory in one call. It must come first, because the
    // writers below do not create directories.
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
    // Starts at 2 since the manifest passed in already names the first song. A replacement
    // manifest must do so too, or the disk has nine songs.
    for (int k = 2; k <= 10; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.s3m", k);
        out << "\n[[song]]\nfile = \"songs/" << name << "\"\n";
    }
}

// The third path is the built disk, from which the tool takes the entries that the folder does not
// supply. The quotes keep paths with spaces whole.
testing_support::CommandResult Make(const std::string& folder, const std::string& out) {
    return testing_support::Shell(std::string("'") + KELVADRA_PACK + "' make '" + folder + "' '" +
                                  out + "' '" + KELVADRA_DISK + "'");
}

Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    EXPECT_TRUE(pack::ReadWhole(path, bytes)) << path;
    return bytes;
}

// A directory or entry that cannot be read gives empty bytes. Callers that index into the result
// must therefore check its size first.
Bytes EntryOf(const Bytes& disk, int n) {
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    EXPECT_TRUE(directory) << why;
    return directory ? pack::EntryData(disk, *directory, n).value_or(Bytes{}) : Bytes{};
}

// Compares pixels only, skipping the palette at the start of the entry. The entry must hold a full
// frame after the palette, as the comparison takes its length from the screen.
bool ScreenShows(const Bytes& picture) {
    return std::equal(pc.video.begin(), pc.video.begin() + FrameSize,
                      picture.begin() + archive::PaletteSize);
}

TEST(MakeDisk, AFolderOfSongsAndPicturesBecomesADiskThatPlaysThem) {
    testing_support::ScratchDirectory scratch;
    MakeFolder("folder");
    const auto made = Make("folder", "my-disk");
    ASSERT_EQ(made.status, 0) << made.output;
    // Silence matters as well as the status: a warning would leave the status at 0 but show up
    // here.
    EXPECT_EQ(made.output, "");
    const Bytes disk = ReadFile("my-disk");
    const Bytes builtIn = ReadFile(KELVADRA_DISK);

    // Songs as given, the pictures imported, the rest built in.
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(EntryOf(disk, 15 + k), FixtureModule(k)) << k;
    for (int n : {4, 11, 15, 26}) EXPECT_EQ(EntryOf(disk, n), EntryOf(builtIn, n)) << n;
    art::PngPicture png;
    std::string why;
    ASSERT_TRUE(art::ReadPng("folder/exact.png", png, why)) << why;
    const Bytes exact = EntryOf(disk, 3);
    // 768 palette bytes and 320 * 200 pixels make 64768. The assertion guards the direct indexing
    // in the next two loops.
    ASSERT_EQ(exact.size(), 64768u);
    // Checks the bottom row, where an error in row width or offset would have added up over 199
    // rows.
    for (int x = 0; x < 320; ++x) ASSERT_EQ(exact[768 + 199 * 320 + x], (x + 199) & 255);
    // Palette entries on the disk have six bits per colour, so red 255 is stored as 63 and 200 as
    // 50.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(exact[3 * i], i >> 2);
    for (const auto& [entry, file] : {std::pair{1, "folder/grey.png"}, {2, "folder/wide.png"}}) {
        ASSERT_TRUE(art::ReadPng(file, png, why)) << why;
        // The expected bytes come from the same import code as the tool's, so this checks that
        // each file reached its entry, not how the scaling or the colours turn out.
        EXPECT_EQ(EntryOf(disk, entry), art::PictureBytes(art::ImportPicture(png))) << file;
    }

    // The menu names the fixture's songs: the manifest's title, else the module's own name.
    std::vector<art::SongCard> cards;
    for (int k = 1; k <= 10; ++k) {
        // One pattern takes 7.68 s, rounded to 8 and shown as 0:08; ten take 76.8 s, rounded to 77
        // and shown as 1:17.
        const long seconds = std::lround(64 * 6 * 2.5 / 125 * k); // k patterns at speed 6, 125
        cards.push_back({"fixture song " + std::to_string(k), "",
                         std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                             std::to_string(seconds % 60),
                         k, 125, 40 + k});
    }
    // The manifest's values win over the module's name, for the first song only, as the other
    // songs have no title there.
    cards[0].title = "First Fixture";
    cards[0].style = "test";
    const art::MenuPictures menu = art::MakeMenu(cards, "FIXTURE");
    EXPECT_EQ(EntryOf(disk, 12), art::PictureBytes(menu.menu));
    EXPECT_EQ(EntryOf(disk, 13), menu.strips);

    // Headless: the intro shows the fixture's pictures, the menu its titles, and song 3 plays
    // the third module.
    constexpr std::int64_t Step = 1'000'000'000LL * 65536 / 1193182 / 55;
    // The sum is 7020 steps, and the capture comes 3210 later, at step 10230. A step is a little
    // under a millisecond, so that is about 10.2 s into the run. It has to fall while the first
    // intro picture is fully faded in; a change to the intro's timing means changing these
    // numbers.
    const std::int64_t title = 300 + 64 * 40 + 1600 + 64 * 40;
    std::vector<ScriptEvent> script = {CaptureScreen((title + 64 * 40 + 650) * Step)};
    EXPECT_EQ(testing_support::RunInGraphics("my-disk", script,
                                             [&] {
                                                 // The calls follow the program's own order, since
                                                 // later ones use what earlier ones set up: the menu
                                                 // picture is on screen and the strips are loaded
                                                 // before a song is selected. The screen is compared
                                                 // straight after ShowPicture, before the selection
                                                 // can alter it.
                                                 screen::RunIntro();
                                                 archive::ShowPicture(archive::MenuPicture);
                                                 EXPECT_TRUE(ScreenShows(EntryOf(disk, 12)));
                                                 archive::LoadSongStrips();
                                                 screen::BuildHighlightMap();
                                                 // The cursor counts from 0, so 2 is the third song.
                                                 // Its module has global volume 40 + 3 = 43 and three
                                                 // orders, which the checks after the selection look
                                                 // for.
                                                 screen::MenuCursor = 2;
                                                 screen::SelectSong();
                                                 EXPECT_TRUE(sound::SongPlaying);
                                                 EXPECT_EQ(sound::CurrentModule.GlobalVolume, 43);
                                                 EXPECT_EQ(sound::CurrentModule.SongLength, 3);
                                                 sound::StopSong();
                                             }),
              0);
    // Asserted because the next check reads the first capture. None would mean that the run ended
    // before the scripted moment.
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
    };
    // Adds to the end of the manifest, so the text falls into the table of song 10, the last one
    // written.
    const auto append = [](const fs::path& f, const std::string& text) {
        std::ofstream(f / "disk.toml", std::ios::app) << text;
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
             // Cutting the file at 0x70 bytes leaves the start of a real S3M without its samples
             // and patterns. It gets past the check for the format and fails on loading, which has
             // a message of its own.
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
             // Opened without the append flag, so the whole manifest is replaced and names a
             // single song.
             std::ofstream(f / "disk.toml") << "[[song]]\nfile = \"songs/01.s3m\"\n";
         },
         "names 1 songs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case: the folder is whole again, and a disk left by an earlier
        // case cannot upset the checks at the end.
        testing_support::ScratchDirectory scratch;
        MakeFolder("folder");
        c.spoil("folder");
        const auto made = Make("folder", "my-disk");
        EXPECT_EQ(made.status, 2) << made.output;
        EXPECT_NE(made.output.find(c.line), std::string::npos) << made.output;
        EXPECT_FALSE(fs::exists("my-disk"));
        // The partial file is checked too, so a run that fails midway may not leave its unfinished
        // output behind.
        EXPECT_FALSE(fs::exists("my-disk.partial"));
    }
}

// More than sixteen channels is a warning: the disk is made, the menu shows the first 16.
TEST(MakeDisk, ASongOfMoreThanSixteenChannelsIsAWarningOnly) {
    testing_support::ScratchDirectory scratch;
    MakeFolder("folder");
    Bytes wide = FixtureModule(7, 16);
    // The writer stops at sixteen channels, so the other four are switched on by hand in the
    // header's channel table at 0x40. Entries 16 to 19 get the values 0 to 3, which brings the
    // count to 20.
    for (int c = 16; c < 20; ++c) wide[0x40 + c] = static_cast<std::uint8_t>(c - 16);
    testing_support::WriteBytes("folder/songs/07.s3m", wide);
    const auto made = Make("folder", "my-disk");
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("warning: folder/songs/07.s3m: 20 channels"), std::string::npos)
        << made.output;
    // The status alone does not prove that a disk was made, so the file is looked for as well.
    EXPECT_TRUE(fs::exists("my-disk"));
}

// A scroller text longer than the scroller is cut at a line, with a warning.
TEST(MakeDisk, AScrollerTextTooLongIsCutWithAWarning) {
    testing_support::ScratchDirectory scratch;
    MakeFolder("folder");
    std::ofstream text("folder/scroller.txt");
    // Sixty short lines, of which the tool reports 16 as not fitting. The number in the expected
    // warning depends on this count and on the scroller's capacity.
    for (int i = 0; i < 60; ++i) text << "line " << i << "\n";
    // Closed by hand because the tool is another process: lines still in the stream's buffer would
    // be missing from what it reads.
    text.close();
    const auto made = Make("folder", "my-disk");
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("warning: folder/scroller.txt: 16 lines of text do not fit"),
              std::string::npos)
        << made.output;
}

} // namespace
