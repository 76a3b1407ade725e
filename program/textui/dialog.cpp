// The list-choice dialog: one saved, shadowed window, a bar moved by the cursor keys.
#include "program/textui/dialog.h"

#include "program/textui/textui.h"
#include "program/textui/windows.h"

namespace textui {

DialogState dialog;

void ResetDialog() {
    dialog = DialogState{};
}

namespace {

constexpr std::uint8_t DialogFrameStyle = 3; // double
constexpr std::uint8_t ShadowAttribute = 8;
constexpr std::uint8_t ScanUp = 72, ScanDown = 80;
constexpr std::uint8_t KeyEnter = 13, KeyEsc = 27;

// What the steps of one dialog share: its arguments and the row above the first item.
struct ListDialog {
    std::uint8_t base = 0;
    std::uint8_t left = 0;
    std::uint8_t width = 0;
    std::uint8_t itemAttribute = 0;
    std::uint8_t barAttribute = 0;
    std::uint8_t count = 0;
};

void DrawItems(const ListDialog& d) {
    for (std::uint8_t i = 1; i <= d.count; ++i)
        WriteText(static_cast<std::uint8_t>(d.base + i), static_cast<std::uint8_t>(d.left + 2),
                  dialog.ChoiceItems[i].substr(0, ChoiceItemLength), d.itemAttribute);
}

void PaintBar(const ListDialog& d, std::uint8_t selection, std::uint8_t attribute) {
    SetAttribute(static_cast<std::uint8_t>(d.base + selection),
                 static_cast<std::uint8_t>(d.left + 1), static_cast<std::uint8_t>(d.width - 2),
                 attribute);
}

void ShowBar(const ListDialog& d, std::uint8_t selection) {
    PaintBar(d, selection, d.barAttribute);
}

void HideBar(const ListDialog& d, std::uint8_t selection) {
    PaintBar(d, selection, d.itemAttribute);
}

void MoveBarDown(const ListDialog& d, std::uint8_t& selection) {
    HideBar(d, selection);
    selection = selection == d.count ? 1 : static_cast<std::uint8_t>(selection + 1);
    ShowBar(d, selection);
}

void MoveBarUp(const ListDialog& d, std::uint8_t& selection) {
    HideBar(d, selection);
    selection = selection == 1 ? d.count : static_cast<std::uint8_t>(selection - 1);
    ShowBar(d, selection);
}

// Reads keys (typed-ahead ones included) until Enter or Esc; every other key is ignored.
void RunListKeys(const ListDialog& d, std::uint8_t& selection) {
    std::uint8_t ascii = 0, scan = 0;
    do {
        ReadKeyCodes(ascii, scan);
        if (ascii == 0 && d.count > 0) {
            if (scan == ScanUp) MoveBarUp(d, selection);
            if (scan == ScanDown) MoveBarDown(d, selection);
        }
        if (ascii == KeyEsc) {
            selection = ChoiceCancelled;
            ascii = KeyEnter;
        }
    } while (ascii != KeyEnter);
}

} // namespace

void ChooseFromList(std::uint8_t top, std::uint8_t left, std::uint8_t width,
                    std::uint8_t frameAttribute, std::uint8_t titleAttribute,
                    std::uint8_t itemAttribute, std::uint8_t barAttribute, std::uint8_t count,
                    const std::string& title, std::uint8_t& selection) {
    const std::string heading = title;
    // The system passes 1 to 12 items and a preset among them; anything else is brought into
    // range so that the bar never lands outside the list.
    if (count > ChoiceItemCount) count = ChoiceItemCount;
    if (selection < 1 || selection > count) selection = 1;

    if (top == 0) {
        const std::uint16_t centred =
            static_cast<std::uint16_t>(GetTextRowLimit() / 2 - (count + 2) / 2 + 1);
        top = static_cast<std::uint8_t>(centred & 0xFF);
    }
    DrawWindow(top, left, width, static_cast<std::uint8_t>(count + 4), frameAttribute,
               DialogFrameStyle, ShadowAttribute, true);

    // The separator's cells already carry the frame attribute, so only their characters change.
    if (width >= 2) {
        std::string separator(width, static_cast<char>(205));
        separator.front() = static_cast<char>(204);
        separator.back() = static_cast<char>(185);
        WriteText(static_cast<std::uint8_t>(top + 2), left, separator, frameAttribute);
    }
    WriteText(static_cast<std::uint8_t>(top + 1), static_cast<std::uint8_t>(left + 2), heading,
              titleAttribute);

    const ListDialog d{
        static_cast<std::uint8_t>(top + 2), left, width, itemAttribute, barAttribute, count};
    DrawItems(d);
    if (count > 0) ShowBar(d, selection);
    RunListKeys(d, selection);
    CloseWindow();
}

} // namespace textui
