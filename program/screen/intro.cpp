/*
 * Plays a slideshow of archive pictures over a tune. RunIntro starts the tune, lets RunSlides go
 * through the title picture and the groups, then fades and stops the tune. An interruption travels
 * up as a flag through short-circuit conditions, so the remaining pictures are skipped while
 * FinishIntro still runs.
 */
#include "program/screen/intro.h"

#include <string>

#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/screen/vga.h"
#include "program/sound/playback.h"
#include "program/sound/system.h"
#include "program/textui/input.h"
#include "program/textui/textui.h"

namespace screen {

IntroState intro;

void ResetIntro() {
    intro = IntroState{};
}

namespace {

// One picture of a group: drawn by PresentPicture itself, or shown first and then presented.
struct GroupPicture {
    std::uint8_t entry;
    bool drawnFirst;
};

// Groups of two leave the third slot zeroed, so loops must stop at count and not at the array's
// size.
struct Group {
    GroupPicture pictures[3];
    int count;
};

// clang-format off
constexpr Group Groups[] = {
    {{{2, false}, {3, true}, {4, true}}, 3},
    {{{5, false}, {6, true}},            2},
    {{{7, false}, {8, true}},            2},
    {{{9, false}, {10, true}, {11, true}}, 3},
};
// clang-format on

bool FadeInPicture() {
    // True means success here, the opposite of the Present functions; a picture whose fade-in is
    // cut short is not counted.
    if (!FadeIn(IntroFadeDelay, true)) return false;
    platform::ReachedStage("picture " + std::to_string(++intro.PicturesShown));
    return true;
}

// The slideshow proper; true when something cut it short.
bool RunSlides() {
    intro.PicturesShown = 0;
    SetBlackPalette();
    ShowPicture(archive::TitlePicture);
    if (PresentDrawnPicture()) return true;
    ClearScreen();
    for (const Group& group : Groups) {
        SetBlackPalette();
        for (int k = 0; k < group.count; ++k) {
            const GroupPicture& picture = group.pictures[k];
            if (picture.drawnFirst) {
                ShowPicture(picture.entry);
                if (PresentDrawnPicture()) return true;
            } else if (PresentPicture(picture.entry)) {
                return true;
            }
        }
        ClearScreen();
    }
    platform::ReachedStage("slideshow over");
    return false;
}

} // namespace

void StartIntroTune() {
    // The extraction must come first, as StartSong is given the temporary file's name.
    archive::ExtractEntry(archive::IntroTune);
    // No ApplySongVolume: the intro tune plays at the level the device starts with.
    sound::StartSong(archive::reader.TempFileName);
}

bool PauseOrAbort(std::uint16_t ms) {
    // Whole milliseconds only: 1300 gives 100 waits of 13 ms, and a pause under 100 ms would give
    // waits of 0.
    const auto slice = static_cast<std::uint16_t>(ms / PauseSlices);
    for (int i = 0; i < PauseSlices; ++i) {
        const std::uint16_t loops = sound::QueryPlayerStatus().LoopCount;
        if (textui::InputPending() || loops > 0) return true;
        textui::DelayMs(slice);
    }
    return false;
}

bool PresentPicture(std::uint8_t n) {
    ShowPicture(n);
    // The order of the operands is the order on screen, and the first interruption skips the rest.
    // The registers must be black on entry, or the picture would show before its fade.
    return !FadeInPicture() || PauseOrAbort(1300) || !FadeOut(IntroFadeDelay, true);
}

bool PresentDrawnPicture() {
    const bool aborted = PauseOrAbort(300) || !FadeInPicture() || PauseOrAbort(1600) ||
                         !FadeOut(IntroFadeDelay, true);
    // Runs after an interruption too, when a fade may have stopped at a visible level.
    SetBlackPalette();
    return aborted;
}

void FinishIntro() {
    sound::FadeSongVolume(IntroTuneFadeDelay);
    sound::StopSong();
}

void RunIntro() {
    StartIntroTune();
    platform::ReachedStage("intro");
    RunSlides();
    FinishIntro();
}

} // namespace screen
