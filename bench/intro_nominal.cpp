// The intro's nominal length: the program run on the headless backend's virtual clock, where
// every delay lasts exactly what it asks, from the "intro" stage to "slideshow over" (all eleven
// pictures in full, nothing pressed). Prints the milliseconds between them and each picture's
// stage time; the web benchmark divides the page's wall time for the same stretch by it.
//
//   intro_nominal DISK
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/headless/headless.h"
#include "tests/harness.h"

using namespace platform;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: intro_nominal DISK\n");
        return 2;
    }
    // The run takes a scratch directory as its current one: the disk is named from here.
    const std::string disk = std::filesystem::absolute(argv[1]).string();
    testing_support::ScratchDirectory dir;
    HeadlessConfig config;
    config.args = {"/KB"};
    config.ownPath = disk;
    config.script = {MoveMouse(0, 160, 100)}; // no key: the intro runs in full
    // Once the slideshow is over the run has given what is wanted: Esc in the menu, a key in the
    // scroller, to its end.
    config.onStage = [](std::string_view stage) {
        const std::int64_t now = ReachedStages().back().at;
        if (stage == "menu") ScheduleEvents(PressKey(now + 100 * Ms, hid::Esc));
        if (stage == "scroller") ScheduleEvents(PressKey(now + 100 * Ms, hid::Space));
    };
    const int status = testing_support::RunProgram(config);
    std::int64_t intro = -1;
    std::int64_t over = -1;
    int pictures = 0;
    for (const ReachedStageRecord& stage : ReachedStages()) {
        if (stage.name == "intro") intro = stage.at;
        if (stage.name == "slideshow over") over = stage.at;
        if (stage.name.rfind("picture ", 0) == 0) {
            ++pictures;
            std::printf("%s %.3f\n", stage.name.c_str(), static_cast<double>(stage.at) / Ms);
        }
    }
    if (status != 0 || intro < 0 || over < 0 || pictures != 11) {
        std::fprintf(stderr, "intro_nominal: the run ended with %d, %d pictures\n", status,
                     pictures);
        return 1;
    }
    std::printf("intro %.3f\nslideshow over %.3f\nnominal_ms %.3f\n",
                static_cast<double>(intro) / Ms, static_cast<double>(over) / Ms,
                static_cast<double>(over - intro) / Ms);
    return 0;
}
