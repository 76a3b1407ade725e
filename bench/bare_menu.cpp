// The unavoidable part of kelvadra's menu with a song playing, for comparison, on a display
// without an accelerated renderer: the module mixed by libxmp in the SDL2 audio callback as
// bare_player mixes it (bare.h), and a full-screen window opened as the SDL2 backend opens
// it in which only a changing rectangle (the progress bar and the meters) is written into the
// window's surface and pushed, at a fixed rate. No picture model, no scaling, no change tracking.
//
//   bare_menu MODULE RATE WIDTH HEIGHT SECONDS
//
// WIDTH x HEIGHT is the rectangle pushed each frame, in window pixels. Writes "bare_menu:
// running" to stderr once the sound runs and the first frame is shown, and at the end one line
// to stdout: the frames presented and the seconds taken.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/bare.h"

namespace {

// Every pixel of the rectangle changes from one frame to the next.
void Paint(SDL_Surface* surface, const SDL_Rect& rect, long frame) {
    const SDL_PixelFormat* format = surface->format;
    const int bytes = format->BytesPerPixel;
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        auto* row = static_cast<std::uint8_t*>(surface->pixels) +
                    static_cast<std::ptrdiff_t>(y) * surface->pitch;
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
            const auto v = static_cast<std::uint32_t>((x ^ y) + frame) & 0xFF;
            const std::uint32_t pixel =
                bytes == 4
                    ? (v << format->Rshift | (255 - v) << format->Gshift | format->Amask)
                    : SDL_MapRGB(format, static_cast<Uint8>(v), static_cast<Uint8>(255 - v), 0);
            SDL_memcpy(row + static_cast<std::ptrdiff_t>(x) * bytes, &pixel,
                       static_cast<std::size_t>(bytes));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bare_menu MODULE RATE WIDTH HEIGHT SECONDS\n");
        return 2;
    }
    const double rate = std::atof(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const double seconds = std::atof(argv[5]);
    if (rate <= 0 || width <= 0 || height <= 0 || seconds <= 0) {
        std::fprintf(stderr, "bare_menu: RATE, WIDTH, HEIGHT and SECONDS must be positive\n");
        return 2;
    }
    // The hints the backend sets before it starts SDL; its surface is SDL's own framebuffer.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "bare_menu: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = bare::OpenWindow("bare_menu");
    if (window == nullptr) return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        std::fprintf(stderr, "bare_menu: %s\n", SDL_GetError());
        return 1;
    }
    SDL_ShowCursor(SDL_DISABLE);
    bare::Player player = bare::Play("bare_menu", argv[1]);
    if (player.device == 0) return 1;

    long frames = 0;
    const auto period = static_cast<std::int64_t>(static_cast<double>(bare::NsPerSecond) / rate);
    const std::int64_t start = bare::NowNs();
    const std::int64_t end = start + static_cast<std::int64_t>(seconds * 1e9);
    std::int64_t due = start;
    bool quit = false;
    while (!quit && due < end) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) quit = true;
        }
        // A resize gives a new surface; its whole first frame is pushed, as the backend does.
        SDL_Surface* now = SDL_GetWindowSurface(window);
        if (now == nullptr) break;
        const bool fresh = frames == 0 || now != surface;
        surface = now;
        const SDL_Rect rect{(surface->w - std::min(width, surface->w)) / 2,
                            (surface->h - std::min(height, surface->h)) / 2,
                            std::min(width, surface->w), std::min(height, surface->h)};
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        if (fresh) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        Paint(surface, rect, frames);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        const SDL_Rect whole{0, 0, surface->w, surface->h};
        SDL_UpdateWindowSurfaceRects(window, fresh ? &whole : &rect, 1);
        // For a script that measures it: sound and picture are running from here on.
        if (frames++ == 0) std::fprintf(stderr, "bare_menu: running\n");
        due += period;
        bare::SleepUntilNs(due);
    }
    const double taken = static_cast<double>(bare::NowNs() - start) / 1e9;
    std::printf("%ld frames presented in %.3f s\n", frames, taken);
    bare::Stop(player);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
