#include "tools/pack_command.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "tools/files.h"

namespace pack {

int Usage() {
    std::fprintf(stderr, "usage: kelvadra-pack list DISK\n"
                         "       kelvadra-pack extract DISK N FILE\n"
                         "       kelvadra-pack build BASE CONTENT_DIR DISK\n"
                         "       kelvadra-pack make FOLDER DISK [BASE]\n");
    return files::ExitInput;
}

void Say(const std::string& line) {
    std::fprintf(stderr, "kelvadra-pack: %s\n", line.c_str());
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
