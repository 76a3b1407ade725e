#include "content/art/menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/model/cp437.h"
#include "platform/output/render.h"
#include "program/screen/logo.h"
#include "tools/input.h"
#include "tools/text437.h"

namespace art {
namespace {

using namespace layout;

std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    const std::size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// --- colour bookkeeping ------------------------------------------------------------------------

struct Six {
    int r, g, b;
    bool operator<(const Six& o) const { return r != o.r ? r < o.r : g != o.g ? g < o.g : b < o.b; }
    bool operator==(const Six&) const = default;
};

Six SixOf(const Indexed& picture, int index) {
    const std::size_t i = static_cast<std::size_t>(index) * 3;
    return {picture.palette[i], picture.palette[i + 1], picture.palette[i + 2]};
}

// A part of the screen reduced on its own to a few colours, to be given fixed palette places.
struct Part {
    Indexed picture;
    std::vector<Six> colours;          // the distinct colours it uses
    std::map<int, std::size_t> slotOf; // its palette index -> position in `colours`
};

Part ReducePart(const Image& image, int colours, double dither) {
    Part part;
    Reduction r;
    r.colours = colours;
    r.dither = dither;
    part.picture = Reduce(image, r);
    std::map<Six, std::size_t> seen;
    for (std::uint8_t p : part.picture.pixels) {
        if (part.slotOf.count(p) != 0) continue;
        const Six c = SixOf(part.picture, p);
        auto [at, fresh] = seen.emplace(c, part.colours.size());
        if (fresh) part.colours.push_back(c);
        part.slotOf[p] = at->second;
    }
    return part;
}

// --- drawing helpers ---------------------------------------------------------------------------

Rgb Rgb8(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

void Rectangle(cairo_t* cr, double x, double y, double w, double h, const Rgb& c,
               double alpha = 1) {
    cairo_rectangle(cr, x, y, w, h);
    SetColour(cr, c, alpha);
    cairo_fill(cr);
}

// A text cut to fit `width`, with an ellipsis, in the current font: the longest start that fits,
// cut between UTF-8 characters. The start's width only grows with its length, so it is found by
// doubling, then halving, measuring only starts near its length: a title from a manifest may be
// a megabyte long.
std::string Fitted(cairo_t* cr, std::string text, double width) {
    if (Measure(cr, text).x_advance <= width) return text;
    std::vector<std::size_t> cuts; // where a character starts, and the end
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            cuts.push_back(i);
    const auto fits = [&](std::size_t n) {
        return Measure(cr, text.substr(0, n) + "...").x_advance <= width;
    };
    const std::size_t last = cuts.size() - 1;
    std::size_t lo = 0, hi = 1; // cuts[lo] fits, or lo is 0; cuts[hi] does not, or hi is last
    while (hi < last && fits(cuts[hi])) lo = hi, hi = std::min(2 * hi, last);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(cuts[mid]))
            lo = mid;
        else
            hi = mid - 1;
    }
    text.resize(cuts[lo]);
    return Trim(text) + "...";
}

// A song's title as its item band in the menu shows it, and as its strip does (UTF-8, as cairo
// draws it, from the code page's bytes).
std::string BandTitle(cairo_t* cr, const std::string& title) {
    UseFont(cr, font::SansBold, 10);
    return Fitted(cr, text437::ToUtf8(title), 170);
}

std::string StripTitle(cairo_t* cr, const std::string& title) {
    UseFont(cr, font::SansCondensedBold, 9);
    return Fitted(cr, text437::ToUtf8(title), 78);
}

// The title's block letters for the menu's logo, as the title picture draws them: the most dots
// across and down that still leave each dot a pixel wide, in one line or two.
constexpr double LogoLeft = 210, LogoRight = 314, LogoTop = 11, LogoBottom = 40;
constexpr double DotShape = 7.8 / 4.25 / 1.2; // rows a dot is high for every pixel it is wide
struct BlockLogo {
    screen::LogoDots dots;
    double dotW = 0;
};
BlockLogo MenuBlockLogo(const std::string& title) {
    const double across = LogoRight - LogoLeft, down = LogoBottom - LogoTop;
    for (int lines = 1; lines <= 2; ++lines) {
        const screen::LogoLayout layout =
            screen::LayOutLogo(title, static_cast<int>(across), lines);
        if (!layout.whole || layout.lines.empty()) continue;
        BlockLogo logo{screen::StackLogo(layout.lines, 2), 0};
        logo.dotW = std::min({2.0, across / logo.dots.columns, down / logo.dots.rows / DotShape});
        if (logo.dotW >= 1) return logo;
    }
    return {};
}

// The dots as one path, each corner the smoothing cuts or fills a triangle to its edges' middles.
void BlockLogoPath(cairo_t* cr, const screen::LogoDots& dots, double left, double top, double w,
                   double h) {
    for (int r = 0; r < dots.rows; ++r)
        for (int c = 0; c < dots.columns; ++c) {
            const screen::Quarters q = screen::SmoothedDot(dots, r, c);
            const double x0 = left + c * w, y0 = top + r * h, x1 = x0 + w, y1 = y0 + h;
            const double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
            if (dots.At(r, c)) {
                // Clockwise from the top edge's middle, each corner whole or cut.
                cairo_move_to(cr, xm, y0);
                if (q.topRight) cairo_line_to(cr, x1, y0);
                cairo_line_to(cr, x1, ym);
                if (q.bottomRight) cairo_line_to(cr, x1, y1);
                cairo_line_to(cr, xm, y1);
                if (q.bottomLeft) cairo_line_to(cr, x0, y1);
                cairo_line_to(cr, x0, ym);
                if (q.topLeft) cairo_line_to(cr, x0, y0);
                cairo_close_path(cr);
                continue;
            }
            // An empty dot filled in at a corner.
            const auto corner = [&](bool on, double cx, double cy, double ex, double ey) {
                if (!on) return;
                cairo_move_to(cr, cx, cy);
                cairo_line_to(cr, ex, cy);
                cairo_line_to(cr, cx, ey);
                cairo_close_path(cr);
            };
            corner(q.topLeft, x0, y0, xm, ym);
            corner(q.topRight, x1, y0, xm, ym);
            corner(q.bottomLeft, x0, y1, xm, ym);
            corner(q.bottomRight, x1, y1, xm, ym);
        }
}

// The logo's word: as large as the panel's width allows, from 21 down to 11 pixels; a title too
// long for that is cut, as a thinner face would not be read.
constexpr double LogoSize = 21, LogoSmallest = 11, LogoWidth = 100;
std::string LogoWord(cairo_t* cr, const std::string& title) {
    const std::string utf8 = text437::ToUtf8(title);
    UseFont(cr, font::SansBold, LogoSize);
    const double wide = Measure(cr, utf8).x_advance;
    if (wide > LogoWidth)
        UseFont(cr, font::SansBold, std::max(LogoSmallest, LogoSize * LogoWidth / wide));
    return Fitted(cr, utf8, LogoWidth + 4);
}

// The menu's backdrop: a night-blue gradient with a faint plasma, and a perspective grid
// receding to a horizon behind the panel.
void Backdrop(Image& image) {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const double t = y / (Height - 1.0);
            Rgb c = Mix(Rgb8(6, 8, 28), Rgb8(38, 10, 52), t);
            const double plasma = std::sin(x / 23.0 + std::sin(y / 31.0) * 2) +
                                  std::sin(std::hypot(x - 250.0, y - 60.0) / 19.0);
            c = Mix(c, Rgb8(40, 60, 120), 0.08 * (plasma + 2) / 4);
            image.Set(x, y, c);
        }
    Drawing d(image);
    cairo_t* cr = d.cr();
    cairo_set_line_width(cr, 1);
    const double horizon = 132, vanish = 252;
    for (int i = -12; i <= 12; ++i) {
        cairo_move_to(cr, vanish, horizon);
        cairo_line_to(cr, vanish + i * 40, Height + 2);
    }
    for (int i = 1; i < 9; ++i) {
        const double y = horizon + (Height - horizon) * (i * i) / 64.0;
        cairo_move_to(cr, 205, y);
        cairo_line_to(cr, Width, y);
    }
    SetColour(cr, Rgb8(120, 60, 170), 0.35);
    cairo_stroke(cr);
}

