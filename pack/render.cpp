/*
 * Plays an S3M module through libxmp into 16-bit stereo samples held in memory, then packs such
 * samples into a WAV or FLAC file, also held in memory. RenderModule loads the module, pulls the
 * mix buffer by buffer and scales every sample by a gain taken from the module's header, until the
 * wanted passes and the fade are done. EncodeAudio needs only the Rendered that it fills, and
 * gives libsndfile five callbacks over one growing buffer in place of a file. Both report failure
 * as false with the reason in `why`.
 */
#include "pack/render.h"

#include <sndfile.h>
#include <xmp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "content/s3m.h"
#include "pack/file_type.h"
#include "tools/xmp_reason.h"

namespace pack {

namespace {

constexpr std::size_t GlobalVolumeAt = 0x30;
constexpr int FullLevel = 64;
// The program's gain on the mix: 1/65536 steps, level 64 exactly unity.
constexpr std::int64_t UnityGain = 1 << 16;

// libxmp's context handle is a plain char pointer, so unique_ptr can own it; every early return in
// RenderModule then frees the context.
struct ContextDeleter {
    void operator()(char* context) const { xmp_free_context(context); }
};
using XmpContext = std::unique_ptr<char, ContextDeleter>;

std::string Trimmed(std::string text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && blank(static_cast<unsigned char>(text[first]))) ++first;
    return text.substr(first);
}

// Trackers have no artist field; musicians sign in the instrument names, as "music: NAME" or
// "by NAME". Bytes outside printable ASCII read as '?', as list shows a title.
std::string ArtistOf(const xmp_module& module) {
    // The first instrument name that matches wins. The prefix is looked for in the lower-case copy
    // but cut from the name itself, so "By Ann" gives "Ann" with its capital kept. Trimming comes
    // first: a bare "by " shrinks to "by" and no longer matches.
    for (int i = 0; i < module.ins; ++i) {
        std::string name;
        for (const char c : std::string(module.xxi[i].name)) {
            const auto u = static_cast<unsigned char>(c);
            name += u >= 0x20 && u < 0x7F ? c : '?';
        }
        name = Trimmed(name);
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string prefix : {"music:", "by "})
            if (lower.rfind(prefix, 0) == 0 && name.size() > prefix.size())
                return Trimmed(name.substr(prefix.size()));
    }
    return {};
}

void AddScaled(std::vector<std::int16_t>& out, const std::int16_t* frame, int count,
               std::int64_t gain) {
    // `count` is in samples, not stereo frames. The product is taken in 64 bits before the shift,
    // and a gain of at most UnityGain keeps the result within 16 bits: 1000 at gain 49152 gives
    // 750.
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::int16_t>(frame[i] * gain >> 16));
}

// libsndfile writing into memory.
struct Memory {
    Bytes bytes;
    sf_count_t at = 0;
};

sf_count_t MemoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size());
}

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* memory = static_cast<Memory*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? memory->at
                                                 : static_cast<sf_count_t>(memory->bytes.size());
    // A seek before the start is refused and leaves the position alone. One past the end is
    // accepted: the next write grows the buffer to reach it.
    if (base + offset < 0) return -1;
    memory->at = base + offset;
    return memory->at;
}

sf_count_t MemoryRead(void* into, sf_count_t count, void* user) {
    auto* memory = static_cast<Memory*>(user);
    const auto size = static_cast<sf_count_t>(memory->bytes.size());
    // With the position past the end the difference is negative, and the clamp turns it into a
    // read of 0 bytes.
    const sf_count_t n = std::clamp<sf_count_t>(size - memory->at, 0, count);
    if (n > 0) std::memcpy(into, memory->bytes.data() + memory->at, static_cast<std::size_t>(n));
    memory->at += n;
    return n;
}

sf_count_t MemoryWrite(const void* from, sf_count_t count, void* user) {
    auto* memory = static_cast<Memory*>(user);
    const auto end = static_cast<std::size_t>(memory->at + count);
    // Only ever grows, so going back to rewrite a header keeps what follows: 4 bytes written at 4
    // into a buffer of 100 leave it at 100.
    if (end > memory->bytes.size()) memory->bytes.resize(end);
    std::memcpy(memory->bytes.data() + memory->at, from, static_cast<std::size_t>(count));
    memory->at += count;
    return count;
}

sf_count_t MemoryTell(void* user) {
    return static_cast<Memory*>(user)->at;
}

} // namespace

int SongLevel(const Bytes& module) {
    // A module too short to hold the byte counts as level 0, and so plays at the full level too.
    const int level = module.size() > GlobalVolumeAt ? module[GlobalVolumeAt] : 0;
    return level == 0 || level > FullLevel ? FullLevel : level;
}

