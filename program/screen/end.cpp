#include "program/screen/end.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/screen/logo.h"
#include "program/screen/vga.h"
#include "program/sound/playback.h"
#include "program/textui/input.h"
#include "program/textui/textui.h"

namespace screen {

void ResetEnd() {
    ending = EndState{};
}

namespace {

constexpr std::size_t BottomLineOffset = platform::FrameSize - ScrollerLineSize;
constexpr std::size_t RowBytes = ClosingColumns * 2;

// --- the closing screen's image ------------------------------------------------------------------

constexpr std::uint8_t LogoAttribute = 0x19;  // light blue on blue
constexpr std::uint8_t TextAttribute = 0x09;  // light blue on black
constexpr std::uint8_t ShadeAttribute = 0x01; // blue on black: the box's shaded left edge
constexpr std::uint8_t BlankAttribute = 0x0F;
constexpr int LogoRows = 16;
constexpr int LogoColumns = 78;
constexpr int LineWidth = archive::IdentityLineLimit;

std::size_t CellAt(int row, int column) {
    return static_cast<std::size_t>(row) * RowBytes + static_cast<std::size_t>(column) * 2u;
}

void PutCell(ClosingScreenCells& image, int row, int column, std::uint8_t character,
             std::uint8_t attribute) {
    image[CellAt(row, column)] = character;
    image[CellAt(row, column) + 1] = attribute;
}

// A cell from its four quarters: the half blocks where they fit, the light shade for a single
// quarter, the dense one for three (or two on a diagonal).
std::uint8_t CellCharacter(const Quarters& q) {
    const int mask = (q.topLeft ? 8 : 0) | (q.topRight ? 4 : 0) | (q.bottomLeft ? 2 : 0) |
                     (q.bottomRight ? 1 : 0);
    switch (mask) {
    case 0: return ' ';
    case 15: return 219;
    case 12: return 223;
    case 3: return 220;
    case 10: return 221;
    case 5: return 222;
    case 8:
    case 4:
    case 2:
    case 1: return 176;
    default: return 178;
    }
}

// One line of block letters, centred, its top at `top`.
void PutLetters(ClosingScreenCells& image, const std::string& line, int top, int height) {
    const LogoDots dots = SpellLogo(line, height);
    const int left = (LogoColumns - dots.columns) / 2;
    for (int r = 0; r <= height; ++r)
        for (int c = 0; c <= dots.columns; ++c) {
            const int row = top + r, column = left + c;
            if (row >= LogoRows || column >= LogoColumns) continue;
            const std::uint8_t character = CellCharacter(SmoothedDot(dots, r, c));
            if (character != ' ') PutCell(image, row, column, character, LogoAttribute);
        }
}

// A rule under the letters: dense in the middle, lighter to its ends.
void PutRule(ClosingScreenCells& image, int row, int width) {
    const int left = (LogoColumns - width) / 2;
    for (int k = 0; k < width; ++k) {
        const int fromEnd = std::min(k, width - 1 - k);
        const std::uint8_t character = fromEnd < 2   ? 176
                                       : fromEnd < 5 ? 177
                                       : fromEnd < 9 ? 178
                                                     : 223;
        PutCell(image, row, left + k, character, LogoAttribute);
    }
}

// Letters one space apart, words three.
std::string LetterSpaced(const std::string& words) {
    std::string out;
    for (char c : words) {
        if (!out.empty()) out += c == ' ' ? "  " : (out.back() == ' ' ? "" : " ");
        out += c;
    }
    return out;
}

// The closing screen's lines are lower case; code page 437 has the small twin of its capitals
// with accents too.
std::string LowerCase(const std::string& text) {
    constexpr std::string_view Capitals = "\x80\x8E\x8F\x90\x92\x99\x9A\xA5";
    constexpr std::string_view Smalls = "\x87\x84\x86\x82\x91\x94\x81\xA4";
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (const std::size_t at = Capitals.find(c); at != std::string_view::npos) c = Smalls[at];
    }
    return out;
}

void PutCentred(ClosingScreenCells& image, int row, std::string text) {
    if (text.size() > static_cast<std::size_t>(LineWidth)) text.resize(LineWidth);
    const int left = 1 + (LineWidth - static_cast<int>(text.size())) / 2;
    for (std::size_t k = 0; k < text.size(); ++k)
        PutCell(image, row, left + static_cast<int>(k), static_cast<std::uint8_t>(text[k]),
                TextAttribute);
}

// A letter-spaced line where it fits the box, else the line as it is.
std::string Spaced(const std::string& text) {
    const std::string spaced = LetterSpaced(text);
    return spaced.size() <= static_cast<std::size_t>(LineWidth) ? spaced : text;
}

} // namespace

