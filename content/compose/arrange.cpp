/*
 * Turns a song plan into a playable S3M module. Each style has a sheet with its playing habits and
 * a starting plan; Compose walks the plan's sections and works out levels, chords, lead and bass
 * as abstract lines, and a SectionWriter per section turns those into one track of cells per
 * channel. BuildModule cuts the tracks into 64-row patterns, adds the speed, tempo, swing and jump
 * effects, and merges equal patterns. The random choices made here come from the plan's seed
 * through fixed salts. SecondsBeforeLoop stands apart and measures a finished module by stepping
 * through it.
 */
#include "content/compose/arrange.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace compose {
namespace {

using s3m::Cell;
using Q = Quality;

// --- styles
// ---------------------------------------------------------------------------------------

enum class Drum { Kick, Snare, ClosedHat, OpenHat, Clap, Crash, Perc };

// One drum's part in a bar: 'x' a hit, 'X' accented, 'g' a ghost note, '.' nothing.
struct DrumLine {
    Drum drum;
    // DrumHits reads RowsPerBar characters from here without looking for the end, so a string
    // needs a full bar of them, 16 as the sheets write it.
    const char* hits;
};

// The playing habits of a style, read by Compose, SectionWriter and BuildModule. The sheets fill
// it with designated initialisers, which must follow the order of declaration, so moving a member
// means moving it in the sheets too.
struct Traits {
    std::vector<Numeral> verse, chorus;
    int chordRows = RowsPerBar;
    BassStyle bass = BassStyle::Eighths;
    MelodyShape lead;
    int vibrato = 0;          // H parameter on long lead notes; 0 for none
    bool chip = false;        // J chords on long lead notes and on the arp channel
    int slide = 0;            // G parameter for the lead's slides; 0 for none
    const char* arp = "0123"; // voicing indices, one per arpStep rows; '.' holds
    int arpStep = 2;          // rows
    // Indexed by the row within the bar, so it needs RowsPerBar characters. Only a small 'x'
    // strikes; other characters are rests, unlike in the drum lines, where 'X' and 'g' also play.
    const char* stab = "..x...x...x...x.";
    std::vector<DrumLine> groove;
    bool buildBreak = true; // the break drops to pads and builds; otherwise the rhythm plays on
    bool softFills = false; // fills are quiet snare runs, never kick patterns or toms
    bool swellPads = false; // pads swell into every chord
    int width = 6;          // 0..7: how far from the middle the band spreads in stereo
    // Swing: the first of every pair of `swingRows` rows lasts `swing` ticks longer and the second
    // as much shorter, by alternating speeds, so the beat keeps its length (one row: sixteenths,
    // two: eighths).
    int swing = 0;
    int swingRows = 1;
};

// Everything a style decides, in one place: its name, how it plays, and the band and form a
// song in it starts from (the plan's title and seed are filled in from the style).
struct StyleSheet {
    const char* name;
    Traits traits;
    SongPlan plan;
};

// Built on the first call and kept for the whole run, so the references that SheetOf hands out
// stay valid. The order of the sheets does not matter, since they are found by the style in their
// plan, which therefore has to be set in each.
const std::vector<StyleSheet>& Sheets() {
    static const std::vector<StyleSheet> sheets = [] {
        using R = Role;
        using K = SectionKind;
        // The last three values of a full entry are the pan, where -1 leaves the place to PanFor,
        // the octave shift, and the darker instrument used until a section opens up. Drum channels
        // have instrument 0 because WriteDrums takes each sound from the kit.
        const ChannelPlan lead{R::Lead, slot::Lead, 50}, echo{R::Echo, slot::EchoLead, 22},
            harmony{R::Thirds, slot::Lead, 34}, bass{R::Bass, slot::Bass, 56},
            pad{R::Pad, slot::Pad, 28, -1, 0, slot::DarkPad},
            padTake{R::Pad, slot::PadTake, 28, -1, 0, slot::DarkPad}, // every other pad channel
            arp{R::Arp, slot::Pluck, 34, -1, 0, slot::DarkPluck}, stab{R::Stab, slot::Stab, 30},
            kick{R::Kick, 0, 60}, snare{R::Snare, 0, 50}, hats{R::Hats, 0, 32},
            perc{R::Perc, 0, 36}, drums{R::Drums, 0, 50};
        ChannelPlan funkBass = bass; // under a band that leaves the middle to it
        funkBass.volume = 50;
        ChannelPlan high = arp; // an arp an octave up and quieter, sparkling over the first
        high.octave = 1;
        high.volume = 20;
        const DrumKit kit{slot::Kick,  slot::Snare, slot::ClosedHat, slot::OpenHat, slot::Clap,
                          slot::Crash, slot::Perc,  slot::Ghost,     slot::Shaker};
        // The three chords of the blues form, with roots 0, 5 and 7 semitones above the key note.
        // All are dominant sevenths, which ChordsFor does not swap when a section comes back.
        const Numeral I{0, Q::Dominant7}, IV{5, Q::Dominant7}, V{7, Q::Dominant7};
        // Takes the channel by value, so the shared templates above keep their automatic place.
        const auto Panned = [](ChannelPlan c, int pan) {
            c.pan = pan;
            return c;
        };
        std::vector<StyleSheet> s;
        // The chorus is the verse's loop begun at its third chord. ChordsFor turns it by half
        // again for the bridge, which so lands back on the verse's order 0, 7, 9, 5. As in every
        // sheet, loopSection 1 sends the song's end back to the section after the intro, which is
        // heard once.
        s.push_back(
            {.name = "synth-pop",
             .traits = {.verse = {{0, Q::Major}, {7, Q::Major}, {9, Q::Minor}, {5, Q::Major}},
                        .chorus = {{9, Q::Minor}, {5, Q::Major}, {0, Q::Major}, {7, Q::Major}},
                        .bass = BassStyle::Eighths,
                        .lead = {60, 79, 1, 1, 8, false},
                        .vibrato = 0x42,
                        .slide = 0x20,
                        .arp = "0123",
                        .groove = {{Drum::Kick, "x.......x.x....."},
                                   {Drum::Snare, "....x.......x..."},
                                   {Drum::ClosedHat, "x.x.x.x.x.x.x.x."},
                                   {Drum::OpenHat, "..............x."}},
                        .width = 7},
             .plan = {.style = Style::SynthPop,
                      .key = {9, Scale::Major},
                      .tempo = 118,
                      .channels = {lead, echo, bass, pad, padTake, arp, kick, snare, hats},
                      .kit = kit,
                      .sections = {{K::Intro, 4},
                                   {K::Verse, 16},
                                   {K::Chorus, 16},
                                   {K::Break, 8},
                                   {K::Verse, 16},
                                   {K::Chorus, 16},
                                   {K::Bridge, 8},
                                   {K::Chorus, 16},
                                   {K::Outro, 4}},
                      .loopSection = 1}});
        // Four pad channels make WritePads voice each chord in four notes. The two hat channels
        // let an open and a closed hat sound on the same row, where a single one would drop the
        // second. The last drop, not the long one before it, is the climax.
        s.push_back(
            {.name = "trance",
             .traits = {.verse = {{0, Q::Minor}, {8, Q::Major}, {3, Q::Major}, {10, Q::Major}},
                        .chorus = {{8, Q::Major}, {10, Q::Major}, {0, Q::Sus2}, {0, Q::Minor}},
                        .bass = BassStyle::Offbeat,
                        .lead = {62, 84, 1, 2, 8, false},
                        .vibrato = 0x32,
                        .slide = 0x18,
                        .arp = "012321",
                        .arpStep = 1,
                        .groove = {{Drum::Kick, "x...x...x...x..."},
                                   {Drum::Clap, "....x.......x..."},
                                   {Drum::OpenHat, "..x...x...x...x."},
                                   {Drum::ClosedHat, "gg.ggg.ggg.ggg.g"}},
                        .width = 6},
             .plan = {.style = Style::Trance,
                      .key = {5, Scale::NaturalMinor},
                      .tempo = 138,
                      .channels = {lead, echo, harmony, bass, pad, padTake, pad, padTake, arp, high,
                                   stab, kick, snare, hats, hats, perc},
                      .kit = kit,
                      .sections = {{K::Intro, 16},
                                   {K::Verse, 16},
                                   {K::Break, 8},
                                   {K::Build, 8},
                                   {K::Drop, 32},
                                   {K::Break, 8},
                                   {K::Build, 4},
                                   {K::Drop, 16},
                                   {K::Outro, 8}},
                      .loopSection = 1}});
        // At speed 4 and tempo 100 a row lasts 4 * 2.5 / 100 = 0.1 s, so a beat of four rows takes
        // 0.4 s, or 150 beats a minute. The zeros in the kit have their effects: an open hat falls
        // back to the closed one, a crash finds no sound and is left out, and pickups and fills do
        // without percussion.
        s.push_back(
            {.name = "chiptune",
             .traits = {.verse = {{0, Q::Major}, {9, Q::Minor}, {5, Q::Major}, {7, Q::Major}},
                        .chorus = {{5, Q::Major}, {7, Q::Major}, {4, Q::Minor}, {9, Q::Minor}},
                        .bass = BassStyle::ChipOctaves,
                        .lead = {60, 84, 2, 1, 8, false},
                        .chip = true,
                        .groove = {{Drum::Kick, "x.......x..x...."},
                                   {Drum::Snare, "....x.......x..."},
                                   {Drum::ClosedHat, "..x...x...x...x."}},
                        .width = 6},
             .plan = {
                 .style = Style::Chiptune,
                 .key = {0, Scale::Major},
                 .tempo = 100,
                 .speed = 4,
                 // Hard left and right, as the four channels of the machines it comes from.
                 .channels = {Panned(lead, 3), Panned(arp, 12), Panned(bass, 3), Panned(drums, 12)},
                 .kit = {slot::Kick, slot::Snare, slot::ClosedHat, 0, 0, 0, 0},
                 .sections = {{K::Intro, 4},
                              {K::Verse, 16},
                              {K::Chorus, 16},
                              {K::Verse, 16},
                              {K::Chorus, 16},
                              {K::Solo, 8},
                              {K::Break, 8},
                              {K::Chorus, 16}},
                 .loopSection = 1}});
        // Speed 9 at tempo 120 makes a row 9 * 2.5 / 120 = 0.1875 s long and a beat of four rows
        // 0.75 s, or 80 beats a minute. The slow rows also give the swelling pads eight sliding
        // ticks each to climb in.
        s.push_back(
            {.name = "ambient",
             .traits = {.verse = {{0, Q::Minor7}, {5, Q::Major}, {0, Q::Minor7}, {10, Q::Sus2}},
                        .chorus = {{3, Q::Major7}, {5, Q::Major}, {0, Q::Minor7}, {7, Q::Minor7}},
                        .chordRows = 2 * RowsPerBar,
                        .bass = BassStyle::Sustained,
                        .lead = {60, 81, 0, 2, 8, false},
                        .vibrato = 0x22,
                        .slide = 0x10,
                        .arp = "0.1.2.3.4.2.1...",
                        .groove = {{Drum::Kick, "x..............."},
                                   {Drum::Perc, "..g...g...g...gg"}},
                        .softFills = true,
                        .swellPads = true,
                        .width = 7},
             .plan = {.style = Style::Ambient,
                      .key = {2, Scale::Dorian},
                      .tempo = 120,
                      .speed = 9,
                      .channels = {lead, echo, pad, padTake, pad, bass, arp, perc},
                      .kit = kit,
                      .sections = {{K::Intro, 8},
                                   {K::Verse, 16},
                                   {K::Bridge, 8},
                                   {K::Chorus, 16},
                                   {K::Break, 8},
                                   {K::Outro, 8}},
                      .loopSection = 1}});
        // The swing of 1 with the default swingRows shifts single rows, so that sixteenths run
        // long and short in turn. Ghost strokes that carry no effect of their own come one tick
        // later still on odd rows, see WriteDrums.
        s.push_back(
            {.name = "drum and bass",
             .traits = {.verse = {{0, Q::Minor7}, {8, Q::Major7}},
                        .chorus = {{5, Q::Minor7}, {7, Q::Minor7}, {3, Q::Major}, {8, Q::Major7}},
                        .chordRows = 2 * RowsPerBar,
                        .bass = BassStyle::Sub,
                        .lead = {62, 84, 1, 2, 8, false},
                        .vibrato = 0x43,
                        .slide = 0x28,
                        .groove = {{Drum::Kick, "x.........x....."},
                                   {Drum::Snare, "....x..g.g..x..."},
                                   {Drum::ClosedHat, "x.x.x.x.x.x.x.xx"},
                                   {Drum::OpenHat, "......x........."}},
                        .width = 6,
                        .swing = 1},
             .plan = {.style = Style::DrumAndBass,
                      .key = {7, Scale::NaturalMinor},
                      .tempo = 172,
                      .channels = {lead, echo, bass, pad, padTake, kick, snare, hats, perc},
                      .kit = kit,
                      .sections = {{K::Intro, 16},
                                   {K::Verse, 16},
                                   {K::Build, 8},
                                   {K::Drop, 32},
                                   {K::Break, 16},
                                   {K::Build, 8},
                                   {K::Drop, 32},
                                   {K::Outro, 8}},
                      .loopSection = 1}});
        // There are no pads or arpeggio: the two stab channels carry the harmony, one note of a
        // two-note voicing each. With buildBreak off, bass, stabs and groove play on through the
        // break, and no snare roll or riser is written there.
        s.push_back(
            {.name = "funk",
             .traits =
                 {.verse = {{0, Q::Minor7}, {5, Q::Dominant7}},
                  .chorus = {{3, Q::Major7}, {5, Q::Dominant7}, {7, Q::Minor7}, {0, Q::Minor7}},
                  .bass = BassStyle::Funk,
                  .lead = {60, 79, 2, 1, 8, true},
                  .vibrato = 0x41,
                  .slide = 0x30,
                  .stab = "..x..x....x..x..",
                  .groove = {{Drum::Kick, "x..x......x..x.."},
                             {Drum::Snare, "....x..g.g..x..g"},
                             {Drum::ClosedHat, "XgxgXgxgXgxgXgx."},
                             {Drum::OpenHat, "...............x"}},
                  .buildBreak = false,
                  .width = 7,
                  .swing = 1},
             .plan = {.style = Style::Funk,
                      .key = {4, Scale::Dorian},
                      .tempo = 104,
                      .channels = {Panned(lead, 2), funkBass, stab, stab, kick, snare, hats, perc},
                      .kit = kit,
                      .sections = {{K::Intro, 4},
                                   {K::Verse, 16},
                                   {K::Chorus, 16},
                                   {K::Break, 8},
                                   {K::Solo, 16},
                                   {K::Verse, 8},
                                   {K::Chorus, 16}},
                      .loopSection = 1}});
        // The outro names its own tempo, 62 against the song's 70. That makes BuildModule write
        // speed and tempo at the start of every section, so the jump back to the verse returns to
        // 70. No slide value is given, so Compose leaves AddSlides out for this style.
        s.push_back({.name = "ballad",
                     .traits = {.verse = {{0, Q::Major},
                                          {7, Q::Major},
                                          {9, Q::Minor},
                                          {4, Q::Minor},
                                          {5, Q::Major},
                                          {0, Q::Major},
                                          {5, Q::Major},
                                          {7, Q::Major}},
                                .chorus = {{5, Q::Major},
                                           {7, Q::Major},
                                           {4, Q::Minor},
                                           {9, Q::Minor},
                                           {5, Q::Major},
                                           {7, Q::Sus4, 8},
                                           {7, Q::Major, 8},
                                           {0, Q::Major},
                                           {0, Q::Major}},
                                .bass = BassStyle::Ballad,
                                .lead = {60, 79, 1, 2, 8, false},
                                .vibrato = 0x42,
                                .arp = "01213121",
                                .groove = {{Drum::Kick, "x.......x......."},
                                           {Drum::Snare, "....x.......x..."},
                                           {Drum::ClosedHat, "x.x.x.x.x.x.x.x."}},
                                .buildBreak = false,
                                .softFills = true},
                     .plan = {.style = Style::Ballad,
                              .key = {3, Scale::Major},
                              .tempo = 70,
                              .channels = {lead, echo, harmony, bass, pad, padTake, pad, arp, kick,
                                           snare, hats},
                              .kit = kit,
                              .sections = {{K::Intro, 4},
                                           {K::Verse, 16},
                                           {K::Bridge, 8},
                                           {K::Chorus, 16},
                                           {K::Solo, 8},
                                           {K::Outro, 4, 62}},
                              .loopSection = 1}});
        // Figure index 3 lies past the three-note voicing that WriteArp asks for, so it sounds the
        // first voice an octave up: 3 % 3 = 0 and 3 / 3 = 1. With no vibrato and no slide set, the
        // lead plays plain notes.
        s.push_back(
            {.name = "techno",
             .traits = {.verse = {{0, Q::Minor}, {0, Q::Minor}, {5, Q::Minor}, {7, Q::Minor}},
                        .chorus = {{0, Q::Minor7}, {8, Q::Major}, {5, Q::Minor7}, {7, Q::Minor}},
                        .bass = BassStyle::Acid,
                        .lead = {60, 79, 1, 1, 8, false},
                        .arp = "0.1.0.2.0.1.0.3.",
                        .arpStep = 1,
                        .groove = {{Drum::Kick, "x...x...x...x..."},
                                   {Drum::Clap, "....x.......x..."},
                                   {Drum::OpenHat, "..x...x...x...x."},
                                   {Drum::ClosedHat, "xg.gxg.gxg.gxg.g"},
                                   {Drum::Perc, "...x..x....x..x."}},
                        .width = 6},
             .plan = {.style = Style::Techno,
                      .key = {11, Scale::NaturalMinor},
                      .tempo = 130,
                      .channels = {lead, bass, arp, pad, kick, snare, hats, perc},
                      .kit = kit,
                      .sections = {{K::Intro, 16},
                                   {K::Verse, 16},
                                   {K::Build, 8},
                                   {K::Drop, 32},
                                   {K::Break, 8},
                                   {K::Verse, 16},
                                   {K::Drop, 16},
                                   {K::Outro, 8}},
                      .loopSection = 1}});
        // The major chord on offset 7 has its third at 7 + 4 = 11, the raised seventh of the
        // harmonic minor scale, so chord and scale agree there.
        s.push_back(
            {.name = "electro",
             .traits = {.verse = {{0, Q::Minor}, {8, Q::Major}, {5, Q::Minor}, {7, Q::Major}},
                        .chorus = {{5, Q::Minor}, {7, Q::Dominant7}, {0, Q::Minor}, {8, Q::Major}},
                        .bass = BassStyle::Electro,
                        .lead = {60, 79, 2, 1, 8, false},
                        .vibrato = 0x33,
                        .slide = 0x20,
                        .arp = "0.1.2.1.",
                        .arpStep = 1,
                        .stab = "x..x..x...x.....",
                        .groove = {{Drum::Kick, "x.....x...x....."},
                                   {Drum::Snare, "....x.......x..."},
                                   {Drum::ClosedHat, "XgxgXgxgXgxgXgxg"},
                                   {Drum::Perc, "..........x....x"}},
                        .width = 7},
             .plan = {.style = Style::Electro,
                      .key = {1, Scale::HarmonicMinor},
                      .tempo = 126,
                      .channels = {lead, echo, bass, stab, arp, kick, snare, hats, perc},
                      .kit = kit,
                      .sections = {{K::Intro, 8},
                                   {K::Verse, 16},
                                   {K::Chorus, 16},
                                   {K::Break, 8},
                                   {K::Verse, 16},
                                   {K::Build, 4},
                                   {K::Drop, 16},
                                   {K::Outro, 4}},
                      .loopSection = 1}});
        // The ride and the foot both strike on rows 4 and 12 of the bar, which is why the plan has
        // two hat channels. The swing works on pairs of two rows, so eighths are long and short
        // while the two sixteenths within each stay equal.
        s.push_back(
            {.name = "jazz-fusion",
             .traits =
                 {.verse = {{2, Q::Minor7}, {7, Q::Dominant7}, {0, Q::Major7}, {9, Q::Dominant7}},
                  .chorus = {{5, Q::Major7},
                             {4, Q::Minor7},
                             {9, Q::Minor7},
                             {2, Q::Minor7, 8},
                             {7, Q::Dominant7, 8}},
                  .bass = BassStyle::Walking,
                  .lead = {60, 81, 2, 2, 8, true},
                  .vibrato = 0x32,
                  .slide = 0x28,
                  .stab = "x.....x.........",
                  .groove = {{Drum::OpenHat, "x...x..xx...x..x"},   // the ride
                             {Drum::ClosedHat, "....x.......x..."}, // the foot
                             {Drum::Kick, "g.......g......."},
                             {Drum::Snare, "......g.......g."}},
                  .buildBreak = false,
                  .softFills = true,
                  .width = 6,
                  .swing = 1,
                  .swingRows = 2},
             .plan = {.style = Style::JazzFusion,
                      .key = {10, Scale::Major},
                      .tempo = 112,
                      .channels = {lead, harmony, bass, pad, padTake, pad, kick, snare, hats, hats,
                                   perc},
                      .kit = kit,
                      .sections = {{K::Intro, 2},
                                   {K::Verse, 16},
                                   {K::Chorus, 16},
                                   {K::Solo, 16},
                                   {K::Break, 8},
                                   {K::Bridge, 8},
                                   {K::Chorus, 16}},
                      .loopSection = 1}});
        // Verse and chorus are twelve bars for twelve chords, so each section is one full turn of
        // the form. Kick and snare share the one drum channel while the hats have their own, so
        // the order WriteDrums sorts by decides what is heard when kick and snare meet.
        s.push_back({.name = "blues",
                     .traits = {.verse = {I, I, I, I, IV, IV, I, I, V, IV, I, V},
                                // with the quick change
                                .chorus = {I, IV, I, I, IV, IV, I, I, V, IV, I, V},
                                .bass = BassStyle::Walking,
                                .lead = {60, 79, 1, 1, 4, false},
                                .vibrato = 0x43,
                                .slide = 0x30,
                                .groove = {{Drum::Kick, "x.......x......."},
                                           {Drum::Snare, "....x.......x..."},
                                           {Drum::ClosedHat, "x..xx..xx..xx..x"}},
                                .buildBreak = false,
                                .width = 6,
                                // The shuffle: eighths long and short, two to one.
                                .swing = 2,
                                .swingRows = 2},
                     .plan = {.style = Style::Blues,
                              .key = {8, Scale::Blues},
                              .tempo = 96,
                              .channels = {lead, bass, pad, padTake, drums, hats},
                              .kit = kit,
                              .sections = {{K::Intro, 2},
                                           {K::Verse, 12},
                                           {K::Chorus, 12},
                                           {K::Verse, 12},
                                           {K::Chorus, 12},
                                           {K::Break, 12}},
                              .loopSection = 1}});
        // The epic minor loop, broad chords two bars each, and half-time drums with toms.
        s.push_back(
            {.name = "cinematic",
             .traits = {.verse = {{0, Q::Minor}, {8, Q::Major}, {3, Q::Major}, {10, Q::Major}},
                        .chorus = {{8, Q::Major}, {10, Q::Major}, {0, Q::Minor}, {7, Q::Major}},
                        .chordRows = 2 * RowsPerBar,
                        .bass = BassStyle::Ballad,
                        .lead = {60, 81, 1, 2, 8, false},
                        .vibrato = 0x32,
                        .slide = 0x18,
                        .arp = "0123210.",
                        .groove = {{Drum::Kick, "x.........x....."},
                                   {Drum::Snare, "........x......."},
                                   {Drum::ClosedHat, "..x...x...x...x."},
                                   {Drum::Perc, "..............gx"}},
                        .width = 6},
             .plan = {
                 .style = Style::Cinematic,
                 .key = {6, Scale::NaturalMinor},
                 .tempo = 98,
                 .channels = {lead, echo, bass, pad, padTake, pad, arp, kick, snare, hats, perc},
                 .kit = kit,
                 .sections = {{K::Intro, 8},
                              {K::Verse, 16},
                              {K::Chorus, 16},
                              {K::Break, 8},
                              {K::Chorus, 16},
                              {K::Outro, 8}},
                 .loopSection = 1}});
        return s;
    }();
    return sheets;
}

// Everything that needs a style's settings comes through here. A value of Style without a sheet
// throws, so a new style must get its sheet before StyleName, StylePlan or BuildModule can be
// called with it.
const StyleSheet& SheetOf(Style style) {
    for (const StyleSheet& sheet : Sheets())
        if (sheet.plan.style == style) return sheet;
    throw std::invalid_argument("compose: style " + std::to_string(static_cast<int>(style)) +
                                " has no sheet");
}

// The sections with a lead melody. DrumHits uses the same test for the opening crash and the
// pickups, so a kind added here changes the drums as well.
bool Sings(SectionKind kind) {
    return kind == SectionKind::Verse || kind == SectionKind::Chorus ||
           kind == SectionKind::Bridge || kind == SectionKind::Drop || kind == SectionKind::Solo;
}

// True for sections that rise into the next one. A break counts only in styles with buildBreak;
// elsewhere it is an ordinary section with a thinner band.
bool Builds(SectionKind kind, const Traits& traits) {
    return kind == SectionKind::Build || (kind == SectionKind::Break && traits.buildBreak);
}

// Which parts play in which kind of section. The bass rests in builds so that its return marks the
// section after, and the echo leaves a solo alone. Pads, arpeggio and drums fall to the default;
// Write still silences the arpeggio in verses, and DrumHits thins out the drums by itself.
bool Active(Role role, SectionKind kind, const Traits& traits) {
    switch (role) {
    case Role::Lead: return Sings(kind);
    case Role::Echo: return Sings(kind) && kind != SectionKind::Solo;
    case Role::Thirds: return kind == SectionKind::Chorus || kind == SectionKind::Drop;
    case Role::Bass: return !Builds(kind, traits);
    case Role::Stab: return Sings(kind) || (kind == SectionKind::Break && !traits.buildBreak);
    default: return true;
    }
}

// Points into the plan it was given, so the result lives no longer than that plan; null when no
// channel has the role.
const ChannelPlan* FirstOf(const SongPlan& plan, Role role) {
    for (const ChannelPlan& c : plan.channels)
        if (c.role == role) return &c;
    return nullptr;
}

// Gives each random task a seed of its own. The salts in use are 100 plus the kind for the lead,
// 200 plus the kind for slides, 300 for the bass, 400 plus the section's index for the writer and
// 500 upwards for variation. As no task shares a generator, more draws in one leave the others'
// results alone.
std::uint64_t Mix(std::uint64_t seed, std::uint64_t salt) {
    Rng rng(seed ^ (salt * 0xD1B54A32D192ED03ull));
    return rng.Next();
}

// Rounds up to whole patterns: 12 bars of 16 rows are 192 rows and 3 patterns, 2 bars are 32 rows
// and still take 1. Compose counts orders with it, so it must agree with the pattern loop in
// BuildModule, or the loop jump would land in the wrong place.
int PatternsFor(int bars) {
    return (bars * RowsPerBar + s3m::Rows - 1) / s3m::Rows;
}

// The lead slides into some legato steps, as a player bends into a note.
void AddSlides(Line& line, std::uint64_t seed) {
    Rng rng(seed);
    // Starts at the second note, as the first has none before it to slide from.
    for (std::size_t i = 1; i < line.size(); ++i) {
        const LineNote& before = line[i - 1];
        LineNote& note = line[i];
        const int interval = std::abs(note.pitch - before.pitch);
        // Only a note that follows without a gap can slide, from one to five semitones away. The
        // chance stands last, so a random number is drawn for notes that qualify and for no
        // others.
        if (before.row + before.length == note.row && interval >= 1 && interval <= 5 &&
            note.length >= 3 && rng.Chance(30))
            note.slide = true;
    }
}

} // namespace

