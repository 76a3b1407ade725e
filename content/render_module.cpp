// Renders a module with libxmp alone into raw samples: the reference the recorded output of the
// program is compared against.
//
//   render_module [--8bit-mono] [--rate HZ] module out.raw seconds
//
// 16-bit signed stereo in the host's byte order by default; --8bit-mono gives 8-bit unsigned
// mono, as an early Sound Blaster mixes. libxmp's default interpolation and mix; the song comes
// round again at its end, as the program plays it.
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int rate = 44100;
    int flags = 0;
    int frameBytes = 4;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--8bit-mono") {
            flags = XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED | XMP_FORMAT_MONO;
            frameBytes = 1;
        } else if (arg == "--rate" && i + 1 < argc) {
            rate = std::atoi(argv[++i]);
        } else {
            rest.push_back(arg);
        }
    }
    if (rest.size() != 3) {
        std::fprintf(stderr, "usage: render_module [--8bit-mono] [--rate HZ] module out.raw "
                             "seconds\n");
        return 2;
    }
    const double seconds = std::atof(rest[2].c_str());

    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, rest[0].c_str()) != 0) {
        std::fprintf(stderr, "render_module: %s is no module libxmp plays\n", rest[0].c_str());
        return 1;
    }
    if (xmp_start_player(context, rate, flags) != 0) {
        std::fprintf(stderr, "render_module: libxmp will not play at %d Hz\n", rate);
        return 1;
    }
    std::FILE* out = std::fopen(rest[1].c_str(), "wb");
    if (out == nullptr) {
        std::perror(rest[1].c_str());
        return 1;
    }
    long frames = static_cast<long>(seconds * rate);
    // The chunk size does not shape the samples: libxmp carries a tick's rest over to the next
    // call.
    std::vector<char> chunk(4096);
    while (frames > 0) {
        const long now = std::min<long>(frames, static_cast<long>(chunk.size()) / frameBytes);
        const auto bytes = static_cast<std::size_t>(now * frameBytes);
        if (xmp_play_buffer(context, chunk.data(), static_cast<int>(bytes), 0) != 0 ||
            std::fwrite(chunk.data(), 1, bytes, out) != bytes) {
            std::fprintf(stderr, "render_module: rendering or writing failed\n");
            return 1;
        }
        frames -= now;
    }
    if (std::fclose(out) != 0) {
        std::perror(rest[1].c_str());
        return 1;
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return 0;
}
