// kelvadra-pack video, run as a user would, and its files decoded with libavformat: the length,
// frames at chosen instants against the headless screens of the same instants, the audio
// against the program's own; a wrong command; SIGINT part way.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pack/recording.h"
#include "pack/tour.h"
#include "tests/harness.h"
#include "tests/pack/tour_replay.h"

namespace {

namespace fs = std::filesystem;
using platform::Ms;
using testing_support::Shell;

// Both paths come from the build as macros. They are put in single quotes in the shell commands
// below, so a path with spaces stays one argument.
const std::string Pack = KELVADRA_PACK;
const std::string Disk = KELVADRA_DISK;

// What a player gets out of the file: the video stream's codec, frame count and length, the
// frames asked for as 0xAARRGGBB, the audio at 44100 Hz 16-bit stereo.
struct Decoded {
    // Short libavcodec names such as h264 or opus, compared as text by the tests.
    std::string videoCodec, audioCodec;
    std::int64_t frames = 0;
    double seconds = 0; // the video stream's length
    // Keyed by frame number in decoding output order, counted from 0. Frames not asked for are
    // counted but not stored.
    std::map<std::int64_t, std::vector<std::uint32_t>> kept;
    // Interleaved left and right, so the number of sample frames is half the size.
    std::vector<std::int16_t> audio;
};

// Opens the file, picks its best video and audio streams, decodes the packets in file order, then
// drains both decoders and works out the length. `keep` lists the frame numbers whose pixels are
// wanted. A file that cannot be opened, or lacks one of the streams, records a failure and returns
// what is still an empty result, so callers need no check of their own before reading it.
Decoded Decode(const std::string& path, int width, int height,
               const std::vector<std::int64_t>& keep) {
    Decoded d;
    // The decoders' notes on the codecs' own padding are no failures.
    av_log_set_level(AV_LOG_ERROR);
    // Must start null: libavformat then allocates the context itself, and frees it again if the
    // open fails, so that path has nothing to close.
    AVFormatContext* file = nullptr;
    if (avformat_open_input(&file, path.c_str(), nullptr, nullptr) != 0) {
        ADD_FAILURE() << path << ": libavformat cannot open it";
        return d;
    }
    EXPECT_GE(avformat_find_stream_info(file, nullptr), 0);
    const int v = av_find_best_stream(file, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(file, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v < 0 || a < 0) {
        ADD_FAILURE() << path << ": no video or no audio stream";
        // From here on the input is open, so an early return has to close it.
        avformat_close_input(&file);
        return d;
    }
    // Slot 0 is video and slot 1 audio. The same numbers are used by `take`, by the packet loop
    // and by the draining loop.
    AVCodecContext* codecs[2] = {};
    for (const int s : {v, a}) {
        const AVCodecParameters* p = file->streams[s]->codecpar;
        AVCodecContext*& c = codecs[s == v ? 0 : 1];
        c = avcodec_alloc_context3(avcodec_find_decoder(p->codec_id));
        avcodec_parameters_to_context(c, p);
        EXPECT_EQ(avcodec_open2(c, avcodec_find_decoder(p->codec_id), nullptr), 0);
        (s == v ? d.videoCodec : d.audioCodec) = avcodec_get_name(p->codec_id);
    }
    // The scaler and the pixel buffers below are sized from the caller's width and height, so the
    // stream has to agree with them.
    EXPECT_EQ(codecs[0]->width, width);
    EXPECT_EQ(codecs[0]->height, height);
    // Source and target sizes are equal, so this converts colour without scaling. BGRA is the byte
    // order in memory; read as a little-endian 32-bit word it is 0xAARRGGBB, the form in which the
    // expected pictures are compared.
    SwsContext* rgb = sws_getContext(width, height, codecs[0]->pix_fmt, width, height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    SwrContext* pcm = nullptr;
    // Brings both codecs to one form. Opus decodes at 48000 Hz and AAC decoders commonly give
    // planar floats, while the program's own audio is compared as 44100 Hz interleaved 16-bit.
    swr_alloc_set_opts2(&pcm, &stereo, AV_SAMPLE_FMT_S16, 44100, &codecs[1]->ch_layout,
                        codecs[1]->sample_fmt, codecs[1]->sample_rate, 0, nullptr);
    swr_init(pcm);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t lastPts = 0;
    // Takes out whatever the decoder has ready. One packet may yield no frame, one or several, so
    // this loops until the decoder asks for more input or reports its end.
    const auto take = [&](int which) {
        while (avcodec_receive_frame(codecs[which], frame) == 0) {
            if (which == 0) {
                // The counter is raised at the end of this branch, so here it is still the number
                // of the frame in hand.
                if (std::find(keep.begin(), keep.end(), d.frames) != keep.end()) {
                    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
                    auto* to = reinterpret_cast<std::uint8_t*>(pixels.data());
                    // Bytes in a row, four to a pixel: 1280 for a width of 320.
                    const int pitch = width * 4;
                    sws_scale(rgb, frame->data, frame->linesize, 0, height, &to, &pitch);
                    d.kept[d.frames] = std::move(pixels);
                }
                // A frame's end is its timestamp plus its duration. Leaving out the duration would
                // make the video one frame too short, 0.1 s at 10 frames a second.
                lastPts = std::max(lastPts, frame->best_effort_timestamp + frame->pkt_duration);
                ++d.frames;
            } else {
                // An upper bound that includes samples the resampler still holds from earlier
                // calls. It counts per channel, hence twice as many values for stereo.
                const int room = swr_get_out_samples(pcm, frame->nb_samples);
                std::vector<std::int16_t> out(static_cast<std::size_t>(2 * room));
                auto* to = reinterpret_cast<std::uint8_t*>(out.data());
                const int got = swr_convert(pcm, &to, room,
                                            const_cast<const std::uint8_t**>(frame->extended_data),
                                            frame->nb_samples);
                // The return value is also per channel, and negative on an error; the clamp then
                // appends nothing instead of forming a range that runs backwards.
                d.audio.insert(d.audio.end(), out.begin(), out.begin() + 2 * std::max(got, 0));
            }
        }
    };
    while (av_read_frame(file, packet) >= 0) {
        // Packets of other streams get -1 and are not decoded, but they are still unreferenced
        // below, as the packet is reused for the next read.
        const int which = packet->stream_index == v ? 0 : packet->stream_index == a ? 1 : -1;
        if (which >= 0 && avcodec_send_packet(codecs[which], packet) == 0) take(which);
        av_packet_unref(packet);
    }
    for (const int which : {0, 1}) {
        // A null packet tells the decoder that the input is over, and it hands out the frames it
        // was holding back for reordering or delay. Without this the frame count would fall short.
        avcodec_send_packet(codecs[which], nullptr);
        take(which);
    }
    // Timestamps are in the stream's own time base; multiplying by it gives seconds.
    d.seconds = static_cast<double>(lastPts) * av_q2d(file->streams[v]->time_base);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&pcm);
    sws_freeContext(rgb);
    for (AVCodecContext*& c : codecs) avcodec_free_context(&c);
    avformat_close_input(&file);
    return d;
}

// Of the luma (BT.601), as video codecs are judged.
double Psnr(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    // The alpha byte is left out, so pictures that differ in it alone count as equal.
    const auto luma = [](std::uint32_t p) {
        return 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
    };
    double sum = 0;
    // Both pictures must have the same number of pixels: the loop runs over the first and indexes
    // the second with it.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double e = luma(a[i]) - luma(b[i]);
        sum += e * e;
    }
    const double mse = sum / static_cast<double>(a.size());
    // Equal pictures would divide by zero, so they get a fixed high score. For scale, the 35 dB
    // asked for below means a mean squared error of about 20.6, or some 4.5 levels of 255.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The best correlation of the two over lags of up to `reach` frames either way (a codec's
// delay), left channels.
double Correlation(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& want,
                   int reach) {
    // The lowest value a correlation can have, and the result if no lag gives two overlapping
    // stretches with sound.
    double best = -1;
    const auto frames = static_cast<long>(want.size() / 2);
    for (long lag = -reach; lag <= reach; lag += 1) {
        double gw = 0, gg = 0, ww = 0;
        // Looks at one frame in seven, which keeps the search over thousands of lags quick; the
        // shift itself still moves by single frames.
        for (long f = 0; f < frames; f += 7) {
            const long g = f + lag;
            // A shifted position outside the decoded audio is left out of all three sums, so the
            // ends do not count as silence.
            if (g < 0 || 2 * g >= static_cast<long>(got.size())) continue;
            const double x = got[static_cast<std::size_t>(2 * g)];
            const double y = want[static_cast<std::size_t>(2 * f)];
            gw += x * y, gg += x * x, ww += y * y;
        }
        // Dividing by both energies takes loudness out of the result: the same sound at half the
        // volume still scores 1. Pure silence on either side has no energy and is passed over to
        // avoid dividing by zero.
        if (gg > 0 && ww > 0) best = std::max(best, gw / std::sqrt(gg * ww));
    }
    return best;
}

// Has to agree with the test below, which builds the same tour, size and frame rate in code for
// its reference.
const char* const ShortTour = "--songs 2,5 --seconds 3 --size 320x240 --fps 10";

TEST(Video, ShortTourDecodesToTheHeadlessScreensAndTheProgramsAudio) {
    testing_support::ScratchDirectory scratch;
    const pack::Tour tour = pack::DefaultTour({2, 5}, 3);
    // In the intro, in the menu with the pointer on song 5, and (found below) the closing screen
    // held at the end.
    const testing_support::TourReplay replay =
        testing_support::ReplayTour(tour, {9500 * Ms, 80500 * Ms});
    // A frame lasts 100 ms and a last part frame counts as a whole one, so the division rounds up:
    // an end at 90050 ms gives 901 frames. The last frame's instant is known only after this,
    // which is why the tour is replayed a second time.
    const std::int64_t frames = (replay.end + 100 * Ms - 1) / (100 * Ms);
    const testing_support::TourReplay closing =
        testing_support::ReplayTour(tour, {(frames - 1) * 100 * Ms});
    // Fatal, because the pictures are taken by index below.
    ASSERT_EQ(replay.screens.size(), 2u);
    ASSERT_EQ(closing.screens.size(), 1u);
    std::vector<platform::Picture> screens = replay.screens;
    screens.push_back(closing.screens[0]);
    // The same instants as frame numbers at 10 a second, in the order of `screens`: 9500 ms is
    // frame 95 and 80500 ms is frame 805.
    const std::vector<std::int64_t> instants = {95, 805, frames - 1};
    const pack::RecordSettings settings{320, 240, 10};
    // The replay keeps its audio as bytes; two bytes make one sample.
    std::vector<std::int16_t> audio(replay.audio.size() / 2);
    std::memcpy(audio.data(), replay.audio.data(), replay.audio.size());

    struct Case {
        const char* file;
        const char* video;
        const char* audio;
    };
    for (const Case& c : {Case{"tour.mp4", "h264", "aac"}, Case{"tour.mkv", "h264", "aac"},
                          Case{"tour.webm", "vp9", "opus"}}) {
        SCOPED_TRACE(c.file);
        const auto run = Shell("'" + Pack + "' video '" + Disk + "' " + c.file + " " + ShortTour);
        ASSERT_EQ(run.status, 0) << run.output;
        // Not a terminal: a line at each tenth, the last at the whole.
        const std::string& said = run.output;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 10) << said;
        EXPECT_NE(said.find("kelvadra-pack: video 100% (" + std::to_string(frames) + " of " +
                            std::to_string(frames) + " frames, "),
                  std::string::npos)
            << said;
        const Decoded d = Decode(c.file, 320, 240, instants);
        EXPECT_EQ(d.videoCodec, c.video);
        EXPECT_EQ(d.audioCodec, c.audio);
        EXPECT_EQ(d.frames, frames);
        // Rounding up to whole frames lengthens the video by less than one frame, which is the
        // tolerance here.
        EXPECT_NEAR(d.seconds, static_cast<double>(replay.end) / 1e9, 0.1);
        for (std::size_t i = 0; i < instants.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(instants[i]));
            ASSERT_EQ(d.kept.count(instants[i]), 1u);
            // The expected picture goes through the recorder's own layout for this size, so what
            // the comparison measures is the loss from encoding and colour conversion.
            const auto want = pack::PresentedFrame(screens[i].pixels, screens[i].width,
                                                   screens[i].height, settings);
            EXPECT_GE(Psnr(d.kept.at(instants[i]), want), 35);
        }
        // Within a tenth of a second, 4410 sample frames either way, as codecs pad the start and
        // end.
        EXPECT_NEAR(static_cast<double>(d.audio.size() / 2),
                    static_cast<double>(replay.end) * 44100 / 1e9, 44100 * 0.1);
        // The lag of up to 2048 sample frames, about 46 ms, allows for the codec's delay while
        // still catching audio that is clearly out of step.
        EXPECT_GE(Correlation(d.audio, audio, 2048), 0.95);
    }
    // Another reader's view: two streams, the length, the title.
    const auto probe = Shell("ffprobe -v error -show_entries stream=codec_type:format=duration:"
                             "format_tags=title -of default=nw=1 tour.mp4");
    ASSERT_EQ(probe.status, 0) << probe.output;
    // Searched as one string, so the video stream has to be listed directly before the audio
    // stream.
    EXPECT_NE(probe.output.find("codec_type=video\ncodec_type=audio\n"), std::string::npos)
        << probe.output;
    EXPECT_NE(probe.output.find("TAG:title=KELVADRA"), std::string::npos) << probe.output;
}

