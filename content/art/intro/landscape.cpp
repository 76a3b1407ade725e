#include "content/art/intro/scenes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace art {
namespace {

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

} // namespace

// 5: a voxel landscape at dusk, in the manner of the flight games; the first five songs.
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

} // namespace art
