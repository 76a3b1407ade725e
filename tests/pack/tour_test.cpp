// A tour of the disk: its text read into steps, and played on the headless run of the built disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/tour.h"
#include "platform/headless/headless.h"
#include "program/screen/menu.h"
#include "tests/harness.h"

namespace {

using pack::TourStep;
using platform::Ms;
using Kind = pack::TourStep::Kind;

// Writes a step as words, so a failed comparison prints something readable instead of raw fields.
// The division is by whole milliseconds and drops any remainder: a wait of 2.5 s comes out as 2500
// ms.
std::string Describe(const TourStep& s) {
    switch (s.kind) {
    case Kind::WaitSeconds: return "wait " + std::to_string(s.ns / Ms) + " ms";
    case Kind::WaitStage: return "wait for " + s.stage;
    case Kind::Key: return "key " + std::to_string(s.usage);
    case Kind::Click: return "click " + std::to_string(s.x) + "," + std::to_string(s.y);
    }
    // Reached by a kind that none of the four cases handles. With no default in the switch, a
    // compiler that checks enum switches can point out a kind added later.
    return "?";
}

// Puts the step's source line number before its description, so one comparison of vectors checks
// order, content and numbering together.
std::vector<std::string> Steps(const pack::Tour& tour) {
    std::vector<std::string> steps;
    for (const TourStep& s : tour) steps.push_back(std::to_string(s.line) + ": " + Describe(s));
    return steps;
}

TEST(Tour, ReadsOneStepALine) {
    std::string why;
    const auto tour = pack::ReadTour("# a tour\n"
                                     "wait menu   # the intro in full\n"
                                     "\n"
                                     "  song 10\n"
                                     "wait 2.5\n"
                                     "click 319 0\n"
                                     "key Esc\n"
                                     "key F12\n"
                                     "key 0\n"
                                     "wait song 3\n",
                                     why);
    // Fatal, because the optional is dereferenced below; the reader's own reason is printed if it
    // refused the text.
    ASSERT_TRUE(tour.has_value()) << why;
    // A song line has no kind of its own: `song 10` becomes a click at the middle of the tenth
    // menu item. The keys come out as USB HID usage numbers, 41 for Esc, 69 for F12 and 39 for the
    // digit 0. The last wait keeps its two words as one stage name, "song 3".
    const std::vector<std::string> expected = {"2: wait for menu",
                                               "4: click " +
                                                   std::to_string(screen::ItemMiddleColumn) + "," +
                                                   std::to_string(screen::ItemMiddleRow(10)),
                                               "5: wait 2500 ms",
                                               "6: click 319,0",
                                               "7: key 41",
                                               "8: key 69",
                                               "9: key 39",
                                               "10: wait for song 3"};
    EXPECT_EQ(Steps(*tour), expected);
}

TEST(Tour, NamesTheLineThatIsNoStep) {
    struct Case {
        const char* text;
        const char* why;
    };
    // The messages are compared in full, so a change of wording in the reader must be made here
    // too. The empty first line in the `wait -1` case shows that errors count lines from 1, blank
    // ones included. In the two-wait case both values are in range alone, but 10000 + 800.5 =
    // 10800.5 passes the limit of 10800, and the line that tips the sum is blamed.
    const Case cases[] = {
        {"jump 3", "line 1: expected wait, key, click or song, found jump"},
        {"wait", "line 1: wait: expected seconds or a stage's name"},
        {"\nwait -1", "line 2: wait: expected seconds from 0 to 10800, found -1"},
        {"wait 3 s", "line 1: wait: expected seconds from 0 to 10800, found 3 s"},
        {"key Escape", "line 1: key: expected one key's name (Esc, Enter, Space, Up, A, 5, F1, "
                       "...), found Escape"},
        {"click 320 10", "line 1: click: expected a frame pixel, X 0 to 319 and Y 0 to 199, "
                         "found 320 10"},
        {"click 10", "line 1: click: expected a frame pixel, X 0 to 319 and Y 0 to 199, found 10"},
        {"song 0", "line 1: song: expected a song 1 to 10, found 0"},
        {"song 11", "line 1: song: expected a song 1 to 10, found 11"},
        {"wait 10000\nwait 800.5", "line 2: the waits add up to more than 10800 seconds"},
        // Numbers are decimal: not hexadecimal, not signed, not a word.
        {"wait 0x3C", "line 1: wait: expected seconds from 0 to 10800, found 0x3C"},
        {"wait +5", "line 1: wait: expected seconds from 0 to 10800, found +5"},
        {"wait 5s", "line 1: wait: expected seconds from 0 to 10800, found 5s"},
        {"song +3", "line 1: song: expected a song 1 to 10, found +3"},
        {"click +10 5", "line 1: click: expected a frame pixel, X 0 to 319 and Y 0 to 199, "
                        "found +10 5"},
        // What a line says is shown with its controls escaped.
        {"key \x1b[2J", "line 1: key: expected one key's name (Esc, Enter, Space, Up, A, 5, F1, "
                        "...), found \\e[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so a message left from the case before cannot satisfy the
        // comparison.
        std::string why;
        EXPECT_FALSE(pack::ReadTour(c.text, why).has_value());
        EXPECT_EQ(why, c.why);
    }
}

// The default tour of two songs on the built disk: the intro in full, each song picked by the
// pointer in the menu and heard for its seconds, Esc, the scroller, and the closing screen, after
// which the tour ends 3 s on.
TEST(Tour, PlaysTheDiskThroughTheIntroTheSongsTheScrollerAndTheClosingScreen) {
    testing_support::ScratchDirectory scratch;
    const pack::Tour tour = pack::DefaultTour({3, 7}, 4);
    pack::TourPlayer player;
    platform::HeadlessConfig config;
    // The capture at instant 0 serves as a starting signal: its picture is ignored and its
    // callback starts the tour from inside the running program. Being the sole capture in the
    // script, it starts the tour once.
    config.script = {platform::CaptureScreen(0)};
    config.onCapture = [&](const platform::Picture&) { pack::StartTour(player, tour); };
    // The player waits for stages by name, so the run has to report them here with the virtual
    // time at which they were reached. Without this a `wait menu` step would have nothing to end
    // it.
    config.onStage = [&](std::string_view stage) {
        pack::TourStageReached(player, std::string(stage), platform::VirtualNow());
    };
    ASSERT_EQ(testing_support::RunProgram(config), 0);
    std::vector<std::string> names;
    // Virtual times, left at 0 if the stage is not reached. If a stage is reached twice, the later
    // time stays.
    std::int64_t menu = 0, first = 0, second = 0, closing = 0;
    for (const auto& stage : platform::ReachedStages()) {
        names.push_back(stage.name);
        if (stage.name == "menu") menu = stage.at;
        if (stage.name == "song 3") first = stage.at;
        if (stage.name == "song 7") second = stage.at;
        if (stage.name == "closing") closing = stage.at;
    }
    const auto has = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(has("slideshow over") && has("song 3") && has("song 7") && has("scroller"))
        << testing::PrintToString(names);
    // A pick starts its song once the old one has faded: soon after the click, never before.
    EXPECT_GE(first, menu);
    // Both songs are timed from the menu. The first is picked at once and may take up to 2 s to
    // start; the second is picked after the first has had its 4 s, so it must start between 4 and
    // 6 s.
    EXPECT_LT(first, menu + 2000 * Ms);
    EXPECT_GE(second, menu + 4000 * Ms);
    EXPECT_LT(second, menu + 6000 * Ms);
    // On failure the text says which step the player was still waiting for.
    EXPECT_TRUE(player.done) << pack::TourWaitingFor(player);
    EXPECT_EQ(player.cursor, closing + 3000 * Ms);
}

} // namespace
