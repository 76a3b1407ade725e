#include "content/compose/instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace compose {
namespace {

// ---- arithmetic that gives the same bits everywhere ----------------------------------------
// Only +, -, *, /, floor and ldexp reach the data: IEEE rounds those exactly, where the C
// library's sin and exp may differ between machines by an ulp and so change a byte.

constexpr double Pi = 3.14159265358979323846;
constexpr double Ln2 = 0.69314718055994530942;
constexpr double Log2Of10 = 3.32192809488736234787;

// sin(2 pi turns): folded onto a quarter turn, where a Taylor series to x^15 is within 1e-9.
double Sin2Pi(double turns) {
    double t = turns - std::floor(turns);
    double sign = 1;
    if (t >= 0.5) {
        t -= 0.5;
        sign = -1;
    }
    if (t > 0.25) t = 0.5 - t;
    const double x = 2 * Pi * t;
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n <= 7; ++n) {
        term *= -x2 / ((2.0 * n) * (2.0 * n + 1));
        sum += term;
    }
    return sign * sum;
}

double Cos2Pi(double turns) {
    return Sin2Pi(turns + 0.25);
}

// 2^x: whole part by ldexp, the fraction by a series that has converged by its 16th term.
double Exp2(double x) {
    x = std::clamp(x, -1000.0, 1000.0);
    const double whole = std::floor(x);
    const double f = (x - whole) * Ln2;
    double term = 1;
    double sum = 1;
    for (int k = 1; k <= 16; ++k) {
        term *= f / k;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(whole));
}

// log2(x) for x >= 1, by bisection on Exp2, for the same reason.
double Log2(double x) {
    double low = 0, high = 64;
    for (int i = 0; i < 64; ++i) {
        const double mid = (low + high) / 2;
        (Exp2(mid) < x ? low : high) = mid;
    }
    return low;
}

double DbToGain(double db) {
    return Exp2(db * Log2Of10 / 20);
}
double Cents(double cents) {
    return Exp2(cents / 1200);
}

// Per-frame factor of a decay that falls by 60 dB in `seconds`.
double DecayFactor(double seconds, double rate) {
    return DbToGain(-60.0 / (std::max(seconds, 1e-4) * rate));
}

std::uint32_t Frames(double seconds, double rate) {
    return static_cast<std::uint32_t>(std::floor(std::max(seconds, 0.0) * rate + 0.5));
}

// xorshift64*: small, fast and the same on every machine.
class Prng {
  public:
    explicit Prng(std::uint32_t seed)
        : state_(0x9E3779B97F4A7C15ULL ^ (seed * 0xD1B54A32D192ED03ULL)) {
        if (state_ == 0) state_ = 0x2545F4914F6CDD1DULL;
    }
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; } // [0, 1)
    double Bipolar() { return Unit() * 2 - 1; }                           // [-1, 1)

  private:
    std::uint64_t state_;
};

// ---- building blocks ------------------------------------------------------------------------

// A state-variable filter in its trapezoidal form: stable at any cutoff and resonance, and
// retunable every frame for envelopes.
class Svf {
  public:
    struct Out {
        double low, band, high;
    };
    void Tune(double hz, double rate, double resonance) {
        const double x = std::clamp(hz / rate, 1e-5, 0.49) / 2;
        const double g = Sin2Pi(x) / Cos2Pi(x); // tan(pi hz / rate)
        k_ = 2 - 2 * std::clamp(resonance, 0.0, 0.98);
        a1_ = 1 / (1 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }
    Out Step(double v0) {
        const double v3 = v0 - ic2_;
        const double v1 = a1_ * ic1_ + a2_ * v3;
        const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2 * v1 - ic1_;
        ic2_ = 2 * v2 - ic2_;
        return {v2, v1, v0 - k_ * v1 - v2};
    }

  private:
    double k_ = 2, a1_ = 0, a2_ = 0, a3_ = 0, ic1_ = 0, ic2_ = 0;
};

// One period of a band-limited falling saw, harmonics up to `harmonics`, read with linear
// interpolation: the naive saw's aliases would sound as a hiss at these rates.
class SawTable {
  public:
    explicit SawTable(int harmonics) : table_(Size + 1) {
        for (int i = 0; i < Size; ++i) {
            double sum = 0;
            for (int k = 1; k <= harmonics; ++k)
                sum += Sin2Pi(static_cast<double>((static_cast<long>(k) * i) % Size) / Size) / k;
            table_[i] = sum * (2 / Pi);
        }
        table_[Size] = table_[0];
    }
    double operator()(double turns) const {
        const double t = (turns - std::floor(turns)) * Size;
        const int i = std::min(static_cast<int>(t), Size - 1);
        const double f = t - i;
        return table_[i] + (table_[i + 1] - table_[i]) * f;
    }
    // Saw, square or pulse: a pulse is the difference of two saws a duty cycle apart.
    double Shape(Wave wave, double width, double turns) const {
        switch (wave) {
        case Wave::Saw: return (*this)(turns);
        case Wave::Square: return ((*this)(turns) - (*this)(turns + 0.5)) / 2;
        case Wave::Pulse: return ((*this)(turns) - (*this)(turns + width)) / 2;
        }
        return 0;
    }

