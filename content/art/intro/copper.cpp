#include "content/art/intro/scenes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace art {

// 3: copper bars above and below, the music and graphics credits between them.
Bytes MusicAndGraphics() {
    struct Bar {
        double centre; // y, square units
        double hue;
        double depth; // 0 front .. 1 back
    };
    std::vector<Bar> bars;
    // Two sets of bars turning round a cylinder, caught in the middle of a turn.
    for (int k = 0; k < 6; ++k) {
        const double phase = k * 0.8 + 0.3;
        bars.push_back({40 + 26 * std::sin(phase), 0.5 + k * 0.045, 0.5 - 0.5 * std::cos(phase)});
        bars.push_back({200 + 26 * std::sin(phase + 2.2), 0.94 + k * 0.035,
                        0.5 - 0.5 * std::cos(phase + 2.2)});
    }
    // Back to front, so that the nearer bars cover the farther.
    std::sort(bars.begin(), bars.end(),
              [](const Bar& a, const Bar& b) { return a.depth > b.depth; });
    Canvas canvas = Render(2, [&](double x, double y) {
        // A faint raster of thin lines behind the bars.
        const double line = 0.5 + 0.5 * std::cos(y * 2 * Pi / 4.8);
        Rgb c = Scale(Rgb{0.05, 0.03, 0.12}, std::pow(line, 6));
        for (const Bar& bar : bars) {
            const double half = 10.5 * (1 - 0.35 * bar.depth);
            // The bars sway a little along the screen, the far ones less.
            const double sway = 4 * (1 - 0.5 * bar.depth) * std::sin(x / 60 + bar.hue * 9);
            const double d = (y - bar.centre - sway) / half;
            if (std::abs(d) >= 1) continue;
            // A rounded metal profile: the colour across the bar, a white gleam above its middle.
            const double profile = 1 - d * d;
            const double gleam = std::pow(std::max(0.0, 1 - std::abs(d + 0.25) * 1.6), 3);
            Rgb colour = Scale(Hsv(bar.hue, 0.85, 1.0), 0.12 + 0.88 * profile);
            colour = Add(colour, Scale(Rgb{1, 1, 1}, gleam * 0.55));
            colour = Scale(colour, 1 - 0.5 * bar.depth);
            // The bar's rim darkens what lies behind it, so that overlapping bars stay apart.
            c = Mix(Scale(c, 0.3), colour, Smooth(1.0, 0.92, std::abs(d)));
        }
        return c;
    });
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        cairo_t* cr = drawing.cr();
        TextStyle label = Heading(13, {0.65, 0.95, 1.0}, {0.3, 0.75, 1.0});
        label.spacing = 2.5;
        TextStyle name = Heading(24, {1, 1, 1}, {0.75, 0.8, 0.95});
        Label(cr, "music", Width / 2.0, 92, Align::Centre, label);
        Label(cr, "the kelvadra team", Width / 2.0, 114, Align::Centre, name);
        TextStyle label2 = label;
        label2.top = {1.0, 0.9, 0.55};
        label2.bottom = {1.0, 0.6, 0.25};
        Label(cr, "graphics", Width / 2.0, 143, Align::Centre, label2);
        Label(cr, "the kelvadra team", Width / 2.0, 165, Align::Centre, name);
    }
    return Finish(image, 0.6);
}

} // namespace art
