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

// The audio callback's timing since the output last opened: a callback is late when it begins
// more than one buffer's playing time after the one before it.
struct AudioCallbackStats {
    std::uint64_t callbacks = 0;
    std::uint64_t late = 0;
    std::int64_t periodNs = 0;    // one buffer's playing time
    std::int64_t maxGapNs = 0;    // between the starts of two callbacks in a row
    std::int64_t renderNs = 0;    // all callbacks together
    std::int64_t maxRenderNs = 0; // the longest callback
};
AudioCallbackStats AudioCallbacks();

// Ends the measuring run at once, as a closed window does: the sound stopped, the window
// released, no final screen held or printed.
[[noreturn]] void EndMeasurement(int status);

} // namespace platform
