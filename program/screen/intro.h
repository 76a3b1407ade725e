// The intro: eleven pictures faded in and out one after another while the intro tune plays,
// cut short by any key or button, or by the tune coming round to its start again.
#pragma once

#include <cstdint>

namespace screen {

// Fades of the slideshow: 40 ms a step, about 2.6 s each.
constexpr std::uint8_t IntroFadeDelay = 40;
// The tune's fade at the end: 20 ms a volume step.
constexpr std::uint8_t IntroTuneFadeDelay = 20;
// Every pause is this many slices, with a status query and an input poll before each.
constexpr int PauseSlices = 100;

struct IntroState {
    // Pictures shown in full so far in this slideshow: the stages "picture n" count them.
    int PicturesShown = 0;
};
extern IntroState intro;

// The record as at load time.
void ResetIntro();

// On return no tune plays; the colour registers may still show a picture.
void RunIntro();

// The steps of the intro; those that return a flag return true when they were cut short.
void StartIntroTune();
bool PauseOrAbort(std::uint16_t ms);
// Picture n drawn, faded in, held and faded out.
bool PresentPicture(std::uint8_t n);
// The picture already in the frame held, faded in, held, faded out; the registers black after.
bool PresentDrawnPicture();
void FinishIntro();

} // namespace screen
