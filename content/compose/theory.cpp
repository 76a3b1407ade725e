/*
 * Turns a key, a chord plan and a seed into notes placed on a grid of rows. Progression lays
 * chords end to end as spans; Melody and Bass read those spans through SpanAt or directly, while
 * Voice spreads one chord over several voices and takes the previous voicing to move smoothly from
 * it. Melody and Bass each build their own Rng from the seed they are given, so a result depends
 * on the order of draws: adding, removing or moving one changes what is drawn after it. Pitches
 * are semitone numbers, and pitch classes are those numbers modulo 12 with 0 as C.
 */
#include "content/compose/theory.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace compose {
namespace {

// Remainder that stays in 0..b-1 for a positive b, where % would go negative: Mod(-1, 12) is 11.
// Differences of pitches are often negative here, and the results serve as table indices.
int Mod(int a, int b) {
    const int m = a % b;
    return m < 0 ? m + b : m;
}

// Division rounding toward minus infinity, the partner of Mod: FloorDiv(-1, 12) is (-1 - 11) / 12
// = -1, where plain division gives 0. Steps below the tonic need this to land in the octave
// beneath.
int FloorDiv(int a, int b) {
    return (a - Mod(a, b)) / b;
}

} // namespace

// SplitMix64: the state moves on by a fixed odd constant and a mixed copy of it is returned. The
// arithmetic is unsigned 64-bit and wraps by definition, so a seed gives the same sequence on any
// platform.
std::uint64_t Rng::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Result is in 0..n-1 and costs exactly one call of Next, whatever n is.
int Rng::Below(int n) {
    if (n <= 0) throw std::invalid_argument("compose: Rng::Below needs a positive bound");
    return static_cast<int>(Next() % static_cast<std::uint64_t>(n));
}

int PitchClass(int pitch) {
    return Mod(pitch, 12);
}

// Spells black keys with flats and accepts any octave, or a negative number, because Mod folds it
// first. Key::Name puts sharps over this for some minor keys.
std::string PitchName(int pitchClass) {
    static const std::array<const char*, 12> names = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                      "Gb", "G",  "Ab", "A",  "Bb", "B"};
    return names[static_cast<std::size_t>(Mod(pitchClass, 12))];
}

// Semitones above the tonic, ascending and starting at 0. Key::Step treats a position in the list
// as a scale degree, so the order matters, and the leading 0 is what guarantees that searches for
// a scale tone end. The vectors are static, so the returned reference stays valid.
const std::vector<int>& ScaleSteps(Scale scale) {
    static const std::vector<int> major = {0, 2, 4, 5, 7, 9, 11};
    static const std::vector<int> natural = {0, 2, 3, 5, 7, 8, 10};
    static const std::vector<int> harmonic = {0, 2, 3, 5, 7, 8, 11};
    static const std::vector<int> dorian = {0, 2, 3, 5, 7, 9, 10};
    static const std::vector<int> mixolydian = {0, 2, 4, 5, 7, 9, 10};
    static const std::vector<int> majorPentatonic = {0, 2, 4, 7, 9};
    static const std::vector<int> minorPentatonic = {0, 3, 5, 7, 10};
    static const std::vector<int> blues = {0, 3, 5, 6, 7, 10};
    switch (scale) {
    case Scale::Major: return major;
    case Scale::NaturalMinor: return natural;
    case Scale::HarmonicMinor: return harmonic;
    case Scale::Dorian: return dorian;
    case Scale::Mixolydian: return mixolydian;
    case Scale::MajorPentatonic: return majorPentatonic;
    case Scale::MinorPentatonic: return minorPentatonic;
    case Scale::Blues: return blues;
    }
    throw std::invalid_argument("compose: unknown scale");
}

bool Key::Contains(int pitch) const {
    const std::vector<int>& steps = ScaleSteps(scale);
    return std::find(steps.begin(), steps.end(), Mod(pitch - tonic, 12)) != steps.end();
}

// Searches outward one semitone at a time and tries the lower side first, so a tie resolves
// downward: in C major 61 becomes 60, not 62. Twelve distances cover a whole octave, which holds
// the tonic, so the last return is only a formality.
int Key::Snap(int pitch) const {
    for (int d = 0; d < 12; ++d) {
        if (Contains(pitch - d)) return pitch - d;
        if (Contains(pitch + d)) return pitch + d;
    }
    return pitch;
}

