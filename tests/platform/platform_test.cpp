#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/headless/headless.h"
#include "platform/model/internal.h"
#include "tests/harness.h"
#include "tests/on_platform.h"

using namespace platform;
using testing_support::OnPlatform;
using testing_support::ScratchDirectory;
using testing_support::ScreenRow;

namespace {

// ReadKeystroke waits for a key when there is none, so KeystrokeWaiting is asked first. The buffer
// is left empty, and the tests rely on that to start their next step from nothing.
std::vector<Keystroke> Drain() {
    std::vector<Keystroke> keys;
    while (KeystrokeWaiting()) keys.push_back(ReadKeystroke());
    return keys;
}

// F12 is the platform's screenshot key: neither the BIOS buffer nor port 60h hears it.
TEST(KeyboardBuffer, F12NeverReachesTheMachine) {
    OnPlatform([] {
        // A known value to start from: had F12 written a make or break code to the port, this one
        // would be gone.
        pc.port60 = 0x1C;
        for (const KeyMods mods :
             {KeyMods{}, KeyMods{.shift = true}, KeyMods{.ctrl = true}, KeyMods{.alt = true},
              KeyMods{.capsLock = true, .numLock = true}})
            for (const bool down : {true, false})
                EXPECT_EQ(HostKeyEvent(hid::F12, mods, down), KeyOutcome::Screenshot);
        EXPECT_FALSE(KeystrokeWaiting());
        EXPECT_EQ(pc.port60, 0x1C);
    });
}

TEST(KeyboardBuffer, HoldsFifteenKeystrokesAndDropsTheRest) {
    OnPlatform([] {
        // A PC's BIOS ring has sixteen slots and keeps one free to tell full from empty, so
        // fifteen keystrokes fit. Of the twenty pushed here 'a' to 'o' stay and 'p' to 't' are
        // lost: a full buffer drops the newcomer, not the oldest.
        for (int i = 0; i < 20; ++i)
            PushKeystroke({static_cast<std::uint8_t>('a' + i), static_cast<std::uint8_t>(i)});
        const auto keys = Drain();
        ASSERT_EQ(keys.size(), 15u);
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i].ascii, 'a' + i);
        // The ring goes on working after wrapping round.
        for (int round = 0; round < 3; ++round) {
            // Ten at a time stays below the limit of fifteen, so a wrong count here comes from the
            // wrapping and not from a full buffer.
            for (int i = 0; i < 10; ++i) PushKeystroke({'x', 1});
            EXPECT_EQ(Drain().size(), 10u);
        }
    });
}

TEST(KeyboardBuffer, HostKeysBecomeBiosKeystrokes) {
    struct Case {
        std::uint16_t usage;
        KeyMods mods;
        // An ascii of 0 means that the key gives no character and the scan code alone tells it.
        // Modifiers may change either one: Alt with 1 gives 0 and 0x78, and F1 goes from 0x3B to
        // 0x54 with Shift, 0x5E with Ctrl and 0x68 with Alt. Num Lock turns keypad 1 from End into
        // '1' but leaves its scan code at 0x4F.
        std::uint8_t ascii, scan;
    };
    // Shift and Caps Lock cancel each other on a letter, so A with both is 'a' again. Ctrl turns a
    // letter into its place in the alphabet, 1 for A.
    const KeyMods none{}, shift{.shift = true}, ctrl{.ctrl = true}, alt{.alt = true},
        caps{.capsLock = true}, num{.numLock = true};
    // clang-format off
    const Case cases[] = {
        {hid::Enter, none, 13, 0x1C},    {hid::Esc, none, 27, 0x01},
        {hid::Backspace, none, 8, 0x0E}, {hid::Tab, none, 9, 0x0F},
        {hid::Space, none, ' ', 0x39},   {hid::A, none, 'a', 0x1E},
        {hid::A, shift, 'A', 0x1E},      {hid::A, caps, 'A', 0x1E},
        {hid::A, KeyMods{.shift = true, .capsLock = true}, 'a', 0x1E},
        {hid::A, ctrl, 1, 0x1E},         {hid::A, alt, 0, 0x1E},
        {hid::K, none, 'k', 0x25},       {hid::Digit1, shift, '!', 0x02},
        {hid::Digit1, alt, 0, 0x78},     {hid::Slash, shift, '?', 0x35},
        {hid::Up, none, 0, 0x48},        {hid::Down, none, 0, 0x50},
        {hid::Left, none, 0, 0x4B},      {hid::Right, none, 0, 0x4D},
        {hid::Home, none, 0, 0x47},      {hid::End, none, 0, 0x4F},
        {hid::PageUp, none, 0, 0x49},    {hid::PageDown, none, 0, 0x51},
        {hid::Insert, none, 0, 0x52},    {hid::Delete, none, 0, 0x53},
        {hid::Left, ctrl, 0, 0x73},      {hid::F1, none, 0, 0x3B},
        {hid::F10, none, 0, 0x44},       {hid::F1, shift, 0, 0x54},
        {hid::F1, ctrl, 0, 0x5E},        {hid::F1, alt, 0, 0x68},
        {hid::F11, none, 0, 0x85},       {hid::F11, shift, 0, 0x87},
        {hid::Keypad1, none, 0, 0x4F},   {hid::Keypad1, num, '1', 0x4F},
    };
    // clang-format on
    OnPlatform([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(HostKeyEvent(c.usage, c.mods, true), KeyOutcome::ToMachine);
            const auto keys = Drain();
            // The count has to stop the test, since the next lines index the first keystroke.
            ASSERT_EQ(keys.size(), 1u) << "usage " << c.usage;
            EXPECT_EQ(keys[0].ascii, c.ascii) << "usage " << c.usage;
            EXPECT_EQ(keys[0].scan, c.scan) << "usage " << c.usage;
            // The key is let go before the next case. A release adds no keystroke; if it did, the
            // next case would drain two.
            HostKeyEvent(c.usage, c.mods, false);
        }
    });
}

