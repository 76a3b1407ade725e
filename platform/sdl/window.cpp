// The window: opening it on a display that counts, full screen and back, and releasing it at
// the end; a display lost or a window destroyed from outside ends the run.
#include <SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/output/scale.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/display_wait.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_stats.h"
#include "platform/sdl/wayland_surface.h"
#include "platform/sdl/window.h"

namespace platform {
namespace {

// A lost display ends the run as a missing one would have: the VGA's failure code.
constexpr int DisplayLostStatus = 1;

// Another client destroyed the window: the run ends as if it had been closed.
volatile std::sig_atomic_t windowGone = 0;

void CloseDisplay() {
    CloseAudioDevice();
    sdl.watchesDisplay = false;
    UnwatchDisplay();
    if (sdl.window) {
        // The errors of everything drawn so far come in now, while this program's handler
        // takes them: a window destroyed from outside shows here.
        SettleDisplay(sdl.window.get());
    }
    if (windowGone != 0) {
        // Every request about the window would fail now, and SDL's shut-down hands such errors
        // to Xlib's handler, which ends the process: nothing of the display is touched any more.
        sdl.scaled.release();
        sdl.surface = nullptr;
        sdl.renderer.release();
        sdl.window.release();
        return;
    }
    sdl.scaled.reset();
    sdl.surface = nullptr;
    if (sdl.waylandBuffers) CloseWaylandSurface();
    sdl.waylandBuffers = false;
    sdl.renderer.reset();
    // Destroying the window must not leave an error for SDL's shut-down to meet either.
    SDL_Window* window = sdl.window.release();
    if (window != nullptr) {
        SDL_HideWindow(window);
        SettleDisplay(window);
        if (windowGone == 0) SDL_DestroyWindow(window);
    }
    if (windowGone == 0 && (sdl.videoUp || SDL_WasInit(0) != 0)) {
        if (AudioLeftBehind())
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        else
            SDL_Quit();
    }
    sdl.videoUp = false;
}

void OnWindowGone() {
    windowGone = 1;
}

// The X server went away (a logout, a crash, a remote session cut): nothing can be shown or
// released any more. Ends from the call that noticed it, within the ending's bound.
[[noreturn]] void OnDisplayLost(const char* display) {
    std::fprintf(stderr, "kelvadra: the connection to the display %s was lost\n",
                 display != nullptr ? display : "");
    // A signal that came first but was not taken up yet (SDL's wait for events does not return
    // for one) is still what ended the run.
    const int status = EndingStatus() >= 0    ? EndingStatus()
                       : PendingSignal() != 0 ? 128 + PendingSignal()
                                              : DisplayLostStatus;
    HostEndingBegins(status);
    RemoveCreatedFiles();
    HostStopAudio();
    std::fflush(nullptr);
    _exit(status);
}

// SDL falls back quietly to drivers that show nothing; only a real display or the driver the
// user asked for by name counts.
bool DisplayCounts(const char* driver) {
    if (driver == nullptr) return false;
    if (SDL_strcasecmp(driver, "x11") == 0 || SDL_strcasecmp(driver, "wayland") == 0) return true;
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen == nullptr) return false;
    // SDL takes a comma-separated list; any name in it was the user's choice.
    const std::size_t length = std::strlen(driver);
    for (const char* at = chosen; *at != '\0';) {
        const char* end = std::strchr(at, ',');
        const std::size_t size =
            end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (size == length && SDL_strncasecmp(at, driver, length) == 0) return true;
        if (end == nullptr) break;
        at = end + 1;
    }
    return false;
}

} // namespace

Sdl sdl;

[[noreturn]] void Leave(int status) {
    CloseDisplay();
    std::fflush(nullptr);
    // With the window gone from under it, nothing may run that could still ask the display; with
    // the audio output's thread stuck, nothing that could wait for it.
    if (windowGone != 0 || AudioLeftBehind()) _exit(status);
    std::exit(status);
}

