// Modules: read through the file layer, checked to be S3M, loaded into libxmp, and played.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/model/internal.h"
#include "platform/model/sound_state.h"
#include "platform/pc.h"
#include "tools/xmp_reason.h"

namespace platform {
namespace {

// The S3M header: order count, global volume, signature, order list.
constexpr std::size_t OrderCountAt = 0x20;
constexpr std::size_t GlobalVolumeAt = 0x30;
constexpr std::size_t SignatureAt = 0x2C;
constexpr std::size_t OrdersAt = 0x60;
constexpr std::uint8_t EndOrder = 255;

ModuleRecord* FindModule(int handle) {
    if (handle == 0) return nullptr;
    for (ModuleRecord& record : sound.modules)
        if (record.handle == handle) return &record;
    return nullptr;
}

// Why the last module did not load, in the system's or libxmp's words: the program says it on
// stderr with what the file held (the file itself, a temporary one, is gone by then).
std::string loadProblem;

int LoadFailure(int code, const std::string& why) {
    loadProblem = why;
    return code;
}

// The whole file, through the file layer (its latch and injected faults), or the sound system's
// error. The layer's status is taken at each step: a load that failed is the sound system's
// error in its own words, and no later file step of the program inherits it.
int ReadWholeFile(const std::string& fileName, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const FileHandle file = OpenRead(fileName);
    if (const int error = TakeFileFailure(); error != 0)
        return LoadFailure(SoundUnableToOpen, std::strerror(error));
    // A read-only file's close has nothing left to lose: its failure is not the load's.
    const auto close = [file] {
        Close(file);
        TakeFileFailure();
    };
    std::uint8_t block[65536];
    for (;;) {
        const std::uint32_t got = Read(file, block, sizeof block);
        if (const int error = TakeFileFailure(); error != 0) {
            close();
            return LoadFailure(SoundUnableToRead, std::strerror(error));
        }
        try {
            bytes.insert(bytes.end(), block, block + got);
        } catch (const std::bad_alloc&) {
            close();
            throw;
        }
        if (got < sizeof block) break;
    }
    close();
    return SoundOk;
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

} // namespace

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

} // namespace platform
