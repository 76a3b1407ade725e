// The program's playback layer over the sound system.
#pragma once

namespace sound {

// A module is playing.
extern bool SongPlaying;

// Stops the song if one plays, then closes the sound system; does nothing when the sound
// system was never started or is closed already.
void ShutDownSound();

} // namespace sound
