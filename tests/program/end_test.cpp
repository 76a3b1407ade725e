// The end scroller, its fade and the closing screen, on the virtual clock.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>

#include "content/s3m.h"
#include "pack/pack.h"
#include "platform/headless/headless.h"
#include "platform/output/render.h"
#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/main/state.h"
#include "program/screen/end.h"
#include "program/screen/vga.h"
#include "program/sound/device.h"
#include "program/sound/playback.h"
#include "program/textui/textui.h"
#include "tests/harness.h"

using namespace platform;
using testing_support::ScratchDirectory;

namespace {

// One delay step in nanoseconds: a timer tick of 65536 counts at 1193182 Hz lasts about 54.9 ms,
// and a 55th of it about 0.9986 ms. Multiplying first keeps the precision, and the LL literal
// keeps the product from overflowing 32 bits. The expected times below are whole multiples of this
// rounded value.
constexpr std::int64_t Step = 1'000'000'000LL * 65536 / 1193182 / 55;
constexpr std::size_t Line = 320;
constexpr std::size_t LineBelow = FrameSize; // the 320 bytes after the frame

// Program state is reset before each run, so nothing set by an earlier test or case carries over.
// The body runs inside RunHeadless and ends with Exit(0), and callers compare the returned code
// with 0. Variables that a body captures by reference can be read once this returns.
int RunBody(const std::function<void()>& body, std::vector<ScriptEvent> script = {},
            std::string disk = {}) {
    program::ResetState();
    HeadlessConfig config;
    config.script = std::move(script);
    config.ownPath = std::move(disk);
    return RunHeadless(config, [&] {
        body();
        Exit(0);
    });
}

// Line i of the fabricated scroller: never colour 0, different from its neighbours.
std::uint8_t LinePixel(int i, std::size_t x) {
    // The remainder is 0 to 254, so the result is 1 to 255. A line is its predecessor shifted by
    // 7, and the pattern repeats only after 255 lines, so no two of the at most 199 lines on one
    // screen look alike.
    return static_cast<std::uint8_t>(1 + (i * 7 + x) % 255);
}

void FabricateScroller() {
    // One slot more than there are lines, because lines count from 1; slot 0 stays null.
    screen::ending.ScrollerLines.resize(screen::ScrollerLineCount + 1);
    for (int i = 1; i <= screen::ScrollerLineCount; ++i) {
        screen::ending.ScrollerLines[i] = std::make_unique<std::uint8_t[]>(Line);
        for (std::size_t x = 0; x < Line; ++x) screen::ending.ScrollerLines[i][x] = LinePixel(i, x);
    }
}

// A distinct colour for every index, colour 0 the brightest: a bottom line drawn from anywhere
// but the line below the frame would show.
void DistinctColours(Pc& state) {
    // The low six bits go to red and the high six to green, which together identify the index: 200
    // gives 8 and 50. Both stay within the 0 to 63 range of a DAC component.
    for (int i = 0; i < 256; ++i) {
        state.dac[i * 3] = static_cast<std::uint8_t>(i & 63);
        state.dac[i * 3 + 1] = static_cast<std::uint8_t>(i >> 2);
        state.dac[i * 3 + 2] = 40;
    }
    state.dac[0] = state.dac[1] = state.dac[2] = 63;
}

// The screen after `steps` scroller steps: text line j on frame row 198 - (steps - j).
Picture ScrolledScreen(int steps) {
    static Pc expected;
    // The object is static and survives between calls, so it is cleared here before anything is
    // drawn.
    expected = Pc{};
    expected.bios.mode = GraphicsMode;
    DistinctColours(expected);
    for (int y = 0; y < 199; ++y) {
        const int j = steps - (198 - y);
        if (j < 1 || j > screen::ScrollerLineCount) continue;
        for (std::size_t x = 0; x < Line; ++x) expected.video[y * Line + x] = LinePixel(j, x);
    }
    Picture picture;
    RenderScreen(expected, {}, picture);
    return picture;
}

TEST(EndScroller, LinesClimbOneRowAStepOverAnAlwaysBlackBottomLine) {
    // Step k's wait is steps 8(k - 1) to 8k: the middle of it shows the screen after step k.
    std::vector<int> sampled;
    // This gives 125 steps, 1 to 869; the next loop adds the start, the moments around a full
    // screen, and the last line's entry and end. 799 is in both lists, so it is captured twice and
    // also counted twice in the size check.
    for (int k = 1; k <= 872; k += 7) sampled.push_back(k);
    for (int k : {2, 3, 199, 200, 201, 799, 800, 801, 871, 872}) sampled.push_back(k);
    std::vector<ScriptEvent> script;
    // Captures come back in time order, so the steps must be sorted for capture n to belong to
    // sampled[n].
    std::sort(sampled.begin(), sampled.end());
    for (int k : sampled) script.push_back(CaptureScreen((8 * (k - 1) + 4) * Step));
    bool interrupted = true;
    std::int64_t took = 0;
    EXPECT_EQ(RunBody(
                  [&] {
                      // The mode, the palette and the lines must be ready before the call, since
                      // no disk is given to load them from.
                      SetMode(GraphicsMode);
                      DistinctColours(pc);
                      FabricateScroller();
                      interrupted = screen::RunEndScroller();
                      took = VirtualNow();
                      for (std::size_t x = 0; x < Line; ++x) {
                          ASSERT_EQ(pc.video[126 * Line + x], LinePixel(800, x))
                              << "line 800 on row 126 at the end";
                          // The 320 bytes after the frame must still be colour 0 at the end, or
                          // the bottom line would not have been empty.
                          ASSERT_EQ(pc.video[LineBelow + x], 0);
                      }
                  },
                  script),
              0);
    EXPECT_FALSE(interrupted);
    // 800 steps bring in the lines and 72 more lift the last one from row 198 to row 126, at 8
    // delay steps each: 6976 in all.
    EXPECT_EQ(took, (800 + 72) * 8 * Step);
    ASSERT_EQ(CapturedScreens().size(), sampled.size());
    for (std::size_t n = 0; n < sampled.size(); ++n)
        ASSERT_EQ(CapturedScreens()[n].pixels, ScrolledScreen(sampled[n]).pixels)
            << "after step " << sampled[n];
}

TEST(EndScroller, InputStopsItAfterTheStepThatNoticesIt) {
    struct Case {
        int keyDuringStep; // 0: none
        bool interrupted;
        int steps;
    };
    // Step 300 falls while lines still enter, step 850 in the closing 72 steps after the last
    // line, so input is checked in both phases.
    const Case cases[] = {{300, true, 300}, {850, true, 850}, {0, false, 872}};
    for (const Case& c : cases) {
        std::vector<ScriptEvent> script;
        // The key comes two delay steps into the wait: for step 300 at 8 * 299 + 2 = 2394. The
        // scroller still finishes that wait and returns at 2400.
        if (c.keyDuringStep > 0)
            script = PressKey((8 * (c.keyDuringStep - 1) + 2) * Step, hid::Space);
        EXPECT_EQ(RunBody(
                      [&] {
                          SetMode(GraphicsMode);
                          FabricateScroller();
                          EXPECT_EQ(screen::RunEndScroller(), c.interrupted);
                          EXPECT_EQ(VirtualNow(), c.steps * 8 * Step);
                          // The key that stopped the scroller must also have been consumed, or it
                          // would count as input for whatever runs next.
                          EXPECT_FALSE(KeystrokeWaiting());
                      },
                      script),
                  0)
            << c.keyDuringStep;
    }
}

TEST(EndFade, TheOutputLevelFallsWithThePaletteWhileTheScreenScrolls) {
    // Counts down to and including 0, so countdown(63) holds 64 levels.
    auto countdown = [](int from) {
        std::vector<std::uint8_t> levels;
        for (int l = from; l >= 0; --l) levels.push_back(static_cast<std::uint8_t>(l));
        return levels;
    };
    struct Case {
        int globalVolume;
        std::vector<std::uint8_t> levels;
    };
    // 64: every level from 63 on; 32 (c = 2): the even levels from 62; 20 (c = 3): from 60.
    const Case cases[] = {{64, countdown(63)}, {32, countdown(31)}, {20, countdown(20)}};
    // The fade counts from 63 to 0 and sets the output only where the count divides by c, to the
    // quotient. With volume 32, 62 / 2 gives 31 and 60 / 2 gives 30; with volume 20, 60 / 3 gives
    // 20.
    for (const Case& c : cases) {
        std::size_t before = 0;
        EXPECT_EQ(RunBody([&] {
                      sound::InitSoundDevice();
                      // No module is loaded here: the device and the volume, which the fade works
                      // from, are set by hand.
                      sound::playback.ActiveDevice = CurrentDevice();
                      sound::playback.CurrentModule.GlobalVolume =
                          static_cast<std::uint8_t>(c.globalVolume);
                      SetMode(GraphicsMode);
                      // Row y is filled with colour y + 1, so a row's colour tells where it came
                      // from and 0 is left for rows scrolled in.
                      for (int y = 0; y < 200; ++y)
                          std::fill_n(pc.video.begin() + y * Line, Line,
                                      static_cast<std::uint8_t>(y + 1));
                      screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);
                      // Each component starts at 63, so 64 levels that take off 1 each end exactly
                      // at 0.
                      std::fill_n(screen::vga.Palette.get(), screen::PaletteSize, 63);
                      // Setting up the device may already have recorded levels, so only what
                      // follows this mark is compared.
                      before = OutputLevelHistory().size();
                      screen::FadeOutScrolling(8);
                      // 64 levels with two one-row scrolls each and 8 delay steps per scroll: 1024
                      // steps and 128 rows.
                      EXPECT_EQ(VirtualNow(), 64 * 2 * 8 * Step);
                      for (std::size_t i = 0; i < screen::PaletteSize; ++i) {
                          ASSERT_EQ(screen::vga.Palette[i], 0);
                          ASSERT_EQ(pc.dac[i], 0);
                      }
                      // 128 lines up: old row 128 + y on row y, colour 0 below.
                      EXPECT_EQ(pc.video[0], 129);
                      // Old row 199 had colour 200 and lands on row 199 - 128 = 71; row 72 is the
                      // first one without an old row.
                      EXPECT_EQ(pc.video[71 * Line], 200);
                      EXPECT_EQ(pc.video[72 * Line], 0);
                  }),
                  0);
        const std::vector<std::uint8_t> set(OutputLevelHistory().begin() +
                                                static_cast<std::ptrdiff_t>(before),
                                            OutputLevelHistory().end());
        EXPECT_EQ(set, c.levels) << "global volume " << c.globalVolume;
    }
}

