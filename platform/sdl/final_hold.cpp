// The end of a run with a window: the final screen held, or printed on a terminal.
#include <cstdint>
#include <cstdio>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/window.h"

namespace platform {
namespace {

constexpr std::int64_t HoldNs = 15 * NsPerSecond;

// Keeps the final screen up until input, the window's close or 15 seconds.
void HoldFinalScreen() {
    sdl.holding = true;
    sdl.holdOver = false;
    sdl.looks.mayHaveChanged = true;
    const std::int64_t end = HostNow() + HoldNs;
    for (;;) {
        TakeEvents();
        if (sdl.holdOver) return;
        Look();
        if (HostNow() >= end) return;
        SleepUntil(std::min(end, NextLookDue()));
        if (sdl.holdOver) return;
    }
}

} // namespace

[[noreturn]] void HostEnd(int status) {
    HostStopAudio();
    std::fflush(stdout);
    if (!sdl.window) Leave(status);
    if (HostStdoutIsTerminal()) {
        if (FinalScreenNeedsPrinting()) {
            PrintingScreen(true);
            PrintTextScreen();
            std::fflush(stdout);
            PrintingScreen(false);
        }
        Leave(status);
    }
    // The hold has a bound of its own; the window's release after it is bounded again.
    BoundEnding(false);
    HostStageReached("hold");
    HoldFinalScreen();
    BoundEnding(true);
    Leave(status);
}

} // namespace platform
