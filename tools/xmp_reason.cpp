/*
 * Turns a libxmp error code into a phrase by negating it and matching the library's positive
 * XMP_ERROR_ constants.
 */
#include "tools/xmp_reason.h"

#include <xmp.h>

#include <cerrno>
#include <cstring>

namespace xmp {

std::string Reason(int code) {
    switch (-code) {
    case XMP_ERROR_FORMAT: return "not a module format libxmp knows";
    case XMP_ERROR_LOAD: return "the module is corrupt or cut short";
    case XMP_ERROR_DEPACK: return "it cannot be unpacked";
    // Reads errno at this moment, so call Reason before anything else can overwrite it.
    case XMP_ERROR_SYSTEM: return std::strerror(errno);
    case XMP_ERROR_INTERNAL: return "libxmp's internal error";
    case XMP_ERROR_INVALID: return "an invalid parameter to libxmp";
    case XMP_ERROR_STATE: return "libxmp's player in the wrong state";
    default: return "libxmp error " + std::to_string(-code);
    }
}

} // namespace xmp
