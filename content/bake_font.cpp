// bake-font FONT.ttf OUT.inc
//
// Renders the 256 code-page-437 glyphs of a 9x16 VGA TrueType font with FreeType and writes
// them as a C++ initialiser for std::uint16_t[256][16]: one word per scan line, bit 8 the
// leftmost of the 9 dots. Run at build time so that the program carries a real VGA font and no
// hand-drawn glyphs. Any surprise in the font stops the build: a wrong font would otherwise
// only show up as a subtly wrong screen.
//
// Exit status: 0 done; 1 the font or the table could not be read or written, or FreeType failed;
// 2 the command line or the font is wrong. The failure is one line on stderr,
// "bake-font: FILE: reason".
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/model/cp437.h"
#include "tools/input.h"
#include "tools/output.h"

namespace {

constexpr int CellWidth = 9;
constexpr int CellHeight = 16;
constexpr std::uint16_t FullRow = 0x1FF;

const auto& Cp437 = platform::Cp437Unicode;

using Glyphs = std::uint16_t[256][CellHeight];

// The font file, which every surprise in it names.
std::string FontPath;

[[noreturn]] void WrongFont(const std::string& reason) {
    files::Stop(FontPath + ": " + reason, files::ExitInput);
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string Describe(unsigned byte) {
    return "byte " + Hex(byte, 2) + "h (U+" + Hex(static_cast<unsigned>(Cp437[byte]), 4) + ")";
}

// Renders one glyph into its cell. The cell's top is the font's ascender line, so the baseline
// lands on scan line `baseline` as in the VGA ROM font.
void RenderGlyph(FT_Face face, unsigned byte, int baseline, std::uint16_t (&rows)[CellHeight]) {
    const FT_UInt index = FT_Get_Char_Index(face, Cp437[byte]);
    if (index == 0) WrongFont("the font has no glyph for " + Describe(byte));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        WrongFont("FreeType cannot render " + Describe(byte));
    const FT_GlyphSlot slot = face->glyph;
    if (slot->advance.x != CellWidth * 64)
        WrongFont(Describe(byte) + " is not " + std::to_string(CellWidth) + " dots wide");
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width != 0 && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        WrongFont(Describe(byte) + " did not render as a monochrome bitmap");

    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const unsigned char* line = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x) {
            if (((line[x / 8] >> (7 - x % 8)) & 1) == 0) continue;
            const int row = baseline - slot->bitmap_top + static_cast<int>(y);
            const int column = slot->bitmap_left + static_cast<int>(x);
            if (row < 0 || row >= CellHeight || column < 0 || column >= CellWidth)
                WrongFont(Describe(byte) + " has a dot outside the 9x16 cell");
            rows[row] = static_cast<std::uint16_t>(rows[row] | (0x100u >> column));
        }
    }
}

bool IsLetterOrDigit(unsigned byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

// Facts of the VGA text font that a wrongly placed or wrongly scaled rendering breaks.
void CheckCell(const Glyphs& glyphs) {
    for (int row = 0; row < CellHeight; ++row) {
        if (glyphs[0xDB][row] != FullRow) WrongFont("the full block does not fill its cell");
        if ((glyphs[0xB3][row] & 0x010) == 0) WrongFont("the vertical line does not span its cell");
    }
    bool horizontal = false;
    for (int row = 0; row < CellHeight; ++row) horizontal |= glyphs[0xC4][row] == FullRow;
    if (!horizontal) WrongFont("the horizontal line does not touch both sides of its cell");
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (!IsLetterOrDigit(byte)) continue;
        for (int row = 0; row < CellHeight; ++row) {
            if ((glyphs[byte][row] & 1) != 0)
                WrongFont(Describe(byte) + " has dots in the ninth column");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    files::ToolName = "bake-font";
    if (argc != 3) {
        std::fprintf(stderr, "usage: bake-font FONT.ttf OUT.inc\n");
        return files::ExitInput;
    }
    FontPath = argv[1];
    const std::string outPath = argv[2];

    files::Bytes font;
    files::Failure failure;
    if (!files::ReadInput(FontPath, files::FontLimit, font, failure)) {
        if (failure.error == ENOENT) failure.reason += " (Debian: install fonts-pc)";
        files::Stop(FontPath, failure);
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) files::Stop("FreeType does not start");
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face) != 0)
        WrongFont("not a font FreeType loads");
    if (FT_Set_Pixel_Sizes(face, 0, CellHeight) != 0) WrongFont("cannot be sized to 16 pixels");

    // The em of these fonts is exactly the cell: ascender plus descender is 16 lines.
    const long ascender = face->size->metrics.ascender;
    const long descender = face->size->metrics.descender;
    if (ascender % 64 != 0 || descender % 64 != 0 || (ascender - descender) / 64 != CellHeight)
        WrongFont("the font's line is not 16 whole pixels; is this a 9x16 VGA font?");
    const int baseline = static_cast<int>(ascender / 64);

    // 0 and FFh (no-break space) show nothing on a VGA; they stay blank without asking the font.
    static Glyphs glyphs{};
    for (unsigned byte = 1; byte < 255; ++byte) RenderGlyph(face, byte, baseline, glyphs[byte]);

    // The VGA repeats the eighth dot into the ninth for the line-drawing range C0h-DFh only.
    for (unsigned byte = 0xC0; byte <= 0xDF; ++byte) {
        for (auto& row : glyphs[byte])
            row = static_cast<std::uint16_t>((row & ~1u) | ((row >> 1) & 1));
    }
    CheckCell(glyphs);

    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::string fontName = FontPath.substr(FontPath.find_last_of('/') + 1);
    std::string table = "// Generated by bake-font from " + fontName +
                        " at 16 pixels; do not edit.\n"
                        "// Code-page-437 glyphs, 16 scan lines each, bit 8 the leftmost of 9 "
                        "dots.\n"
                        "{\n";
    for (unsigned byte = 0; byte < 256; ++byte) {
        table += "    {";
        char word[16];
        for (int row = 0; row < CellHeight; ++row) {
            std::snprintf(word, sizeof word, "%s0x%03X", row == 0 ? "" : ", ", glyphs[byte][row]);
            table += word;
        }
        std::snprintf(word, sizeof word, "}, // %02X\n", byte);
        table += word;
    }
    table += "}\n";
    // Whole or not at all: a failed run never leaves half a table behind.
    files::WriteOrStop(outPath, files::Bytes(table.begin(), table.end()));
    return 0;
}