TEST(EndFade, InputStopsItPartlyDimmedAtTheLevelReached) {
    // Level 50 is the 14th: its first wait is steps 16 x 13 to 16 x 13 + 8.
    EXPECT_EQ(RunBody(
                  [] {
                      sound::InitSoundDevice();
                      sound::playback.ActiveDevice = CurrentDevice();
                      sound::playback.CurrentModule.GlobalVolume = 64;
                      SetMode(GraphicsMode);
                      screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);
                      std::fill_n(screen::vga.Palette.get(), screen::PaletteSize, 63);
                      screen::FadeOutScrolling(8);
                      // The key arrives at 212, inside the first of this level's two waits (208 to
                      // 216). The fade ends after that wait and leaves out the second scroll.
                      EXPECT_EQ(VirtualNow(), (16 * 13 + 8) * Step);
                      EXPECT_EQ(OutputLevelHistory().back(), 50);
                      // The palette is dimmed before the wait, so the 14th level has already taken
                      // off 14. The program's copy and the DAC, down to its last byte, must agree.
                      EXPECT_EQ(screen::vga.Palette[0], 63 - 14);
                      EXPECT_EQ(pc.dac[767], 63 - 14);
                  },
                  PressKey((16 * 13 + 4) * Step, hid::Space)),
              0);
}

