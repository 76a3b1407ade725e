// PNG files of what the screen shows: the headless backend's screens and the screenshot key's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output/render.h"

namespace platform {

// The picture as an 8-bit RGB PNG, in memory; empty when libpng cannot make it (no memory).
std::vector<std::uint8_t> EncodePng(const Picture& picture);

// Writes the picture as an 8-bit RGB PNG; a failure to write is reported on standard error
// and leaves no partial file.
bool WritePng(const std::string& path, const Picture& picture);

} // namespace platform
