#include "content/art/intro.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "content/art/draw.h"
#include "program/screen/logo.h"
#include "tools/input.h"

namespace art {

namespace {

// --- the title -----------------------------------------------------------------------------------

// The logo's letters by the closing screen's own rule, so that the disk opens and closes with one
// logo. Here the smoothed corners are cut along the diagonal, which turns the steps into slopes.
struct LogoShape {
    screen::LogoDots dots;

    // Whether a point (in dots, 0..columns across, 0..rows down) is inside a letter.
    bool Inside(double u, double v) const {
        if (u < 0 || v < 0 || u >= dots.columns || v >= dots.rows) return false;
        const int c = static_cast<int>(u), r = static_cast<int>(v);
        const double lx = u - c, ly = v - r;
        const bool p = dots.At(r, c);
        const screen::Quarters q = screen::SmoothedDot(dots, r, c);
        bool corner = p;
        double along = 0; // distance from the cell's corner, in the corner's own measure
        if (lx < 0.5 && ly < 0.5) {
            corner = q.topLeft;
            along = lx + ly;
        } else if (lx >= 0.5 && ly < 0.5) {
            corner = q.topRight;
            along = (1 - lx) + ly;
        } else if (lx < 0.5) {
            corner = q.bottomLeft;
            along = lx + (1 - ly);
        } else {
            corner = q.bottomRight;
            along = (1 - lx) + (1 - ly);
        }
        return corner != p && along < 0.5 ? corner : p;
    }
};

// The title's letters in one line or two, whichever draws them larger: their dots are taller
// than wide, as on the closing screen's text cells, within 302 x 62.4 square units.
struct TitleLayout {
    screen::LogoDots dots;
    double dotW = 0, dotH = 0;
};
TitleLayout LayOutTitle(const std::string& title) {
    constexpr double MaxW = 4.25, MaxH = 7.8, Across = 302, Down = MaxH * 8;
    TitleLayout best;
    std::vector<std::string> words;
    for (std::size_t at = 0; at < title.size();) {
        const std::size_t space = std::min(title.find(' ', at), title.size());
        if (space > at) words.push_back(title.substr(at, space - at));
        at = space + 1;
    }
    for (std::size_t lines = 1; lines <= std::min<std::size_t>(2, words.size()); ++lines) {
        // Two lines: the words split where the longer line is shortest.
        std::vector<std::string> rows = {title};
        int widest = 1 << 30;
        for (std::size_t cut = 1; lines == 2 && cut < words.size(); ++cut) {
            std::string top, bottom;
            for (std::size_t k = 0; k < words.size(); ++k) {
                std::string& side = k < cut ? top : bottom;
                side += (side.empty() ? "" : " ") + words[k];
            }
            const int wide = std::max(screen::LogoWidth(top), screen::LogoWidth(bottom));
            if (wide < widest) widest = wide, rows = {top, bottom};
        }
        TitleLayout option;
        option.dots = screen::StackLogo(rows, 2);
        if (option.dots.columns == 0) continue;
        option.dotH = std::min(MaxH, Down / option.dots.rows);
        option.dotW = std::min({MaxW, Across / option.dots.columns, option.dotH * MaxW / MaxH});
        option.dotH = option.dotW * MaxH / MaxW;
        if (option.dotW > best.dotW + 1e-9) best = option;
    }
    return best;
}

// The chrome's reflected world by the slope of the surface: bright sky above a sharp horizon,
// dark ground below it that brightens again towards the bottom.
Rgb ChromeWorld(double e) {
    const Rgb sky0{0.35, 0.55, 0.95}, sky1{0.97, 0.99, 1.0};
    const Rgb ground0{0.02, 0.06, 0.28}, ground1{0.35, 0.65, 1.0}, ground2{0.85, 0.95, 1.0};
    if (e < 0.52) return Mix(sky0, sky1, Smooth(0.0, 0.52, e));
    if (e < 0.8) return Mix(ground0, ground1, Smooth(0.52, 0.8, e));
    return Mix(ground1, ground2, Smooth(0.8, 1.05, e));
}

Bytes Title(const std::string& title, const std::string& caption) {
    const TitleLayout logo = LayOutTitle(title);
    const LogoShape dots{logo.dots};
    const double DotW = std::max(logo.dotW, 1.0), DotH = std::max(logo.dotH, 1.0);
    const double LogoLeft = (Width - DotW * logo.dots.columns) / 2;
    const double LogoTop = 50 + (7.8 * 8 - DotH * logo.dots.rows) / 2;
    const double LogoBottom = LogoTop + logo.dots.rows * DotH;
    const double Horizon = LogoBottom + 1.5;

    // The letters sampled 4 x 5 to a pixel, close to square on the screen.
    constexpr int SX = 4, SY = 5;
    const int Row0 = static_cast<int>(LogoTop / Aspect) - 10;
    const int Rows = static_cast<int>((LogoBottom - LogoTop) / Aspect) + 22;
    const int W = Width * SX, H = Rows * SY;
    constexpr double Step = (1.0 / SX + Aspect / SY) / 2; // one sample, in square units
    std::vector<char> inside(static_cast<std::size_t>(W) * H), outside(inside.size());
    for (int sy = 0; sy < H; ++sy)
        for (int sx = 0; sx < W; ++sx) {
            const double x = (sx + 0.5) / SX, y = (Row0 + (sy + 0.5) / SY) * Aspect;
            const bool in = dots.Inside((x - LogoLeft) / DotW, (y - LogoTop) / DotH);
            inside[sy * W + sx] = in;
            outside[sy * W + sx] = !in;
        }
    const std::vector<double> depth = DistanceField(outside, W, H); // inside: to the edge
    const std::vector<double> reach = DistanceField(inside, W, H);  // outside: to the letters

    // The bevel: a height rising over the first units inside the edge.
    constexpr double Bevel = 1.7;
    const auto height = [&](int sx, int sy) {
        sx = std::clamp(sx, 0, W - 1);
        sy = std::clamp(sy, 0, H - 1);
        return Smooth(0, 1, depth[sy * W + sx] * Step / Bevel);
    };

    // The logo as a layer: colour (premultiplied), cover and glow, one pixel each.
    std::vector<Rgb> layer(static_cast<std::size_t>(Width) * Rows);
    std::vector<double> cover(layer.size()), glow(layer.size());
    const Vec light = Normalize({-0.45, -0.6, 0.66}); // from the upper left
    for (int row = 0; row < Rows; ++row)
        for (int col = 0; col < Width; ++col) {
            Rgb sum;
            double alpha = 0, g = 0;
            for (int j = 0; j < SY; ++j)
                for (int i = 0; i < SX; ++i) {
                    const int sx = col * SX + i, sy = row * SY + j;
                    const std::size_t at = static_cast<std::size_t>(sy) * W + sx;
                    const double out = reach[at] * Step;
                    g += std::exp(-out / 5.0);
                    if (inside[at]) {
                        constexpr double Steepness = 1.3;
                        const double gx = (height(sx + 1, sy) - height(sx - 1, sy)) / (2 * Step);
                        const double gy = (height(sx, sy + 1) - height(sx, sy - 1)) / (2 * Step);
                        const Vec n = Normalize({-gx * Steepness, -gy * Steepness, 1});
                        const double y = (Row0 + (sy + 0.5) / SY) * Aspect;
                        const double t = (y - LogoTop) / (LogoBottom - LogoTop);
                        Rgb c = ChromeWorld(t + n.y * 0.45);
                        c = Scale(c, 0.55 + 0.6 * std::max(0.0, Dot(n, light)));
                        c = Add(c, Scale(Rgb{1, 1, 1}, Highlight(n, light, 60) * 0.9));
                        sum = Add(sum, c);
                        alpha += 1;
                    } else if (out < 0.9) {
                        // A dark rim keeps the letters apart from their glow.
                        sum = Add(sum, Rgb{0.0, 0.01, 0.06});
                        alpha += 1;
                    }
                }
            const std::size_t p = static_cast<std::size_t>(row) * Width + col;
            layer[p] = Scale(sum, 1.0 / (SX * SY));
            cover[p] = alpha / (SX * SY);
            glow[p] = g / (SX * SY);
        }
    const auto sample = [&](double x, double y, Rgb& colour, double& alpha, double& halo) {
        // Bilinear over the layer's pixels, by position in square units.
        const double fx = x - 0.5, fy = y / Aspect - Row0 - 0.5;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const double tx = fx - x0, ty = fy - y0;
        colour = {};
        alpha = halo = 0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int cx = x0 + i, cy = y0 + j;
                if (cx < 0 || cy < 0 || cx >= Width || cy >= Rows) continue;
                const double w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
                const std::size_t p = static_cast<std::size_t>(cy) * Width + cx;
                colour = Add(colour, Scale(layer[p], w));
                alpha += cover[p] * w;
                halo += glow[p] * w;
            }
    };

