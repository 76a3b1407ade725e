// Fatal errors: every failure the program detects ends it with a numbered message and that
// number as exit status. The one header of main/ that the folders below it include: the codes
// and the two ways to end with one, nothing else (the messages are in main/messages.h, the
// sound system's own failure path in sound/system.h).
#pragma once

#include <cstdint>

namespace program {

// The codes, one per message (ErrorMessage in fail.cpp holds their texts; 13 has none).
namespace failure {
constexpr std::uint8_t NoVga = 1;                // no VGA adapter
constexpr std::uint8_t NoMouse = 2;              // keyboard only refused without a mouse driver
constexpr std::uint8_t DiskSpace = 3;            // too little free space on the drive
constexpr std::uint8_t SlowDisk = 4;             // the disk test took too long
constexpr std::uint8_t OldCpu = 5;               // below a 386
constexpr std::uint8_t NoEmsManager = 6;         // no expanded memory manager
constexpr std::uint8_t ConventionalMemory = 7;   // too little conventional memory
constexpr std::uint8_t TotalMemory = 8;          // too little memory in all
constexpr std::uint8_t NoSoundCard = 9;          // no sound device, or the silent one
constexpr std::uint8_t Aborted = 10;             // Esc in a dialog
constexpr std::uint8_t OldDos = 11;              // below MS-DOS 5.0
constexpr std::uint8_t NoGraphicsMode = 12;      // mode 13h did not come on
constexpr std::uint8_t SoundDeviceNotFound = 14; // the chosen sound device is missing
constexpr std::uint8_t ReadFailed = 15;          // a file could not be read
constexpr std::uint8_t OpenFailed = 16;          // a file could not be opened
constexpr std::uint8_t ArchiveDamaged = 17;      // the archive (the "overlay") is damaged
constexpr std::uint8_t CreateFailed = 18;        // a file could not be created
constexpr std::uint8_t WriteFailed = 19;         // a file could not be written
constexpr std::uint8_t DeleteFailed = 20;        // a temporary file could not be deleted
constexpr std::uint8_t InWindows = 21;           // running in a Windows DOS box
constexpr std::uint8_t WindowsFaked = 22;        // Windows hiding itself
} // namespace failure

[[noreturn]] void Fail(std::uint8_t code);
[[noreturn]] void FailInGraphics(std::uint8_t code);

} // namespace program
