// SDL 2.26 looks up a virtual keyboard's keys (wtype, a remote desktop, an on-screen keyboard)
// in the layout the compositor last named. A key already held when such a keyboard appears
// comes with the keyboard's enter, before any modifiers event has named a layout, and SDL asks
// for XKB_LAYOUT_INVALID; libxkbcommon 1.5 brings that "into range" as one past the key's last
// layout and reads beyond the key's layouts: now and then a crash in the event pump. SDL links
// libxkbcommon directly, so the program's own definition of the lookup is the one SDL calls:
// a layout not yet named is the first, as the compositor's modifiers event names it by default.
#include <dlfcn.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>

#include "platform/sdl/sdl_backend.h"

namespace {

using SymsByLevel = int (*)(xkb_keymap*, xkb_keycode_t, xkb_layout_index_t, xkb_level_index_t,
                            const xkb_keysym_t**);

SymsByLevel Library() {
    static const auto library =
        reinterpret_cast<SymsByLevel>(dlsym(RTLD_NEXT, "xkb_keymap_key_get_syms_by_level"));
    return library;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
xkb_keymap_key_get_syms_by_level(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                                 xkb_level_index_t level, const xkb_keysym_t** syms) {
    const SymsByLevel library = Library();
    if (library == nullptr || keymap == nullptr) {
        *syms = nullptr;
        return 0;
    }
    // The library takes the index as signed when it wraps it: every "negative" one is unnamed.
    if (static_cast<std::int32_t>(layout) < 0) layout = 0;
    return library(keymap, key, layout, level, syms);
}

namespace platform {

bool GuardKeyboardLayouts() {
    return Library() != nullptr;
}

} // namespace platform
