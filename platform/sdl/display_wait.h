// Waiting on the display server's connection itself (the X server's, or the Wayland
// compositor's): input wakes a sleep at once, and the timeout is as precise as the clock's.
// Nothing outside platform/ includes this file.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace platform {

// Takes the window's X connection for the waits below, or with `wayland` its Wayland connection;
// false when the window is on neither (the waits are then SDL's). On Wayland only where SDL's
// pump is the only reader of the connection, so that no event it read can wait unseen (a GL
// driver reads it while it presents).
bool WatchDisplay(SDL_Window* window, bool wayland);
// Forgets the connection: the window is going away.
void UnwatchDisplay();

// Events already read from the connection (by another call into Xlib) wait in Xlib's queue:
// the connection's descriptor will not show them. Costs no system call. On Wayland SDL's pump
// dispatches whatever it reads: none wait.
bool DisplayEventsQueued();

// Sleeps until the connection has something to read or the time has passed (a signal cuts it
// short too); true when something came.
bool WaitForDisplay(std::int64_t timeoutNs);

} // namespace platform
