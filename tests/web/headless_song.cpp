// The native program's sound for one song, on the headless backend: the whole run in keyboard
// mode, the song picked in the menu, and what the program rendered from the song's start on (the
// card's format: 16-bit stereo at 44,100 Hz on the default Sound Blaster 16), the first SECONDS
// of it, written raw to OUT. The reference the web page's own samples are held against.
//
//   headless-song DISK SONG SECONDS OUT
//
// Exit status: 0 written; 1 the run or the write failed (one line on stderr); 2 a wrong command
// line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "tests/harness.h"

using namespace platform;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: headless-song DISK SONG SECONDS OUT\n");
        return 2;
    }
    // The run takes a scratch directory as its current one: the disk is named from here.
    const std::string disk = std::filesystem::absolute(argv[1]).string();
    const int song = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    if (song < 1 || song > 10 || seconds < 1 || seconds > 60) {
        std::fprintf(stderr, "headless-song: SONG is 1 to 10, SECONDS 1 to 60\n");
        return 2;
    }
    testing_support::ScratchDirectory dir;
    std::vector<std::uint8_t> sound;
    HeadlessConfig config;
    config.args = {"/KB"};
    config.ownPath = disk;
    config.captureAudio = true;
    const auto now = [] { return ReachedStages().back().at; };
    const auto press = [](std::int64_t at, std::uint16_t key) {
        ScheduleEvents(PressKey(at, key));
    };
    config.script = {MoveMouse(0, 160, 100)}; // a script of its own: the harness's walk is not this
    config.onStage = [&](std::string_view stage) {
        if (stage == "intro") press(now() + 100 * Ms, hid::Space);
        if (stage == "menu") {
            for (int k = 1; k < song; ++k) press(now() + k * 100 * Ms, hid::Down);
            press(now() + song * 100 * Ms, hid::Enter);
        }
        if (stage == "song " + std::to_string(song)) {
            TakeCapturedAudio(); // what came before the song
            press(now() + (seconds + 1) * 1000 * Ms, hid::Esc);
        }
        if (stage == "scroller") {
            sound = TakeCapturedAudio();
            press(now() + 100 * Ms, hid::Space);
        }
    };
    const int status = testing_support::RunProgram(config);
    const std::size_t bytes = static_cast<std::size_t>(seconds) * 44100 * 4;
    if (status != 0 || sound.size() < bytes) {
        std::fprintf(stderr, "headless-song: the run ended with %d and %zu bytes of the song\n",
                     status, sound.size());
        return 1;
    }
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(sound.data()), static_cast<std::streamsize>(bytes));
    if (!out.flush()) {
        std::fprintf(stderr, "headless-song: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