// The small logo over the panel: the disk's name in chrome, "music disk" below.
void Logo(cairo_t* cr, const std::string& title) {
    // The title's own block letters in chrome, as on the title picture; a title too long for
    // them in the panel is set in a face instead.
    const BlockLogo block = MenuBlockLogo(title);
    double top = 14, bottom = 36;
    cairo_new_path(cr);
    if (block.dotW > 0) {
        const double w = block.dotW, h = w * DotShape;
        const double left = (LogoLeft + LogoRight - w * block.dots.columns) / 2;
        top = (LogoTop + LogoBottom - h * block.dots.rows) / 2;
        bottom = top + h * block.dots.rows;
        BlockLogoPath(cr, block.dots, left, top, w, h);
    } else {
        TextPath(cr, LogoWord(cr, title), 262, 34, Align::Centre);
    }
    cairo_pattern_t* chrome = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgb(chrome, 0.0, 0.95, 0.97, 1.0);
    cairo_pattern_add_color_stop_rgb(chrome, 0.48, 0.45, 0.6, 0.95);
    cairo_pattern_add_color_stop_rgb(chrome, 0.52, 0.15, 0.2, 0.5);
    cairo_pattern_add_color_stop_rgb(chrome, 1.0, 0.7, 0.85, 1.0);
    cairo_set_line_width(cr, block.dotW > 0 ? 1.5 : 2.5);
    SetColour(cr, Rgb8(10, 10, 40));
    cairo_stroke_preserve(cr);
    cairo_set_source(cr, chrome);
    cairo_fill(cr);
    cairo_pattern_destroy(chrome);
    UseFont(cr, font::Sans, 8.5);
    Text(cr, "music disk", 262, 47, Align::Centre, Rgb8(170, 180, 230));
}

