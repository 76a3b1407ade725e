// The display server's connection lost under the program, or its window destroyed from outside.
// Nothing outside platform/ includes this file.
#pragma once

struct SDL_Window;

namespace platform {

// Called on the thread that noticed the loss, with the display's name; must not return.
using DisplayLossHandler = void (*)(const char* display);
// Called when a request failed because the window (or what is drawn into it) no longer exists:
// another client destroyed it. Must not call into the display; it may only note the fact.
using WindowGoneHandler = void (*)();

// Takes over Xlib's handling of a broken connection to the X server and of errors the server
// reports. Xlib's own handlers print and call exit() from inside the call that noticed the
// problem; the static destructors that then run call into the dead connection again and wait for
// an answer for ever, at full speed.
void CatchDisplayLoss(DisplayLossHandler lost, WindowGoneHandler windowGone);

// Waits until the X server has answered every request so far, so that their errors reach the
// handlers above: SDL puts Xlib's own error handler (print and exit) back when it shuts down.
void SettleDisplay(SDL_Window* window);

// Whether the window is on Wayland and its connection to the compositor failed (the compositor
// ended or the socket broke), wayland_display.cpp.
bool WaylandConnectionLost(SDL_Window* window);

} // namespace platform
