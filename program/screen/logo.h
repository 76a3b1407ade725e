// The disk's block letters: a font on a grid of 8 dots down, and the one rule that smooths the
// dots' corners into diagonals. The closing text screen draws its logo with them in block
// characters, the art tools draw the title picture's chrome logo and the desktop icon from them,
// so that a disk opens and closes with one logo, whatever its title.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

constexpr int LogoLetterSize = 8; // dots down (and across, for most letters)
constexpr int LogoLetterGap = 1;  // empty columns between letters

struct LetterPattern {
    char letter;
    const char* rows[LogoLetterSize]; // all of one width
};

// clang-format off
constexpr LetterPattern LogoLetters[] = {
    {'K', {"##   ###", "##  ### ", "## ###  ", "#####   ", "######  ", "##  ### ", "##   ###",
           "##    ##"}},
    {'E', {"########", "##      ", "##      ", "######  ", "##      ", "##      ", "##      ",
           "########"}},
    {'L', {"##      ", "##      ", "##      ", "##      ", "##      ", "##      ", "##      ",
           "########"}},
    {'V', {"##    ##", "##    ##", "##    ##", "###  ###", " ##  ## ", " ###### ", "  ####  ",
           "   ##   "}},
    {'A', {" ###### ", "##    ##", "##    ##", "##    ##", "########", "##    ##", "##    ##",
           "##    ##"}},
    {'D', {"####### ", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##",
           "####### "}},
    {'R', {"####### ", "##    ##", "##    ##", "##    ##", "####### ", "## ###  ", "##  ### ",
           "##   ###"}},
    {'B', {"####### ", "##    ##", "##    ##", "####### ", "##    ##", "##    ##", "##    ##",
           "####### "}},
    {'C', {" ###### ", "##    ##", "##      ", "##      ", "##      ", "##      ", "##    ##",
           " ###### "}},
    {'F', {"########", "##      ", "##      ", "######  ", "##      ", "##      ", "##      ",
           "##      "}},
    {'G', {" ###### ", "##    ##", "##      ", "##      ", "##  ####", "##    ##", "##    ##",
           " ###### "}},
    {'H', {"##    ##", "##    ##", "##    ##", "########", "##    ##", "##    ##", "##    ##",
           "##    ##"}},
    {'I', {"##", "##", "##", "##", "##", "##", "##", "##"}},
    {'J', {"      ##", "      ##", "      ##", "      ##", "      ##", "##    ##", "##    ##",
           " ###### "}},
    {'M', {"##    ##", "###  ###", "########", "## ## ##", "##    ##", "##    ##", "##    ##",
           "##    ##"}},
    {'N', {"##    ##", "###   ##", "####  ##", "## ## ##", "##  ####", "##   ###", "##    ##",
           "##    ##"}},
    {'O', {" ###### ", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##",
           " ###### "}},
    {'P', {"####### ", "##    ##", "##    ##", "####### ", "##      ", "##      ", "##      ",
           "##      "}},
    {'Q', {" ###### ", "##    ##", "##    ##", "##    ##", "##    ##", "## ## ##", "##  ### ",
           " #### ##"}},
    {'S', {" ###### ", "##    ##", "##      ", " ###### ", "      ##", "      ##", "##    ##",
           " ###### "}},
    {'T', {"########", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ", "   ##   ",
           "   ##   "}},
    {'U', {"##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##", "##    ##",
           " ###### "}},
    {'W', {"##    ##", "##    ##", "##    ##", "##    ##", "## ## ##", "########", "###  ###",
           "##    ##"}},
    {'X', {"##    ##", "###  ###", " ###### ", "  ####  ", "  ####  ", " ###### ", "###  ###",
           "##    ##"}},
    {'Y', {"##    ##", "###  ###", " ###### ", "  ####  ", "   ##   ", "   ##   ", "   ##   ",
           "   ##   "}},
    {'Z', {"########", "     ###", "    ### ", "   ###  ", "  ###   ", " ###    ", "###     ",
           "########"}},
    {'0', {" ###### ", "##    ##", "##   ###", "##  ####", "####  ##", "###   ##", "##    ##",
           " ###### "}},
    {'1', {"  ##", " ###", "####", "  ##", "  ##", "  ##", "  ##", "  ##"}},
    {'2', {" ###### ", "##    ##", "      ##", "    ### ", "  ###   ", " ##     ", "##      ",
           "########"}},
    {'3', {" ###### ", "##    ##", "      ##", "  ##### ", "      ##", "      ##", "##    ##",
           " ###### "}},
    {'4', {"##    ##", "##    ##", "##    ##", "########", "      ##", "      ##", "      ##",
           "      ##"}},
    {'5', {"########", "##      ", "##      ", "####### ", "      ##", "      ##", "##    ##",
           " ###### "}},
    {'6', {" ###### ", "##      ", "##      ", "####### ", "##    ##", "##    ##", "##    ##",
           " ###### "}},
    {'7', {"########", "      ##", "     ## ", "    ##  ", "   ##   ", "   ##   ", "   ##   ",
           "   ##   "}},
    {'8', {" ###### ", "##    ##", "##    ##", " ###### ", "##    ##", "##    ##", "##    ##",
           " ###### "}},
    {'9', {" ###### ", "##    ##", "##    ##", "##    ##", " #######", "      ##", "      ##",
           " ###### "}},
    {' ', {"    ", "    ", "    ", "    ", "    ", "    ", "    ", "    "}},
    {'-', {"     ", "     ", "     ", "#####", "#####", "     ", "     ", "     "}},
    {'.', {"  ", "  ", "  ", "  ", "  ", "  ", "##", "##"}},
    {'!', {"##", "##", "##", "##", "##", "  ", "##", "##"}},
    {'\'', {"##", "##", "  ", "  ", "  ", "  ", "  ", "  "}},
    {':', {"  ", "##", "##", "  ", "  ", "##", "##", "  "}},
    {'?', {" ###### ", "##    ##", "      ##", "    ### ", "   ##   ", "        ", "   ##   ",
           "   ##   "}},
};
// clang-format on

