// The SDL2 backend: a window stands in for the VGA monitor, host events for the keyboard and the
// mouse, the monotonic clock for the timer chip. A look at the model that presents (presentation.h)
// renders the screen and scales what changed onto the largest 4:3 area: into a streaming texture
// with an accelerated renderer (present_texture.cpp), else into the window's surface or, on
// Wayland, buffers of the program's own (present_surface.cpp). A GL driver that draws on the CPU
// counts as no acceleration; a child process finds out which there is (renderer_probe.cpp).
//
// This header is what the backend's window files share: the record, the handles and the
// routines one of them calls in another. Nothing outside platform/sdl/ includes it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/output/presentation.h"
#include "platform/output/render.h"
#include "platform/output/scale.h"

namespace platform {

constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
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
extern Sdl sdl;

// MonotonicNs at HostStart: HostNow counts from it.
extern std::int64_t clockStart;

// window.cpp
// PictureArea (scale.h) as SDL's rectangle.
SDL_Rect SdlPictureArea(int width, int height);
void ReadRefreshRate();
void ToggleFullScreen();
// A signal taken up, or the window destroyed from outside: ends the run (or the final hold).
void CheckSignal();
// SDL says a broken Wayland connection as a quit: only the connection's error tells them apart.
void CheckWaylandConnection();
// Releases the display, then exits with the status.
[[noreturn]] void Leave(int status);

// present.cpp
// The scaler's taps for the picture's size and an area's; a change of either draws all afresh.
void PrepareFor(int areaWidth, int areaHeight);
// The output rectangle to scale again: what the change since the last frame reaches.
Rect OutdatedArea();
void PresentFrame(BlinkPhase phase);
// A look at the model, at most once a display frame: presents when what is shown changed.
void Look();
// When the next look is needed, if nothing else comes first.
std::int64_t NextLookDue();

// present_texture.cpp
// Scales into the texture, then one unscaled copy of it and the present. False when the
// texture was not updated.
bool DrawWithRenderer();

// present_surface.cpp
// Into the window's surface, and just the rectangle drawn pushed to the window. False when the
// surface was not updated.
bool DrawIntoSurface();
// Into a buffer of this program's own that goes to the compositor, only the rectangle drawn
// damaged (wayland_surface.h). False when no buffer was free or it could not be drawn into.
bool DrawIntoWaylandBuffer();

// input.cpp
void Handle(const SDL_Event& event);
// On Wayland SDL repeats a held key in its pump, not on the compositor's input: while one is
// held the pump runs every display frame.
bool RepeatsInPump();
// Takes the events due: checks the signals and the audio output, pumps SDL when due.
void TakeEvents();

// sleep.cpp
// Signals cut it short; the rest is slept all the same.
void SleepPrecisely(std::int64_t ns);
// Sleeps until `wake` or, where the driver allows, until input comes (then TakeEvents takes it).
// A signal cuts any sleep short.
void SleepUntil(std::int64_t wake);

} // namespace platform
