// The unavoidable part of kelvadra's sound, shared by the reference programs: libxmp mixing a
// module straight into an SDL2 audio callback at the format and buffer size the backend asks
// for, and nothing else.
#pragma once

#include <SDL.h>
#include <xmp.h>

#include <cstdio>

namespace bare {

// The backend's buffer: the smallest power of two of frames that lasts 10 ms at the rate.
inline Uint16 BufferFrames(int rate) {
    const int wanted = rate / 100;
    Uint16 frames = 64;
    while (frames < wanted && frames < 8192) frames = static_cast<Uint16>(frames * 2);
    return frames;
}

inline void Mix(void* context, Uint8* stream, int length) {
    xmp_play_buffer(static_cast<xmp_context>(context), stream, length, 0);
}

// A module playing into the audio device; `device` is 0 when it does not (the reason already
// said on stderr, after `who`).
struct Player {
    xmp_context context = nullptr;
    SDL_AudioDeviceID device = 0;
};

// SDL's audio must be initialised.
inline Player Play(const char* who, const char* module) {
    Player player;
    player.context = xmp_create_context();
    if (xmp_load_module(player.context, module) != 0 ||
        xmp_start_player(player.context, 44100, 0) != 0) {
        std::fprintf(stderr, "%s: libxmp will not play %s\n", who, module);
        return player;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = BufferFrames(want.freq);
    want.callback = Mix;
    want.userdata = player.context;
    SDL_AudioSpec have{};
    player.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (player.device == 0) {
        std::fprintf(stderr, "%s: %s\n", who, SDL_GetError());
        return player;
    }
    SDL_PauseAudioDevice(player.device, 0);
    return player;
}

inline void Stop(Player& player) {
    if (player.device != 0) SDL_CloseAudioDevice(player.device);
    player.device = 0;
    if (player.context == nullptr) return;
    xmp_end_player(player.context);
    xmp_release_module(player.context);
    xmp_free_context(player.context);
    player.context = nullptr;
}

} // namespace bare
