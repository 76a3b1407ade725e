// When the window's backend looks at the machine and whether a look presents a frame, on
// hand-made machine states and a clock the test moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/output/presentation.h"

namespace {

using namespace platform;

constexpr std::int64_t Ms = 1'000'000;
// The VGA's blinks: the cursor turns every 8 frames at 70 Hz, blinking characters every 16.
constexpr std::int64_t CursorTurnNs = 114'285'715;
constexpr std::int64_t CharacterTurnNs = 228'571'429;

// Nothing blinks: the cursor is off the screen unless a test places it.
std::unique_ptr<Pc> Machine(std::uint8_t mode) {
    auto state = std::make_unique<Pc>();
    state->bios.mode = mode;
    state->bios.cursorRow = TextRows;
    return state;
}

// A look at `now` as the backend takes it, the frame presented when one is needed; whether it was.
bool LookAt(Looks& looks, const Pc& state, std::int64_t now) {
    const BlinkPhase phase = BlinkPhaseAt(now);
    const bool present = NeedsPresenting(looks, state, phase);
    if (present) FramePresented(looks, state, phase);
    LookTaken(looks, now, present);
    return present;
}

TEST(Presentation, AnUnchangedFramePresentsNothing) {
    const auto state = Machine(GraphicsMode);
    Looks looks;
    ASSERT_TRUE(LookDue(looks, 0));
    EXPECT_TRUE(LookAt(looks, *state, 0)) << "nothing was shown yet";
    looks.mayHaveChanged = true; // the program ran, and changed nothing
    ASSERT_TRUE(LookDue(looks, looks.frameNs));
    EXPECT_FALSE(LookAt(looks, *state, looks.frameNs));
    // Until the program runs or input comes, there is nothing to look at.
    EXPECT_EQ(NextLookDue(looks), Never);
    EXPECT_FALSE(LookDue(looks, 10 * looks.frameNs));
}

TEST(Presentation, TheWindowGetsAFrameWhenItAsksThoughNothingChanged) {
    const auto state = Machine(TextMode);
    Looks looks;
    LookAt(looks, *state, 0);
    looks.forcePresent = true; // exposed, resized, its texture lost
    EXPECT_EQ(NextLookDue(looks), looks.frameNs);
    EXPECT_TRUE(LookAt(looks, *state, looks.frameNs));
    EXPECT_FALSE(looks.forcePresent);
}

TEST(Presentation, AChangeToWhatTheScreenShowsIsPresentedAndNothingElseIs) {
    using Change = void (*)(Pc&);
    struct Case {
        const char* what;
        std::uint8_t mode;
        Change before; // the state the first frame shows
        Change change;
        bool presents;
    };
    const Change nothing = [](Pc&) {};
    const Change pointerShown = [](Pc& s) { s.mouse.showCount = 0; };
    const Case cases[] = {
        {"a pixel", GraphicsMode, nothing, [](Pc& s) { s.video[123] = 5; }, true},
        {"a colour register", GraphicsMode, nothing, [](Pc& s) { s.dac[30] = 63; }, true},
        {"video memory past the frame", GraphicsMode, nothing,
         [](Pc& s) { s.video[FrameSize + 10] = 1; }, false},
        {"the mode", TextMode, nothing, [](Pc& s) { s.bios.mode = GraphicsMode; }, true},
        {"a character", TextMode, nothing, [](Pc& s) { s.text[2 * 160] = 'A'; }, true},
        {"text memory past the screen", TextMode, nothing,
         [](Pc& s) { s.text[TextRows * 160 + 4] = 'A'; }, false},
        {"the cursor onto the screen", TextMode, nothing, [](Pc& s) { s.bios.cursorRow = 3; },
         true},
        {"the pointer shown", GraphicsMode, nothing, pointerShown, true},
        {"a hidden pointer moved", GraphicsMode, nothing, [](Pc& s) { s.mouse.row = 5; }, false},
        {"a shown pointer moved", GraphicsMode, pointerShown, [](Pc& s) { s.mouse.column = 200; },
         true},
        {"a shown pointer moved over text", TextMode, pointerShown,
         [](Pc& s) { s.mouse.row = 150; }, true},
    };
    for (const Case& c : cases) {
        const auto state = Machine(c.mode);
        c.before(*state);
        Looks looks;
        LookAt(looks, *state, 0);
        c.change(*state);
        looks.mayHaveChanged = true;
        EXPECT_EQ(LookAt(looks, *state, looks.frameNs), c.presents) << c.what;
    }
}

TEST(Presentation, ABlinkingCursorAsksForALookWhenItTurns) {
    const auto state = Machine(TextMode);
    state->bios.cursorRow = 2;
    Looks looks;
    LookAt(looks, *state, 0);
    const std::int64_t due = NextLookDue(looks);
    EXPECT_GE(due, CursorTurnNs);
    EXPECT_LE(due, CursorTurnNs + Ms);
    EXPECT_FALSE(LookDue(looks, due - 2 * Ms));
    ASSERT_TRUE(LookDue(looks, due));
    EXPECT_TRUE(LookAt(looks, *state, due)) << "the cursor went out";
}

TEST(Presentation, OnlyABlinkTheScreenShowsAsksForALook) {
    using Change = void (*)(Pc&);
    struct Case {
        const char* what;
        std::uint8_t mode;
        Change set;
        std::int64_t turn; // the first look the blink asks for, or Never
    };
    const Case cases[] = {
        {"the cursor on the screen", TextMode, [](Pc& s) { s.bios.cursorRow = 24; }, CursorTurnNs},
        {"a blinking character", TextMode, [](Pc& s) { s.text[81] = 0x8F; }, CharacterTurnNs},
        {"the cursor off the screen", TextMode, [](Pc&) {}, Never},
        {"a blink attribute past the screen", TextMode,
         [](Pc& s) { s.text[TextRows * 160 + 1] = 0x8F; }, Never},
        {"graphics", GraphicsMode, [](Pc& s) { s.text[81] = 0x8F; }, Never},
    };
    for (const Case& c : cases) {
        const auto state = Machine(c.mode);
        c.set(*state);
        Looks looks;
        LookAt(looks, *state, 0);
        const std::int64_t due = NextLookDue(looks);
        if (c.turn == Never) {
            EXPECT_EQ(due, Never) << c.what;
            continue;
        }
        EXPECT_GE(due, c.turn) << c.what;
        EXPECT_LE(due, c.turn + Ms) << c.what;
    }
}

TEST(Presentation, AStillScreenIsLookedAtEveryThirdFrameUntilInputComes) {
    const auto state = Machine(GraphicsMode);
    Looks looks;
    LookAt(looks, *state, 0);
    std::vector<std::int64_t> gaps;
    std::int64_t last = 0;
    for (int i = 0; i < 10; ++i) {
        looks.mayHaveChanged = true; // the program keeps running, its screen still
        const std::int64_t next = NextLookDue(looks);
        ASSERT_FALSE(LookAt(looks, *state, next));
        gaps.push_back(next - last);
        last = next;
    }
    const std::int64_t f = looks.frameNs;
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{f, f, f, f, f, f, f, f, 3 * f, 3 * f}));
    InputCame(looks);
    EXPECT_EQ(NextLookDue(looks), last + f);
    state->video[0] = 9;
    EXPECT_TRUE(LookAt(looks, *state, last + f));
    looks.mayHaveChanged = true;
    EXPECT_EQ(NextLookDue(looks), last + 2 * f) << "every frame again";
}

