// What a libxmp loader's return value means, shared by the tools that load modules.
#pragma once

#include <string>

namespace pack {

// What a libxmp loader's return value (a negative XMP_ERROR_...) means, in words.
std::string XmpReason(int code);

} // namespace pack
