// The main sequence: every phase of the program once, in a fixed order, from the banner to the
// exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace program {

struct MouseStateRecord {
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    std::uint16_t buttons = 0;
};

extern bool MouseMode;
extern MouseStateRecord MouseState;
extern std::uint8_t CurrentSong;

inline constexpr const char* Banner = "KELVADRA - a music disk by the kelvadra team";

// True when a mouse button is held (mouse mode) or a key waits; then the keys are discarded.
bool InputPending();

// /KB, or a mouse driver, or the keyboard-only question (Esc: code 10, "No": code 2).
void ChooseInputMode();

// Whether the parameter at this position, upper-cased, is exactly the switch.
bool ParameterIs(int index, const std::string& switchText);
// The parameters (those after the program's name) that the run does not use: all but /KB and
// /MC as the first or second, matched as ParameterIs does.
std::vector<std::string> IgnoredParameters(const std::vector<std::string>& parameters);

[[noreturn]] void Run();

} // namespace program
