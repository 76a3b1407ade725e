// Music theory for the composer: keys and scales, chords and their voicings, progressions laid
// out in rows, and the melodic and bass lines that follow them. Lines are plain note lists; the
// arrangement turns them into pattern cells.
//
// Pitches count semitones with 48 = C-4, as s3m::NoteFromSemitones does; a pitch class is 0..11
// from C. A bar is 16 rows: four beats of four rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace compose {

constexpr int RowsPerBeat = 4;
constexpr int RowsPerBar = 16;

// SplitMix64: small, well mixed, and the same on every machine, so a seed is a song.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next();
    int Below(int n); // 0..n-1
    bool Chance(int percent) { return Below(100) < percent; }

  private:
    std::uint64_t state_;
};

int PitchClass(int pitch);
std::string PitchName(int pitchClass); // "C", "Eb", ...

enum class Scale {
    Major,
    NaturalMinor,
    HarmonicMinor,
    Dorian,
    Mixolydian,
    MajorPentatonic,
    MinorPentatonic,
    Blues,
};

// Semitones above the tonic, ascending, starting with 0.
const std::vector<int>& ScaleSteps(Scale scale);

struct Key {
    int tonic = 0; // pitch class
    Scale scale = Scale::Major;

    bool Contains(int pitch) const;
    // The nearest scale note; a tie goes down.
    int Snap(int pitch) const;
    // The scale note `steps` degrees away from `pitch`, which is first snapped down into the scale.
    int Step(int pitch, int steps) const;
    std::string Name() const; // "A dorian"
};

enum class Quality {
    Major,
    Minor,
    Diminished,
    Augmented,
    Sus2,
    Sus4,
    Dominant7,
    Major7,
    Minor7,
    HalfDiminished7,
};

// Semitones above the root: root, third (or its suspension), fifth and, for sevenths, the seventh.
const std::vector<int>& Intervals(Quality quality);

struct Chord {
    int root = 0; // pitch class
    Quality quality = Quality::Major;

    bool Contains(int pitch) const;
    std::string Name() const; // "Am7"
    bool operator==(const Chord&) const = default;
};

// A chord named as a Roman numeral names it, relative to the tonic in semitones so that borrowed
// and secondary chords can be written too; `rows` 0 takes the progression's usual length.
struct Numeral {
    int offset = 0;
    Quality quality = Quality::Major;
    int rows = 0;
};

struct ChordSpan {
    int row = 0;
    int length = 0;
    Chord chord;
};
using Harmony = std::vector<ChordSpan>;

// The progression repeated to fill `rows`, each chord `rowsPerChord` long unless it says otherwise.
Harmony Progression(const Key& key, const std::vector<Numeral>& numerals, int rowsPerChord,
                    int rows);
// The span sounding at `row` (the last one for rows past the end).
const ChordSpan& SpanAt(const Harmony& harmony, int row);

// `voices` chord tones between `low` and `high`, ascending, in the inversion that moves least from
// `previous` (or sits nearest the middle of the range when there is no previous voicing): the
// voice leading of a keyboard player. Fewer voices than tones keep the third and seventh first.
std::vector<int> Voice(const Chord& chord, int voices, int low, int high,
                       const std::vector<int>& previous);

struct LineNote {
    int row = 0;    // from the start of the section
    int length = 1; // rows until the note stops
    int pitch = 48;
    bool chromatic = false; // deliberately outside the key: a passing or approach tone
    bool slide = false;     // reached by portamento from the note before
    int accent = 100;       // loudness in percent of the channel's level
};
using Line = std::vector<LineNote>;

struct MelodyShape {
    int low = 60, high = 81; // register
    int density = 1;         // 0 long notes .. 3 running sixteenths
    int motifBars = 1;       // 1 or 2
    int phraseBars = 8;      // 4 or 8: where answers and cadences fall
    bool chromatic = false;  // chromatic passing tones between whole steps
};

// A melody over the harmony, grown from one motif: stated, sequenced onto the next chord,
// varied by inversion or displacement, and answered, with a cadence closing the section. Notes
// on beats 1 and 3 are chord tones; the rest are scale notes unless marked chromatic.
Line Melody(const Key& key, const Harmony& harmony, int rows, const MelodyShape& shape,
            std::uint64_t seed);

enum class BassStyle {
    Sustained,   // pedal roots, for ambient washes
    Ballad,      // root, fifth, passing tone into the next chord
    Eighths,     // driving pop eighths with octave jumps
    Offbeat,     // trance: the bass answers the four-on-the-floor kick on the offbeats
    ChipOctaves, // chiptune root/octave alternation
    Walking,     // a note a beat through chord tones, approaching each new root chromatically
    Funk,        // syncopated sixteenths with octave pops and ghost notes
    Sub,         // drum and bass: long sub notes sliding to the fifth
    Acid,        // techno: a one-bar sixteenth riff with slides and accents
    Electro,     // syncopated electro-funk sixteenths
};

// A bass line that starts every chord on its root, in the octave from `low` up.
Line Bass(const Key& key, const Harmony& harmony, int rows, BassStyle style, int low,
          std::uint64_t seed);

} // namespace compose
