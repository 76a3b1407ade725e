/*
 * Encodes a picture through libpng, row by row, into a sibling file ending in .part, which takes
 * the requested name only once it has closed without error.
 */
#include "platform/png.h"

#include <cstdio>
#include <memory>
#include <png.h>
#include <vector>

namespace platform {

bool WritePng(const std::string& path, const Picture& picture) {
    const std::string partial = path + ".part";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(partial.c_str(), "wb"), &std::fclose);
    if (!file) {
        std::perror(partial.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
    // An error in the libpng calls below jumps back here with a nonzero value; row is built before
    // this point, so the return still frees it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.reset();
        std::remove(partial.c_str());
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            // The top byte is dropped: 0x00123456 becomes the bytes 12, 34, 56 in hex.
            row[x * 3u] = static_cast<png_byte>(p >> 16);
            row[x * 3u + 1] = static_cast<png_byte>(p >> 8);
            row[x * 3u + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may first show here; release()
    // keeps the deleter from closing the file twice.
    if (std::fclose(file.release()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

} // namespace platform
