#include "content/compose/section_writer.h"

#include <algorithm>
#include <vector>

namespace compose {
namespace {

using s3m::Cell;

struct Hit {
    int row;
    Drum drum;
    int accent;
    int pitch = 48;
    char effect = 0;
    std::uint8_t param = 0;
    bool ghost = false; // a ghost note or an in-between stroke: the kit's softer sound
};

int DrumInstrument(const SectionWriter& w, Drum drum) {
    const DrumKit& kit = w.plan.kit;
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

std::vector<Role> DrumRoles(Drum drum) {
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

int Accent(char c) {
    switch (c) {
    case 'X': return 120;
    case 'g': return 45;
    default: return 100;
    }
}

// The snare doubles up bar by bar into the next section, ending in a retriggered roll.
void AddBuild(const SectionWriter& w, std::vector<Hit>& hits, int bars) {
    const int start = w.rows - bars * RowsPerBar;
    for (int r = start; r < w.rows; ++r) {
        const int left = w.rows - r;
        const int spacing = left > RowsPerBar ? 4 : left > 8 ? 2 : 1;
        if ((r - start) % spacing != 0) continue;
        Hit h{r, Drum::Snare, 40 + 70 * (r - start) / (bars * RowsPerBar)};
        if (left <= 4) {
            h.effect = 'Q';
            h.param = 0x02;
        }
        hits.push_back(h);
    }
}

// The last beat of a bar, leading into the next phrase; `turn` picks one of three figures.
void AddPickup(const SectionWriter& w, std::vector<Hit>& hits, int bar, int turn) {
    const int soft = w.traits.softFills ? 30 : 0;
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
        for (int r = 12; r < 16; r += 1 + (r & 1))
            hits.push_back({bar + r, w.plan.kit.perc != 0 ? Drum::Perc : Drum::Snare,
                            60 + 8 * (r - 12) - soft, w.plan.kit.perc != 0 ? 50 - (r - 12) : 48});
        break;
    }
}

void AddFill(SectionWriter& w, std::vector<Hit>& hits, int bar) {
    const bool soft = w.traits.softFills;
    const int kind = soft ? 0 : w.rng.Below(w.plan.kit.perc != 0 ? 3 : 2);
    switch (kind) {
    case 0: {
        const int rows[] = {8, 10, 12, 13, 14, 15};
        for (int i = 0; i < 6; ++i)
            hits.push_back({bar + rows[i], Drum::Snare, (soft ? 40 : 60) + 10 * i});
        hits.push_back({bar + 8, Drum::Kick, 90});
        break;
    }
    case 1:
        hits.push_back({bar + 8, Drum::Kick, 100});
        hits.push_back({bar + 10, Drum::Kick, 90});
        for (int r = 12; r < 15; ++r) hits.push_back({bar + r, Drum::Snare, 60 + 10 * (r - 12)});
        hits.push_back({bar + 15, Drum::Snare, 100, 48, 'Q', 0x02});
        break;
    default: {
        // Toms: the percussion sample falling in pitch.
        const int rows[] = {8, 10, 12, 13, 14, 15};
        const int pitches[] = {57, 55, 52, 50, 48, 45};
        for (int i = 0; i < 6; ++i) hits.push_back({bar + rows[i], Drum::Perc, 90, pitches[i]});
        hits.push_back({bar + 8, Drum::Kick, 100});
        hits.push_back({bar + 15, Drum::Snare, 100});
        break;
    }
    }
}

// Whether a line of the groove plays in the bar: sections that are not in full swing leave out
// some of the kit.
bool GroovePlays(const SectionWriter& w, Drum drum, int bar) {
    const SectionKind kind = w.score.section.kind;
    const int bars = w.score.section.bars;
    const bool backbeat = drum == Drum::Snare || drum == Drum::Clap;
    const bool hat = drum == Drum::ClosedHat || drum == Drum::OpenHat;
    if (kind == SectionKind::Intro)
        return hat || drum == Drum::Perc || (drum == Drum::Kick && bar >= bars / 2);
    if (kind == SectionKind::Build)
        // Kick and hats drive it; the last bar leaves the roll alone.
        return !backbeat && (bar < bars - 1 || drum == Drum::Perc);
    if (Builds(kind, w.traits))
        return drum == Drum::Perc || (hat && bar >= bars / 2 && bar < bars - BuildBars(w));
    if (kind == SectionKind::Outro) return !backbeat;
    if (kind == SectionKind::Verse && w.score.occurrence == 0)
        // The first verse holds the backbeat back for its first half.
        return !backbeat || bar >= bars / 2;
    return true;
}

// The style's groove, bar by bar; the last bar leaves room for the fill.
void AddGroove(const SectionWriter& w, std::vector<Hit>& hits) {
    const int bars = w.score.section.bars;
    const bool build = Builds(w.score.section.kind, w.traits);
    for (int bar = 0; bar < bars; ++bar) {
        const int start = bar * RowsPerBar;
        const bool fill = bar == bars - 1 && !build;
        for (const DrumLine& line : w.traits.groove) {
            const bool backbeat = line.drum == Drum::Snare || line.drum == Drum::Clap;
            const bool hat = line.drum == Drum::ClosedHat || line.drum == Drum::OpenHat;
            if (!GroovePlays(w, line.drum, bar)) continue;
            for (int r = 0; r < RowsPerBar; ++r) {
                const char c = line.hits[r];
                if (c == '.') continue;
                if (fill && r >= 8 && !hat && line.drum != Drum::Kick) continue;
                if (fill && r >= 12) continue;
                Hit h{start + r, line.drum, Accent(c)};
                h.ghost = c == 'g';
                // Ghost snares start into the sample: softer, without the crack.
                if (c == 'g' && backbeat) {
                    h.effect = 'O';
                    h.param = 0x02;
                }
                hits.push_back(h);
            }
        }
    }
}

// A singing section's crash on its first row, its pickups into every fourth bar and, where it
// comes back or peaks, its open hats and crashes.
void AddPhrasing(const SectionWriter& w, std::vector<Hit>& hits) {
    const int bars = w.score.section.bars;
    hits.push_back({0, Drum::Crash, 100});
    const bool lifted = w.score.climax || w.score.section.kind == SectionKind::Drop;
    for (int bar = 3; bar < bars - 1; bar += 4) {
        AddPickup(w, hits, bar * RowsPerBar, bar / 4);
        if (lifted) hits.push_back({(bar + 1) * RowsPerBar, Drum::Crash, 90});
    }
    // Sections that come back bring an open hat on the off-beat, every other bar.
    if (w.score.occurrence > 0 || lifted)
        for (int bar = 1; bar < bars - 1; bar += 2)
            hits.push_back({bar * RowsPerBar + 6, Drum::OpenHat, 70});
}

// The climax drives harder: soft closed hats on every eighth the groove leaves open and on the
// last sixteenth of every beat, and a soft percussion answer on the off-beat of every other beat.
void AddClimaxDrive(const SectionWriter& w, std::vector<Hit>& hits) {
    const int bars = w.score.section.bars;
    std::vector<bool> hatAt(static_cast<std::size_t>(bars * RowsPerBar), false);
    std::vector<bool> percAt = hatAt;
    for (const Hit& h : hits) {
        if (h.row < 0 || h.row >= bars * RowsPerBar) continue;
        if (h.drum == Drum::ClosedHat || h.drum == Drum::OpenHat)
            hatAt[static_cast<std::size_t>(h.row)] = true;
        if (h.drum == Drum::Perc) percAt[static_cast<std::size_t>(h.row)] = true;
    }
    for (int r = 0; r < (bars - 1) * RowsPerBar; ++r) {
        if ((r % 2 == 0 || r % 4 == 3) && !hatAt[static_cast<std::size_t>(r)])
            hits.push_back({r, Drum::ClosedHat, 45, 48, 0, 0, true});
        if (w.plan.kit.perc != 0 && r % 8 == 6 && !percAt[static_cast<std::size_t>(r)])
            hits.push_back({r, Drum::Perc, 50});
    }
}

std::vector<Hit> DrumHits(SectionWriter& w) {
    const int bars = w.score.section.bars;
    std::vector<Hit> hits;
    AddGroove(w, hits);
    if (Sings(w.score.section.kind)) AddPhrasing(w, hits);
    if (w.score.climax) AddClimaxDrive(w, hits);
    if (Builds(w.score.section.kind, w.traits))
        AddBuild(w, hits, BuildBars(w));
    else if (bars > 0)
        AddFill(w, hits, (bars - 1) * RowsPerBar);
    return hits;
}

} // namespace

void WriteDrums(SectionWriter& w) {
    std::vector<Hit> hits = DrumHits(w);
    // Cymbals first, then kick, backbeat and hats: what a single channel keeps when hits meet.
    const auto rank = [](Drum d) { return d == Drum::Crash ? -1 : static_cast<int>(d); };
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        return a.row != b.row ? a.row < b.row : rank(a.drum) < rank(b.drum);
    });
    for (const Hit& h : hits) {
        int instrument = DrumInstrument(w, h.drum);
        if (h.ghost && h.drum == Drum::Snare && w.plan.kit.ghost != 0)
            instrument = w.plan.kit.ghost;
        if (h.ghost && h.drum == Drum::ClosedHat && w.plan.kit.shaker != 0)
            instrument = w.plan.kit.shaker;
        // A swinging player lays the quiet strokes back a tick behind the grid.
        char effect = h.effect;
        std::uint8_t param = h.param;
        if (h.ghost && effect == 0 && w.traits.swing != 0 && h.row % 2 == 1) {
            effect = 'S';
            param = 0xD1;
        }
        if (instrument == 0 || h.row >= w.rows) continue;
        for (Role role : DrumRoles(h.drum)) {
            int placed = -1;
            for (std::size_t c = 0; c < w.plan.channels.size() && placed < 0; ++c) {
                Cell& cell = w.tracks[c][static_cast<std::size_t>(h.row)];
                if (w.plan.channels[c].role != role) continue;
                if (cell.note != s3m::NoNote && cell.note != s3m::NoteCut) continue;
                const ChannelPlan& ch = w.plan.channels[c];
                cell = {NoteByte(h.pitch), static_cast<std::uint8_t>(instrument),
                        Level(ch.volume, h.accent, Fade(w, h.row)), effect, param};
                placed = static_cast<int>(c);
            }
            if (placed >= 0) break;
        }
    }
}

} // namespace compose
