// What the sound system's files share: the state record, the modules loaded and the mix the
// audio side reads. Everything the audio side touches (the playing module, the status, the gain)
// changes only under the audio lock; the program's calls take it briefly and never open or close
// the host output while holding it (SDL joins its callback thread on close, and that thread
// waits for the same lock).
#pragma once

#include <xmp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/model/host.h"
#include "platform/sound.h"

namespace platform {

constexpr std::uint16_t SoundBlaster16 = 5; // the Sound Blaster's card type

// The gain on the mix in 1/65536 steps: exact at the full level, and a full swing takes 5 ms.
constexpr std::int32_t UnityGain = 1 << 16;

struct ContextDeleter {
    void operator()(char* context) const { xmp_free_context(context); }
};
using XmpContext = std::unique_ptr<char, ContextDeleter>;

struct ModuleRecord {
    int handle = 0;
    XmpContext context;
    std::uint16_t channels = 1;
    bool playerStarted = false;
};

// What the audio side reads and writes; guarded by the audio lock.
struct Mix {
    xmp_context playing = nullptr;
    PlayInfo status;
    std::int32_t gain = UnityGain;
    std::int32_t targetGain = UnityGain;
    std::int32_t rampStep = UnityGain;
};

struct SoundState {
    int current = -1;
    bool started = false;
    bool hostOpen = false;
    OutputFormat format;
    std::vector<ModuleRecord> modules;
    int nextHandle = 1;
    int playingHandle = 0;
    Mix mix;
};
extern SoundState sound;

struct AudioLock {
    AudioLock() { HostLockAudio(); }
    ~AudioLock() { HostUnlockAudio(); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;
};

// BLASTER and ULTRASND (card_settings.cpp): a card's port, IRQ, DMA and type.
struct CardSettings {
    std::uint16_t port = 0;
    std::uint8_t irq = 0;
    std::uint8_t dma = 0;
    std::uint16_t cardType = 1;
};
// Empty when the text is not one (a field missing or out of range, an unknown type).
std::optional<CardSettings> ParseUltrasnd(const std::string& text);
std::optional<CardSettings> ParseBlaster(const std::string& text);

// libxmp's format flags for an output format (sound_system.cpp).
int PlayerFlags(const OutputFormat& format);
// Takes the module away from the audio side and ends its player (sound_modules.cpp).
void Silence(ModuleRecord& record);

} // namespace platform
