// What the VGA puts on the monitor, computed from the PC model once per presented frame.
#include "platform/output/render.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform {
namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::int64_t VgaFramesPerSecond = 70;
constexpr std::int64_t CursorBlinkFrames = 8;
constexpr std::int64_t CharacterBlinkFrames = 16;

constexpr int CellWidth = 9;
constexpr int CellHeight = 16;
// Mode 3's cursor shape: scan lines 0Dh to 0Eh of the 16-line cell.
constexpr int CursorFirstLine = 13;
constexpr int CursorLastLine = 14;

// Text mode pointer cells: the mouse driver's 640x200 virtual screen in 8x8 cells.
constexpr int PointerCellSize = 8;

// The attribute controller's palette as the BIOS loads it for mode 3: the sixteen text
// colours pick these colour registers (brown is 14h, the bright half sits at 38h-3Fh).
// clang-format off
constexpr std::array<std::uint8_t, 16> TextColourRegister = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
};

// The mouse driver's default graphics arrow: where the screen mask's bit is clear the arrow
// covers the picture, its cursor-mask dots white and the rest its black outline; bit 15 is the
// leftmost dot and the hot spot is the top-left one.
constexpr std::array<std::uint16_t, 16> PointerScreenMask = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x01FF, 0x00FF, 0x30FF, 0xF87F, 0xF87F, 0xFCFF,
};
constexpr std::array<std::uint16_t, 16> PointerCursorMask = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};
// clang-format on
constexpr int PointerSize = 16;
// Fixed host colours, not colour registers: a picture's palette can make any register dark.
constexpr std::uint32_t PointerWhite = 0xFFFFFFFFu;
constexpr std::uint32_t PointerBlack = 0xFF000000u;

using Palette = std::array<std::uint32_t, 256>;

std::uint32_t Scale(std::uint8_t component) {
    return static_cast<std::uint32_t>(component & 0x3F) * 255u / 63u;
}

// The 256 colour registers as host pixels; every screen goes through this table.
void LoadPalette(const Pc& state, Palette& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = 0xFF000000u | Scale(state.dac[i * 3]) << 16 |
                     Scale(state.dac[i * 3 + 1]) << 8 | Scale(state.dac[i * 3 + 2]);
    }
}

bool PointerShown(const Pc& state) {
    return state.mouse.present && state.mouse.showCount == 0;
}

void RenderGraphics(const Pc& state, const Palette& palette, Picture& out) {
    out.width = FrameWidth;
    out.height = FrameHeight;
    // After the text screen the buffer would keep its pages, four times this picture's.
    if (out.pixels.capacity() > 2 * FrameSize) std::vector<std::uint32_t>().swap(out.pixels);
    out.pixels.resize(FrameSize);
    for (std::size_t i = 0; i < FrameSize; ++i) out.pixels[i] = palette[state.video[i]];

    if (!PointerShown(state)) return;
    const int left = state.mouse.column / 2;
    const int top = state.mouse.row;
    for (int dy = 0; dy < PointerSize && top + dy < FrameHeight; ++dy) {
        const int y = top + dy;
        for (int dx = 0; dx < PointerSize && left + dx < FrameWidth; ++dx) {
            const int x = left + dx;
            const auto bit = static_cast<std::uint16_t>(0x8000u >> dx);
            if ((PointerScreenMask[dy] & bit) != 0) continue;
            out.pixels[static_cast<std::size_t>(y) * FrameWidth + x] =
                (PointerCursorMask[dy] & bit) != 0 ? PointerWhite : PointerBlack;
        }
    }
}

struct CellLook {
    std::uint8_t character = 0;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    bool glyphShown = true;
};

