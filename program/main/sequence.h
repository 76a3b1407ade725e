// The main sequence: every phase of the program once, in a fixed order, from the banner to the
// exit status.
#pragma once

#include <string>
#include <vector>

namespace program {

// The banner comes before the archive is read: it names the program, neither the disk nor who
// made it.
inline constexpr const char* Banner = "kelvadra - the music disk player";

// /KB, or a mouse driver, or the keyboard-only question (Esc: code 10, "No": code 2).
void ChooseInputMode();

// The parameters (those after the program's name) that the run does not use: all but /KB and
// /MC as the first or second, matched as textui::ParameterIs does.
std::vector<std::string> IgnoredParameters(const std::vector<std::string>& parameters);

[[noreturn]] void Run();

} // namespace program