void Bevel(cairo_t* cr, double x0, double y0, double x1, double y1) {
    // Inclusive pixel corners; lines on pixel centres.
    cairo_set_line_width(cr, 1);
    Rectangle(cr, x0, y0, x1 - x0 + 1, y1 - y0 + 1, Rgb8(12, 12, 30));
    cairo_move_to(cr, x0 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y0 + 0.5);
    SetColour(cr, Rgb8(150, 160, 220));
    cairo_stroke(cr);
    cairo_move_to(cr, x1 + 0.5, y0 + 1.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x0 + 1.5, y1 + 0.5);
    SetColour(cr, Rgb8(50, 40, 90));
    cairo_stroke(cr);
}

// The item bands alone: ten bars with the song's number and title. Their colours stay below
// green 214 and red/blue 245 (53 and 61 of 63), so that every one has a brighter twin.
// The bars keep a margin from the screen's left edge, in the backdrop's darkest blue; as a band
// colour it has a brighter twin, so the highlight spans the margin too without a seam.
constexpr int BandMargin = 5;
Image Bands(const std::vector<SongCard>& songs) {
    Image bands(ItemRight + 1, Items * 14);
    Drawing d(bands);
    cairo_t* cr = d.cr();
    for (int a = 0; a < Items; ++a) {
        const double top = a * 14;
        Rectangle(cr, 0, top, BandMargin, 14, Rgb8(6, 8, 28));
        cairo_pattern_t* fill = cairo_pattern_create_linear(BandMargin, 0, ItemRight, 0);
        cairo_pattern_add_color_stop_rgb(fill, 0, 0.16, 0.14, 0.42);
        cairo_pattern_add_color_stop_rgb(fill, 1, 0.05, 0.05, 0.2);
        cairo_rectangle(cr, BandMargin, top, ItemRight + 1 - BandMargin, 14);
        cairo_set_source(cr, fill);
        cairo_fill(cr);
        cairo_pattern_destroy(fill);
        Rectangle(cr, BandMargin, top, ItemRight + 1 - BandMargin, 1, Rgb8(90, 80, 170));
        Rectangle(cr, BandMargin, top + 1, 1, 13, Rgb8(90, 80, 170));
        Rectangle(cr, BandMargin, top + 13, ItemRight + 1 - BandMargin, 1, Rgb8(8, 6, 30));
        char number[32];
        std::snprintf(number, sizeof number, "%02d", a + 1);
        UseFont(cr, font::SansBold, 9);
        Text(cr, number, BandMargin + 5, top + 10.5, Align::Left, Rgb8(110, 200, 235));
        const std::string title =
            BandTitle(cr, a < static_cast<int>(songs.size()) ? songs[a].title : "");
        Text(cr, title, BandMargin + 25, top + 11, Align::Left, Rgb8(240, 205, 130));
    }
    return bands;
}

