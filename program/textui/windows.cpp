// Framed windows written cell by cell into the colour text buffer, with a stack of saved areas.
#include "program/textui/windows.h"

#include "platform/pc.h"
#include "program/textui/textui.h"

namespace textui {

// clang-format off
const std::array<std::array<std::uint8_t, 6>, 6> FrameStyles = {{
    // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
    {218, 191, 192, 217, 196, 179}, // single
    {213, 184, 212, 190, 205, 179}, // double horizontal, single vertical
    {214, 183, 211, 189, 196, 186}, // single horizontal, double vertical
    {201, 187, 200, 188, 205, 186}, // double
    {124, 124, 124, 124,  45, 124}, // plain ASCII
    {220, 220, 219, 219, 220, 219}, // solid blocks
}};
// clang-format on

WindowsState windows;

void ResetWindows() {
    windows = WindowsState{};
}

namespace {

constexpr int RowBytes = platform::TextColumns * 2;
constexpr int HeaderSize = 4;
constexpr int SavedRows = 60;

// Byte offset of a cell, computed linearly as the hardware does (a column past 80 runs into the
// next row); -1 when the cell lies outside the text buffer, so no write can leave it.
int CellOffset(int row, int column) {
    const int offset = (row - 1) * RowBytes + (column - 1) * 2;
    if (offset < 0 || offset + 1 >= static_cast<int>(platform::TextBufferSize)) return -1;
    return offset;
}

void PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const int offset = CellOffset(row, column);
    if (offset < 0) return;
    platform::pc.text[offset] = character;
    platform::pc.text[offset + 1] = attribute;
}

void PutAttribute(int row, int column, std::uint8_t attribute) {
    const int offset = CellOffset(row, column);
    if (offset >= 0) platform::pc.text[offset + 1] = attribute;
}

// Visits every cell of the saved rectangle (the window plus its shadow) that fits the block's
// 60 rows of 80 cells, with the cell's place in the block.
template <typename Visit>
void ForSavedCells(int top, int left, int width, int height, Visit visit) {
    for (int i = 0; i <= height && i < SavedRows; ++i)
        for (int j = 0; j <= width + 1 && j < platform::TextColumns; ++j)
            visit(CellOffset(top + i, left + j), HeaderSize + i * RowBytes + j * 2);
}

void SaveArea(std::uint8_t top, std::uint8_t left, std::uint8_t width, std::uint8_t height) {
    ++windows.WindowDepth;
    SavedAreaEntry& entry = windows.SavedAreaStack[windows.WindowDepth];
    entry.size = SavedAreaSize;
    entry.block = std::make_unique<std::uint8_t[]>(SavedAreaSize);
    std::uint8_t* block = entry.block.get();
    block[0] = top;
    block[1] = left;
    block[2] = width;
    block[3] = height;
    ForSavedCells(top, left, width, height, [&](int screen, int saved) {
        if (screen < 0) return;
        block[saved] = platform::pc.text[screen];
        block[saved + 1] = platform::pc.text[screen + 1];
    });
}

} // namespace

void DrawWindow(std::uint8_t top, std::uint8_t left, std::uint8_t width, std::uint8_t height,
                std::uint8_t attribute, std::uint8_t style, std::uint8_t shadowAttribute,
                bool save) {
    // An unknown style draws the single frame rather than reading past the table.
    const auto& frame = FrameStyles[style < FrameStyles.size() ? style : 0];
    const std::uint8_t topLeft = frame[0], topRight = frame[1], bottomLeft = frame[2],
                       bottomRight = frame[3], horizontal = frame[4], vertical = frame[5];

    // A full stack is treated like a short heap: the window is drawn, unsaved.
    if (save && platform::HeapLargestBlock() > static_cast<std::int32_t>(SavedAreaSize) &&
        windows.WindowDepth < SavedAreaStackSize)
        SaveArea(top, left, width, height);

    const int right = left + width - 1;
    const int bottom = top + height - 1;
    PutCell(top, left, topLeft, attribute);
    for (int c = left + 1; c <= right - 1; ++c) PutCell(top, c, horizontal, attribute);
    PutCell(top, right, topRight, attribute);
    for (int r = top + 1; r <= bottom - 1; ++r) {
        PutCell(r, left, vertical, attribute);
        for (int c = left + 1; c <= right - 1; ++c) PutCell(r, c, ' ', attribute);
        PutCell(r, right, vertical, attribute);
    }
    PutCell(bottom, left, bottomLeft, attribute);
    for (int c = left + 1; c <= right - 1; ++c) PutCell(bottom, c, horizontal, attribute);
    PutCell(bottom, right, bottomRight, attribute);

    if (shadowAttribute == 0) return;
    for (int r = top + 1; r <= bottom; ++r) {
        PutAttribute(r, right + 1, shadowAttribute);
        PutAttribute(r, right + 2, shadowAttribute);
    }
    for (int c = left + 2; c <= right + 2; ++c) PutAttribute(bottom + 1, c, shadowAttribute);
}

void CloseWindow() {
    if (windows.WindowDepth == 0) return;
    SavedAreaEntry& entry = windows.SavedAreaStack[windows.WindowDepth];
    const std::uint8_t* block = entry.block.get();
    if (block != nullptr) {
        ForSavedCells(block[0], block[1], block[2], block[3], [&](int screen, int saved) {
            if (screen < 0) return;
            platform::pc.text[screen] = block[saved];
            platform::pc.text[screen + 1] = block[saved + 1];
        });
    }
    entry.block.reset();
    entry.size = 0;
    --windows.WindowDepth;
}

void WriteText(std::uint8_t row, std::uint8_t column, const std::string& text,
               std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i)
        PutCell(row, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), attribute);
}

void SetAttribute(std::uint8_t row, std::uint8_t column, std::uint8_t count,
                  std::uint8_t attribute) {
    for (int i = 0; i < count; ++i) PutAttribute(row, column + i, attribute);
}

} // namespace textui
