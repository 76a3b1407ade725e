/*
 * Turns a libxmp error return into words for a message; such codes are negative, so the value is
 * negated before it is matched.
 */
#include "pack/xmp_reason.h"

#include <xmp.h>

#include <cerrno>
#include <cstring>

namespace pack {

std::string XmpReason(int code) {
    switch (-code) {
    case XMP_ERROR_INTERNAL: return "internal error";
    case XMP_ERROR_FORMAT: return "unsupported format";
    case XMP_ERROR_LOAD: return "file is corrupt or could not be loaded";
    case XMP_ERROR_DEPACK: return "could not be unpacked";
    // errno must still be the failing call's, so call this before anything else can change it.
    case XMP_ERROR_SYSTEM: return std::string("system error: ") + std::strerror(errno);
    case XMP_ERROR_INVALID: return "invalid parameter";
    case XMP_ERROR_STATE: return "invalid player state";
    default: return "error " + std::to_string(-code);
    }
}

} // namespace pack