// Songs changed a second apart, then Esc while the second one's change is still fading the
// first out: the tour goes on to the scroller and the closing screen, and the video is whole.
TEST(Video, EscRightAfterAQuickSongChangeStillLeavesTheMenu) {
    testing_support::ScratchDirectory scratch;
    // No instants are asked for: the replay is needed for its end time, which shows how long a
    // complete run lasts.
    const testing_support::TourReplay replay =
        testing_support::ReplayTour(pack::DefaultTour({1, 2}, 1), {});
    const auto run = Shell("'" + Pack + "' video '" + Disk +
                           "' tour.mkv --songs 1,2 --seconds 1 --size 320x240 --fps 5");
    ASSERT_EQ(run.status, 0) << run.output;
    const Decoded d = Decode("tour.mkv", 320, 240, {});
    // At 5 frames a second a frame lasts 0.2 s, so the tolerance is wider than in the test above.
    // A video cut off in the menu would miss it by far more.
    EXPECT_NEAR(d.seconds, static_cast<double>(replay.end) / 1e9, 0.3);
}

TEST(Video, AWrongCommandIsOneLineAndWritesNothing) {
    testing_support::ScratchDirectory scratch;
    // Waits for a song that no earlier step picks, so the stage cannot come.
    testing_support::WriteBytes("never.tour",
                                {'w', 'a', 'i', 't', ' ', 's', 'o', 'n', 'g', ' ', '9', '\n'});
    testing_support::WriteBytes("bad.tour", {'j', 'u', 'm', 'p', '\n'});
    const std::string ended = "wait menu\nkey Esc\nwait song 9\n";
    testing_support::WriteBytes("ended.tour",
                                std::vector<std::uint8_t>(ended.begin(), ended.end()));
    struct Case {
        std::string arguments;
        int status;
        std::string line;
    };
    // The expected line is a beginning, not the whole: the missing disk's case leaves the reason
    // after the name open, and it alone expects status 1. In the case with both `--tour` and
    // `--seconds`, bad.tour is itself unreadable as a tour, yet the clash of options is what must
    // be reported.
    const Case cases[] = {
        {"'" + Disk + "' out.avi", 2,
         "kelvadra-pack: out.avi: expected a name ending in .mp4, .mkv or .webm"},
        {"'" + Disk + "' out.mp4 --size 321x240", 2,
         "kelvadra-pack: --size: expected WIDTHxHEIGHT, even, from 320x240 to 3840x3840, found "
         "321x240"},
        {"'" + Disk + "' out.mp4 --songs 1,11", 2,
         "kelvadra-pack: --songs: expected songs 1 to 10 separated by commas, found 1,11"},
        {"'" + Disk + "' out.mp4 --fps 0", 2,
         "kelvadra-pack: --fps: expected a whole number from 1 to 120, found 0"},
        {"'" + Disk + "' out.mp4 --tour bad.tour --seconds 3", 2,
         "kelvadra-pack: --tour: the tour says which songs and for how long; --songs and "
         "--seconds go without it"},
        {"'" + Disk + "' out.mp4 --tour bad.tour", 2,
         "kelvadra-pack: bad.tour: line 1: expected wait, key, click or song, found jump"},
        {"'" + Disk + "' out.mp4 --tour never.tour", 2,
         "kelvadra-pack: " + Disk +
             ": line 1: wait song 9: the run did not get there in 15 "
             "minutes"},
        {"'" + Disk + "' out.mp4 --tour ended.tour", 2,
         "kelvadra-pack: " + Disk + ": line 3: wait song 9: the disk's run ended first"},
        {"missing out.mp4", 1, "kelvadra-pack: missing: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto run = Shell("'" + Pack + "' video " + c.arguments + " 2>&1");
        EXPECT_EQ(run.status, c.status);
        // A search from the back limited to position 0 succeeds only if the output starts with the
        // line. Together with the count of one newline below, this rules out extra lines before or
        // after it.
        EXPECT_EQ(run.output.rfind(c.line, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    // Checked once after all the cases: a video or partial file left by one of them would show up
    // beside the three tours.
    EXPECT_EQ(testing_support::FilesIn("."),
              (std::vector<std::string>{"bad.tour", "ended.tour", "never.tour"}));
}

// A song that does not load ends the disk's run: the line names its entry, and no video is left.
TEST(Video, ASongThatDoesNotLoadIsNamedByItsEntry) {
    testing_support::ScratchDirectory scratch;
    // Entry 17 is the one the message must name for song 2, so the tour below picks that song and
    // nothing else.
    testing_support::WriteDiskWithSpoiledModule(Disk, 17, "spoiled.disk");
    const auto run = Shell("'" + Pack + "' video spoiled.disk out.mp4 --songs 2 --seconds 1 2>&1");
    EXPECT_EQ(run.status, 2);
    // The command gives the disk by a relative name, while the message is expected to show its
    // full path.
    EXPECT_EQ(run.output, "kelvadra-pack: " + (scratch.path / "spoiled.disk").string() +
                              ": the disk's run ended with status 15 (cannot load entry 17, song "
                              "2: not a module format libxmp knows)\n");
    EXPECT_EQ(testing_support::FilesIn("."), std::vector<std::string>{"spoiled.disk"});
}

// SIGINT once the video is being written: no hidden file, no run directory left.
TEST(Video, SigintLeavesNothingBehind) {
    testing_support::ScratchDirectory scratch;
    fs::create_directory("out");
    fs::create_directory("tmp");
    // The watch is set before the fork, so the file's creation cannot slip by unseen. The flag
    // closes the descriptor in the child when it becomes the packer.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "out", IN_CREATE), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child alone, so the test's own environment stays as it was.
        setenv("TMPDIR", (scratch.path / "tmp").c_str(), 1);
        const std::string out = (scratch.path / "out" / "tour.mp4").string();
        // Started directly and not through a shell, so the process id belongs to the packer and
        // the signal reaches it.
        execl(Pack.c_str(), Pack.c_str(), "video", Disk.c_str(), out.c_str(), "--size", "320x240",
              "--fps", "10", static_cast<char*>(nullptr));
        // Runs only if the exec fails. It skips the exit handlers and buffered output that the
        // child copied from the test process.
        _exit(127);
    }
    // Room for one event with the longest file name and its terminating null, aligned because the
    // kernel writes a struct into it.
    alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
    // Blocks until something is created in the output directory, so the signal arrives with a file
    // already there to be cleaned up.
    const ssize_t got = read(watch, event, sizeof event);
    close(watch);
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Checked after the child has been waited for, so a failed read does not leave it running.
    ASSERT_GT(got, 0);
    // The packer has to die of the signal, not exit with a status of its own, so that a calling
    // shell sees an interruption.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(testing_support::FilesIn("out").empty());
    EXPECT_TRUE(testing_support::FilesIn("tmp").empty());
}

// Progress into a pipe that is closed early: the video is made all the same, and nothing else
// is left.
TEST(Video, AClosedStandardErrorLeavesTheVideoWhole) {
    testing_support::ScratchDirectory scratch;
    fs::create_directory("tmp");
    // `head` leaves after one byte, so later progress writes meet a closed pipe. A pipeline's
    // status is that of its last command, here `head`, so the packer's own status is saved to a
    // file and read back below.
    ASSERT_EQ(Shell("{ TMPDIR=tmp '" + Pack + "' video '" + Disk +
                    "' tour.mp4 --songs 1 --seconds 1 --size 320x240 --fps 5; echo $? >status; } "
                    "2>&1 | head -c 1 >/dev/null")
                  .status,
              0);
    EXPECT_EQ(Shell("cat status").output, "0\n");
    // Removed so that the listing holds just what the packer left and the tmp directory.
    fs::remove("status");
    EXPECT_EQ(testing_support::FilesIn("."), (std::vector<std::string>{"tmp", "tour.mp4"}));
    EXPECT_TRUE(testing_support::FilesIn("tmp").empty());
    const Decoded d = Decode("tour.mp4", 320, 240, {});
    // More than 80 s at 5 frames a second, over 400 frames: long enough to show that the recording
    // did not stop when the pipe closed.
    EXPECT_GT(d.frames, 5 * 80);
}

} // namespace
