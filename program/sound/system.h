// The sound system as the program uses it: every failure but a module's load takes the sound
// system's own failure path (shut down, text mode, its message) and never comes back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sound.h"

namespace sound {

using platform::LoadedModule;
using platform::PlayInfo;

// The sound system's failure path ends with this status: a failed run must not look like a
// successful one to whatever started it.
constexpr int SoundFailureStatus = 23;

// The sound system's message for its error code (an unknown code reads as undefined).
std::string SoundErrorMessage(std::uint16_t code);
// Entered by the sound system after it has shut itself down: text mode, its message, the exit.
[[noreturn]] void SoundSystemFailure(std::uint16_t code);
// Entered when shutting the sound system down fails.
[[noreturn]] void SoundShutdownFailure(std::uint16_t code);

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
