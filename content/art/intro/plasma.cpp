#include "content/art/intro/scenes.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace art {

// 8: an old-school plasma; how the music is made.
Bytes Instruments() {
    const std::vector<std::pair<double, Rgb>> stops = {
        {0.0, {0.05, 0.0, 0.15}}, {0.25, {0.45, 0.05, 0.5}}, {0.45, {0.95, 0.3, 0.45}},
        {0.6, {1.0, 0.75, 0.35}}, {0.75, {0.2, 0.6, 0.65}},  {1.0, {0.05, 0.0, 0.15}}};
    Canvas canvas = Render(2, [&](double x, double y) {
        const double a = std::sin(x / 15 + 1.0) + std::sin(y / 11 - 0.5);
        const double b = std::sin((x + y) / 21) + std::sin(std::hypot(x - 220, y - 70) / 9);
        const double c = std::sin(std::hypot(x - 60, y - 190) / 12 + 2);
        return Cyclic(stops, (a + b + c) / 4.5 + 0.5);
    });
    Frost(canvas, 72, 174, 6);
    // The band behind the words is dimmed as far as their contrast asks: its brightest pixel at
    // most 0.025 in relative luminance, which keeps the letters above 5:1 once reduced.
    const auto luminance = [](const Rgb& c) {
        const auto linear = [](double v) {
            v = std::clamp(v, 0.0, 1.0);
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    };
    double keep = 1;
    for (int row = static_cast<int>(72 / Aspect); row <= static_cast<int>(174 / Aspect); ++row)
        for (int col = 0; col < Width; ++col)
            while (keep > 0.05 && luminance(Scale(canvas.At(col, row), keep)) > 0.025) keep -= 0.01;
    DimBand(canvas, 72, 174, 8, 1 - keep);
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "synthesised instruments", Width / 2.0, 104, Align::Centre,
              Heading(20, {1, 1, 1}, {1.0, 0.85, 0.7}));
        const TextStyle line = Caption(13, {1.0, 0.93, 0.97}, {1.0, 0.78, 0.92});
        Label(drawing.cr(), "chords, bass lines, melodies and grooves", Width / 2.0, 130,
              Align::Centre, line);
        Label(drawing.cr(), "all composed by code", Width / 2.0, 152, Align::Centre, line);
    }
    return Finish(image, 0.8, 16); // the plasma is bright up to the edge
}

} // namespace art
