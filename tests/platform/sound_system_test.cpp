// The sound system under the headless backend: modules written with the project's S3M writer,
// played as virtual time passes, and judged against what is known by construction or what libxmp
// renders of the same module on its own.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "content/s3m.h"
#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "tests/harness.h"
#include "tests/on_platform.h"

namespace {

using platform::Ms;
using testing_support::Bytes;
using testing_support::OnPlatform;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;

// One period of a sine in 64 frames, looped: a steady tone that never ends by itself.
s3m::Sample Tone() {
    // Frame i is 20000 * sin(i * pi / 32): 0 at the start, 20000 at frame 16, 0 again at 32. Frame
    // 64 would equal frame 0, so looping over the whole sample has no seam.
    s3m::Sample s;
    s.name = "tone";
    s.filename = "TONE.SMP";
    s.bits = 16;
    s.loop = true;
    s.loopBegin = 0;
    s.loopEnd = 64;
    for (int i = 0; i < 64; ++i)
        s.data.push_back(
            static_cast<std::int16_t>(std::lround(20000 * std::sin(i * std::numbers::pi / 32))));
    return s;
}

// Rows of 50 ms: 3 ticks at 150 BPM.
s3m::Module Tune(int channels, int patterns) {
    // A tick lasts 2.5 / BPM seconds, here 16.67 ms, and three of them make the 50 ms row that the
    // tests' times are counted in. The order list stays empty, so a caller must fill it before the
    // module is written.
    s3m::Module m;
    m.initialSpeed = 3;
    m.initialTempo = 150;
    m.channels = channels;
    m.instruments.push_back(Tone());
    for (int p = 0; p < patterns; ++p) m.patterns.emplace_back(channels);
    return m;
}

// Every pattern is one order entry of 200 ms: a note at its start and a break after row 3.
s3m::Module EntriesOf200Ms(int patterns) {
    // Leaves the order list to the caller as well, who may name patterns more than once or put
    // marks between them.
    s3m::Module m = Tune(1, patterns);
    for (s3m::Pattern& p : m.patterns) {
        // A cell is note, instrument counted from 1, volume, effect letter and the effect's
        // parameter.
        p.At(0, 0) = {s3m::Note(4, 0), 1, 64, 0, 0};
        // The break takes effect once its row has been played, so rows 0 to 3 sound: 4 * 50 = 200
        // ms.
        p.At(3, 0).effect = 'C';
    }
    return m;
}

const s3m::Module& PlainTune() {
    // Built on first use and shared by the tests from then on, hence const.
    static const s3m::Module tune = [] {
        // One pattern of 64 rows lasts 3.2 s, longer than any of the captures made of it, so the
        // comparisons never reach the point where the song repeats.
        s3m::Module m = Tune(2, 1);
        m.patterns[0].At(0, 0) = {s3m::Note(4, 0), 1, 64, 0, 0};
        m.patterns[0].At(0, 1) = {s3m::Note(4, 7), 1, 40, 0, 0};
        m.patterns[0].At(32, 0) = {s3m::Note(5, 0), 1, 50, 0, 0};
        m.orders = {0};
        return m;
    }();
    return tune;
}

platform::HeadlessConfig WithEnvironment(std::vector<std::pair<std::string, std::string>> env) {
    platform::HeadlessConfig config;
    config.environment = std::move(env);
    return config;
}

// Detects, starts, loads and plays the file; false (with a failure) when a step refuses.
bool StartPlaying(const std::string& file, platform::LoadedModule& module) {
    // Resets SoundSettings, so a test that wants its own mix rate or device cannot use this helper
    // and makes the calls itself.
    platform::SetSoundDefaults();
    // The system must be started before the playback, which otherwise answers
    // SoundChannelsNotOpen. All three steps are tried before anything is checked, so one failing
    // run shows the result of each.
    const int started = platform::StartSoundSystem();
    const int loaded = platform::LoadSongModule(file, module);
    const int playing = platform::StartModulePlayback(module);
    EXPECT_EQ(started, platform::SoundOk);
    EXPECT_EQ(loaded, platform::SoundOk);
    EXPECT_EQ(playing, platform::SoundOk);
    // Lets the caller stop its test with ASSERT_TRUE, which a helper that returns a value cannot
    // do for it.
    return started == platform::SoundOk && loaded == platform::SoundOk &&
           playing == platform::SoundOk;
}

// libxmp hands out its context as a plain char pointer, which must go back through
// xmp_free_context and not through delete.
struct XmpContextDeleter {
    void operator()(char* context) const { xmp_free_context(context); }
};

// What libxmp renders of the module on its own, from the start, in the given format.
Bytes RenderDirectly(const Bytes& module, int rate, int flags, std::size_t size) {
    std::unique_ptr<char, XmpContextDeleter> context(xmp_create_context());
    // libxmp gets a copy, so the caller's bytes stay as they are whatever the loader does with its
    // buffer.
    Bytes copy = module;
    EXPECT_EQ(
        xmp_load_module_from_memory(context.get(), copy.data(), static_cast<long>(copy.size())), 0);
    EXPECT_EQ(xmp_start_player(context.get(), rate, flags), 0);
    Bytes out(size);
    // xmp_play_buffer keeps its place between calls, so the pieces join without a gap. For 176400
    // bytes there are 43 pieces of 4096 and a last one of 272.
    for (std::size_t at = 0; at < size; at += 4096) {
        const std::size_t chunk = std::min<std::size_t>(4096, size - at);
        // The final 0 turns off libxmp's check of the loop count, so the song may repeat instead
        // of ending the rendering.
        EXPECT_EQ(xmp_play_buffer(context.get(), out.data() + at, static_cast<int>(chunk), 0), 0);
    }
    // The player has to end before the context is freed, which happens when the function returns.
    xmp_end_player(context.get());
    return out;
}

// Gives one number per sample, with the channels still interleaved. 8-bit samples stay unsigned,
// so their silence is 128 and not 0, and callers subtract that centre themselves.
std::vector<int> Samples(const Bytes& bytes, int bits) {
    std::vector<int> values;
    if (bits == 8) {
        for (const std::uint8_t b : bytes) values.push_back(b);
        return values;
    }
    // A lone byte at the end is left out, as it makes no 16-bit sample.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::int16_t v = 0;
        // memcpy reads the two bytes without any demand on their alignment, in the machine's own
        // byte order.
        std::memcpy(&v, &bytes[i], 2);
        values.push_back(v);
    }
    return values;
}

