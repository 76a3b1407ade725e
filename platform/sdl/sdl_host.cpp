// The SDL2 backend: a window stands in for the VGA monitor, host events for the keyboard and the
// mouse, the monotonic clock for the timer chip.
//
// How the display path works: RenderScreen turns the PC model into 0xAARRGGBB pixels at the
// screen's native size (320x200 or 720x400). scale.h scales them on the CPU onto the largest 4:3
// area of the output ("sharp bilinear": as a nearest enlargement by the smallest integer factor
// covering the area, then a linear scale onto it: crisp pixels, yet no uneven pixel widths), but
// only the output rectangle that the changed native rectangle reaches. With an accelerated
// renderer that rectangle goes into a streaming texture at the area's size, and a present is one
// unscaled copy of it. Without one (SDL_RENDER_DRIVER=software, no accelerated renderer, or a GL
// driver that rasterises on the CPU such as Mesa's llvmpipe, unless the user named the driver)
// there is no renderer at all: the rectangle is written into the window's surface and only it is
// pushed to the window, which on the menu is the progress bar and the meters. Which GL driver
// there is, a child process finds out (renderer_probe.cpp), so that none is loaded here unless
// it is drawn with.
//
// presentation.h decides when to look at the model and whether a look presents (at most once a
// display frame, a still screen every third). A delay that would end before the next look sleeps
// to it: nothing it does could be seen sooner. The audio device is sdl_audio.cpp's, the signals
// and the bound on an ending are sdl_signals.cpp's.
//
// Between looks the thread sleeps. On X11, and on Wayland where the program hands the compositor
// its own buffers, it waits on the display's connection itself (display_wait.h), so input wakes
// it at once and SDL's event pump runs only when the connection has input (or every 250 ms for
// SDL's upkeep, every frame while SDL repeats a held key); elsewhere in SDL_WaitEventTimeout
// when input can wake it, in clock_nanosleep for the last couple of milliseconds before a
// deadline.
//
// On Wayland without a GPU, SDL offers no window surface: the program's own shared-memory
// buffers take its place (wayland_surface.h).
#include <SDL.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "platform/pc.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/display_wait.h"
#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/output/presentation.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/wayland_surface.h"
#include "platform/output/render.h"
#include "platform/output/scale.h"
#include "platform/sdl/sdl_stats.h"

namespace platform {
namespace {

constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
// Behind the schedule a frame is skipped, unless none was presented for this long: a display
// that can never catch up still moves.
constexpr std::int64_t StaleLimitNs = 100 * NsPerMs;
// Below this the wait is left to clock_nanosleep, whose wake-up is far more precise than a
// millisecond timeout of SDL's.
constexpr std::int64_t PreciseSleepNs = 2 * NsPerMs;
// Upper bound of one blocking SDL wait, so a signal that slips in just before it is noticed soon.
constexpr std::int64_t LongestSdlWaitNs = 250 * NsPerMs;
// With the X connection watched, events are pumped when it has some; this often in any case, for
// SDL's own upkeep (the screen saver held off, events other threads queued).
constexpr std::int64_t UpkeepPumpNs = 250 * NsPerMs;
constexpr std::int64_t HoldNs = 15 * NsPerSecond;
// A lost display ends the run as a missing one would have: the VGA's failure code.
constexpr int DisplayLostStatus = 1;
constexpr int WindowedWidth = 960;
constexpr int WindowedHeight = 720;

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using WindowHandle = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererHandle = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TextureHandle = std::unique_ptr<SDL_Texture, TextureDeleter>;

struct Sdl {
    bool videoUp = false;        // SDL video runs on a display that counts
    bool waitsForEvents = false; // the driver can block in SDL_WaitEventTimeout (X11, Wayland)
    bool watchesDisplay = false; // sleeps wait on the X connection itself (display_wait.h)
    bool onWayland = false;
    bool waylandBuffers = false; // without a renderer on Wayland: wayland_surface.h
    int keysHeld = 0;            // pressed and not yet released
    bool inputWaiting = false;   // the X connection had something to read at the last look
    WindowHandle window;
    RendererHandle renderer; // none without acceleration: the window's surface is drawn into
    TextureHandle scaled;    // with a renderer: the picture scaled, at the area's size
    int scaledWidth = 0;
    int scaledHeight = 0;
    SDL_Surface* surface = nullptr; // without a renderer: the window's, which SDL owns
    Scaler scaler;
    std::vector<std::uint32_t> converted; // for a surface of another pixel format
    int maxTextureSide = 4096;
    bool fullScreen = true;
    int windowedWidth = WindowedWidth;
    int windowedHeight = WindowedHeight;

