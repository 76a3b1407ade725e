// PNG files of what the screen shows, for tests and screenshots.
#pragma once

#include <string>

#include "platform/render.h"

namespace platform {

// Writes the picture as an 8-bit RGB PNG; a failure to write is reported on standard error
// and leaves no partial file.
bool WritePng(const std::string& path, const Picture& picture);

} // namespace platform
