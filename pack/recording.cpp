#include "pack/recording.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/headless/headless.h"
#include "platform/output/render.h"
#include "platform/output/scale.h"
#include "platform/pc.h"
#include "platform/sound.h"
#include "program/main/sequence.h"
#include "program/main/state.h"

namespace pack {

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;

struct Presenter {
    RecordSettings settings;
    platform::Scaler scaler;
    std::vector<std::uint32_t> frame;

    const std::vector<std::uint32_t>& Present(const std::uint32_t* picture, int width, int height) {
        const platform::Rect area = platform::PictureArea(settings.width, settings.height);
        if (scaler.nativeWidth != width || scaler.nativeHeight != height)
            platform::PrepareScaler(
                scaler, width, height,
                platform::CoveringFactor(width, height, area.width, area.height), area.width,
                area.height);
        frame.assign(static_cast<std::size_t>(settings.width) * settings.height, 0xFF000000);
        platform::ScaleInto(scaler, picture, {0, 0, area.width, area.height},
                            frame.data() + area.y * settings.width + area.x, settings.width);
        return frame;
    }
};

std::int64_t FrameTime(std::int64_t k, int fps) {
    return k * NsPerSecond / fps;
}

struct Recording {
    const Tour* tour = nullptr;
    RecordSettings settings;
    const Recorder* recorder = nullptr;
    Presenter presenter;
    TourPlayer player;
    bool started = false;
    std::int64_t frames = 0;      // given so far
    std::int64_t audioFrames = 0; // stereo frames given so far
    std::string trouble;          // why the recording stopped early, when it is ours to say
    bool stopped = false;
    bool formatChecked = false;
    bool ending = false;

    // Ends the run at once: the next event delivered is a closed window.
    void Stop(const std::string& why) {
        if (!stopped) trouble = why;
        stopped = true;
        EndRun();
    }
    void EndRun() {
        if (ending) return;
        ending = true;
        platform::ScheduleEvents(
            {{.at = platform::VirtualNow(), .type = platform::ScriptEvent::Type::CloseWindow}});
    }

    // The audio up to `at`, never past it: what the output rendered since the last take, and
    // silence for the rest of the time, before it while the output is open (it opened during
    // that time and has rendered up to now), after it once it is closed.
    bool AudioUpTo(std::int64_t at) {
        const std::int64_t due = at * RecordAudioRate / NsPerSecond;
        std::vector<std::uint8_t> pcm = platform::TakeCapturedAudio();
        pcm.resize(static_cast<std::size_t>(
            4 * std::clamp<std::int64_t>(due - audioFrames, 0,
                                         static_cast<std::int64_t>(pcm.size() / 4))));
        const platform::OutputFormat format = platform::ActiveOutputFormat();
        // The format is asked while the output is open, that is, at the first audio taken.
        if (!pcm.empty() && !formatChecked) {
            formatChecked = true;
            if (format.rate != RecordAudioRate || format.bits != 16 || format.channels != 2) {
                Stop("the disk's sound is not 16-bit stereo at 44100 Hz");
                return false;
            }
        }
        const auto rendered = static_cast<std::int64_t>(pcm.size() / 4);
        const std::int64_t silence = std::max<std::int64_t>(0, due - audioFrames - rendered);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * (silence + rendered)), 0);
        const std::size_t from = format.rate != 0 ? static_cast<std::size_t>(2 * silence) : 0;
        if (!pcm.empty()) std::memcpy(samples.data() + from, pcm.data(), pcm.size());
        audioFrames += silence + rendered;
        if (samples.empty()) return true;
        if (!recorder->audio(samples)) {
            Stop("");
            return false;
        }
        return true;
    }

    void OnCapture(const platform::Picture& picture) {
        if (ending) return;
        if (!started) {
            started = true;
            StartTour(player, *tour);
        }
        const std::int64_t now = platform::VirtualNow();
        if (player.waiting && now - player.cursor > StageWaitLimitNs) {
            Stop(TourWaitingFor(player) + ": the run did not get there in " +
                 std::to_string(StageWaitLimitNs / NsPerSecond / 60) + " minutes");
            return;
        }
        if (player.done && now >= player.cursor) {
            EndRun();
            return;
        }
        if (!AudioUpTo(now)) return;
        if (!recorder->frame(
                presenter.Present(picture.pixels.data(), picture.width, picture.height))) {
            Stop("");
            return;
        }
        ++frames;
        platform::ScheduleEvents({platform::CaptureScreen(FrameTime(frames, settings.fps))});
    }
};

} // namespace

