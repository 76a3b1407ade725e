#include "sound/system.h"

#include "main/fail.h"

namespace sound {

namespace {

// The sound system shuts itself down before it reports.
void Check(int error) {
    if (error == platform::SoundOk) return;
    if (const int shut = platform::ShutSoundSystem(); shut != platform::SoundOk)
        program::SoundShutdownFailure(static_cast<std::uint16_t>(shut));
    program::SoundSystemFailure(static_cast<std::uint16_t>(error));
}

} // namespace

void SetSoundDefaults() {
    platform::SetSoundDefaults();
}
void DetectSoundCard() {
    Check(platform::DetectSoundCard());
}
void StartSoundSystem() {
    Check(platform::StartSoundSystem());
}

int LoadSongModule(const std::string& fileName, LoadedModule& module) {
    return platform::LoadSongModule(fileName, module);
}

void StartModulePlayback(const LoadedModule& module) {
    Check(platform::StartModulePlayback(module));
}

PlayInfo QueryPlayerStatus() {
    return platform::QueryPlayerStatus();
}

void StopModulePlayback(const LoadedModule& module) {
    Check(platform::StopModulePlayback(module));
}

void ReleaseModule(LoadedModule& module) {
    Check(platform::ReleaseModule(module));
}

void ShutSoundSystem() {
    if (const int error = platform::ShutSoundSystem(); error != platform::SoundOk)
        program::SoundShutdownFailure(static_cast<std::uint16_t>(error));
}

} // namespace sound
