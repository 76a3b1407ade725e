#include "screen/vga.h"

#include "platform/pc.h"

namespace screen {

void SetVideoMode(std::uint8_t mode) {
    platform::SetMode(mode);
}

} // namespace screen