// --- the module's own figures ------------------------------------------------------------------

TEST(SoundSystem, TakesSongLengthAndGlobalVolumeFromTheHeader) {
    // Declared first so that it outlives the runs: the tests name their files without a directory
    // and rely on this one being current.
    const ScratchDirectory scratch;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> orders;                        // what the writer is given
        std::vector<std::pair<std::size_t, std::uint8_t>> patch; // order bytes changed afterwards
        std::uint8_t globalVolume;
        // The number of entries once the 255 marks at the end are taken off. Separators (254)
        // count: 0, 1, 2, 254 gives 4.
        int songLength;
    };
    // The writer ends the list with 255 marks to an even count.
    // clang-format off
    const Case cases[] = {
        {"three entries, one mark",  {0, 1, 2},    {},         64, 3},
        {"two entries, two marks",   {0, 1},       {},         48, 2},
        {"separator inside",         {0, 254, 1},  {},          0, 3},
        {"separator at the end",     {0, 1, 254},  {},         64, 3},
        {"separator, two marks",     {0, 1, 2, 254}, {},       80, 4},
        {"inner end mark stays",     {0, 1, 2},    {{1, 255}}, 64, 3},
        {"only the trailing marks",  {0, 1, 2, 1, 0}, {{3, 255}}, 64, 5},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s3m::Module module = Tune(1, 3);
        module.orders = c.orders;
        Bytes bytes = s3m::Write(module);
        // The order list begins right after the 0x60 bytes of the S3M header. Changing index 1
        // turns 0, 1, 2 into 0, 255, 2, whose length must remain 3 because an entry still follows
        // the mark.
        for (const auto& [index, value] : c.patch) bytes.at(0x60 + index) = value;
        // Beyond 64 the writer itself would refuse it.
        bytes.at(s3m::GlobalVolumeAt) = c.globalVolume;
        WriteBytes("song.s3m", bytes);
        OnPlatform([&] {
            platform::LoadedModule loaded;
            // No sound system has been started here: loading a module does not depend on one.
            ASSERT_EQ(platform::LoadSongModule("song.s3m", loaded), platform::SoundOk);
            EXPECT_NE(loaded.handle, 0);
            EXPECT_EQ(loaded.SongLength, c.songLength);
            // The header's value comes through unchanged, even the 80 that lies beyond the usual
            // range of 0 to 64.
            EXPECT_EQ(int{loaded.GlobalVolume}, c.globalVolume);
            EXPECT_EQ(platform::ReleaseModule(loaded), platform::SoundOk);
            // A handle of 0 stands for no module, both after a release and after a failed load.
            EXPECT_EQ(loaded.handle, 0);
        });
    }
}

TEST(SoundSystem, ReportsFilesItCannotLoad) {
    const ScratchDirectory scratch;
    std::ofstream("notes.txt") << "not a module, just text\n";
    // A directory can be opened for reading but not read, so it must give the read error and not
    // the open error.
    std::filesystem::create_directory("folder.s3m");
    Bytes cut = s3m::Write(PlainTune());
    cut.at(0x20) = 200; // an order list longer than the file
    // Order entries start at 0x60, so 200 of them would end at byte 296, well past the 128 left.
    // The format's signature lies within those 128 bytes, so the file is still recognised as S3M
    // and reported as corrupt rather than unknown.
    cut.resize(0x80);
    WriteBytes("cut.s3m", cut);
    WriteBytes("empty.s3m", {});
    // A sound module in another format: libxmp accepts it, so the loader has to check the format
    // for itself.
    WriteBytes("tune.mod", testing_support::ProTrackerTune());
    struct Case {
        const char* file;
        int error;
        const char* reason; // as ModuleLoadProblem says it
    };
    const Case cases[] = {
        {"missing.s3m", platform::SoundUnableToOpen, "No such file or directory"},
        {"folder.s3m", platform::SoundUnableToRead, "Is a directory"},
        {"notes.txt", platform::SoundInvalidModule, "not a module format libxmp knows"},
        {"cut.s3m", platform::SoundInvalidModule, "the module is corrupt or cut short"},
        {"empty.s3m", platform::SoundInvalidModule, "the file is empty"},
        {"tune.mod", platform::SoundInvalidModule,
         "not an S3M module (libxmp reads it as Protracker clone M.K.)"},
    };
    OnPlatform([&] {
        for (const Case& c : cases) {
            platform::LoadedModule module;
            EXPECT_EQ(platform::LoadSongModule(c.file, module), c.error) << c.file;
            EXPECT_EQ(module.handle, 0) << c.file;
            // Tells about the latest load, so it is asked before the next case loads its file.
            EXPECT_EQ(platform::ModuleLoadProblem(), c.reason) << c.file;
        }
    });
}

