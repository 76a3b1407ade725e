// What a still screen costs: opens the SDL2 platform, shows a screen, then waits without changing
// anything and reports the process CPU time and the frames presented meanwhile.
//
//   still_screen [text|graphics] [steps|wait] [seconds]
//
// "steps" waits in delay steps, as the program's delays do; "wait" in one long wait, as the
// program does while it waits for a key.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/process_time.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

// A delay step as the platform times it: 1/55 of a 1,193,182 / 65,536 Hz tick.
constexpr double DelayStepSeconds = 65536.0 / 1193182.0 / 55.0;

// Delay steps that last about this long.
std::uint32_t StepsFor(double seconds) {
    return static_cast<std::uint32_t>(seconds / DelayStepSeconds + 0.5);
}

double SecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

void ShowText() {
    platform::ConsoleWrite("\r\nkelvadra still screen\r\n\r\nNothing on this screen changes but "
                           "the cursor, which blinks as a VGA's does.\r\n");
    // One blinking character: the character blink adds its own phase.
    platform::pc.text[5 * 160 + 2] = 0xFE;
    platform::pc.text[5 * 160 + 3] = 0x8E;
}

void ShowGraphics() {
    platform::SetMode(platform::GraphicsMode);
    for (std::size_t i = 0; i < platform::FrameSize; ++i) {
        platform::pc.video[i] = static_cast<std::uint8_t>(i % 320 ^ i / 320);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string screen = argc > 1 ? argv[1] : "text";
    const std::string how = argc > 2 ? argv[2] : "steps";
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    platform::Start(argc, argv);
    if (platform::VideoRefreshControl() != 0x12) {
        std::fprintf(stderr, "still_screen: no display (run under X11, Wayland or xvfb-run)\n");
        platform::EndMeasurement(1);
    }
    if (screen == "graphics")
        ShowGraphics();
    else
        ShowText();
    // Let the window map and the first frames settle before measuring.
    platform::DelaySteps(StepsFor(0.5));

    const double cpuBefore = CpuSeconds();
    const std::uint64_t framesBefore = platform::PresentedFrames();
    const Clock::time_point begin = Clock::now();
    platform::ResetDelay();
    if (how == "wait") {
        // Steps with nothing between them are one wait of the host's.
        platform::DelaySteps(StepsFor(seconds));
    } else {
        while (SecondsSince(begin) < seconds) platform::DelayStep();
    }
    const double wall = SecondsSince(begin);
    const double cpu = CpuSeconds() - cpuBefore;
    const std::uint64_t frames = platform::PresentedFrames() - framesBefore;
    std::printf("%-8s %-5s wall %6.2f s  cpu %7.4f s (%5.2f %%)  frames presented %llu\n",
                screen.c_str(), how.c_str(), wall, cpu, 100.0 * cpu / wall,
                static_cast<unsigned long long>(frames));
    platform::EndMeasurement(0);
}