// A break code is the make code with its top bit set: 0x01 becomes 0x81 for Esc, and 0x2A becomes
// 0xAA for the left Shift.
TEST(KeyboardBuffer, PortSixtyHoldsMakeAndBreakCodesOfEveryKey) {
    OnPlatform([] {
        HostKeyEvent(hid::Esc, {}, true);
        EXPECT_EQ(pc.port60, 0x01);
        HostKeyEvent(hid::Esc, {}, false);
        EXPECT_EQ(pc.port60, 0x81);
        // Shift gives no keystroke, but the port sees it.
        HostKeyEvent(hid::LeftShift, {}, true);
        EXPECT_EQ(pc.port60, 0x2A);
        HostKeyEvent(hid::LeftShift, {}, false);
        EXPECT_EQ(pc.port60, 0xAA);
        EXPECT_EQ(Drain().size(), 1u); // only the Esc
    });
}

// Asked whether a key is down, the port says so while it is, and once for a tap made since the
// last look; a flush of the keyboard buffer drops such a tap with the keystrokes.
TEST(KeyboardBuffer, ATapBetweenTwoLooksIsSeenOnce) {
    OnPlatform([] {
        constexpr std::uint8_t Esc = 0x01;
        EXPECT_FALSE(KeyWentDown(Esc));
        HostKeyEvent(hid::Esc, {}, true);
        EXPECT_TRUE(KeyWentDown(Esc));
        EXPECT_TRUE(KeyWentDown(Esc)) << "held down";
        HostKeyEvent(hid::Esc, {}, false);
        EXPECT_FALSE(KeyWentDown(Esc)) << "the press was seen while it was down";
        HostKeyEvent(hid::Esc, {}, true);
        HostKeyEvent(hid::Esc, {}, false);
        HostKeyEvent(hid::Space, {}, true);
        HostKeyEvent(hid::Space, {}, false);
        EXPECT_TRUE(KeyWentDown(Esc)) << "a tap, though another key came after it";
        EXPECT_FALSE(KeyWentDown(Esc));
        HostKeyEvent(hid::Esc, {}, true);
        HostKeyEvent(hid::Esc, {}, false);
        DiscardKeystrokes();
        EXPECT_FALSE(KeyWentDown(Esc)) << "flushed";
        EXPECT_FALSE(KeystrokeWaiting());
    });
}

// Both the press and the release are kept from the machine. Passing on just the release would
// leave the program a break code for a key it never saw go down.
TEST(KeyboardBuffer, AltEnterBelongsToThePlatform) {
    OnPlatform([] {
        pc.port60 = 0;
        EXPECT_EQ(HostKeyEvent(hid::Enter, {.alt = true}, true), KeyOutcome::ToggleFullScreen);
        EXPECT_EQ(HostKeyEvent(hid::Enter, {.alt = true}, false), KeyOutcome::ToggleFullScreen);
        EXPECT_FALSE(KeystrokeWaiting());
        EXPECT_EQ(pc.port60, 0);
    });
}

