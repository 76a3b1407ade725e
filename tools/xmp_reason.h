// What a libxmp loader's failure means, in the words the program's messages and the tools' both
// use: the one header of tools/ that the platform includes.
#pragma once

#include <string>

namespace xmp {

// The reason for a libxmp return value, a negative XMP_ERROR_...; for a system error, errno's.
std::string Reason(int code);

} // namespace xmp
