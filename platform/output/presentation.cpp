#include "platform/output/presentation.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::int64_t NsPerMs = 1'000'000;
// After this many looks in a row found the screen unchanged (about 130 ms), it is looked at only
// every StillLookFrames display frames.
constexpr int StillLooksBeforeSlowing = 8;
constexpr std::int64_t StillLookFrames = 3;
// Blink phases change no more often than every 8 VGA frames (114 ms); probing ahead in steps
// shorter than that cannot jump over a change.
constexpr std::int64_t BlinkProbeNs = 100 * NsPerMs;
// The graphics pointer's square, in frame pixels from its hot spot (render.cpp draws it).
constexpr int PointerSide = 16;

bool PointerShown(const Pc& state) {
    return state.mouse.present && state.mouse.showCount == 0;
}

bool CursorOnScreen(const Pc& state) {
    return state.bios.cursorRow < TextRows && state.bios.cursorColumn < TextColumns;
}

bool AnyBlinkingCharacter(const Pc& state) {
    for (std::size_t i = 1; i < ShownTextBytes; i += 2) {
        if ((state.text[i] & 0x80) != 0) return true;
    }
    return false;
}

BlinkPhase Visible(BlinkPhase phase, bool cursorMatters, bool charactersMatter) {
    if (!cursorMatters) phase.cursorOn = true;
    if (!charactersMatter) phase.charactersOn = true;
    return phase;
}

bool SamePhase(BlinkPhase a, BlinkPhase b) {
    return a.cursorOn == b.cursorOn && a.charactersOn == b.charactersOn;
}

// The mode, the pointer and the colour registers are as presented.
bool SameBesidesMemory(const Shown& s, const Pc& state) {
    if (state.bios.mode != s.mode) return false;
    const bool pointer = PointerShown(state);
    if (pointer != s.pointerShown) return false;
    if (pointer && (state.mouse.row != s.pointerRow || state.mouse.column != s.pointerColumn))
        return false;
    return std::memcmp(state.dac.data(), s.dac.data(), s.dac.size()) == 0;
}

bool SameAsShown(const Shown& s, const Pc& state, BlinkPhase phase) {
    if (!SameBesidesMemory(s, state)) return false;
    if (s.mode == GraphicsMode)
        return std::memcmp(state.video.data(), s.frame.data(), FrameSize) == 0;
    if (std::memcmp(state.text.data(), s.text.data(), ShownTextBytes) != 0) return false;
    if (state.bios.cursorRow != s.cursorRow || state.bios.cursorColumn != s.cursorColumn)
        return false;
    // Same text and cursor: which phases matter is as it was.
    return SamePhase(Visible(phase, s.cursorMatters, s.charactersMatter), s.phase);
}

void Remember(Shown& s, const Pc& state, BlinkPhase phase) {
    s.mode = state.bios.mode;
    s.pointerShown = PointerShown(state);
    s.pointerRow = state.mouse.row;
    s.pointerColumn = state.mouse.column;
    std::memcpy(s.dac.data(), state.dac.data(), s.dac.size());
    if (s.mode == GraphicsMode) {
        std::memcpy(s.frame.data(), state.video.data(), FrameSize);
        s.cursorMatters = false;
        s.charactersMatter = false;
    } else {
        std::memcpy(s.text.data(), state.text.data(), ShownTextBytes);
        s.cursorRow = state.bios.cursorRow;
        s.cursorColumn = state.bios.cursorColumn;
        s.cursorMatters = CursorOnScreen(state);
        s.charactersMatter = AnyBlinkingCharacter(state);
    }
    s.phase = Visible(phase, s.cursorMatters, s.charactersMatter);
}

// When a blink phase that the shown screen depends on next turns, to about a millisecond.
std::int64_t NextBlinkTurn(const Shown& s, std::int64_t now) {
    if (!s.cursorMatters && !s.charactersMatter) return Never;
    auto at = [&](std::int64_t t) {
        return Visible(BlinkPhaseAt(t), s.cursorMatters, s.charactersMatter);
    };
    const BlinkPhase start = at(now);
    std::int64_t before = now;
    std::int64_t after = now + BlinkProbeNs;
    while (SamePhase(at(after), start)) {
        before = after;
        after += BlinkProbeNs;
        if (after - now > 10 * BlinkProbeNs) return after; // cannot happen at 70 Hz; look then
    }
    while (after - before > NsPerMs) {
        const std::int64_t middle = before + (after - before) / 2;
        if (SamePhase(at(middle), start))
            before = middle;
        else
            after = middle;
    }
    return after;
}

} // namespace

