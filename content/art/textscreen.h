// A text screen of one's own for the closing screen: 80 x 25 cells of a code-page-437 character
// and an attribute, from the two kinds of file text-mode art is kept in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct TextScreen {
    std::vector<std::uint8_t> cells; // 80 x 25 cells of character and attribute, row by row
    int rowsUsed = 0;                // the last row (1-based) with anything on it but blanks
};

// A .bin file: the cells themselves, 160 bytes a row, 20 to 25 rows (fewer rows are blank); an
// ANSI .ans file: text with the escape sequences of ANSI.SYS for colour (SGR: 0, 1, 5, 22, 25,
// 30 to 37, 39, 40 to 47, 49) and the cursor (H, f, A, B, C, D, s, u, J, K), CR and LF, the
// line wrapping at column 80. Either may end in a SAUCE record, which is left out. False, with
// the reason in `why`, for a .bin of another size.
bool ReadBinScreen(const std::vector<std::uint8_t>& file, TextScreen& out, std::string& why);
bool ReadAnsiScreen(const std::vector<std::uint8_t>& file, TextScreen& out, std::string& why);

} // namespace art