TEST(Console, WritesAtTheCursorAndACarriageReturnOverwrites) {
    OnPlatform([] {
        // The carriage return goes back to column 0 without erasing, so the five characters of
        // "[1] x" replace "Prepa" and leave "ring..." behind them. The mirror into a pipe cannot
        // overwrite, so there the return becomes a new line.
        ConsoleWrite("\r\nbanner\r\nPreparing... ");
        ConsoleWrite("\r[1] x\r\n");
        EXPECT_EQ(ScreenRow(1), "");
        EXPECT_EQ(ScreenRow(2), "banner");
        EXPECT_EQ(ScreenRow(3), "[1] xring...");
        // ScreenRow counts rows from 1 and the BIOS cursor from 0, so this is the row below the
        // one just written.
        EXPECT_EQ(pc.bios.cursorRow, 3);
        EXPECT_EQ(pc.bios.cursorColumn, 0);
        EXPECT_EQ(CapturedOutput(), "\nbanner\nPreparing... \n[1] x\n");
    });
}

// Standard output gets LF line ends; a lone CR rewrites the line where a terminal can, and a mode
// set, which clears the screen, starts a new line. "|" stands for a text mode set.
TEST(Console, MirrorHasLinuxLineEnds) {
    struct Case {
        std::vector<std::string> writes;
        // What standard output holds after the same writes, first into a pipe and then on a
        // terminal. A return at the end of one write may be half of a line end: "a\r" followed by
        // "\nb\r\n" must give "a\nb\n", so the mirror has to wait for the next character before it
        // treats a return as a lone one. A return at the start of a line adds nothing in either
        // column.
        std::string pipe, terminal;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"Preparing... ", "\r[1] x\r\n"}, "Preparing... \n[1] x\n", "Preparing... \r[1] x\n"},
        {{"a\r", "\nb\r\n"},               "a\nb\n",                 "a\nb\n"},
        {{"a\r\r\nb\n"},                  "a\nb\n",                 "a\nb\n"},
        {{"\r\n\ra\r\n"},                 "\na\n",                  "\na\n"},
        {{"Preparing... ", "|", "MIDAS Error: y\r\n"},
         "Preparing... \nMIDAS Error: y\n", "Preparing... \nMIDAS Error: y\n"},
        {{"Preparing... ", "|", "\r[15] z\r\n"},
         "Preparing... \n[15] z\n", "Preparing... \n[15] z\n"},
        {{"a\r\n", "|", "b\r\n"},          "a\nb\n",                 "a\nb\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const bool terminal : {false, true}) {
            HeadlessConfig config;
            config.terminal = terminal;
            OnPlatform(
                [&] {
                    for (const std::string& w : c.writes) {
                        if (w == "|")
                            SetMode(TextMode);
                        else
                            ConsoleWrite(w);
                    }
                },
                config);
            // The output of a run can still be read after it ends, and the next run starts with
            // none, so each case sees its own text alone.
            EXPECT_EQ(CapturedOutput(), terminal ? c.terminal : c.pipe)
                << testing::PrintToString(c.writes) << (terminal ? " on a terminal" : "");
        }
    }
}

// However the run ends, the shell's prompt comes on a line of its own.
TEST(Console, EveryEndingClosesTheLastLine) {
    constexpr ScriptEvent::Type Signal = ScriptEvent::Type::Signal;
    struct Case {
        const char* what;
        bool terminal;
        std::vector<ScriptEvent> script;
        // A signal ends the run with 128 plus its number, as a shell reports it: 2 gives 130 for
        // SIGINT and 15 gives 143 for SIGTERM. Closing the window is an ordinary end with 0.
        int status;
    };
    const std::vector<Case> cases = {
        {"SIGINT on a terminal", true, {{.at = 10 * Ms, .type = Signal, .signal = SIGINT}}, 130},
        {"SIGTERM into a pipe", false, {{.at = 10 * Ms, .type = Signal, .signal = SIGTERM}}, 143},
        {"the window closed", true, {{.at = 10 * Ms, .type = ScriptEvent::Type::CloseWindow}}, 0},
        {"the exit routine", false, {}, 0},
    };
    for (const Case& c : cases) {
        HeadlessConfig config;
        config.terminal = c.terminal;
        config.script = c.script;
        EXPECT_EQ(RunHeadless(config,
                              [] {
                                  ConsoleWrite("\r\nbanner\r\nPreparing... ");
                                  // The scripted endings come at 10 ms, inside this wait. With an
                                  // empty script the wait runs out and Exit is reached. In either
                                  // case "Preparing... " is still an open line, which the platform
                                  // has to close.
                                  HostWaitUntil(100 * Ms);
                                  Exit(0);
                              }),
                  c.status)
            << c.what;
        EXPECT_EQ(CapturedOutput(), "\nbanner\nPreparing... \n") << c.what;
    }
}

