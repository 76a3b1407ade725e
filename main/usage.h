// What `kelvadra --help` and `kelvadra --version` print: the only parameters the program reads
// before it starts, and only as the first one.
#pragma once

namespace program {

// Prints the usage or the version and returns true when the first parameter asks for it.
bool PrintedInformation(int argc, char** argv);

} // namespace program
