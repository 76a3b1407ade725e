#include "sound/playback.h"

namespace sound {

bool SongPlaying = false;

void ShutDownSound() {
    // No sound system is started yet in this build, so there is nothing to stop or close.
    SongPlaying = false;
}

} // namespace sound
