// Writes the disk's twelve modules into a content directory, with a facts file beside each song
// (NN-name.txt: title, style, key, tempo, length, channels, global volume) for the tools that
// draw the menu and the strips.
//
//   make-music OUT_DIR
//
// The same build always writes the same bytes. Each file is written whole or not at all, so that
// a failed run never leaves half a module where the disk build would take it. Exit status: 0
// done; 1 a file or the directory could not be written, or a tune could not become a module;
// 2 the command line is wrong. The failure is one line on stderr, "make-music: FILE: reason".
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/compose/disk.h"
#include "tools/output.h"

int main(int argc, char** argv) {
    files::ToolName = "make-music";
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-music OUT_DIR\n");
        return files::ExitInput;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) files::Stop(dir.string() + ": cannot create the directory: " + error.message());
    for (const compose::Tune& tune : compose::DiskTunes()) {
        const std::filesystem::path module = dir / tune.fileName;
        try {
            const s3m::Module written = compose::TuneModule(tune);
            files::WriteOrStop(module.string(), s3m::Write(written));
            const std::string facts = compose::TuneFacts(tune, written);
            files::WriteOrStop(std::filesystem::path(module).replace_extension(".txt").string(),
                               files::Bytes(facts.begin(), facts.end()));
        } catch (const std::invalid_argument& e) {
            files::Stop(module.string() + ": " + e.what());
        }
    }
    return 0;
}
