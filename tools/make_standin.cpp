// make-standin OUT_DIR
//
// Writes the stand-in pictures of the content directory: the title and intro pictures, the menu,
// its strips and the end scroller, under the fixed names the music disk's archive expects (the
// music comes from make-music). Everything is drawn here from code, so the program can be built,
// run and tested without any outside content. The output depends on nothing but this code: the same build
// gives the same bytes.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/render.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 200;
constexpr int PaletteBytes = 768;
constexpr int GlyphWidth = 9;
constexpr int GlyphHeight = 16;

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "make-standin: %s\n", message.c_str());
    std::exit(1);
}

// A number with leading zeros to `digits` places.
std::string Padded(int number, int digits) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

// xorshift32: a fixed seed gives the same noise and melodies on every run.
class Prng {
  public:
    explicit Prng(std::uint32_t seed) : state_(seed != 0 ? seed : 1) {}
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

  private:
    std::uint32_t state_;
};

// ---- pictures ------------------------------------------------------------------------------

struct Rgb {
    int r, g, b; // 0..63
};

struct Canvas {
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h)) {}

    void Set(int x, int y, int colour) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(colour);
    }
    // Inclusive corners, as the layouts are given.
    void Fill(int x0, int y0, int x1, int y1, int colour) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Set(x, y, colour);
    }
    void Frame(int x0, int y0, int x1, int y1, int colour) {
        Fill(x0, y0, x1, y0, colour);
        Fill(x0, y1, x1, y1, colour);
        Fill(x0, y0, x0, y1, colour);
        Fill(x1, y0, x1, y1, colour);
    }
    // VGA font text, each dot drawn as scale x scale pixels. Only the rows within
    // [clipTop, clipBottom] are touched, so labels can sit in bands thinner than a glyph.
    void Text(int x, int y, const std::string& text, int colour, int scale = 1, int clipTop = 0,
              int clipBottom = 1 << 30) {
        for (const char c : text) {
            const std::uint16_t* glyph = platform::Glyph(static_cast<std::uint8_t>(c));
            for (int row = 0; row < GlyphHeight; ++row)
                for (int col = 0; col < GlyphWidth; ++col) {
                    if (((glyph[row] >> (GlyphWidth - 1 - col)) & 1) == 0) continue;
                    for (int dy = 0; dy < scale; ++dy) {
                        const int py = y + row * scale + dy;
                        if (py < clipTop || py > clipBottom) continue;
                        for (int dx = 0; dx < scale; ++dx) Set(x + col * scale + dx, py, colour);
                    }
                }
            x += GlyphWidth * scale;
        }
    }
    static int TextWidth(const std::string& text, int scale = 1) {
        return static_cast<int>(text.size()) * GlyphWidth * scale;
    }

    int width, height;
    Bytes pixels;
};

using Palette = std::array<Rgb, 256>;

Bytes PaletteBytesOf(const Palette& palette) {
    Bytes out;
    out.reserve(PaletteBytes);
    for (const Rgb& c : palette) {
        out.push_back(static_cast<std::uint8_t>(c.r));
        out.push_back(static_cast<std::uint8_t>(c.g));
        out.push_back(static_cast<std::uint8_t>(c.b));
    }
    return out;
}

Rgb Mix(Rgb a, Rgb b, int num, int den) {
    return {a.r + (b.r - a.r) * num / den, a.g + (b.g - a.g) * num / den,
            a.b + (b.b - a.b) * num / den};
}

// Colours shared by every picture: the top of the palette.
constexpr int Black = 252;
constexpr int Shadow = 253;
constexpr int Grey = 254;
constexpr int White = 255;
constexpr int GradientColours = 240; // 0..239 carry each picture's own gradient

void SetCommonColours(Palette& palette) {
    palette[Black] = {0, 0, 0};
    palette[Shadow] = {4, 4, 8};
    palette[Grey] = {40, 40, 44};
    palette[White] = {63, 63, 63};
}

