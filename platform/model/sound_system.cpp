// The sound system's start and end: the output format chosen for the card, the host output
// opened and closed.
#include <algorithm>

#include "platform/model/sound_state.h"

namespace platform {

SoundState sound;

namespace {

// libxmp mixes at 4,000 to 49,170 Hz; every card's own rates lie inside.
constexpr int LowestRate = 4000;
constexpr int HighestRate = 49170;

// The length of a full gain swing; StartSoundSystem turns it into a step per frame once the rate
// is known.
constexpr int RampMs = 5;

// The mode asked for where the mask allows it, otherwise the best the mask has.
OutputFormat ChooseFormat(std::uint16_t mask, std::int16_t asked, int rate) {
    // Zero or a negative mode asks for nothing, and bits the mask lacks are dropped, so both cases
    // fall through to the mask's best.
    const auto wanted = static_cast<std::uint16_t>(asked > 0 ? asked & mask : 0);
    // Bits and channels are picked apart. With a mask of mono, stereo and 8-bit, asking for 16-bit
    // stereo keeps only the stereo bit, giving 8 bits and 2 channels.
    const auto pick = [&](std::uint16_t better, std::uint16_t worse) {
        if (wanted & better) return better;
        if (wanted & worse) return worse;
        return (mask & better) ? better : worse;
    };
    OutputFormat format;
    format.rate = std::clamp(rate, LowestRate, HighestRate);
    format.bits = pick(Mode16Bit, Mode8Bit) == Mode16Bit ? 16 : 8;
    format.channels = pick(ModeStereo, ModeMono) == ModeStereo ? 2 : 1;
    return format;
}

} // namespace

int PlayerFlags(const OutputFormat& format) {
    int flags = 0;
    // Without flags libxmp renders signed 16-bit stereo; unsigned 8-bit matches the 128 midpoint
    // that FillSilence and ApplyGain use.
    if (format.bits == 8) flags |= XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED;
    if (format.channels == 1) flags |= XMP_FORMAT_MONO;
    return flags;
}

int StartSoundSystem() {
    // A restart drops every loaded module, so handles from before it are no longer found.
    if (sound.started) ShutSoundSystem();
    if (SoundSettings.DeviceNumber == -1) {
        if (const int error = DetectSoundCard(); error != SoundOk) return error;
    }
    const int device = SoundSettings.DeviceNumber;
    if (device < 0 || device >= SoundDeviceCount) return SoundInvalidArguments;
    SoundDevice& record = SoundDevices[static_cast<std::size_t>(device)];
    const SoundSettingsRecord& asked = SoundSettings;
    // In these settings -1 keeps the record's own value. Card types count from 1, and the type
    // must be settled before ModeMaskFor derives the mask from it.
    if (asked.CardType != -1) {
        if (asked.CardType < 1 || asked.CardType > record.CardTypeCount)
            return SoundInvalidArguments;
        record.CardType = static_cast<std::uint16_t>(asked.CardType);
    }
    if (asked.Port != -1) record.Port = static_cast<std::uint16_t>(asked.Port);
    if (asked.Irq != -1) record.Irq = static_cast<std::uint8_t>(asked.Irq);
    if (asked.Dma != -1) record.Dma = static_cast<std::uint8_t>(asked.Dma);
    record.ModeMask = ModeMaskFor(device, record.CardType);

    OutputFormat format;
    if (device != SilentDevice) {
        format = ChooseFormat(record.ModeMask, asked.OutputMode, asked.MixRate);
        // Set before the host opens, because RenderAudio reads the bit depth even for silence.
        sound.format = format;
        if (!HostOpenAudio(format.rate, format.bits, format.channels)) {
            sound.format = {};
            return SoundHardwareFailure;
        }
        sound.hostOpen = true;
    }
    {
        const AudioLock lock;
        sound.format = format;
        sound.mix = Mix{};
        const int frames = std::max(1, format.rate * RampMs / 1000);
        // Rounded up so the swing ends in time: at 44,100 Hz, 220 frames give a step of 298, and
        // 220 * 298 = 65,560 covers UnityGain.
        sound.mix.rampStep = std::max(1, (UnityGain + frames - 1) / frames);
    }
    sound.current = device;
    sound.started = true;
    return SoundOk;
}

int CurrentDevice() {
    return sound.current;
}

void SetCurrentDevice(int device) {
    sound.current = device;
}

int ShutSoundSystem() {
    // Silencing comes first: clearing the list frees the libxmp contexts, and the audio side must
    // not still hold one.
    for (ModuleRecord& record : sound.modules) Silence(record);
    sound.modules.clear();
    if (sound.hostOpen) {
        HostCloseAudio();
        sound.hostOpen = false;
    }
    {
        const AudioLock lock;
        sound.mix = Mix{};
        sound.format = {};
    }
    sound.started = false;
    return SoundOk;
}

OutputFormat ActiveOutputFormat() {
    return sound.format;
}

} // namespace platform
