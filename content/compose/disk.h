// The disk's twelve tunes: the intro tune, the ten songs of the menu and the end tune, each a
// song plan with its own band of synthesised instruments and its level in the mix.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "content/compose/arrange.h"
#include "content/compose/instruments.h"
#include "content/s3m.h"

namespace compose {

struct Tune {
    std::string fileName; // in the content directory, e.g. "16-song-01.s3m"
    SongPlan plan;
    // The sounds by composer slot (slot::Lead is [0]); slots the plan does not use stay empty.
    std::array<std::optional<Instrument>, slot::Count> band;
    // The whole band's level, so that every tune sounds equally loud at its output level (the
    // player turns the output to the global volume on top of the module's own use of it).
    double mixDb = 0;
};

// Entry 15, then 16..25 in menu order, then 26.
const std::vector<Tune>& DiskTunes();

constexpr const char* Credits = "the kelvadra team";

// The complete module: patterns from the plan, the band as its first instruments, then samples
// without sound whose names carry the title and the credits, as trackers sign their songs.
s3m::Module TuneModule(const Tune& tune);

// Beats per minute as a listener counts them: four rows to a beat.
int BeatsPerMinute(const SongPlan& plan);

// A few "name: value" lines about the song for the pictures that present it: title, style, key,
// tempo, length before the loop, channels, global volume, and the form as sections and their bars.
std::string TuneFacts(const Tune& tune, const s3m::Module& module);

} // namespace compose