// Moves by scale degrees, not semitones. A pitch outside the scale first drops to the scale tone
// below, so in C major Step(61, 0) is 60 and Step(61, 1) is 62.
int Key::Step(int pitch, int steps) const {
    // The loop below ends because the tonic is in each scale.
    int base = pitch;
    while (!Contains(base)) --base;
    const std::vector<int>& scaleSteps = ScaleSteps(scale);
    const int n = static_cast<int>(scaleSteps.size());
    // Octaves are counted from the tonic, not from C, so that the degree index wraps where the
    // scale itself starts over.
    const int octave = FloorDiv(base - tonic, 12);
    const int within = Mod(base - tonic, 12);
    const int index = static_cast<int>(std::find(scaleSteps.begin(), scaleSteps.end(), within) -
                                       scaleSteps.begin()) +
                      steps;
    // The index may run past either end of the scale; FloorDiv turns the excess into octaves and
    // Mod into a degree. In C major from 60 with steps -1, the index is -1, giving octave 5 - 1 =
    // 4 and degree 6: 48 + 11 = 59.
    return tonic + 12 * (octave + FloorDiv(index, n)) +
           scaleSteps[static_cast<std::size_t>(Mod(index, n))];
}

std::string Key::Name() const {
    // Indexed by the numeric value of Scale, so the order must follow the enum's declaration.
    static const std::array<const char*, 8> names = {"major",
                                                     "minor",
                                                     "harmonic minor",
                                                     "dorian",
                                                     "mixolydian",
                                                     "major pentatonic",
                                                     "minor pentatonic",
                                                     "blues"};
    // Minor keys on the black keys are spelt with sharps, as musicians write them: F# minor has
    // three sharps, while Gb minor would need nine flats.
    const bool minor = scale == Scale::NaturalMinor || scale == Scale::HarmonicMinor ||
                       scale == Scale::MinorPentatonic;
    // Stays null for keys spelt with PitchName's flats, such as Eb and Bb minor. The tonic is
    // compared as it stands, so the sharps appear only for a tonic within 0..11.
    const char* sharp = nullptr;
    if (minor && tonic == 1) sharp = "C#";
    if (minor && tonic == 6) sharp = "F#";
    if (minor && tonic == 8) sharp = "G#";
    return (sharp != nullptr ? std::string(sharp) : PitchName(tonic)) + " " +
           names[static_cast<std::size_t>(scale)];
}

const std::vector<int>& Intervals(Quality quality) {
    // Indexed by the numeric value of Quality, in the same order as the suffixes in Chord::Name; a
    // new quality needs an entry in both. Positions carry meaning for Voice and DegreePitch: 0 is
    // the root, 1 the third (or the suspended second or fourth), 2 the fifth and 3 the seventh,
    // where there is one.
    static const std::vector<int> table[] = {
        {0, 4, 7}, {0, 3, 7},     {0, 3, 6},     {0, 4, 8},     {0, 2, 7},
        {0, 5, 7}, {0, 4, 7, 10}, {0, 4, 7, 11}, {0, 3, 7, 10}, {0, 3, 6, 10},
    };
    return table[static_cast<std::size_t>(quality)];
}

bool Chord::Contains(int pitch) const {
    const std::vector<int>& iv = Intervals(quality);
    // Compares distance above the root, so a chord tone counts in whatever octave it lies.
    return std::find(iv.begin(), iv.end(), Mod(pitch - root, 12)) != iv.end();
}

std::string Chord::Name() const {
    static const std::array<const char*, 10> suffixes = {"",     "m", "dim",  "aug", "sus2",
                                                         "sus4", "7", "maj7", "m7",  "m7b5"};
    return PitchName(root) + suffixes[static_cast<std::size_t>(quality)];
}

// Repeats the numerals until the rows are filled, giving spans that start at row 0, ascend and
// leave no gaps. A numeral's own length, when positive, overrides rowsPerChord, and the last span
// is cut to fit: chords of 16 rows over 40 rows give lengths 16, 16 and 8. With no rows the
// harmony is empty, which SpanAt rejects.
Harmony Progression(const Key& key, const std::vector<Numeral>& numerals, int rowsPerChord,
                    int rows) {
    if (numerals.empty() || rowsPerChord <= 0)
        throw std::invalid_argument("compose: a progression needs chords and a chord length");
    Harmony harmony;
    for (int row = 0, i = 0; row < rows; ++i) {
        const Numeral& n = numerals[static_cast<std::size_t>(i) % numerals.size()];
        const int length = std::min(n.rows > 0 ? n.rows : rowsPerChord, rows - row);
        // Folding the root into 0..11 matters later: Bass compares it directly with a PitchClass
        // result.
        harmony.push_back({row, length, Chord{Mod(key.tonic + n.offset, 12), n.quality}});
        row += length;
    }
    return harmony;
}

