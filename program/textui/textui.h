// The text-mode services every part of the system leans on: the delay, the keyboard through the
// BIOS buffer, the text cursor and row count, and three text conversions.
#pragma once

#include <cstdint>
#include <string>

namespace textui {

// Strings are the system's length-prefixed texts: at most 255 characters.
constexpr std::size_t MaxTextLength = 255;

void InitTextUi();
// The delay needs no calibration here: a step is timed on the clock (1/55 of a timer tick).
void CalibrateDelay();
void DelayMs(std::uint16_t count);

bool KeyWaiting();
void ReadKeyCodes(std::uint8_t& ascii, std::uint8_t& scan);
void FlushKeyboard();

std::uint8_t GetTextRowLimit();
void SetCursor(std::uint8_t column, std::uint8_t row);

std::string UpperCaseText(const std::string& s);
std::string NumberText(std::int32_t value, std::uint8_t width, char fill);
std::string HexText(std::uint32_t value, std::uint8_t digits);

} // namespace textui
