// The composer's instruments: each one the same on every call, in tune at C-4, looping without a
// click or dying to silence, at the level asked for, and played back by libxmp as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <xmp.h>

#include "content/compose/instruments.h"
#include "content/s3m.h"
#include "tests/xmp_support.h"

namespace {

using compose::Kind;

const Kind AllKinds[] = {Kind::Lead,  Kind::FmLead, Kind::Bell,  Kind::Bass,      Kind::Pad,
                         Kind::Pluck, Kind::Kick,   Kind::Snare, Kind::ClosedHat, Kind::OpenHat,
                         Kind::Clap,  Kind::Tom,    Kind::Noise, Kind::Brush,     Kind::Boom,
                         Kind::Shell, Kind::Riser};

bool Tonal(Kind kind) {
    return kind == Kind::Lead || kind == Kind::FmLead || kind == Kind::Bass || kind == Kind::Pad ||
           kind == Kind::Pluck;
}

std::string Label(Kind kind) {
    return compose::Synthesize(compose::Preset(kind)).name;
}

// The period, in frames, of the first lag between 0.3 and 2.5 times `expected` whose normalised
// autocorrelation peaks within 10 % of the best there, refined by a parabola through its
// neighbours. Taking the first such peak makes an octave error show rather than hide.
double MeasuredPeriod(const std::vector<double>& x, double expected) {
    const int lo = static_cast<int>(expected * 0.3);
    const int hi = static_cast<int>(expected * 2.5) + 2;
    if (static_cast<int>(x.size()) < 2 * hi) return 0;
    std::vector<double> r(hi + 1, 0);
    for (int lag = lo - 1; lag <= hi; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i + lag < x.size(); ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    }
    const double best = *std::max_element(r.begin() + lo, r.begin() + hi);
    for (int lag = lo; lag < hi; ++lag) {
        if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
        const double denom = r[lag - 1] - 2 * r[lag] + r[lag + 1];
        return lag + (denom != 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denom : 0);
    }
    return 0;
}

// What a player plays of a sample's held note: the data up to the loop, then the loop again.
std::vector<double> Held(const s3m::Sample& s, std::size_t from, std::size_t frames) {
    std::vector<double> out;
    const std::size_t end = s.loop ? s.loopEnd : s.data.size();
    for (std::size_t i = from; out.size() < frames; ++i) {
        if (i >= end) {
            if (!s.loop) break;
            i = s.loopBegin;
        }
        out.push_back(s.data[i]);
    }
    return out;
}

using testing_support::ExpectSampleAsWritten;
using testing_support::Xmp;

// A module of one channel and one pattern that strikes the sample at C-4.
s3m::Module OneNote(const s3m::Sample& sample) {
    s3m::Module m;
    m.title = sample.name;
    m.channels = 1;
    m.panning = {7};
    m.instruments.push_back(sample);
    m.patterns.emplace_back(1);
    m.patterns[0].At(0, 0) = {s3m::Note(4, 0), 1, s3m::NoVolume, 0, 0};
    m.orders = {0};
    return m;
}

TEST(ComposeInstruments, SameDescriptionSameSample) {
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(Label(kind));
        const s3m::Sample a = compose::Synthesize(compose::Preset(kind));
        const s3m::Sample b = compose::Synthesize(compose::Preset(kind));
        EXPECT_EQ(a.data, b.data);
        EXPECT_EQ(a.c4speed, b.c4speed);
        EXPECT_EQ(a.loopBegin, b.loopBegin);
        EXPECT_EQ(a.loopEnd, b.loopEnd);
        EXPECT_FALSE(a.name.empty());
    }
    // The seed is what varies a noise: another seed, another take of the same sound.
    compose::Instrument other = compose::Preset(Kind::Snare);
    other.seed = 2;
    EXPECT_NE(compose::Synthesize(other).data,
              compose::Synthesize(compose::Preset(Kind::Snare)).data);
}