TEST(Console, ScrollsAtTheBottomAndWrapsLongLines) {
    OnPlatform([] {
        for (int i = 1; i <= 30; ++i) ConsoleWrite("line " + std::to_string(i) + "\r\n");
        EXPECT_EQ(ScreenRow(1), "line 7");
        EXPECT_EQ(ScreenRow(24), "line 30");
        EXPECT_EQ(ScreenRow(25), "");
        // Eighty characters fill row 25; the wrap scrolls them up to row 24 and the last five land
        // on the new bottom row.
        ConsoleWrite(std::string(85, 'x'));
        EXPECT_EQ(ScreenRow(24), std::string(80, 'x'));
        EXPECT_EQ(ScreenRow(25), "xxxxx");
    });
}

TEST(Console, MirrorTurnsCodePage437IntoUtf8) {
    OnPlatform([] {
        // Bytes below 32 that are no line control have a picture in code page 437 too: 1 is the
        // smiling face and goes out as that character, not as a control code.
        ConsoleWrite("\xC9\xCD\xBB \x01 \xE1");
        EXPECT_EQ(CapturedOutput(), "╔═╗ ☺ ß");
    });
}

TEST(Video, SettingAModeClearsMemoryAndLoadsItsColours) {
    OnPlatform([] {
        // Memory is dirtied first, or the check for zeros would pass even if the mode set cleared
        // nothing.
        pc.video.fill(0x55);
        pc.text[0] = 'Z';
        SetMode(GraphicsMode);
        EXPECT_EQ(pc.bios.mode, GraphicsMode);
        EXPECT_TRUE(std::all_of(pc.video.begin(), pc.video.end(), [](auto b) { return b == 0; }));
        // Default graphics colours: 1 is blue, 15 white, 16 to 31 a grey ramp up to white.
        EXPECT_EQ(pc.dac[1 * 3 + 2], 42);
        EXPECT_EQ(pc.dac[15 * 3], 63);
        // Colour registers are three bytes each, red, green, blue, so this is the green of colour
        // 6. It is half of the usual 42, which makes brown out of dark yellow.
        EXPECT_EQ(pc.dac[6 * 3 + 1], 21); // brown
        EXPECT_EQ(pc.dac[31 * 3], 63);
        EXPECT_EQ(pc.dac[32 * 3 + 2], 63); // the first hue ring starts at blue
        SetMode(TextMode);
        EXPECT_EQ(pc.bios.mode, TextMode);
        // A text cell is a character and an attribute, two bytes, and 80 by 25 cells make the
        // 4000. A cleared cell is a blank in light grey on black, not a pair of zeros.
        for (std::size_t i = 0; i < 4000; i += 2) {
            ASSERT_EQ(pc.text[i], ' ');
            ASSERT_EQ(pc.text[i + 1], 0x07);
        }
        EXPECT_EQ(pc.dac[0x14 * 3 + 1], 21); // text brown lives in register 14h
    });
}

TEST(Video, ModeByteStaysOffGraphicsWhenTheHostCannotShowThem) {
    HeadlessConfig config;
    config.showsGraphics = false;
    OnPlatform(
        [] {
            SetMode(GraphicsMode);
            // A program learns that graphics were refused by reading the mode byte back after the
            // mode set.
            EXPECT_EQ(pc.bios.mode, TextMode);
        },
        config);
}

TEST(Mouse, DriverServices) {
    OnPlatform([] {
        ASSERT_TRUE(MouseReset());
        // The pointer is visible at 0 and hidden below it. Hides add up while shows stop at 0, so
        // two hides followed by one show go from 0 to -2 and back to -1, still hidden.
        EXPECT_EQ(pc.mouse.showCount, -1);
        MouseShow();
        MouseShow(); // a second show does not count up past visible
        EXPECT_EQ(pc.mouse.showCount, 0);
        MouseHide();
        MouseHide();
        MouseShow();
        EXPECT_EQ(pc.mouse.showCount, -1);
        HostMouseMoved(400, -5); // clamped to the picture
        HostMouseButtons(2);
        std::uint16_t buttons = 0, column = 0, row = 0;
        MousePoll(buttons, column, row);
        EXPECT_EQ(buttons, 2);
        // Columns are reported at twice the picture's: 400 is clamped to 319, the last of 320, and
        // doubled to 638. The row is not doubled, and -5 is clamped to 0.
        EXPECT_EQ(column, 638);
        EXPECT_EQ(row, 0);
        // Between two polls: the host's button changes, then what each poll reads in turn. A
        // press released before the poll reads as down once; a held button stays down.
        struct Case {
            std::vector<std::uint16_t> changes;
            std::vector<std::uint16_t> polls;
        };
        // A poll returns the buttons held now together with those pressed since the last poll. For
        // the changes 1, 3, 1 the right button came and went, so the first poll reads 3 and the
        // second 1. Changes 1, 0, 2, 0 read 3 and then 0, and two clicks of one button between
        // polls read as one.
        const Case cases[] = {
            {{0}, {0, 0}},       {{1, 0}, {1, 0}},       {{1}, {1, 1}},
            {{1, 3, 1}, {3, 1}}, {{2, 0, 2, 0}, {2, 0}}, {{1, 0, 2, 0}, {3, 0}},
        };
        for (const Case& c : cases) {
            // Letting go and polling once clears what the case before left held or remembered.
            HostMouseButtons(0);
            MousePoll(buttons, column, row);
            for (const std::uint16_t b : c.changes) HostMouseButtons(b);
            for (std::size_t k = 0; k < c.polls.size(); ++k) {
                MousePoll(buttons, column, row);
                EXPECT_EQ(buttons, c.polls[k]) << "case " << &c - cases << ", poll " << k;
            }
        }
        HostMouseButtons(1);
        HostMouseButtons(0);
        ASSERT_TRUE(MouseReset());
        MousePoll(buttons, column, row);
        EXPECT_EQ(buttons, 0) << "a reset forgets a press";
    });
    HeadlessConfig noMouse;
    noMouse.machine.mousePresent = false;
    OnPlatform([] { EXPECT_FALSE(MouseReset()); }, noMouse);
}

