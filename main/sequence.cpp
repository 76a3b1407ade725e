#include "main/sequence.h"

#include "archive/archive.h"
#include "main/checks.h"
#include "platform/pc.h"
#include "sound/playback.h"
#include "textui/textui.h"

namespace program {

bool MouseMode = false;
MouseStateRecord MouseState;
std::uint8_t CurrentSong = 0;

bool InputPending() {
    if (MouseMode) platform::MousePoll(MouseState.buttons, MouseState.column, MouseState.row);
    if ((MouseState.buttons & 3) != 0 || textui::KeyWaiting()) {
        textui::FlushKeyboard();
        return true;
    }
    return false;
}

bool ParameterIs(int index, const std::string& switchText) {
    return platform::ParamCount() >= index &&
           textui::UpperCaseText(platform::ParamStr(index)) == switchText;
}

[[noreturn]] void Run() {
    textui::InitTextUi();
    MouseState = {};

    sound::SongPlaying = false;
    MouseMode = true;
    CurrentSong = 0;

    platform::ConsoleWrite(std::string("\r\n") + Banner + "\r\nPreparing... ");
    platform::ConsoleFlush();

    RunMachineChecks();

    if (ParameterIs(1, "/KB") || ParameterIs(2, "/KB")) MouseMode = false;

    archive::ReadArchiveDirectory();

    archive::CleanUpTempFile();
    platform::Exit(0);
}

} // namespace program
