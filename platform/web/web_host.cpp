// The web backend: the program compiled with emscripten, in a browser's page. The page's canvas
// stands in for the VGA monitor, SDL2's events (compiled for the web) for the keyboard and the
// mouse, Web Audio (through SDL2's audio) for the sound card, performance.now() for the timer
// chip. The program's own file is the disk the page fetched (pre.js), its current directory the
// in-memory file system.
//
// The program blocks as on the PC: every wait of the backend sleeps with emscripten_sleep, which
// hands the browser its turn (Asyncify unwinds the calls down to the wait and rewinds them when
// the sleep is over); library_web.js keeps those sleeps clear of the browser's 4 ms clamp. The
// audio callback runs on the same thread whenever the program sleeps: Web Audio asks for each
// buffer from the page's event loop.
//
// Browsers start sound only after a gesture: the run begins with a start screen in the disk's
// own text mode ("click or press a key"), and the start sequence follows it from the banner.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/heap.h>
#include <malloc.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/output/presentation.h"
#include "platform/output/render.h"
#include "platform/output/scale.h"
#include "platform/pc.h"

extern "C" {
void kelvadra_web_present(const void* pixels, int width, int height, int x, int y, int w, int h);
void kelvadra_web_console(const char* text);
void kelvadra_web_error(const char* text);
void kelvadra_web_stage(const char* name);
void kelvadra_web_title(const char* title);
char* kelvadra_web_disk_name();
void kelvadra_web_screenshot(const void* pixels, int width, int height, const char* name);
void kelvadra_web_ended(int status);
}

