/*
 * Handles the command line before the platform starts. Requests for help or the version are
 * answered on standard output, and the caller then ends the program; otherwise the parameters
 * without effect are named on standard error and the run goes on. Which ones those are is decided
 * by IgnoredParameters, so the warning follows the same rule as the list it returns.
 */
#include "program/main/usage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program/main/sequence.h"

namespace program {

namespace {

constexpr const char* Usage =
    R"(usage: kelvadra [/KB] [/MC]
       kelvadra -h | --help | --version

A music disk: an intro slideshow with its own tune, a menu of ten tracker songs, an end
scroller. Full-screen; Alt+Enter switches between full screen and a window.

  /KB    keyboard only: choose songs with the cursor keys and Enter, Esc leaves the menu
         (otherwise: the mouse, left button chooses, right button or Esc leaves)
  /MC    set the sound card up by hand in dialogs instead of detecting it

The switches count in any letter case as the first or second parameter; any other parameter
is ignored, with a line on standard error.

Environment:
  BLASTER    a Sound Blaster's settings, e.g. "A220 I5 D1 T6" (port, IRQ, DMA, card type)
  ULTRASND   a Gravis UltraSound's settings, e.g. "240,1,1,11,7" (port, DMAs, IRQs)
  SDL_AUDIODRIVER, SDL_VIDEODRIVER   SDL's choice of output, e.g. SDL_AUDIODRIVER=disk

Exit status:
  0        the normal end, or the window was closed
  1-20     a failure the program found; its number is shown with its message (see kelvadra(6))
  23       the sound system failed ("MIDAS Error: ...")
  128+n    ended by signal n (130 for SIGINT, 143 for SIGTERM)
)";

} // namespace

bool PrintedInformation(int argc, char** argv) {
    // Without a parameter argv[1] is a null pointer, which strcmp must not get.
    if (argc < 2) return false;
    // The match is exact, unlike that of the switches: "--HELP" is not taken here and ends up
    // among the ignored ones, as does "--help" after "/KB".
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(Usage, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelvadra %s\n", KELVADRA_VERSION);
        return true;
    }
    return false;
}

void WarnIgnoredParameters(int argc, char** argv) {
    // Skips the program's name, so index 0 is the first parameter, as IgnoredParameters expects.
    // This needs argc to be at least 1.
    const std::vector<std::string> parameters(argv + 1, argv + argc);
    for (const std::string& parameter : IgnoredParameters(parameters))
        std::fprintf(stderr, "kelvadra: ignoring '%s' (see --help)\n", parameter.c_str());
}

} // namespace program