// Reads the whole disk again on each call and returns the entry as its own bytes. Both results are
// dereferenced unchecked, so the built disk has to exist and contain entry n.
pack::Bytes DiskEntry(int n) {
    const pack::Bytes disk = testing_support::ReadBytes(KELVADRA_DISK);
    std::string why;
    return *pack::EntryData(disk, *pack::ReadDirectory(disk, why), n);
}

// The end sequence as the main sequence runs it, on the built disk.
int RunTheEnd(const std::function<void()>& after, std::vector<ScriptEvent> script = {}) {
    return testing_support::RunInGraphics(KELVADRA_DISK, std::move(script), [&] {
        screen::RunEndSequence();
        after();
    });
}

TEST(EndSequence, WithoutInputAThousandStepsEndBlackAndSilent) {
    ScratchDirectory dir;
    EXPECT_EQ(RunTheEnd([] {
                  // 872 scroller steps and the 128 scrolls of the fade make 1000 steps of 8 delay
                  // steps.
                  EXPECT_EQ(VirtualNow(), (800 + 72 + 128) * 8 * Step);
                  EXPECT_FALSE(sound::playback.SongPlaying);
                  EXPECT_TRUE(screen::ending.ScrollerLines.empty());
                  EXPECT_TRUE(testing_support::PaletteIsBlack());
                  EXPECT_TRUE(testing_support::FrameIsClear())
                      << "the last text line has left the top";
              }),
              0);
    // The end tune's global volume v, then the fade from level v (c = 1 for v above 32) to 0.
    const int v = DiskEntry(archive::EndTune).at(s3m::GlobalVolumeAt);
    // The countdown below assumes that each level is set, which does not hold for a volume of 32
    // or less.
    ASSERT_GT(v, 32);
    const std::vector<std::uint8_t>& levels = OutputLevelHistory();
    // The tune's own level comes first, then v down to 0, which makes v + 2 entries. A v of 40
    // gives 42: 40, 40, 39 and so on to 0. The size check must come first, because the iterator
    // steps back by this count.
    const auto count = static_cast<std::size_t>(v + 2);
    ASSERT_GE(levels.size(), count);
    const std::vector<std::uint8_t> last(levels.end() - static_cast<std::ptrdiff_t>(count),
                                         levels.end());
    for (std::size_t k = 0; k < last.size(); ++k)
        EXPECT_EQ(last[k], k == 0 ? v : v + 1 - static_cast<int>(k)) << k;
}

