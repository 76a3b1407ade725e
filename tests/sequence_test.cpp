/*
 * Runs the whole program headlessly and checks its screen rows, exit status, captured output and
 * leftover files, then tests program::InputPending alone with keys and mouse buttons fed to the
 * headless host. The whole-program cases go through RunProgram inside a ScratchDirectory, the
 * input cases through a lambda given to RunHeadless. MouseMode and MouseState are globals of the
 * program, so each input case sets the mode it needs before it asks.
 */
#include <gtest/gtest.h>

#include "main/sequence.h"
#include "platform/headless.h"
#include "tests/harness.h"

using namespace platform;
using testing_support::FilesIn;
using testing_support::RunProgram;
using testing_support::ScratchDirectory;
using testing_support::ScreenRow;

namespace {

TEST(MainSequence, BannerThenPreparingThenTheChecksAndANormalEnd) {
    ScratchDirectory dir;
    EXPECT_EQ(RunProgram({}), 0);
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(ScreenRow(2), program::Banner);
    EXPECT_EQ(ScreenRow(3), "Preparing...");
    EXPECT_LT(std::string(program::Banner).size(), 80u);
    EXPECT_NE(std::string(program::Banner).find("kelvadra"), std::string::npos);
    // The captured stream keeps the blank after the dots, which the row check above does not show.
    EXPECT_EQ(CapturedOutput(), std::string("\r\n") + program::Banner + "\r\nPreparing... ");
    EXPECT_TRUE(FilesIn(dir.path).empty());
}

TEST(MainSequence, AProgramWithoutItsArchiveEndsWithTheOverlayMessage) {
    ScratchDirectory dir;
    HeadlessConfig config;
    config.ownPath = std::string(KELVADRA_DISK) + "-base";
    // The exit status is the same number that the message carries in brackets.
    EXPECT_EQ(RunProgram(config), 17);
    EXPECT_EQ(ScreenRow(3),
              "[17] Error in overlay. Try to unpack the file again from the original archive.");
}

TEST(MainSequence, KeyboardSwitchInEitherOfTheFirstTwoParameters) {
    struct Case {
        std::vector<std::string> args;
        bool mouseMode;
    };
    // clang-format off
    const Case cases[] = {
        {{}, true},
        {{"/KB"}, false},
        {{"/kb"}, false},
        {{"/mc", "/Kb"}, false},
        {{"/KB", "/MC"}, false},
        {{"/MC", "/X", "/KB"}, true}, // the third parameter is never looked at
        {{"/KBX"}, true},             // only the whole parameter is the switch
        {{"KB"}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchDirectory dir;
        HeadlessConfig config;
        config.args = c.args;
        EXPECT_EQ(RunProgram(config), 0);
        // Read after the run has returned; the printed arguments tell which case failed.
        EXPECT_EQ(program::MouseMode, c.mouseMode) << ::testing::PrintToString(c.args);
    }
}

TEST(InputPending, KeysCountAndAreDiscarded) {
    RunHeadless({}, [] {
        program::MouseMode = false;
        EXPECT_FALSE(program::InputPending());
        PushKeystroke({'a', 0x1E});
        PushKeystroke({'b', 0x30});
        EXPECT_TRUE(program::InputPending());
        // The one call that returned true took both keys, so nothing is left for the next call to
        // find.
        EXPECT_FALSE(KeystrokeWaiting());
        EXPECT_FALSE(program::InputPending());
    });
}

TEST(InputPending, MouseButtonsCountOnlyInMouseMode) {
    RunHeadless({}, [] {
        program::MouseState = {};
        HostMouseButtons(1);
        program::MouseMode = false;
        EXPECT_FALSE(program::InputPending()) << "keyboard mode ignores the mouse";
        // Keyboard mode does not even copy the held button into MouseState.
        EXPECT_EQ(program::MouseState.buttons, 0);
        program::MouseMode = true;
        // Held down, every call reports it.
        EXPECT_TRUE(program::InputPending());
        EXPECT_TRUE(program::InputPending());
        HostMouseButtons(0);
        EXPECT_FALSE(program::InputPending());
        HostMouseButtons(2);
        EXPECT_TRUE(program::InputPending());
    });
}

} // namespace
