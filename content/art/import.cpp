#include "content/art/import.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "tools/input.h"

namespace art {

namespace {

// --- transfer curves
// ------------------------------------------------------------------------------

double SrgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Linear light to an 8-bit sRGB component, through a table fine enough that every 8-bit value
// comes back as itself.
std::uint8_t Encode(float linear) {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(65536);
        for (int i = 0; i < 65536; ++i)
            t[i] = static_cast<std::uint8_t>(std::lround(LinearToSrgb(i / 65535.0) * 255));
        return t;
    }();
    return table[static_cast<std::size_t>(std::lround(std::clamp(linear, 0.0f, 1.0f) * 65535))];
}

const std::array<float, 256>& SrgbTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(SrgbToLinear(i / 255.0));
        return t;
    }();
    return table;
}

std::uint32_t Pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}

// How the file's samples turn into the sRGB the rest of the tools work in.
struct Transfer {
    bool srgb = true;                // samples are sRGB already
    std::array<float, 256> linear{}; // sample to linear light
    std::array<std::uint8_t, 256> opaque{};

    explicit Transfer(double fileGamma) {
        // gAMA 1/2.2 is how most painting programs say sRGB; taking it as such keeps their
        // colours exactly.
        srgb = fileGamma <= 0 || std::fabs(fileGamma - 0.45455) < 0.01;
        for (int i = 0; i < 256; ++i) {
            linear[i] =
                srgb ? SrgbTable()[i] : static_cast<float>(std::pow(i / 255.0, 1 / fileGamma));
            opaque[i] = srgb ? static_cast<std::uint8_t>(i) : Encode(linear[i]);
        }
    }

    std::uint32_t Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const {
        if (a == 255) return Pack(opaque[r], opaque[g], opaque[b]);
        if (a == 0) return Pack(0, 0, 0);
        // PNG's alpha is coverage, so it weighs light, not sRGB values.
        const float f = a / 255.0f;
        return Pack(Encode(linear[r] * f), Encode(linear[g] * f), Encode(linear[b] * f));
    }
};

// --- reading
// --------------------------------------------------------------------------------------

// libpng reports through these callbacks and then longjmps back to Reader::Read. Nothing here
// allocates, and Read keeps no objects with destructors of its own, so the jump skips none.
struct Context {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0, at = 0;
    char why[200] = {};
};

void OnError(png_structp png, png_const_charp message) {
    auto* context = static_cast<Context*>(png_get_error_ptr(png));
    if (context->why[0] == '\0')
        std::snprintf(context->why, sizeof context->why, "corrupt: %s",
                      message != nullptr ? message : "libpng failed");
    png_longjmp(png, 1); // before libpng's own handler would print the message
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<Context*>(png_get_io_ptr(png));
    if (context->size - context->at >= length) {
        std::memcpy(data, context->data + context->at, length);
        context->at += length;
        return;
    }
    std::snprintf(context->why, sizeof context->why, "truncated");
    png_error(png, context->why);
}