  private:
    static constexpr int Size = 4096;
    std::vector<double> table_;
};

// Rises over `attack`, falls to `sustain` over `decay`, then holds exactly: reaching the hold in
// finite time is what lets a loop start on a steady tone.
double Envelope(double t, double attack, double decay, double sustain) {
    if (t < attack) {
        const double u = t / attack;
        return u * (2 - u);
    }
    t -= attack;
    if (t < decay) {
        const double u = 1 - t / decay;
        return sustain + (1 - sustain) * u * u * u;
    }
    return sustain;
}

// A rounded soft clip (a rational tanh), so a driven drum keeps its body without hard corners.
double Saturate(double x) {
    x = std::clamp(x, -3.0, 3.0);
    return x * (27 + x * x) / (27 + 9 * x * x);
}

// Takes a one-shot down to exact silence over its last tenth, so no sound ends on a click.
void FadeOut(std::vector<double>& x) {
    const std::size_t n = x.size() / 10 + 1;
    for (std::size_t i = 0; i < n && i < x.size(); ++i) {
        const double u = static_cast<double>(i) / static_cast<double>(n);
        x[x.size() - 1 - i] *= u * u;
    }
}

// ---- the kinds ------------------------------------------------------------------------------

// Tonal sounds repeat every `period` frames, so the rate that makes that period C-4 is the
// sample's c4speed. 128 frames keep a lead's top harmonics; 64 suit darker, longer sounds.
constexpr int LeadPeriod = 128;
constexpr int PadPeriod = 64;
constexpr double DrumRate = 22050;
constexpr double HatRate = 44100;

std::uint32_t SpeedFor(int period) {
    return static_cast<std::uint32_t>(std::floor(period * C4Hz + 0.5));
}

struct Made {
    std::vector<double> data;
    std::uint32_t c4speed = 0;
    bool loop = false;
    std::uint32_t loopBegin = 0, loopEnd = 0;
};

// A sustained tone's loop: whole periods, `loopSeconds` long, over which every detuned voice runs
// a whole number of cycles and every sweep one whole cycle, so that the held note keeps moving
// and still comes round exactly. The head (attack, decay, the filters' settling and a crossfade
// that hides what a filter or a breath of noise leaves at the seam) is whole periods too.
struct MovingLoop {
    std::uint32_t begin, end, length, crossfade;
    std::vector<std::uint64_t> cycles; // each voice's cycles over the loop
    std::vector<double> start;         // and its phase at frame 0
};
MovingLoop Moving(const Instrument& in, int period, double rate) {
    const std::uint32_t p = static_cast<std::uint32_t>(period);
    // A few periods more or less by the seed, so that no two songs' loops are one length.
    const std::uint32_t periods =
        std::max<std::uint32_t>(8, Frames(in.loopSeconds, rate) / p + in.seed % 7);
    MovingLoop loop{};
    loop.length = periods * p;
    loop.crossfade = std::min(Frames(0.03, rate), loop.length / 4);
    const std::uint32_t head = Frames(in.attack + in.decay + 0.04, rate) + loop.crossfade;
    loop.begin = (head + p - 1) / p * p;
    loop.end = loop.begin + loop.length;
    Prng prng(in.seed);
    const int voices = std::max(1, in.voices);
    for (int v = 0; v < voices; ++v) {
        const double spread = voices == 1 ? 0 : 2.0 * v / (voices - 1) - 1;
        loop.cycles.push_back(static_cast<std::uint64_t>(
            std::floor(static_cast<double>(periods) * Cents(in.detune * spread) + 0.5)));
        loop.start.push_back(v == 0 ? 0.0 : prng.Unit());
    }
    return loop;
}

// Voice v's phase at frame n, in turns.
double VoicePhase(const MovingLoop& loop, int v, std::uint32_t n) {
    const std::uint64_t turns = static_cast<std::uint64_t>(n) * loop.cycles[v];
    return loop.start[v] + static_cast<double>(turns % loop.length) / loop.length;
}

// Where frame n lies in the loop's sweep, -1..1, one cycle a pass.
double Sweep(const MovingLoop& loop, std::uint32_t n) {
    return Sin2Pi(static_cast<double>(n % loop.length) / loop.length);
}

// The noise of breath or bow under a tone: white noise through a band-pass.
class Breath {
  public:
    Breath(const Instrument& in, double rate) : prng_(in.seed * 7919u + 13u), level_(in.breath) {
        band_.Tune(in.breathHz, rate, 0);
    }
    double Step() { return level_ > 0 ? level_ * band_.Step(prng_.Bipolar()).band : 0.0; }

