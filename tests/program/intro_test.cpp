// The intro slideshow on the virtual clock, from the built disk with its intro tune replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>

#include "content/s3m.h"
#include "pack/pack.h"
#include "platform/headless/headless.h"
#include "platform/output/render.h"
#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/screen/intro.h"
#include "program/screen/vga.h"
#include "program/sound/device.h"
#include "program/sound/playback.h"
#include "program/textui/input.h"
#include "tests/harness.h"
#include "tests/xmp_support.h"

using namespace platform;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;

namespace {

// One delay step of the virtual clock: 1/55 of a timer tick.
constexpr std::int64_t Step = 1'000'000'000LL * 65536 / 1193182 / 55;

// One held note in one pattern of 64 rows at the given pace: 64 x speed x 2.5 / tempo seconds.
pack::Bytes Tune(int speed, int tempo) {
    return testing_support::ToneTune(speed, tempo, 64);
}

// The built disk's entries, with entry 15 replaced, written to "disk" in the scratch directory.
struct TestDisk {
    std::string path;
    std::vector<pack::Bytes> entries; // entry n at n - 1
};

TestDisk MakeDisk(const ScratchDirectory& dir, const pack::Bytes& introTune) {
    const pack::Bytes built = ReadBytes(KELVADRA_DISK);
    std::string why;
    const std::optional<pack::Directory> directory = pack::ReadDirectory(built, why);
    const std::optional<pack::Bytes> image = pack::LoadImage(built);
    EXPECT_TRUE(directory && image) << why;
    TestDisk disk;
    for (int n = 1; n <= 26; ++n) disk.entries.push_back(*pack::EntryData(built, *directory, n));
    disk.entries[archive::IntroTune - 1] = introTune;
    disk.path = (dir.path / "disk").string();
    const pack::Bytes bytes = pack::AppendArchive(*image, disk.entries);
    testing_support::WriteBytes(disk.path, bytes);
    return disk;
}

// The intro as the main sequence runs it, from a fresh program state.
int RunTheIntro(
    const std::string& disk, std::vector<ScriptEvent> script,
    const std::function<void()>& before = [] {}, const std::function<void()>& after = [] {}) {
    return testing_support::RunInGraphics(disk, std::move(script), [&] {
        before();
        screen::RunIntro();
        after();
    });
}

bool FrameIs(const pack::Bytes& picture) {
    return std::equal(pc.video.begin(), pc.video.begin() + FrameSize,
                      picture.begin() + archive::PaletteSize);
}

using testing_support::PictureOnScreen;

// The slideshow's nominal timeline in delay steps: where each picture's presentation begins and
// whether the picture was drawn before it (a held pause first) or by the presentation.
struct Slot {
    int entry;
    bool drawn;
};
// clang-format off
constexpr Slot Slots[] = {
    {1, true}, {2, false}, {3, true}, {4, true}, {5, false}, {6, true},
    {7, false}, {8, true}, {9, false}, {10, true}, {11, true},
};
// clang-format on
constexpr int DrawnSteps = 300 + 64 * 40 + 1600 + 64 * 40;
constexpr int PresentedSteps = 64 * 40 + 1300 + 64 * 40;
constexpr int FinishSteps = (64 + 1) * 20;

TEST(Intro, WithoutInputShowsPicturesOneToElevenInOrderAndTakesItsNominalTime) {
    ScratchDirectory dir;
    // 64 rows at speed 31, tempo 33: about 150 s, longer than the whole intro.
    const TestDisk disk = MakeDisk(dir, Tune(31, 33));
    std::vector<ScriptEvent> script;
    std::int64_t at = 0;
    for (const Slot& slot : Slots) {
        // The middle of the long pause, the picture at full brightness.
        const int middle = slot.drawn ? 300 + 64 * 40 + 800 : 64 * 40 + 650;
        script.push_back(CaptureScreen((at + middle) * Step));
        at += slot.drawn ? DrawnSteps : PresentedSteps;
    }
    EXPECT_EQ(at, 74820) << "7 x 7,020 + 4 x 6,420 nominal milliseconds";
    std::int64_t took = 0;
    std::size_t levelsBefore = 0;
    EXPECT_EQ(RunTheIntro(
                  disk.path, script, [&] { levelsBefore = OutputLevelHistory().size(); },
                  [&] {
                      took = VirtualNow();
                      EXPECT_FALSE(sound::playback.SongPlaying);
                      EXPECT_TRUE(testing_support::PaletteIsBlack());
                      EXPECT_TRUE(testing_support::FrameIsClear())
                          << "the last group clears the screen";
                  }),
              0);
    EXPECT_EQ(took, (at + FinishSteps) * Step);
    ASSERT_EQ(CapturedScreens().size(), std::size(Slots));
    for (std::size_t k = 0; k < std::size(Slots); ++k)
        EXPECT_EQ(CapturedScreens()[k].pixels,
                  PictureOnScreen(disk.entries[Slots[k].entry - 1]).pixels)
            << "slot " << k + 1 << " shows picture " << Slots[k].entry;
    // The tune's level fades 64 down to 0 at the end and nowhere else.
    const std::vector<std::uint8_t> levels(OutputLevelHistory().begin() +
                                               static_cast<std::ptrdiff_t>(levelsBefore),
                                           OutputLevelHistory().end());
    ASSERT_EQ(levels.size(), 65u);
    for (std::size_t k = 0; k < levels.size(); ++k) EXPECT_EQ(levels[k], 64 - k);
}

TEST(Intro, AKeyOrAClickBeforeTheTitlesFirstPauseEndsIsConsumedAndTheTitleNeverSeen) {
    ScratchDirectory dir;
    const TestDisk disk = MakeDisk(dir, Tune(31, 33));
    struct Case {
        std::int64_t keyAtMs; // -1: already waiting when the intro starts
        int abortSteps;       // the slice boundary that notices it: 3 delay steps a slice
        bool click = false;   // a mouse click within one slice instead of a key, in mouse mode
    };
    const int at150 = 3 * static_cast<int>(std::ceil(150.0 * Ms / (3.0 * Step)));
    const Case cases[] = {{-1, 0}, {150, at150}, {150, at150, true}};
    for (const Case& c : cases) {
        std::vector<ScriptEvent> script;
        if (c.click)
            script = {SetButtons(c.keyAtMs * Ms, 1), SetButtons(c.keyAtMs * Ms + Ms / 10, 0)};
        else if (c.keyAtMs >= 0)
            script = PressKey(c.keyAtMs * Ms, hid::Space);
        EXPECT_EQ(RunTheIntro(
                      disk.path, script,
                      [&] {
                          textui::input.MouseMode = c.click;
                          if (c.keyAtMs < 0) PushKeystroke({' ', 0x39});
                      },
                      [&] {
                          EXPECT_EQ(VirtualNow(), (c.abortSteps + FinishSteps) * Step);
                          EXPECT_FALSE(KeystrokeWaiting()) << "the key does not reach the menu";
                          EXPECT_FALSE(sound::playback.SongPlaying);
                          EXPECT_TRUE(FrameIs(disk.entries[0])) << "the title was drawn";
                          EXPECT_TRUE(testing_support::PaletteIsBlack()) << "but never faded in";
                      }),
                  0)
            << c.keyAtMs;
    }
}

TEST(Intro, AnInterruptionDuringAFadeLeavesThePictureAtThatBrightness) {
    ScratchDirectory dir;
    const TestDisk disk = MakeDisk(dir, Tune(31, 33));
    constexpr int Picture2 = DrawnSteps; // picture 2's fade-in begins after the title
    struct Case {
        int keyAtSteps; // within the wait after the fade step that notices it
        int level;      // of that step
        int abortSteps;
    };
    // clang-format off
    const Case cases[] = {
        {Picture2 + 10 * 40 + 20,                 10, Picture2 + 11 * 40},
        {Picture2 + 64 * 40 + 1300 + 5 * 40 + 20, 58, Picture2 + 64 * 40 + 1300 + 6 * 40},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(RunTheIntro(
                      disk.path, PressKey(c.keyAtSteps * Step, hid::Space), [] {},
                      [&] {
                          EXPECT_EQ(VirtualNow(), (c.abortSteps + FinishSteps) * Step);
                          EXPECT_TRUE(FrameIs(disk.entries[1]));
                          for (std::size_t i = 0; i < 768; ++i)
                              ASSERT_EQ(pc.dac[i], disk.entries[1][i] * c.level / 63)
                                  << "register byte " << i;
                          EXPECT_FALSE(sound::playback.SongPlaying);
                      }),
                  0)
            << c.level;
    }
}

TEST(Intro, TheTuneComingRoundEndsItAtTheNextFadeStep) {
    ScratchDirectory dir;
    // 64 rows at speed 6, tempo 125: 7.68 s, round again during picture 2's fade-in.
    const TestDisk disk = MakeDisk(dir, Tune(6, 125));
    EXPECT_EQ(RunTheIntro(
                  disk.path, {}, [] {},
                  [&] {
                      const std::int64_t ended = VirtualNow() - FinishSteps * Step;
                      EXPECT_GE(ended, 7680 * Ms);
                      // One fade step, plus one audio buffer of 1,024 frames.
                      EXPECT_LE(ended, 7680 * Ms + 40 * Step + 24 * Ms);
                      EXPECT_EQ((ended / Step - DrawnSteps) % 40, 0) << "at a fade step's end";
                      EXPECT_TRUE(FrameIs(disk.entries[1])) << "picture 3 never drawn";
                      EXPECT_FALSE(sound::playback.SongPlaying);
                  }),
              0);
}

// The disk's own intro tune outlasts the slideshow: every picture is shown in full, the last one
// too, and only then does the tune come round.
TEST(Intro, TheDisksOwnTuneCarriesItPastTheLastPicture) {
    const pack::Bytes built = ReadBytes(KELVADRA_DISK);
    std::string why;
    const std::optional<pack::Directory> directory = pack::ReadDirectory(built, why);
    ASSERT_TRUE(directory) << why;
    std::int64_t lastMiddle = 0;
    for (std::size_t k = 0; k + 1 < std::size(Slots); ++k)
        lastMiddle += Slots[k].drawn ? DrawnSteps : PresentedSteps;
    const std::int64_t nominal = lastMiddle + DrawnSteps;
    lastMiddle += 300 + 64 * 40 + 800;
    std::int64_t took = 0;
    EXPECT_EQ(
        RunTheIntro(
            KELVADRA_DISK, {CaptureScreen(lastMiddle * Step)}, [] {}, [&] { took = VirtualNow(); }),
        0);
    EXPECT_EQ(took, (nominal + FinishSteps) * Step) << "the tune came round before the end";
    ASSERT_EQ(CapturedScreens().size(), 1u);
    EXPECT_EQ(CapturedScreens()[0].pixels,
              PictureOnScreen(*pack::EntryData(built, *directory, 11)).pixels);

    // And it comes round soon after: a musician's 78 s, not a tune that drones on.
    const testing_support::Xmp context =
        testing_support::LoadModule(*pack::EntryData(built, *directory, archive::IntroTune));
    ASSERT_TRUE(context);
    const double seconds = testing_support::PlayUntilItLoops(context).seconds;
    EXPECT_GT(seconds, static_cast<double>((nominal + FinishSteps) * Step) / 1e9);
    EXPECT_LT(seconds, 81);
}

} // namespace
