// What a backend provides to the PC model. Exactly one backend is linked into a program: the
// SDL2 window (platform/sdl/) or the headless twin for tests (headless_host.cpp). Only the
// platform and its own tests include this file (tests/layering.sh); other tests see it through
// headless.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Opens the host side: a display when there is one, the clock, signal handlers.
void HostStart();

// Nanoseconds on the host's monotonic (or virtual) clock since HostStart.
std::int64_t HostNow();

// Waits until the clock reaches the deadline. Takes host events and presents the screen while
// waiting; never spins.
void HostWaitUntil(std::int64_t deadline);

// Waits until host input may have changed the model (a key, a button, a pointer move) or the
// next presentation is due; the caller checks again.
void HostWaitForInput();

// The console's mirror: UTF-8 text for the host's standard output, and its flush.
void HostConsoleOutput(std::string_view text);
void HostConsoleFlush();
// Whether standard output is a terminal (the headless backend: as configured).
bool HostStdoutIsTerminal();

// True when the host really shows the graphics screen (the window is open).
bool HostShowsGraphics();

// The mode was set: the backend may resize its texture, reset the cursor blink.
void HostModeChanged();

// Stops the audio output at once (the end of the program, orderly or not).
void HostStopAudio();

// Audio output. Whether the host has an output that opens at all (for detection); opening it
// in a format (8 or 16 bit, 1 or 2 channels, unsigned 8-bit and signed 16-bit samples as the
// cards took them); closing it. The backend fills its buffers through RenderAudio
// (internal.h): from its callback thread, or headless as virtual time passes.
bool HostAudioAvailable();
bool HostOpenAudio(int rate, int bits, int channels);
void HostCloseAudio();
// Held while the audio side renders; the main thread takes it for short reads and changes.
void HostLockAudio();
void HostUnlockAudio();

// The run reached a stage the user sees (pc.h, ReachedStage).
void HostStageReached(std::string_view stage);

// The window's title, in UTF-8.
void HostSetTitle(std::string_view title);

// One line for the user's standard error; the backend puts "kelvadra: " before it.
void HostDiagnostic(std::string_view line);
// Why the host has no display (or no window on it) or no audio output, in its own terms; empty
// when it has one or does not know.
std::string HostDisplayProblem();
std::string HostAudioProblem();

// The program set the output level (the headless backend keeps the history for tests).
void HostOutputLevelSet(std::uint8_t level);

// An environment variable of the user's (BLASTER, ULTRASND, where screenshots go); empty when
// unset.
std::string HostEnvironment(const char* name);

// An ending has begun (the exit routine, the window closed, a signal) with this status. From
// here on every step is bounded: the host ends the process itself if one gets stuck, and a
// signal ends it at once.
void HostEndingBegins(int status);

// The user asked to end at once (window closed, SIGINT, SIGTERM): close everything and end with
// the status, holding and printing nothing. The headless backend returns to its test.
[[noreturn]] void HostAbort(int status);

// The end of the run, after the common clean-up: keep or print the final screen as the host
// requires and end with the status. The headless backend returns control to its test instead.
[[noreturn]] void HostEnd(int status);

// The answers the host gives to the machine checks.
struct MachineAnswers {
    std::uint8_t windowsEnhancedAl = 0;     // INT 2Fh AX=1600h
    std::uint16_t windowsSecondAx = 0x4B20; // INT 2Fh AX=4B20h: unchanged when unknown
    std::uint16_t processorClass = 4;
    std::uint8_t refreshControlAl = 0x12; // 12h: a VGA answers
    std::uint8_t dosMajor = 7;
    std::array<char, 8> emsName{'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
    std::uint16_t emsFreePages = 0;
    std::int32_t heapFree = 0;
    std::int32_t heapLargestBlock = 0;
    std::int64_t diskFree = 0;
    bool mousePresent = true;
    // The tick count at start-up, and the count at which the BIOS starts a new day (0: the
    // count never wraps, as on the host's monotonic clock).
    std::uint32_t startTick = 0;
    std::uint32_t ticksPerDay = 0;
};
// Filled by the backend when asked; memory and disk figures are read at the moment of asking.
MachineAnswers HostMachine();

// Seconds since the epoch on the host's real-time clock, for the names of screenshots (the
// headless backend: from the run's configured start, moving with the virtual clock).
std::int64_t HostWallClock();

// The program's own file (/proc/self/exe; the headless backend can name another).
std::string HostOwnPath();

// File steps that the host may fail on purpose (the headless backend, for tests); returns the
// errno to report, or 0 to do the step for real.
enum class FileStep { Open, Create, Seek, Read, Write, Close, Erase };
int HostFileFault(FileStep step);

} // namespace platform
