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
#include "platform/private/host.h"
#include "platform/private/internal.h"
#include "platform/sdl_stats.h"

namespace {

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
        platform::EndAtUserRequest(1);
    }
    if (screen == "graphics")
        ShowGraphics();
    else
        ShowText();
    // Let the window map and the first frames settle before measuring.
    platform::HostWaitUntil(platform::HostNow() + 500'000'000);

    const auto span = static_cast<std::int64_t>(seconds * 1e9);
    const double cpuBefore = CpuSeconds();
    const std::uint64_t framesBefore = platform::PresentedFrames();
    const std::int64_t begin = platform::HostNow();
    if (how == "wait") {
        platform::HostWaitUntil(begin + span);
    } else {
        platform::ResetDelay();
        while (platform::HostNow() - begin < span) platform::DelayStep();
    }
    const double wall = static_cast<double>(platform::HostNow() - begin) / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;
    const std::uint64_t frames = platform::PresentedFrames() - framesBefore;
    std::printf("%-8s %-5s wall %6.2f s  cpu %7.4f s (%5.2f %%)  frames presented %llu\n",
                screen.c_str(), how.c_str(), wall, cpu, 100.0 * cpu / wall,
                static_cast<unsigned long long>(frames));
    platform::EndAtUserRequest(0);
}
