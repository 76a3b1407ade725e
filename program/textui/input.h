// The input state every part of the system reads: whether the mouse is used, where it is and
// which buttons are down, whether input waits, and the switches on the command line.
#pragma once

#include <cstdint>
#include <string>

namespace textui {

struct MouseStateRecord {
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    std::uint16_t buttons = 0;
};

struct InputState {
    // The mouse is used (no /KB, a mouse driver, no keyboard-only answer).
    bool MouseMode = false;
    // The pointer and buttons as last polled.
    MouseStateRecord MouseState;
};
extern InputState input;

// The record as at load time.
void ResetInput();

// True when a mouse button is held (mouse mode) or a key waits; then the keys are discarded.
bool InputPending();

// Whether the parameter at this position, upper-cased, is exactly the switch.
bool ParameterIs(int index, const std::string& switchText);

} // namespace textui
