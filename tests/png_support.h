// PNGs for the tests, written with libpng in any colour type and depth the format has.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::array<int, 4>; // the channels of one pixel at the file's bit depth

// What a test PNG holds; `sample` gives each pixel's channels (an index for a palette PNG).
struct PngContent {
    int width = 0, height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    std::function<Samples(int x, int y)> sample;
    std::vector<png_color> palette = {};
    std::vector<png_byte> paletteAlpha = {};
    const png_color_16* colourKey = nullptr; // tRNS of a grey or RGB PNG
    double gamma = 0;                        // a gAMA chunk when set
};

inline int Channels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Rows of one byte a sample below 8 bits (libpng packs them), big-endian pairs at 16.
inline std::vector<Bytes> Rows(const PngContent& content) {
    const int channels = Channels(content.colourType);
    std::vector<Bytes> rows(content.height);
    for (int y = 0; y < content.height; ++y)
        for (int x = 0; x < content.width; ++x) {
            const Samples s = content.sample(x, y);
            for (int c = 0; c < channels; ++c) {
                if (content.depth == 16) rows[y].push_back(static_cast<std::uint8_t>(s[c] >> 8));
                rows[y].push_back(static_cast<std::uint8_t>(s[c] & 255));
            }
        }
    return rows;
}

// Kept free of objects with destructors: libpng longjmps back here on an error.
inline bool WriteRows(std::FILE* file, const PngContent& content, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(content.width),
                 static_cast<png_uint_32>(content.height), content.depth, content.colourType,
                 content.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!content.palette.empty())
        png_set_PLTE(png, info, content.palette.data(), static_cast<int>(content.palette.size()));
    if (!content.paletteAlpha.empty())
        png_set_tRNS(png, info, content.paletteAlpha.data(),
                     static_cast<int>(content.paletteAlpha.size()), nullptr);
    if (content.colourKey != nullptr) png_set_tRNS(png, info, nullptr, 0, content.colourKey);
    if (content.gamma > 0) png_set_gAMA(png, info, content.gamma);
    png_set_rows(png, info, rows);
    png_write_png(png, info, content.depth < 8 ? PNG_TRANSFORM_PACKING : PNG_TRANSFORM_IDENTITY,
                  nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

inline void WritePng(const std::filesystem::path& path, const PngContent& content) {
    std::vector<Bytes> rows = Rows(content);
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    const bool written = WriteRows(file, content, pointers.data());
    std::fclose(file);
    ASSERT_TRUE(written) << "libpng could not write " << path;
}

} // namespace testing_support
