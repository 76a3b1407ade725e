// What the files of the SDL2 backend share. Nothing outside them includes this file.
#pragma once

#include <cstdint>

namespace platform {

// Nanoseconds on the monotonic clock (sdl_host.cpp).
std::int64_t MonotonicNs();

// The audio output went away (unplugged, its server gone): the music plays on silently, at the
// same pace (sdl_audio.cpp).
void ReplaceLostAudio(std::uint32_t device);
// Closes the audio device, joining its callback thread: the display is closing.
void CloseAudioDevice();

} // namespace platform
