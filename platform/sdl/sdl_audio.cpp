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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sdl_stats.h"

namespace platform {
namespace {

constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t AudioBufferNs = 10 * NsPerMs;
// How long closing the device may take. It joins the callback thread, which a sound server that
// stopped answering (stopped, hung) keeps waiting for ever. A healthy close takes a few buffers,
// but up to 1.5 s right after the stream started (PulseAudio asks for no data until its first
// buffer has played).
constexpr Uint32 CloseBoundMs = 2000;
// A healthy output never goes this long without asking for a buffer: one that did has stopped
// answering already (stopped, or gone without SDL noticing, as under SDL's PipeWire driver): it
// is given up for silence mid-song, and a close is given only a moment.
constexpr std::int64_t SilentOutputNs = 2 * NsPerSecond;
constexpr Uint32 SilentCloseBoundMs = 100;

// A close that did not finish in time: its thread, and the device with it, are left behind, and
// SDL's audio is never shut down (that would wait for the same thread). Reachable, never freed.
struct Closing {
    SDL_AudioDeviceID id = 0;
    SDL_sem* done = nullptr;
};
Closing* abandoned = nullptr;

int CloseOnItsOwn(void* data) {
    auto* closing = static_cast<Closing*>(data);
    SDL_CloseAudioDevice(closing->id);
    SDL_SemPost(closing->done);
    return 0;
}

// Closes the device, on a thread of its own so that the wait is bounded; false when the output
// did not answer in time (said on stderr) and the device was left behind.
bool CloseWithinBound(SDL_AudioDeviceID id, Uint32 boundMs) {
    auto closing = std::make_unique<Closing>();
    closing->id = id;
    closing->done = SDL_CreateSemaphore(0);
    SDL_Thread* thread = closing->done != nullptr
                             ? SDL_CreateThread(CloseOnItsOwn, "kelvadra-close", closing.get())
                             : nullptr;
    if (thread == nullptr) {
        // No thread to spare: closed here, unbounded but for the ending's own bound.
        if (closing->done != nullptr) SDL_DestroySemaphore(closing->done);
        SDL_CloseAudioDevice(id);
        return true;
    }
    if (SDL_SemWaitTimeout(closing->done, boundMs) == 0) {
        SDL_WaitThread(thread, nullptr);
        SDL_DestroySemaphore(closing->done);
        return true;
    }
    SDL_DetachThread(thread);
    abandoned = closing.release();
    std::fprintf(stderr,
                 "kelvadra: the audio output did not answer within %u ms; going on without it\n",
                 static_cast<unsigned>(boundMs));
    return false;
}

// When the open device last asked for a buffer (or was opened), on the monotonic clock; written
// by its callback thread.
std::atomic<std::int64_t> lastAsked{0};

// The open audio device; closing joins its callback thread, within a bound.
struct AudioDevice {
    SDL_AudioDeviceID id = 0;
    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice() { Close(); }
    void Close() {
        if (id != 0 && abandoned == nullptr) {
            const bool silent = MonotonicNs() - lastAsked.load() > SilentOutputNs;
            CloseWithinBound(id, silent ? SilentCloseBoundMs : CloseBoundMs);
        }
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
    // The sound server stopped answering mid-song: its device is left open and untouched
    // (closing it would wait for the server), and every later output is the silent clock.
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

bool SilentClockRuns() {
    return output.clock.thread.joinable();
}

void StartSilentClock(const SDL_AudioSpec& spec) {
    const int frameBytes = (SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
    output.clock.bytes = static_cast<int>(spec.samples) * frameBytes;
    output.clock.periodNs = std::int64_t{spec.samples} * NsPerSecond / spec.freq;
    output.clock.running = true;
    output.clock.thread = std::thread(RunSilentClock);
}

void StopSilentClock() {
    if (!SilentClockRuns()) return;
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
    if (abandoned != nullptr) return false;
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
    lastAsked.store(start, std::memory_order_relaxed);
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
    if (abandoned != nullptr) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_AudioSpec have{};
    if (SDL_AudioInit("dummy") == 0)
        output.device.id = SDL_OpenAudioDevice(nullptr, 0, &output.want, &have, 0);
    if (output.device.id != 0) {
        output.have = have;
        lastAsked = MonotonicNs();
        SDL_PauseAudioDevice(output.device.id, 0);
    }
}

void CloseAudioDevice() {
    StopSilentClock();
    output.device.Close();
}

void CheckAudioOutput() {
    if (output.serverSilent || abandoned != nullptr || output.device.id == 0) return;
    if (MonotonicNs() - lastAsked.load() <= SilentOutputNs) return;
    std::fprintf(stderr,
                 "kelvadra: the audio output did not answer for %lld s; the music plays "
                 "on silently\n",
                 static_cast<long long>(SilentOutputNs / NsPerSecond));
    SDL_LockAudioDevice(output.device.id);
    output.serverSilent = true;
    SDL_UnlockAudioDevice(output.device.id);
    // Left as it is, never closed: its id no longer names the output.
    output.device.id = 0;
    StartSilentClock(output.have);
}

bool AudioLeftBehind() {
    return abandoned != nullptr || output.serverSilent;
}

// --- host.h ----------------------------------------------------------------------------------

void HostStopAudio() {
    StopSilentClock();
    // Closes every open device and joins its callback thread.
    if (output.device.id != 0) {
        output.device.Close();
        ReportAudioStats();
    }
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0 && !AudioLeftBehind()) SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
    output.device.Close();
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = BufferFrames(rate);
    want.callback = RenderCallback;
    if (AudioLeftBehind()) {
        // A device opened now would wait for the server that stopped answering: the music
        // plays on silently.
        output.want = want;
        output.have = want;
        StartSilentClock(want);
        return true;
    }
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
    output.stats = {};
    output.stats.periodNs = std::int64_t{have.samples} * NsPerSecond / have.freq;
    lastAsked = MonotonicNs();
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
    if (SilentClockRuns())
        output.clock.lock.lock();
    else if (output.device.id != 0)
        SDL_LockAudioDevice(output.device.id);
}

void HostUnlockAudio() {
    if (SilentClockRuns())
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
