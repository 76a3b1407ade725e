// The sound system on the host: the device table and its detection, modules loaded into libxmp,
// and the mix that the audio side renders. Everything the audio side touches (the playing
// module, the status, the gain) changes only under the audio lock; the program's calls take it
// briefly and never open or close the host output while holding it (SDL joins its callback
// thread on close, and that thread waits for the same lock).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/sound.h"
#include "tools/xmp_reason.h"

namespace platform {

SoundSettingsRecord SoundSettings;
std::array<SoundDevice, SoundDeviceCount> SoundDevices;

namespace {

constexpr int GravisDevice = 0;
constexpr int SpectrumDevice = 1;
constexpr int BlasterDevice = 3;
constexpr std::uint16_t SoundBlaster16 = 5;
constexpr std::uint16_t MaxOutputLevel = 64;

// libxmp mixes at 4,000 to 49,170 Hz; every card's own rates lie inside.
constexpr int LowestRate = 4000;
constexpr int HighestRate = 49170;

// The gain on the mix in 1/65536 steps: exact at the full level, and a full swing takes 5 ms.
constexpr std::int32_t UnityGain = 1 << 16;
constexpr int RampMs = 5;

// The S3M header: order count, global volume, signature, order list.
constexpr std::size_t OrderCountAt = 0x20;
constexpr std::size_t GlobalVolumeAt = 0x30;
constexpr std::size_t SignatureAt = 0x2C;
constexpr std::size_t OrdersAt = 0x60;
constexpr std::uint8_t EndOrder = 255;

struct ContextDeleter {
    void operator()(char* context) const { xmp_free_context(context); }
};
using XmpContext = std::unique_ptr<char, ContextDeleter>;

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int opened) : fd(opened) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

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
    std::uint8_t level = MaxOutputLevel;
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
SoundState sound;

struct AudioLock {
    AudioLock() { HostLockAudio(); }
    ~AudioLock() { HostUnlockAudio(); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;
};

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

// --- the environment's card settings -------------------------------------------------------------

// The digit's value, or -1 when it is none in the base (10 or 16).
int DigitValue(char c, int base) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) return c - '0';
    if (base == 16 && std::isxdigit(u)) return std::tolower(u) - 'a' + 10;
    return -1;
}

std::optional<unsigned> ParseNumber(std::string_view text, int base, unsigned highest) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c, base);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if (value > highest) return std::nullopt;
    return value;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

struct CardSettings {
    std::uint16_t port = 0;
    std::uint8_t irq = 0;
    std::uint8_t dma = 0;
    std::uint16_t cardType = 1;
};

// ULTRASND=port,dma,dma,irq,irq: the port in hexadecimal, the rest decimal. The first DMA
// channel and the first IRQ are the ones playback uses.
std::optional<CardSettings> ParseUltrasnd(const std::string& text) {
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        fields.push_back(Trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (fields.size() != 5) return std::nullopt;
    const auto port = ParseNumber(fields[0], 16, 0xFFFF);
    const auto dma1 = ParseNumber(fields[1], 10, 7);
    const auto dma2 = ParseNumber(fields[2], 10, 7);
    const auto irq1 = ParseNumber(fields[3], 10, 15);
    const auto irq2 = ParseNumber(fields[4], 10, 15);
    if (!port || !dma1 || !dma2 || !irq1 || !irq2) return std::nullopt;
    return CardSettings{static_cast<std::uint16_t>(*port), static_cast<std::uint8_t>(*irq1),
                        static_cast<std::uint8_t>(*dma1), 1};
}

// BLASTER=A220 I5 D1 T6 (H5 P330 ...): fields in any order, separated by blanks. A (hex port),
// I, D and T (decimal) must be there and make sense; other fields are the card's business.
std::optional<CardSettings> ParseBlaster(const std::string& text) {
    std::optional<unsigned> port, irq, dma, type;
    std::string_view rest = text;
    while (!(rest = Trim(rest)).empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
        const std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end);
        const std::string_view value = field.substr(1);
        switch (std::toupper(static_cast<unsigned char>(field.front()))) {
        case 'A': port = ParseNumber(value, 16, 0xFFFF); break;
        case 'I': irq = ParseNumber(value, 10, 15); break;
        case 'D': dma = ParseNumber(value, 10, 7); break;
        case 'T': type = ParseNumber(value, 10, 255); break;
        default:
            if (!std::isalpha(static_cast<unsigned char>(field.front()))) return std::nullopt;
        }
    }
    if (!port || !irq || !dma || !type) return std::nullopt;
    // T1 SB 1.0/1.5, T2 SB Pro, T3 SB 2.0, T4 SB Pro 2, T6 SB16.
    std::uint16_t card = 0;
    switch (*type) {
    case 1: card = 1; break;
    case 3: card = 3; break;
    case 2:
    case 4: card = 4; break;
    case 6: card = SoundBlaster16; break;
    default: return std::nullopt;
    }
    return CardSettings{static_cast<std::uint16_t>(*port), static_cast<std::uint8_t>(*irq),
                        static_cast<std::uint8_t>(*dma), card};
}

