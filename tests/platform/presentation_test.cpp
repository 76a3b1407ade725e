// When the window's backend looks at the machine and whether a look presents a frame, on
// hand-made machine states and a clock the test moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/private/presentation.h"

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
