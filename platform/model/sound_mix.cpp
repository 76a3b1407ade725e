// The mix the audio side renders: libxmp's output at the output level's gain, and the play status
// taken after every buffer.
#include <algorithm>
#include <cstring>

#include "platform/model/internal.h"
#include "platform/model/sound_state.h"

namespace platform {
namespace {

constexpr std::uint16_t MaxOutputLevel = 64;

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

void SetOutputVolume(std::uint8_t level) {
    level = std::min<std::uint8_t>(level, MaxOutputLevel);
    HostOutputLevelSet(level);
    const AudioLock lock;
    sound.mix.targetGain = GainFor(level);
}

PlayInfo QueryPlayerStatus() {
    const AudioLock lock;
    return sound.mix.status;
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
