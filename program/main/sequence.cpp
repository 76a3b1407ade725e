/*
 * Runs the whole program once: checks, input mode, archive directory, sound, graphics mode, intro,
 * menu, end sequence and closing screen. Each phase prepares what later ones use, so the order
 * matters: the palette buffer made after the mode change serves until the end scroller, and the
 * song strips live just as long as the menu. A failure on the way leaves through Fail. MouseMode,
 * settled before the graphics start, decides how the menu is set up.
 */
#include "program/main/sequence.h"

#include <memory>

#include "platform/pc.h"
#include "platform/sound.h"
#include "program/archive/archive.h"
#include "program/main/checks.h"
#include "program/main/fail.h"
#include "program/screen/end.h"
#include "program/screen/intro.h"
#include "program/screen/menu.h"
#include "program/screen/vga.h"
#include "program/sound/device.h"
#include "program/sound/playback.h"
#include "program/textui/dialog.h"
#include "program/textui/input.h"
#include "program/textui/textui.h"

namespace program {

namespace {

// The keyboard-only question: "Yes" and "No" in a centred dialog.
constexpr std::uint8_t QuestionLeft = 15, QuestionWidth = 37, QuestionRows = 2;
constexpr std::uint8_t YesRow = 1, NoRow = 2;

} // namespace

void ChooseInputMode() {
    // The switch is looked at first, so /KB skips both the mouse reset and the question.
    if (textui::ParameterIs(1, "/KB") || textui::ParameterIs(2, "/KB")) {
        textui::input.MouseMode = false;
        return;
    }
    // MouseMode keeps the true that Run gave it.
    if (platform::MouseReset()) return;
    // The choice starts on "Yes" and is read back from the same field after the dialog. Rows count
    // from 1, so slot 0 of the items is not filled here.
    textui::dialog.DialogChoice = YesRow;
    textui::dialog.ChoiceItems[YesRow] = "Yes";
    textui::dialog.ChoiceItems[NoRow] = "No";
    textui::ChooseFromList(textui::CentredTop, QuestionLeft, QuestionWidth,
                           textui::DialogFrameAttribute, textui::DialogTitleAttribute,
                           textui::DialogItemAttribute, textui::DialogBarAttribute, QuestionRows,
                           "Do you want to use only keyboard?", textui::dialog.DialogChoice);
    if (textui::dialog.DialogChoice == textui::ChoiceCancelled) Fail(failure::Aborted);
    if (textui::dialog.DialogChoice == NoRow) Fail(failure::NoMouse);
    textui::input.MouseMode = false;
}

std::vector<std::string> IgnoredParameters(const std::vector<std::string>& parameters) {
    constexpr std::size_t SwitchPlaces = 2;
    std::vector<std::string> ignored;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::string upper = textui::UpperCaseText(parameters[i]);
        // Compared in upper case but returned as typed: "/kb", "x", "/MC" gives "x" and "/MC", the
        // last because it stands in third place.
        if (i >= SwitchPlaces || (upper != "/KB" && upper != "/MC"))
            ignored.push_back(parameters[i]);
    }
    return ignored;
}

[[noreturn]] void Run() {
    textui::InitTextUi();
    textui::input.MouseState = {};

    sound::playback.SongPlaying = false;
    textui::input.MouseMode = true;
    screen::menu.CurrentSong = 0;

    platform::ConsoleWrite(std::string("\r\n") + Banner + "\r\nPreparing... ");
    // Without a line end, the text needs the flush to be visible while the checks run.
    platform::ConsoleFlush();
    platform::ReachedStage("banner");

    RunMachineChecks();

    ChooseInputMode();

    archive::ReadArchiveDirectory();

    sound::InitSoundDevice();
    // A silent device counts as no sound card, even though the set-up itself has returned.
    if (platform::SoundSettings.DeviceNumber == platform::SilentDevice) Fail(failure::NoSoundCard);

    screen::SetVideoMode(platform::GraphicsMode);
    // The mode is read back to see whether the change took effect. Plain Fail will do, as the
    // graphics mode is not on.
    if (platform::pc.bios.mode != platform::GraphicsMode) Fail(failure::NoGraphicsMode);
    screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);

    screen::RunIntro();

    // Black before the picture is drawn, so that it appears through the fade-in and not piece by
    // piece.
    screen::SetBlackPalette();
    screen::ShowPicture(archive::MenuPicture);
    archive::LoadSongStrips();
    if (textui::input.MouseMode) platform::MouseShow();

    screen::BuildHighlightMap();
    screen::FadeIn(20, false);
    // Keys pressed during the fade must not act on the menu.
    textui::FlushKeyboard();
    if (!textui::input.MouseMode) {
        screen::menu.MenuCursor = 0;
        screen::HighlightItem(0);
    }
    platform::ReachedStage("menu");
    screen::RunSongMenu();

    if (sound::playback.SongPlaying) {
        screen::FadeOutWithMusic(20);
        sound::StopSong();
    } else {
        screen::FadeOut(20, false);
    }
    // The end scroller stops at any pending input, so a key left over from the menu would cut it
    // short.
    textui::FlushKeyboard();
    archive::FreeSongStrips();

    screen::RunEndSequence();

    sound::ShutDownSound();
    // The end tune played from the temporary file, so the file goes after the sound is down.
    archive::CleanUpTempFile();
    screen::vga.Palette.reset();
    // The closing screen is written as text cells and needs text mode first.
    screen::SetVideoMode(platform::TextMode);
    textui::SetCursor(1, 20);
    screen::ShowClosingScreen();
    platform::ReachedStage("closing");
    platform::Exit(0);
}

} // namespace program
