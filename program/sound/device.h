// Which sound device plays, and how: detected, or (with /MC) chosen by hand through six list
// dialogs: card, port, IRQ, DMA, mixing rate, output mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sound {

struct ModeChoice {
    std::uint16_t bits; // output mode bits, as in ModeMask
    const char* name;
};

// clang-format off
inline constexpr std::array<std::uint8_t, 10> IrqChoices = {2, 3, 4, 5, 7, 9, 10, 11, 12, 15};
inline constexpr std::array<std::uint8_t, 6> DmaChoices = {0, 1, 3, 5, 6, 7};
inline constexpr std::array<std::uint16_t, 7> RateChoices = {8000, 11025, 16000, 22050,
                                                             32000, 38000, 44100};
inline constexpr std::array<ModeChoice, 4> ModeChoices = {{
    {5,  " 8-bit Mono"},
    {6,  " 8-bit Stereo"},
    {9,  "16-bit Mono"},
    {10, "16-bit Stereo"},
}};
// clang-format on

// Every list entry empty and the bar on row 1.
void ClearChoiceItems();
// The characters up to the terminating zero, at most 255.
std::string CStringToText(const char* text);

// Sets the sound system's defaults, detects, runs the dialogs when "/MC" is the first or second
// parameter, starts the sound system and takes its device as the active one.
void InitSoundDevice();
// The six dialogs; their answers go to SoundSettings. Esc in any of them ends with code 10.
void ChooseSoundDevice();

} // namespace sound
