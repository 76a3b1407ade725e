#include "content/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/s3m.h"
#include "tests/harness.h"

namespace {

constexpr double Silence = -1000; // a level that stands for digital silence

struct Stretch {
    double seconds;
    double leftDb, rightDb; // sine amplitude in dBFS, or Silence
};

// A 997 Hz sine (the standard's test tone, off the bin grid of any rate) in stretches of level.
measure::Render Tone(const std::vector<Stretch>& stretches, int rate = 44100) {
    measure::Render r;
    r.rate = rate;
    const auto amplitude = [](double db) { return db <= Silence ? 0.0 : std::pow(10, db / 20); };
    for (const Stretch& s : stretches) {
        const auto frames = static_cast<std::size_t>(s.seconds * rate);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(r.Frames()) / rate;
            const double v = std::sin(2 * std::numbers::pi * 997 * t);
            r.left.push_back(static_cast<float>(amplitude(s.leftDb) * v));
            r.right.push_back(static_cast<float>(amplitude(s.rightDb) * v));
        }
    }
    return r;
}

// A sine at a quarter of the rate in the right channel, the left silent, its samples half-way
// between the crests: every sample lies 3.01 dB under the wave's peak, which only the
// reconstructed signal reaches.
measure::Render QuarterRateSine(double amplitudeDb, double seconds, int rate = 44100) {
    measure::Render r;
    r.rate = rate;
    const double amplitude = std::pow(10, amplitudeDb / 20);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = std::numbers::pi / 2 * static_cast<double>(i) + std::numbers::pi / 4;
        r.left.push_back(0.0f);
        r.right.push_back(static_cast<float>(amplitude * std::sin(phase)));
    }
    return r;
}

const double MinusInfinity = -std::numeric_limits<double>::infinity();

// A level against what it should be: -infinity exactly, anything else within the tolerance.
void ExpectLevel(double level, double expected, double tolerance, const char* what) {
    if (std::isinf(expected))
        EXPECT_EQ(level, expected) << what;
    else
        EXPECT_NEAR(level, expected, tolerance) << what;
}

// A tone in stretches of level and the figure it should read.
struct ToneCase {
    const char* what;
    std::vector<Stretch> stretches;
    double expected;
};

// A 0 dBFS 1 kHz sine in one channel reads -3.01 LUFS; in both, their energies add to 0 LUFS.
TEST(MeasureLoudness, IntegratedLoudnessOfTonesAndGating) {
    struct Case {
        const char* what;
        std::vector<Stretch> stretches;
        int rate;
        double expected, tolerance;
    } cases[] = {
        {"0 dBFS, left only", {{5, 0, Silence}}, 44100, -3.01, 0.1},
        {"0 dBFS, both", {{5, 0, 0}}, 44100, 0.0, 0.1},
        {"-23 dBFS, both, 48 kHz", {{5, -23, -23}}, 48000, -23.0, 0.1},
        {"-20 dBFS, right only, 22.05 kHz", {{5, Silence, -20}}, 22050, -23.01, 0.1},
        // Blocks straddling a step from tone to silence hold 3/4, 1/2 and 1/4 of a full block's
        // energy and pass both gates: with 74 whole blocks and 6 such, 77/80 of the tone's.
        {"silence between does not count",
         {{4, -20, -20}, {12, Silence, Silence}, {4, -20, -20}},
         44100,
         -20 + 10 * std::log10(77.0 / 80),
         0.02},
        // The -40 stretch passes the absolute gate but lies 20 LU under the rest: 47 whole
        // blocks of the loud tone remain, and 3 straddling the step, 48.5/50 of its energy.
        {"relative gate drops the quiet part",
         {{5, -20, -20}, {5, -40, -40}},
         44100,
         -20 + 10 * std::log10(48.5 / 50),
         0.02},
        {"below the absolute gate", {{5, -75, -75}}, 44100, MinusInfinity, 0},
        {"shorter than one block", {{0.3, 0, 0}}, 44100, MinusInfinity, 0},
        {"nothing at all", {}, 44100, MinusInfinity, 0},
    };
    for (const Case& c : cases)
        ExpectLevel(measure::LoudnessOf(Tone(c.stretches, c.rate)).integrated, c.expected,
                    c.tolerance, c.what);
}

