// Shared-memory buffers handed to the compositor on a queue of this file's own, so that SDL's
// event pump (which reads the connection) never runs this file's handlers, and these never run
// SDL's: a buffer's release is taken when the next frame asks for a buffer.
#include "platform/sdl/wayland_surface.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Two would do while the compositor releases a buffer before the next frame; a third keeps
// frames coming when it holds one a little longer.
constexpr int BufferCount = 3;

struct Buffer {
    wl_buffer* buffer = nullptr;
    void* memory = nullptr;
    std::size_t bytes = 0;
    SDL_Surface* surface = nullptr; // over `memory`
    bool busy = false;              // with the compositor, not to be written
    SDL_Rect lacking{};             // where it differs from what the compositor shows
};

struct Wayland {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* wrapper = nullptr; // the display, its requests' events on `queue`
    wl_shm* shm = nullptr;
    std::array<Buffer, BufferCount> buffers{};
    int width = 0;
    int height = 0;
    int given = -1; // the buffer NextWaylandBuffer last gave
    int shown = -1; // the buffer the compositor was given last: what it shows
};
Wayland wl;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && wl.shm == nullptr)
        wl.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemoved};

void OnRelease(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}
const wl_buffer_listener BufferListener{OnRelease};

void Destroy(Buffer& b) {
    if (b.surface != nullptr) SDL_FreeSurface(b.surface);
    if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    if (b.memory != nullptr) munmap(b.memory, b.bytes);
    b = Buffer{};
}

bool Create(Buffer& b, int width, int height) {
    const int stride = width * 4;
    b.bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd = memfd_create("kelvadra-window", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool made = ftruncate(fd, static_cast<off_t>(b.bytes)) == 0;
    if (made) {
        b.memory = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        made = b.memory != MAP_FAILED;
        if (!made) b.memory = nullptr;
    }
    if (made) {
        wl_shm_pool* pool = wl_shm_create_pool(wl.shm, fd, static_cast<std::int32_t>(b.bytes));
        b.buffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps what it needs of the pool.
        wl_shm_pool_destroy(pool);
        wl_buffer_add_listener(b.buffer, &BufferListener, &b);
        b.surface = SDL_CreateRGBSurfaceWithFormatFrom(b.memory, width, height, 32, stride,
                                                       SDL_PIXELFORMAT_RGB888);
        made = b.surface != nullptr;
    }
    close(fd);
    if (!made) {
        Destroy(b);
        return false;
    }
    b.lacking = SDL_Rect{0, 0, width, height};
    return true;
}

void Unite(SDL_Rect& into, const SDL_Rect& with) {
    if (with.w <= 0 || with.h <= 0) return;
    if (into.w <= 0 || into.h <= 0) {
        into = with;
        return;
    }
    SDL_UnionRect(&into, &with, &into);
}

} // namespace

bool OpenWaylandSurface(SDL_Window* window) {
    CloseWaylandSurface();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND || info.info.wl.display == nullptr ||
        info.info.wl.surface == nullptr)
        return false;
    wl.display = info.info.wl.display;
    wl.surface = info.info.wl.surface;
    wl.queue = wl_display_create_queue(wl.display);
    wl.wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(wl.display));
    if (wl.queue == nullptr || wl.wrapper == nullptr) {
        CloseWaylandSurface();
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wl.wrapper), wl.queue);
    wl_registry* registry = wl_display_get_registry(wl.wrapper);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    wl_display_roundtrip_queue(wl.display, wl.queue);
    wl_registry_destroy(registry);
    if (wl.shm == nullptr) {
        CloseWaylandSurface();
        return false;
    }
    return true;
}

void CloseWaylandSurface() {
    for (Buffer& b : wl.buffers) Destroy(b);
    if (wl.shm != nullptr) wl_shm_destroy(wl.shm);
    if (wl.wrapper != nullptr) wl_proxy_wrapper_destroy(wl.wrapper);
    if (wl.queue != nullptr) wl_event_queue_destroy(wl.queue);
    wl = Wayland{};
}

SDL_Surface* NextWaylandBuffer(int width, int height, SDL_Rect& lacking) {
    if (wl.display == nullptr || width <= 0 || height <= 0) return nullptr;
    // The releases SDL's pump has read so far.
    wl_display_dispatch_queue_pending(wl.display, wl.queue);
    if (width != wl.width || height != wl.height) {
        // The compositor keeps showing what it has of a buffer destroyed while it holds it.
        for (Buffer& b : wl.buffers) Destroy(b);
        wl.width = width;
        wl.height = height;
        wl.shown = -1;
    }
    wl.given = -1;
    for (int i = 0; i < BufferCount && wl.given < 0; ++i) {
        if (wl.buffers[i].buffer != nullptr && !wl.buffers[i].busy) wl.given = i;
    }
    for (int i = 0; i < BufferCount && wl.given < 0; ++i) {
        if (wl.buffers[i].buffer == nullptr && Create(wl.buffers[i], width, height)) wl.given = i;
    }
    if (wl.given < 0) return nullptr;
    Buffer& b = wl.buffers[wl.given];
    // Where a buffer is shown, what this one lacks is copied from it when the frame is handed
    // over: only the first buffer (after a resize too) is drawn whole.
    if (wl.shown >= 0 && wl.shown != wl.given) {
        lacking = SDL_Rect{};
        return b.surface;
    }
    lacking = b.lacking;
    return b.surface;
}

namespace {

// Copies into `to` from the buffer shown what it lacks outside the rectangle just drawn: cheaper
// than scaling it again, and reading a buffer the compositor holds is allowed.
void CatchUp(Buffer& to, const SDL_Rect& drawn) {
    const SDL_Rect& lack = to.lacking;
    if (wl.shown < 0 || &wl.buffers[wl.shown] == &to || lack.w <= 0 || lack.h <= 0) return;
    const auto* from = static_cast<const std::uint8_t*>(wl.buffers[wl.shown].memory);
    auto* into = static_cast<std::uint8_t*>(to.memory);
    const std::size_t pitch = static_cast<std::size_t>(wl.width) * 4;
    const auto copy = [&](int y, int x0, int x1) {
        if (x1 <= x0) return;
        const std::size_t at =
            static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x0) * 4;
        std::memcpy(into + at, from + at, static_cast<std::size_t>(x1 - x0) * 4);
    };
    for (int y = lack.y; y < lack.y + lack.h; ++y) {
        if (y < drawn.y || y >= drawn.y + drawn.h || drawn.w <= 0) {
            copy(y, lack.x, lack.x + lack.w);
        } else {
            copy(y, lack.x, std::min(lack.x + lack.w, drawn.x));
            copy(y, std::max(lack.x, drawn.x + drawn.w), lack.x + lack.w);
        }
    }
}

} // namespace

void PresentWaylandBuffer(const SDL_Rect& drawn) {
    if (wl.given < 0) return;
    Buffer& chosen = wl.buffers[wl.given];
    CatchUp(chosen, drawn);
    wl.shown = wl.given;
    wl.given = -1;
    for (Buffer& b : wl.buffers) {
        if (&b != &chosen) Unite(b.lacking, drawn);
    }
    chosen.lacking = SDL_Rect{};
    chosen.busy = true;
    wl_surface_attach(wl.surface, chosen.buffer, 0, 0);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(wl.surface)) >= 4) {
        wl_surface_damage_buffer(wl.surface, drawn.x, drawn.y, drawn.w, drawn.h);
    } else {
        // In surface coordinates, which a buffer scale divides: all of it is safe.
        wl_surface_damage(wl.surface, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_surface_commit(wl.surface);
    wl_display_flush(wl.display);
}

} // namespace platform