    Canvas canvas = Render(2, [&](double x, double y) {
        if (y < Horizon) {
            // The night sky: black above, deep blue towards a lit horizon.
            const double t = y / Horizon;
            Rgb c = Mix(Rgb{0, 0, 0.02}, Rgb{0.02, 0.06, 0.32}, std::pow(t, 1.6));
            c = Add(c, Scale(Rgb{0.1, 0.3, 0.8}, std::exp(-(Horizon - y) / 9) * 0.6));
            return c;
        }
        // The water: dark, with long shimmering ripples.
        const double d = y - Horizon;
        const double ripple = Fbm(x / 40, d * d / 90, 3, 7);
        Rgb c = Mix(Rgb{0.03, 0.08, 0.33}, Rgb{0.0, 0.0, 0.02}, Smooth(0, 110, d));
        c = Scale(c, 0.75 + 0.5 * ripple);
        c = Add(c, Scale(Rgb{0.1, 0.3, 0.8}, std::exp(-d / 5) * 0.5));
        return c;
    });

    SplitMix64 random(0x6B656C7661647261ull);
    for (int s = 0; s < 140; ++s) {
        const double x = random.Range(4, Width - 4), y = random.Range(3, Horizon - 12);
        const double b = std::pow(random.Unit(), 3) * (1 - y / Horizon);
        Star(canvas, x, y, b * 0.9, Mix(Rgb{0.6, 0.75, 1}, Rgb{1, 1, 1}, random.Unit()));
    }