// Returns the last span starting at or before the row, which relies on spans being in ascending
// order. Rows past the end belong to the final span and rows before the start to the first. The
// reference points into the harmony and lives only as long as it does.
const ChordSpan& SpanAt(const Harmony& harmony, int row) {
    if (harmony.empty()) throw std::invalid_argument("compose: empty harmony");
    // The test looks at i before lowering it, so the unsigned index visits size - 1 down to 0 and
    // stops without wrapping.
    for (std::size_t i = harmony.size(); i-- > 0;)
        if (harmony[i].row <= row) return harmony[i];
    return harmony.front();
}

// Tries the possible voicings within low..high and keeps the cheapest; if none qualifies it stacks
// the chord upward instead. The result ascends, and passing it back as `previous` is what makes
// successive chords move little. `voices` must be at least 1.
std::vector<int> Voice(const Chord& chord, int voices, int low, int high,
                       const std::vector<int>& previous) {
    const std::vector<int>& iv = Intervals(chord.quality);
    // What to keep when there are fewer voices than tones: the third and seventh say most.
    const std::vector<int> priority = iv.size() == 4 ? std::vector<int>{iv[1], iv[3], iv[0], iv[2]}
                                                     : std::vector<int>{iv[1], iv[0], iv[2]};
    std::vector<int> required;
    // With three voices on a four-note chord this demands third, seventh and root, leaving no room
    // for the fifth. With more voices than tones the whole chord is required and the extra voices
    // double some of it.
    for (std::size_t k = 0; k < priority.size() && static_cast<int>(k) < voices; ++k)
        required.push_back(Mod(chord.root + priority[k], 12));

    // Built in ascending order, which both the pruning in `choose` and the use of front and back
    // as outer voices in `score` depend on.
    std::vector<int> tones; // every chord tone in the range
    for (int pitch = low; pitch <= high; ++pitch)
        if (chord.Contains(pitch)) tones.push_back(pitch);

    // Every choice of `voices` tones that holds the required ones with no gap over an octave,
    // scored by how far the voices move (or, with nothing before, how far off centre they sit).
    std::vector<int> best, pick;
    long bestCost = std::numeric_limits<long>::max();
    const int centre = (low + high) / 2;
    const auto score = [&]() {
        // A pick lacking a required pitch class is dropped before it is costed.
        for (int pc : required)
            if (std::none_of(pick.begin(), pick.end(), [&](int p) { return Mod(p, 12) == pc; }))
                return;
        long cost = 0;
        // Voices are compared lowest with lowest, so this needs the same number of notes on both
        // sides. Otherwise the cost is twice the distance between the middle of the outer voices
        // and the centre of the range; keeping it doubled avoids rounding halves.
        if (previous.size() == pick.size()) {
            for (std::size_t k = 0; k < pick.size(); ++k) cost += std::abs(pick[k] - previous[k]);
        } else {
            cost = std::abs(pick.front() + pick.back() - 2 * centre);
        }
        // A semitone of movement weighs as much as 16 semitones of spread. Moving 3 with a spread
        // of 12 costs 12 + 3 = 15, moving 3 with a spread of 19 costs 16, and moving 4 with a
        // spread of 7 costs 17.
        cost = cost * 4 + (pick.back() - pick.front()) / 4; // closer voicings win ties
        // The strict comparison keeps the first of equal costs, and since the search starts from
        // the lowest tones the outcome is repeatable.
        if (cost < bestCost) {
            bestCost = cost;
            best = pick;
        }
    };
    // Depth-first choice of ascending tones. A lambda cannot name itself, so it receives itself as
    // `self`.
    const auto choose = [&](auto& self, std::size_t from) -> void {
        if (static_cast<int>(pick.size()) == voices) {
            score();
            return;
        }
        for (std::size_t i = from; i < tones.size(); ++i) {
            // Stops rather than skips: the tones ascend, so the later ones lie even further away.
            if (!pick.empty() && tones[i] - pick.back() > 12) break;
            pick.push_back(tones[i]);
            self(self, i + 1);
            pick.pop_back();
        }
    };
    choose(choose, 0);
    if (best.empty()) { // range too narrow for the chord: stack it up from the bottom
        // The lowest pitch at or above `low` that has the first priority tone's class; each next
        // voice goes to the nearest higher pitch of the next priority tone. The top of the range
        // is not applied here: C major with three voices in 41..45 becomes 52, 60, 67.
        int pitch = low + Mod(required.front() - low, 12);
        for (int v = 0; v < voices; ++v) {
            best.push_back(pitch);
            const int pc =
                Mod(chord.root + priority[static_cast<std::size_t>(v + 1) % priority.size()], 12);
            pitch += Mod(pc - pitch, 12) == 0 ? 12 : Mod(pc - pitch, 12);
        }
    }
    return best;
}

