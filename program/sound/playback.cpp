#include "program/sound/playback.h"

#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/main/fail.h"
#include "program/sound/system.h"
#include "program/textui/textui.h"

namespace sound {

// The calls below name this layer's own sound-system wrappers: the platform's functions of the
// same names would be found through the argument types as well.
PlaybackState playback;

void ResetPlayback() {
    playback = PlaybackState{};
}

void StartSong(const std::string& fileName) {
    if (playback.SongPlaying) return;
    if (sound::LoadSongModule(fileName, playback.CurrentModule) != 0) {
        // The module file is this run's and gone with the failure: the line names what it held.
        const std::string what =
            fileName == archive::reader.TempFileName && archive::reader.TempFileEntry != 0
                ? platform::OwnName() + ": cannot load " +
                      archive::EntryName(archive::reader.TempFileEntry)
                : "cannot load " + fileName;
        platform::Diagnostic(what + ": " + platform::ModuleLoadProblem());
        program::FailInGraphics(program::failure::ReadFailed);
    }
    // The fades divide by the global volume: a header outside 1 to 64 plays at full level.
    if (playback.CurrentModule.GlobalVolume == 0 || playback.CurrentModule.GlobalVolume > 64)
        playback.CurrentModule.GlobalVolume = 64;
    sound::StartModulePlayback(playback.CurrentModule);
    playback.SongPlaying = true;
}

void ApplySongVolume() {
    playback.ActiveDevice = platform::CurrentDevice();
    SetOutputVolume(playback.CurrentModule.GlobalVolume);
}

void FadeSongVolume(std::uint8_t stepDelayMs) {
    if (!playback.SongPlaying) return;
    for (int level = playback.CurrentModule.GlobalVolume; level >= 0; --level) {
        SetOutputVolume(static_cast<std::uint8_t>(level));
        textui::DelayMs(stepDelayMs);
    }
}

void StopSong() {
    sound::StopModulePlayback(playback.CurrentModule);
    playback.SongPlaying = false;
    sound::ReleaseModule(playback.CurrentModule);
}

void ShutDownSound() {
    if (playback.SongPlaying) StopSong();
    ShutSoundSystem();
}

void SetOutputVolume(std::uint8_t level) {
    if (playback.ActiveDevice >= 0) platform::SetOutputVolume(level);
}

} // namespace sound