// A style's picture for its strip, drawn from the style's name: a motif for each style the
// disk's own songs have, and for any other a bar graph in a colour of its own.
Image StyleMotif(const std::string& style) {
    constexpr int S = StripPictureSize;
    Image image(S, S);
    Drawing d(image);
    cairo_t* cr = d.cr();
    std::uint32_t hash = 2166136261u;
    for (char c : style) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    const Rgb hue = Hsv((hash % 360) / 360.0, 0.7, 1.0);
    const auto has = [&](const char* word) { return style.find(word) != std::string::npos; };
    const auto sky = [&](const Rgb& top, const Rgb& bottom) {
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, S);
        cairo_pattern_add_color_stop_rgb(fill, 0, top.r, top.g, top.b);
        cairo_pattern_add_color_stop_rgb(fill, 1, bottom.r, bottom.g, bottom.b);
        cairo_rectangle(cr, 0, 0, S, S);
        cairo_set_source(cr, fill);
        cairo_fill(cr);
        cairo_pattern_destroy(fill);
    };
    cairo_set_line_width(cr, 1.5);
    if (has("electro")) {
        // A bolt of lightning.
        sky(Rgb8(5, 10, 40), Rgb8(20, 40, 90));
        cairo_move_to(cr, S * 0.62, S * 0.04);
        cairo_line_to(cr, S * 0.24, S * 0.55);
        cairo_line_to(cr, S * 0.48, S * 0.55);
        cairo_line_to(cr, S * 0.34, S * 0.96);
        cairo_line_to(cr, S * 0.78, S * 0.40);
        cairo_line_to(cr, S * 0.54, S * 0.40);
        cairo_close_path(cr);
        SetColour(cr, Rgb8(255, 240, 90));
        cairo_fill_preserve(cr);
        SetColour(cr, Rgb8(90, 230, 255));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    } else if (has("synth")) {
        // A striped sun going down behind a grid.
        sky(Rgb8(40, 10, 70), Rgb8(230, 60, 120));
        cairo_arc(cr, S / 2.0, S * 0.62, S * 0.3, 0, 2 * 3.14159265);
        SetColour(cr, Rgb8(255, 200, 60));
        cairo_fill(cr);
        for (int k = 0; k < 4; ++k) Rectangle(cr, 0, S * 0.45 + k * 3.2, S, 1.2, Rgb8(90, 20, 90));
        Rectangle(cr, 0, S * 0.66, S, S * 0.34, Rgb8(20, 5, 40));
        for (int k = -4; k <= 4; ++k) {
            cairo_move_to(cr, S / 2.0, S * 0.66);
            cairo_line_to(cr, S / 2.0 + k * 7, S);
        }
        for (double y : {0.72, 0.8, 0.92}) {
            cairo_move_to(cr, 0, S * y);
            cairo_line_to(cr, S, S * y);
        }
        SetColour(cr, Rgb8(255, 80, 200));
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
    } else if (has("trance")) {
        // Rays from a bright centre.
        sky(Rgb8(10, 20, 60), Rgb8(30, 10, 80));
        for (int k = 0; k < 12; ++k) {
            const double a = k * 3.14159265 / 6;
            cairo_move_to(cr, S / 2.0, S / 2.0);
            cairo_line_to(cr, S / 2.0 + std::cos(a) * S, S / 2.0 + std::sin(a) * S);
            cairo_line_to(cr, S / 2.0 + std::cos(a + 0.2) * S, S / 2.0 + std::sin(a + 0.2) * S);
            cairo_close_path(cr);
        }
        SetColour(cr, Rgb8(120, 200, 255), 0.8);
        cairo_fill(cr);
        cairo_arc(cr, S / 2.0, S / 2.0, 4, 0, 2 * 3.14159265);
        SetColour(cr, Rgb8(255, 255, 255));
        cairo_fill(cr);
    } else if (has("chip")) {
        // A pixel invader.
        sky(Rgb8(5, 5, 20), Rgb8(10, 10, 40));
        constexpr const char* Invader[] = {"  #     #  ", "   #   #   ", "  #######  ",
                                           " ## ### ## ", "###########", "# ####### #",
                                           "# #     # #", "   ## ##   "};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 11; ++x)
                if (Invader[y][x] == '#')
                    Rectangle(cr, 3 + x * 2, 6 + y * 2, 2, 2, Rgb8(110, 255, 90));
    } else if (has("ambient")) {
        // Layered hills under a moon.
        sky(Rgb8(20, 40, 90), Rgb8(120, 160, 200));
        cairo_arc(cr, S * 0.7, S * 0.28, 4, 0, 2 * 3.14159265);
        SetColour(cr, Rgb8(250, 250, 230));
        cairo_fill(cr);
        for (int layer = 0; layer < 3; ++layer) {
            cairo_move_to(cr, 0, S);
            for (int x = 0; x <= S; ++x)
                cairo_line_to(cr, x,
                              S * (0.55 + 0.15 * layer) + std::sin(x / 4.0 + layer * 2) * 2.5);
            cairo_line_to(cr, S, S);
            cairo_close_path(cr);
            SetColour(cr, Mix(Rgb8(60, 100, 140), Rgb8(10, 25, 50), layer / 2.0));
            cairo_fill(cr);
        }
    } else if (has("drum") || has("bass")) {
        // An oscilloscope's jagged trace.
        sky(Rgb8(0, 20, 10), Rgb8(0, 40, 20));
        cairo_move_to(cr, 0, S / 2.0);
        for (int x = 0; x <= S; x += 2)
            cairo_line_to(cr, x, S / 2.0 + ((x * 7 + 3) % 11 - 5) * (x % 6 == 0 ? 2.2 : 1.0));
        SetColour(cr, Rgb8(80, 255, 140));
        cairo_stroke(cr);
    } else if (has("funk")) {
        // A record.
        sky(Rgb8(70, 30, 10), Rgb8(200, 90, 20));
        cairo_arc(cr, S / 2.0, S / 2.0, S * 0.45, 0, 2 * 3.14159265);
        SetColour(cr, Rgb8(15, 10, 10));
        cairo_fill(cr);
        for (double r : {0.38, 0.31, 0.24}) {
            cairo_arc(cr, S / 2.0, S / 2.0, S * r, 0, 2 * 3.14159265);
            SetColour(cr, Rgb8(60, 50, 50));
            cairo_set_line_width(cr, 0.6);
            cairo_stroke(cr);
        }
        cairo_arc(cr, S / 2.0, S / 2.0, S * 0.14, 0, 2 * 3.14159265);
        SetColour(cr, Rgb8(255, 200, 40));
        cairo_fill(cr);
    } else if (has("ballad") || has("blues")) {
        // A heart.
        sky(has("blues") ? Rgb8(10, 20, 70) : Rgb8(60, 10, 30), Rgb8(20, 5, 20));
        cairo_move_to(cr, S / 2.0, S * 0.82);
        cairo_curve_to(cr, S * 0.05, S * 0.5, S * 0.15, S * 0.12, S / 2.0, S * 0.32);
        cairo_curve_to(cr, S * 0.85, S * 0.12, S * 0.95, S * 0.5, S / 2.0, S * 0.82);
        SetColour(cr, has("blues") ? Rgb8(90, 140, 255) : Rgb8(255, 70, 110));
        cairo_fill(cr);
    } else if (has("techno")) {
        // A tunnel of squares.
        sky(Rgb8(5, 5, 5), Rgb8(20, 20, 30));
        for (int k = 0; k < 5; ++k) {
            const double m = 1.5 + k * 2.6;
            cairo_rectangle(cr, m, m, S - 2 * m, S - 2 * m);
            SetColour(cr, Mix(Rgb8(255, 60, 60), Rgb8(80, 20, 20), k / 4.0));
            cairo_set_line_width(cr, 1.2);
            cairo_stroke(cr);
        }
    } else if (has("jazz")) {
        // Piano keys.
        sky(Rgb8(20, 15, 10), Rgb8(40, 30, 20));
        for (int k = 0; k < 7; ++k) Rectangle(cr, 1 + k * 3.7, 4, 3.2, 20, Rgb8(240, 235, 220));
        for (int k : {0, 1, 3, 4, 5}) Rectangle(cr, 3.4 + k * 3.7, 4, 2.2, 12, Rgb8(20, 20, 20));
    } else {
        // Any other style: a bar graph in its own colour.
        sky(Scale(hue, 0.15), Scale(hue, 0.3));
        for (int k = 0; k < 6; ++k) {
            const double h = 6 + ((hash >> (3 * k)) % 16);
            Rectangle(cr, 2 + k * 4.2, S - 2 - h, 3.2, h, Mix(hue, Rgb8(255, 255, 255), k / 10.0));
        }
    }
    return image;
}

