// The numbers a tool reads, as the man pages say: decimal, nothing else. No sign, no white
// space, no hexadecimal, no "inf" or "nan", whatever strtol and strtod would take.
#pragma once

#include <optional>
#include <string_view>

namespace files {

// Digits only ("60", "007"); nothing for anything else or a number too large for a long.
std::optional<long> DecimalWhole(std::string_view text);

// Digits with an optional fraction and an optional exponent ("8", "2.5", ".5", "1e-3"); nothing
// for anything else or a number too large for a double. One too small for a double is 0.
std::optional<double> DecimalNumber(std::string_view text);

} // namespace files
