// One module of a disk rendered as the program plays it on its default device (a Sound Blaster
// 16: 16-bit stereo, 44,100 Hz unless asked otherwise): libxmp with its default mix, at the
// module's global volume as the output level, from the first order up to where the song comes
// round again, then written with libsndfile as WAV or FLAC with the module's title and artist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace pack {

// The rates the program's sound system mixes at (libxmp's range).
constexpr int LowestRenderRate = 4000;
constexpr int HighestRenderRate = 49170;
constexpr int MaxRenderLoops = 16;
constexpr double MaxFadeSeconds = 60;
// A render is held whole before it is written: nothing longer than this is made.
constexpr double MaxRenderSeconds = 30 * 60;

struct RenderSettings {
    int loops = 1;          // passes through the song before it ends (or the fade begins)
    double fadeSeconds = 0; // then this long into the next pass, fading to silence
    int rate = 44100;
};

struct Rendered {
    int rate = 0;
    std::vector<std::int16_t> samples; // interleaved left, right
    std::string title;                 // the module's song name
    std::string artist;                // from an instrument named "music: NAME" or "by NAME"
};

// The output level the program plays a module at: its header's global volume, where one outside
// 1 to 64 plays at the full 64.
int SongLevel(const Bytes& module);

// Renders the module; false with the reason in `why` when libxmp will not play it, it is no S3M
// module, or the render would last longer than MaxRenderSeconds.
bool RenderModule(const Bytes& module, const RenderSettings& settings, Rendered& out,
                  std::string& why);

enum class AudioFileType { Wav, Flac };

// The type the output's name asks for by its extension (.wav, .flac, any letter case); "-" is
// standard output, a WAV. Nothing for any other name.
std::optional<AudioFileType> AudioFileTypeFor(const std::string& name);

// The render as a whole file of that type, 16-bit, with its title and artist as tags; false with
// libsndfile's reason in `why`.
bool EncodeAudio(const Rendered& rendered, AudioFileType type, Bytes& out, std::string& why);

} // namespace pack
