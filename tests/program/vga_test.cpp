// Palette, fades and the highlight map, on the virtual clock.
#include <gtest/gtest.h>

#include <fstream>

#include "content/s3m.h"
#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "program/main/state.h"
#include "program/screen/vga.h"
#include "program/sound/device.h"
#include "program/sound/playback.h"
#include "program/sound/system.h"
#include "program/textui/textui.h"
#include "tests/harness.h"

using namespace platform;
using testing_support::ScratchDirectory;

namespace {

// A palette of three kinds of entries: full, faint and mixed components.
void FillPalette() {
    // Red at 63 shows the fade level directly, since 63 * level / 63 is the level. Green at 1
    // truncates to 0 at every level below 63, which catches rounding up. Blue runs through all 64
    // component values.
    screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);
    for (int i = 0; i < 256; ++i) {
        screen::vga.Palette[i * 3] = 63;
        screen::vga.Palette[i * 3 + 1] = 1;
        screen::vga.Palette[i * 3 + 2] = static_cast<std::uint8_t>(i % 64);
    }
}

// The registers as a fade step at `level` leaves them.
bool DacAtLevel(int level) {
    // Multiplies before dividing, and truncates: a component of 32 at level 62 is 1984 / 63, so
    // 31. The palette itself is the reference, so this tells levels apart only while the palette
    // still holds its colours.
    for (int i = 0; i < 768; ++i) {
        if (pc.dac[i] != screen::vga.Palette[i] * level / 63) return false;
    }
    return true;
}

// Runs `body` on a fresh headless machine with the test palette in place. The reset comes first so
// that no song or palette of an earlier test reaches this one. Exit(0) follows the body, so a
// result of 0 means the run got to its end and did not stall on the way.
int RunWithPalette(const std::function<void()>& body, HeadlessConfig config = {}) {
    program::ResetState();
    return RunHeadless(config, [&] {
        FillPalette();
        body();
        Exit(0);
    });
}

// A fade passes through levels 0 to 63 inclusive, which makes 64 steps, not 63: at 20 ms a step
// about 1278 ms. The key pushed before FadeOut must still be waiting afterwards, which shows that
// the fade did not read the keyboard.
TEST(Fades, CompleteWithoutInputOrMusic) {
    EXPECT_EQ(RunWithPalette([] {
                  const std::int64_t start = VirtualNow();
                  EXPECT_TRUE(screen::FadeIn(20, false));
                  EXPECT_TRUE(DacAtLevel(63));
                  EXPECT_NEAR(static_cast<double>(VirtualNow() - start) / Ms, 64 * 20 * 0.9986,
                              0.1);
                  PushKeystroke({'x', 0x2D}); // no polling: a waiting key changes nothing
                  EXPECT_TRUE(screen::FadeOut(20, false));
                  EXPECT_TRUE(DacAtLevel(0));
                  EXPECT_TRUE(KeystrokeWaiting());
              }),
              0);
}

TEST(Fades, AKeyStopsThemAtTheLevelOfTheirLastStep) {
    HeadlessConfig config;
    // During the second step's wait: FadeOut stops after level 62.
    config.script = PressKey(50 * Ms, hid::Space);
    // FadeOut's first step, at level 63, lasts until about 40 ms and its second, at level 62,
    // until about 80 ms; the key at 50 ms falls in the second.
    EXPECT_EQ(RunWithPalette(
                  [] {
                      EXPECT_FALSE(screen::FadeOut(40, true));
                      EXPECT_TRUE(DacAtLevel(62));
                      EXPECT_EQ(pc.dac[0], 62) << "63 at level 62";
                      EXPECT_EQ(pc.dac[1], 0) << "1 at every level below 63";
                      EXPECT_FALSE(KeystrokeWaiting()) << "the key is taken";
                      // This key is waiting before FadeIn starts, so the fade ends after the one
                      // step it has made, at level 0. A fade therefore makes a step before it
                      // looks for a key.
                      PushKeystroke({'x', 0x2D});
                      EXPECT_FALSE(screen::FadeIn(40, true));
                      EXPECT_TRUE(DacAtLevel(0)) << "stopped after its first, black step";
                      EXPECT_FALSE(KeystrokeWaiting());
                  },
                  config),
              0);
}

// A tune of one short pattern at the fastest pace: it comes round again within a second.
void WriteShortTune(const std::string& name, int globalVolume) {
    // The name is relative, so each caller creates its ScratchDirectory before calling this.
    testing_support::WriteBytes(name, testing_support::ToneTune(1, 255, globalVolume));
}

// The second argument is false, so no key can be the cause here: the song's loop count alone ends
// the fade. The first fade takes 64 ms, before the tune has come round, and completes. After a
// further second LoopCount is above 0, and FadeOut returns false with the registers still at level
// 63, its first step.
TEST(Fades, ATuneThatCameRoundStopsThemAfterOneStep) {
    ScratchDirectory dir;
    WriteShortTune("tune.s3m", 64);
    EXPECT_EQ(RunWithPalette([] {
                  sound::InitSoundDevice();
                  sound::StartSong("tune.s3m");
                  EXPECT_TRUE(screen::FadeIn(1, false)) << "not yet round: 64 ms";
                  textui::DelayMs(1000);
                  ASSERT_GT(sound::QueryPlayerStatus().LoopCount, 0);
                  EXPECT_FALSE(screen::FadeOut(1, false));
                  EXPECT_TRUE(DacAtLevel(63));
              }),
              0);
}

