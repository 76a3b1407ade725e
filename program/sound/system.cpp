/*
 * Wraps the platform's sound calls so that callers need not test results. Detecting, starting,
 * stopping and releasing pass their result through Check, which returns on success and otherwise
 * shuts the sound system down, prints a message and exits. Loading a module hands its error back
 * instead. InitSoundDevice relies on the order of defaults, detection and start, with hand-made
 * choices stored between the last two.
 */
#include "program/sound/system.h"

#include "platform/pc.h"

namespace sound {

namespace {

// clang-format off
constexpr const char* SoundErrorMessages[] = {
    "OK",                                  // 0
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",                   // 5
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",     // 10
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",                 // 15
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",      // 20
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",                       // 25
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",                        // 30
    "Unable to write file",
    "Unable to lock Virtual DMA buffer",
    "Unable to use Virtual DMA Services",
    "Invalid Virtual DMA Service version",
    "DPMI failure",                        // 35
    "Invalid segment descriptor",
    "Out of system resources",
};
// clang-format on

[[noreturn]] void EndSoundFailure(const char* prefix, std::uint16_t code) {
    // The mode changes before the write, so the message goes to the text screen and not into
    // whatever mode was showing.
    platform::SetMode(platform::TextMode);
    platform::ConsoleWrite(std::string(prefix) + SoundErrorMessage(code) + "\r\n");
    platform::Exit(SoundFailureStatus);
}

// The sound system shuts itself down before it reports.
void Check(int error) {
    if (error == platform::SoundOk) return;
    // A failing shutdown takes over the report: its own code is printed and the first error is
    // dropped.
    if (const int shut = platform::ShutSoundSystem(); shut != platform::SoundOk)
        SoundShutdownFailure(static_cast<std::uint16_t>(shut));
    SoundSystemFailure(static_cast<std::uint16_t>(error));
}

} // namespace

std::string SoundErrorMessage(std::uint16_t code) {
    // Codes 0 to 37 index the table directly; 38, or a negative error cast to 65535, yields entry
    // 1.
    if (code < std::size(SoundErrorMessages)) return SoundErrorMessages[code];
    return SoundErrorMessages[1];
}

[[noreturn]] void SoundSystemFailure(std::uint16_t code) {
    EndSoundFailure("MIDAS Error: ", code);
}

[[noreturn]] void SoundShutdownFailure(std::uint16_t code) {
    EndSoundFailure("FATAL MIDAS uninitialization failure: ", code);
}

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
    // Unchecked, so that StartSong can name the file and end the program its own way; a caller
    // must test for nonzero.
    return platform::LoadSongModule(fileName, module);
}

void StartModulePlayback(const LoadedModule& module) {
    Check(platform::StartModulePlayback(module));
}

PlayInfo QueryPlayerStatus() {
    return platform::QueryPlayerStatus();
}

void StopModulePlayback(const LoadedModule& module) {
    // StopSong stops before it releases; a failure here ends the program, so the release is never
    // reached.
    Check(platform::StopModulePlayback(module));
}

void ReleaseModule(LoadedModule& module) {
    Check(platform::ReleaseModule(module));
}

void ShutSoundSystem() {
    // Not passed through Check, which would answer a failed shutdown by shutting down a second
    // time.
    if (const int error = platform::ShutSoundSystem(); error != platform::SoundOk)
        SoundShutdownFailure(static_cast<std::uint16_t>(error));
}

} // namespace sound