// The spread of the 3 s windows between their 10th and 95th percentiles: a tone stepping between
// two levels for equal times spans the two, whichever comes first.
TEST(MeasureLoudness, LoudnessRangeOfLevelSteps) {
    const ToneCase cases[] = {
        {"one level", {{40, -20, -20}}, 0},
        {"-20 then -30", {{20, -20, -20}, {20, -30, -30}}, 10},
        {"-20 then -15", {{20, -20, -20}, {20, -15, -15}}, 5},
        {"-40 then -20", {{20, -40, -40}, {20, -20, -20}}, 20},
        // The windows' mean lies near -27 LUFS: the -50 stretches fall under the gate 20 LU
        // below it, leaving -35 and -20.
        {"-50, -35, -20, -35, -50",
         {{20, -50, -50}, {20, -35, -35}, {20, -20, -20}, {20, -35, -35}, {20, -50, -50}},
         15},
        // -20 dBFS in the left channel alone reads 3.01 LU under the same in both: the range is
        // that of the channels' sum.
        {"left then both", {{20, -20, Silence}, {20, -20, -20}}, 3.01},
        {"silence", {{20, Silence, Silence}}, 0},
    };
    for (const ToneCase& c : cases)
        EXPECT_NEAR(measure::LoudnessOf(Tone(c.stretches)).range, c.expected, 0.1) << c.what;
}

TEST(MeasureLoudness, MaxShortTermIsTheLoudestThreeSeconds) {
    const ToneCase cases[] = {
        // The burst fills a whole window; the song's end is back at -30.
        {"4 s burst amid -30", {{10, -30, -30}, {4, -20, -20}, {10, -30, -30}}, -20},
        // No window lies inside the burst: the loudest holds its 2 s and 1 s of the rest.
        {"2 s burst amid -30",
         {{10, -30, -30}, {2, -20, -20}, {10, -30, -30}},
         10 * std::log10((2 * 1e-2 + 1e-3) / 3)},
        {"the loudest at the very end", {{10, -30, -30}, {3, -10, -10}}, -10},
        {"shorter than a window", {{2.9, 0, 0}}, MinusInfinity},
    };
    for (const ToneCase& c : cases)
        ExpectLevel(measure::LoudnessOf(Tone(c.stretches)).maxShortTerm, c.expected, 0.1, c.what);
}

TEST(MeasureLoudness, TruePeakFindsWhatLiesBetweenTheSamples) {
    const measure::Render between = QuarterRateSine(-6.02, 2);
    EXPECT_NEAR(measure::PeakDb(between), -9.03, 0.01);
    struct Case {
        const char* what;
        measure::Render render;
        double expected, tolerance;
    } cases[] = {
        {"quarter-rate sine, crests between samples, right only", between, -6.02, 0.3},
        {"997 Hz sine, crests on samples", Tone({{2, -6.02, -12}}), -6.02, 0.1},
        {"silence", Tone({{2, Silence, Silence}}), MinusInfinity, 0},
    };
    for (const Case& c : cases) {
        const double peak = measure::LoudnessOf(c.render).truePeakDb;
        ExpectLevel(peak, c.expected, c.tolerance, c.what);
        EXPECT_GE(peak, measure::PeakDb(c.render) - 1e-6) << c.what << ": under the sample peak";
    }
}

TEST(MeasureLoudness, RefusesWhatItCannotMeasure) {
    measure::Render uneven = Tone({{1, -20, -20}});
    uneven.right.pop_back();
    EXPECT_THROW(measure::LoudnessOf(uneven), std::invalid_argument);
    for (const int rate : {0, -44100, 1}) {
        measure::Render r = Tone({{1, -20, -20}});
        r.rate = rate;
        EXPECT_THROW(measure::LoudnessOf(r), std::runtime_error) << rate << " Hz";
    }
}

