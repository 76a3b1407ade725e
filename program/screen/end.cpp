#include "screen/end.h"

#include <cstring>
#include <string>

#include "archive/archive.h"
#include "main/fail.h"
#include "platform/pc.h"
#include "screen/logo.h"
#include "screen/vga.h"
#include "sound/playback.h"
#include "textui/input.h"
#include "textui/textui.h"

namespace screen {

std::vector<std::unique_ptr<std::uint8_t[]>> ScrollerLines;

void ResetEnd() {
    ScrollerLines.clear();
    ScrollerLines.shrink_to_fit();
}

namespace {

namespace failure = program::failure;

constexpr std::size_t BottomLineOffset = platform::FrameSize - ScrollerLineSize;
constexpr std::size_t RowBytes = ClosingColumns * 2;

// --- the closing screen's image ------------------------------------------------------------------

constexpr std::uint8_t LogoAttribute = 0x19;  // light blue on blue
constexpr std::uint8_t TextAttribute = 0x09;  // light blue on black
constexpr std::uint8_t ShadeAttribute = 0x01; // blue on black: the box's shaded left edge
constexpr std::uint8_t BlankAttribute = 0x0F;
constexpr int LogoRows = 16;
constexpr int LogoColumns = 78;
constexpr int LetterWidth = 8;
constexpr int LetterHeight = 8;
constexpr int LetterTop = 1; // 0-based row of the letters' first row
constexpr int LetterGap = 1;
constexpr int LogoLeft = 3;

// The letters at one cell a dot; the rendering smooths their diagonals to half cells.
constexpr const auto& Letters = LogoLetters;

// Below the letters, their lower rows mirrored in fading shades.
struct ReflectionRow {
    int row;      // 0-based image row
    int mirrorOf; // 0-based letter row
    std::uint8_t shade;
};
// clang-format off
constexpr ReflectionRow Reflection[] = {
    {10, 7, 178},
    {11, 6, 178},
    {12, 5, 177},
    {13, 4, 177},
    {14, 3, 176},
    {15, 2, 176},
};
// clang-format on

using Dots = std::array<std::array<bool, LogoColumns>, LetterHeight>;

Dots LogoDots() {
    Dots dots{};
    int left = LogoLeft;
    for (const char* c = LogoWord; *c != '\0'; ++c, left += LetterWidth + LetterGap) {
        for (const LetterPattern& pattern : Letters) {
            if (pattern.letter != *c) continue;
            for (int r = 0; r < LetterHeight; ++r)
                for (int x = 0; x < LetterWidth; ++x) dots[r][left + x] = pattern.rows[r][x] == '#';
        }
    }
    return dots;
}

bool DotAt(const Dots& dots, int r, int c) {
    return r >= 0 && r < LetterHeight && c >= 0 && c < LogoColumns && dots[r][c];
}

// One quarter of a cell, after the smoothing: a corner is cut off (or filled in) where both of
// its neighbours say so and the outline runs on diagonally, so that stroke ends stay square.
bool Corner(bool self, bool near1, bool near2, bool far1, bool far2, bool diag1, bool diag2) {
    if (!(near1 == near2 && near1 != far1 && near2 != far2)) return self;
    if (self) return !(diag1 || diag2);
    return !(diag1 && diag2);
}

// A cell from its four quarters (top left, top right, bottom left, bottom right): the half
// blocks where they fit, the light shade for a single quarter, the dense one for more.
std::uint8_t CellCharacter(bool tl, bool tr, bool bl, bool br) {
    const int mask = (tl ? 8 : 0) | (tr ? 4 : 0) | (bl ? 2 : 0) | (br ? 1 : 0);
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

void PutCell(ClosingScreenCells& image, int row, int column, std::uint8_t character,
             std::uint8_t attribute) {
    const std::size_t at = row * RowBytes + column * 2u;
    image[at] = character;
    image[at + 1] = attribute;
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

void PutCentred(ClosingScreenCells& image, int row, const std::string& text) {
    const int inside = LogoColumns - 2;
    const int left = 1 + (inside - static_cast<int>(text.size())) / 2;
    for (std::size_t k = 0; k < text.size(); ++k)
        PutCell(image, row, left + static_cast<int>(k), static_cast<std::uint8_t>(text[k]),
                TextAttribute);
}

ClosingScreenCells BuildClosingScreen() {
    ClosingScreenCells image{};
    for (int row = 0; row < ClosingRows; ++row)
        for (int column = 0; column < ClosingColumns; ++column)
            PutCell(image, row, column, ' ', row < 20 ? TextAttribute : BlankAttribute);

    const Dots dots = LogoDots();
    for (int row = 0; row < LogoRows; ++row)
        for (int column = 0; column < LogoColumns; ++column)
            PutCell(image, row, column, ' ', LogoAttribute);
    for (int r = 0; r < LetterHeight; ++r) {
        for (int c = 0; c < LogoColumns; ++c) {
            const bool p = DotAt(dots, r, c), up = DotAt(dots, r - 1, c),
                       down = DotAt(dots, r + 1, c), left = DotAt(dots, r, c - 1),
                       right = DotAt(dots, r, c + 1);
            const bool ul = DotAt(dots, r - 1, c - 1), ur = DotAt(dots, r - 1, c + 1),
                       dl = DotAt(dots, r + 1, c - 1), dr = DotAt(dots, r + 1, c + 1);
            const bool tl = Corner(p, left, up, down, right, ur, dl);
            const bool tr = Corner(p, up, right, left, down, ul, dr);
            const bool bl = Corner(p, down, left, right, up, dr, ul);
            const bool br = Corner(p, right, down, up, left, dl, ur);
            PutCell(image, LetterTop + r, c, CellCharacter(tl, tr, bl, br), LogoAttribute);
        }
    }
    for (const ReflectionRow& reflection : Reflection)
        for (int c = 0; c < LogoColumns; ++c)
            if (dots[reflection.mirrorOf][c])
                PutCell(image, reflection.row, c, reflection.shade, LogoAttribute);

    // The box under the logo: shaded on the left, lit on the right and below.
    for (int row = 16; row < 19; ++row) {
        PutCell(image, row, 0, 221, ShadeAttribute);
        PutCell(image, row, LogoColumns - 1, 222, TextAttribute);
    }
    for (int column = 0; column < LogoColumns; ++column)
        PutCell(image, 19, column, 223, TextAttribute);
    PutCentred(image, 16, LetterSpaced("kelvadra music disk"));
    PutCentred(image, 17, LetterSpaced("released 2026"));
    PutCentred(image, 18, "code, music and graphics: the kelvadra team");
    return image;
}

} // namespace

const ClosingScreenCells ClosingScreenImage = BuildClosingScreen();

// --- the scroller --------------------------------------------------------------------------------

void ScrollUpOneLine() {
    // The last line moved in is the one below the frame, which the mode set left colour 0.
    std::uint8_t* video = platform::pc.video.data();
    std::memmove(video, video + ScrollerLineSize, platform::FrameSize);
}

bool RunEndScroller() {
    std::uint8_t* bottom = platform::pc.video.data() + BottomLineOffset;
    for (int i = 1; i <= ScrollerLineCount; ++i) {
        std::memcpy(bottom, ScrollerLines[i].get(), ScrollerLineSize);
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
    sound::StartSong(archive::TempFileName);
    sound::ApplySongVolume();

    const platform::FileHandle exe = platform::OpenRead(platform::OwnPath());
    if (platform::IoResult() != 0) program::FailInGraphics(failure::OpenFailed);
    // The handle is given back before any failure, so that nothing stays open at the exit.
    auto fail = [exe](std::uint8_t code) {
        platform::Close(exe);
        platform::IoResult();
        program::FailInGraphics(code);
    };
    const std::uint64_t at = std::uint64_t{archive::ArchiveBase} +
                             archive::ArchiveDirectory[archive::ScrollerEntry].offset;
    if (at > UINT32_MAX) fail(failure::ArchiveDamaged);
    platform::Seek(exe, static_cast<std::uint32_t>(at));
    if (platform::IoResult() != 0) fail(failure::ArchiveDamaged);
    {
        archive::WorkBlock work(PaletteSize);
        const std::uint32_t got = platform::Read(exe, archive::WorkBuffer, PaletteSize);
        if (platform::IoResult() != 0 || got < PaletteSize) fail(failure::ArchiveDamaged);
        archive::Descramble(PaletteSize);
        std::memcpy(Palette.get(), archive::WorkBuffer, PaletteSize);
        FadeIn(0, false);

        ScrollerLines.resize(ScrollerLineCount + 1);
        for (int i = 1; i <= ScrollerLineCount; ++i) {
            const std::uint32_t line = platform::Read(exe, archive::WorkBuffer, ScrollerLineSize);
            if (platform::IoResult() != 0 || line < ScrollerLineSize) fail(failure::ArchiveDamaged);
            ScrollerLines[i] = std::make_unique<std::uint8_t[]>(ScrollerLineSize);
            archive::Descramble(ScrollerLineSize);
            std::memcpy(ScrollerLines[i].get(), archive::WorkBuffer, ScrollerLineSize);
        }
        platform::Close(exe);
        platform::IoResult();
    }

    platform::ReachedStage("scroller");
    if (!RunEndScroller()) FadeOutScrolling(ScrollerDelay);

    ScrollerLines.clear();
    ScrollerLines.shrink_to_fit();
    sound::StopSong();
}

void ShowClosingScreen() {
    std::uint8_t* screen = platform::pc.text.data();
    const std::uint8_t* image = ClosingScreenImage.data();
    for (int i = 1; i <= ClosingSteps; ++i) {
        // The top block slides down from the top edge, the bottom block up from row 20.
        std::memcpy(screen, image + (ClosingSteps - i) * RowBytes, i * RowBytes);
        std::memcpy(screen + (2 * ClosingSteps - i) * RowBytes, image + ClosingSteps * RowBytes,
                    i * RowBytes);
        textui::DelayMs(ClosingStepDelay);
    }
}

} // namespace screen