  private:
    Prng prng_;
    Svf band_;
    double level_;
};

Made Start(const MovingLoop& loop, double rate) {
    return {std::vector<double>(loop.end), static_cast<std::uint32_t>(rate), true, loop.begin,
            loop.end};
}

// The loop's last frames fade into those just before it, which the loop's start follows.
void Crossfade(Made& m, const MovingLoop& loop) {
    for (std::uint32_t j = 0; j < loop.crossfade; ++j) {
        const std::uint32_t i = loop.end - loop.crossfade + j;
        const double w = static_cast<double>(j + 1) / loop.crossfade;
        m.data[i] = (1 - w) * m.data[i] + w * m.data[i - loop.length];
    }
}

Made Lead(const Instrument& in) {
    const double rate = SpeedFor(LeadPeriod);
    const MovingLoop loop = Moving(in, LeadPeriod, rate);
    const SawTable saw(LeadPeriod / 2 - 1);
    Made m = Start(loop, rate);
    Breath breath(in, rate);
    const int voices = static_cast<int>(loop.cycles.size());
    // Two stages: the first gentle, the second carrying the resonance, for a 24 dB slope.
    Svf first, second;
    for (std::uint32_t n = 0; n < loop.end; ++n) {
        const double t = n / rate;
        const double sweep = Sweep(loop, n);
        const double cutoff = (in.cutoff + in.envCutoff * Envelope(t, in.attack, in.decay, 0)) *
                              (1 + in.wobble * sweep);
        first.Tune(cutoff, rate, 0);
        second.Tune(cutoff, rate, in.resonance);
        const double width = std::clamp(in.pulseWidth + in.pwm * sweep, 0.03, 0.97);
        double osc = 0;
        for (int v = 0; v < voices; ++v) osc += saw.Shape(in.wave, width, VoicePhase(loop, v, n));
        const double level = Envelope(t, in.attack, in.decay, in.sustain);
        m.data[n] = (second.Step(first.Step(osc / voices).low).low + breath.Step()) * level;
    }
    Crossfade(m, loop);
    return m;
}

Made FmLead(const Instrument& in) {
    const double rate = SpeedFor(LeadPeriod);
    const MovingLoop loop = Moving(in, LeadPeriod, rate);
    // A whole ratio keeps the modulator in step with each voice's cycles, so the loop stays exact.
    const double ratio = std::max(1.0, std::floor(in.ratio + 0.5));
    Made m = Start(loop, rate);
    Breath breath(in, rate);
    const int voices = static_cast<int>(loop.cycles.size());
    for (std::uint32_t n = 0; n < loop.end; ++n) {
        const double t = n / rate;
        const double index =
            (in.sustainIndex + (in.index - in.sustainIndex) * Envelope(t, in.attack, in.decay, 0)) *
            (1 + in.wobble * Sweep(loop, n));
        double sum = 0;
        for (int v = 0; v < voices; ++v) {
            const double phase = VoicePhase(loop, v, n);
            sum += Sin2Pi(phase + Sin2Pi(ratio * phase) * index / (2 * Pi));
        }
        m.data[n] = (sum / voices + breath.Step()) * Envelope(t, in.attack, in.decay, in.sustain);
    }
    Crossfade(m, loop);
    return m;
}

Made Bell(const Instrument& in) {
    const double rate = SpeedFor(PadPeriod);
    const std::uint32_t frames = Frames(in.decay, rate);
    Made m{std::vector<double>(frames), SpeedFor(PadPeriod), false, 0, 0};
    const double fall = DecayFactor(in.decay, rate);
    // The index dies several times faster than the tone: a bright strike, a pure hum after.
    const double indexFall = DecayFactor(in.decay / 5, rate);
    double amp = 1;
    double bright = 1;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = n / rate;
        const double phase = static_cast<double>(n) / PadPeriod;
        const double index = in.sustainIndex + (in.index - in.sustainIndex) * bright;
        const double modulator = Sin2Pi(in.ratio * phase) * index / (2 * Pi);
        const double rise = t < in.attack ? t / in.attack : 1;
        m.data[n] = Sin2Pi(phase + modulator) * amp * rise;
        amp *= fall;
        bright *= indexFall;
    }
    FadeOut(m.data);
    return m;
}

Made Bass(const Instrument& in) {
    const double rate = SpeedFor(LeadPeriod);
    const MovingLoop loop = Moving(in, LeadPeriod, rate);
    const SawTable saw(LeadPeriod / 2 - 1);
    Made m = Start(loop, rate);
    Breath breath(in, rate);
    const int voices = static_cast<int>(loop.cycles.size());
    Svf filter;
    for (std::uint32_t n = 0; n < loop.end; ++n) {
        const double t = n / rate;
        const double sweep = Sweep(loop, n);
        filter.Tune((in.cutoff + in.envCutoff * Envelope(t, in.attack, in.decay, 0)) *
                        (1 + in.wobble * sweep),
                    rate, in.resonance);
        const double width = std::clamp(in.pulseWidth + in.pwm * sweep, 0.03, 0.97);
        double osc = 0;
        for (int v = 0; v < voices; ++v) osc += saw.Shape(in.wave, width, VoicePhase(loop, v, n));
        const double body = filter.Step(osc / voices).low;
        // The sub stays on the first voice's pitch: a detuned sub would beat the low end away.
        const double sub = in.mix * Sin2Pi(VoicePhase(loop, 0, n));
        m.data[n] = (body + sub + breath.Step()) * Envelope(t, in.attack, in.decay, in.sustain);
    }
    Crossfade(m, loop);
    return m;
}

