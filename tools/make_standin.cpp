// make-standin OUT_DIR
//
// Writes a complete stand-in content directory: the pictures, the menu strips, the end
// scroller and the twelve modules, under the fixed names the music disk's archive expects.
// Everything is drawn or composed here from code, so the program can be built, run and tested
// without any outside content. The output depends on nothing but this code: the same build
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
#include "tools/s3m.h"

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

// ---- modules -------------------------------------------------------------------------------

// sin(2 pi t) for t in [0, 1) from Bhaskara's approximation: plain arithmetic, so the samples
// do not depend on the C library's rounding.
double Sine(double t) {
    t -= static_cast<double>(static_cast<long>(t));
    if (t < 0) t += 1;
    const bool negative = t >= 0.5;
    const double x = (negative ? t - 0.5 : t) * 2; // 0..1 for half a period
    const double p = x * (1 - x);
    const double s = 16 * p / (5 - 4 * p);
    return negative ? -s : s;
}

std::int16_t Pcm(double v) {
    if (v > 1) v = 1;
    if (v < -1) v = -1;
    return static_cast<std::int16_t>(v * 32767);
}

s3m::Sample Looped(const std::string& name, const std::string& file, int bits,
                   std::uint32_t c4speed, int cycle, int cycles, double (*wave)(double, int),
                   int variant) {
    s3m::Sample s;
    s.name = name;
    s.filename = file;
    s.bits = bits;
    s.c4speed = c4speed;
    for (int i = 0; i < cycle * cycles; ++i)
        s.data.push_back(Pcm(wave(static_cast<double>(i % cycle) / cycle, variant)));
    s.loop = true;
    s.loopBegin = 0;
    s.loopEnd = static_cast<std::uint32_t>(s.data.size());
    return s;
}

double SquareWave(double t, int variant) {
    return t < 0.25 + 0.05 * variant ? 0.45 : -0.45;
}
double SawWave(double t, int variant) {
    return (2 * t - 1) * (0.4 + 0.02 * variant);
}
double SineWave(double t, int) {
    return 0.8 * Sine(t);
}

// One cycle of these is 32 (lead) or 64 (bass) frames, so C-4 plays near 261.6 Hz.
constexpr std::uint32_t LeadRate = 8372;
constexpr std::uint32_t BassRate = 16744;
constexpr std::uint32_t DrumRate = 8363;

s3m::Sample Hat(Prng& prng) {
    s3m::Sample s;
    s.name = "noise hat";
    s.filename = "HAT.SMP";
    s.c4speed = DrumRate;
    double level = 0.5;
    for (int i = 0; i < 1200; ++i) {
        const double noise = static_cast<double>(prng.Below(2001) - 1000) / 1000;
        s.data.push_back(Pcm(noise * level));
        level *= 0.996;
    }
    return s;
}

s3m::Sample Kick() {
    s3m::Sample s;
    s.name = "sine kick";
    s.filename = "KICK.SMP";
    s.bits = 16;
    s.c4speed = DrumRate;
    double phase = 0;
    double level = 0.9;
    double pitch = 160;
    for (int i = 0; i < 2400; ++i) {
        s.data.push_back(Pcm(Sine(phase) * level));
        phase += pitch / DrumRate;
        pitch = 45 + (pitch - 45) * 0.998;
        level *= 0.9985;
    }
    return s;
}

s3m::Sample Snare(Prng& prng) {
    s3m::Sample s;
    s.name = "noise snare";
    s.filename = "SNARE.SMP";
    s.c4speed = DrumRate;
    double level = 0.7;
    for (int i = 0; i < 2000; ++i) {
        const double noise = static_cast<double>(prng.Below(2001) - 1000) / 1000;
        const double tone = Sine(180.0 * i / DrumRate);
        s.data.push_back(Pcm((0.7 * noise + 0.3 * tone) * level));
        level *= 0.9975;
    }
    return s;
}

enum Instrument { Square = 1, Saw, Bass, HatSample, KickSample, SnareSample };