// A press is read once, where it was made, however far the pointer went before the poll; a
// flush of the keyboard buffer drops a press not yet read, but not a button still held.
TEST(Mouse, APressIsReadOnceWhereItWasMade) {
    OnPlatform([] {
        ASSERT_TRUE(MouseReset());
        std::uint16_t buttons = 0, column = 0, row = 0;
        HostMouseMoved(10, 20);
        HostMouseButtons(1);
        HostMouseMoved(30, 40);
        HostMouseButtons(0);
        HostMouseMoved(50, 60);
        HostMouseButtons(2); // a second press before the poll: the first one's place counts
        HostMouseButtons(0);
        MousePoll(buttons, column, row);
        EXPECT_EQ(buttons, 3);
        EXPECT_EQ(column, 20);
        EXPECT_EQ(row, 20);
        MousePoll(buttons, column, row);
        EXPECT_EQ(buttons, 0);
        EXPECT_EQ(column, 100) << "then the pointer as it is";
        EXPECT_EQ(row, 60);
        // Held across polls: down where the pointer is now, the press not read again.
        HostMouseButtons(1);
        MousePoll(buttons, column, row);
        HostMouseMoved(70, 80);
        MousePoll(buttons, column, row);
        EXPECT_EQ(buttons, 1);
        EXPECT_EQ(column, 140);
        EXPECT_EQ(row, 80);
        HostMouseButtons(0);
        MousePoll(buttons, column, row);
        EXPECT_EQ(buttons, 0);
        // Flushed: a tap is gone, a held button stays down.
        HostMouseButtons(1);
        HostMouseButtons(0);
        DiscardKeystrokes();
        MousePoll(buttons, column, row);
        EXPECT_EQ(buttons, 0);
        HostMouseButtons(2);
        DiscardKeystrokes();
        MousePoll(buttons, column, row);
        EXPECT_EQ(buttons, 2);
    });
}

