/*
 * Checks how the program ends on an error. Each failing call runs inside RunHeadless, which
 * returns the exit status, and the machine state and captured output stay readable afterwards for
 * the checks. That covers both the numbered messages, started from text or graphics mode, and the
 * unnumbered sound system ones. FormatKB is tested on its own.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "program/main/fail.h"
#include "program/main/messages.h"
#include "program/sound/system.h"
#include "tests/harness.h"

using namespace platform;
using testing_support::ScreenRow;

namespace {

TEST(FormatKB, KilobytesPlusOne) {
    struct Case {
        std::int32_t bytes;
        std::string text;
    };
    // The division by 1024 drops the fraction, then one is added: 650000 / 1024 gives 634, shown
    // as 635, and an exact 1024 gives 2. It truncates toward zero, so -1500 gives -1 and then 0.
    const Case cases[] = {{650000, "635kB"}, {800000, "782kB"}, {0, "1kB"},
                          {1023, "1kB"},     {1024, "2kB"},     {-1500, "0kB"}};
    for (const Case& c : cases) EXPECT_EQ(program::FormatKB(c.bytes), c.text) << c.bytes;
}

TEST(Fail, WritesTheNumberedMessageOverTheCurrentLineAndEndsWithTheCode) {
    const int status = RunHeadless({}, [] {
        ConsoleWrite("\r\nbanner\r\nPreparing... ");
        program::Fail(9);
    });
    EXPECT_EQ(status, 9);
    // Rows count from 1: the leading line break leaves row 1 blank, the banner is on row 2, and
    // "Preparing... " on row 3 is overwritten.
    EXPECT_EQ(ScreenRow(3),
              "[9] Since this is a _music_ disk, a sound card would be very necessary.");
    EXPECT_EQ(ScreenRow(4),
              "Try to set BLASTER (or corresponding) variable, or run with /MC parameter.");
    // Standard output is no terminal here: the line is started anew rather than overwritten.
    EXPECT_EQ(CapturedOutput().substr(CapturedOutput().find("Preparing")),
              "Preparing... \n[9] Since this is a _music_ disk, a sound card would be very "
              "necessary.\nTry to set BLASTER (or corresponding) variable, or run with /MC "
              "parameter.\n");
}

TEST(Fail, CodesWithoutAMessageWriteOnlyTheNumber) {
    for (int code : {0, 13, 23, 99, 255}) {
        const int status =
            RunHeadless({}, [code] { program::Fail(static_cast<std::uint8_t>(code)); });
        EXPECT_EQ(status, code);
        // The space after the bracket is written even when no text follows.
        EXPECT_EQ(CapturedOutput(), "[" + std::to_string(code) + "] \n");
    }
}

TEST(Fail, TheLongestMessageIsWrittenWhole) {
    EXPECT_EQ(program::ErrorMessage(20).size(), 158u);
}

TEST(FailInGraphics, SwitchesToTextModeFirstAndWritesAtTheTop) {
    const int status = RunHeadless({}, [] {
        ConsoleWrite("earlier text\r\n");
        SetMode(GraphicsMode);
        pc.video[100] = 7;
        program::FailInGraphics(15);
    });
    EXPECT_EQ(status, 15);
    EXPECT_EQ(pc.bios.mode, TextMode);
    EXPECT_EQ(ScreenRow(1), "[15] Ouch! Error while reading a file.");
    EXPECT_EQ(ScreenRow(2), "");
    // The cursor row counts from 0, so 1 is the line below the message that ScreenRow finds in row
    // 1.
    EXPECT_EQ(pc.bios.cursorRow, 1);
}

TEST(SoundFailurePath, TextModeOneLineAndAFailureStatus) {
    struct Case {
        bool shutdown;
        std::uint16_t code;
        std::string line;
    };
    // Codes 1 and 500 both fall back to "Undefined error"; the prefix depends on the function
    // called.
    const Case cases[] = {
        {false, 21, "MIDAS Error: Sound Device hardware failure"},
        {true, 1, "FATAL MIDAS uninitialization failure: Undefined error"},
        {false, 37, "MIDAS Error: Out of system resources"},
        {false, 500, "MIDAS Error: Undefined error"},
    };
    for (const Case& c : cases) {
        HeadlessConfig config;
        config.terminal = true;
        const int status = RunHeadless(config, [&c] {
            ConsoleWrite("Preparing... ");
            SetMode(GraphicsMode);
            if (c.shutdown)
                sound::SoundShutdownFailure(c.code);
            else
                sound::SoundSystemFailure(c.code);
        });
        // Unlike Fail, the status is the same for every code.
        EXPECT_EQ(status, sound::SoundFailureStatus);
        EXPECT_EQ(pc.bios.mode, TextMode);
        EXPECT_EQ(ScreenRow(1), c.line);
        // On its own line on the terminal too, as on the cleared screen.
        EXPECT_EQ(CapturedOutput(), "Preparing... \n" + c.line + "\n");
    }
}

} // namespace
