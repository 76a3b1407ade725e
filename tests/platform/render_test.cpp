// The picture a user sees, computed from hand-made machine states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/output/render.h"

namespace {

using platform::BlinkPhase;
using platform::Pc;
using platform::Picture;

// Pixels are 32-bit words with alpha in the top byte, then red, green and blue; these colours are
// fully opaque.
constexpr std::uint32_t Black = 0xFF000000;
constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Green = 0xFF00FF00;
constexpr std::uint32_t Grey = 0xFF555555; // 21 in every component

// Writes one colour register as three consecutive bytes. Components run from 0 to 63, not 255, so
// 63 is full brightness. The index is not checked and must stay within 0 to 255.
void SetDac(Pc& state, int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    state.dac[static_cast<std::size_t>(index) * 3] = r;
    state.dac[static_cast<std::size_t>(index) * 3 + 1] = g;
    state.dac[static_cast<std::size_t>(index) * 3 + 2] = b;
}

// Every colour register grey, so that a colour taken from the wrong register shows.
std::unique_ptr<Pc> Machine(std::uint8_t mode) {
    auto state = std::make_unique<Pc>();
    state->bios.mode = mode;
    // One past the last row, so the cursor matches no cell and cannot disturb tests about other
    // things.
    state->bios.cursorRow = platform::TextRows; // off screen unless a test places it
    // 21 * 255 / 63 = 85 = 55h, which is the Grey constant. Tests then overwrite just the
    // registers they expect to be used.
    for (int i = 0; i < 256; ++i) SetDac(*state, i, 21, 21, 21);
    return state;
}

void PutCell(Pc& state, int row, int column, std::uint8_t character, std::uint8_t attribute) {
    // Cells lie row by row, two bytes each, the character before its attribute. Row 2, column 3 of
    // an 80-column screen starts at byte (2 * 80 + 3) * 2 = 326. Nothing here checks the range.
    const auto at = static_cast<std::size_t>(row * platform::TextColumns + column) * 2;
    state.text[at] = character;
    state.text[at + 1] = attribute;
}

void FillText(Pc& state, std::uint8_t character, std::uint8_t attribute) {
    for (int row = 0; row < platform::TextRows; ++row) {
        for (int column = 0; column < platform::TextColumns; ++column)
            PutCell(state, row, column, character, attribute);
    }
}

// Reads a pixel from the row-by-row picture without a bounds check, so a test that is unsure of
// the picture's size asserts it first.
std::uint32_t At(const Picture& picture, int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                          static_cast<std::size_t>(x)];
}

// The 9x16 pixels of one text cell, row by row.
std::vector<std::uint32_t> Cell(const Picture& picture, int row, int column) {
    // Always 144 pixels, left to right and then down, so a cell of one colour can be compared with
    // a vector of 144 equal values, and dot x of line y is element y * 9 + x.
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 9; ++x) pixels.push_back(At(picture, column * 9 + x, row * 16 + y));
    }
    return pixels;
}

// Starts from a new Picture on each call, so no pixel carries over from an earlier rendering.
// Tests that omit the phase rely on its default showing blinking characters: attribute F6h is
// expected to show its foreground that way.
Picture Render(const Pc& state, BlinkPhase phase = {}) {
    Picture picture;
    platform::RenderScreen(state, phase, picture);
    return picture;
}

