// The end sequence: the end tune with a tall text picture scrolling up through the screen, a
// fade of picture and music together, and after the return to text mode the closing screen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program/archive/format.h"

namespace screen {

constexpr int ScrollerLineCount = 800;
constexpr int ScrollerLineSize = 320;
// After the last line has come in: the steps that bring it up to the middle of the screen.
constexpr int ScrollerRunOut = 72;
constexpr std::uint16_t ScrollerDelay = 8;
constexpr std::uint16_t ClosingStepDelay = 35;
constexpr int ClosingSteps = 10;

// 80 x 25 cells of character and attribute, row by row; rows 1 to 20 are shown.
constexpr int ClosingRows = 25;
constexpr int ClosingColumns = 80;
using ClosingScreenCells = std::array<std::uint8_t, ClosingRows * ClosingColumns * 2>;

// The closing screen of a disk: the maker's own image, or its title in block letters over a box
// of three lines, its production line, its release line and its credits.
ClosingScreenCells BuildClosingScreen(const archive::Identity& identity);

struct EndState {
    // Lines 1 to 800 of the scroller image at slots 1 to 800 (slot 0 unused), one 320-byte block
    // a line; taken and released inside RunEndSequence.
    std::vector<std::unique_ptr<std::uint8_t[]>> ScrollerLines;
    // The image the closing screen shows: the built-in one until ShowClosingScreen builds the
    // disk's.
    ClosingScreenCells ClosingScreenImage = BuildClosingScreen(archive::BuiltInIdentity());
};
extern EndState ending;

// The record as at load time.
void ResetEnd();

// On return no tune plays and the screen is still in mode 13h.
void RunEndSequence();
// True when input cut it short.
bool RunEndScroller();
void ScrollUpOneLine();
void FadeOutScrolling(std::uint8_t delayMs);

// In colour text mode: the two halves of the image slide in from the top and from row 20.
void ShowClosingScreen();

} // namespace screen
