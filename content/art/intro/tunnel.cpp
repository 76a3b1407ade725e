#include "content/art/intro/scenes.h"

#include <algorithm>
#include <cmath>

namespace art {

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

} // namespace art