std::string StyleName(Style style) {
    return SheetOf(style).name;
}

std::string SectionName(SectionKind kind) {
    switch (kind) {
    case SectionKind::Intro: return "intro";
    case SectionKind::Verse: return "verse";
    case SectionKind::Chorus: return "chorus";
    case SectionKind::Break: return "break";
    case SectionKind::Outro: return "outro";
    case SectionKind::Bridge: return "bridge";
    case SectionKind::Build: return "build";
    case SectionKind::Drop: return "drop";
    case SectionKind::Solo: return "solo";
    }
    return "?";
}

// --- plans
// ----------------------------------------------------------------------------------------

SongPlan StylePlan(Style style) {
    // A copy, so the caller can change title, tempo or channels without touching the shared sheet.
    SongPlan p = SheetOf(style).plan;
    p.title = StyleName(style);
    // Depends on the style alone, so the same style gives the same song until the caller sets
    // another seed.
    p.seed = 0x4B454C56 + static_cast<std::uint64_t>(style) * 7919;
    // The sheets do not name a riser; every style gets it here. Setting it to 0 in the plan turns
    // the riser off, see WriteRiser.
    p.riser = slot::Riser;
    return p;
}

// --- composition
// ----------------------------------------------------------------------------------

namespace {

// The chords of a section. A bridge starts the chorus's from their middle; a section that comes
// back is re-harmonised, every other chord swapped for its relative, so that the tune it knows
// sounds new.
std::vector<Numeral> ChordsFor(const Traits& traits, SectionKind kind, int occurrence) {
    std::vector<Numeral> chords;
    switch (kind) {
    case SectionKind::Intro:
    case SectionKind::Verse:
    case SectionKind::Build: chords = traits.verse; break;
    case SectionKind::Bridge:
        chords = traits.chorus;
        // Four chords start from the third. With an odd number the division rounds down, so five
        // chords also start from the third: 5, 4, 9, 2, 7 becomes 9, 2, 7, 5, 4.
        std::rotate(chords.begin(), chords.begin() + static_cast<std::ptrdiff_t>(chords.size() / 2),
                    chords.end());
        break;
    default: chords = traits.chorus; break;
    }
    // Breaks and builds keep their chords however often they come back, as does any section heard
    // for the first time.
    if (occurrence == 0 || kind == SectionKind::Break || kind == SectionKind::Build) return chords;
    // Swaps the second, fourth and so on, leaving the first chord as it was. The verse 0, 7, 9, 5
    // of the synth-pop sheet comes back as 0 major, 4 minor, 9 minor, 2 minor, since (7 + 9) % 12
    // = 4 and (5 + 9) % 12 = 2. The rows are carried over, so the chords still change at the same
    // places.
    for (std::size_t i = 1; i < chords.size(); i += 2) {
        Numeral& n = chords[i];
        switch (n.quality) {
        case Q::Major: n = {(n.offset + 9) % 12, Q::Minor, n.rows}; break;
        case Q::Minor: n = {(n.offset + 3) % 12, Q::Major, n.rows}; break;
        case Q::Major7: n = {(n.offset + 9) % 12, Q::Minor7, n.rows}; break;
        case Q::Minor7: n = {(n.offset + 3) % 12, Q::Major7, n.rows}; break;
        // Dominant and suspended chords stay, which leaves the blues form intact when its sections
        // return.
        default: break;
        }
    }
    return chords;
}

// Where the section sits in the song's arc, in percent of the band's level at its first and
// last row: intros and breaks quieter, every section rising a little, choruses that come back
// higher, builds climbing steeply, and the climax above everything before it.
void SetLevels(SectionScore& s) {
    // Needs section, occurrence and climax set already. The result is read by SectionWriter::Fade,
    // which runs from levelFrom to levelTo over the section's rows.
    const bool again = s.occurrence > 0;
    struct Span {
        int from, to;
    } span{100, 100};
    switch (s.section.kind) {
    case SectionKind::Intro: span = {55, 75}; break;
    case SectionKind::Verse: span = again ? Span{74, 86} : Span{62, 80}; break;
    case SectionKind::Chorus: span = again ? Span{95, 102} : Span{92, 100}; break;
    case SectionKind::Bridge: span = {78, 88}; break;
    case SectionKind::Solo: span = {90, 100}; break;
    case SectionKind::Build: span = {45, 95}; break;
    case SectionKind::Drop: span = {98, 104}; break;
    case SectionKind::Break: span = {50, 58}; break;
    // Flat, because Fade adds the outro's own fall on top.
    case SectionKind::Outro: span = {85, 85}; break;
    }
    // A last drop goes from 98..104 to 102..110. Values above 100 make notes louder than the
    // channel's own volume; Level holds the result at 64.
    if (s.climax) span = {std::max(span.from, 102), 110};
    s.levelFrom = span.from;
    s.levelTo = span.to;
}

// A melody coming back keeps its motif but not its rhythm: from row `from` on, some long notes
// (`percent` of them) split in two, the second half a step away, or, where the beat needs a chord
// tone, repeated.
void Vary(Line& line, const Key& key, int from, int percent, std::uint64_t seed) {
    Rng rng(seed);
    Line out;
    for (const LineNote& n : line) {
        // Only notes of four rows or more are split, so each half keeps at least two. An odd
        // length gives the spare row to the second half: a note of 7 at row 8 becomes 3 rows at
        // row 8 and 4 at row 11.
        const int half = n.length / 2;
        if (n.row < from || n.length < 4 || n.slide || !rng.Chance(percent)) {
            out.push_back(n);
            continue;
        }
        LineNote first = n, second = n;
        first.length = half;
        second.row = n.row + half;
        second.length = n.length - half;
        second.slide = false;
        // Half-bar rows, multiples of 8, are where the pitch must stay with the chord. A note of 8
        // rows at row 4 has its second half at row 12, off the half bar, and steps up or down the
        // scale; one of 8 rows at row 8 puts it on row 12 too, while a 4-row note at row 6 repeats
        // its pitch on row 8. Chromatic notes repeat as well.
        const bool strong = second.row % (RowsPerBar / 2) == 0;
        if (!strong && !n.chromatic) second.pitch = key.Step(n.pitch, rng.Chance(50) ? 1 : -1);
        second.accent = n.accent * 85 / 100;
        // Both halves stay within the old note, so the line remains sorted by row, as WriteLine
        // and LeadAt need it.
        out.push_back(first);
        out.push_back(second);
    }
    line = std::move(out);
}

} // namespace

