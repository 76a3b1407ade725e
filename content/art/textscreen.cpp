/*
 * Turns the bytes of a text-art file into 80 x 25 cells of character and attribute. Both readers
 * first ask ContentSize how much of the file is picture, start from a blank screen and finish with
 * CountRows, so that rowsUsed matches the cells. The .bin reader copies the cells as they are. The
 * ANSI reader plays the file through a small terminal with a cursor, current colours and one saved
 * position. Only the .bin reader can refuse a file.
 */
#include "content/art/textscreen.h"

#include <algorithm>
#include <cstring>

namespace art {

namespace {

constexpr int Columns = 80, Rows = 25, RowBytes = Columns * 2;
constexpr std::uint8_t Blank = ' ', BlankAttribute = 0x07;

// The file without a SAUCE record (128 bytes starting "SAUCE00" at its end, an optional comment
// block and the end-of-file mark before it).
std::size_t ContentSize(const std::vector<std::uint8_t>& file) {
    std::size_t size = file.size();
    // The length test comes first: in a file shorter than 128 bytes the pointer would lie before
    // the data.
    if (size >= 128 && std::memcmp(file.data() + size - 128, "SAUCE00", 7) == 0) {
        size -= 128;
        const std::uint8_t comments = file[file.size() - 128 + 104];
        // Two comment lines give 5 + 64 * 2 = 133 bytes. The block is dropped only where its own
        // mark is found, so a wrong count in the record costs no picture.
        const std::size_t block = 5 + 64 * std::size_t{comments};
        if (comments > 0 && size >= block &&
            std::memcmp(file.data() + size - block, "COMNT", 5) == 0)
            size -= block;
        // One end-of-file mark goes, and only behind a record. Left in, it would make a 4000-byte
        // .bin 4001 bytes long, which ReadBinScreen refuses.
        if (size > 0 && file[size - 1] == 0x1A) --size;
    }
    return size;
}

TextScreen BlankScreen() {
    TextScreen screen;
    screen.cells.resize(Columns * Rows * 2);
    for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
        screen.cells[i] = Blank;
        screen.cells[i + 1] = BlankAttribute;
    }
    return screen;
}

// Takes the last row with a visible cell, so blank rows above it count as used. The blink bit
// alone does not make a cell visible, as the mask 0x70 leaves it out.
void CountRows(TextScreen& screen) {
    screen.rowsUsed = 0;
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column) {
            const std::size_t at = static_cast<std::size_t>(row) * RowBytes + column * 2;
            // A blank shows its background colour: only a space on black is nothing.
            if ((screen.cells[at] != ' ' && screen.cells[at] != 0 && screen.cells[at] != 0xFF) ||
                (screen.cells[at + 1] & 0x70) != 0)
                screen.rowsUsed = row + 1;
        }
}

} // namespace

bool ReadBinScreen(const std::vector<std::uint8_t>& file, TextScreen& out, std::string& why) {
    const std::size_t size = ContentSize(file);
    if (size % RowBytes != 0 || size < 20u * RowBytes || size > std::size_t{Rows} * RowBytes) {
        why = "a .bin closing screen holds 80 columns of 20 to 25 rows (3200 to 4000 bytes), "
              "not " +
              std::to_string(size) + " bytes";
        return false;
    }
    // A file of 20 rows fills the first 3200 bytes; the other five rows keep the blanks set here.
    out = BlankScreen();
    std::copy_n(file.begin(), size, out.cells.begin());
    CountRows(out);
    return true;
}