// One strip: a picture and the bar's track; its text goes on after the reduction, dot for dot.
void Strip(cairo_t* cr, const SongCard& song, double top) {
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, top, 0, top + StripHeight);
    cairo_pattern_add_color_stop_rgb(fill, 0, 0.1, 0.12, 0.32);
    cairo_pattern_add_color_stop_rgb(fill, 1, 0.03, 0.03, 0.12);
    cairo_rectangle(cr, 0, top, StripWidth, StripHeight);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);
    const Image motif =
        song.picture.width == StripPictureSize ? song.picture : StyleMotif(song.style);
    // A frame, then the picture.
    Rectangle(cr, StripPictureLeft - 1, top + StripPictureTop - 1, StripPictureSize + 2,
              StripPictureSize + 2, Rgb8(90, 100, 170));
    for (int y = 0; y < StripPictureSize; ++y)
        for (int x = 0; x < StripPictureSize; ++x)
            Rectangle(cr, StripPictureLeft + x, top + StripPictureTop + y, 1, 1, motif.At(x, y));
    // The progress bar's track.
    Rectangle(cr, 0, top + BarRow, StripWidth, 2, {0, 0, 0});
}

// The strip's words: the title across the top, the style and the module's facts beside the
// picture.
void StripText(Indexed& strips, const SongCard& song, int top, int titleColour, int styleColour,
               int factsColour) {
    Image scratch(1, 1);
    Drawing d(scratch);
    CrispText(strips, font::SansCondensedBold, 9, StripTitle(d.cr(), song.title), StripWidth / 2.0,
              top + 9, Align::Centre, titleColour);
    constexpr int Left = StripPictureLeft + StripPictureSize + 3;
    constexpr double Room = StripWidth - Left - 1;
    constexpr double Size = 7;
    UseFont(d.cr(), font::Sans, Size);
    std::vector<std::pair<std::string, int>> lines;
    if (!song.style.empty())
        lines.push_back({Fitted(d.cr(), text437::ToUtf8(song.style), Room), styleColour});
    std::string facts = song.length;
    if (song.channels > 0)
        facts += (facts.empty() ? "" : " \u00b7 ") + std::to_string(song.channels) + " ch";
    lines.push_back({Fitted(d.cr(), facts, Room), factsColour});
    if (song.tempo > 0) lines.push_back({"tempo " + std::to_string(song.tempo), factsColour});
    if (song.speed > 0) lines.push_back({"speed " + std::to_string(song.speed), factsColour});
    for (std::size_t k = 0; k < lines.size(); ++k)
        CrispText(strips, font::Sans, Size, lines[k].first, Left,
                  top + 18 + 7 * static_cast<int>(k), Align::Left, lines[k].second);
}

} // namespace

ShownTitle ShowTitle(const std::string& title) {
    Image scratch(1, 1);
    Drawing d(scratch);
    return {BandTitle(d.cr(), title), StripTitle(d.cr(), title)};
}

std::string MenuLogo(const std::string& title) {
    if (MenuBlockLogo(title).dotW > 0) return text437::ToUtf8(title);
    Image scratch(1, 1);
    Drawing d(scratch);
    return LogoWord(d.cr(), title);
}

