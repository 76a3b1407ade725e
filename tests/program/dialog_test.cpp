/*
 * Runs the text-mode list dialog on the headless platform and checks the selection it returns and
 * the text memory it leaves. Each test fills the shared item table, presets a selection and calls
 * ChooseFromList inside OnTextUi, with keys coming from a timed script or pushed straight into the
 * keyboard buffer. The selection goes in by reference: it is the starting row on entry and the
 * answer on return. Behaviour is checked by comparing the whole screen before and after, layout by
 * limiting the heap so that the dialog is not saved and its last picture stays readable.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "program/textui/dialog.h"
#include "program/textui/textui.h"
#include "program/textui/windows.h"
#include "tests/on_platform.h"

using namespace platform;
using testing_support::OnTextUi;

namespace {

using TextBuffer = std::array<std::uint8_t, TextBufferSize>;

// Four different attributes, so a cell painted with the wrong one cannot pass for another.
constexpr std::uint8_t Frame = 30, Title = 31, Item = 23, Bar = 15;

// The odd factors 11 and 3 give 256 neighbouring cells 256 different characters and 256 different
// attributes before the bytes wrap, so a cell restored from the wrong place shows. Cell 0 gets 5
// and 2, cell 1 gets 16 and 5.
void FillScreen() {
    for (int cell = 0; cell < TextColumns * TextRows; ++cell) {
        pc.text[cell * 2] = static_cast<std::uint8_t>(cell * 11 + 5);
        pc.text[cell * 2 + 1] = static_cast<std::uint8_t>(cell * 3 + 2);
    }
}

// Rows and columns count from 1, and a row takes 160 bytes, two for each of 80 columns: row 2,
// column 3 is byte 160 + 4 = 164, with its attribute at 165.
std::uint8_t CharAt(int row, int column) {
    return pc.text[(row - 1) * 160 + (column - 1) * 2];
}
std::uint8_t AttrAt(int row, int column) {
    return pc.text[(row - 1) * 160 + (column - 1) * 2 + 1];
}

// Slots past count are emptied too, so items of an earlier case cannot linger. Slot 0 is left
// alone because items count from 1.
void FillItems(int count) {
    for (int i = 1; i <= textui::ChoiceItemCount; ++i)
        textui::dialog.ChoiceItems[i] = i <= count ? "Item " + std::to_string(i) : "";
}

// Keys pressed one after another, 100 ms apart, through the host's keyboard.
std::vector<ScriptEvent> Presses(const std::vector<std::uint16_t>& keys) {
    std::vector<ScriptEvent> script;
    // The first key falls at 10 ms, the second at 110 ms, the third at 210 ms; appending in key
    // order keeps the script in that order.
    std::int64_t at = 10 * Ms;
    for (std::uint16_t key : keys) {
        for (const ScriptEvent& e : PressKey(at, key)) script.push_back(e);
        at += 100 * Ms;
    }
    return script;
}

TEST(Dialog, KeysMoveTheBarWrapAroundAndTheScreenComesBack) {
    struct Case {
        std::uint8_t count, preset;
        std::vector<std::uint16_t> keys;
        std::uint8_t result;
    };
    using namespace hid;
    // clang-format off
    const Case cases[] = {
        {2,  1,  {Enter},                 1},
        {2,  2,  {Enter},                 2},
        {2,  2,  {Down, Enter},           1},  // Down on the last row wraps to row 1
        {2,  1,  {Up, Enter},             2},  // Up on row 1 wraps to the last row
        {10, 10, {Down, Enter},           1},
        {10, 1,  {Up, Enter},             10},
        {10, 3,  {Down, Down, Up, Enter}, 4},
        {10, 1,  {Esc},                   255},
        {10, 5,  {Esc},                   255},
        {10, 10, {Esc},                   255},
        {2,  2,  {Down, Esc},             255},
        {10, 4,  {A, Digit1, Tab, Space, Left, Right, PageUp, F1, Enter}, 4}, // all ignored
    };
    // clang-format on
    for (const Case& c : cases) {
        HeadlessConfig config;
        config.script = Presses(c.keys);
        OnTextUi(
            [&] {
                FillScreen();
                FillItems(c.count);
                // Taken after the fill and before the dialog draws, so it is the picture the
                // dialog has to put back.
                const TextBuffer before = pc.text;
                textui::dialog.DialogChoice = c.preset;
                // The same variable carries the preset in and the result out, so Esc must
                // overwrite the preset with 255. A top of 0 asks for vertical centring.
                textui::ChooseFromList(0, 15, 50, Frame, Title, Item, Bar, c.count,
                                       "Choose sound card!", textui::dialog.DialogChoice);
                EXPECT_EQ(textui::dialog.DialogChoice, c.result)
                    << int{c.count} << " items from " << int{c.preset};
                // Depth 0 shows that the saved window was released again, after Esc as well as
                // after Enter.
                EXPECT_EQ(textui::windows.WindowDepth, 0);
                EXPECT_EQ(pc.text, before) << "the screen under the dialog and its shadow";
            },
            config);
    }
}

TEST(Dialog, CentredLayoutOfFrameTitleSeparatorItemsAndShadow) {
    struct Case {
        std::uint8_t textRows; // the BIOS's rows-minus-one byte
        std::uint8_t top, left, width, count;
        // With top 0 the first row is (textRows - 1) div 2 - (count + 2) div 2 + 1: 7 items on 24
        // give 11 - 4 + 1 = 8. The last row is firstRow + 3 + count, here 18, for the title, the
        // separator, the items and the bottom edge.
        int firstRow, lastRow; // the frame's
    };
    // clang-format off
    const Case cases[] = {
        {24, 0, 15, 37, 2,  10, 15},
        {24, 0, 15, 50, 10, 6,  19},
        {24, 0, 20, 40, 6,  8,  17},
        {24, 0, 20, 40, 7,  8,  18},
        {24, 4, 10, 40, 2,  4,  9},  // a given top is kept
        {49, 0, 15, 37, 2,  23, 28}, // a 50-row screen
    };
    // clang-format on
    for (const Case& c : cases) {
        HeadlessConfig config;
        // Unsaved, the dialog stays on the screen for the checks.
        config.machine.heapLargestBlock = 9604;
        config.script = Presses({hid::Enter});
        OnTextUi(
            [&] {
                // Must be set before the call, because the dialog centres by it: the same two-item
                // dialog starts on row 10 with 24 here and on row 23 with 49.
                pc.bios.rows = c.textRows;
                FillScreen();
                FillItems(c.count);
                const TextBuffer before = pc.text;
                const std::string title = "Do you want to use only keyboard?";
                std::uint8_t selection = 1;
                textui::ChooseFromList(c.top, c.left, c.width, Frame, Title, Item, Bar, c.count,
                                       title, selection);
                EXPECT_EQ(selection, 1);
                // The right edge is inclusive: left 15 and width 37 end at column 51.
                const int t = c.firstRow, l = c.left, r = c.left + c.width - 1, b = c.lastRow;
                ASSERT_EQ(b, t + 3 + c.count);
                EXPECT_EQ(CharAt(t, l), 201);
                EXPECT_EQ(CharAt(t, r), 187);
                EXPECT_EQ(CharAt(b, l), 200);
                EXPECT_EQ(CharAt(b, r), 188);
                // The cell just above the top left corner keeps its character; row t - 1 starts at
                // byte (t - 2) * 160.
                EXPECT_EQ(CharAt(t - 1, l), before[(t - 2) * 160 + (l - 1) * 2]);
                for (int i = 0; i < static_cast<int>(title.size()); ++i) {
                    EXPECT_EQ(CharAt(t + 1, l + 2 + i), title[i]);
                    EXPECT_EQ(AttrAt(t + 1, l + 2 + i), Title);
                }
                // The padding cell before the title keeps the frame's attribute, so the title
                // attribute starts exactly with the text.
                EXPECT_EQ(AttrAt(t + 1, l + 1), Frame);
                for (int col = l; col <= r; ++col) {
                    EXPECT_EQ(CharAt(t + 2, col), col == l ? 204 : col == r ? 185 : 205) << col;
                    EXPECT_EQ(AttrAt(t + 2, col), Frame);
                }
                for (int i = 1; i <= c.count; ++i) {
                    const std::string& item = textui::dialog.ChoiceItems[i];
                    for (int k = 0; k < static_cast<int>(item.size()); ++k)
                        EXPECT_EQ(CharAt(t + 2 + i, l + 2 + k), item[k]);
                    // Selection 1 was never moved, so only the first item carries the bar.
                    EXPECT_EQ(AttrAt(t + 2 + i, l + 2), i == 1 ? Bar : Item);
                }
                // The shadow is two columns wide, starts one row below the frame's top and ends
                // one row below its bottom. It changes the attribute to 8 and leaves the
                // characters as they were.
                for (int row = t + 1; row <= b + 1; ++row) {
                    for (int col = r + 1; col <= r + 2; ++col) {
                        EXPECT_EQ(CharAt(row, col), before[(row - 1) * 160 + (col - 1) * 2]);
                        EXPECT_EQ(AttrAt(row, col), 8);
                    }
                }
                for (int col = l + 2; col <= r + 2; ++col) EXPECT_EQ(AttrAt(b + 1, col), 8);
                // The bottom shadow starts at column l + 2, so the cell at l + 1 still has its old
                // attribute.
                EXPECT_EQ(AttrAt(b + 1, l + 1), before[b * 160 + l * 2 + 1]);
            },
            config);
    }
}

TEST(Dialog, TheBarCoversTheInnerRowAndALeftRowKeepsTheItemAttribute) {
    HeadlessConfig config;
    config.machine.heapLargestBlock = 9604; // the last picture stays for the checks
    // From row 1 the bar goes to 2, 3 and back to 2, which leaves rows 1 and 3 visited and row 4
    // untouched.
    config.script = Presses({hid::Down, hid::Down, hid::Up, hid::Enter});
    OnTextUi(
        [] {
            FillScreen();
            FillItems(4);
            textui::dialog.DialogChoice = 1;
            textui::ChooseFromList(0, 20, 40, Frame, Title, Item, Bar, 4, "Select Port",
                                   textui::dialog.DialogChoice);
            ASSERT_EQ(textui::dialog.DialogChoice, 2);
            const int base = 9 + 2; // the top row, (23 div 2) - (6 div 2) + 1, plus 2
            const int l = 20, r = 59;
            ASSERT_EQ(CharAt(base, l), 204) << "the separator row";
            struct Row {
                int item;
                std::uint8_t textAttr, otherAttr; // on the item's text, on the other inner cells
            };
            // clang-format off
            const Row rows[] = {
                {1, Item, Item},  // left by the bar
                {2, Bar,  Bar},   // the bar
                {3, Item, Item},  // left by the bar
                {4, Item, Frame}, // never visited: the fill keeps the frame attribute
            };
            // clang-format on
            for (const Row& row : rows) {
                const int at = base + row.item;
                const std::string& item = textui::dialog.ChoiceItems[row.item];
                EXPECT_EQ(CharAt(at, l), 186);
                EXPECT_EQ(CharAt(at, r), 186);
                EXPECT_EQ(AttrAt(at, l), Frame);
                EXPECT_EQ(AttrAt(at, r), Frame);
                for (int col = l + 1; col <= r - 1; ++col) {
                    // Item text starts two columns inside the frame, so column l + 1 gives k = -1
                    // and counts as padding. For a six-character item the text covers columns 22
                    // to 27 and the other inner cells must be blanks.
                    const int k = col - (l + 2);
                    const bool text = k >= 0 && k < static_cast<int>(item.size());
                    EXPECT_EQ(CharAt(at, col), text ? item[k] : ' ') << at << "," << col;
                    EXPECT_EQ(AttrAt(at, col), text ? row.textAttr : row.otherAttr)
                        << at << "," << col;
                }
            }
        },
        config);
}

TEST(Dialog, KeysTypedAheadAreInputAndTheRestStaysWaiting) {
    OnTextUi([] {
        FillScreen();
        FillItems(2);
        const TextBuffer before = pc.text;
        // Pushed before the dialog opens, with no script behind them: each pair is the character
        // code and the scan code, and Down has character code 0. Enter ends the dialog, so the
        // third key has to be left over.
        PushKeystroke({0, 80});  // Down
        PushKeystroke({13, 28}); // Enter
        PushKeystroke({'x', 45});
        textui::dialog.DialogChoice = 1;
        textui::ChooseFromList(0, 15, 37, Frame, Title, Item, Bar, 2,
                               "Do you want to use only keyboard?", textui::dialog.DialogChoice);
        EXPECT_EQ(textui::dialog.DialogChoice, 2);
        EXPECT_EQ(pc.text, before);
        ASSERT_TRUE(textui::KeyWaiting()) << "the dialog does not empty the buffer";
        std::uint8_t ascii = 0, scan = 0;
        textui::ReadKeyCodes(ascii, scan);
        EXPECT_EQ(ascii, 'x');
    });
}

TEST(Dialog, LongItemsAreCutToFortyFiveCharacters) {
    HeadlessConfig config;
    config.machine.heapLargestBlock = 0;
    config.script = Presses({hid::Enter});
    OnTextUi(
        [] {
            FillItems(2);
            textui::dialog.ChoiceItems[2] = std::string(50, 'W');
            textui::dialog.DialogChoice = 1;
            textui::ChooseFromList(4, 15, 50, Frame, Title, Item, Bar, 2, "Choose sound card!",
                                   textui::dialog.DialogChoice);
            // Item 2 of a dialog with top 4 is on row 4 + 2 + 2 = 8 and its text starts at column
            // 17. The 45th character is therefore on column 61 and column 62 is blank; all 50
            // characters would run to column 66, across the right edge at 15 + 50 - 1 = 64.
            EXPECT_EQ(CharAt(8, 17 + 44), 'W');
            EXPECT_EQ(CharAt(8, 17 + 45), ' ');
            EXPECT_EQ(CharAt(8, 64), 186) << "the frame stays whole";
        },
        config);
}

} // namespace