    Looks looks;
    std::int64_t lastPump = -NsPerSecond;
    std::int64_t slowPresentNs = 0; // KELVADRA_SLOW_PRESENT_MS: a slow display, for tests
    std::uint16_t buttons = 0;

    bool holding = false; // the final screen is held: input ends the hold, not the program
    bool holdOver = false;

    Picture picture;            // rendered for the frame being presented
    Picture uploaded;           // what the texture or the surface holds, scaled
    bool outputCurrent = false; // the texture or the surface holds `uploaded`
    bool changeKnown = false;   // `change` is where `picture` differs from `uploaded`
    Rect change;
    std::uint64_t presented = 0;

    // Why there is no display, for the failure's line on stderr.
    std::string displayProblem;
};
Sdl sdl;

std::int64_t clockStart = 0;
// Another client destroyed the window: the run ends as if it had been closed.
volatile std::sig_atomic_t windowGone = 0;

// Signals cut it short; the rest is slept all the same.
void SleepPrecisely(std::int64_t ns) {
    const std::int64_t until = MonotonicNs() + ns;
    timespec at{};
    at.tv_sec = static_cast<time_t>(until / NsPerSecond);
    at.tv_nsec = static_cast<long>(until % NsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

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

[[noreturn]] void Leave(int status) {
    CloseDisplay();
    std::fflush(nullptr);
    // With the window gone from under it, nothing may run that could still ask the display; with
    // the audio output's thread stuck, nothing that could wait for it.
    if (windowGone != 0 || AudioLeftBehind()) _exit(status);
    std::exit(status);
}

[[noreturn]] void OnDisplayLost(const char* display);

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

// The largest 4:3 area centred in the given size: where a VGA monitor's picture goes.
SDL_Rect PictureArea(int width, int height) {
    int w = width;
    int h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
}

void ReadRefreshRate() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(sdl.window.get());
    const bool known =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0;
    sdl.looks.frameNs = NsPerSecond / (known ? mode.refresh_rate : 60);
}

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
    // SDL's software renderer would only add a copy of the whole window to every frame: without
    // acceleration the picture goes into the window's surface instead. A GL driver that
    // rasterises on the CPU (Mesa's llvmpipe, on a desktop without a GPU driver, in VMs and
    // remote desktops) draws every present's whole window on the CPU, where the window's surface
    // takes only the changed rectangle: it counts as not accelerated, unless the user named the
    // driver. The probe found out without loading a GL driver here.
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

void ToggleFullScreen() {
    SDL_Window* window = sdl.window.get();
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    SDL_Rect bounds{0, 0, WindowedWidth, WindowedHeight};
    SDL_GetDisplayBounds(display, &bounds);
    if (sdl.fullScreen) {
        SDL_SetWindowFullscreen(window, 0);
        int w = std::min(sdl.windowedWidth, bounds.w * 9 / 10);
        int h = std::min(sdl.windowedHeight, bounds.h * 9 / 10);
        const SDL_Rect fit = PictureArea(w, h);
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

// --- presenting ------------------------------------------------------------------------------

TextureHandle MakeTexture(int width, int height) {
    TextureHandle texture(SDL_CreateTexture(sdl.renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, width, height));
    if (texture) {
        SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
    }
    return texture;
}

// The smallest rectangle that holds every pixel in which two pictures of one size differ.
Rect ChangedArea(const Picture& now, const Picture& before) {
    const auto width = static_cast<std::size_t>(now.width);
    const auto row = [&](const Picture& p, int y) {
        return p.pixels.data() + static_cast<std::size_t>(y) * width;
    };
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < now.height; ++y) {
        if (std::memcmp(row(now, y), row(before, y), width * sizeof(std::uint32_t)) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    if (top < 0) return Rect{};
    int left = now.width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint32_t* a = row(now, y);
        const std::uint32_t* b = row(before, y);
        for (int x = 0; x < left; ++x) {
            if (a[x] != b[x]) left = x;
        }
        for (int x = now.width - 1; x > right; --x) {
            if (a[x] != b[x]) right = x;
        }
    }
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// The scaler's taps for the picture's size and an area's; a change of either draws all afresh.
void PrepareFor(int areaWidth, int areaHeight) {
    const Picture& picture = sdl.picture;
    Scaler& scaler = sdl.scaler;
    if (scaler.nativeWidth == picture.width && scaler.nativeHeight == picture.height &&
        scaler.areaWidth == areaWidth && scaler.areaHeight == areaHeight)
        return;
    PrepareScaler(scaler, picture.width, picture.height,
                  CoveringFactor(picture.width, picture.height, areaWidth, areaHeight), areaWidth,
                  areaHeight);
    sdl.outputCurrent = false;
}

// The output rectangle to scale again: what the change since the last frame reaches.
Rect OutdatedArea() {
    const Picture& picture = sdl.picture;
    const Rect changed = !sdl.outputCurrent ? Rect{0, 0, picture.width, picture.height}
                         : sdl.changeKnown  ? sdl.change
                                            : ChangedArea(picture, sdl.uploaded);
    return ScaledArea(sdl.scaler, changed);
}

// Scales into the texture, then one unscaled copy of it and the present. False when the
// texture was not updated.
bool DrawWithRenderer() {
    SDL_Renderer* renderer = sdl.renderer.get();
    int outWidth = 0;
    int outHeight = 0;
    SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight);
    const SDL_Rect area = PictureArea(outWidth, outHeight);
    if (area.w <= 0 || area.h <= 0) return false;
    // Only past the renderer's texture limit does the copy scale.
    const int width = std::min(area.w, sdl.maxTextureSide);
    const int height = std::min(area.h, sdl.maxTextureSide);
    PrepareFor(width, height);
    if (!sdl.scaled || sdl.scaledWidth != width || sdl.scaledHeight != height) {
        sdl.scaled = MakeTexture(width, height);
        sdl.scaledWidth = width;
        sdl.scaledHeight = height;
        sdl.outputCurrent = false;
        if (!sdl.scaled) return false;
    }
    const Rect out = OutdatedArea();
    if (out.width > 0) {
        const SDL_Rect rect{out.x, out.y, out.width, out.height};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(sdl.scaled.get(), &rect, &pixels, &pitch) != 0) return false;
        ScaleInto(sdl.scaler, sdl.picture.pixels.data(), out, static_cast<std::uint32_t*>(pixels),
                  pitch / static_cast<int>(sizeof(std::uint32_t)));
        SDL_UnlockTexture(sdl.scaled.get());
    }
    // Borders need clearing; a copy that covers the whole output does not (a software GL
    // driver spends a tenth of its present on the clear).
    if (area.x > 0 || area.y > 0 || area.w < outWidth || area.h < outHeight) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    SDL_RenderCopy(renderer, sdl.scaled.get(), nullptr, &area);
    SDL_RenderPresent(renderer);
    return true;
}

// Scales into a surface of the window's size what changed since the frame it holds, and what it
// lacks besides (`lacking`, in its pixels); all of it, borders cleared, for a fresh surface (after
// a resize), an expose or a mode change. `drawn` is the rectangle written, in its pixels, empty
// when nothing was. False when the surface could not be drawn into.
bool ScaleIntoSurface(SDL_Surface* surface, SDL_Rect lacking, SDL_Rect& drawn) {
    drawn = SDL_Rect{};
    const SDL_Rect area = PictureArea(surface->w, surface->h);
    if (area.w <= 0 || area.h <= 0) return false;
    PrepareFor(area.w, area.h);
    // What a surface lacks lies in the picture's area, unless it lacks the borders too.
    const bool lacksBorders =
        lacking.w > 0 && lacking.h > 0 &&
        (lacking.x < area.x || lacking.y < area.y || lacking.x + lacking.w > area.x + area.w ||
         lacking.y + lacking.h > area.y + area.h);
    const bool whole = !sdl.outputCurrent || sdl.looks.forcePresent || lacksBorders;
    Rect out = whole ? Rect{0, 0, area.w, area.h} : OutdatedArea();
    if (!whole && lacking.w > 0 && lacking.h > 0) {
        const SDL_Rect changed{out.x, out.y, out.width, out.height};
        SDL_Rect both{lacking.x - area.x, lacking.y - area.y, lacking.w, lacking.h};
        if (out.width > 0) SDL_UnionRect(&changed, &both, &both);
        out = Rect{both.x, both.y, both.w, both.h};
    }
    if (out.width <= 0) return true;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const std::uint32_t format = surface->format->format;
    const int bytes = surface->format->BytesPerPixel;
    auto* to = static_cast<std::uint8_t*>(surface->pixels) +
               static_cast<std::ptrdiff_t>(area.y + out.y) * surface->pitch +
               static_cast<std::ptrdiff_t>(area.x + out.x) * bytes;
    if ((format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) &&
        surface->pitch % 4 == 0) {
        ScaleInto(sdl.scaler, sdl.picture.pixels.data(), out, reinterpret_cast<std::uint32_t*>(to),
                  surface->pitch / 4);
    } else {
        sdl.converted.resize(static_cast<std::size_t>(out.width) * out.height);
        ScaleInto(sdl.scaler, sdl.picture.pixels.data(), out, sdl.converted.data(), out.width);
        SDL_ConvertPixels(out.width, out.height, SDL_PIXELFORMAT_ARGB8888, sdl.converted.data(),
                          out.width * 4, format, to, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    drawn = whole ? SDL_Rect{0, 0, surface->w, surface->h}
                  : SDL_Rect{area.x + out.x, area.y + out.y, out.width, out.height};
    return true;
}

// Into the window's surface, and just the rectangle drawn pushed to the window. False when the
// surface was not updated.
bool DrawIntoSurface() {
    SDL_Window* window = sdl.window.get();
    // A resize invalidates the surface; SDL makes a new one here.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return false;
    if (surface != sdl.surface) {
        sdl.surface = surface;
        sdl.outputCurrent = false;
    }
    SDL_Rect drawn{};
    if (!ScaleIntoSurface(surface, SDL_Rect{}, drawn)) return false;
    return drawn.w <= 0 || SDL_UpdateWindowSurfaceRects(window, &drawn, 1) == 0;
}

// Into a buffer of this program's own that goes to the compositor, only the rectangle drawn
// damaged (wayland_surface.h). False when no buffer was free or it could not be drawn into.
bool DrawIntoWaylandBuffer() {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(sdl.window.get(), &width, &height);
    SDL_Rect lacking{};
    SDL_Surface* buffer = NextWaylandBuffer(width, height, lacking);
    SDL_Rect drawn{};
    if (buffer == nullptr || !ScaleIntoSurface(buffer, lacking, drawn)) return false;
    if (drawn.w > 0) PresentWaylandBuffer(drawn);
    return true;
}

void DrawPicture() {
    // What failed to reach the output is drawn whole next time.
    sdl.outputCurrent = sdl.renderer         ? DrawWithRenderer()
                        : sdl.waylandBuffers ? DrawIntoWaylandBuffer()
                                             : DrawIntoSurface();
    sdl.changeKnown = false;
    std::swap(sdl.picture, sdl.uploaded);
    ++sdl.presented;
}

void PresentFrame(BlinkPhase phase) {
    // Where only frame pixels changed (the menu's meters, the scroller's lines), only their
    // rectangle is rendered again, into the picture the output holds, and nothing is compared
    // to find it: a whole render and comparison cost more than the push on the surface path.
    if (sdl.outputCurrent && !sdl.looks.forcePresent && sdl.uploaded.width == FrameWidth &&
        sdl.uploaded.height == FrameHeight &&
        FrameChangeSinceShown(sdl.looks.shown, pc, sdl.change)) {
        RenderGraphicsArea(pc, sdl.change, sdl.uploaded);
        std::swap(sdl.picture, sdl.uploaded);
        sdl.changeKnown = true;
    } else {
        RenderScreen(pc, phase, sdl.picture);
    }
    DrawPicture();
    FramePresented(sdl.looks, pc, phase);
    if (sdl.slowPresentNs > 0) SleepPrecisely(sdl.slowPresentNs);
}

// A look at the model, at most once a display frame: presents when what is shown changed.
void Look() {
    if (!sdl.window) return;
    const std::int64_t now = HostNow();
    if (!LookDue(sdl.looks, now)) return;
    const BlinkPhase phase = BlinkPhaseAt(now);
    const bool present = NeedsPresenting(sdl.looks, pc, phase);
    if (present) PresentFrame(phase);
    LookTaken(sdl.looks, now, present);
}

// When the next look is needed, if nothing else comes first.
std::int64_t NextLookDue() {
    return sdl.window ? NextLookDue(sdl.looks) : Never;
}

// --- input -----------------------------------------------------------------------------------

KeyMods ModsOf(std::uint16_t mod) {
    KeyMods mods;
    mods.shift = (mod & KMOD_SHIFT) != 0;
    mods.ctrl = (mod & KMOD_CTRL) != 0;
    mods.alt = (mod & KMOD_ALT) != 0;
    mods.capsLock = (mod & KMOD_CAPS) != 0;
    mods.numLock = (mod & KMOD_NUM) != 0;
    return mods;
}

// The picture area is always the mouse driver's 320x200 frame, in text mode too.
void PointerAt(int x, int y) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdl.window.get(), &width, &height);
    const SDL_Rect area = PictureArea(width, height);
    if (area.w <= 0 || area.h <= 0) return;
    const int frameX = std::clamp((x - area.x) * FrameWidth / area.w, 0, FrameWidth - 1);
    const int frameY = std::clamp((y - area.y) * FrameHeight / area.h, 0, FrameHeight - 1);
    HostMouseMoved(frameX, frameY);
}

std::uint16_t ButtonBit(std::uint8_t button) {
    if (button == SDL_BUTTON_LEFT) return 1;
    if (button == SDL_BUTTON_RIGHT) return 2;
    return 0;
}

void Handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        CheckWaylandConnection();
        if (sdl.holding) {
            sdl.holdOver = true;
            return;
        }
        EndAtUserRequest(0);
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (sdl.holding) {
                sdl.holdOver = true;
                return;
            }
            EndAtUserRequest(0);
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: ReadRefreshRate(); break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: break;
        default: return;
        }
        // The window lost its picture or changed its size: it needs a frame again.
        sdl.looks.forcePresent = true;
        return;
    case SDL_AUDIODEVICEREMOVED:
        if (event.adevice.iscapture == 0) ReplaceLostAudio(event.adevice.which);
        return;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // The texture may have lost its contents: everything is drawn afresh.
        sdl.scaled.reset();
        sdl.outputCurrent = false;
        sdl.looks.forcePresent = true;
        return;
    case SDL_KEYDOWN: {
        if (event.key.repeat == 0) ++sdl.keysHeld;
        const auto usage = static_cast<std::uint16_t>(event.key.keysym.scancode);
        // A shot of the final screen does not end its hold.
        if (sdl.holding && usage != ScreenshotKey) {
            if (event.key.repeat == 0) sdl.holdOver = true;
            return;
        }
        const KeyOutcome outcome = HostKeyEvent(usage, ModsOf(event.key.keysym.mod), true);
        // A held key takes one shot, not one per repeat.
        if (event.key.repeat == 0) {
            if (outcome == KeyOutcome::ToggleFullScreen) ToggleFullScreen();
            if (outcome == KeyOutcome::Screenshot) TakeScreenshot();
        }
        break;
    }
    case SDL_KEYUP:
        if (sdl.keysHeld > 0) --sdl.keysHeld;
        if (sdl.holding) return;
        HostKeyEvent(static_cast<std::uint16_t>(event.key.keysym.scancode),
                     ModsOf(event.key.keysym.mod), false);
        break;
    case SDL_MOUSEMOTION:
        if (sdl.holding) return;
        PointerAt(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (sdl.holding) {
            if (down) sdl.holdOver = true;
            return;
        }
        PointerAt(event.button.x, event.button.y);
        const std::uint16_t bit = ButtonBit(event.button.button);
        sdl.buttons = static_cast<std::uint16_t>(down ? sdl.buttons | bit : sdl.buttons & ~bit);
        HostMouseButtons(sdl.buttons);
        break;
    }
    default: return;
    }
    InputCame(sdl.looks);
}

// On Wayland SDL repeats a held key in its pump, not on the compositor's input: while one is
// held the pump runs every display frame.
bool RepeatsInPump() {
    return sdl.onWayland && sdl.keysHeld > 0;
}

// Whether SDL's pump is due: events are pumped at most once a display frame (as often as anything
// can be shown in answer), and, where the X connection is watched, only when it has input or
// SDL's upkeep is due.
bool PumpDue(std::int64_t now) {
    if (now - sdl.lastPump < sdl.looks.frameNs) return false;
    if (!sdl.watchesDisplay || RepeatsInPump()) return true;
    if (!sdl.inputWaiting && DisplayEventsQueued()) sdl.inputWaiting = true;
    return sdl.inputWaiting || now - sdl.lastPump >= UpkeepPumpNs;
}

void TakeEvents() {
    CheckSignal();
    CheckAudioOutput();
    if (!sdl.videoUp) return;
    const std::int64_t now = HostNow();
    if (PumpDue(now)) {
        SDL_PumpEvents();
        sdl.lastPump = now;
        sdl.inputWaiting = false;
        CheckWaylandConnection();
    }
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        Handle(event);
    }
    CheckSignal();
}

