// The intro pictures' drawing toolkit: scenes shaded pixel by pixel in floating point (noise,
// a little vector algebra, glows, stars, dimmed and frosted bands under text), then labels drawn
// with cairo in square units and the picture reduced to the archive's layout. Deterministic, as
// all of the art is: the same build gives the same bytes.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/art/art.h"

namespace art {

// The 4:3 screen shows a pixel 1.2 times as tall as it is wide. Scenes are laid out in square
// units: x runs 0..320 and y 0..240 over the picture.
constexpr double Aspect = 1.2;
constexpr double Tall = Height * Aspect;
constexpr double Pi = 3.14159265358979323846;

double Clamp01(double v);
// 0 below edge0, 1 above edge1, a smooth step between.
double Smooth(double edge0, double edge1, double v);
Rgb Add(const Rgb& a, const Rgb& b);
Rgb Times(const Rgb& a, const Rgb& b); // component by component

// A fixed-seed generator, so that every build scatters the same stars.
class SplitMix64 {
  public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }

  private:
    std::uint64_t state_;
};

// A hashed value 0..1 at every integer point of the plane.
double Lattice(int x, int y, std::uint32_t seed);
// Value noise: the lattice's values blended with a quintic curve. A period above 0 wraps the
// lattice round, so that the noise repeats every `period` units.
double Noise(double x, double y, std::uint32_t seed, int period = 0);
// Octaves of noise, 0..1 around 0.5.
double Fbm(double x, double y, int octaves, std::uint32_t seed);
// Octaves of noise repeating every `period` units, for a map that tiles: no rotation between
// octaves, every one twice as fine with twice the period.
double TiledFbm(double x, double y, int period, int octaves, std::uint32_t seed);

// A small vector algebra for the raytracer and the shaded surfaces.
struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator+(const Vec& a, const Vec& b);
Vec operator-(const Vec& a, const Vec& b);
Vec operator*(const Vec& a, double k);
double Dot(const Vec& a, const Vec& b);
Vec Cross(const Vec& a, const Vec& b);
Vec Normalize(const Vec& a);
Vec Reflect(const Vec& d, const Vec& n);
// A highlight seen straight on (Blinn's half vector): n and light of unit length, +z to the
// viewer.
double Highlight(const Vec& n, const Vec& light, double power);

// A true-colour picture in floating point, composed before cairo draws on it.
struct Canvas {
    std::vector<Rgb> px = std::vector<Rgb>(static_cast<std::size_t>(Width) * Height);
    Rgb& At(int x, int y) { return px[static_cast<std::size_t>(y) * Width + x]; }
};

// Every pixel the mean of ss x ss samples of shade(x, y), in square units.
template <class Shader>
Canvas Render(int ss, Shader shade) {
    Canvas canvas;
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            Rgb sum;
            for (int j = 0; j < ss; ++j)
                for (int i = 0; i < ss; ++i) {
                    const double x = col + (i + 0.5) / ss;
                    const double y = (row + (j + 0.5) / ss) * Aspect;
                    sum = Add(sum, shade(x, y));
                }
            canvas.At(col, row) = Scale(sum, 1.0 / (ss * ss));
        }
    return canvas;
}

// A soft light added round a point: a round glow on the screen, whatever the pixel shape.
void Glow(Canvas& canvas, double cx, double cy, double radius, const Rgb& colour);
// A star: a point of light, the brighter ones with a faint cross of rays.
void Star(Canvas& canvas, double x, double y, double brightness, const Rgb& tint);
// Darkens a band of the picture (from y0 to y1, soft over `soft` units) under text.
void DimBand(Canvas& canvas, double y0, double y1, double soft, double amount);
// Blurs a band of the picture, as if seen through frosted glass, so text on it stands out.
void Frost(Canvas& canvas, double y0, double y1, int radius);
// Darkens a rounded panel under a block of text, its edge soft.
void DimPanel(Canvas& canvas, double x0, double y0, double x1, double y1, double soft,
              double amount);
// A colour from a cycle of stops (positions 0..1, the last the same colour as the first).
Rgb Cyclic(const std::vector<std::pair<double, Rgb>>& stops, double t);

Image ToImage(const Canvas& canvas);
// Every picture fades in from black: its edge goes to black, so no frame lights up first.
void Vignette(Image& image, double margin);

// How a line of text is drawn: a vertical gradient fill, a dark outline, a drop shadow.
struct TextStyle {
    const char* font = font::SansBold;
    double size = 16;
    Rgb top{1, 1, 1};
    Rgb bottom{0.8, 0.8, 0.8};
    Rgb outline{0, 0, 0};
    double outlineWidth = 1.2;
    double shadow = 1.5; // offset of the shadow, 0 for none
    double spacing = 0;  // extra room after every character
};

// The text's outline added to the path, letter by letter when it is spaced out.
void SpacedPath(cairo_t* cr, const std::string& text, double x, double y, Align align,
                double spacing);
// A line of text with its baseline at y, in square units, so the letters keep their shapes.
void Label(cairo_t* cr, const std::string& text, double x, double y, Align align,
           const TextStyle& style);

// The picture vignetted and reduced to 256 colours, in the archive's layout.
Bytes Finish(Image& image, double dither, double margin = 10);

// Squared Euclidean distances to the nearest feature along one line (Felzenszwalb and
// Huttenlocher's lower envelope of parabolas).
void Distance1D(const std::vector<double>& f, std::vector<double>& d);
// Distance from every cell of a w x h grid to the nearest cell where `feature` is set.
std::vector<double> DistanceField(const std::vector<char>& feature, int w, int h);

} // namespace art
