// The messages of the failure codes, as Fail writes them.
#pragma once

#include <cstdint>
#include <string>

namespace program {

std::string FormatKB(std::int32_t bytes);
// The message of a code, built at this moment (code 7 reads the free heap memory).
std::string ErrorMessage(std::uint8_t code);

} // namespace program