    // The logo, its glow and its reflection, trembling in the ripples.
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            const double x = col + 0.5, y = (row + 0.5) * Aspect;
            Rgb& px = canvas.At(col, row);
            Rgb colour;
            double alpha = 0, halo = 0;
            if (y < Horizon) {
                sample(x, y, colour, alpha, halo);
                px = Add(px, Scale(Rgb{0.15, 0.35, 1.0}, halo * 0.45));
                px = Add(Scale(px, 1 - alpha), colour);
            } else {
                const double d = y - Horizon;
                const double wobble = std::sin(d * 1.3 + std::sin(x * 0.05) * 2) * (0.4 + d * 0.05);
                sample(x + wobble, Horizon - d - 1.0, colour, alpha, halo);
                const double fade = 0.6 * std::exp(-d / 26);
                px = Add(px, Scale(Rgb{0.1, 0.25, 0.8}, halo * 0.35 * fade));
                const Rgb tinted = Times(colour, Rgb{0.55, 0.75, 1.0});
                px = Add(Scale(px, 1 - alpha * fade), Scale(tinted, fade));
            }
        }
    // A streak of light along the horizon, behind the letters' feet and past their ends.
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            const double x = col + 0.5, y = (row + 0.5) * Aspect;
            const double k = std::exp(-std::abs(y - Horizon) / 0.9) *
                             std::exp(-std::pow((x - Width / 2.0) / 150, 2)) * 0.9;
            canvas.At(col, row) = Add(canvas.At(col, row), Scale(Rgb{0.55, 0.8, 1.0}, k));
        }

    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        TextStyle style;
        style.font = font::Display;
        style.size = 15;
        style.top = {0.85, 0.93, 1.0};
        style.bottom = {0.45, 0.65, 1.0};
        style.outline = {0, 0.02, 0.1};
        style.outlineWidth = 1.4;
        style.shadow = 0;
        style.spacing = 1.2;
        Label(drawing.cr(), caption, Width / 2.0, 214, Align::Centre, style);
    }
    return Finish(image, 0.8);
}

// --- the scenes ----------------------------------------------------------------------------------

struct Song {
    const char* title;
    const char* style;
};

constexpr Song Songs[] = {
    {"Neon Harbour", "synth-pop"},    {"Skyward Lattice", "trance"},
    {"Pixel Orchard", "chiptune"},    {"Tidal Glass", "ambient"},
    {"Rail Runner", "drum and bass"}, {"Brass Tacks", "funk"},
    {"Paper Lanterns", "ballad"},     {"Iron Loom", "techno"},
    {"Signal Drift", "electro"},      {"Cobalt Avenue", "jazz-fusion"},
};

