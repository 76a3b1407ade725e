/*
 * Draws true-colour pictures and turns them into palette pictures with six-bit colour components.
 * An Image holds the pixels; a Drawing lends that same memory to cairo for as long as it lives,
 * and the font and text helpers work on a cairo context. Reduce then quantizes the finished Image
 * with libimagequant into an Indexed picture, whose palette and pixels PictureBytes joins.
 * CrispText comes after Reduce, since it writes palette indices rather than colours. Failures of
 * cairo, the fonts or the quantizer go to files::Stop.
 */
#include "content/art/art.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <libimagequant.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>

#include "tools/input.h"

namespace art {

// t is not clamped: 0 gives a, 1 gives b, and values beyond them extrapolate. Components may leave
// 0 to 1 here; Channel clamps them when a pixel is stored.
Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(const Rgb& c, double f) {
    return {c.r * f, c.g * f, c.b * f};
}

// The hue is counted in turns and wraps, so -0.25 is the same as 0.75. For h = 0.5 with s and v at
// 1, h becomes 3, sector 3 with f = 0, which gives {0, 1, 1}, cyan.
Rgb Hsv(double h, double s, double v) {
    h = (h - std::floor(h)) * 6;
    // A tiny negative hue can round up to a whole turn, making h exactly 6; the remainder brings
    // it back to sector 0.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

namespace {

// Clamping comes first so that an overbright component cannot spill into its neighbour's bits in
// the packed pixel. 0.5 becomes 127.5 and rounds to 128.
std::uint32_t Channel(double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

} // namespace

// A new image is opaque black. The width is widened before the multiplication, so the pixel count
// is not computed in int.
Image::Image(int w, int h)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0xFF000000u) {}

void Image::Set(int x, int y, const Rgb& c) {
    // Points outside are dropped, so a shape may run over the edge.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[static_cast<std::size_t>(y) * width + x] =
        0xFF000000u | Channel(c.r) << 16 | Channel(c.g) << 8 | Channel(c.b);
}

// Unlike Set, reading outside gives the nearest edge pixel, so a filter can sample past the
// border.
Rgb Image::At(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
    return {(p >> 16 & 255) / 255.0, (p >> 8 & 255) / 255.0, (p & 255) / 255.0};
}

void Image::Fill(const Rgb& c) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) Set(x, y, c);
}

// Cairo draws straight into the image's pixels, whose 0xRRGGBB layout is that of RGB24. The image
// must outlive the Drawing, and its pixel vector must not be reallocated meanwhile.
Drawing::Drawing(Image& image)
    : image_(image), surface_(cairo_image_surface_create_for_data(
                         reinterpret_cast<unsigned char*>(image.pixels.data()), CAIRO_FORMAT_RGB24,
                         image.width, image.height, image.width * 4)),
      cr_(cairo_create(surface_)) {
    if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, image.width) != image.width * 4)
        files::Stop("cairo wants another row stride");
    // A context made on a failed surface carries the surface's error, so this one check covers
    // both.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) files::Stop("cairo cannot draw");
}

Drawing::~Drawing() {
    cairo_destroy(cr_);
    // Pending drawing must reach the pixels before the loop below touches them.
    cairo_surface_flush(surface_);
    cairo_surface_destroy(surface_);
    // RGB24 leaves the unused byte undefined; the image keeps it opaque.
    for (std::uint32_t& p : image_.pixels) p |= 0xFF000000u;
}

namespace {

constexpr const char* FontPackages = "install fonts-dejavu-core, fonts-dejavu-extra and fonts-urw-base35";

// FreeType faces stay loaded for the tool's run, and the font files' bytes with them: cairo keeps
// using the faces after the font is set.
cairo_font_face_t* FaceOf(const char* file) {
    static FT_Library library = nullptr;
    static std::map<std::string, cairo_font_face_t*> faces;
    // FreeType does not copy a font loaded from memory. A map's elements stay in place when others
    // are added, so the bytes a face points at never move.
    static std::map<std::string, Bytes> fonts;
    if (library == nullptr && FT_Init_FreeType(&library) != 0)
        files::Stop("FreeType does not start");
    if (const auto found = faces.find(file); found != faces.end()) return found->second;
    Bytes& bytes = fonts[file];
    files::Failure failure;
    if (!files::ReadInput(file, files::FontLimit, bytes, failure)) {
        if (failure.error == ENOENT) failure.reason += " (" + std::string(FontPackages) + ")";
        files::Stop(file, failure);
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) !=
        0)
        files::Stop(std::string(file) + ": not a font FreeType loads (" + FontPackages + ")");
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    faces[file] = cairoFace;
    return cairoFace;
}

