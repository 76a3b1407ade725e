// The PC model's services: video BIOS, keyboard BIOS, timer, mouse driver, machine answers and
// the exit routine. The backend behind host.h supplies the clock, the waiting and the display.
#include "platform/pc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/model/host.h"
#include "platform/model/internal.h"

namespace platform {

Pc pc;

namespace {

// The timer chip divides 1,193,182 Hz by 65,536; a delay step is one fifty-fifth of a tick.
constexpr std::int64_t PitHz = 1193182;
constexpr std::int64_t TickDivisor = 65536;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t DelayStepNs = NsPerSecond * TickDivisor / PitHz / 55;
// Work of the program's own between two delays longer than this (loading a picture, waiting for
// a key) starts the schedule afresh; inside a scene the delays follow one another closely.
constexpr std::int64_t DelayCatchUpNs = 20 * DelayStepNs;
// A wait that ended this late was not a slow frame but a stopped process (a debugger, SIGSTOP, a
// suspended VM): the time lost is not raced through afterwards.
constexpr std::int64_t DelayStallNs = NsPerSecond;

struct Runtime {
    int argc = 0;
    char** argv = nullptr;
    std::int64_t delayDeadline = 0;
    std::uint32_t startTick = 0;
    std::uint32_t ticksPerDay = 0;
    std::int64_t lastDelayEnd = 0; // when the last delay returned
    bool sceneBegins = false;      // a mode set since the last delay
};
Runtime runtime;

// The VGA BIOS's default 256-colour table for mode 13h: the 16 text colours, a grey ramp, then
// 24-hue rings at three intensities and three saturations, then 8 blacks.
void LoadGraphicsDac() {
    // clang-format off
    static constexpr std::uint8_t Grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45,
                                              50, 56, 63};
    // Per intensity and saturation: the low value and the rising ramp to the high value.
    static constexpr std::uint8_t Ramps[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    // clang-format on
    std::size_t i = 0;
    auto put = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        pc.dac[i * 3] = r;
        pc.dac[i * 3 + 1] = g;
        pc.dac[i * 3 + 2] = b;
        ++i;
    };
    for (int c = 0; c < 16; ++c) {
        auto level = [&](int bit) { return static_cast<std::uint8_t>((c >> bit & 1) ? 42 : 0); };
        std::uint8_t bright = (c & 8) ? 21 : 0;
        std::uint8_t r = static_cast<std::uint8_t>(level(2) + bright);
        std::uint8_t g = static_cast<std::uint8_t>(level(1) + bright);
        std::uint8_t b = static_cast<std::uint8_t>(level(0) + bright);
        if (c == 6) g = 21; // brown, not dark yellow
        put(r, g, b);
    }
    for (std::uint8_t v : Grey) put(v, v, v);
    for (const auto& ramp : Ramps) {
        const std::uint8_t lo = ramp[0], hi = ramp[4];
        // Blue to magenta to red to yellow to green to cyan and back towards blue.
        for (int s = 0; s < 4; ++s) put(ramp[s], lo, hi);
        for (int s = 4; s > 0; --s) put(hi, lo, ramp[s]);
        for (int s = 0; s < 4; ++s) put(hi, ramp[s], lo);
        for (int s = 4; s > 0; --s) put(ramp[s], hi, lo);
        for (int s = 0; s < 4; ++s) put(lo, hi, ramp[s]);
        for (int s = 4; s > 0; --s) put(lo, ramp[s], hi);
    }
    while (i < 256) put(0, 0, 0);
}

// Mode 3 loads the EGA's 64 colours (rgbRGB bits); the attribute controller picks 16 of them.
void LoadTextDac() {
    pc.dac.fill(0);
    for (int c = 0; c < 64; ++c) {
        auto level = [&](int high, int low) {
            return static_cast<std::uint8_t>(((c >> high & 1) ? 42 : 0) +
                                             ((c >> low & 1) ? 21 : 0));
        };
        pc.dac[c * 3] = level(2, 5);
        pc.dac[c * 3 + 1] = level(1, 4);
        pc.dac[c * 3 + 2] = level(0, 3);
    }
}

} // namespace

void Start(int argc, char** argv) {
    OpenClosedStandardStreams();
    pc = Pc{};
    ResetFiles();
    ResetConsole();
    ResetKeyboard();
    HostStart();
    const MachineAnswers answers = HostMachine();
    runtime = Runtime{argc, argv, 0, answers.startTick, answers.ticksPerDay};
    pc.mouse.present = answers.mousePresent;
    SetMode(TextMode);
}

void ReachedStage(std::string_view stage) {
    HostStageReached(stage);
}