// Builds the score section by section: place and level first, then chords, then the lines that
// follow the chords. A plan without a lead or bass channel gets no such line. Nothing here knows
// about channels or cells beyond the octave shift of those two.
Score Compose(const SongPlan& plan) {
    const Traits& traits = SheetOf(plan.style).traits;
    const ChannelPlan* lead = FirstOf(plan, Role::Lead);
    const ChannelPlan* bass = FirstOf(plan, Role::Bass);
    Score score;
    int order = 0;
    int climax = -1;
    // Finds the last chorus, drop or solo. This has to be known before the main loop, because a
    // section's level and its melody both depend on whether it is the climax.
    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
        const SectionKind kind = plan.sections[i].kind;
        if (kind == SectionKind::Chorus || kind == SectionKind::Drop || kind == SectionKind::Solo)
            climax = static_cast<int>(i);
    }
    // Counts how often each kind has come, indexed by the kind's value. Both this and the step of
    // 16 between occurrences in the variation seed need those values to stay below 16.
    int seen[16] = {};
    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
        const Section& section = plan.sections[i];
        // Checked before anything divides by the section's rows or cuts patterns from them.
        if (section.bars <= 0) throw std::invalid_argument("compose: a section has no bars");
        SectionScore s;
        s.section = section;
        // The number of patterns in the sections before this one. BuildModule uses it as the
        // target of the song's loop jump.
        s.firstOrder = order;
        s.occurrence = seen[static_cast<int>(section.kind)]++;
        // A song of one main section has no climax above it.
        s.climax = static_cast<int>(i) == climax && climax > 1;
        // Comes after occurrence and climax are set, since the levels are chosen by both.
        SetLevels(s);
        order += PatternsFor(section.bars);
        const int rows = section.bars * RowsPerBar;
        // The chords must cover the whole section, since the lines, pads, stabs and arpeggio all
        // walk this harmony.
        s.harmony = Progression(plan.key, ChordsFor(traits, section.kind, s.occurrence),
                                traits.chordRows, rows);
        const auto kindSalt = static_cast<std::uint64_t>(section.kind);
        if (lead != nullptr && Active(Role::Lead, section.kind, traits)) {
            // A copy, so that the lift and the solo's changes do not carry into later sections.
            MelodyShape shape = traits.lead;
            shape.low += 12 * lead->octave;
            shape.high += 12 * lead->octave;
            // Choruses sing higher than verses, bridges lower; solos run faster and higher.
            int lift = 0;
            // The lift moves the range the melody is written in, not finished notes: 60..79
            // becomes 63..82 in a chorus, 58..77 in a bridge and 65..84 in a solo.
            if (section.kind == SectionKind::Chorus || section.kind == SectionKind::Drop) lift = 3;
            if (section.kind == SectionKind::Bridge) lift = -2;
            if (section.kind == SectionKind::Solo) {
                lift = 5;
                // Held at 3, so a style that is already dense gains nothing more from a solo.
                shape.density = std::min(3, shape.density + 1);
                shape.chromatic = true;
            }
            shape.low += lift;
            shape.high += lift;
            // The salt holds the kind but not the occurrence. A second chorus therefore starts
            // from the same random numbers as the first, and only its chords and the variation
            // below set it apart.
            s.lead = Melody(plan.key, s.harmony, rows, shape, Mix(plan.seed, 100 + kindSalt));
            // A section that comes back varies its second half; the climax runs busier
            // throughout.
            const std::uint64_t varySeed = Mix(plan.seed, 500 + kindSalt + 16 * s.occurrence);
            if (s.climax)
                Vary(s.lead, plan.key, 0, 80, varySeed);
            else if (s.occurrence > 0)
                Vary(s.lead, plan.key, rows / 2, 60, varySeed);
            // Comes after Vary, because a slide depends on the neighbouring note, and splitting
            // notes changes the neighbours.
            if (traits.slide != 0) AddSlides(s.lead, Mix(plan.seed, 200 + kindSalt));
        }
        if (bass != nullptr && Active(Role::Bass, section.kind, traits)) {
            // One seed for all sections, so the bass keeps the same random choices from verse to
            // chorus.
            s.bass = Bass(plan.key, s.harmony, rows, traits.bass, 28 + 12 * bass->octave,
                          Mix(plan.seed, 300));
            // The intro brings the bass in halfway.
            if (section.kind == SectionKind::Intro) {
                // Whole bars: an intro of 4 bars brings the bass in at row 32. With a single bar
                // the division gives 0, and the test below then removes the whole line.
                const int from = section.bars / 2 * RowsPerBar;
                std::erase_if(s.bass, [&](const LineNote& n) { return n.row < from || from == 0; });
            }
        }
        score.sections.push_back(std::move(s));
    }
    return score;
}