void SleepPreciselyUntil(std::int64_t wake) {
    timespec at{};
    at.tv_sec = static_cast<time_t>((clockStart + wake) / NsPerSecond);
    at.tv_nsec = static_cast<long>((clockStart + wake) % NsPerSecond);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// Sleeps until `wake` or, where the driver allows, until input comes (then TakeEvents takes it).
// A signal cuts any sleep short.
void SleepUntil(std::int64_t wake) {
    const std::int64_t now = HostNow();
    if (wake <= now) return;
    std::int64_t until = std::min(wake, now + LongestSdlWaitNs);
    if (RepeatsInPump()) until = std::min(until, std::max(now, sdl.lastPump + sdl.looks.frameNs));
    if (sdl.watchesDisplay && sdl.window) {
        if (sdl.inputWaiting || DisplayEventsQueued()) {
            // Input is there already; it is taken when the pump is next allowed.
            sdl.inputWaiting = true;
            SleepPreciselyUntil(std::min(until, sdl.lastPump + sdl.looks.frameNs));
            return;
        }
        if (WaitForDisplay(until - now)) sdl.inputWaiting = true;
        return;
    }
    const std::int64_t wait = wake - now;
    if (sdl.waitsForEvents && sdl.window && wait > PreciseSleepNs) {
        // Wake a millisecond early; clock_nanosleep takes the rest precisely.
        const std::int64_t ms = std::min(wait - NsPerMs, LongestSdlWaitNs) / NsPerMs;
        SDL_Event event;
        const int got = SDL_WaitEventTimeout(&event, static_cast<int>(ms));
        sdl.lastPump = HostNow();
        if (got != 0) Handle(event);
        return;
    }
    SleepPreciselyUntil(until);
}

// Keeps the final screen up until input, the window's close or 15 seconds.
void HoldFinalScreen() {
    sdl.holding = true;
    sdl.holdOver = false;
    sdl.looks.mayHaveChanged = true;
    const std::int64_t end = HostNow() + HoldNs;
    for (;;) {
        TakeEvents();
        if (sdl.holdOver) return;
        Look();
        if (HostNow() >= end) return;
        SleepUntil(std::min(end, NextLookDue()));
        if (sdl.holdOver) return;
    }
}

} // namespace

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

