/*
 * Turns a Module into the bytes of an S3M file, refusing one the format cannot hold. Write
 * validates the whole model first, because the later steps index and narrow values without
 * checking them again. It then appends header, order list, pointer tables and pan table, followed
 * by instrument headers, patterns and sample data, all to one Buffer. Pointers are unknown when
 * their tables are written, so zeros hold the places and are patched once each block's aligned
 * start is known. Failures of the checks leave as std::invalid_argument, and the caller then gets
 * no partial file.
 */
#include "content/s3m.h"

#include <stdexcept>
#include <string_view>

namespace s3m {
namespace {

constexpr std::size_t TitleField = 28;
constexpr std::size_t NameField = 28;
constexpr std::size_t FilenameField = 12;
constexpr std::uint8_t ChannelUnused = 255;
// Written to the header to announce the 32 pan bytes that Write puts after the pattern pointers;
// the two must stay together.
constexpr std::uint8_t PanTableFollows = 252;
constexpr std::uint8_t PanSet = 0x20;
constexpr std::uint8_t UltraClick = 16;
constexpr std::uint16_t TrackerVersion = 0x1320; // Scream Tracker 3.20
// Tells players how the sample bytes are biased, so it has to match what WriteSampleData stores.
constexpr std::uint16_t UnsignedSamples = 2;
constexpr std::size_t MaxOrderEntries = 255; // libxmp refuses longer order lists

// Packed cell flags.
constexpr std::uint8_t HasNote = 0x20;
constexpr std::uint8_t HasVolume = 0x40;
constexpr std::uint8_t HasEffect = 0x80;

// Sample header flags.
constexpr std::uint8_t Looped = 1;
constexpr std::uint8_t SixteenBit = 4;

[[noreturn]] void Invalid(const std::string& what) {
    throw std::invalid_argument("s3m: " + what);
}

// The message is an argument, so it is built even when the check passes; building it must be valid
// for good input too.
void Require(bool ok, const std::string& what) {
    if (!ok) Invalid(what);
}

// Both ends are allowed. The long long parameters take int, 32-bit and container-size values
// without wrapping before the comparison.
void CheckRange(long long value, long long low, long long high, const std::string& what) {
    Require(value >= low && value <= high, what + " is " + std::to_string(value) + ", not " +
                                               std::to_string(low) + ".." + std::to_string(high));
}

// Room for the text and, except for the file name, its terminating NUL.
void CheckText(const std::string& text, std::size_t field, bool terminated,
               const std::string& what) {
    // A 28-byte title field therefore takes 27 characters, while the 12-byte file name may fill
    // its field completely.
    const std::size_t room = terminated ? field - 1 : field;
    Require(text.size() <= room,
            what + " \"" + text + "\" is longer than " + std::to_string(room) + " characters");
    // A NUL inside the text would end it early for a reader that stops at the terminator.
    Require(text.find('\0') == std::string::npos, what + " contains a NUL character");
}

// A growing byte array that stores multi-byte values low byte first, whatever the host's byte
// order. Appending moves the end; the Put methods overwrite bytes already there and leave the size
// alone.
class Buffer {
  public:
    // Also the offset of the next byte to be appended, which is how Write and WritePattern
    // remember fields to patch.
    std::size_t Size() const { return bytes_.size(); }
    // Moves the bytes out rather than copying them, so it has to be the last use of the buffer.
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

