// The program's state: every mutable global under program/, each set away from its value at load
// time, and the tests' reset (one call per module that owns any) puts every one of them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program/archive/archive.h"
#include "program/screen/end.h"
#include "program/screen/intro.h"
#include "program/screen/menu.h"
#include "program/screen/vga.h"
#include "program/sound/playback.h"
#include "tests/harness.h"
#include "program/textui/dialog.h"
#include "program/textui/input.h"
#include "program/textui/windows.h"

namespace {

// One global of the program: how to move it off its value at load time, and whether it holds
// that value.
struct Global {
    std::string name;
    std::function<void()> disturb;
    std::function<bool()> atLoadTime;
};

// A global of a copyable type whose value at load time is `initial`.
template <typename T>
Global Plain(std::string name, T& variable, T initial, T other) {
    return {std::move(name), [&variable, other] { variable = other; },
            [&variable, initial] { return variable == initial; }};
}

template <typename T, std::size_t N>
bool AllZero(const std::array<T, N>& values) {
    return std::all_of(values.begin(), values.end(), [](const T& v) { return v == T{}; });
}

std::uint8_t SomeBlock[16];

// Every mutable global under program/, by module; a new one belongs here and in its module's
// reset.
std::vector<Global> ProgramGlobals() {
    return {
        // archive/archive
        Plain<std::uint32_t>("archive::ArchiveBase", archive::ArchiveBase, 0, 1234),
        Plain<std::uint8_t>("archive::EntryCount", archive::EntryCount, 0, 26),
        {"archive::ArchiveDirectory",
         [] {
             archive::ArchiveDirectory[3] = {10, 20};
         },
         [] {
             return std::all_of(
                 archive::ArchiveDirectory.begin(), archive::ArchiveDirectory.end(),
                 [](const archive::ArchiveEntry& e) { return e.offset == 0 && e.size == 0; });
         }},
        Plain<std::uint8_t*>("archive::WorkBuffer", archive::WorkBuffer, nullptr, SomeBlock),
        {"archive::SongStrips",
         [] { archive::SongStrips = std::make_unique<std::uint8_t[]>(archive::SongStripsSize); },
         [] { return archive::SongStrips == nullptr; }},
        Plain<std::string>("archive::TempFileName", archive::TempFileName, "", "kelvadra.tmp"),
        // screen/vga
        {"screen::Palette",
         [] { screen::Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize); },
         [] { return screen::Palette == nullptr; }},
        {"screen::HighlightMap", [] { screen::HighlightMap[7] = 9; },
         [] { return AllZero(screen::HighlightMap); }},
        // screen/intro
        Plain("screen::PicturesShown", screen::PicturesShown, 0, 5),
        // screen/menu
        Plain<std::uint8_t>("screen::CurrentSong", screen::CurrentSong, 0, 4),
        Plain<std::uint8_t>("screen::MenuCursor", screen::MenuCursor, 0, 3),
        {"screen::ItemBackup", [] { screen::ItemBackup[2][5] = 77; },
         [] {
             return std::all_of(screen::ItemBackup.begin(), screen::ItemBackup.end(),
                                [](const auto& row) { return AllZero(row); });
         }},
        // screen/end
        {"screen::ScrollerLines", [] { screen::ScrollerLines.resize(3); },
         [] { return screen::ScrollerLines.empty(); }},
        // sound/playback
        Plain("sound::SongPlaying", sound::SongPlaying, false, true),
        {"sound::CurrentModule",
         [] { sound::CurrentModule = {.handle = 2, .SongLength = 9, .GlobalVolume = 48}; },
         [] {
             const platform::LoadedModule& m = sound::CurrentModule;
             return m.handle == 0 && m.SongLength == 0 && m.GlobalVolume == 0;
         }},
        Plain("sound::ActiveDevice", sound::ActiveDevice, -1, 2),
        // textui/input
        Plain("textui::MouseMode", textui::MouseMode, false, true),
        {"textui::MouseState", [] { textui::MouseState = {.row = 8, .column = 16, .buttons = 1}; },
         [] {
             const textui::MouseStateRecord& m = textui::MouseState;
             return m.row == 0 && m.column == 0 && m.buttons == 0;
         }},
        // textui/windows
        {"textui::SavedAreaStack",
         [] {
             textui::SavedAreaStack[1].block =
                 std::make_unique<std::uint8_t[]>(textui::SavedAreaSize);
             textui::SavedAreaStack[1].size = textui::SavedAreaSize;
         },
         [] {
             return std::all_of(
                 textui::SavedAreaStack.begin(), textui::SavedAreaStack.end(),
                 [](const textui::SavedAreaEntry& e) { return e.block == nullptr && e.size == 0; });
         }},
        Plain<std::uint16_t>("textui::WindowDepth", textui::WindowDepth, 0, 1),
        // textui/dialog
        {"textui::ChoiceItems", [] { textui::ChoiceItems[2] = "No"; },
         [] {
             return std::all_of(textui::ChoiceItems.begin(), textui::ChoiceItems.end(),
                                [](const std::string& item) { return item.empty(); });
         }},
        Plain<std::uint8_t>("textui::DialogChoice", textui::DialogChoice, 0, 2),
    };
}

TEST(ProgramState, TheResetPutsEveryGlobalBackToItsValueAtLoadTime) {
    const std::vector<Global> globals = ProgramGlobals();
    for (const Global& global : globals) {
        global.disturb();
        ASSERT_FALSE(global.atLoadTime()) << global.name << ": the test moves it off its value";
    }
    testing_support::ResetProgramState();
    for (const Global& global : globals)
        EXPECT_TRUE(global.atLoadTime()) << global.name << " is not reset";
}

} // namespace
