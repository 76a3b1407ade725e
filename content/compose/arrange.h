// The arrangement: a song's plan (style, key, tempo, channels and their roles, sections) composed
// into lines and written out as S3M patterns and an order list, the way a tracker musician lays a
// song out: sections of whole patterns cut short by pattern breaks, speed and tempo set on the
// first row, and a position jump back to the loop point at the end. Instruments are left to the
// caller; cells name them by the numbers the plan gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/compose/theory.h"
#include "content/s3m.h"

namespace compose {

enum class Style {
    SynthPop,
    Trance,
    Chiptune,
    Ambient,
    DrumAndBass,
    Funk,
    Ballad,
    Techno,
    Electro,
    JazzFusion,
    Blues,
    Cinematic,
};
constexpr Style AllStyles[] = {Style::SynthPop,   Style::Trance,      Style::Chiptune,
                               Style::Ambient,    Style::DrumAndBass, Style::Funk,
                               Style::Ballad,     Style::Techno,      Style::Electro,
                               Style::JazzFusion, Style::Blues,       Style::Cinematic};
std::string StyleName(Style style); // "synth-pop", ...

enum class Role {
    Lead,
    Thirds, // the lead a diatonic third below, in choruses
    Echo,   // the lead a dotted eighth later and quieter: the tracker's delay
    Bass,
    Pad,  // one voice of the chord each; several pad channels make the chord
    Arp,  // the chord broken into a running figure, or a tracker arpeggio on chip tunes
    Stab, // short rhythmic chord hits, one voice each
    Kick,
    Snare,
    Hats,
    Perc,  // percussion, toms and crashes
    Drums, // the whole kit on one channel, for small channel counts
};

struct ChannelPlan {
    Role role = Role::Lead;
    int instrument = 0; // 1-based; drum roles take theirs from the kit instead
    int volume = 48;    // the channel's level, 0..64, before accents and fades
    int pan = -1;       // 0..15, or -1 for the style's placement of the role
    int octave = 0;     // shifts the role's usual register, to suit the instrument
    // The same sound through a darker filter, 0 for none: intros and builds play it before they
    // open up to `instrument`, as a filter sweep would, where a tracker has no filter to sweep.
    int darker = 0;
};

// Instruments of the drum kit, 0 where the kit lacks one.
// `ghost` plays the snare's ghost notes and `shaker` the hats' quiet strokes, where the kit has
// them; the snare and the closed hat otherwise.
struct DrumKit {
    int kick = 0, snare = 0, closedHat = 0, openHat = 0, clap = 0, crash = 0, perc = 0;
    int ghost = 0, shaker = 0;
};

// Break: the band drops out, or in styles whose break builds, down to pads and a rising snare.
// Build: pads, hats and a snare that doubles up into what comes next, the level rising.
// Drop: the chorus at its fullest, after a build. Bridge: new chords between choruses.
// Solo: the lead running freer and higher over the chorus chords.
enum class SectionKind { Intro, Verse, Chorus, Break, Outro, Bridge, Build, Drop, Solo };
std::string SectionName(SectionKind kind); // "intro", ...

struct Section {
    SectionKind kind = SectionKind::Verse;
    int bars = 8;
    int tempo = 0; // 0 keeps the song's
    int speed = 0; // likewise
};

struct SongPlan {
    std::string title{};
    Style style = Style::SynthPop;
    Key key;
    int tempo = 125; // BPM as S3M counts it: rows last speed * 2.5 / tempo seconds
    int speed = 6;   // ticks per row
    int globalVolume = 64;
    std::uint64_t seed = 1;
    std::vector<ChannelPlan> channels;
    DrumKit kit;
    std::vector<Section> sections;
    int loopSection = 0; // where the song goes back to after its last section
    // The sweep a build rises on into what follows, played where the lead rests, 0 for none. It
    // lasts two bars at C-4; a four-bar build plays it an octave down.
    int riser = 0;
};

// The instrument numbers the style plans use until the caller assigns real ones.
namespace slot {
constexpr int Lead = 1, Bass = 2, Pad = 3, Pluck = 4, Kick = 5, Snare = 6, ClosedHat = 7,
              OpenHat = 8, Clap = 9, Crash = 10, Perc = 11, Stab = 12, Riser = 13, DarkPad = 14,
              DarkPluck = 15,
              // The lead as its echo comes back, duller; the pad's second take, for the other side;
              // the snare's ghost notes and the hats' in-between strokes, each a sound of its own.
    EchoLead = 16, PadTake = 17, Ghost = 18, Shaker = 19;
constexpr int Count = 19;
} // namespace slot

// A complete plan in the style's usual key, tempo, band and form, 2 to 4 minutes before it loops.
SongPlan StylePlan(Style style);

// What the composer wrote for one section, in the section's rows.
struct SectionScore {
    Section section;
    int firstOrder = 0;  // where the section begins in the order list
    int occurrence = 0;  // how many sections of its kind came before it
    bool climax = false; // the song's last chorus, drop or solo: louder and denser
    // The band's level at the section's first and last row, in percent of the channels' own:
    // the arc of the song, and the rise within each section.
    int levelFrom = 100, levelTo = 100;
    Harmony harmony;
    Line lead; // empty where the lead rests
    Line bass; // likewise
};
struct Score {
    std::vector<SectionScore> sections;
};

Score Compose(const SongPlan& plan);

// The plan's patterns and orders; instruments are empty, for the caller to fill in. Throws
// std::invalid_argument for a plan the format cannot hold.
s3m::Module BuildModule(const SongPlan& plan);

// How long the module plays before it first comes back to a row it has played, following
// speed (A) and tempo (T) changes, pattern breaks (C) and position jumps (B).
double SecondsBeforeLoop(const s3m::Module& module);

} // namespace compose