TEST(Timer, TicksAtEighteenPointTwoAHertz) {
    HeadlessConfig config;
    // The program waits until one virtual hour, so its time limit is set to two.
    config.timeLimitNs = 7200'000 * Ms;
    OnPlatform(
        [] {
            EXPECT_EQ(TimerTicks(), 0u);
            HostWaitUntil(1000 * Ms);
            EXPECT_EQ(TimerTicks(), 18u);
            // The argument is a moment counted from the start of the run, not a length to add to
            // the second already waited.
            HostWaitUntil(3600'000 * Ms);
            EXPECT_EQ(TimerTicks(), 65543u); // 18.2065 * 3600, truncated
        },
        config);
}

// Delays keep one running deadline: on a display whose every frame takes 30 ms, a scene of
// delays shorter than that still ends on time, at most one frame late. A pause of the program's
// own (here a wait for a key) or a stopped process starts the schedule afresh instead of racing
// through the time lost.
TEST(Timer, DelaysHoldTheirScheduleWhenTheHostIsSlow) {
    // The expected ends below are built from this step, so they hold only as long as it matches
    // the step the delays use.
    const std::int64_t step = 998'589; // one delay step, in ns
    struct Case {
        const char* what;
        std::int64_t slowWaitNs;
        std::function<void()> scene;
        std::int64_t endsAt; // virtual ns; the run may end up to one slow wait later
    };
    const std::vector<Case> cases = {
        {"a fade: 64 delays of 1 step", 30 * Ms,
         [] {
             // About 63.9 ms in all. If each delay cost a whole 30 ms frame, the fade would take
             // 1.92 s; a delay whose deadline has passed must return without waiting.
             for (int i = 0; i < 64; ++i) DelayStep();
         },
         64 * step},
        {"a scroller: 872 delays of 8 steps", 30 * Ms,
         [] {
             // 6976 steps come to about 6.97 s, against 26 s if each of the 872 delays took a
             // frame of its own.
             for (int i = 0; i < 872; ++i) DelaySteps(8);
         },
         872 * 8 * step},
        {"a pause: 100 delays of 13 steps", 30 * Ms,
         [] {
             for (int i = 0; i < 100; ++i) DelaySteps(13);
         },
         1300 * step},
        {"a key wait between two scenes", 30 * Ms,
         [] {
             for (int i = 0; i < 10; ++i) DelayStep();
             // The first ten delays are long over when the key comes at 2 s. The next ten count
             // from that moment, so the scene ends near 2.01 s instead of skipping them to catch
             // up.
             ReadKeystroke(); // pressed at 2 s
             for (int i = 0; i < 10; ++i) DelayStep();
         },
         2000 * Ms + 10 * step},
        {"a process stopped for 3 s in every wait", 3000 * Ms,
         [] {
             // Here each delay overruns by far more than a frame, so each starts the schedule
             // again and waits: four times 3 s. With the old deadline kept, the last three would
             // return at once and the scene would end after 3 s.
             for (int i = 0; i < 4; ++i) DelayStep();
         },
         4 * 3000 * Ms},
    };
    for (const Case& c : cases) {
        HeadlessConfig config;
        config.slowWaitNs = c.slowWaitNs;
        config.script = PressKey(2000 * Ms, hid::Space);
        OnPlatform(
            [&] {
                // The schedule starts from now, so that time spent before the scene does not count
                // as delay already owed.
                ResetDelay();
                c.scene();
                EXPECT_GE(VirtualNow(), c.endsAt) << c.what;
                EXPECT_LE(VirtualNow(), c.endsAt + 30 * Ms) << c.what;
            },
            config);
    }
}

// A mode set begins a new scene: its delays keep their own schedule, not what the last scene's
// steps were behind on a slow display. Without one, the same delays catch up as one scene.
TEST(Timer, AModeSetStartsTheScheduleAfresh) {
    const std::int64_t step = 998'589; // one delay step, in ns
    for (const bool modeSet : {true, false}) {
        HeadlessConfig config;
        config.slowWaitNs = 30 * Ms;
        OnPlatform(
            [&] {
                ResetDelay();
                for (int i = 0; i < 64; ++i) DelayStep(); // a fade, each frame 30 ms
                const std::int64_t start = modeSet ? VirtualNow() : 64 * step;
                if (modeSet) SetMode(GraphicsMode);
                for (int i = 0; i < 100; ++i) DelaySteps(8);
                EXPECT_GE(VirtualNow() - start, 800 * step) << modeSet;
                EXPECT_LE(VirtualNow() - start, 800 * step + 30 * Ms) << modeSet;
            },
            config);
    }
}

TEST(Files, ErrorsLatchUntilRead) {
    ScratchDirectory dir;
    HeadlessConfig config;
    // Makes the write below fail with error 28, which is ENOSPC on Linux.
    config.faults = {{FileStep::Write, 1, 28}};
    OnPlatform(
        [] {
            const FileHandle f = Create("a.bin");
            EXPECT_EQ(IoResult(), 0);
            const char data[4] = {1, 2, 3, 4};
            Write(f, data, 4); // fails: ENOSPC
            Close(f);          // does nothing while the error is pending
            Erase("a.bin");    // likewise
            EXPECT_EQ(IoResult(), 28);
            EXPECT_EQ(IoResult(), 0);
            // Reading the error cleared it, so this time the erase is carried out. The empty
            // directory checked at the end shows that it was.
            Erase("a.bin");
            EXPECT_EQ(IoResult(), 0);
            OpenRead("missing");
            EXPECT_EQ(IoResult(), ENOENT);
        },
        config);
    EXPECT_TRUE(testing_support::FilesIn(dir.path).empty());
}

TEST(Files, CreateNeverFollowsASymbolicLinkAndMakesPrivateFiles) {
    ScratchDirectory dir;
    { std::ofstream("target") << "precious"; }
    // The link sits at the very name the program asks for. Following it would empty the target
    // before a byte was written, so the create must fail and "precious" must survive.
    std::filesystem::create_symlink("target", "kelvadra.tmp");
    OnPlatform([] {
        Create("kelvadra.tmp");
        EXPECT_NE(IoResult(), 0);
        const FileHandle f = Create("fresh.tmp");
        EXPECT_EQ(IoResult(), 0);
        Close(f);
    });
    std::ifstream in("target");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
    const auto perms = std::filesystem::status("fresh.tmp").permissions();
    // Reading and writing for the owner and nothing for anyone else, mode 0600.
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Files, CreateNewLeavesAnExistingFileAlone) {
    ScratchDirectory dir;
    {
        std::ofstream("foo.tmp") << "mine";
        std::ofstream("foo1.tmp") << "mine too";
    }
    OnPlatform([] {
        std::string name;
        // The number goes before the extension and counts up past names in use: foo.tmp and
        // foo1.tmp exist, so foo2.tmp is made and handed back in name.
        const FileHandle f = CreateNew("foo.tmp", name);
        EXPECT_EQ(IoResult(), 0);
        EXPECT_EQ(name, "foo2.tmp");
        Close(f);
    });
    // 4 and 8 bytes are the lengths of "mine" and "mine too"; a file opened for writing over the
    // old one would have lost them.
    EXPECT_EQ(std::filesystem::file_size("foo.tmp"), 4u);
    EXPECT_EQ(std::filesystem::file_size("foo1.tmp"), 8u);
}

TEST(Ending, UserEndsRemoveOurTemporaryFilesOnly) {
    struct Case {
        ScriptEvent::Type type;
        int signal;
        int status;
    };
    const Case cases[] = {{ScriptEvent::Type::CloseWindow, 0, 0},
                          {ScriptEvent::Type::Signal, SIGINT, 130},
                          {ScriptEvent::Type::Signal, SIGTERM, 143}};
    for (const Case& c : cases) {
        ScratchDirectory dir;
        { std::ofstream("users.tmp") << "keep"; }
        HeadlessConfig config;
        config.script = {{.at = 50 * Ms, .type = c.type, .signal = c.signal}};
        const int status = RunHeadless(config, [] {
            // The file is closed at once, so its removal cannot depend on an open handle. The
            // user's file has the same extension but was made outside the run, and must stay.
            Close(Create("kelvadra.tmp"));
            HostWaitUntil(1000 * Ms);
            // The event at 50 ms has to end the program inside the wait, without returning to it.
            ADD_FAILURE() << "the program went on after the user ended it";
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(testing_support::FilesIn(dir.path), std::vector<std::string>{"users.tmp"});
    }
}

// Started with standard descriptors closed (`kelvadra >&-`, `2>&-`), the run gets /dev/null on
// them before anything opens a file: a file or connection opened next takes a number of its own,
// never 0, 1 or 2, into which the console's mirror or a stderr line would go.
TEST(Ending, ClosedStandardDescriptorsBecomeDevNullFirst) {
    const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 1}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closings) {
        std::string named;
        for (int fd : closed) named += std::to_string(fd) + " ";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int fd : closed) close(fd);
            Start(0, nullptr);
            // The child's verdict is its status: which descriptor is not /dev/null, or where the
            // next file went.
            char target[64] = {};
            for (int fd = 0; fd <= 2; ++fd) {
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
                const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                if (wasClosed && (length < 0 || std::string(target, length) != "/dev/null"))
                    _exit(10 + fd);
            }
            const int next = open("/proc/self/exe", O_RDONLY);
            _exit(next > 2 ? 0 : 20 + next);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "closed " << named;
        const int verdict = WEXITSTATUS(status);
        EXPECT_EQ(verdict, 0) << "closed " << named
                              << (verdict >= 20 ? ": the next file took descriptor " +
                                                      std::to_string(verdict - 20)
                                  : verdict >= 10 ? ": descriptor " + std::to_string(verdict - 10) +
                                                        " is not /dev/null"
                                                  : "");
    }
}

