// A closing screen of one's own, from the files text-mode art is kept in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "content/art/textscreen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A SAUCE record as editors append it: the end-of-file mark, then 128 bytes from "SAUCE00".
Bytes WithSauce(Bytes file) {
    file.push_back(0x1A);
    // Fields not set below stay blanks. Byte 104 cannot: a blank is 20h and would announce 32
    // comment lines.
    Bytes sauce(128, ' ');
    std::memcpy(sauce.data(), "SAUCE00", 7);
    sauce[104] = 0; // no comment lines
    file.insert(file.end(), sauce.begin(), sauce.end());
    return file;
}

struct Cell {
    int row, column; // 1-based
    char character;
    // The low four bits are the foreground, with 8 for bright, the next three the background, and
    // the top bit blink. Bright yellow on blue is 6 + 8 with 1 above it, hence 1Eh.
    std::uint8_t attribute;
};

// Each row of the table names a few telling cells, not the whole screen. In the cursor case Y
// lands on column 13, the position saved is 14, and V, written after the restore, replaces the Z
// there.
TEST(TextScreen, AnAnsiFileDrawsItsCharactersInItsColoursWhereItsCursorGoes) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<Cell> cells;
        // The lowest row with something drawn on it, not the row drawn last: the cursor case ends
        // above row 5 for W and still gives 5. Line feeds alone do not count, so the case of rows
        // past 25 gives 0.
        int rowsUsed;
    };
    const Case cases[] = {
        {"plain text and line ends",
         Of("ab\r\ncd\nef"),
         {{1, 1, 'a', 0x07}, {1, 2, 'b', 0x07}, {2, 1, 'c', 0x07}, {3, 2, 'f', 0x07}},
         3},
        {"bright yellow on blue, then reset",
         Of("\x1B[1;33;44mA\x1B[0mB"),
         {{1, 1, 'A', 0x1E}, {1, 2, 'B', 0x07}},
         1},
        {"red is 4 and cyan 3 on the VGA, blink its top bit",
         Of("\x1B[31mr\x1B[36;5mc"),
         {{1, 1, 'r', 0x04}, {1, 2, 'c', 0x83}},
         1},
        {"the cursor placed, moved and saved",
         Of("\x1B[5;10HX\x1B[2CY\x1B[sZ\x1B[3;1HW\x1B[uV"),
         {{5, 10, 'X', 0x07}, {5, 13, 'Y', 0x07}, {5, 14, 'V', 0x07}, {3, 1, 'W', 0x07}},
         5},
        {"a line wraps at column 80",
         Of(std::string(80, '-') + "x"),
         {{1, 80, '-', 0x07}, {2, 1, 'x', 0x07}},
         2},
        {"code page 437 bytes as they are",
         Bytes{0xDB, 0xB1, 0x82},
         {{1, 1, '\xDB', 0x07}, {1, 2, '\xB1', 0x07}, {1, 3, '\x82', 0x07}},
         1},
        {"a SAUCE record is no part of the picture",
         WithSauce(Of("hi")),
         {{1, 1, 'h', 0x07}, {1, 3, ' ', 0x07}, {2, 1, ' ', 0x07}},
         1},
        {"rows past 25 are left out",
         Of(std::string(30, '\n') + "\x1B[41m \x1B[26;1Hlost"),
         {{25, 1, ' ', 0x07}},
         0},
        {"a blank on a colour counts as drawn",
         Of("\x1B[22;1H\x1B[44m "),
         {{22, 1, ' ', 0x17}},
         22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        art::TextScreen screen;
        std::string why;
        ASSERT_TRUE(art::ReadAnsiScreen(c.file, screen, why)) << why;
        // 25 rows of 80 cells at two bytes each. It has to hold before the cells are indexed
        // below.
        ASSERT_EQ(screen.cells.size(), 4000u);
        for (const Cell& cell : c.cells) {
            // The character's offset, with the attribute one byte after it: row 5, column 13 is (4
            // * 80 + 12) * 2 = 664.
            const std::size_t at = ((cell.row - 1) * 80 + cell.column - 1) * 2u;
            EXPECT_EQ(screen.cells[at], static_cast<std::uint8_t>(cell.character))
                << cell.row << "," << cell.column;
            EXPECT_EQ(screen.cells[at + 1], cell.attribute) << cell.row << "," << cell.column;
        }
        EXPECT_EQ(screen.rowsUsed, c.rowsUsed);
    }
}

TEST(TextScreen, ABinFileIsItsCellsOfTwentyToTwentyFiveRows) {
    Bytes rows20(3200);
    for (std::size_t i = 0; i < rows20.size(); i += 2) {
        // Each row of 160 bytes gets its own letter, A for row 1 to T for row 20, so a shifted row
        // would show in the check of row 20.
        rows20[i] = static_cast<std::uint8_t>('A' + i / 160 % 26);
        rows20[i + 1] = 0x1F;
    }
    art::TextScreen screen;
    std::string why;
    // The record makes the file 3329 bytes long, which is no whole number of rows, so it must be
    // taken off before the size is judged.
    ASSERT_TRUE(art::ReadBinScreen(WithSauce(rows20), screen, why)) << why;
    EXPECT_EQ(screen.cells[19 * 160], 'T');
    EXPECT_EQ(screen.cells[20 * 160], ' ') << "rows 21 to 25 blank";
    EXPECT_EQ(screen.rowsUsed, 20);
    // In turn: an empty file, one byte short of 20 rows, 19 whole rows and 26 whole rows.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{3199}, std::size_t{3040}, std::size_t{4160}}) {
        EXPECT_FALSE(art::ReadBinScreen(Bytes(size, 1), screen, why)) << size;
        EXPECT_EQ(why, "a .bin closing screen holds 80 columns of 20 to 25 rows (3200 to 4000 "
                       "bytes), not " +
                           std::to_string(size) + " bytes");
    }
}

} // namespace