// The chip's noise is one bit under a sixteen-step envelope: every sample is one of the steps,
// up or down, and the low clock of a chip kick flips the bit far less often than a hat's.
TEST(ComposeInstruments, ChipNoiseIsOneBitUnderASteppedEnvelope) {
    const auto flips = [](const s3m::Sample& s) {
        int count = 0;
        for (std::size_t i = 1; i < s.data.size(); ++i)
            count += (s.data[i] < 0) != (s.data[i - 1] < 0);
        return count / static_cast<double>(s.data.size());
    };
    compose::Instrument hat = compose::Preset(Kind::Noise);
    const s3m::Sample hiss = compose::Synthesize(hat);
    std::set<int> levels;
    for (std::int16_t v : hiss.data) levels.insert(std::abs(static_cast<int>(v)));
    EXPECT_LE(levels.size(), 16u);
    EXPECT_GE(levels.size(), 8u) << "the envelope does not fall";
    compose::Instrument kick = hat;
    kick.tone = 300;
    kick.sweep = 4;
    EXPECT_LT(flips(compose::Synthesize(kick)) * 4, flips(hiss));
}

// A brush swells in where a stick strikes: its loudest moment comes after the attack it is
// given, a snare's at once.
TEST(ComposeInstruments, BrushesSwellInWhereSticksStrike) {
    const auto loudest = [](const s3m::Sample& s) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < s.data.size(); ++i)
            if (std::abs(static_cast<int>(s.data[i])) > std::abs(static_cast<int>(s.data[at])))
                at = i;
        return static_cast<double>(at) / s.c4speed;
    };
    compose::Instrument brush = compose::Preset(Kind::Brush);
    brush.attack = 0.04;
    EXPECT_GT(loudest(compose::Synthesize(brush)), 0.02);
    EXPECT_LT(loudest(compose::Synthesize(brush)), 0.08);
    EXPECT_LT(loudest(compose::Synthesize(compose::Preset(Kind::Snare))), 0.01);
}

// A riser climbs and swells for as long as it was asked to last, is at its loudest and brightest
// at the very end, and still reaches silence on its last frame, with no click into the downbeat.
TEST(ComposeInstruments, ARiserClimbsAndSwellsIntoItsEnd) {
    for (double seconds : {1.5, 3.48}) {
        SCOPED_TRACE(seconds);
        compose::Instrument in = compose::Preset(Kind::Riser);
        in.decay = seconds;
        const s3m::Sample s = compose::Synthesize(in);
        ASSERT_FALSE(s.loop);
        EXPECT_NEAR(static_cast<double>(s.data.size()) / s.c4speed, seconds, 1.0 / s.c4speed);
        EXPECT_EQ(s.data.back(), 0);
        const std::size_t quarter = s.data.size() / 4;
        const auto level = [&](std::size_t from) {
            double energy = 0;
            for (std::size_t i = from; i < from + quarter; ++i)
                energy += static_cast<double>(s.data[i]) * s.data[i];
            return std::sqrt(energy / static_cast<double>(quarter));
        };
        const auto crossings = [&](std::size_t from) {
            int n = 0;
            for (std::size_t i = from + 1; i < from + quarter; ++i)
                n += (s.data[i - 1] < 0) != (s.data[i] < 0);
            return n;
        };
        EXPECT_GT(level(3 * quarter), 10 * level(0));
        EXPECT_GT(crossings(3 * quarter), 3 * crossings(0)) << "it does not climb";
        // Of its tenths, the last but the fade is the loudest.
        const std::size_t tenth = s.data.size() / 10;
        std::vector<double> tenths;
        for (std::size_t from = 0; from + tenth <= s.data.size(); from += tenth) {
            double energy = 0;
            for (std::size_t i = from; i < from + tenth; ++i)
                energy += static_cast<double>(s.data[i]) * s.data[i];
            tenths.push_back(energy);
        }
        EXPECT_EQ(std::max_element(tenths.begin(), tenths.end()) - tenths.begin(), 9);
    }
}