TEST(EndSequence, InputDuringTheScrollerSkipsTheFadeAndStopsTheTuneAtFullLevel) {
    ScratchDirectory dir;
    const pack::Bytes scroller = DiskEntry(archive::ScrollerEntry);
    std::size_t levels = 0;
    EXPECT_EQ(RunTheEnd(
                  [&] {
                      EXPECT_EQ(VirtualNow(), 300 * 8 * Step);
                      EXPECT_FALSE(sound::playback.SongPlaying);
                      EXPECT_TRUE(screen::ending.ScrollerLines.empty());
                      // The entry starts with 768 palette bytes, and the DAC must still hold them
                      // unchanged.
                      EXPECT_TRUE(std::equal(pc.dac.begin(), pc.dac.end(), scroller.begin()))
                          << "the scroller's palette, undimmed";
                      // Text line 300 on row 198, line 1 on row 199 - 300 + 1 - 1 = -101: gone.
                      EXPECT_TRUE(std::equal(pc.video.begin() + 198 * Line,
                                             pc.video.begin() + 199 * Line,
                                             scroller.begin() + 768 + 299 * Line));
                      // Marked inside the run, so a level set while the program shuts down does
                      // not count.
                      levels = OutputLevelHistory().size();
                  },
                  PressKey((8 * 299 + 2) * Step, hid::Space)),
              0);
    ASSERT_GE(levels, 1u);
    EXPECT_EQ(OutputLevelHistory()[levels - 1], DiskEntry(archive::EndTune).at(s3m::GlobalVolumeAt))
        << "no fade: the tune's own level last";
}

