#include "content/compose/section_writer.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace compose {

using s3m::Cell;

namespace {

struct LineEffects {
    int vibrato = 0;
    int slide = 0;
    bool chip = false;
    const Harmony* harmony = nullptr;
};

// The arpeggio that turns a held note into its chord: the next two chord tones above it.
std::uint8_t ChordArpeggio(const Chord& chord, int pitch) {
    int steps[2] = {0, 0};
    int found = 0;
    for (int d = 1; d < 16 && found < 2; ++d)
        if (chord.Contains(pitch + d)) steps[found++] = d;
    if (found < 2) steps[1] = 12;
    return static_cast<std::uint8_t>(steps[0] << 4 | steps[1]);
}

void WriteLine(const SectionWriter& w, Track& track, const ChannelPlan& ch, const Line& line,
               int accent, const LineEffects& fx) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const LineNote& n = line[i];
        if (n.row < 0 || n.row >= w.rows) continue;
        const int end = std::min(n.row + n.length, w.rows);
        Cell& cell = track[static_cast<std::size_t>(n.row)];
        cell = {};
        cell.note = NoteByte(n.pitch + 12 * ch.octave);
        cell.volume = Level(ch.volume, n.accent * accent / 100, Fade(w, n.row));
        if (n.slide && i > 0 && fx.slide != 0) {
            cell.effect = 'G';
            cell.param = static_cast<std::uint8_t>(fx.slide);
        } else {
            cell.instrument = static_cast<std::uint8_t>(InstrumentAt(w, ch, n.row));
        }
        if (fx.chip && fx.harmony != nullptr && n.length >= 4 && !n.chromatic && !n.slide) {
            const std::uint8_t arp = ChordArpeggio(SpanAt(*fx.harmony, n.row).chord, n.pitch);
            for (int r = n.row; r < end; ++r) SetEffect(track, r, 'J', arp);
        } else if (fx.vibrato != 0 && n.length >= 6) {
            // Vibrato comes in once the note has sounded plain for a moment.
            for (int r = n.row + 3; r < end; ++r)
                SetEffect(track, r, 'H', static_cast<std::uint8_t>(fx.vibrato));
        }
        const int next = i + 1 < line.size() ? line[i + 1].row : w.rows;
        if (end < next && end < w.rows && track[static_cast<std::size_t>(end)].Empty())
            track[static_cast<std::size_t>(end)].note = s3m::NoteCut;
    }
}

// The lead's pitch sounding at `row`, or else the next one struck within `rows`; -1 for none.
int LeadAt(const SectionWriter& w, int row, int rows) {
    for (const LineNote& n : w.score.lead)
        if (n.row <= row ? row < n.row + n.length : n.row < row + rows) return n.pitch;
    return -1;
}

// A volume slide of one unit a tick, typed on every few rows so that it spreads `distance`
// over about `window` rows; the slide stops wherever a new note comes.
void SlideVolume(const SectionWriter& w, Track& track, int from, int window, int distance,
                 std::uint8_t param) {
    const int rows = (distance + w.speed - 2) / std::max(1, w.speed - 1); // rows of sliding needed
    if (rows <= 0 || window <= 0) return;
    const int spacing = std::max(1, window / rows);
    for (int k = 0, r = from; k < rows && r < std::min(from + window, w.rows); ++k, r += spacing) {
        if (track[static_cast<std::size_t>(r)].note != s3m::NoNote) break;
        SetEffect(track, r, 'D', param);
    }
}

// The tracker's own chord: the root with J cycling through third and fifth.
void WriteChipChord(const SectionWriter& w, Track& track, const ChannelPlan& ch,
                    const ChordSpan& span, int low) {
    const std::vector<int>& iv = Intervals(span.chord.quality);
    const int root = low + (span.chord.root - low % 12 + 12) % 12;
    Cell& cell = track[static_cast<std::size_t>(span.row)];
    cell = {NoteByte(root), static_cast<std::uint8_t>(InstrumentAt(w, ch, span.row)),
            Level(ch.volume, 100, Fade(w, span.row)), 0, 0};
    const auto param = static_cast<std::uint8_t>(iv[1] << 4 | iv[2]);
    for (int r = span.row; r < span.row + span.length; ++r) SetEffect(track, r, 'J', param);
}

