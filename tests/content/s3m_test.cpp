// The S3M writer and the stand-in content, judged by real players: what libxmp (the program's
// player) and OpenMPT read back from the bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <xmp.h>

#include "content/s3m.h"
#include "tests/harness.h"
#include "tests/xmp_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

using testing_support::ExpectSampleAsWritten;
using testing_support::Xmp;
// A constexpr function pointer serves as the short local name. Its auto type can only be deduced
// while the helper is a single function, so giving LoadModule an overload would stop this line
// from compiling.
constexpr auto Load = testing_support::LoadModule;
constexpr auto Info = testing_support::ModuleOf;

// libxmp keeps no cells in the pattern itself: the pattern holds one track number per channel, and
// the track holds the events by row. Tracks may be shared between patterns, so a cell is reached
// through that index and not by arithmetic. The arguments are not checked; pattern, channel and
// row must exist in the module.
const xmp_event& EventAt(const xmp_module& mod, int pattern, int channel, int row) {
    return mod.xxt[mod.xxp[pattern]->index[channel]]->event[row];
}

using testing_support::CommandResult;
using testing_support::Shell;

// Makes a sawtooth that starts at -32768, climbs by step and wraps. With step 7816, frame 8 is
// 62528 - 32768 = 29760 and frame 9 is 70344 % 65536 - 32768 = -27960. The remainder keeps each
// value in the 16-bit range as long as i * step is not negative and fits an int.
std::vector<std::int16_t> Ramp(int frames, int step) {
    std::vector<std::int16_t> data;
    for (int i = 0; i < frames; ++i)
        data.push_back(static_cast<std::int16_t>((i * step) % 65536 - 32768));
    return data;
}

// Derives volume, speed and waveform from the sample size, so that an 8-bit and a 16-bit sample
// differ in each of them and a mix-up between instruments shows: volume 28 against 36, ramp step
// 7816 against 15632.
s3m::Sample MakeSample(const std::string& name, int bits, int frames, bool loop,
                       std::uint32_t begin, std::uint32_t end) {
    s3m::Sample s;
    s.name = name;
    // Eight characters and the extension make at most twelve, which the writer accepts; the
    // refusal test below uses a name of thirteen.
    s.filename = name.substr(0, 8) + ".SMP";
    s.bits = bits;
    s.volume = 20 + bits;
    s.c4speed = bits == 16 ? 16726 : 8363;
    s.data = Ramp(frames, 977 * bits);
    s.loop = loop;
    s.loopBegin = begin;
    s.loopEnd = end;
    return s;
}

// Five channels, three samples of both sizes, three patterns and an order list with a
// separator: every part of the format the writer produces.
s3m::Module RoundTripModule() {
    s3m::Module m;
    m.title = "round trip";
    m.globalVolume = 48;
    m.initialSpeed = 5;
    m.initialTempo = 140;
    m.channels = 5;
    // One position per channel, from 0 to 15. The writer refuses a list whose length differs from
    // the channel count.
    m.panning = {0, 15, 4, 11, 7};
    m.instruments.push_back(MakeSample("lead8", 8, 100, true, 10, 90));
    m.instruments.push_back(MakeSample("bass16", 16, 70, true, 0, 70));
    m.instruments.push_back(MakeSample("shot", 8, 33, false, 0, 0));
    // The channel count must be set before this, because each pattern takes its row width from it.
    for (int i = 0; i < 3; ++i) m.patterns.emplace_back(m.channels);
    // At takes the row first and then the channel; the cell lists note, instrument, volume, effect
    // and parameter.
    m.patterns[0].At(0, 0) = {s3m::Note(4, 0), 1, 40, 'A', 0x06};
    m.patterns[0].At(5, 4) = {s3m::NoteCut, 0, s3m::NoVolume, 0, 0};
    m.patterns[0].At(10, 1) = {s3m::Note(2, 11), 2, s3m::NoVolume, 'J', 0x47};
    // An explicit volume of 0 without a note. It must stay distinct from NoVolume, which the two
    // cells above carry: libxmp reads 0 back as 1 and no volume as 0.
    m.patterns[0].At(63, 3) = {s3m::NoNote, 3, 0, 0, 0};
    m.patterns[1].At(32, 2) = {s3m::Note(7, 11), 3, 64, 'D', 0x0F};
    m.patterns[2].At(63, 0).effect = 'B';
    // Five entries, an odd number, so that the writer has to pad the list. Pattern 1 comes twice,
    // which shows that orders are kept as a sequence and not as a set.
    m.orders = {0, s3m::SeparatorOrder, 1, 2, 1};
    return m;
}

