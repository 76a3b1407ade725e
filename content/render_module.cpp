// Renders a module with libxmp alone into raw samples: the reference the recorded output of the
// program is compared against.
//
//   render-module [--8bit-mono] [--rate HZ] module out.raw seconds
//
// 16-bit signed stereo in the host's byte order by default; --8bit-mono gives 8-bit unsigned
// mono, as an early Sound Blaster mixes. libxmp's default interpolation and mix; the song comes
// round again at its end, as the program plays it. The output is written whole or not at all.
// Exit status: 0 done; 1 a file could not be read or written, or libxmp would not play; 2 the
// command line is wrong or the module is none libxmp loads. The failure is one line on stderr,
// "render-module: FILE: reason".
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/input.h"
#include "tools/output.h"

int main(int argc, char** argv) {
    files::ToolName = "render-module";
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
        std::fprintf(stderr, "usage: render-module [--8bit-mono] [--rate HZ] module out.raw "
                             "seconds\n");
        return files::ExitInput;
    }
    const std::string& modulePath = rest[0];
    const std::string& outPath = rest[1];
    const double seconds = std::atof(rest[2].c_str());

    files::Bytes module = files::ReadOrStop(modulePath, files::ModuleLimit);
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())) != 0)
        files::Stop(modulePath + ": not a module libxmp plays", files::ExitInput);
    if (xmp_start_player(context, rate, flags) != 0)
        files::Stop(modulePath + ": libxmp will not play it at " + std::to_string(rate) + " Hz");
    const long frames = static_cast<long>(seconds * rate);
    files::Bytes out(static_cast<std::size_t>(std::max(frames, 0L)) * frameBytes);
    // The chunk size does not shape the samples: libxmp carries a tick's rest over to the next
    // call.
    constexpr std::size_t Chunk = 4096;
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t bytes = std::min(Chunk / frameBytes * frameBytes, out.size() - done);
        if (xmp_play_buffer(context, out.data() + done, static_cast<int>(bytes), 0) != 0)
            files::Stop(modulePath + ": libxmp stopped rendering it");
        done += bytes;
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    files::WriteOrStop(outPath, out);
    return 0;
}