// Five songs of the menu, one a line: number, title, style.
void SongList(cairo_t* cr, int first, double x0, double x1, double y, double step,
              const Rgb& accent) {
    TextStyle number;
    number.font = font::Display;
    number.size = 15;
    number.top = accent;
    number.bottom = Scale(accent, 0.7);
    number.shadow = 0;
    TextStyle title;
    title.font = font::SansBold;
    title.size = 13;
    title.top = {1, 1, 1};
    title.bottom = {0.78, 0.84, 0.95};
    title.shadow = 1;
    TextStyle style = title;
    style.font = font::Serif;
    style.size = 11;
    style.top = Mix(accent, Rgb{1, 1, 1}, 0.5);
    style.bottom = accent;
    style.shadow = 0;
    for (int k = 0; k < 5; ++k) {
        const Song& song = Songs[first + k];
        const double line = y + k * step;
        Label(cr, std::to_string(first + k + 1), x0 + 16, line, Align::Right, number);
        Label(cr, song.title, x0 + 24, line, Align::Left, title);
        Label(cr, song.style, x1, line, Align::Right, style);
    }
}

TextStyle Heading(double size, const Rgb& top, const Rgb& bottom) {
    TextStyle style;
    style.font = font::Display;
    style.size = size;
    style.top = top;
    style.bottom = bottom;
    style.outline = {0, 0, 0.02};
    style.outlineWidth = 1.6;
    style.shadow = 2;
    return style;
}

