// The playback layer and the sound part of the main sequence, on the headless backend.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <utility>

#include "content/s3m.h"
#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "program/archive/archive.h"
#include "program/main/fail.h"
#include "program/main/state.h"
#include "program/sound/device.h"
#include "program/sound/playback.h"
#include "tests/harness.h"

using namespace platform;
using namespace testing_support;

namespace {

// A one-pattern tune with a held note, written to `name`, at the given global volume.
void WriteTune(const std::string& name, int globalVolume) {
    WriteBytes(name, ToneTune(6, 125, globalVolume));
}

// Runs `body` inside a headless run with the sound device already set up and returns the run's
// exit status. A body that comes back gives 0 through the Exit(0) below; one that ends the run
// itself, as a failed StartSong does, gives its own code, so callers compare the result with 0 or
// 15.
int WithSound(const std::function<void()>& body, HeadlessConfig config = {}) {
    // Program state is global and outlives a run: tests read sound::playback after this returns.
    // Resetting here keeps one case's leftovers out of the next.
    program::ResetState();
    return RunHeadless(config, [&] {
        sound::InitSoundDevice();
        body();
        Exit(0);
    });
}

TEST(Playback, FadeSetsOneLevelPerStepDownToZero) {
    ScratchDirectory dir;
    WriteTune("tune.s3m", 48);
    EXPECT_EQ(WithSound([] {
                  sound::StartSong("tune.s3m");
                  // StartSong sends no level to the output by itself, so this call makes the first
                  // history entry, the tune's own 48.
                  sound::ApplySongVolume();
                  EXPECT_EQ(OutputLevelHistory(), std::vector<std::uint8_t>{48});
                  const std::int64_t start = VirtualNow();
                  // The argument is the number of delay steps spent on a level. 49 levels times 20
                  // steps is 980 steps, at 0.9986 ms about 978.6 ms of virtual time.
                  sound::FadeSongVolume(20);
                  // 49 levels, 48 down to 0, each followed by 20 delay steps.
                  EXPECT_NEAR(static_cast<double>(VirtualNow() - start) / Ms, 49 * 20 * 0.9986,
                              0.1);
                  // The fade begins by sending the current level again, so the full history reads
                  // 48, 48, 47 and so on to 0. The comparison skips the first entry, which came
                  // from ApplySongVolume.
                  std::vector<std::uint8_t> fade;
                  for (int level = 48; level >= 0; --level)
                      fade.push_back(static_cast<std::uint8_t>(level));
                  EXPECT_EQ(std::vector<std::uint8_t>(OutputLevelHistory().begin() + 1,
                                                      OutputLevelHistory().end()),
                            fade);
                  EXPECT_TRUE(sound::playback.SongPlaying) << "the tune plays on at level 0";
                  sound::StopSong();
                  const std::int64_t idle = VirtualNow();
                  sound::FadeSongVolume(20);
                  EXPECT_EQ(VirtualNow(), idle) << "with no tune the fade returns at once";
              }),
              0);
}

TEST(Playback, IntroPlaysAtTheDeviceLevelAndTheNextSongAtItsOwn) {
    ScratchDirectory dir;
    WriteTune("intro.s3m", 48);
    WriteTune("song.s3m", 40);
    EXPECT_EQ(WithSound([] {
                  sound::StartSong("intro.s3m");
                  EXPECT_TRUE(OutputLevelHistory().empty()) << "the start's level, 64, holds";
                  // Brings the output down to 0, one delay step per level. The 40 checked below
                  // therefore has to come from the second song's ApplySongVolume, not from a level
                  // left standing.
                  sound::FadeSongVolume(1);
                  sound::StopSong();
                  sound::StartSong("song.s3m");
                  sound::ApplySongVolume();
                  EXPECT_EQ(OutputLevelHistory().back(), 40);
                  EXPECT_EQ(sound::playback.CurrentModule.GlobalVolume, 40);
              }),
              0);
}

TEST(Playback, GlobalVolumeOutsideOneToSixtyFourPlaysAtFullLevel) {
    // Pairs of the header's value and the one kept after loading: 0 and 80 lie just below and well
    // above the range and become 64, while 1 is the lowest value kept as it is.
    for (const auto& [header, taken] : {std::pair{0, 64}, std::pair{80, 64}, std::pair{1, 1}}) {
        ScratchDirectory dir;
        WriteTune("tune.s3m", header);
        // The init capture copies `taken` because, before C++20, a lambda cannot capture a
        // structured binding by its name.
        EXPECT_EQ(WithSound([taken = taken] {
                      sound::StartSong("tune.s3m");
                      EXPECT_EQ(sound::playback.CurrentModule.GlobalVolume, taken);
                  }),
                  0)
            << header;
    }
}

// Text, and a ProTracker module that libxmp would play: neither is an S3M.
TEST(Playback, AModuleThatDoesNotLoadEndsInTextModeWithCode15) {
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> files = {
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'}},
        {"ProTracker", ProTrackerTune()},
    };
    for (const auto& [what, bytes] : files) {
        ScratchDirectory dir;
        WriteBytes("tune.s3m", bytes);
        EXPECT_EQ(WithSound([] {
                      // Graphics mode is entered first so that finding text mode afterwards proves
                      // the failure path switched back. StartSong does not return here, or the run
                      // would end with 0.
                      SetMode(GraphicsMode);
                      sound::StartSong("tune.s3m");
                  }),
                  15)
            << what;
        EXPECT_FALSE(sound::playback.SongPlaying) << what;
        EXPECT_EQ(pc.bios.mode, TextMode) << what;
        EXPECT_EQ(ScreenRow(1), "[15] Ouch! Error while reading a file.") << what;
        EXPECT_EQ(ActiveOutputFormat().rate, 0) << what << ": the sound system is closed";
    }
}

// The module is read through the file layer: a step that fails there ends the run as a module
// that does not load would, and stderr says why.
TEST(Playback, AFileStepFailingOnTheModuleEndsInTextModeWithCode15) {
    // The last value of a fault is the errno the step fails with, and its system text ends the
    // expected line: EACCES becomes "Permission denied".
    const std::pair<FileFault, const char*> cases[] = {
        {{FileStep::Open, 1, EACCES}, "cannot load tune.s3m: Permission denied"},
        {{FileStep::Read, 1, EIO}, "cannot load tune.s3m: Input/output error"},
    };
    for (const auto& [fault, said] : cases) {
        ScratchDirectory dir;
        // A valid tune, so the injected fault is the one reason left for the load to fail.
        WriteTune("tune.s3m", 64);
        HeadlessConfig config;
        config.faults = {fault};
        EXPECT_EQ(WithSound(
                      [] {
                          SetMode(GraphicsMode);
                          sound::StartSong("tune.s3m");
                      },
                      config),
                  15)
            << said;
        EXPECT_FALSE(sound::playback.SongPlaying) << said;
        EXPECT_EQ(pc.bios.mode, TextMode) << said;
        EXPECT_EQ(Diagnostics(), std::vector<std::string>{said}) << "one line, the load's";
    }
}

// The module file is the run's own and removed by the failure: stderr names the archive entry
// and why it did not load, not that file.
TEST(Playback, AModuleThatDoesNotLoadIsNamedByItsEntry) {
    ScratchDirectory dir;
    const std::string disk = (dir.path / "spoiled.disk").string();
    // A disk whose entry 17 holds a module that cannot load, kept in the scratch directory, which
    // is why the last check expects to find it there.
    WriteDiskWithSpoiledModule(KELVADRA_DISK, 17, disk);
    EXPECT_EQ(RunInGraphics(disk, {},
                            [] {
                                // Extraction has to come first: it leaves the name of the unpacked
                                // module in TempFileName, which StartSong then opens.
                                archive::ExtractEntry(17);
                                sound::StartSong(archive::reader.TempFileName);
                            }),
              15);
    // Stops the test on an empty list, since back() on an empty vector is undefined. Earlier lines
    // are allowed; the last one must name the entry.
    ASSERT_FALSE(Diagnostics().empty());
    EXPECT_EQ(Diagnostics().back(),
              disk + ": cannot load entry 17, song 2: not a module format libxmp knows");
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"spoiled.disk"});
}

