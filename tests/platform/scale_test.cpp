// The sharp-bilinear scaler against the two-step scale it stands for: an enlargement by an integer
// factor with nearest filtering, then a linear scale onto the area.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/output/scale.h"

namespace {

using platform::Rect;
using platform::Scaler;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Opaque pixels of unrelated colours, so that a pixel read from the wrong place shows.
Image Noise(int width, int height, std::uint32_t seed) {
    Image image{width, height,
                std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& p : image.pixels) {
        state = state * 1664525u + 1013904223u;
        p = 0xFF000000u | state >> 8;
    }
    return image;
}

Image Scale(Scaler& scaler, const Image& native, int factor, int width, int height) {
    platform::PrepareScaler(scaler, native.width, native.height, factor, width, height);
    // Exactly the area's size: a write outside it is ASan's to catch.
    Image out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    platform::ScaleInto(scaler, native.pixels.data(), Rect{0, 0, width, height}, out.pixels.data(),
                        width);
    return out;
}

// The two steps done plainly: the enlarged picture is sampled at each output pixel's centre
// between its four nearest texels, clamped to the edge.
std::uint32_t Reference(const Image& native, int factor, int width, int height, int x, int y) {
    const auto sample = [](int out, int texels, int at, int& t0, int& t1, double& f) {
        const double u = (at + 0.5) * texels / out - 0.5;
        const double floor = std::floor(u);
        f = u - floor;
        t0 = std::clamp(static_cast<int>(floor), 0, texels - 1);
        t1 = std::clamp(static_cast<int>(floor) + 1, 0, texels - 1);
    };
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double fx = 0, fy = 0;
    sample(width, native.width * factor, x, x0, x1, fx);
    sample(height, native.height * factor, y, y0, y1, fy);
    const auto texel = [&](int tx, int ty) { return native.At(tx / factor, ty / factor); };
    std::uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const auto c = [&](int tx, int ty) { return (texel(tx, ty) >> shift) & 0xFF; };
        const double top = c(x0, y0) * (1 - fx) + c(x1, y0) * fx;
        const double bottom = c(x0, y1) * (1 - fx) + c(x1, y1) * fx;
        result |= static_cast<std::uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
    }
    return result;
}

int ChannelDifference(std::uint32_t a, std::uint32_t b) {
    int most = std::abs(static_cast<int>(a >> 24) - static_cast<int>(b >> 24));
    for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                       static_cast<int>((b >> shift) & 0xFF)));
    }
    return most;
}

struct Case {
    int nativeWidth, nativeHeight, factor, width, height;
    int tolerance; // 8-bit weights and two rounded blends: two steps at most
};

TEST(Scale, MatchesNearestEnlargementThenLinearScale) {
    const Case cases[] = {
        {320, 200, 4, 1024, 768, 2},  // graphics on a 1024x768 desktop
        {320, 200, 3, 1024, 768, 2},  // the factor that fits inside instead
        {720, 400, 2, 1024, 768, 2},  // text
        {320, 200, 6, 1440, 1080, 2}, // graphics on 1920x1080
        {320, 200, 3, 960, 600, 0},   // the area is the enlargement itself: nearest, exactly
        {320, 200, 1, 40, 30, 2},     // an area below the native size
        {3, 2, 1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nativeWidth << "x" << c.nativeHeight << " x"
                                        << c.factor << " -> " << c.width << "x" << c.height);
        const Image native = Noise(c.nativeWidth, c.nativeHeight, 7);
        Scaler scaler;
        const Image out = Scale(scaler, native, c.factor, c.width, c.height);
        int worst = 0;
        int worstX = 0, worstY = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int d = ChannelDifference(
                    out.At(x, y), Reference(native, c.factor, c.width, c.height, x, y));
                if (d > worst) worst = d, worstX = x, worstY = y;
            }
        }
        EXPECT_LE(worst, c.tolerance) << "at " << worstX << "," << worstY;
    }
}

TEST(Scale, CoveringFactorIsTheSmallestCoveringTheArea) {
    EXPECT_EQ(platform::CoveringFactor(320, 200, 1024, 768), 4);
    EXPECT_EQ(platform::CoveringFactor(720, 400, 1024, 768), 2);
    EXPECT_EQ(platform::CoveringFactor(320, 200, 960, 600), 3);
    EXPECT_EQ(platform::CoveringFactor(320, 200, 100, 75), 1);
}

// The largest centred 4:3 area: bars on the sides of a wide output, above and below a tall one.
TEST(Scale, PictureAreaIsTheLargestCentredFourByThree) {
    struct AreaCase {
        int width, height;
        platform::Rect area;
    };
    const AreaCase cases[] = {
        {960, 720, {0, 0, 960, 720}},     {1920, 1080, {240, 0, 1440, 1080}},
        {1365, 768, {170, 0, 1024, 768}}, {300, 400, {0, 87, 300, 225}},
        {401, 300, {0, 0, 401, 300}},     {0, 0, {0, 0, 0, 0}},
    };
    for (const AreaCase& c : cases) {
        const platform::Rect got = platform::PictureArea(c.width, c.height);
        EXPECT_EQ((std::array{got.x, got.y, got.width, got.height}),
                  (std::array{c.area.x, c.area.y, c.area.width, c.area.height}))
            << c.width << "x" << c.height;
    }
}