void Fill(int device, const CardSettings& card) {
    SoundDevice& record = SoundDevices[static_cast<std::size_t>(device)];
    record.Port = card.port;
    record.Irq = card.irq;
    record.Dma = card.dma;
    record.CardType = card.cardType;
    record.ModeMask = ModeMaskFor(device, card.cardType);
}

// --- the output mode -----------------------------------------------------------------------------

// The mode asked for where the mask allows it, otherwise the best the mask has.
OutputFormat ChooseFormat(std::uint16_t mask, std::int16_t asked, int rate) {
    const auto wanted = static_cast<std::uint16_t>(asked > 0 ? asked & mask : 0);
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

int PlayerFlags(const OutputFormat& format) {
    int flags = 0;
    if (format.bits == 8) flags |= XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED;
    if (format.channels == 1) flags |= XMP_FORMAT_MONO;
    return flags;
}

// --- modules -------------------------------------------------------------------------------------

ModuleRecord* FindModule(int handle) {
    if (handle == 0) return nullptr;
    for (ModuleRecord& record : sound.modules)
        if (record.handle == handle) return &record;
    return nullptr;
}

// Takes the module away from the audio side and ends its player.
void Silence(ModuleRecord& record) {
    if (sound.playingHandle == record.handle) {
        const AudioLock lock;
        sound.mix.playing = nullptr;
        sound.playingHandle = 0;
    }
    if (record.playerStarted) {
        xmp_end_player(record.context.get());
        record.playerStarted = false;
    }
}

// Why the last module did not load, in the system's or libxmp's words: the program says it on
// stderr with what the file held (the file itself, a temporary one, is gone by then).
std::string loadProblem;

int LoadFailure(int code, const std::string& why) {
    loadProblem = why;
    return code;
}

// The whole file, or the sound system's error.
int ReadWholeFile(const std::string& fileName, std::vector<std::uint8_t>& bytes) {
    const FileDescriptor file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return LoadFailure(SoundUnableToOpen, std::strerror(errno));
    struct stat info {};
    if (fstat(file.fd, &info) != 0) return LoadFailure(SoundUnableToRead, std::strerror(errno));
    bytes.clear();
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t got = read(file.fd, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            return LoadFailure(SoundUnableToRead, std::strerror(errno));
        }
        if (got == 0) return SoundOk;
        bytes.insert(bytes.end(), block, block + got);
    }
}

bool IsS3m(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= SignatureAt + 4 && std::memcmp(&bytes[SignatureAt], "SCRM", 4) == 0;
}

