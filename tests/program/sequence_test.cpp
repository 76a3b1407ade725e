#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "program/archive/archive.h"
#include "program/main/sequence.h"
#include "program/screen/menu.h"
#include "program/screen/vga.h"
#include "program/sound/playback.h"
#include "program/textui/input.h"
#include "tests/harness.h"

using namespace platform;
using namespace testing_support;

namespace {

TEST(MainSequence, FromTheBannerToTheClosingScreen) {
    ScratchDirectory dir;
    HeadlessConfig config;
    config.captureAudio = true;
    EXPECT_EQ(RunProgram(config), 0);
    EXPECT_LT(std::string(program::Banner).size(), 80u);
    EXPECT_NE(std::string(program::Banner).find("kelvadra"), std::string::npos);
    EXPECT_EQ(CapturedOutput(), std::string("\n") + program::Banner + "\nPreparing... \n");
    // The closing screen in text mode, the cursor at column 1 of row 20.
    EXPECT_EQ(pc.bios.mode, TextMode);
    EXPECT_EQ(pc.bios.cursorRow, 19);
    EXPECT_EQ(pc.bios.cursorColumn, 0);
    int shown = 0;
    for (int row = 1; row <= 20; ++row) shown += ScreenRow(row).empty() ? 0 : 1;
    EXPECT_GE(shown, 10) << "the closing screen's rows";
    EXPECT_EQ(ScreenRow(21), "");
    // Heard, then silent and closed; nothing left behind.
    const std::vector<std::uint8_t>& audio = CapturedAudio();
    EXPECT_TRUE(std::any_of(audio.begin(), audio.end(), [](std::uint8_t b) { return b != 0; }));
    EXPECT_FALSE(sound::playback.SongPlaying);
    EXPECT_EQ(ActiveOutputFormat().rate, 0);
    EXPECT_EQ(archive::reader.SongStrips, nullptr);
    EXPECT_EQ(screen::vga.Palette, nullptr);
    EXPECT_TRUE(FilesIn(dir.path).empty());
}

TEST(MainSequence, WithoutGraphicsOnScreenTheModeCheckEndsWithCode12) {
    ScratchDirectory dir;
    HeadlessConfig config;
    config.showsGraphics = false;
    EXPECT_EQ(RunProgram(config), 12);
    EXPECT_EQ(ScreenRow(3),
              "[12] Somehow I thought you have a VGA... failed to change to MCGA mode, anyway.");
    EXPECT_EQ(ActiveOutputFormat().rate, 0) << "the sound system is shut down first";
}

TEST(MainSequence, AProgramWithoutItsArchiveEndsWithTheOverlayMessage) {
    ScratchDirectory dir;
    HeadlessConfig config;
    config.ownPath = std::string(KELVADRA_DISK) + "-base";
    EXPECT_EQ(RunProgram(config), 17);
    EXPECT_EQ(ScreenRow(3),
              "[17] Error in overlay. Try to unpack the file again from the original archive.");
}

// Any other parameter is ignored (with a line on stderr) and the run goes on.
TEST(MainSequence, KeyboardSwitchInEitherOfTheFirstTwoParameters) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        bool mouseMode;
        Args ignored;
    };
    // clang-format off
    const Case cases[] = {
        {{}, true, {}},
        {{"/KB"}, false, {}},
        {{"/kb"}, false, {}},
        {{"/x", "/Kb"}, false, {"/x"}},
        {{"/KB", "/Y"}, false, {"/Y"}},
        {{"/X", "/Y", "/KB"}, true, {"/X", "/Y", "/KB"}}, // the third is never looked at
        {{"/KBX"}, true, {"/KBX"}},             // only the whole parameter is the switch
        {{"KB"}, true, {"KB"}},
        {{"song.s3m"}, true, {"song.s3m"}},
        {{"/kb", "/KB", "/MC"}, false, {"/MC"}},
        {{"/KB", "--help"}, false, {"--help"}}, // asks for help only as the first
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDirectory dir;
        HeadlessConfig config;
        config.args = c.args;
        EXPECT_EQ(program::IgnoredParameters(c.args), c.ignored)
            << ::testing::PrintToString(c.args);
        EXPECT_EQ(RunProgram(config), 0);
        EXPECT_EQ(textui::input.MouseMode, c.mouseMode) << ::testing::PrintToString(c.args);
    }
    // The sound switch counts the same way (its runs are the device tests').
    EXPECT_EQ(program::IgnoredParameters({"/Mc", "/kB"}), Args{});
    EXPECT_EQ(program::IgnoredParameters({"/MCX", "/mc", "/mc"}), (Args{"/MCX", "/mc"}));
}

