// What the files of the SDL2 backend share. Nothing outside them includes this file.
#pragma once

#include <cstdint>

namespace platform {

// Nanoseconds on the monotonic clock (sleep.cpp).
std::int64_t MonotonicNs();

// The audio output went away (unplugged, its server gone): the music plays on silently, at the
// same pace (sdl_audio.cpp).
void ReplaceLostAudio(std::uint32_t device);
// Closes the audio device, joining its callback thread: the display is closing.
void CloseAudioDevice();
// Gives the audio output up for silence when its device has asked for no buffer for a while
// (the sound server stopped, or went away unnoticed): one line on stderr, and the music plays on
// at the same pace. Called from the main thread's waits.
void CheckAudioOutput();
// A close of the audio device did not finish in time, or its sound server stopped answering: the
// device and its thread are left behind, so SDL's audio must not be shut down (SDL_Quit would
// wait for that thread too).
bool AudioLeftBehind();

// A child process that makes SDL's renderer on a hidden window of its own and says whether it
// is accelerated by a GPU (renderer_probe.cpp). Ending the probe ends the child.
struct RendererProbe {
    int pid = -1;
    int fd = -1; // the answer's pipe
    RendererProbe() = default;
    RendererProbe(const RendererProbe&) = delete;
    RendererProbe& operator=(const RendererProbe&) = delete;
    ~RendererProbe();
};
// Starts it: before SDL's video starts here, so that the child's display connection is its own.
// A probe that cannot start answers "not accelerated".
void StartRendererProbe(RendererProbe& probe);
// Its answer, waited for (10 s at most, or until giveUp says so, checked a few times a second):
// true only when the child made an accelerated renderer whose driver draws on a GPU.
bool RendererProbeAccelerated(RendererProbe& probe, bool (*giveUp)());

// Takes over the signals that end the run (SIGHUP, SIGINT, SIGQUIT, SIGTERM), the ending's
// bound (SIGALRM), and ignores SIGPIPE and SIGXFSZ: a failed write is the write's error
// (sdl_signals.cpp).
void CatchSignals();
// The signal that asked the run to end and was not taken up yet, or 0.
int PendingSignal();
// The status of the ending under way (HostEndingBegins), or -1.
int EndingStatus();
// Arms (or, with false, disarms) the bound on the ending's steps: past it the process ends at once.
void BoundEnding(bool armed);
// Coloured text is going to the terminal, or no longer: an ending cut short resets its colours.
void PrintingScreen(bool printing);

// Keeps SDL's lookup of a virtual keyboard's keys within the keymap's layouts; false when
// libxkbcommon is not loaded, and nothing needs guarding (keyboard_layout.cpp).
bool GuardKeyboardLayouts();

} // namespace platform
