// Measuring rendered music: a module rendered by libxmp as the program plays it and by
// libopenmpt's openmpt123, its loudness, loudness range and true peak as libebur128 measures them
// (ITU-R BS.1770-4, EBU R 128), its sample peaks, and how closely two renders play the same notes.
// The disk's songs are levelled and checked with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace measure {

// Stereo sound as two planes of equal length, one value per frame each; full scale is 1.0.
struct Render {
    int rate = 44100;
    std::vector<float> left, right;

    std::size_t Frames() const { return left.size(); }
    double Seconds() const { return static_cast<double>(left.size()) / rate; }
};

// `seconds` of the module as libxmp plays it in the program: 16-bit stereo at `rate`, libxmp's
// default interpolation and mix, the song coming round again at its end; each value is the
// 16-bit sample / 32768. Throws std::runtime_error for a module libxmp does not load or play.
Render RenderWithXmp(const std::vector<std::uint8_t>& module, double seconds, int rate = 44100);

// The song's length up to the point where it comes round, as libxmp times it (its first
// sequence). Throws std::runtime_error for a module libxmp does not load.
double SongSeconds(const std::vector<std::uint8_t>& module);

// Whether an executable openmpt123 is on PATH.
bool OpenmptAvailable();

// `seconds` of the module file as openmpt123 plays it: 32-bit float stereo at `rate`, its own
// defaults otherwise (8-tap interpolation, full stereo separation, its volume ramping). Left to
// itself openmpt123 stops at the song's end; it is told to repeat for ever, so that the song
// comes round as in libxmp, and its output, which runs a few milliseconds past the end time, is
// cut to `seconds`. Throws std::runtime_error when openmpt123 is missing, fails, or plays
// nothing (it exits with status 0 and no output for a file it cannot load).
Render RenderWithOpenmpt(const std::string& path, double seconds, int rate = 44100);

// A render's loudness as libebur128 measures it, both channels weighted 1.0.
struct Loudness {
    // Integrated loudness in LUFS: the mean of the 400 ms blocks (every 100 ms) above -70 LUFS
    // and no more than 10 LU under the mean of those; -infinity when no block passes, as for
    // silence or a render shorter than one block.
    double integrated = 0;
    // The loudest 3 s window, taken every 100 ms, in LUFS; -infinity for a render shorter than
    // 3 s or silent throughout.
    double maxShortTerm = 0;
    // Loudness range in LU: the spread from the 10th to the 95th percentile of the 3 s windows
    // (every second) above -70 LUFS and no more than 20 LU under their mean; 0 when none pass.
    double range = 0;
    // The higher of the two channels' true peaks in dBTP (oversampled four times below 96 kHz),
    // never below the sample peak; -infinity for silence.
    double truePeakDb = 0;
};

// Throws std::invalid_argument for planes of differing length, std::runtime_error when
// libebur128 does not measure at the render's rate or runs out of memory.
Loudness LoudnessOf(const Render& render);

// The largest magnitude of any sample, 1.0 being full scale.
double Peak(const Render& render);
// The same in dBFS; -infinity for silence.
double PeakDb(const Render& render);
// Samples (either channel) at or beyond the 16-bit limits: where a 16-bit mix has clipped.
std::size_t ClippedSamples(const Render& render);

void ApplyGain(Render& render, double factor);

// How closely two renders at the same rate play the same notes at the same times, -1..1, over
// the frames both have. Each is mixed to mono and cut into 2048-frame Hann windows every 1024
// frames; a window's energy in 48 log-spaced bands from 60 Hz to 8 kHz is taken as decibels,
// floored 70 dB below the render's loudest band, and centred twice: on the window's mean (level
// and gain drop out) and on each band's mean over time (the players' differing interpolation and
// the instruments' lasting timbre drop out, leaving what changes: the notes). The result is the
// Pearson correlation of the two whole spectrograms, the best of offsets up to two hops either
// way. The same module in libxmp and openmpt123 reads 0.93 and above (0.95 to 0.98 for the
// stand-in songs), different tunes -0.1 to 0.12; under 0.8 the players play something else.
// Throws std::invalid_argument for differing rates or fewer frames than one window.
double PlayersAgree(const Render& a, const Render& b);