// Whether a picture of that size is refused, with the reason in `why`: the pixels alone would
// take four bytes each (and the rows of an interlaced one as many again).
bool TooLarge(png_uint_32 width, png_uint_32 height, char (&why)[200]) {
    if (width <= static_cast<png_uint_32>(MaxPngSide) &&
        height <= static_cast<png_uint_32>(MaxPngSide) &&
        std::uint64_t{width} * height <= MaxPngPixels)
        return false;
    std::snprintf(why, sizeof why,
                  "too large: %ux%u pixels (at most %d a side and %d megapixels in all)",
                  static_cast<unsigned>(width), static_cast<unsigned>(height), MaxPngSide,
                  static_cast<int>(MaxPngPixels >> 20));
    return true;
}

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) {
        context_.data = data;
        context_.size = size;
        context_.at = 8; // the signature, already looked at
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context_, OnError, OnWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~Reader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Everything that may longjmp happens here; what it fills lives in *this and `out`.
    bool Read(PngPicture& out) {
        if (png_ == nullptr || info_ == nullptr) return Refuse("libpng cannot start");
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_read_fn(png_, &context_, OnRead);
        png_set_sig_bytes(png_, 8);
        // ReadFrom has refused larger sides with their size; libpng's own check is a second
        // guard (and in place of its larger default).
        png_set_user_limits(png_, MaxPngSide, MaxPngSide);
        png_set_benign_errors(png_, 1);
        png_read_info(png_, info_);

        png_uint_32 width = 0, height = 0;
        int depth = 0, colourType = 0, interlace = 0;
        png_get_IHDR(png_, info_, &width, &height, &depth, &colourType, &interlace, nullptr,
                     nullptr);
        // Before anything is allocated for the pixels.
        if (TooLarge(width, height, context_.why)) return false;
        out.width = static_cast<int>(width);
        out.height = static_cast<int>(height);
        out.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
        if (out.indexed) {
            png_set_packing(png_); // one raw index a byte
        } else {
            png_set_expand(png_); // grey to 8 bits, tRNS to alpha
            png_set_scale_16(png_);
            png_set_gray_to_rgb(png_);
        }
        const int passes = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        channels_ = png_get_channels(png_, info_);
        if (png_get_bit_depth(png_, info_) != 8 ||
            png_get_rowbytes(png_, info_) != width * channels_)
            return Refuse("libpng gives an unexpected row layout");

        double gamma = 0;
        if (!png_get_valid(png_, info_, PNG_INFO_sRGB)) png_get_gAMA(png_, info_, &gamma);
        if (out.indexed) {
            png_colorp entries = nullptr;
            int count = 0;
            png_get_PLTE(png_, info_, &entries, &count);
            png_bytep alpha = nullptr;
            int alphas = 0;
            if (png_get_valid(png_, info_, PNG_INFO_tRNS))
                png_get_tRNS(png_, info_, &alpha, &alphas, nullptr);
            TakePalette(out, entries, count, alpha, alphas, gamma);
        } else {
            transfer_ = std::make_unique<Transfer>(gamma);
        }

        Allocate(out, passes > 1);
        if (passes > 1) {
            png_read_image(png_, rowPointers_.data());
            for (int y = 0; y < out.height; ++y) TakeRow(out, y, rowPointers_[y]);
        } else {
            for (int y = 0; y < out.height; ++y) {
                png_read_row(png_, rows_.data(), nullptr);
                TakeRow(out, y, rows_.data());
            }
        }
        png_read_end(png_, nullptr);
        return true;
    }

    const char* Why() const { return context_.why; }

  private:
    bool Refuse(const char* why) {
        std::snprintf(context_.why, sizeof context_.why, "%s", why);
        return false;
    }

    void TakePalette(PngPicture& out, png_const_colorp entries, int count, png_const_bytep alpha,
                     int alphas, double gamma) {
        const Transfer transfer(gamma);
        colours_.fill(Pack(0, 0, 0)); // indices past the palette show black
        for (int i = 0; i < count; ++i) {
            const png_color c = entries[i];
            out.palette.push_back({c.red, c.green, c.blue});
            colours_[i] =
                transfer.Pixel(c.red, c.green, c.blue, i < alphas ? alpha[i] : std::uint8_t{255});
        }
    }

    void Allocate(PngPicture& out, bool wholeImage) {
        const std::size_t width = static_cast<std::size_t>(out.width) * channels_;
        out.rgb = Image(out.width, out.height);
        if (out.indexed) out.indices.resize(static_cast<std::size_t>(out.width) * out.height);
        rows_.resize(wholeImage ? width * out.height : width);
        if (wholeImage)
            for (int y = 0; y < out.height; ++y) rowPointers_.push_back(&rows_[y * width]);
    }

    void TakeRow(PngPicture& out, int y, const std::uint8_t* row) const {
        const std::size_t at = static_cast<std::size_t>(y) * out.width;
        std::uint32_t* pixels = &out.rgb.pixels[at];
        if (out.indexed) {
            std::copy(row, row + out.width, &out.indices[at]);
            for (int x = 0; x < out.width; ++x) pixels[x] = colours_[row[x]];
            return;
        }
        for (int x = 0; x < out.width; ++x, row += channels_)
            pixels[x] = transfer_->Pixel(row[0], row[1], row[2], channels_ == 4 ? row[3] : 255);
    }

    Context context_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::size_t channels_ = 0;
    std::unique_ptr<Transfer> transfer_;
    std::array<std::uint32_t, 256> colours_{};
    std::vector<std::uint8_t> rows_;
    std::vector<png_bytep> rowPointers_;
};

std::uint32_t Big32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

bool ReadFrom(const std::uint8_t* data, std::size_t size, PngPicture& out, std::string& why) {
    if (size == 0) {
        why = "empty file";
        return false;
    }
    if (png_sig_cmp(data, 0, std::min<std::size_t>(size, 8)) != 0) {
        why = "not a PNG";
        return false;
    }
    if (size < 8) {
        why = "truncated";
        return false;
    }
    // The header's size, looked at before libpng starts: a picture too large is refused with its
    // size rather than with libpng's "Invalid IHDR data".
    static constexpr std::uint8_t Ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    char reason[200];
    if (size >= 24 && std::equal(Ihdr, Ihdr + 8, data + 8) &&
        TooLarge(Big32(data + 16), Big32(data + 20), reason)) {
        why = reason;
        return false;
    }
    Reader reader(data, size);
    if (reader.Read(out)) return true;
    why = reader.Why();
    return false;
}

