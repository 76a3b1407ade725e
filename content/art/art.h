// The art tools' common ground: true-colour images that procedural code fills pixel by pixel and
// cairo draws on (vector shapes, anti-aliased text in fonts from Debian's font packages), reduced
// to the 256 colours of a VGA picture with 6-bit palette components, and written out as the
// archive's picture layout (768 palette bytes, then the pixels). Everything is deterministic: the
// same build and packages give the same bytes. What cannot be done ends the tool through
// files::Stop.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace art {

constexpr int Width = 320;
constexpr int Height = 200;

using Bytes = std::vector<std::uint8_t>;

// A colour with components 0..1.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb Mix(const Rgb& a, const Rgb& b, double t); // a at t = 0, b at t = 1
Rgb Scale(const Rgb& c, double f);
// Hue 0..1 round the colour wheel, saturation and value 0..1.
Rgb Hsv(double h, double s, double v);

// Opaque true colour in cairo's ARGB32 layout, so that cairo can draw straight onto it.
struct Image {
    Image() = default;
    Image(int w, int h);
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xFFRRGGBB, row by row

    void Set(int x, int y, const Rgb& c);
    Rgb At(int x, int y) const;
    void Fill(const Rgb& c);
};

// A cairo context drawing onto an image for as long as it lives.
class Drawing {
  public:
    explicit Drawing(Image& image);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    cairo_t* cr() const { return cr_; }

  private:
    Image& image_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// Font files from Debian's packages (fonts-dejavu-core, fonts-urw-base35).
namespace font {
constexpr const char* Sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* SansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* SansCondensedBold =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
constexpr const char* Serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
constexpr const char* Mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* Display = "/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf";
constexpr const char* DisplayItalic =
    "/usr/share/fonts/opentype/urw-base35/URWGothic-DemiOblique.otf";
constexpr const char* Elegant = "/usr/share/fonts/opentype/urw-base35/C059-Italic.otf";
} // namespace font

// Selects the font file at `size` pixels, unhinted, grey anti-aliasing (the same shapes on any
// machine). Ends the tool (files::Stop) with a line naming the file when it cannot be loaded.
void UseFont(cairo_t* cr, const char* file, double size);

enum class Align { Left, Centre, Right };
// The width and the ink extents of a text in the current font.
cairo_text_extents_t Measure(cairo_t* cr, const std::string& text);
// Adds the text's outline to the path with its baseline at y, aligned about x; fill or stroke it.
void TextPath(cairo_t* cr, const std::string& text, double x, double y, Align align);
// Fills the text in one colour.
void Text(cairo_t* cr, const std::string& text, double x, double y, Align align, const Rgb& c);
void SetColour(cairo_t* cr, const Rgb& c, double alpha = 1);

// A picture in 256 colours: palette components 0..63, one index per pixel.
struct Indexed {
    int width = 0, height = 0;
    std::array<std::uint8_t, 768> palette{}; // R, G, B of colour 0, then colour 1, ...
    std::vector<std::uint8_t> pixels;
};

// A colour placed at a given palette index, whether or not the image uses it.
struct Reserved {
    int index;
    std::uint8_t r, g, b; // 0..63
};

struct Reduction {
    int colours = 256;              // palette entries the image may use, from index `first` on
    int first = 0;                  // entries below stay as `reserved` (or black) and are not used
    double dither = 1.0;            // 0 none .. 1 full Floyd-Steinberg
    std::vector<Reserved> reserved; // kept at their index, usable by the image's pixels too
};

// The image in at most `colours` colours of 6-bit components, chosen for it by libimagequant
// (colour 0 is always black unless a reservation says otherwise). Deterministic.
Indexed Reduce(const Image& image, const Reduction& reduction = {});

// The archive's picture layout: the palette, then the pixels.
Bytes PictureBytes(const Indexed& picture);

// Draws the text into an indexed picture in one palette colour, every dot either set or not:
// hinted to the pixel grid and not anti-aliased, so that small text stays sharp and no blend of
// it is left for a reduction to dither.
void CrispText(Indexed& picture, const char* font, double size, const std::string& text, double x,
               double y, Align align, int colour);

} // namespace art
