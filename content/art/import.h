// A musician's own pictures: PNG files of any kind read through libpng and turned into the disk's
// 320x200 pictures in 256 colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/art/art.h"

namespace art {

// Larger PNGs are refused before anything is allocated for their pixels (which take 4 bytes
// each, and as many again for the rows of an interlaced file).
constexpr int MaxPngSide = 16384;
constexpr std::uint64_t MaxPngPixels = std::uint64_t{64} << 20;

struct PngPicture {
    int width = 0, height = 0;
    // The picture in sRGB, alpha composited over black in linear light; the file's gAMA or sRGB
    // chunk is honoured, no chunk counts as sRGB.
    Image rgb;
    // A palette PNG also keeps its raw indices (one a pixel, whatever the bit depth) and its
    // palette's 8-bit components as the file has them.
    bool indexed = false;
    std::vector<std::uint8_t> indices;
    std::vector<std::array<std::uint8_t, 3>> palette;
};

// Reads a PNG of any size up to MaxPngSide a side and MaxPngPixels in all, bit depth and colour
// type (palette, grey, grey+alpha, RGB, RGBA, 16-bit, interlaced), from a regular file of at most
// files::PictureLimit. On failure returns false, leaves `out` empty and sets `why` to a short
// reason: "not a PNG", "empty file", "truncated", "cannot be read: <errno text>", "not a regular
// file (...)", "too large: ...", "corrupt: <libpng's message>". Never exits or throws.
bool ReadPng(const std::string& path, PngPicture& out, std::string& why);

// The same for a file's bytes already read.
bool DecodePng(const std::uint8_t* data, std::size_t size, PngPicture& out, std::string& why);

// Where a picture of `width` x `height` square pixels lands on the screen: fitted into the 4:3
// screen with its shape kept (a 320x240 square-pixel box, squeezed to 200 rows), each side
// rounded to whole pixels and centred, the odd pixel of the border going right and below. A
// 320x200 picture was drawn for the screen's own pixels and fills it.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};
Placement PlaceOnScreen(int width, int height);

// The whole number a picture of `width` x `height` square pixels is enlarged by, as large as fits
// the 4:3 screen; 0 when it does not fit twice over (it is shrunk, or grown by less than 2).
int WholeScale(int width, int height);

// How a picture that does not fill the screen by a whole number is fitted. Auto: pixel art (one
// with a WholeScale) by that whole number, anything else smoothly. Smooth: resampled in linear
// light. Sharp: each of its pixels a block of whole screen pixels, by nearest neighbour.
enum class Scaling { Auto, Smooth, Sharp };

// The picture as the disk shows it. A palette PNG of exactly 320x200 is taken as it is: its
// indices, its palette's components as 6 bits (v >> 2), unused entries black, colour 0 whatever
// the file has there (transparency plays no part). A picture that fills the 4:3 screen by a whole
// number k, and with Auto any that has a WholeScale k, is enlarged with every pixel a block of k
// columns and as many rows as keep it square (5 for every 6 columns), centred on black, without
// dithering. Anything else is fitted into its PlaceOnScreen rectangle, black round it: resampled
// in linear light (area averaging where it shrinks, bilinear where it grows) and reduced with
// full dithering, or with Sharp, pixel for pixel by nearest neighbour without dithering.
Indexed ImportPicture(const PngPicture& png, Scaling scaling = Scaling::Auto);

// A song's own picture for its strip: the middle square of it, StripPictureSize (28) pixels a
// side, by whole pixels where it is pixel art that size or a whole multiple, else averaged.
Image StripPicture(const PngPicture& png);

} // namespace art