// --- rendering
// ------------------------------------------------------------------------------------

namespace {

using Track = std::vector<Cell>; // one cell per row of a section

// Moves a pitch by whole octaves into 0..95, the eight octaves handled here, so an extreme octave
// shift keeps its note name: 97 becomes 85.
std::uint8_t NoteByte(int pitch) {
    while (pitch < 0) pitch += 12;
    while (pitch > 95) pitch -= 12;
    return s3m::NoteFromSemitones(pitch);
}

// The accent is in percent and the fade a factor. A channel volume of 50 with accent 120 at a
// level of 1.10 comes to 66 and is held at 64, the loudest an S3M cell can ask for.
int Level(int volume, int accent, double fade) {
    return std::clamp(static_cast<int>(std::lround(volume * accent / 100.0 * fade)), 0, 64);
}

// What WriteLine may add to plain notes. The defaults add nothing, and chip works only with
// harmony set, as the chord has to be looked up. The harmony is borrowed from the score.
struct LineEffects {
    int vibrato = 0;
    int slide = 0;
    bool chip = false;
    const Harmony* harmony = nullptr;
};

// The arpeggio that turns a held note into its chord: the next two chord tones above it.
std::uint8_t ChordArpeggio(const Chord& chord, int pitch) {
    // The J parameter holds two offsets in semitones, one in each half byte, which is why the
    // search stops at 15. Over a C major chord a held C gives 4 and 7, so 47h; a held E gives 3
    // and 8, so 38h.
    int steps[2] = {0, 0};
    int found = 0;
    for (int d = 1; d < 16 && found < 2; ++d)
        if (chord.Contains(pitch + d)) steps[found++] = d;
    // If no second tone was found, the octave takes its place.
    if (found < 2) steps[1] = 12;
    return static_cast<std::uint8_t>(steps[0] << 4 | steps[1]);
}

// Writes one section for all channels. It keeps references to the plan, the traits and the
// section's score, which must outlive it, and is good for one call of Write. The melodic parts
// pass through WriteLine; pads and drums fill their cells directly.
class SectionWriter {
  public:
    SectionWriter(const SongPlan& plan, const Traits& traits, const SectionScore& score, int speed,
                  std::uint64_t seed)
        : plan_(plan), traits_(traits), score_(score), speed_(speed), rng_(seed),
          rows_(score.section.bars * RowsPerBar),
          tracks_(plan.channels.size(), Track(static_cast<std::size_t>(rows_))) {
        // Intros open up halfway; builds in the middle of their rise.
        if (score.section.kind == SectionKind::Intro) brightFrom_ = rows_ / 2;
        // A build of 8 bars has a rise of 4, so the brighter sounds enter at row 128 - 32 = 96. A
        // break of 8 bars that builds rises for 2, which gives 128 - 16 = 112.
        if (Builds(score.section.kind, traits)) brightFrom_ = rows_ - BuildBars() * RowsPerBar / 2;
    }

    // Fills one track per channel in the plan's order and moves them out, leaving the writer
    // empty. Pad and stab channels are only collected in the loop, because the channels of such a
    // group share out one voicing. Drum channels are passed over there, since WriteDrums places
    // hits by role.
    std::vector<Track> Write() {
        const SectionKind kind = score_.section.kind;
        std::vector<int> pads, stabs;
        for (std::size_t c = 0; c < plan_.channels.size(); ++c) {
            const ChannelPlan& ch = plan_.channels[c];
            Track& track = tracks_[c];
            // Verses leave the arpeggio to the chorus, so that the two are told apart.
            if (!Active(ch.role, kind, traits_) ||
                (ch.role == Role::Arp && kind == SectionKind::Verse)) {
                // The cut can still be replaced: WriteDrums treats it as a free cell, and the
                // riser may start on this very row.
                track[0].note = s3m::NoteCut; // silence what the last section left ringing
                continue;
            }
            switch (ch.role) {
            case Role::Lead: WriteLead(track, ch, score_.lead, 100); break;
            case Role::Echo:
                // The climax keeps its full echo; other sections that come back get a new line.
                if (score_.occurrence > 0 && !score_.climax)
                    WriteLead(track, ch, CounterLine(), 130);
                else
                    WriteEcho(track, ch);
                break;
            case Role::Thirds: WriteLead(track, ch, HarmonyLine(), 100); break;
            case Role::Bass: WriteBass(track, ch); break;
            case Role::Pad: pads.push_back(static_cast<int>(c)); break;
            case Role::Stab: stabs.push_back(static_cast<int>(c)); break;
            case Role::Arp: WriteArp(track, ch); break;
            default: break;
            }
        }
        WritePads(pads);
        WriteStabs(stabs);
        WriteDrums();
        WriteRiser();
        return std::move(tracks_);
    }

