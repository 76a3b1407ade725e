// The VGA screen: mode switching between the 320x200 graphics mode and text mode.
#pragma once

#include <cstdint>

namespace screen {

// Through the video BIOS: clears the video memory and loads the mode's default colours.
void SetVideoMode(std::uint8_t mode);

} // namespace screen