TEST(MeasureLevel, PeakClippingAndGain) {
    measure::Render r = Tone({{4, -12.04, -18.06}});
    r.right[1000] = -0.75f;
    EXPECT_NEAR(measure::Peak(r), 0.75, 1e-6);
    EXPECT_NEAR(measure::PeakDb(r), 20 * std::log10(0.75), 1e-5);
    EXPECT_EQ(measure::ClippedSamples(r), 0u);

    const measure::Loudness before = measure::LoudnessOf(r);
    measure::ApplyGain(r, 2.0);
    const measure::Loudness after = measure::LoudnessOf(r);
    EXPECT_NEAR(measure::Peak(r), 1.5, 1e-6);
    EXPECT_NEAR(after.integrated - before.integrated, 20 * std::log10(2.0), 1e-3);
    EXPECT_NEAR(after.maxShortTerm - before.maxShortTerm, 20 * std::log10(2.0), 1e-3);
    EXPECT_NEAR(after.truePeakDb - before.truePeakDb, 20 * std::log10(2.0), 1e-3);
    EXPECT_NEAR(after.range, before.range, 1e-3);
    EXPECT_EQ(measure::ClippedSamples(r), 1u); // the spike; the tones stay at half scale
    EXPECT_EQ(measure::PeakDb(Tone({{1, Silence, Silence}})), MinusInfinity);
}

// A looped single-cycle wave of 64 frames at 16726 Hz: C-4 plays it at middle C.
s3m::Sample Wave(bool square) {
    s3m::Sample s;
    s.name = square ? "square" : "saw";
    s.loop = true;
    s.loopEnd = 64;
    s.c4speed = 16726;
    for (int i = 0; i < 64; ++i) {
        const int v = square ? (i < 32 ? 12000 : -12000) : -12000 + i * 375;
        s.data.push_back(static_cast<std::int16_t>(v));
    }
    return s;
}

// One pattern: a melody of `notes` (semitones from C-0), one every `rowsPerNote` rows and cut
// half-way, over a bass alternating between `bass` and its fifth every `rowsPerBass` rows.
std::vector<std::uint8_t> Tune(const std::vector<int>& notes, int rowsPerNote, int bass,
                               int rowsPerBass, bool square) {
    s3m::Module m;
    m.title = "measure";
    m.channels = 2;
    m.instruments = {Wave(square), Wave(!square)};
    m.patterns.emplace_back(m.channels);
    for (int row = 0, n = 0; row < s3m::Rows; row += rowsPerNote, ++n) {
        m.patterns[0].At(row, 0) = {s3m::NoteFromSemitones(notes[n % notes.size()]), 1, 48, 0, 0};
        if (row + rowsPerNote / 2 < s3m::Rows && rowsPerNote > 1)
            m.patterns[0].At(row + rowsPerNote / 2, 0).note = s3m::NoteCut;
    }
    for (int row = 0, n = 0; row < s3m::Rows; row += rowsPerBass, ++n)
        m.patterns[0].At(row, 1) = {s3m::NoteFromSemitones(bass + n % 2 * 7), 2, 40, 0, 0};
    m.orders = {0};
    return s3m::Write(m);
}

measure::Render LastSecond(const measure::Render& r) {
    const auto from = static_cast<std::ptrdiff_t>(r.Frames()) - r.rate;
    return {r.rate, {r.left.begin() + from, r.left.end()}, {r.right.begin() + from, r.right.end()}};
}

