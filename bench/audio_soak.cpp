// A long real-time run of the sound system on the SDL2 backend: plays a module through the audio
// output SDL opens (SDL's disk driver when SDL_AUDIODRIVER=disk: it takes a buffer every buffer's
// playing time, as a sound card would) and reports how regularly the callback came, how long it
// took, and the process CPU time.
//
//   audio_soak module.s3m [seconds]
//
// A callback is late when it begins more than one buffer's playing time after the one before:
// on a card that is where the buffer would have run dry.
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/process_time.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_stats.h"
#include "platform/sound.h"

namespace {

double WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The main thread has nothing to do; it sleeps in whole seconds so that it costs nothing.
void SleepSeconds(double seconds) {
    if (seconds <= 0) return;
    timespec span{};
    span.tv_sec = static_cast<time_t>(seconds);
    span.tv_nsec = static_cast<long>((seconds - static_cast<double>(span.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR) {
    }
}

double Ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

void Report(const char* what, double wall, double cpu) {
    const platform::AudioCallbackStats s = platform::AudioCallbacks();
    const double played = static_cast<double>(s.callbacks) * static_cast<double>(s.periodNs) / 1e9;
    std::printf("%s wall %.1f s  audio %.1f s  callbacks %llu  late %llu  max gap %.2f ms "
                "(period %.2f ms)  render mean %.1f us max %.1f us  cpu %.2f %%\n",
                what, wall, played, static_cast<unsigned long long>(s.callbacks),
                static_cast<unsigned long long>(s.late), Ms(s.maxGapNs), Ms(s.periodNs),
                s.callbacks > 0
                    ? static_cast<double>(s.renderNs) / static_cast<double>(s.callbacks) / 1e3
                    : 0.0,
                static_cast<double>(s.maxRenderNs) / 1e3, wall > 0 ? 100.0 * cpu / wall : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: audio_soak module.s3m [seconds]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 600.0;
    platform::Start(argc, argv);
    platform::SetSoundDefaults();
    platform::DetectSoundCard();
    if (platform::SoundSettings.DeviceNumber == platform::SilentDevice ||
        platform::StartSoundSystem() != platform::SoundOk) {
        std::fprintf(stderr, "audio_soak: no audio output opens (try SDL_AUDIODRIVER=disk)\n");
        platform::EndMeasurement(1);
    }
    platform::LoadedModule module;
    if (platform::LoadSongModule(argv[1], module) != platform::SoundOk ||
        platform::StartModulePlayback(module) != platform::SoundOk) {
        std::fprintf(stderr, "audio_soak: cannot play %s\n", argv[1]);
        platform::EndMeasurement(1);
    }
    const platform::OutputFormat format = platform::ActiveOutputFormat();
    std::printf("audio_soak: %s, %d Hz %d-bit %s, %.0f s\n", argv[1], format.rate, format.bits,
                format.channels == 2 ? "stereo" : "mono", seconds);

    const double cpuStart = CpuSeconds();
    const double start = WallSeconds();
    for (double next = 60.0; next < seconds; next += 60.0) {
        SleepSeconds(start + next - WallSeconds());
        Report("so far", WallSeconds() - start, CpuSeconds() - cpuStart);
    }
    SleepSeconds(start + seconds - WallSeconds());
    Report("total ", WallSeconds() - start, CpuSeconds() - cpuStart);

    platform::ShutSoundSystem();
    platform::EndMeasurement(0);
}
