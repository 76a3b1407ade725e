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

#include "tests/harness.h"

namespace testing_support {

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

// --- PNGs built chunk by chunk, for headers libpng's writer would refuse to make, or pictures
// whose header alone is the point (their image data is an empty stream).

inline std::uint32_t Crc(const Bytes& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

inline void Put32(Bytes& bytes, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void Chunk(Bytes& png, const char* type, const Bytes& data) {
    Put32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, Crc(png, start));
}

inline Bytes HandMadePng(std::uint32_t width, std::uint32_t height, int depth, int colourType) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {static_cast<std::uint8_t>(depth),
                                 static_cast<std::uint8_t>(colourType), 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}); // an empty zlib stream
    Chunk(png, "IEND", {});
    return png;
}

} // namespace testing_support