// The chord broken into the style's figure, one voice of `voicing` every few rows.
Line ArpFigure(const SectionWriter& w, const ChordSpan& span, const std::vector<int>& voicing) {
    const std::string figure = w.traits.arp;
    Line line;
    int index = 0;
    for (int r = span.row, k = 0; r < span.row + span.length; r += w.traits.arpStep, ++k) {
        const char c = figure[static_cast<std::size_t>(k) % figure.size()];
        // The figure's rests hold the note before, except at the climax, where they
        // strike it again an octave up.
        const bool held = c == '.';
        if (held && (!w.score.climax || line.empty())) {
            if (!line.empty()) line.back().length += w.traits.arpStep;
            continue;
        }
        if (!held) index = c - '0';
        const int size = static_cast<int>(voicing.size());
        const int pitch =
            voicing[static_cast<std::size_t>(index % size)] + 12 * (index / size + (held ? 1 : 0));
        line.push_back({r, w.traits.arpStep, pitch, false, false,
                        held         ? 60
                        : k % 4 == 0 ? 100
                                     : 80});
    }
    return line;
}

// The pads die away over the last bar, into the loop.
void DieAway(SectionWriter& w, const std::vector<int>& channels) {
    for (int c : channels) {
        const int level = Level(w.plan.channels[static_cast<std::size_t>(c)].volume, 100,
                                Fade(w, w.rows - RowsPerBar));
        const int from = std::max(0, w.rows - RowsPerBar);
        SlideVolume(w, w.tracks[static_cast<std::size_t>(c)], from, w.rows - from, level, 0x01);
    }
}

} // namespace

void WriteLead(const SectionWriter& w, Track& track, const ChannelPlan& ch, const Line& line,
               int accent) {
    LineEffects fx;
    fx.vibrato = w.traits.vibrato;
    fx.slide = w.traits.slide;
    fx.chip = w.traits.chip;
    fx.harmony = &w.score.harmony;
    WriteLine(w, track, ch, line, accent, fx);
}

// A dotted eighth later: the delay line trackers fake with a spare channel.
void WriteEcho(const SectionWriter& w, Track& track, const ChannelPlan& ch) {
    Line echo;
    for (LineNote n : w.score.lead) {
        n.row += 3;
        n.slide = false;
        if (n.row < w.rows) echo.push_back(n);
    }
    LineEffects fx;
    fx.vibrato = w.traits.vibrato;
    WriteLine(w, track, ch, echo, 100, fx);
}

// A counter-melody for a section that comes back, where the echo was: chord tones held two
// to a bar, under the lead by a third or more, moving by the smallest step that goes against
// the lead's own direction (down where it climbs, up where it falls), standing still the less
// the longer it has stood.
Line CounterLine(const SectionWriter& w) {
    const int low = w.traits.lead.low - 7, high = w.traits.lead.high - 5;
    Line line;
    int previous = (low + high) / 2, leadBefore = -1, standing = 0;
    for (const ChordSpan& span : w.score.harmony) {
        const int step = std::min(span.length, RowsPerBar / 2);
        for (int r = span.row; r < span.row + span.length; r += step) {
            const int lead = LeadAt(w, r, step);
            const int direction = lead < 0 || leadBefore < 0 ? 0
                                  : lead > leadBefore        ? 1
                                  : lead < leadBefore        ? -1
                                                             : 0;
            int best = -1, bestCost = 0;
            for (int p = low; p <= high; ++p) {
                if (!span.chord.Contains(p) || (lead >= 0 && p > lead - 3)) continue;
                const int move = p - previous;
                int cost = 2 * std::abs(move);
                if (direction != 0 && move * direction > 0) cost += 8;
                if (move == 0) cost += 3 + 8 * standing;
                if (best < 0 || cost < bestCost) {
                    best = p;
                    bestCost = cost;
                }
            }
            if (best < 0) continue;
            line.push_back({r, std::min(step, span.row + span.length - r), best});
            standing = best == previous ? standing + 1 : 0;
            previous = best;
            if (lead >= 0) leadBefore = lead;
        }
    }
    return line;
}

// The lead a diatonic third below, or a fourth where the third would clash with the chord.
Line HarmonyLine(const SectionWriter& w) {
    Line line = w.score.lead;
    for (LineNote& n : line) {
        if (n.chromatic) {
            n.pitch -= 3;
            continue;
        }
        const Chord& chord = SpanAt(w.score.harmony, n.row).chord;
        int pitch = w.plan.key.Step(n.pitch, -2);
        if (n.row % (RowsPerBar / 2) == 0 && !chord.Contains(pitch) &&
            chord.Contains(w.plan.key.Step(n.pitch, -3)))
            pitch = w.plan.key.Step(n.pitch, -3);
        n.pitch = pitch;
        n.accent = n.accent * 9 / 10;
    }
    return line;
}