  private:
    // The bars at a build's end that rise into what follows: the snare roll, the riser.
    int BuildBars() const {
        // Up to 4 bars in a build and 2 in a break that builds, never more than the section has; 0
        // elsewhere, which also tells WriteRiser there is nothing to do.
        const int bars = score_.section.bars;
        if (score_.section.kind == SectionKind::Build) return std::min(4, bars);
        return Builds(score_.section.kind, traits_) ? std::min(2, bars) : 0;
    }

    // The darker take of the channel's sound until the section opens up.
    int InstrumentAt(const ChannelPlan& ch, int row) const {
        // A channel without a darker sound has 0 there and plays its own instrument throughout.
        return ch.darker != 0 && row < brightFrom_ ? ch.darker : ch.instrument;
    }

    // The riser climbs through the build's last bars on the lead's channel, resting then, and
    // ends on the downbeat it leads to.
    void WriteRiser() {
        const int bars = BuildBars();
        // Riser 0 in the plan means none is wanted.
        if (plan_.riser == 0 || bars == 0) return;
        for (std::size_t c = 0; c < plan_.channels.size(); ++c) {
            const ChannelPlan& ch = plan_.channels[c];
            // Takes the first lead channel that rests here, so the riser cannot overwrite a
            // melody.
            if (ch.role != Role::Lead || Active(ch.role, score_.section.kind, traits_)) continue;
            const int row = rows_ - bars * RowsPerBar;
            // A sample played an octave lower lasts twice as long, so the long rise starts from
            // pitch 36 and the short one from 48. The level leaves out the section's fade, since
            // builds start at 45 percent and the riser would be lost.
            tracks_[c][static_cast<std::size_t>(row)] = {NoteByte(bars > 2 ? 36 : 48),
                                                         static_cast<std::uint8_t>(plan_.riser),
                                                         Level(ch.volume, 90, 1.0), 0, 0};
            return;
        }
    }

    // The section's level at the row, rising from its start to its end, and the outro's fade.
    double Fade(int row) const {
        // Halfway through a first verse this gives 62 + 18 / 2 = 71 percent, as a factor 0.71.
        // Dividing by a double keeps the slope smooth; whole numbers would climb in steps.
        const double level =
            (score_.levelFrom + (score_.levelTo - score_.levelFrom) * row / double(rows_)) / 100;
        if (score_.section.kind != SectionKind::Outro) return level;
        // The outro starts at 0.85 and nears 0.85 * 0.45, about 0.38, at its last row.
        return level * (1.0 - 0.55 * row / rows_);
    }

    void WriteLine(Track& track, const ChannelPlan& ch, const Line& line, int accent,
                   const LineEffects& fx) {
        // Writes the notes in order: the cell itself, then effects on the rows it is held, then a
        // cut if a gap follows. It expects the line sorted by row, since the cut is decided by the
        // next note.
        for (std::size_t i = 0; i < line.size(); ++i) {
            const LineNote& n = line[i];
            // Notes outside the section are left out, and one that runs past its end is shortened
            // to it, so no index leaves the track.
            if (n.row < 0 || n.row >= rows_) continue;
            const int end = std::min(n.row + n.length, rows_);
            Cell& cell = track[static_cast<std::size_t>(n.row)];
            // Clears what an earlier call left here. Parts written chord by chord end with a cut
            // on the next chord's first row, and this replaces it with the new note.
            cell = {};
            cell.note = NoteByte(n.pitch + 12 * ch.octave);
            cell.volume = Level(ch.volume, n.accent * accent / 100, Fade(n.row));
            // A slid note carries G, which takes the note as the target of the slide and does not
            // strike it anew, so the cell names no instrument. The first note of a line is always
            // struck.
            if (n.slide && i > 0 && fx.slide != 0) {
                cell.effect = 'G';
                cell.param = static_cast<std::uint8_t>(fx.slide);
            } else {
                cell.instrument = static_cast<std::uint8_t>(InstrumentAt(ch, n.row));
            }
            // The whole note uses the chord it starts in. Notes that are chromatic or slid are
            // left plain, as the first do not belong to the chord and the second already use the
            // effect column.
            if (fx.chip && fx.harmony != nullptr && n.length >= 4 && !n.chromatic && !n.slide) {
                const std::uint8_t arp = ChordArpeggio(SpanAt(*fx.harmony, n.row).chord, n.pitch);
                for (int r = n.row; r < end; ++r) SetEffect(track, r, 'J', arp);
            } else if (fx.vibrato != 0 && n.length >= 6) {
                // Vibrato comes in once the note has sounded plain for a moment.
                for (int r = n.row + 3; r < end; ++r)
                    SetEffect(track, r, 'H', static_cast<std::uint8_t>(fx.vibrato));
            }
            // The last note is followed by the section's end, where no cut is written. A note of 3
            // rows at row 0 with the next at row 8 is cut at row 3; notes that touch get none.
            const int next = i + 1 < line.size() ? line[i + 1].row : rows_;
            if (end < next && end < rows_ && track[static_cast<std::size_t>(end)].Empty())
                track[static_cast<std::size_t>(end)].note = s3m::NoteCut;
        }
    }

    static void SetEffect(Track& track, int row, char effect, std::uint8_t param) {
        Cell& cell = track[static_cast<std::size_t>(row)];
        // The first effect stays, so a G or another effect already on the row is not lost to
        // vibrato, arpeggio or a volume slide.
        if (cell.effect != 0) return;
        cell.effect = effect;
        cell.param = param;
    }

    // Gives a line the lead's full manner. The second and third voices use it too, so they bend
    // and shake as the lead does.
    void WriteLead(Track& track, const ChannelPlan& ch, const Line& line, int accent) {
        LineEffects fx;
        fx.vibrato = traits_.vibrato;
        fx.slide = traits_.slide;
        fx.chip = traits_.chip;
        fx.harmony = &score_.harmony;
        WriteLine(track, ch, line, accent, fx);
    }

    // A dotted eighth later: the delay line trackers fake with a spare channel.
    void WriteEcho(Track& track, const ChannelPlan& ch) {
        Line echo;
        // Each note is copied and moved 3 rows on, which is a dotted eighth where a row is a
        // sixteenth. Slides are dropped, and notes pushed past the section's end vanish. It is
        // quieter through the channel's own volume, not here.
        for (LineNote n : score_.lead) {
            n.row += 3;
            n.slide = false;
            if (n.row < rows_) echo.push_back(n);
        }
        LineEffects fx;
        fx.vibrato = traits_.vibrato;
        WriteLine(track, ch, echo, 100, fx);
    }

    // The lead's pitch sounding at `row`, or else the next one struck within `rows`; -1 for none.
    int LeadAt(int row, int rows) const {
        // A note that started at or before the row counts while it still sounds; a later one
        // counts if it starts within the window. The first match is returned, which is the
        // earliest as the line is sorted.
        for (const LineNote& n : score_.lead)
            if (n.row <= row ? row < n.row + n.length : n.row < row + rows) return n.pitch;
        return -1;
    }

    // A counter-melody for a section that comes back, where the echo was: chord tones held two
    // to a bar, under the lead by a third or more, moving by the smallest step that goes against
    // the lead's own direction (down where it climbs, up where it falls), standing still the less
    // the longer it has stood.
    Line CounterLine() const {
        // Moves the style's lead range down, by 7 at the bottom and 5 at the top: 60..79 becomes
        // 53..74. The search for the first note starts from the middle of that.
        const int low = traits_.lead.low - 7, high = traits_.lead.high - 5;
        Line line;
        int previous = (low + high) / 2, leadBefore = -1, standing = 0;
        for (const ChordSpan& span : score_.harmony) {
            // Half a bar, or the whole chord if it is shorter.
            const int step = std::min(span.length, RowsPerBar / 2);
            for (int r = span.row; r < span.row + span.length; r += step) {
                const int lead = LeadAt(r, step);
                // Stays 0 until two lead pitches are known; then no direction is penalised.
                const int direction = lead < 0 || leadBefore < 0 ? 0
                                      : lead > leadBefore        ? 1
                                      : lead < leadBefore        ? -1
                                                                 : 0;
                int best = -1, bestCost = 0;
                for (int p = low; p <= high; ++p) {
                    if (!span.chord.Contains(p) || (lead >= 0 && p > lead - 3)) continue;
                    const int move = p - previous;
                    // The lowest cost wins. Each semitone costs 2, following the lead 8 more, and
                    // staying 3 at first but 11 the second time, so that a move of up to five
                    // semitones then beats it. With the lead climbing and 60 before, 57 costs 6
                    // while 62 costs 4 + 8 = 12.
                    int cost = 2 * std::abs(move);
                    if (direction != 0 && move * direction > 0) cost += 8;
                    if (move == 0) cost += 3 + 8 * standing;
                    // On equal cost the first one found stays, which is the lower pitch.
                    if (best < 0 || cost < bestCost) {
                        best = p;
                        bestCost = cost;
                    }
                }
                // No chord tone lies in range three semitones or more under the lead: this stretch
                // rests, and the next one is measured from the last note sung.
                if (best < 0) continue;
                line.push_back({r, std::min(step, span.row + span.length - r), best});
                standing = best == previous ? standing + 1 : 0;
                previous = best;
                // Kept over the lead's rests, so the direction is still known when it comes back
                // in.
                if (lead >= 0) leadBefore = lead;
            }
        }
        return line;
    }

    // The lead a diatonic third below, or a fourth where the third would clash with the chord.
    Line HarmonyLine() const {
        Line line = score_.lead;
        for (LineNote& n : line) {
            // A chromatic note has no scale step to count from, so the voice goes three semitones
            // straight down.
            if (n.chromatic) {
                n.pitch -= 3;
                continue;
            }
            const Chord& chord = SpanAt(score_.harmony, n.row).chord;
            // Two scale steps down are a third. On a half bar the chord decides: with the lead on
            // C over C major in that key, the third below is A, not in the chord, but the fourth
            // below is G, which is, so G is taken.
            int pitch = plan_.key.Step(n.pitch, -2);
            if (n.row % (RowsPerBar / 2) == 0 && !chord.Contains(pitch) &&
                chord.Contains(plan_.key.Step(n.pitch, -3)))
                pitch = plan_.key.Step(n.pitch, -3);
            n.pitch = pitch;
            n.accent = n.accent * 9 / 10;
        }
        return line;
    }

    void WriteBass(Track& track, const ChannelPlan& ch) {
        LineEffects fx;
        // Fixed here and not taken from the style, so bass notes marked as slides bend even where
        // the lead has no slides.
        fx.slide = 0x30;
        WriteLine(track, ch, score_.bass, 100, fx);
    }