bool RenderModule(const Bytes& module, const RenderSettings& settings, Rendered& out,
                  std::string& why) {
    if (!s3m::HasSignature(module)) {
        why = "not an S3M module";
        return false;
    }
    XmpContext context(xmp_create_context());
    if (!context) {
        why = "libxmp has no memory for a player";
        return false;
    }
    if (const int error = xmp_load_module_from_memory(context.get(), module.data(),
                                                      static_cast<long>(module.size()));
        error != 0) {
        why = "libxmp cannot load it (" + xmp::Reason(error) + ")";
        return false;
    }
    xmp_module_info info{};
    xmp_get_module_info(context.get(), &info);
    // Format flags of 0 ask libxmp for signed 16-bit stereo, which the cast to int16 and the 4
    // bytes a frame below rely on.
    if (xmp_start_player(context.get(), settings.rate, 0) != 0) {
        why = "libxmp will not play at " + std::to_string(settings.rate) + " Hz";
        return false;
    }
    // Cleared only once the player runs: an earlier failure leaves the caller's `out` as it was, a
    // later one leaves it partly filled.
    out = Rendered{};
    out.rate = settings.rate;
    if (const auto header = ReadModuleHeader(module)) out.title = Trimmed(header->title);
    if (info.mod != nullptr) out.artist = ArtistOf(*info.mod);

    // Each level is worth 1024 steps: level 48 gives 49152, three quarters of unity.
    const std::int64_t gain = SongLevel(module) * UnityGain / FullLevel;
    const auto fadeFrames =
        static_cast<std::int64_t>(std::llround(settings.fadeSeconds * settings.rate));
    const auto limitFrames = static_cast<std::int64_t>(MaxRenderSeconds * settings.rate);
    std::int64_t faded = 0; // frames of the fade written
    bool ok = true;
    for (;;) {
        if (xmp_play_frame(context.get()) != 0) {
            why = "libxmp stopped playing it";
            ok = false;
            break;
        }
        xmp_frame_info frame{};
        xmp_get_frame_info(context.get(), &frame);
        const auto* samples = static_cast<const std::int16_t*>(frame.buffer);
        const int frames = frame.buffer_size / 4;
        // libxmp counts the pass that ends with the frame it has just played: that frame is the
        // next pass's first.
        if (frame.loop_count >= settings.loops) {
            // The last buffer is cut so that the fade ends on its exact frame. With no fade this
            // is 0, and the render stops just before the buffer that begins the next pass.
            const int now = static_cast<int>(std::min<std::int64_t>(frames, fadeFrames - faded));
            // The gain falls frame by frame and starts undiminished: a fade of 4 frames from 65536
            // runs 65536, 49152, 32768, 16384.
            for (int f = 0; f < now; ++f, ++faded)
                AddScaled(out.samples, samples + 2 * f, 2,
                          gain * (fadeFrames - faded) / std::max<std::int64_t>(fadeFrames, 1));
            if (faded >= fadeFrames) break;
        } else {
            AddScaled(out.samples, samples, 2 * frames, gain);
        }
        // Also what ends the loop for a module whose loop count never gets to `loops`. At 44100 Hz
        // the limit is 79,380,000 stereo frames.
        if (static_cast<std::int64_t>(out.samples.size() / 2) > limitFrames) {
            why = "it plays longer than " +
                  std::to_string(static_cast<int>(MaxRenderSeconds / 60)) +
                  " minutes before it ends";
            ok = false;
            break;
        }
    }
    // The failures inside the loop break rather than return, so that the player is ended here
    // before the context is freed.
    xmp_end_player(context.get());
    return ok;
}

std::optional<AudioFileType> AudioFileTypeFor(const std::string& name) {
    if (name == "-") return AudioFileType::Wav;
    return TypeByExtension<AudioFileType>(
        name, {{"wav", AudioFileType::Wav}, {"flac", AudioFileType::Flac}});
}

bool EncodeAudio(const Rendered& rendered, AudioFileType type, Bytes& out, std::string& why) {
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    Memory memory;
    SF_INFO format{};
    format.samplerate = rendered.rate;
    format.channels = 2;
    format.format =
        (type == AudioFileType::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    // `memory` has to outlive the handle, since libsndfile calls back into it up to and including
    // sf_close.
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &format, &memory);
    if (file == nullptr) {
        // A failed open yields no handle to ask, so the reason is read with a null one.
        why = std::string("libsndfile: ") + sf_strerror(nullptr);
        return false;
    }
    // Tags go in before the first sample: FLAC writes them ahead of the audio.
    if (!rendered.title.empty()) sf_set_string(file, SF_STR_TITLE, rendered.title.c_str());
    if (!rendered.artist.empty()) sf_set_string(file, SF_STR_ARTIST, rendered.artist.c_str());
    sf_set_string(file, SF_STR_SOFTWARE, "kelvadra-pack");
    const auto frames = static_cast<sf_count_t>(rendered.samples.size() / 2);
    const sf_count_t written = sf_writef_short(file, rendered.samples.data(), frames);
    // The text is fetched before closing, after which the handle is gone.
    std::string error = written == frames ? "" : sf_strerror(file);
    if (sf_close(file) != 0 && error.empty()) error = "closing failed";
    if (!error.empty()) {
        why = "libsndfile: " + error;
        return false;
    }
    // Taken only after sf_close, which completes the header and writes out what is still buffered.
    out = std::move(memory.bytes);
    return true;
}

} // namespace pack
