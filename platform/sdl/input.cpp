// Host events: keys and the mouse handed to the PC model, the window's own events, and when
// SDL's event pump runs.
#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/output/presentation.h"
#include "platform/output/render.h"
#include "platform/sdl/display_wait.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/window.h"

namespace platform {
namespace {

// With the X connection watched, events are pumped when it has some; this often in any case, for
// SDL's own upkeep (the screen saver held off, events other threads queued).
constexpr std::int64_t UpkeepPumpNs = 250 * NsPerMs;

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
    const SDL_Rect area = SdlPictureArea(width, height);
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

// Whether SDL's pump is due: events are pumped at most once a display frame (as often as anything
// can be shown in answer), and, where the X connection is watched, only when it has input or
// SDL's upkeep is due.
bool PumpDue(std::int64_t now) {
    if (now - sdl.lastPump < sdl.looks.frameNs) return false;
    if (!sdl.watchesDisplay || RepeatsInPump()) return true;
    if (!sdl.inputWaiting && DisplayEventsQueued()) sdl.inputWaiting = true;
    return sdl.inputWaiting || now - sdl.lastPump >= UpkeepPumpNs;
}

} // namespace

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

} // namespace platform