// A graphics frame whose pixels alone changed: the rectangle found and rendered again into the
// picture presented before gives what a whole render gives; any other change is rendered whole.
TEST(Presentation, AFrameChangeAloneIsRenderedInItsRectangleOnly) {
    struct Change {
        const char* what;
        std::vector<std::pair<int, int>> pixels; // (x, y) written with a new colour index
        bool pointer = false;                    // shown at (100, 50) in both frames
        bool movePointer = false;
        bool changeColour = false;
        bool found = true;
        Rect rect;
    };
    const Change changes[] = {
        {"nothing", {}, false, false, false, true, Rect{}},
        {"one pixel", {{7, 9}}, false, false, false, true, Rect{7, 9, 1, 1}},
        {"corners", {{0, 0}, {319, 199}}, false, false, false, true, Rect{0, 0, 320, 200}},
        {"a meter and the bar", {{230, 150}, {231, 170}, {250, 120}}, false, false, false, true,
         Rect{230, 120, 21, 51}},
        {"beside the pointer", {{130, 50}}, true, false, false, true, Rect{130, 50, 1, 1}},
        {"under the pointer", {{105, 55}}, true, false, false, false, Rect{}},
        {"the pointer moved", {}, true, true, false, false, Rect{}},
        {"a colour register", {{7, 9}}, false, false, true, false, Rect{}},
    };
    for (const Change& c : changes) {
        auto state = Machine(GraphicsMode);
        for (std::size_t i = 0; i < FrameSize; ++i)
            state->video[i] = static_cast<std::uint8_t>(i * 7 % 251);
        for (std::size_t i = 0; i < state->dac.size(); ++i)
            state->dac[i] = static_cast<std::uint8_t>(i % 64);
        state->mouse.present = true;
        state->mouse.showCount = c.pointer ? 0 : -1;
        state->mouse.column = 200;
        state->mouse.row = 50;
        Looks looks;
        FramePresented(looks, *state, BlinkPhase{});
        Picture picture;
        RenderScreen(*state, BlinkPhase{}, picture);

        for (const auto& [x, y] : c.pixels)
            state->video[static_cast<std::size_t>(y) * FrameWidth + x] ^= 0x55;
        if (c.movePointer) state->mouse.column = 202;
        if (c.changeColour) state->dac[3] ^= 1;
        Rect rect{-1, -1, -1, -1};
        ASSERT_EQ(FrameChangeSinceShown(looks.shown, *state, rect), c.found) << c.what;
        if (!c.found) continue;
        EXPECT_EQ(rect.x, c.rect.x) << c.what;
        EXPECT_EQ(rect.y, c.rect.y) << c.what;
        EXPECT_EQ(rect.width, c.rect.width) << c.what;
        EXPECT_EQ(rect.height, c.rect.height) << c.what;
        RenderGraphicsArea(*state, rect, picture);
        Picture whole;
        RenderScreen(*state, BlinkPhase{}, whole);
        EXPECT_TRUE(picture.pixels == whole.pixels) << c.what;
    }
    // A text screen, or a mode change, is rendered whole.
    auto text = Machine(TextMode);
    Looks looks;
    FramePresented(looks, *text, BlinkPhase{});
    Rect rect;
    EXPECT_FALSE(FrameChangeSinceShown(looks.shown, *text, rect));
    text->bios.mode = GraphicsMode;
    EXPECT_FALSE(FrameChangeSinceShown(looks.shown, *text, rect));
}

// The GL_RENDERER strings drivers give: those that rasterise on the CPU present through the
// window's surface, any GPU's through the renderer.
TEST(Presentation, AGlDriverThatDrawsOnTheCpuIsKnownByItsRendererName) {
    const struct {
        const char* name;
        bool onCpu;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 (swrast)", true},
        {"Software Rasterizer", true},
        {"LLVMPIPE", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GlRendererDrawsOnCpu(c.name), c.onCpu) << c.name;
}

} // namespace
