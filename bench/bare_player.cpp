// The unavoidable part of kelvadra's sound, for comparison: libxmp mixing a module straight into
// an SDL2 audio callback at the format and buffer size the backend asks for, and nothing else.
//
//   bare_player MODULE SECONDS
//
// Writes "bare_player: playing" to stderr once the device runs.
#include <SDL.h>
#include <xmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The backend's buffer: the smallest power of two of frames that lasts 10 ms at the rate.
Uint16 BufferFrames(int rate) {
    const int wanted = rate / 100;
    Uint16 frames = 64;
    while (frames < wanted && frames < 8192) frames = static_cast<Uint16>(frames * 2);
    return frames;
}

void Mix(void* context, Uint8* stream, int length) {
    xmp_play_buffer(static_cast<xmp_context>(context), stream, length, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_player MODULE SECONDS\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, argv[1]) != 0 || xmp_start_player(context, 44100, 0) != 0) {
        std::fprintf(stderr, "bare_player: libxmp will not play %s\n", argv[1]);
        return 1;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "bare_player: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = BufferFrames(want.freq);
    want.callback = Mix;
    want.userdata = context;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::fprintf(stderr, "bare_player: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    // For a script that measures it: the sound is running from here on.
    std::fprintf(stderr, "bare_player: playing\n");
    SDL_Delay(static_cast<Uint32>(seconds * 1000));
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return 0;
}
