// kelvadra-pack render: a module of a disk as the program plays it, held against libxmp playing
// the same module at the same settings on its own, and the WAV and FLAC files read back.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "content/s3m.h"
#include "pack/pack.h"
#include "pack/render.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using pack::Bytes;
using testing_support::ScratchDirectory;
using testing_support::Shell;

// The commands below set this in single quotes, so a build path with blanks in it still reaches
// the shell as one word.
const std::string Pack = KELVADRA_PACK;

// Two voices panned apart on a looped sine, a note on each of the first rows and a change half
// way: 64 rows of 2 ticks at 200 BPM, 1.6 s before it comes round.
Bytes Fixture(int globalVolume, const std::string& signature = "music: the night shift") {
    s3m::Module m;
    m.title = "Tide Pool";
    m.channels = 2;
    m.initialSpeed = 2;
    m.initialTempo = 200;
    // The two positions mirror each other on the 0 to 15 scale. Both channels in the middle would
    // give equal left and right samples, and a mixed-up stereo order would go unseen.
    m.panning = {2, 13};
    s3m::Sample tone;
    tone.name = "sine";
    tone.bits = 16;
    tone.loop = true;
    tone.loopEnd = 64;
    // One full cycle fills the 64 values, with its crest of 24000 at i = 16. The loop from 0 to 64
    // therefore joins the end to the start without a step.
    for (int i = 0; i < 64; ++i)
        tone.data.push_back(
            static_cast<std::int16_t>(std::lround(24000 * std::sin(i * std::numbers::pi / 32))));
    m.instruments.push_back(tone);
    // This instrument carries no sound and no note plays it. It is there for its name, the place
    // where the renderer looks for an artist.
    s3m::Sample signed_;
    signed_.name = signature;
    m.instruments.push_back(signed_);
    m.patterns.emplace_back(m.channels);
    // Instruments count from 1, so both channels play the sine. Row 32 of 64 starts a new note 0.8
    // s in, which keeps the two halves of the pass from sounding alike.
    m.patterns[0].At(0, 0) = {s3m::Note(4, 0), 1, 64, 0, 0};
    m.patterns[0].At(0, 1) = {s3m::Note(4, 7), 1, 48, 0, 0};
    m.patterns[0].At(32, 0) = {s3m::Note(5, 0), 1, 60, 0, 0};
    m.orders = {0};
    Bytes bytes = s3m::Write(m);
    // The level is patched into the finished bytes, so a case can also set a value such as 100,
    // beyond the 64 where the format's scale ends.
    bytes[s3m::GlobalVolumeAt] = static_cast<std::uint8_t>(globalVolume);
    return bytes;
}

// A tick lasts 2.5 / BPM seconds: 2.5 / 200 = 0.0125 s, and 64 rows of 2 ticks make 128 of them,
// 1.6 s. It must follow the speed, tempo and row count set in Fixture.
constexpr double PassSeconds = 64 * 2 * 2.5 / 200;

// A libxmp context is a plain char pointer, so unique_ptr<char> can own it, but it has to go back
// through the library's own call and not through delete.
struct XmpDeleter {
    void operator()(char* context) const { xmp_free_context(context); }
};

// libxmp alone: the first `frames` stereo frames of 16-bit output at `rate`, default mix.
std::vector<std::int16_t> LibxmpAlone(const Bytes& module, int rate, std::size_t frames) {
    std::unique_ptr<char, XmpDeleter> context(xmp_create_context());
    EXPECT_EQ(
        xmp_load_module_from_memory(context.get(), module.data(), static_cast<long>(module.size())),
        0);
    EXPECT_EQ(xmp_start_player(context.get(), rate, 0), 0);
    std::vector<std::int16_t> out(frames * 2);
    // The buffer is filled 2048 values, or 1024 stereo frames, at a time; the last piece is
    // whatever remains.
    for (std::size_t at = 0; at < out.size(); at += 2048) {
        const std::size_t n = std::min<std::size_t>(2048, out.size() - at);
        // The size is in bytes, hence two per value. The closing 0 turns off the loop check, so
        // playing goes on past the song's end; the test of two passes relies on that.
        EXPECT_EQ(xmp_play_buffer(context.get(), out.data() + at, static_cast<int>(n * 2), 0), 0);
    }
    xmp_end_player(context.get());
    return out;
}

