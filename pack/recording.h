// A disk recorded through a tour: the program's own code run on the headless backend, every
// frame the screen as the window would present it at that instant of virtual time (sharp 4:3
// scaling, the pointer where the tour puts it), and the program's own audio beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/tour.h"

namespace pack {

// The audio the disk's default card mixes: 16-bit stereo.
constexpr int RecordAudioRate = 44100;

struct RecordSettings {
    int width = 960; // the frame; the picture takes its largest centred 4:3 area
    int height = 720;
    int fps = 60;
};

struct Recorder {
    // Frame k, the screen at k / fps seconds: width x height pixels 0xAARRGGBB, row by row.
    // False stops the recording (the reason is the recorder's own to give).
    std::function<bool(const std::vector<std::uint32_t>& pixels)> frame;
    // The audio that follows what was given before, interleaved left, right; silence before
    // the output opens and after the program ends. False stops the recording.
    std::function<bool(const std::vector<std::int16_t>& samples)> audio;
};

// Runs the disk (a kelvadra disk's path) through the tour in the current directory, where the
// program keeps its temporary files. True when the tour ran to its end, with `frames` given;
// false with the reason in `why` (the run failed, a wait for a stage was never met, the
// recorder stopped it).
// `durationNs`, when given, is the tour's length, the recording's.
bool RecordTour(const std::string& disk, const Tour& tour, const RecordSettings& settings,
                const Recorder& recorder, std::int64_t& frames, std::string& why,
                std::int64_t* durationNs = nullptr);

// How long the tour runs on the disk, from a recording of its own at one small frame a second,
// which costs little. False with the reason in `why`, as RecordTour gives it.
bool MeasureTour(const std::string& disk, const Tour& tour, std::int64_t& lengthNs,
                 std::string& why);

// The frame of a picture (the screen in its own size) as RecordTour gives it.
std::vector<std::uint32_t> PresentedFrame(const std::vector<std::uint32_t>& picture,
                                          int pictureWidth, int pictureHeight,
                                          const RecordSettings& settings);

} // namespace pack
