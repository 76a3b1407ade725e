/*
 * Encodes a picture as an 8-bit RGB PNG in memory and stores it on disk by way of a partial file.
 * WritePng calls EncodePng, which owns the output and row buffers and lends them to Encode; libpng
 * then hands its finished bytes to Append. An error inside libpng jumps back into Encode and
 * reaches the caller as an empty vector. The target path is touched only by the final rename, so a
 * failed encode or write leaves an earlier file there as it was.
 */
#include "platform/output/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace platform {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        // No exception may cross libpng's C frames: its own error path unwinds instead.
        png_error(png, "out of memory");
    }
}

// A vector needs no flushing, but given a null here libpng would fall back to its stdio flush and
// treat the vector as a FILE.
void NoFlush(png_structp) {}

// Kept free of objects with destructors between setjmp and the end: libpng longjmps back here.
bool Encode(const Picture& picture, std::vector<std::uint8_t>& out, std::vector<png_byte>& row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // Must precede the calls below, since any of them may jump here; out can then hold half a PNG,
    // which EncodePng discards.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &Append, &NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            // Red is in bits 16 to 23, so 0xFF8040 is stored as FF, 80, 40; the casts drop the
            // higher bits.
            row[x * 3u] = static_cast<png_byte>(p >> 16);
            row[x * 3u + 1] = static_cast<png_byte>(p >> 8);
            row[x * 3u + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
    std::vector<std::uint8_t> out;
    try {
        std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
        if (!Encode(picture, out, row)) return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

bool WritePng(const std::string& path, const Picture& picture) {
    const std::vector<std::uint8_t> png = EncodePng(picture);
    if (png.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(ENOMEM));
        return false;
    }
    const std::string partial = path + ".part";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(partial.c_str(), "wb"), &std::fclose);
    if (!file) {
        std::perror(partial.c_str());
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
    // Closing flushes buffered bytes and can itself fail, so it is tested first and runs even
    // after a short write. The release keeps the deleter from closing twice.
    if (std::fclose(file.release()) != 0 || !written) {
        std::perror(partial.c_str());
        std::remove(partial.c_str());
        return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

} // namespace platform
