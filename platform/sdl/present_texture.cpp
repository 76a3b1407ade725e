// The accelerated path: the changed part scaled into a streaming texture at the area's size, a
// present one unscaled copy of it.
#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "platform/output/scale.h"
#include "platform/sdl/window.h"

namespace platform {
namespace {

TextureHandle MakeTexture(int width, int height) {
    TextureHandle texture(SDL_CreateTexture(sdl.renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, width, height));
    if (texture) {
        SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest);
    }
    return texture;
}

} // namespace

// Scales into the texture, then one unscaled copy of it and the present. False when the
// texture was not updated.
bool DrawWithRenderer() {
    SDL_Renderer* renderer = sdl.renderer.get();
    int outWidth = 0;
    int outHeight = 0;
    SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight);
    const SDL_Rect area = SdlPictureArea(outWidth, outHeight);
    if (area.w <= 0 || area.h <= 0) return false;
    // Only past the renderer's texture limit does the copy scale.
    const int width = std::min(area.w, sdl.maxTextureSide);
    const int height = std::min(area.h, sdl.maxTextureSide);
    PrepareFor(width, height);
    if (!sdl.scaled || sdl.scaledWidth != width || sdl.scaledHeight != height) {
        sdl.scaled = MakeTexture(width, height);
        sdl.scaledWidth = width;
        sdl.scaledHeight = height;
        sdl.outputCurrent = false;
        if (!sdl.scaled) return false;
    }
    const Rect out = OutdatedArea();
    if (out.width > 0) {
        const SDL_Rect rect{out.x, out.y, out.width, out.height};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(sdl.scaled.get(), &rect, &pixels, &pitch) != 0) return false;
        ScaleInto(sdl.scaler, sdl.picture.pixels.data(), out, static_cast<std::uint32_t*>(pixels),
                  pitch / static_cast<int>(sizeof(std::uint32_t)));
        SDL_UnlockTexture(sdl.scaled.get());
    }
    // Borders need clearing; a copy that covers the whole output does not (a software GL
    // driver spends a tenth of its present on the clear).
    if (area.x > 0 || area.y > 0 || area.w < outWidth || area.h < outHeight) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    SDL_RenderCopy(renderer, sdl.scaled.get(), nullptr, &area);
    SDL_RenderPresent(renderer);
    return true;
}

} // namespace platform
