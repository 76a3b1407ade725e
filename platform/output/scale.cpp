// Sharp bilinear, computed once per output column and row and applied to changed rectangles.
#include "platform/output/scale.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint32_t Opaque = 0xFF000000u;

// The taps of one axis. Output pixel x samples the enlarged picture (n x factor texels) at its
// centre, (x + 0.5) x texels / out - 0.5, between two texels clamped to the edge as a texture
// sampler does; each texel is native pixel texel / factor. Worked in units of 1 / (2 out) texel
// so that the position is exact.
std::vector<ScaleTap> AxisTaps(int native, int factor, int out) {
    std::vector<ScaleTap> taps(static_cast<std::size_t>(out));
    const std::int64_t texels = std::int64_t{native} * factor;
    const std::int64_t unit = 2 * std::int64_t{out};
    for (int x = 0; x < out; ++x) {
        const std::int64_t at = (2 * std::int64_t{x} + 1) * texels - out;
        // Floor division: the first sample lies half a texel before the edge when enlarging.
        const std::int64_t texel = at >= 0 ? at / unit : -((-at + unit - 1) / unit);
        const std::int64_t rest = at - texel * unit;
        const auto weight = static_cast<int>((rest * 256 + unit / 2) / unit);
        const std::int64_t t0 = std::clamp<std::int64_t>(texel, 0, texels - 1);
        const std::int64_t t1 = std::clamp<std::int64_t>(texel + 1, 0, texels - 1);
        ScaleTap& tap = taps[static_cast<std::size_t>(x)];
        tap.first = static_cast<std::uint16_t>(t0 / factor);
        tap.second = static_cast<std::uint16_t>(t1 / factor);
        if (weight == 256) tap.first = tap.second;
        if (tap.first == tap.second || weight == 0 || weight == 256) {
            tap.second = tap.first;
            tap.weight = 0;
        } else {
            tap.weight = static_cast<std::uint16_t>(weight);
        }
    }
    return taps;
}

// The output range [begin, end) of one axis whose taps read any native index in [low, high].
// Taps only move forward along the axis, so the range is contiguous.
void AffectedRange(const std::vector<ScaleTap>& taps, int low, int high, int& begin, int& end) {
    const int size = static_cast<int>(taps.size());
    begin = 0;
    while (begin < size && taps[static_cast<std::size_t>(begin)].second < low) ++begin;
    end = size;
    while (end > begin && taps[static_cast<std::size_t>(end - 1)].first > high) --end;
}

// a x (256 - w) + b x w, over 256, with red and blue worked together in one word.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t rb = ((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8;
    const std::uint32_t g = ((a & 0x0000FF00u) * v + (b & 0x0000FF00u) * w + 0x00008000u) >> 8;
    return Opaque | (rb & 0x00FF00FFu) | (g & 0x0000FF00u);
}

// One native row scaled across the output columns [begin, end), into line[0, end - begin).
void ScaleRow(const std::vector<ScaleTap>& columns, const std::uint32_t* row, int begin, int end,
              std::uint32_t* line) {
    const ScaleTap* tap = columns.data() + begin;
    for (int x = begin; x < end; ++x, ++tap, ++line) {
        const std::uint32_t a = row[tap->first];
        *line = tap->weight == 0 ? a | Opaque : Blend(a, row[tap->second], tap->weight);
    }
}

} // namespace

int CoveringFactor(int nativeWidth, int nativeHeight, int areaWidth, int areaHeight) {
    return std::max({1, (areaWidth + nativeWidth - 1) / nativeWidth,
                     (areaHeight + nativeHeight - 1) / nativeHeight});
}

void PrepareScaler(Scaler& scaler, int nativeWidth, int nativeHeight, int factor, int areaWidth,
                   int areaHeight) {
    scaler.nativeWidth = nativeWidth;
    scaler.nativeHeight = nativeHeight;
    scaler.factor = factor;
    scaler.areaWidth = areaWidth;
    scaler.areaHeight = areaHeight;
    scaler.columns = AxisTaps(nativeWidth, factor, areaWidth);
    scaler.rows = AxisTaps(nativeHeight, factor, areaHeight);
    for (auto& line : scaler.across) line.assign(static_cast<std::size_t>(areaWidth), 0);
}

Rect ScaledArea(const Scaler& scaler, Rect changed) {
    if (changed.width <= 0 || changed.height <= 0) return Rect{};
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    AffectedRange(scaler.columns, changed.x, changed.x + changed.width - 1, left, right);
    AffectedRange(scaler.rows, changed.y, changed.y + changed.height - 1, top, bottom);
    if (left >= right || top >= bottom) return Rect{};
    return Rect{left, top, right - left, bottom - top};
}

void ScaleInto(Scaler& scaler, const std::uint32_t* picture, Rect out, std::uint32_t* to,
               std::ptrdiff_t toPitch) {
    if (out.width <= 0 || out.height <= 0) return;
    const auto width = static_cast<std::size_t>(out.width);
    const auto nativeWidth = static_cast<std::ptrdiff_t>(scaler.nativeWidth);
    const int begin = out.x;
    const int end = out.x + out.width;
    // The rows scaled across hold this call's columns only.
    scaler.acrossRow[0] = -1;
    scaler.acrossRow[1] = -1;
    // The slot holding native row `row` scaled across, filled unless it holds it already; the
    // slot of `keep` stays.
    const auto across = [&](int row, int keep) -> const std::uint32_t* {
        for (int slot = 0; slot < 2; ++slot) {
            if (scaler.acrossRow[slot] == row) return scaler.across[slot].data();
        }
        const int slot = scaler.acrossRow[0] == keep ? 1 : 0;
        ScaleRow(scaler.columns, picture + row * nativeWidth, begin, end,
                 scaler.across[slot].data());
        scaler.acrossRow[slot] = row;
        return scaler.across[slot].data();
    };
    for (int y = out.y; y < out.y + out.height; ++y, to += toPitch) {
        const ScaleTap& tap = scaler.rows[static_cast<std::size_t>(y)];
        const std::uint32_t* a = across(tap.first, -1);
        if (tap.weight == 0) {
            std::memcpy(to, a, width * sizeof(std::uint32_t));
            continue;
        }
        const std::uint32_t* b = across(tap.second, tap.first);
        // The first row's slot may have been taken for the second.
        a = across(tap.first, tap.second);
        for (std::size_t x = 0; x < width; ++x) to[x] = Blend(a[x], b[x], tap.weight);
    }
}

} // namespace platform
