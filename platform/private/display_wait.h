// Waiting on the X server's connection itself: input wakes a sleep at once, and the timeout is
// as precise as the clock's. Nothing outside platform/ includes this file.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace platform {

// Takes the window's X connection for the waits below; false when the window is not on X11 (the
// waits are then SDL's).
bool WatchDisplay(SDL_Window* window);
// Forgets the connection: the window is going away.
void UnwatchDisplay();

// Events already read from the connection (by another call into Xlib) wait in Xlib's queue:
// the connection's descriptor will not show them. Costs no system call.
bool DisplayEventsQueued();

// Sleeps until the connection has something to read or the time has passed (a signal cuts it
// short too); true when something came.
bool WaitForDisplay(std::int64_t timeoutNs);

} // namespace platform