// The read goes through the file layer: a step failed there is the load's error, and the layer's
// status is taken, so that no later file step of the program inherits it. A close that fails
// once every byte is read loses nothing.
TEST(SoundSystem, AFileStepFailingOnTheModuleIsTheLoadsError) {
    const ScratchDirectory scratch;
    WriteBytes("song.s3m", s3m::Write(PlainTune()));
    struct Case {
        // The 1 in each case means the first such step of the run, so the second load below meets
        // no fault.
        platform::FileFault fault;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {{platform::FileStep::Open, 1, EACCES}, platform::SoundUnableToOpen, "Permission denied"},
        {{platform::FileStep::Read, 1, EIO}, platform::SoundUnableToRead, "Input/output error"},
        {{platform::FileStep::Close, 1, EIO}, platform::SoundOk, ""},
    };
    for (const Case& c : cases) {
        platform::HeadlessConfig config;
        config.faults = {c.fault};
        OnPlatform(
            [&] {
                platform::LoadedModule module;
                EXPECT_EQ(platform::LoadSongModule("song.s3m", module), c.error) << c.reason;
                EXPECT_EQ(platform::ModuleLoadProblem(), c.reason);
                // IoResult hands out a pending status. Anything but 0 would mean that the load
                // left its error for an unrelated file step to report.
                EXPECT_EQ(platform::IoResult(), 0) << c.reason << ": the layer's status was taken";
                // A separate module, since in the close case the first one really is loaded and
                // keeps its handle.
                platform::LoadedModule again;
                EXPECT_EQ(platform::LoadSongModule("song.s3m", again), platform::SoundOk)
                    << c.reason << ": the next load reads the file";
            },
            config);
    }
}

// --- the play status -----------------------------------------------------------------------------

TEST(SoundSystem, PositionFollowsTheOrderListAndLoopCountItsReturns) {
    const ScratchDirectory scratch;
    // The target is a position in the order list, not a pattern number, as Bxx has it.
    struct Jump {
        int pattern;
        std::uint8_t to;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> orders;
        std::vector<Jump> jumps;                // a Bxx in the pattern's last row
        // Positions count separators too: with the orders 0, 254, 1 the second pattern is heard at
        // position 2.
        std::vector<std::pair<int, int>> heard; // (position, loop count) in each 200 ms entry
    };
    // clang-format off
    const Case cases[] = {
        {"wrap to the start", {0, 1, 2}, {},
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}},
        {"separator skipped", {0, 254, 1}, {},
         {{0, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}}},
        {"jump back to an earlier entry", {0, 1, 2}, {{2, 1}},
         {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}}},
        {"jump to the same entry", {0, 1, 2}, {{1, 1}},
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Always three patterns, though a case's order list need not name each of them.
        s3m::Module module = EntriesOf200Ms(3);
        module.orders = c.orders;
        // The jump takes the place of the break in row 3, so the entry still lasts 200 ms. With
        // {2, 1} pattern 2 leads back to position 1: positions run 0, 1, 2, 1, 2, 1, and the loop
        // count rises at each step back.
        for (const Jump& jump : c.jumps)
            module.patterns[jump.pattern].At(3, 0) = {s3m::NoNote, 0, s3m::NoVolume, 'B', jump.to};
        WriteBytes("song.s3m", s3m::Write(module));
        OnPlatform([&] {
            platform::LoadedModule loaded;
            ASSERT_TRUE(StartPlaying("song.s3m", loaded));
            for (std::size_t i = 0; i < c.heard.size(); ++i) {
                // Looks in the middle of each entry, at 100, 300, 500 ms and so on, to stay clear
                // of the moment the position changes. The times are absolute, so delays do not add
                // up.
                platform::HostWaitUntil(static_cast<std::int64_t>(200 * i + 100) * Ms);
                const platform::PlayInfo info = platform::QueryPlayerStatus();
                EXPECT_EQ(info.Position, c.heard[i].first) << "entry " << i;
                // Returning to the same entry leaves the position unchanged, so the loop count
                // alone shows that it is played again.
                EXPECT_EQ(info.LoopCount, c.heard[i].second) << "entry " << i;
            }
        });
    }
}