namespace platform {
namespace {

constexpr std::int64_t NsPerMs = 1'000'000;
// What a frame of the page is taken to be; the browser composites the canvas at its own rate.
constexpr std::int64_t FrameNs = 1'000'000'000 / 60;
// Behind the schedule a frame is skipped, unless none was presented for this long.
constexpr std::int64_t StaleLimitNs = 100 * NsPerMs;
// Web Audio asks for buffers of a power of two of frames; this one keeps the meters moving
// smoothly without gaps on a busy machine.
constexpr int AudioFrames = 1024;
// The capture a test reads (the page's address asks for it with ?capture): the first seconds
// of the latest song.
constexpr std::size_t CaptureLimit = 44100 * 4 * 30;

struct Web {
    SDL_Window* window = nullptr;
    SDL_AudioDeviceID audio = 0;
    SDL_AudioSpec have{};
    double clockStart = 0;
    Looks looks;
    Picture picture;
    Picture shown;                   // what the canvas holds
    std::vector<std::uint32_t> rgba; // the canvas's bytes (R, G, B, A)
    std::uint16_t buttons = 0;
    std::string consoleLine; // the console mirror's line in the making
    bool capture = false;
    std::vector<std::uint8_t> captured;
    std::string audioProblem;
};
Web web;

// A string the page made with allocateUTF8, taken over and freed.
std::string EmscriptenString(int address) {
    char* text = reinterpret_cast<char*>(address);
    std::string taken = text != nullptr ? text : "";
    std::free(text);
    return taken;
}

double NowMs() {
    return emscripten_get_now();
}

// 0xAARRGGBB to the canvas's byte order, R, G, B, A, opaque.
std::uint32_t CanvasPixel(std::uint32_t argb) {
    return 0xFF000000u | ((argb & 0xFFu) << 16) | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu);
}

void ToCanvas(const Picture& picture, Rect area, std::vector<std::uint32_t>& into) {
    into.resize(picture.pixels.size());
    for (int y = area.y; y < area.y + area.height; ++y) {
        const std::size_t row =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
        for (int x = area.x; x < area.x + area.width; ++x)
            into[row + x] = CanvasPixel(picture.pixels[row + x]);
    }
}

// Puts what changed since the last frame on the canvas.
void Present() {
    const bool resized =
        web.shown.width != web.picture.width || web.shown.height != web.picture.height;
    if (resized && web.window != nullptr) {
        // SDL maps the pointer from the canvas's shown size onto the window's: the window is
        // the screen's native size, as the canvas is. SDL sets the canvas's size, which clears
        // it: so before the whole picture is drawn.
        SDL_SetWindowSize(web.window, web.picture.width, web.picture.height);
    }
    const Rect area = resized ? Rect{0, 0, web.picture.width, web.picture.height}
                              : ChangedArea(web.picture, web.shown);
    if (area.width > 0 && area.height > 0) {
        ToCanvas(web.picture, area, web.rgba);
        kelvadra_web_present(web.rgba.data(), web.picture.width, web.picture.height, area.x, area.y,
                             area.width, area.height);
    }
    web.shown = web.picture;
}

// Looks at the model when a look is due, and presents what would show differently.
void Look(bool force = false) {
    const std::int64_t now = HostNow();
    if (!force && !LookDue(web.looks, now)) return;
    const BlinkPhase phase = BlinkPhaseAt(now);
    const bool presenting = force || NeedsPresenting(web.looks, pc, phase);
    if (presenting) {
        RenderScreen(pc, phase, web.picture);
        Present();
        FramePresented(web.looks, pc, phase);
    }
    LookTaken(web.looks, now, presenting);
}

KeyMods ModsOf(Uint16 mod) {
    KeyMods mods;
    mods.shift = (mod & KMOD_SHIFT) != 0;
    mods.ctrl = (mod & KMOD_CTRL) != 0;
    mods.alt = (mod & KMOD_ALT) != 0;
    mods.capsLock = (mod & KMOD_CAPS) != 0;
    mods.numLock = (mod & KMOD_NUM) != 0;
    return mods;
}

// The pointer's place on the canvas as a frame pixel: the window is the screen's native size.
void PointerAt(int x, int y) {
    const int width = std::max(1, web.shown.width);
    const int height = std::max(1, web.shown.height);
    HostMouseMoved(x * FrameWidth / width, y * FrameHeight / height);
}

// F12: the screen as shown, scaled sharply onto the screenshot's size, offered as a download.
void TakeWebScreenshot() {
    Picture screen;
    RenderScreen(pc, BlinkPhaseAt(HostNow()), screen);
    const Picture shot = ScreenshotPicture(screen);
    std::vector<std::uint32_t> bytes;
    ToCanvas(shot, Rect{0, 0, shot.width, shot.height}, bytes);
    const std::time_t now = std::time(nullptr);
    char name[64];
    std::strftime(name, sizeof name, "kelvadra-%Y-%m-%d-%H%M%S.png", std::localtime(&now));
    kelvadra_web_screenshot(bytes.data(), shot.width, shot.height, name);
}

// Takes the events the page queued; true when one of them was input. Without the machine (at the
// end) only a press counts: a release or a move is what remains of an earlier gesture.
bool Pump(bool toMachine = true) {
    bool input = false;
    bool pressed = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            input = true;
            pressed = pressed || event.type == SDL_KEYDOWN;
            if (!toMachine) break;
            const bool down = event.type == SDL_KEYDOWN;
            const KeyOutcome outcome =
                HostKeyEvent(static_cast<std::uint16_t>(event.key.keysym.scancode),
                             ModsOf(event.key.keysym.mod), down);
            // Alt+Enter is the page's (full screen needs the key's own event handler).
            if (outcome == KeyOutcome::Screenshot && down && event.key.repeat == 0)
                TakeWebScreenshot();
            break;
        }
        case SDL_MOUSEMOTION:
            input = true;
            if (toMachine) PointerAt(event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            input = true;
            pressed = pressed || event.type == SDL_MOUSEBUTTONDOWN;
            if (!toMachine) break;
            const std::uint16_t bit = event.button.button == SDL_BUTTON_LEFT    ? 1
                                      : event.button.button == SDL_BUTTON_RIGHT ? 2
                                                                                : 0;
            if (event.type == SDL_MOUSEBUTTONDOWN)
                web.buttons = static_cast<std::uint16_t>(web.buttons | bit);
            else
                web.buttons = static_cast<std::uint16_t>(web.buttons & ~bit);
            PointerAt(event.button.x, event.button.y);
            HostMouseButtons(web.buttons);
            break;
        }
        default: break;
        }
    }
    if (input) InputCame(web.looks);
    return toMachine ? input : pressed;
}

// Sleeps until the deadline (nanoseconds on HostNow's clock), handing the browser its turn. The
// browser's timeouts count whole milliseconds: the sleep takes the deadline's millisecond whole,
// as a hop per fraction of one would keep the page busy; the running deadline of the delay steps
// makes up for what a sleep runs over.
void SleepUntil(std::int64_t deadline) {
    const std::int64_t left = deadline - HostNow();
    if (left <= 0) return;
    emscripten_sleep(static_cast<unsigned>((left + NsPerMs - 1) / NsPerMs));
}