// --- resampling
// -----------------------------------------------------------------------------------

// For each target pixel along one axis, the source pixels it takes and their weights.
struct Taps {
    std::vector<int> first, count;
    std::vector<std::size_t> at;
    std::vector<float> weights;
};

Taps MakeTaps(int from, int to) {
    Taps taps;
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        taps.at.push_back(taps.weights.size());
        if (to < from) {
            // Shrinking: each target pixel is the average of the source area it covers.
            const double lo = i * step, hi = (i + 1) * step;
            const int first = static_cast<int>(lo);
            const int last = std::min(from - 1, static_cast<int>(std::ceil(hi)) - 1);
            taps.first.push_back(first);
            taps.count.push_back(last - first + 1);
            for (int j = first; j <= last; ++j) {
                const double w = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
                taps.weights.push_back(static_cast<float>(w / step));
            }
        } else {
            // Growing (or the same size): bilinear between the two nearest source centres.
            const double centre = (i + 0.5) * step - 0.5;
            const int left = static_cast<int>(std::floor(centre));
            const float f = static_cast<float>(centre - left);
            const int a = std::clamp(left, 0, from - 1), b = std::clamp(left + 1, 0, from - 1);
            taps.first.push_back(a);
            taps.count.push_back(b - a + 1);
            if (a == b) {
                taps.weights.push_back(1);
            } else {
                taps.weights.push_back(1 - f);
                taps.weights.push_back(f);
            }
        }
    }
    return taps;
}

// The image resampled to `width` x `height` in linear light: three floats a pixel.
std::vector<float> Resample(const Image& image, int width, int height) {
    const Taps across = MakeTaps(image.width, width), down = MakeTaps(image.height, height);
    const std::array<float, 256>& linear = SrgbTable();

    std::vector<float> rows(static_cast<std::size_t>(image.height) * width * 3);
    for (int y = 0; y < image.height; ++y) {
        const std::uint32_t* source = &image.pixels[static_cast<std::size_t>(y) * image.width];
        float* target = &rows[static_cast<std::size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            float r = 0, g = 0, b = 0;
            const float* w = &across.weights[across.at[x]];
            for (int k = 0; k < across.count[x]; ++k) {
                const std::uint32_t p = source[across.first[x] + k];
                r += w[k] * linear[p >> 16 & 255];
                g += w[k] * linear[p >> 8 & 255];
                b += w[k] * linear[p & 255];
            }
            target[3 * x] = r;
            target[3 * x + 1] = g;
            target[3 * x + 2] = b;
        }
    }

    std::vector<float> out(static_cast<std::size_t>(width) * height * 3);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        float* target = &out[y * stride];
        const float* w = &down.weights[down.at[y]];
        for (int k = 0; k < down.count[y]; ++k) {
            const float* source = &rows[(down.first[y] + k) * stride];
            for (std::size_t i = 0; i < stride; ++i) target[i] += w[k] * source[i];
        }
    }
    return out;
}

// round(a / b) for positive numbers
long long RoundedRatio(long long a, long long b) {
    return (2 * a + b) / (2 * b);
}

} // namespace

bool ReadPng(const std::string& path, PngPicture& out, std::string& why) {
    out = PngPicture{};
    files::Bytes bytes;
    files::Failure failure;
    if (!files::ReadInput(path, files::PictureLimit, bytes, failure)) {
        why = failure.reason;
        return false;
    }
    return DecodePng(bytes.data(), bytes.size(), out, why);
}

bool DecodePng(const std::uint8_t* data, std::size_t size, PngPicture& out, std::string& why) {
    out = PngPicture{};
    why.clear();
    bool read = false;
    try {
        read = ReadFrom(data, size, out, why);
    } catch (const std::bad_alloc&) {
        why = "too large to hold in memory";
    } catch (const std::length_error&) {
        why = "too large to hold in memory";
    }
    if (!read) out = PngPicture{};
    return read;
}

