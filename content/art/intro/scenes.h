// The intro's pictures, one file each (the two fractals share one; the title picture is
// title.cpp's), and the lettering they share.
#pragma once

#include "content/art/art.h"
#include "content/art/draw.h"

namespace art {

// The intro pictures, by their place in the slideshow.
Bytes Presents();          // 1: a nebula (nebula.cpp)
Bytes Code();              // 2: raytraced spheres at sunset (sunset.cpp)
Bytes MusicAndGraphics();  // 3: copper bars (copper.cpp)
Bytes Theme();             // 4: the Mandelbrot set (fractals.cpp)
Bytes SongsOne();          // 5: a voxel landscape (landscape.cpp)
Bytes SongsTwo();          // 6: a tunnel (tunnel.cpp)
Bytes OpeningAndClosing(); // 7: a Julia set (fractals.cpp)
Bytes Instruments();       // 8: a plasma (plasma.cpp)
Bytes Modules();           // 9: a striped sun over a grid (synthwave.cpp)
Bytes Enjoy();             // 10: metaballs (metaballs.cpp)

// The lettering (lettering.cpp). A heading: the display face, outlined, with a shadow.
TextStyle Heading(double size, const Rgb& top, const Rgb& bottom);
// A caption under a heading: the heading's colours and outline in the bold sans, a lighter
// outline and a closer shadow.
TextStyle Caption(double size, const Rgb& top, const Rgb& bottom);
// Five songs of the menu from `first`, one a line: number, title, style.
void SongList(cairo_t* cr, int first, double x0, double x1, double y, double step,
              const Rgb& accent);

} // namespace art
