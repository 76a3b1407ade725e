// The display server's connection lost under the program. Nothing outside platform/ includes
// this file.
#pragma once

namespace platform {

// Called on the thread that noticed the loss, with the display's name; must not return.
using DisplayLossHandler = void (*)(const char* display);

// Takes over Xlib's handling of a broken connection to the X server. Its own handler calls
// exit() from inside the call that noticed it; the static destructors that then run call into
// the dead connection again and wait for an answer for ever, at full speed.
void CatchDisplayLoss(DisplayLossHandler handler);

} // namespace platform