// The start screen: the disk's name and what to do, in the text mode the disk starts in, until
// a click or a key (the gesture that lets the page play sound). The keys and clicks of it do
// not reach the program.
void StartScreen() {
    char* given = kelvadra_web_disk_name();
    std::string name = given != nullptr ? given : "";
    std::free(given);
    if (name.empty()) name = "kelvadra";
    const std::string lines[] = {name, "", "Click or press a key to start"};
    // The text mode's own colour registers: the program sets the mode again when it starts.
    SetMode(TextMode);
    for (std::size_t i = 0; i < TextBufferSize; i += 2) {
        pc.text[i] = ' ';
        pc.text[i + 1] = 0x1F; // bright white on blue
    }
    int row = 10;
    for (const std::string& line : lines) {
        const std::string shown = line.substr(0, TextColumns);
        const int column = (TextColumns - static_cast<int>(shown.size())) / 2;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const std::size_t at = (static_cast<std::size_t>(row) * TextColumns + column + i) * 2;
            pc.text[at] = static_cast<std::uint8_t>(shown[i]);
            pc.text[at + 1] = row == 10 ? 0x1E : 0x1F; // the name in yellow
        }
        ++row;
    }
    pc.bios.cursorRow = TextRows; // no cursor
    HostStageReached("start");
    Look(true);
    for (;;) {
        SDL_Event event;
        bool gesture = false;
        while (SDL_PollEvent(&event) != 0)
            gesture = gesture || event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN;
        if (gesture) break;
        Look();
        SleepUntil(HostNow() + FrameNs);
    }
    // Whatever else the gesture's key or button sent (its release) is not the program's.
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
    pc.text.fill(0);
    pc.bios.cursorRow = 0;
}

} // namespace

void HostStart() {
    web = Web{};
    web.clockStart = NowMs();
    web.looks.frameNs = FrameNs;
    web.capture = EM_ASM_INT({ return Module.kelvadraCapture ? 1 : 0; }) != 0;
    // SDL's text input is not used: the BIOS keystrokes come from the key codes.
    // SDL names the page after its window: the page's own title stays until the program sets one.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
        const std::string title =
            EmscriptenString(EM_ASM_INT({ return allocateUTF8(document.title); }));
        web.window = SDL_CreateWindow(title.c_str(), 0, 0, TextPixelWidth, TextPixelHeight, 0);
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();
    StartScreen();
}

std::int64_t HostNow() {
    return static_cast<std::int64_t>((NowMs() - web.clockStart) * 1e6);
}

void HostWaitUntil(std::int64_t deadline) {
    web.looks.mayHaveChanged = true;
    for (;;) {
        Pump();
        // Behind the schedule a frame would be stale before it showed: the delays catch up
        // first, unless nothing was presented for too long.
        if (HostNow() >= deadline) {
            if (HostNow() - web.looks.lastPresent >= StaleLimitNs) Look();
            return;
        }
        Look();
        if (HostNow() >= deadline) return;
        // Nothing the program does before the next look can be seen sooner than at it: a wait
        // that would end first sleeps to the look, and the delays due by then return at once
        // (the running deadline). One wake-up a look, not one a step.
        const std::int64_t look = NextLookDue(web.looks);
        SleepUntil(look != Never ? look : std::max(deadline, web.looks.nextLook));
    }
}

void HostWaitForInput() {
    web.looks.mayHaveChanged = true;
    Pump();
    Look();
    // Input wakes no sleep here: the page's events are taken a frame later at the most.
    const std::int64_t now = HostNow();
    SleepUntil(std::min(now + FrameNs, std::max(now, NextLookDue(web.looks))));
    Pump();
    Look();
}

void HostConsoleOutput(std::string_view text) {
    // The browser's console takes lines: each goes out whole when its line end comes.
    for (char ch : text) {
        if (ch == '\n') {
            kelvadra_web_console(web.consoleLine.c_str());
            web.consoleLine.clear();
        } else if (ch == '\r') {
            web.consoleLine.clear();
        } else {
            web.consoleLine += ch;
        }
    }
}

void HostConsoleFlush() {
    // A line flushed before its end ("Preparing... ") is seen now, as on a terminal.
    if (web.consoleLine.empty()) return;
    kelvadra_web_console(web.consoleLine.c_str());
    web.consoleLine.clear();
}

bool HostStdoutIsTerminal() {
    return false;
}

bool HostShowsGraphics() {
    return true;
}

void HostModeChanged() {
    web.looks.forcePresent = true;
}

void HostStopAudio() {
    if (web.audio != 0) SDL_PauseAudioDevice(web.audio, 1);
}

bool HostAudioAvailable() {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        web.audioProblem = SDL_GetError();
        return false;
    }
    return true;
}

namespace {

void RenderCallback(void*, Uint8* stream, int length) {
    RenderAudio(stream, length);
    if (web.capture && web.captured.size() < CaptureLimit) {
        const std::size_t take =
            std::min(CaptureLimit - web.captured.size(), static_cast<std::size_t>(length));
        web.captured.insert(web.captured.end(), stream, stream + take);
    }
}

} // namespace