TEST(SoundSystem, LevelIsTheChannelVolumeTimesTheGlobalVolume) {
    const ScratchDirectory scratch;
    s3m::Module module = Tune(4, 1);
    module.globalVolume = 32; // the header's: libxmp plays at full global volume all the same
    s3m::Pattern& p = module.patterns[0];
    p.At(0, 0) = {s3m::Note(4, 0), 1, 64, 0, 0};
    p.At(0, 1) = {s3m::Note(4, 0), 1, 32, 0, 0};
    p.At(0, 2) = {s3m::Note(4, 0), 1, 0, 0, 0};
    // Vxx sets the global volume for the whole module, although it stands in a channel that plays
    // nothing. From row 4 the levels are 64 * 32 / 64 = 32 and 32 * 32 / 64 = 16.
    p.At(4, 3) = {s3m::NoNote, 0, s3m::NoVolume, 'V', 32};
    // The cut silences the first channel for good: when the global volume returns to 64 in row 12,
    // the second channel is back at 32 and the first stays at 0.
    p.At(8, 0) = {s3m::NoteCut, 0, s3m::NoVolume, 0, 0};
    p.At(12, 3) = {s3m::NoNote, 0, s3m::NoVolume, 'V', 64};
    module.orders = {0};
    WriteBytes("song.s3m", s3m::Write(module));
    struct Case {
        int row; // looked at in its middle
        std::array<int, 4> levels;
    };
    const Case cases[] = {
        {2, {64, 32, 0, 0}}, // volumes 64, 32, 0 and a channel never played
        {6, {32, 16, 0, 0}}, // global volume 32
        {10, {0, 16, 0, 0}}, // the first channel cut
        {14, {0, 32, 0, 0}}, // global volume back at 64
    };
    OnPlatform([&] {
        platform::LoadedModule loaded;
        ASSERT_TRUE(StartPlaying("song.s3m", loaded));
        EXPECT_EQ(platform::QueryPlayerStatus().ChannelCount, 4);
        for (const Case& c : cases) {
            // The middle of the row: row 6 is looked at after 50 * 6 + 25 = 325 ms.
            platform::HostWaitUntil((50 * c.row + 25) * Ms);
            const platform::PlayInfo info = platform::QueryPlayerStatus();
            EXPECT_EQ(info.ChannelCount, 4);
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(info.Level[ch], c.levels[ch]) << "row " << c.row << " channel " << ch;
            // Level has room for MaxPlayChannels whatever the module uses, and the entries beyond
            // its channels must read 0.
            for (int ch = 4; ch < platform::MaxPlayChannels; ++ch) EXPECT_EQ(info.Level[ch], 0);
        }
    });
}

TEST(SoundSystem, ChannelCountIsTheModules) {
    const ScratchDirectory scratch;
    for (const int channels : {1, 7, 16}) {
        s3m::Module module = Tune(channels, 1);
        module.orders = {0};
        // The note goes into the last channel, so a count or an index that is off by one shows in
        // the level as well.
        module.patterns[0].At(0, channels - 1) = {s3m::Note(4, 0), 1, 64, 0, 0};
        WriteBytes("song.s3m", s3m::Write(module));
        OnPlatform([&] {
            platform::LoadedModule loaded;
            ASSERT_TRUE(StartPlaying("song.s3m", loaded));
            platform::HostWaitUntil(100 * Ms);
            const platform::PlayInfo info = platform::QueryPlayerStatus();
            EXPECT_EQ(info.ChannelCount, channels);
            EXPECT_EQ(info.Level[channels - 1], 64) << channels;
        });
    }
}

// --- detection and the output mode ---------------------------------------------------------------

