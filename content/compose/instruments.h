// The composer's instruments: every sound a module carries, synthesised from a short description.
// Tonal sounds are tuned so that the note C-4 plays at their pitch (their c4speed is the rate
// they were made at, and one period spans a whole number of frames); drums are made at a fixed
// rate and play their natural sound at C-4. Everything is plain arithmetic on a fixed-seed
// generator, so the same description gives the same bytes on any machine.
#pragma once

#include <cstdint>
#include <string>

#include "content/s3m.h"

namespace compose {

enum class Kind {
    Lead,      // subtractive: saw, square or pulse through a resonant low-pass; moving loop
    FmLead,    // two operators, integer ratio; moving loop
    Bell,      // two operators, any ratio, ringing out; one-shot
    Bass,      // sine sub and a filtered saw; moving loop
    Pad,       // detuned saws, slow attack, a long crossfaded loop
    Pluck,     // Karplus-Strong string; one-shot
    Kick,      // sine with a falling pitch and a click
    Snare,     // tuned body and shaped noise
    ClosedHat, // metallic squares and noise, high-passed, short
    OpenHat,   // the same, ringing longer
    Clap,      // band-passed noise in quick bursts, then a tail
    Tom,       // a kick's shape, higher and longer in tone
    Noise,     // a sound chip's noise channel: a shift register's bit under a stepped envelope
    Brush,     // wire brushes on a snare: band-passed noise swelling in, then dying away
    Boom,      // a drum machine's long kick: a pure sine swept down slowly, held, driven
    Shell,     // a struck drum: a membrane's inharmonic modes rung by a beater, snare wires
    Riser,     // a sweep into a lift: noise through a climbing band-pass, swelling to its end
};

enum class Wave { Saw, Square, Pulse };

// What a sound is made of. Times are in seconds and frequencies in Hz as heard at C-4. Each kind
// reads only some fields (listed beside its case in Preset, in instruments.cpp) and ignores the
// rest.
struct Instrument {
    Kind kind = Kind::Lead;
    std::string name;     // the sample name (credits go here), up to 27 characters; empty: kind's
    std::string filename; // DOS name, up to 12 characters; empty: the kind's
    int bits = 0;         // 8 or 16; 0: the kind's usual (16 for tonal sounds, 8 for drums)
    int volume = 64;      // default volume in the module
    double peakDb = -1.0; // the data's peak, dB below full scale, so mix levels start equal
    std::uint32_t seed = 1;

    Wave wave = Wave::Saw;
    double pulseWidth = 0.25; // Wave::Pulse: duty cycle
    double attack = 0.005;
    double decay = 0.25;     // tonal: time to reach sustain; one-shots: time to fall by 60 dB
    double sustain = 0.7;    // level held in the loop, 0..1
    double cutoff = 1500;    // low-pass resting point (drums: their filter's centre)
    double envCutoff = 3000; // added to the cutoff at the envelope's peak
    double resonance = 0.3;  // 0..1
    double ratio = 1;        // FM: modulator to carrier frequency (rounded to whole for FmLead)
    double index = 3;        // FM: modulation index at the start
    double sustainIndex = 1; // FM: index it settles to
    double detune = 14;     // Pad, and the moving loops: spread of the voices in cents, either side
    int voices = 5;         // Pad, and the moving loops
    double loopSeconds = 2; // Pad, and the moving loops: length of the loop
    // The moving loops of Lead, FmLead and Bass: over each pass of the loop the pulse width swings
    // by `pwm` either side (Pulse), the cutoff (FmLead: the index) by `wobble` of itself either
    // side, and `breath` adds band-passed noise at `breathHz` (Pad: air) under the tone.
    double pwm = 0;
    double wobble = 0;
    double breath = 0;
    double breathHz = 2500;
    double brightness = 0.5; // Pluck, hats: 0 dull .. 1 bright
    double tone = 50;        // drums: the body's pitch (the kick's and tom's end of the sweep);
                             // Noise: the register's clock in Hz
    double sweep = 3;        // Kick, Tom, Noise, Boom: start pitch (clock) as a multiple of `tone`;
                             // Riser: where its band ends, as a multiple of `cutoff`
    double glide = 0.12;     // Kick, Tom, Boom: time the pitch takes to fall by 60 dB of its sweep
    double mix = 0.5;        // Bass: sub level; Kick: click; Snare, Tom: noise; hats: noise/metal;
                             // Boom: drive; Shell: snare wires; Riser: the gliding tone
};

// A sound of the kind that works on its own; adjust fields from there.
Instrument Preset(Kind kind);

// The sample: named, tuned, looped or one-shot as its kind is, normalised to `peakDb`.
// Throws std::invalid_argument for bits other than 0, 8 or 16.
s3m::Sample Synthesize(const Instrument& instrument);

// The pitch of C-4 in Hz: what a tuned sample plays at its c4speed.
constexpr double C4Hz = 261.6255653005986;

} // namespace compose