// --- melody
// ---------------------------------------------------------------------------------------

namespace {

struct MotifNote {
    int row;    // within the motif
    int length; // rows
    int step;   // scale degrees from the anchor
};

// Per beat, how the four rows are struck: 'x' a new note, '.' the note goes on, '-' silence.
const std::vector<const char*>& BeatCells(int density) {
    // One row per density, sparse to busy. Repeated entries are deliberate weights: at density 0,
    // "x..." comes up two times in five.
    static const std::vector<std::vector<const char*>> cells = {
        {"x...", "x...", "x.x.", "....", "...."},
        {"x.x.", "x...", "x..x", "..x.", "....", "x.x."},
        {"x.xx", "x.x.", "xx.x", "..x.", "x..x", ".x.x", "x.x-"},
        {"xxxx", "x.xx", "xx.x", "x.x.", "xxx."},
    };
    return cells[static_cast<std::size_t>(std::clamp(density, 0, 3))];
}

// Writes the rhythm first as a string with one character per row, then reads it back and gives
// each struck note a scale step. Steps are relative, so Melody can hang the same motif from
// different anchors.
std::vector<MotifNote> MakeMotif(Rng& rng, int bars, int density) {
    const int rows = bars * RowsPerBar;
    std::string rhythm;
    for (int beat = 0; beat < rows / RowsPerBeat; ++beat) {
        const std::vector<const char*>& cells = BeatCells(density);
        std::string cell =
            cells[static_cast<std::size_t>(rng.Below(static_cast<int>(cells.size())))];
        if (beat == 0) cell[0] = 'x'; // the motif starts on the downbeat
        // Sometimes ends the motif with a breath. The chance is drawn on the last beat alone,
        // since the test before it short-circuits.
        if (beat == rows / RowsPerBeat - 1 && rng.Chance(35)) cell = cell[0] == 'x' ? "x.--" : "--";
        rhythm += cell;
    }
    // The short "--" cell leaves the string two characters under length. The dots added here stay
    // silent, because a dot extends only a note that reaches right up to it.
    rhythm.resize(static_cast<std::size_t>(rows), '.');

    std::vector<MotifNote> notes;
    int step = 0;
    int lastMove = 0;
    for (int row = 0; row < rows; ++row) {
        const char c = rhythm[static_cast<std::size_t>(row)];
        if (c == 'x') {
            if (!notes.empty()) {
                int move;
                // Drawn even when the leap rule below decides the move, so the number of draws
                // doesn't depend on that rule alone.
                const int roll = rng.Below(100);
                if (std::abs(lastMove) >= 3)
                    move = lastMove > 0 ? -1 : 1; // a leap turns back
                else if (roll < 50)
                    move = rng.Chance(50) ? 1 : -1;
                else if (roll < 72)
                    move = rng.Chance(50) ? 2 : -2;
                else if (roll < 86)
                    move = 0;
                else
                    move = rng.Chance(50) ? 3 : -4;
                // Turns a move around when it would leave -5..6, which keeps the motif within that
                // span of degrees: from step 5 a move of 3 would reach 8, so it becomes -3 and
                // lands on 2.
                if (step + move > 6 || step + move < -5) move = -move;
                step += move;
                lastMove = move;
            }
            // Starts one row long; the dots that follow lengthen it, including dots that open the
            // next beat's cell.
            notes.push_back({row, 1, step});
        } else if (c == '.' && !notes.empty() && notes.back().row + notes.back().length == row) {
            ++notes.back().length;
        }
    }
    return notes;
}

bool Strong(int row) {
    return row % (RowsPerBar / 2) == 0;
}

// The chord tone inside the key that lies nearest `target`.
int NearestChordTone(const Key& key, const Chord& chord, int target) {
    // The lower side wins a tie, as in Key::Snap. For a G major chord in C major, a target of 60
    // gives 59. If chord and key share no pitch class within the octave, the fallback is a scale
    // tone outside the chord.
    for (int d = 0; d <= 12; ++d) {
        if (chord.Contains(target - d) && key.Contains(target - d)) return target - d;
        if (chord.Contains(target + d) && key.Contains(target + d)) return target + d;
    }
    return key.Snap(target);
}

// How a bar treats the motif. Statement and Second play its first and second bar from the centre
// of the register; the others use the first bar and start from where the previous bar ended, so
// the line carries on.
enum class BarRole { Statement, Second, Sequence, Inversion, Displaced, Answer, Cadence };

BarRole RoleOf(int bar, int bars, const MelodyShape& shape, bool displaceFirst) {
    // The final bar closes the tune even when it falls in the middle of a phrase.
    if (bar == bars - 1) return BarRole::Cadence;
    const int p = bar % shape.phraseBars;
    // `varied` and `other` are the two variations in drawn order; an eight-bar phrase on a one-bar
    // motif uses both, so its third and seventh bars differ.
    const BarRole varied = displaceFirst ? BarRole::Displaced : BarRole::Inversion;
    const BarRole other = displaceFirst ? BarRole::Inversion : BarRole::Displaced;
    if (shape.phraseBars == 4) {
        // Blues-like: the same line twice over changing chords, then an answer.
        const BarRole roles[] = {BarRole::Statement, BarRole::Sequence, varied, BarRole::Answer};
        if (shape.motifBars == 2) {
            const BarRole two[] = {BarRole::Statement, BarRole::Second, BarRole::Sequence,
                                   BarRole::Answer};
            return two[p];
        }
        return roles[p];
    }
    // Phrase lengths other than 4 read these eight-entry tables, so phraseBars has to lie in 1..8.
    if (shape.motifBars == 2) {
        const BarRole two[] = {BarRole::Statement,
                               BarRole::Second,
                               BarRole::Sequence,
                               BarRole::Answer,
                               BarRole::Statement,
                               BarRole::Second,
                               varied,
                               BarRole::Answer};
        return two[p];
    }
    const BarRole one[] = {BarRole::Statement, BarRole::Sequence, varied, BarRole::Answer,
                           BarRole::Statement, BarRole::Sequence, other,  BarRole::Answer};
    return one[p];
}

} // namespace

