// Counts a program's presents from outside: preloaded (LD_PRELOAD), it passes SDL_RenderPresent,
// SDL_UpdateWindowSurface and SDL_UpdateWindowSurfaceRects on to SDL and adds one to a 64-bit
// counter in the file named by COUNT_PRESENTS_FILE (made 8 bytes long and mapped shared), which
// another process can read at any moment (`od -An -t u8 FILE`). Without the variable it only
// passes the calls on.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<std::uint64_t>* Counter() {
    static std::atomic<std::uint64_t>* counter = [] {
        const char* path = std::getenv("COUNT_PRESENTS_FILE");
        if (path == nullptr) return static_cast<std::atomic<std::uint64_t>*>(nullptr);
        const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, sizeof(std::uint64_t)) != 0)
            return static_cast<std::atomic<std::uint64_t>*>(nullptr);
        void* at = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return at == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(at);
    }();
    return counter;
}

void Count() {
    if (auto* counter = Counter()) counter->fetch_add(1, std::memory_order_relaxed);
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static const auto next = Next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    Count();
    next(renderer);
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static const auto next = Next<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    Count();
    return next(window);
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static const auto next =
        Next<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    Count();
    return next(window, rects, count);
}

} // extern "C"
