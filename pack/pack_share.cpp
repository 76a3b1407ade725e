// kelvadra-pack-share: the half of kelvadra-pack that makes files to share a disk with, run by it
// for its render and video commands with the same arguments, and speaking as it does (the same
// lines, the same exit statuses). It links libsndfile, libxmp, FFmpeg's libraries and the program
// itself on its headless backend, which list and extract must not have to load.
#include <string>

#include "pack/pack_command.h"
#include "pack/share.h"

namespace {

int Run(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "render") return pack::RenderCommandLine(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "video") return pack::VideoCommandLine(argc, argv);
    return pack::Usage();
}

} // namespace

int main(int argc, char** argv) {
    return pack::Guarded(Run, argc, argv);
}
