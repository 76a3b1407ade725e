// What kelvadra-pack and its disk-writing half, kelvadra-pack-make, share: the usage, where the
// tools live, and the last resort around a command. Both say their problems as kelvadra-pack
// (files::Say, with files::ToolName set by Guarded).
#pragma once

#include <optional>
#include <string>

#include "pack/pack.h"
#include "tools/input.h"

namespace pack {

// The name of the half that builds and makes disks, installed in kelvadra-pack's private
// directory (HalvesFromTool) and beside it in the build tree. It is a program of its own so that list and extract, which read a disk and write one entry, start
// without loading the drawing, TOML and module libraries only build and make need.
inline constexpr const char* MakeToolName = "kelvadra-pack-make";
// The half that renders a disk's songs and the disk itself to sound and video files, with
// libsndfile and FFmpeg's libraries, which no other command loads.
inline constexpr const char* ShareToolName = "kelvadra-pack-share";

// The usage lines on stderr; the status for a wrong command line.
int Usage();

// --help or -h: the usage and what the commands do, on stdout; --version: the version. Their
// status (0, or 1 when stdout cannot be written), or nothing for any other command line.
std::optional<int> HelpOrVersion(int argc, char** argv);

// Where the installed tools lie, relative to each other: the halves, which no user calls, in a
// directory of their own under libexec, kelvadra-pack and the disk in bin. In the build tree all
// of them lie side by side.
inline constexpr const char* HalvesFromTool = KELVADRA_HALVES_FROM_BIN; // "../libexec/kelvadra"
inline constexpr const char* ToolFromHalves = KELVADRA_BIN_FROM_HALVES; // "../../bin"

// The file of that name as the running program (/proc/self/exe) finds it: in `relative` (to the
// program's directory) when it is there, else beside the program; `path` is absolute. False, with
// the line said, when the system cannot tell where the program is or neither place holds it.
bool FindFromThisTool(const std::string& name, const char* relative, std::string& path);

// The disk, open, and its directory; else the line said and the status. Only the headers and the
// directory are read: a disk is megabytes, and the commands want a part of it.
int ReadDisk(const std::string& name, files::Input& disk, Directory& directory);

// Entry n of the disk, descrambled; else the line said and the status.
int ReadEntry(const std::string& name, files::Input& disk, const Directory& directory, int n,
              Bytes& data);

// The entry number in `number`, 1 to the directory's count; else the line said (naming "all" as
// well where the command takes it).
std::optional<int> EntryNumber(const std::string& number, const Directory& directory, bool orAll);

// This process replaced by the half of that name beside it, with the same arguments; it returns
// only when that program cannot be run, with the line said and the status.
int RunOtherHalf(const char* name, int argc, char** argv);

// run(argc, argv)'s status, its lines said as kelvadra-pack's; an exception that escapes it is one
// line and status 1, never an abort.
int Guarded(int (*run)(int, char**), int argc, char** argv);

} // namespace pack