// --- host.h ----------------------------------------------------------------------------------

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

std::int64_t HostNow() {
    return MonotonicNs() - clockStart;
}

void HostWaitUntil(std::int64_t deadline) {
    sdl.looks.mayHaveChanged = true;
    for (;;) {
        TakeEvents();
        // Behind the schedule a frame would be stale before it showed: the delays catch up
        // first, and the next one with time to spare presents what the screen holds then.
        if (HostNow() >= deadline) {
            if (HostNow() - sdl.looks.lastPresent >= StaleLimitNs) Look();
            return;
        }
        Look();
        if (HostNow() >= deadline) return;
        // Nothing the program does before the next look can be seen or answered sooner than
        // at it: a wait that would end first sleeps to the look, and the delays after it, due
        // by then, return at once (the running deadline). One wake-up a look, not one a step;
        // a delay ends at most one look late (three frames on a still screen), and none adds up.
        // Right after a look nothing is due until the program runs again, and what it does once
        // this wait is over shows at the next look at the earliest: the wait ends there, not
        // at a deadline just before it (a second wake-up a frame on the menu).
        const std::int64_t look = NextLookDue();
        SleepUntil(look != Never ? look
                   : sdl.window  ? std::max(deadline, sdl.looks.nextLook)
                                 : deadline);
    }
}

