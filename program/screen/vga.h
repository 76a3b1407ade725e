// The VGA screen: the mode switch, the colour registers, the palette kept in memory, a picture
// shown from the archive, the fades between black and a picture (tied to the music), and the
// highlight colour map of the menu.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace screen {

constexpr std::size_t PaletteSize = 768;
constexpr int FadeLevels = 64;

struct VgaState {
    // The palette in memory: 256 entries of red, green, blue, each 0 to 63. A heap block the main
    // sequence takes once the graphics mode is on and releases at the end of the run.
    std::unique_ptr<std::uint8_t[]> Palette;
    // Entry i: the colour drawn in place of colour i where the menu highlights.
    std::array<std::uint8_t, 256> HighlightMap{};
};
extern VgaState vga;

// The record as at load time.
void ResetVga();

// Through the video BIOS: clears the video memory and loads the mode's default colours.
void SetVideoMode(std::uint8_t mode);
void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// All 256 colour registers black; Palette is untouched.
void SetBlackPalette();
void ClearScreen();
// Picture entry n of the archive: its palette into Palette, its pixels into the frame; the
// colour registers are left for a fade to bring it in.
void ShowPicture(std::uint8_t n);

// 64 steps from black to Palette (FadeIn) or back (FadeOut), `delayMs` after each. They stop
// early, returning false, on input when asked to poll, or when the playing tune has come round
// to an earlier entry; the registers then keep the level of the last step.
bool FadeIn(std::uint8_t delayMs, bool pollInput);
bool FadeOut(std::uint8_t delayMs, bool pollInput);
// 65 steps counting Palette down to black while the output level falls to 0 in step.
void FadeOutWithMusic(std::uint8_t delayMs);
// One step of such a fade at `level`: every Palette component above 0 one lower and into the
// registers, and the output level set where the tune's global volume puts a change.
void DimWithMusic(int level);

// The entry of Palette nearest to the colour, red weighted 4, green 2, blue 1; the lowest
// index wins a tie. Targets may exceed 63.
std::uint8_t FindNearestColour(int red, int green, int blue);
void BuildHighlightMap();

} // namespace screen