// 1: a nebula in deep space, and who presents.
Bytes Presents() {
    Canvas canvas = Render(2, [](double x, double y) {
        // The cloud lies along a curve through the picture, thinning away from it.
        const double along = y - (150 - 0.35 * x + 18 * std::sin(x / 45));
        const double band = std::exp(-along * along / (2 * 55 * 55));
        const double d1 = Fbm(x / 75, y / 75, 6, 11);
        const double d2 = Fbm(x / 45 + 3, y / 45, 6, 23);
        const double dust = Fbm(x / 30, y / 30, 5, 37);
        const double gas1 = std::pow(Smooth(0.38, 0.85, d1) * band, 1.4);
        const double gas2 = std::pow(Smooth(0.42, 0.9, d2) * band, 1.6);
        Rgb c = Add(Scale(Rgb{0.75, 0.18, 0.6}, gas1 * 1.1), Scale(Rgb{0.12, 0.45, 0.85}, gas2));
        c = Add(c, Scale(Rgb{1.0, 0.75, 0.85}, std::pow(gas1 * gas2, 1.2) * 1.4));
        // Dark lanes of dust in front of the glowing gas.
        c = Scale(c, 1 - 0.75 * Smooth(0.5, 0.72, dust));
        return Add(c, Rgb{0.004, 0.004, 0.02});
    });
    SplitMix64 random(0x707265736E747321ull);
    for (int s = 0; s < 420; ++s) {
        const double x = random.Range(3, Width - 3), y = random.Range(3, Tall - 3);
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

// 2: raytraced chrome spheres on a chequered floor at sunset; the code credit.
class SunsetScene {
  public:
    Rgb Trace(const Vec& origin, const Vec& dir, int depth) const {
        double nearest = 1e30;
        const Ball* hit = nullptr;
        for (const Ball& ball : balls_) {
            const double t = HitBall(ball, origin, dir);
            if (t > 1e-4 && t < nearest) {
                nearest = t;
                hit = &ball;
            }
        }
        const double floorT = dir.y < 0 ? -origin.y / dir.y : 1e30;
        if (hit == nullptr && floorT >= 1e30) return Sky(dir);
        if (hit != nullptr && nearest < floorT) {
            const Vec p = origin + dir * nearest;
            const Vec n = Normalize(p - hit->centre);
            const Vec r = Reflect(dir, n);
            const double facing = 1 - std::abs(Dot(dir, n));
            const double fresnel = 0.65 + 0.35 * std::pow(facing, 3);
            Rgb c = depth > 0 ? Trace(p + n * 1e-4, r, depth - 1) : Sky(r);
            c = Scale(Times(c, hit->tint), fresnel);
            const double glint = std::pow(std::max(0.0, Dot(r, sun_)), 400);
            return Add(c, Scale(Rgb{1.0, 0.9, 0.7}, glint * 3));
        }
        const Vec p = origin + dir * floorT;
        const bool dark =
            (static_cast<int>(std::floor(p.x)) + static_cast<int>(std::floor(p.z))) & 1;
        Rgb base = dark ? Rgb{0.1, 0.02, 0.12} : Rgb{0.95, 0.8, 0.65};
        bool lit = true;
        for (const Ball& ball : balls_)
            if (HitBall(ball, p + Vec{0, 1e-4, 0}, sun_) > 0) lit = false;
        // A low sun: the floor takes its colour mostly from the sky round it.
        Rgb c = Times(base, lit ? Rgb{0.95, 0.6, 0.4} : Rgb{0.3, 0.15, 0.3});
        if (depth > 0) {
            const Rgb mirrored = Trace(p + Vec{0, 1e-4, 0}, Reflect(dir, {0, 1, 0}), depth - 1);
            c = Mix(c, mirrored, 0.22);
        }
        const double fog = 1 - std::exp(-floorT / 55);
        return Mix(c, Sky(Vec{dir.x, 0.0, dir.z}), fog);
    }

    Rgb Sky(const Vec& dir) const {
        const double e = std::max(0.0, dir.y);
        Rgb c = Mix(Rgb{1.0, 0.55, 0.2}, Rgb{0.75, 0.2, 0.35}, Smooth(0, 0.12, e));
        c = Mix(c, Rgb{0.22, 0.05, 0.25}, Smooth(0.08, 0.35, e));
        c = Mix(c, Rgb{0.01, 0.0, 0.05}, Smooth(0.3, 0.7, e));
        const double toSun = Dot(Normalize(dir), sun_);
        c = Add(c, Scale(Rgb{1.0, 0.55, 0.25}, std::pow(std::max(0.0, toSun), 60) * 0.8));
        if (toSun > 0.9994) c = Rgb{1.0, 0.92, 0.7};
        return c;
    }

  private:
    struct Ball {
        Vec centre;
        double radius;
        Rgb tint;
    };
    static double HitBall(const Ball& ball, const Vec& origin, const Vec& dir) {
        const Vec oc = origin - ball.centre;
        const double b = Dot(oc, dir);
        const double c = Dot(oc, oc) - ball.radius * ball.radius;
        const double disc = b * b - c;
        if (disc < 0) return -1;
        const double root = std::sqrt(disc);
        const double t = -b - root;
        return t > 1e-4 ? t : -b + root;
    }

    Vec sun_ = Normalize({0.32, 0.1, 1});
    Ball balls_[4] = {
        {{0.2, 1.25, 2.6}, 1.25, {0.95, 0.95, 1.0}},
        {{-2.3, 0.75, 1.2}, 0.75, {1.0, 0.8, 0.45}},
        {{2.4, 0.85, 1.0}, 0.85, {0.6, 0.8, 1.0}},
        {{1.05, 0.38, -0.5}, 0.38, {1.0, 0.7, 0.8}},
    };
};

Bytes Code() {
    const SunsetScene scene;
    const Vec eye{0, 1.45, -5.2}, target{0, 1.25, 2};
    const Vec forward = Normalize(target - eye);
    const Vec right = Normalize(Cross({0, 1, 0}, forward));
    const Vec up = Cross(forward, right);
    Canvas canvas = Render(3, [&](double x, double y) {
        const double u = (x - Width / 2.0) / (Tall / 2), v = (Tall / 2 - y) / (Tall / 2);
        const Vec dir = Normalize(forward * 1.7 + right * u + up * v);
        return scene.Trace(eye, dir, 4);
    });
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "code", Width / 2.0, 44, Align::Centre,
              Heading(38, {1.0, 0.95, 0.8}, {1.0, 0.6, 0.35}));
        TextStyle team = Heading(16, {1, 1, 1}, {0.95, 0.8, 0.9});
        team.spacing = 1;
        Label(drawing.cr(), "the kelvadra team", Width / 2.0, 66, Align::Centre, team);
    }
    return Finish(image, 0.7);
}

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
            const double t = zr * zr - zi * zi + re;
            zi = 2 * zr * zi + im;
            zr = t;
            ++n;
        }
        if (n == Limit) return Rgb{0, 0, 0};
        // The smooth count: the escape's fraction taken from how far past the radius it got.
        const double mu = n + 1 - std::log2(std::log(zr * zr + zi * zi) / 2);
        return Cyclic(stops, std::sqrt(mu) * 0.22 + 0.05);
    });
    DimBand(canvas, 168, 226, 6, 0.7);
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "twelve tunes", Width / 2.0, 192, Align::Centre,
              Heading(22, {1, 1, 1}, {0.75, 0.9, 1.0}));
        TextStyle line = Heading(12.5, {0.95, 0.9, 0.7}, {1.0, 0.7, 0.4});
        line.font = font::SansBold;
        line.outlineWidth = 1.3;
        line.shadow = 1;
        Label(drawing.cr(), "every note and every pixel made in code", Width / 2.0, 213,
              Align::Centre, line);
    }
    return Finish(image, 0.8);
}