// Makes one motif and then builds the tune bar by bar: pick the role, reshape the motif, turn
// steps into pitches, fit strong beats to the chord, then shift the register. Passing tones come
// last because they depend on the final pitches on both sides.
Line Melody(const Key& key, const Harmony& harmony, int rows, const MelodyShape& shape,
            std::uint64_t seed) {
    Rng rng(seed);
    const int motifBars = std::clamp(shape.motifBars, 1, 2);
    const std::vector<MotifNote> motif = MakeMotif(rng, motifBars, shape.density);
    const bool displaceFirst = rng.Chance(50);
    const int centre = (shape.low + shape.high) / 2;
    // Rows after the last whole bar get no notes.
    const int bars = rows / RowsPerBar;

    Line line;
    int last = centre;
    for (int bar = 0; bar < bars; ++bar) {
        const int start = bar * RowsPerBar;
        const Chord& chord = SpanAt(harmony, start).chord;
        const BarRole role = RoleOf(bar, bars, shape, displaceFirst);

        // Which part of the motif, and from where it is hung.
        std::vector<MotifNote> notes;
        for (const MotifNote& n : motif) {
            const bool second = n.row >= RowsPerBar;
            // Second takes the notes of the motif's second bar, and the other roles those of its
            // first.
            if ((role == BarRole::Second) == second) notes.push_back(n);
        }
        for (MotifNote& n : notes) n.row %= RowsPerBar;
        const int anchor = NearestChordTone(
            key, chord, role == BarRole::Statement || role == BarRole::Second ? centre : last);
        if (role == BarRole::Inversion)
            for (MotifNote& n : notes) n.step = -n.step;
        if (role == BarRole::Displaced) {
            std::vector<MotifNote> shifted;
            for (MotifNote n : notes) {
                // Two rows later, with whatever no longer fits the bar dropped or shortened: in a
                // sixteen-row bar a note at row 12 of length 4 becomes row 14 of length 2, and one
                // at row 14 disappears.
                n.row += 2;
                if (n.row >= RowsPerBar) continue;
                n.length = std::min(n.length, RowsPerBar - n.row);
                shifted.push_back(n);
            }
            notes = shifted;
        }
        if (role == BarRole::Answer || role == BarRole::Cadence) {
            // The motif's opening, then a long note: on a chord tone that answers, or on the
            // chord's root (the tonic when the chord holds it) to close.
            std::vector<MotifNote> head;
            for (const MotifNote& n : notes)
                if (n.row < RowsPerBar / 2) head.push_back(n);
            // Clips the opening so it is over when the long note enters at mid-bar.
            for (MotifNote& n : head) n.length = std::min(n.length, RowsPerBar / 2 - n.row);
            notes = head;
        }

        std::vector<LineNote> out;
        for (const MotifNote& n : notes)
            out.push_back({start + n.row, n.length, key.Step(anchor, n.step)});
        if (role == BarRole::Answer || role == BarRole::Cadence) {
            const int from = out.empty() ? anchor : out.back().pitch;
            int pitch;
            if (role == BarRole::Cadence) {
                const int root = chord.Contains(key.tonic) ? key.tonic : chord.root;
                // Mod(... + 6, 12) - 6 is a shift of -6..5, so this picks the octave of the root
                // nearest the last note. With root 0, from 64 it goes down 4 to 60, and from 67 up
                // 5 to 72. NearestChordTone then moves it only if that root is outside the key.
                pitch = NearestChordTone(key, chord, from + Mod(root - from + 6, 12) - 6);
            } else {
                pitch = NearestChordTone(key, chord, key.Step(from, rng.Chance(50) ? 1 : -1));
            }
            // In a sixteen-row bar the cadence rings to the bar line, while an answer leaves two
            // rows of rest before the next bar.
            out.push_back({start + RowsPerBar / 2, role == BarRole::Cadence ? 8 : 6, pitch});
        }

        // Beats 1 and 3 carry the harmony.
        for (LineNote& n : out)
            if (Strong(n.row)) {
                // Looked up again by the note's own row, since the chord may change in the middle
                // of the bar.
                const Chord& now = SpanAt(harmony, n.row).chord;
                if (!now.Contains(n.pitch)) n.pitch = NearestChordTone(key, now, n.pitch);
            }
        // Keep the bar in the register, an octave at a time so the harmony stays right.
        if (!out.empty()) {
            const auto [lo, hi] = std::minmax_element(
                out.begin(), out.end(),
                [](const LineNote& a, const LineNote& b) { return a.pitch < b.pitch; });
            // The whole bar moves together, by one octave at most, so its contour survives. The
            // top is tested first and so wins when a bar crosses both limits.
            int shift = 0;
            if (hi->pitch > shape.high)
                shift = -12;
            else if (lo->pitch < shape.low)
                shift = 12;
            for (LineNote& n : out) n.pitch += shift;
            // Taken after the shift, so the next bar continues from the pitch actually heard. A
            // bar left empty keeps the earlier value.
            last = out.back().pitch;
        }
        line.insert(line.end(), out.begin(), out.end());
    }

    // Chromatic passing tones fill whole steps in the last sixteenth of the earlier note.
    if (shape.chromatic) {
        Line filled;
        for (std::size_t i = 0; i < line.size(); ++i) {
            LineNote note = line[i];
            const LineNote* next = i + 1 < line.size() ? &line[i + 1] : nullptr;
            // The earlier note must touch the next one and have at least two rows, so that it
            // keeps one after giving up its last. The Strong test keeps passing tones off beats 1
            // and 3, which belong to the harmony.
            if (next != nullptr && std::abs(next->pitch - note.pitch) == 2 && note.length >= 2 &&
                note.row + note.length == next->row && !Strong(next->row - 1) && rng.Chance(45)) {
                const int mid = (note.pitch + next->pitch) / 2;
                --note.length;
                filled.push_back(note);
                // The middle note may still be in the key: in C blues, F to G passes through Gb, a
                // scale tone, so it isn't marked chromatic.
                filled.push_back({next->row - 1, 1, mid, !key.Contains(mid)});
                continue;
            }
            filled.push_back(note);
        }
        line = filled;
    }
    return line;
}

