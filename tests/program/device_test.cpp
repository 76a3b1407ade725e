// The sound device set-up: detection alone, or the six list dialogs of "/MC" and what their
// answers make of the sound system.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "program/main/state.h"
#include "program/sound/device.h"
#include "program/sound/playback.h"
#include "program/sound/system.h"
#include "program/textui/dialog.h"
#include "program/textui/textui.h"
#include "program/textui/windows.h"
#include "tests/harness.h"

using namespace platform;
using testing_support::AttributeAt;
using testing_support::ScreenRow;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
using Keys = std::vector<std::uint16_t>;

const Env Sb10 = {{"BLASTER", "A240 I7 D3 T1"}};
const Env Sb20 = {{"BLASTER", "A220 I5 D1 T3"}};
const Env SbPro = {{"BLASTER", "A260 I10 D0 T4"}};
const Env Gus = {{"ULTRASND", "250,6,6,11,11"}};

constexpr std::uint16_t Down = hid::Down, Up = hid::Up, Enter = hid::Enter, Esc = hid::Esc;

// Keys from 50 ms on, 50 ms apart; a run whose keys are used up stalls inside the open dialog,
// which is then still on the screen.
int RunSetUp(
    const std::vector<std::string>& args, const Env& env, const Keys& keys, bool audio = true,
    bool captureAudio = false, const std::function<void()>& after = [] {}) {
    // The program's state is global and outlives a run. Without the reset, a case would start with
    // the answers and devices of the one before it.
    program::ResetState();
    HeadlessConfig config;
    config.args = args;
    config.environment = env;
    config.audioAvailable = audio;
    config.captureAudio = captureAudio;
    std::int64_t at = 50 * Ms;
    for (const std::uint16_t key : keys) {
        // One key press is several script events, and all of them are added before the time moves
        // on to the next key.
        for (const ScriptEvent& e : PressKey(at, key)) config.script.push_back(e);
        at += 50 * Ms;
    }
    // `after` runs only when the set-up returns. Esc in a dialog or a failed sound start ends the
    // run earlier with its own status, so Exit(0) marks a completed set-up.
    return RunHeadless(config, [&] {
        sound::InitSoundDevice();
        after();
        Exit(0);
    });
}

// `keys` is a copy, so shared lists such as FiveEnters stay unchanged and calls can be nested.
Keys Then(Keys keys, const Keys& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}
// The answers to the five dialogs after the card list: port, IRQ, DMA, mixing rate and output
// mode. One more Enter in front of them takes the card too.
const Keys FiveEnters = {Enter, Enter, Enter, Enter, Enter};

// The list the screen shows: its title, its rows and the row the bar is on (0: none).
struct ShownList {
    std::string title;
    std::vector<std::string> rows;
    int bar = 0;
};

