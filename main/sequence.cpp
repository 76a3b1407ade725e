/*
 * Runs the program from its text set-up to its exit. Run keeps a fixed order: machine checks,
 * archive directory, sound device, then the tune, which is extracted to the temporary file the
 * player is started on. InputPending is what cuts the tune short, and Run itself ends through
 * platform::Exit or Fail.
 */
#include "main/sequence.h"

#include "archive/archive.h"
#include "main/checks.h"
#include "main/fail.h"
#include "platform/pc.h"
#include "platform/sound.h"
#include "sound/device.h"
#include "sound/playback.h"
#include "textui/textui.h"

namespace program {

bool MouseMode = false;
MouseStateRecord MouseState;
std::uint8_t CurrentSong = 0;

bool InputPending() {
    if (MouseMode) platform::MousePoll(MouseState.buttons, MouseState.column, MouseState.row);
    // The mask 3 takes either low button bit; 4 alone is ignored.
    if ((MouseState.buttons & 3) != 0 || textui::KeyWaiting()) {
        textui::FlushKeyboard();
        return true;
    }
    return false;
}

// Until the intro's pictures come in front of it, the intro tune plays a few seconds on its
// own: any key or button cuts it short.
void PlayIntroTune() {
    archive::ExtractEntry(archive::IntroTune);
    sound::StartSong(archive::TempFileName);
    // Input is tested before each 20 ms wait, so a waiting key skips even the first.
    for (int step = 0; step < IntroTuneSteps && !InputPending(); ++step) textui::DelayMs(20);
    sound::FadeSongVolume(20);
    sound::StopSong();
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

    // Lower case counts too, since ParameterIs compares in upper case.
    if (ParameterIs(1, "/KB") || ParameterIs(2, "/KB")) MouseMode = false;

    archive::ReadArchiveDirectory();

    sound::InitSoundDevice();
    if (platform::SoundSettings.DeviceNumber == platform::SilentDevice) Fail(9);

    PlayIntroTune();

    sound::ShutDownSound();
    archive::CleanUpTempFile();
    platform::Exit(0);
}

} // namespace program
