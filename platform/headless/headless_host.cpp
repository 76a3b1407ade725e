// The headless backend: the host side of the PC model for tests. Time is virtual and moves only
// when the program waits; scripted events are delivered when the clock passes their time.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "platform/headless/headless.h"
#include "platform/output/png.h"
#include "platform/output/render.h"
#include "platform/sound.h"

namespace platform {

namespace {

// Thrown by the exit routine to hand the status back to RunHeadless; nothing else catches it.
struct HeadlessExit {
    int status;
};

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t ChunkFrames = 1024; // what a sound card's buffer half would hold

// The open audio output: frames are due at its rate from the moment it opened.
struct Audio {
    bool open = false;
    int rate = 0;
    int frameBytes = 0;
    std::int64_t openedAt = 0;
    std::int64_t rendered = 0; // frames
    std::vector<std::uint8_t> chunk;
    std::vector<std::uint8_t> captured;
};

struct Headless {
    HeadlessConfig config;
    std::vector<ScriptEvent> pending; // sorted by time, earliest last
    std::int64_t now = 0;
    std::array<int, 7> stepCounts{};
    int fileSteps = 0;
    std::string output;
    std::vector<std::uint8_t> levels;
    std::vector<Picture> screens;
    std::vector<ReachedStageRecord> stages;
    std::string title = "kelvadra"; // as the window opens
    std::vector<std::string> diagnostics;
    Audio audio;
    std::int64_t wallClockStart = 0; // seconds since the epoch at virtual time 0
};
Headless host;

[[noreturn]] void Finish(int status) {
    throw HeadlessExit{status};
}

void Deliver(const ScriptEvent& event) {
    switch (event.type) {
    case ScriptEvent::Type::KeyDown:
        if (HostKeyEvent(event.usage, event.mods, true) == KeyOutcome::Screenshot) TakeScreenshot();
        break;
    case ScriptEvent::Type::KeyUp: HostKeyEvent(event.usage, event.mods, false); break;
    case ScriptEvent::Type::MouseMove: HostMouseMoved(event.x, event.y); break;
    case ScriptEvent::Type::MouseButtons: HostMouseButtons(event.buttons); break;
    case ScriptEvent::Type::CloseWindow: EndAtUserRequest(0);
    case ScriptEvent::Type::Signal: EndAtUserRequest(128 + event.signal);
    case ScriptEvent::Type::Capture: {
        Picture picture;
        RenderScreen(pc, BlinkPhaseAt(host.now), picture);
        if (host.config.onCapture)
            host.config.onCapture(picture);
        else
            host.screens.push_back(std::move(picture));
        break;
    }
    }
}

// Renders the frames due by the clock's time, as the card's interrupt would have by then.
void RenderDueAudio() {
    Audio& audio = host.audio;
    if (!audio.open) return;
    const std::int64_t due = (host.now - audio.openedAt) * audio.rate / NsPerSecond;
    while (audio.rendered < due) {
        const std::int64_t frames = std::min(ChunkFrames, due - audio.rendered);
        const auto bytes = static_cast<std::size_t>(frames * audio.frameBytes);
        RenderAudio(audio.chunk.data(), static_cast<int>(bytes));
        if (host.config.captureAudio)
            audio.captured.insert(audio.captured.end(), audio.chunk.begin(),
                                  audio.chunk.begin() + static_cast<std::ptrdiff_t>(bytes));
        audio.rendered += frames;
    }
}

// Moves the clock to `until`, delivering every event due on the way at its own time.
void AdvanceTo(std::int64_t until) {
    while (!host.pending.empty() && host.pending.back().at <= until) {
        const ScriptEvent event = host.pending.back();
        host.pending.pop_back();
        host.now = std::max(host.now, event.at);
        RenderDueAudio();
        Deliver(event);
    }
    host.now = std::max(host.now, until);
    if (host.now > host.config.timeLimitNs) Finish(StatusTimedOut);
    RenderDueAudio();
}

} // namespace

MachineAnswers HeadlessConfig::DefaultMachine() {
    MachineAnswers m;
    m.emsFreePages = 1024;
    m.heapFree = 64 << 20;
    m.heapLargestBlock = 64 << 20;
    m.diskFree = std::int64_t{1} << 34; // 16 GB: more than 32 bits hold
    return m;
}

std::vector<ScriptEvent> PressKey(std::int64_t at, std::uint16_t usage, KeyMods mods) {
    ScriptEvent down{.at = at, .type = ScriptEvent::Type::KeyDown, .usage = usage, .mods = mods};
    ScriptEvent up = down;
    up.at = at + 30 * Ms;
    up.type = ScriptEvent::Type::KeyUp;
    return {down, up};
}

ScriptEvent MoveMouse(std::int64_t at, int x, int y) {
    return {.at = at, .type = ScriptEvent::Type::MouseMove, .x = x, .y = y};
}

ScriptEvent CaptureScreen(std::int64_t at) {
    return {.at = at, .type = ScriptEvent::Type::Capture};
}

ScriptEvent SetButtons(std::int64_t at, std::uint16_t buttons) {
    return {.at = at, .type = ScriptEvent::Type::MouseButtons, .buttons = buttons};
}

int RunHeadless(const HeadlessConfig& config, const std::function<void()>& program) {
    // A fresh sound system too: nothing of an earlier run's modules or output is left.
    ShutSoundSystem();
    SetSoundDefaults();
    host = Headless{};
    host.config = config;
    host.wallClockStart = config.wallClockStart >= 0 ? config.wallClockStart : std::time(nullptr);
    // Earliest last, and events of the same time delivered in the script's order (a pointer
    // moved and pressed at one moment is pressed where it was moved to).
    host.pending.assign(config.script.rbegin(), config.script.rend());
    std::stable_sort(host.pending.begin(), host.pending.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.at > b.at; });
    std::vector<std::string> args{"kelvadra"};
    args.insert(args.end(), config.args.begin(), config.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        Start(static_cast<int>(args.size()), argv.data());
        AdvanceTo(0);
        program();
    } catch (const HeadlessExit& end) {
        return end.status;
    }
    return StatusReturned;
}

