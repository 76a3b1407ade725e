/*
 * Checks the text windows by comparing whole copies of the text buffer before and after each call.
 * FillScreen lays down a known pattern, a window is drawn over it, and each cell is then expected
 * either to have its new value or to be untouched. A window drawn with saving pushes what it
 * covers on SavedAreaStack and raises WindowDepth; CloseWindow takes no argument and undoes the
 * latest saved one. The later tests cover the limits: an empty stack, too little heap, a full
 * stack and the end of the buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "program/textui/textui.h"
#include "program/textui/windows.h"
#include "tests/on_platform.h"

using namespace platform;
using testing_support::OnTextUi;

namespace {

using TextBuffer = std::array<std::uint8_t, TextBufferSize>;

// Every cell of the screen a different character and attribute (never the shadow's 8), so that
// a wrong restore or a stray write shows.
void FillScreen() {
    // Both factors are odd, so modulo 256 each pattern repeats only after 256 cells, a little over
    // three rows; a restore that is off by a column or a row does not match.
    for (int cell = 0; cell < TextColumns * TextRows; ++cell) {
        pc.text[cell * 2] = static_cast<std::uint8_t>(cell * 7 + 33);
        const auto attribute = static_cast<std::uint8_t>(cell * 13 + 1);
        // An 8 found after a draw can then only come from the shadow. Cell 99 is such a case: 99 *
        // 13 + 1 is 1288, which is 8 modulo 256, so it gets 9.
        pc.text[cell * 2 + 1] = attribute == 8 ? 9 : attribute;
    }
}

// Rows and columns count from 1; a row is 80 cells of two bytes, character first. Row 25, column
// 80 is at byte 24 * 160 + 158 = 3998. The buffer is a parameter so that saved copies can be read
// as well as the live screen.
std::uint8_t CharAt(const TextBuffer& t, int row, int column) {
    return t[(row - 1) * 160 + (column - 1) * 2];
}
std::uint8_t AttrAt(const TextBuffer& t, int row, int column) {
    return t[(row - 1) * 160 + (column - 1) * 2 + 1];
}

// Position and size in cells, counted from 1, frame included. The shadow lies outside this area,
// two columns to the right and one row below, and a value of 0 means none. A window with a shadow
// must therefore end by column 78 and row 24 to fit the screen with it.
struct Rect {
    std::uint8_t top, left, width, height, style, shadow;
};

// clang-format off
const Rect Windows[] = {
    {1,   1, 10,  5, 0, 8},
    {5,  20, 40, 12, 3, 8},
    {10, 15, 37,  6, 3, 8},
    {23, 70,  9,  2, 5, 8}, // its shadow reaches row 25 and column 80
    {3,   3,  2,  2, 1, 0}, // corners only, no shadow
    {1,   1, 78, 24, 4, 8}, // the whole screen with its shadow
};
// clang-format on

void Draw(const Rect& w, bool save, std::uint8_t attribute = 30) {
    // DrawWindow takes the attribute before style and shadow, so a Rect's fields are not passed in
    // one unbroken run.
    textui::DrawWindow(w.top, w.left, w.width, w.height, attribute, w.style, w.shadow, save);
}

TEST(Windows, DrawThenCloseRestoresEveryCellIncludingTheShadows) {
    OnTextUi([] {
        for (const Rect& w : Windows) {
            FillScreen();
            const TextBuffer before = pc.text;
            Draw(w, true);
            ASSERT_EQ(textui::windows.WindowDepth, 1);
            // The stack is used from index 1, so WindowDepth is also the index of the top entry.
            const textui::SavedAreaEntry& entry = textui::windows.SavedAreaStack[1];
            ASSERT_NE(entry.block, nullptr);
            // The same for every window, even the one of two by two cells; the first four bytes
            // hold its position and size.
            EXPECT_EQ(entry.size, 9604u);
            EXPECT_EQ(entry.block[0], w.top);
            EXPECT_EQ(entry.block[1], w.left);
            EXPECT_EQ(entry.block[2], w.width);
            EXPECT_EQ(entry.block[3], w.height);
            // Without a visible change the restore below would prove nothing.
            EXPECT_NE(pc.text, before);
            textui::CloseWindow();
            EXPECT_EQ(textui::windows.WindowDepth, 0);
            EXPECT_EQ(textui::windows.SavedAreaStack[1].block, nullptr) << "the block is released";
            EXPECT_EQ(pc.text, before) << int{w.top} << "," << int{w.left};
        }
    });
}

TEST(Windows, FrameOfEachStyleAndSpacesInside) {
    struct Case {
        std::uint8_t style;
        std::array<std::uint8_t, 6> chars; // corners TL TR BL BR, horizontal, vertical
    };
    // clang-format off
    const Case cases[] = {
        {0, {218, 191, 192, 217, 196, 179}},
        {1, {213, 184, 212, 190, 205, 179}},
        {2, {214, 183, 211, 189, 196, 186}},
        {3, {201, 187, 200, 188, 205, 186}},
        {4, {124, 124, 124, 124,  45, 124}},
        {5, {220, 220, 219, 219, 220, 219}},
    };
    // clang-format on
    OnTextUi([&] {
        for (const Case& c : cases) {
            // The table is checked on its own first, then the cells drawn from it.
            EXPECT_EQ(textui::FrameStyles[c.style], c.chars);
            FillScreen();
            const TextBuffer before = pc.text;
            const int top = 4, left = 10, width = 6, height = 4;
            textui::DrawWindow(top, left, width, height, 0x1E, c.style, 0, false);
            EXPECT_EQ(textui::windows.WindowDepth, 0);
            for (int r = 1; r <= TextRows; ++r) {
                for (int col = 1; col <= TextColumns; ++col) {
                    const bool inside =
                        r >= top && r < top + height && col >= left && col < left + width;
                    // No shadow is asked for, so the cells to the right and below must keep their
                    // attributes too.
                    if (!inside) {
                        ASSERT_EQ(CharAt(pc.text, r, col), CharAt(before, r, col));
                        ASSERT_EQ(AttrAt(pc.text, r, col), AttrAt(before, r, col));
                        continue;
                    }
                    const bool topEdge = r == top, bottomEdge = r == top + height - 1;
                    const bool leftEdge = col == left, rightEdge = col == left + width - 1;
                    std::uint8_t want = ' ';
                    // Corners come first, because a corner cell also lies on two edges and would
                    // otherwise be expected to hold a line character.
                    if (topEdge && leftEdge)
                        want = c.chars[0];
                    else if (topEdge && rightEdge)
                        want = c.chars[1];
                    else if (bottomEdge && leftEdge)
                        want = c.chars[2];
                    else if (bottomEdge && rightEdge)
                        want = c.chars[3];
                    else if (topEdge || bottomEdge)
                        want = c.chars[4];
                    else if (leftEdge || rightEdge)
                        want = c.chars[5];
                    EXPECT_EQ(CharAt(pc.text, r, col), want)
                        << "style " << int{c.style} << " at " << r << "," << col;
                    EXPECT_EQ(AttrAt(pc.text, r, col), 0x1E);
                }
            }
        }
    });
}

// The shadow is shifted against the window: its side part starts one row below the top and its
// lower part two columns in from the left. For the window at 1,1 of 10 by 5 that is columns 11 and
// 12 in rows 2 to 5, and columns 3 to 12 in row 6. Characters under it stay readable, as only the
// attribute becomes 8.
TEST(Windows, ShadowChangesOnlyTheAttributesOfItsCells) {
    OnTextUi([] {
        for (const Rect& w : Windows) {
            if (w.shadow == 0) continue;
            FillScreen();
            const TextBuffer before = pc.text;
            Draw(w, false);
            const int right = w.left + w.width - 1, bottom = w.top + w.height - 1;
            for (int r = 1; r <= TextRows; ++r) {
                for (int c = 1; c <= TextColumns; ++c) {
                    if (r >= w.top && r <= bottom && c >= w.left && c <= right) continue;
                    const bool side =
                        r >= w.top + 1 && r <= bottom && (c == right + 1 || c == right + 2);
                    const bool below = r == bottom + 1 && c >= w.left + 2 && c <= right + 2;
                    ASSERT_EQ(CharAt(pc.text, r, c), CharAt(before, r, c)) << r << "," << c;
                    ASSERT_EQ(AttrAt(pc.text, r, c), side || below ? 8 : AttrAt(before, r, c))
                        << r << "," << c;
                }
            }
        }
    });
}

// The second window covers part of the first, so what it saves includes the first one's frame and
// shadow. The first close must bring back exactly that picture, and only the second close the
// original screen.
TEST(Windows, NestedWindowsCloseInReverseOrder) {
    OnTextUi([] {
        FillScreen();
        const TextBuffer start = pc.text;
        textui::DrawWindow(3, 5, 30, 10, 30, 3, 8, true);
        const TextBuffer withFirst = pc.text;
        textui::DrawWindow(8, 20, 40, 12, 0x4F, 0, 8, true); // overlaps the first and its shadow
        EXPECT_EQ(textui::windows.WindowDepth, 2);
        textui::CloseWindow();
        EXPECT_EQ(textui::windows.WindowDepth, 1);
        EXPECT_EQ(pc.text, withFirst);
        textui::CloseWindow();
        EXPECT_EQ(textui::windows.WindowDepth, 0);
        EXPECT_EQ(pc.text, start);
    });
}

// The depth must stay at 0; below it, the next saving window would go to the wrong entry.
TEST(Windows, CloseOnAnEmptyStackChangesNothing) {
    OnTextUi([] {
        FillScreen();
        const TextBuffer before = pc.text;
        textui::CloseWindow();
        EXPECT_EQ(textui::windows.WindowDepth, 0);
        EXPECT_EQ(pc.text, before);
    });
}

// The comparison is strict: a free block of exactly 9604 bytes, the size of the saved area, is not
// enough, and 9605 is. An unsaved window is still drawn but leaves the depth at 0, so the close
// that follows finds an empty stack and does nothing.
TEST(Windows, SavedOnlyWhenTheLargestFreeBlockExceedsTheSavedArea) {
    struct Case {
        std::int32_t largestBlock;
        bool saved;
    };
    // clang-format off
    const Case cases[] = {
        {0,          false},
        {9603,       false},
        {9604,       false},
        {9605,       true},
        {64 << 20,   true},
    };
    // clang-format on
    for (const Case& c : cases) {
        HeadlessConfig config;
        config.machine.heapLargestBlock = c.largestBlock;
        OnTextUi(
            [&] {
                FillScreen();
                const TextBuffer before = pc.text;
                textui::DrawWindow(10, 15, 37, 6, 30, 3, 8, true);
                const TextBuffer drawn = pc.text;
                EXPECT_EQ(textui::windows.WindowDepth, c.saved ? 1 : 0) << c.largestBlock;
                textui::CloseWindow();
                EXPECT_EQ(textui::windows.WindowDepth, 0);
                // Unsaved, the window stays on the screen after its close.
                EXPECT_EQ(pc.text, c.saved ? before : drawn) << c.largestBlock;
            },
            config);
    }
}

// The stack holds ten windows. The eleventh is drawn but adds no entry, so the depth stays at 10
// and eleven windows need only ten closes.
TEST(Windows, TheEleventhSavingWindowIsDrawnUnsaved) {
    OnTextUi([] {
        FillScreen();
        const TextBuffer start = pc.text;
        std::vector<TextBuffer> under;
        for (int i = 1; i <= 11; ++i) {
            // under[i - 1] is the screen as it was just before window i.
            under.push_back(pc.text);
            // One place for all, each in its own colour and style: every close restores exactly.
            textui::DrawWindow(5, 10, 20, 8, static_cast<std::uint8_t>(i),
                               static_cast<std::uint8_t>(i % 6), 8, true);
            EXPECT_EQ(textui::windows.WindowDepth, std::min(i, 10));
        }
        EXPECT_EQ(AttrAt(pc.text, 5, 10), 11) << "the eleventh window is drawn";
        // Closes undo windows 10 to 1; the eleventh had nothing saved of its own.
        for (int i = 10; i >= 1; --i) {
            // The first close restores what window 10 had covered. The eleventh stands in the same
            // place, so it disappears together with the tenth.
            textui::CloseWindow();
            EXPECT_EQ(textui::windows.WindowDepth, i - 1);
            EXPECT_EQ(pc.text, under[static_cast<std::size_t>(i - 1)]) << i;
        }
        EXPECT_EQ(pc.text, start);
        // One close more than there are entries: the stack is empty again and the screen must stay
        // as it is.
        textui::CloseWindow();
        EXPECT_EQ(pc.text, start);
    });
}

// Both calls treat the buffer as one run of cells, so what passes column 80 goes on in column 1 of
// the next row: "ABCD" from column 79 of row 2 ends in column 2 of row 3. An empty text changes
// nothing.
TEST(Windows, WriteTextAndSetAttributeRunOnLinearlyAndStayInTheBuffer) {
    struct Cell {
        int row, column;
        std::uint8_t character, attribute;
    };
    struct Case {
        bool attributeOnly;
        std::uint8_t row, column;
        std::string text; // WriteText's text; SetAttribute's count is its length
        std::uint8_t attribute;
        std::vector<Cell> cells; // cells that change, as they become; '\0' keeps the character
    };
    // clang-format off
    const Case cases[] = {
        {false, 3,  5,  "",     0x1F, {}},
        {false, 3,  5,  "Hi",   0x1F, {{3, 5, 'H', 0x1F}, {3, 6, 'i', 0x1F}}},
        {false, 2,  79, "ABCD", 0x2E, {{2, 79, 'A', 0x2E}, {2, 80, 'B', 0x2E},
                                       {3, 1, 'C', 0x2E}, {3, 2, 'D', 0x2E}}},
        {true,  7,  78, "12345", 0x4F, {{7, 78, 0, 0x4F}, {7, 79, 0, 0x4F}, {7, 80, 0, 0x4F},
                                        {8, 1, 0, 0x4F}, {8, 2, 0, 0x4F}}},
        {true,  25, 80, "1",    0x70, {{25, 80, 0, 0x70}}},
    };
    // clang-format on
    OnTextUi([&] {
        for (const Case& c : cases) {
            FillScreen();
            // Starts as a copy of the filled screen, so the comparison also catches changes to
            // cells that are not listed.
            TextBuffer want = pc.text;
            for (const Cell& cell : c.cells) {
                const int at = (cell.row - 1) * 160 + (cell.column - 1) * 2;
                if (cell.character != 0) want[at] = cell.character;
                want[at + 1] = cell.attribute;
            }
            if (c.attributeOnly)
                textui::SetAttribute(c.row, c.column, static_cast<std::uint8_t>(c.text.size()),
                                     c.attribute);
            else
                textui::WriteText(c.row, c.column, c.text, c.attribute);
            EXPECT_EQ(pc.text, want) << c.text;
        }

        // Far down the 32 KB buffer a long text and a long run stop at its end.
        const auto dac = pc.dac;
        const std::string longText(200, 'Z');
        textui::WriteText(205, 1, longText, 0x11); // byte 32,640: 64 cells left
        // Starts at byte 32,718, where 25 cells are left of the 255 asked for. It runs after the
        // text, so the last cell has the text's 'Z' and this attribute.
        textui::SetAttribute(205, 40, 255, 0x22);
        EXPECT_EQ(pc.text[TextBufferSize - 2], 'Z');
        EXPECT_EQ(pc.text[TextBufferSize - 1], 0x22);
        EXPECT_EQ(pc.text[32640 + 2 * 38 + 1], 0x11) << "column 39 keeps the text's attribute";
        EXPECT_EQ(pc.dac, dac) << "nothing past the text buffer";
        // Row 255, column 255 would start at byte 254 * 160 + 254 * 2 = 41,148, past the 32,768 of
        // the buffer.
        textui::WriteText(255, 255, longText, 0x11); // wholly beyond the buffer: a no-op
        EXPECT_EQ(pc.dac, dac);
    });
}

} // namespace
