// The program's state lives in one record per module, and program::ResetState puts every record
// back as it was at load time: a run that follows another in the same process is the first run
// over again (kelvadra-pack's recordings rely on it). tests/state_records.sh keeps every mutable
// global inside a record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/output/render.h"
#include "program/archive/archive.h"
#include "program/main/sequence.h"
#include "program/main/state.h"
#include "program/screen/menu.h"
#include "program/screen/vga.h"
#include "program/sound/playback.h"
#include "tests/harness.h"

namespace {

using namespace platform;

struct RunSeen {
    int status = 0;
    std::vector<std::string> stages;
    std::vector<std::vector<std::uint32_t>> screens;
    std::vector<std::uint8_t> levels;
    std::string output;
};

// Keyboard mode, song 2 chosen with Down and Enter, then song 3, Esc, the scroller cut short.
// With `closedAt`, the window is closed then: the run ends where it stands, its song playing,
// its palette, strips and module file held.
RunSeen WholeRun(std::int64_t closedAt = 0) {
    HeadlessConfig config;
    config.args = {"/KB"};
    const auto press = [&](std::int64_t at, std::uint16_t key) {
        for (const ScriptEvent& e : PressKey(at, key)) config.script.push_back(e);
    };
    press(4000 * Ms, hid::Space);
    press(8000 * Ms, hid::Down);
    press(8500 * Ms, hid::Enter);
    config.script.push_back(CaptureScreen(11000 * Ms));
    press(11500 * Ms, hid::Down);
    press(12000 * Ms, hid::Enter);
    config.script.push_back(CaptureScreen(14000 * Ms));
    press(15000 * Ms, hid::Esc);
    config.script.push_back(CaptureScreen(19000 * Ms));
    press(20000 * Ms, hid::Space);
    if (closedAt != 0)
        config.script.push_back({.at = closedAt, .type = ScriptEvent::Type::CloseWindow});
    config.ownPath = KELVADRA_DISK;
    program::ResetState();
    RunSeen seen;
    seen.status = RunHeadless(config, [] { program::Run(); });
    for (const ReachedStageRecord& stage : ReachedStages())
        seen.stages.push_back(stage.name + " @" + std::to_string(stage.at));
    for (const Picture& picture : CapturedScreens()) seen.screens.push_back(picture.pixels);
    Picture closing;
    RenderScreen(pc, BlinkPhaseAt(VirtualNow()), closing);
    seen.screens.push_back(closing.pixels);
    seen.levels = OutputLevelHistory();
    seen.output = CapturedOutput();
    return seen;
}

TEST(ProgramState, ARunAfterOneEndedMidSongIsTheFirstOverAgain) {
    testing_support::ScratchDirectory dir;
    const RunSeen first = WholeRun();
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(first.screens.size(), 4u);
    ASSERT_EQ(WholeRun(13000 * Ms).status, 0);
    ASSERT_EQ(screen::menu.CurrentSong, 3) << "the closed run is to end with song 3 playing";
    ASSERT_TRUE(sound::playback.SongPlaying);
    // What the closed run held is let go, and no song plays for the parts a test runs directly.
    program::ResetState();
    EXPECT_FALSE(sound::playback.SongPlaying);
    EXPECT_EQ(screen::vga.Palette, nullptr);
    EXPECT_EQ(archive::reader.SongStrips, nullptr);
    EXPECT_TRUE(archive::reader.TempFileName.empty());
    EXPECT_EQ(screen::menu.CurrentSong, 0);
    const RunSeen second = WholeRun();
    EXPECT_EQ(second.status, first.status);
    EXPECT_EQ(second.stages, first.stages);
    EXPECT_EQ(second.levels, first.levels);
    EXPECT_EQ(second.output, first.output);
    ASSERT_EQ(second.screens.size(), first.screens.size());
    for (std::size_t i = 0; i < first.screens.size(); ++i)
        EXPECT_TRUE(second.screens[i] == first.screens[i]) << "screen " << i << " differs";
}

} // namespace
