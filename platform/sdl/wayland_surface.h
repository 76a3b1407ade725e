// The window's picture on Wayland without a GPU: shared memory that this program hands to the
// compositor itself, with only the changed rectangle marked as damaged. It is what a window
// surface is on X11, which SDL's Wayland driver does not offer without a GL renderer (and that
// renderer draws the whole window on the CPU for every present). Nothing outside platform/
// includes this file.
#pragma once

#include <SDL_rect.h>

struct SDL_Window;
struct SDL_Surface;

namespace platform {

// Starts presenting into the window's Wayland surface; false when the window is not on Wayland
// or the compositor offers no shared memory.
bool OpenWaylandSurface(SDL_Window* window);
// Releases the buffers; before the window goes.
void CloseWaylandSurface();

// A buffer of the given size in buffer pixels (XRGB, as an SDL surface over its memory) to draw
// what changed of the next frame into; `lacking` is all of it for the first buffer (after a
// resize too), which must be drawn whole, else empty. Null while the compositor holds every
// buffer, or when the memory cannot be had.
SDL_Surface* NextWaylandBuffer(int width, int height, SDL_Rect& lacking);
// Hands the buffer last given to the compositor, `drawn` (in its pixels) being where it differs
// from what the compositor showed; the rest of the frame is copied from the buffer shown.
void PresentWaylandBuffer(const SDL_Rect& drawn);

} // namespace platform