Placement PlaceOnScreen(int width, int height) {
    Placement place;
    // A picture made at the screen's own size was drawn for its pixels, whatever its colours.
    if (width == Width && height == Height) return {0, 0, Width, Height};
    const long long w = std::max(width, 1), h = std::max(height, 1);
    // The screen shows 320x200 pixels as 4:3, the same as 320x240 square ones; a square-pixel
    // row count becomes 200/240 of itself on the screen.
    if (w * 240 >= h * 320) {
        place.width = Width;
        place.height = static_cast<int>(RoundedRatio(h * Width * Height, w * 240));
    } else {
        place.height = Height;
        place.width = static_cast<int>(RoundedRatio(w * 240, h));
    }
    place.width = std::clamp(place.width, 1, Width);
    place.height = std::clamp(place.height, 1, Height);
    place.x = (Width - place.width) / 2;
    place.y = (Height - place.height) / 2;
    return place;
}

Image StripPicture(const PngPicture& png) {
    constexpr int S = 28; // menu.h's StripPictureSize
    Image out(S, S);
    const int side = std::min(png.width, png.height);
    if (side <= 0 || png.rgb.pixels.size() != static_cast<std::size_t>(png.width) * png.height)
        return out;
    const int left = (png.width - side) / 2, top = (png.height - side) / 2;
    Image square(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            square.pixels[static_cast<std::size_t>(y) * side + x] =
                png.rgb.pixels[static_cast<std::size_t>(top + y) * png.width + left + x];
    if (side <= S && S % side == 0) {
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x)
                out.pixels[static_cast<std::size_t>(y) * S + x] =
                    square.pixels[static_cast<std::size_t>(y * side / S) * side + x * side / S];
        return out;
    }
    const std::vector<float> light = Resample(square, S, S);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] =
            Pack(Encode(light[3 * i]), Encode(light[3 * i + 1]), Encode(light[3 * i + 2]));
    return out;
}

int WholeScale(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Square units: the screen is 320 x 240 of them.
    const int k = std::min(Width / width, 240 / height);
    return k >= 2 ? k : 0;
}

Indexed ImportPicture(const PngPicture& png, Scaling scaling) {
    const std::size_t area = static_cast<std::size_t>(std::max(png.width, 0)) * png.height;
    if (png.indexed && png.width == Width && png.height == Height && png.palette.size() <= 256 &&
        png.indices.size() == area) {
        Indexed picture;
        picture.width = Width;
        picture.height = Height;
        for (std::size_t i = 0; i < png.palette.size(); ++i)
            for (std::size_t c = 0; c < 3; ++c)
                picture.palette[3 * i + c] = static_cast<std::uint8_t>(png.palette[i][c] >> 2);
        picture.pixels = png.indices;
        return picture;
    }

    Image screen(Width, Height);
    if (area > 0 && png.rgb.width == png.width && png.rgb.height == png.height &&
        png.rgb.pixels.size() == area) {
        int whole =
            png.width == Width && png.height == Height ? 0 : WholeScale(png.width, png.height);
        // Only a picture that fills the screen by its whole number keeps it whatever is asked.
        const bool fills = whole != 0 && (png.width * whole == Width || png.height * whole == 240);
        if (!fills && scaling != Scaling::Auto) whole = 0;
        if (whole != 0 || scaling == Scaling::Sharp) {
            Placement place = PlaceOnScreen(png.width, png.height);
            if (whole != 0) {
                place.width = png.width * whole;
                place.height = static_cast<int>(std::min<long long>(
                    Height, RoundedRatio(1LL * png.height * whole * Height, 240)));
                place.x = (Width - place.width) / 2;
                place.y = (Height - place.height) / 2;
            }
            // Nearest neighbour: every screen pixel takes the picture's pixel its centre lies in.
            for (int y = 0; y < place.height; ++y) {
                const int from =
                    static_cast<int>(1LL * (2 * y + 1) * png.height / (2 * place.height));
                for (int x = 0; x < place.width; ++x) {
                    const int across =
                        static_cast<int>(1LL * (2 * x + 1) * png.width / (2 * place.width));
                    screen.pixels[static_cast<std::size_t>(place.y + y) * Width + place.x + x] =
                        png.rgb.pixels[static_cast<std::size_t>(from) * png.width + across];
                }
            }
            Reduction sharp;
            sharp.dither = 0;
            return Reduce(screen, sharp);
        }
        const Placement place = PlaceOnScreen(png.width, png.height);
        const std::vector<float> light = Resample(png.rgb, place.width, place.height);
        for (int y = 0; y < place.height; ++y)
            for (int x = 0; x < place.width; ++x) {
                const float* p = &light[(static_cast<std::size_t>(y) * place.width + x) * 3];
                screen.pixels[static_cast<std::size_t>(place.y + y) * Width + place.x + x] =
                    Pack(Encode(p[0]), Encode(p[1]), Encode(p[2]));
            }
    }
    Reduction reduction;
    reduction.dither = 1.0;
    return Reduce(screen, reduction);
}

} // namespace art