// --- the closing screen --------------------------------------------------------------------------

std::uint8_t ImageCharacter(int row, int column) {
    // Rows and columns count from 1, with two bytes per cell: row 2, column 1 is byte 160, its
    // attribute byte 161.
    return screen::ending.ClosingScreenImage[((row - 1) * 80 + column - 1) * 2];
}
std::uint8_t ImageAttribute(int row, int column) {
    return screen::ending.ClosingScreenImage[((row - 1) * 80 + column - 1) * 2 + 1];
}
std::string ImageText(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column)
        text += static_cast<char>(ImageCharacter(row, column));
    return text;
}

TEST(ClosingScreen, ImageHasTheLogoTheBoxAndBlankRowsWhereTheyBelong) {
    const std::string logoCharacters = {' ',    '\xDB', '\xDC', '\xDD', '\xDE',
                                        '\xDF', '\xB0', '\xB1', '\xB2'};
    // Blanks pass the character check too, so the filled cells are counted to rule out an empty
    // band.
    int lit = 0;
    for (int row = 1; row <= 16; ++row) {
        for (int column = 1; column <= 78; ++column) {
            ASSERT_NE(logoCharacters.find(static_cast<char>(ImageCharacter(row, column))),
                      std::string::npos)
                << row << "," << column;
            // Blanks in the logo's 78 columns need this attribute as well; columns 79 and 80 have
            // their own.
            ASSERT_EQ(ImageAttribute(row, column), 0x19);
            lit += ImageCharacter(row, column) != ' ';
        }
        for (int column = 79; column <= 80; ++column) {
            EXPECT_EQ(ImageCharacter(row, column), ' ');
            EXPECT_EQ(ImageAttribute(row, column), 0x09);
        }
    }
    EXPECT_GT(lit, 300) << "a logo, not a blank band";
    struct Edge {
        int row, column;
        std::uint8_t character, attribute;
    };
    std::vector<Edge> edges;
    for (int row = 17; row <= 19; ++row) {
        edges.push_back({row, 1, 221, 0x01});
        edges.push_back({row, 78, 222, 0x09});
    }
    for (int column = 1; column <= 78; ++column) edges.push_back({20, column, 223, 0x09});
    for (const Edge& e : edges) {
        EXPECT_EQ(ImageCharacter(e.row, e.column), e.character) << e.row << "," << e.column;
        EXPECT_EQ(ImageAttribute(e.row, e.column), e.attribute) << e.row << "," << e.column;
    }
    // clang-format off
    const std::pair<int, std::string> lines[] = {
        {17, "k e l v a d r a   m u s i c   d i s k"},
        {18, "r e l e a s e d   2 0 2 6"},
        {19, "code, music and graphics: the kelvadra team"},
    };
    // clang-format on
    for (const auto& [row, text] : lines) {
        // Drops the edge characters: index 0 is column 1, so this keeps columns 2 to 77.
        const std::string inside = ImageText(row).substr(1, 76);
        const std::size_t left = inside.find_first_not_of(' ');
        // The margins may differ by one because the texts have odd lengths in 76 columns: the 37
        // characters of row 17 leave 39, split 19 and 20.
        const std::size_t right = 76 - (inside.find_last_not_of(' ') + 1);
        EXPECT_EQ(inside.substr(left, text.size()), text);
        EXPECT_LE(left > right ? left - right : right - left, 1u) << "centred: row " << row;
        for (int column = 2; column <= 77; ++column) EXPECT_EQ(ImageAttribute(row, column), 0x09);
    }
    for (int row = 21; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(ImageCharacter(row, column), ' ');
            EXPECT_EQ(ImageAttribute(row, column), 0x0F);
        }
}

