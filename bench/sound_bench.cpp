// What the mix costs: a module played through the sound system's render path (platform::
// RenderAudio, as the SDL2 backend's audio callback calls it) on the headless backend, against
// libxmp alone in this process and against the `xmp` command-line player rendering the same
// module to a pipe.
//
//   sound_bench [module] [seconds]
//
// The module is the largest stand-in module of the build unless one is named; seconds of audio,
// 600 by default. 44,100 Hz, 16-bit stereo, 512-frame buffers (what the SDL2 backend asks
// for: 11.6 ms). Reported: CPU time per second of audio, and the render time of one buffer
// (mean, 99.9th percentile, max) against the buffer's playing time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/sound.h"

extern char** environ;

namespace {

constexpr int Rate = 44100;
constexpr int BufferFrames = 512;
constexpr int FrameBytes = 4;
constexpr int BufferBytes = BufferFrames * FrameBytes;
constexpr double PeriodUs = 1e6 * BufferFrames / Rate;

std::int64_t Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Figures {
    double cpuSeconds = 0;
    double audioSeconds = 0;
    std::vector<std::int64_t> bufferNs; // empty when not measured per buffer
};

void Print(const char* what, const Figures& f) {
    const double msPerSecond = 1e3 * f.cpuSeconds / f.audioSeconds;
    std::printf("%-34s CPU %6.3f ms per second of audio (%.3f %% of one core)\n", what, msPerSecond,
                msPerSecond / 10);
    if (f.bufferNs.empty()) return;
    std::vector<std::int64_t> sorted = f.bufferNs;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (const std::int64_t ns : sorted) sum += static_cast<double>(ns);
    const double mean = sum / static_cast<double>(sorted.size()) / 1e3;
    const double p999 = static_cast<double>(sorted[sorted.size() * 999 / 1000]) / 1e3;
    const double max = static_cast<double>(sorted.back()) / 1e3;
    std::printf("%-34s %zu buffers: mean %.1f us, 99.9 %% %.1f us, max %.1f us; "
                "period %.0f us (max %.2f %% of it)\n",
                "", sorted.size(), mean, p999, max, PeriodUs, 100 * max / PeriodUs);
}

// Renders `buffers` buffers with `render`, timing each one on the monotonic clock and the whole
// run on this thread's CPU clock.
template <typename Render>
Figures Measure(long buffers, Render render) {
    Figures f;
    f.bufferNs.reserve(static_cast<std::size_t>(buffers));
    std::vector<std::uint8_t> buffer(BufferBytes);
    const std::int64_t cpuStart = Now(CLOCK_THREAD_CPUTIME_ID);
    for (long i = 0; i < buffers; ++i) {
        const std::int64_t start = Now(CLOCK_MONOTONIC);
        render(buffer.data());
        f.bufferNs.push_back(Now(CLOCK_MONOTONIC) - start);
    }
    f.cpuSeconds = static_cast<double>(Now(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / 1e9;
    f.audioSeconds = static_cast<double>(buffers) * BufferFrames / Rate;
    return f;
}

// The sound system on the headless backend, as the program sets it up: detection (a Sound
// Blaster 16 without BLASTER: 44,100 Hz 16-bit stereo), the module loaded and playing, the
// output level at `level`.
Figures ThroughRenderAudio(const std::string& module, long buffers, std::uint8_t level) {
    Figures f;
    platform::HeadlessConfig config;
    const int status = platform::RunHeadless(config, [&] {
        platform::DetectSoundCard();
        platform::LoadedModule loaded;
        if (platform::StartSoundSystem() != platform::SoundOk ||
            platform::LoadSongModule(module, loaded) != platform::SoundOk ||
            platform::StartModulePlayback(loaded) != platform::SoundOk) {
            std::fprintf(stderr, "sound_bench: the sound system will not play %s\n",
                         module.c_str());
            std::exit(1);
        }
        const platform::OutputFormat format = platform::ActiveOutputFormat();
        if (format.rate != Rate || format.bits != 16 || format.channels != 2) {
            std::fprintf(stderr, "sound_bench: the output is not 44,100 Hz 16-bit stereo\n");
            std::exit(1);
        }
        platform::SetOutputVolume(level);
        // The clock never moves, so the backend renders nothing of its own meanwhile.
        f = Measure(buffers, [](std::uint8_t* out) { platform::RenderAudio(out, BufferBytes); });
        platform::ShutSoundSystem();
        platform::Exit(0);
    });
    if (status != 0) {
        std::fprintf(stderr, "sound_bench: the headless run ended with %d\n", status);
        std::exit(1);
    }
    return f;
}

Figures LibxmpAlone(const std::string& module, long buffers) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, module.c_str()) != 0 || xmp_start_player(context, Rate, 0) != 0) {
        std::fprintf(stderr, "sound_bench: libxmp will not play %s\n", module.c_str());
        std::exit(1);
    }
    Figures f =
        Measure(buffers, [&](std::uint8_t* out) { xmp_play_buffer(context, out, BufferBytes, 0); });
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return f;
}