void DrawCell(Picture& out, int row, int column, const CellLook& look) {
    const std::uint16_t* glyph = Glyph(look.character);
    std::uint32_t* line = out.pixels.data() +
                          static_cast<std::size_t>(row) * CellHeight * TextPixelWidth +
                          static_cast<std::size_t>(column) * CellWidth;
    for (int y = 0; y < CellHeight; ++y, line += TextPixelWidth) {
        const unsigned dots = look.glyphShown ? glyph[y] : 0u;
        for (int x = 0; x < CellWidth; ++x)
            line[x] = (dots & (0x100u >> x)) != 0 ? look.foreground : look.background;
    }
}

void RenderText(const Pc& state, BlinkPhase phase, const Palette& palette, Picture& out) {
    out.width = TextPixelWidth;
    out.height = TextPixelHeight;
    out.pixels.resize(static_cast<std::size_t>(TextPixelWidth) * TextPixelHeight);

    std::array<std::uint32_t, 16> colours{};
    for (std::size_t c = 0; c < colours.size(); ++c) colours[c] = palette[TextColourRegister[c]];

    // The text pointer is the driver's default attribute masks: AND 77h, XOR 77h, which inverts
    // both colours and drops intensity and blink.
    const bool pointer = PointerShown(state);
    const int pointerRow = state.mouse.row / PointerCellSize;
    const int pointerColumn = state.mouse.column / PointerCellSize;
    const auto look = [&](int row, int column) {
        const std::size_t at =
            static_cast<std::size_t>(row) * TextColumns * 2 + static_cast<std::size_t>(column) * 2;
        std::uint8_t attribute = state.text[at + 1];
        if (pointer && row == pointerRow && column == pointerColumn)
            attribute = static_cast<std::uint8_t>((attribute & 0x77) ^ 0x77);
        CellLook cell;
        cell.character = state.text[at];
        cell.foreground = colours[attribute & 0x0F];
        cell.background = colours[(attribute >> 4) & 0x07];
        cell.glyphShown = (attribute & 0x80) == 0 || phase.charactersOn;
        return cell;
    };

    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column)
            DrawCell(out, row, column, look(row, column));
    }

    const int cursorRow = state.bios.cursorRow;
    const int cursorColumn = state.bios.cursorColumn;
    if (phase.cursorOn && cursorRow < TextRows && cursorColumn < TextColumns) {
        const std::uint32_t colour = look(cursorRow, cursorColumn).foreground;
        for (int y = CursorFirstLine; y <= CursorLastLine; ++y) {
            std::uint32_t* line =
                out.pixels.data() +
                static_cast<std::size_t>(cursorRow * CellHeight + y) * TextPixelWidth +
                static_cast<std::size_t>(cursorColumn) * CellWidth;
            for (int x = 0; x < CellWidth; ++x) line[x] = colour;
        }
    }
}

} // namespace

BlinkPhase BlinkPhaseAt(std::int64_t nowNs) {
    if (nowNs < 0) nowNs = 0;
    // Whole seconds and the rest apart, so that the frame count cannot overflow.
    const std::int64_t frame = nowNs / NsPerSecond * VgaFramesPerSecond +
                               nowNs % NsPerSecond * VgaFramesPerSecond / NsPerSecond;
    BlinkPhase phase;
    phase.cursorOn = frame / CursorBlinkFrames % 2 == 0;
    phase.charactersOn = frame / CharacterBlinkFrames % 2 == 0;
    return phase;
}

void RenderScreen(const Pc& state, BlinkPhase phase, Picture& out) {
    Palette palette;
    LoadPalette(state, palette);
    if (state.bios.mode == GraphicsMode)
        RenderGraphics(state, palette, out);
    else
        RenderText(state, phase, palette, out);
}

void RenderGraphicsArea(const Pc& state, const Rect& area, Picture& out) {
    if (out.width != FrameWidth || out.height != FrameHeight || area.width <= 0) return;
    Palette palette;
    LoadPalette(state, palette);
    for (int row = area.y; row < area.y + area.height; ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * FrameWidth;
        for (int column = area.x; column < area.x + area.width; ++column)
            out.pixels[at + column] = palette[state.video[at + column]];
    }
}

} // namespace platform