std::vector<std::uint32_t> PresentedFrame(const std::vector<std::uint32_t>& picture,
                                          int pictureWidth, int pictureHeight,
                                          const RecordSettings& settings) {
    Presenter presenter;
    presenter.settings = settings;
    return presenter.Present(picture.data(), pictureWidth, pictureHeight);
}

bool RecordTour(const std::string& disk, const Tour& tour, const RecordSettings& settings,
                const Recorder& recorder, std::int64_t& frames, std::string& why,
                std::int64_t* durationNs) {
    Recording recording;
    recording.tour = &tour;
    recording.settings = settings;
    recording.presenter.settings = settings;
    recording.recorder = &recorder;
    platform::HeadlessConfig config;
    config.ownPath = disk;
    config.captureAudio = true;
    config.timeLimitNs =
        static_cast<std::int64_t>(MaxTourSeconds) * NsPerSecond + 2 * StageWaitLimitNs;
    config.script = {platform::CaptureScreen(0)};
    config.onCapture = [&](const platform::Picture& picture) { recording.OnCapture(picture); };
    config.onStage = [&](std::string_view stage) {
        if (!recording.ending)
            TourStageReached(recording.player, std::string(stage), platform::VirtualNow());
    };
    // The program as a fresh process has it, whatever a run before this one left.
    program::ResetState();
    const int status = platform::RunHeadless(config, [] { program::Run(); });
    const auto fail = [&](const std::string& reason) {
        frames = recording.frames;
        why = reason;
        return false;
    };
    if (recording.stopped) return fail(recording.trouble);
    if (!recording.ending) {
        // The program ended by itself: the tour must have nothing left to wait for.
        if (status != 0) {
            const auto& said = platform::Diagnostics();
            std::string last = said.empty() ? "" : said.back();
            // The run names the disk first, as this line already does.
            if (last.rfind(disk + ": ", 0) == 0) last.erase(0, disk.size() + 2);
            return fail("the disk's run ended with status " + std::to_string(status) +
                        (last.empty() ? "" : " (" + last + ")"));
        }
        if (!recording.player.done)
            return fail(TourWaitingFor(recording.player) + ": the disk's run ended first");
    }
    // The screen the program left held up to the tour's end (its cursor blinking on), with
    // silence under it.
    const std::int64_t end = recording.player.cursor;
    for (; FrameTime(recording.frames, settings.fps) < end; ++recording.frames) {
        const std::int64_t at = FrameTime(recording.frames, settings.fps);
        platform::Picture picture;
        platform::RenderScreen(platform::pc, platform::BlinkPhaseAt(at), picture);
        if (!recording.AudioUpTo(at) || !recorder.frame(recording.presenter.Present(
                                            picture.pixels.data(), picture.width, picture.height)))
            return fail(recording.trouble);
    }
    if (!recording.AudioUpTo(end)) return fail(recording.trouble);
    frames = recording.frames;
    if (durationNs != nullptr) *durationNs = end;
    return true;
}

bool MeasureTour(const std::string& disk, const Tour& tour, std::int64_t& lengthNs,
                 std::string& why) {
    Recorder recorder;
    recorder.frame = [](const std::vector<std::uint32_t>&) { return true; };
    recorder.audio = [](const std::vector<std::int16_t>&) { return true; };
    std::int64_t frames = 0;
    return RecordTour(disk, tour, {320, 240, 1}, recorder, frames, why, &lengthNs);
}

} // namespace pack