    void U8(unsigned value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
    void U16(unsigned value) {
        U8(value & 0xFF);
        U8(value >> 8 & 0xFF);
    }
    void U32(std::uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    // Fills exactly `field` bytes, padding with zeros and cutting longer text. CheckText has
    // already refused text that would be cut.
    void Text(std::string_view text, std::size_t field) {
        for (std::size_t i = 0; i < field; ++i)
            U8(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    }
    void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // Parapointers address 16-byte paragraphs.
    void Align() { Zeros((16 - Size() % 16) % 16); }

    // Both bytes must have been appended before; at() throws std::out_of_range for an offset past
    // the end.
    void Put16(std::size_t at, unsigned value) {
        bytes_.at(at) = static_cast<std::uint8_t>(value & 0xFF);
        bytes_.at(at + 1) = static_cast<std::uint8_t>(value >> 8 & 0xFF);
    }
    void Put8(std::size_t at, unsigned value) { bytes_.at(at) = static_cast<std::uint8_t>(value); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// The paragraph of the current end of the buffer; libxmp reads only 16 bits of any pointer.
unsigned Paragraph(const Buffer& out, const std::string& what) {
    // The division drops any remainder, so callers align first. At size 0x1F0 the result is 0x1F;
    // the highest start that passes is 0xFFFF * 16 = 1,048,560. Only the start of a block is
    // checked, not its end.
    const std::size_t paragraph = out.Size() / 16;
    Require(paragraph <= 0xFFFF, what + " would start beyond the first MiB of the file");
    return static_cast<unsigned>(paragraph);
}

// Indexes the panning unchecked: Validate has made sure that a non-empty list has one entry per
// channel.
int PanOf(const Module& module, int channel) {
    if (!module.panning.empty()) return module.panning[channel];
    return channel % 2 == 0 ? 3 : 12;
}

// Stops at the first fault found. The order of checks matters in places: the channel count is
// settled before panning and rows are compared with it.
void Validate(const Module& module) {
    CheckText(module.title, TitleField, true, "the title");
    CheckRange(module.globalVolume, 0, 64, "the global volume");
    CheckRange(module.initialSpeed, 1, 255, "the initial speed");
    CheckRange(module.initialTempo, 33, 255, "the initial tempo");
    CheckRange(module.masterVolume, 16, 127, "the master volume");
    CheckRange(module.channels, 1, MaxChannels, "the channel count");
    if (!module.panning.empty()) {
        Require(module.panning.size() == static_cast<std::size_t>(module.channels),
                "the panning has " + std::to_string(module.panning.size()) + " entries for " +
                    std::to_string(module.channels) + " channels");
        for (std::size_t c = 0; c < module.panning.size(); ++c)
            CheckRange(module.panning[c], 0, 15, "the panning of channel " + std::to_string(c));
    }

    CheckRange(static_cast<long long>(module.instruments.size()), 0, MaxInstruments,
               "the instrument count");
    CheckRange(static_cast<long long>(module.patterns.size()), 1, MaxPatterns, "the pattern count");

    Require(!module.orders.empty(), "the order list is empty");
    // At most 253 entries pass, which leaves room for the end marks: 253 grows to 254, and 252
    // also becomes 254 after two marks.
    Require(module.orders.size() < MaxOrderEntries - 1,
            "the order list has " + std::to_string(module.orders.size()) + " entries; at most " +
                std::to_string(MaxOrderEntries - 2) + " fit");
    bool playsSomething = false;
    for (std::size_t i = 0; i < module.orders.size(); ++i) {
        const std::uint8_t order = module.orders[i];
        if (order == SeparatorOrder) continue;
        // An end mark of 255 in the caller's list is refused here as well, since there are at most
        // 100 patterns.
        Require(order < module.patterns.size(), "order " + std::to_string(i) + " names pattern " +
                                                    std::to_string(order) +
                                                    ", which does not exist");
        playsSomething = true;
    }
    // A list made only of separators passes the loop above but would give a player nothing to
    // play.
    Require(playsSomething, "the order list names no pattern");

    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const Sample& sample = module.instruments[i];
        const std::string what = "instrument " + std::to_string(i + 1);
        CheckText(sample.name, NameField, true, what + "'s name");
        CheckText(sample.filename, FilenameField, false, what + "'s file name");
        CheckRange(sample.volume, 0, 64, what + "'s volume");
        // Players read only the low 16 bits of the C-4 speed.
        CheckRange(sample.c4speed, 1, 0xFFFF, what + "'s C-4 speed");
        Require(sample.bits == 8 || sample.bits == 16,
                what + " has " + std::to_string(sample.bits) + " bits, not 8 or 16");
        Require(sample.data.size() <= 0xFFFFFFFFu, what + " is too long");
        if (sample.loop) {
            // The end is exclusive, so it may equal the frame count, but an empty loop is refused,
            // and so is any loop on a sample without data. Bounds are ignored when `loop` is
            // false, and Write stores zeros for them.
            Require(sample.loopBegin < sample.loopEnd && sample.loopEnd <= sample.data.size(),
                    what + "'s loop " + std::to_string(sample.loopBegin) + ".." +
                        std::to_string(sample.loopEnd) + " does not lie within its " +
                        std::to_string(sample.data.size()) + " frames");
        }
    }

    for (std::size_t p = 0; p < module.patterns.size(); ++p) {
        const Pattern& pattern = module.patterns[p];
        const std::string what = "pattern " + std::to_string(p);
        Require(pattern.rows.size() == Rows,
                what + " has " + std::to_string(pattern.rows.size()) + " rows, not 64");
        for (int r = 0; r < Rows; ++r) {
            const std::vector<Cell>& row = pattern.rows[r];
            const std::string at = what + " row " + std::to_string(r);
            Require(row.size() == static_cast<std::size_t>(module.channels),
                    at + " has " + std::to_string(row.size()) + " cells for " +
                        std::to_string(module.channels) + " channels");
            for (std::size_t c = 0; c < row.size(); ++c) {
                const Cell& cell = row[c];
                const std::string in = at + " channel " + std::to_string(c);
                if (cell.note != NoNote && cell.note != NoteCut) {
                    // The octave is in the high four bits and the semitone in the low four: 0x4B
                    // passes, while 0x4C (semitone 12) and 0x80 (octave 8) do not.
                    Require((cell.note & 0x0F) < 12 && (cell.note >> 4) < 8,
                            in + " has the impossible note byte " + std::to_string(cell.note));
                }
                // Instruments count from 1, so a number equal to the list's size is valid, and 0
                // passes even when there are none.
                Require(cell.instrument <= module.instruments.size(),
                        in + " names instrument " + std::to_string(cell.instrument) +
                            ", which does not exist");
                if (cell.volume != NoVolume) CheckRange(cell.volume, 0, 64, in + "'s volume");
                Require(cell.effect == 0 || (cell.effect >= 'A' && cell.effect <= 'Z'),
                        in + " has an effect that is not a letter A..Z");
            }
        }
    }
}

// Packs the rows so that only cells with content take space. A pattern of 64 empty rows is 66
// bytes: the length field and one zero per row. The largest, with 16 full channels, is 2 + 64 *
// (16 * 6 + 1) = 6210 bytes, well within the 16-bit length.
void WritePattern(const Pattern& pattern, Buffer& out) {
    const std::size_t start = out.Size();
    out.U16(0); // the length, filled in below
    for (const std::vector<Cell>& row : pattern.rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const Cell& cell = row[c];
            // Skipping is possible because each stored cell names its channel. A parameter without
            // an effect does not count as content and is dropped.
            if (cell.Empty()) continue;
            // The channel, 0..15, lies below the lowest flag, 0x20. A cell that is not empty sets
            // at least one flag, so even on channel 0 its byte cannot be mistaken for the zero
            // that ends a row.
            unsigned flags = static_cast<unsigned>(c);
            // Note and instrument share one flag and are stored as a pair: an instrument alone
            // goes out with note 255, a note alone with instrument 0.
            if (cell.note != NoNote || cell.instrument != 0) flags |= HasNote;
            if (cell.volume != NoVolume) flags |= HasVolume;
            if (cell.effect != 0) flags |= HasEffect;
            out.U8(flags);
            if (flags & HasNote) {
                out.U8(cell.note);
                out.U8(cell.instrument);
            }
            if (flags & HasVolume) out.U8(static_cast<unsigned>(cell.volume));
            if (flags & HasEffect) {
                out.U8(static_cast<unsigned>(cell.effect - 'A' + 1));
                out.U8(cell.param);
            }
        }
        out.U8(0); // end of row
    }
    // The length counts its own two bytes.
    out.Put16(start, static_cast<unsigned>(out.Size() - start));
}

void WriteSampleData(const Sample& sample, Buffer& out) {
    for (const std::int16_t value : sample.data) {
        // Unsigned storage: flipping the sign bit maps -32768..32767 onto 0..65535.
        const unsigned biased = static_cast<std::uint16_t>(value) ^ 0x8000u;
        // For 8 bits the low byte is cut off without rounding: -32768 becomes 0, 0 becomes 0x80
        // and 32767 becomes 0xFF.
        if (sample.bits == 16)
            out.U16(biased);
        else
            out.U8(biased >> 8);
    }
}

} // namespace

Pattern::Pattern(int channels)
    : rows(Rows, std::vector<Cell>(static_cast<std::size_t>(channels))) {}

std::vector<std::uint8_t> Write(const Module& module) {
    Validate(module);

    // At least one end mark, and an even count as Scream Tracker keeps it.
    std::vector<std::uint8_t> orders = module.orders;
    // Three orders become four with one mark; four become six with two.
    do orders.push_back(EndOrder);
    while (orders.size() % 2 != 0);

    Buffer out;
    out.Text(module.title, TitleField);
    out.U8(0x1A);
    out.U8(16); // module type: S3M
    out.U16(0);
    out.U16(static_cast<unsigned>(orders.size()));
    out.U16(static_cast<unsigned>(module.instruments.size()));
    out.U16(static_cast<unsigned>(module.patterns.size()));
    out.U16(0); // flags
    out.U16(TrackerVersion);
    out.U16(UnsignedSamples);
    // The fields so far add up to 44 bytes, which puts the signature at SignatureAt (0x2C). Adding
    // or resizing a field above would move it and all the offsets that readers use.
    out.Text("SCRM", 4);
    out.U8(static_cast<unsigned>(module.globalVolume));
    out.U8(static_cast<unsigned>(module.initialSpeed));
    out.U8(static_cast<unsigned>(module.initialTempo));
    // The master volume is at most 127, so the top bit is free for stereo: 48 in stereo is stored
    // as 0xB0.
    out.U8(static_cast<unsigned>(module.masterVolume) | (module.stereo ? 0x80u : 0u));
    out.U8(UltraClick);
    out.U8(PanTableFollows);
    out.Zeros(8);
    out.U16(0); // no custom data

    // Channel settings: each channel on the left (0-7) or right (8-15) bank after its pan,
    // spilling to the other bank when one is full.
    int nextLeft = 0;
    int nextRight = 8;
    for (int c = 0; c < 32; ++c) {
        if (c >= module.channels) {
            out.U8(ChannelUnused);
            continue;
        }
        // With the default panning of 3 and 12, channels 0, 1, 2 and 3 get settings 0, 8, 1 and 9.
        const bool left = PanOf(module, c) < 8;
        // Ten channels all panned left take 0..7 and then 8 and 9. Both banks cannot be full here,
        // because Validate allows no more than 16 channels.
        if ((left && nextLeft < 8) || nextRight == 16)
            out.U8(static_cast<unsigned>(nextLeft++));
        else
            out.U8(static_cast<unsigned>(nextRight++));
    }

    for (const std::uint8_t order : orders) out.U8(order);
    // Four order entries after the 96-byte header, for example, put this table at 0x64.
    const std::size_t instrumentPointers = out.Size();
    out.Zeros(2 * module.instruments.size());
    const std::size_t patternPointers = out.Size();
    out.Zeros(2 * module.patterns.size());
    // The table has 32 entries however many channels are used. A pan of 12 is stored as 0x2C, and
    // unused channels get 0.
    for (int c = 0; c < 32; ++c)
        out.U8(c < module.channels ? PanSet | static_cast<unsigned>(PanOf(module, c)) : 0u);

    // Has one entry per instrument, including those without data, so that the sample loop below
    // can use the same index.
    std::vector<std::size_t> memsegFields;
    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const Sample& sample = module.instruments[i];
        // Needed before Paragraph, which would otherwise round down to a point before the header.
        // Each header is 80 bytes, so consecutive ones follow without padding.
        out.Align();
        out.Put16(instrumentPointers + 2 * i,
                  Paragraph(out, "instrument " + std::to_string(i + 1) + "'s header"));
        out.U8(1); // a sample instrument
        out.Text(sample.filename, FilenameField);
        memsegFields.push_back(out.Size());
        out.Zeros(3); // memseg, filled in with the sample data below
        // Length and loop points are in frames, not bytes, for 16-bit samples too.
        out.U32(static_cast<std::uint32_t>(sample.data.size()));
        out.U32(sample.loop ? sample.loopBegin : 0);
        out.U32(sample.loop ? sample.loopEnd : 0);
        out.U8(static_cast<unsigned>(sample.volume));
        out.U8(0);
        out.U8(0); // not packed
        out.U8((sample.loop ? Looped : 0u) | (sample.bits == 16 ? SixteenBit : 0u));
        out.U32(sample.c4speed);
        out.Zeros(12);
        out.Text(sample.name, NameField);
        out.Text("SCRS", 4);
    }

    for (std::size_t p = 0; p < module.patterns.size(); ++p) {
        out.Align();
        out.Put16(patternPointers + 2 * p, Paragraph(out, "pattern " + std::to_string(p)));
        WritePattern(module.patterns[p], out);
    }

    // Sample data goes last, so its bulk does not push the instrument headers and patterns to
    // higher paragraphs.
    for (std::size_t i = 0; i < module.instruments.size(); ++i) {
        const Sample& sample = module.instruments[i];
        // The memseg and length of such an instrument both stay 0.
        if (sample.data.empty()) continue;
        out.Align();
        // The memseg is a 24-bit paragraph: high byte first, then the low word.
        const unsigned paragraph =
            Paragraph(out, "instrument " + std::to_string(i + 1) + "'s sample data");
        // Paragraph lets nothing above 0xFFFF through, so this byte is 0 and the low word holds
        // the whole address.
        out.Put8(memsegFields[i], paragraph >> 16);
        out.Put16(memsegFields[i] + 1, paragraph & 0xFFFF);
        WriteSampleData(sample, out);
    }
    out.Align();
    return out.Take();
}

} // namespace s3m