std::vector<char32_t> MissingGlyphs(const std::string& text) {
    std::vector<char32_t> missing;
    Image scratch(1, 1);
    Drawing d(scratch);
    for (const char* face : {font::SansBold, font::SansCondensedBold, font::Sans}) {
        UseFont(d.cr(), face, 10);
        cairo_scaled_font_t* scaled = cairo_get_scaled_font(d.cr());
        for (char c : text) {
            const std::string one = text437::ToUtf8(std::string(1, c));
            cairo_glyph_t* glyphs = nullptr;
            int count = 0;
            if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, one.c_str(),
                                                 static_cast<int>(one.size()), &glyphs, &count,
                                                 nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
                continue;
            const bool none = count < 1 || glyphs[0].index == 0;
            cairo_glyph_free(glyphs);
            const char32_t code = platform::Cp437Unicode[static_cast<unsigned char>(c)];
            if (none && std::find(missing.begin(), missing.end(), code) == missing.end())
                missing.push_back(
                    static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c) : code);
        }
    }
    return missing;
}

SongCard ReadFacts(const std::string& path, const std::string& module) {
    const Bytes bytes = files::ReadOrStop(path, files::FactsLimit);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    SongCard card;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        if (key == "title") card.title = value;
        if (key == "style") card.style = value;
        if (key == "length") card.length = value;
        if (key == "tempo") card.bpm = std::atoi(value.c_str());
        if (key == "channels") card.channels = std::atoi(value.c_str());
        if (key == "global volume") card.globalVolume = std::atoi(value.c_str());
    }
    if (card.title.empty()) files::Stop(path + ": names no title", files::ExitInput);
    const Bytes header = files::ReadOrStop(module, files::ModuleLimit);
    constexpr std::size_t SpeedAt = 0x31, TempoAt = 0x32;
    if (header.size() > TempoAt) {
        card.speed = header[SpeedAt];
        card.tempo = header[TempoAt];
    }
    return card;
}

