// Without a renderer: the changed part scaled into the window's surface, or on Wayland into a
// buffer of the program's own, and only that rectangle pushed to the display.
#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "platform/output/scale.h"
#include "platform/sdl/wayland_surface.h"
#include "platform/sdl/window.h"

namespace platform {
namespace {

// Scales into a surface of the window's size what changed since the frame it holds, and what it
// lacks besides (`lacking`, in its pixels); all of it, borders cleared, for a fresh surface (after
// a resize), an expose or a mode change. `drawn` is the rectangle written, in its pixels, empty
// when nothing was. False when the surface could not be drawn into.
bool ScaleIntoSurface(SDL_Surface* surface, SDL_Rect lacking, SDL_Rect& drawn) {
    drawn = SDL_Rect{};
    const SDL_Rect area = SdlPictureArea(surface->w, surface->h);
    if (area.w <= 0 || area.h <= 0) return false;
    PrepareFor(area.w, area.h);
    // What a surface lacks lies in the picture's area, unless it lacks the borders too.
    const bool lacksBorders =
        lacking.w > 0 && lacking.h > 0 &&
        (lacking.x < area.x || lacking.y < area.y || lacking.x + lacking.w > area.x + area.w ||
         lacking.y + lacking.h > area.y + area.h);
    const bool whole = !sdl.outputCurrent || sdl.looks.forcePresent || lacksBorders;
    Rect out = whole ? Rect{0, 0, area.w, area.h} : OutdatedArea();
    if (!whole && lacking.w > 0 && lacking.h > 0) {
        const SDL_Rect changed{out.x, out.y, out.width, out.height};
        SDL_Rect both{lacking.x - area.x, lacking.y - area.y, lacking.w, lacking.h};
        if (out.width > 0) SDL_UnionRect(&changed, &both, &both);
        out = Rect{both.x, both.y, both.w, both.h};
    }
    if (out.width <= 0) return true;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const std::uint32_t format = surface->format->format;
    const int bytes = surface->format->BytesPerPixel;
    auto* to = static_cast<std::uint8_t*>(surface->pixels) +
               static_cast<std::ptrdiff_t>(area.y + out.y) * surface->pitch +
               static_cast<std::ptrdiff_t>(area.x + out.x) * bytes;
    if ((format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) &&
        surface->pitch % 4 == 0) {
        ScaleInto(sdl.scaler, sdl.picture.pixels.data(), out, reinterpret_cast<std::uint32_t*>(to),
                  surface->pitch / 4);
    } else {
        sdl.converted.resize(static_cast<std::size_t>(out.width) * out.height);
        ScaleInto(sdl.scaler, sdl.picture.pixels.data(), out, sdl.converted.data(), out.width);
        SDL_ConvertPixels(out.width, out.height, SDL_PIXELFORMAT_ARGB8888, sdl.converted.data(),
                          out.width * 4, format, to, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    drawn = whole ? SDL_Rect{0, 0, surface->w, surface->h}
                  : SDL_Rect{area.x + out.x, area.y + out.y, out.width, out.height};
    return true;
}

} // namespace

// Into the window's surface, and just the rectangle drawn pushed to the window. False when the
// surface was not updated.
bool DrawIntoSurface() {
    SDL_Window* window = sdl.window.get();
    // A resize invalidates the surface; SDL makes a new one here.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return false;
    if (surface != sdl.surface) {
        sdl.surface = surface;
        sdl.outputCurrent = false;
    }
    SDL_Rect drawn{};
    if (!ScaleIntoSurface(surface, SDL_Rect{}, drawn)) return false;
    return drawn.w <= 0 || SDL_UpdateWindowSurfaceRects(window, &drawn, 1) == 0;
}

// Into a buffer of this program's own that goes to the compositor, only the rectangle drawn
// damaged (wayland_surface.h). False when no buffer was free or it could not be drawn into.
bool DrawIntoWaylandBuffer() {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(sdl.window.get(), &width, &height);
    SDL_Rect lacking{};
    SDL_Surface* buffer = NextWaylandBuffer(width, height, lacking);
    SDL_Rect drawn{};
    if (buffer == nullptr || !ScaleIntoSurface(buffer, lacking, drawn)) return false;
    if (drawn.w > 0) PresentWaylandBuffer(drawn);
    return true;
}

} // namespace platform
