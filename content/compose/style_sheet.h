// What a style decides beyond its plan, shared by the composer, the section writer and the
// module's assembly: how it plays (chords, bass, lead, arpeggio, groove, swing, stereo width) and
// which roles play in which section.
#pragma once

#include <cstdint>
#include <vector>

#include "content/compose/arrange.h"

namespace compose {

enum class Drum { Kick, Snare, ClosedHat, OpenHat, Clap, Crash, Perc };

// One drum's part in a bar: 'x' a hit, 'X' accented, 'g' a ghost note, '.' nothing.
struct DrumLine {
    Drum drum;
    const char* hits;
};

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

// Throws std::invalid_argument for a style without a sheet.
const Traits& TraitsOf(Style style);

bool Sings(SectionKind kind); // the lead has a line in it
bool Builds(SectionKind kind, const Traits& traits);
// Whether a channel of the role plays in a section of the kind.
bool Active(Role role, SectionKind kind, const Traits& traits);

// A seed of its own for each part of a song, from the song's.
std::uint64_t Mix(std::uint64_t seed, std::uint64_t salt);

} // namespace compose