TEST(Ending, FinalScreenIsPrintedOnlyWhenTheMirrorDidNotShowIt) {
    HeadlessConfig config;
    config.terminal = true;
    // A screen the console wrote is on the terminal already.
    EXPECT_EQ(RunHeadless(config,
                          [] {
                              ConsoleWrite("hello\r\n");
                              Exit(0);
                          }),
              0);
    EXPECT_EQ(CapturedOutput(), "hello\n");
    // A screen drawn straight into the text buffer is printed in colour.
    EXPECT_EQ(RunHeadless(config,
                          [] {
                              ConsoleWrite("x");
                              // A row takes 160 bytes, so this is the first cell of the second
                              // row. 0xDB is the full block. In the attribute 0x1E the 1 is the
                              // blue background, sent as 44, and the E the yellow foreground, sent
                              // as 93.
                              pc.text[160] = 0xDB;
                              pc.text[161] = 0x1E; // yellow on blue
                              Exit(0);
                          }),
              0);
    // The x comes twice: first from the mirror, whose open line is closed, then as the first row
    // of the final screen, since a screen that has to be printed is printed from its top.
    EXPECT_EQ(CapturedOutput(), "x\n\x1b[0;37;40mx\x1b[0m\n\x1b[0;93;44m█\x1b[0m\n");
}

} // namespace