    void WriteArp(Track& track, const ChannelPlan& ch) {
        // The climax lifts the figure an octave, over the top of the band.
        const int octave = ch.octave + (score_.climax ? 1 : 0);
        const int low = 60 + 12 * octave, high = 79 + 12 * octave;
        std::vector<int> voicing;
        for (const ChordSpan& span : score_.harmony) {
            if (traits_.chip) {
                // The tracker's own chord: the root with J cycling through third and fifth.
                const std::vector<int>& iv = Intervals(span.chord.quality);
                // The lowest pitch from `low` up with the chord's root: with low 60 and root 7
                // this is 60 + (7 - 0 + 12) % 12 = 67.
                const int root = low + (span.chord.root - low % 12 + 12) % 12;
                Cell& cell = track[static_cast<std::size_t>(span.row)];
                cell = {NoteByte(root), static_cast<std::uint8_t>(InstrumentAt(ch, span.row)),
                        Level(ch.volume, 100, Fade(span.row)), 0, 0};
                // A major chord, 0, 4, 7, becomes 47h. It is written on every row of the chord
                // because the effect lasts only for the row it stands on.
                const auto param = static_cast<std::uint8_t>(iv[1] << 4 | iv[2]);
                for (int r = span.row; r < span.row + span.length; ++r)
                    SetEffect(track, r, 'J', param);
                continue;
            }
            voicing = Voice(span.chord, 3, low, high, voicing);
            const std::string figure = traits_.arp;
            Line line;
            int index = 0;
            // k counts figure characters and starts anew with each chord, so every chord opens
            // with the figure's first note even when the one before stopped in its middle.
            for (int r = span.row, k = 0; r < span.row + span.length; r += traits_.arpStep, ++k) {
                const char c = figure[static_cast<std::size_t>(k) % figure.size()];
                // The figure's rests hold the note before, except at the climax, where they
                // strike it again an octave up.
                const bool held = c == '.';
                // A rest at the very start of a chord has no note to lengthen and is just skipped.
                if (held && (!score_.climax || line.empty())) {
                    if (!line.empty()) line.back().length += traits_.arpStep;
                    continue;
                }
                if (!held) index = c - '0';
                // An index past the voicing goes on an octave higher: with three voices, index 4
                // is voice 1 plus 12. A rest struck at the climax keeps the last index and adds 12
                // more.
                const int size = static_cast<int>(voicing.size());
                const int pitch = voicing[static_cast<std::size_t>(index % size)] +
                                  12 * (index / size + (held ? 1 : 0));
                line.push_back({r, traits_.arpStep, pitch, false, false,
                                held         ? 60
                                : k % 4 == 0 ? 100
                                             : 80});
            }
            WriteLine(track, ch, line, 100, {});
        }
    }

    // A volume slide of one unit a tick, typed on every few rows so that it spreads `distance`
    // over about `window` rows; the slide stops wherever a new note comes.
    void SlideVolume(Track& track, int from, int window, int distance, std::uint8_t param) const {
        // The slide acts on every tick of a row but the first, so a row moves speed - 1 units. At
        // speed 6 a distance of 24 needs (24 + 4) / 5 = 5 rows, and in a window of 16 those stand
        // 3 apart. A distance of 0 or less gives no rows.
        const int rows =
            (distance + speed_ - 2) / std::max(1, speed_ - 1); // rows of sliding needed
        if (rows <= 0 || window <= 0) return;
        const int spacing = std::max(1, window / rows);
        for (int k = 0, r = from; k < rows && r < std::min(from + window, rows_);
             ++k, r += spacing) {
            // A cut ends the slide as well as a note does, since either marks that the held sound
            // is over.
            if (track[static_cast<std::size_t>(r)].note != s3m::NoNote) break;
            SetEffect(track, r, 'D', param);
        }
    }

    void WritePads(const std::vector<int>& channels) {
        if (channels.empty()) return;
        const SectionKind kind = score_.section.kind;
        const bool swell = traits_.swellPads;
        std::vector<int> voicing;
        for (const ChordSpan& span : score_.harmony) {
            // Asks for as many voices as there are pad channels and hands in the voicing before,
            // so each channel carries one voice through the section.
            voicing = Voice(span.chord, static_cast<int>(channels.size()), 52, 74, voicing);
            for (std::size_t k = 0; k < channels.size(); ++k) {
                const ChannelPlan& ch = plan_.channels[static_cast<std::size_t>(channels[k])];
                Track& track = tracks_[static_cast<std::size_t>(channels[k])];
                const int target = Level(ch.volume, 100, Fade(span.row));
                Cell& cell = track[static_cast<std::size_t>(span.row)];
                const std::uint8_t note = NoteByte(voicing[k] + 12 * ch.octave);
                // Before the section opens this is the darker sound. If the opening falls inside
                // the chord, the block at the end of the loop strikes the same note again with the
                // normal one; a chord starting right there already has it.
                cell = {note, static_cast<std::uint8_t>(InstrumentAt(ch, span.row)), target, 0, 0};
                // Pads fade in at the start of the song, over a bar, and in styles that swell,
                // on every chord.
                const bool opening = kind == SectionKind::Intro && span.row == 0;
                if (opening || swell) {
                    // A target of 28 starts at 9 in a swelling style and has 19 units left to
                    // climb. The slide begins on the next row, as this one holds the note.
                    cell.volume = opening ? 4 : target / 3;
                    SlideVolume(track, span.row + 1, std::min(span.length - 1, RowsPerBar),
                                target - cell.volume, 0x10);
                }
                // Where the section opens up inside a chord, the chord strikes again, brighter.
                if (ch.darker != 0 && span.row < brightFrom_ &&
                    brightFrom_ < span.row + span.length)
                    track[static_cast<std::size_t>(brightFrom_)] = {
                        note, static_cast<std::uint8_t>(ch.instrument),
                        Level(ch.volume, 100, Fade(brightFrom_)), 0, 0};
            }
        }
        if (kind == SectionKind::Outro) {
            // The pads die away over the last bar, into the loop.
            for (int c : channels) {
                const int level = Level(plan_.channels[static_cast<std::size_t>(c)].volume, 100,
                                        Fade(rows_ - RowsPerBar));
                const int from = std::max(0, rows_ - RowsPerBar);
                SlideVolume(tracks_[static_cast<std::size_t>(c)], from, rows_ - from, level, 0x01);
            }
        }
    }

    void WriteStabs(const std::vector<int>& channels) {
        if (channels.empty()) return;
        const std::string rhythm = traits_.stab;
        std::vector<int> voicing;
        for (const ChordSpan& span : score_.harmony) {
            voicing = Voice(span.chord, static_cast<int>(channels.size()), 55, 74, voicing);
            for (std::size_t k = 0; k < channels.size(); ++k) {
                const ChannelPlan& ch = plan_.channels[static_cast<std::size_t>(channels[k])];
                Line line;
                // The rhythm is read by the row in the bar, not in the chord, so two chords in one
                // bar share the pattern instead of each starting it over. Every stab lasts one
                // row, and WriteLine writes the cut after it.
                for (int r = span.row; r < span.row + span.length; ++r)
                    if (rhythm[static_cast<std::size_t>(r % RowsPerBar)] == 'x')
                        line.push_back(
                            {r, 1, voicing[k], false, false, r % RowsPerBeat == 0 ? 100 : 90});
                WriteLine(tracks_[static_cast<std::size_t>(channels[k])], ch, line, 100, {});
            }
        }
    }

    // --- drums ---

    struct Hit {
        // Counted from the start of the section. DrumHits gathers hits without regard to channels,
        // several on one row if need be; WriteDrums finds the places.
        int row;
        Drum drum;
        int accent;
        int pitch = 48;
        char effect = 0;
        std::uint8_t param = 0;
        bool ghost = false; // a ghost note or an in-between stroke: the kit's softer sound
    };

    // Small kits fall back on a related sound. A result of 0 means the kit has nothing for this
    // drum, and WriteDrums then leaves the hit out.
    int DrumInstrument(Drum drum) const {
        const DrumKit& kit = plan_.kit;
        switch (drum) {
        case Drum::Kick: return kit.kick;
        case Drum::Snare: return kit.snare;
        case Drum::ClosedHat: return kit.closedHat;
        case Drum::OpenHat: return kit.openHat != 0 ? kit.openHat : kit.closedHat;
        case Drum::Clap: return kit.clap != 0 ? kit.clap : kit.snare;
        case Drum::Crash: return kit.crash != 0 ? kit.crash : kit.openHat;
        case Drum::Perc: return kit.perc;
        }
        return 0;
    }

    // The channels a drum may use, best first. The shared drum channel comes last, so it is used
    // where a plan has no channel of the drum's own or that one is taken on the row.
    static std::vector<Role> DrumRoles(Drum drum) {
        switch (drum) {
        case Drum::Kick: return {Role::Kick, Role::Drums};
        case Drum::Snare:
        case Drum::Clap: return {Role::Snare, Role::Drums};
        case Drum::ClosedHat:
        case Drum::OpenHat: return {Role::Hats, Role::Drums};
        case Drum::Crash: return {Role::Perc, Role::Hats, Role::Drums};
        case Drum::Perc: return {Role::Perc, Role::Hats, Role::Drums};
        }
        return {};
    }

    static int Accent(char c) {
        switch (c) {
        case 'X': return 120;
        case 'g': return 45;
        default: return 100;
        }
    }

