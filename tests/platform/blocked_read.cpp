// The SDL2 backend's signal handling around a main thread that never comes back to wait: it
// creates its disk-test file as the program does, then reads standard input, which the script
// keeps open and silent. Ends only through a signal (or when standard input ends: status 0).
//
//   blocked_read <FIFO     (in a scratch directory: it leaves foo.tmp there while it runs)
#include <unistd.h>

#include <string>

#include "platform/pc.h"
#include "platform/sdl/sdl_backend.h"

int main() {
    platform::CatchSignals();
    std::string created;
    const platform::FileHandle file = platform::CreateNew("foo.tmp", created);
    if (platform::IoResult() != 0) return 1;
    platform::Close(file);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