Made Pad(const Instrument& in) {
    const double rate = SpeedFor(PadPeriod);
    const std::uint32_t p = PadPeriod;
    const std::uint32_t length = std::max<std::uint32_t>(Frames(in.loopSeconds, rate) / p, 8) * p;
    const std::uint32_t crossfade = std::min(Frames(0.25, rate), length / 4);
    // The crossfade draws on the frames before the loop, so they must already be at full level.
    const std::uint32_t head = Frames(in.attack + 0.05, rate) + crossfade;
    const std::uint32_t begin = (head + p - 1) / p * p;
    const std::uint32_t end = begin + length;
    Made m{std::vector<double>(end), SpeedFor(PadPeriod), true, begin, end};

    // Each voice is nudged to a whole number of cycles in the loop, and the filter's sweep to
    // one cycle, so the loop nearly repeats by itself; the crossfade hides the rest.
    Prng prng(in.seed);
    const int voices = std::max(1, in.voices);
    const std::uint64_t baseCycles = length / p;
    std::vector<std::uint64_t> cycles;
    std::vector<double> start;
    for (int v = 0; v < voices; ++v) {
        const double spread = voices == 1 ? 0 : 2.0 * v / (voices - 1) - 1;
        cycles.push_back(static_cast<std::uint64_t>(
            std::floor(static_cast<double>(baseCycles) * Cents(in.detune * spread) + 0.5)));
        start.push_back(prng.Unit());
    }
    const SawTable saw(PadPeriod / 2 - 2);
    Svf filter;
    Breath air(in, rate);
    for (std::uint32_t n = 0; n < end; ++n) {
        const double t = n / rate;
        double sum = 0;
        for (int v = 0; v < voices; ++v)
            sum += saw.Shape(in.wave, in.pulseWidth,
                             start[v] + static_cast<double>((n * cycles[v]) % length) / length);
        const double sweep = Sin2Pi(static_cast<double>(n % length) / length);
        filter.Tune(in.cutoff + in.envCutoff * 0.5 * (1 + sweep), rate, in.resonance);
        m.data[n] = (filter.Step(sum / voices).low + air.Step()) * Envelope(t, in.attack, 0, 1);
    }
    for (std::uint32_t j = 0; j < crossfade; ++j) {
        const std::uint32_t i = end - crossfade + j;
        const double w = static_cast<double>(j + 1) / crossfade;
        m.data[i] = (1 - w) * m.data[i] + w * m.data[i - length];
    }
    return m;
}

Made Pluck(const Instrument& in) {
    const double rate = SpeedFor(PadPeriod);
    const std::uint32_t frames = Frames(in.decay, rate);
    Made m{std::vector<double>(std::max<std::uint32_t>(frames, 4 * PadPeriod)), SpeedFor(PadPeriod),
           false, 0, 0};
    std::vector<double>& y = m.data;
    // The excitation: one period of noise, dulled by a one-pole low-pass for a softer pick.
    Prng prng(in.seed);
    const double smooth = 0.85 * (1 - std::clamp(in.brightness, 0.0, 1.0));
    double last = 0;
    double mean = 0;
    for (int n = 0; n < PadPeriod; ++n) {
        last = last * smooth + prng.Bipolar() * (1 - smooth);
        y[n] = last;
        mean += last / PadPeriod;
    }
    for (int n = 0; n < PadPeriod; ++n) y[n] -= mean; // a DC offset would never die away
    // A symmetric three-tap loss filter delays by exactly one frame, so the loop is exactly
    // one period long and the string is in tune; its loss at the fundamental is made up for.
    const double a = 0.25 * (1 - 0.9 * std::clamp(in.brightness, 0.0, 1.0));
    const double atFundamental = (1 - 2 * a) + 2 * a * Cos2Pi(1.0 / PadPeriod);
    const double gain =
        DbToGain(-60.0 / (std::max(in.decay, 0.05) * rate / PadPeriod)) / atFundamental;
    for (std::size_t n = PadPeriod; n < y.size(); ++n) {
        const double before = n > PadPeriod ? y[n - PadPeriod - 1] : 0;
        y[n] = gain * (a * y[n - PadPeriod + 1] + (1 - 2 * a) * y[n - PadPeriod] + a * before);
    }
    FadeOut(y);
    return m;
}

// Kick and tom: a sine whose pitch falls from tone * sweep to tone, a click of noise on top.
Made Thump(const Instrument& in) {
    const std::uint32_t frames = Frames(in.decay, DrumRate);
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(DrumRate), false, 0, 0};
    Prng prng(in.seed);
    Svf click;
    click.Tune(3000, DrumRate, 0.2);
    const double fall = DecayFactor(in.decay, DrumRate);
    const double bend = DecayFactor(in.glide, DrumRate);
    const double clickFall = DecayFactor(0.01, DrumRate);
    const bool tom = in.kind == Kind::Tom;
    double amp = 1, glide = 1, clickAmp = 1, phase = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double hz = in.tone * (1 + (in.sweep - 1) * glide);
        const double body = Sin2Pi(phase) * (n < Frames(0.01, DrumRate) ? 1 : amp);
        const double noise = click.Step(prng.Bipolar()).band * clickAmp;
        m.data[n] = Saturate(1.6 * body + in.mix * noise * (tom ? amp : 1));
        phase += hz / DrumRate;
        phase -= std::floor(phase);
        if (n >= Frames(0.01, DrumRate)) amp *= fall;
        glide *= bend;
        clickAmp *= clickFall;
    }
    FadeOut(m.data);
    return m;
}

