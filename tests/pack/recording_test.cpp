// A disk recorded through a tour: the frames at chosen instants and the audio, held against a
// headless run of the same tour that keeps its screens and its audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pack/recording.h"
#include "pack/tour.h"
#include "platform/headless/headless.h"
#include "platform/output/render.h"
#include "platform/pc.h"
#include "tests/harness.h"
#include "tests/pack/tour_replay.h"

namespace {

using platform::Ms;

const std::string Disk = KELVADRA_DISK;

struct Recorded {
    bool ok = false;
    std::string why;
    std::int64_t frames = 0;
    std::map<std::int64_t, std::vector<std::uint32_t>> kept; // frame number -> frame
    std::vector<std::int16_t> audio;
};

Recorded Record(const pack::Tour& tour, const pack::RecordSettings& settings,
                const std::vector<std::int64_t>& keep, std::int64_t stopAfter = -1) {
    Recorded r;
    std::int64_t given = 0;
    pack::Recorder recorder;
    recorder.frame = [&](const std::vector<std::uint32_t>& pixels) {
        EXPECT_EQ(pixels.size(), static_cast<std::size_t>(settings.width) * settings.height);
        if (given + 1 == stopAfter) return false;
        if (std::find(keep.begin(), keep.end(), given) != keep.end()) r.kept[given] = pixels;
        ++given;
        return true;
    };
    recorder.audio = [&](const std::vector<std::int16_t>& samples) {
        r.audio.insert(r.audio.end(), samples.begin(), samples.end());
        return true;
    };
    r.ok = pack::RecordTour(Disk, tour, settings, recorder, r.frames, r.why);
    EXPECT_EQ(r.frames, given);
    return r;
}

TEST(Recording, EachFrameIsTheScreenAtItsInstantAndTheAudioTheProgramsOwn) {
    testing_support::ScratchDirectory scratch;
    const pack::Tour tour = pack::DefaultTour({2, 5}, 3);
    const pack::RecordSettings settings{400, 240, 10}; // wider than 4:3: bars left and right
    // In the intro, in the menu with the pointer on song 5, on the closing screen held.
    const std::vector<std::int64_t> keep = {95, 805};
    Recorded r = Record(tour, settings, keep);
    ASSERT_TRUE(r.ok) << r.why;
    const std::int64_t lastFrame = r.frames - 1;
    const testing_support::TourReplay ref =
        testing_support::ReplayTour(tour, {9500 * Ms, 80500 * Ms, lastFrame * 100 * Ms});
    ASSERT_EQ(ref.screens.size(), 3u);
    // Every frame up to the tour's end, and the audio just as long.
    EXPECT_EQ(r.frames, (ref.end + 100 * Ms - 1) / (100 * Ms));
    EXPECT_EQ(static_cast<std::int64_t>(r.audio.size() / 2), ref.end * 44100 / (1000 * Ms));
    std::vector<std::vector<std::uint32_t>> got = {r.kept[95], r.kept[805]};
    r.kept.clear();
    Recorded tail = Record(tour, settings, {lastFrame});
    got.push_back(tail.kept[lastFrame]);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("instant " + std::to_string(i));
        const platform::Picture& screen = ref.screens[i];
        EXPECT_EQ(got[i],
                  pack::PresentedFrame(screen.pixels, screen.width, screen.height, settings));
        EXPECT_EQ(got[i][0], 0xFF000000u) << "the bar left of the 4:3 picture";
    }
    EXPECT_EQ(ref.screens[2].width, platform::TextPixelWidth) << "the closing screen";
    // The audio: the program's own mix from its start (the output opens before any virtual
    // time passes) until the sound is shut down, then silence under the screen it leaves.
    const std::size_t mixed = ref.audio.size() / 2; // samples
    ASSERT_LE(mixed, r.audio.size());
    EXPECT_EQ(std::memcmp(r.audio.data(), ref.audio.data(), ref.audio.size()), 0);
    EXPECT_TRUE(std::all_of(r.audio.begin() + static_cast<std::ptrdiff_t>(mixed), r.audio.end(),
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_GT(*std::max_element(r.audio.begin(), r.audio.end()), 4000) << "hardly heard";
}

TEST(Recording, ATourThatCannotEndOrARecorderThatStopsEndsTheRecording) {
    testing_support::ScratchDirectory scratch;
    std::string why;
    const auto never = pack::ReadTour("wait menu\nkey Esc\nwait song 9\nwait 1\n", why);
    ASSERT_TRUE(never) << why;
    const pack::RecordSettings small{320, 240, 5};
    const Recorded r = Record(*never, small, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.why, "line 3: wait song 9: the disk's run ended first");
    const Recorded stopped = Record(pack::DefaultTour({1}, 3), small, {}, 7);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.frames, 6);
    EXPECT_TRUE(testing_support::FilesIn(".").empty()) << "the program's temporary files";
}

// The program runs in this process, once to measure the tour and once to record it: a run that
// failed inside the program, or one stopped mid-song, leaves nothing the next run sees.
TEST(Recording, ATourIsMeasuredAsItRecordsAfterARunThatFailedOrWasStopped) {
    testing_support::ScratchDirectory scratch;
    testing_support::WriteDiskWithSpoiledModule(Disk, 15, "spoiled");
    const pack::Tour tour = pack::DefaultTour({3}, 2);
    std::int64_t length = 0;
    std::string why;
    EXPECT_FALSE(pack::MeasureTour("spoiled", tour, length, why));
    EXPECT_EQ(why.rfind("the disk's run ended with status 15 (", 0), 0u) << why;
    const Recorded stopped = Record(tour, {320, 240, 5}, {}, 5 * 40); // in the intro, its tune on
    ASSERT_FALSE(stopped.ok);
    ASSERT_TRUE(pack::MeasureTour(Disk, tour, length, why)) << why;
    pack::Recorder recorder;
    recorder.frame = [](const std::vector<std::uint32_t>&) { return true; };
    recorder.audio = [](const std::vector<std::int16_t>&) { return true; };
    std::int64_t frames = 0, recorded = 0;
    ASSERT_TRUE(pack::RecordTour(Disk, tour, {320, 240, 10}, recorder, frames, why, &recorded))
        << why;
    EXPECT_EQ(recorded, length);
    EXPECT_EQ(frames, (length + 100 * Ms - 1) / (100 * Ms));
    EXPECT_EQ(testing_support::FilesIn("."), std::vector<std::string>{"spoiled"});
}

} // namespace