// The stages a script may wait for come in order, each at a moment the user can act on it: a
// key right after "menu" is the menu's, one right after "scroller" cuts the scroller short.
TEST(MainSequence, StagesComeInOrderWhenTheUserCanActOnThem) {
    using Stages = std::vector<std::string>;
    auto names = [] {
        Stages out;
        for (const ReachedStageRecord& stage : ReachedStages()) out.push_back(stage.name);
        return out;
    };
    auto at = [](const std::string& name) {
        for (const ReachedStageRecord& stage : ReachedStages())
            if (stage.name == name) return stage.at;
        ADD_FAILURE() << "no stage " << name;
        return std::int64_t{0};
    };
    HeadlessConfig config;
    config.args = {"/KB"};
    config.script = PressKey(100 * Ms, hid::Space);
    config.script.push_back(
        {.at = 600'000 * Ms, .type = ScriptEvent::Type::KeyDown, .usage = hid::Esc});
    // A first run learns when the menu is ready; its keys are then sent 1 ms after that. It is
    // cut off by the test's time limit, past every ending, so it has a directory of its own.
    std::int64_t menu = 0;
    {
        ScratchDirectory first;
        ASSERT_EQ(RunProgram(config), StatusTimedOut);
        menu = at("menu");
    }
    ScratchDirectory dir;
    config.script = PressKey(100 * Ms, hid::Space);
    for (const std::uint16_t key : {hid::Down, hid::Enter}) {
        const std::int64_t when = key == hid::Down ? menu + Ms : menu + 100 * Ms;
        for (const ScriptEvent& e : PressKey(when, key)) config.script.push_back(e);
    }
    config.script.push_back(
        {.at = menu + 3000 * Ms, .type = ScriptEvent::Type::KeyDown, .usage = hid::Esc});
    ASSERT_EQ(RunProgram(config), 0);
    EXPECT_EQ(names(), (Stages{"banner", "intro", "menu", "song 2", "scroller", "closing"}));
    EXPECT_EQ(at("banner"), 0);
    const std::int64_t scroller = at("scroller");
    const std::int64_t wholeScroller = at("closing") - scroller;
    // The same run again, with a key 1 ms into the scroller.
    for (const ScriptEvent& e : PressKey(scroller + Ms, hid::Space)) config.script.push_back(e);
    ASSERT_EQ(RunProgram(config), 0);
    EXPECT_EQ(at("scroller"), scroller);
    EXPECT_LT(at("closing") - scroller, wholeScroller / 4) << "the key cut the scroller short";
    EXPECT_TRUE(FilesIn(dir.path).empty());
}

// What a user does, sent at moments after the stages the run names, and what follows: every
// click and key counts once, at the place it was made, and pending input that the sequence
// throws away (before the menu, before the scroller) goes with a press made between two polls.
// The scroller, when nothing cuts it, runs its 1,000 steps of 8 ms and the closing screen its 10
// of 35 ms, each scene on its own schedule even on a display whose every frame takes 30 ms.
TEST(MainSequence, EveryClickAndKeyCountsOnceAndEachSceneKeepsItsTime) {
    using Stages = std::vector<std::string>;
    // One delay step: a fifty-fifth of the timer's tick.
    constexpr std::int64_t Step = std::int64_t{1'000'000'000} * 65536 / 1193182 / 55;
    constexpr std::int64_t EndSteps = 1000 * 8 + 10 * 35;
    using Moves = std::function<void(std::string_view stage, std::int64_t now)>;
    // Pressed 1 ms after the pointer is there and let go 1 ms later, as a scripted click is.
    auto click = [](std::int64_t at, int song) {
        ScheduleEvents({MoveMouse(at, screen::ItemMiddleColumn, screen::ItemMiddleRow(song)),
                        SetButtons(at + Ms, 1), SetButtons(at + 2 * Ms, 0)});
    };
    auto tap = [](std::int64_t at, std::uint16_t button) {
        ScheduleEvents({SetButtons(at, button), SetButtons(at + Ms, 0)});
    };
    auto skipIntro = [](std::string_view stage, std::int64_t now) {
        if (stage == "intro") ScheduleEvents(PressKey(now + 100 * Ms, hid::Space));
    };
    // Song 1, a second later song 2, and a second after that, while song 1 fades out for song
    // 2 (1.3 s), the way out.
    auto twoSongsThen = [&](const std::function<void(std::int64_t at)>& leave) -> Moves {
        return [&, leave](std::string_view stage, std::int64_t now) {
            skipIntro(stage, now);
            if (stage != "menu") return;
            click(now, 1);
            click(now + 1000 * Ms, 2);
            leave(now + 2000 * Ms);
        };
    };
    struct Case {
        const char* what;
        Moves moves;
        Stages stages;
        std::int64_t slowWaitNs = 0;
    };
    const Stages plain = {"banner", "intro", "menu", "scroller", "closing"};
    const Stages twoSongs = {"banner", "intro", "menu", "song 1", "song 2", "scroller", "closing"};
    const std::vector<Case> cases = {
        {"click song 1, 1 s, click song 2, 1 s, Esc",
         twoSongsThen([](std::int64_t at) { ScheduleEvents(PressKey(at, hid::Esc)); }), twoSongs},
        {"click song 1, 1 s, click song 2, 1 s, the right button",
         twoSongsThen([&](std::int64_t at) { tap(at, 2); }), twoSongs},
        {"a double click skips the intro",
         [&](std::string_view stage, std::int64_t now) {
             if (stage == "intro") {
                 tap(now + 1000 * Ms, 1);
                 tap(now + 1150 * Ms, 1);
             }
             if (stage == "menu") ScheduleEvents(PressKey(now + 500 * Ms, hid::Esc));
         },
         plain},
        {"a click during the menu's fade-out",
         [&](std::string_view stage, std::int64_t now) {
             skipIntro(stage, now);
             if (stage != "menu") return;
             ScheduleEvents(PressKey(now + 100 * Ms, hid::Esc));
             tap(now + 500 * Ms, 1);
         },
         plain},
        {"a display on which every frame takes 30 ms",
         [&](std::string_view stage, std::int64_t now) {
             skipIntro(stage, now);
             if (stage == "menu") ScheduleEvents(PressKey(now + 100 * Ms, hid::Esc));
         },
         plain, 30 * Ms},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        HeadlessConfig config;
        config.slowWaitNs = c.slowWaitNs;
        // Not the walk through: every move comes from the stages (a screen taken at the start
        // makes the script its own).
        config.script = {CaptureScreen(0)};
        config.onStage = [&](std::string_view stage) { c.moves(stage, VirtualNow()); };
        const int status = RunProgram(config);
        EXPECT_EQ(status, 0) << c.what;
        Stages names;
        std::int64_t scroller = 0, closing = 0;
        for (const ReachedStageRecord& stage : ReachedStages()) {
            names.push_back(stage.name);
            if (stage.name == "scroller") scroller = stage.at;
            if (stage.name == "closing") closing = stage.at;
        }
        EXPECT_EQ(names, c.stages) << c.what;
        // The last step may end up to one slow frame late, never early.
        EXPECT_GE(closing - scroller, EndSteps * Step) << c.what;
        EXPECT_LE(closing - scroller, EndSteps * Step + c.slowWaitNs) << c.what;
    }
}

TEST(InputPending, KeysCountAndAreDiscarded) {
    RunHeadless({}, [] {
        textui::input.MouseMode = false;
        EXPECT_FALSE(textui::InputPending());
        PushKeystroke({'a', 0x1E});
        PushKeystroke({'b', 0x30});
        EXPECT_TRUE(textui::InputPending());
        EXPECT_FALSE(KeystrokeWaiting());
        EXPECT_FALSE(textui::InputPending());
    });
}

TEST(InputPending, MouseButtonsCountOnlyInMouseMode) {
    RunHeadless({}, [] {
        textui::input.MouseState = {};
        HostMouseButtons(1);
        textui::input.MouseMode = false;
        EXPECT_FALSE(textui::InputPending()) << "keyboard mode ignores the mouse";
        EXPECT_EQ(textui::input.MouseState.buttons, 0);
        textui::input.MouseMode = true;
        // Held down, every call reports it.
        EXPECT_TRUE(textui::InputPending());
        EXPECT_TRUE(textui::InputPending());
        HostMouseButtons(0);
        EXPECT_FALSE(textui::InputPending());
        HostMouseButtons(2);
        EXPECT_TRUE(textui::InputPending());
        HostMouseButtons(0);
        EXPECT_FALSE(textui::InputPending());
        // Pressed and released between two calls: seen once.
        HostMouseButtons(1);
        HostMouseButtons(0);
        EXPECT_TRUE(textui::InputPending());
        EXPECT_FALSE(textui::InputPending());
    });
}

} // namespace

namespace {

// Without a mouse driver, the keyboard-only question; its answers and the runs that skip it.
TEST(InputMode, TheKeyboardOnlyQuestion) {
    struct Case {
        const char* what;
        bool mouse;
        std::vector<std::string> args;
        std::vector<std::uint16_t> keys; // pressed from 50 ms on, 50 ms apart
        int status;
        bool asked;
        bool mouseMode;
        std::string line; // row 3 after a failure
    };
    const std::vector<Case> cases = {
        {"Enter takes Yes", false, {}, {hid::Enter}, 0, true, false, ""},
        {"Down, Enter says No",
         false,
         {},
         {hid::Down, hid::Enter},
         2,
         true,
         false,
         "[2] We wish you have a mouse. Please load a mouse driver, or use /KB parameter."},
        {"Esc", false, {}, {hid::Esc}, 10, true, false, "[10] Alright, Sir! Mission aborted."},
        {"Down, Down wraps to Yes",
         false,
         {},
         {hid::Down, hid::Down, hid::Enter},
         0,
         true,
         false,
         ""},
        {"a mouse: no question", true, {}, {}, 0, false, true, ""},
        {"/kb first: no question", false, {"/kb"}, {}, 0, false, false, ""},
        {"/Kb second: no question", false, {"x", "/Kb"}, {}, 0, false, false, ""},
        {"/KB third is ignored",
         false,
         {"x", "y", "/KB"},
         {hid::Esc},
         10,
         true,
         false,
         "[10] Alright, Sir! Mission aborted."},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        HeadlessConfig config;
        config.machine.mousePresent = c.mouse;
        config.args = c.args;
        std::int64_t at = 50 * Ms;
        for (const std::uint16_t key : c.keys) {
            for (const ScriptEvent& e : PressKey(at, key)) config.script.push_back(e);
            at += 50 * Ms;
        }
        // At 40 ms the question waits in text mode; without it the intro runs in graphics.
        config.script.push_back(CaptureScreen(40 * Ms));
        for (const ScriptEvent& e : WalkThrough()) {
            ScriptEvent later = e;
            later.at += 1000 * Ms;
            config.script.push_back(later);
        }
        EXPECT_EQ(RunProgram(config), c.status) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(ScreenRow(3), c.line) << c.what;
        } else {
            EXPECT_EQ(textui::input.MouseMode, c.mouseMode) << c.what;
        }
        ASSERT_FALSE(CapturedScreens().empty()) << c.what;
        EXPECT_EQ(CapturedScreens()[0].width == TextPixelWidth, c.asked) << c.what;
    }
}

} // namespace
