/*
 * Scenes are shaded into a floating-point Canvas, then turned into an Image, lettered and packed
 * into indexed bytes. Hashed lattice values feed the noise functions, while glows, bands and blurs
 * change the canvas in place, so their order matters: a glow added after DimBand is not darkened
 * by it. Positions are in square units, with the centre of a row at (row + 0.5) * Aspect, while
 * the loops count pixels. The distance transform at the end stands apart and works on plain grids.
 */
#include "content/art/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace art {

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// The edges must differ, since their gap is the divisor. Smooth(0, 10, 2.5) gives t = 0.25 and so
// 0.0625 * 2.5 = 0.15625.
double Smooth(double edge0, double edge1, double v) {
    const double t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

Rgb Add(const Rgb& a, const Rgb& b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

Rgb Times(const Rgb& a, const Rgb& b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}

// The coordinates are hashed as unsigned numbers, so negative ones wrap in a defined way. Dividing
// by the largest 32-bit value makes both 0 and 1 reachable.
double Lattice(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^
                      static_cast<std::uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<double>(h) / 4294967295.0;
}

double Noise(double x, double y, std::uint32_t seed, int period) {
    const double fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = x - fx, ty = y - fy;
    // The quintic's first and second derivatives vanish at 0 and 1, so neighbouring cells meet
    // without a crease.
    const double u = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
    const double v = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
    int ix1 = ix + 1, iy1 = iy + 1;
    if (period > 0) {
        // C++'s % keeps the sign of i, hence the second step: with period 4, -1 gives -1, then 3.
        const auto wrap = [period](int i) { return ((i % period) + period) % period; };
        ix = wrap(ix);
        iy = wrap(iy);
        // The far corners wrap on their own: with period 4, the cell at 3 must blend towards
        // column 0, not 4, or the tile would show a seam.
        ix1 = wrap(ix1);
        iy1 = wrap(iy1);
    }
    const double a = Lattice(ix, iy, seed), b = Lattice(ix1, iy, seed);
    const double c = Lattice(ix, iy1, seed), d = Lattice(ix1, iy1, seed);
    // Bilinear blending multiplied out; at u = v = 1 all but d cancels.
    return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

// Dividing by the summed amplitudes keeps the result in 0..1 for any number of octaves (three add
// up to 0.875). It needs at least one octave, or it becomes 0 / 0.
double Fbm(double x, double y, int octaves, std::uint32_t seed) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * Noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u);
        total += amplitude;
        // A rotation between octaves hides the lattice's grain.
        const double nx = x * 1.6 - y * 1.2, ny = x * 1.2 + y * 1.6;
        // The matrix has length sqrt(1.6² + 1.2²) = 2, so it doubles the frequency as it turns.
        // The offsets move the origin, which would otherwise be a lattice point in every octave.
        x = nx + 17.3;
        y = ny + 5.9;
        amplitude *= 0.5;
    }
    return sum / total;
}

double TiledFbm(double x, double y, int period, int octaves, std::uint32_t seed) {
    double sum = 0, amplitude = 0.5, total = 0;
    // Period and coordinates double together, so the repeat stays put: with period 4, moving x by
    // 4 moves the second octave by 8, its own period.
    for (int o = 0; o < octaves; ++o, x *= 2, y *= 2, period *= 2, amplitude *= 0.5) {
        sum += amplitude * Noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u, period);
        total += amplitude;
    }
    return sum / total;
}

