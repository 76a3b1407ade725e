/*
 * Paints the picture in layers: a function of position mixes gas and dust from noise, stars are
 * added to the canvas, and the words go on once it has become an image. Star needs the canvas and
 * Label the image, which fixes that order.
 */
#include "content/art/intro/scenes.h"

#include <cmath>

namespace art {

// 1: a nebula in deep space, and who presents.
Bytes Presents() {
    Canvas canvas = Render(2, [](double x, double y) {
        // The cloud lies along a curve through the picture, thinning away from it.
        const double along = y - (150 - 0.35 * x + 18 * std::sin(x / 45));
        // A bell curve over the vertical distance from the cloud's line: 1 on it, about 0.61 at 55
        // units and 0.14 at 110.
        const double band = std::exp(-along * along / (2 * 55 * 55));
        const double d1 = Fbm(x / 75, y / 75, 6, 11);
        const double d2 = Fbm(x / 45 + 3, y / 45, 6, 23);
        const double dust = Fbm(x / 30, y / 30, 5, 37);
        const double gas1 = std::pow(Smooth(0.38, 0.85, d1) * band, 1.4);
        const double gas2 = std::pow(Smooth(0.42, 0.9, d2) * band, 1.6);
        Rgb c = Add(Scale(Rgb{0.75, 0.18, 0.6}, gas1 * 1.1), Scale(Rgb{0.12, 0.45, 0.85}, gas2));
        // The product keeps this pink to places where both gases overlap.
        c = Add(c, Scale(Rgb{1.0, 0.75, 0.85}, std::pow(gas1 * gas2, 1.2) * 1.4));
        // Dark lanes of dust in front of the glowing gas.
        c = Scale(c, 1 - 0.75 * Smooth(0.5, 0.72, dust));
        return Add(c, Rgb{0.004, 0.004, 0.02});
    });
    // With a fixed seed the sky repeats on every run; an extra draw inside the loop would move the
    // stars after it.
    SplitMix64 random(0x707265736E747321ull);
    for (int s = 0; s < 420; ++s) {
        const double x = random.Range(3, Width - 3), y = random.Range(3, Tall - 3);
        // The fourth power keeps most stars faint: a draw of 0.5 gives about 0.15.
        const double b = std::pow(random.Unit(), 4) * 1.1 + 0.08;
        const Rgb tint = Mix(Rgb{0.65, 0.75, 1.0}, Rgb{1.0, 0.9, 0.8}, random.Unit());
        Star(canvas, x, y, b, tint);
    }
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "the kelvadra team", Width / 2.0, 112, Align::Centre,
              Heading(33, {1, 1, 1}, {0.8, 0.65, 1.0}));
        TextStyle presents = Heading(15, {0.8, 0.9, 1.0}, {0.5, 0.7, 1.0});
        presents.font = font::Display;
        presents.spacing = 3.5;
        presents.shadow = 1.5;
        Label(drawing.cr(), "presents", Width / 2.0, 142, Align::Centre, presents);
    }
    return Finish(image, 0.9);
}

} // namespace art
