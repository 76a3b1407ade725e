// What the reference programs share: the monotonic clock and a sleep to a deadline on it, the
// full-screen window opened as the SDL2 backend opens it, and the unavoidable part of kelvadra's
// sound, libxmp mixing a module straight into an SDL2 audio callback at the format and buffer
// size the backend asks for.
#pragma once

#include <SDL.h>
#include <time.h>
#include <xmp.h>

#include <cstdint>
#include <cstdio>

namespace bare {

constexpr std::int64_t NsPerSecond = 1'000'000'000;

inline std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * NsPerSecond + t.tv_nsec;
}

inline void SleepUntilNs(std::int64_t deadline) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(deadline / NsPerSecond);
    t.tv_nsec = static_cast<long>(deadline % NsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

// At the display's bounds, full screen on the desktop, resizable, high-DPI aware; SDL's video
// must be initialised. Null (the reason said on stderr, after `title`) when it does not open.
inline SDL_Window* OpenWindow(const char* title) {
    SDL_Rect bounds{0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &bounds);
    SDL_Window* window = SDL_CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                          SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE |
                                              SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) std::fprintf(stderr, "%s: %s\n", title, SDL_GetError());
    return window;
}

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