// clang-format off
struct Tune {
    const char* title;
    int channels;
    int speed;
    int tempo;
    int globalVolume;
    int root;     // semitones above C
    bool minor;
    int patterns;
    int progression;
};
constexpr Tune Tunes[12] = {
    {"kelvadra stand-in intro", 4, 6, 100, 56,  2, true,  3, 0},
    {"stand-in song 1",         4, 6, 125, 64,  0, false, 3, 1},
    {"stand-in song 2",         5, 6, 135, 60,  7, false, 4, 2},
    {"stand-in song 3",         6, 5, 110, 52,  9, true,  3, 3},
    {"stand-in song 4",         8, 6, 140, 48,  5, false, 4, 0},
    {"stand-in song 5",         5, 6, 118, 64,  4, true,  5, 1},
    {"stand-in song 6",         7, 6, 150, 58, 10, false, 3, 2},
    {"stand-in song 7",         6, 4,  96, 50,  2, false, 4, 3},
    {"stand-in song 8",         8, 6, 128, 62, 11, true,  3, 0},
    {"stand-in song 9",         4, 5, 122, 54,  6, false, 4, 1},
    {"stand-in song 10",        7, 6, 145, 64,  1, true,  5, 2},
    {"kelvadra stand-in end",   6, 6,  90, 60,  0, false, 3, 3},
};
// Scale degrees of the four chords of a pattern, by progression.
constexpr int Progressions[4][4] = {
    {0, 5, 3, 4},
    {0, 3, 4, 0},
    {5, 3, 0, 4},
    {0, 4, 5, 3},
};
constexpr int MajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int MinorScale[7] = {0, 2, 3, 5, 7, 8, 10};
// clang-format on

constexpr int ChordRows = 16;

struct Key {
    int root;
    const int* scale;
    // The semitone of scale degree `degree` (any integer) above C-0 in `octave`.
    int Semitones(int degree, int octave) const {
        const int step = ((degree % 7) + 7) % 7;
        const int octaves = (degree - step) / 7;
        return 12 * (octave + octaves) + root + scale[step];
    }
};

void Put(s3m::Pattern& p, int row, int channel, int semitones, int instrument, int volume = -1) {
    s3m::Cell& cell = p.At(row, channel);
    cell.note = s3m::NoteFromSemitones(semitones);
    cell.instrument = static_cast<std::uint8_t>(instrument);
    cell.volume = volume;
}

