// Framed text windows drawn straight into the colour text buffer, with an optional shadow and
// an optional saved copy of the area under them, kept on a stack so windows nest.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace textui {

constexpr std::size_t SavedAreaSize = 9604; // 4 header bytes and 60 rows of 80 cells
constexpr int SavedAreaStackSize = 10;

// Six frame styles: top-left, top-right, bottom-left, bottom-right, horizontal, vertical.
extern const std::array<std::array<std::uint8_t, 6>, 6> FrameStyles;

struct SavedAreaEntry {
    std::unique_ptr<std::uint8_t[]> block; // SavedAreaSize bytes
    std::size_t size = 0;
};
struct WindowsState {
    // Entries 1 to 10 (slot 0 unused); WindowDepth of them are in use.
    std::array<SavedAreaEntry, SavedAreaStackSize + 1> SavedAreaStack;
    // Saved text areas in use (the window stack); reset at start-up.
    std::uint16_t WindowDepth = 0;
};
extern WindowsState windows;

// The record as at load time.
void ResetWindows();

// Rows and columns count from 1. Width and height include the frame.
void DrawWindow(std::uint8_t top, std::uint8_t left, std::uint8_t width, std::uint8_t height,
                std::uint8_t attribute, std::uint8_t style, std::uint8_t shadowAttribute,
                bool save);
void CloseWindow();
void WriteText(std::uint8_t row, std::uint8_t column, const std::string& text,
               std::uint8_t attribute);
void SetAttribute(std::uint8_t row, std::uint8_t column, std::uint8_t count,
                  std::uint8_t attribute);

} // namespace textui
