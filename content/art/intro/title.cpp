#include "content/art/intro.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "content/art/draw.h"
#include "program/screen/logo.h"

namespace art {
namespace {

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

// The chrome's reflected world by the slope of the surface: bright sky above a sharp horizon,
// dark ground below it that brightens again towards the bottom.
Rgb ChromeWorld(double e) {
    const Rgb sky0{0.35, 0.55, 0.95}, sky1{0.97, 0.99, 1.0};
    const Rgb ground0{0.02, 0.06, 0.28}, ground1{0.35, 0.65, 1.0}, ground2{0.85, 0.95, 1.0};
    if (e < 0.52) return Mix(sky0, sky1, Smooth(0.0, 0.52, e));
    if (e < 0.8) return Mix(ground0, ground1, Smooth(0.52, 0.8, e));
    return Mix(ground1, ground2, Smooth(0.8, 1.05, e));
}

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

// Where the logo lies on the picture, in square units.
struct LogoPlace {
    LogoShape shape;
    double dotW = 0, dotH = 0;
    double left = 0, top = 0, bottom = 0;
};

LogoPlace PlaceLogo(const std::string& title) {
    const TitleLayout logo = LayOutTitle(title);
    LogoPlace place{{logo.dots}};
    place.dotW = std::max(logo.dotW, 1.0);
    place.dotH = std::max(logo.dotH, 1.0);
    place.left = (Width - place.dotW * logo.dots.columns) / 2;
    place.top = 50 + (7.8 * 8 - place.dotH * logo.dots.rows) / 2;
    place.bottom = place.top + logo.dots.rows * place.dotH;
    return place;
}

// The logo as a layer of pixels, rows from `row0` on: colour (premultiplied), cover and glow.
struct LogoLayer {
    int row0 = 0, rows = 0;
    std::vector<Rgb> colour;
    std::vector<double> cover, glow;
};

// The letters in bevelled chrome, with a dark rim and a glow round them.
LogoLayer ChromeLetters(const LogoPlace& logo) {
    const LogoShape& dots = logo.shape;
    const double DotW = logo.dotW, DotH = logo.dotH;
    const double LogoLeft = logo.left, LogoTop = logo.top, LogoBottom = logo.bottom;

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

    LogoLayer letters{Row0, Rows, std::vector<Rgb>(static_cast<std::size_t>(Width) * Rows), {}, {}};
    std::vector<Rgb>& layer = letters.colour;
    std::vector<double>& cover = letters.cover;
    std::vector<double>& glow = letters.glow;
    cover.resize(layer.size());
    glow.resize(layer.size());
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
    return letters;
}

// The layer at a point in square units, bilinear over its pixels.
void Sample(const LogoLayer& layer, double x, double y, Rgb& colour, double& alpha, double& halo) {
    const double fx = x - 0.5, fy = y / Aspect - layer.row0 - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    colour = {};
    alpha = halo = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int cx = x0 + i, cy = y0 + j;
            if (cx < 0 || cy < 0 || cx >= Width || cy >= layer.rows) continue;
            const double w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
            const std::size_t p = static_cast<std::size_t>(cy) * Width + cx;
            colour = Add(colour, Scale(layer.colour[p], w));
            alpha += layer.cover[p] * w;
            halo += layer.glow[p] * w;
        }
}

// The night sky over dark water, a light along the horizon.
Canvas NightSea(double horizon) {
    return Render(2, [&](double x, double y) {
        if (y < horizon) {
            // The night sky: black above, deep blue towards a lit horizon.
            const double t = y / horizon;
            Rgb c = Mix(Rgb{0, 0, 0.02}, Rgb{0.02, 0.06, 0.32}, std::pow(t, 1.6));
            c = Add(c, Scale(Rgb{0.1, 0.3, 0.8}, std::exp(-(horizon - y) / 9) * 0.6));
            return c;
        }
        // The water: dark, with long shimmering ripples.
        const double d = y - horizon;
        const double ripple = Fbm(x / 40, d * d / 90, 3, 7);
        Rgb c = Mix(Rgb{0.03, 0.08, 0.33}, Rgb{0.0, 0.0, 0.02}, Smooth(0, 110, d));
        c = Scale(c, 0.75 + 0.5 * ripple);
        c = Add(c, Scale(Rgb{0.1, 0.3, 0.8}, std::exp(-d / 5) * 0.5));
        return c;
    });
}

void AddStars(Canvas& canvas, double horizon) {
    SplitMix64 random(0x6B656C7661647261ull);
    for (int s = 0; s < 140; ++s) {
        const double x = random.Range(4, Width - 4), y = random.Range(3, horizon - 12);
        const double b = std::pow(random.Unit(), 3) * (1 - y / horizon);
        Star(canvas, x, y, b * 0.9, Mix(Rgb{0.6, 0.75, 1}, Rgb{1, 1, 1}, random.Unit()));
    }
}

// The logo, its glow and its reflection, trembling in the ripples.
void AddLogo(Canvas& canvas, const LogoLayer& layer, double horizon) {
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            const double x = col + 0.5, y = (row + 0.5) * Aspect;
            Rgb& px = canvas.At(col, row);
            Rgb colour;
            double alpha = 0, halo = 0;
            if (y < horizon) {
                Sample(layer, x, y, colour, alpha, halo);
                px = Add(px, Scale(Rgb{0.15, 0.35, 1.0}, halo * 0.45));
                px = Add(Scale(px, 1 - alpha), colour);
            } else {
                const double d = y - horizon;
                const double wobble = std::sin(d * 1.3 + std::sin(x * 0.05) * 2) * (0.4 + d * 0.05);
                Sample(layer, x + wobble, horizon - d - 1.0, colour, alpha, halo);
                const double fade = 0.6 * std::exp(-d / 26);
                px = Add(px, Scale(Rgb{0.1, 0.25, 0.8}, halo * 0.35 * fade));
                const Rgb tinted = Times(colour, Rgb{0.55, 0.75, 1.0});
                px = Add(Scale(px, 1 - alpha * fade), Scale(tinted, fade));
            }
        }
}

// A streak of light along the horizon, behind the letters' feet and past their ends.
void AddStreak(Canvas& canvas, double horizon) {
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col) {
            const double x = col + 0.5, y = (row + 0.5) * Aspect;
            const double k = std::exp(-std::abs(y - horizon) / 0.9) *
                             std::exp(-std::pow((x - Width / 2.0) / 150, 2)) * 0.9;
            canvas.At(col, row) = Add(canvas.At(col, row), Scale(Rgb{0.55, 0.8, 1.0}, k));
        }
}

void AddCaption(Image& image, const std::string& caption) {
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

} // namespace

Bytes TitlePicture(const std::string& title, const std::string& caption) {
    const LogoPlace logo = PlaceLogo(title);
    const double horizon = logo.bottom + 1.5;
    const LogoLayer letters = ChromeLetters(logo);
    Canvas canvas = NightSea(horizon);
    AddStars(canvas, horizon);
    AddLogo(canvas, letters, horizon);
    AddStreak(canvas, horizon);
    Image image = ToImage(canvas);
    AddCaption(image, caption);
    return Finish(image, 0.8);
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

} // namespace art