// The fade makes 65 steps whatever the global volume, about 1298 ms at 20 ms each, while the
// output falls from the tune's own volume to 0 one level at a time. Volume 64 thus sets 65 levels,
// volume 32 sets 33 and volume 20 sets 21. The empty list for 48 is a placeholder: that case is
// checked by count and ends.
TEST(Fades, WithMusicTheOutputLevelFollowsThePicture) {
    struct Case {
        int globalVolume;
        std::vector<std::uint8_t> levels;
    };
    std::vector<std::uint8_t> all, even;
    for (int l = 64; l >= 0; --l) all.push_back(static_cast<std::uint8_t>(l));
    for (int l = 32; l >= 0; --l) even.push_back(static_cast<std::uint8_t>(l));
    std::vector<std::uint8_t> twenty;
    for (int l = 20; l >= 0; --l) twenty.push_back(static_cast<std::uint8_t>(l));
    const Case cases[] = {{64, all}, {32, even}, {20, twenty}, {48, {}}};
    for (const Case& c : cases) {
        ScratchDirectory dir;
        WriteShortTune("tune.s3m", c.globalVolume);
        std::size_t before = 0;
        EXPECT_EQ(RunWithPalette([&] {
                      sound::InitSoundDevice();
                      sound::StartSong("tune.s3m");
                      // Taken after StartSong, so levels set while the song starts are not counted
                      // as the fade's. It lives outside the body because the history is read once
                      // the run has ended.
                      before = OutputLevelHistory().size();
                      const std::int64_t start = VirtualNow();
                      screen::FadeOutWithMusic(20);
                      EXPECT_NEAR(static_cast<double>(VirtualNow() - start) / Ms, 65 * 20 * 0.9986,
                                  0.1);
                      EXPECT_TRUE(DacAtLevel(0));
                      // Unlike FadeOut, this fade also clears the stored palette, so a later
                      // FadeIn needs a new one.
                      for (int i = 0; i < 768; ++i) ASSERT_EQ(screen::vga.Palette[i], 0);
                  }),
                  0);
        const std::vector<std::uint8_t> set(OutputLevelHistory().begin() +
                                                static_cast<std::ptrdiff_t>(before),
                                            OutputLevelHistory().end());
        if (c.globalVolume == 48) {
            // c = 1: levels 48 down to 0, one a step from level 48 on.
            ASSERT_EQ(set.size(), 49u);
            EXPECT_EQ(set.front(), 48);
            EXPECT_EQ(set.back(), 0);
        } else {
            EXPECT_EQ(set, c.levels) << "global volume " << c.globalVolume;
        }
    }
}

// Builds its own palette instead of using RunWithPalette: white everywhere, far from the targets,
// with a few entries placed near (20, 20, 20) so that each lookup has a known winner.
TEST(NearestColour, LowestIndexWinsEveryTie) {
    EXPECT_EQ(RunHeadless({},
                          [] {
                              screen::vga.Palette =
                                  std::make_unique<std::uint8_t[]>(screen::PaletteSize);
                              auto set = [](int i, int r, int g, int b) {
                                  screen::vga.Palette[i * 3] = static_cast<std::uint8_t>(r);
                                  screen::vga.Palette[i * 3 + 1] = static_cast<std::uint8_t>(g);
                                  screen::vga.Palette[i * 3 + 2] = static_cast<std::uint8_t>(b);
                              };
                              for (int i = 0; i < 256; ++i) set(i, 63, 63, 63);
                              set(10, 20, 20, 20);
                              set(11, 20, 20, 20); // a second exact match
                              set(30, 21, 20, 20); // red off by one: distance 4
                              set(31, 20, 22, 20); // green off by two: distance 4 as well
                              EXPECT_EQ(screen::FindNearestColour(20, 20, 20), 10);
                              EXPECT_EQ(screen::FindNearestColour(21, 20, 20), 30);
                              // Entries 10, 11 and 31 are each one step of green away, so three
                              // tie and the lowest index wins.
                              EXPECT_EQ(screen::FindNearestColour(20, 21, 20), 10)
                                  << "green weighs 2, 10 < 30";
                              set(10, 0, 0, 0);
                              set(11, 0, 0, 0);
                              EXPECT_EQ(screen::FindNearestColour(21, 21, 20), 30)
                                  << "distance 2 from 30 and 31's 6: the nearer";
                              // Targets beyond 63: the brightest green is nearest to green 73.
                              set(40, 0, 63, 0);
                              // Entry 0 becomes green 53, and its highlight target is green 73.
                              // Entry 40 at 63 is ten short of that and entry 0 itself twenty, so
                              // the map must lead from 0 to 40.
                              screen::vga.Palette[0] = 0;
                              screen::vga.Palette[1] = 53;
                              screen::vga.Palette[2] = 0;
                              screen::BuildHighlightMap();
                              EXPECT_EQ(screen::vga.HighlightMap[0], 40);
                              Exit(0);
                          }),
              0);
}

} // namespace
