// Turns the PC model into host pixels: what the VGA would put on the monitor. Shared by the
// SDL2 window and the headless PNG, so that tests see exactly what a user sees.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/output/scale.h"
#include "platform/pc.h"

namespace platform {

// Native sizes of the two screens; both fill a 4:3 area on the monitor.
constexpr int TextPixelWidth = 720;  // 80 cells of 9 dots
constexpr int TextPixelHeight = 400; // 25 rows of 16 lines

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, row by row
};

// The two blink phases of the VGA at 70 Hz: the cursor toggles every 8 frames, blinking
// characters every 16 frames. Derived from the clock so that every backend agrees.
struct BlinkPhase {
    bool cursorOn = true;
    bool charactersOn = true;
};
BlinkPhase BlinkPhaseAt(std::int64_t nowNs);

// Mode 13h: the frame through the colour registers, 6-bit components scaled to 8-bit
// (v * 255 / 63). Mode 3: the text buffer in the VGA 9x16 font, attribute colours through the
// attribute controller's default mapping into the colour registers, bit 7 blinking, the
// hardware cursor as an underline. The mouse pointer is drawn over either when shown.
void RenderScreen(const Pc& state, BlinkPhase phase, Picture& out);
// Mode 13h again, only the frame pixels of one rectangle, into a picture that holds the graphics
// screen as it was rendered before: with the same colour registers, and the pointer (if shown)
// where it was and outside the rectangle.
void RenderGraphicsArea(const Pc& state, const Rect& area, Picture& out);

// The 9x16 glyph of a code-page-437 character: 16 rows, bit 8 the leftmost of 9 dots.
const std::uint16_t* Glyph(std::uint8_t character);

} // namespace platform
