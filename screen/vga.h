// The VGA screen: mode switching between the 320x200 graphics mode and text mode.
#pragma once

#include <cstdint>
#include <memory>

namespace screen {

constexpr std::size_t PaletteSize = 768;

// The palette in memory: 256 entries of red, green, blue, each 0 to 63. A heap block the main
// sequence takes once the graphics mode is on and releases at the end of the run.
extern std::unique_ptr<std::uint8_t[]> Palette;

// Through the video BIOS: clears the video memory and loads the mode's default colours.
void SetVideoMode(std::uint8_t mode);

} // namespace screen
