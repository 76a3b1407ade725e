// What kelvadra-pack and its disk-writing half, kelvadra-pack-make, share: the usage, where the
// tools live, and the last resort around a command. Both say their problems as kelvadra-pack
// (files::Say, with files::ToolName set by Guarded).
#pragma once

#include <optional>
#include <string>

namespace pack {

// The name of the half that builds and makes disks, installed beside kelvadra-pack. It is a
// program of its own so that list and extract, which read a disk and write one entry, start
// without loading the drawing, TOML and module libraries only build and make need.
inline constexpr const char* MakeToolName = "kelvadra-pack-make";

// The usage lines on stderr; the status for a wrong command line.
int Usage();

// --help or -h: the usage and what the commands do, on stdout; --version: the version. Their
// status (0, or 1 when stdout cannot be written), or nothing for any other command line.
std::optional<int> HelpOrVersion(int argc, char** argv);

// The file of that name in the directory of the running program (/proc/self/exe), as an
// absolute path; false, with the line said, when the system cannot tell where that is.
bool BesideThisTool(const std::string& name, std::string& path);

// run(argc, argv)'s status, its lines said as kelvadra-pack's; an exception that escapes it is one
// line and status 1, never an abort.
int Guarded(int (*run)(int, char**), int argc, char** argv);

} // namespace pack