// --- bass
// -----------------------------------------------------------------------------------------

namespace {

// A hit in a one-bar bass figure: where, how long, and which note relative to the chord.
enum class Degree { Root, Octave, Fifth, Seventh, Third, Approach };
// Rows count from the start of the bar. Entries must be in ascending row order, because Bass stops
// at the first one beyond the span.
struct Figure {
    int row;
    int length;
    Degree degree;
    int accent = 100;
    bool slide = false;
};

// The lowest pitch of that class at or above `low`, hence within low..low + 11: class 0 with low
// 28 gives 36.
int RootPitch(int pitchClass, int low) {
    return low + Mod(pitchClass - low, 12);
}

int DegreePitch(const Key& key, const Chord& chord, int root, Degree degree, int nextRoot) {
    const std::vector<int>& iv = Intervals(chord.quality);
    switch (degree) {
    case Degree::Root: return root;
    case Degree::Octave: return root + 12;
    case Degree::Fifth: return root + iv[2];
    case Degree::Third: return root + iv[1];
    // On a triad the minor seventh is used only where the key has it. In C major a G triad takes
    // F, while a C triad falls back to its fifth because Bb is outside the key.
    case Degree::Seventh:
        if (iv.size() == 4) return root + iv[3];
        return key.Contains(root + 10) ? root + 10 : root + iv[2];
    case Degree::Approach: return nextRoot - 1;
    }
    return root;
}

// Gives one bar that Bass repeats through each span. Only Funk and Acid draw from the generator,
// so the seed makes no difference to the other styles.
std::vector<Figure> FigureFor(BassStyle style, Rng& rng) {
    using D = Degree;
    switch (style) {
    case BassStyle::Funk:
        if (rng.Chance(50))
            return {{0, 2, D::Root, 110}, {3, 1, D::Octave},     {6, 1, D::Root, 40},
                    {7, 1, D::Fifth},     {10, 2, D::Root, 100}, {12, 1, D::Octave, 90},
                    {14, 1, D::Seventh},  {15, 1, D::Approach}};
        return {{0, 3, D::Root, 110}, {3, 1, D::Root, 40}, {4, 1, D::Octave},
                {6, 2, D::Fifth},     {9, 1, D::Root},     {10, 1, D::Octave, 90},
                {11, 1, D::Seventh},  {13, 1, D::Fifth},   {15, 1, D::Approach}};
    case BassStyle::Electro:
        return {{0, 2, D::Root, 110}, {3, 1, D::Root},   {6, 2, D::Octave},     {10, 1, D::Root},
                {11, 1, D::Root, 80}, {12, 2, D::Fifth}, {14, 1, D::Octave, 90}};
    case BassStyle::Sub: return {{0, 10, D::Root}, {10, 6, D::Fifth, 100, true}};
    case BassStyle::Offbeat:
        return {{2, 2, D::Root}, {6, 2, D::Root}, {10, 2, D::Root}, {14, 2, D::Octave, 90}};
    case BassStyle::ChipOctaves:
        return {{0, 1, D::Root}, {2, 1, D::Octave},  {4, 1, D::Root},   {6, 1, D::Octave},
                {8, 1, D::Root}, {10, 1, D::Octave}, {12, 1, D::Fifth}, {14, 1, D::Approach}};
    case BassStyle::Eighths:
        return {{0, 2, D::Root, 110}, {2, 2, D::Root},  {4, 2, D::Root},   {6, 2, D::Octave},
                {8, 2, D::Root, 105}, {10, 2, D::Root}, {12, 2, D::Fifth}, {14, 2, D::Approach}};
    case BassStyle::Ballad: return {{0, 8, D::Root}, {8, 4, D::Fifth}, {12, 4, D::Approach}};
    case BassStyle::Sustained: return {{0, 16, D::Root}};
    case BassStyle::Acid: {
        // A riff of its own for each song: the root on the one, then sixteenths drawn from the
        // chord's strongest notes, some sliding, some accented.
        std::vector<Figure> riff = {{0, 1, D::Root, 110}};
        // The root is listed twice to double its odds.
        const D choices[] = {D::Root, D::Root, D::Octave, D::Fifth, D::Seventh, D::Third};
        for (int row = 1; row < RowsPerBar; ++row) {
            if (!rng.Chance(62)) continue;
            // A slide needs a previous note ending exactly at this row. The chance is tested
            // first, so it is drawn whether or not the notes touch.
            const bool slide = rng.Chance(20) && riff.back().row + riff.back().length == row;
            riff.push_back({row, 1, choices[rng.Below(6)], rng.Chance(25) ? 115 : 85, slide});
            if (slide) ++riff[riff.size() - 2].length; // legato into the slide
        }
        for (std::size_t i = 0; i + 1 < riff.size(); ++i)
            if (riff[i + 1].slide) riff[i].length = riff[i + 1].row - riff[i].row;
        return riff;
    }
    // Empty because Bass composes walking lines itself, from the distance to the next chord.
    case BassStyle::Walking: return {};
    }
    return {};
}

} // namespace

