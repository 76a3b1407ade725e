// The title picture and the ten pictures of the intro slideshow, drawn from code: the chrome
// KELVADRA logo over water, then credits, the disk's theme and its songs over procedural scenes.
#pragma once

#include <string>
#include <vector>

#include "content/art/art.h"

namespace art {

constexpr int IntroPictureCount = 10;

// Archive entry 1: the disk's title (code page 437) in chrome block letters over a night sea, a
// line (UTF-8) under it.
Bytes TitlePicture(const std::string& title = "KELVADRA",
                   const std::string& caption = "a music disk by the kelvadra team");
// How wide a dot of the title's letters comes out on that picture, in pixels: below 2 the
// letters are too thin to read; 0 when it has no letter to draw.
double TitleLogoDot(const std::string& title);

// What the closing text screen's block letters show of a title: its lines, and whether every
// letter has a place.
struct LogoLines {
    std::vector<std::string> lines;
    bool whole = true;
};
LogoLines ClosingLogo(const std::string& title);
// n = 1..10: archive entries 2..11, in the order the slideshow shows them.
Bytes IntroPicture(int n);
// One line on what a picture shows: n = 0 the title, 1..10 the intro pictures.
const char* IntroDescription(int n);

} // namespace art
