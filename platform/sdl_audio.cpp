// The SDL2 backend's audio output. Audio runs on SDL's own callback thread, which needs no
// window: the audio subsystem starts on its own. SDL holds the device's lock while the callback
// renders, so that lock is the audio lock of host.h. The buffer is kept to about 10 ms so that
// the play status, taken once a buffer, moves smoothly enough for the meters.
#include <SDL.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/private/host.h"
#include "platform/private/internal.h"
#include "platform/private/sdl_backend.h"
#include "platform/sdl_stats.h"

namespace platform {
namespace {

constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t AudioBufferNs = 10 * NsPerMs;
// A device that has taken no buffer for this long has a sound server behind it that stopped
// answering (stopped, or gone without SDL noticing, as with SDL's PipeWire driver).
constexpr std::int64_t SilentServerNs = 1500 * NsPerMs;

// The open audio device; closing joins its callback thread.
struct AudioDevice {
    SDL_AudioDeviceID id = 0;
    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice() { Close(); }
    void Close() {
        if (id != 0) SDL_CloseAudioDevice(id);
        id = 0;
    }
};

// Without a sound server that answers, the music plays on at the device's pace on a thread of
// this file's own, into nothing: the song's position, meters and loops go on as if heard.
struct SilentClock {
    std::thread thread;
    std::mutex lock; // the audio lock of host.h while the clock runs
    std::atomic<bool> running{false};
    std::int64_t periodNs = 0;
    int bytes = 0;
};

struct Output {
    AudioDevice device;
    SDL_AudioSpec want{};     // what the open device was asked for, to open another alike
    SDL_AudioSpec have{};     // what it gave
    AudioCallbackStats stats; // for sdl_stats.h; written by the callback
    std::int64_t lastCallback = 0;
    std::atomic<std::int64_t> lastBuffer{0}; // when the device last took a buffer, or opened
    // The sound server stopped answering: its device is left open and untouched (closing it
    // would wait for the server), every later output is the silent clock.
    std::atomic<bool> serverSilent{false};
    SilentClock clock;
    // Why there is no audio output, for the failure's line on stderr.
    std::string problem;
};
Output output;

void RunSilentClock() {
    std::vector<std::uint8_t> sink(static_cast<std::size_t>(output.clock.bytes));
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    while (output.clock.running) {
        at.tv_nsec += static_cast<long>(output.clock.periodNs);
        at.tv_sec += at.tv_nsec / NsPerSecond;
        at.tv_nsec %= NsPerSecond;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        const std::lock_guard<std::mutex> hold(output.clock.lock);
        if (output.clock.running) RenderAudio(sink.data(), output.clock.bytes);
    }
}

void StartSilentClock(const SDL_AudioSpec& spec) {
    const int frameBytes = (SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
    output.clock.bytes = static_cast<int>(spec.samples) * frameBytes;
    output.clock.periodNs = std::int64_t{spec.samples} * NsPerSecond / spec.freq;
    output.clock.running = true;
    output.clock.thread = std::thread(RunSilentClock);
}

void StopSilentClock() {
    if (!output.clock.thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(output.clock.lock);
        output.clock.running = false;
    }
    output.clock.thread.join();
}

// No audio output: SDL's reason is kept for the failure's line.
bool NoAudio() {
    output.problem = std::string("no audio output: ") + SDL_GetError() +
                  "; set SDL_AUDIODRIVER or check the desktop's sound";
    return false;
}

bool AudioUp() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 || NoAudio();
}

// Two clock reads a buffer keep the callback's timing for the benchmarks.
void CountCallback(std::int64_t start, std::int64_t end) {
    AudioCallbackStats& stats = output.stats;
    if (stats.callbacks > 0) {
        const std::int64_t gap = start - output.lastCallback;
        stats.maxGapNs = std::max(stats.maxGapNs, gap);
        if (gap > stats.periodNs) ++stats.late;
    }
    output.lastCallback = start;
    ++stats.callbacks;
    stats.renderNs += end - start;
    stats.maxRenderNs = std::max(stats.maxRenderNs, end - start);
}

void RenderCallback(void*, Uint8* stream, int length) {
    const std::int64_t start = MonotonicNs();
    output.lastBuffer = start;
    // A server that answers again after it was given up for silent: the music is the silent
    // clock's now.
    if (output.serverSilent) {
        std::memset(stream, output.have.silence, static_cast<std::size_t>(length));
        return;
    }
    RenderAudio(stream, length);
    CountCallback(start, MonotonicNs());
}

// The callback timing, for long runs that watch it (KELVADRA_AUDIO_STATS=1).
void ReportAudioStats() {
    const char* wanted = std::getenv("KELVADRA_AUDIO_STATS");
    if (wanted == nullptr || std::strcmp(wanted, "1") != 0) return;
    const AudioCallbackStats& s = output.stats;
    std::fprintf(stderr,
                 "kelvadra: audio callbacks %llu, late %llu, longest gap %.2f ms, buffer %.2f ms, "
                 "longest render %.3f ms\n",
                 static_cast<unsigned long long>(s.callbacks),
                 static_cast<unsigned long long>(s.late), static_cast<double>(s.maxGapNs) / 1e6,
                 static_cast<double>(s.periodNs) / 1e6, static_cast<double>(s.maxRenderNs) / 1e6);
}

// The smallest power of two of frames that lasts the buffer time at the rate.
Uint16 BufferFrames(int rate) {
    const std::int64_t wanted = rate * AudioBufferNs / NsPerSecond;
    Uint16 frames = 64;
    while (frames < wanted && frames < 8192) frames = static_cast<Uint16>(frames * 2);
    return frames;
}

} // namespace

// The output went away (unplugged, its server gone, its file unwritable): the music plays on
// into SDL's dummy driver, which takes buffers at the same pace, so that the song's position,
// its meters and its loops go on as if it were heard.
void ReplaceLostAudio(std::uint32_t lost) {
    if (lost != output.device.id || output.device.id == 0) return;
    std::fprintf(stderr, "kelvadra: the audio output is gone; the music plays on silently\n");
    output.device.Close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_AudioSpec have{};
    if (SDL_AudioInit("dummy") == 0)
        output.device.id = SDL_OpenAudioDevice(nullptr, 0, &output.want, &have, 0);
    if (output.device.id == 0) return;
    output.have = have;
    output.lastBuffer = MonotonicNs();
    SDL_PauseAudioDevice(output.device.id, 0);
}

void CloseAudioDevice() {
    StopSilentClock();
    // A device whose server stopped answering is not closed: that would wait for the server.
    if (!output.serverSilent) output.device.Close();
}

void CheckAudioOutput() {
    if (output.serverSilent || output.device.id == 0) return;
    if (MonotonicNs() - output.lastBuffer < SilentServerNs) return;
    std::fprintf(stderr, "kelvadra: the audio output stopped answering; the music plays on "
                         "silently\n");
    SDL_LockAudioDevice(output.device.id);
    output.serverSilent = true;
    SDL_UnlockAudioDevice(output.device.id);
    // Left as it is: its id no longer names the output.
    output.device.id = 0;
    StartSilentClock(output.have);
}

bool AudioServerSilent() {
    return output.serverSilent;
}

// --- host.h ----------------------------------------------------------------------------------

void HostStopAudio() {
    StopSilentClock();
    // Closes every open device and joins its callback thread; not the one of a server that
    // stopped answering.
    if (output.serverSilent) return;
    if (output.device.id != 0) {
        output.device.Close();
        ReportAudioStats();
    }
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The dummy and disk drivers only ever start when the user names them (SDL_AUDIODRIVER), and
// then they count; an output counts when a device of it really opens.
bool HostAudioAvailable() {
    if (!AudioUp()) return false;
    if (output.device.id != 0) return true;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = BufferFrames(want.freq);
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID trial =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (trial == 0) return NoAudio();
    SDL_CloseAudioDevice(trial);
    return true;
}

bool HostOpenAudio(int rate, int bits, int channels) {
    StopSilentClock();
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = BufferFrames(rate);
    want.callback = RenderCallback;
    if (output.serverSilent) {
        // Opening a device would wait for the server that stopped answering.
        output.want = want;
        output.have = want;
        StartSilentClock(want);
        return true;
    }
    output.device.Close();
    if (!AudioUp()) return false;
    SDL_AudioSpec have{};
    // No changes allowed: the mix keeps the card's format, and SDL converts it for the hardware.
    output.device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (output.device.id == 0) {
        std::fprintf(stderr, "kelvadra: cannot open the audio output: %s\n", SDL_GetError());
        return false;
    }
    output.want = want;
    output.have = have;
    output.lastBuffer = MonotonicNs();
    output.stats = {};
    output.stats.periodNs = std::int64_t{have.samples} * NsPerSecond / have.freq;
    SDL_PauseAudioDevice(output.device.id, 0);
    return true;
}

void HostCloseAudio() {
    StopSilentClock();
    if (output.device.id != 0) {
        output.device.Close();
        ReportAudioStats();
    }
}

void HostLockAudio() {
    if (output.serverSilent)
        output.clock.lock.lock();
    else if (output.device.id != 0)
        SDL_LockAudioDevice(output.device.id);
}

void HostUnlockAudio() {
    if (output.serverSilent)
        output.clock.lock.unlock();
    else if (output.device.id != 0)
        SDL_UnlockAudioDevice(output.device.id);
}

std::string HostAudioProblem() {
    return output.problem;
}

// --- sdl_stats.h -----------------------------------------------------------------------------

AudioCallbackStats AudioCallbacks() {
    HostLockAudio();
    const AudioCallbackStats stats = output.stats;
    HostUnlockAudio();
    return stats;
}

} // namespace platform
