// The program's state as one: each module keeps its own record (archive::reader, screen::vga,
// ...), and this puts every one of them back to its value at load time, so that the program can
// run again in the same process.
#pragma once

namespace program {

void ResetState();

} // namespace program
