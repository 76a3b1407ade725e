/*
 * Forwards mode switches to the platform and holds the palette pointer.
 */
#include "screen/vga.h"

#include "platform/pc.h"

namespace screen {

std::unique_ptr<std::uint8_t[]> Palette;

void SetVideoMode(std::uint8_t mode) {
    platform::SetMode(mode);
}

} // namespace screen
