#include "content/compose/arrange.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "content/compose/style_sheet.h"

namespace compose {
namespace {

using Q = Quality;

const ChannelPlan* FirstOf(const SongPlan& plan, Role role) {
    for (const ChannelPlan& c : plan.channels)
        if (c.role == role) return &c;
    return nullptr;
}

int PatternsFor(int bars) {
    return (bars * RowsPerBar + s3m::Rows - 1) / s3m::Rows;
}

// The lead slides into some legato steps, as a player bends into a note.
void AddSlides(Line& line, std::uint64_t seed) {
    Rng rng(seed);
    for (std::size_t i = 1; i < line.size(); ++i) {
        const LineNote& before = line[i - 1];
        LineNote& note = line[i];
        const int interval = std::abs(note.pitch - before.pitch);
        if (before.row + before.length == note.row && interval >= 1 && interval <= 5 &&
            note.length >= 3 && rng.Chance(30))
            note.slide = true;
    }
}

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
        std::rotate(chords.begin(), chords.begin() + static_cast<std::ptrdiff_t>(chords.size() / 2),
                    chords.end());
        break;
    default: chords = traits.chorus; break;
    }
    if (occurrence == 0 || kind == SectionKind::Break || kind == SectionKind::Build) return chords;
    for (std::size_t i = 1; i < chords.size(); i += 2) {
        Numeral& n = chords[i];
        switch (n.quality) {
        case Q::Major: n = {(n.offset + 9) % 12, Q::Minor, n.rows}; break;
        case Q::Minor: n = {(n.offset + 3) % 12, Q::Major, n.rows}; break;
        case Q::Major7: n = {(n.offset + 9) % 12, Q::Minor7, n.rows}; break;
        case Q::Minor7: n = {(n.offset + 3) % 12, Q::Major7, n.rows}; break;
        default: break;
        }
    }
    return chords;
}

// Where the section sits in the song's arc, in percent of the band's level at its first and
// last row: intros and breaks quieter, every section rising a little, choruses that come back
// higher, builds climbing steeply, and the climax above everything before it.
void SetLevels(SectionScore& s) {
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
    case SectionKind::Outro: span = {85, 85}; break;
    }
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
        const bool strong = second.row % (RowsPerBar / 2) == 0;
        if (!strong && !n.chromatic) second.pitch = key.Step(n.pitch, rng.Chance(50) ? 1 : -1);
        second.accent = n.accent * 85 / 100;
        out.push_back(first);
        out.push_back(second);
    }
    line = std::move(out);
}

} // namespace

Score Compose(const SongPlan& plan) {
    const Traits& traits = TraitsOf(plan.style);
    const ChannelPlan* lead = FirstOf(plan, Role::Lead);
    const ChannelPlan* bass = FirstOf(plan, Role::Bass);
    Score score;
    int order = 0;
    int climax = -1;
    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
        const SectionKind kind = plan.sections[i].kind;
        if (kind == SectionKind::Chorus || kind == SectionKind::Drop || kind == SectionKind::Solo)
            climax = static_cast<int>(i);
    }
    int seen[16] = {};
    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
        const Section& section = plan.sections[i];
        if (section.bars <= 0) throw std::invalid_argument("compose: a section has no bars");
        SectionScore s;
        s.section = section;
        s.firstOrder = order;
        s.occurrence = seen[static_cast<int>(section.kind)]++;
        // A song of one main section has no climax above it.
        s.climax = static_cast<int>(i) == climax && climax > 1;
        SetLevels(s);
        order += PatternsFor(section.bars);
        const int rows = section.bars * RowsPerBar;
        s.harmony = Progression(plan.key, ChordsFor(traits, section.kind, s.occurrence),
                                traits.chordRows, rows);
        const auto kindSalt = static_cast<std::uint64_t>(section.kind);
        if (lead != nullptr && Active(Role::Lead, section.kind, traits)) {
            MelodyShape shape = traits.lead;
            shape.low += 12 * lead->octave;
            shape.high += 12 * lead->octave;
            // Choruses sing higher than verses, bridges lower; solos run faster and higher.
            int lift = 0;
            if (section.kind == SectionKind::Chorus || section.kind == SectionKind::Drop) lift = 3;
            if (section.kind == SectionKind::Bridge) lift = -2;
            if (section.kind == SectionKind::Solo) {
                lift = 5;
                shape.density = std::min(3, shape.density + 1);
                shape.chromatic = true;
            }
            shape.low += lift;
            shape.high += lift;
            s.lead = Melody(plan.key, s.harmony, rows, shape, Mix(plan.seed, 100 + kindSalt));
            // A section that comes back varies its second half; the climax runs busier
            // throughout.
            const std::uint64_t varySeed = Mix(plan.seed, 500 + kindSalt + 16 * s.occurrence);
            if (s.climax)
                Vary(s.lead, plan.key, 0, 80, varySeed);
            else if (s.occurrence > 0)
                Vary(s.lead, plan.key, rows / 2, 60, varySeed);
            if (traits.slide != 0) AddSlides(s.lead, Mix(plan.seed, 200 + kindSalt));
        }
        if (bass != nullptr && Active(Role::Bass, section.kind, traits)) {
            s.bass = Bass(plan.key, s.harmony, rows, traits.bass, 28 + 12 * bass->octave,
                          Mix(plan.seed, 300));
            // The intro brings the bass in halfway.
            if (section.kind == SectionKind::Intro) {
                const int from = section.bars / 2 * RowsPerBar;
                std::erase_if(s.bass, [&](const LineNote& n) { return n.row < from || from == 0; });
            }
        }
        score.sections.push_back(std::move(s));
    }
    return score;
}

} // namespace compose
