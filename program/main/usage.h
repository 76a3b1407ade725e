// What `kelvadra --help` (or -h) and `kelvadra --version` print: the only parameters the program
// reads before it starts, and only as the first one; and a word about the parameters it ignores.
#pragma once

namespace program {

// Prints the usage or the version and returns true when the first parameter asks for it.
bool PrintedInformation(int argc, char** argv);
// One line on standard error for each parameter the run will not use.
void WarnIgnoredParameters(int argc, char** argv);

} // namespace program
