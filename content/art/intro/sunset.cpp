/*
 * Raytraces mirror balls on a chequered floor under a sunset sky, then letters the result. Code
 * aims one ray per sample through a simple camera; Trace follows it from surface to surface,
 * calling itself for reflections until its depth runs out, and Sky colours whatever escapes. The
 * scene is constant, so a ray's colour depends only on its origin, direction and depth.
 */
#include "content/art/intro/scenes.h"

#include <algorithm>
#include <cmath>

namespace art {
namespace {

class SunsetScene {
  public:
    // The direction must have unit length, as HitBall relies on it. At depth 0 a ball reflects
    // plain sky and the floor drops its mirror image, which ends the recursion.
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
        // The floor is the plane y = 0. Level or rising rays never meet it and get 1e30, the same
        // value that marks no ball hit.
        const double floorT = dir.y < 0 ? -origin.y / dir.y : 1e30;
        if (hit == nullptr && floorT >= 1e30) return Sky(dir);
        if (hit != nullptr && nearest < floorT) {
            const Vec p = origin + dir * nearest;
            const Vec n = Normalize(p - hit->centre);
            const Vec r = Reflect(dir, n);
            const double facing = 1 - std::abs(Dot(dir, n));
            const double fresnel = 0.65 + 0.35 * std::pow(facing, 3);
            // The start is lifted off the surface so that the reflected ray does not hit the ball
            // it leaves.
            Rgb c = depth > 0 ? Trace(p + n * 1e-4, r, depth - 1) : Sky(r);
            c = Scale(Times(c, hit->tint), fresnel);
            const double glint = std::pow(std::max(0.0, Dot(r, sun_)), 400);
            return Add(c, Scale(Rgb{1.0, 0.9, 0.7}, glint * 3));
        }
        const Vec p = origin + dir * floorT;
        // Rounding down, not towards zero, keeps the squares even across the axes: x = -0.5, z =
        // 0.5 gives -1 + 0, which is odd and so dark.
        const bool dark =
            (static_cast<int>(std::floor(p.x)) + static_cast<int>(std::floor(p.z))) & 1;
        Rgb base = dark ? Rgb{0.1, 0.02, 0.12} : Rgb{0.95, 0.8, 0.65};
        bool lit = true;
        // A ball anywhere towards the sun casts a shadow, so the nearest hit does not matter here.
        for (const Ball& ball : balls_)
            if (HitBall(ball, p + Vec{0, 1e-4, 0}, sun_) > 0) lit = false;
        // A low sun: the floor takes its colour mostly from the sky round it.
        Rgb c = Times(base, lit ? Rgb{0.95, 0.6, 0.4} : Rgb{0.3, 0.15, 0.3});
        if (depth > 0) {
            const Rgb mirrored = Trace(p + Vec{0, 1e-4, 0}, Reflect(dir, {0, 1, 0}), depth - 1);
            c = Mix(c, mirrored, 0.22);
        }
        const double fog = 1 - std::exp(-floorT / 55);
        // The flattened direction picks the sky's horizon colour, so the distant floor melts into
        // it; at 55 units the fog is about 63%.
        return Mix(c, Sky(Vec{dir.x, 0.0, dir.z}), fog);
    }

    Rgb Sky(const Vec& dir) const {
        const double e = std::max(0.0, dir.y);
        Rgb c = Mix(Rgb{1.0, 0.55, 0.2}, Rgb{0.75, 0.2, 0.35}, Smooth(0, 0.12, e));
        c = Mix(c, Rgb{0.22, 0.05, 0.25}, Smooth(0.08, 0.35, e));
        c = Mix(c, Rgb{0.01, 0.0, 0.05}, Smooth(0.3, 0.7, e));
        const double toSun = Dot(Normalize(dir), sun_);
        c = Add(c, Scale(Rgb{1.0, 0.55, 0.25}, std::pow(std::max(0.0, toSun), 60) * 0.8));
        // The sun's disc: a cosine above 0.9994 means within about 2 degrees of its centre.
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
        // The quadratic's leading term is left out because it is 1 for a unit direction.
        const double disc = b * b - c;
        if (disc < 0) return -1;
        const double root = std::sqrt(disc);
        const double t = -b - root;
        // The far root serves rays that start inside the ball; for a ball behind the ray the
        // result is negative, which callers reject.
        return t > 1e-4 ? t : -b + root;
    }

    Vec sun_ = Normalize({0.32, 0.1, 1});
    // Each centre is as high as its radius, so the balls rest on the floor; change the two
    // together.
    Ball balls_[4] = {
        {{0.2, 1.25, 2.6}, 1.25, {0.95, 0.95, 1.0}},
        {{-2.3, 0.75, 1.2}, 0.75, {1.0, 0.8, 0.45}},
        {{2.4, 0.85, 1.0}, 0.85, {0.6, 0.8, 1.0}},
        {{1.05, 0.38, -0.5}, 0.38, {1.0, 0.7, 0.8}},
    };
};

} // namespace

// 2: raytraced chrome spheres on a chequered floor at sunset; the code credit.
Bytes Code() {
    const SunsetScene scene;
    const Vec eye{0, 1.45, -5.2}, target{0, 1.25, 2};
    const Vec forward = Normalize(target - eye);
    const Vec right = Normalize(Cross({0, 1, 0}, forward));
    const Vec up = Cross(forward, right);
    Canvas canvas = Render(3, [&](double x, double y) {
        // Both axes are divided by half the height, so balls stay round, and v is flipped because
        // picture rows run downwards.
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

} // namespace art