bool ReadAnsiScreen(const std::vector<std::uint8_t>& file, TextScreen& out, std::string& why) {
    why.clear();
    out = BlankScreen();
    const std::size_t size = ContentSize(file);
    // ANSI colour numbers in the order red, green, yellow, ... are the VGA's in another order.
    constexpr std::uint8_t Vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int row = 0, column = 0, savedRow = 0, savedColumn = 0;
    int foreground = 7, background = 0;
    bool bright = false, blink = false;
    // The wrap waits for the next character. After 80 characters the column stands at 80, and a CR
    // LF then moves down one row, not two. Rows past the 25th are dropped; nothing scrolls.
    const auto put = [&](std::uint8_t c) {
        if (column >= Columns) {
            column = 0;
            ++row;
        }
        if (row < Rows) {
            const std::size_t at = static_cast<std::size_t>(row) * RowBytes + column * 2;
            out.cells[at] = c;
            // For "1;33;44" this is 6 | 8 | 1 << 4 = 1Eh, yellow on blue.
            out.cells[at + 1] = static_cast<std::uint8_t>(foreground | (bright ? 8 : 0) |
                                                          background << 4 | (blink ? 0x80 : 0));
        }
        ++column;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = file[i];
        if (c == 0x1A) break;
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            column = 0;
            ++row;
        } else if (c == 0x1B && i + 1 < size && file[i + 1] == '[') {
            std::vector<int> parameters;
            int value = -1;
            std::size_t k = i + 2;
            for (; k < size; ++k) {
                const std::uint8_t p = file[k];
                if (p >= '0' && p <= '9') {
                    // The cap keeps a long run of digits from overflowing the int.
                    value = std::min((value < 0 ? 0 : value) * 10 + (p - '0'), 9999);
                } else if (p == ';') {
                    parameters.push_back(value);
                    value = -1;
                } else if (p == '?' || p == ' ') {
                    continue;
                } else {
                    break;
                }
            }
            // A sequence cut off by the end of the file is dropped, not drawn.
            if (k >= size) break;
            parameters.push_back(value);
            // An empty parameter is stored as -1 and takes the command's default, so ESC[m reads
            // as 0 and resets the colours.
            const auto arg = [&](std::size_t n, int otherwise) {
                return n < parameters.size() && parameters[n] >= 0 ? parameters[n] : otherwise;
            };
            switch (file[k]) {
            case 'm':
                for (std::size_t n = 0; n < parameters.size(); ++n) {
                    const int p = arg(n, 0);
                    if (p == 0)
                        foreground = 7, background = 0, bright = blink = false;
                    else if (p == 1)
                        bright = true;
                    else if (p == 5)
                        blink = true;
                    else if (p == 22)
                        bright = false;
                    else if (p == 25)
                        blink = false;
                    else if (p >= 30 && p <= 37)
                        foreground = Vga[p - 30];
                    else if (p == 39)
                        foreground = 7;
                    else if (p >= 40 && p <= 47)
                        background = Vga[p - 40];
                    else if (p == 49)
                        background = 0;
                }
                break;
            case 'H':
            case 'f':
                // Row 26 is let through as index 25, just below the screen, where put draws
                // nothing.
                row = std::clamp(arg(0, 1), 1, Rows + 1) - 1;
                column = std::clamp(arg(1, 1), 1, Columns) - 1;
                break;
            case 'A': row = std::max(0, row - arg(0, 1)); break;
            case 'B': row = std::min(Rows, row + arg(0, 1)); break;
            case 'C': column = std::min(Columns, column + arg(0, 1)); break;
            case 'D': column = std::max(0, column - arg(0, 1)); break;
            case 's': savedRow = row, savedColumn = column; break;
            case 'u': row = savedRow, column = savedColumn; break;
            case 'J':
                if (arg(0, 0) == 2) {
                    out = BlankScreen();
                    row = column = 0;
                }
                break;
            case 'K':
                // The cursor stays put, and the cleared cells take the current background. At
                // column 80 there is nothing left to clear.
                if (row < Rows)
                    for (int x = column; x < Columns; ++x) {
                        const std::size_t at = static_cast<std::size_t>(row) * RowBytes + x * 2;
                        out.cells[at] = Blank;
                        out.cells[at + 1] = static_cast<std::uint8_t>(background << 4 | 7);
                    }
                break;
            default: break; // a sequence that does not draw
            }
            // k stands on the command letter; the loop's own step then moves past it.
            i = k;
        } else {
            put(c);
        }
    }
    CountRows(out);
    return true;
}

} // namespace art
