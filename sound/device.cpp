/*
 * Brings sound up in order; a failed detection or start exits before ActiveDevice is set.
 */
#include "sound/device.h"

#include "platform/sound.h"
#include "sound/playback.h"
#include "sound/system.h"

namespace sound {

void InitSoundDevice() {
    SetSoundDefaults();
    DetectSoundCard();
    StartSoundSystem();
    ActiveDevice = platform::CurrentDevice();
}

} // namespace sound
