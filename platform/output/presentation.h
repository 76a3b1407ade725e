// What the window shows and when to look at the model again, apart from how it is drawn: the
// state the presented picture depends on, whether the model changed since, when a blink phase
// the screen shows turns, and how often a still screen is looked at. No SDL here; the SDL2
// backend draws and presents.
//
// A look happens at most once a display frame, and only when something may have changed since
// the last one (the program ran, an event came, a blink phase the screen shows turned); a frame
// is presented only when the state the picture depends on differs from the copy taken when the
// last frame was presented. A screen that stayed still for a few looks is looked at every third
// frame; input brings the looks back to every frame.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/output/render.h"
#include "platform/pc.h"

namespace platform {

constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();

constexpr std::size_t ShownTextBytes = TextColumns * TextRows * 2;

// What the presented picture depends on, as it was when it was presented. Blink phases that
// the screen does not show are kept as "on", so that their turning is no change.
struct Shown {
    std::uint8_t mode = 0xFF; // no frame yet
    std::array<std::uint8_t, FrameSize> frame{};
    std::array<std::uint8_t, 768> dac{};
    std::array<std::uint8_t, ShownTextBytes> text{};
    std::uint8_t cursorRow = 0;
    std::uint8_t cursorColumn = 0;
    bool cursorMatters = false;
    bool charactersMatter = false;
    BlinkPhase phase;
    bool pointerShown = false;
    std::uint16_t pointerRow = 0;
    std::uint16_t pointerColumn = 0;
};

struct Looks {
    std::int64_t frameNs = 1'000'000'000 / 60; // the display's frame
    std::int64_t nextLook = 0;                 // looks are at least a display frame apart
    std::int64_t lastLook = 0;
    int stillLooks = 0;             // looks in a row that found nothing to present
    bool mayHaveChanged = true;     // the program or an event ran since the last look
    bool forcePresent = true;       // the window needs a frame whatever the model says
    std::int64_t nextBlink = Never; // the next turn of a blink phase the screen shows
    std::int64_t lastPresent = -1'000'000'000;
    Shown shown;
};

// Whether a look at the model is due now.
bool LookDue(const Looks& looks, std::int64_t now);
// Whether the model in this blink phase needs a frame presented: the window asked for one, or
// what it would show differs from what was presented last.
bool NeedsPresenting(const Looks& looks, const Pc& state, BlinkPhase phase);
// A frame of the model in this phase reached the window.
void FramePresented(Looks& looks, const Pc& state, BlinkPhase phase);
// The look at `now` is over, with a frame presented or without: when the next one is due.
void LookTaken(Looks& looks, std::int64_t now, bool presented);
// When the next look is needed, if no input or work of the program comes first (Never: not
// until then).
std::int64_t NextLookDue(const Looks& looks);
// Host input reached the model: looks come every frame again, the next one at once.
void InputCame(Looks& looks);

// Where a graphics screen changed since it was presented while nothing else did (its colour
// registers, the pointer, the mode): the smallest rectangle of frame pixels that holds every
// change (empty when none did). False when more than frame pixels changed or the pointer lies
// over the change: the picture is then rendered whole.
bool FrameChangeSinceShown(const Shown& shown, const Pc& state, Rect& changed);

// The smallest rectangle that holds every pixel in which two pictures of one size differ (empty
// when none does): what a present must put on the output again.
Rect ChangedArea(const Picture& now, const Picture& before);

// Whether the GL driver that gives this renderer name (GL_RENDERER) rasterises on the CPU, as
// Mesa's llvmpipe, softpipe and swrast do: there every present draws the whole window on the
// CPU, where the window's surface takes only the changed rectangle.
bool GlRendererDrawsOnCpu(std::string_view name);

} // namespace platform