// Power of `s` at `hz` over [from, to) seconds, through a Hann window so that partials a few
// tens of hertz apart stay apart.
double PowerAt(const s3m::Sample& s, double hz, double from, double to) {
    const std::size_t a = static_cast<std::size_t>(from * s.c4speed);
    const std::size_t b = std::min(s.data.size(), static_cast<std::size_t>(to * s.c4speed));
    constexpr double TwoPi = 2 * 3.14159265358979323846;
    const double span = static_cast<double>(b - a);
    double re = 0, im = 0;
    for (std::size_t i = a; i < b; ++i) {
        const double at = static_cast<double>(i - a), t = static_cast<double>(i) / s.c4speed;
        const double v = s.data[i] / 32768.0 * (0.5 - 0.5 * std::cos(TwoPi * at / span));
        re += v * std::cos(TwoPi * hz * t);
        im += v * std::sin(TwoPi * hz * t);
    }
    return (re * re + im * im) / span;
}

// The pitch over [from, to) seconds, from the count of rising zero crossings.
double PitchOver(const s3m::Sample& s, double from, double to) {
    const std::size_t a = static_cast<std::size_t>(from * s.c4speed);
    const std::size_t b = std::min(s.data.size(), static_cast<std::size_t>(to * s.c4speed));
    int rises = 0;
    for (std::size_t i = a + 1; i < b; ++i) rises += s.data[i - 1] < 0 && s.data[i] >= 0;
    return rises / (to - from);
}

// The kits differ in how they are made, not only in pitch: the drum machine's kick is still
// bending well after the stock kick has settled; a struck shell rings at a membrane's
// inharmonic modes where the stock snare's body has its two fixed ones.
TEST(ComposeInstruments, DrumKitsDifferInSynthesis) {
    compose::Instrument kick = compose::Preset(Kind::Kick);
    compose::Instrument boom = compose::Preset(Kind::Boom);
    kick.tone = boom.tone = 45;
    kick.sweep = boom.sweep = 2.6;
    kick.decay = boom.decay = 0.9;
    const s3m::Sample k = compose::Synthesize(kick), b = compose::Synthesize(boom);
    EXPECT_GT(PitchOver(b, 0.1, 0.25), 1.2 * 45) << "the boom's sweep is over too soon";
    EXPECT_LT(PitchOver(k, 0.1, 0.25), 1.1 * 45) << "the stock kick still bends";

    for (double tone : {150.0, 240.0}) {
        SCOPED_TRACE(tone);
        compose::Instrument snare = compose::Preset(Kind::Snare);
        compose::Instrument shell = compose::Preset(Kind::Shell);
        snare.tone = shell.tone = tone;
        snare.mix = shell.mix = 0; // the bodies alone
        const s3m::Sample sn = compose::Synthesize(snare), sh = compose::Synthesize(shell);
        // The membrane's second mode against the stock snare's second partial.
        const double membrane = 1.594 * tone, stock = 1.78 * tone;
        EXPECT_GT(PowerAt(sh, membrane, 0.01, 0.2), 100 * PowerAt(sh, stock, 0.01, 0.2));
        EXPECT_GT(PowerAt(sn, stock, 0.01, 0.2), 100 * PowerAt(sn, membrane, 0.01, 0.2));
    }
}

TEST(ComposeInstruments, PeaksWhereAsked) {
    for (Kind kind : AllKinds) {
        for (double db : {-1.0, -6.0}) {
            SCOPED_TRACE(Label(kind) + " at " + std::to_string(db) + " dB");
            compose::Instrument in = compose::Preset(kind);
            in.peakDb = db;
            const s3m::Sample s = compose::Synthesize(in);
            int peak = 0;
            for (std::int16_t v : s.data) peak = std::max(peak, std::abs(static_cast<int>(v)));
            const double target = 32767 * std::pow(10.0, db / 20);
            // An 8-bit sample can only come within half its step of the target.
            EXPECT_NEAR(peak, target, s.bits == 8 ? 128 : 1);
            if (s.bits == 8) {
                for (std::int16_t v : s.data) ASSERT_EQ(v % 256, 0) << "not what 8 bits hold";
            }
        }
    }
}