// clang-format off
// Per picture: the two ends of its gradient and the background pattern.
struct PictureLook {
    Rgb from, to;
    int pattern;
};
constexpr PictureLook Looks[12] = {
    {{ 2,  0, 10}, {63, 40, 10}, 0},
    {{ 0,  8,  4}, {20, 63, 30}, 1},
    {{10,  0,  0}, {63, 20, 20}, 2},
    {{ 0,  0, 16}, {30, 50, 63}, 3},
    {{ 8,  8,  0}, {63, 63, 20}, 4},
    {{12,  0, 12}, {63, 30, 63}, 5},
    {{ 0, 10, 10}, {20, 63, 63}, 0},
    {{16,  8,  0}, {63, 45, 30}, 1},
    {{ 4,  4,  4}, {50, 50, 58}, 2},
    {{ 0, 12,  0}, {40, 63, 10}, 3},
    {{10,  4, 16}, {50, 30, 63}, 4},
    {{ 0,  4, 12}, {20, 30, 50}, 5},
};
// clang-format on

int PatternIndex(int kind, int x, int y) {
    const int dx = x - Width / 2;
    const int dy = y - Height / 2;
    switch (kind) {
    case 0: return y * GradientColours / Height;
    case 1: return x * GradientColours / Width;
    case 2: return ((x / 20 + y / 20) % 2 == 0 ? 0 : 80) + (x + y) * 150 / (Width + Height);
    case 3: return ((x + y) / 2) % GradientColours;
    case 4: return ((dx * dx + dy * dy) / 40) % GradientColours;
    default: return (x ^ y) % GradientColours;
    }
}

Palette GradientPalette(const PictureLook& look) {
    Palette palette{};
    for (int i = 0; i < GradientColours; ++i)
        palette[i] = Mix(look.from, look.to, i, GradientColours - 1);
    SetCommonColours(palette);
    return palette;
}

void PaintBackground(Canvas& canvas, int kind) {
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) canvas.Set(x, y, PatternIndex(kind, x, y));
}

// A title line at the top and the entry number large in the middle, on a dark card.
Bytes TestPicture(int entry, const std::string& caption) {
    const PictureLook& look = Looks[entry - 1];
    const Palette palette = GradientPalette(look);
    Canvas canvas(Width, Height);
    PaintBackground(canvas, look.pattern);

    const int captionWidth = Canvas::TextWidth(caption);
    const int cx = (Width - captionWidth) / 2;
    canvas.Fill(cx - 6, 6, cx + captionWidth + 5, 25, Shadow);
    canvas.Text(cx, 8, caption, White);

    const std::string number = Padded(entry, 2);
    constexpr int Scale = 6;
    const int w = Canvas::TextWidth(number, Scale);
    const int x = (Width - w) / 2;
    // Capitals and digits fill glyph rows 2..11; centre those.
    const int y = Height / 2 - (2 + 12) * Scale / 2;
    canvas.Fill(x - 10, y + 2 * Scale - 10, x + w + 9, y + 12 * Scale + 9, Shadow);
    canvas.Frame(x - 10, y + 2 * Scale - 10, x + w + 9, y + 12 * Scale + 9, Grey);
    canvas.Text(x + Scale / 2, y + Scale / 2, number, Black, Scale);
    canvas.Text(x, y, number, White, Scale);

    Bytes out = PaletteBytesOf(palette);
    out.insert(out.end(), canvas.pixels.begin(), canvas.pixels.end());
    return out;
}

// The menu picture and the strips drawn into its panel share one palette.
constexpr int MenuDark = 0;
constexpr int MenuBand = 160;     // 160..169: the ten item bands
constexpr int MenuStrip = 170;    // 170..179: the ten strip backgrounds
constexpr int MenuBright = 199;   // kept bright for what the program draws itself
constexpr int MenuBackground = 1; // 1..120: the backdrop gradient
constexpr int BackdropColours = 120;
constexpr int Items = 10;
constexpr int StripWidth = 82;
constexpr int StripHeight = 50;

Palette MenuPalette() {
    Palette palette{};
    palette[MenuDark] = {2, 2, 6};
    for (int i = 0; i < BackdropColours; ++i)
        palette[MenuBackground + i] = Mix({0, 4, 14}, {14, 30, 44}, i, BackdropColours - 1);
    for (int k = 0; k < Items; ++k) {
        palette[MenuBand + k] = Mix({8, 12, 30}, {30, 12, 30}, k, Items - 1);
        palette[MenuStrip + k] = Mix({30, 8, 8}, {8, 30, 8}, k, Items - 1);
    }
    palette[MenuBright] = {63, 63, 63};
    SetCommonColours(palette);
    return palette;
}

std::string SongLabel(int k) {
    return "SONG " + std::to_string(k);
}

