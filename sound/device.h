// Which sound device plays, and how: detected, or (with /MC) chosen by hand.
#pragma once

namespace sound {

void InitSoundDevice();

} // namespace sound
