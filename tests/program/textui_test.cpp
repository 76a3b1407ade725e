/*
 * Checks textui's text conversions, its millisecond delay, its keyboard reads and its cursor
 * calls. The conversions are called straight from tables of cases, with no machine started. The
 * rest run on a headless platform whose clock is virtual, so a delay or a wait for a key can be
 * measured to a fraction of a millisecond. Keys come from a script in HeadlessConfig, which is
 * filled before the run begins and delivered as the clock reaches each entry.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "program/textui/textui.h"
#include "tests/on_platform.h"

using namespace platform;
using testing_support::OnPlatform;

namespace {

// Runs `body` on a started headless platform.

TEST(TextUtilities, UpperCaseText) {
    struct Case {
        std::string in, out;
    };
    // clang-format off
    const Case cases[] = {
        {"/mc", "/MC"},
        {"/Kb", "/KB"},
        {"", ""},
        {"az09/ ~{", "AZ09/ ~{"},
        {"\x86\x84\x94\x82\x81\xA4", "\x8F\x8E\x99\x90\x9A\xA5"}, // the six CP437 pairs
        {"\x87\x85\xA0\xE1\xFF", "\x87\x85\xA0\xE1\xFF"},         // other bytes above 127 stay
        {"\x8F\x8E", "\x8F\x8E"},                                 // already upper case
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(textui::UpperCaseText(c.in), c.out) << c.in;
}

// The width is a minimum: 123456 in width 3 keeps all six digits. Padding goes in front of the
// sign, so -7 in width 4 with '*' gives "**-7".
TEST(TextUtilities, NumberText) {
    struct Case {
        std::int32_t value;
        std::uint8_t width;
        char fill;
        std::string out;
    };
    // clang-format off
    const Case cases[] = {
        {5, 0, ' ', "5"},
        {8000, 5, ' ', " 8000"},
        {44100, 5, ' ', "44100"},
        {42, 5, '0', "00042"},
        {123456, 3, '0', "123456"},
        {-7, 4, ' ', "  -7"},
        {-7, 4, '*', "**-7"},
        {0, 0, ' ', "0"},
        {-2147483647 - 1, 0, ' ', "-2147483648"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(textui::NumberText(c.value, c.width, c.fill), c.out) << c.value;
}

// The digit count is exact, unlike NumberText's width: short values get leading zeros, and long
// ones keep only their low digits, so 0x234 in two digits is "34".
TEST(TextUtilities, HexText) {
    struct Case {
        std::uint32_t value;
        std::uint8_t digits;
        std::string out;
    };
    // clang-format off
    const Case cases[] = {
        {0, 4, "0000"},
        {544, 4, "0220"},
        {0xE80, 4, "0E80"},
        {0x234, 2, "34"},
        {0xDEADBEEF, 8, "DEADBEEF"},
        {0xABCDEF, 1, "F"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(textui::HexText(c.value, c.digits), c.out);
}

TEST(Delay, StepsAreFiftyFifthsOfATickAndAddUpWithoutDrift) {
    OnPlatform([] {
        const std::int64_t start = VirtualNow();
        textui::InitTextUi();
        EXPECT_EQ(VirtualNow(), start) << "no calibration wait at start-up";
        textui::DelayMs(0);
        EXPECT_EQ(VirtualNow(), start);
        textui::DelayMs(1000);
        // 1000 fifty-fifths of a 65536/1193182 s tick: 998.6 ms.
        EXPECT_NEAR(static_cast<double>(VirtualNow() - start) / Ms, 998.6, 0.05);
        // The same 1000 steps in 500 calls must take the same total. An error of only 0.0001 ms in
        // each call would add up to the whole tolerance of 0.05 ms.
        const std::int64_t before = VirtualNow();
        for (int i = 0; i < 500; ++i) textui::DelayMs(2);
        EXPECT_NEAR(static_cast<double>(VirtualNow() - before) / Ms, 998.6, 0.05);
    });
}

TEST(Delay, AShortStallIsMadeUpButALongPauseIsNot) {
    OnPlatform([] {
        textui::InitTextUi();
        const std::int64_t start = VirtualNow();
        textui::DelayMs(10);
        LetTimePass(5 * Ms); // a slow presentation between two steps
        textui::DelayMs(10);
        // The 5 ms stall is absorbed by the second delay: the total is 19.97 ms, not 24.97.
        EXPECT_NEAR(static_cast<double>(VirtualNow() - start) / Ms, 20 * 0.9986, 0.01);
        LetTimePass(100 * Ms); // the program worked for a while
        // Measured from after the pause: had the 100 ms been made up as well, this delay would
        // return at once.
        const std::int64_t resumed = VirtualNow();
        textui::DelayMs(2);
        EXPECT_NEAR(static_cast<double>(VirtualNow() - resumed) / Ms, 2 * 0.9986, 0.01);
    });
}

TEST(Keyboard, ReadKeyCodesGivesBiosCodesOfTheKeysTheSystemUses) {
    struct Case {
        std::uint16_t usage;
        std::uint8_t ascii, scan;
    };
    const Case cases[] = {
        {hid::Up, 0, 72}, {hid::Down, 0, 80}, {hid::Esc, 27, 1}, {hid::Enter, 13, 28}};
    HeadlessConfig config;
    // Keys come 100 ms apart, so each read after the first has to wait for its own key.
    std::int64_t at = 10 * Ms;
    for (const Case& c : cases) {
        for (const ScriptEvent& e : PressKey(at, c.usage)) config.script.push_back(e);
        at += 100 * Ms;
    }
    OnPlatform(
        [&] {
            for (const Case& c : cases) {
                // 99 is no expected code, so an output left unwritten fails the comparison.
                std::uint8_t ascii = 99, scan = 99;
                textui::ReadKeyCodes(ascii, scan);
                EXPECT_EQ(ascii, c.ascii);
                EXPECT_EQ(scan, c.scan);
            }
        },
        config);
}

TEST(Keyboard, FlushLeavesNothingWaitingUntilTheNextKey) {
    HeadlessConfig config;
    for (int i = 0; i < 3; ++i)
        for (const ScriptEvent& e : PressKey(i * Ms, hid::A)) config.script.push_back(e);
    for (const ScriptEvent& e : PressKey(500 * Ms, hid::B)) config.script.push_back(e);
    OnPlatform(
        [] {
            // Lets the three early presses, at 0, 1 and 2 ms, arrive before the flush; B at 500 ms
            // is still to come.
            textui::DelayMs(100);
            EXPECT_TRUE(textui::KeyWaiting());
            textui::FlushKeyboard();
            EXPECT_FALSE(textui::KeyWaiting());
            std::uint8_t ascii = 0, scan = 0;
            textui::ReadKeyCodes(ascii, scan); // waits for the next key
            EXPECT_EQ(ascii, 'b');
            EXPECT_GE(VirtualNow(), 500 * Ms);
        },
        config);
}

// With no script no key can ever arrive, so the run must end with a status of its own instead of
// hanging.
TEST(Keyboard, WaitingForAKeyThatNeverComesIsReported) {
    EXPECT_EQ(RunHeadless({},
                          [] {
                              std::uint8_t a = 0, s = 0;
                              textui::ReadKeyCodes(a, s);
                          }),
              StatusStalled);
}

TEST(TextScreen, RowLimitAndCursor) {
    OnPlatform([] {
        EXPECT_EQ(textui::GetTextRowLimit(), 23);
        // Column first, then row, both counted from 1; the BIOS fields count from 0.
        textui::SetCursor(1, 20);
        EXPECT_EQ(pc.bios.cursorRow, 19);
        EXPECT_EQ(pc.bios.cursorColumn, 0);
    });
}

} // namespace
