#include "content/art/intro/scenes.h"

#include <cmath>

namespace art {

// 10: glossy metaballs afloat in the dark; on to the music.
Bytes Enjoy() {
    struct Blob {
        double x, y, r;
        Rgb tint;
    };
    const Rgb blue{0.2, 0.55, 1.0}, violet{0.6, 0.3, 1.0}, cyan{0.2, 0.9, 0.95};
    const Blob blobs[] = {{70, 84, 19, blue},     {112, 64, 12, cyan},  {150, 96, 22, blue},
                          {196, 70, 14, violet},  {236, 100, 20, blue}, {272, 58, 10, cyan},
                          {104, 130, 11, violet}, {190, 132, 9, cyan},  {40, 140, 7, violet},
                          {286, 142, 8, violet}};
    const auto field = [&](double x, double y) {
        double f = 0;
        for (const Blob& b : blobs) {
            const double dx = x - b.x, dy = y - b.y;
            f += b.r * b.r / (dx * dx + dy * dy + 1);
        }
        return f;
    };
    // The colour of a surface point: each ball's own, by how much it makes of the field there.
    const auto tint = [&](double x, double y) {
        Rgb sum;
        double total = 0;
        for (const Blob& b : blobs) {
            const double dx = x - b.x, dy = y - b.y;
            const double w = std::pow(b.r * b.r / (dx * dx + dy * dy + 1), 2);
            sum = Add(sum, Scale(b.tint, w));
            total += w;
        }
        return Scale(sum, 1 / total);
    };
    Canvas canvas = Render(3, [&](double x, double y) {
        const double f = field(x, y);
        if (f < 1) {
            // Outside: a blue haze that thickens towards the surfaces.
            return Scale(Rgb{0.08, 0.2, 0.55}, std::pow(f, 3) * 0.6);
        }
        // Inside: a height from the field gives the surface a normal to light it by.
        const double e = 0.5;
        const auto h = [&](double px, double py) { return std::sqrt(1 - 1 / field(px, py)); };
        const double gx = (h(x + e, y) - h(x - e, y)) / (2 * e) * 14;
        const double gy = (h(x, y + e) - h(x, y - e)) / (2 * e) * 14;
        const Vec n = Normalize({-gx, -gy, 1});
        const Vec light = Normalize({-0.4, -0.6, 0.7});
        // The surface mirrors a world lit from above, darker towards its rims.
        Rgb c = Mix(Rgb{0.02, 0.05, 0.2}, tint(x, y), Clamp01(0.5 - n.y * 0.8));
        c = Scale(c, 0.35 + 0.75 * std::max(0.0, Dot(n, light)));
        c = Add(c, Scale(Rgb{0.6, 0.2, 0.8}, (1 - n.z) * (1 - n.z) * 0.5));
        return Add(c, Scale(Rgb{1, 1, 1}, Highlight(n, light, 50)));
    });
    DimBand(canvas, 176, 232, 6, 0.6);
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "enjoy the music", Width / 2.0, 204, Align::Centre,
              Heading(28, {1, 1, 1}, {0.6, 0.8, 1.0}));
        TextStyle line = Heading(11, {0.75, 0.85, 1.0}, {0.55, 0.7, 1.0});
        line.spacing = 1.5;
        line.shadow = 0;
        Label(drawing.cr(), "pick a song from the menu", Width / 2.0, 224, Align::Centre, line);
    }
    return Finish(image, 0.8);
}

} // namespace art
