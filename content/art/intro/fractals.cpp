/*
 * Draws two fractal pictures by repeating z = z * z + c for each sample point and colouring it by
 * how soon z leaves a circle of radius 16. Both then darken bands on the canvas, convert it to an
 * image, set text over the bands and hand the image to Finish. The Drawing sits in a block of its
 * own, so it is gone before Finish reads the image.
 */
#include "content/art/intro/scenes.h"

#include <cmath>
#include <utility>
#include <vector>

namespace art {

// 4: a small copy of the Mandelbrot set among its own filaments; what the disk is.
Bytes Theme() {
    const double cx = -0.1584, cy = 1.0302, span = 0.04;
    const double unit = span / Width;
    // The classic fractal colours: night blue, sky, white, gold, black, over and over.
    const std::vector<std::pair<double, Rgb>> stops = {
        {0.0, {0.0, 0.03, 0.1}},  {0.16, {0.13, 0.42, 0.8}}, {0.42, {0.93, 1.0, 1.0}},
        {0.64, {1.0, 0.67, 0.0}}, {0.86, {0.0, 0.01, 0.0}},  {1.0, {0.0, 0.03, 0.1}}};
    Canvas canvas = Render(2, [&](double x, double y) {
        const double re = cx + (x - Width / 2.0) * unit, im = cy - (y - Tall / 2) * unit;
        double zr = 0, zi = 0;
        int n = 0;
        constexpr int Limit = 1500;
        while (n < Limit && zr * zr + zi * zi < 256) {
            // The new real part waits in t because zi still needs the old zr.
            const double t = zr * zr - zi * zi + re;
            zi = 2 * zr * zi + im;
            zr = t;
            ++n;
        }
        // A point that escapes on the very last step counts as inside too.
        if (n == Limit) return Rgb{0, 0, 0};
        // The smooth count: the escape's fraction taken from how far past the radius it got.
        const double mu = n + 1 - std::log2(std::log(zr * zr + zi * zi) / 2);
        // The root widens the colour bands as counts grow: mu 100 gives 2.25 and mu 400 gives
        // 4.45, so the 300 steps between them pass through only 2.2 rounds of the colours.
        return Cyclic(stops, std::sqrt(mu) * 0.22 + 0.05);
    });
    DimBand(canvas, 168, 226, 6, 0.7);
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "twelve tunes", Width / 2.0, 192, Align::Centre,
              Heading(22, {1, 1, 1}, {0.75, 0.9, 1.0}));
        const TextStyle line = Caption(12.5, {0.95, 0.9, 0.7}, {1.0, 0.7, 0.4});
        Label(drawing.cr(), "every note and every pixel made in code", Width / 2.0, 213,
              Align::Centre, line);
    }
    return Finish(image, 0.8);
}

// 7: a Julia set in gold; the tunes that open and close the disk.
Bytes OpeningAndClosing() {
    // This constant holds for the whole picture and the pixel gives the starting z; in Theme the
    // pixel gives the constant and z starts at 0.
    const double cr = -0.7269, ci = 0.1889;
    const double unit = 3.1 / Width;
    const std::vector<std::pair<double, Rgb>> stops = {
        {0.0, {0.06, 0.0, 0.02}}, {0.3, {0.55, 0.08, 0.05}}, {0.55, {1.0, 0.55, 0.1}},
        {0.75, {1.0, 0.95, 0.6}}, {0.9, {0.5, 0.2, 0.1}},    {1.0, {0.06, 0.0, 0.02}}};
    Canvas canvas = Render(2, [&](double x, double y) {
        double zr = (x - Width / 2.0) * unit, zi = (y - Tall / 2) * unit;
        int n = 0;
        constexpr int Limit = 400;
        while (n < Limit && zr * zr + zi * zi < 256) {
            const double t = zr * zr - zi * zi + cr;
            zi = 2 * zr * zi + ci;
            zr = t;
            ++n;
        }
        if (n == Limit) return Rgb{0.02, 0.0, 0.01};
        // At a distance of 16 this is n - 0.47 and at 256 it is n - 1.47, the same as one step
        // fewer at 16, so the colours meet without a jump where n changes.
        const double mu = n + 1 - std::log2(std::log(zr * zr + zi * zi) / 2);
        const Rgb c = Cyclic(stops, std::sqrt(mu) * 0.18);
        return Scale(c, Smooth(1, 9, mu));
    });
    DimBand(canvas, 8, 56, 8, 0.7);
    DimBand(canvas, 184, 232, 8, 0.7);
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        TextStyle what = Heading(12, {1.0, 0.85, 0.6}, {1.0, 0.6, 0.3});
        what.spacing = 2;
        const TextStyle title = Heading(22, {1, 1, 1}, {1.0, 0.85, 0.6});
        Label(drawing.cr(), "the intro tune", Width / 2.0, 24, Align::Centre, what);
        Label(drawing.cr(), "Kelvadra Overture", Width / 2.0, 47, Align::Centre, title);
        Label(drawing.cr(), "and at the end", Width / 2.0, 200, Align::Centre, what);
        Label(drawing.cr(), "Last Light Shuffle", Width / 2.0, 223, Align::Centre, title);
    }
    return Finish(image, 0.8);
}

} // namespace art
