// Writes the disk's twelve modules into a content directory, with a facts file beside each song
// (NN-name.txt: title, style, key, tempo, length, channels, global volume) for the tools that
// draw the menu and the strips.
//
//   make-music OUT_DIR
//
// The same build always writes the same bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/compose/disk.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "make-music: %s\n", message.c_str());
    std::exit(1);
}

// Through a temporary name, so that a failed run never leaves half a module where the disk
// build would take it.
void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    const std::filesystem::path temporary = path.string() + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) Fail("cannot create " + temporary.string() + ": " + std::strerror(errno));
    const bool written = std::fwrite(data, 1, size, file) == size;
    const int writeErrno = errno;
    if (std::fclose(file) != 0 || !written) {
        const int error = written ? errno : writeErrno;
        std::remove(temporary.c_str());
        Fail("cannot write " + temporary.string() + ": " + std::strerror(error));
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) Fail("cannot rename " + temporary.string() + ": " + ec.message());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-music OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) Fail("cannot create " + dir.string() + ": " + error.message());
    try {
        for (const compose::Tune& tune : compose::DiskTunes()) {
            const s3m::Module module = compose::TuneModule(tune);
            const std::vector<std::uint8_t> bytes = s3m::Write(module);
            WriteFile(dir / tune.fileName, bytes.data(), bytes.size());
            const std::string facts = compose::TuneFacts(tune, module);
            WriteFile(dir / std::filesystem::path(tune.fileName).replace_extension(".txt"),
                      facts.data(), facts.size());
        }
    } catch (const std::invalid_argument& e) {
        Fail(e.what());
    }
    return 0;
}