// A one-pixel checkerboard along a row and down a column: every native pixel keeps pure output
// pixels of its own, and between two of them lies at most one blended pixel.
TEST(Scale, PixelInteriorsStayCrisp) {
    const Case cases[] = {
        {320, 200, 4, 1024, 768, 0}, {320, 200, 6, 1440, 1080, 0}, {720, 400, 3, 1440, 1080, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nativeWidth << "x" << c.nativeHeight << " -> "
                                        << c.width << "x" << c.height);
        Image board{
            c.nativeWidth, c.nativeHeight,
            std::vector<std::uint32_t>(static_cast<std::size_t>(c.nativeWidth) * c.nativeHeight)};
        for (int y = 0; y < c.nativeHeight; ++y) {
            for (int x = 0; x < c.nativeWidth; ++x) {
                board.pixels[static_cast<std::size_t>(y * c.nativeWidth + x)] =
                    (x + y) % 2 == 0 ? 0xFF000000u : 0xFFFFFFFFu;
            }
        }
        Scaler scaler;
        const Image out = Scale(scaler, board, c.factor, c.width, c.height);
        const auto check = [](const std::vector<std::uint32_t>& line, int natives) {
            int runs = 0;
            int between = 0;
            std::uint32_t last = 0;
            for (const std::uint32_t p : line) {
                if (p != 0xFF000000u && p != 0xFFFFFFFFu) {
                    ++between;
                    continue;
                }
                if (runs == 0 || p != last) {
                    EXPECT_LE(between, 1);
                    ++runs;
                }
                between = 0;
                last = p;
            }
            EXPECT_EQ(runs, natives);
        };
        std::vector<std::uint32_t> row(out.pixels.begin(), out.pixels.begin() + c.width);
        check(row, c.nativeWidth);
        std::vector<std::uint32_t> column;
        for (int y = 0; y < c.height; ++y) column.push_back(out.At(0, y));
        check(column, c.nativeHeight);
    }
}

// Scaling only the output rectangle a change reaches gives what scaling everything again gives,
// at the picture's edges too.
TEST(Scale, ChangedRectangleUpdateEqualsWholeRescale) {
    const Case sizes[] = {{320, 200, 4, 1024, 768, 0}, {720, 400, 2, 1024, 768, 0}};
    for (const Case& c : sizes) {
        const Rect changes[] = {
            {100, 50, 1, 1},                               // one pixel
            {0, 0, 1, 1},                                  // the top-left corner
            {c.nativeWidth - 1, c.nativeHeight - 1, 1, 1}, // the bottom-right corner
            {c.nativeWidth - 30, 10, 30, 7},               // a bar at the right edge
            {0, 0, c.nativeWidth, c.nativeHeight},         // everything
        };
        for (const Rect& changed : changes) {
            SCOPED_TRACE(testing::Message()
                         << c.nativeWidth << "x" << c.nativeHeight << ": " << changed.x << ","
                         << changed.y << " " << changed.width << "x" << changed.height);
            const Image before = Noise(c.nativeWidth, c.nativeHeight, 1);
            Image after = before;
            const Image fresh = Noise(c.nativeWidth, c.nativeHeight, 2);
            for (int y = changed.y; y < changed.y + changed.height; ++y) {
                for (int x = changed.x; x < changed.x + changed.width; ++x) {
                    const auto i = static_cast<std::size_t>(y * c.nativeWidth + x);
                    after.pixels[i] = fresh.pixels[i];
                }
            }
            Scaler scaler;
            Image updated = Scale(scaler, before, c.factor, c.width, c.height);
            const Rect out = platform::ScaledArea(scaler, changed);
            ASSERT_GT(out.width, 0);
            ASSERT_GE(out.x, 0);
            ASSERT_GE(out.y, 0);
            ASSERT_LE(out.x + out.width, c.width);
            ASSERT_LE(out.y + out.height, c.height);
            // No more than the changed pixels' own span and a blended pixel on each side.
            const int k = c.width / c.nativeWidth + 1;
            EXPECT_LE(out.width, (changed.width + 2) * k);
            EXPECT_LE(out.height, (changed.height + 2) * (c.height / c.nativeHeight + 1));
            platform::ScaleInto(scaler, after.pixels.data(), out,
                                updated.pixels.data() + out.y * c.width + out.x, c.width);
            Scaler again;
            const Image whole = Scale(again, after, c.factor, c.width, c.height);
            EXPECT_EQ(updated.pixels, whole.pixels);
        }
    }
    Scaler scaler;
    platform::PrepareScaler(scaler, 320, 200, 4, 1024, 768);
    const Rect none = platform::ScaledArea(scaler, Rect{5, 5, 0, 0});
    EXPECT_EQ(none.width * none.height, 0);
}

} // namespace
