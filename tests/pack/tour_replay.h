// The tour's own run on the headless backend, to hold a recording of it against: the screens at
// chosen instants (after the run's end, the screen the program left) and all its audio.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/tour.h"
#include "platform/headless/headless.h"
#include "platform/output/render.h"
#include "platform/pc.h"
#include "program/main/state.h"
#include "tests/harness.h"

namespace testing_support {

// The tour run again on the headless backend: the screens at `instants` (after the run's end, the
// screen the program left) and all the audio it rendered.
struct TourReplay {
    std::vector<platform::Picture> screens;
    std::vector<std::uint8_t> audio;
    std::int64_t end = 0;
};

inline TourReplay ReplayTour(const pack::Tour& tour, const std::vector<std::int64_t>& instants) {
    program::ResetState();
    TourReplay ref;
    pack::TourPlayer player;
    platform::HeadlessConfig config;
    config.captureAudio = true;
    config.script = {platform::CaptureScreen(0)};
    bool started = false;
    config.onCapture = [&](const platform::Picture& picture) {
        if (!started) {
            started = true;
            pack::StartTour(player, tour);
            std::vector<platform::ScriptEvent> captures;
            for (const std::int64_t at : instants) captures.push_back(platform::CaptureScreen(at));
            platform::ScheduleEvents(captures);
            return;
        }
        ref.screens.push_back(picture);
    };
    config.onStage = [&](std::string_view stage) {
        pack::TourStageReached(player, std::string(stage), platform::VirtualNow());
    };
    EXPECT_EQ(testing_support::RunProgram(config), 0);
    for (const std::int64_t at : instants) {
        if (at <= platform::VirtualNow()) continue;
        platform::Picture left;
        platform::RenderScreen(platform::pc, platform::BlinkPhaseAt(at), left);
        ref.screens.push_back(left);
    }
    ref.audio = platform::CapturedAudio();
    EXPECT_TRUE(player.done);
    ref.end = player.cursor;
    return ref;
}

} // namespace testing_support
