// The Wayland connection, in a file of its own beside Xlib's (display_loss.cpp): SDL ends a
// broken connection with SDL_QUIT, as if the user had asked to quit; only libwayland knows
// that the connection failed.
#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include "platform/sdl/display_loss.h"

namespace platform {

bool WaylandConnectionLost(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND || info.info.wl.display == nullptr)
        return false;
    return wl_display_get_error(info.info.wl.display) != 0;
}

} // namespace platform