// 5: a voxel landscape at dusk, in the manner of the flight games; the first five songs.
class Landscape {
  public:
    static constexpr int Size = 1024; // the height map wraps round at this many cells
    static constexpr double Water = 14;

    Landscape() : height_(Size * Size), colour_(Size * Size) {
        for (int j = 0; j < Size; ++j)
            for (int i = 0; i < Size; ++i) {
                // Noise whose lattice repeats with the map, so the map tiles.
                const double n = TiledFbm(i * 8.0 / Size, j * 8.0 / Size, 8, 7, 5);
                // Peaks rising steeply out of broad valleys.
                height_[j * Size + i] = std::pow(Smooth(0.28, 0.8, n), 1.5) * 120;
            }
        const double sx = -0.8, sy = 0.25, sz = 0.55; // the setting sun, low on the left
        const double sl = std::sqrt(sx * sx + sy * sy + sz * sz);
        for (int j = 0; j < Size; ++j)
            for (int i = 0; i < Size; ++i) {
                const double h = height_[j * Size + i];
                const double dx = Height(i + 1, j) - Height(i - 1, j);
                const double dz = Height(i, j + 1) - Height(i, j - 1);
                const double len = std::sqrt(dx * dx + 4 + dz * dz);
                const double nx = -dx / len, ny = 2 / len, nz = -dz / len;
                const double light = std::max(0.0, (nx * sx + ny * sy + nz * sz) / sl);
                const double steep = 1 - ny;
                Rgb ground = Mix(Rgb{0.16, 0.3, 0.1}, Rgb{0.36, 0.3, 0.24}, Smooth(25, 60, h));
                ground = Mix(ground, Rgb{0.38, 0.34, 0.32}, Smooth(0.2, 0.45, steep));
                ground = Mix(ground, Rgb{0.95, 0.93, 1.0}, Smooth(90, 105, h) * (1 - steep));
                ground = Mix(Rgb{0.5, 0.45, 0.3}, ground, Smooth(Water, Water + 6, h));
                colour_[j * Size + i] = Add(Times(ground, Scale(Rgb{1.0, 0.6, 0.3}, light * 2.0)),
                                            Times(ground, Rgb{0.08, 0.1, 0.26}));
            }
    }

    double Height(int i, int j) const {
        return height_[(j & (Size - 1)) * Size + (i & (Size - 1))];
    }
    // Bilinear between cells, never below the water; `wet` says how much of it is lake.
    void At(double x, double z, double& h, Rgb& c, double& wet) const {
        const double fx = std::floor(x), fz = std::floor(z);
        const int i = static_cast<int>(fx), j = static_cast<int>(fz);
        const double tx = x - fx, tz = z - fz;
        h = wet = 0;
        c = {};
        for (int b = 0; b < 2; ++b)
            for (int a = 0; a < 2; ++a) {
                const double w = (a ? tx : 1 - tx) * (b ? tz : 1 - tz);
                const int at = ((j + b) & (Size - 1)) * Size + ((i + a) & (Size - 1));
                h += std::max(Water, height_[at]) * w;
                c = Add(c, Scale(colour_[at], w));
                if (height_[at] < Water) wet += w;
            }
    }

  private:
    std::vector<double> height_;
    std::vector<Rgb> colour_;
};

Rgb DuskSky(double x, double y, double horizon) {
    const double t = Clamp01(y / horizon);
    Rgb c = Mix(Rgb{0.03, 0.02, 0.12}, Rgb{0.3, 0.1, 0.35}, Smooth(0.1, 0.7, t));
    c = Mix(c, Rgb{1.0, 0.5, 0.3}, Smooth(0.65, 1.0, t));
    // Long thin clouds, lit from below by the sun.
    const double cloud = Smooth(0.55, 0.75, Fbm(x / 90, y / 9, 5, 71)) * Smooth(0.2, 0.6, t);
    c = Mix(c, Mix(Rgb{0.35, 0.12, 0.3}, Rgb{1.0, 0.55, 0.45}, t), cloud * 0.8);
    const double dx = x - 70, dy = (y - horizon + 6);
    c = Add(c, Scale(Rgb{1.0, 0.6, 0.3}, std::exp(-(dx * dx + dy * dy) / 1800) * 0.7));
    return c;
}

