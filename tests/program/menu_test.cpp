// The song menu on the stand-in disk: selection by pointer and by cursor, the highlight, the
// strip, the progress bar and the meters, and the way out.
#include <gtest/gtest.h>

#include <iterator>

#include "pack/pack.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "platform/sound.h"
#include "program/archive/archive.h"
#include "program/screen/menu.h"
#include "program/screen/vga.h"
#include "program/sound/device.h"
#include "program/sound/playback.h"
#include "program/textui/input.h"
#include "tests/harness.h"

using namespace platform;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::ScreenRow;

namespace {

using Frame = std::vector<std::uint8_t>;
using Levels = std::vector<std::uint8_t>;

// Script times start well after the set-up below has run.
constexpr std::int64_t T0 = 1000 * Ms;

// The menu picture as drawn, before any highlight.
Frame Picture;

// Copies the visible pixels out of the video memory, so a frame kept earlier does not change when
// the menu draws again. The comparisons of before and after rely on this.
Frame CurrentFrame() {
    return Frame(pc.video.begin(), pc.video.begin() + FrameSize);
}

// The header's global volume of song k on the stand-in disk: the level it plays at.
std::uint8_t GlobalVolumeOf(int song) {
    // Works from the disk file itself and not from the running program, so the expected levels do
    // not depend on the code under test. Songs count from 1, and so do the entry numbers, hence
    // FirstSong + song - 1: song 1 is entry FirstSong itself.
    const pack::Bytes disk = ReadBytes(KELVADRA_DISK);
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    const auto module = pack::EntryData(disk, *directory, archive::FirstSong + song - 1);
    return (*module)[0x30];
}

// The levels an output fade from `from` sets, down to 0.
Levels Fade(int from) {
    // Both ends are included: from 3 the result is 3, 2, 1, 0, and from 0 it is a single 0. The
    // counter is a signed int because the loop ends only once it has gone below 0, which an
    // unsigned byte never does.
    Levels levels;
    for (int l = from; l >= 0; --l) levels.push_back(static_cast<std::uint8_t>(l));
    return levels;
}

// The left operand is taken by value, so the append works on a copy and an expected sequence can
// be used again in a longer sum.
Levels operator+(Levels a, const Levels& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `start` is the length of the history noted before the action under test; the result is what has
// been appended since. If nothing was set in between, it is empty.
Levels LevelsSince(std::size_t start) {
    return Levels(OutputLevelHistory().begin() + static_cast<std::ptrdiff_t>(start),
                  OutputLevelHistory().end());
}

// Items stand 15 rows apart: song 1 begins at row 13, song 2 at row 28 and song 10 at row 148.
int ItemTop(int song) {
    return 15 * song - 2;
}

// True only if each pixel of the item equals the saved picture, so one pixel left over from a
// highlight is enough to fail it. Picture must have been filled by WithMenu first.
bool ItemAsPicture(int song) {
    for (int y = ItemTop(song); y < ItemTop(song) + screen::ItemRows; ++y)
        for (int x = 0; x < screen::ItemColumns; ++x)
            if (pc.video[y * FrameWidth + x] != Picture[y * FrameWidth + x]) return false;
    return true;
}

bool ItemHighlighted(int song) {
    for (int y = ItemTop(song); y < ItemTop(song) + screen::ItemRows; ++y)
        for (int x = 0; x < screen::ItemColumns; ++x) {
            const std::uint8_t was = Picture[y * FrameWidth + x];
            if (pc.video[y * FrameWidth + x] != (x == 0 ? was : screen::vga.HighlightMap[was]))
                return false;
        }
    return true;
}

// Lit rows of meter c, checking that both its columns agree and that the lit rows are the lowest.
int LitMeterRows(int c) {
    // Goes from the top row down over the 43 rows 143 to 185. Once a lit row has been counted, a
    // dark one below it is a failure. Meter c takes columns 221 + 4c and 222 + 4c, so meter 15 is
    // at 281 and 282. The checks do not stop the scan, so the count is returned even after a
    // mismatch.
    int lit = 0;
    for (int y = 143; y <= 185; ++y) {
        const std::uint8_t left = pc.video[y * FrameWidth + 221 + 4 * c];
        EXPECT_EQ(left, pc.video[y * FrameWidth + 222 + 4 * c]) << c << " " << y;
        if (left == screen::MeterColour) {
            ++lit;
        } else {
            EXPECT_EQ(left, 0) << c << " " << y;
            EXPECT_EQ(lit, 0) << "a dark row below a lit one: " << c << " " << y;
        }
    }
    return lit;
}

// Lit pixels of the bar's first row; its second row must match it.
int LitBarPixels() {
    // The bar is 72 pixels wide, columns 216 to 287. A pixel must be either lit or 0, so a bar
    // that leaves some of the old background standing fails here even if its lit count is right.
    int lit = 0;
    for (int x = 216; x <= 287; ++x) {
        const std::uint8_t p = pc.video[120 * FrameWidth + x];
        EXPECT_EQ(p, pc.video[121 * FrameWidth + x]) << x;
        if (p == screen::MeterColour)
            ++lit;
        else
            EXPECT_EQ(p, 0) << x;
    }
    return lit;
}

// The move comes 1 ms ahead of the press, so the pointer is already at (x, y) when the button goes
// down. The release follows 0.1 ms later.
std::vector<ScriptEvent> Click(std::int64_t at, int x, int y) {
    // Pressed and released within one pass's wait, as a tap or a scripted click is: the driver
    // keeps the press for the next poll.
    return {MoveMouse(at, x, y), SetButtons(at + Ms, 1), SetButtons(at + Ms + Ms / 10, 0)};
}

// Joins the lists as they are, without sorting by time; the tests here put their events together
// in time order.
std::vector<ScriptEvent> operator+(std::vector<ScriptEvent> a, const std::vector<ScriptEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sets the menu up as the main sequence leaves it before the loop; `first` songs is chosen
// straight away (0: none), so that every later click finds a song playing.
int WithMenu(bool mouseMode, int first, std::vector<ScriptEvent> script,
             const std::function<void()>& body, const std::string& disk = KELVADRA_DISK) {
    return testing_support::RunInGraphics(disk, std::move(script), [&] {
        screen::ShowPicture(archive::MenuPicture);
        archive::LoadSongStrips();
        screen::BuildHighlightMap();
        Picture = CurrentFrame();
        textui::input.MouseMode = mouseMode;
        screen::menu.MenuCursor = 0;
        if (mouseMode)
            MouseShow();
        else
            screen::HighlightItem(0);
        if (first != 0) {
            if (mouseMode)
                textui::input.MouseState = {
                    .row = static_cast<std::uint16_t>(ItemTop(first)), .column = 10, .buttons = 1};
            else
                screen::menu.MenuCursor = static_cast<std::uint8_t>(first - 1);
            screen::SelectSong();
            textui::input.MouseState = {};
        }
        ASSERT_LT(VirtualNow(), T0);
        body();
    });
}

TEST(Menu, OnlyAPointerAreaLeftOfColumn407Selects) {
    struct Case {
        std::uint16_t column, row;
        int song; // 0: nothing happens
    };
    const Case cases[] = {
        {100, 0, 0},   {100, 12, 0},  {406, 13, 1},  {100, 26, 0},  {100, 27, 0},
        {0, 25, 1},    {100, 28, 2},  {100, 41, 0},  {100, 40, 2},  {100, 42, 0},
        {407, 20, 0},  {639, 20, 0},  {200, 146, 0}, {100, 147, 0}, {406, 148, 10},
        {100, 161, 0}, {100, 162, 0}, {100, 199, 0}, {0, 160, 10},  {200, 145, 9},
    };
    ScratchDirectory dir;
    EXPECT_EQ(
        WithMenu(true, 2, {},
                 [&] {
                     int current = 2;
                     for (const Case& c : cases) {
                         // Lit meters, so that a clear would show.
                         for (std::uint8_t m = 0; m < screen::PanelMeters; ++m)
                             screen::DrawChannelMeter(m, 64);
                         textui::input.MouseState = {
                             .row = c.row, .column = c.column, .buttons = 1};
                         const Frame before = CurrentFrame();
                         const std::size_t levels = OutputLevelHistory().size();
                         screen::SelectSong();
                         if (c.song == 0) {
                             EXPECT_EQ(CurrentFrame(), before) << c.column << " " << c.row;
                             EXPECT_EQ(screen::menu.CurrentSong, current);
                             EXPECT_EQ(OutputLevelHistory().size(), levels) << "no fade, no start";
                             continue;
                         }
                         EXPECT_EQ(screen::menu.CurrentSong, c.song) << c.column << " " << c.row;
                         EXPECT_TRUE(ItemHighlighted(c.song)) << c.song;
                         if (current != c.song) {
                             EXPECT_TRUE(ItemAsPicture(current)) << current;
                         }
                         for (int m = 0; m < screen::PanelMeters; ++m)
                             EXPECT_EQ(LitMeterRows(m), 0);
                         EXPECT_EQ(LevelsSince(levels),
                                   Fade(GlobalVolumeOf(current)) + Levels{GlobalVolumeOf(c.song)});
                         current = c.song;
                     }
                 }),
        0);
}

TEST(Menu, MouseChoicesMoveTheHighlightAndTheSamePlayingSongRestarts) {
    ScratchDirectory dir;
    const auto script = Click(T0, 50, ItemTop(3) + 5) + Click(T0 + 3000 * Ms, 150, ItemTop(7)) +
                        Click(T0 + 6000 * Ms, 10, ItemTop(7) + 10) +
                        PressKey(T0 + 9000 * Ms, hid::Esc);
    std::size_t start = 0;
    EXPECT_EQ(WithMenu(true, 1, script,
                       [&] {
                           start = OutputLevelHistory().size();
                           screen::RunSongMenu();
                           EXPECT_GE(VirtualNow(), T0 + 9000 * Ms);
                           EXPECT_EQ(screen::menu.CurrentSong, 7);
                           EXPECT_TRUE(sound::playback.SongPlaying);
                           EXPECT_TRUE(ItemAsPicture(1));
                           EXPECT_TRUE(ItemAsPicture(3));
                           EXPECT_TRUE(ItemHighlighted(7));
                           EXPECT_FALSE(ItemAsPicture(7)) << "the highlight shows";
                           // Strip 7 in the panel, but for the bar drawn over it.
                           for (int i = 0; i < 50; ++i) {
                               if (i + 77 == 120 || i + 77 == 121) continue;
                               for (int x = 0; x < 82; ++x)
                                   ASSERT_EQ(pc.video[(77 + i) * FrameWidth + 211 + x],
                                             archive::reader.SongStrips[6 * 4100 + i * 82 + x])
                                       << x << " " << i;
                           }
                           EXPECT_EQ(pc.mouse.showCount, 0) << "the pointer is shown again";
                       }),
              0);
    const std::uint8_t first = GlobalVolumeOf(1), third = GlobalVolumeOf(3),
                       seventh = GlobalVolumeOf(7);
    EXPECT_EQ(LevelsSince(start), Fade(first) + Levels{third} + Fade(third) + Levels{seventh} +
                                      Fade(seventh) + Levels{seventh});
}

TEST(Menu, AHeldButtonSelectsOnEveryPass) {
    ScratchDirectory dir;
    // The first pass starts the song; every later one that finds the button held (down for
    // more than a quarter of a second) fades it (65 steps of 20 ms) and starts it again: at
    // about 0.3, 1.6 and 2.9 s of the 3.5 s.
    const std::vector<ScriptEvent> script = {MoveMouse(T0, 60, ItemTop(1) + 3), SetButtons(T0, 1),
                                             SetButtons(T0 + 3500 * Ms, 0)};
    std::size_t start = 0;
    EXPECT_EQ(WithMenu(true, 0, script + PressKey(T0 + 6000 * Ms, hid::Esc),
                       [&] {
                           start = OutputLevelHistory().size();
                           screen::RunSongMenu();
                           EXPECT_EQ(screen::menu.CurrentSong, 1);
                       }),
              0);
    const std::uint8_t v = GlobalVolumeOf(1);
    const Levels restart = Fade(v) + Levels{v};
    EXPECT_EQ(LevelsSince(start), Levels{v} + restart + restart + restart);
}

// A click selects once: let go between two polls, a pass or two after the poll that saw it
// (a busy machine's late release), or as a slow click does, before a quarter of a second.
TEST(Menu, AClickSelectsOnce) {
    for (const std::int64_t held : {Ms / 10, 17 * Ms, 150 * Ms}) {
        ScratchDirectory dir;
        const std::vector<ScriptEvent> click = {MoveMouse(T0, 60, ItemTop(4) + 3),
                                                SetButtons(T0 + Ms, 1),
                                                SetButtons(T0 + Ms + held, 0)};
        std::size_t start = 0;
        EXPECT_EQ(WithMenu(true, 0, click + PressKey(T0 + 3000 * Ms, hid::Esc),
                           [&] {
                               start = OutputLevelHistory().size();
                               screen::RunSongMenu();
                               EXPECT_EQ(screen::menu.CurrentSong, 4);
                               EXPECT_TRUE(ItemHighlighted(4));
                           }),
                  0);
        EXPECT_EQ(LevelsSince(start), Levels{GlobalVolumeOf(4)})
            << "held " << held << " ns: started once, not restarted";
    }
}

// Esc tapped, or the right button clicked, while a song change is busy (song 1 fading out for
// song 2) is not lost: the menu leaves once song 2 plays, and the later click never comes.
TEST(Menu, EscOrTheRightButtonDuringASongChangeLeavesAfterIt) {
    const std::vector<ScriptEvent> leaves[] = {
        PressKey(T0 + 200 * Ms, hid::Esc),
        {SetButtons(T0 + 200 * Ms, 2), SetButtons(T0 + 201 * Ms, 0)},
    };
    for (const auto& leave : leaves) {
        ScratchDirectory dir;
        const auto script = Click(T0, 50, ItemTop(2)) + leave +
                            Click(T0 + 3000 * Ms, 50, ItemTop(5)) +
                            PressKey(T0 + 6000 * Ms, hid::Esc);
        EXPECT_EQ(WithMenu(true, 1, script,
                           [] {
                               screen::RunSongMenu();
                               EXPECT_LT(VirtualNow(), T0 + 3000 * Ms);
                               EXPECT_EQ(screen::menu.CurrentSong, 2);
                               EXPECT_TRUE(ItemHighlighted(2));
                           }),
                  0);
    }
}

TEST(Menu, TheRightButtonLeavesInMouseModeOnly) {
    for (const bool mouseMode : {true, false}) {
        ScratchDirectory dir;
        const std::vector<ScriptEvent> script = {SetButtons(T0, 2), SetButtons(T0 + 50 * Ms, 0)};
        EXPECT_EQ(WithMenu(mouseMode, 0, script + PressKey(T0 + 500 * Ms, hid::Esc),
                           [&] {
                               screen::RunSongMenu();
                               const std::int64_t leave = mouseMode ? T0 : T0 + 500 * Ms;
                               EXPECT_GE(VirtualNow(), leave);
                               EXPECT_LT(VirtualNow(), leave + 100 * Ms);
                               EXPECT_EQ(screen::menu.CurrentSong, 0);
                           }),
                  0)
            << mouseMode;
    }
}

TEST(Menu, TheCursorWrapsAndOnlyEnterChangesTheSong) {
    ScratchDirectory dir;
    const std::int64_t s = 300 * Ms;
    const auto script =
        PressKey(T0, hid::Up) + PressKey(T0 + s, hid::Enter) + PressKey(T0 + 2 * s, hid::A) +
        PressKey(T0 + 3 * s, hid::Down) + PressKey(T0 + 4 * s, hid::Down) +
        PressKey(T0 + 5 * s, hid::Enter) +
        // The song change takes 1.3 s: these wait in the keyboard buffer.
        PressKey(T0 + 6 * s, hid::Up) + PressKey(T0 + 7 * s, hid::Up) +
        PressKey(T0 + 8 * s, hid::Down) +
        std::vector<ScriptEvent>{SetButtons(T0 + 20 * s, 3), SetButtons(T0 + 21 * s, 0)} +
        PressKey(T0 + 30 * s, hid::Esc);
    std::size_t start = 0;
    EXPECT_EQ(WithMenu(false, 0, script,
                       [&] {
                           start = OutputLevelHistory().size();
                           screen::RunSongMenu();
                           EXPECT_GE(VirtualNow(), T0 + 30 * s) << "only Esc leaves";
                           EXPECT_EQ(screen::menu.MenuCursor, 0);
                           EXPECT_EQ(screen::menu.CurrentSong, 2);
                           EXPECT_TRUE(ItemHighlighted(1));
                           for (int k = 2; k <= 10; ++k) EXPECT_TRUE(ItemAsPicture(k)) << k;
                           EXPECT_EQ(textui::input.MouseState.buttons, 0)
                               << "the mouse is never polled";
                       }),
              0);
    // Up on the first item chose the tenth; Down on the tenth came back to the first.
    const std::uint8_t tenth = GlobalVolumeOf(10), second = GlobalVolumeOf(2);
    EXPECT_EQ(LevelsSince(start), Levels{tenth} + Fade(tenth) + Levels{second});
}

TEST(Menu, MetersLightTheirLowestRows) {
    struct Case {
        std::uint8_t level;
        int rows;
    };
    // The values fit level * 43 / 64 rounded to the nearest row: level 1 gives 0.67 and so 1 row,
    // level 2 gives 1.34 and also 1, level 3 gives 2.02 and so 2, and level 63 gives 42.3 and so
    // 42.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {63, 42}, {64, 43}};
    EXPECT_EQ(
        RunHeadless({},
                    [&] {
                        for (const Case& c : cases) {
                            for (const std::uint8_t channel : {std::uint8_t{0}, std::uint8_t{15}}) {
                                // Filled with 5 and not 0, so that the dark rows too must be
                                // written by the call: LitMeterRows accepts only 0 or the meter
                                // colour.
                                std::fill(pc.video.begin(), pc.video.end(), 5);
                                screen::DrawChannelMeter(channel, c.level);
                                EXPECT_EQ(LitMeterRows(channel), c.rows) << int(c.level);
                                // The columns beside the meter are untouched.
                                EXPECT_EQ(pc.video[185 * FrameWidth + 223 + 4 * channel], 5);
                                // The column to the left, and below it the row above the meter,
                                // bound the drawn area on its other sides.
                                EXPECT_EQ(pc.video[185 * FrameWidth + 220 + 4 * channel], 5);
                                EXPECT_EQ(pc.video[142 * FrameWidth + 221 + 4 * channel], 5);
                            }
                        }
                        // Ends the run with code 0, which the outer check expects.
                        Exit(0);
                    }),
        0);
}

TEST(Menu, TheBarFollowsThePositionAndOnlyThePanelsMetersAreDrawn) {
    struct Case {
        std::uint16_t position;
        int lit;
    };
    // 1/16 of 72 is 4.5, which rounds up; 17/16 would be past the end and reads as 0.
    const Case cases[] = {{0, 0}, {1, 5}, {15, 68}, {16, 72}, {17, 0}};
    EXPECT_EQ(RunHeadless({},
                          [&] {
                              for (const Case& c : cases) {
                                  std::fill(pc.video.begin(), pc.video.end(), 5);
                                  PlayInfo info;
                                  info.Position = c.position;
                                  // More channels than the panel has meters, each at the full
                                  // level 64, so that a loop over the channel count alone would
                                  // draw beyond the panel.
                                  info.ChannelCount = 20;
                                  info.Level.fill(64);
                                  // The 16 is the length that the position is measured against.
                                  screen::DrawPlayInfo(info, 16);
                                  EXPECT_EQ(LitBarPixels(), c.lit) << c.position;
                                  for (int m = 0; m < screen::PanelMeters; ++m)
                                      EXPECT_EQ(LitMeterRows(m), 43) << m;
                                  // This is where a meter 16 would have its left column, at 285;
                                  // it must still hold the fill value.
                                  EXPECT_EQ(pc.video[185 * FrameWidth + 221 + 4 * 16], 5)
                                      << "no meter past the panel";
                              }
                              Exit(0);
                          }),
              0);
}

TEST(Menu, AModuleThatDoesNotLoadEndsTheProgramInTextMode) {
    ScratchDirectory dir;
    // The disk with song 3's bytes blanked: they no longer descramble to a module.
    pack::Bytes disk = ReadBytes(KELVADRA_DISK);
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    ASSERT_TRUE(directory) << why;
    const int entry = archive::FirstSong + 3 - 1;
    // Entry numbers count from 1 but the vector from 0, hence the - 1.
    const pack::Entry song = directory->entries[entry - 1];
    // Offsets count from the directory's base, not from the start of the disk. Only the song's
    // bytes change; the directory and the sizes stay as they were, so the picture, the strips and
    // song 1 still load.
    std::fill_n(disk.begin() + directory->base + song.offset, song.size, 0);
    const std::string broken = (dir.path / "broken-disk").string();
    testing_support::WriteBytes(broken, disk);

    // The Esc is there for the failing case: should the menu survive the bad song, it ends and the
    // test reports it instead of running on.
    const auto script = Click(T0, 50, ItemTop(3)) + PressKey(T0 + 5000 * Ms, hid::Esc);
    EXPECT_EQ(WithMenu(
                  true, 1, script,
                  [] {
                      screen::RunSongMenu();
                      // Reached only if RunSongMenu returns. The load failure must end the run
                      // from inside it, with the exit code 15.
                      ADD_FAILURE() << "the menu went on";
                  },
                  broken),
              15);
    // These checks come after the run has ended, on the state that the program left behind.
    EXPECT_EQ(pc.bios.mode, TextMode);
    EXPECT_EQ(ActiveOutputFormat().rate, 0) << "the sound system is closed";
    EXPECT_EQ(ScreenRow(1), "[15] Ouch! Error while reading a file.");
}

} // namespace
