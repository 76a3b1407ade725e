// Whether SDL's renderer draws on a GPU here, asked of a child process. Making a GL renderer
// just to look at its driver loads that driver into the process for good: Mesa's llvmpipe keeps
// LLVM, a thread per core and some 70 MB resident after its renderer is destroyed. The child
// makes the renderer on a hidden window of its own connection, answers with one byte and is
// gone; this process loads a GL driver only when it draws with it.
#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/output/presentation.h"
#include "platform/sdl/sdl_backend.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELVADRA_LEAKS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVADRA_LEAKS_CHECKED 1
#endif
#endif

#if defined(KELVADRA_LEAKS_CHECKED)
// The leak check runs at exit, after SDL has unloaded what it loaded on the way (a GL or EGL
// driver a window surface tried, on Wayland before any renderer is made): a block such a library
// keeps would then come from no module a suppression could name. In a sanitizer build nothing is
// unloaded.
extern "C" int dlclose(void*) {
    return 0;
}
#endif

namespace platform {
namespace {

constexpr char Accelerated = 'A';
constexpr char NotAccelerated = 'N';
// A GL driver that takes longer than this to make a renderer is not worth waiting for: the
// window's surface works everywhere.
constexpr int ProbeTimeoutMs = 10'000;

// Whether the GL driver whose context is current draws on the CPU.
bool RasterisesOnCpu(const SDL_RendererInfo& info) {
    if (SDL_strncasecmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (getString == nullptr) return false;
    const auto* name = reinterpret_cast<const char*>(getString(GL_RENDERER));
    return name != nullptr && GlRendererDrawsOnCpu(name);
}

[[noreturn]] void AnswerProbe(int answerFd, pid_t parent) {
    // The child ends with the program, and its signals are not the program's: the default
    // action ends it (a terminal's Ctrl+C reaches the whole process group).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    for (const int signo : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM}) std::signal(signo, SIG_DFL);
    // Nothing of the child's may reach the program's console or its stderr: whatever the driver
    // has to say, it says again in the program if the program uses it.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    char answer = NotAccelerated;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        SDL_Window* window = SDL_CreateWindow("kelvadra", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
        SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        SDL_RendererInfo info{};
        if (renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0 &&
            (info.flags & SDL_RENDERER_ACCELERATED) != 0 && !RasterisesOnCpu(info))
            answer = Accelerated;
    }
    const ssize_t ignored = write(answerFd, &answer, 1);
    static_cast<void>(ignored);
    // No clean-up: the X server drops the connection, and no exit handler of the program's (nor
    // a sanitizer's leak check) runs in the child.
    _exit(0);
}

} // namespace

RendererProbe::~RendererProbe() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (fd >= 0) close(fd);
}

void StartRendererProbe(RendererProbe& probe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        AnswerProbe(fds[1], parent);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return;
    }
    probe.pid = child;
    probe.fd = fds[0];
}

bool RendererProbeAccelerated(RendererProbe& probe, bool (*giveUp)()) {
    if (probe.fd < 0) return false;
    char answer = NotAccelerated;
    const std::int64_t deadline = MonotonicNs() + std::int64_t{ProbeTimeoutMs} * 1'000'000;
    for (;;) {
        if (giveUp()) break;
        const std::int64_t left = (deadline - MonotonicNs()) / 1'000'000;
        if (left <= 0) break;
        pollfd ready{probe.fd, POLLIN, 0};
        // A signal cuts the wait short, and the run may be ending.
        const int got = poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left, 250)));
        if (got < 0 && errno != EINTR) break;
        if (got <= 0) continue;
        if (read(probe.fd, &answer, 1) != 1) answer = NotAccelerated;
        break;
    }
    return answer == Accelerated;
}

} // namespace platform
