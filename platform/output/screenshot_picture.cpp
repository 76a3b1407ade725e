// The screenshot key's picture, the same in every backend: the screen scaled sharply to
// 1280x960 (the browser encodes and downloads it, Linux writes it as a PNG file).
#include "platform/model/internal.h"
#include "platform/output/render.h"
#include "platform/output/scale.h"

namespace platform {

Picture ScreenshotPicture(const Picture& screen) {
    Scaler scaler;
    PrepareScaler(scaler, screen.width, screen.height,
                  CoveringFactor(screen.width, screen.height, ScreenshotWidth, ScreenshotHeight),
                  ScreenshotWidth, ScreenshotHeight);
    Picture shot;
    shot.width = ScreenshotWidth;
    shot.height = ScreenshotHeight;
    shot.pixels.resize(static_cast<std::size_t>(ScreenshotWidth) * ScreenshotHeight);
    ScaleInto(scaler, screen.pixels.data(), {0, 0, ScreenshotWidth, ScreenshotHeight},
              shot.pixels.data(), ScreenshotWidth);
    return shot;
}

} // namespace platform