bool HostOpenAudio(int rate, int bits, int channels) {
    if (!HostAudioAvailable()) return false;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = AudioFrames;
    want.callback = RenderCallback;
    // The card's own format whatever the browser's: SDL converts for Web Audio.
    web.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &web.have, 0);
    if (web.audio == 0) {
        web.audioProblem = SDL_GetError();
        return false;
    }
    SDL_PauseAudioDevice(web.audio, 0);
    return true;
}

void HostCloseAudio() {
    if (web.audio != 0) SDL_CloseAudioDevice(web.audio);
    web.audio = 0;
}

void HostLockAudio() {
    if (web.audio != 0) SDL_LockAudioDevice(web.audio);
}

void HostUnlockAudio() {
    if (web.audio != 0) SDL_UnlockAudioDevice(web.audio);
}

void HostStageReached(std::string_view stage) {
    // A song's capture starts with it.
    if (stage.substr(0, 5) == "song ") web.captured.clear();
    Look(true);
    kelvadra_web_stage(std::string(stage).c_str());
}

void HostSetTitle(std::string_view title) {
    kelvadra_web_title(std::string(title).c_str());
}

void HostDiagnostic(std::string_view line) {
    kelvadra_web_error(("kelvadra: " + std::string(line)).c_str());
}

std::string HostDisplayProblem() {
    return web.window == nullptr ? SDL_GetError() : "";
}

std::string HostAudioProblem() {
    return web.audioProblem;
}

void HostOutputLevelSet(std::uint8_t) {}

std::string HostEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void HostEndingBegins(int) {}

namespace {

[[noreturn]] void Finish(int status) {
    HostCloseAudio();
    if (!web.consoleLine.empty()) HostConsoleOutput("\n");
    kelvadra_web_ended(status);
    // The last screen stays, its cursor blinking, until a click or a key starts the disk again.
    for (;;) {
        if (Pump(false)) {
            emscripten_run_script("location.reload()");
            emscripten_force_exit(status);
        }
        Look();
        const std::int64_t now = HostNow();
        SleepUntil(std::min(now + 250 * NsPerMs, std::max(now, NextLookDue(web.looks))));
    }
}

} // namespace

[[noreturn]] void HostAbort(int status) {
    Finish(status);
}

[[noreturn]] void HostEnd(int status) {
    // The final screen as it is now, whatever the last look left.
    Look(true);
    Finish(status);
}

MachineAnswers HostMachine() {
    MachineAnswers answers;
    // The memory the program may still have: what the heap may grow by, and what is free in it.
    const struct mallinfo heap = mallinfo();
    const std::uint64_t grown =
        static_cast<std::uint64_t>(EM_ASM_DOUBLE({ return HEAPU8.length; }));
    const std::uint64_t limit = emscripten_get_heap_max();
    const std::uint64_t available =
        (limit > grown ? limit - grown : 0) + static_cast<std::uint64_t>(heap.fordblks);
    answers.emsFreePages =
        static_cast<std::uint16_t>(std::min<std::uint64_t>(available / 16384, 65535));
    answers.heapFree = static_cast<std::int32_t>(std::min<std::uint64_t>(available, INT32_MAX));
    answers.heapLargestBlock = answers.heapFree;
    struct statvfs disk {};
    if (statvfs(".", &disk) == 0)
        answers.diskFree =
            static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
    return answers;
}

std::int64_t HostWallClock() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string HostOwnPath() {
    return EmscriptenString(EM_ASM_INT({ return allocateUTF8(Module.kelvadraOwnPath); }));
}

int HostFileFault(FileStep) {
    return 0;
}

} // namespace platform

// For a test driving the page: the samples the program produced for the latest song, as the card
// took them, and their count in bytes.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* kelvadra_web_captured() {
    return platform::web.captured.data();
}
extern "C" EMSCRIPTEN_KEEPALIVE int kelvadra_web_captured_bytes() {
    return static_cast<int>(platform::web.captured.size());
}
// The screen as the program last presented it: 0xAARRGGBB pixels, and their width and height.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint32_t* kelvadra_web_screen() {
    return platform::web.shown.pixels.data();
}
extern "C" EMSCRIPTEN_KEEPALIVE int kelvadra_web_screen_width() {
    return platform::web.shown.width;
}
extern "C" EMSCRIPTEN_KEEPALIVE int kelvadra_web_screen_height() {
    return platform::web.shown.height;
}
