// The unavoidable part of kelvadra's display, for comparison: a full-screen window opened as the
// SDL2 backend opens it, and a changing 320x200 256-colour frame converted to the texture's
// format, uploaded whole into a streaming texture and scaled onto the 4:3 area, at a fixed rate.
// No picture model, no change tracking, no intermediate integer-multiple texture.
//
//   bare_present RATE SECONDS
//
// Writes "bare_present: first frame" to stderr once the first frame is presented, and at the end
// one line to stdout: the frames presented and the seconds taken.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bare.h"
// The picture area as the backend computes it: arithmetic only, none of the program's work.
#include "platform/output/scale.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 200;

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_present RATE SECONDS\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const double seconds = std::atof(argv[2]);
    if (rate <= 0 || seconds <= 0) {
        std::fprintf(stderr, "bare_present: RATE and SECONDS must be positive\n");
        return 2;
    }
    // The hints the backend sets before it starts SDL's video.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_present: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = bare::OpenWindow("bare_present");
    if (window == nullptr) return 1;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* texture = renderer != nullptr
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                   SDL_TEXTUREACCESS_STREAMING, Width, Height)
                               : nullptr;
    if (texture == nullptr) {
        std::fprintf(stderr, "bare_present: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    SDL_ShowCursor(SDL_DISABLE);

    std::vector<std::uint8_t> frame(static_cast<std::size_t>(Width) * Height);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i % Width ^ i / Width);
    std::vector<std::uint32_t> pixels(frame.size());
    std::array<std::uint32_t, 256> palette{};

    const auto period = static_cast<std::int64_t>(static_cast<double>(bare::NsPerSecond) / rate);
    const std::int64_t start = bare::NowNs();
    const std::int64_t end = start + static_cast<std::int64_t>(seconds * 1e9);
    std::int64_t due = start;
    long frames = 0;
    bool quit = false;
    while (!quit && due < end) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
            if (event.type == SDL_QUIT) quit = true;
        // The colour registers turn a step every frame, so every pixel changes.
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint32_t>((i + frames) & 0xFF);
            palette[static_cast<std::size_t>(i)] = 0xFF000000u | v << 16 | (255 - v) << 8 | v;
        }
        for (std::size_t i = 0; i < frame.size(); ++i) pixels[i] = palette[frame[i]];
        SDL_UpdateTexture(texture, nullptr, pixels.data(),
                          Width * static_cast<int>(sizeof(std::uint32_t)));
        int outWidth = 0;
        int outHeight = 0;
        SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight);
        const platform::Rect picture = platform::PictureArea(outWidth, outHeight);
        const SDL_Rect area{picture.x, picture.y, picture.width, picture.height};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &area);
        SDL_RenderPresent(renderer);
        if (frames++ == 0) std::fprintf(stderr, "bare_present: first frame\n");
        due += period;
        bare::SleepUntilNs(due);
    }
    const double taken = static_cast<double>(bare::NowNs() - start) / 1e9;
    std::printf("%ld frames presented in %.3f s\n", frames, taken);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