std::string Trimmed(std::string text) {
    // For a text of blanks alone, find_last_not_of returns npos; npos + 1 wraps to 0 and the whole
    // text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A centred dialog of `count` rows at column `left`, on the 25-row screen.
ShownList ReadList(int left, int width, int count) {
    // The dialog's height depends on its number of rows, and so does its top. With 10 rows the top
    // is 12 - 6 = 6, the title is in row 7 and the items are in rows 9 to 18. A wrong `count`
    // reads the wrong rows.
    const int top = 12 - (count + 2) / 2;
    const int base = top + 2;
    ShownList list;
    list.title = Trimmed(ScreenRow(top + 1).substr(static_cast<std::size_t>(left + 1),
                                                   static_cast<std::size_t>(width - 3)));
    for (int i = 1; i <= count; ++i) {
        list.rows.push_back(Trimmed(ScreenRow(base + i).substr(
            static_cast<std::size_t>(left + 1), static_cast<std::size_t>(width - 3))));
        // The bar is recognised by attribute 15 at both ends of the row, so a bar that does not
        // span the full width is not found and `bar` stays 0.
        if (AttributeAt(base + i, left + 1) == 15 && AttributeAt(base + i, left + width - 2) == 15)
            list.bar = i;
    }
    return list;
}

// The rows go device by device: row 1 is device 0, rows 2 to 4 device 1, row 5 device 2 and rows 6
// to 10 device 3. Within a device the card types count from 1, so row 8 is device 3 with type 3.
// The bar wraps at both ends: Down from row 10 leads to row 1.
const std::vector<std::string> CardRows = {
    "Gravis UltraSound (GF1 hardware mixing)",
    "Pro Audio Spectrum",
    "Pro Audio Spectrum plus",
    "Pro Audio Spectrum 16",
    "Windows Sound System (Crystal/Analog CODEC)",
    "Sound Blaster 1.0 or clone (DSP v1.xx)",
    "Sound Blaster 1.5 (DSP v2.00)",
    "Sound Blaster 2.0 (DSP v2.01)",
    "Sound Blaster Pro (DSP v3.xx)",
    "Sound Blaster 16 (DSP v4.00+)",
};
const std::vector<std::string> BlasterPorts = {"0210h", "0220h", "0230h",
                                               "0240h", "0250h", "0260h"};

TEST(DeviceChoice, TheSwitchIsSlashMcFirstOrSecondInAnyCase) {
    struct Case {
        // The cases cover both places where the switch counts, the third place where it does not,
        // and near misses: a longer word, a shorter one and a missing or different first
        // character.
        std::vector<std::string> args;
        bool dialogs;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"/MC"}, true},         {{"/mc"}, true},          {{"/mC"}, true},
        {{"/kb", "/mc"}, true},  {{"/mc", "/kb"}, true},   {{"x", "/Mc"}, true},
        {{}, false},             {{"/MCX"}, false},        {{"/M"}, false},
        {{"-MC"}, false},        {{"MC"}, false},          {{"a", "b", "/MC"}, false},
        {{"/kb"}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string what = c.args.empty() ? "(none)" : c.args[0] + " ...";
        // Esc ends a dialog chain with code 10; without one the key is never read.
        EXPECT_EQ(RunSetUp(c.args, {}, {Esc}), c.dialogs ? 10 : 0) << what;
        // Without dialogs the sound starts from what was detected, here device 3 at 44100 Hz.
        // SoundSettings is filled by the dialogs alone, so its port still has the -1 that means no
        // choice.
        if (!c.dialogs) {
            EXPECT_EQ(SoundSettings.Port, -1) << what << ": detection's settings only";
            EXPECT_EQ(ActiveOutputFormat().rate, 44100) << what;
            EXPECT_EQ(sound::playback.ActiveDevice, 3) << what;
        }
    }
}

