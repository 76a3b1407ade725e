// The program's playback layer: one tune at a time, from the temporary module file, started,
// faded and stopped from the program's one thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sound.h"

namespace sound {

struct PlaybackState {
    // A module is loaded and playing.
    bool SongPlaying = false;
    // The playing tune's facts; meaningful while SongPlaying.
    platform::LoadedModule CurrentModule;
    // The device the sound system uses (-1 before it started); its output level is the only
    // volume control the program uses.
    int ActiveDevice = -1;
};
extern PlaybackState playback;

// The record as at load time.
void ResetPlayback();

void StartSong(const std::string& fileName);
void ApplySongVolume();
void FadeSongVolume(std::uint8_t stepDelayMs);
void StopSong();
// Stops the song if one plays, then closes the sound system; harmless before the start and
// when called again.
void ShutDownSound();

// The device's output level, 0 to 64.
void SetOutputVolume(std::uint8_t level);

} // namespace sound