Made Snare(const Instrument& in) {
    const std::uint32_t frames = Frames(in.decay, DrumRate);
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(DrumRate), false, 0, 0};
    Prng prng(in.seed);
    Svf high, low;
    high.Tune(in.cutoff, DrumRate, 0.1);
    low.Tune(9000, DrumRate, 0);
    const double noiseFall = DecayFactor(in.decay, DrumRate);
    const double bodyFall = DecayFactor(in.decay / 3, DrumRate);
    double noiseAmp = 1, bodyAmp = 1, phase1 = 0, phase2 = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double body = (Sin2Pi(phase1) + 0.6 * Sin2Pi(phase2)) * bodyAmp;
        const double noise = low.Step(high.Step(prng.Bipolar()).high).low * noiseAmp;
        m.data[n] = Saturate((1 - in.mix) * body + 2.5 * in.mix * noise);
        // The head's pitch drops a little as it is struck.
        const double drop = 1 + 0.15 * bodyAmp;
        phase1 += in.tone * drop / DrumRate;
        phase2 += in.tone * 1.78 * drop / DrumRate;
        noiseAmp *= noiseFall;
        bodyAmp *= bodyFall;
    }
    FadeOut(m.data);
    return m;
}

// Six detuned squares, the classic analogue cymbal, mixed with noise and high-passed.
Made Hat(const Instrument& in) {
    const std::uint32_t frames = Frames(in.decay, HatRate);
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(HatRate), false, 0, 0};
    Prng prng(in.seed);
    const double ratios[] = {1.0, 1.4826, 1.8003, 2.5461, 2.6303, 3.8966};
    double phases[6] = {};
    Svf band, high1, high2;
    band.Tune(in.cutoff, HatRate, 0.35);
    const double edge = 5000 + 4000 * std::clamp(in.brightness, 0.0, 1.0);
    high1.Tune(edge, HatRate, 0);
    high2.Tune(edge, HatRate, 0);
    const double fall = DecayFactor(in.decay, HatRate);
    double amp = 1;
    for (std::uint32_t n = 0; n < frames; ++n) {
        double metal = 0;
        for (int i = 0; i < 6; ++i) {
            metal += phases[i] < 0.5 ? 1 : -1;
            phases[i] += in.tone * ratios[i] / HatRate;
            phases[i] -= std::floor(phases[i]);
        }
        const double source = in.mix * prng.Bipolar() + (1 - in.mix) * band.Step(metal / 6).band;
        const double rise = std::min(1.0, n / (0.001 * HatRate));
        m.data[n] = high2.Step(high1.Step(source).high).high * amp * rise;
        amp *= fall;
    }
    FadeOut(m.data);
    return m;
}

// A sound chip's noise channel: the output bit of a 15-bit shift register, clocked at a rate
// that falls from `tone` * `sweep` to `tone`, under a volume envelope in the sixteen steps the
// chips had. Low clocks grind like a chip's kick, high ones hiss like its hats.
Made Noise(const Instrument& in) {
    const std::uint32_t frames = Frames(in.decay, DrumRate);
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(DrumRate), false, 0, 0};
    std::uint32_t reg = 0x7FFF ^ (in.seed & 0x3FFF); // never all zeros: it would stick
    const double fall = DecayFactor(in.decay, DrumRate);
    const double bend = DecayFactor(0.06, DrumRate);
    double amp = 1, glide = 1, clock = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        clock += in.tone * (1 + (in.sweep - 1) * glide) / DrumRate;
        for (; clock >= 1; clock -= 1) {
            const std::uint32_t bit = (reg ^ (reg >> 1)) & 1;
            reg = (reg >> 1) | (bit << 14);
        }
        const double level = std::floor(amp * 15 + 0.5) / 15;
        m.data[n] = (reg & 1 ? 1.0 : -1.0) * level;
        amp *= fall;
        glide *= bend;
    }
    return m;
}

// Wire brushes drawn across a snare: band-passed noise that swells in over `attack` as the
// brush travels, then dies over `decay`, over the faint ring of the head at `tone`.
Made Brush(const Instrument& in) {
    const std::uint32_t frames = Frames(in.attack + in.decay, DrumRate);
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(DrumRate), false, 0, 0};
    Prng prng(in.seed);
    Svf band;
    band.Tune(in.cutoff, DrumRate, 0.3);
    const std::uint32_t rise = std::max<std::uint32_t>(1, Frames(in.attack, DrumRate));
    const double fall = DecayFactor(in.decay, DrumRate);
    const double ringFall = DecayFactor(in.decay / 4, DrumRate);
    double amp = 1, ring = 1, phase = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double swell = n < rise ? static_cast<double>(n) / rise : 1;
        const double noise = band.Step(prng.Bipolar()).band * swell * amp;
        m.data[n] = Saturate(2.5 * in.mix * noise + (1 - in.mix) * Sin2Pi(phase) * ring);
        phase += in.tone / DrumRate;
        phase -= std::floor(phase);
        if (n >= rise) amp *= fall;
        ring *= ringFall;
    }
    FadeOut(m.data);
    return m;
}