Line Bass(const Key& key, const Harmony& harmony, int rows, BassStyle style, int low,
          std::uint64_t seed) {
    Rng rng(seed);
    const std::vector<Figure> figure = FigureFor(style, rng);
    Line line;
    for (std::size_t s = 0; s < harmony.size(); ++s) {
        const ChordSpan& span = harmony[s];
        // The last span looks ahead to the first, so the line leads back in when the music
        // repeats.
        const ChordSpan& next = harmony[(s + 1) % harmony.size()];
        const int root = RootPitch(span.chord.root, low);
        const int nextRoot = RootPitch(next.chord.root, low);
        // Compares roots alone: C major to C minor counts as no change and gets no approach note.
        const bool changes = next.chord.root != span.chord.root;
        const int end = std::min(span.row + span.length, rows);

        if (style == BassStyle::Walking) {
            // Root on the first beat, then chord and scale tones walking toward the next root,
            // which the last beat approaches by a half step.
            const int beats = (end - span.row) / RowsPerBeat;
            int target = nextRoot;
            // Together with the next line this puts the target within six semitones of the root,
            // so the walk takes the shorter way. With low 28, C is 36 and F is 29; 7 apart is too
            // far, so F is lifted to 41.
            if (target - root > 6) target -= 12;
            if (root - target > 6 && target + 12 < low + 19) target += 12;
            int previous = root;
            for (int b = 0; b < beats; ++b) {
                int pitch = root;
                bool chromatic = false;
                if (b > 0 && b == beats - 1 && changes) {
                    pitch = target + (target >= previous ? -1 : 1);
                    chromatic = !key.Contains(pitch);
                } else if (b > 0) {
                    // A point on the straight line from root to target, from which the search
                    // takes the closest usable pitch. For C to F in C major over four beats (36 to
                    // 41): beat two aims at 37 and takes 38, as 36 was just played; beat three
                    // aims at 38 and takes the chord tone 36; beat four is 40, leading to 41.
                    const int ideal = root + (target - root) * b / beats;
                    int bestDistance = 99;
                    for (int d = -7; d <= 7; ++d) {
                        const int candidate = ideal + d;
                        const bool usable =
                            b % 2 == 0 ? span.chord.Contains(candidate)
                                       : key.Contains(candidate) || span.chord.Contains(candidate);
                        // Skipping the previous pitch keeps the line moving, and the floor lets it
                        // dip at most five semitones below `low`.
                        if (!usable || candidate == previous || candidate < low - 5) continue;
                        if (std::abs(d) < bestDistance) {
                            bestDistance = std::abs(d);
                            pitch = candidate;
                        }
                    }
                    // With no new root to lead into, the last beat rests on the fifth instead of
                    // the pitch just found.
                    if (!changes && b == beats - 1) pitch = root + Intervals(span.chord.quality)[2];
                }
                // One row short of the beat, so successive notes are detached.
                line.push_back({span.row + b * RowsPerBeat, RowsPerBeat - 1, pitch, chromatic,
                                false, b == 0 ? 110 : 95});
                previous = pitch;
            }
            continue;
        }

        // Figures are counted from the start of the span, so each chord begins its figure afresh
        // even if it enters mid-bar.
        for (int barStart = span.row; barStart < end; barStart += RowsPerBar) {
            const bool lastBar = barStart + RowsPerBar >= end;
            for (const Figure& f : figure) {
                const int row = barStart + f.row;
                if (row >= end) break;
                // A copy, because the figure is reused for later bars and spans.
                Degree degree = f.degree;
                // Approaches lead only into a different chord.
                if (degree == Degree::Approach && (!lastBar || !changes)) degree = Degree::Fifth;
                int pitch = DegreePitch(key, span.chord, root, degree, nextRoot);
                const int length = std::min(f.length, end - row);
                // Pop, ballad and chip basses pass through the scale; the others lean on the
                // chromatic half step.
                const bool diatonic = style == BassStyle::Ballad || style == BassStyle::Eighths ||
                                      style == BassStyle::ChipOctaves;
                // Replaces an out-of-key approach by the scale neighbour on the side the line
                // comes from. Toward G (43) in C major, 42 is outside the key, so it becomes 41
                // from a lower root and 45 from a higher one.
                if (degree == Degree::Approach && diatonic && !key.Contains(pitch))
                    pitch = key.Step(nextRoot, nextRoot > root ? -1 : 1);
                line.push_back({row, length, pitch, !key.Contains(pitch), f.slide && row > span.row,
                                f.accent});
            }
        }
    }
    // The first note of every span is the root, whatever the figure leaves out.
    for (const ChordSpan& span : harmony) {
        const auto first = std::find_if(line.begin(), line.end(), [&](const LineNote& n) {
            return n.row >= span.row && n.row < span.row + span.length;
        });
        // Compares pitch classes, so an opening note that is the root in another octave stays as
        // it is. A span without notes is passed over.
        if (first != line.end() && PitchClass(first->pitch) != span.chord.root) {
            first->pitch = RootPitch(span.chord.root, low);
            first->chromatic = false;
            first->slide = false;
        }
    }
    return line;
}

} // namespace compose
