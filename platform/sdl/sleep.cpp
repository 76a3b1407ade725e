// The timer chip's clock and the waits between looks. On X11, and on Wayland with the program's
// own buffers, a wait watches the display's connection itself (display_wait.h), so input wakes
// it at once and SDL's pump runs only when there is some; elsewhere SDL_WaitEventTimeout, and
// clock_nanosleep for the last couple of milliseconds before a deadline.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/model/host.h"
#include "platform/output/presentation.h"
#include "platform/sdl/display_wait.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/window.h"

namespace platform {
namespace {

// Behind the schedule a frame is skipped, unless none was presented for this long: a display
// that can never catch up still moves.
constexpr std::int64_t StaleLimitNs = 100 * NsPerMs;
// Below this the wait is left to clock_nanosleep, whose wake-up is far more precise than a
// millisecond timeout of SDL's.
constexpr std::int64_t PreciseSleepNs = 2 * NsPerMs;
// Upper bound of one blocking SDL wait, so a signal that slips in just before it is noticed soon.
constexpr std::int64_t LongestSdlWaitNs = 250 * NsPerMs;

void SleepPreciselyUntil(std::int64_t wake) {
    timespec at{};
    at.tv_sec = static_cast<time_t>((clockStart + wake) / NsPerSecond);
    at.tv_nsec = static_cast<long>((clockStart + wake) % NsPerSecond);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

} // namespace

std::int64_t clockStart = 0;

// Signals cut it short; the rest is slept all the same.
void SleepPrecisely(std::int64_t ns) {
    const std::int64_t until = MonotonicNs() + ns;
    timespec at{};
    at.tv_sec = static_cast<time_t>(until / NsPerSecond);
    at.tv_nsec = static_cast<long>(until % NsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Sleeps until `wake` or, where the driver allows, until input comes (then TakeEvents takes it).
// A signal cuts any sleep short.
void SleepUntil(std::int64_t wake) {
    const std::int64_t now = HostNow();
    if (wake <= now) return;
    std::int64_t until = std::min(wake, now + LongestSdlWaitNs);
    if (RepeatsInPump()) until = std::min(until, std::max(now, sdl.lastPump + sdl.looks.frameNs));
    if (sdl.watchesDisplay && sdl.window) {
        if (sdl.inputWaiting || DisplayEventsQueued()) {
            // Input is there already; it is taken when the pump is next allowed.
            sdl.inputWaiting = true;
            SleepPreciselyUntil(std::min(until, sdl.lastPump + sdl.looks.frameNs));
            return;
        }
        if (WaitForDisplay(until - now)) sdl.inputWaiting = true;
        return;
    }
    const std::int64_t wait = wake - now;
    if (sdl.waitsForEvents && sdl.window && wait > PreciseSleepNs) {
        // Wake a millisecond early; clock_nanosleep takes the rest precisely.
        const std::int64_t ms = std::min(wait - NsPerMs, LongestSdlWaitNs) / NsPerMs;
        SDL_Event event;
        const int got = SDL_WaitEventTimeout(&event, static_cast<int>(ms));
        sdl.lastPump = HostNow();
        if (got != 0) Handle(event);
        return;
    }
    SleepPreciselyUntil(until);
}

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

std::int64_t HostNow() {
    return MonotonicNs() - clockStart;
}

void HostWaitUntil(std::int64_t deadline) {
    sdl.looks.mayHaveChanged = true;
    for (;;) {
        TakeEvents();
        // Behind the schedule a frame would be stale before it showed: the delays catch up
        // first, and the next one with time to spare presents what the screen holds then.
        if (HostNow() >= deadline) {
            if (HostNow() - sdl.looks.lastPresent >= StaleLimitNs) Look();
            return;
        }
        Look();
        if (HostNow() >= deadline) return;
        // Nothing the program does before the next look can be seen or answered sooner than
        // at it: a wait that would end first sleeps to the look, and the delays after it, due
        // by then, return at once (the running deadline). One wake-up a look, not one a step;
        // a delay ends at most one look late (three frames on a still screen), and none adds up.
        // Right after a look nothing is due until the program runs again, and what it does once
        // this wait is over shows at the next look at the earliest: the wait ends there, not
        // at a deadline just before it (a second wake-up a frame on the menu).
        const std::int64_t look = NextLookDue();
        SleepUntil(look != Never ? look
                   : sdl.window  ? std::max(deadline, sdl.looks.nextLook)
                                 : deadline);
    }
}

void HostWaitForInput() {
    sdl.looks.mayHaveChanged = true;
    TakeEvents();
    Look();
    SleepUntil(NextLookDue());
    TakeEvents();
    Look();
}

} // namespace platform
