// What the SDL2 backend can tell a measurement about itself. For bench/ only; the program
// never asks.
#pragma once

#include <cstdint>

namespace platform {

// Frames presented to the window since start-up.
std::uint64_t PresentedFrames();

// Renders and presents the screen at once, whether or not anything changed and whatever the
// display's rate: one trip through the whole display path.
void PresentNow();

} // namespace platform