TEST(SoundSystem, DetectsTheCardTheEnvironmentDescribes) {
    // A setting that cannot be used is dropped whole. "A240 I77 D3 T1" gives the default port
    // 0x220, IRQ 5 and DMA 1, and its valid port is not kept. A usable ULTRASND wins over BLASTER,
    // and without host audio neither counts.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        bool audio;
        // An index into SoundDevices: 0 is the UltraSound, 3 the Sound Blaster and 4 No Sound.
        int device;
        // Ports are hexadecimal in both variables. "260,5,6,11,12" gives port 0x260, DMA 5 from
        // the second field and IRQ 11 from the fourth.
        std::uint16_t port;
        // The card type is not BLASTER's T number: T2 and T4 both give 4, and T6 gives 5.
        int irq, dma, cardType;
        std::uint16_t mask;
        int bits, channels; // after the start, in the device's own best mode
    };
    // The masks go with the modes expected after the start: 5 with 8-bit mono, 7 with 8-bit
    // stereo, 11 and 15 with 16-bit stereo.
    constexpr std::uint16_t Sb16 = 15, SbPro = 7, SbEarly = 5, Gus = 11;
    // clang-format off
    const Case cases[] = {
        {"no BLASTER: a Sound Blaster 16", {}, true, 3, 0x220, 5, 1, 5, Sb16, 16, 2},
        {"T1", {{"BLASTER", "A220 I7 D1 T1"}}, true, 3, 0x220, 7, 1, 1, SbEarly, 8, 1},
        {"T3", {{"BLASTER", "A240 I5 D3 T3"}}, true, 3, 0x240, 5, 3, 3, SbEarly, 8, 1},
        {"T2", {{"BLASTER", "A220 I5 D1 T2"}}, true, 3, 0x220, 5, 1, 4, SbPro, 8, 2},
        {"T4 with more fields", {{"BLASTER", "A230 I10 D3 H5 P330 T4"}}, true,
         3, 0x230, 10, 3, 4, SbPro, 8, 2},
        {"T6 in another order", {{"BLASTER", "T6  h5 d1 P330 i11 a260 M220"}}, true,
         3, 0x260, 11, 1, 5, Sb16, 16, 2},
        {"BLASTER without T", {{"BLASTER", "A240 I7 D3"}}, true, 3, 0x220, 5, 1, 5, Sb16, 16, 2},
        {"BLASTER port not hex", {{"BLASTER", "A2G0 I7 D3 T1"}}, true,
         3, 0x220, 5, 1, 5, Sb16, 16, 2},
        {"BLASTER unknown type", {{"BLASTER", "A240 I7 D3 T9"}}, true,
         3, 0x220, 5, 1, 5, Sb16, 16, 2},
        {"BLASTER IRQ out of range", {{"BLASTER", "A240 I77 D3 T1"}}, true,
         3, 0x220, 5, 1, 5, Sb16, 16, 2},
        {"ULTRASND", {{"ULTRASND", "240,1,1,7,7"}}, true, 0, 0x240, 7, 1, 1, Gus, 16, 2},
        {"ULTRASND before BLASTER", {{"BLASTER", "A220 I7 D1 T1"}, {"ULTRASND", "260,5,6,11,12"}},
         true, 0, 0x260, 11, 5, 1, Gus, 16, 2},
        {"ULTRASND short", {{"ULTRASND", "240,1,1,7"}}, true, 3, 0x220, 5, 1, 5, Sb16, 16, 2},
        {"ULTRASND not numbers", {{"ULTRASND", "240,1,x,7,7"}}, true,
         3, 0x220, 5, 1, 5, Sb16, 16, 2},
        {"no host audio", {{"ULTRASND", "240,1,1,7,7"}, {"BLASTER", "A220 I7 D1 T1"}}, false,
         4, 0, 0, 0, 1, 0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HeadlessConfig config = WithEnvironment(c.environment);
        config.audioAvailable = c.audio;
        const auto body = [&] {
            platform::SetSoundDefaults();
            EXPECT_EQ(platform::CurrentDevice(), -1);
            ASSERT_EQ(platform::DetectSoundCard(), platform::SoundOk);
            EXPECT_EQ(platform::SoundSettings.DeviceNumber, c.device);
            EXPECT_EQ(platform::CurrentDevice(), c.device);
            // A reference into the shared table, so the checks after the start see what the start
            // did to the record.
            const platform::SoundDevice& record = platform::SoundDevices.at(c.device);
            EXPECT_EQ(record.Port, c.port);
            EXPECT_EQ(record.Irq, c.irq);
            EXPECT_EQ(record.Dma, c.dma);
            EXPECT_EQ(record.CardType, c.cardType);
            EXPECT_EQ(record.ModeMask, c.mask);
            // No Sound starts successfully too; it merely has no output format, so its rate, bits
            // and channels are 0.
            ASSERT_EQ(platform::StartSoundSystem(), platform::SoundOk);
            // Choosing one mode for the output must not narrow the mask of modes the card has.
            EXPECT_EQ(record.ModeMask, c.mask);
            const platform::OutputFormat format = platform::ActiveOutputFormat();
            EXPECT_EQ(format.rate, c.audio ? 44100 : 0);
            EXPECT_EQ(format.bits, c.bits);
            EXPECT_EQ(format.channels, c.channels);
            EXPECT_EQ(platform::ShutSoundSystem(), platform::SoundOk);
            // A rate of 0 is how a closed output shows itself.
            EXPECT_EQ(platform::ActiveOutputFormat().rate, 0);
        };
        OnPlatform(body, config);
    }
}

