// The VGA 9x16 text font, baked from the font package at build time (content/bake_font.cpp).
#include <cstdint>

#include "platform/output/render.h"

namespace platform {
namespace {

constexpr std::uint16_t VgaFont[256][16] =
#include "vga_font.inc"
    ;

} // namespace

const std::uint16_t* Glyph(std::uint8_t character) {
    return VgaFont[character];
}

} // namespace platform
