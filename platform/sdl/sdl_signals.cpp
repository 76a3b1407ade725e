// The SDL2 backend's signals and the bound on an ending. A signal that asks the run to end is
// noted here and taken up by the main thread at its next wait, and it arms the bound at once:
// the main thread may be blocked where no wait comes (a stopped X server, a sound server that
// no longer answers, a read). Whatever cannot wait for that (a second signal, an ending that got
// stuck) ends the process from the handler.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/sdl/sdl_backend.h"

namespace platform {
namespace {

// How long the steps of an ending (the sound stopped, the terminal restored, the window
// released) may take together before the process ends without them: the process is gone within
// 3 s of the signal or the ending's start.
constexpr long EndingBoundMs = 2500;

volatile std::sig_atomic_t pendingSignal = 0;
// The status of the ending under way, or -1.
volatile std::sig_atomic_t endingStatus = -1;
// Coloured text is going to the terminal: an ending cut short resets its colours.
volatile std::sig_atomic_t printingScreen = 0;
// The bound runs (from the first signal or the ending's start): it is never pushed back.
volatile std::sig_atomic_t boundArmed = 0;
// A timer of its own, because timer_settime, unlike setitimer, may be called from a handler.
timer_t boundTimer{};
bool haveTimer = false;

// Async-signal-safe.
void SetBound(bool armed) {
    boundArmed = armed ? 1 : 0;
    if (!haveTimer) return;
    itimerspec bound{};
    if (armed) {
        bound.it_value.tv_sec = EndingBoundMs / 1000;
        bound.it_value.tv_nsec = EndingBoundMs % 1000 * 1'000'000;
    }
    timer_settime(boundTimer, 0, &bound, nullptr);
}

void WriteError(const char* text) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(ignored);
}

// From a signal handler or a stuck ending: only async-signal-safe calls.
[[noreturn]] void EndNow(int status) {
    RemoveCreatedFiles();
    // Colours reset, and the shell's prompt on a line of its own.
    if (printingScreen != 0) {
        const ssize_t ignored = write(STDOUT_FILENO, "\x1b[0m\n", 5);
        static_cast<void>(ignored);
    } else if (ConsoleMidLine()) {
        const ssize_t ignored = write(STDOUT_FILENO, "\n", 1);
        static_cast<void>(ignored);
    }
    _exit(status);
}

// The first signal is taken up by the main thread at its next wait, which ends the run in
// order, within the bound armed here. A second one before that, or any during an ending, means
// the main thread is stuck (or the user does not want to wait): the process ends here.
void OnSignal(int signo) {
    if (pendingSignal != 0 || endingStatus >= 0) EndNow(128 + signo);
    pendingSignal = signo;
    if (boundArmed == 0) SetBound(true);
}

void OnEndingTimeout(int) {
    WriteError("kelvadra: the ending did not finish in time; ending at once\n");
    EndNow(endingStatus >= 0 ? endingStatus : pendingSignal != 0 ? 128 + pendingSignal : 1);
}

} // namespace

void CatchSignals() {
    pendingSignal = 0;
    endingStatus = -1;
    if (!haveTimer) {
        sigevent expiry{};
        expiry.sigev_notify = SIGEV_SIGNAL;
        expiry.sigev_signo = SIGALRM;
        haveTimer = timer_create(CLOCK_MONOTONIC, &expiry, &boundTimer) == 0;
    }
    SetBound(false);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Restarting keeps file I/O undisturbed; sleeps and polls return early all the same.
    action.sa_flags = SA_RESTART;
    // A closed terminal or a logout (SIGHUP) ends the run as SIGINT and SIGTERM do.
    for (const int signo : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaction(signo, &action, nullptr);
    struct sigaction timeout {};
    timeout.sa_handler = OnEndingTimeout;
    sigemptyset(&timeout.sa_mask);
    sigaction(SIGALRM, &timeout, nullptr);
    // An output that is a pipe (SDL's disk driver, the console mirror) may lose its reader: the
    // write fails and the program goes on instead of dying of SIGPIPE.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // A write past the file-size limit is the write's error, reported as such, not a silent death.
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int PendingSignal() {
    return pendingSignal;
}

int EndingStatus() {
    return endingStatus;
}

void BoundEnding(bool armed) {
    if (!armed || boundArmed == 0) SetBound(armed);
}

void PrintingScreen(bool printing) {
    printingScreen = printing ? 1 : 0;
}

// --- host.h ----------------------------------------------------------------------------------

void HostEndingBegins(int status) {
    if (endingStatus < 0) endingStatus = status;
    BoundEnding(true);
}

} // namespace platform
