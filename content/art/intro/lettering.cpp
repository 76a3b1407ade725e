/*
 * Holds the text styles the scenes share and the list of songs that two of them can show in
 * halves. Heading sets up the display lettering and Caption is a lighter variant built on it,
 * while SongList makes its own three styles and draws five rows from the table.
 */
#include "content/art/intro/scenes.h"

#include <string>

namespace art {
namespace {

struct Song {
    const char* title;
    const char* style;
};

// The place in the table gives the number on the screen: entry 0 is shown as 1, so moving a song
// renumbers it.
constexpr Song Songs[] = {
    {"Neon Harbour", "synth-pop"},    {"Skyward Lattice", "trance"},
    {"Pixel Orchard", "chiptune"},    {"Tidal Glass", "ambient"},
    {"Rail Runner", "drum and bass"}, {"Brass Tacks", "funk"},
    {"Paper Lanterns", "ballad"},     {"Iron Loom", "techno"},
    {"Signal Drift", "electro"},      {"Cobalt Avenue", "jazz-fusion"},
};

} // namespace

TextStyle Heading(double size, const Rgb& top, const Rgb& bottom) {
    TextStyle style;
    style.font = font::Display;
    style.size = size;
    style.top = top;
    style.bottom = bottom;
    style.outline = {0, 0, 0.02};
    style.outlineWidth = 1.6;
    style.shadow = 2;
    return style;
}

TextStyle Caption(double size, const Rgb& top, const Rgb& bottom) {
    TextStyle style = Heading(size, top, bottom);
    style.font = font::SansBold;
    style.outlineWidth = 1.3;
    style.shadow = 1;
    return style;
}

// Reads entries first to first + 4 unchecked, so with ten songs first must lie in 0..5.
void SongList(cairo_t* cr, int first, double x0, double x1, double y, double step,
              const Rgb& accent) {
    TextStyle number;
    number.font = font::Display;
    number.size = 15;
    number.top = accent;
    number.bottom = Scale(accent, 0.7);
    number.shadow = 0;
    TextStyle title;
    title.font = font::SansBold;
    title.size = 13;
    title.top = {1, 1, 1};
    title.bottom = {0.78, 0.84, 0.95};
    title.shadow = 1;
    TextStyle style = title;
    style.font = font::Serif;
    style.size = 11;
    style.top = Mix(accent, Rgb{1, 1, 1}, 0.5);
    style.bottom = accent;
    style.shadow = 0;
    for (int k = 0; k < 5; ++k) {
        const Song& song = Songs[first + k];
        const double line = y + k * step;
        // Numbers end at x0 + 16 and titles start at x0 + 24, so the two digits of 10 grow to the
        // left and the titles stay in line.
        Label(cr, std::to_string(first + k + 1), x0 + 16, line, Align::Right, number);
        Label(cr, song.title, x0 + 24, line, Align::Left, title);
        Label(cr, song.style, x1, line, Align::Right, style);
    }
}

} // namespace art
