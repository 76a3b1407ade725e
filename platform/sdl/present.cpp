// What both present paths share: the look at the model, the frame rendered (only its changed
// part where that is known) and the part of the output it makes outdated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/output/presentation.h"
#include "platform/output/render.h"
#include "platform/output/scale.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_stats.h"
#include "platform/sdl/window.h"

namespace platform {
namespace {

void DrawPicture() {
    // What failed to reach the output is drawn whole next time.
    sdl.outputCurrent = sdl.renderer         ? DrawWithRenderer()
                        : sdl.waylandBuffers ? DrawIntoWaylandBuffer()
                                             : DrawIntoSurface();
    sdl.changeKnown = false;
    std::swap(sdl.picture, sdl.uploaded);
    ++sdl.presented;
}

} // namespace

// The scaler's taps for the picture's size and an area's; a change of either draws all afresh.
void PrepareFor(int areaWidth, int areaHeight) {
    const Picture& picture = sdl.picture;
    Scaler& scaler = sdl.scaler;
    if (scaler.nativeWidth == picture.width && scaler.nativeHeight == picture.height &&
        scaler.areaWidth == areaWidth && scaler.areaHeight == areaHeight)
        return;
    PrepareScaler(scaler, picture.width, picture.height,
                  CoveringFactor(picture.width, picture.height, areaWidth, areaHeight), areaWidth,
                  areaHeight);
    sdl.outputCurrent = false;
}

// The output rectangle to scale again: what the change since the last frame reaches.
Rect OutdatedArea() {
    const Picture& picture = sdl.picture;
    const Rect changed = !sdl.outputCurrent ? Rect{0, 0, picture.width, picture.height}
                         : sdl.changeKnown  ? sdl.change
                                            : ChangedArea(picture, sdl.uploaded);
    return ScaledArea(sdl.scaler, changed);
}

void PresentFrame(BlinkPhase phase) {
    // Where only frame pixels changed (the menu's meters, the scroller's lines), only their
    // rectangle is rendered again, into the picture the output holds, and nothing is compared
    // to find it: a whole render and comparison cost more than the push on the surface path.
    if (sdl.outputCurrent && !sdl.looks.forcePresent && sdl.uploaded.width == FrameWidth &&
        sdl.uploaded.height == FrameHeight &&
        FrameChangeSinceShown(sdl.looks.shown, pc, sdl.change)) {
        RenderGraphicsArea(pc, sdl.change, sdl.uploaded);
        std::swap(sdl.picture, sdl.uploaded);
        sdl.changeKnown = true;
    } else {
        RenderScreen(pc, phase, sdl.picture);
    }
    DrawPicture();
    FramePresented(sdl.looks, pc, phase);
    if (sdl.slowPresentNs > 0) SleepPrecisely(sdl.slowPresentNs);
}

// A look at the model, at most once a display frame: presents when what is shown changed.
void Look() {
    if (!sdl.window) return;
    const std::int64_t now = HostNow();
    if (!LookDue(sdl.looks, now)) return;
    const BlinkPhase phase = BlinkPhaseAt(now);
    const bool present = NeedsPresenting(sdl.looks, pc, phase);
    if (present) PresentFrame(phase);
    LookTaken(sdl.looks, now, present);
}

// When the next look is needed, if nothing else comes first.
std::int64_t NextLookDue() {
    return sdl.window ? NextLookDue(sdl.looks) : Never;
}

void HostStageReached(std::string_view stage) {
    // Whatever the stage has drawn is on the window when the line comes.
    if (sdl.window) {
        const BlinkPhase phase = BlinkPhaseAt(HostNow());
        if (NeedsPresenting(sdl.looks, pc, phase)) {
            PresentFrame(phase);
            sdl.looks.lastPresent = HostNow();
        }
    }
    const char* wanted = std::getenv("KELVADRA_PROGRESS");
    if (wanted == nullptr || std::strcmp(wanted, "1") != 0) return;
    HostDiagnostic("stage " + std::string(stage));
}

std::uint64_t PresentedFrames() {
    return sdl.presented;
}

void PresentNow() {
    if (!sdl.window) return;
    PresentFrame(BlinkPhaseAt(HostNow()));
}

} // namespace platform
