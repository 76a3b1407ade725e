// The guard on SDL's key lookup: a layout not yet named by the compositor reads the first
// layout, never past the key's last one; named layouts are looked up as they are.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace {

// As wtype and other virtual keyboards send it: nameless, one key per symbol; the second
// keymap has two layouts on the same key.
constexpr const char* OneLayout = R"xkb(xkb_keymap {
xkb_keycodes "(unnamed)" { minimum = 8; maximum = 10; <K1> = 9; };
xkb_types "(unnamed)" { include "complete" };
xkb_compatibility "(unnamed)" { include "complete" };
xkb_symbols "(unnamed)" { key <K1> {[ space ]}; };
};)xkb";
constexpr const char* TwoLayouts = R"xkb(xkb_keymap {
xkb_keycodes "(unnamed)" { minimum = 8; maximum = 10; <K1> = 9; };
xkb_types "(unnamed)" { include "complete" };
xkb_compatibility "(unnamed)" { include "complete" };
xkb_symbols "(unnamed)" { key <K1> { symbols[Group1] = [ a ], symbols[Group2] = [ b ] }; };
};)xkb";

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

TEST(KeyboardLayout, AnUnnamedLayoutIsTheFirstAndANamedOneIsKept) {
    const std::unique_ptr<xkb_context, ContextDeleter> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    ASSERT_NE(context, nullptr);
    struct Case {
        const char* keymap;
        xkb_layout_index_t layout;
        xkb_keysym_t expected;
    };
    const Case cases[] = {
        {OneLayout, XKB_LAYOUT_INVALID, XKB_KEY_space}, // before any modifiers event
        {OneLayout, 0, XKB_KEY_space},
        {OneLayout, 0x80000000u, XKB_KEY_space},
        {TwoLayouts, XKB_LAYOUT_INVALID, XKB_KEY_a},
        {TwoLayouts, 1, XKB_KEY_b},
        {TwoLayouts, 2, XKB_KEY_a}, // past the last: wrapped by the library, as before
    };
    for (const Case& c : cases) {
        const std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(xkb_keymap_new_from_string(
            context.get(), c.keymap, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
        ASSERT_NE(keymap, nullptr);
        const xkb_keysym_t* syms = nullptr;
        ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.get(), 9, c.layout, 0, &syms), 1)
            << "layout " << c.layout;
        EXPECT_EQ(syms[0], c.expected) << "layout " << c.layout;
    }
}

} // namespace