    // Collects the section's hits in layers: the groove with the lines that belong to this kind of
    // section, then crashes and pickups, then the climax's extra strokes, and last a build's roll
    // or a fill. Hits may share a row; their order here breaks ties later in WriteDrums.
    std::vector<Hit> DrumHits() {
        const SectionKind kind = score_.section.kind;
        const int bars = score_.section.bars;
        const bool build = Builds(kind, traits_);
        const int buildBars = BuildBars();
        std::vector<Hit> hits;
        for (int bar = 0; bar < bars; ++bar) {
            const int start = bar * RowsPerBar;
            // The last bar makes room for AddFill, except in builds, which end in AddBuild's roll
            // instead.
            const bool fill = bar == bars - 1 && !build;
            for (const DrumLine& line : traits_.groove) {
                const bool backbeat = line.drum == Drum::Snare || line.drum == Drum::Clap;
                const bool hat = line.drum == Drum::ClosedHat || line.drum == Drum::OpenHat;
                bool play = true;
                // In an intro of 16 bars hats and percussion play from the start and the kick from
                // bar 8, with no backbeat. In a break of 8 bars that builds, the hats play in bars
                // 4 and 5 only and the roll has the last two.
                if (kind == SectionKind::Intro)
                    play = hat || line.drum == Drum::Perc ||
                           (line.drum == Drum::Kick && bar >= bars / 2);
                else if (kind == SectionKind::Build)
                    // Kick and hats drive it; the last bar leaves the roll alone.
                    play = !backbeat && (bar < bars - 1 || line.drum == Drum::Perc);
                else if (build)
                    play = line.drum == Drum::Perc ||
                           (hat && bar >= bars / 2 && bar < bars - buildBars);
                else if (kind == SectionKind::Outro)
                    play = !backbeat;
                else if (kind == SectionKind::Verse && score_.occurrence == 0)
                    // The first verse holds the backbeat back for its first half.
                    play = !backbeat || bar >= bars / 2;
                if (!play) continue;
                for (int r = 0; r < RowsPerBar; ++r) {
                    const char c = line.hits[r];
                    if (c == '.') continue;
                    // From the middle of a fill bar the groove keeps just hats and kick, and from
                    // its last beat nothing, so the fill's own strokes find free cells.
                    if (fill && r >= 8 && !hat && line.drum != Drum::Kick) continue;
                    if (fill && r >= 12) continue;
                    Hit h{start + r, line.drum, Accent(c)};
                    h.ghost = c == 'g';
                    // Ghost snares start into the sample: softer, without the crack.
                    if (c == 'g' && backbeat) {
                        // The offset counts in steps of 256, so 02h starts 512 samples in. As the
                        // effect column is now in use, WriteDrums does not delay these strokes.
                        h.effect = 'O';
                        h.param = 0x02;
                    }
                    hits.push_back(h);
                }
            }
        }
        if (Sings(kind)) {
            hits.push_back({0, Drum::Crash, 100});
            const bool lifted = score_.climax || kind == SectionKind::Drop;
            // In 16 bars this gives bars 3, 7 and 11, counted from 0, and with them the pickup
            // figures 0, 1 and 2. Bar 15 is left to the fill. The crashes of a lifted section then
            // fall on rows 64, 128 and 192.
            for (int bar = 3; bar < bars - 1; bar += 4) {
                // A pickup into every fourth bar, a crash after it where the song peaks.
                AddPickup(hits, bar * RowsPerBar, bar / 4);
                if (lifted) hits.push_back({(bar + 1) * RowsPerBar, Drum::Crash, 90});
            }
            // Sections that come back bring an open hat on the off-beat, every other bar.
            if (score_.occurrence > 0 || lifted)
                for (int bar = 1; bar < bars - 1; bar += 2)
                    hits.push_back({bar * RowsPerBar + 6, Drum::OpenHat, 70});
        }
        if (score_.climax) {
            // The climax drives harder: soft closed hats on every eighth the groove leaves open
            // and on the last sixteenth of every beat, and a soft percussion answer on the
            // off-beat of every other beat.
            std::vector<bool> hatAt(static_cast<std::size_t>(bars * RowsPerBar), false);
            std::vector<bool> percAt = hatAt;
            // Marks the rows that hats and percussion already use, the extra open hats included,
            // so the strokes added below only fill gaps.
            for (const Hit& h : hits) {
                if (h.row < 0 || h.row >= bars * RowsPerBar) continue;
                if (h.drum == Drum::ClosedHat || h.drum == Drum::OpenHat)
                    hatAt[static_cast<std::size_t>(h.row)] = true;
                if (h.drum == Drum::Perc) percAt[static_cast<std::size_t>(h.row)] = true;
            }
            // Stops before the last bar, which belongs to the fill. Rows 0, 2, 3, 4, 6, 7 and so
            // on are asked for a hat, and the percussion answers on row 6 of every 8.
            for (int r = 0; r < (bars - 1) * RowsPerBar; ++r) {
                if ((r % 2 == 0 || r % 4 == 3) && !hatAt[static_cast<std::size_t>(r)])
                    hits.push_back({r, Drum::ClosedHat, 45, 48, 0, 0, true});
                if (plan_.kit.perc != 0 && r % 8 == 6 && !percAt[static_cast<std::size_t>(r)])
                    hits.push_back({r, Drum::Perc, 50});
            }
        }
        if (build)
            AddBuild(hits, buildBars);
        else if (bars > 0)
            AddFill(hits, (bars - 1) * RowsPerBar);
        return hits;
    }

    // The snare doubles up bar by bar into the next section, ending in a retriggered roll.
    void AddBuild(std::vector<Hit>& hits, int bars) {
        const int start = rows_ - bars * RowsPerBar;
        for (int r = start; r < rows_; ++r) {
            const int left = rows_ - r;
            // A rise of 4 bars has strokes every 4 rows for 48 rows, every 2 for the next 8, and
            // every row for the last 8. The accent climbs from 40 to 40 + 70 * 63 / 64 = 108.
            const int spacing = left > RowsPerBar ? 4 : left > 8 ? 2 : 1;
            if ((r - start) % spacing != 0) continue;
            Hit h{r, Drum::Snare, 40 + 70 * (r - start) / (bars * RowsPerBar)};
            // The last beat strikes the sample again every two ticks, which turns the row-by-row
            // strokes into a roll.
            if (left <= 4) {
                h.effect = 'Q';
                h.param = 0x02;
            }
            hits.push_back(h);
        }
    }

    // The last beat of a bar, leading into the next phrase; `turn` picks one of three figures.
    void AddPickup(std::vector<Hit>& hits, int bar, int turn) {
        // Taken off the snare and percussion accents in soft styles; the kick of the second figure
        // keeps its 90.
        const int soft = traits_.softFills ? 30 : 0;
        switch (turn % 3) {
        case 0:
            hits.push_back({bar + 14, Drum::Snare, 70 - soft});
            hits.push_back({bar + 15, Drum::Snare, 85 - soft});
            break;
        case 1:
            hits.push_back({bar + 14, Drum::Kick, 90});
            hits.push_back({bar + 15, Drum::Snare, 90 - soft});
            break;
        default:
            // The uneven step visits rows 12, 13 and 15: an even row is followed by the next, an
            // odd one by the one after. Accents rise 60, 68, 84 and the percussion falls in pitch
            // 50, 49, 47.
            for (int r = 12; r < 16; r += 1 + (r & 1))
                hits.push_back({bar + r, plan_.kit.perc != 0 ? Drum::Perc : Drum::Snare,
                                60 + 8 * (r - 12) - soft,
                                plan_.kit.perc != 0 ? 50 - (r - 12) : 48});
            break;
        }
    }

    void AddFill(std::vector<Hit>& hits, int bar) {
        const bool soft = traits_.softFills;
        // Soft styles always get the snare run and draw no random number. Without percussion in
        // the kit only the first two figures can come up, since the third is played on it.
        const int kind = soft ? 0 : rng_.Below(plan_.kit.perc != 0 ? 3 : 2);
        switch (kind) {
        case 0: {
            // The strokes close up from every second row to every row, with accents rising by 10
            // from 60 to 110, or from 40 to 90 in soft styles.
            const int rows[] = {8, 10, 12, 13, 14, 15};
            for (int i = 0; i < 6; ++i)
                hits.push_back({bar + rows[i], Drum::Snare, (soft ? 40 : 60) + 10 * i});
            hits.push_back({bar + 8, Drum::Kick, 90});
            break;
        }
        case 1:
            hits.push_back({bar + 8, Drum::Kick, 100});
            hits.push_back({bar + 10, Drum::Kick, 90});
            for (int r = 12; r < 15; ++r)
                hits.push_back({bar + r, Drum::Snare, 60 + 10 * (r - 12)});
            hits.push_back({bar + 15, Drum::Snare, 100, 48, 'Q', 0x02});
            break;
        default: {
            // Toms: the percussion sample falling in pitch.
            const int rows[] = {8, 10, 12, 13, 14, 15};
            // One octave down in all, from 57 to 45, one pitch for each row above.
            const int pitches[] = {57, 55, 52, 50, 48, 45};
            for (int i = 0; i < 6; ++i) hits.push_back({bar + rows[i], Drum::Perc, 90, pitches[i]});
            hits.push_back({bar + 8, Drum::Kick, 100});
            hits.push_back({bar + 15, Drum::Snare, 100});
            break;
        }
        }
    }

    void WriteDrums() {
        std::vector<Hit> hits = DrumHits();
        // Cymbals first, then kick, backbeat and hats: what a single channel keeps when hits meet.
        const auto rank = [](Drum d) { return d == Drum::Crash ? -1 : static_cast<int>(d); };
        // Earlier hits get the free cells first, so the order is a priority. It follows the order
        // of the Drum enum apart from the crash, so moving an enumerator changes what is heard on
        // crowded rows. The stable sort keeps the groove ahead of a fill's stroke by the same
        // drum.
        std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
            return a.row != b.row ? a.row < b.row : rank(a.drum) < rank(b.drum);
        });
        for (const Hit& h : hits) {
            // Ghost strokes take the kit's softer sounds where it has them and otherwise the
            // normal one at a low accent.
            int instrument = DrumInstrument(h.drum);
            if (h.ghost && h.drum == Drum::Snare && plan_.kit.ghost != 0)
                instrument = plan_.kit.ghost;
            if (h.ghost && h.drum == Drum::ClosedHat && plan_.kit.shaker != 0)
                instrument = plan_.kit.shaker;
            // A swinging player lays the quiet strokes back a tick behind the grid.
            char effect = h.effect;
            std::uint8_t param = h.param;
            // SD1 delays the note by one tick. Only ghosts on odd rows without an effect are
            // moved, since a cell has room for one effect.
            if (h.ghost && effect == 0 && traits_.swing != 0 && h.row % 2 == 1) {
                effect = 'S';
                param = 0xD1;
            }
            if (instrument == 0 || h.row >= rows_) continue;
            // Tries each role in turn, and within it each channel in plan order, until a free cell
            // turns up. On row 0 of a blues verse the crash takes the hat channel and the kick the
            // drum channel, so the closed hat finds both full and is dropped.
            for (Role role : DrumRoles(h.drum)) {
                int placed = -1;
                for (std::size_t c = 0; c < plan_.channels.size() && placed < 0; ++c) {
                    Cell& cell = tracks_[c][static_cast<std::size_t>(h.row)];
                    if (plan_.channels[c].role != role) continue;
                    // A cut counts as free, because a new note ends the old sound anyway.
                    if (cell.note != s3m::NoNote && cell.note != s3m::NoteCut) continue;
                    const ChannelPlan& ch = plan_.channels[c];
                    cell = {NoteByte(h.pitch), static_cast<std::uint8_t>(instrument),
                            Level(ch.volume, h.accent, Fade(h.row)), effect, param};
                    placed = static_cast<int>(c);
                }
                if (placed >= 0) break;
            }
        }
    }

    const SongPlan& plan_;
    const Traits& traits_;
    const SectionScore& score_;
    // Ticks a row for this section; SlideVolume needs it to tell how far one row moves the volume.
    int speed_;
    Rng rng_;
    // Must stay declared before tracks_: members are initialised in this order, and the tracks are
    // sized with it.
    int rows_;
    int brightFrom_ = 0; // the row from which channels with a darker sound play their own
    std::vector<Track> tracks_;
};

