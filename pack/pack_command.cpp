#include "pack/pack_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "content/files.h"

namespace pack {

namespace {

using files::Say;

constexpr const char* UsageLines = "usage: kelvadra-pack list DISK\n"
                                   "       kelvadra-pack extract DISK N FILE|-\n"
                                   "       kelvadra-pack extract DISK all DIR\n"
                                   "       kelvadra-pack build BASE CONTENT_DIR DISK\n"
                                   "       kelvadra-pack make FOLDER DISK [BASE]\n"
                                   "       kelvadra-pack --help | --version\n";

constexpr const char* HelpText =
    "\n"
    "  list      the disk's 26 entries: offset, size, role; a module's title and channels\n"
    "  extract   entry N (1 to 26) to FILE, or to standard output for -; all: every entry\n"
    "            into DIR under its content name (01-title.pic ... 26-end-tune.s3m),\n"
    "            never over a file that is there\n"
    "  build     BASE's program with the 26 files of CONTENT_DIR as its archive\n"
    "  make      a disk of your own from FOLDER's disk.toml and the songs it names; what it\n"
    "            leaves out comes from BASE (the kelvadra beside this tool)\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 the input or the command\n"
    "line is wrong. See kelvadra-pack(1).\n";

} // namespace

int Usage() {
    std::fputs(UsageLines, stderr);
    return files::ExitInput;
}

std::optional<int> HelpOrVersion(int argc, char** argv) {
    if (argc != 2) return std::nullopt;
    const std::string option = argv[1];
    if (option == "--help" || option == "-h")
        return files::FlushStandardOutput(std::printf("%s%s", UsageLines, HelpText));
    if (option == "--version")
        return files::FlushStandardOutput(std::printf("kelvadra-pack %s\n", KELVADRA_VERSION));
    return std::nullopt;
}

bool BesideThisTool(const std::string& name, std::string& path) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        Say("/proc/self/exe: cannot tell where this tool lives: " + error.message());
        return false;
    }
    path = (self.parent_path() / name).string();
    return true;
}

int Guarded(int (*run)(int, char**), int argc, char** argv) {
    files::ToolName = "kelvadra-pack";
    // Every known failure is a line of its own; this is the last resort that keeps anything else
    // from ending the tool with an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        Say(std::string("failed: ") + e.what());
    } catch (...) {
        Say("failed for a reason unknown");
    }
    return files::ExitIo;
}

} // namespace pack