TEST(MeasureAgreement, SameModuleInBothPlayersAgreesDifferentModulesDoNot) {
    if (!measure::OpenmptAvailable()) GTEST_SKIP() << "openmpt123 is not installed";
    testing_support::ScratchDirectory scratch;
    const std::vector<std::uint8_t> first =
        Tune({48, 52, 55, 60, 59, 55, 52, 50}, 4, 24, 16, false);
    const std::vector<std::uint8_t> second = Tune({57, 53, 62, 57, 65, 64}, 3, 29, 6, true);
    testing_support::WriteBytes("first.s3m", first);
    testing_support::WriteBytes("second.s3m", second);
    constexpr double Seconds = 12;
    const measure::Render xmpFirst = measure::RenderWithXmp(first, Seconds);
    const measure::Render xmpSecond = measure::RenderWithXmp(second, Seconds);
    const measure::Render mptFirst = measure::RenderWithOpenmpt("first.s3m", Seconds);
    const measure::Render mptSecond = measure::RenderWithOpenmpt("second.s3m", Seconds);
    // Both players keep the song coming round (it is 7.68 s long) to the length asked for.
    ASSERT_EQ(xmpFirst.Frames(), mptFirst.Frames());
    EXPECT_GT(measure::LoudnessOf(LastSecond(mptFirst)).integrated, -40);

    // Quieter and about two hops late: neither level nor a small offset matters.
    measure::Render shifted = xmpFirst;
    measure::ApplyGain(shifted, 0.1);
    shifted.left.insert(shifted.left.begin(), 2000, 0.0f);
    shifted.right.insert(shifted.right.begin(), 2000, 0.0f);

    struct Case {
        const char* what;
        const measure::Render &a, &b;
        double low, high;
    } cases[] = {
        {"first tune, libxmp and openmpt123", xmpFirst, mptFirst, 0.85, 1.0},
        {"second tune, libxmp and openmpt123", xmpSecond, mptSecond, 0.85, 1.0},
        {"first tune against itself, quieter and later", xmpFirst, shifted, 0.95, 1.0},
        {"different tunes, libxmp", xmpFirst, xmpSecond, -1.0, 0.3},
        {"different tunes, across the players", xmpFirst, mptSecond, -1.0, 0.3},
    };
    for (const Case& c : cases) {
        const double agreement = measure::PlayersAgree(c.a, c.b);
        EXPECT_GE(agreement, c.low) << c.what;
        EXPECT_LE(agreement, c.high) << c.what;
    }
}

// Orders 0 1 2 0, a separator, 1: a track counts once however often it plays, and what lies
// after a break is never heard.
TEST(MeasureStructure, DistinctTracksCountWhatIsWrittenNotWhatIsCopied) {
    s3m::Module m;
    m.title = "tracks";
    m.channels = 2;
    m.instruments = {Wave(true)};
    m.patterns.assign(3, s3m::Pattern(m.channels));
    for (int row = 0; row < s3m::Rows; row += 8) {
        m.patterns[0].At(row, 0) = {s3m::NoteFromSemitones(48 + row / 8), 1, 40, 0, 0};
        m.patterns[1].At(row, 0) = {s3m::NoteFromSemitones(60 - row / 8), 1, 40, 0, 0};
        m.patterns[0].At(row, 1) =
            m.patterns[1].At(row, 1) = {s3m::NoteFromSemitones(36), 1, 40, 0, 0};
    }
    m.patterns[2].At(3, 0) = {s3m::NoNote, 0, s3m::NoVolume, 'C', 0};
    m.patterns[2].At(10, 1) = {s3m::NoteFromSemitones(40), 1, 40, 0, 0};
    m.orders = {0, 1, 2, 0, s3m::SeparatorOrder, 1};
    const measure::TrackShare share = measure::DistinctTracks(s3m::Write(m));
    EXPECT_EQ(share.played, 9); // two each for 0, 1, 0 and 1; the break alone in 2
    EXPECT_EQ(share.distinct, 4);
    EXPECT_NEAR(share.Share(), 4.0 / 9, 1e-9);
    EXPECT_THROW(measure::DistinctTracks({1, 2, 3}), std::runtime_error);
}