TEST(Render, GraphicsPixelGoesThroughItsColourRegister) {
    // A 6-bit component v becomes v * 255 / 63 rounded down. 32 gives 129.5, so 81h, and 62 gives
    // 250.95, so FAh. Rounding to nearest, or repeating the top bits below, would give 82h and
    // FBh, and these cases would fail.
    struct Case {
        std::uint8_t r, g, b;
        std::uint32_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 0, 0xFF000000},
        {63, 63, 63, 0xFFFFFFFF},
        {32, 0, 0, 0xFF810000},
        {0, 32, 0, 0xFF008100},
        {0, 0, 32, 0xFF000081},
        {1, 62, 21, 0xFF04FA55},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto state = Machine(platform::GraphicsMode);
        // One byte per pixel, 320 to a line: this is x = 5, y = 7. Register 42h is the one
        // register that is not grey.
        state->video[7 * 320 + 5] = 0x42;
        SetDac(*state, 0x42, c.r, c.g, c.b);
        const Picture picture = Render(*state);
        // Asserted rather than expected, because the pixel reads below would run outside a smaller
        // picture.
        ASSERT_EQ(picture.width, 320);
        ASSERT_EQ(picture.height, 200);
        ASSERT_EQ(picture.pixels.size(), 64000u);
        EXPECT_EQ(At(picture, 5, 7), c.expected) << int{c.r} << "," << int{c.g} << "," << c.b;
        // The same coordinates swapped. A renderer that mixed up rows and columns would put the
        // test colour here.
        EXPECT_EQ(At(picture, 7, 5), Grey);
    }
}

