#include "content/compose/disk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace compose {
namespace {

using K = SectionKind;

// A sound from its kind's preset, with a name and a seed of its own.
Instrument Sound(Kind kind, const std::string& name, std::uint32_t seed = 1) {
    Instrument in = Preset(kind);
    in.name = name;
    in.seed = seed;
    return in;
}

// Slots count from 1 as S3M instruments do, so slot 1 fills element 0. The slot must lie between 1
// and slot::Count, as the index is not checked. Whatever the slot held before is replaced.
void Put(Tune& tune, int slot, const Instrument& in) {
    tune.band[static_cast<std::size_t>(slot - 1)] = in;
}

// The style's plan under the tune's own title, key, tempo and level.
Tune Start(const std::string& fileName, Style style, const std::string& title, int globalVolume,
           double mixDb) {
    // Of the style's plan, the title and global volume are replaced here; key, tempo, channels and
    // sections stay as StylePlan gave them until a tune function changes them. mixDb waits in the
    // tune until TuneModule adds it to the peak of each sound it renders.
    Tune t;
    t.fileName = fileName;
    t.plan = StylePlan(style);
    t.plan.title = title;
    t.plan.globalVolume = globalVolume;
    t.mixDb = mixDb;
    return t;
}

// The kit most tunes start from before they tune it, in a room of their own: `room` scales how
// long every drum rings, tight below 1, roomy above.
void StandardKit(Tune& t, std::uint32_t seed, double room) {
    // Takes its instrument by value and scales the preset's decay, so the room acts in proportion
    // on drums of different lengths. The kit uses five seeds in a row: 46 takes 46 to 50, and the
    // trance kick goes on at 51.
    const auto rung = [room](Instrument in) {
        in.decay *= room;
        return in;
    };
    Put(t, slot::Kick, rung(Sound(Kind::Kick, "kick", seed)));
    Put(t, slot::Snare, rung(Sound(Kind::Snare, "snare", seed + 1)));
    Put(t, slot::ClosedHat, rung(Sound(Kind::ClosedHat, "closed hat", seed + 2)));
    Put(t, slot::OpenHat, rung(Sound(Kind::OpenHat, "open hat", seed + 3)));
    // A crash is an open hat rung much longer. Its decay is set outright, not scaled from the
    // hat's, so the room has to be multiplied in here: 0.8 gives 1.12.
    Instrument crash = Sound(Kind::OpenHat, "crash", seed + 4);
    crash.decay = 1.4 * room;
    crash.tone = 420;
    crash.brightness = 0.75;
    crash.mix = 0.7;
    Put(t, slot::Crash, crash);
}

// The sweep the tune's builds rise on: two bars long at its tempo, so that it ends on the
// downbeat it leads to.
void AddRiser(Tune& t, std::uint32_t seed, double cutoff, double sweep, double mix) {
    Instrument riser = Sound(Kind::Riser, "riser", seed);
    // A row lasts speed * 2.5 / tempo seconds, 0.12 s at speed 6 and tempo 125, and this is two
    // bars of such rows. It reads the plan as it stands now, so a tune that sets its own tempo or
    // speed must do so before calling AddRiser, or the sweep misses the downbeat.
    riser.decay = 2 * RowsPerBar * t.plan.speed * 2.5 / t.plan.tempo;
    riser.cutoff = cutoff;
    riser.sweep = sweep;
    riser.mix = mix;
    Put(t, slot::Riser, riser);
}

// The sound with its filter closed by `factor` (its envelope's opening by `factor` less a little),
// or nothing for a kind that has no filter to close.
std::optional<Instrument> Dulled(Instrument in, double factor) {
    switch (in.kind) {
    case Kind::Lead:
    case Kind::Bass:
    case Kind::Pad:
        in.cutoff *= factor;
        in.envCutoff *= factor * 0.8;
        break;
    case Kind::Pluck: in.brightness *= factor * 1.1; break;
    case Kind::FmLead:
    case Kind::Bell:
        in.index *= factor;
        in.sustainIndex *= factor;
        break;
    default: return std::nullopt;
    }
    return in;
}

// The same sound through a darker filter, or nothing for a kind that has no filter to close
// (a bass keeps its own: the low end stays as it is).
std::optional<Instrument> Darker(const Instrument& in) {
    if (in.kind == Kind::Bass) return std::nullopt;
    std::optional<Instrument> dark = Dulled(in, 0.3);
    if (dark)
        dark->name = (in.name.empty() ? std::string("sound") : in.name).substr(0, 22) + " dark";
    return dark;
}

// The lead as its echo brings it back: duller, as a tape echo loses the top, and another take of
// its voices, so that the two sides do not play one waveform.
Instrument Echoed(const Instrument& lead) {
    Instrument in = Dulled(lead, 0.6).value_or(lead);
    in.seed += 1000;
    in.name = (in.name.empty() ? std::string("lead") : in.name).substr(0, 22) + " echo";
    return in;
}

// A second take of a pad for the channels on the other side: other phases, a wider spread.
Instrument SecondTake(Instrument in) {
    in.seed += 2000;
    in.detune *= 1.3;
    in.name = (in.name.empty() ? std::string("pad") : in.name).substr(0, 24) + " 2";
    return in;
}

// The snare struck lightly for its ghost notes: shorter, its noise forward.
Instrument GhostOf(Instrument in) {
    in.decay *= 0.55;
    in.mix = std::min(1.0, in.mix + 0.2);
    in.brightness *= 0.7;
    in.seed += 3000;
    in.name = "ghost " + (in.name.empty() ? std::string("snare") : in.name).substr(0, 20);
    return in;
}

// The hats' in-between strokes as a shaker: all noise, softer on top, a little longer.
Instrument ShakerOf(Instrument in) {
    if (in.kind == Kind::ClosedHat) {
        in.mix = 0.95;
        in.cutoff *= 0.8;
        in.decay *= 1.2;
    } else {
        in.tone *= 0.7;
        in.decay *= 1.2;
    }
    in.seed += 4000;
    in.name = "shaker";
    in.filename = "SHAKER.SMP";
    return in;
}

Tune Intro() {
    Tune t = Start("15-intro-tune.s3m", Style::Cinematic, "Kelvadra Overture", 64, -3.13);
    // About 78 s before it comes round: the slideshow is over by then.
    t.plan.sections = {{K::Intro, 8}, {K::Verse, 8}, {K::Chorus, 12}, {K::Outro, 4}};
    t.plan.loopSection = 0;
    Instrument horn = Sound(Kind::FmLead, "brass horn", 11);
    horn.attack = 0.04;
    horn.index = 5;
    horn.sustainIndex = 2.2;
    Put(t, slot::Lead, horn);
    Instrument bass = Sound(Kind::Bass, "low strings", 12);
    bass.attack = 0.02;
    bass.cutoff = 420;
    bass.envCutoff = 900;
    Put(t, slot::Bass, bass);
    Instrument strings = Sound(Kind::Pad, "string pad", 13);
    strings.attack = 0.9;
    strings.detune = 18;
    strings.voices = 6;
    strings.loopSeconds = 3;
    Put(t, slot::Pad, strings);
    Put(t, slot::Pluck, Sound(Kind::Bell, "celesta", 14));
    StandardKit(t, 15, 1.3);
    Instrument boom = Sound(Kind::Kick, "timpani boom", 20);
    boom.decay = 0.8;
    boom.tone = 44;
    boom.sweep = 2.2;
    boom.mix = 0.2;
    Put(t, slot::Kick, boom);
    Instrument snare = Sound(Kind::Snare, "orchestral snare", 21);
    snare.decay = 0.45;
    Put(t, slot::Snare, snare);
    Put(t, slot::Perc, Sound(Kind::Tom, "war tom", 22));
    return t;
}

Tune SynthPop() {
    Tune t = Start("16-song-01.s3m", Style::SynthPop, "Neon Harbour", 64, -3.54);
    Instrument lead = Sound(Kind::Lead, "pulse lead", 31);
    lead.wave = Wave::Pulse;
    lead.pulseWidth = 0.3;
    lead.decay = 0.32;
    Put(t, slot::Lead, lead);
    Put(t, slot::Bass, Sound(Kind::Bass, "saw bass", 32));
    Instrument pad = Sound(Kind::Pad, "warm pad", 33);
    pad.loopSeconds = 2.4;
    Put(t, slot::Pad, pad);
    Put(t, slot::Pluck, Sound(Kind::Pluck, "pluck", 34));
    StandardKit(t, 35, 1.0);
    AddRiser(t, 36, 420, 20, 0.3);
    return t;
}

Tune Trance() {
    Tune t = Start("17-song-02.s3m", Style::Trance, "Skyward Lattice", 48, -1);
    Instrument lead = Sound(Kind::Lead, "supersaw lead", 41);
    lead.decay = 0.4;
    lead.cutoff = 2600;
    lead.envCutoff = 6000;
    lead.resonance = 0.5;
    Put(t, slot::Lead, lead);
    Instrument bass = Sound(Kind::Bass, "rolling bass", 42);
    bass.mix = 0.45;
    bass.decay = 0.12;
    bass.sustain = 0.6;
    Put(t, slot::Bass, bass);
    Instrument pad = Sound(Kind::Pad, "air pad", 43);
    pad.cutoff = 2200;
    pad.detune = 20;
    pad.voices = 7;
    pad.loopSeconds = 3.2;
    Put(t, slot::Pad, pad);
    Instrument pluck = Sound(Kind::Pluck, "glass pluck", 44);
    pluck.brightness = 0.85;
    pluck.decay = 0.8;
    Put(t, slot::Pluck, pluck);
    Instrument stab = Sound(Kind::Lead, "square stab", 45);
    stab.wave = Wave::Square;
    stab.decay = 0.15;
    stab.sustain = 0.35;
    Put(t, slot::Stab, stab);
    StandardKit(t, 46, 0.92);
    Instrument kick = Sound(Kind::Kick, "club kick", 51);
    kick.tone = 52;
    kick.sweep = 4;
    kick.decay = 0.35;
    Put(t, slot::Kick, kick);
    Instrument clap = Sound(Kind::Clap, "clap", 52);
    clap.decay = 0.26;
    Put(t, slot::Clap, clap);
    Instrument perc = Sound(Kind::Tom, "rim tom", 53);
    perc.tone = 180;
    perc.decay = 0.25;
    Put(t, slot::Perc, perc);
    AddRiser(t, 54, 250, 32, 0.15);
    return t;
}

Tune Chiptune() {
    Tune t = Start("18-song-03.s3m", Style::Chiptune, "Pixel Orchard", 32, 0.55);
    Instrument pulse = Sound(Kind::Lead, "pulse 25%", 61);
    pulse.wave = Wave::Pulse;
    pulse.pulseWidth = 0.25;
    pulse.bits = 8;
    pulse.cutoff = 9000;
    pulse.envCutoff = 0;
    pulse.resonance = 0;
    pulse.decay = 0.1;
    pulse.sustain = 0.85;
    // One oscillator, as the chip had, its width swept as the chip's musicians swept it.
    pulse.voices = 1;
    pulse.pwm = 0.1;
    Put(t, slot::Lead, pulse);
    Instrument square = pulse;
    square.name = "square bass";
    square.wave = Wave::Square;
    square.cutoff = 5000;
    Put(t, slot::Bass, square);
    Instrument thin = pulse;
    thin.name = "pulse 12%";
    thin.pulseWidth = 0.125;
    Put(t, slot::Pluck, thin);
    // The chip's own drums: its noise channel, clocked low and falling for the kick.
    Instrument kick = Sound(Kind::Noise, "noise kick", 62);
    kick.decay = 0.16;
    kick.tone = 260;
    kick.sweep = 5;
    Put(t, slot::Kick, kick);
    Instrument snare = Sound(Kind::Noise, "noise snare", 63);
    snare.decay = 0.19;
    snare.tone = 5000;
    Put(t, slot::Snare, snare);
    Instrument hat = Sound(Kind::Noise, "noise hat", 64);
    hat.decay = 0.055;
    hat.tone = 20000;
    Put(t, slot::ClosedHat, hat);
    AddRiser(t, 65, 600, 12, 0.5);
    t.band[slot::Riser - 1]->peakDb = -4; // under the break's arpeggio, not over it
    return t;
}

Tune Ambient() {
    Tune t = Start("19-song-04.s3m", Style::Ambient, "Tidal Glass", 56, -2.78);
    Instrument lead = Sound(Kind::FmLead, "glass flute", 71);
    lead.attack = 0.09;
    lead.index = 1.6;
    lead.sustainIndex = 0.6;
    Put(t, slot::Lead, lead);
    Instrument bass = Sound(Kind::Bass, "deep sine", 72);
    bass.mix = 0.95;
    bass.attack = 0.08;
    bass.cutoff = 300;
    Put(t, slot::Bass, bass);
    Instrument pad = Sound(Kind::Pad, "tide pad", 73);
    pad.attack = 1.5;
    pad.loopSeconds = 4;
    pad.cutoff = 1000;
    pad.detune = 11;
    pad.breath = 0.4; // the surf under the tide
    pad.breathHz = 2500;
    Put(t, slot::Pad, pad);
    Instrument bell = Sound(Kind::Bell, "glass bell", 74);
    bell.decay = 3;
    bell.ratio = 2.76;
    Put(t, slot::Pluck, bell);
    Instrument kick = Sound(Kind::Kick, "soft kick", 75);
    kick.mix = 0.15;
    kick.decay = 0.6;
    Put(t, slot::Kick, kick);
    Instrument drop = Sound(Kind::Pluck, "water drop", 76);
    drop.decay = 0.35;
    drop.brightness = 0.3;
    Put(t, slot::Perc, drop);
    AddRiser(t, 77, 200, 16, 0.1);
    return t;
}

Tune DrumAndBass() {
    Tune t = Start("20-song-05.s3m", Style::DrumAndBass, "Rail Runner", 64, -2);
    Instrument lead = Sound(Kind::Lead, "reese lead", 81);
    lead.decay = 0.22;
    lead.wave = Wave::Pulse;
    lead.pulseWidth = 0.4;
    lead.resonance = 0.55;
    Put(t, slot::Lead, lead);
    Instrument sub = Sound(Kind::Bass, "sub bass", 82);
    sub.mix = 0.92;
    sub.cutoff = 380;
    sub.decay = 0.26;
    Put(t, slot::Bass, sub);
    Instrument pad = Sound(Kind::Pad, "dark pad", 83);
    pad.loopSeconds = 1.7;
    pad.cutoff = 800;
    Put(t, slot::Pad, pad);
    StandardKit(t, 84, 0.8);
    // A break's kit: struck shells, tight and bright, the snare's wires loud.
    Instrument kick = Sound(Kind::Shell, "break kick", 89);
    kick.decay = 0.26;
    kick.tone = 62;
    kick.brightness = 0.7;
    kick.mix = 0;
    Put(t, slot::Kick, kick);
    Instrument snare = Sound(Kind::Shell, "break snare", 90);
    snare.tone = 235;
    snare.decay = 0.23;
    snare.brightness = 0.85;
    snare.cutoff = 4200;
    snare.mix = 0.7;
    Put(t, slot::Snare, snare);
    Put(t, slot::Perc, Sound(Kind::Tom, "tom", 91));
    AddRiser(t, 92, 300, 30, 0.25);
    return t;
}

Tune Funk() {
    Tune t = Start("21-song-06.s3m", Style::Funk, "Brass Tacks", 44, -0.3);
    Instrument lead = Sound(Kind::Lead, "clavi lead", 101);
    lead.wave = Wave::Square;
    lead.cutoff = 1400;
    lead.decay = 0.2;
    lead.sustain = 0.55;
    lead.bits = 8; // a clavinet's bite, as an 8-bit sample keeps it
    lead.voices = 1;
    Put(t, slot::Lead, lead);
    Instrument bass = Sound(Kind::Bass, "slap bass", 102);
    bass.envCutoff = 4200;
    bass.decay = 0.12;
    bass.sustain = 0.5;
    bass.mix = 0.55;
    bass.voices = 1;
    Put(t, slot::Bass, bass);
    Instrument brass = Sound(Kind::FmLead, "brass stab", 103);
    brass.index = 5.5;
    brass.sustainIndex = 2.5;
    brass.decay = 0.15;
    brass.sustain = 0.55;
    brass.bits = 8;
    brass.breath = 0.2;
    Put(t, slot::Stab, brass);
    StandardKit(t, 104, 0.86);
    // A drummer's kit in a small room: a felt beater on a deep shell, a snare with loose wires.
    Instrument kick = Sound(Kind::Shell, "drum kick", 104);
    kick.decay = 0.38;
    kick.tone = 55;
    kick.brightness = 0.3;
    kick.mix = 0;
    Put(t, slot::Kick, kick);
    Instrument snare = Sound(Kind::Shell, "drum snare", 105);
    snare.decay = 0.31;
    snare.tone = 190;
    snare.mix = 0.55;
    Put(t, slot::Snare, snare);
    Instrument conga = Sound(Kind::Tom, "conga", 109);
    conga.tone = 230;
    conga.decay = 0.27;
    conga.sweep = 1.2;
    Put(t, slot::Perc, conga);
    return t;
}

Tune Ballad() {
    Tune t = Start("22-song-07.s3m", Style::Ballad, "Paper Lanterns", 60, -4.07);
    Instrument flute = Sound(Kind::FmLead, "soft flute", 111);
    flute.attack = 0.06;
    flute.index = 1.2;
    flute.sustainIndex = 0.5;
    flute.breath = 0.35;
    Put(t, slot::Lead, flute);
    Instrument bass = Sound(Kind::Bass, "round bass", 112);
    bass.mix = 0.85;
    bass.cutoff = 450;
    Put(t, slot::Bass, bass);
    Instrument strings = Sound(Kind::Pad, "strings", 113);
    strings.attack = 0.7;
    strings.detune = 9;
    strings.breath = 0.35; // the bows
    Put(t, slot::Pad, strings);
    Instrument harp = Sound(Kind::Pluck, "harp", 114);
    harp.decay = 2.4;
    harp.brightness = 0.4;
    Put(t, slot::Pluck, harp);
    StandardKit(t, 115, 1.2);
    Instrument kick = Sound(Kind::Kick, "soft kick", 120);
    kick.mix = 0.2;
    Put(t, slot::Kick, kick);
    Instrument brush = Sound(Kind::Brush, "brush snare", 121);
    brush.attack = 0.04;
    brush.decay = 0.4;
    brush.cutoff = 2500;
    Put(t, slot::Snare, brush);
    return t;
}

Tune Techno() {
    Tune t = Start("23-song-08.s3m", Style::Techno, "Iron Loom", 64, -1.55);
    Instrument lead = Sound(Kind::Lead, "square lead", 131);
    lead.decay = 0.16;
    lead.wave = Wave::Square;
    lead.resonance = 0.6;
    Put(t, slot::Lead, lead);
    Instrument acid = Sound(Kind::Bass, "acid bass", 132);
    acid.mix = 0.25;
    acid.resonance = 0.75;
    acid.cutoff = 500;
    acid.envCutoff = 3500;
    acid.decay = 0.14;
    acid.sustain = 0.45;
    acid.bits = 8;
    Put(t, slot::Bass, acid);
    Instrument pad = Sound(Kind::Pad, "grey pad", 133);
    pad.cutoff = 900;
    pad.detune = 8;
    Put(t, slot::Pad, pad);
    Instrument blip = Sound(Kind::Pluck, "metal blip", 134);
    blip.brightness = 0.9;
    blip.decay = 0.5;
    Put(t, slot::Pluck, blip);
    StandardKit(t, 135, 1.08);
    Instrument kick = Sound(Kind::Kick, "909 kick", 140);
    kick.tone = 46;
    kick.sweep = 4.5;
    kick.decay = 0.5;
    Put(t, slot::Kick, kick);
    Instrument clap = Sound(Kind::Clap, "clap", 141);
    clap.decay = 0.34;
    Put(t, slot::Clap, clap);
    Instrument rim = Sound(Kind::Tom, "rim shot", 142);
    rim.tone = 320;
    rim.decay = 0.12;
    rim.mix = 0.5;
    Put(t, slot::Perc, rim);
    AddRiser(t, 143, 180, 40, 0.1);
    return t;
}

Tune Electro() {
    Tune t = Start("24-song-09.s3m", Style::Electro, "Signal Drift", 52, -0.84);
    Instrument lead = Sound(Kind::Lead, "saw lead", 151);
    lead.attack = 0.01;
    lead.decay = 0.45;
    Put(t, slot::Lead, lead);
    Instrument bass = Sound(Kind::Bass, "square bass", 152);
    bass.wave = Wave::Square;
    bass.mix = 0.5;
    Put(t, slot::Bass, bass);
    Instrument stab = Sound(Kind::FmLead, "fm stab", 153);
    stab.ratio = 2;
    stab.decay = 0.12;
    stab.sustain = 0.4;
    stab.bits = 8;
    Put(t, slot::Stab, stab);
    Instrument arp = Sound(Kind::Lead, "pulse arp", 154);
    arp.wave = Wave::Pulse;
    arp.decay = 0.1;
    arp.sustain = 0.3;
    arp.bits = 8;
    Put(t, slot::Pluck, arp);
    StandardKit(t, 155, 0.96);
    Instrument kick = Sound(Kind::Boom, "808 kick", 160);
    kick.tone = 45;
    kick.decay = 0.9;
    Put(t, slot::Kick, kick);
    Instrument clap = Sound(Kind::Clap, "808 clap", 161);
    clap.decay = 0.42;
    Put(t, slot::Perc, clap);
    AddRiser(t, 162, 350, 24, 0.4);
    return t;
}

Tune JazzFusion() {
    Tune t = Start("25-song-10.s3m", Style::JazzFusion, "Cobalt Avenue", 44, -0.27);
    Instrument lead = Sound(Kind::FmLead, "fusion lead", 171);
    lead.index = 2.6;
    lead.sustainIndex = 1.3;
    Put(t, slot::Lead, lead);
    Instrument bass = Sound(Kind::Bass, "fretless", 172);
    bass.mix = 0.7;
    bass.cutoff = 550;
    bass.attack = 0.01;
    Put(t, slot::Bass, bass);
    Instrument organ = Sound(Kind::Pad, "drawbar organ", 173);
    organ.wave = Wave::Square;
    organ.attack = 0.02;
    organ.detune = 4;
    organ.voices = 3;
    organ.cutoff = 1800;
    Put(t, slot::Pad, organ);
    StandardKit(t, 174, 1.14);
    Instrument kick = Sound(Kind::Kick, "jazz kick", 180);
    kick.mix = 0.25;
    kick.tone = 60;
    Put(t, slot::Kick, kick);
    Instrument brush = Sound(Kind::Brush, "brush", 181);
    brush.cutoff = 2800;
    Put(t, slot::Snare, brush);
    Instrument ride = Sound(Kind::OpenHat, "ride", 182);
    ride.tone = 720;
    ride.decay = 1.1;
    ride.brightness = 0.7;
    ride.mix = 0.35;
    Put(t, slot::OpenHat, ride);
    Put(t, slot::ClosedHat, Sound(Kind::ClosedHat, "hat foot", 183));
    Put(t, slot::Perc, Sound(Kind::Tom, "tom", 184));
    return t;
}

Tune EndTune() {
    Tune t = Start("26-end-tune.s3m", Style::Blues, "Last Light Shuffle", 48, -2.6);
    // Three times round the twelve-bar under the scroller: the tune, a solo, the tune with the
    // quick change; then round again.
    t.plan.sections = {{K::Verse, 12}, {K::Solo, 12}, {K::Chorus, 12}};
    t.plan.loopSection = 0;
    Instrument harp = Sound(Kind::Lead, "blues harp", 191);
    harp.wave = Wave::Square;
    harp.cutoff = 1200;
    harp.resonance = 0.2;
    harp.attack = 0.02;
    Put(t, slot::Lead, harp);
    Instrument bass = Sound(Kind::Bass, "upright", 192);
    bass.mix = 0.75;
    bass.decay = 0.3;
    bass.sustain = 0.5;
    Put(t, slot::Bass, bass);
    Instrument organ = Sound(Kind::Pad, "organ", 193);
    organ.wave = Wave::Square;
    organ.attack = 0.02;
    organ.detune = 5;
    organ.voices = 3;
    Put(t, slot::Pad, organ);
    StandardKit(t, 194, 1.04);
    return t;
}

// Trackers list instrument names down the screen, and musicians use silent entries there as lines
// of text. An empty text makes a blank entry that holds a number without a sound.
s3m::Sample Message(const std::string& text) {
    s3m::Sample s;
    s.name = text;
    s.filename = "";
    return s;
}

// Rounds to whole seconds before splitting them, so 119.6 gives 2:00; rounding the seconds part
// alone could give 1:60.
std::string Minutes(double seconds) {
    const long whole = std::lround(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

// The list is built on the first call and lives until the program ends, so references to it stay
// valid. Its order matches the numbers in the file names, 15 to 26.
const std::vector<Tune>& DiskTunes() {
    static const std::vector<Tune> tunes = {Intro(),   SynthPop(),    Trance(),     Chiptune(),
                                            Ambient(), DrumAndBass(), Funk(),       Ballad(),
                                            Techno(),  Electro(),     JazzFusion(), EndTune()};
    return tunes;
}

int BeatsPerMinute(const SongPlan& plan) {
    // A row lasts speed * 2.5 / tempo seconds, and with four rows to the beat, 60 seconds hold 6 *
    // tempo / speed beats. Tempo 125 is 125 bpm at speed 6 and 250 at speed 3. The speed must not
    // be 0.
    return static_cast<int>(std::lround(plan.tempo * 6.0 / plan.speed));
}

s3m::Module TuneModule(const Tune& tune) {
    // Drums the band lacks fall back to ones it has (a clap to the snare, a crash to the open
    // hat), or stay out.
    SongPlan plan = tune.plan;
    std::array<std::optional<Instrument>, slot::Count> band = tune.band;
    const auto has = [&band](int slot) {
        return slot != 0 && band[static_cast<std::size_t>(slot - 1)].has_value();
    };
    const auto at = [&band](int slot) -> std::optional<Instrument>& {
        return band[static_cast<std::size_t>(slot - 1)];
    };
    // Sounds made from the band's own where the tune does not give them: the echo's take of the
    // lead, the pad's second take, the ghost snare and the shaker.
    if (!has(slot::EchoLead) && has(slot::Lead)) at(slot::EchoLead) = Echoed(*at(slot::Lead));
    if (!has(slot::PadTake) && has(slot::Pad)) at(slot::PadTake) = SecondTake(*at(slot::Pad));
    if (!has(slot::Ghost) && has(slot::Snare)) at(slot::Ghost) = GhostOf(*at(slot::Snare));
    if (!has(slot::Shaker) && has(slot::ClosedHat))
        at(slot::Shaker) = ShakerOf(*at(slot::ClosedHat));
    for (ChannelPlan& ch : plan.channels) {
        if (ch.instrument == slot::EchoLead && !has(slot::EchoLead)) ch.instrument = slot::Lead;
        if (ch.instrument == slot::PadTake && !has(slot::PadTake)) ch.instrument = slot::Pad;
    }
    for (int* drum :
         {&plan.kit.kick, &plan.kit.snare, &plan.kit.closedHat, &plan.kit.openHat, &plan.kit.clap,
          &plan.kit.crash, &plan.kit.perc, &plan.kit.ghost, &plan.kit.shaker, &plan.riser})
        if (!has(*drum)) *drum = 0;
    // Darker takes are made from the band's own sounds.
    for (ChannelPlan& ch : plan.channels) {
        if (ch.darker == 0 || has(ch.darker)) continue;
        std::optional<Instrument> dark;
        if (has(ch.instrument)) dark = Darker(*band[static_cast<std::size_t>(ch.instrument - 1)]);
        if (dark)
            band[static_cast<std::size_t>(ch.darker - 1)] = *dark;
        else
            ch.darker = 0;
    }
    s3m::Module module = BuildModule(plan);
    // Darker takes the patterns never play are left out.
    std::set<int> used; // instrument numbers the patterns name
    for (const s3m::Pattern& p : module.patterns)
        for (const auto& row : p.rows)
            for (const s3m::Cell& cell : row) used.insert(cell.instrument);
    for (int slot :
         {slot::DarkPad, slot::DarkPluck, slot::EchoLead, slot::PadTake, slot::Ghost, slot::Shaker})
        if (!tune.band[static_cast<std::size_t>(slot - 1)] && !used.contains(slot))
            band[static_cast<std::size_t>(slot - 1)].reset();
    // Unused slots that the patterns name would play silence: a plan and its band disagree.
    for (int slot : used)
        if (slot != 0 && !has(slot))
            throw std::invalid_argument(tune.fileName + ": the patterns use slot " +
                                        std::to_string(slot) + ", which has no sound");
    for (std::size_t k = 0; k < band.size(); ++k) {
        if (!band[k]) {
            module.instruments.push_back(Message(""));
            continue;
        }
        Instrument in = *band[k];
        in.peakDb += tune.mixDb;
        if (in.peakDb > 0) throw std::invalid_argument(tune.fileName + ": the mix would clip");
        module.instruments.push_back(Synthesize(in));
    }
    for (const std::string& line :
         {tune.plan.title,
          StyleName(tune.plan.style) + ", " + std::to_string(BeatsPerMinute(tune.plan)) + " bpm",
          std::string("music: ") + Credits, std::string("for the kelvadra music disk"),
          std::string("made in code, 2026")})
        module.instruments.push_back(Message(line));
    return module;
}

// The module must be the one built from this same tune: length, channel count and global volume
// are read from it, the other facts from the plan, and nothing checks that they belong together.
std::string TuneFacts(const Tune& tune, const s3m::Module& module) {
    std::string facts;
    facts += "title: " + tune.plan.title + "\n";
    facts += "style: " + StyleName(tune.plan.style) + "\n";
    facts += "key: " + tune.plan.key.Name() + "\n";
    // This is the song's main tempo; sections that set their own tempo or speed do not show here,
    // though they count towards the length below.
    facts += "tempo: " + std::to_string(BeatsPerMinute(tune.plan)) + " bpm\n";
    facts += "length: " + Minutes(SecondsBeforeLoop(module)) + "\n";
    facts += "channels: " + std::to_string(module.channels) + "\n";
    facts += "global volume: " + std::to_string(module.globalVolume) + "\n";
    // No space after the colon, because each section brings its own in front: an eight-bar
    // introduction first gives "form: intro 8".
    facts += "form:";
    for (const Section& section : tune.plan.sections)
        facts += " " + SectionName(section.kind) + " " + std::to_string(section.bars);
    facts += "\n";
    facts += std::string("music: ") + Credits + "\n";
    return facts;
}

} // namespace compose
