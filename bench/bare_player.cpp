// The unavoidable part of kelvadra's sound, for comparison: libxmp mixing a module straight into
// an SDL2 audio callback (bare.h), and nothing else.
//
//   bare_player MODULE SECONDS
//
// Writes "bare_player: playing" to stderr once the device runs.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bare.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_player MODULE SECONDS\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "bare_player: %s\n", SDL_GetError());
        return 1;
    }
    bare::Player player = bare::Play("bare_player", argv[1]);
    if (player.device == 0) return 1;
    // For a script that measures it: the sound is running from here on.
    std::fprintf(stderr, "bare_player: playing\n");
    SDL_Delay(static_cast<Uint32>(seconds * 1000));
    bare::Stop(player);
    SDL_Quit();
    return 0;
}