void WriteBass(const SectionWriter& w, Track& track, const ChannelPlan& ch) {
    LineEffects fx;
    fx.slide = 0x30;
    WriteLine(w, track, ch, w.score.bass, 100, fx);
}

void WriteArp(const SectionWriter& w, Track& track, const ChannelPlan& ch) {
    // The climax lifts the figure an octave, over the top of the band.
    const int octave = ch.octave + (w.score.climax ? 1 : 0);
    const int low = 60 + 12 * octave, high = 79 + 12 * octave;
    std::vector<int> voicing;
    for (const ChordSpan& span : w.score.harmony) {
        if (w.traits.chip) {
            WriteChipChord(w, track, ch, span, low);
            continue;
        }
        voicing = Voice(span.chord, 3, low, high, voicing);
        WriteLine(w, track, ch, ArpFigure(w, span, voicing), 100, {});
    }
}

void WritePads(SectionWriter& w, const std::vector<int>& channels) {
    if (channels.empty()) return;
    const SectionKind kind = w.score.section.kind;
    const bool swell = w.traits.swellPads;
    std::vector<int> voicing;
    for (const ChordSpan& span : w.score.harmony) {
        voicing = Voice(span.chord, static_cast<int>(channels.size()), 52, 74, voicing);
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const ChannelPlan& ch = w.plan.channels[static_cast<std::size_t>(channels[k])];
            Track& track = w.tracks[static_cast<std::size_t>(channels[k])];
            const int target = Level(ch.volume, 100, Fade(w, span.row));
            Cell& cell = track[static_cast<std::size_t>(span.row)];
            const std::uint8_t note = NoteByte(voicing[k] + 12 * ch.octave);
            cell = {note, static_cast<std::uint8_t>(InstrumentAt(w, ch, span.row)), target, 0, 0};
            // Pads fade in at the start of the song, over a bar, and in styles that swell,
            // on every chord.
            const bool opening = kind == SectionKind::Intro && span.row == 0;
            if (opening || swell) {
                cell.volume = opening ? 4 : target / 3;
                SlideVolume(w, track, span.row + 1, std::min(span.length - 1, RowsPerBar),
                            target - cell.volume, 0x10);
            }
            // Where the section opens up inside a chord, the chord strikes again, brighter.
            if (ch.darker != 0 && span.row < w.brightFrom && w.brightFrom < span.row + span.length)
                track[static_cast<std::size_t>(w.brightFrom)] = {
                    note, static_cast<std::uint8_t>(ch.instrument),
                    Level(ch.volume, 100, Fade(w, w.brightFrom)), 0, 0};
        }
    }
    if (kind == SectionKind::Outro) DieAway(w, channels);
}

void WriteStabs(SectionWriter& w, const std::vector<int>& channels) {
    if (channels.empty()) return;
    const std::string rhythm = w.traits.stab;
    std::vector<int> voicing;
    for (const ChordSpan& span : w.score.harmony) {
        voicing = Voice(span.chord, static_cast<int>(channels.size()), 55, 74, voicing);
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const ChannelPlan& ch = w.plan.channels[static_cast<std::size_t>(channels[k])];
            Line line;
            for (int r = span.row; r < span.row + span.length; ++r)
                if (rhythm[static_cast<std::size_t>(r % RowsPerBar)] == 'x')
                    line.push_back(
                        {r, 1, voicing[k], false, false, r % RowsPerBeat == 0 ? 100 : 90});
            WriteLine(w, w.tracks[static_cast<std::size_t>(channels[k])], ch, line, 100, {});
        }
    }
}

// The riser climbs through the build's last bars on the lead's channel, resting then, and
// ends on the downbeat it leads to.
void WriteRiser(SectionWriter& w) {
    const int bars = BuildBars(w);
    if (w.plan.riser == 0 || bars == 0) return;
    for (std::size_t c = 0; c < w.plan.channels.size(); ++c) {
        const ChannelPlan& ch = w.plan.channels[c];
        if (ch.role != Role::Lead || Active(ch.role, w.score.section.kind, w.traits)) continue;
        const int row = w.rows - bars * RowsPerBar;
        w.tracks[c][static_cast<std::size_t>(row)] = {NoteByte(bars > 2 ? 36 : 48),
                                                      static_cast<std::uint8_t>(w.plan.riser),
                                                      Level(ch.volume, 90, 1.0), 0, 0};
        return;
    }
}

} // namespace compose
