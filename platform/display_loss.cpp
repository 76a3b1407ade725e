// Xlib's I/O error handler, in a file of its own: its header defines macros (None, Status,
// Window...) that nothing else should see.
#include "platform/display_loss.h"

#include <X11/Xlib.h>

namespace platform {
namespace {

DisplayLossHandler lossHandler = nullptr;

int OnIoError(Display* display) {
    if (lossHandler != nullptr) lossHandler(DisplayString(display));
    return 0; // not reached: the handler ends the process
}

} // namespace

void CatchDisplayLoss(DisplayLossHandler handler) {
    lossHandler = handler;
    XSetIOErrorHandler(OnIoError);
}

} // namespace platform
