// A plain model of a Scream Tracker 3 module and a writer that turns it into an S3M file, for
// the build-time tools that compose the program's music. Only sample instruments are modelled
// (no AdLib), and every pattern has the format's fixed 64 rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace s3m {

constexpr int Rows = 64;           // rows in every pattern
constexpr int MaxChannels = 16;    // the PCM channels: L1-L8 and R1-R8
constexpr int MaxInstruments = 99; // what Scream Tracker itself can edit
constexpr int MaxPatterns = 100;   // likewise

// Note bytes as stored in a cell.
constexpr std::uint8_t NoNote = 255;
constexpr std::uint8_t NoteCut = 254; // ^^ in the tracker: stops the channel
constexpr int NoVolume = -1;

// Octaves 0..7 as in Scream Tracker; C-4 is Note(4, 0), the pitch a sample plays at its c4speed.
constexpr std::uint8_t Note(int octave, int semitone) {
    return static_cast<std::uint8_t>(octave << 4 | semitone);
}
// The same from a running semitone count: 48 is C-4.
constexpr std::uint8_t NoteFromSemitones(int semitones) {
    return Note(semitones / 12, semitones % 12);
}

struct Cell {
    std::uint8_t note = NoNote;  // Note(...), NoteCut or NoNote
    std::uint8_t instrument = 0; // 1-based; 0 keeps the channel's instrument
    int volume = NoVolume;       // 0..64 or NoVolume
    char effect = 0;             // 'A'..'Z' as in the tracker (A set speed, B jump, ...), 0 none
    std::uint8_t param = 0;

    bool Empty() const {
        return note == NoNote && instrument == 0 && volume == NoVolume && effect == 0;
    }
};

struct Pattern {
    Pattern() = default;
    // 64 rows of `channels` empty cells.
    explicit Pattern(int channels);

    Cell& At(int row, int channel) { return rows.at(row).at(channel); }
    const Cell& At(int row, int channel) const { return rows.at(row).at(channel); }

    std::vector<std::vector<Cell>> rows; // rows[row][channel]
};

struct Sample {
    std::string name;             // up to 27 characters
    std::string filename;         // DOS file name, up to 12 characters
    int volume = 64;              // default volume 0..64
    std::uint32_t c4speed = 8363; // playback rate of C-4 in Hz, 1..65535
    bool loop = false;
    std::uint32_t loopBegin = 0; // in frames
    std::uint32_t loopEnd = 0;   // in frames, one past the last looped frame
    int bits = 8;                // stored resolution: 8 or 16
    // Signed PCM at full 16-bit scale whatever `bits` says, so that one synthesiser serves both;
    // an 8-bit sample keeps the top byte of each value.
    std::vector<std::int16_t> data;
};

struct Module {
    std::string title;      // up to 27 characters
    int globalVolume = 64;  // 0..64
    int initialSpeed = 6;   // ticks per row, 1..255
    int initialTempo = 125; // BPM, 33..255
    int masterVolume = 48;  // 16..127
    bool stereo = true;
    int channels = 4; // 1..MaxChannels
    // Per channel 0 (left) .. 15 (right); empty means alternately left (3) and right (12).
    std::vector<int> panning;
    // Pattern numbers in play order; SeparatorOrder ("+++") entries are skipped by players. The
    // writer appends the 255 end marks itself.
    std::vector<std::uint8_t> orders;
    std::vector<Sample> instruments; // instrument k is instruments[k - 1]
    std::vector<Pattern> patterns;
};

constexpr std::uint8_t SeparatorOrder = 254;
constexpr std::uint8_t EndOrder = 255;

// Where a reader finds the header's fields in a file, whoever wrote it.
constexpr std::size_t SignatureAt = 0x2C; // "SCRM"
constexpr std::size_t GlobalVolumeAt = 0x30;
constexpr std::size_t SpeedAt = 0x31;
constexpr std::size_t TempoAt = 0x32;
// 32 channel settings: 0-15 the PCM channels, 16 and up AdLib or unused.
constexpr std::size_t ChannelSettingsAt = 0x40;

// The bytes carry the S3M signature where players look for it.
inline bool HasSignature(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= SignatureAt + 4 &&
           std::string(bytes.begin() + SignatureAt, bytes.begin() + SignatureAt + 4) == "SCRM";
}

// The complete S3M file. Throws std::invalid_argument, naming the offending part, for a module
// the format cannot hold: counts and ranges above, rows other than 64 or cells other than
// `channels` per row, a cell naming a missing instrument or an impossible note, a loop outside
// its sample, text that does not fit its field, orders naming missing patterns. Sample length
// itself is not capped (players take more than Scream Tracker's 64,000 bytes), but everything
// must lie in the first MiB of the file, the reach of libxmp's 16-bit sample pointers.
std::vector<std::uint8_t> Write(const Module& module);

} // namespace s3m