void SetWindowTitle(std::string_view title) {
    std::string utf8;
    for (char c : title) utf8 += Cp437ToUtf8(static_cast<std::uint8_t>(c));
    HostSetTitle(utf8);
}

void ExplainFailure(Cause cause) {
    std::string why;
    switch (cause) {
    case Cause::LastFileStep: why = LastFileFailure(); break;
    case Cause::Display: why = HostDisplayProblem(); break;
    case Cause::Audio: why = HostAudioProblem(); break;
    case Cause::DiskSpace: {
        const std::string cwd = CurrentDirectory();
        why = "too little free space in " + (cwd.empty() ? "the current directory" : cwd) + ": " +
              std::to_string(DiskFree() / 1024) + " KB free for this user";
        break;
    }
    }
    if (!why.empty()) HostDiagnostic(why);
}

void Diagnostic(std::string_view line) {
    HostDiagnostic(line);
}

int ParamCount() {
    return runtime.argc > 0 ? runtime.argc - 1 : 0;
}

std::string ParamStr(int index) {
    if (index < 0 || index >= runtime.argc || runtime.argv == nullptr) return {};
    return runtime.argv[index];
}

[[noreturn]] void Exit(int status) {
    HostEndingBegins(status);
    // A failure path too: a stale file of ours in the user's directory helps no one.
    RemoveCreatedFiles();
    ConsoleEndLine();
    ConsoleFlush();
    HostStopAudio();
    HostEnd(status);
}

// --- video -------------------------------------------------------------------------------------

void SetMode(std::uint8_t mode) {
    // A graphics screen the host cannot show is a mode set that did not happen: the text
    // screen, its cursor and the mode byte stay as they were.
    if (mode == GraphicsMode && !HostShowsGraphics()) return;
    pc.bios.cursorRow = 0;
    pc.bios.cursorColumn = 0;
    pc.bios.rows = TextRows - 1;
    if (mode == GraphicsMode) {
        pc.video.fill(0);
        LoadGraphicsDac();
        pc.bios.mode = GraphicsMode;
    } else {
        for (std::size_t i = 0; i < TextBufferSize; i += 2) {
            pc.text[i] = ' ';
            pc.text[i + 1] = DefaultTextAttribute;
        }
        LoadTextDac();
        pc.bios.mode = TextMode;
    }
    ConsoleModeSet();
    HostModeChanged();
    runtime.sceneBegins = true;
}

std::uint8_t VideoRefreshControl() {
    return HostMachine().refreshControlAl;
}

void SetCursorPosition(std::uint8_t row, std::uint8_t column) {
    pc.bios.cursorRow = row;
    pc.bios.cursorColumn = column;
}

void WriteDac(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The DAC keeps six bits of each component.
    pc.dac[index * 3u] = red & 63;
    pc.dac[index * 3u + 1] = green & 63;
    pc.dac[index * 3u + 2] = blue & 63;
}

// --- keyboard ------------------------------------------------------------------------------------

void PushKeystroke(Keystroke key) {
    const auto next = static_cast<std::uint16_t>((pc.bios.kbdTail + 1) % KeyRingWords);
    if (next == pc.bios.kbdHead) return; // full: the BIOS beeps and drops it
    pc.bios.kbdRing[pc.bios.kbdTail] = key;
    pc.bios.kbdTail = next;
}

bool KeystrokeWaiting() {
    const std::uint16_t tail = pc.bios.kbdTail;
    const std::uint16_t head = pc.bios.kbdHead;
    return head != tail;
}

Keystroke ReadKeystroke() {
    while (!KeystrokeWaiting()) HostWaitForInput();
    const Keystroke key = pc.bios.kbdRing[pc.bios.kbdHead];
    pc.bios.kbdHead = static_cast<std::uint16_t>((pc.bios.kbdHead + 1) % KeyRingWords);
    return key;
}

void DiscardKeystrokes() {
    pc.bios.kbdHead = pc.bios.kbdTail;
    // A tap made between two looks is pending input as much as a keystroke is.
    pc.keyPressed.fill(false);
    pc.mouse.pressed = 0;
}

bool KeyWentDown(std::uint8_t makeCode) {
    const bool down = pc.port60 == makeCode || pc.keyPressed[makeCode];
    pc.keyPressed[makeCode] = false;
    return down;
}

// --- timer -------------------------------------------------------------------------------------