// Speed, tempo, breaks and jumps belong to the row, not to a channel: they go in a cell whose
// effect column is free, or displace the least needed effect there.
void PlaceGlobal(s3m::Pattern& pattern, int row, char effect, std::uint8_t param,
                 const SongPlan& plan) {
    // Searches from the last channel back, where the sheets have their drums, so the lead keeps
    // its effects as long as possible. If every column is taken, a hat, percussion, echo or
    // arpeggio effect gives way. Without any such channel it throws, as a lost jump or speed would
    // break the song.
    auto& cells = pattern.rows[static_cast<std::size_t>(row)];
    for (std::size_t c = cells.size(); c-- > 0;)
        if (cells[c].effect == 0) {
            cells[c].effect = effect;
            cells[c].param = param;
            return;
        }
    for (std::size_t c = cells.size(); c-- > 0;) {
        const Role role = plan.channels[c].role;
        if (role == Role::Hats || role == Role::Perc || role == Role::Echo || role == Role::Arp) {
            cells[c].effect = effect;
            cells[c].param = param;
            return;
        }
    }
    throw std::invalid_argument("compose: no room on row " + std::to_string(row) + " for effect " +
                                std::string(1, effect));
}

// Sets the row's effect where a cell already carries it; false where none does.
bool SetGlobal(s3m::Pattern& pattern, int row, char effect, std::uint8_t param) {
    // Used by the swing, so that a row does not end up with two speeds.
    for (Cell& cell : pattern.rows[static_cast<std::size_t>(row)])
        if (cell.effect == effect) {
            cell.param = param;
            return true;
        }
    return false;
}

// Where the `nth` channel of a role sits, 0..15: the low end and the backbeat in the middle, the
// lead just off it and its echo across, the rest spread to the style's width, alternating sides.
int PanFor(Role role, int nth, int width) {
    // With width 7 a lead has offset -3 and sits at 7 - 3 = 4, its echo at 8 + 7 - 1 = 14, and the
    // first two pads at 14 and 0. Offset 0 gives 7, just left of the middle.
    const int side = nth % 2 == 0 ? 1 : -1;
    int offset = 0;
    switch (role) {
    case Role::Bass:
    case Role::Kick:
    case Role::Snare:
    case Role::Drums: break;
    case Role::Lead: offset = -std::max(1, width / 2); break;
    case Role::Echo: offset = width; break;
    case Role::Thirds: offset = (width + 1) / 2; break;
    // Each further pair of pads stands one step closer in, so four pads fill the space instead of
    // doubling up at its edges.
    case Role::Pad: offset = side * std::max(1, width - nth / 2); break;
    case Role::Arp: offset = -side * width; break;
    case Role::Stab: offset = side * width; break;
    case Role::Hats: offset = side * width; break;
    case Role::Perc: offset = -side * width; break;
    }
    // The middle lies between 7 and 8.
    return std::clamp(offset > 0 ? 8 + offset - 1 : 7 + offset, 0, 15);
}

bool SameCell(const Cell& a, const Cell& b) {
    return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
           a.effect == b.effect && a.param == b.param;
}

// Goes by the first pattern's channel count, so both need the same number; in BuildModule every
// pattern is made with the song's.
bool SamePattern(const s3m::Pattern& a, const s3m::Pattern& b) {
    for (int r = 0; r < s3m::Rows; ++r)
        for (std::size_t c = 0; c < a.rows[static_cast<std::size_t>(r)].size(); ++c)
            if (!SameCell(a.rows[static_cast<std::size_t>(r)][c],
                          b.rows[static_cast<std::size_t>(r)][c]))
                return false;
    return true;
}

} // namespace

// Checks the plan, composes it, places the channels in stereo, and writes each section into
// patterns. Global effects go in after the notes, because they have to look for a free effect
// column. Equal patterns are merged at the very end, when their effects are in place. A plan that
// cannot be played throws std::invalid_argument.
s3m::Module BuildModule(const SongPlan& plan) {
    const int channels = static_cast<int>(plan.channels.size());
    if (channels < 1 || channels > s3m::MaxChannels)
        throw std::invalid_argument("compose: a song needs 1.." + std::to_string(s3m::MaxChannels) +
                                    " channels");
    if (plan.sections.empty()) throw std::invalid_argument("compose: a song needs sections");
    if (plan.loopSection < 0 || plan.loopSection >= static_cast<int>(plan.sections.size()))
        throw std::invalid_argument("compose: the loop section is not one of the song's");

    const Traits& traits = SheetOf(plan.style).traits;
    const Score score = Compose(plan);

    s3m::Module module;
    module.title = plan.title;
    module.globalVolume = plan.globalVolume;
    module.initialSpeed = plan.speed;
    module.initialTempo = plan.tempo;
    module.channels = channels;
    std::map<Role, int> nth;
    for (const ChannelPlan& c : plan.channels) {
        // The count goes up even where the plan names its own pan, so the sides taken by later
        // channels of the role do not depend on that.
        const int place = PanFor(c.role, nth[c.role]++, traits.width);
        module.panning.push_back(c.pan >= 0 ? c.pan : place);
    }

    // Sections at their own tempo set it again at every section start, so the loop finds it too.
    bool changes = false;
    for (const Section& s : plan.sections)
        changes = changes || (s.tempo != 0 && s.tempo != plan.tempo) ||
                  (s.speed != 0 && s.speed != plan.speed);

    // Holds as an order number because `played` gets one entry per pattern in the same count that
    // Compose kept.
    const int loopOrder = score.sections[static_cast<std::size_t>(plan.loopSection)].firstOrder;
    std::vector<s3m::Pattern> played; // in play order, before equal patterns are merged
    for (std::size_t i = 0; i < score.sections.size(); ++i) {
        const SectionScore& s = score.sections[i];
        // A 0 in a section means the song's own value.
        const int speed = s.section.speed != 0 ? s.section.speed : plan.speed;
        const int tempo = s.section.tempo != 0 ? s.section.tempo : plan.tempo;
        // Salted with the section's index, so two choruses can end in different fills.
        SectionWriter writer(plan, traits, s, speed, Mix(plan.seed, 400 + i));
        const std::vector<Track> tracks = writer.Write();
        const int rows = s.section.bars * RowsPerBar;
        const bool last = i + 1 == score.sections.size();
        for (int p = 0; p * s3m::Rows < rows; ++p) {
            s3m::Pattern pattern(channels);
            // Less than a full pattern only at a section's end: an intro of 2 bars uses 32 rows.
            // The others stay blank and are skipped by the break placed below.
            const int used = std::min(s3m::Rows, rows - p * s3m::Rows);
            for (int r = 0; r < used; ++r)
                for (int c = 0; c < channels; ++c)
                    pattern.At(r, c) = tracks[static_cast<std::size_t>(c)]
                                             [static_cast<std::size_t>(p * s3m::Rows + r)];
            // The first section always names both values, even when they equal the module's
            // initial ones.
            if (p == 0 && (i == 0 || changes)) {
                PlaceGlobal(pattern, 0, 'A', static_cast<std::uint8_t>(speed), plan);
                PlaceGlobal(pattern, 0, 'T', static_cast<std::uint8_t>(tempo), plan);
            }
            // Swing sets every row's speed; the section's first row already names one.
            if (traits.swing != 0)
                for (int r = 0; r < used; ++r) {
                    // At speed 6 with swing 2 over two rows the speeds run 8, 8, 4, 4, in all 24
                    // ticks as in four plain rows. The count restarts with each pattern. The swing
                    // must stay below the speed, or the short rows would get a speed of 0 or wrap
                    // around in the byte.
                    const bool longer = r / traits.swingRows % 2 == 0;
                    const auto swung =
                        static_cast<std::uint8_t>(speed + (longer ? traits.swing : -traits.swing));
                    if (!SetGlobal(pattern, r, 'A', swung))
                        PlaceGlobal(pattern, r, 'A', swung, plan);
                }
            // The song's last row jumps to the loop section, and this also covers a short last
            // pattern. Elsewhere a short pattern breaks to row 0 of the next one, or the blank
            // rest would play as silence.
            const bool end = (p + 1) * s3m::Rows >= rows;
            if (end && last)
                PlaceGlobal(pattern, used - 1, 'B', static_cast<std::uint8_t>(loopOrder), plan);
            else if (used < s3m::Rows)
                PlaceGlobal(pattern, used - 1, 'C', 0, plan);
            played.push_back(std::move(pattern));
        }
    }

    for (const s3m::Pattern& pattern : played) {
        // Looks for an equal pattern among those kept so far and adds this one only if there is
        // none. A pattern with the loop jump or its own tempo differs in that cell and stays
        // apart.
        std::size_t index = 0;
        while (index < module.patterns.size() && !SamePattern(module.patterns[index], pattern))
            ++index;
        if (index == module.patterns.size()) module.patterns.push_back(pattern);
        module.orders.push_back(static_cast<std::uint8_t>(index));
    }
    // Counted after merging, so a long song may pass if enough of it repeats.
    if (static_cast<int>(module.patterns.size()) > s3m::MaxPatterns)
        throw std::invalid_argument("compose: the song needs " +
                                    std::to_string(module.patterns.size()) +
                                    " patterns, more than " + std::to_string(s3m::MaxPatterns));
    return module;
}

// Plays the module without sound, following its speed, tempo, break and jump effects, and adds up
// the time of each row. The result covers the intro and one pass through the loop. It needs a
// first order that names a pattern, since play goes back there at the end of the list.
double SecondsBeforeLoop(const s3m::Module& module) {
    int speed = module.initialSpeed;
    int tempo = module.initialTempo;
    double seconds = 0;
    std::set<std::pair<std::size_t, int>> seen; // (order, row) where play entered a pattern
    std::size_t order = 0;
    int row = 0;
    while (true) {
        while (order < module.orders.size() && module.orders[order] == s3m::SeparatorOrder) ++order;
        if (order >= module.orders.size() || module.orders[order] == s3m::EndOrder) order = 0;
        // Play coming to a place it has entered before is the loop. The pairs of order and row are
        // limited in number, so this ends every run.
        if (!seen.insert({order, row}).second) return seconds;
        const s3m::Pattern& pattern = module.patterns.at(module.orders[order]);
        int jump = -1, next = -1;
        for (; row < s3m::Rows; ++row) {
            // All channels are read before the row's time is added, because speed and tempo count
            // for the row they stand on. If several cells carry the same effect, the last channel
            // wins.
            for (const Cell& cell : pattern.rows[static_cast<std::size_t>(row)]) {
                if (cell.effect == 'A' && cell.param > 0) speed = cell.param;
                // Values below 20h are not tempos, so they are passed over.
                if (cell.effect == 'T' && cell.param >= 0x20) tempo = cell.param;
                if (cell.effect == 'B') jump = cell.param;
                // The row is written in decimal digits: 16h means row 16, not 22.
                if (cell.effect == 'C') next = (cell.param >> 4) * 10 + (cell.param & 15);
            }
            // A tick lasts 2.5 / tempo seconds. At speed 6 and tempo 125 a row takes 6 * 2.5 / 125
            // = 0.12 s and a full pattern 7.68 s.
            seconds += speed * 2.5 / tempo;
            if (jump >= 0 || next >= 0) break;
        }
        // A jump and a break on the same row work together, the jump choosing the order and the
        // break the row in it.
        order = jump >= 0 ? static_cast<std::size_t>(jump) : order + 1;
        row = next >= 0 ? next : 0;
    }
}

} // namespace compose