constexpr const char* LogoWord = "KELVADRA";

// The pattern that draws a code-page-437 character: a letter in either case, an accented letter
// as its base letter (the grid has no room for accents), a digit, a few marks; null for none.
inline const LetterPattern* LetterOf(std::uint8_t c) {
    // 80h to A5h: Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ á í ó ú ñ Ñ
    constexpr std::string_view Accented = "CUEAAAACEEEIIIAAE  OOOUUYOU      AIOUNN";
    if (c >= 0x80) {
        if (c - 0x80u >= Accented.size() || Accented[c - 0x80u] == ' ') return nullptr;
        c = static_cast<std::uint8_t>(Accented[c - 0x80u]);
    }
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    for (const LetterPattern& pattern : LogoLetters)
        if (static_cast<std::uint8_t>(pattern.letter) == c) return &pattern;
    return nullptr;
}

inline int LetterWidth(const LetterPattern& pattern) {
    return static_cast<int>(std::string_view(pattern.rows[0]).size());
}

// Block letters as dots: a line is 8 rows of `columns`.
struct LogoDots {
    int rows = LogoLetterSize, columns = 0;
    std::vector<std::uint8_t> dots; // row by row

    bool At(int r, int c) const {
        return r >= 0 && r < rows && c >= 0 && c < columns &&
               dots[static_cast<std::size_t>(r) * columns + c] != 0;
    }
};

// The width of a text in block letters; characters without a pattern take no room.
inline int LogoWidth(std::string_view text) {
    int width = 0;
    for (char c : text)
        if (const LetterPattern* p = LetterOf(static_cast<std::uint8_t>(c)))
            width += (width > 0 ? LogoLetterGap : 0) + LetterWidth(*p);
    return width;
}

// A line of block letters, 8 dots high; or, where two lines must share 15 rows, 7, without
// the patterns' third row (which repeats the second's strokes or carries a diagonal on).
inline LogoDots SpellLogo(std::string_view text, int rows = LogoLetterSize) {
    LogoDots logo;
    logo.rows = rows;
    logo.columns = LogoWidth(text);
    logo.dots.assign(static_cast<std::size_t>(logo.columns) * rows, 0);
    constexpr int Dropped = 2;
    int left = 0;
    for (char c : text) {
        const LetterPattern* p = LetterOf(static_cast<std::uint8_t>(c));
        if (p == nullptr) continue;
        if (left > 0) left += LogoLetterGap;
        for (int r = 0; r < rows; ++r) {
            const int from = rows < LogoLetterSize && r >= Dropped ? r + 1 : r;
            for (int x = 0; x < LetterWidth(*p); ++x)
                logo.dots[static_cast<std::size_t>(r) * logo.columns + left + x] =
                    p->rows[from][x] == '#';
        }
        left += LetterWidth(*p);
    }
    return logo;
}