Bytes MenuPicture() {
    const Palette palette = MenuPalette();
    Canvas canvas(Width, Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            canvas.Set(x, y,
                       MenuBackground +
                           (x + 2 * y) * (BackdropColours - 1) / (Width - 1 + 2 * (Height - 1)));

    for (int k = 1; k <= Items; ++k) {
        const int top = 15 * k - 2;
        const int bottom = 15 * k + 11;
        canvas.Fill(0, top, 203, bottom, MenuBand + k - 1);
        // Glyph rows 2..11 land on band rows 2..11: two rows clear above and below.
        canvas.Text(12, top, SongLabel(k), White, 1, top, bottom);
    }

    canvas.Fill(211, 77, 292, 126, MenuDark);
    canvas.Frame(209, 75, 294, 128, Grey);
    canvas.Fill(221, 143, 282, 185, MenuDark);
    canvas.Frame(219, 141, 284, 187, Grey);

    constexpr int Scale = 3;
    const int w = Canvas::TextWidth("12", Scale);
    canvas.Fill(211, 6, 292, 47, Shadow);
    canvas.Text(211 + (82 - w) / 2, 6, "12", White, Scale);

    Bytes out = PaletteBytesOf(palette);
    out.insert(out.end(), canvas.pixels.begin(), canvas.pixels.end());
    return out;
}

Bytes Strips() {
    Bytes out = PaletteBytesOf(MenuPalette());
    for (int n = 1; n <= Items; ++n) {
        Canvas strip(StripWidth, StripHeight);
        strip.Fill(0, 0, StripWidth - 1, StripHeight - 1, MenuStrip + n - 1);
        strip.Frame(0, 0, StripWidth - 1, StripHeight - 1, Grey);
        const std::string label = SongLabel(n);
        const int x = (StripWidth - Canvas::TextWidth(label)) / 2;
        // Glyph rows 2..11 centred in the strip.
        strip.Text(x + 1, 19, label, Black);
        strip.Text(x, 18, label, White);
        out.insert(out.end(), strip.pixels.begin(), strip.pixels.end());
    }
    return out;
}

constexpr int ScrollerLines = 800;

Bytes Scroller() {
    Palette palette{};
    for (int i = 1; i < GradientColours; ++i)
        palette[i] = Mix({63, 20, 10}, {10, 40, 63}, i, GradientColours - 1);
    SetCommonColours(palette);
    palette[0] = {0, 0, 0};

    Canvas canvas(Width, ScrollerLines);
    // Text coloured by its height, so the scroll shows as a colour drift.
    const auto colourAt = [](int y) { return 1 + y * (GradientColours - 2) / ScrollerLines; };
    const auto centred = [&](int y, const std::string& text, int scale) {
        canvas.Text((Width - Canvas::TextWidth(text, scale)) / 2, y, text, colourAt(y), scale);
    };
    centred(40, "KELVADRA", 3);
    centred(110, "stand-in scroller", 1);
    centred(140, "drawn from code", 1);
    centred(300, "ten songs", 2);
    centred(420, "one intro tune", 1);
    centred(450, "one end tune", 1);
    centred(600, "the end", 2);
    for (int y = 0; y < ScrollerLines; y += 50) {
        canvas.Text(4, y, Padded(y, 3), White);
        canvas.Fill(40, y, 60, y, Grey);
    }

    Bytes out = PaletteBytesOf(palette);
    out.insert(out.end(), canvas.pixels.begin(), canvas.pixels.end());
    return out;
}

// ---- output --------------------------------------------------------------------------------

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail("cannot create " + path.string() + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeErrno = errno;
    if (std::fclose(file) != 0 || !written)
        Fail("cannot write " + path.string() + ": " + std::strerror(written ? errno : writeErrno));
}

std::string Numbered(int entry, const std::string& name) {
    return Padded(entry, 2) + "-" + name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-standin OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) Fail("cannot create " + dir.string() + ": " + error.message());

    WriteFile(dir / "01-title.pic", TestPicture(1, "KELVADRA"));
    for (int i = 1; i <= 10; ++i) {
        WriteFile(dir / Numbered(i + 1, "intro-" + Padded(i, 2) + ".pic"),
                  TestPicture(i + 1, "INTRO " + std::to_string(i)));
    }
    WriteFile(dir / "12-menu.pic", MenuPicture());
    WriteFile(dir / "13-strips.raw", Strips());
    WriteFile(dir / "14-scroller.raw", Scroller());

    return 0;
}