// The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
// After a failure the caller still gets whatever samples there are.
std::vector<std::int16_t> Rendered(const Bytes& module, const pack::RenderSettings& settings) {
    pack::Rendered out;
    std::string why;
    EXPECT_TRUE(pack::RenderModule(module, settings, out, why)) << why;
    EXPECT_EQ(out.rate, settings.rate);
    return out.samples;
}

// The bounds are indices into interleaved samples, so both channels count. A range past the end is
// cut short, and an empty one gives 0. Widening to int first lets -32768 become 32768 without
// overflow.
int Peak(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    int peak = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(int{samples[i]}));
    return peak;
}

TEST(Render, IsLibxmpAtTheSameSettingsAtTheSongsOwnLevelUpToWhereItComesRound) {
    struct Case {
        int globalVolume, rate;
        int shift; // the program's output level 64 plays libxmp's mix as it is, 32 at half
    };
    // Of these levels only 32 is expected to change the mix. Both 0 and 100 are held to the same
    // full output as 64.
    const Case cases[] = {{64, 44100, 0}, {32, 22050, 1}, {0, 48000, 0}, {100, 8000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("global volume " + std::to_string(c.globalVolume) + " at " +
                     std::to_string(c.rate) + " Hz");
        const Bytes module = Fixture(c.globalVolume);
        pack::RenderSettings settings;
        settings.rate = c.rate;
        const std::vector<std::int16_t> got = Rendered(module, settings);
        // Each of the 128 ticks is a whole number of frames, each within one of its share.
        const double pass = PassSeconds * c.rate;
        // At 22050 Hz a tick's share is 275.625 frames. Ticks cut to 275 give 35200 frames against
        // 35280, 80 short and inside the 128 allowed.
        ASSERT_NEAR(static_cast<double>(got.size() / 2), pass, 128);
        const std::vector<std::int16_t> alone = LibxmpAlone(module, c.rate, got.size() / 2);
        // The shift rounds down, so -3 at half level must come out as -2, where a division would
        // give -1. ASSERT stops at the first difference instead of reporting thousands.
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], alone[i] >> c.shift) << "sample " << i;
        // Two silent buffers would also match, so the comparison above means something only if the
        // tune is loud enough.
        EXPECT_GT(Peak(got, 0, got.size()), 6000) << "the tune is hardly heard";
        // These are the two channels of frame 1000.
        EXPECT_NE(got[2000], got[2001]) << "left and right are the same";
    }
}

TEST(Render, LoopsComeRoundAgainAndTheFadePlaysOnIntoSilence) {
    const Bytes module = Fixture(64);
    const std::vector<std::int16_t> once = Rendered(module, {});
    const std::vector<std::int16_t> twice = Rendered(module, {2, 0, 44100});
    // Sizes here count samples, two to a frame, so the 128 frames of tick rounding become 256. The
    // second pass need not round exactly as the first did.
    ASSERT_NEAR(static_cast<double>(twice.size()), 2.0 * static_cast<double>(once.size()), 256);
    const std::vector<std::int16_t> alone = LibxmpAlone(module, 44100, twice.size() / 2);
    EXPECT_EQ(twice, alone);

    const std::vector<std::int16_t> faded = Rendered(module, {1, 0.5, 44100});
    // Half a second at 44100 Hz is 22050 frames of two samples, added after the full pass. The
    // fade takes nothing from the pass itself, as the next check confirms.
    ASSERT_EQ(faded.size(), once.size() + 2 * 22050);
    EXPECT_TRUE(std::equal(once.begin(), once.end(), faded.begin()));
    // The fade is the next pass, ever quieter: its last tenth far below its first.
    const std::size_t fadeAt = once.size(), tenth = 2 * 2205;
    // Each tenth is 2205 frames, 50 ms, and ten fill the fade exactly. The next pass changes its
    // note only at 0.8 s, so no new note starts inside the fade after its opening. The 200 of
    // slack below is for two pitches whose crests meet differently in each tenth.
    const int first = Peak(faded, fadeAt, fadeAt + tenth);
    EXPECT_GT(first, 6000);
    for (std::size_t k = 1; k < 10; ++k)
        EXPECT_LE(Peak(faded, fadeAt + k * tenth, fadeAt + (k + 1) * tenth),
                  Peak(faded, fadeAt + (k - 1) * tenth, fadeAt + k * tenth) + 200)
            << "tenth " << k;
    EXPECT_LT(Peak(faded, fadeAt + 9 * tenth, faded.size()), first / 8);
    EXPECT_LE(std::abs(int{faded.back()}), first / 100);
}

