// The headless twin of the SDL2 backend, for tests: a virtual clock (a wait advances it at
// once), scripted host input at virtual times, settable machine answers, file steps that fail
// on purpose, the console's output captured, and a PNG of what the screen shows. A run of the
// program ends in the exit routine, which hands the status back to the test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/output/render.h"

namespace platform {

constexpr std::int64_t Ms = 1'000'000; // virtual nanoseconds in a millisecond

struct ScriptEvent {
    enum class Type { KeyDown, KeyUp, MouseMove, MouseButtons, CloseWindow, Signal, Capture };
    std::int64_t at = 0;
    Type type = Type::KeyDown;
    std::uint16_t usage = 0; // HID usage of the key
    KeyMods mods{};
    int x = 0, y = 0; // frame pixel of the pointer
    std::uint16_t buttons = 0;
    int signal = 0;
};

// Convenience builders. A key press is a KeyDown and, 30 ms later, its KeyUp.
std::vector<ScriptEvent> PressKey(std::int64_t at, std::uint16_t usage, KeyMods mods = {});
ScriptEvent MoveMouse(std::int64_t at, int x, int y);
ScriptEvent SetButtons(std::int64_t at, std::uint16_t buttons);
// What the screen shows at that moment, kept for the test (CapturedScreens).
ScriptEvent CaptureScreen(std::int64_t at);

// HID usages of the keys tests use most.
namespace hid {
constexpr std::uint16_t A = 4, K = 14, B = 5, Enter = 40, Esc = 41, Backspace = 42, Tab = 43,
                        Space = 44, Digit1 = 30, Slash = 56, F1 = 58, F10 = 67, F11 = 68, F12 = 69,
                        Insert = 73, Home = 74, PageUp = 75, Delete = 76, End = 77, PageDown = 78,
                        Right = 79, Left = 80, Down = 81, Up = 82, Keypad1 = 89, LeftShift = 225,
                        LeftAlt = 226;
}

struct FileFault {
    FileStep step = FileStep::Open;
    int nth = 1;   // the nth step of this kind in the run fails
    int error = 5; // errno to report (EIO)
};

struct HeadlessConfig {
    std::vector<std::string> args; // the parameters after the program's name
    MachineAnswers machine = DefaultMachine();
    bool showsGraphics = true; // the window would show mode 13h
    bool terminal = false;     // standard output is a terminal: the final screen is printed
    std::vector<ScriptEvent> script;
    std::vector<FileFault> faults;
    std::int64_t fileStepNs = 0; // virtual time a file step takes...
    int timedFileSteps = 0;      // ...for the first this many steps of the run (0: all of them)
    std::string ownPath;         // the program's own file; empty: this process's
    std::int64_t timeLimitNs = 600'000 * Ms; // ten minutes: no run of the program takes longer
    // A wait with time left ends no sooner than this after it began, as one that presents a
    // frame on a slow display does (0: waits end at their deadlines).
    std::int64_t slowWaitNs = 0;
    // The host has an audio output that opens (detection finds a card; the output opens).
    bool audioAvailable = true;
    // The user's environment as the platform sees it (BLASTER, ULTRASND; KELVADRA_CAPTURE_DIR,
    // XDG_CONFIG_HOME and HOME for screenshots); the process's own environment is never read.
    std::vector<std::pair<std::string, std::string>> environment;
    // The real-time clock at virtual time 0, in seconds since the epoch (what screenshots are
    // named by); negative: the host's clock as the run starts.
    std::int64_t wallClockStart = -1;
    // Keep every byte rendered since the output opened, for CapturedAudio.
    bool captureAudio = false;
    // Given each Capture event's screen, at the event's time, in place of keeping it for
    // CapturedScreens: a run of minutes at a video's frame rate is too many screens to hold.
    std::function<void(const Picture&)> onCapture;
    // Told of each stage the run announces, once it is recorded, so that a script can go on
    // from there (ScheduleEvents).
    std::function<void(std::string_view stage)> onStage;

    static MachineAnswers DefaultMachine();
};

// Statuses beyond the program's own: waiting for input that the script never gives, running past
// the time limit, returning without going through the exit routine.
constexpr int StatusStalled = -1;
constexpr int StatusTimedOut = -2;
constexpr int StatusReturned = -3;

// Runs the program from a fresh platform (model, clock, console, files) in the current directory
// and returns its exit status.
int RunHeadless(const HeadlessConfig& config, const std::function<void()>& program);

// Every output level the program set, in order, since the run began.
const std::vector<std::uint8_t>& OutputLevelHistory();

// The stages the run announced (ReachedStage), in order, at their virtual times.
struct ReachedStageRecord {
    std::string name;
    std::int64_t at = 0;
};
const std::vector<ReachedStageRecord>& ReachedStages();

// The lines the run gave for standard error (HostDiagnostic), without "kelvadra: ".
const std::vector<std::string>& Diagnostics();

// The screens captured by Capture events, in order.
const std::vector<Picture>& CapturedScreens();

// How many file steps of this kind the run has taken so far.
int FileStepCount(FileStep step);

// The window's title as the run last set it (UTF-8).
const std::string& WindowTitle();

// What the run wrote to its standard output (the console mirror and any final-screen print).
const std::string& CapturedOutput();
std::int64_t VirtualNow();
// Virtual time passes outside the program's own waits (a slow present, the program at work):
// the events due meanwhile are delivered and the audio due is rendered.
void LetTimePass(std::int64_t ns);
// The audio rendered since the output last opened, in its format (with captureAudio). Audio is
// rendered as virtual time passes: the frames due at the open rate up to the clock's time.
const std::vector<std::uint8_t>& CapturedAudio();
// Adds events to the script of the run under way (from onCapture, onStage or the program's
// side): each is delivered at its time, at once when that is past, after the events already
// due at the same time.
void ScheduleEvents(const std::vector<ScriptEvent>& events);
// The audio captured since the output opened or the last take, handed over; what is rendered
// from now on is captured afresh. A long run is so taken a piece at a time instead of held.
std::vector<std::uint8_t> TakeCapturedAudio();
// Writes what the screen shows now (graphics or text, with the pointer) as a PNG.
void SaveScreenPng(const std::string& path);

} // namespace platform
