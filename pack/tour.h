// A tour of a disk: what a viewer of its video sees done, as lines of text, one step a line.
//
//   # the default tour, for songs 1 and 2 for 30 s each
//   wait menu        # until the run next announces this stage (intro, menu, song 3, scroller,
//                    # closing, ...): the intro in full
//   song 1           # the pointer onto song 1 in the menu, and a click
//   wait 30          # seconds of virtual time, a decimal number
//   song 2
//   wait 30
//   key Esc          # a key pressed and let go
//   wait closing     # the scroller in full, up to the closing screen
//   wait 3           # which the video holds
//
// and "click X Y": the pointer to frame pixel (X, Y), 0-319 and 0-199, and a click of the left
// button. Blank lines and what follows a '#' are no steps. The video lasts until the last step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pack {

struct TourStep {
    enum class Kind { WaitSeconds, WaitStage, Key, Click };
    Kind kind = Kind::WaitSeconds;
    std::int64_t ns = 0;     // WaitSeconds: how long
    std::string stage;       // WaitStage: the stage's name as the program announces it
    std::uint16_t usage = 0; // Key: the key's HID usage
    int x = 0, y = 0;        // Click: the frame pixel
    int line = 0;            // where the step stands in its file, for the messages
};

using Tour = std::vector<TourStep>;

// A tour can make a video of at most this long.
constexpr double MaxTourSeconds = 3 * 60 * 60;

// The tour in `text`; nothing, with "line N: what is wrong" in `why`, when a line is not a step
// or the waits add up to more than MaxTourSeconds.
std::optional<Tour> ReadTour(const std::string& text, std::string& why);

// The default tour of the shape: the intro in full, each listed song (1 to 10) chosen in
// the menu for `seconds`, Esc, the scroller, the closing screen held for 3 s.
Tour DefaultTour(const std::vector<int>& songs, double seconds);

// The key names a tour takes (Esc, Enter, Space, Up, A, 5, F1, ...), in the man page's order.
std::vector<std::string> TourKeyNames();

// A wait for a stage gives up after this much virtual time: a tour whose run never gets there
// would otherwise make hours of video of a menu waiting for its Esc.
constexpr std::int64_t StageWaitLimitNs = std::int64_t{15} * 60 * 1'000'000'000;

// A tour being played on the headless run under way (platform/headless/headless.h): its steps are
// scheduled as the run's events from the start, and those after a wait for a stage when the run
// announces it.
struct TourPlayer {
    const Tour* tour = nullptr;
    std::size_t next = 0;    // the first step not yet scheduled
    std::int64_t cursor = 0; // the virtual time the steps scheduled so far reach
    bool waiting = false;    // for tour[next - 1]'s stage
    bool done = false;       // every step scheduled: the tour ends at `cursor`
};

// Schedules the steps up to the first wait for a stage; call from inside the run.
void StartTour(TourPlayer& player, const Tour& tour);
// The run has announced `stage` at `now`: the steps after a wait for it are scheduled from there.
void TourStageReached(TourPlayer& player, const std::string& stage, std::int64_t now);
// What the player waits for, for a message: "line 4: wait closing"; empty when it waits for none.
std::string TourWaitingFor(const TourPlayer& player);

} // namespace pack
