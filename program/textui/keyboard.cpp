// Delay, keyboard and cursor: thin services over the PC model.
#include "platform/pc.h"
#include "program/textui/textui.h"
#include "program/textui/windows.h"

namespace textui {

void InitTextUi() {
    // Zeroing the depth forgets open windows without restoring the screen under them.
    windows.WindowDepth = 0;
    CalibrateDelay();
}

void CalibrateDelay() {
    platform::ResetDelay();
}

void DelayMs(std::uint16_t count) {
    platform::DelaySteps(count);
}

bool KeyWaiting() {
    return platform::KeystrokeWaiting();
}

void ReadKeyCodes(std::uint8_t& ascii, std::uint8_t& scan) {
    const platform::Keystroke key = platform::ReadKeystroke();
    // An ascii of 0 marks a key known only by its scan code; RunListKeys tests for it before
    // comparing the arrows.
    ascii = key.ascii;
    scan = key.scan;
}

void FlushKeyboard() {
    platform::DiscardKeystrokes();
}

std::uint8_t GetTextRowLimit() {
    return static_cast<std::uint8_t>(platform::pc.bios.rows - 1);
}

void SetCursor(std::uint8_t column, std::uint8_t row) {
    // Callers count from 1, the platform from 0 and with the row first; a 0 would wrap to 255.
    platform::SetCursorPosition(static_cast<std::uint8_t>(row - 1),
                                static_cast<std::uint8_t>(column - 1));
}

} // namespace textui