ClosingScreenCells BuildClosingScreen(const archive::Identity& identity) {
    ClosingScreenCells image{};
    for (int row = 0; row < ClosingRows; ++row)
        for (int column = 0; column < ClosingColumns; ++column)
            PutCell(image, row, column, ' ', row < 20 ? TextAttribute : BlankAttribute);
    if (identity.closing.size() == image.size()) {
        // The maker's own screen: its rows 1 to 20, as the slide shows them.
        std::memcpy(image.data(), identity.closing.data(), 20 * RowBytes);
        return image;
    }

    for (int row = 0; row < LogoRows; ++row)
        for (int column = 0; column < LogoColumns; ++column)
            PutCell(image, row, column, ' ', LogoAttribute);
    const LogoLayout logo = LayOutClosingLogo(identity.title);
    if (logo.lines.size() == 1) {
        // One line: the letters high in the band, their shadow, a rule as wide as they are.
        PutLetters(image, logo.lines[0], 3, LogoLetterSize);
        PutRule(image, 13, std::min(LogoColumns - 2, SpellLogo(logo.lines[0]).columns + 8));
    } else {
        // Two lines of 7 rows, one row apart.
        for (std::size_t k = 0; k < logo.lines.size(); ++k)
            PutLetters(image, logo.lines[k], static_cast<int>(k) * 8, LogoLetterSize - 1);
    }

    // The box under the logo: shaded on the left, lit on the right and below.
    for (int row = 16; row < 19; ++row) {
        PutCell(image, row, 0, 221, ShadeAttribute);
        PutCell(image, row, LogoColumns - 1, 222, TextAttribute);
    }
    for (int column = 0; column < LogoColumns; ++column)
        PutCell(image, 19, column, 223, TextAttribute);
    PutCentred(image, 16, Spaced(LowerCase(identity.title) + " music disk"));
    PutCentred(image, 17, Spaced(identity.release));
    PutCentred(image, 18, archive::ClosingCreditsLine(identity));
    return image;
}

EndState ending;

// --- the scroller --------------------------------------------------------------------------------

void ScrollUpOneLine() {
    // The last line moved in is the one below the frame, which the mode set left colour 0.
    std::uint8_t* video = platform::pc.video.data();
    std::memmove(video, video + ScrollerLineSize, platform::FrameSize);
}

bool RunEndScroller() {
    std::uint8_t* bottom = platform::pc.video.data() + BottomLineOffset;
    for (int i = 1; i <= ScrollerLineCount; ++i) {
        std::memcpy(bottom, ending.ScrollerLines[i].get(), ScrollerLineSize);
        ScrollUpOneLine();
        textui::DelayMs(ScrollerDelay);
        if (textui::InputPending()) return true;
    }
    for (int step = 0; step < ScrollerRunOut; ++step) {
        ScrollUpOneLine();
        textui::DelayMs(ScrollerDelay);
        if (textui::InputPending()) return true;
    }
    return false;
}

void FadeOutScrolling(std::uint8_t delayMs) {
    // The playback layer has already turned a volume outside 1 to 64 into 64.
    for (int level = FadeLevels - 1; level >= 0; --level) {
        DimWithMusic(level);
        for (int half = 0; half < 2; ++half) {
            if (textui::InputPending()) return;
            textui::DelayMs(delayMs);
            ScrollUpOneLine();
        }
    }
}

void RunEndSequence() {
    archive::ExtractEntry(archive::EndTune);
    SetVideoMode(platform::GraphicsMode);
    sound::StartSong(archive::reader.TempFileName);
    sound::ApplySongVolume();

    archive::EntryReader scroller = archive::OpenEntry(archive::ScrollerEntry);
    archive::ReadEntry(scroller, {vga.Palette.get(), PaletteSize});
    FadeIn(0, false);
    ending.ScrollerLines.resize(ScrollerLineCount + 1);
    for (int i = 1; i <= ScrollerLineCount; ++i) {
        ending.ScrollerLines[i] = std::make_unique<std::uint8_t[]>(ScrollerLineSize);
        archive::ReadEntry(scroller, {ending.ScrollerLines[i].get(), ScrollerLineSize});
    }
    archive::CloseEntry(scroller);

    platform::ReachedStage("scroller");
    if (!RunEndScroller()) FadeOutScrolling(ScrollerDelay);

    ending.ScrollerLines.clear();
    ending.ScrollerLines.shrink_to_fit();
    sound::StopSong();
}

void ShowClosingScreen() {
    ending.ClosingScreenImage = BuildClosingScreen(archive::DiskIdentity());
    std::uint8_t* screen = platform::pc.text.data();
    const std::uint8_t* image = ending.ClosingScreenImage.data();
    for (int i = 1; i <= ClosingSteps; ++i) {
        // The top block slides down from the top edge, the bottom block up from row 20.
        std::memcpy(screen, image + (ClosingSteps - i) * RowBytes, i * RowBytes);
        std::memcpy(screen + (2 * ClosingSteps - i) * RowBytes, image + ClosingSteps * RowBytes,
                    i * RowBytes);
        textui::DelayMs(ClosingStepDelay);
    }
}

} // namespace screen
