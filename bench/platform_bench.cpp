// The SDL2 backend measured on a real (or virtual) display: one whole trip through the display
// path per iteration (render, texture upload, sharp-bilinear scale, present), and how far waits
// of N delay steps overshoot on the real clock. Run it under a display, e.g. xvfb-run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/pc.h"
#include "platform/sdl/sdl_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

// A delay step as the platform times it: 1/55 of a 1,193,182 / 65,536 Hz tick, in whole ns.
constexpr std::int64_t DelayStepNs = 1'000'000'000LL * 65536 / 1193182 / 55;

bool windowOpen = false;

void StartOnce() {
    static bool started = false;
    if (started) return;
    static char name[] = "platform_bench";
    static char* argv[] = {name, nullptr};
    platform::Start(1, argv);
    // The refresh-control call answers 12h exactly when the window is open.
    windowOpen = platform::VideoRefreshControl() == 0x12;
    started = true;
}

// Starts the platform in the mode; false (and the benchmark skipped) without a window.
bool ReadyIn(benchmark::State& state, std::uint8_t mode) {
    StartOnce();
    if (!windowOpen) {
        state.SkipWithError("no display (run under X11, Wayland or xvfb-run)");
        return false;
    }
    platform::SetMode(mode);
    return true;
}

// A text screen of varied characters, with attributes chosen per cell.
template <typename Attribute>
void FillText(Attribute attribute) {
    for (std::size_t i = 0; i < platform::TextColumns * platform::TextRows; ++i) {
        platform::pc.text[i * 2] = static_cast<std::uint8_t>(32 + i % 200);
        platform::pc.text[i * 2 + 1] = attribute(i);
    }
}

void CountFrames(benchmark::State& state) {
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void PresentGraphicsFrame(benchmark::State& state) {
    if (!ReadyIn(state, platform::GraphicsMode)) return;
    for (std::size_t i = 0; i < platform::FrameSize; ++i) {
        platform::pc.video[i] = static_cast<std::uint8_t>(i % 320 + i / 320);
    }
    std::uint8_t shift = 0;
    for (auto _ : state) {
        // A palette rotation: every pixel of the picture changes, as in a fade.
        ++shift;
        for (int c = 0; c < 256; ++c) {
            const auto v = static_cast<std::uint8_t>((c + shift) & 63);
            platform::WriteDac(static_cast<std::uint8_t>(c), v, static_cast<std::uint8_t>(63 - v),
                               static_cast<std::uint8_t>(c >> 2));
        }
        platform::PresentNow();
    }
    CountFrames(state);
}

// One character changes per frame, as when a text scroller moves on.
void PresentTextScreen(benchmark::State& state) {
    if (!ReadyIn(state, platform::TextMode)) return;
    FillText([](std::size_t i) { return static_cast<std::uint8_t>(1 + i % 15); });
    std::size_t cell = 0;
    for (auto _ : state) {
        cell = (cell + 1) % (platform::TextColumns * platform::TextRows);
        ++platform::pc.text[cell * 2];
        platform::PresentNow();
    }
    CountFrames(state);
}

// Every pixel of the text screen changes: the colour registers behind its colours fade.
void PresentTextScreenWhole(benchmark::State& state) {
    if (!ReadyIn(state, platform::TextMode)) return;
    FillText([](std::size_t) { return std::uint8_t{0x17}; });
    std::uint8_t level = 0;
    for (auto _ : state) {
        level = static_cast<std::uint8_t>((level + 1) & 63);
        platform::WriteDac(0x01, 0, 0, level);         // blue
        platform::WriteDac(0x07, level, level, level); // light grey
        platform::PresentNow();
    }
    CountFrames(state);
}

// Overshoot of a wait of N delay steps against its ideal length N x 0.9986 ms.
void MeasureDelaySteps(benchmark::State& state) {
    const auto steps = static_cast<int>(state.range(0));
    double sumUs = 0;
    double worstUs = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        platform::ResetDelay();
        for (int i = 0; i < steps; ++i) platform::DelayStep();
        const auto took =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
        const double overUs = static_cast<double>(took - steps * DelayStepNs) / 1000.0;
        sumUs += overUs;
        worstUs = std::max(worstUs, overUs);
    }
    state.counters["mean_overshoot_us"] = sumUs / static_cast<double>(state.iterations());
    state.counters["max_overshoot_us"] = worstUs;
}

// On a still graphics screen nothing is presented: the waits alone.
void DelaySteps(benchmark::State& state) {
    StartOnce();
    platform::SetMode(platform::GraphicsMode);
    platform::ResetDelay();
    for (int i = 0; i < 50; ++i) platform::DelayStep(); // the mode's first frame goes out
    MeasureDelaySteps(state);
}

// On a text screen with its cursor blinking, a frame goes out every 114 ms in some step.
void DelayStepsWhileBlinking(benchmark::State& state) {
    StartOnce();
    platform::SetMode(platform::TextMode);
    for (std::size_t i = 0; i < 8; ++i)
        platform::pc.text[i * 2] = static_cast<std::uint8_t>("kelvadra"[i]);
    platform::SetCursorPosition(0, 8);
    MeasureDelaySteps(state);
}

} // namespace

BENCHMARK(PresentGraphicsFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PresentTextScreen)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PresentTextScreenWhole)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(DelaySteps)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(DelayStepsWhileBlinking)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

BENCHMARK_MAIN();