// How much of a module's music is written rather than copied: over the orders played up to the
// first end marker, every channel's track of each pattern that holds anything (the rows up to a
// break), and how many of those differ from each other. Throws std::runtime_error for a module
// libxmp does not load.
struct TrackShare {
    int played = 0, distinct = 0;
    double Share() const { return played > 0 ? static_cast<double>(distinct) / played : 0.0; }
};
TrackShare DistinctTracks(const std::vector<std::uint8_t>& module);

// Consecutive stretches of a song as libxmp plays it from its first order, `orders[i]` orders
// each: where each begins and ends in seconds, its integrated loudness in `render` (a render of
// the same module from its start, at whatever gain the caller gives it) and the notes struck per
// row played (rows after a break are not played). A stretch the song does not reach before it
// comes round, or that runs past the render, is left out. Throws std::runtime_error for a module
// libxmp does not load.
struct Stretch {
    double from = 0, to = 0, loudness = 0, notesPerRow = 0;
};
std::vector<Stretch> MeasureStretches(const std::vector<std::uint8_t>& module, const Render& render,
                                      const std::vector<int>& orders);

// A summary of how a render sounds, in three parts, each taken over the whole render from the
// 2048-frame windows every 1024 frames: rhythm, the onset strength (the rise of the 48 bands'
// levels from one window to the next) on each sixteenth of a bar of four beats `beatSeconds`
// long, counted from the render's start, which must be a bar's first beat: where in the bar a
// song's groove falls, whatever its tempo; pitch, the mean pitch-class profile from 100 Hz to 2 kHz
// as intervals (its circular autocorrelation, so that the key drops out); timbre, the mean level of
// the 48 bands around their mean (the gain drops out). Throws std::invalid_argument for a render
// shorter than one window or a beat that is not positive.
struct Fingerprint {
    std::vector<double> rhythm, pitch, timbre;
};
Fingerprint FingerprintOf(const Render& render, double beatSeconds);

// How alike two fingerprints are, -1..1: the mean of the three parts' Pearson correlations.
double Similarity(const Fingerprint& a, const Fingerprint& b);

// Pearson correlation of the left plane with the right, -1..1: 1 for mono (or one sound panned
// anywhere), lower the more the two sides carry different sounds; 0 where either is silent.
// Throws std::invalid_argument for planes of differing length.
double StereoCorrelation(const Render& render);

// The median over the 2048-frame windows (every 1024 frames) of the mono mix's spectral flatness
// from 100 Hz to 10 kHz: the geometric mean of the Hann-windowed power spectrum's bins over their
// arithmetic mean, 0 for a pure tone, about 0.6 for white noise. Windows more than 60 dB under
// the loudest are silence and left out; 0 when the render is silent or shorter than one window.
double MedianFlatness(const Render& render);

// The render's short-term loudness (EBU R 128: the last 3 s) every 100 ms, in LUFS (-infinity
// for silence): element i is the window that ends at 3 + i / 10 seconds. Empty for a render
// shorter than 3 s. Throws as LoudnessOf does.
std::vector<double> ShortTermLoudness(const Render& render);

// The longest time, in seconds, the short-term loudness stays below `lufs` among the windows
// that end from `from` to `to` seconds into the render (counted in 100 ms steps).
double LongestBelow(const std::vector<double>& shortTerm, double lufs, double from, double to);

// A stretch of a render, in seconds from its start.
struct Span {
    double from = 0, to = 0;
};

// The median short-term loudness over the windows that lie wholly inside the spans, in LUFS;
// -infinity where none does.
double MedianShortTerm(const std::vector<double>& shortTerm, const std::vector<Span>& spans);

// The median spectral centroid over the 2048-frame windows (every 1024 frames) that lie inside
// the spans, in octaves above 1 Hz (log2 of the power-weighted mean frequency of the mono mix's
// bins from 50 Hz to 16 kHz), leaving out silent windows as MedianFlatness does; 0 where none is
// left.
double MedianCentroidOctaves(const Render& render, const std::vector<Span>& spans);

// What a module is made of and how it moves, read as libxmp loads and plays it: the speeds
// (ticks per row) it plays at from its first order until it comes round, in the order first
// heard; its samples with sound; and each looped sample's loop in seconds at C-4 (its C-4 rate,
// as the module gives it). Throws std::runtime_error for a module libxmp does not load or play.
struct Makeup {
    std::vector<int> speeds;
    int samples = 0;
    std::vector<double> loopSeconds;
};
Makeup MakeupOf(const std::vector<std::uint8_t>& module);

} // namespace measure