Bytes SongsOne() {
    const Landscape land;
    constexpr double Horizon = 138; // square units
    constexpr double Focal = 170;
    constexpr int SW = Width * 2, SH = Height * 2; // drawn at twice the size, then averaged
    std::vector<Rgb> big(static_cast<std::size_t>(SW) * SH);
    const double camX = 300, camZ = 80;
    double ground = 0, wet = 0;
    Rgb unused;
    land.At(camX, camZ, ground, unused, wet);
    const double camY = std::max(ground, Landscape::Water) + 150;
    const double heading = 0.35;
    for (int sx = 0; sx < SW; ++sx) {
        const double x = (sx + 0.5) / 2;
        const double a = std::atan((x - Width / 2.0) / Focal);
        const double dirX = std::sin(heading + a), dirZ = std::cos(heading + a);
        const double along = std::cos(a); // distance along the view per unit of ray
        int lowest = SH;                  // rows below this are drawn
        for (int sy = 0; sy < SH; ++sy) {
            const double y = (sy + 0.5) / 2 * Aspect;
            big[sy * SW + sx] = DuskSky(x, y, Horizon);
        }
        for (double z = 8; z < 1400 && lowest > 0; z += 0.5 + z * 0.006) {
            double h = 0, lake = 0;
            Rgb c;
            land.At(camX + dirX * z, camZ + dirZ * z, h, c, lake);
            const double y = Horizon + (camY - h) / (z * along) * Focal;
            const int top = std::max(0, static_cast<int>(std::ceil(y / Aspect * 2 - 0.5)));
            if (top >= lowest) continue;
            const double fog = Smooth(0, 1, 1 - std::exp(-z / 700));
            for (int sy = top; sy < lowest; ++sy) {
                // A lake mirrors the sky above the horizon, as far above as it lies below.
                const double below = (sy + 0.5) / 2 * Aspect - Horizon;
                const Rgb mirrored = Scale(DuskSky(x, Horizon - below, Horizon), 0.7);
                const Rgb surface = Mix(c, mirrored, lake);
                big[sy * SW + sx] = Mix(surface, Rgb{0.55, 0.3, 0.35}, fog);
            }
            lowest = top;
        }
    }
    Canvas canvas;
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            Rgb sum;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) sum = Add(sum, big[(row * 2 + j) * SW + col * 2 + i]);
            canvas.At(col, row) = Scale(sum, 0.25);
        }
    DimPanel(canvas, 28, 52, 292, 132, 8, 0.72);
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "the songs", Width / 2.0, 36, Align::Centre,
              Heading(22, {1.0, 0.95, 0.85}, {1.0, 0.65, 0.45}));
        SongList(drawing.cr(), 0, 34, 286, 68, 15.5, {1.0, 0.7, 0.45});
    }
    return Finish(image, 0.7);
}

// 6: a tunnel of lit panels; the other five songs.
Bytes SongsTwo() {
    Canvas canvas = Render(3, [](double x, double y) {
        const double dx = x - Width / 2.0, dy = y - Tall / 2 + 8;
        const double r = std::sqrt(dx * dx + dy * dy) + 1e-6;
        const double angle = std::atan2(dy, dx);
        const double depth = 300 / r; // distance down the tunnel
        constexpr int Around = 28;
        const double u = angle / (2 * Pi) * Around + depth * 0.35; // a slow twist with depth
        const double v = depth * 1.3;
        const double fu = u - std::floor(u), fv = v - std::floor(v);
        // Every panel a shallow dish with a glowing seam round it; some carry a lamp.
        const double seam = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
        const int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
        const double hash = Lattice(((iu % Around) + Around) % Around, iv, 77);
        const double dish = 1 - 4 * ((fu - 0.5) * (fu - 0.5) + (fv - 0.5) * (fv - 0.5));
        Rgb c = Mix(Rgb{0.05, 0.06, 0.16}, Rgb{0.2, 0.25, 0.45}, dish * dish);
        const double lamp = std::exp(-((fu - 0.5) * (fu - 0.5) + (fv - 0.5) * (fv - 0.5)) / 0.03);
        if (hash > 0.88)
            c = Add(c, Scale(Rgb{1.0, 0.3, 0.8}, lamp * 1.2));
        else if (hash < 0.06)
            c = Add(c, Scale(Rgb{1.0, 0.7, 0.3}, lamp * 1.2));
        c = Mix(c, Rgb{0.35, 0.85, 1.0}, std::exp(-seam / 0.04));
        // Light falls off down the tunnel, and the far end is black.
        return Scale(c, std::exp(-depth * 0.16) * 1.6);
    });
    DimPanel(canvas, 40, 76, 280, 160, 10, 0.8);
    Image image = ToImage(canvas);
    {
        Drawing drawing(image);
        Label(drawing.cr(), "and five more", Width / 2.0, 62, Align::Centre,
              Heading(20, {0.85, 1.0, 1.0}, {0.4, 0.85, 1.0}));
        SongList(drawing.cr(), 5, 46, 274, 92, 15.5, {0.45, 0.9, 1.0});
    }
    return Finish(image, 0.6, 12); // the tunnel is nearest, and brightest, at the edge
}