Vec operator+(const Vec& a, const Vec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(const Vec& a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double Dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The vector must not have zero length, as the components would come out as NaN.
Vec Normalize(const Vec& a) {
    return a * (1 / std::sqrt(Dot(a, a)));
}
// n must be of unit length. For d = (1, -1, 0) and n = (0, 1, 0) the result is (1, 1, 0).
Vec Reflect(const Vec& d, const Vec& n) {
    return d - n * (2 * Dot(d, n));
}

double Highlight(const Vec& n, const Vec& light, double power) {
    const Vec half = Normalize(light + Vec{0, 0, 1});
    // Surfaces facing away are held at 0, because a negative base with a fractional power gives
    // NaN.
    return std::pow(std::max(0.0, Dot(n, half)), power);
}

void Glow(Canvas& canvas, double cx, double cy, double radius, const Rgb& colour) {
    // At 3.5 radii the falloff is exp(-12.25), about 0.000005, so the cut-off leaves no visible
    // edge.
    const double reach = radius * 3.5;
    // Clamping lets the centre lie outside the picture; a glow wholly outside leaves an empty
    // range.
    const int c0 = std::max(0, static_cast<int>(cx - reach));
    const int c1 = std::min(Width - 1, static_cast<int>(cx + reach) + 1);
    const int r0 = std::max(0, static_cast<int>((cy - reach) / Aspect));
    const int r1 = std::min(Height - 1, static_cast<int>((cy + reach) / Aspect) + 1);
    for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col) {
            const double dx = col + 0.5 - cx, dy = (row + 0.5) * Aspect - cy;
            const double k = std::exp(-(dx * dx + dy * dy) / (radius * radius));
            canvas.At(col, row) = Add(canvas.At(col, row), Scale(colour, k));
        }
}

void Star(Canvas& canvas, double x, double y, double brightness, const Rgb& tint) {
    Glow(canvas, x, y, 0.55 + brightness * 0.5, Scale(tint, brightness));
    if (brightness < 0.75) return;
    for (int k = 1; k < 9; ++k) {
        // At brightness 1 the rays fade from about 0.22 at one unit to 0.01 at eight.
        const double f = brightness * 0.35 * std::exp(-k * 0.45);
        Glow(canvas, x + k, y, 0.45, Scale(tint, f));
        Glow(canvas, x - k, y, 0.45, Scale(tint, f));
        Glow(canvas, x, y + k, 0.45, Scale(tint, f));
        Glow(canvas, x, y - k, 0.45, Scale(tint, f));
    }
}

void DimBand(Canvas& canvas, double y0, double y1, double soft, double amount) {
    for (int row = 0; row < Height; ++row) {
        const double y = (row + 0.5) * Aspect;
        // One step rises and the other falls, and their product is 1 only inside the band. With y0
        // = 100, soft = 10 and amount = 0.6, y = 95 is half inside and is scaled by 0.7.
        const double inside = Smooth(y0 - soft, y0, y) * (1 - Smooth(y1, y1 + soft, y));
        const double k = 1 - amount * inside;
        for (int col = 0; col < Width; ++col) canvas.At(col, row) = Scale(canvas.At(col, row), k);
    }
}

void Frost(Canvas& canvas, double y0, double y1, int radius) {
    const int r0 = std::max(0, static_cast<int>(y0 / Aspect));
    const int r1 = std::min(Height - 1, static_cast<int>(y1 / Aspect));
    // Means are taken from a copy; reading the canvas itself would blur pixels that are already
    // blurred.
    const Canvas before = canvas;
    for (int row = r0; row <= r1; ++row)
        for (int col = 0; col < Width; ++col) {
            Rgb sum;
            int count = 0;
            for (int j = -radius; j <= radius; ++j)
                for (int i = -radius; i <= radius; ++i) {
                    // Border pixels are repeated past the edge, so the blur does not darken there.
                    const int x = std::clamp(col + i, 0, Width - 1);
                    const int y = std::clamp(row + j, 0, Height - 1);
                    sum = Add(sum, before.px[static_cast<std::size_t>(y) * Width + x]);
                    ++count;
                }
            canvas.At(col, row) = Scale(sum, 1.0 / count);
        }
}

void DimPanel(Canvas& canvas, double x0, double y0, double x1, double y1, double soft,
              double amount) {
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            const double x = col + 0.5, y = (row + 0.5) * Aspect;
            // Zero between the sides, otherwise the distance to the nearer one. A pixel 3 units
            // left of and 4 above the panel has d = 5, which is what rounds the corners.
            const double dx = std::max({x0 - x, x - x1, 0.0});
            const double dy = std::max({y0 - y, y - y1, 0.0});
            const double d = std::sqrt(dx * dx + dy * dy);
            const double k = 1 - amount * (1 - Smooth(0, soft, d));
            canvas.At(col, row) = Scale(canvas.At(col, row), k);
        }
}

Rgb Cyclic(const std::vector<std::pair<double, Rgb>>& stops, double t) {
    // Brings any t into one turn, so -0.25 becomes 0.75. The stops must be in rising order from 0
    // and not empty.
    t -= std::floor(t);
    for (std::size_t k = 1; k < stops.size(); ++k)
        if (t <= stops[k].first) {
            const double f = (t - stops[k - 1].first) / (stops[k].first - stops[k - 1].first);
            return Mix(stops[k - 1].second, stops[k].second, Smooth(0, 1, f));
        }
    return stops.back().second;
}

Image ToImage(const Canvas& canvas) {
    Image image(Width, Height);
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col)
            image.Set(col, row, canvas.px[static_cast<std::size_t>(row) * Width + col]);
    return image;
}

void Vignette(Image& image, double margin) {
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            // Measured from pixel centres, so the first and last columns both get 0.5 and the fade
            // is symmetrical.
            const double dx = std::min(col + 0.5, Width - col - 0.5);
            const double dy = std::min(row + 0.5, Height - row - 0.5) * Aspect;
            const double k = Smooth(0, margin, dx) * Smooth(0, margin, dy);
            if (k < 1) image.Set(col, row, Scale(image.At(col, row), k));
        }
}