void HostWaitForInput() {
    sdl.looks.mayHaveChanged = true;
    TakeEvents();
    Look();
    SleepUntil(NextLookDue());
    TakeEvents();
    Look();
}

void HostConsoleOutput(std::string_view text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Written at once, as the PC's screen showed it: "Preparing... " stands while checks run.
    std::fflush(stdout);
}

void HostConsoleFlush() {
    std::fflush(stdout);
}

bool HostStdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool HostShowsGraphics() {
    return sdl.window != nullptr;
}

void HostModeChanged() {
    sdl.looks.forcePresent = true;
    sdl.looks.mayHaveChanged = true;
}

std::string HostEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

[[noreturn]] void HostAbort(int status) {
    HostStopAudio();
    Leave(status);
}

[[noreturn]] void HostEnd(int status) {
    HostStopAudio();
    std::fflush(stdout);
    if (!sdl.window) Leave(status);
    if (HostStdoutIsTerminal()) {
        if (FinalScreenNeedsPrinting()) {
            PrintingScreen(true);
            PrintTextScreen();
            std::fflush(stdout);
            PrintingScreen(false);
        }
        Leave(status);
    }
    // The hold has a bound of its own; the window's release after it is bounded again.
    BoundEnding(false);
    HostStageReached("hold");
    HoldFinalScreen();
    BoundEnding(true);
    Leave(status);
}