TEST(ComposeInstruments, LoopsJoinWithoutAClick) {
    int looped = 0;
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(Label(kind));
        const s3m::Sample s = compose::Synthesize(compose::Preset(kind));
        if (!s.loop) continue;
        ++looped;
        ASSERT_GT(s.loopBegin, 0u) << "the attack plays once, before the loop";
        ASSERT_LT(s.loopBegin + 64, s.loopEnd);
        ASSERT_LE(s.loopEnd, s.data.size());
        const auto x = [&](std::uint32_t i) { return static_cast<double>(s.data[i]); };
        double sum = 0, largest = 0;
        for (std::uint32_t i = s.loopBegin; i + 1 < s.loopEnd; ++i) {
            sum += std::abs(x(i + 1) - x(i));
            largest = std::max(largest, std::abs(x(i + 1) - x(i)));
        }
        const double typical = sum / (s.loopEnd - s.loopBegin - 1);
        // Jumping back plays the loop's last frame where the frame before the loop was heard...
        EXPECT_LE(std::abs(x(s.loopEnd - 1) - x(s.loopBegin - 1)), typical / 2);
        // ...so the seam's step is one the loop takes anyway.
        EXPECT_LE(std::abs(x(s.loopBegin) - x(s.loopEnd - 1)), largest);
        EXPECT_GT(typical, 30) << "a loop that is all but silent";
    }
    EXPECT_EQ(looped, 4); // lead, FM lead, bass, pad
}

TEST(ComposeInstruments, TonalSoundsPlayC4AtTheirSpeed) {
    for (Kind kind : AllKinds) {
        if (!Tonal(kind)) continue;
        SCOPED_TRACE(Label(kind));
        const s3m::Sample s = compose::Synthesize(compose::Preset(kind));
        const double expected = s.c4speed / compose::C4Hz;
        // Past the attack: in the loop, or a string some periods after its pluck.
        const std::size_t from = s.loop ? s.loopBegin : static_cast<std::size_t>(8 * expected);
        const std::vector<double> held = Held(s, from, static_cast<std::size_t>(40 * expected));
        const double period = MeasuredPeriod(held, expected);
        ASSERT_GT(period, 0) << "no clear period";
        EXPECT_NEAR(s.c4speed / period, compose::C4Hz, compose::C4Hz * 0.01);
    }
}

TEST(ComposeInstruments, OneShotsDieToSilence) {
    int oneShots = 0;
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(Label(kind));
        const s3m::Sample s = compose::Synthesize(compose::Preset(kind));
        if (s.loop || kind == Kind::Riser) continue; // a riser ends at its loudest
        ++oneShots;
        ASSERT_GT(s.data.size(), 100u);
        EXPECT_EQ(s.data.back(), 0);
        // The last tenth lies 40 dB or more below the peak.
        int peak = 0;
        for (std::int16_t v : s.data) peak = std::max(peak, std::abs(static_cast<int>(v)));
        double energy = 0;
        const std::size_t tail = s.data.size() - s.data.size() / 10;
        for (std::size_t i = tail; i < s.data.size(); ++i)
            energy += static_cast<double>(s.data[i]) * s.data[i];
        EXPECT_LE(std::sqrt(energy / static_cast<double>(s.data.size() - tail)), peak * 0.01);
        // Most of the sound is heard before the tail.
        double start = 0;
        for (std::size_t i = 0; i < s.data.size() / 10; ++i)
            start += static_cast<double>(s.data[i]) * s.data[i];
        EXPECT_GT(start, 100 * energy);
    }
    EXPECT_EQ(oneShots, 12);
}

