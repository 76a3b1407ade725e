// The sound system: modules loaded and played by libxmp, mixed as the chosen sound card would be
// set up (its mixing rate, 8 or 16 bit, mono or stereo), and sent to the host's audio output.
// The audio callback stands for the card's timer interrupt: it renders and updates the play
// status under a short lock; the program reads that status through QueryPlayerStatus.
//
// Five devices, asked in this order by detection:
//   0 Gravis UltraSound    ULTRASND well formed and the host output opens
//   1 Pro Audio Spectrum   never detected (no ports to probe), may be chosen by hand
//   2 Windows Sound System never detected, may be chosen by hand
//   3 Sound Blaster        the host output opens; BLASTER gives port, IRQ, DMA, card type
//   4 No Sound             always; plays silently
//
// A BLASTER that cannot be read (a required field missing or not a number, an unknown type) is
// treated as none: a Sound Blaster 16 at 220h, IRQ 5, DMA 1, so that the desktop plays all the
// same. A card type narrows the device's mode mask: Sound Blasters before the Pro mix 8-bit mono,
// the Pro 8-bit stereo, the 16 everything; a Pro Audio Spectrum before the 16 8-bit.
//
// Errors are the sound system's codes (0 OK, 21 hardware failure, ...); the caller routes them
// to the failure path.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int SoundDeviceCount = 5;
constexpr int SilentDevice = 4;
constexpr int MaxPlayChannels = 32;

// Output mode bits, as in ModeMask.
constexpr std::uint16_t ModeMono = 1, ModeStereo = 2, Mode8Bit = 4, Mode16Bit = 8;

// Sound-system error codes the platform reports.
constexpr int SoundOk = 0;
constexpr int SoundUndefined = 1;
constexpr int SoundOutOfMemory = 2;
constexpr int SoundUnableToOpen = 13;
constexpr int SoundUnableToRead = 14;
constexpr int SoundInvalidModule = 15;
constexpr int SoundChannelsNotOpen = 20; // playback asked for before the start
constexpr int SoundHardwareFailure = 21;
constexpr int SoundInvalidArguments = 22;

struct SoundSettingsRecord {
    std::int16_t DeviceNumber = -1; // -1: detect
    std::int16_t Port = -1;         // -1 each: keep the device record's value
    std::int16_t Irq = -1;
    std::int16_t Dma = -1;
    std::int16_t CardType = -1;
    std::uint16_t MixRate = 44100; // Hz; unsigned, as 44100 does not fit a signed 16-bit value
    std::int16_t OutputMode = 0;   // 0: the device chooses its best mode
};

struct SoundDevice {
    std::string name; // the device's own name
    std::uint16_t Port = 0;
    std::uint8_t Irq = 0;
    std::uint8_t Dma = 0;
    std::uint16_t CardType = 1; // 1-based into CardNames
    std::uint16_t CardTypeCount = 1;
    std::uint16_t ModeMask = 0;
    std::vector<std::string> CardNames;
    std::uint16_t PortCount = 0;
    std::vector<std::uint16_t> Ports;
};

struct LoadedModule {
    int handle = 0;                // the sound system's own reference; 0 when none
    std::uint16_t SongLength = 0;  // order-list entries without the trailing 255 marks, >= 1
    std::uint8_t GlobalVolume = 0; // the header's global volume byte
};

// Taken by the audio side after every buffer it renders.
struct PlayInfo {
    std::uint16_t ChannelCount = 1; // the module's channels, 1 to MaxPlayChannels
    std::uint16_t Position = 0;     // index into the header's order list, separators counted
    std::uint16_t LoopCount = 0;    // times the song came round again (a Bxx back counts too)
    // Per channel 0 to 64: its volume times the playing global volume / 64, 0 once cut.
    std::array<std::uint8_t, MaxPlayChannels> Level{};
};

extern SoundSettingsRecord SoundSettings;
// The device table; detection and start fill in the records.
extern std::array<SoundDevice, SoundDeviceCount> SoundDevices;

// Puts the settings to their defaults and the device table to its built-in values.
void SetSoundDefaults();
// Asks the devices in table order; the first that answers goes to DeviceNumber and becomes
// the current device, its Port, Irq, Dma, CardType (and ModeMask) filled in. Returns an error.
int DetectSoundCard();
// Starts the device DeviceNumber (detecting when -1) with the settings that are not -1 written
// into its record, at MixRate (kept within 4,000 to 49,170 Hz, libxmp's range) and OutputMode
// (the bits the mask allows; the device's best for the rest). The output level is 64 after it.
// Returns an error (21: the host output would not open for it; 22: no such device or card
// type). Started again, it shuts down first.
int StartSoundSystem();
// The device in use (or, before the start, the one detection found).
int CurrentDevice();
// Makes a device the current one before the start, as a choice by hand does; the start then
// uses DeviceNumber all the same.
void SetCurrentDevice(int device);
// The output modes a card of this type on this device can take; detection and the start narrow
// the record's ModeMask to it.
std::uint16_t ModeMaskFor(int device, std::uint16_t cardType);
// The output level 0 to 64, applied as a gain on the mix that changes without clicks.
void SetOutputVolume(std::uint8_t level);

// Loads a module file; 0 and the module, or the error (13 no such file, 14 unreadable, 15 not an
// S3M module that libxmp plays).
int LoadSongModule(const std::string& fileName, LoadedModule& module);
// Why the last LoadSongModule failed ("the module is corrupt or cut short"); empty after one that
// loaded.
std::string ModuleLoadProblem();
// Starts playing at entry 0, in place of anything playing; after the last entry it goes on at
// entry 0, without end. 20 before the start; 22 for a module not loaded.
int StartModulePlayback(const LoadedModule& module);
PlayInfo QueryPlayerStatus();
int StopModulePlayback(const LoadedModule& module);
int ReleaseModule(LoadedModule& module);
// Undoes what was set up, skipping what never was; safe at any time and more than once.
int ShutSoundSystem();

// The mix mode actually in use: bits per sample, channels and rate (0 before the start).
struct OutputFormat {
    int rate = 0;
    int bits = 0;
    int channels = 0;
};
OutputFormat ActiveOutputFormat();

} // namespace platform