void HostOutputLevelSet(std::uint8_t) {}

void HostSetTitle(std::string_view title) {
    if (sdl.window) SDL_SetWindowTitle(sdl.window.get(), std::string(title).c_str());
}

void HostDiagnostic(std::string_view line) {
    std::fprintf(stderr, "kelvadra: %.*s\n", static_cast<int>(line.size()), line.data());
}

std::string HostDisplayProblem() {
    return sdl.displayProblem;
}

void HostStageReached(std::string_view stage) {
    // Whatever the stage has drawn is on the window when the line comes.
    if (sdl.window) {
        const BlinkPhase phase = BlinkPhaseAt(HostNow());
        if (NeedsPresenting(sdl.looks, pc, phase)) {
            PresentFrame(phase);
            sdl.looks.lastPresent = HostNow();
        }
    }
    const char* wanted = std::getenv("KELVADRA_PROGRESS");
    if (wanted == nullptr || std::strcmp(wanted, "1") != 0) return;
    HostDiagnostic("stage " + std::string(stage));
}

std::int64_t HostWallClock() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string HostOwnPath() {
    return "/proc/self/exe";
}

int HostFileFault(FileStep) {
    return 0;
}

// --- sdl_stats.h -----------------------------------------------------------------------------

std::uint64_t PresentedFrames() {
    return sdl.presented;
}

void PresentNow() {
    if (!sdl.window) return;
    PresentFrame(BlinkPhaseAt(HostNow()));
}

[[noreturn]] void EndMeasurement(int status) {
    EndAtUserRequest(status);
}

} // namespace platform