TEST(S3mWriter, LibxmpReadsBackWhatWasWritten) {
    const s3m::Module module = RoundTripModule();
    const Bytes bytes = s3m::Write(module);
    const Xmp context = Load(bytes);
    ASSERT_TRUE(context);
    const xmp_module& mod = Info(context);

    EXPECT_STREQ(mod.name, "round trip");
    EXPECT_EQ(mod.chn, 5);
    EXPECT_EQ(mod.spd, 5);
    EXPECT_EQ(mod.bpm, 140);
    EXPECT_EQ(mod.pat, 3);
    EXPECT_EQ(mod.ins, 3);
    EXPECT_EQ(mod.smp, 3);
    // libxmp ignores the global volume, so read it where players find it.
    EXPECT_EQ(bytes.at(s3m::GlobalVolumeAt), 48);

    // The orders as written, then end marks to an even count.
    const std::vector<int> orders = {0, 0xFE, 1, 2, 1, 0xFF};
    // The length is asserted, not just expected, since the loop indexes both lists by it.
    ASSERT_EQ(mod.len, static_cast<int>(orders.size()));
    for (std::size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(mod.xxo[i], orders[i]) << i;

    // The S3M position has four bits and libxmp's has eight, so 15 reads back as 240.
    for (int c = 0; c < module.channels; ++c)
        EXPECT_EQ(mod.xxc[c].pan, module.panning[c] << 4) << "channel " << c;

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i + 1));
        const s3m::Sample& want = module.instruments[i];
        EXPECT_STREQ(mod.xxi[i].name, want.name.c_str());
        EXPECT_EQ(mod.xxi[i].sub[0].vol, want.volume);
        ExpectSampleAsWritten(mod.xxs[i], want);
        // A fatal assertion inside the helper returns from the helper only. Without this check the
        // loop would go on to the next instrument.
        if (HasFatalFailure()) return;
    }

    // libxmp numbers notes from 1 = C-0, and stores volumes plus one.
    struct Expected {
        // What libxmp should report for a cell, in its own numbering. Note(4, 0) is expected as 13
        // + 4 * 12 = 61, and volume 40 as 41.
        int pattern, channel, row, note, instrument, volume, param;
    };
    // clang-format off
    const Expected cells[] = {
        {0, 0,  0, 13 + 48,      1, 41, 0x06},
        {0, 4,  5, XMP_KEY_OFF,  0,  0, 0},
        {0, 1, 10, 13 + 24 + 11, 2,  0, 0x47},
        {0, 3, 63, 0,            3,  1, 0},
        {1, 2, 32, 13 + 84 + 11, 3, 65, 0x0F},
        {0, 2, 32, 0,            0,  0, 0},
    };
    // clang-format on
    for (const Expected& want : cells) {
        SCOPED_TRACE("pattern " + std::to_string(want.pattern) + " channel " +
                     std::to_string(want.channel) + " row " + std::to_string(want.row));
        const xmp_event& got = EventAt(mod, want.pattern, want.channel, want.row);
        EXPECT_EQ(got.note, want.note);
        EXPECT_EQ(got.ins, want.instrument);
        EXPECT_EQ(got.vol, want.volume);
        // Only the parameter is compared: libxmp translates the effect letter to its own effect
        // number, so the letter is not there to read back.
        EXPECT_EQ(got.fxp, want.param);
    }
}

TEST(S3mWriter, RefusesWhatTheFormatCannotHold) {
    struct Case {
        const char* fault;
        // Makes one change to a module that is otherwise valid. Several changes go just past a
        // limit: instrument 4 where there are 3, loop end 101 on 100 frames, volume 65.
        std::function<void(s3m::Module&)> spoil;
    };
    // clang-format off
    const Case cases[] = {
        {"channel count",  [](s3m::Module& m) { m.channels = 17; }},
        {"64",             [](s3m::Module& m) { m.patterns[1].rows.pop_back(); }},
        {"cells",          [](s3m::Module& m) { m.patterns[2].rows[7].pop_back(); }},
        {"instrument 4",   [](s3m::Module& m) { m.patterns[0].At(1, 1).instrument = 4; }},
        {"note byte",      [](s3m::Module& m) { m.patterns[0].At(1, 1).note = 0x4C; }},
        {"volume",         [](s3m::Module& m) { m.patterns[0].At(1, 1).volume = 65; }},
        {"effect",         [](s3m::Module& m) { m.patterns[0].At(1, 1).effect = 'a'; }},
        {"loop",           [](s3m::Module& m) { m.instruments[0].loopEnd = 101; }},
        {"loop",           [](s3m::Module& m) { m.instruments[1].loopBegin = 70; }},
        {"bits",           [](s3m::Module& m) { m.instruments[2].bits = 12; }},
        {"C-4 speed",      [](s3m::Module& m) { m.instruments[2].c4speed = 70000; }},
        {"file name",      [](s3m::Module& m) { m.instruments[2].filename = "LONGNAME.SMP1"; }},
        {"title",          [](s3m::Module& m) { m.title = std::string(28, 'x'); }},
        {"pattern 3",      [](s3m::Module& m) { m.orders.push_back(3); }},
        {"empty",          [](s3m::Module& m) { m.orders.clear(); }},
        {"names no",       [](s3m::Module& m) { m.orders = {s3m::SeparatorOrder}; }},
        {"order list",     [](s3m::Module& m) { m.orders.assign(254, 0); }},
        {"panning",        [](s3m::Module& m) { m.panning.pop_back(); }},
        {"initial tempo",  [](s3m::Module& m) { m.initialTempo = 32; }},
        {"global volume",  [](s3m::Module& m) { m.globalVolume = 65; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Built anew for each case, so that a refusal can only come from the change made here and
        // not from an earlier one.
        s3m::Module module = RoundTripModule();
        c.spoil(module);
        try {
            s3m::Write(module);
            ADD_FAILURE() << "accepted a module with a bad " << c.fault;
        } catch (const std::invalid_argument& e) {
            // The case's label doubles as the text to look for in the message, so rewording the
            // writer's messages can break this table. An exception of another type is not caught
            // here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
}

TEST(S3mWriter, OpenMptReadsTheModule) {
    // The shell's lookup returns a nonzero status when the player is not on the path; the test is
    // then reported as skipped.
    if (Shell("command -v openmpt123").status != 0) GTEST_SKIP() << "openmpt123 is not installed";
    // Must stay in scope to the end of the test: the relative name round.s3m, both in the write
    // and in the command, resolves inside this directory.
    const testing_support::ScratchDirectory scratch;
    testing_support::WriteBytes("round.s3m", s3m::Write(RoundTripModule()));
    const CommandResult info = Shell("openmpt123 --info round.s3m");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Title......: round trip"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Channels...: 5"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Patterns...: 3"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Samples....: 3"), std::string::npos) << info.output;
}

} // namespace