// SDL says a broken Wayland connection as a quit: only the connection's error tells them apart.
void CheckWaylandConnection() {
    if (sdl.onWayland && WaylandConnectionLost(sdl.window.get())) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        OnDisplayLost(name != nullptr ? name : "wayland-0");
    }
}

void CheckSignal() {
    if (PendingSignal() != 0) EndAtUserRequest(128 + PendingSignal());
    if (windowGone == 0) return;
    if (sdl.holding)
        sdl.holdOver = true; // nothing is left to show
    else if (EndingStatus() < 0)
        EndAtUserRequest(0);
}

SDL_Rect SdlPictureArea(int width, int height) {
    const Rect area = PictureArea(width, height);
    return SDL_Rect{area.x, area.y, area.width, area.height};
}

void ReadRefreshRate() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(sdl.window.get());
    const bool known =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0;
    sdl.looks.frameNs = NsPerSecond / (known ? mode.refresh_rate : 60);
}

namespace {

bool OpenWindow(RendererProbe& probe) {
    SDL_Rect bounds{0, 0, WindowedWidth, WindowedHeight};
    SDL_GetDisplayBounds(0, &bounds);
    // Created at the desktop's size: under an X server without a window manager nothing would
    // grow a smaller window to full screen.
    sdl.window.reset(SDL_CreateWindow("kelvadra", bounds.x, bounds.y, bounds.w, bounds.h,
                                      SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE |
                                          SDL_WINDOW_ALLOW_HIGHDPI));
    if (!sdl.window) return false;
    // No vsync: presentation is paced by the looks, and a blocked present would stall delays.
    // Without acceleration the picture goes into the window's surface, which takes only the
    // changed rectangle (SDL's software renderer would add a whole-window copy a frame). A GL
    // driver that draws on the CPU, such as Mesa's llvmpipe, counts as none unless the user named
    // the driver; the probe found out without loading a GL driver here.
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool wanted = driver != nullptr
                            ? SDL_strcasecmp(driver, "software") != 0
                            : RendererProbeAccelerated(probe, [] { return PendingSignal() != 0; });
    if (wanted) {
        sdl.renderer.reset(SDL_CreateRenderer(sdl.window.get(), -1, 0));
        SDL_RendererInfo info{};
        const bool accelerated = sdl.renderer &&
                                 SDL_GetRendererInfo(sdl.renderer.get(), &info) == 0 &&
                                 (info.flags & SDL_RENDERER_ACCELERATED) != 0;
        if (!accelerated) sdl.renderer.reset();
        if (accelerated && info.max_texture_width > 0 && info.max_texture_height > 0)
            sdl.maxTextureSide = std::min(info.max_texture_width, info.max_texture_height);
    }
    if (!sdl.renderer) {
        // Else SDL would back the surface with an OpenGL texture, which costs a whole-window
        // draw per update and OpenGL's start-up; the user's own setting of it still wins.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        sdl.surface = SDL_GetWindowSurface(sdl.window.get());
        // SDL's Wayland driver has no window surface of its own: this program hands the
        // compositor buffers itself. Where there is neither, the renderer draws, whatever it
        // costs.
        if (sdl.surface == nullptr) sdl.waylandBuffers = OpenWaylandSurface(sdl.window.get());
        if (sdl.surface == nullptr && !sdl.waylandBuffers &&
            (driver == nullptr || SDL_strcasecmp(driver, "software") != 0)) {
            sdl.renderer.reset(SDL_CreateRenderer(sdl.window.get(), -1, 0));
            SDL_RendererInfo info{};
            if (sdl.renderer && SDL_GetRendererInfo(sdl.renderer.get(), &info) == 0 &&
                info.max_texture_width > 0 && info.max_texture_height > 0)
                sdl.maxTextureSide = std::min(info.max_texture_width, info.max_texture_height);
        }
        if (sdl.surface == nullptr && !sdl.waylandBuffers && !sdl.renderer) {
            if (*SDL_GetError() == '\0')
                SDL_SetError("the %s driver offers neither a window surface nor a renderer",
                             SDL_GetCurrentVideoDriver());
            return false;
        }
    }
    SDL_ShowCursor(SDL_DISABLE);
    ReadRefreshRate();
    sdl.fullScreen = true;
    return true;
}

} // namespace

