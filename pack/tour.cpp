/*
 * Turns a tour's text, or a list of songs, into steps and plays them as scheduled input on the
 * headless platform. ReadTour cuts the text into lines and words and has ReadStep make each step,
 * from the same small builders DefaultTour uses; a song becomes a click on its menu item. Playing
 * advances in stretches: StartTour schedules everything up to the first wait for a stage, and
 * TourStageReached goes on from the moment that stage is announced. TourPlayer carries the
 * position between those calls and only points at the tour, which must outlive it.
 */
#include "pack/tour.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "platform/headless/headless.h"
#include "program/screen/menu.h"
#include "tools/messages.h"
#include "tools/numbers.h"

namespace pack {

namespace {

constexpr std::int64_t NsPerSecond = 1'000'000'000;

// A key as a tour spells it; ReadStep compares names exactly, so "esc" is not "Esc".
struct KeyName {
    const char* name;
    std::uint16_t usage;
};

// HID usages: letters from 4, digits 1-9 from 30 and 0 at 39, F1-F12 from 58.
std::vector<KeyName> KeyNames() {
    // The order here is the order TourKeyNames lists them in.
    std::vector<KeyName> keys = {{"Esc", platform::hid::Esc},
                                 {"Enter", platform::hid::Enter},
                                 {"Space", platform::hid::Space},
                                 {"Tab", platform::hid::Tab},
                                 {"Backspace", platform::hid::Backspace},
                                 {"Up", platform::hid::Up},
                                 {"Down", platform::hid::Down},
                                 {"Left", platform::hid::Left},
                                 {"Right", platform::hid::Right},
                                 {"Home", platform::hid::Home},
                                 {"End", platform::hid::End},
                                 {"PageUp", platform::hid::PageUp},
                                 {"PageDown", platform::hid::PageDown},
                                 {"Insert", platform::hid::Insert},
                                 {"Delete", platform::hid::Delete}};
    static const char* const Letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                          "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                          "S", "T", "U", "V", "W", "X", "Y", "Z"};
    // Works because the usages of letters follow one another: C is 4 + 2 = 6.
    for (int i = 0; i < 26; ++i)
        keys.push_back({Letters[i], static_cast<std::uint16_t>(platform::hid::A + i)});
    // "0" stands last because its usage follows that of 9: 30 + 9 = 39.
    static const char* const Digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int i = 0; i < 10; ++i)
        keys.push_back({Digits[i], static_cast<std::uint16_t>(platform::hid::Digit1 + i)});
    static const char* const Functions[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                            "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int i = 0; i < 12; ++i)
        keys.push_back({Functions[i], static_cast<std::uint16_t>(platform::hid::F1 + i)});
    return keys;
}

// Both bounds are allowed. It reports nothing itself; the callers word the message.
std::optional<long> WholeNumber(const std::string& text, long low, long high) {
    const auto value = files::DecimalWhole(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// Like the other builders, leaves `line` at 0, which marks a step that came from no file; ReadTour
// fills it in.
TourStep ClickOn(int x, int y) {
    TourStep step;
    step.kind = TourStep::Kind::Click;
    step.x = x;
    step.y = y;
    return step;
}

// Rounded, not cut off: most decimal fractions have no exact double, and cutting could lose a
// nanosecond. 0.1 gives 100,000,000.
TourStep Wait(double seconds) {
    TourStep step;
    step.kind = TourStep::Kind::WaitSeconds;
    step.ns = std::llround(seconds * NsPerSecond);
    return step;
}

// `ns` stays 0, so a wait for a stage adds nothing to the sum ReadTour limits.
TourStep WaitFor(const std::string& stage) {
    TourStep step;
    step.kind = TourStep::Kind::WaitStage;
    step.stage = stage;
    return step;
}

TourStep Press(std::uint16_t usage) {
    TourStep step;
    step.kind = TourStep::Kind::Key;
    step.usage = usage;
    return step;
}

// One line's step; nothing, with what is wrong in `why`.
std::optional<TourStep> ReadStep(const std::string& command, const std::vector<std::string>& args,
                                 const std::string& rest, std::string& why) {
    if (command == "wait") {
        if (args.empty()) {
            why = "wait: expected seconds or a stage's name";
            return std::nullopt;
        }
        // A stage's name is a word: what starts with a digit, a point or a sign is meant for
        // seconds.
        const char first = args[0][0];
        // The name is all the words after "wait", so "wait song 3" waits for "song 3".
        if ((first < '0' || first > '9') && first != '.' && first != '-' && first != '+')
            return WaitFor(rest);
        const auto seconds = files::DecimalNumber(args[0]);
        // One number and nothing after it: "wait 30 s" has two words and is refused.
        if (args.size() != 1 || !seconds || *seconds > MaxTourSeconds) {
            why = "wait: expected seconds from 0 to " +
                  std::to_string(static_cast<int>(MaxTourSeconds)) + ", found " +
                  files::Shown(rest);
            return std::nullopt;
        }
        return Wait(*seconds);
    }
    if (command == "key") {
        if (args.size() == 1)
            for (const KeyName& key : KeyNames())
                if (args[0] == key.name) return Press(key.usage);
        why = "key: expected one key's name (Esc, Enter, Space, Up, A, 5, F1, ...), found " +
              files::Shown(rest);
        return std::nullopt;
    }
    if (command == "click") {
        // The number of words is checked before either is used. The message below spells out 319
        // and 199, which must agree with the platform's frame size.
        const auto x =
            args.size() == 2 ? WholeNumber(args[0], 0, platform::FrameWidth - 1) : std::nullopt;
        const auto y =
            args.size() == 2 ? WholeNumber(args[1], 0, platform::FrameHeight - 1) : std::nullopt;
        if (!x || !y) {
            why = "click: expected a frame pixel, X 0 to 319 and Y 0 to 199, found " +
                  files::Shown(rest);
            return std::nullopt;
        }
        return ClickOn(static_cast<int>(*x), static_cast<int>(*y));
    }
    if (command == "song") {
        const auto n = args.size() == 1 ? WholeNumber(args[0], 1, screen::MenuItems) : std::nullopt;
        if (!n) {
            why = "song: expected a song 1 to 10, found " + files::Shown(rest);
            return std::nullopt;
        }
        // Only a click at the item's middle: the step does not itself wait for the menu, so the
        // tour has to.
        return ClickOn(screen::ItemMiddleColumn, screen::ItemMiddleRow(static_cast<int>(*n)));
    }
    why = "expected wait, key, click or song, found " + files::Shown(command);
    return std::nullopt;
}

} // namespace

std::optional<Tour> ReadTour(const std::string& text, std::string& why) {
    Tour tour;
    std::istringstream lines(text);
    std::string line;
    double seconds = 0;
    // Counts blank and comment lines too, so the numbers in messages match the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string command, word;
        std::vector<std::string> args;
        words >> command;
        if (command.empty()) continue;
        while (words >> word) args.push_back(word);
        std::string rest;
        // Joined again with single spaces, so extra blanks between the words of a stage's name do
        // not keep it from matching.
        for (const std::string& arg : args) rest += (rest.empty() ? "" : " ") + arg;
        std::string wrong;
        auto step = ReadStep(command, args, rest, wrong);
        if (!step) {
            why = "line " + std::to_string(number) + ": " + wrong;
            return std::nullopt;
        }
        step->line = number;
        // Only waits in seconds carry a time. Three waits of 3600 reach exactly 10800 and pass;
        // any longer wait after them is refused at its own line.
        seconds += static_cast<double>(step->ns) / NsPerSecond;
        if (seconds > MaxTourSeconds) {
            why = "line " + std::to_string(number) + ": the waits add up to more than " +
                  std::to_string(static_cast<int>(MaxTourSeconds)) + " seconds";
            return std::nullopt;
        }
        tour.push_back(std::move(*step));
    }
    return tour;
}

// Songs 1 and 2 for 30 s give eight steps: the wait for the menu, a click and a wait for each
// song, Esc, the wait for the closing screen and the last 3 s.
Tour DefaultTour(const std::vector<int>& songs, double seconds) {
    Tour tour = {WaitFor("menu")};
    for (const int song : songs) {
        tour.push_back(ClickOn(screen::ItemMiddleColumn, screen::ItemMiddleRow(song)));
        tour.push_back(Wait(seconds));
    }
    tour.push_back(Press(platform::hid::Esc));
    tour.push_back(WaitFor("closing"));
    tour.push_back(Wait(3));
    return tour;
}

std::vector<std::string> TourKeyNames() {
    std::vector<std::string> names;
    for (const KeyName& key : KeyNames()) names.emplace_back(key.name);
    return names;
}

namespace {

// Schedules from `from` on, up to the next wait for a stage or the end.
void ScheduleFrom(TourPlayer& player, std::int64_t from) {
    using platform::Ms;
    player.cursor = from;
    player.waiting = false;
    const Tour& tour = *player.tour;
    while (player.next < tour.size()) {
        // `next` moves on before the step is handled, so after a return at a stage's wait that
        // step is tour[next - 1], which the two functions below rely on.
        const TourStep& step = tour[player.next++];
        switch (step.kind) {
        // Only waits move the cursor; keys and clicks are scheduled at it and leave it alone, so
        // steps with no wait between them share one time.
        case TourStep::Kind::WaitSeconds: player.cursor += step.ns; break;
        case TourStep::Kind::WaitStage: player.waiting = true; return;
        case TourStep::Kind::Key:
            platform::ScheduleEvents(platform::PressKey(player.cursor, step.usage));
            break;
        // At cursor t the pointer moves at t, the button goes down at t + 1 ms and up at t + 2 ms.
        case TourStep::Kind::Click:
            // The pointer is there before the press; a press let go before the next poll still
            // reads as down at it.
            platform::ScheduleEvents({platform::MoveMouse(player.cursor, step.x, step.y),
                                      platform::SetButtons(player.cursor + Ms, 1),
                                      platform::SetButtons(player.cursor + 2 * Ms, 0)});
            break;
        }
    }
    // Reached only when the steps run out, not at a stage's wait; an empty tour is done at once.
    player.done = true;
}

} // namespace

// Any earlier state is dropped, and the steps count from virtual time 0.
void StartTour(TourPlayer& player, const Tour& tour) {
    player = TourPlayer{};
    player.tour = &tour;
    ScheduleFrom(player, 0);
}

void TourStageReached(TourPlayer& player, const std::string& stage, std::int64_t now) {
    // The steps before the wait were scheduled ahead, so a stage announced before the cursor came
    // too early to count: in "wait 30" then "wait closing" from time 0, a "closing" at 12 s is
    // passed over.
    if (!player.waiting || now < player.cursor) return;
    // Another stage's name leaves the player waiting. On a match the cursor jumps to `now`, so
    // later waits count from the announcement.
    if ((*player.tour)[player.next - 1].stage == stage) ScheduleFrom(player, now);
}

std::string TourWaitingFor(const TourPlayer& player) {
    if (!player.waiting) return {};
    const TourStep& step = (*player.tour)[player.next - 1];
    return (step.line > 0 ? "line " + std::to_string(step.line) + ": " : "") + "wait " +
           files::Shown(step.stage);
}

} // namespace pack