MenuPictures MakeMenu(const std::vector<SongCard>& songs, const std::string& diskTitle) {
    // The bands and the strips take their own colours first; the rest of the picture is reduced
    // around them.
    const Part bands = ReducePart(Bands(songs), 40, 0.4);
    Image stripImage(StripWidth, StripHeight * Items);
    {
        Drawing d(stripImage);
        for (int a = 0; a < Items; ++a)
            Strip(d.cr(), a < static_cast<int>(songs.size()) ? songs[a] : SongCard{},
                  a * StripHeight);
    }
    const Part strips = ReducePart(stripImage, 64, 0.3);

    Image image(Width, Height);
    Backdrop(image);
    {
        Drawing d(image);
        cairo_t* cr = d.cr();
        Logo(cr, diskTitle);
        Bevel(cr, StripLeft - 3, StripTop - 3, StripLeft + StripWidth + 2,
              StripTop + StripHeight + 2);
        Rectangle(cr, StripLeft, StripTop, StripWidth, StripHeight, Rgb8(8, 8, 26));
        Bevel(cr, MeterLeft - 4, MeterTop - 4, MeterRight + 4, MeterBottom + 4);
        Rectangle(cr, MeterLeft, MeterTop, MeterRight - MeterLeft + 1, MeterBottom - MeterTop + 1,
                  {0, 0, 0});
    }

    // Black first, at 0, where the unlit bar and meters are drawn.
    Reduction r;
    r.reserved.push_back({0, 0, 0, 0});
    r.reserved.push_back({MeterColour, 24, 63, 44});
    // The small text's one colour; it is drawn after the reduction, dot for dot. Its place is
    // held through the reduction by a colour nothing in the picture comes near (the chrome
    // passes close to the text's), so that only the text has it.
    const Six textColour{43, 45, 58};
    // The strips' title gold and style blue, as bright as the small text.
    r.reserved.push_back({StripTitleColour, 63, 54, 35});
    r.reserved.push_back({StripStyleColour, 38, 51, 61});
    int at = 1;
    for (const Six& c : bands.colours) {
        r.reserved.push_back({at, static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                              static_cast<std::uint8_t>(c.b)});
        ++at;
    }
    const int twins = 64;
    for (std::size_t i = 0; i < bands.colours.size(); ++i) {
        const Six& c = bands.colours[i];
        if (c.r > 61 || c.g > 53 || c.b > 61)
            files::Stop("an item band colour has no brighter twin");
        r.reserved.push_back({twins + static_cast<int>(i), static_cast<std::uint8_t>(c.r + 2),
                              static_cast<std::uint8_t>(c.g + 10),
                              static_cast<std::uint8_t>(c.b + 2)});
    }
    const int stripFirst = 128;
    for (std::size_t i = 0; i < strips.colours.size(); ++i) {
        const Six& c = strips.colours[i];
        r.reserved.push_back({stripFirst + static_cast<int>(i), static_cast<std::uint8_t>(c.r),
                              static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)});
    }
    // A colour may come out of both parts; it keeps its first place.
    std::map<Six, int> placed;
    std::vector<Reserved> unique;
    for (const Reserved& res : r.reserved) {
        const Six c{res.r, res.g, res.b};
        if (placed.count(c) != 0) continue;
        placed[c] = res.index;
        unique.push_back(res);
    }
    // The text's place, held by a pure colour the parts do not have (a song's own picture may).
    for (const Six& held : {Six{63, 0, 0}, Six{0, 63, 0}, Six{63, 0, 63}, Six{0, 63, 63}})
        if (placed.count(held) == 0) {
            unique.push_back({TextColour, static_cast<std::uint8_t>(held.r),
                              static_cast<std::uint8_t>(held.g),
                              static_cast<std::uint8_t>(held.b)});
            break;
        }
    r.reserved = unique;
    r.colours = 255 - static_cast<int>(r.reserved.size());
    r.first = 1;
    r.dither = 0.8;
    MenuPictures out;
    out.menu = Reduce(image, r);
    if (std::count(out.menu.pixels.begin(), out.menu.pixels.end(), TextColour) != 0)
        files::Stop("the menu's picture took the small text's colour");
    out.menu.palette[TextColour * 3] = static_cast<std::uint8_t>(textColour.r);
    out.menu.palette[TextColour * 3 + 1] = static_cast<std::uint8_t>(textColour.g);
    out.menu.palette[TextColour * 3 + 2] = static_cast<std::uint8_t>(textColour.b);

    // The bands' own pixels, at their reserved places.
    for (int a = 0; a < Items; ++a)
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x <= ItemRight; ++x) {
                const std::uint8_t p =
                    bands.picture
                        .pixels[static_cast<std::size_t>(a * 14 + y) * (ItemRight + 1) + x];
                const Six c = bands.colours[bands.slotOf.at(p)];
                out.menu.pixels[static_cast<std::size_t>(ItemTop(a + 1) + y) * Width + x] =
                    static_cast<std::uint8_t>(placed.at(c));
            }
    // The small text goes on dot for dot after the reduction, crisp at this size. The hints
    // name both ways in, as one picture serves both input modes; Esc leaves in either.
    const int text = TextColour;
    const double size = 10;
    CrispText(out.menu, font::Sans, size, "choose a song", StripLeft + StripWidth / 2.0,
              StripTop + 22, Align::Centre, text);
    CrispText(out.menu, font::Sans, size, "and listen", StripLeft + StripWidth / 2.0, StripTop + 34,
              Align::Centre, text);
    CrispText(out.menu, font::Sans, size, "click a song \u00b7 right button or Esc leaves", 102,
              177, Align::Centre, text);
    CrispText(out.menu, font::Sans, size, "keyboard only (/KB): arrows, Enter, Esc", 102, 190,
              Align::Centre, text);
    out.strips.reserve(out.menu.palette.size() + strips.picture.pixels.size());
    out.strips.insert(out.strips.end(), out.menu.palette.begin(), out.menu.palette.end());
    Indexed stripPixels;
    stripPixels.width = StripWidth;
    stripPixels.height = StripHeight * Items;
    for (std::uint8_t p : strips.picture.pixels)
        stripPixels.pixels.push_back(
            static_cast<std::uint8_t>(placed.at(strips.colours[strips.slotOf.at(p)])));
    for (int a = 0; a < Items; ++a)
        StripText(stripPixels, a < static_cast<int>(songs.size()) ? songs[a] : SongCard{},
                  a * StripHeight, placed.at({63, 54, 35}), placed.at({38, 51, 61}), text);
    out.strips.insert(out.strips.end(), stripPixels.pixels.begin(), stripPixels.pixels.end());
    return out;
}

namespace {

// The songs' part of the scroller: number, title, then style and facts.
void AddSongs(std::vector<std::string>& text, const std::vector<SongCard>& songs) {
    text.push_back("# the songs");
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const SongCard& s = songs[i];
        char number[32];
        std::snprintf(number, sizeof number, "%02zu ", i + 1);
        text.push_back(number + s.title);
        std::string facts = s.style;
        if (s.bpm > 0) facts += ", " + std::to_string(s.bpm) + " bpm";
        if (!s.length.empty()) facts += ", " + s.length;
        if (s.channels > 0) facts += ", " + std::to_string(s.channels) + " ch";
        if (facts.rfind(", ", 0) == 0) facts.erase(0, 2);
        text.push_back(facts);
    }
}

} // namespace

std::vector<std::string> MadeDiskScrollerText(const std::vector<SongCard>& songs,
                                              const archive::Identity& identity) {
    std::vector<std::string> text = {"# " + identity.title, "a music disk"};
    if (!identity.group.empty()) text.push_back("by " + identity.group);
    text.push_back("");
    for (const std::string& line : identity.credits) text.push_back(line);
    if (!identity.credits.empty()) text.push_back("");
    AddSongs(text, songs);
    const std::vector<std::string> tail = {
        "", "# greetings",          "to all trackers, sceners", "and module lovers",
        "", "thanks for listening!"};
    text.insert(text.end(), tail.begin(), tail.end());
    return text;
}

