#include "program/sound/playback.h"

#include "program/archive/archive.h"
#include "program/main/fail.h"
#include "platform/pc.h"
#include "program/sound/system.h"
#include "program/textui/textui.h"

namespace sound {

// The calls below name this layer's own sound-system wrappers: the platform's functions of the
// same names would be found through the argument types as well.
bool SongPlaying = false;
platform::LoadedModule CurrentModule;
int ActiveDevice = -1;

void ResetPlayback() {
    SongPlaying = false;
    CurrentModule = {};
    ActiveDevice = -1;
}

void StartSong(const std::string& fileName) {
    if (SongPlaying) return;
    if (sound::LoadSongModule(fileName, CurrentModule) != 0) {
        // The module file is this run's and gone with the failure: the line names what it held.
        const std::string what = fileName == archive::TempFileName && archive::TempFileEntry != 0
                                     ? platform::OwnName() + ": cannot load " +
                                           archive::EntryName(archive::TempFileEntry)
                                     : "cannot load " + fileName;
        platform::Diagnostic(what + ": " + platform::ModuleLoadProblem());
        program::FailInGraphics(program::failure::ReadFailed);
    }
    // The fades divide by the global volume: a header outside 1 to 64 plays at full level.
    if (CurrentModule.GlobalVolume == 0 || CurrentModule.GlobalVolume > 64)
        CurrentModule.GlobalVolume = 64;
    sound::StartModulePlayback(CurrentModule);
    SongPlaying = true;
}

void ApplySongVolume() {
    ActiveDevice = platform::CurrentDevice();
    SetOutputVolume(CurrentModule.GlobalVolume);
}

void FadeSongVolume(std::uint8_t stepDelayMs) {
    if (!SongPlaying) return;
    for (int level = CurrentModule.GlobalVolume; level >= 0; --level) {
        SetOutputVolume(static_cast<std::uint8_t>(level));
        textui::DelayMs(stepDelayMs);
    }
}

void StopSong() {
    sound::StopModulePlayback(CurrentModule);
    SongPlaying = false;
    sound::ReleaseModule(CurrentModule);
}

void ShutDownSound() {
    if (SongPlaying) StopSong();
    ShutSoundSystem();
}

void SetOutputVolume(std::uint8_t level) {
    if (ActiveDevice >= 0) platform::SetOutputVolume(level);
}

} // namespace sound
