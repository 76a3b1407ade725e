// The sound system as the program uses it: every failure but a module's load takes the sound
// system's own failure path (shut down, text mode, its message) and never comes back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sound.h"

namespace sound {

using platform::LoadedModule;
using platform::PlayInfo;

void SetSoundDefaults();
void DetectSoundCard();
void StartSoundSystem();
// 0 and the module, or the sound system's error: the one failure it hands back.
int LoadSongModule(const std::string& fileName, LoadedModule& module);
void StartModulePlayback(const LoadedModule& module);
PlayInfo QueryPlayerStatus();
void StopModulePlayback(const LoadedModule& module);
void ReleaseModule(LoadedModule& module);
void ShutSoundSystem();

} // namespace sound