// Lines of block letters one above the other, `gap` empty rows apart, each centred.
inline LogoDots StackLogo(const std::vector<std::string>& lines, int gap) {
    LogoDots logo;
    for (const std::string& line : lines) logo.columns = std::max(logo.columns, LogoWidth(line));
    const int count = static_cast<int>(lines.size());
    logo.rows = count * LogoLetterSize + std::max(0, count - 1) * gap;
    logo.dots.assign(static_cast<std::size_t>(logo.rows) * logo.columns, 0);
    for (int k = 0; k < count; ++k) {
        const LogoDots one = SpellLogo(lines[static_cast<std::size_t>(k)]);
        const int left = (logo.columns - one.columns) / 2, top = k * (LogoLetterSize + gap);
        for (int r = 0; r < LogoLetterSize; ++r)
            for (int c = 0; c < one.columns; ++c)
                logo.dots[static_cast<std::size_t>(top + r) * logo.columns + left + c] =
                    one.At(r, c);
    }
    return logo;
}

// The text in lines of at most `columns` dots, broken at spaces, at most `lines` of them; a word
// wider than a line is cut. `fits` tells whether every word found a place, `whole` whether
// every character is drawn besides.
struct LogoLayout {
    std::vector<std::string> lines;
    bool fits = true, whole = true;
};
inline LogoLayout LayOutLogo(std::string_view text, int columns, int lines) {
    LogoLayout layout;
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        // A word of nothing the letters can draw takes no room.
        if (space > at && LogoWidth(text.substr(at, space - at)) > 0)
            words.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    std::string line;
    for (std::string_view word : words) {
        const std::string joined =
            line.empty() ? std::string(word) : line + " " + std::string(word);
        if (LogoWidth(joined) <= columns) {
            line = joined;
            continue;
        }
        if (!line.empty()) layout.lines.push_back(line);
        line = std::string(word);
        while (LogoWidth(line) > columns) {
            line.pop_back();
            layout.fits = false;
        }
    }
    if (!line.empty()) layout.lines.push_back(line);
    if (static_cast<int>(layout.lines.size()) > lines) {
        layout.lines.resize(static_cast<std::size_t>(lines));
        layout.fits = false;
    }
    layout.whole = layout.fits;
    for (char c : text)
        if (c != ' ' && LetterOf(static_cast<std::uint8_t>(c)) == nullptr) layout.whole = false;
    return layout;
}

// The closing text screen's logo: the title in one line of block letters across its 78 columns
// but for two at either side, or where it does not fit, in two.
constexpr int ClosingLogoColumns = 74;
inline LogoLayout LayOutClosingLogo(std::string_view title) {
    const LogoLayout one = LayOutLogo(title, ClosingLogoColumns, 1);
    return one.fits ? one : LayOutLogo(title, ClosingLogoColumns, 2);
}

// The four quarters of dot (r, c) after smoothing. A quarter changes where both of its
// neighbours (near) differ from the dot and agree with each other, and the two beyond the dot
// (far) differ from them: an outer corner is cut off, an inner one filled in, so that steps
// become diagonals while stroke ends and joints stay square. The diagonal neighbours decide
// whether the outline really runs on diagonally there.
struct Quarters {
    bool topLeft, topRight, bottomLeft, bottomRight;
};

inline bool SmoothCorner(bool self, bool near1, bool near2, bool far1, bool far2, bool diag1,
                         bool diag2) {
    if (!(near1 == near2 && near1 != self && near1 != far1 && near2 != far2)) return self;
    if (self) return !(diag1 || diag2);
    return !(diag1 && diag2);
}

inline Quarters SmoothedDot(const LogoDots& logo, int r, int c) {
    const bool p = logo.At(r, c), up = logo.At(r - 1, c), down = logo.At(r + 1, c),
               left = logo.At(r, c - 1), right = logo.At(r, c + 1);
    const bool ul = logo.At(r - 1, c - 1), ur = logo.At(r - 1, c + 1), dl = logo.At(r + 1, c - 1),
               dr = logo.At(r + 1, c + 1);
    return {SmoothCorner(p, left, up, down, right, ur, dl),
            SmoothCorner(p, up, right, left, down, ul, dr),
            SmoothCorner(p, down, left, right, up, dr, ul),
            SmoothCorner(p, right, down, up, left, dl, ur)};
}

} // namespace screen