TEST(SoundSystem, StartsADeviceChosenByHand) {
    struct Case {
        const char* name;
        // A card type of -1 leaves the type open, and an output mode of 0 asks for the best the
        // card has. Width and channels are settled separately: the UltraSound asked for 8-bit mono
        // gives 16-bit mono.
        int device, cardType, outputMode;
        bool audio;
        int result;
        // The mask the record holds after the attempt. When the output does not open it is already
        // narrowed to 5, while a card type that does not exist leaves the table's 15.
        std::uint16_t mask;
        int bits, channels;
    };
    using platform::Mode16Bit, platform::Mode8Bit, platform::ModeMono, platform::ModeStereo;
    // clang-format off
    const Case cases[] = {
        {"Pro Audio Spectrum",       1,  1, 0, true, platform::SoundOk, 7, 8, 2},
        {"Pro Audio Spectrum plus",  1,  2, 0, true, platform::SoundOk, 7, 8, 2},
        {"Pro Audio Spectrum 16",    1,  3, 0, true, platform::SoundOk, 15, 16, 2},
        {"Windows Sound System",     2, -1, 0, true, platform::SoundOk, 15, 16, 2},
        {"Sound Blaster 1.5",        3,  2, 0, true, platform::SoundOk, 5, 8, 1},
        {"SB16 asked for 8-bit mono", 3, 5, Mode8Bit | ModeMono, true, platform::SoundOk, 15, 8, 1},
        {"SB 2.0 asked for 16-bit stereo", 3, 3, Mode16Bit | ModeStereo, true,
         platform::SoundOk, 5, 8, 1},
        {"UltraSound asked for 8-bit mono", 0, -1, Mode8Bit | ModeMono, true,
         platform::SoundOk, 11, 16, 1},
        {"No Sound",                 4, -1, 0, true, platform::SoundOk, 0, 0, 0},
        {"output does not open",     3, -1, 0, false, platform::SoundHardwareFailure, 5, 0, 0},
        {"no such device",           7, -1, 0, true, platform::SoundInvalidArguments, 0, 0, 0},
        {"no such card type",        3,  6, 0, true, platform::SoundInvalidArguments, 15, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HeadlessConfig config;
        config.audioAvailable = c.audio;
        const auto body = [&] {
            // Must come before the settings below, which it would overwrite.
            platform::SetSoundDefaults();
            platform::SoundSettings.DeviceNumber = static_cast<std::int16_t>(c.device);
            platform::SoundSettings.CardType = static_cast<std::int16_t>(c.cardType);
            platform::SoundSettings.OutputMode = static_cast<std::int16_t>(c.outputMode);
            // Not among the ports the table lists for a Sound Blaster: a port given by hand is
            // taken as it is.
            platform::SoundSettings.Port = 0x388;
            ASSERT_EQ(platform::StartSoundSystem(), c.result);
            const platform::OutputFormat format = platform::ActiveOutputFormat();
            EXPECT_EQ(format.bits, c.bits);
            EXPECT_EQ(format.channels, c.channels);
            // Device 7 has no record, and at() would throw for it.
            if (c.device >= platform::SoundDeviceCount) return;
            const platform::SoundDevice& record = platform::SoundDevices.at(c.device);
            EXPECT_EQ(record.ModeMask, c.mask);
            // A start that failed promises nothing about the current device or the port, so the
            // mask is the last thing checked.
            if (c.result != platform::SoundOk) return;
            EXPECT_EQ(platform::CurrentDevice(), c.device);
            EXPECT_EQ(record.Port, 0x388);
            if (c.cardType != -1) {
                EXPECT_EQ(record.CardType, c.cardType);
            }
        };
        OnPlatform(body, config);
    }
}

TEST(SoundSystem, KeepsItsDefaultTable) {
    OnPlatform([] {
        // Other tests write ports and masks into the same table, so the figures below hold only if
        // it has its defaults again.
        platform::SetSoundDefaults();
        const platform::SoundSettingsRecord& s = platform::SoundSettings;
        EXPECT_EQ(s.DeviceNumber, -1);
        // -1 in this and the next four settings means not chosen. The mix rate alone begins with a
        // real value.
        EXPECT_EQ(s.Port, -1);
        EXPECT_EQ(s.Irq, -1);
        EXPECT_EQ(s.Dma, -1);
        EXPECT_EQ(s.CardType, -1);
        EXPECT_EQ(s.MixRate, 44100);
        EXPECT_EQ(s.OutputMode, 0);
        struct Row {
            const char* name;
            std::size_t cards;
            std::vector<std::uint16_t> ports;
            std::uint16_t mask;
        };
        const std::vector<std::uint16_t> sixPorts = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
        const Row rows[] = {
            {"Gravis UltraSound", 1, sixPorts, 11},
            {"Pro Audio Spectrum", 3, {0x388, 0x384, 0x38C, 0x288}, 15},
            {"Windows Sound System", 1, {0x530, 0x604, 0xE80, 0xF40}, 15},
            {"Sound Blaster", 5, sixPorts, 15},
            {"No Sound", 1, {}, 0},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const platform::SoundDevice& d = platform::SoundDevices[i];
            EXPECT_EQ(d.name, rows[i].name);
            EXPECT_EQ(d.CardNames.size(), rows[i].cards);
            // The counts are stored beside the lists they belong to, and the two have to agree.
            EXPECT_EQ(d.CardTypeCount, rows[i].cards);
            EXPECT_EQ(d.Ports, rows[i].ports);
            EXPECT_EQ(d.PortCount, rows[i].ports.size());
            EXPECT_EQ(d.ModeMask, rows[i].mask);
        }
        // Card types count from 1 and the names from 0, so type 5, which BLASTER's T6 selects, is
        // entry 4.
        EXPECT_EQ(platform::SoundDevices[3].CardNames[4], "Sound Blaster 16 (DSP v4.00+)");
    });
}

// --- the mix -------------------------------------------------------------------------------------

// At the full level the output is libxmp's own rendering, in the card's format; at half level
// every sample is halved (around 128 for unsigned 8-bit).
TEST(SoundSystem, MixesInTheCardsFormatAtTheOutputLevel) {
    const ScratchDirectory scratch;
    const Bytes song = s3m::Write(PlainTune());
    WriteBytes("song.s3m", song);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::uint16_t mixRate;
        int bits, channels;
    };
    const Case cases[] = {
        {"Sound Blaster 16", {}, 44100, 16, 2},
        {"Sound Blaster 1.0", {{"BLASTER", "A220 I7 D1 T1"}}, 22050, 8, 1},
        {"Sound Blaster Pro", {{"BLASTER", "A220 I5 D1 T4"}}, 22050, 8, 2},
        {"UltraSound", {{"ULTRASND", "240,1,1,7,7"}}, 32000, 16, 2},
    };
    for (const Case& c : cases) {
        for (const int level : {64, 32}) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            platform::HeadlessConfig config = WithEnvironment(c.environment);
            config.captureAudio = true;
            const auto body = [&] {
                platform::SetSoundDefaults();
                // Set after the defaults, which would overwrite it, and before the start, which
                // opens the output at this rate.
                platform::SoundSettings.MixRate = c.mixRate;
                ASSERT_EQ(platform::StartSoundSystem(), platform::SoundOk);
                // Set before the playback with no time passing, so the very first sample has to be
                // at this level. A change in the middle of the music is ramped and would not match
                // the exact comparison below.
                platform::SetOutputVolume(static_cast<std::uint8_t>(level));
                platform::LoadedModule loaded;
                ASSERT_EQ(platform::LoadSongModule("song.s3m", loaded), platform::SoundOk);
                ASSERT_EQ(platform::StartModulePlayback(loaded), platform::SoundOk);
                platform::HostWaitUntil(1000 * Ms);
            };
            OnPlatform(body, config);
            const Bytes& captured = platform::CapturedAudio();
            // One second of audio in bytes: 44100 * 16 / 8 * 2 = 176400 for the Sound Blaster 16,
            // 22050 * 8 / 8 * 1 = 22050 for the 1.0.
            ASSERT_EQ(captured.size(), std::size_t{c.mixRate} * c.bits / 8 * c.channels);
            // libxmp renders signed 16-bit stereo unless told otherwise, so only departures from
            // that need a flag.
            int flags = c.channels == 1 ? XMP_FORMAT_MONO : 0;
            if (c.bits == 8) flags |= XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED;
            const std::vector<int> direct =
                Samples(RenderDirectly(song, c.mixRate, flags, captured.size()), c.bits);
            const std::vector<int> got = Samples(captured, c.bits);
            const int centre = c.bits == 8 ? 128 : 0;
            int loudest = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                // The shift rounds down where a division would round towards zero: -3 becomes -2,
                // not -1. In 8 bits a sample of 100 becomes 128 + (-28 >> 1) = 114.
                const int want = level == 64 ? direct[i] : centre + ((direct[i] - centre) >> 1);
                ASSERT_EQ(got[i], want) << "sample " << i;
                // Measured so that two silent renderings, which would match as well, cannot pass
                // the test.
                loudest = std::max(loudest, std::abs(direct[i] - centre));
            }
            EXPECT_GT(loudest, c.bits == 8 ? 30 : 8000) << "the tune is hardly heard";
        }
    }
}