TEST(Render, GlyphsSitInTheirCellAsVgaText) {
    // The box bounds are inclusive, in dots from the top left of the 9x16 cell.
    struct Case {
        std::uint8_t character;
        int top, bottom, left, right; // the lit box; top -1 for a blank glyph
    };
    // clang-format off
    const Case cases[] = {
        {'A',  2, 11, 0, 6},
        {'g',  5, 14, 0, 6},
        {'_', 13, 13, 0, 7},
        {0x01, 2, 11, 0, 7}, // smiling face
        {0xB0, 0, 15, 1, 7}, // light shade: the ninth column stays dark
        {0xB3, 0, 15, 3, 4}, // vertical line
        {0xC4, 7,  7, 0, 8}, // horizontal line runs into the ninth column
        {0xDB, 0, 15, 0, 8}, // full block
        {0xDF, 0,  6, 0, 8}, // upper half block: the VGA splits the cell 7 over 9
        {0xDC, 7, 15, 0, 8}, // lower half block
        {0xDD, 0, 15, 0, 3}, // left half block
        {0xDE, 0, 15, 4, 8}, // right half block, widened by the ninth column
        {0x00, -1, 0, 0, 0},
        {0x20, -1, 0, 0, 0},
        {0xFF, -1, 0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::uint16_t* glyph = platform::Glyph(c.character);
        // Start values that the first lit dot replaces: top stays -1 for a blank glyph, while left
        // and right begin beyond the opposite edges so that min and max take the first dot they
        // see.
        int top = -1, bottom = -1, left = 9, right = -1;
        for (int y = 0; y < 16; ++y) {
            // A glyph line uses nine bits, and a higher bit would belong to no column of the cell.
            ASSERT_EQ(glyph[y] & ~0x1FFu, 0u) << "character " << int{c.character};
            for (int x = 0; x < 9; ++x) {
                // Bit 8 is the leftmost dot and bit 0 the ninth column, so the mask moves right as
                // x grows.
                if ((glyph[y] & (0x100u >> x)) == 0) continue;
                if (top < 0) top = y;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        SCOPED_TRACE("character " + std::to_string(c.character));
        EXPECT_EQ(top, c.top);
        // A blank glyph has no box; left and right still hold their start values, 9 and -1, which
        // the zeros in the table do not describe.
        if (c.top < 0) continue;
        EXPECT_EQ(bottom, c.bottom);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
    // The full block is solid, not merely spanning its cell.
    for (int y = 0; y < 16; ++y) EXPECT_EQ(platform::Glyph(0xDB)[y], 0x1FF) << "line " << y;
}

TEST(Render, NinthColumnRepeatsOnlyForLineDrawing) {
    for (int c = 0; c < 256; ++c) {
        const std::uint16_t* glyph = platform::Glyph(static_cast<std::uint8_t>(c));
        // The VGA draws characters from 8-dot patterns in 9-dot cells. For codes C0h to DFh it
        // copies the eighth dot into the ninth so that lines join across cells.
        const bool lineDrawing = c >= 0xC0 && c <= 0xDF;
        // The limit of 80h keeps the test to ASCII, since a locale may count higher codes as
        // letters.
        const bool letter = std::isalnum(c) != 0 && c < 0x80;
        for (int y = 0; y < 16; ++y) {
            // Bit 1 is the eighth column and bit 0 the ninth. For letters the ninth must be dark
            // even where the eighth is lit.
            const unsigned eighth = (glyph[y] >> 1) & 1, ninth = glyph[y] & 1;
            if (lineDrawing) {
                EXPECT_EQ(ninth, eighth) << "character " << c << " line " << y;
            }
            if (letter) {
                EXPECT_EQ(ninth, 0u) << "character " << c << " line " << y;
            }
        }
    }

    // On the screen: a row of horizontal lines is unbroken, a row of letters keeps its gaps.
    auto state = Machine(platform::TextMode);
    // Attribute 1Eh selects foreground 14 and background 1, which the attribute palette sends to
    // registers 3Eh and 01h.
    SetDac(*state, 0x3E, 63, 0, 0);
    SetDac(*state, 0x01, 0, 0, 63);
    PutCell(*state, 0, 0, 0xC4, 0x1E);
    PutCell(*state, 0, 1, 'A', 0x1E);
    const Picture picture = Render(*state);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(At(picture, x, 7), Red) << "dot " << x;
    EXPECT_EQ(At(picture, 9 + 7, 5), Blue);
    EXPECT_EQ(At(picture, 9 + 8, 5), Blue);
    EXPECT_EQ(At(picture, 9 + 6, 5), Red);
}

TEST(Render, TextColoursGoThroughTheAttributePalette) {
    // The low four bits choose the foreground and bits 4 to 6 the background. The palette keeps 0
    // to 5 and 7, sends 6 to 14h and 8 to 15 to 38h to 3Fh. So 6Fh gives 3Fh on 14h, and a
    // renderer that skipped the palette would show grey from register 0Fh.
    struct Case {
        std::uint8_t attribute;
        int foregroundRegister, backgroundRegister;
    };
    // clang-format off
    const Case cases[] = {
        {0x1E, 0x3E, 0x01},
        {0x07, 0x07, 0x00},
        {0x6F, 0x3F, 0x14}, // brown background
        {0x48, 0x38, 0x04}, // dark grey foreground
        {0xF6, 0x14, 0x07}, // bit 7 blinks, it does not brighten the background
    };
    // clang-format on
    for (const Case& c : cases) {
        auto state = Machine(platform::TextMode);
        SetDac(*state, c.foregroundRegister, 63, 0, 0);
        SetDac(*state, c.backgroundRegister, 0, 0, 63);
        // The full block lights all 144 dots and the space none, so the two cells show the
        // foreground and the background separately.
        PutCell(*state, 2, 3, 0xDB, c.attribute);
        PutCell(*state, 2, 4, ' ', c.attribute);
        const Picture picture = Render(*state);
        // 80 columns of 9 dots by 25 rows of 16 lines.
        ASSERT_EQ(picture.width, 720);
        ASSERT_EQ(picture.height, 400);
        ASSERT_EQ(picture.pixels.size(), 720u * 400u);
        EXPECT_EQ(Cell(picture, 2, 3), std::vector<std::uint32_t>(144, Red))
            << "attribute " << int{c.attribute};
        EXPECT_EQ(Cell(picture, 2, 4), std::vector<std::uint32_t>(144, Blue))
            << "attribute " << int{c.attribute};
    }
}

TEST(Render, BlinkingCellsLoseTheirForegroundInTheOffPhase) {
    auto state = Machine(platform::TextMode);
    SetDac(*state, 0x3E, 63, 0, 0);
    SetDac(*state, 0x01, 0, 0, 63);
    // 9Eh is 1Eh with bit 7 set, so the two cells share their colours and differ just in blinking.
    PutCell(*state, 5, 5, 0xDB, 0x9E);
    PutCell(*state, 5, 6, 0xDB, 0x1E);

    const Picture on = Render(*state, {true, true});
    EXPECT_EQ(Cell(on, 5, 5), std::vector<std::uint32_t>(144, Red));
    EXPECT_EQ(Cell(on, 5, 6), std::vector<std::uint32_t>(144, Red));

    // The phase lists the cursor first, then the characters. In the off phase the blinking cell is
    // filled with its own background, and its neighbour must not change.
    const Picture off = Render(*state, {true, false});
    EXPECT_EQ(Cell(off, 5, 5), std::vector<std::uint32_t>(144, Blue));
    EXPECT_EQ(Cell(off, 5, 6), std::vector<std::uint32_t>(144, Red));
}

TEST(Render, CursorIsAnUnderlineInTheCellsForeground) {
    // Row 24, column 79 is the last cell. Row 25 lies below the picture. Column 80 must be
    // rejected too: its dots would start at x = 720, which is x = 0 of the next line in the
    // row-by-row pixels.
    struct Case {
        bool cursorOn;
        std::uint8_t row, column;
        bool drawn;
    };
    // clang-format off
    const Case cases[] = {
        {true,  3,  5, true},
        {true,  24, 79, true},
        {false, 3,  5, false},
        {true,  25, 0, false},
        {true,  0,  80, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto state = Machine(platform::TextMode);
        SetDac(*state, 0x3E, 63, 0, 0);
        SetDac(*state, 0x01, 0, 0, 63);
        // Spaces leave the whole screen blue, so red can come from nothing but the cursor, which
        // must appear even where the character has no lit dots.
        FillText(*state, ' ', 0x1E);
        state->bios.cursorRow = c.row;
        state->bios.cursorColumn = c.column;
        const Picture picture = Render(*state, {c.cursorOn, true});
        std::vector<std::uint32_t> expected(720 * 400, Blue);
        for (int y = 13; c.drawn && y < 15; ++y) {
            for (int x = 0; x < 9; ++x)
                expected[static_cast<std::size_t>((c.row * 16 + y) * 720 + c.column * 9 + x)] = Red;
        }
        // Comparing whole pictures catches stray dots anywhere, and finding the first difference
        // lets a failure name one position instead of printing 288,000 pixels.
        const auto [first, _] = std::mismatch(picture.pixels.begin(), picture.pixels.end(),
                                              expected.begin(), expected.end());
        const auto at = first - picture.pixels.begin();
        EXPECT_EQ(first, picture.pixels.end())
            << "cursor " << int{c.row} << "," << int{c.column} << " on " << c.cursorOn
            << ": first wrong pixel " << at % 720 << "," << at / 720;
    }
}

// The default arrow: B black, W white, '.' the picture shows through.
// clang-format off
const char* const Arrow[16] = {
    "BB..............",
    "BWB.............",
    "BWWB............",
    "BWWWB...........",
    "BWWWWB..........",
    "BWWWWWB.........",
    "BWWWWWWB........",
    "BWWWWWWWB.......",
    "BWWWWWWWWB......",
    "BWWWWWBBBBB.....",
    "BWWBWWB.........",
    "BWBBBWWB........",
    "BB..BWWB........",
    ".....BWWB.......",
    ".....BWWB.......",
    "......BB........",
};
// clang-format on

TEST(Render, GraphicsPointerIsDrawnOverThePictureOnly) {
    // The pointer needs both a mouse that is present and a show count that is not negative: 0
    // shows it, -1 hides it.
    struct Case {
        bool present;
        std::int16_t showCount;
        bool drawn;
    };
    // clang-format off
    const Case cases[] = {
        {true,  0, true},
        {true, -1, false},
        {false, 0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto state = Machine(platform::GraphicsMode);
        state->video.fill(0x20);
        SetDac(*state, 0x20, 0, 63, 0);
        state->mouse.present = c.present;
        state->mouse.showCount = c.showCount;
        // The mouse counts 640 columns across the 320 pixels, so the column is halved; the row is
        // used as it is.
        state->mouse.column = 200; // pixel 100
        state->mouse.row = 50;
        // The pointer belongs to the output picture alone. Written into video memory, it would be
        // seen by the running program and left behind when the mouse moves.
        const auto before = state->video;
        const Picture picture = Render(*state);
        EXPECT_EQ(state->video, before);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                char dot = '.';
                // The arrow's top left dot sits at the mouse position, so its 16x16 square covers
                // x 100 to 115 and y 50 to 65. Outside it, and at its '.' dots, green must remain.
                if (c.drawn && x >= 100 && x < 116 && y >= 50 && y < 66)
                    dot = Arrow[y - 50][x - 100];
                const std::uint32_t expected = dot == 'B' ? Black : dot == 'W' ? White : Green;
                ASSERT_EQ(At(picture, x, y), expected)
                    << "pixel " << x << "," << y << " drawn " << c.drawn;
            }
        }
    }
}

// The navy palette holds neither black nor white, and the swapped one reverses registers 0 and 15,
// so a pointer drawn through any colour register would fail here.
TEST(Render, GraphicsPointerIsWhiteAndBlackWhateverThePalette) {
    struct Case {
        const char* palette;
        std::uint8_t under; // the picture's colour under the pointer
    };
    const Case cases[] = {
        {"every register navy", 0x00},
        {"every register navy", 0x0F},
        {"0 white, 15 black", 0x00},
        {"0 white, 15 black", 0x0F},
        {"a ramp", 0x00},
        {"a ramp", 0x0F},
        {"a ramp", 0x9C},
    };
    for (const Case& c : cases) {
        auto state = Machine(platform::GraphicsMode);
        // A std::string makes the comparisons below go by content; comparing the const char
        // pointers would compare addresses.
        const std::string palette = c.palette;
        for (int i = 0; i < 256; ++i) {
            if (palette == "every register navy") SetDac(*state, i, 8, 8, 24);
            if (palette == "a ramp") {
                // Maps 0 to 255 onto the component range 0 to 63. Register 9Ch, which is 156, gets
                // red 39, green 24 and blue 30.
                const auto v = static_cast<std::uint8_t>(i / 4);
                SetDac(*state, i, v, static_cast<std::uint8_t>(63 - v), 30);
            }
        }
        // Runs after the loop; the registers other than these two keep the grey that Machine gave
        // them.
        if (palette == "0 white, 15 black") {
            SetDac(*state, 0x00, 63, 63, 63);
            SetDac(*state, 0x0F, 0, 0, 0);
        }
        state->video.fill(c.under);
        state->mouse.showCount = 0;
        state->mouse.column = 80; // pixel 40
        state->mouse.row = 20;
        const Picture picture = Render(*state);
        // The top left pixel lies outside the pointer, which starts at 40,20, so it gives the
        // picture's colour under any of the palettes.
        const std::uint32_t around = At(picture, 0, 0);
        for (int dy = 0; dy < 16; ++dy) {
            for (int dx = 0; dx < 16; ++dx) {
                const char dot = Arrow[dy][dx];
                const std::uint32_t expected = dot == 'B' ? Black : dot == 'W' ? White : around;
                ASSERT_EQ(At(picture, 40 + dx, 20 + dy), expected)
                    << c.palette << ", colour " << int{c.under} << ", dot " << dx << "," << dy;
            }
        }
    }
}

TEST(Render, GraphicsPointerIsClippedAtTheEdges) {
    auto state = Machine(platform::GraphicsMode);
    state->video.fill(0x20);
    SetDac(*state, 0x20, 0, 63, 0);
    state->mouse.showCount = 0;
    state->mouse.column = 636; // pixel 318: two lines of two dots of the arrow fit
    state->mouse.row = 198;
    const Picture picture = Render(*state);
    // The visible part is the start of the arrow's first two lines, "BB" and "BW".
    EXPECT_EQ(At(picture, 318, 198), Black);
    EXPECT_EQ(At(picture, 319, 198), Black);
    EXPECT_EQ(At(picture, 318, 199), Black);
    EXPECT_EQ(At(picture, 319, 199), White);
    // Nothing wraps round to the left side.
    for (int y = 0; y < 200; ++y) EXPECT_EQ(At(picture, 0, y), Green) << "line " << y;
}

TEST(Render, TextPointerInvertsTheColoursOfItsCell) {
    auto state = Machine(platform::TextMode);
    SetDac(*state, 0x3E, 63, 0, 0); // yellow stands as red here
    SetDac(*state, 0x01, 0, 0, 63); // blue
    SetDac(*state, 0x06, 0, 63, 0); // AND 77h, XOR 77h: 1Eh becomes 61h, brown on blue...
    SetDac(*state, 0x14, 0, 63, 0); // ...brown is register 14h
    // 9Eh and 1Eh invert to the same 61h, because the AND with 77h also clears bit 7. That is why
    // the pointed cell keeps its foreground in the off phase.
    FillText(*state, 'A', 0x9E);    // blinking, but the pointer's cell does not blink
    state->mouse.showCount = 0;
    // Mouse units are 8 to a cell in both directions, although a cell is drawn 9 by 16. The 7
    // picks the last unit of the cell: 87 / 8 = 10 and 31 / 8 = 3, both rounded down.
    state->mouse.column = 8 * 10 + 7; // cell column 10
    state->mouse.row = 8 * 3 + 7;     // cell row 3
    const auto before = state->text;
    const Picture picture = Render(*state, {true, false});
    EXPECT_EQ(state->text, before);

    const std::uint16_t* glyph = platform::Glyph('A');
    const std::vector<std::uint32_t> pointed = Cell(picture, 3, 10);
    const std::vector<std::uint32_t> plain = Cell(picture, 3, 11);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool lit = (glyph[y] & (0x100u >> x)) != 0;
            const auto i = static_cast<std::size_t>(y * 9 + x);
            // Inverted, the letter takes the old background, blue, and its surroundings turn
            // brown, shown here as green.
            EXPECT_EQ(pointed[i], lit ? Blue : Green) << "dot " << x << "," << y;
            EXPECT_EQ(plain[i], Blue) << "dot " << x << "," << y; // blinked off
        }
    }
}

// The cursor changes every 8 frames and the characters every 16, so the pattern repeats after 32.
// Frame 70,000 is 16 past a multiple of 32: cursor on, characters off. At 10^18 ns, multiplying by
// 70 first would give 7 * 10^19, beyond a signed 64-bit integer's limit of about 9.2 * 10^18, so
// the calculation must avoid that overflow.
TEST(Render, BlinkPhasesFollowTheSeventyHertzFrameCount) {
    struct Case {
        std::int64_t ns;
        bool cursorOn, charactersOn;
    };
    // Frame n begins at n / 70 seconds.
    // clang-format off
    const Case cases[] = {
        {0,                     true,  true},
        {114'285'714,           true,  true},  // frame 7
        {114'285'715,           false, true},  // frame 8
        {228'571'429,           true,  false}, // frame 16
        {342'857'143,           false, false}, // frame 24
        {457'142'858,           true,  true},  // frame 32
        {1'000'000'000'000,     true,  false}, // frame 70,000
        {1'000'000'000'000'000'000, true, true}, // frame 7 * 10^10, still counted exactly
    };
    // clang-format on
    for (const Case& c : cases) {
        const BlinkPhase phase = platform::BlinkPhaseAt(c.ns);
        EXPECT_EQ(phase.cursorOn, c.cursorOn) << c.ns;
        EXPECT_EQ(phase.charactersOn, c.charactersOn) << c.ns;
    }
}

} // namespace