// Two stretches: two quiet patterns with a note every 8 rows, then a loud one with a note every
// 4 and one that breaks after 32 rows with a note every 2; at 125 BPM, speed 6, a row is 0.12 s.
TEST(MeasureStructure, StretchesAreTimedAndWeighedAsPlayed) {
    s3m::Module m;
    m.title = "stretches";
    m.channels = 1;
    m.instruments = {Wave(true)};
    m.patterns.assign(3, s3m::Pattern(m.channels));
    for (int row = 0; row < s3m::Rows; ++row) {
        const std::uint8_t note = s3m::NoteFromSemitones(48 + row % 5);
        if (row % 8 == 0) m.patterns[0].At(row, 0) = {note, 1, 16, 0, 0};
        if (row % 4 == 0) m.patterns[1].At(row, 0) = {note, 1, 64, 0, 0};
        if (row % 2 == 0) m.patterns[2].At(row, 0) = {note, 1, 64, 0, 0};
    }
    m.patterns[2].At(31, 0).effect = 'C'; // rows 32 on are never played, nor their notes
    m.orders = {0, 0, 1, 2};
    const std::vector<std::uint8_t> bytes = s3m::Write(m);
    const measure::Render render = measure::RenderWithXmp(bytes, 30);
    const std::vector<measure::Stretch> s = measure::MeasureStretches(bytes, render, {2, 2, 1});
    ASSERT_EQ(s.size(), 2u) << "a stretch past the song's end is left out";
    EXPECT_NEAR(s[0].from, 0, 0.01);
    EXPECT_NEAR(s[0].to, 128 * 0.12, 0.05);
    EXPECT_NEAR(s[1].to, (128 + 96) * 0.12, 0.05);
    EXPECT_NEAR(s[0].notesPerRow, 16.0 / 128, 1e-9);
    EXPECT_NEAR(s[1].notesPerRow, 32.0 / 96, 1e-9);
    EXPECT_GT(s[1].loudness, s[0].loudness + 6);
    EXPECT_THROW(measure::MeasureStretches({1, 2, 3}, render, {1}), std::runtime_error);
}

// Noise bursts every `period` seconds, or a held chord, `seconds` long at `gain`.
measure::Render Sound(bool clicks, int root, double gain, double seconds = 8, double period = 0.5) {
    measure::Render r;
    std::uint32_t noise = 12345;
    const auto frames = static_cast<std::size_t>(seconds * r.rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / r.rate;
        double v = 0;
        if (clicks) {
            noise = noise * 1664525u + 1013904223u;
            const double since = std::fmod(t, period);
            v = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * std::exp(-since * 60);
        } else {
            for (int step : {0, 4, 7})
                v += std::sin(2 * std::numbers::pi * 440 * std::pow(2, (root + step) / 12.0) * t) /
                     3;
        }
        r.left.push_back(static_cast<float>(gain * v));
        r.right.push_back(static_cast<float>(gain * v));
    }
    return r;
}

TEST(MeasureStructure, FingerprintsTellRhythmPitchAndTimbreApart) {
    const measure::Fingerprint clicks = measure::FingerprintOf(Sound(true, 0, 0.5), 0.5);
    const measure::Fingerprint quieter = measure::FingerprintOf(Sound(true, 0, 0.05), 0.5);
    const measure::Fingerprint chord = measure::FingerprintOf(Sound(false, 0, 0.3), 0.5);
    const measure::Fingerprint higher = measure::FingerprintOf(Sound(false, 4, 0.3), 0.5);
    // A bar in sixteenths, each onset against the mean: a burst on every beat rises above it on
    // each beat and nowhere else.
    ASSERT_EQ(clicks.rhythm.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i % 4 == 0) {
            EXPECT_GT(clicks.rhythm[i], 0) << i;
        } else {
            EXPECT_LT(clicks.rhythm[i], 0) << i;
        }
    }
    EXPECT_GT(measure::Similarity(clicks, quieter), 0.95) << "the level counts";
    // The tempo drops out of the rhythm: bursts a beat apart at another tempo read the same, and
    // bursts twice a beat do not. (The rhythm part alone: the other two are made equal.)
    const auto rhythm = [](const measure::Fingerprint& a, const measure::Fingerprint& b) {
        measure::Fingerprint x = a, y = b;
        x.pitch = y.pitch = x.timbre = y.timbre = {1, 2, 3};
        return measure::Similarity(x, y) * 3 - 2;
    };
    const measure::Fingerprint faster =
        measure::FingerprintOf(Sound(true, 0, 0.5, 8, 0.375), 0.375);
    const measure::Fingerprint doubled =
        measure::FingerprintOf(Sound(true, 0, 0.5, 8, 0.375), 0.75);
    EXPECT_GT(rhythm(clicks, faster), 0.9);
    EXPECT_LT(rhythm(clicks, doubled), rhythm(clicks, faster) - 0.3);
    // The key drops out of the pitch part: the same chord higher has the same intervals.
    ASSERT_EQ(chord.pitch.size(), higher.pitch.size());
    for (std::size_t i = 0; i < chord.pitch.size(); ++i)
        EXPECT_NEAR(chord.pitch[i], higher.pitch[i], 0.05) << "interval " << i + 1;
    EXPECT_GT(measure::Similarity(chord, higher), measure::Similarity(chord, clicks) + 0.3);
    EXPECT_NEAR(measure::Similarity(chord, chord), 1.0, 1e-9);
    EXPECT_LT(measure::Similarity(clicks, chord), 0.5);
    EXPECT_THROW(measure::FingerprintOf(Sound(true, 0, 0.5, 0.01), 0.5), std::invalid_argument);
    EXPECT_THROW(measure::FingerprintOf(Sound(true, 0, 0.5), 0), std::invalid_argument);
}

