// Xlib's header defines macros (None, Status, Window...) that nothing else should see: its calls
// stay in this file and display_loss.cpp. On Wayland the compositor's connection is waited on
// the same way.
#include "platform/sdl/display_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>
#include <wayland-client.h>

namespace platform {
namespace {

Display* watched = nullptr;
// The request number that was next at the last flush: later ones were asked since.
unsigned long flushedBefore = 0;
wl_display* watchedWayland = nullptr;

} // namespace

bool WatchDisplay(SDL_Window* window, bool wayland) {
    UnwatchDisplay();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return false;
    if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr) {
        watched = info.info.x11.display;
        flushedBefore = 0;
        return true;
    }
    if (wayland && info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.display != nullptr) {
        watchedWayland = info.info.wl.display;
        return true;
    }
    return false;
}

void UnwatchDisplay() {
    watched = nullptr;
    watchedWayland = nullptr;
}

bool DisplayEventsQueued() {
    return watched != nullptr && XEventsQueued(watched, QueuedAlready) > 0;
}

bool WaitForDisplay(std::int64_t timeoutNs) {
    int connection = -1;
    // Whatever this program asked of the server is on its way before the sleep. On X11 a flush
    // also tries to read the connection (two system calls): when nothing was asked since the
    // last one, as between two looks that presented nothing, it is left out.
    if (watched != nullptr) {
        if (XNextRequest(watched) != flushedBefore) {
            XFlush(watched);
            flushedBefore = XNextRequest(watched);
        }
        connection = ConnectionNumber(watched);
    } else if (watchedWayland != nullptr) {
        wl_display_flush(watchedWayland);
        connection = wl_display_get_fd(watchedWayland);
    } else {
        return false;
    }
    pollfd watch{connection, POLLIN, 0};
    if (timeoutNs < 0) timeoutNs = 0;
    const timespec timeout{static_cast<time_t>(timeoutNs / 1'000'000'000),
                           static_cast<long>(timeoutNs % 1'000'000'000)};
    return ppoll(&watch, 1, &timeout, nullptr) > 0 &&
           (watch.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace platform