// Taken a piece at a time, the capture is the same audio, without a gap or a repeat.
TEST(SoundSystem, CapturedAudioTakenInPiecesIsTheWholeMix) {
    const ScratchDirectory scratch;
    const Bytes song = s3m::Write(PlainTune());
    WriteBytes("song.s3m", song);
    platform::HeadlessConfig config;
    config.captureAudio = true;
    // Lives outside the body so that the pieces can be compared after the run.
    Bytes taken;
    const auto body = [&] {
        platform::LoadedModule loaded;
        ASSERT_TRUE(StartPlaying("song.s3m", loaded));
        // 333 ms are 14685.3 frames, not a whole number, so a rounding slip between two pieces
        // would lose or repeat a frame. The second piece covers a single millisecond.
        for (const std::int64_t at : {333, 334, 1000}) {
            platform::HostWaitUntil(at * Ms);
            const Bytes piece = platform::TakeCapturedAudio();
            taken.insert(taken.end(), piece.begin(), piece.end());
        }
        // Taking removes what it returns, so nothing is left after the last piece.
        EXPECT_TRUE(platform::CapturedAudio().empty());
    };
    OnPlatform(body, config);
    ASSERT_EQ(taken.size(), std::size_t{44100} * 4);
    EXPECT_EQ(taken, RenderDirectly(song, 44100, 0, taken.size()));
}

// The 8-bit unsigned mono mix is the 16-bit mono mix's high byte around 128: really the same
// music in a Sound Blaster 1.0's format, not merely bytes of the right count.
TEST(SoundSystem, EightBitMixIsTheSixteenBitMixCoarsened) {
    const ScratchDirectory scratch;
    const Bytes song = s3m::Write(PlainTune());
    WriteBytes("song.s3m", song);
    platform::HeadlessConfig config = WithEnvironment({{"BLASTER", "A220 I7 D1 T1"}});
    config.captureAudio = true;
    const auto body = [&] {
        platform::LoadedModule loaded;
        ASSERT_TRUE(StartPlaying("song.s3m", loaded));
        const platform::OutputFormat format = platform::ActiveOutputFormat();
        EXPECT_EQ(format.bits, 8);
        EXPECT_EQ(format.channels, 1);
        platform::HostWaitUntil(500 * Ms);
    };
    OnPlatform(body, config);
    const Bytes& captured = platform::CapturedAudio();
    // Half a second of 8-bit mono: one byte per frame, 22050 in all.
    ASSERT_EQ(captured.size(), 44100u / 2);
    // Twice the bytes for the same number of frames, so index i means the same moment in both.
    const std::vector<int> wide =
        Samples(RenderDirectly(song, 44100, XMP_FORMAT_MONO, captured.size() * 2), 16);
    // A 16-bit sample of 5000 has the high byte 19, so 147 is expected. One step either way is
    // allowed for rounding.
    for (std::size_t i = 0; i < captured.size(); ++i)
        ASSERT_LE(std::abs(captured[i] - 128 - (wide[i] >> 8)), 1) << "sample " << i;
}