namespace {

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A PNG has an 8-byte signature, then a 4-byte length and the name IHDR, so the width is at
    // byte 16 and the height at 20. The array starts as zeros, so a missing file fails the check
    // for "PNG" instead of giving chance numbers.
    std::array<unsigned char, 24> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    // PNG numbers are big-endian: the bytes 0, 0, 2, 0xD0 make 2 * 256 + 208 = 720.
    const auto be32 = [&](int at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
               std::uint32_t{head[at + 2]} << 8 | head[at + 3];
    };
    EXPECT_EQ(std::string(head.begin() + 1, head.begin() + 4), "PNG");
    return {be32(16), be32(20)};
}

TEST(Screenshot, SavesWhatTheScreenShowsInEitherMode) {
    ScratchDirectory dir;
    RunHeadless({}, [] {
        ConsoleWrite("text");
        SaveScreenPng("text.png");
        SetMode(GraphicsMode);
        SaveScreenPng("frame.png");
    });
    // 80 columns of 9 pixels by 25 rows of 16 give 720 by 400. The graphics frame is saved at its
    // own 320 by 200, without scaling.
    EXPECT_EQ(PngSize("text.png"), std::make_pair(720u, 400u));
    EXPECT_EQ(PngSize("frame.png"), std::make_pair(320u, 200u));
    EXPECT_EQ(testing_support::FilesIn(dir.path),
              (std::vector<std::string>{"frame.png", "text.png"}));
}

// A script that goes on by itself: each screen handed over at its event's time (none kept),
// the next capture scheduled from there, and a key scheduled from a stage the run announces.
TEST(Script, GoesOnFromEachScreenAndFromAStage) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> seen; // time, top-left pixel
    HeadlessConfig config;
    config.script = {CaptureScreen(0)};
    config.onCapture = [&](const Picture& picture) {
        seen.emplace_back(VirtualNow(), picture.pixels.at(0));
        // Each capture asks for the next one 10 ms on and the fifth asks for none, which gives 0,
        // 10, 20, 30 and 40 ms.
        if (seen.size() < 5) ScheduleEvents({CaptureScreen(VirtualNow() + 10 * Ms)});
    };
    config.onStage = [](std::string_view stage) {
        // The stage is reached at 15 ms, so the key falls due at 20 ms, the same moment as the
        // third capture.
        if (stage == "ready") ScheduleEvents(PressKey(VirtualNow() + 5 * Ms, hid::A));
    };
    OnPlatform(
        [] {
            SetMode(GraphicsMode);
            HostWaitUntil(15 * Ms);
            ReachedStage("ready");
            while (!KeystrokeWaiting()) HostWaitForInput();
            // The key came at 20 ms, after that moment's screen, which was due first.
            EXPECT_EQ(VirtualNow(), 20 * Ms);
            // The mode set left all pixels in colour 0, so turning that register white changes the
            // whole picture without a write to video memory. The captures from 30 ms on see it.
            pc.dac[0] = pc.dac[1] = pc.dac[2] = 63;
            // Waiting well past 40 ms leaves time for a sixth capture to show up if one were
            // wrongly scheduled.
            HostWaitUntil(100 * Ms);
        },
        config);
    const std::vector<std::pair<std::int64_t, std::uint32_t>> expected = {{0, 0xFF000000},
                                                                          {10 * Ms, 0xFF000000},
                                                                          {20 * Ms, 0xFF000000},
                                                                          {30 * Ms, 0xFFFFFFFF},
                                                                          {40 * Ms, 0xFFFFFFFF}};
    EXPECT_EQ(seen, expected);
    // Screens given to onCapture are not stored as well.
    EXPECT_TRUE(CapturedScreens().empty());
}

} // namespace

namespace {

TEST(Files, ARunEndedMidOperationGivesItsHandlesBackAtTheNextStart) {
    ScratchDirectory dir;
    const auto openHandles = [] {
        // Listing the directory opens a handle of its own, but it does so in both counts and
        // cancels out.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    RunHeadless({}, [] {}); // a first start, so that lazily opened host handles are counted
    const auto before = openHandles();
    for (int i = 0; i < 20; ++i) {
        RunHeadless({}, [] {
            OpenRead("/proc/self/exe");
            Create("left-open.tmp");
            Exit(3);
        });
    }
    // Handles left open by a run are closed when the next one starts, so the twentieth run needs
    // this empty one after it before the count can be back where it was.
    RunHeadless({}, [] {});
    EXPECT_EQ(openHandles(), before);
}

} // namespace
