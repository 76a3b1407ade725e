// The title picture and the ten pictures of the intro slideshow, drawn from code: the chrome
// KELVADRA logo over water, then credits, the disk's theme and its songs over procedural scenes.
#pragma once

#include "content/art/art.h"

namespace art {

constexpr int IntroPictureCount = 10;

// Archive entry 1.
Bytes TitlePicture();
// n = 1..10: archive entries 2..11, in the order the slideshow shows them.
Bytes IntroPicture(int n);
// One line on what a picture shows: n = 0 the title, 1..10 the intro pictures.
const char* IntroDescription(int n);

} // namespace art