// The figures the program takes from the module's own header; false when it is cut short.
bool ReadHeader(const std::vector<std::uint8_t>& bytes, LoadedModule& module) {
    if (bytes.size() < OrdersAt) return false;
    const std::size_t orders = bytes[OrderCountAt] | bytes[OrderCountAt + 1] << 8;
    if (bytes.size() < OrdersAt + orders) return false;
    std::size_t length = orders;
    while (length > 0 && bytes[OrdersAt + length - 1] == EndOrder) --length;
    module.GlobalVolume = bytes[GlobalVolumeAt];
    module.SongLength = static_cast<std::uint16_t>(std::max<std::size_t>(length, 1));
    return true;
}

// --- the mix -------------------------------------------------------------------------------------

std::int32_t GainFor(std::uint8_t level) {
    return static_cast<std::int32_t>(level) * UnityGain / MaxOutputLevel;
}

void FillSilence(std::uint8_t* out, int bytes) {
    std::memset(out, sound.format.bits == 8 ? 0x80 : 0, static_cast<std::size_t>(bytes));
}

// Scales the rendered mix by the gain, moving it towards its target by rampStep a frame so that
// a change of level never steps the waveform.
void ApplyGain(std::uint8_t* out, int bytes) {
    Mix& mix = sound.mix;
    if (mix.gain == UnityGain && mix.targetGain == UnityGain) return;
    const int channels = sound.format.channels;
    const bool eight = sound.format.bits == 8;
    const int frameBytes = channels * (eight ? 1 : 2);
    const int frames = bytes / frameBytes;
    for (int f = 0; f < frames; ++f) {
        if (mix.gain < mix.targetGain)
            mix.gain = std::min(mix.targetGain, mix.gain + mix.rampStep);
        else if (mix.gain > mix.targetGain)
            mix.gain = std::max(mix.targetGain, mix.gain - mix.rampStep);
        const std::int64_t gain = mix.gain;
        for (int c = 0; c < channels; ++c) {
            const int i = f * channels + c;
            if (eight) {
                const std::int64_t centred = static_cast<std::int64_t>(out[i]) - 128;
                out[i] = static_cast<std::uint8_t>(128 + (centred * gain >> 16));
            } else {
                std::int16_t sample = 0;
                std::memcpy(&sample, out + 2 * i, sizeof sample);
                sample = static_cast<std::int16_t>(sample * gain >> 16);
                std::memcpy(out + 2 * i, &sample, sizeof sample);
            }
        }
    }
}