// Four hands a few milliseconds apart, then the room: each burst band-passed noise.
Made Clap(const Instrument& in) {
    const std::uint32_t frames = Frames(in.decay, DrumRate);
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(DrumRate), false, 0, 0};
    Prng prng(in.seed);
    Svf band, high;
    band.Tune(in.cutoff, DrumRate, 0.45);
    high.Tune(600, DrumRate, 0);
    const std::uint32_t gap = Frames(0.009, DrumRate);
    const double burstFall = DecayFactor(0.02, DrumRate);
    const double tailFall = DecayFactor(in.decay - 3 * gap / DrumRate, DrumRate);
    double burst = 1, tail = 1;
    for (std::uint32_t n = 0; n < frames; ++n) {
        if (n % gap == 0 && n < 4 * gap) burst = 1;
        const double level = n < 3 * gap ? burst : std::max(burst, 0.5 * tail);
        m.data[n] = high.Step(band.Step(prng.Bipolar()).band).high * level;
        burst *= burstFall;
        if (n >= 3 * gap) tail *= tailFall;
    }
    FadeOut(m.data);
    return m;
}

// A drum machine's long kick: a sine with no click, its pitch sliding from tone * sweep down to
// tone over `glide` (long, so the note bends as it booms), held at full level for a moment and
// then dying over `decay`, driven into a soft clip by `mix` so that small speakers hear it.
Made Boom(const Instrument& in) {
    const std::uint32_t frames = Frames(in.decay, DrumRate);
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(DrumRate), false, 0, 0};
    const std::uint32_t hold = Frames(0.04, DrumRate);
    const std::uint32_t ramp = Frames(0.002, DrumRate);
    const double fall = DecayFactor(in.decay, DrumRate);
    const double bend = DecayFactor(in.glide, DrumRate);
    const double drive = 1 + 2 * std::clamp(in.mix, 0.0, 1.0);
    double amp = 1, glide = 1, phase = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double hz = in.tone * (1 + (in.sweep - 1) * glide);
        const double rise = n < ramp ? static_cast<double>(n) / ramp : 1;
        m.data[n] = Saturate(drive * Sin2Pi(phase)) * amp * rise;
        phase += hz / DrumRate;
        phase -= std::floor(phase);
        if (n >= hold) amp *= fall;
        glide *= bend;
    }
    FadeOut(m.data);
    return m;
}

// A struck drum: a beater's short burst of noise and the modes of a circular membrane (their
// inharmonic ratios), the higher ones quieter and shorter as `brightness` falls, the pitch
// sagging as the head relaxes; `mix` adds snare wires, noise that rattles as long as the head
// rings.
Made Shell(const Instrument& in) {
    const std::uint32_t frames = Frames(in.decay, DrumRate);
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(DrumRate), false, 0, 0};
    Prng prng(in.seed);
    constexpr int Modes = 6;
    const double ratios[Modes] = {1.0, 1.594, 2.136, 2.296, 2.653, 2.918};
    const double bright = std::clamp(in.brightness, 0.0, 1.0);
    double amps[Modes], falls[Modes], phases[Modes] = {};
    for (int i = 0; i < Modes; ++i) {
        amps[i] = i == 0 ? 1 : amps[i - 1] * (0.25 + 0.6 * bright);
        falls[i] = DecayFactor(in.decay / (1 + i * (1.5 - bright)), DrumRate);
    }
    Svf beater, wires;
    beater.Tune(1500 + 4000 * bright, DrumRate, 0.1);
    wires.Tune(in.cutoff, DrumRate, 0.2);
    const double beaterFall = DecayFactor(0.012, DrumRate);
    const double sag = DecayFactor(0.05, DrumRate);
    double hit = 1, tension = 1;
    for (std::uint32_t n = 0; n < frames; ++n) {
        double body = 0;
        for (int i = 0; i < Modes; ++i) {
            body += Sin2Pi(phases[i]) * amps[i];
            phases[i] += in.tone * ratios[i] * (1 + 0.06 * tension) / DrumRate;
            phases[i] -= std::floor(phases[i]);
            amps[i] *= falls[i];
        }
        const double noise = prng.Bipolar();
        const double strike = beater.Step(noise).band * hit;
        const double rattle = wires.Step(noise).high * amps[0];
        m.data[n] = Saturate(body + 1.5 * strike + 2.5 * in.mix * rattle);
        hit *= beaterFall;
        tension *= sag;
    }
    FadeOut(m.data);
    return m;
}

