// Xlib's header defines macros (None, Status, Window...) that nothing else should see: its calls
// stay in this file and display_loss.cpp.
#include "platform/private/display_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

namespace platform {
namespace {

Display* watched = nullptr;
// The request number that was next at the last flush: later ones were asked since.
unsigned long flushedBefore = 0;

} // namespace

bool WatchDisplay(SDL_Window* window) {
    watched = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr)
        return false;
    watched = info.info.x11.display;
    flushedBefore = 0;
    return true;
}

void UnwatchDisplay() {
    watched = nullptr;
}

bool DisplayEventsQueued() {
    return watched != nullptr && XEventsQueued(watched, QueuedAlready) > 0;
}

bool WaitForDisplay(std::int64_t timeoutNs) {
    if (watched == nullptr) return false;
    // Whatever this program asked of the server is on its way before the sleep. A flush also
    // tries to read the connection (two system calls): when nothing was asked since the last
    // one, as between two looks that presented nothing, it is left out.
    if (XNextRequest(watched) != flushedBefore) {
        XFlush(watched);
        flushedBefore = XNextRequest(watched);
    }
    pollfd watch{ConnectionNumber(watched), POLLIN, 0};
    if (timeoutNs < 0) timeoutNs = 0;
    const timespec timeout{static_cast<time_t>(timeoutNs / 1'000'000'000),
                           static_cast<long>(timeoutNs % 1'000'000'000)};
    return ppoll(&watch, 1, &timeout, nullptr) > 0 &&
           (watch.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace platform
