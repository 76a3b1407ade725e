#include "content/art/intro/scenes.h"

#include <algorithm>
#include <cmath>

namespace art {

// 9: a striped sun sinking behind mountains over a glowing grid; the disk's modules.
Bytes Modules() {
    constexpr double Horizon = 150;
    constexpr double SunX = Width / 2.0, SunY = 108, SunR = 64;
    Canvas canvas = Render(3, [&](double x, double y) {
        if (y < Horizon) {
            const double t = y / Horizon;
            Rgb c = Mix(Rgb{0.02, 0.0, 0.08}, Rgb{0.35, 0.03, 0.35}, Smooth(0.2, 0.9, t));
            c = Mix(c, Rgb{0.95, 0.25, 0.4}, Smooth(0.85, 1.0, t));
            const double dx = x - SunX, dy = y - SunY;
            const double d = std::sqrt(dx * dx + dy * dy);
            c = Add(c, Scale(Rgb{1.0, 0.3, 0.5}, std::exp(-std::max(0.0, d - SunR) / 25) * 0.35));
            // The sun: yellow above, pink below, cut by bands that widen towards the horizon.
            const double below = (y - (SunY - 10)) / (SunR + 10);
            const bool cut = below > 0 && std::fmod(y - SunY + 100, 9.0) < 9 * below * 0.55;
            if (d < SunR && !cut) {
                const double s = Clamp01((y - (SunY - SunR)) / (2 * SunR));
                c = Mix(Rgb{1.0, 0.95, 0.4}, Rgb{1.0, 0.2, 0.55}, s);
            }
            // Mountains on either side, dark against the sun, a rim of light along their crest.
            const double side = Smooth(40, 110, std::abs(x - SunX));
            const double crest =
                Horizon - (6 + 52 * Fbm(x / 38, 3.5, 5, 19) * side + 8 * Fbm(x / 12, 7, 3, 23));
            if (y > crest) {
                const double rim = std::exp(-(y - crest) / 1.5);
                c = Add(Rgb{0.05, 0.0, 0.1}, Scale(Rgb{1.0, 0.4, 0.7}, rim * 0.7));
            }
            return c;
        }
        // The floor: a grid in perspective, lines lit magenta, fading into the distance.
        const double depth = 900 / (y - Horizon + 0.5);
        const double gx = (x - Width / 2.0) * depth / 160;
        const double gz = depth / 8;
        const double px = 1.0 / 3 * depth / 160; // a sample's width on the floor
        const double pz = depth * depth / 900 / 8 * Aspect / 3;
        const double lx = std::abs(gx - std::round(gx)), lz = std::abs(gz - std::round(gz));
        const double line = std::max(Smooth(0.06 + px, 0.0, lx) * std::min(1.0, 0.12 / px),
                                     Smooth(0.06 + pz, 0.0, lz) * std::min(1.0, 0.12 / pz));
        const double fade = std::exp(-depth / 80);
        Rgb c = Mix(Rgb{0.03, 0.0, 0.08}, Rgb{0.3, 0.05, 0.3}, fade * 0.6);
        c = Add(c, Scale(Rgb{1.0, 0.25, 0.85}, line * (0.25 + 0.75 * fade)));
        c = Add(c, Scale(Rgb{0.95, 0.3, 0.45}, std::exp(-(y - Horizon) / 6) * 0.5));
        return c;
    });
    SplitMix64 random(0x73756E7365747321ull);
    for (int s = 0; s < 90; ++s) {
        const double x = random.Range(4, Width - 4), y = random.Range(4, 80);
        Star(canvas, x, y, std::pow(random.Unit(), 3) * 0.8 + 0.1, {1.0, 0.85, 1.0});
    }
    DimBand(canvas, 176, 236, 6, 0.55);
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "scream tracker 3", Width / 2.0, 36, Align::Centre,
              Heading(26, {0.7, 1.0, 1.0}, {0.2, 0.7, 1.0}));
        TextStyle line = Heading(14, {1, 1, 1}, {1.0, 0.75, 0.95});
        line.spacing = 1;
        Label(drawing.cr(), "ten modules for your sound blaster", Width / 2.0, 212, Align::Centre,
              line);
    }
    return Finish(image, 0.7);
}

} // namespace art