// Smooth text lies where the outline falls; crisp text is hinted onto whole pixels, unsmoothed.
void SetFont(cairo_t* cr, const char* file, double size, bool crisp) {
    cairo_set_font_face(cr, FaceOf(file));
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options,
                                      crisp ? CAIRO_HINT_STYLE_FULL : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options,
                                        crisp ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, crisp ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    // Cairo copies the options, so they can be destroyed at once.
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

} // namespace

void UseFont(cairo_t* cr, const char* file, double size) {
    SetFont(cr, file, size, false);
}

// Measures with the font now set on the context, so the font has to be chosen first.
cairo_text_extents_t Measure(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents;
}

// Alignment goes by the advance width, not the inked outline, and y is the baseline. The path is
// only added to the context; the caller fills or strokes it.
void TextPath(cairo_t* cr, const std::string& text, double x, double y, Align align) {
    const cairo_text_extents_t e = Measure(cr, text);
    if (align == Align::Centre) x -= e.x_advance / 2;
    if (align == Align::Right) x -= e.x_advance;
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, text.c_str());
}

void SetColour(cairo_t* cr, const Rgb& c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void Text(cairo_t* cr, const std::string& text, double x, double y, Align align, const Rgb& c) {
    // Drops any path left on the context, which the fill would otherwise paint too.
    cairo_new_path(cr);
    TextPath(cr, text, x, y, align);
    SetColour(cr, c);
    cairo_fill(cr);
}

// The text is drawn into a separate mask and each covered dot gets the palette index itself, so no
// blended edge colours arise and the palette is untouched.
void CrispText(Indexed& picture, const char* font, double size, const std::string& text, double x,
               double y, Align align, int colour) {
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, picture.width, picture.height);
    cairo_t* cr = cairo_create(mask);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) files::Stop("cairo cannot draw");
    SetFont(cr, font, size, true);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const cairo_text_extents_t e = Measure(cr, text);
    if (align == Align::Centre) x -= e.x_advance / 2;
    if (align == Align::Right) x -= e.x_advance;
    // Centring can give half pixels: an advance of 33 centred on 160 starts at 143.5, which is
    // rounded to 144 to keep the glyphs on the pixel grid.
    cairo_move_to(cr, std::round(x), std::round(y));
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const unsigned char* dots = cairo_image_surface_get_data(mask);
    // Cairo may pad the mask's rows, so they are stepped by its stride and not by the picture's
    // width.
    const int stride = cairo_image_surface_get_stride(mask);
    for (int row = 0; row < picture.height; ++row)
        for (int column = 0; column < picture.width; ++column)
            if (dots[row * stride + column] >= 128)
                picture.pixels[static_cast<std::size_t>(row) * picture.width + column] =
                    static_cast<std::uint8_t>(colour);
    cairo_surface_destroy(mask);
}

