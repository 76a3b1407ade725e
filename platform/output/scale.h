// "Sharp bilinear" on the CPU: the native picture scaled onto the monitor's area exactly as if it
// were first enlarged by an integer factor with nearest filtering and that then scaled linearly
// onto the area. Pixel interiors stay crisp, each native pixel edge gets one blended output
// pixel, and no pixel comes out wider than its neighbours as with a non-integer nearest scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One output column (or row): the two native columns it blends and the weight of the second,
// out of 256. Where it lies inside a native pixel, `second` is `first` and the weight 0.
struct ScaleTap {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t weight = 0;
};

struct Scaler {
    int nativeWidth = 0;
    int nativeHeight = 0;
    int factor = 1;
    int areaWidth = 0;
    int areaHeight = 0;
    std::vector<ScaleTap> columns; // one per output column
    std::vector<ScaleTap> rows;    // one per output row
    // Native rows scaled across, the two the output row in hand blends.
    std::vector<std::uint32_t> across[2];
    int acrossRow[2] = {-1, -1};
};

// The largest 4:3 area centred in an output of the given size: where the monitor's picture goes,
// with black bars on the sides or above and below on another shape.
constexpr Rect PictureArea(int width, int height) {
    int w = width;
    int h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    return Rect{(width - w) / 2, (height - h) / 2, w, h};
}

// The smallest integer factor at which the native size covers the area.
int CoveringFactor(int nativeWidth, int nativeHeight, int areaWidth, int areaHeight);

// Fills the tap tables for a native size, an integer factor and an area size (all positive).
void PrepareScaler(Scaler& scaler, int nativeWidth, int nativeHeight, int factor, int areaWidth,
                   int areaHeight);

// The output rectangle whose pixels depend on any native pixel of `changed` (in native
// coordinates, inside the picture); empty when `changed` is.
Rect ScaledArea(const Scaler& scaler, Rect changed);

// Writes the output rectangle `out` (in area coordinates, inside the area) from the native
// picture (0xAARRGGBB, row by row at the scaler's native size). `to` is where the rectangle's
// top-left pixel goes, `toPitch` the distance between its rows in pixels. The alpha byte comes
// out opaque.
void ScaleInto(Scaler& scaler, const std::uint32_t* picture, Rect out, std::uint32_t* to,
               std::ptrdiff_t toPitch);

} // namespace platform
