// Fatal errors: every failure the program detects ends it with a numbered message and that
// number as exit status. The one header of main/ that the folders below it include: the codes
// and the two ways to end with one, nothing else (the messages are in main/messages.h, the
// sound system's own failure path in sound/system.h).
#pragma once

#include <cstdint>

namespace program {

[[noreturn]] void Fail(std::uint8_t code);
[[noreturn]] void FailInGraphics(std::uint8_t code);

} // namespace program
