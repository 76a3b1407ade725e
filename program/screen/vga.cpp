/*
 * Drives the colour registers and the frame for the pictures, their fades and the menu's highlight
 * colours. ShowPicture fills vga.Palette and the frame, and the fades then write scaled copies of
 * that palette to the registers, checking input and the tune through GoOn after each step. The
 * fade with music instead counts the palette itself down, so a picture must be loaded again before
 * it can be faded in.
 */
#include "program/screen/vga.h"

#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/sound/playback.h"
#include "program/sound/system.h"
#include "program/textui/input.h"
#include "program/textui/textui.h"

namespace screen {

VgaState vga;

void ResetVga() {
    // Assigning a fresh record frees the Palette block and leaves the pointer null; a new block is
    // needed before a picture, a fade or a colour search.
    vga = VgaState{};
}

namespace {

// One fade step at level L of 63: every register at its Palette colour times L / 63.
void LoadLevel(int level) {
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* c = vga.Palette.get() + i * 3;
        // Scaling from the untouched Palette keeps rounding errors from adding up: a component of
        // 40 at level 32 gives 1280 / 63 = 20, and level 63 gives exactly 40.
        SetDacColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(c[0] * level / 63),
                    static_cast<std::uint8_t>(c[1] * level / 63),
                    static_cast<std::uint8_t>(c[2] * level / 63));
    }
}

// After a step: false when the fade is to stop here.
bool GoOn(std::uint8_t delayMs, bool pollInput) {
    textui::DelayMs(delayMs);
    std::uint16_t loops = 0;
    // With no song playing, loops stays 0 and only input can end the fade.
    if (sound::playback.SongPlaying) loops = sound::QueryPlayerStatus().LoopCount;
    if (pollInput && textui::InputPending()) return false;
    return !(sound::playback.SongPlaying && loops > 0);
}

} // namespace

void SetVideoMode(std::uint8_t mode) {
    platform::SetMode(mode);
}

void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    platform::WriteDac(index, red, green, blue);
}

void SetBlackPalette() {
    for (int i = 0; i < 256; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
}

void ClearScreen() {
    std::memset(platform::pc.video.data(), 0, platform::FrameSize);
}

void ShowPicture(std::uint8_t n) {
    archive::ReadPicture(n, std::span<std::uint8_t, PaletteSize>(vga.Palette.get(), PaletteSize),
                         std::span(platform::pc.video).first<platform::FrameSize>());
}

bool FadeIn(std::uint8_t delayMs, bool pollInput) {
    for (int level = 0; level < FadeLevels; ++level) {
        LoadLevel(level);
        if (!GoOn(delayMs, pollInput)) return false;
    }
    return true;
}

bool FadeOut(std::uint8_t delayMs, bool pollInput) {
    // Starts at full brightness, so after an interrupted FadeIn the picture would first jump to
    // its full colours.
    for (int level = FadeLevels - 1; level >= 0; --level) {
        LoadLevel(level);
        if (!GoOn(delayMs, pollInput)) return false;
    }
    return true;
}

void DimWithMusic(int level) {
    const int v = sound::playback.CurrentModule.GlobalVolume;
    // Levels per volume step, rounded down: a volume of 20 gives 3, so levels 64 to 61 change
    // nothing, 60 sets 20, 57 sets 19 and 0 sets 0.
    const int c = 64 / v;
    std::uint8_t* p = vga.Palette.get();
    for (int i = 0; i < 256; ++i, p += 3) {
        for (int k = 0; k < 3; ++k)
            if (p[k] > 0) --p[k];
        SetDacColor(static_cast<std::uint8_t>(i), p[0], p[1], p[2]);
    }
    // The volume takes the values v, v - 1, ..., 0 at the levels v*c, (v-1)*c, ..., 0.
    if (level <= v * c && level % c == 0)
        sound::SetOutputVolume(static_cast<std::uint8_t>(level / c));
}

void FadeOutWithMusic(std::uint8_t delayMs) {
    // Components reach at most 63, so 65 steps bring each one to black; one of 10 is already black
    // after ten steps.
    for (int level = 64; level >= 0; --level) {
        DimWithMusic(level);
        textui::DelayMs(delayMs);
    }
}

std::uint8_t FindNearestColour(int red, int green, int blue) {
    int best = 0;
    int bestDistance = 0;
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* c = vga.Palette.get() + i * 3;
        const auto d = static_cast<std::int16_t>(
            4 * std::abs(c[0] - red) + 2 * std::abs(c[1] - green) + std::abs(c[2] - blue));
        if (d == 0) return static_cast<std::uint8_t>(i);
        // The first entry always becomes the best so far, which makes the initial bestDistance of
        // 0 harmless.
        if (i == 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return static_cast<std::uint8_t>(best);
}

void BuildHighlightMap() {
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* c = vga.Palette.get() + i * 3;
        // Mostly raises green, and the result is an index into the same palette, so the map holds
        // only for the palette loaded when it is built.
        vga.HighlightMap[i] = FindNearestColour(c[0] + 2, c[1] + 10, c[2] + 2);
    }
}

} // namespace screen
