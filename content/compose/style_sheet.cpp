/*
 * Holds a table with one sheet per musical style and answers questions about it. Sheets builds the
 * table on first use, SheetOf finds a style's entry, and the public functions hand out its traits
 * by reference or its plan as a copy completed with title, seed and riser. A second group of
 * functions, which needs no table, decides which kinds of section sing, which ones build and which
 * roles sound in them; the section writers rest channels by those answers. Mix derives one seed
 * from another.
 */
#include "content/compose/style_sheet.h"

#include <stdexcept>
#include <string>

namespace compose {
namespace {

using Q = Quality;

// Everything a style decides, in one place: its name, how it plays, and the band and form a
// song in it starts from (the plan's title and seed are filled in from the style).
struct StyleSheet {
    // Doubles as the default song title: StylePlan copies it into the plan.
    const char* name;
    // TraitsOf returns a reference to this member, so the sheet must stay where it is once the
    // table is built.
    Traits traits;
    // Its `style` field is the key SheetOf searches by; a sheet without the right one can't be
    // found.
    SongPlan plan;
};

// The table is made on the first call and kept for the rest of the program. It is const and never
// grows after that, which is what lets SheetOf and TraitsOf return references into it. The
// language makes the first call safe to race: other threads wait until the static is ready.
const std::vector<StyleSheet>& Sheets() {
    static const std::vector<StyleSheet> sheets = [] {
        using R = Role;
        using K = SectionKind;
        // Templates for the bands below, which take copies of them. The third value is the volume:
        // the echo at 22 and the harmony at 34 sit under the lead's 50. Where a sixth value is
        // given, it is the darker sound that InstrumentAt picks before the section's bright row.
        // Both pad templates share one dark sound, so they differ only once the section has opened
        // up.
        const ChannelPlan lead{R::Lead, slot::Lead, 50}, echo{R::Echo, slot::EchoLead, 22},
            harmony{R::Thirds, slot::Lead, 34}, bass{R::Bass, slot::Bass, 56},
            pad{R::Pad, slot::Pad, 28, -1, 0, slot::DarkPad},
            padTake{R::Pad, slot::PadTake, 28, -1, 0, slot::DarkPad}, // every other pad channel
            arp{R::Arp, slot::Pluck, 34, -1, 0, slot::DarkPluck}, stab{R::Stab, slot::Stab, 30},
            kick{R::Kick, 0, 60}, snare{R::Snare, 0, 50}, hats{R::Hats, 0, 32},
            perc{R::Perc, 0, 36}, drums{R::Drums, 0, 50};
        // A copy, so the other bands keep the bass at 56.
        ChannelPlan funkBass = bass; // under a band that leaves the middle to it
        funkBass.volume = 50;
        // Starts from the finished `arp`, so it keeps the pluck and its dark take and changes only
        // what is set here. Each arp channel runs through WriteArp by itself, so a band that lists
        // both plays the figure twice.
        ChannelPlan high = arp; // an arp an octave up and quieter, sparkling over the first
        high.octave = 1;
        high.volume = 20;
        // Filled by position: the slots must stay in the order in which DrumKit declares its
        // members.
        const DrumKit kit{slot::Kick,  slot::Snare, slot::ClosedHat, slot::OpenHat, slot::Clap,
                          slot::Crash, slot::Perc,  slot::Ghost,     slot::Shaker};
        // Offsets are semitones above the key's root: 5 is the fourth, 7 the fifth. All three are
        // dominant sevenths, as the twelve-bar form at the end of this table likes them.
        const Numeral I{0, Q::Dominant7}, IV{5, Q::Dominant7}, V{7, Q::Dominant7};
        // Takes the channel by value and returns the changed copy, so a band can move a template
        // in the stereo field while the others keep it as it was.
        const auto Panned = [](ChannelPlan c, int pan) {
            c.pan = pan;
            return c;
        };
        std::vector<StyleSheet> s;
        // Designated initializers have to follow the order in which the members are declared, and
        // a member left out keeps its default. In "0123" the digits pick one of three voices: 3 is
        // past the top, so it wraps to the lowest voice an octave up. WriteSection rests the arp
        // in verses. When a verse comes back, the echo channel gets CounterLine instead, and the
        // lead's range of 60 to 79 becomes 53 to 74 there.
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
        // With arpStep at 1 the figure moves on every row. Its six characters don't divide a
        // 16-row bar, so the accents and the contour drift against the beat until the next chord,
        // where ArpFigure starts again from the first character. Four pad channels make WritePads
        // voice four notes to a chord. The harmony channel is heard only in the two drops, since
        // Active rests Thirds outside choruses and drops. The second build has 4 bars, all of
        // which rise; the first has 8 and rises over the last 4.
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
        // The chip flag lets four channels do a whole band's work. WriteArp puts each chord on one
        // channel, as a root with a J effect cycling through the other tones, so no figure is
        // given here. Lead notes of 4 rows or more that are neither chromatic nor slid get a chord
        // arpeggio in place of vibrato. In verses the arp channel rests, which leaves lead, bass
        // and drums. There is no pad or stab channel, so those writers return at once.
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
        // Chords last two bars, and swellPads makes each one start at a third of its volume and
        // slide up: a pad at 28 begins at 9 and has 19 to climb. In the figure, rests lengthen the
        // note before them, so the three at the end hold the last 1. The digit 4 wraps to the
        // middle of the three voices, an octave up. At a climax the rests strike too, an octave
        // above the note they would hold.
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
        // At two bars a chord, the verse's pair takes 4 bars and the chorus's four take 8, so the
        // section lengths of 8, 16 and 32 hold whole passes of either. Keep to multiples of 8 when
        // changing them, or a progression is cut off partway. Both drops follow an 8-bar build, in
        // which Active rests the lead and bass; the riser sounds on the lead's channel over the
        // last 4 bars.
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
        // The stab template is listed twice on purpose: WriteStabs spreads each chord over as many
        // channels as it is given, so this band plays two-note chords on rows 2, 5, 10 and 13 of
        // the bar. With buildBreak off, the break is no build: bass and stabs play on through it,
        // the lead rests, and no riser comes.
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
        // The figure has no rests, so a climax finds nothing to fill in and only lifts it an
        // octave. Its peak is the 3 on the fifth step, the lowest voice raised an octave. Three
        // pad channels give three-note chords, which die away over the outro's last bar. None of
        // these sections builds, so the riser that StylePlan sets stays silent unless the caller
        // adds a Build section.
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
        // One pad channel means one held note per chord, not a full chord. The figure is 16
        // characters at one row each, exactly a bar, and each digit sounds for two rows because
        // the rest after it extends it. At a climax those rests become quieter notes an octave up,
        // which doubles the motion. With no Echo or Thirds channel in the band, neither
        // CounterLine nor HarmonyLine is used.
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
        // The major chord on 7 fits the harmonic minor key: its third lies at 7 + 4 = 11, the
        // raised seventh of that scale, where natural minor has 10. The chorus adds a seventh to
        // the same chord. Stabs fall on rows 0, 3, 6 and 10 from a single channel, so each is one
        // note. The arp figure fills 8 rows and so goes round twice a bar.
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
        // The verse circles by fourths: 2, 7, 0, and then 9 as a dominant seventh, which pulls
        // back to the 2 that starts the next pass. Turning that last chord into a minor seventh
        // would weaken the turnaround. The break doesn't build, so the bass keeps walking through
        // it and no riser sounds. The harmony channel joins only in choruses, because Active
        // allows Thirds just there and in drops.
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

// Searches by the `style` in each plan, not by position, so sheets may stand in any order. If two
// had the same style, the first would win.
const StyleSheet& SheetOf(Style style) {
    for (const StyleSheet& sheet : Sheets())
        if (sheet.plan.style == style) return sheet;
    // A new Style value compiles without a sheet and fails here on first use. The message gives
    // the number because StyleName would need the missing sheet too.
    throw std::invalid_argument("compose: style " + std::to_string(static_cast<int>(style)) +
                                " has no sheet");
}

} // namespace

// The reference stays good for the rest of the program; a SectionWriter can hold on to it without
// a copy.
const Traits& TraitsOf(Style style) {
    return SheetOf(style).traits;
}

std::string StyleName(Style style) {
    return SheetOf(style).name;
}

// Returns a copy, so the caller may change channels, sections or tempo without touching the table.
SongPlan StylePlan(Style style) {
    SongPlan p = SheetOf(style).plan;
    p.title = StyleName(style);
    // The cast comes before the product, so the sum is done in 64 bits. Seeds of neighbouring
    // styles lie 7919 apart: value 2 adds 15838. Since the enum's numbers go in, reordering Style
    // would change the default song of each style that moved.
    p.seed = 0x4B454C56 + static_cast<std::uint64_t>(style) * 7919;
    // WriteRiser returns at once when this is 0, so a caller can clear it to do without the riser.
    p.riser = slot::Riser;
    return p;
}

std::string SectionName(SectionKind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a kind that
    // was added but not named here.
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
    // Reached only by a value outside the cases above; it gives a printable name instead of
    // running off the end.
    return "?";
}

// Lead, echo and stabs depend on this. Where it is false the lead's channel is free, and
// WriteRiser relies on that: it takes a lead channel only while that channel rests.
bool Sings(SectionKind kind) {
    return kind == SectionKind::Verse || kind == SectionKind::Chorus ||
           kind == SectionKind::Bridge || kind == SectionKind::Drop || kind == SectionKind::Solo;
}

// Shared by BuildBars, the bright row in WriteSection and the bass's rest in Active, so one answer
// keeps them in step. A Build section counts in every style, a Break only where the style's
// buildBreak is set.
bool Builds(SectionKind kind, const Traits& traits) {
    return kind == SectionKind::Build || (kind == SectionKind::Break && traits.buildBreak);
}

// A false here makes WriteSection cut the channel's note at row 0 and write nothing else for it in
// its main pass. The arp's rest in verses is not decided here but beside that call, so other
// callers of Active see the arp as sounding.
bool Active(Role role, SectionKind kind, const Traits& traits) {
    switch (role) {
    case Role::Lead: return Sings(kind);
    // A solo leaves out the echo, so its lead is heard without a second line on that channel.
    case Role::Echo: return Sings(kind) && kind != SectionKind::Solo;
    case Role::Thirds: return kind == SectionKind::Chorus || kind == SectionKind::Drop;
    case Role::Bass: return !Builds(kind, traits);
    // In a break, stabs and bass go together: both play on if it doesn't build, and both rest if
    // it does.
    case Role::Stab: return Sings(kind) || (kind == SectionKind::Break && !traits.buildBreak);
    // Pads, arps and the drum roles end up here, as would a role added later without its own case.
    default: return true;
    }
}

// The multiplier is odd, so with 64-bit wraparound two different salts can't give the same
// product, and for one seed the generators start from different values. A salt of 0 leaves the
// seed as it is, which makes the result the first draw of Rng(seed) itself. The same pair gives
// the same result again, which keeps songs repeatable.
std::uint64_t Mix(std::uint64_t seed, std::uint64_t salt) {
    Rng rng(seed ^ (salt * 0xD1B54A32D192ED03ull));
    return rng.Next();
}

} // namespace compose
