// Fatal errors: every failure the program detects ends it with a numbered message and that
// number as exit status; the sound system's own failures have their own path.
#pragma once

#include <cstdint>
#include <string>

namespace program {

// The sound system's failure path ends with this status: a failed run must not look like a
// successful one to whatever started it.
constexpr int SoundFailureStatus = 23;

[[noreturn]] void Fail(std::uint8_t code);
[[noreturn]] void FailInGraphics(std::uint8_t code);

std::string FormatKB(std::int32_t bytes);
// The message of a code, built at this moment (code 7 reads the free heap memory).
std::string ErrorMessage(std::uint8_t code);

std::string SoundErrorMessage(std::uint16_t code);
// Entered by the sound system after it has shut itself down.
[[noreturn]] void SoundSystemFailure(std::uint16_t code);
// Entered when shutting the sound system down fails.
[[noreturn]] void SoundShutdownFailure(std::uint16_t code);

} // namespace program