std::vector<std::string> DiskScrollerText(const std::vector<SongCard>& songs) {
    std::vector<std::string> text = {
        "# KELVADRA",
        "a music disk",
        "",
        "music     the kelvadra team",
        "code      the kelvadra team",
        "graphics  the kelvadra team",
        "",
    };
    AddSongs(text, songs);
    const std::vector<std::string> tail = {
        "",
        "# the disk",
        "every note, every sample",
        "and every pixel was made",
        "in code: no file came",
        "from anywhere else.",
        "",
        "# greetings",
        "to all trackers, sceners",
        "and module lovers",
        "",
        "thanks for listening!",
    };
    text.insert(text.end(), tail.begin(), tail.end());
    return text;
}

Bytes MakeScroller(const std::vector<std::string>& text, int& cut) {
    constexpr int GlyphWidth = 9, GlyphHeight = 16, LineGap = 2;
    constexpr int Ramp = 200;
    Indexed picture;
    picture.width = Width;
    picture.height = ScrollerLines;
    // A copper ramp: the text's colour drifts with its height, so the scroll shimmers.
    for (int i = 1; i <= Ramp; ++i) {
        const Rgb c = Hsv(0.58 + 0.5 * i / Ramp, 0.55, 1.0);
        picture.palette[static_cast<std::size_t>(i) * 3] =
            static_cast<std::uint8_t>(std::lround(c.r * 63));
        picture.palette[static_cast<std::size_t>(i) * 3 + 1] =
            static_cast<std::uint8_t>(std::lround(c.g * 63));
        picture.palette[static_cast<std::size_t>(i) * 3 + 2] =
            static_cast<std::uint8_t>(std::lround(c.b * 63));
    }
    constexpr int Shadow = Ramp + 1;
    picture.palette[Shadow * 3] = 10;
    picture.palette[Shadow * 3 + 1] = 8;
    picture.palette[Shadow * 3 + 2] = 22;
    picture.pixels.assign(static_cast<std::size_t>(Width) * ScrollerLines, 0);

    const auto put = [&](int x, int y, int colour) {
        if (x >= 0 && x < Width && y >= 0 && y < ScrollerLines)
            picture.pixels[static_cast<std::size_t>(y) * Width + x] =
                static_cast<std::uint8_t>(colour);
    };
    const auto draw = [&](const std::string& line, int top, int scale) {
        const int width = static_cast<int>(line.size()) * GlyphWidth * scale;
        const int left = std::max(0, (Width - width) / 2);
        for (int pass = 0; pass < 2; ++pass) // the shadow first, one pixel down and right
            for (std::size_t i = 0; i < line.size(); ++i) {
                const std::uint16_t* glyph = platform::Glyph(static_cast<std::uint8_t>(line[i]));
                for (int row = 0; row < GlyphHeight; ++row)
                    for (int col = 0; col < GlyphWidth; ++col) {
                        if (((glyph[row] >> (GlyphWidth - 1 - col)) & 1) == 0) continue;
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx) {
                                const int x =
                                    left + (static_cast<int>(i) * GlyphWidth + col) * scale + dx;
                                const int y = top + row * scale + dy;
                                if (pass == 0)
                                    put(x + 1, y + 1, Shadow);
                                else
                                    put(x, y, 1 + y * (Ramp - 1) / (ScrollerLines - 1));
                            }
                    }
            }
    };
    // Lines wider than the screen are wrapped at spaces (or cut where a word alone is wider).
    struct Row {
        std::string text;
        int scale;
    };
    std::vector<Row> rows;
    // Views into the line, not copies of what is left of it: a line may be a megabyte long.
    const auto trim = [](std::string_view s) {
        const std::size_t a = s.find_first_not_of(" \t\r");
        const std::size_t b = s.find_last_not_of(" \t\r");
        return a == std::string_view::npos ? std::string_view() : s.substr(a, b - a + 1);
    };
    for (const std::string& source : text) {
        const bool heading = source.rfind("# ", 0) == 0;
        const int scale = heading ? 2 : 1;
        const std::size_t fits = static_cast<std::size_t>(Width / (GlyphWidth * scale));
        std::string_view rest = trim(std::string_view(source).substr(heading ? 2 : 0));
        if (rest.empty()) rows.push_back({"", scale});
        while (!rest.empty()) {
            std::size_t take = rest.size();
            if (take > fits) {
                const std::size_t space = rest.rfind(' ', fits);
                take = space == std::string_view::npos || space == 0 ? fits : space;
            }
            rows.push_back({std::string(trim(rest.substr(0, take))), scale});
            rest = trim(rest.substr(std::min(take, rest.size())));
        }
    }
    int y = 8;
    cut = 0;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const int height = GlyphHeight * rows[n].scale + LineGap;
        if (y + GlyphHeight * rows[n].scale > ScrollerLines) {
            cut = static_cast<int>(rows.size() - n);
            break;
        }
        if (!rows[n].text.empty()) draw(rows[n].text, y, rows[n].scale);
        y += height;
    }
    return PictureBytes(picture);
}

} // namespace art
