// What the tools' file code says of a refusal, shared by its inputs and outputs (not for the
// tools themselves).
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/messages.h"

namespace files {

// Takes errno before anything else can change it.
inline Failure SystemFailure(int error, const char* what) {
    return {ExitIo, error, std::string(what) + ": " + std::strerror(error)};
}

inline Failure InputFailure(const std::string& reason) {
    return {ExitInput, 0, reason};
}

// What a file that is not a regular one is, for the message.
inline std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "of an unknown kind";
}

} // namespace files