// Each sound as the only instrument of a module: libxmp reads back the sample as written and,
// for the tonal ones, plays the note C-4 at 261.6 Hz.
TEST(ComposeInstruments, PlayInLibxmpAsWritten) {
    constexpr int Rate = 44100;
    for (Kind kind : AllKinds) {
        SCOPED_TRACE(Label(kind));
        const s3m::Sample want = compose::Synthesize(compose::Preset(kind));
        std::vector<std::uint8_t> bytes = s3m::Write(OneNote(want));
        const Xmp context = testing_support::LoadModule(bytes);
        ASSERT_TRUE(context);
        const xmp_module& mod = testing_support::ModuleOf(context);
        ASSERT_EQ(mod.smp, 1);
        EXPECT_STREQ(mod.xxi[0].name, want.name.c_str());
        ExpectSampleAsWritten(mod.xxs[0], want);
        if (HasFatalFailure()) return;

        // Rendered: sound where the note is, and for a tonal sound the pitch of C-4.
        // Past the attack: into the loop, or for a riser, which starts from nothing, near its end.
        const double seconds = static_cast<double>(want.data.size()) / want.c4speed;
        const double start = want.loop ? want.loopBegin / static_cast<double>(want.c4speed)
                             : kind == Kind::Riser ? 0.75 * seconds
                                                   : 0.1;
        const int from = static_cast<int>((start + 0.05) * Rate);
        const int frames = Rate / 4;
        ASSERT_EQ(xmp_start_player(context.get(), Rate, 0), 0);
        std::vector<std::int16_t> stereo(2 * static_cast<std::size_t>(from + frames));
        ASSERT_EQ(xmp_play_buffer(context.get(), stereo.data(),
                                  static_cast<int>(stereo.size() * sizeof(std::int16_t)), 0),
                  0);
        xmp_end_player(context.get());
        std::vector<double> mono;
        double loudest = 0;
        for (std::size_t i = 0; i < stereo.size() / 2; ++i) {
            const double v = static_cast<double>(stereo[2 * i]) + stereo[2 * i + 1];
            loudest = std::max(loudest, std::abs(v));
            if (static_cast<int>(i) >= from) mono.push_back(v);
        }
        EXPECT_GT(loudest, 1000) << "libxmp played it as silence";
        if (Tonal(kind)) {
            const double period = MeasuredPeriod(mono, Rate / compose::C4Hz);
            ASSERT_GT(period, 0) << "no clear period in libxmp's rendering";
            EXPECT_NEAR(Rate / period, compose::C4Hz, compose::C4Hz * 0.01);
        }
    }
}

// A held note moves: every sustained sound loops for at least 250 ms, and within the loop the
// waveform changes (detuned voices, a swept width or filter, breath), so that a period from the
// loop's start and one from its middle are not one frozen cycle.
TEST(ComposeInstruments, SustainedSoundsLoopLongAndMove) {
    for (Kind kind : {Kind::Lead, Kind::FmLead, Kind::Bass, Kind::Pad}) {
        SCOPED_TRACE(Label(kind));
        compose::Instrument in = compose::Preset(kind);
        const s3m::Sample s = compose::Synthesize(in);
        ASSERT_TRUE(s.loop);
        EXPECT_GE(static_cast<double>(s.loopEnd - s.loopBegin) / s.c4speed, 0.25);
        const auto period = static_cast<std::size_t>(std::lround(s.c4speed / compose::C4Hz));
        const std::size_t middle = (s.loopBegin + s.loopEnd) / 2 / period * period;
        // Compared by their steps, frame to frame, so that a bass's pure sub does not hide
        // what moves above it.
        double differ = 0, level = 0;
        for (std::size_t i = 0; i < period; ++i) {
            const auto step = [&s](std::size_t at) {
                return static_cast<double>(s.data[at + 1]) - s.data[at];
            };
            const double a = step(s.loopBegin + i), b = step(middle + i);
            differ += (a - b) * (a - b);
            level += a * a;
        }
        EXPECT_GT(differ, 0.02 * level) << "one frozen cycle";
    }
}

} // namespace