// The channel count was set when the playback started; the rest follows the player. libxmp
// gives a channel's final volume in 1/16 steps of its mixer scale, which with the player's
// own volume at its default 100 is 0 to 64: the volume times the global volume / 64.
void TakeStatus() {
    xmp_frame_info frame{};
    xmp_get_frame_info(sound.mix.playing, &frame);
    PlayInfo& status = sound.mix.status;
    status.Position = static_cast<std::uint16_t>(std::max(frame.pos, 0));
    status.LoopCount = static_cast<std::uint16_t>(std::max(frame.loop_count, 0));
    for (std::size_t i = 0; i < status.Level.size(); ++i) {
        const int volume = i < status.ChannelCount ? frame.channel_info[i].volume : 0;
        status.Level[i] = static_cast<std::uint8_t>(std::clamp(volume, 0, 64));
    }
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

int StartSoundSystem() {
    if (sound.started) ShutSoundSystem();
    if (SoundSettings.DeviceNumber == -1) {
        if (const int error = DetectSoundCard(); error != SoundOk) return error;
    }
    const int device = SoundSettings.DeviceNumber;
    if (device < 0 || device >= SoundDeviceCount) return SoundInvalidArguments;
    SoundDevice& record = SoundDevices[static_cast<std::size_t>(device)];
    const SoundSettingsRecord& asked = SoundSettings;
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

void SetOutputVolume(std::uint8_t level) {
    level = std::min<std::uint8_t>(level, MaxOutputLevel);
    HostOutputLevelSet(level);
    const AudioLock lock;
    sound.mix.level = level;
    sound.mix.targetGain = GainFor(level);
}

std::uint8_t OutputVolume() {
    const AudioLock lock;
    return sound.mix.level;
}

int LoadSongModule(const std::string& fileName, LoadedModule& module) {
    loadProblem.clear();
    try {
        std::vector<std::uint8_t> bytes;
        if (const int error = ReadWholeFile(fileName, bytes); error != SoundOk) return error;
        XmpContext context(xmp_create_context());
        if (!context) return LoadFailure(SoundOutOfMemory, std::strerror(ENOMEM));
        if (bytes.empty()) return LoadFailure(SoundInvalidModule, "the file is empty");
        if (const int error = xmp_load_module_from_memory(context.get(), bytes.data(),
                                                          static_cast<long>(bytes.size()));
            error != 0)
            return LoadFailure(SoundInvalidModule, xmp::Reason(error));
        xmp_module_info info{};
        xmp_get_module_info(context.get(), &info);
        if (info.mod == nullptr) return LoadFailure(SoundInvalidModule, "no module");
        // The disk's tunes are S3M modules; whatever else libxmp can play is not one of them.
        if (!IsS3m(bytes))
            return LoadFailure(SoundInvalidModule, "not an S3M module (libxmp reads it as " +
                                                       std::string(info.mod->type) + ")");
        LoadedModule loaded;
        if (!ReadHeader(bytes, loaded))
            return LoadFailure(SoundInvalidModule, "its S3M header is cut short");
        ModuleRecord record;
        record.handle = sound.nextHandle++;
        record.context = std::move(context);
        record.channels = static_cast<std::uint16_t>(std::clamp(info.mod->chn, 1, MaxPlayChannels));
        loaded.handle = record.handle;
        sound.modules.push_back(std::move(record));
        module = loaded;
        return SoundOk;
    } catch (const std::bad_alloc&) {
        return LoadFailure(SoundOutOfMemory, std::strerror(ENOMEM));
    }
}

std::string ModuleLoadProblem() {
    return loadProblem;
}

int StartModulePlayback(const LoadedModule& module) {
    ModuleRecord* record = FindModule(module.handle);
    if (record == nullptr) return SoundInvalidArguments;
    if (!sound.started) return SoundChannelsNotOpen;
    for (ModuleRecord& other : sound.modules) Silence(other);
    PlayInfo status;
    status.ChannelCount = record->channels;
    if (sound.hostOpen) {
        // libxmp starts at entry 0 and, asked for no end, comes round again for ever.
        if (xmp_start_player(record->context.get(), sound.format.rate, PlayerFlags(sound.format)) !=
            0)
            return SoundHardwareFailure;
        record->playerStarted = true;
    }
    const AudioLock lock;
    sound.mix.status = status;
    // The song starts from silence: the level it is to start at holds from its first sample.
    sound.mix.gain = sound.mix.targetGain;
    // The silent device renders nothing; its status stays at the start.
    if (record->playerStarted) {
        sound.mix.playing = record->context.get();
        sound.playingHandle = record->handle;
    }
    return SoundOk;
}

PlayInfo QueryPlayerStatus() {
    const AudioLock lock;
    return sound.mix.status;
}

int StopModulePlayback(const LoadedModule& module) {
    if (ModuleRecord* record = FindModule(module.handle)) Silence(*record);
    return SoundOk;
}

int ReleaseModule(LoadedModule& module) {
    if (ModuleRecord* record = FindModule(module.handle)) {
        Silence(*record);
        std::erase_if(sound.modules,
                      [&](const ModuleRecord& r) { return r.handle == module.handle; });
    }
    module.handle = 0;
    return SoundOk;
}

int ShutSoundSystem() {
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

void RenderAudio(std::uint8_t* out, int bytes) {
    Mix& mix = sound.mix;
    if (mix.playing == nullptr || xmp_play_buffer(mix.playing, out, bytes, 0) != 0) {
        FillSilence(out, bytes);
        // Nothing sounds: the gain may take its new value at once.
        mix.gain = mix.targetGain;
        return;
    }
    ApplyGain(out, bytes);
    TakeStatus();
}

} // namespace platform
