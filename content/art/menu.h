// The song menu's pictures: the menu itself with the ten titles in their item bands, the ten
// information strips on the menu's palette, and the end scroller's text image.
#pragma once

#include <string>
#include <vector>

#include "content/art/art.h"
#include "program/archive/format.h"

namespace art {

// What the pictures say about one song. Texts are in code page 437, as the disk shows them.
struct SongCard {
    std::string title;
    std::string style;  // may be empty
    std::string length; // "3:27"
    int channels = 0;
    int bpm = 0;              // the music's own beats a minute, for the scroller; 0 when unknown
    int tempo = 0, speed = 0; // the module's, as a tracker shows them; 0 when unknown
    int globalVolume = 64;
    Image picture; // the strip's picture, StripPictureSize square; empty: drawn from the style
};
constexpr int StripPictureSize = 28;

// The facts file the music tool writes beside a module ("title: ...", "style: ...", "length:
// ...", "tempo: 118 bpm", "channels: 9", "global volume: 64"), and the module's own initial
// speed and tempo from its header (offsets 31h and 32h). Ends the tool with a line naming the
// file when it cannot be read (status 1) or lacks the title (status 2).
SongCard ReadFacts(const std::string& path, const std::string& module);

// The menu's screen layout, in inclusive pixel ranges.
namespace layout {
constexpr int Items = 10;
constexpr int ItemLeft = 0, ItemRight = 203;
constexpr int ItemTop(int k) {
    return 15 * k - 2;
} // k = 1..10
constexpr int ItemBottom(int k) {
    return 15 * k + 11;
}
constexpr int StripLeft = 211, StripTop = 77, StripWidth = 82, StripHeight = 50;
constexpr int BarRow = 43; // and 44, within a strip
constexpr int StripPictureLeft = 2, StripPictureTop = 13; // within a strip
constexpr int MeterLeft = 221, MeterRight = 282, MeterTop = 143, MeterBottom = 185;
constexpr int MeterColour = 199;
constexpr int TextColour = 254; // the small text, drawn without a blend
constexpr int StripTitleColour = 253, StripStyleColour = 252; // the strips' other words
} // namespace layout

// The menu (entry 12) for ten songs, and the strips (entry 13: 768 unused palette bytes, then
// ten strips of 50 rows x 82 pixels) drawn on its palette. The palette holds, for every colour
// of the item bands, its highlighted twin (red + 2, green + 10, blue + 2), and index 199 is the
// meters' bright colour over a black meter area.
struct MenuPictures {
    Indexed menu;
    Bytes strips;
};
MenuPictures MakeMenu(const std::vector<SongCard>& songs, const std::string& diskTitle);

// What the menu's item band and the song's strip show of a title: the title itself, or where it
// is too wide for them, its longest start that fits followed by "...".
struct ShownTitle {
    std::string menu, strip;
};
ShownTitle ShowTitle(const std::string& title);

// What the menu's logo shows of the disk's title: all of it, or where it is too long to stay
// readable, its start with "...".
std::string MenuLogo(const std::string& title);

// The characters of a text (code page 437) that the menu's and the strips' font has no glyph
// for, as Unicode, each once: they would show as boxes.
std::vector<char32_t> MissingGlyphs(const std::string& text);

// The scroller (entry 14): a palette and 800 lines of 320 pixels of text in the VGA font, colour
// 0 black. A line starting with "# " is a heading, drawn twice the size. Text that does not fit
// is cut at a line boundary; `cut` tells how many text lines were left out.
Bytes MakeScroller(const std::vector<std::string>& text, int& cut);
// The disk's own scroller text: credits, notes on the songs and on the disk, greetings.
std::vector<std::string> DiskScrollerText(const std::vector<SongCard>& songs);
// A made disk's: its title, its group and credits, its songs, greetings.
std::vector<std::string> MadeDiskScrollerText(const std::vector<SongCard>& songs,
                                              const archive::Identity& identity);
constexpr int ScrollerLines = 800;

} // namespace art
