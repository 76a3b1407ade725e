#include "content/compose/arrange.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "content/compose/section_writer.h"

namespace compose {
namespace {

using s3m::Cell;

// Speed, tempo, breaks and jumps belong to the row, not to a channel: they go in a cell whose
// effect column is free, or displace the least needed effect there.
void PlaceGlobal(s3m::Pattern& pattern, int row, char effect, std::uint8_t param,
                 const SongPlan& plan) {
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

bool SamePattern(const s3m::Pattern& a, const s3m::Pattern& b) {
    for (int r = 0; r < s3m::Rows; ++r)
        for (std::size_t c = 0; c < a.rows[static_cast<std::size_t>(r)].size(); ++c)
            if (!SameCell(a.rows[static_cast<std::size_t>(r)][c],
                          b.rows[static_cast<std::size_t>(r)][c]))
                return false;
    return true;
}

void CheckPlan(const SongPlan& plan) {
    const int channels = static_cast<int>(plan.channels.size());
    if (channels < 1 || channels > s3m::MaxChannels)
        throw std::invalid_argument("compose: a song needs 1.." + std::to_string(s3m::MaxChannels) +
                                    " channels");
    if (plan.sections.empty()) throw std::invalid_argument("compose: a song needs sections");
    if (plan.loopSection < 0 || plan.loopSection >= static_cast<int>(plan.sections.size()))
        throw std::invalid_argument("compose: the loop section is not one of the song's");
}

// Whether a section plays at a pace of its own: then every section sets its pace again where it
// starts, so the loop finds it too.
bool PaceChanges(const SongPlan& plan) {
    bool changes = false;
    for (const Section& s : plan.sections)
        changes = changes || (s.tempo != 0 && s.tempo != plan.tempo) ||
                  (s.speed != 0 && s.speed != plan.speed);
    return changes;
}

// A section's tracks cut into patterns, in play order, with what belongs to the rows: its speed
// and tempo where `setPace`, the swing, the break where a pattern ends short, and the jump back
// to `jumpTo` at its end (-1: none).
void CutIntoPatterns(const SongPlan& plan, const Traits& traits, const std::vector<Track>& tracks,
                     int rows, int speed, int tempo, bool setPace, int jumpTo,
                     std::vector<s3m::Pattern>& played) {
    const int channels = static_cast<int>(plan.channels.size());
    for (int p = 0; p * s3m::Rows < rows; ++p) {
        s3m::Pattern pattern(channels);
        const int used = std::min(s3m::Rows, rows - p * s3m::Rows);
        for (int r = 0; r < used; ++r)
            for (int c = 0; c < channels; ++c)
                pattern.At(r, c) = tracks[static_cast<std::size_t>(c)]
                                         [static_cast<std::size_t>(p * s3m::Rows + r)];
        if (p == 0 && setPace) {
            PlaceGlobal(pattern, 0, 'A', static_cast<std::uint8_t>(speed), plan);
            PlaceGlobal(pattern, 0, 'T', static_cast<std::uint8_t>(tempo), plan);
        }
        // Swing sets every row's speed; the section's first row already names one.
        if (traits.swing != 0)
            for (int r = 0; r < used; ++r) {
                const bool longer = r / traits.swingRows % 2 == 0;
                const auto swung =
                    static_cast<std::uint8_t>(speed + (longer ? traits.swing : -traits.swing));
                if (!SetGlobal(pattern, r, 'A', swung)) PlaceGlobal(pattern, r, 'A', swung, plan);
            }
        const bool end = (p + 1) * s3m::Rows >= rows;
        if (end && jumpTo >= 0)
            PlaceGlobal(pattern, used - 1, 'B', static_cast<std::uint8_t>(jumpTo), plan);
        else if (used < s3m::Rows)
            PlaceGlobal(pattern, used - 1, 'C', 0, plan);
        played.push_back(std::move(pattern));
    }
}

// The patterns played, each kept once, and the order list that plays them.
void MergePatterns(const std::vector<s3m::Pattern>& played, s3m::Module& module) {
    for (const s3m::Pattern& pattern : played) {
        std::size_t index = 0;
        while (index < module.patterns.size() && !SamePattern(module.patterns[index], pattern))
            ++index;
        if (index == module.patterns.size()) module.patterns.push_back(pattern);
        module.orders.push_back(static_cast<std::uint8_t>(index));
    }
    if (static_cast<int>(module.patterns.size()) > s3m::MaxPatterns)
        throw std::invalid_argument("compose: the song needs " +
                                    std::to_string(module.patterns.size()) +
                                    " patterns, more than " + std::to_string(s3m::MaxPatterns));
}

} // namespace

s3m::Module BuildModule(const SongPlan& plan) {
    CheckPlan(plan);
    const Traits& traits = TraitsOf(plan.style);
    const Score score = Compose(plan);

    s3m::Module module;
    module.title = plan.title;
    module.globalVolume = plan.globalVolume;
    module.initialSpeed = plan.speed;
    module.initialTempo = plan.tempo;
    module.channels = static_cast<int>(plan.channels.size());
    std::map<Role, int> nth;
    for (const ChannelPlan& c : plan.channels) {
        const int place = PanFor(c.role, nth[c.role]++, traits.width);
        module.panning.push_back(c.pan >= 0 ? c.pan : place);
    }

    const bool changes = PaceChanges(plan);
    const int loopOrder = score.sections[static_cast<std::size_t>(plan.loopSection)].firstOrder;
    std::vector<s3m::Pattern> played; // in play order, before equal patterns are merged
    for (std::size_t i = 0; i < score.sections.size(); ++i) {
        const SectionScore& s = score.sections[i];
        const int speed = s.section.speed != 0 ? s.section.speed : plan.speed;
        const int tempo = s.section.tempo != 0 ? s.section.tempo : plan.tempo;
        const std::vector<Track> tracks =
            WriteSection(plan, traits, s, speed, Mix(plan.seed, 400 + i));
        const bool last = i + 1 == score.sections.size();
        CutIntoPatterns(plan, traits, tracks, s.section.bars * RowsPerBar, speed, tempo,
                        i == 0 || changes, last ? loopOrder : -1, played);
    }
    MergePatterns(played, module);
    return module;
}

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
        if (!seen.insert({order, row}).second) return seconds;
        const s3m::Pattern& pattern = module.patterns.at(module.orders[order]);
        int jump = -1, next = -1;
        for (; row < s3m::Rows; ++row) {
            for (const Cell& cell : pattern.rows[static_cast<std::size_t>(row)]) {
                if (cell.effect == 'A' && cell.param > 0) speed = cell.param;
                if (cell.effect == 'T' && cell.param >= 0x20) tempo = cell.param;
                if (cell.effect == 'B') jump = cell.param;
                if (cell.effect == 'C') next = (cell.param >> 4) * 10 + (cell.param & 15);
            }
            seconds += speed * 2.5 / tempo;
            if (jump >= 0 || next >= 0) break;
        }
        order = jump >= 0 ? static_cast<std::size_t>(jump) : order + 1;
        row = next >= 0 ? next : 0;
    }
}

} // namespace compose