// 7: a Julia set in gold; the tunes that open and close the disk.
Bytes OpeningAndClosing() {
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
        TextStyle line = Heading(13, {1.0, 0.93, 0.97}, {1.0, 0.78, 0.92});
        line.font = font::SansBold;
        line.outlineWidth = 1.3;
        line.shadow = 1;
        Label(drawing.cr(), "chords, bass lines, melodies and grooves", Width / 2.0, 130,
              Align::Centre, line);
        Label(drawing.cr(), "all composed by code", Width / 2.0, 152, Align::Centre, line);
    }
    return Finish(image, 0.8, 16); // the plasma is bright up to the edge
}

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

} // namespace

Bytes TitlePicture(const std::string& title, const std::string& caption) {
    return Title(title, caption);
}

double TitleLogoDot(const std::string& title) {
    return LayOutTitle(title).dotW;
}

LogoLines ClosingLogo(const std::string& title) {
    const screen::LogoLayout layout = screen::LayOutClosingLogo(title);
    LogoLines shown{{}, layout.whole};
    // What is drawn: the characters without a letter leave no trace.
    for (const std::string& line : layout.lines) {
        std::string drawn;
        for (char c : line)
            if (c == ' ' ? !drawn.empty() && drawn.back() != ' '
                         : screen::LetterOf(static_cast<std::uint8_t>(c)) != nullptr)
                drawn += c;
        while (!drawn.empty() && drawn.back() == ' ') drawn.pop_back();
        shown.lines.push_back(drawn);
    }
    return shown;
}

Bytes IntroPicture(int n) {
    switch (n) {
    case 1: return Presents();
    case 2: return Code();
    case 3: return MusicAndGraphics();
    case 4: return Theme();
    case 5: return SongsOne();
    case 6: return SongsTwo();
    case 7: return OpeningAndClosing();
    case 8: return Instruments();
    case 9: return Modules();
    case 10: return Enjoy();
    default: files::Stop("no intro picture " + std::to_string(n));
    }
}

const char* IntroDescription(int n) {
    static constexpr const char* Descriptions[] = {
        "the KELVADRA logo in chrome over a night sea: \"a music disk by the kelvadra team\"",
        "a nebula and a starfield: \"the kelvadra team presents\"",
        "raytraced chrome spheres on a chequered floor at sunset: \"code: the kelvadra team\"",
        "copper bars: \"music: the kelvadra team\", \"graphics: the kelvadra team\"",
        "a small Mandelbrot set among its filaments: \"twelve tunes, every note and every "
        "pixel made in code\"",
        "a voxel landscape at dusk: the songs 1 to 5 and their styles",
        "a tunnel of lit panels: the songs 6 to 10 and their styles",
        "a Julia set in gold: the intro tune Kelvadra Overture, the end tune Last Light Shuffle",
        "a plasma: \"synthesised instruments: chords, bass lines, melodies and grooves, all "
        "composed by code\"",
        "a striped sun behind mountains over a neon grid: \"scream tracker 3: ten modules for "
        "your sound blaster\"",
        "glossy metaballs: \"enjoy the music\"",
    };
    if (n < 0 || n > IntroPictureCount) files::Stop("no intro picture " + std::to_string(n));
    return Descriptions[n];
}

} // namespace art