void SpacedPath(cairo_t* cr, const std::string& text, double x, double y, Align align,
                double spacing) {
    if (spacing == 0) {
        TextPath(cr, text, x, y, align);
        return;
    }
    double width = 0;
    for (char c : text) width += Measure(cr, std::string(1, c)).x_advance + spacing;
    // No gap follows the last letter. Three letters of advance 10 with spacing 2 measure 34, so
    // centring moves x back by 17.
    width -= spacing;
    if (align == Align::Centre) x -= width / 2;
    if (align == Align::Right) x -= width;
    for (char c : text) {
        const std::string one(1, c);
        TextPath(cr, one, x, y, Align::Left);
        x += Measure(cr, one).x_advance + spacing;
    }
}

void Label(cairo_t* cr, const std::string& text, double x, double y, Align align,
           const TextStyle& style) {
    cairo_save(cr);
    // Maps square units to pixel rows: y = 120 lands on row 100.
    cairo_scale(cr, 1, 1 / Aspect);
    UseFont(cr, style.font, style.size);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (style.shadow > 0) {
        cairo_new_path(cr);
        SpacedPath(cr, text, x + style.shadow, y + style.shadow, align, style.spacing);
        // A stroke straddles the path, so twice the width leaves outlineWidth outside the letters.
        cairo_set_line_width(cr, style.outlineWidth * 2);
        SetColour(cr, {0, 0, 0}, 0.55);
        cairo_stroke_preserve(cr);
        cairo_fill(cr);
    }
    cairo_new_path(cr);
    SpacedPath(cr, text, x, y, align, style.spacing);
    if (style.outlineWidth > 0) {
        cairo_set_line_width(cr, style.outlineWidth * 2);
        SetColour(cr, style.outline);
        // Stroked before the fill, which then covers the inner half; preserving the path keeps it
        // for that fill.
        cairo_stroke_preserve(cr);
    }
    cairo_pattern_t* fill =
        cairo_pattern_create_linear(0, y - style.size * 0.75, 0, y + style.size * 0.05);
    cairo_pattern_add_color_stop_rgb(fill, 0, style.top.r, style.top.g, style.top.b);
    cairo_pattern_add_color_stop_rgb(fill, 1, style.bottom.r, style.bottom.g, style.bottom.b);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, so this only gives up ours.
    cairo_pattern_destroy(fill);
    cairo_restore(cr);
}

Bytes Finish(Image& image, double dither, double margin) {
    Vignette(image, margin);
    Reduction reduction;
    reduction.dither = dither;
    return PictureBytes(Reduce(image, reduction));
}

// f must not be empty and d must be at least as long. v holds the parabolas on the envelope and z
// the borders between them.
void Distance1D(const std::vector<double>& f, std::vector<double>& d) {
    const int n = static_cast<int>(f.size());
    std::vector<int> v(f.size());
    std::vector<double> z(f.size() + 1);
    int k = 0;
    v[0] = 0;
    z[0] = -1e30;
    z[1] = 1e30;
    // Where the parabolas of q and p cross: with equal heights at 0 and 4, 16 / 8 = 2.
    const auto cut = [&](int q, int p) {
        return ((f[q] + q * q) - (f[p] + p * p)) / (2.0 * q - 2.0 * p);
    };
    for (int q = 1; q < n; ++q) {
        double s = cut(q, v[k]);
        // The newcomer is already lower where the last parabola's stretch begins, so that one
        // drops out. The -1e30 in z[0] stops the loop at the first.
        while (s <= z[k]) {
            --k;
            s = cut(q, v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = 1e30;
    }
    // Queries rise from left to right, so k only moves forward and the whole pass stays linear.
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        const int p = v[k];
        d[q] = (q - p) * (q - p) + f[p];
    }
}

std::vector<double> DistanceField(const std::vector<char>& feature, int w, int h) {
    // Finite, because subtracting infinities in Distance1D would give NaN. A grid with no feature
    // ends up at 1e6 throughout.
    constexpr double Far = 1e12;
    std::vector<double> grid(feature.size());
    for (std::size_t i = 0; i < feature.size(); ++i) grid[i] = feature[i] ? 0 : Far;
    std::vector<double> f(static_cast<std::size_t>(h)), d(f.size());
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) f[y] = grid[y * w + x];
        Distance1D(f, d);
        for (int y = 0; y < h; ++y) grid[y * w + x] = d[y];
    }
    // Distance1D takes its length from f, so the buffers are resized from a column to a row.
    f.resize(static_cast<std::size_t>(w));
    d.resize(f.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) f[x] = grid[y * w + x];
        Distance1D(f, d);
        // The root waits for the second pass, which needs squares: 3 down and 4 across is 9 + 16 =
        // 25, giving 5.
        for (int x = 0; x < w; ++x) grid[y * w + x] = std::sqrt(d[x]);
    }
    return grid;
}

} // namespace art