const std::string& CapturedOutput() {
    return host.output;
}

int FileStepCount(FileStep step) {
    return host.stepCounts[static_cast<std::size_t>(step)];
}
std::int64_t VirtualNow() {
    return host.now;
}
void LetTimePass(std::int64_t ns) {
    AdvanceTo(host.now + ns);
}

const std::vector<std::uint8_t>& CapturedAudio() {
    return host.audio.captured;
}

void ScheduleEvents(const std::vector<ScriptEvent>& events) {
    for (const ScriptEvent& event : events) {
        // Earliest last: after every pending event due no later than this one.
        const auto at = std::find_if(host.pending.begin(), host.pending.end(),
                                     [&](const ScriptEvent& e) { return e.at <= event.at; });
        host.pending.insert(at, event);
    }
}

std::vector<std::uint8_t> TakeCapturedAudio() {
    return std::exchange(host.audio.captured, {});
}

void SaveScreenPng(const std::string& path) {
    Picture picture;
    RenderScreen(pc, BlinkPhaseAt(host.now), picture);
    WritePng(path, picture);
}

// --- host.h --------------------------------------------------------------------------------------

void HostStart() {}
std::int64_t HostNow() {
    return host.now;
}
void HostWaitUntil(std::int64_t deadline) {
    if (deadline > host.now) deadline = std::max(deadline, host.now + host.config.slowWaitNs);
    AdvanceTo(deadline);
}

void HostWaitForInput() {
    if (host.pending.empty()) Finish(StatusStalled);
    AdvanceTo(host.pending.back().at);
}

bool HostShowsGraphics() {
    return host.config.showsGraphics;
}
void HostModeChanged() {}

void HostStopAudio() {
    HostCloseAudio();
}

bool HostAudioAvailable() {
    return host.config.audioAvailable;
}

bool HostOpenAudio(int rate, int bits, int channels) {
    HostCloseAudio();
    if (!host.config.audioAvailable || rate <= 0 || (bits != 8 && bits != 16) ||
        (channels != 1 && channels != 2))
        return false;
    Audio& audio = host.audio;
    audio.open = true;
    audio.rate = rate;
    audio.frameBytes = bits / 8 * channels;
    audio.openedAt = host.now;
    audio.rendered = 0;
    audio.chunk.assign(static_cast<std::size_t>(ChunkFrames * audio.frameBytes), 0);
    audio.captured.clear();
    return true;
}

void HostCloseAudio() {
    host.audio.open = false;
}

// Rendering happens on this thread, inside the waits: there is nothing to hold off.
void HostLockAudio() {}
void HostUnlockAudio() {}

std::string HostEnvironment(const char* name) {
    for (const auto& [key, value] : host.config.environment)
        if (key == name) return value;
    return {};
}
void HostConsoleOutput(std::string_view text) {
    host.output += text;
}
void HostConsoleFlush() {}
bool HostStdoutIsTerminal() {
    return host.config.terminal;
}
MachineAnswers HostMachine() {
    return host.config.machine;
}

void HostOutputLevelSet(std::uint8_t level) {
    host.levels.push_back(level);
}
const std::vector<std::uint8_t>& OutputLevelHistory() {
    return host.levels;
}
const std::vector<Picture>& CapturedScreens() {
    return host.screens;
}

void HostStageReached(std::string_view stage) {
    host.stages.push_back({std::string(stage), host.now});
    if (host.config.onStage) host.config.onStage(stage);
}
const std::vector<ReachedStageRecord>& ReachedStages() {
    return host.stages;
}

void HostDiagnostic(std::string_view line) {
    host.diagnostics.emplace_back(line);
}
void HostSetTitle(std::string_view title) {
    host.title = title;
}
const std::string& WindowTitle() {
    return host.title;
}
const std::vector<std::string>& Diagnostics() {
    return host.diagnostics;
}
std::string HostDisplayProblem() {
    const bool vga = host.config.showsGraphics && host.config.machine.refreshControlAl == 0x12;
    return vga ? "" : "no display in this run";
}
std::string HostAudioProblem() {
    return host.config.audioAvailable ? "" : "no audio output in this run";
}

std::int64_t HostWallClock() {
    return host.wallClockStart + host.now / NsPerSecond;
}

std::string HostOwnPath() {
    return host.config.ownPath.empty() ? "/proc/self/exe" : host.config.ownPath;
}

int HostFileFault(FileStep step) {
    if (host.config.timedFileSteps == 0 || host.fileSteps++ < host.config.timedFileSteps)
        host.now += host.config.fileStepNs;
    const int count = ++host.stepCounts[static_cast<std::size_t>(step)];
    for (const FileFault& fault : host.config.faults) {
        if (fault.step == step && fault.nth == count) return fault.error;
    }
    return 0;
}

void HostEndingBegins(int) {}

[[noreturn]] void HostAbort(int status) {
    Finish(status);
}
[[noreturn]] void HostEnd(int status) {
    if (host.config.terminal && FinalScreenNeedsPrinting()) PrintTextScreen();
    Finish(status);
}

} // namespace platform
