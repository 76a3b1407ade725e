// Xlib's error handlers, in a file of their own: its header defines macros (None, Status,
// Window...) that nothing else should see.
#include "platform/sdl/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace platform {
namespace {

DisplayLossHandler lossHandler = nullptr;
WindowGoneHandler goneHandler = nullptr;

int OnIoError(Display* display) {
    if (lossHandler != nullptr) lossHandler(DisplayString(display));
    return 0; // not reached: the handler ends the process
}

// A window destroyed by another client makes every later request on it fail; any other error is
// one failed request, which the program outlives (Xlib's default would end the process).
int OnError(Display*, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
        goneHandler != nullptr)
        goneHandler();
    return 0;
}

} // namespace

void CatchDisplayLoss(DisplayLossHandler lost, WindowGoneHandler windowGone) {
    lossHandler = lost;
    goneHandler = windowGone;
    XSetIOErrorHandler(OnIoError);
    XSetErrorHandler(OnError);
}

void SettleDisplay(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr)
        return;
    XSync(info.info.x11.display, False);
}

} // namespace platform