void ToggleFullScreen() {
    SDL_Window* window = sdl.window.get();
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    SDL_Rect bounds{0, 0, WindowedWidth, WindowedHeight};
    SDL_GetDisplayBounds(display, &bounds);
    if (sdl.fullScreen) {
        SDL_SetWindowFullscreen(window, 0);
        int w = std::min(sdl.windowedWidth, bounds.w * 9 / 10);
        int h = std::min(sdl.windowedHeight, bounds.h * 9 / 10);
        const SDL_Rect fit = SdlPictureArea(w, h);
        w = fit.w;
        h = fit.h;
        SDL_SetWindowSize(window, w, h);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    } else {
        SDL_GetWindowSize(window, &sdl.windowedWidth, &sdl.windowedHeight);
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, bounds.w, bounds.h);
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    sdl.fullScreen = !sdl.fullScreen;
    sdl.looks.forcePresent = true;
}

void HostStart() {
    clockStart = MonotonicNs();
    // The default 50 us of timer slack would show in every 1 ms delay step.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    windowGone = 0;
    CatchSignals();

    // Each present made slower by this, to see the schedule hold on a slow display.
    const char* slow = std::getenv("KELVADRA_SLOW_PRESENT_MS");
    sdl.slowPresentNs = slow != nullptr ? std::clamp(std::atoll(slow), 0LL, 1000LL) * NsPerMs : 0;
    // Resolved before the first key can come (keyboard_layout.cpp).
    static_cast<void>(GuardKeyboardLayouts());
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "kelvadra");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Without any of these no display that counts can be reached; SDL's probing would only
    // print the Wayland library's complaints.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("SDL_VIDEODRIVER") == nullptr) {
        sdl.displayProblem = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return;
    }
    // Whether to draw with a renderer is asked of a child while this process opens its window;
    // a driver the user named is taken as named.
    RendererProbe probe;
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr) StartRendererProbe(probe);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        sdl.displayProblem = std::string("no display: ") + SDL_GetError();
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!DisplayCounts(driver)) {
        sdl.displayProblem = std::string("no display: only SDL's \"") +
                             (driver != nullptr ? driver : "") +
                             "\" video driver, which shows nothing; set SDL_VIDEODRIVER to "
                             "choose it";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    sdl.videoUp = true;
    if (SDL_strcasecmp(driver, "x11") == 0) CatchDisplayLoss(OnDisplayLost, OnWindowGone);
    sdl.onWayland = SDL_strcasecmp(driver, "wayland") == 0;
    sdl.waitsForEvents = SDL_strcasecmp(driver, "x11") == 0 || sdl.onWayland;
    if (!OpenWindow(probe)) {
        sdl.displayProblem = std::string("cannot open the window: ") + SDL_GetError();
        CloseDisplay();
        return;
    }
    sdl.watchesDisplay = WatchDisplay(sdl.window.get(), sdl.waylandBuffers);
    sdl.looks.forcePresent = true;
    sdl.looks.mayHaveChanged = true;
    sdl.looks.nextLook = 0;
}

bool HostShowsGraphics() {
    return sdl.window != nullptr;
}

void HostModeChanged() {
    sdl.looks.forcePresent = true;
    sdl.looks.mayHaveChanged = true;
}

[[noreturn]] void HostAbort(int status) {
    HostStopAudio();
    Leave(status);
}

void HostSetTitle(std::string_view title) {
    if (sdl.window) SDL_SetWindowTitle(sdl.window.get(), std::string(title).c_str());
}

std::string HostDisplayProblem() {
    return sdl.displayProblem;
}

[[noreturn]] void EndMeasurement(int status) {
    EndAtUserRequest(status);
}

} // namespace platform