// The sweep a build rises on: white noise through a resonant band-pass whose centre climbs from
// `cutoff` to `cutoff` * `sweep` over `decay` (evenly in pitch, as a filter knob turns), swelling
// from nothing to its loudest at the end, with `mix` of a sine at `tone` gliding up two octaves
// under it. Made at a low rate: it is long, and its top is a hiss that needs no more. It ends at
// full level, so only its last few milliseconds fade, into the downbeat it leads to.
Made Riser(const Instrument& in) {
    constexpr double Rate = 11025;
    const std::uint32_t frames = std::max<std::uint32_t>(2, Frames(in.decay, Rate));
    Made m{std::vector<double>(frames), static_cast<std::uint32_t>(Rate), false, 0, 0};
    Prng prng(in.seed);
    Svf band;
    const double mix = std::clamp(in.mix, 0.0, 1.0);
    // The band stops short of the rate's limit, where it would narrow into nothing.
    const double top = std::min(in.cutoff * std::max(in.sweep, 1.0), 0.4 * Rate);
    const double octaves = Log2(std::max(top / std::max(in.cutoff, 1.0), 1.0));
    double phase = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double u = static_cast<double>(n) / (frames - 1);
        band.Tune(in.cutoff * Exp2(u * octaves), Rate, in.resonance);
        const double noise = band.Step(prng.Bipolar()).band;
        m.data[n] = ((1 - mix) * noise + mix * 0.5 * Sin2Pi(phase)) * u * u;
        phase += in.tone * Exp2(2 * u) / Rate;
        phase -= std::floor(phase);
    }
    const std::uint32_t fade = std::min(frames, Frames(0.012, Rate));
    for (std::uint32_t i = 0; i < fade; ++i)
        m.data[frames - 1 - i] *= static_cast<double>(i) / fade;
    return m;
}

struct Naming {
    const char* name;
    const char* filename;
};

Naming NameOf(Kind kind) {
    switch (kind) {
    case Kind::Lead: return {"synth lead", "LEAD.SMP"};
    case Kind::FmLead: return {"fm lead", "FMLEAD.SMP"};
    case Kind::Bell: return {"fm bell", "BELL.SMP"};
    case Kind::Bass: return {"sub bass", "BASS.SMP"};
    case Kind::Pad: return {"string pad", "PAD.SMP"};
    case Kind::Pluck: return {"pluck", "PLUCK.SMP"};
    case Kind::Kick: return {"kick", "KICK.SMP"};
    case Kind::Snare: return {"snare", "SNARE.SMP"};
    case Kind::ClosedHat: return {"closed hat", "HATC.SMP"};
    case Kind::OpenHat: return {"open hat", "HATO.SMP"};
    case Kind::Clap: return {"clap", "CLAP.SMP"};
    case Kind::Tom: return {"tom", "TOM.SMP"};
    case Kind::Noise: return {"chip noise", "NOISE.SMP"};
    case Kind::Brush: return {"brush", "BRUSH.SMP"};
    case Kind::Boom: return {"boom kick", "BOOM.SMP"};
    case Kind::Shell: return {"drum", "DRUM.SMP"};
    case Kind::Riser: return {"riser", "RISER.SMP"};
    }
    return {"sound", "SOUND.SMP"};
}

bool IsDrum(Kind kind) {
    switch (kind) {
    case Kind::Kick:
    case Kind::Snare:
    case Kind::ClosedHat:
    case Kind::OpenHat:
    case Kind::Clap:
    case Kind::Tom:
    case Kind::Noise:
    case Kind::Brush:
    case Kind::Boom:
    case Kind::Shell:
    case Kind::Riser: return true;
    default: return false;
    }
}

// Scales to the peak and rounds to what the stored resolution holds, so that the data is
// exactly what a player hears and its peak is the one asked for.
std::vector<std::int16_t> Quantise(const std::vector<double>& x, double peakDb, int bits) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    const double scale = peak > 0 ? 32767 * DbToGain(peakDb) / peak : 0;
    std::vector<std::int16_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i] * scale;
        if (bits == 8) {
            const double q = std::clamp(std::floor(v / 256 + 0.5), -128.0, 127.0);
            out[i] = static_cast<std::int16_t>(q * 256);
        } else {
            out[i] = static_cast<std::int16_t>(std::clamp(std::floor(v + 0.5), -32768.0, 32767.0));
        }
    }
    return out;
}

} // namespace