std::uint32_t TimerTicks() {
    // Split so that the product stays far inside 64 bits for any running time.
    const std::int64_t now = HostNow();
    const std::int64_t pit = now / NsPerSecond * PitHz + now % NsPerSecond * PitHz / NsPerSecond;
    std::int64_t ticks = runtime.startTick + pit / TickDivisor;
    if (runtime.ticksPerDay != 0) ticks %= runtime.ticksPerDay;
    pc.bios.ticks = static_cast<std::uint32_t>(ticks);
    return pc.bios.ticks;
}

void ResetDelay() {
    runtime.delayDeadline = HostNow();
    runtime.lastDelayEnd = runtime.delayDeadline;
}

void DelayStep() {
    DelaySteps(1);
}

void DelaySteps(std::uint32_t count) {
    if (count == 0) return;
    const std::int64_t now = HostNow();
    // Delays that follow one another keep one running deadline, however late the host's waits
    // made them (a present that takes longer than a step): the steps after a late one return at
    // once until the schedule is caught up, so a slow display costs frames, never time. Only
    // a new scene, the program's own pause between two delays, or a stopped process starts it
    // afresh: what one scene's last steps were behind is no reason to cut the next one's short.
    if (runtime.sceneBegins || now - runtime.lastDelayEnd > DelayCatchUpNs ||
        runtime.delayDeadline < now - DelayStallNs)
        runtime.delayDeadline = now;
    runtime.sceneBegins = false;
    // Steps with nothing in between are one wait: the host sleeps to their end (waking for
    // input and the display's frames) instead of once a millisecond.
    runtime.delayDeadline += static_cast<std::int64_t>(count) * DelayStepNs;
    HostWaitUntil(runtime.delayDeadline);
    runtime.lastDelayEnd = HostNow();
}

// --- mouse -------------------------------------------------------------------------------------

bool MouseReset() {
    if (!pc.mouse.present) return false;
    pc.mouse.showCount = -1;
    pc.mouse.column = 320;
    pc.mouse.row = 100;
    pc.mouse.pressed = 0;
    return true;
}

void MouseShow() {
    if (pc.mouse.showCount < 0) ++pc.mouse.showCount;
}

void MouseHide() {
    --pc.mouse.showCount;
}

void MousePoll(std::uint16_t& buttons, std::uint16_t& column, std::uint16_t& row) {
    if (!pc.mouse.present) {
        buttons = column = row = 0;
        return;
    }
    buttons = static_cast<std::uint16_t>(pc.mouse.buttons | pc.mouse.pressed);
    // A press not yet seen is read where it was made: a click on a song stays on it however
    // soon the pointer moves on.
    column = pc.mouse.pressed != 0 ? pc.mouse.pressedColumn : pc.mouse.column;
    row = pc.mouse.pressed != 0 ? pc.mouse.pressedRow : pc.mouse.row;
    pc.mouse.pressed = 0;
}

void HostMouseMoved(int frameX, int frameY) {
    pc.mouse.column = static_cast<std::uint16_t>(std::clamp(frameX, 0, FrameWidth - 1) * 2);
    pc.mouse.row = static_cast<std::uint16_t>(std::clamp(frameY, 0, FrameHeight - 1));
}

void HostMouseButtons(std::uint16_t buttons) {
    const auto now = static_cast<std::uint16_t>(buttons & 3);
    const auto pressing = static_cast<std::uint16_t>(now & ~pc.mouse.buttons);
    // The first press since the last poll is the one whose place a poll gives.
    if (pressing != 0 && pc.mouse.pressed == 0) {
        pc.mouse.pressedColumn = pc.mouse.column;
        pc.mouse.pressedRow = pc.mouse.row;
    }
    pc.mouse.pressed = static_cast<std::uint16_t>(pc.mouse.pressed | pressing);
    pc.mouse.buttons = now;
}

// --- machine -----------------------------------------------------------------------------------

std::uint16_t MultiplexInterrupt(std::uint16_t ax) {
    const MachineAnswers answers = HostMachine();
    if (ax == 0x1600) return static_cast<std::uint16_t>((ax & 0xFF00) | answers.windowsEnhancedAl);
    if (ax == 0x4B20) return answers.windowsSecondAx;
    return ax;
}

std::uint16_t ProcessorClass() {
    return HostMachine().processorClass;
}
std::uint8_t DosMajorVersion() {
    return HostMachine().dosMajor;
}
std::array<char, 8> EmsDeviceName() {
    return HostMachine().emsName;
}
std::uint16_t EmsFreePages() {
    return HostMachine().emsFreePages;
}
std::int32_t HeapFree() {
    return HostMachine().heapFree;
}
std::int32_t HeapLargestBlock() {
    return HostMachine().heapLargestBlock;
}
std::int64_t DiskFree() {
    return HostMachine().diskFree;
}

} // namespace platform