TEST(Render, TakesTheTitleAndTheArtistASampleNameSigns) {
    struct Case {
        const char* signature;
        const char* artist;
    };
    // The cases cover both openings, letter case, surplus blanks around the name, a name that
    // signs nothing, and an opening with no name after it.
    const Case cases[] = {{"music: the night shift", "the night shift"},
                          {"By  Ada ", "Ada"},
                          {"bass drum", ""},
                          {"music:", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        pack::Rendered out;
        std::string why;
        ASSERT_TRUE(pack::RenderModule(Fixture(64, c.signature), {}, out, why)) << why;
        EXPECT_EQ(out.title, "Tide Pool");
        EXPECT_EQ(out.artist, c.artist);
    }
}

TEST(Render, RefusesWhatIsNoS3mModule) {
    pack::Rendered out;
    std::string why;
    EXPECT_FALSE(pack::RenderModule(testing_support::ProTrackerTune(), {}, out, why));
    EXPECT_EQ(why, "not an S3M module");
    // The first 0x70 bytes keep the whole 0x60-byte header with its S3M mark. The module so passes
    // the format check and fails only when libxmp loads it.
    Bytes cut = Fixture(64);
    cut.resize(0x70);
    EXPECT_FALSE(pack::RenderModule(cut, {}, out, why));
    EXPECT_NE(why.find("libxmp cannot load it"), std::string::npos) << why;
}

// --- the command, on a disk of its own -----------------------------------------------------------

// A disk whose first song is the fixture; every other entry a byte.
void WriteDisk(const std::string& path, const Bytes& song) {
    std::vector<Bytes> entries(archive::EntryCount26, Bytes{0});
    // The vector counts from 0 and the command from 1, so this is the command's entry 16.
    entries[15] = song;
    testing_support::WriteBytes(path, pack::AppendArchive(pack::MzStub(1, 0), entries));
}

struct Decoded {
    int rate = 0, channels = 0;
    std::vector<std::int16_t> samples;
    std::string title, artist;
};

Decoded Decode(const std::string& path) {
    Decoded d;
    // libsndfile wants the format field zero before opening a file to read, so the struct is
    // cleared.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return d;
    }
    d.rate = info.samplerate;
    d.channels = info.channels;
    d.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_short(file, d.samples.data(), info.frames), info.frames);
    const char* title = sf_get_string(file, SF_STR_TITLE);
    const char* artist = sf_get_string(file, SF_STR_ARTIST);
    // An absent tag comes back as null and is kept as an empty string. The text belongs to the
    // open file, so it is copied before sf_close.
    d.title = title ? title : "";
    d.artist = artist ? artist : "";
    sf_close(file);
    return d;
}

