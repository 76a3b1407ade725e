/*
 * Turns one section of the score into a grid of note cells, one track per channel of the plan.
 * WriteSection fills the record the writers share, then walks the channels: resting ones get a
 * note cut, melodic ones are written on the spot, pads and stabs are only gathered. Chords, drums
 * and riser follow in that order. The small functions before it settle pitch, volume, effect and
 * sound for a single cell.
 */
#include "content/compose/section_writer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace compose {

using s3m::Cell;

// Folds by whole octaves, so the note keeps its name: 98 becomes 86 and -5 becomes 7.
std::uint8_t NoteByte(int pitch) {
    while (pitch < 0) pitch += 12;
    while (pitch > 95) pitch -= 12;
    return s3m::NoteFromSemitones(pitch);
}

int Level(int volume, int accent, double fade) {
    return std::clamp(static_cast<int>(std::lround(volume * accent / 100.0 * fade)), 0, 64);
}

void SetEffect(Track& track, int row, char effect, std::uint8_t param) {
    Cell& cell = track[static_cast<std::size_t>(row)];
    if (cell.effect != 0) return;
    cell.effect = effect;
    cell.param = param;
}

int BuildBars(const SectionWriter& w) {
    const int bars = w.score.section.bars;
    if (w.score.section.kind == SectionKind::Build) return std::min(4, bars);
    return Builds(w.score.section.kind, w.traits) ? std::min(2, bars) : 0;
}

int InstrumentAt(const SectionWriter& w, const ChannelPlan& ch, int row) {
    return ch.darker != 0 && row < w.brightFrom ? ch.darker : ch.instrument;
}

double Fade(const SectionWriter& w, int row) {
    const double level =
        (w.score.levelFrom + (w.score.levelTo - w.score.levelFrom) * row / double(w.rows)) / 100;
    if (w.score.section.kind != SectionKind::Outro) return level;
    // Halfway through an outro this factor is 0.725, and it nears 0.45 at the end, so it doesn't
    // reach silence by itself.
    return level * (1.0 - 0.55 * row / w.rows);
}

std::vector<Track> WriteSection(const SongPlan& plan, const Traits& traits,
                                const SectionScore& score, int speed, std::uint64_t seed) {
    const int rows = score.section.bars * RowsPerBar;
    SectionWriter w{
        plan,      traits,
        score,     speed,
        Rng(seed), rows,
        0,         std::vector<Track>(plan.channels.size(), Track(static_cast<std::size_t>(rows)))};
    // Intros open up halfway; builds in the middle of their rise.
    if (score.section.kind == SectionKind::Intro) w.brightFrom = w.rows / 2;
    // An 8-bar build rises over its last 4 bars, so the brighter sound enters 2 bars before the
    // end.
    if (Builds(score.section.kind, traits)) w.brightFrom = w.rows - BuildBars(w) * RowsPerBar / 2;

    const SectionKind kind = w.score.section.kind;
    std::vector<int> pads, stabs;
    for (std::size_t c = 0; c < w.plan.channels.size(); ++c) {
        const ChannelPlan& ch = w.plan.channels[c];
        Track& track = w.tracks[c];
        // Verses leave the arpeggio to the chorus, so that the two are told apart.
        if (!Active(ch.role, kind, w.traits) ||
            (ch.role == Role::Arp && kind == SectionKind::Verse)) {
            track[0].note = s3m::NoteCut; // silence what the last section left ringing
            continue;
        }
        switch (ch.role) {
        case Role::Lead: WriteLead(w, track, ch, w.score.lead, 100); break;
        case Role::Echo:
            // The climax keeps its full echo; other sections that come back get a new line.
            if (w.score.occurrence > 0 && !w.score.climax)
                WriteLead(w, track, ch, CounterLine(w), 130);
            else
                WriteEcho(w, track, ch);
            break;
        case Role::Thirds: WriteLead(w, track, ch, HarmonyLine(w), 100); break;
        case Role::Bass: WriteBass(w, track, ch); break;
        case Role::Pad: pads.push_back(static_cast<int>(c)); break;
        case Role::Stab: stabs.push_back(static_cast<int>(c)); break;
        case Role::Arp: WriteArp(w, track, ch); break;
        default: break;
        }
    }
    // Chords wait until here because they are voiced across all their channels at once. The riser
    // goes last: in a 4-bar build it starts at row 0 and replaces the note cut set there.
    WritePads(w, pads);
    WriteStabs(w, stabs);
    WriteDrums(w);
    WriteRiser(w);
    // A member isn't moved by a plain return; without std::move the tracks would be copied.
    return std::move(w.tracks);
}

} // namespace compose