bool LookDue(const Looks& looks, std::int64_t now) {
    if (now < looks.nextLook) return false;
    return looks.mayHaveChanged || looks.forcePresent || now >= looks.nextBlink;
}

bool NeedsPresenting(const Looks& looks, const Pc& state, BlinkPhase phase) {
    return looks.forcePresent || !SameAsShown(looks.shown, state, phase);
}

void FramePresented(Looks& looks, const Pc& state, BlinkPhase phase) {
    Remember(looks.shown, state, phase);
    looks.forcePresent = false;
}

void LookTaken(Looks& looks, std::int64_t now, bool presented) {
    if (presented) {
        looks.lastPresent = now;
        looks.stillLooks = 0;
    } else if (looks.stillLooks < StillLooksBeforeSlowing) {
        ++looks.stillLooks;
    }
    looks.mayHaveChanged = false;
    looks.lastLook = now;
    // A screen that stayed still is looked at less often (a look reads all of its memory); the
    // first change after it shows at most StillLookFrames frames late, input brings the looks
    // back at once.
    looks.nextLook =
        now + looks.frameNs * (looks.stillLooks >= StillLooksBeforeSlowing ? StillLookFrames : 1);
    looks.nextBlink = NextBlinkTurn(looks.shown, now);
}

std::int64_t NextLookDue(const Looks& looks) {
    if (looks.mayHaveChanged || looks.forcePresent) return looks.nextLook;
    return looks.nextBlink == Never ? Never : std::max(looks.nextBlink, looks.nextLook);
}

void InputCame(Looks& looks) {
    looks.mayHaveChanged = true;
    looks.stillLooks = 0;
    looks.nextLook = std::min(looks.nextLook, looks.lastLook + looks.frameNs);
}

bool FrameChangeSinceShown(const Shown& shown, const Pc& state, Rect& changed) {
    if (shown.mode != GraphicsMode || !SameBesidesMemory(shown, state)) return false;
    const bool pointer = PointerShown(state);
    const auto row = [](const auto& frame, int y) {
        return frame.data() + static_cast<std::size_t>(y) * FrameWidth;
    };
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < FrameHeight; ++y) {
        if (std::memcmp(row(state.video, y), row(shown.frame, y), FrameWidth) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    changed = Rect{};
    if (top < 0) return true;
    int left = FrameWidth;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* a = row(state.video, y);
        const std::uint8_t* b = row(shown.frame, y);
        for (int x = 0; x < left; ++x) {
            if (a[x] != b[x]) left = x;
        }
        for (int x = FrameWidth - 1; x > right; --x) {
            if (a[x] != b[x]) right = x;
        }
    }
    // The pointer is drawn over the frame: a change beneath it is rendered with it, whole.
    if (pointer) {
        const int pointerLeft = state.mouse.column / 2;
        const int pointerTop = state.mouse.row;
        if (left < pointerLeft + PointerSide && right >= pointerLeft &&
            top < pointerTop + PointerSide && bottom >= pointerTop)
            return false;
    }
    changed = Rect{left, top, right - left + 1, bottom - top + 1};
    return true;
}

bool GlRendererDrawsOnCpu(std::string_view name) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const auto contains = [&](std::string_view word) {
        return std::search(name.begin(), name.end(), word.begin(), word.end(),
                           [&](char a, char b) { return lower(a) == b; }) != name.end();
    };
    return contains("llvmpipe") || contains("softpipe") || contains("swrast") ||
           contains("software");
}

Rect ChangedArea(const Picture& now, const Picture& before) {
    const auto width = static_cast<std::size_t>(now.width);
    const auto row = [&](const Picture& p, int y) {
        return p.pixels.data() + static_cast<std::size_t>(y) * width;
    };
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < now.height; ++y) {
        if (std::memcmp(row(now, y), row(before, y), width * sizeof(std::uint32_t)) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
    }
    if (top < 0) return Rect{};
    int left = now.width;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint32_t* a = row(now, y);
        const std::uint32_t* b = row(before, y);
        for (int x = 0; x < left; ++x) {
            if (a[x] != b[x]) left = x;
        }
        for (int x = now.width - 1; x > right; --x) {
            if (a[x] != b[x]) right = x;
        }
    }
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

} // namespace platform
