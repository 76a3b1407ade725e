// One section written out as tracks, one cell per row and channel: the lines the composer wrote,
// the chords on pads, stabs and arpeggios, the drums, the riser, each at the section's level.
// The section's writers share the record below; the module's assembly calls WriteSection.
#pragma once

#include <cstdint>
#include <vector>

#include "content/compose/arrange.h"
#include "content/compose/style_sheet.h"

namespace compose {

using Track = std::vector<s3m::Cell>; // one cell per row of a section

std::vector<Track> WriteSection(const SongPlan& plan, const Traits& traits,
                                const SectionScore& score, int speed, std::uint64_t seed);

struct SectionWriter {
    const SongPlan& plan;
    const Traits& traits;
    const SectionScore& score;
    int speed;
    Rng rng; // the fills' choices
    int rows;
    int brightFrom = 0; // the row from which channels with a darker sound play their own
    std::vector<Track> tracks;
};

std::uint8_t NoteByte(int pitch);
// A channel's volume at an accent (percent) and a level (a fraction), in the format's range.
int Level(int volume, int accent, double fade);
// Sets the cell's effect unless it already carries one.
void SetEffect(Track& track, int row, char effect, std::uint8_t param);

// The bars at a build's end that rise into what follows: the snare roll, the riser.
int BuildBars(const SectionWriter& w);
// The darker take of the channel's sound until the section opens up.
int InstrumentAt(const SectionWriter& w, const ChannelPlan& ch, int row);
// The section's level at the row, rising from its start to its end, and the outro's fade.
double Fade(const SectionWriter& w, int row);

// The melodic channels (section_lines.cpp).
void WriteLead(const SectionWriter& w, Track& track, const ChannelPlan& ch, const Line& line,
               int accent);
void WriteEcho(const SectionWriter& w, Track& track, const ChannelPlan& ch);
Line CounterLine(const SectionWriter& w);
Line HarmonyLine(const SectionWriter& w);
void WriteBass(const SectionWriter& w, Track& track, const ChannelPlan& ch);
void WriteArp(const SectionWriter& w, Track& track, const ChannelPlan& ch);
void WritePads(SectionWriter& w, const std::vector<int>& channels);
void WriteStabs(SectionWriter& w, const std::vector<int>& channels);
void WriteRiser(SectionWriter& w);

// The drum channels (section_drums.cpp).
void WriteDrums(SectionWriter& w);

} // namespace compose