TEST(RenderCommand, WritesWavAndFlacThatDecodeToLibxmpsSamplesWithTheTags) {
    const ScratchDirectory scratch;
    const Bytes song = Fixture(64);
    WriteDisk("disk", song);
    // The upper-case ending checks that the format is chosen whatever the letter case. Both files
    // stay for the checks after the loop.
    for (const char* name : {"song.wav", "song.FLAC"}) {
        SCOPED_TRACE(name);
        const auto run = Shell("'" + Pack + "' render disk 16 " + name + " --rate 32000 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        const Decoded d = Decode(name);
        EXPECT_EQ(d.rate, 32000);
        ASSERT_EQ(d.channels, 2);
        EXPECT_EQ(d.samples, LibxmpAlone(song, 32000, d.samples.size() / 2));
        EXPECT_NEAR(static_cast<double>(d.samples.size() / 2), PassSeconds * 32000, 128);
        EXPECT_EQ(d.title, "Tide Pool");
        EXPECT_EQ(d.artist, "the night shift");
    }
    // The same in another reader's words: one audio stream, the pass's length, the tags.
    const auto probe = Shell("ffprobe -v error -show_entries stream=codec_name,channels:"
                             "format=duration:format_tags=title,artist -of default=nw=1 "
                             "song.FLAC");
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_name=flac\nchannels=2\n"), std::string::npos)
        << probe.output;
    EXPECT_NE(probe.output.find("duration=1.6"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("TAG:title=Tide Pool"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("TAG:artist=the night shift"), std::string::npos) << probe.output;
    // Standard output takes the WAV the file has.
    ASSERT_EQ(Shell("'" + Pack + "' render disk 16 - --rate 32000 > out.wav").status, 0);
    // Only the decoded samples are compared, so the two WAV headers may differ.
    EXPECT_EQ(Decode("out.wav").samples, Decode("song.wav").samples);
}

TEST(RenderCommand, AWrongCommandIsOneLineAndWritesNothing) {
    const ScratchDirectory scratch;
    WriteDisk("disk", Fixture(64));
    WriteDisk("tracker-disk", testing_support::ProTrackerTune());
    struct Case {
        const char* arguments;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {"disk 3 out.wav", 2, "kelvadra-pack: disk: entry 3 (intro picture 2) is not a module"},
        {"disk 27 out.wav", 2, "kelvadra-pack: entry: expected 1 to 26, found 27"},
        {"disk 16 out.mp3", 2,
         "kelvadra-pack: out.mp3: expected a name ending in .wav or .flac, or - for standard "
         "output"},
        {"disk 16 out.wav --loops 0", 2,
         "kelvadra-pack: --loops: expected a whole number from 1 to 16, found 0"},
        {"disk 16 out.wav --fade -1", 2,
         "kelvadra-pack: --fade: expected seconds from 0 to 60, found -1"},
        {"disk 16 out.wav --rate 50000", 2,
         "kelvadra-pack: --rate: expected a whole number from 4000 to 49170, found 50000"},
        // Numbers are decimal, as the man page says: no hexadecimal, blanks, signs or words.
        {"disk 16 out.wav --fade 0x3C", 2,
         "kelvadra-pack: --fade: expected seconds from 0 to 60, found 0x3C"},
        {"disk 16 out.wav --fade inf", 2,
         "kelvadra-pack: --fade: expected seconds from 0 to 60, found inf"},
        {"disk 16 out.wav --fade ' 5'", 2,
         "kelvadra-pack: --fade: expected seconds from 0 to 60, found  5"},
        {"disk 16 out.wav --loops ' 2'", 2,
         "kelvadra-pack: --loops: expected a whole number from 1 to 16, found  2"},
        {"disk 16 out.wav --loops +2", 2,
         "kelvadra-pack: --loops: expected a whole number from 1 to 16, found +2"},
        {"disk 16 out.wav --rate 4.4e4", 2,
         "kelvadra-pack: --rate: expected a whole number from 4000 to 49170, found 4.4e4"},
        {"disk ' 16' out.wav", 2, "kelvadra-pack: entry: expected 1 to 26, found  16"},
        {"disk 16 out.wav --tempo 3", 2,
         "kelvadra-pack: --tempo: no such option of render (--loops, --fade, --rate)"},
        {"disk 16 out.wav --fade", 2, "kelvadra-pack: --fade: a value must follow it"},
        {"tracker-disk 16 out.wav", 2, "kelvadra-pack: tracker-disk: entry 16: not an S3M module"},
        {"missing 16 out.wav", 1, "kelvadra-pack: missing: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = Shell("'" + Pack + "' render " + c.arguments + " 2>&1");
        EXPECT_EQ(run.status, c.status);
        // The expected line is matched as a beginning, since the text after "missing: " is not
        // fixed here. The newline count then makes sure nothing else was printed.
        EXPECT_EQ(run.output.rfind(c.line, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(fs::exists("out.wav"));
    }
    // What is a decimal number in range is taken, however it is written.
    for (const char* fade : {"1e-320", "0.5", ".5", "5.", "2E-1", "007"}) {
        // 1e-320 is below the smallest normal double, so a parser that takes underflow for an
        // error would refuse it; 007 must not be refused for its leading zeros.
        SCOPED_TRACE(fade);
        const auto run = Shell("'" + Pack + "' render disk 16 taken.wav --fade " + fade + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        fs::remove("taken.wav");
    }
    const auto usage = Shell("'" + Pack + "' render disk 16 2>&1");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.output.rfind("usage: kelvadra-pack list DISK", 0), 0u) << usage.output;
    // The full listing also catches what the check for out.wav cannot, such as an out.mp3 or a
    // temporary file left behind.
    EXPECT_EQ(testing_support::FilesIn("."), (std::vector<std::string>{"disk", "tracker-disk"}));
}

} // namespace
