// Text as the disk shows it: the VGA's code page 437. Whatever a user writes (titles, the group,
// credits, the scroller) comes in as UTF-8 and goes through FromUtf8 once; every picture and
// screen then shows those bytes, and the pictures drawn with a vector font draw ToUtf8 of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text437 {

// A character the code page cannot show, shown as '?' in its place.
struct Unshown {
    std::size_t column = 0; // 1-based, counted in characters
    char32_t character = 0; // the code point; 0 for a byte that is not UTF-8
    std::uint8_t byte = 0;  // that byte
};

struct Converted {
    std::string text; // code page 437, every byte printable (20h and up)
    std::vector<Unshown> unshown;
};

// The code page's own characters as themselves; typographic quotes, dashes and the ellipsis as
// their plain forms; a tab as a space; anything else, controls and bytes that are not UTF-8
// included, as '?', named in `unshown`.
Converted FromUtf8(std::string_view utf8);

// The exact inverse for the code page's printable bytes.
std::string ToUtf8(std::string_view cp437);

// What a warning says of an unshown character: "\"🎵\" (U+1F3B5)", "byte FFh (not UTF-8)".
std::string Describe(const Unshown& unshown);

} // namespace text437
