// The device table and its detection: the built-in records, the modes a card type allows, and
// the card the host's output stands for.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/model/sound_state.h"

namespace platform {

SoundSettingsRecord SoundSettings;
std::array<SoundDevice, SoundDeviceCount> SoundDevices;

namespace {

constexpr int GravisDevice = 0;
constexpr int SpectrumDevice = 1;
constexpr int BlasterDevice = 3;

std::vector<std::uint16_t> PortRange(std::uint16_t first, std::uint16_t last) {
    std::vector<std::uint16_t> ports;
    for (unsigned port = first; port <= last; port += 0x10)
        ports.push_back(static_cast<std::uint16_t>(port));
    return ports;
}

SoundDevice MakeDevice(std::string name, std::vector<std::string> cards,
                       std::vector<std::uint16_t> ports, std::uint16_t mask) {
    SoundDevice device;
    device.name = std::move(name);
    device.CardNames = std::move(cards);
    device.CardTypeCount = static_cast<std::uint16_t>(device.CardNames.size());
    device.Ports = std::move(ports);
    device.PortCount = static_cast<std::uint16_t>(device.Ports.size());
    device.Port = device.Ports.empty() ? 0 : device.Ports.front();
    device.ModeMask = mask;
    return device;
}

// Each device's modes at its best card type; the UltraSound mixes in 16 bits only.
constexpr std::uint16_t AllModes = ModeMono | ModeStereo | Mode8Bit | Mode16Bit;
constexpr std::array<std::uint16_t, SoundDeviceCount> BuiltInMasks = {
    ModeMono | ModeStereo | Mode16Bit, AllModes, AllModes, AllModes, 0};

std::array<SoundDevice, SoundDeviceCount> BuiltInDevices() {
    return {
        MakeDevice("Gravis UltraSound", {"Gravis UltraSound (GF1 hardware mixing)"},
                   PortRange(0x210, 0x260), BuiltInMasks[0]),
        MakeDevice("Pro Audio Spectrum",
                   {"Pro Audio Spectrum", "Pro Audio Spectrum plus", "Pro Audio Spectrum 16"},
                   {0x388, 0x384, 0x38C, 0x288}, BuiltInMasks[1]),
        MakeDevice("Windows Sound System", {"Windows Sound System (Crystal/Analog CODEC)"},
                   {0x530, 0x604, 0xE80, 0xF40}, BuiltInMasks[2]),
        MakeDevice("Sound Blaster",
                   {"Sound Blaster 1.0 or clone (DSP v1.xx)", "Sound Blaster 1.5 (DSP v2.00)",
                    "Sound Blaster 2.0 (DSP v2.01)", "Sound Blaster Pro (DSP v3.xx)",
                    "Sound Blaster 16 (DSP v4.00+)"},
                   PortRange(0x210, 0x260), BuiltInMasks[3]),
        MakeDevice("No Sound", {"No Sound"}, {}, BuiltInMasks[4]),
    };
}

void Fill(int device, const CardSettings& card) {
    SoundDevice& record = SoundDevices[static_cast<std::size_t>(device)];
    record.Port = card.port;
    record.Irq = card.irq;
    record.Dma = card.dma;
    record.CardType = card.cardType;
    record.ModeMask = ModeMaskFor(device, card.cardType);
}

} // namespace

// The modes a card of the given type can take: the early Sound Blasters mix 8-bit mono, the Pro
// adds stereo, only the 16 adds 16 bits; likewise the Pro Audio Spectrum before the 16.
std::uint16_t ModeMaskFor(int device, std::uint16_t cardType) {
    const std::uint16_t mask = BuiltInMasks[static_cast<std::size_t>(device)];
    if (device == BlasterDevice) {
        if (cardType <= 3) return ModeMono | Mode8Bit;
        if (cardType == 4) return ModeMono | ModeStereo | Mode8Bit;
    }
    if (device == SpectrumDevice && cardType <= 2) return ModeMono | ModeStereo | Mode8Bit;
    return mask;
}

void SetSoundDefaults() {
    SoundSettings = SoundSettingsRecord{};
    SoundDevices = BuiltInDevices();
    if (!sound.started) sound.current = -1;
}

int DetectSoundCard() {
    const bool audio = HostAudioAvailable();
    int found = SilentDevice;
    if (audio) {
        if (const auto gravis = ParseUltrasnd(HostEnvironment("ULTRASND"))) {
            Fill(GravisDevice, *gravis);
            found = GravisDevice;
        } else {
            // A BLASTER that cannot be read is treated as none: the host plays all the same,
            // as the Sound Blaster 16 a modern machine's output stands in for best.
            const auto blaster = ParseBlaster(HostEnvironment("BLASTER"));
            Fill(BlasterDevice, blaster ? *blaster : CardSettings{0x220, 5, 1, SoundBlaster16});
            found = BlasterDevice;
        }
    }
    SoundSettings.DeviceNumber = static_cast<std::int16_t>(found);
    sound.current = found;
    return SoundOk;
}

} // namespace platform