Instrument Preset(Kind kind) {
    Instrument in;
    in.kind = kind;
    switch (kind) {
    case Kind::Lead: // wave, pulseWidth, attack, decay, sustain, cutoff, envCutoff, resonance;
                     // the moving loop: voices, detune, loopSeconds, pwm, wobble, breath, breathHz
        in.attack = 0.004;
        in.decay = 0.3;
        in.sustain = 0.75;
        in.cutoff = 1800;
        in.envCutoff = 4500;
        in.resonance = 0.45;
        in.voices = 2;
        in.detune = 7;
        in.loopSeconds = 0.3;
        in.pwm = 0.12;
        in.wobble = 0.2;
        in.breath = 0.12;
        in.breathHz = 4000;
        break;
    case Kind::FmLead: // attack, decay, sustain, ratio, index, sustainIndex; the moving loop
        in.attack = 0.01;
        in.decay = 0.25;
        in.sustain = 0.8;
        in.ratio = 1;
        in.index = 4;
        in.sustainIndex = 1.6;
        in.voices = 2;
        in.detune = 5;
        in.loopSeconds = 0.32;
        in.wobble = 0.25;
        in.breath = 0.2;
        in.breathHz = 3000;
        break;
    case Kind::Bell: // attack, decay, ratio, index, sustainIndex
        in.attack = 0.002;
        in.decay = 2.2;
        in.ratio = 3.5;
        in.index = 3.5;
        in.sustainIndex = 0.4;
        break;
    case Kind::Bass: // wave, attack, decay, sustain, cutoff, envCutoff, resonance, mix (sub)
        in.attack = 0.003;
        in.decay = 0.18;
        in.sustain = 0.8;
        in.cutoff = 700;
        in.envCutoff = 2500;
        in.resonance = 0.35;
        in.mix = 0.8;
        in.voices = 2;
        in.detune = 4;
        in.loopSeconds = 0.28;
        in.pwm = 0.1;
        in.wobble = 0.15;
        in.breath = 0.06;
        in.breathHz = 2000;
        break;
    case Kind::Pad: // wave, attack, cutoff, envCutoff (sweep), resonance, detune, voices, loop
        in.attack = 0.6;
        in.cutoff = 1400;
        in.envCutoff = 900;
        in.resonance = 0.15;
        in.detune = 14;
        in.voices = 5;
        in.loopSeconds = 2;
        in.breath = 0.25;
        in.breathHz = 3500;
        break;
    case Kind::Pluck: // decay, brightness, seed
        in.decay = 1.3;
        in.brightness = 0.6;
        break;
    case Kind::Kick: // decay, tone, sweep, mix (click)
        in.decay = 0.45;
        in.tone = 48;
        in.sweep = 3.2;
        in.mix = 0.6;
        break;
    case Kind::Tom: // decay, tone, sweep, mix (noise)
        in.decay = 0.6;
        in.tone = 110;
        in.sweep = 1.6;
        in.mix = 0.25;
        break;
    case Kind::Snare: // decay, tone, cutoff (noise high-pass), mix (noise)
        in.decay = 0.3;
        in.tone = 185;
        in.cutoff = 1200;
        in.mix = 0.6;
        break;
    case Kind::ClosedHat: // decay, tone (metal), cutoff (metal band), brightness, mix (noise)
        in.decay = 0.09;
        in.tone = 540;
        in.cutoff = 9000;
        in.brightness = 0.6;
        in.mix = 0.55;
        break;
    case Kind::OpenHat:
        in.decay = 0.5;
        in.tone = 540;
        in.cutoff = 8500;
        in.brightness = 0.5;
        in.mix = 0.5;
        break;
    case Kind::Clap: // decay, cutoff (band centre)
        in.decay = 0.3;
        in.cutoff = 1200;
        break;
    case Kind::Noise: // decay, tone (clock), sweep
        in.decay = 0.15;
        in.tone = 9000;
        in.sweep = 1;
        break;
    case Kind::Brush: // attack (the swell), decay, tone (the head), cutoff (band), mix (noise)
        in.attack = 0.03;
        in.decay = 0.35;
        in.tone = 190;
        in.cutoff = 3000;
        in.mix = 0.85;
        break;
    case Kind::Boom: // decay, tone, sweep, glide, mix (drive)
        in.decay = 1.1;
        in.tone = 44;
        in.sweep = 2.6;
        in.glide = 0.8;
        in.mix = 0.35;
        break;
    case Kind::Shell: // decay, tone, brightness (beater, upper modes), cutoff (wires), mix (wires)
        in.decay = 0.35;
        in.tone = 180;
        in.brightness = 0.5;
        in.cutoff = 3500;
        in.mix = 0.5;
        break;
    case Kind::Riser: // decay (its length), cutoff, sweep, resonance, tone, mix (tone)
        in.decay = 3;
        in.cutoff = 300;
        in.sweep = 24;
        in.resonance = 0.55;
        in.tone = 110;
        in.mix = 0.2;
        break;
    }
    return in;
}

s3m::Sample Synthesize(const Instrument& in) {
    if (in.bits != 0 && in.bits != 8 && in.bits != 16)
        throw std::invalid_argument("instrument bits must be 0, 8 or 16");
    Made made;
    switch (in.kind) {
    case Kind::Lead: made = Lead(in); break;
    case Kind::FmLead: made = FmLead(in); break;
    case Kind::Bell: made = Bell(in); break;
    case Kind::Bass: made = Bass(in); break;
    case Kind::Pad: made = Pad(in); break;
    case Kind::Pluck: made = Pluck(in); break;
    case Kind::Kick:
    case Kind::Tom: made = Thump(in); break;
    case Kind::Snare: made = Snare(in); break;
    case Kind::ClosedHat:
    case Kind::OpenHat: made = Hat(in); break;
    case Kind::Clap: made = Clap(in); break;
    case Kind::Noise: made = Noise(in); break;
    case Kind::Brush: made = Brush(in); break;
    case Kind::Boom: made = Boom(in); break;
    case Kind::Shell: made = Shell(in); break;
    case Kind::Riser: made = Riser(in); break;
    }
    const Naming naming = NameOf(in.kind);
    s3m::Sample s;
    s.name = in.name.empty() ? naming.name : in.name;
    s.filename = in.filename.empty() ? naming.filename : in.filename;
    s.volume = in.volume;
    s.c4speed = made.c4speed;
    s.bits = in.bits != 0 ? in.bits : IsDrum(in.kind) ? 8 : 16;
    s.loop = made.loop;
    s.loopBegin = made.loopBegin;
    s.loopEnd = made.loopEnd;
    s.data = Quantise(made.data, in.peakDb, s.bits);
    return s;
}

} // namespace compose