// A change of level ramps over a few milliseconds instead of stepping the waveform.
TEST(SoundSystem, OutputLevelChangesWithoutAClick) {
    const ScratchDirectory scratch;
    WriteBytes("song.s3m", s3m::Write(PlainTune()));
    for (const int bits : {16, 8}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        platform::HeadlessConfig config;
        // This card is 8-bit but stereo, so both runs have two channels and share the index
        // arithmetic below.
        if (bits == 8) config.environment = {{"BLASTER", "A220 I5 D1 T4"}};
        config.captureAudio = true;
        const auto body = [&] {
            platform::LoadedModule loaded;
            ASSERT_TRUE(StartPlaying("song.s3m", loaded));
            platform::HostWaitUntil(500 * Ms);
            platform::SetOutputVolume(0);
            platform::HostWaitUntil(600 * Ms);
        };
        OnPlatform(body, config);
        const std::vector<int> samples = Samples(platform::CapturedAudio(), bits);
        const int centre = bits == 8 ? 128 : 0;
        // 500 ms are 22050 frames, so the first sample after the change has index 44100.
        const std::size_t change = 44100 / 2 * 2; // frames before the change, two channels
        ASSERT_EQ(samples.size(), 44100u * 6 / 10 * 2);
        int loudest = 0;
        // Takes the peak of the last 4410 samples, 50 ms, before the change. Both the largest step
        // and the check that the tune is audible are measured by it.
        for (std::size_t i = change - 4410; i < change; ++i)
            loudest = std::max(loudest, std::abs(samples[i] - centre));
        ASSERT_GT(loudest, bits == 8 ? 30 : 8000);
        int largestStep = 0;
        // Ends up as the start of the last unbroken silence. Any sample that is heard resets it to
        // the size, so a waveform merely crossing the centre during the ramp does not count.
        std::size_t silentFrom = samples.size();
        for (std::size_t i = change - 4410; i + 2 < samples.size(); ++i) {
            // Two samples on is the next frame of the same channel; neighbouring samples belong to
            // different channels, and their difference says nothing about a click.
            largestStep = std::max(largestStep, std::abs(samples[i + 2] - samples[i]));
            const bool silent = samples[i] == centre && samples[i + 1] == centre;
            if (!silent)
                silentFrom = samples.size();
            else if (silentFrom == samples.size())
                silentFrom = i;
        }
        EXPECT_LE(largestStep, loudest / 10) << "the change stepped the waveform";
        // The first sample after the change must still be heard: together with the step limit this
        // shows a ramp, not a cut that happened to fall on a quiet point.
        EXPECT_NE(samples[change], centre) << "the level fell at once";
        // Silent within 6 ms of frames (the ramp takes 5), and silent from then on.
        EXPECT_LE(silentFrom, change + 2 * 44100 * 6 / 1000);
    }
}

// --- setting up and taking down ------------------------------------------------------------------

TEST(SoundSystem, TakesItselfDownSafelyAtAnyTime) {
    const ScratchDirectory scratch;
    WriteBytes("song.s3m", s3m::Write(PlainTune()));
    platform::HeadlessConfig config;
    config.captureAudio = true;
    const auto body = [] {
        platform::SetSoundDefaults();
        // Shutting down what was never started is no error, and neither is doing it twice.
        EXPECT_EQ(platform::ShutSoundSystem(), platform::SoundOk);
        EXPECT_EQ(platform::ShutSoundSystem(), platform::SoundOk);

        platform::LoadedModule module;
        ASSERT_EQ(platform::LoadSongModule("song.s3m", module), platform::SoundOk);
        // A loaded module can be played only while the output is open. The refusal leaves it
        // usable, for the same module plays after the start.
        EXPECT_EQ(platform::StartModulePlayback(module), platform::SoundChannelsNotOpen);
        ASSERT_EQ(platform::StartSoundSystem(), platform::SoundOk);
        ASSERT_EQ(platform::StartModulePlayback(module), platform::SoundOk);
        platform::HostWaitUntil(100 * Ms);
        EXPECT_EQ(platform::StopModulePlayback(module), platform::SoundOk);
        EXPECT_EQ(platform::StopModulePlayback(module), platform::SoundOk);
        // The output is still open here, so these 100 ms are captured as silence.
        platform::HostWaitUntil(200 * Ms);
        EXPECT_EQ(platform::ShutSoundSystem(), platform::SoundOk);
        EXPECT_EQ(platform::ShutSoundSystem(), platform::SoundOk);
        // The module outlives the sound system: it can still be stopped and released after the
        // shutdown, and a second release of it does nothing.
        EXPECT_EQ(platform::StopModulePlayback(module), platform::SoundOk);
        EXPECT_EQ(platform::ReleaseModule(module), platform::SoundOk);
        EXPECT_EQ(platform::ReleaseModule(module), platform::SoundOk);
        EXPECT_EQ(platform::ActiveOutputFormat().bits, 0);
        // Audio stops being rendered once the output is closed.
        const std::size_t before = platform::CapturedAudio().size();
        // Virtual time goes on with the output closed, so a mixer still at work would make the
        // capture grow.
        platform::HostWaitUntil(300 * Ms);
        EXPECT_EQ(platform::CapturedAudio().size(), before);
    };
    OnPlatform(body, config);
    // Stopped at 100 ms: silence after it.
    const std::vector<int> samples = Samples(platform::CapturedAudio(), 16);
    // 200 ms of stereo, 17640 samples: the output was open from the start until the shutdown at
    // 200 ms.
    ASSERT_EQ(samples.size(), 44100u / 5 * 2);
    // 8820 samples are the first 100 ms. They must not all be zero, or the silence checked next
    // would prove nothing.
    EXPECT_NE(std::count(samples.begin(), samples.begin() + 8820, 0), 8820);
    // Each sample from the stop onwards has to be zero, so stopping takes effect at once and
    // leaves no tail.
    EXPECT_EQ(std::count(samples.begin() + 8820, samples.end(), 0), 8820);
}

} // namespace