Indexed Reduce(const Image& image, const Reduction& reduction) {
    std::vector<Reserved> reserved = reduction.reserved;
    // Index 0 is always reserved, as black unless the caller gives it another colour.
    if (std::none_of(reserved.begin(), reserved.end(),
                     [](const Reserved& r) { return r.index == 0; }))
        reserved.push_back({0, 0, 0, 0});
    // Reserved colours come on top of the requested ones: 240 and one reserved make 241, while 250
    // and eight stop at 256.
    const int maxColours = std::min(256, reduction.colours + static_cast<int>(reserved.size()));

    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        rgba[4 * i] = p >> 16 & 255;
        rgba[4 * i + 1] = p >> 8 & 255;
        rgba[4 * i + 2] = p & 255;
        rgba[4 * i + 3] = 255;
    }
    // Six bits a component as the VGA's registers hold them, written back as 8 bits the way
    // the tools read them.
    const auto eight = [](int six) { return static_cast<unsigned char>(six << 2 | six >> 4); };

    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, maxColours);
    // Ignores the two lowest bits of each component, which six-bit registers cannot hold.
    liq_set_min_posterization(attr, 2);
    liq_set_speed(attr, 1);
    // libimagequant keeps a pointer to rgba, which must stay alive and unchanged until the image
    // is destroyed.
    liq_image* input = liq_image_create_rgba(attr, rgba.data(), image.width, image.height, 0);
    for (const Reserved& r : reserved)
        liq_image_add_fixed_color(input, liq_color{eight(r.r), eight(r.g), eight(r.b), 255});
    liq_result* result = nullptr;
    if (input == nullptr || liq_image_quantize(input, attr, &result) != LIQ_OK)
        files::Stop("libimagequant cannot reduce the picture");
    liq_set_dithering_level(result, static_cast<float>(reduction.dither));
    std::vector<std::uint8_t> remapped(image.pixels.size());
    if (liq_write_remapped_image(result, input, remapped.data(), remapped.size()) != LIQ_OK)
        files::Stop("libimagequant cannot remap the picture");
    // Fetched after remapping, which may still refine the palette. It belongs to the result, so it
    // is read before that is destroyed.
    const liq_palette* found = liq_get_palette(result);

    // The reserved colours go to their indices, the rest fill the free range from `first` on.
    Indexed out;
    out.width = image.width;
    out.height = image.height;
    std::array<bool, 256> taken{};
    for (const Reserved& r : reserved) {
        out.palette[static_cast<std::size_t>(r.index) * 3] = r.r;
        out.palette[static_cast<std::size_t>(r.index) * 3 + 1] = r.g;
        out.palette[static_cast<std::size_t>(r.index) * 3 + 2] = r.b;
        taken[static_cast<std::size_t>(r.index)] = true;
    }
    // Translates libimagequant's palette positions into the picture's own indices.
    std::array<std::uint8_t, 256> where{};
    int next = reduction.first;
    for (unsigned i = 0; i < found->count; ++i) {
        const liq_color c = found->entries[i];
        // Undoes the widening exactly: six-bit 32 went in as 130, and 130 >> 2 is 32 again, so
        // reserved colours can be recognised by equality.
        const int r = c.r >> 2, g = c.g >> 2, b = c.b >> 2;
        int index = -1;
        for (const Reserved& res : reserved)
            if (res.r == r && res.g == g && res.b == b) index = res.index;
        // A colour that is not reserved takes the next free index: with first at 16, and 16 and 17
        // reserved, it lands on 18.
        if (index < 0) {
            while (next < 256 && taken[static_cast<std::size_t>(next)]) ++next;
            if (next >= 256) files::Stop("the picture needs more colours than its palette range");
            index = next;
            taken[static_cast<std::size_t>(index)] = true;
            out.palette[static_cast<std::size_t>(index) * 3] = static_cast<std::uint8_t>(r);
            out.palette[static_cast<std::size_t>(index) * 3 + 1] = static_cast<std::uint8_t>(g);
            out.palette[static_cast<std::size_t>(index) * 3 + 2] = static_cast<std::uint8_t>(b);
        }
        where[i] = static_cast<std::uint8_t>(index);
    }
    out.pixels.resize(remapped.size());
    for (std::size_t i = 0; i < remapped.size(); ++i) out.pixels[i] = where[remapped[i]];
    liq_result_destroy(result);
    liq_image_destroy(input);
    liq_attr_destroy(attr);
    return out;
}

// The palette comes first, as red, green and blue for each index, then one byte a pixel, row by
// row.
Bytes PictureBytes(const Indexed& picture) {
    Bytes bytes(picture.palette.begin(), picture.palette.end());
    bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
    return bytes;
}

} // namespace art
