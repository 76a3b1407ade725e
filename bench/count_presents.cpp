// Counts a program's presents from outside: preloaded (LD_PRELOAD), it passes SDL_RenderPresent,
// SDL_UpdateWindowSurface and SDL_UpdateWindowSurfaceRects on to SDL and adds one to a 64-bit
// counter in the file named by COUNT_PRESENTS_FILE (made 32 bytes long and mapped shared), which
// another process can read at any moment (`od -An -t u8 FILE`). The three words after it are the
// pushes of rectangles and the sums of their widths and heights (the bounding box of each call's
// rectangles), for the size a push takes. Without the variable it only passes the calls on.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t Words = 4; // presents, rectangle pushes, their widths, their heights

std::atomic<std::uint64_t>* Counter() {
    static std::atomic<std::uint64_t>* counter = [] {
        const char* path = std::getenv("COUNT_PRESENTS_FILE");
        if (path == nullptr) return static_cast<std::atomic<std::uint64_t>*>(nullptr);
        const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        const auto size = Words * sizeof(std::uint64_t);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
            return static_cast<std::atomic<std::uint64_t>*>(nullptr);
        void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return at == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(at);
    }();
    return counter;
}

void Count() {
    if (auto* counter = Counter()) counter[0].fetch_add(1, std::memory_order_relaxed);
}

void CountRects(const SDL_Rect* rects, int count) {
    auto* counter = Counter();
    if (counter == nullptr || rects == nullptr || count <= 0) return;
    int left = rects[0].x, top = rects[0].y;
    int right = rects[0].x + rects[0].w, bottom = rects[0].y + rects[0].h;
    for (int i = 1; i < count; ++i) {
        left = std::min(left, rects[i].x);
        top = std::min(top, rects[i].y);
        right = std::max(right, rects[i].x + rects[i].w);
        bottom = std::max(bottom, rects[i].y + rects[i].h);
    }
    counter[1].fetch_add(1, std::memory_order_relaxed);
    counter[2].fetch_add(static_cast<std::uint64_t>(right - left), std::memory_order_relaxed);
    counter[3].fetch_add(static_cast<std::uint64_t>(bottom - top), std::memory_order_relaxed);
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
    CountRects(rects, count);
    return next(window, rects, count);
}

} // extern "C"