TEST(Playback, ShutDownIsHarmlessBeforeTheStartAndTwice) {
    // WithSound is not used because it would set up the device before the first ShutDownSound, and
    // that call must meet a state in which nothing was started.
    program::ResetState();
    EXPECT_EQ(RunHeadless({},
                          [] {
                              sound::ShutDownSound();
                              sound::InitSoundDevice();
                              sound::ShutDownSound();
                              sound::ShutDownSound();
                              EXPECT_FALSE(sound::playback.SongPlaying);
                              Exit(0);
                          }),
              0);
}

TEST(Playback, AFailureWhileASongPlaysClosesTheSoundSystemFirst) {
    ScratchDirectory dir;
    WriteTune("tune.s3m", 64);
    EXPECT_EQ(WithSound([] {
                  sound::StartSong("tune.s3m");
                  SetMode(GraphicsMode);
                  // Ends the run from inside the body with the tune still playing, without a
                  // StopSong, so the closed output and cleared SongPlaying below are the failure
                  // path's own work.
                  program::FailInGraphics(15);
              }),
              15);
    EXPECT_FALSE(sound::playback.SongPlaying);
    EXPECT_EQ(ActiveOutputFormat().rate, 0);
}

TEST(MainSequence, WithoutAnyAudioOutputTheSilentDeviceEndsWithCode9) {
    ScratchDirectory dir;
    HeadlessConfig config;
    // The whole program runs here instead of a single body, so code 9 shows that the startup
    // sequence itself stops when no output can be opened.
    config.audioAvailable = false;
    EXPECT_EQ(RunProgram(config), 9);
    EXPECT_EQ(ScreenRow(3),
              "[9] Since this is a _music_ disk, a sound card would be very necessary.");
    EXPECT_EQ(pc.bios.mode, TextMode) << "before the graphics mode";
    EXPECT_TRUE(FilesIn(dir.path).empty());
}

} // namespace