TEST(MeasureAgreement, OpenmptFailureThrows) {
    if (!measure::OpenmptAvailable()) GTEST_SKIP() << "openmpt123 is not installed";
    testing_support::ScratchDirectory scratch;
    testing_support::WriteBytes("not a module.s3m", {'n', 'o', 'p', 'e'});
    EXPECT_THROW(measure::RenderWithOpenmpt("not a module.s3m", 1), std::runtime_error);
    EXPECT_THROW(measure::RenderWithXmp({'n', 'o', 'p', 'e'}, 1), std::runtime_error);
}

// Width, noise and quiet: one sound in both channels correlates fully, two independent noises
// not at all; a sine is as tonal as a spectrum gets and white noise flat; and a render that
// drops to silence for 5 s is below -40 LUFS short-term for about as long as the window allows.
TEST(Measure, WidthFlatnessAndQuietStretches) {
    measure::Render sine, noise;
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(state >> 8) / (1 << 24) - 0.5);
    };
    for (int i = 0; i < 44100 * 4; ++i) {
        const float v = static_cast<float>(0.3 * std::sin(2 * 3.14159265358979 * 440 * i / 44100));
        sine.left.push_back(v);
        sine.right.push_back(0.5f * v);
        noise.left.push_back(next());
        noise.right.push_back(next());
    }
    EXPECT_NEAR(measure::StereoCorrelation(sine), 1.0, 1e-6);
    EXPECT_NEAR(measure::StereoCorrelation(noise), 0.0, 0.01);
    EXPECT_LT(measure::MedianFlatness(sine), 1e-3);
    EXPECT_GT(measure::MedianFlatness(noise), 0.4);
    EXPECT_EQ(measure::MedianFlatness(measure::Render{}), 0.0);

    // 10 s of noise at about -20 LUFS, 5 s of silence, 10 s of noise.
    measure::Render gap;
    for (int i = 0; i < 44100 * 25; ++i) {
        const bool quiet = i >= 44100 * 10 && i < 44100 * 15;
        gap.left.push_back(quiet ? 0.0f : 0.3f * next());
        gap.right.push_back(quiet ? 0.0f : 0.3f * next());
    }
    const std::vector<double> shortTerm = measure::ShortTermLoudness(gap);
    ASSERT_EQ(shortTerm.size(), 221u); // windows ending at 3.0, 3.1, ... 25.0 s
    // Windows wholly in the silence end from 13 to 15 s.
    EXPECT_NEAR(measure::LongestBelow(shortTerm, -40, 0, 25), 2.0, 0.15);
    EXPECT_EQ(measure::LongestBelow(shortTerm, -40, 0, 12), 0.0);
    EXPECT_NEAR(measure::MedianShortTerm(shortTerm, {{0, 10}}),
                measure::MedianShortTerm(shortTerm, {{15, 25}}), 0.5);
    EXPECT_GT(measure::MedianCentroidOctaves(noise, {{0, 4}}),
              measure::MedianCentroidOctaves(sine, {{0, 4}}) + 2);
}

} // namespace