// What each open dialog shows: reached with the keys, read while it waits for the next one.
TEST(DeviceChoice, EachDialogShowsItsListWithTheBarOnThePreselection) {
    struct Case {
        const char* what;
        Env env;
        Keys keys;
        // The place of the dialog under test, as ReadList needs it: the card list is at column 15
        // and 50 wide, the five others at column 20 and 40 wide.
        int left, width;
        ShownList shown;
    };
    const std::vector<std::string> irqs = {"IRQ2", "IRQ3",  "IRQ4",  "IRQ5",  "IRQ7",
                                           "IRQ9", "IRQ10", "IRQ11", "IRQ12", "IRQ15"};
    const std::vector<std::string> dmas = {"DMA0", "DMA1", "DMA3", "DMA5", "DMA6", "DMA7"};
    const std::vector<std::string> rates = {" 8000 Hz", "11025 Hz", "16000 Hz", "22050 Hz",
                                            "32000 Hz", "38000 Hz", "44100 Hz"};
    // A mode mask is a sum of 1 for mono, 2 for stereo, 4 for 8 bits and 8 for 16 bits. 15 offers
    // all four modes, 11 (8 + 2 + 1) the two 16-bit ones, 7 (4 + 2 + 1) the two 8-bit ones and 5
    // (4 + 1) only 8-bit mono. The bar opens on 16-bit mono where that is offered, else on 8-bit
    // mono.
    const std::vector<std::string> allModes = {" 8-bit Mono", " 8-bit Stereo", "16-bit Mono",
                                               "16-bit Stereo"};
    // Answers card, port, IRQ and DMA, which leaves the rate dialog open. One more Enter opens the
    // mode dialog. Keys that move the bar in the card list go in front.
    const Keys toMode = {Enter, Enter, Enter, Enter};
    // clang-format off
    const std::vector<Case> cases = {
        {"card, SB16 by default", {}, {}, 15, 50, {"Choose sound card!", CardRows, 10}},
        {"card, BLASTER T1", Sb10, {}, 15, 50, {"Choose sound card!", CardRows, 6}},
        {"card, BLASTER T3", Sb20, {}, 15, 50, {"Choose sound card!", CardRows, 8}},
        {"card, BLASTER T4", SbPro, {}, 15, 50, {"Choose sound card!", CardRows, 9}},
        {"card, ULTRASND", Gus, {}, 15, 50, {"Choose sound card!", CardRows, 1}},
        {"port, same device", {}, {Enter}, 20, 40, {"Select Port", BlasterPorts, 2}},
        {"port, same device, BLASTER A240", Sb10, {Down, Down, Down, Down, Enter}, 20, 40,
         {"Select Port", BlasterPorts, 4}},
        {"port, another device", {}, {Down, Enter}, 20, 40,
         {"Select Port", {"0210h", "0220h", "0230h", "0240h", "0250h", "0260h"}, 1}},
        {"port, the Pro Audio Spectrum", {}, {Down, Down, Enter}, 20, 40,
         {"Select Port", {"0388h", "0384h", "038Ch", "0288h"}, 1}},
        {"port, the Windows Sound System", {}, {Up, Up, Up, Up, Up, Enter}, 20, 40,
         {"Select Port", {"0530h", "0604h", "0E80h", "0F40h"}, 1}},
        {"port, ULTRASND", Gus, {Enter}, 20, 40, {"Select Port", BlasterPorts, 5}},
        {"IRQ, same device", {}, {Enter, Enter}, 20, 40, {"Select IRQ Number", irqs, 4}},
        {"IRQ, ULTRASND", Gus, {Enter, Enter}, 20, 40, {"Select IRQ Number", irqs, 8}},
        {"IRQ, another device", Gus, {Up, Enter, Enter}, 20, 40, {"Select IRQ Number", irqs, 1}},
        {"DMA, same device", {}, {Enter, Enter, Enter}, 20, 40, {"Select DMA Number", dmas, 2}},
        {"DMA, BLASTER D0", SbPro, {Enter, Enter, Enter}, 20, 40, {"Select DMA Number", dmas, 1}},
        {"DMA, ULTRASND", Gus, {Enter, Enter, Enter}, 20, 40, {"Select DMA Number", dmas, 5}},
        {"DMA, another device", Sb10, {Up, Enter, Enter, Enter}, 20, 40,
         {"Select DMA Number", dmas, 1}},
        {"rate", Sb10, {Enter, Enter, Enter, Enter}, 20, 40, {"Select Mixing Rate", rates, 7}},
        {"mode, mask 15", {}, Then(toMode, {Enter}), 20, 40,
         {"Select Output Mode", allModes, 3}},
        {"mode, mask 11", Gus, Then(toMode, {Enter}), 20, 40,
         {"Select Output Mode", {"16-bit Mono", "16-bit Stereo"}, 1}},
        {"mode, mask 7", SbPro, Then(toMode, {Enter}), 20, 40,
         {"Select Output Mode", {" 8-bit Mono", " 8-bit Stereo"}, 1}},
        {"mode, the PAS: never detected, its record keeps 15", {},
         Then({Down, Down}, Then(toMode, {Enter})), 20, 40,
         {"Select Output Mode", allModes, 3}},
        {"mode, mask 5", Sb10, Then(toMode, {Enter}), 20, 40,
         {"Select Output Mode", {" 8-bit Mono"}, 1}},
        // The record's mask is the detected card's, whichever card of the device is chosen.
        {"mode, SB 1.0 chosen on an SB16", {}, Then({Up, Up, Up, Up}, Then(toMode, {Enter})),
         20, 40, {"Select Output Mode", allModes, 3}},
        {"mode, SB16 chosen on an SB 1.0", Sb10, Then({Down, Down, Down, Down},
                                                      Then(toMode, {Enter})),
         20, 40, {"Select Output Mode", {" 8-bit Mono"}, 1}},
        {"mode, SB16 chosen on an SB Pro", SbPro, Then({Down}, Then(toMode, {Enter})), 20, 40,
         {"Select Output Mode", {" 8-bit Mono", " 8-bit Stereo"}, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The stalled status proves that a dialog was still waiting when the keys ran out. Only
        // then does the screen show the list that is read next.
        EXPECT_EQ(RunSetUp({"/MC"}, c.env, c.keys), StatusStalled) << c.what;
        const ShownList shown = ReadList(c.left, c.width, static_cast<int>(c.shown.rows.size()));
        EXPECT_EQ(shown.title, c.shown.title) << c.what;
        EXPECT_EQ(shown.rows, c.shown.rows) << c.what;
        EXPECT_EQ(shown.bar, c.shown.bar) << c.what;
        const int top = 12 - (static_cast<int>(c.shown.rows.size()) + 2) / 2;
        EXPECT_EQ(AttributeAt(top, c.left), 30) << c.what << ": frame";
        EXPECT_EQ(AttributeAt(top + 1, c.left + 2), 31) << c.what << ": title";
        // Picks a row without the bar to test the items' plain attribute. A list of one row has
        // none, hence the size check below.
        const int other = shown.bar == 1 ? 2 : 1;
        if (c.shown.rows.size() > 1) {
            EXPECT_EQ(AttributeAt(top + 2 + other, c.left + 2), 23) << c.what << ": items";
        }
    }
}

// Enter in every dialog takes the preselections; the answers reach the sound system.
TEST(DeviceChoice, TheAnswersAreWhatTheSoundSystemStartsWith) {
    struct Case {
        const char* what;
        Env env;
        Keys keys;
        bool audio;
        int status;
        // The values are device, port, IRQ, DMA, card type, rate and output mode. The mode uses
        // the numbers of the mask, so 9 is 16-bit mono and 6 is 8-bit stereo. In the Pro Audio
        // Spectrum plus case, three Downs wrap from row 10 to row 3, Down takes port 0384h, three
        // Ups go from 44100 to 22050 Hz, and Up goes from 16-bit mono to 8-bit stereo.
        SoundSettingsRecord settings;
        OutputFormat format;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"SB16 by default", {}, Then({Enter}, FiveEnters), true, 0,
         {3, 0x220, 5, 1, 5, 44100, 9}, {44100, 16, 1}},
        {"BLASTER T1", Sb10, Then({Enter}, FiveEnters), true, 0,
         {3, 0x240, 7, 3, 1, 44100, 5}, {44100, 8, 1}},
        {"BLASTER T4", SbPro, Then({Enter}, FiveEnters), true, 0,
         {3, 0x260, 10, 0, 4, 44100, 5}, {44100, 8, 1}},
        {"ULTRASND", Gus, Then({Enter}, FiveEnters), true, 0,
         {0, 0x250, 11, 6, 1, 44100, 9}, {44100, 16, 1}},
        {"the UltraSound on an SB16: row 1 of each", {}, Then({Down}, Then({Enter}, FiveEnters)),
         true, 0, {0, 0x210, 2, 0, 1, 44100, 9}, {44100, 16, 1}},
        {"the PAS plus: 8-bit stereo at 22050", {}, {Down, Down, Down, Enter, Down, Enter, Enter,
                                                     Enter, Up, Up, Up, Enter, Up, Enter},
         true, 0, {1, 0x384, 2, 0, 2, 22050, 6}, {22050, 8, 2}},
        {"WSS, last rows: 16-bit stereo", {}, {Up, Up, Up, Up, Up, Enter, Up, Enter, Up, Enter, Up,
                                               Enter, Enter, Down, Enter},
         true, 0, {2, 0xF40, 15, 7, 1, 44100, 10}, {44100, 16, 2}},
        // The list offers the detected SB16's modes; the start mixes as the chosen card can.
        {"SB 1.0 on an SB16, 16-bit mono asked: 8-bit mono", {},
         Then({Up, Up, Up, Up, Enter}, FiveEnters), true, 0, {3, 0x220, 5, 1, 1, 44100, 9},
         {44100, 8, 1}},
        {"no audio: nothing preselected, the start fails", {}, Then({Enter}, FiveEnters), false,
         23, {0, 0x210, 2, 0, 1, 44100, 9}, {0, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(RunSetUp({"/MC"}, c.env, c.keys, c.audio), c.status) << c.what;
        // The settings keep what was answered, even if the start fails or the card cannot do it.
        // The format compared further down is what really runs, so the two may differ: mode 9 with
        // 8 bits for the Sound Blaster 1.0.
        const SoundSettingsRecord& s = SoundSettings;
        EXPECT_EQ(s.DeviceNumber, c.settings.DeviceNumber) << c.what;
        EXPECT_EQ(s.CardType, c.settings.CardType) << c.what;
        EXPECT_EQ(s.Port, c.settings.Port) << c.what;
        EXPECT_EQ(s.Irq, c.settings.Irq) << c.what;
        EXPECT_EQ(s.Dma, c.settings.Dma) << c.what;
        EXPECT_EQ(s.MixRate, c.settings.MixRate) << c.what;
        EXPECT_EQ(s.OutputMode, c.settings.OutputMode) << c.what;
        const OutputFormat f = ActiveOutputFormat();
        EXPECT_EQ(f.rate, c.format.rate) << c.what;
        EXPECT_EQ(f.bits, c.format.bits) << c.what;
        EXPECT_EQ(f.channels, c.format.channels) << c.what;
        // After a failed start there is no active device to compare. After a good one, the chosen
        // device's record must hold the answers too, not just SoundSettings.
        if (c.status == 0) {
            EXPECT_EQ(sound::playback.ActiveDevice, c.settings.DeviceNumber) << c.what;
            const SoundDevice& record = SoundDevices[static_cast<std::size_t>(s.DeviceNumber)];
            EXPECT_EQ(record.Port, c.settings.Port) << c.what;
            EXPECT_EQ(record.Irq, c.settings.Irq) << c.what;
            EXPECT_EQ(record.Dma, c.settings.Dma) << c.what;
            EXPECT_EQ(record.CardType, c.settings.CardType) << c.what;
        }
    }
}

TEST(DeviceChoice, EscInAnyDialogEndsWithCode10BeforeTheSoundStarts) {
    for (std::size_t step = 1; step <= 6; ++step) {
        // The parentheses matter: they make step - 1 copies of Enter, where braces would mean a
        // list of two values. Step 1 gives no Enter, so Esc meets the card list; step 6 gives
        // five, and Esc meets the mode list.
        Keys keys(step - 1, Enter);
        keys.push_back(Esc);
        EXPECT_EQ(RunSetUp({"/MC"}, {}, keys), 10) << "step " << step;
        // Rate 0 means that no output was opened. This holds even for step 6, where five of the
        // six answers had already been given.
        EXPECT_EQ(ActiveOutputFormat().rate, 0) << "step " << step;
        EXPECT_EQ(SoundSettings.OutputMode, 0) << "step " << step << ": never answered";
        EXPECT_EQ(textui::windows.WindowDepth, 0)
            << "step " << step << ": the dialog closed its window";
    }
}

// A Sound Blaster 1.0 at 0220h, IRQ 5, DMA 1, 8000 Hz, 8-bit mono: the host output is exactly
// that, a byte per frame at 8 kHz (silence is 80h in unsigned 8 bits).
TEST(DeviceChoice, AChosenSoundBlaster10PlaysEightKilohertzEightBitMono) {
    // Four Ups go from row 10 to row 6, the Sound Blaster 1.0, and the next Enters take its port,
    // IRQ and DMA. Down wraps the rate from row 7 to row 1, 8000 Hz, and two Ups move the mode
    // from row 3 to row 1, 8-bit mono.
    const Keys keys = {Up, Up, Up, Up, Enter, Enter, Enter, Enter, Down, Enter, Up, Up, Enter};
    std::size_t rendered = 0;
    bool silent = false;
    EXPECT_EQ(RunSetUp({"/kb", "/mc"}, {}, keys, true, true,
                       [&] {
                           // Only the bytes added during the delay are counted, because the output
                           // may already have rendered some. The silence test below looks at the
                           // whole capture instead.
                           const std::size_t before = CapturedAudio().size();
                           textui::DelayMs(1000);
                           rendered = CapturedAudio().size() - before;
                           silent = std::all_of(CapturedAudio().begin(), CapturedAudio().end(),
                                                [](std::uint8_t b) { return b == 0x80; });
                       }),
              0);
    const SoundSettingsRecord& s = SoundSettings;
    EXPECT_EQ(s.DeviceNumber, 3);
    EXPECT_EQ(s.CardType, 1);
    EXPECT_EQ(s.Port, 0x220);
    EXPECT_EQ(s.Irq, 5);
    EXPECT_EQ(s.Dma, 1);
    EXPECT_EQ(s.MixRate, 8000);
    EXPECT_EQ(s.OutputMode, 5);
    // The mode list was still built from the detected card's mask, 15. Once the sound has started,
    // the record has the chosen card's own mask, 5.
    EXPECT_EQ(SoundDevices[3].ModeMask, 5);
    EXPECT_EQ(sound::playback.ActiveDevice, 3);
    const OutputFormat f = ActiveOutputFormat();
    EXPECT_EQ(f.rate, 8000);
    EXPECT_EQ(f.bits, 8);
    EXPECT_EQ(f.channels, 1);
    // The expected value is 7988.8, so counts from 7987 to 7990 pass. This also guards the silence
    // check, which would be true for an empty capture.
    EXPECT_NEAR(static_cast<double>(rendered), 8000 * 0.9986, 2) << "bytes in one second";
    EXPECT_TRUE(silent);
}

TEST(DeviceChoice, ListHelpers) {
    // Old values are put in first, so that the checks below see the clearing and not a state that
    // was empty anyway.
    textui::dialog.ChoiceItems.fill("old");
    textui::dialog.DialogChoice = 9;
    sound::ClearChoiceItems();
    for (const std::string& item : textui::dialog.ChoiceItems) EXPECT_TRUE(item.empty());
    EXPECT_EQ(textui::dialog.DialogChoice, 1);

    // Longer than the 255 characters that CStringToText keeps. The "GUS" case is built with its
    // length of 7, so that the zero byte becomes part of the string and the conversion has to stop
    // there.
    const std::string longName(300, 'x');
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"Sound Blaster", "Sound Blaster"},
        {std::string("GUS\0MAX", 7), "GUS"},
        {"", ""},
        {longName, std::string(255, 'x')},
    };
    // clang-format on
    for (const auto& [text, expected] : texts)
        EXPECT_EQ(sound::CStringToText(text.c_str()), expected);
}

// A card name longer than a list entry is cut to its 45 characters.
TEST(DeviceChoice, ALongCardNameIsCutToTheEntryLength) {
    program::ResetState();
    EXPECT_EQ(RunHeadless({},
                          [] {
                              sound::SetSoundDefaults();
                              sound::DetectSoundCard();
                              // The name is changed after the defaults and the detection, right
                              // before the list is built from it. There are no keys, so the run
                              // stalls with the card list on the screen.
                              SoundDevices[0].CardNames[0] = std::string(47, 'G');
                              sound::ChooseSoundDevice();
                          }),
              StatusStalled);
    // ReadList looks at 47 columns for a width of 50, so an uncut name of 47 letters would show
    // more than the 45 expected.
    EXPECT_EQ(ReadList(15, 50, 10).rows[0], std::string(45, 'G'));
}

// Port, IRQ and DMA open on row 1 for a device other than the detected one, even when its record
// holds values that the lists have.
TEST(DeviceChoice, AnotherDevicesRecordValuesDoNotPreselect) {
    program::ResetState();
    HeadlessConfig config;
    std::int64_t at = 50 * Ms;
    // Down wraps from the detected Sound Blaster 16 in row 10 to the UltraSound in row 1, which is
    // device 0. The six Enters then take whatever each dialog opens on.
    for (const std::uint16_t key : Then({Down}, Then({Enter}, FiveEnters))) {
        for (const ScriptEvent& e : PressKey(at, key)) config.script.push_back(e);
        at += 50 * Ms;
    }
    EXPECT_EQ(RunHeadless(config,
                          [] {
                              sound::SetSoundDefaults();
                              sound::DetectSoundCard();
                              // These values are in the lists: port 0240h is row 4, IRQ 7 row 5
                              // and DMA 5 row 4. If the record decided the preselection, the
                              // Enters would return them instead of the first rows: 0210h, IRQ 2
                              // and DMA 0.
                              SoundDevices[0].Port = 0x240;
                              SoundDevices[0].Irq = 7;
                              SoundDevices[0].Dma = 5;
                              sound::ChooseSoundDevice();
                              Exit(0);
                          }),
              0);
    // Makes sure that a device other than the detected one was really chosen; otherwise the three
    // checks below would prove nothing about it.
    EXPECT_EQ(SoundSettings.DeviceNumber, 0);
    EXPECT_EQ(SoundSettings.Port, 0x210);
    EXPECT_EQ(SoundSettings.Irq, 2);
    EXPECT_EQ(SoundSettings.Dma, 0);
}

} // namespace