s3m::Pattern ComposePattern(const Tune& tune, const Key& key, int index, Prng& prng) {
    s3m::Pattern p(tune.channels);
    const int* chords = Progressions[(tune.progression + index) % 4];
    // Channels: 0 lead, 1 bass, 2 kick and snare, 3 hat, then arpeggio, echo, pad, off-beat bass.
    for (int chord = 0; chord < 4; ++chord) {
        const int degree = chords[chord];
        const int first = chord * ChordRows;
        for (int r = 0; r < ChordRows; r += 2) {
            // A melody of chord tones and passing notes, thinner in the first pattern.
            if (prng.Below(10) < (index == 0 ? 4 : 7)) {
                const int tones[5] = {0, 2, 4, 1, 7};
                const int pick = tones[prng.Below(r % 4 == 0 ? 3 : 5)];
                Put(p, first + r, 0, key.Semitones(degree + pick, 5), Square, r % 4 == 0 ? 48 : 36);
            }
        }
        for (int r = 0; r < ChordRows; r += 4)
            Put(p, first + r, 1, key.Semitones(degree, 2), Bass, r == 0 ? 64 : 48);
        Put(p, first, 2, 48, KickSample);
        Put(p, first + 4, 2, 48, SnareSample, 48);
        Put(p, first + 8, 2, 48, KickSample);
        Put(p, first + 12, 2, 48, SnareSample, 48);
        if (index > 0 && chord == 3) Put(p, first + 14, 2, 48, SnareSample, 32);
        for (int r = 0; r < ChordRows; r += 2)
            Put(p, first + r, 3, 60, HatSample, r % 4 == 0 ? 40 : 22);

        if (tune.channels > 4) {
            // Arpeggio on the chord: J repeats its triad every tick while it lasts.
            const int third = key.Semitones(degree + 2, 0) - key.Semitones(degree, 0);
            const int fifth = key.Semitones(degree + 4, 0) - key.Semitones(degree, 0);
            Put(p, first, 4, key.Semitones(degree, 4), Saw, 20);
            for (int r = 0; r < ChordRows; ++r) {
                s3m::Cell& cell = p.At(first + r, 4);
                cell.effect = 'J';
                cell.param = static_cast<std::uint8_t>(third << 4 | fifth);
            }
        }
        if (tune.channels > 6) {
            Put(p, first, 6, key.Semitones(degree + 2, 4), Saw, 14);
            p.At(first + 14, 6).note = s3m::NoteCut;
        }
        if (tune.channels > 7)
            for (int r = 2; r < ChordRows; r += 4)
                Put(p, first + r, 7, key.Semitones(degree, 3), Bass, 28);
    }
    if (tune.channels > 5) {
        // An echo of the lead three rows late, quietly.
        for (int r = 0; r + 3 < s3m::Rows; ++r) {
            const s3m::Cell& lead = p.At(r, 0);
            if (lead.note == s3m::NoNote) continue;
            s3m::Cell& echo = p.At(r + 3, 5);
            echo.note = lead.note;
            echo.instrument = Saw;
            echo.volume = 16;
        }
    }
    return p;
}

s3m::Module ComposeTune(int number) {
    const Tune& tune = Tunes[number];
    Prng prng(0x4B454C00u + static_cast<std::uint32_t>(number) * 7919u);

    s3m::Module m;
    m.title = tune.title;
    m.channels = tune.channels;
    m.initialSpeed = tune.speed;
    m.initialTempo = tune.tempo;
    m.globalVolume = tune.globalVolume;
    m.masterVolume = 48;
    const int variant = number % 4;
    m.instruments.push_back(
        Looped("square lead", "SQUARE.SMP", 8, LeadRate, 32, 16, SquareWave, variant));
    m.instruments.push_back(Looped("saw lead", "SAW.SMP", 8, LeadRate, 32, 16, SawWave, variant));
    m.instruments.push_back(
        Looped("sine bass", "BASS.SMP", 16, BassRate, 64, 8, SineWave, variant));
    m.instruments.push_back(Hat(prng));
    m.instruments.push_back(Kick());
    m.instruments.push_back(Snare(prng));

    const Key key{tune.root, tune.minor ? MinorScale : MajorScale};
    for (int i = 0; i < tune.patterns; ++i)
        m.patterns.push_back(ComposePattern(tune, key, i, prng));

    // Every pattern once, pattern 0 again, and the last pattern, heard only at the end, jumps
    // back to the first order: the tune loops for as long as it is played.
    for (int i = 0; i + 1 < tune.patterns; ++i) m.orders.push_back(static_cast<std::uint8_t>(i));
    m.orders.push_back(0);
    m.orders.push_back(static_cast<std::uint8_t>(tune.patterns - 1));
    s3m::Cell& jump = m.patterns.back().At(s3m::Rows - 1, tune.channels - 1);
    jump.effect = 'B';
    jump.param = 0;
    return m;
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

    try {
        WriteFile(dir / "15-intro-tune.s3m", s3m::Write(ComposeTune(0)));
        for (int i = 1; i <= 10; ++i) {
            WriteFile(dir / Numbered(15 + i, "song-" + Padded(i, 2) + ".s3m"),
                      s3m::Write(ComposeTune(i)));
        }
        WriteFile(dir / "26-end-tune.s3m", s3m::Write(ComposeTune(11)));
    } catch (const std::invalid_argument& e) {
        Fail(e.what());
    }
    return 0;
}