// The text screen with the given image rows on the given screen rows, the rest as mode 3 left it.
Picture TextScreenWith(const std::vector<std::pair<int, int>>& rows, std::int64_t at) {
    static Pc expected;
    // Takes over the mode, palette and other display state as the run left them, so this has to be
    // called after RunBody and before the next reset. The text itself is then rewritten completely
    // for 25 rows.
    expected = pc;
    for (std::size_t i = 0; i < 25 * 160; i += 2) {
        expected.text[i] = ' ';
        expected.text[i + 1] = DefaultTextAttribute;
    }
    // Each pair is the screen row first, then the image row, both counting from 1.
    for (const auto& [screenRow, imageRow] : rows)
        std::copy_n(screen::ending.ClosingScreenImage.begin() + (imageRow - 1) * 160, 160,
                    expected.text.begin() + (screenRow - 1) * 160);
    Picture picture;
    // Blinking depends on the time, so the expected picture needs the phase of the moment the
    // capture was taken.
    RenderScreen(expected, BlinkPhaseAt(at), picture);
    return picture;
}

TEST(ClosingScreen, TheBlocksSlideInFromTheEdgesAndMeetInTheMiddle) {
    // Both moments lie in the middle of a wait: 17 is within 0 to 35, and 35 * 8 + 17 = 297 within
    // 280 to 315.
    ScratchDirectory dir;
    // Step i waits from 35 (i - 1) to 35 i delay steps.
    const std::int64_t afterStep1 = 17 * Step, afterStep9 = (35 * 8 + 17) * Step;
    std::int64_t took = 0;
    EXPECT_EQ(RunBody(
                  [&] {
                      SetMode(TextMode);
                      // Column 1 and row 20 are stored as 0 and 19 in the BIOS fields, which must
                      // read the same after the screen has been shown.
                      textui::SetCursor(1, 20);
                      screen::ShowClosingScreen();
                      took = VirtualNow();
                      for (int row = 1; row <= 20; ++row)
                          ASSERT_TRUE(std::equal(
                              screen::ending.ClosingScreenImage.begin() + (row - 1) * 160,
                              screen::ending.ClosingScreenImage.begin() + row * 160,
                              pc.text.begin() + (row - 1) * 160))
                              << "row " << row << " in place";
                      // Only image rows 1 to 20 are copied; the rows below keep what the mode
                      // change left.
                      for (std::size_t i = 20 * 160; i < 25 * 160; i += 2) {
                          ASSERT_EQ(pc.text[i], ' ');
                          ASSERT_EQ(pc.text[i + 1], DefaultTextAttribute);
                      }
                      EXPECT_EQ(pc.bios.cursorRow, 19);
                      EXPECT_EQ(pc.bios.cursorColumn, 0);
                  },
                  {CaptureScreen(afterStep1), CaptureScreen(afterStep9)}),
              0);
    EXPECT_EQ(took, 10 * 35 * Step);
    ASSERT_EQ(CapturedScreens().size(), 2u);
    EXPECT_EQ(CapturedScreens()[0].pixels, TextScreenWith({{1, 10}, {20, 11}}, afterStep1).pixels)
        << "after step 1: image row 10 on row 1, image row 11 on row 20";
    // At step i the upper block shows image rows 11 - i to 10 on rows 1 to i, and the lower block
    // image rows 11 to 10 + i on rows 21 - i to 20. At step 9 rows 10 and 11 are still blank, and
    // step 10 closes the gap.
    std::vector<std::pair<int, int>> step9;
    for (int k = 1; k <= 9; ++k) {
        step9.push_back({k, 1 + k});       // image rows 2 to 10 on rows 1 to 9
        step9.push_back({11 + k, 10 + k}); // image rows 11 to 19 on rows 12 to 20
    }
    EXPECT_EQ(CapturedScreens()[1].pixels, TextScreenWith(step9, afterStep9).pixels);
}

} // namespace
