// Host keys to the PC keyboard: every key sends its set-1 make and break codes to port 60h, and
// a press becomes the keystroke (ASCII byte, scan byte) that a PC BIOS with a US layout puts in
// its buffer. Host keys are named by USB HID keyboard usage, the values of SDL_Scancode.
#include <array>

#include "platform/model/internal.h"
#include "platform/pc.h"

namespace platform {

namespace {

enum class Kind : std::uint8_t {
    None,
    Letter,   // ASCII follows Shift xor Caps Lock; Ctrl gives 1 to 26; Alt gives ASCII 0
    Plain,    // normal, shifted and Ctrl ASCII from the table (0 in ctrl: no keystroke)
    Function, // ASCII 0; Shift, Ctrl and Alt add their own scan codes
    Cursor,   // ASCII 0 with the key's scan code; Ctrl variants for some
    Keypad,   // digits with Num Lock xor Shift, else a cursor key
    Modifier, // port 60h only
};

struct KeyDef {
    Kind kind = Kind::None;
    std::uint8_t scan = 0;
    char normal = 0;
    char shifted = 0;
    std::uint8_t ctrl = 0;
    std::uint8_t altScan = 0; // Alt: ASCII 0 with this scan (0: no keystroke)
};

constexpr std::uint16_t UsageEnter = 40;

std::array<KeyDef, 256> BuildTable() {
    std::array<KeyDef, 256> t{};
    // Letters a..z: HID 4..29.
    // clang-format off
    static constexpr std::uint8_t LetterScan[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // clang-format on
    for (int i = 0; i < 26; ++i) {
        t[4 + i] = {Kind::Letter,
                    LetterScan[i],
                    static_cast<char>('a' + i),
                    static_cast<char>('A' + i),
                    static_cast<std::uint8_t>(i + 1),
                    LetterScan[i]};
    }
    // Digits 1..9, 0: HID 30..39, scan 2..0Bh, Alt+digit 78h..81h.
    static constexpr char Shifted[] = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i) {
        t[30 + i] = {Kind::Plain,
                     static_cast<std::uint8_t>(2 + i),
                     static_cast<char>(i == 9 ? '0' : '1' + i),
                     Shifted[i],
                     0,
                     static_cast<std::uint8_t>(0x78 + i)};
    }
    t[31].ctrl = 0xFF; // Ctrl+2 gives NUL (ASCII 0, scan 3): marked, see below
    t[35].ctrl = 0x1E; // Ctrl+6
    // clang-format off
    t[40] = {Kind::Plain, 0x1C, 13, 13, 10, 0};     // Enter
    t[41] = {Kind::Plain, 0x01, 27, 27, 27, 0};     // Esc
    t[42] = {Kind::Plain, 0x0E, 8, 8, 0x7F, 0};     // Backspace
    t[43] = {Kind::Plain, 0x0F, 9, 0, 0, 0};        // Tab (Shift+Tab: ASCII 0)
    t[44] = {Kind::Plain, 0x39, ' ', ' ', ' ', 0};  // Space
    t[45] = {Kind::Plain, 0x0C, '-', '_', 0x1F, 0x82};
    t[46] = {Kind::Plain, 0x0D, '=', '+', 0, 0x83};
    t[47] = {Kind::Plain, 0x1A, '[', '{', 0x1B, 0};
    t[48] = {Kind::Plain, 0x1B, ']', '}', 0x1D, 0};
    t[49] = {Kind::Plain, 0x2B, '\\', '|', 0x1C, 0};
    t[50] = t[49];                                  // the ISO key by Enter
    t[51] = {Kind::Plain, 0x27, ';', ':', 0, 0};
    t[52] = {Kind::Plain, 0x28, '\'', '"', 0, 0};
    t[53] = {Kind::Plain, 0x29, '`', '~', 0, 0};
    t[54] = {Kind::Plain, 0x33, ',', '<', 0, 0};
    t[55] = {Kind::Plain, 0x34, '.', '>', 0, 0};
    t[56] = {Kind::Plain, 0x35, '/', '?', 0, 0};
    t[100] = {Kind::Plain, 0x56, '\\', '|', 0x1C, 0}; // the ISO key by Left Shift
    // clang-format on
    t[57] = {Kind::Modifier, 0x3A}; // Caps Lock
    for (int i = 0; i < 10; ++i) t[58 + i] = {Kind::Function, static_cast<std::uint8_t>(0x3B + i)};
    t[68] = {Kind::Function, 0x57}; // F11, keystroke scan 85h
    t[71] = {Kind::Modifier, 0x46}; // Scroll Lock
    // clang-format off
    t[73] = {Kind::Cursor, 0x52}; // Insert
    t[74] = {Kind::Cursor, 0x47}; // Home
    t[75] = {Kind::Cursor, 0x49}; // Page Up
    t[76] = {Kind::Cursor, 0x53}; // Delete
    t[77] = {Kind::Cursor, 0x4F}; // End
    t[78] = {Kind::Cursor, 0x51}; // Page Down
    t[79] = {Kind::Cursor, 0x4D}; // Right
    t[80] = {Kind::Cursor, 0x4B}; // Left
    t[81] = {Kind::Cursor, 0x50}; // Down
    t[82] = {Kind::Cursor, 0x48}; // Up
    t[83] = {Kind::Modifier, 0x45}; // Num Lock
    t[84] = {Kind::Plain, 0x35, '/', '/', 0, 0};  // keypad /
    t[85] = {Kind::Plain, 0x37, '*', '*', 0, 0};  // keypad *
    t[86] = {Kind::Plain, 0x4A, '-', '-', 0, 0};  // keypad -
    t[87] = {Kind::Plain, 0x4E, '+', '+', 0, 0};  // keypad +
    t[88] = {Kind::Plain, 0x1C, 13, 13, 10, 0};   // keypad Enter
    static constexpr std::uint8_t PadScan[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48,
                                                 0x49, 0x52};
    // clang-format on
    for (int i = 0; i < 9; ++i) t[89 + i] = {Kind::Keypad, PadScan[i], static_cast<char>('1' + i)};
    t[98] = {Kind::Keypad, 0x52, '0'};
    t[99] = {Kind::Keypad, 0x53, '.'};
    t[224] = {Kind::Modifier, 0x1D}; // Left Ctrl
    t[225] = {Kind::Modifier, 0x2A}; // Left Shift
    t[226] = {Kind::Modifier, 0x38}; // Left Alt
    t[228] = {Kind::Modifier, 0x1D}; // Right Ctrl
    t[229] = {Kind::Modifier, 0x36}; // Right Shift
    t[230] = {Kind::Modifier, 0x38}; // Right Alt
    return t;
}

const std::array<KeyDef, 256>& Table() {
    static const std::array<KeyDef, 256> table = BuildTable();
    return table;
}

// The BIOS's Ctrl codes for the cursor keys (the others give no keystroke with Ctrl).
std::uint8_t CtrlCursorScan(std::uint8_t scan) {
    switch (scan) {
    case 0x4B: return 0x73; // Left
    case 0x4D: return 0x74; // Right
    case 0x4F: return 0x75; // End
    case 0x51: return 0x76; // Page Down
    case 0x47: return 0x77; // Home
    case 0x49: return 0x84; // Page Up
    default: return 0;
    }
}

// The keystroke for a press, or none (scan 0).
Keystroke Translate(const KeyDef& key, KeyMods mods) {
    const auto k = [](int ascii, int scan) {
        return Keystroke{static_cast<std::uint8_t>(ascii), static_cast<std::uint8_t>(scan)};
    };
    switch (key.kind) {
    case Kind::Letter:
        if (mods.alt) return k(0, key.scan);
        if (mods.ctrl) return k(key.ctrl, key.scan);
        return k((mods.shift != mods.capsLock) ? key.shifted : key.normal, key.scan);
    case Kind::Plain:
        if (mods.alt) {
            if (key.scan == 0x39) return k(' ', 0x39);
            return key.altScan ? k(0, key.altScan) : Keystroke{};
        }
        if (mods.ctrl) {
            if (key.ctrl == 0xFF) return k(0, key.scan);
            return key.ctrl ? k(key.ctrl, key.scan) : Keystroke{};
        }
        if (mods.shift) return k(key.shifted, key.scan);
        return k(key.normal, key.scan);
    case Kind::Function: {
        // F11 sends keystroke scans of its own; F12 is the platform's screenshot key.
        if (key.scan == 0x57)
            return k(0, 0x85 + (mods.alt ? 6 : mods.ctrl ? 4 : mods.shift ? 2 : 0));
        const int n = key.scan - 0x3B;
        if (mods.alt) return k(0, 0x68 + n);
        if (mods.ctrl) return k(0, 0x5E + n);
        if (mods.shift) return k(0, 0x54 + n);
        return k(0, key.scan);
    }
    case Kind::Keypad:
        if (!mods.ctrl && !mods.alt && (mods.numLock != mods.shift)) return k(key.normal, key.scan);
        if (key.scan == 0x4C) return Keystroke{}; // keypad 5 without Num Lock
        [[fallthrough]];
    case Kind::Cursor:
        if (mods.alt) return Keystroke{};
        if (mods.ctrl) {
            const std::uint8_t scan = CtrlCursorScan(key.scan);
            return scan ? k(0, scan) : Keystroke{};
        }
        return k(0, key.scan);
    case Kind::Modifier:
    case Kind::None: break;
    }
    return Keystroke{};
}

struct KeyboardState {
    bool swallowEnterRelease = false;
};
KeyboardState keyboard;

} // namespace

void ResetKeyboard() {
    keyboard = KeyboardState{};
}

KeyOutcome HostKeyEvent(std::uint16_t usage, KeyMods mods, bool down) {
    if (usage == UsageEnter && mods.alt && down) {
        keyboard.swallowEnterRelease = true;
        return KeyOutcome::ToggleFullScreen;
    }
    if (usage == UsageEnter && !down && keyboard.swallowEnterRelease) {
        keyboard.swallowEnterRelease = false;
        return KeyOutcome::ToggleFullScreen;
    }
    // Not even port 60h hears it: the program never learns that the key was pressed.
    if (usage == ScreenshotKey) return KeyOutcome::Screenshot;
    if (usage >= Table().size() || Table()[usage].kind == Kind::None) return KeyOutcome::Ignored;
    const KeyDef& key = Table()[usage];
    pc.port60 = down ? key.scan : static_cast<std::uint8_t>(key.scan | 0x80);
    if (down) {
        pc.keyPressed[key.scan] = true;
        const Keystroke stroke = Translate(key, mods);
        if (stroke.scan != 0) PushKeystroke(stroke);
    }
    return KeyOutcome::ToMachine;
}

} // namespace platform