// The xmp player mixing the module for `seconds` to its standard output, a pipe read here: its
// CPU time (user and system, from wait4) for the audio it wrote.
bool XmpPlayer(const std::string& module, long seconds, const char* interpolation, Figures& f) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string time = std::to_string(seconds);
    std::vector<std::string> args = {"xmp", "--norc",      "-q", "-l",
                                     "-i",  interpolation, "-f", std::to_string(Rate),
                                     "-t",  time,          "-c", module};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xmp", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    std::vector<char> block(1 << 16);
    long long bytes = 0;
    for (ssize_t got; (got = read(pipeFds[0], block.data(), block.size())) != 0;) {
        if (got > 0)
            bytes += got;
        else if (errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    auto secondsOf = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    f.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    f.audioSeconds = static_cast<double>(bytes) / (Rate * FrameBytes);
    return bytes > 0;
}

std::string LargestStandInModule() {
    std::string best;
    std::uintmax_t bestSize = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(KELVADRA_CONTENT, error)) {
        if (entry.path().extension() != ".s3m") continue;
        const std::uintmax_t size = entry.file_size(error);
        if (!error && size > bestSize) {
            best = entry.path().string();
            bestSize = size;
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const std::string module = argc > 1 ? argv[1] : LargestStandInModule();
    const long seconds = argc > 2 ? std::atol(argv[2]) : 600;
    if (module.empty() || seconds <= 0) {
        std::fprintf(stderr, "usage: sound_bench [module] [seconds]\n");
        return 2;
    }
    const long buffers = seconds * Rate / BufferFrames;
    std::error_code error;
    std::printf("sound_bench: %s (%ju bytes), %ld s at %d Hz 16-bit stereo in %d-frame buffers\n",
                module.c_str(), std::filesystem::file_size(module, error), seconds, Rate,
                BufferFrames);

    const Figures full = ThroughRenderAudio(module, buffers, 64);
    Print("RenderAudio, output level 64", full);
    // Below 64 every sample is scaled: the cost of a fade.
    Print("RenderAudio, output level 32", ThroughRenderAudio(module, buffers, 32));
    Print("libxmp alone (xmp_play_buffer)", LibxmpAlone(module, buffers));

    for (const char* interpolation : {"linear", "spline"}) {
        Figures xmp;
        const std::string what = std::string("xmp player, -i ") + interpolation + ", to a pipe";
        if (!XmpPlayer(module, seconds, interpolation, xmp)) {
            std::printf("%-34s did not run (apt-get install xmp)\n", what.c_str());
            continue;
        }
        Print(what.c_str(), xmp);
        std::printf("%-34s RenderAudio at level 64 takes %.2f x its CPU time a second\n", "",
                    (full.cpuSeconds / full.audioSeconds) / (xmp.cpuSeconds / xmp.audioSeconds));
    }
    return 0;
}
