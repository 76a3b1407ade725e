// Draws the desktop icon: the logo's K in chrome on a deep blue tile, from the same 8 x 8 dot
// letter as the title picture and the closing screen.
//
//   make-icon SIZE OUT.png
//
// The PNG is written whole or not at all. Exit status: 0 done; 1 the PNG could not be made or
// written; 2 the command line is wrong. The failure is one line on stderr,
// "make-icon: FILE: reason".
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "program/screen/logo.h"
#include "tools/output.h"

namespace {

// cairo's PNG writer appending to bytes in memory.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<files::Bytes*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    files::ToolName = "make-icon";
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-icon SIZE OUT.png\n");
        return files::ExitInput;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 1024)
        files::Stop(std::string("size ") + argv[1] + ": expected 16 to 1024 pixels",
                    files::ExitInput);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 64.0, size / 64.0);

    // The tile: a rounded square, night blue with a lighter top.
    const double r = 10;
    cairo_new_sub_path(cr);
    cairo_arc(cr, 64 - r - 2, r + 2, r, -1.5708, 0);
    cairo_arc(cr, 64 - r - 2, 64 - r - 2, r, 0, 1.5708);
    cairo_arc(cr, r + 2, 64 - r - 2, r, 1.5708, 3.14159);
    cairo_arc(cr, r + 2, r + 2, r, 3.14159, 4.71239);
    cairo_close_path(cr);
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, 2, 0, 62);
    cairo_pattern_add_color_stop_rgb(tile, 0, 0.12, 0.16, 0.45);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0.02, 0.03, 0.14);
    cairo_set_source(cr, tile);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0.55, 0.65, 1.0, 0.8);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_pattern_destroy(tile);

    // The letter's dots as one path, 5 units a dot, centred.
    const screen::LetterPattern& k = screen::LogoLetters[0];
    const double dot = 5, left = 12, top = 12;
    for (int y = 0; y < screen::LogoLetterSize; ++y)
        for (int x = 0; x < screen::LogoLetterSize; ++x)
            if (k.rows[y][x] == '#') cairo_rectangle(cr, left + x * dot, top + y * dot, dot, dot);
    cairo_pattern_t* chrome = cairo_pattern_create_linear(0, top, 0, top + 8 * dot);
    cairo_pattern_add_color_stop_rgb(chrome, 0.0, 0.95, 0.97, 1.0);
    cairo_pattern_add_color_stop_rgb(chrome, 0.48, 0.5, 0.65, 0.98);
    cairo_pattern_add_color_stop_rgb(chrome, 0.52, 0.16, 0.22, 0.55);
    cairo_pattern_add_color_stop_rgb(chrome, 1.0, 0.75, 0.88, 1.0);
    cairo_set_source(cr, chrome);
    cairo_fill(cr);
    cairo_pattern_destroy(chrome);

    cairo_destroy(cr);
    files::Bytes png;
    const cairo_status_t made = cairo_surface_write_to_png_stream(surface, Append, &png);
    cairo_surface_destroy(surface);
    if (made != CAIRO_STATUS_SUCCESS)
        files::Stop(std::string(argv[2]) + ": cannot be made: " + cairo_status_to_string(made));
    files::WriteOrStop(argv[2], png);
    return 0;
}
