// Musicians' own PNGs, written here with libpng in every colour type and depth, read back and
// turned into disk pictures: palette screens kept exactly, anything else fitted to the 4:3 screen,
// and damaged files refused with a reason instead of a crash.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "content/art/import.h"
#include "tests/png_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::HandMadePng;
using testing_support::PngContent;
using testing_support::ReadBytes;
using testing_support::Samples;
using testing_support::WriteBytes;
using testing_support::WritePng;

// Where the first IDAT chunk's data starts in a PNG file.
std::size_t IdatData(const Bytes& png) {
    // The 8-byte PNG signature comes first, so the first chunk's length field is at offset 8.
    std::size_t at = 8;
    // A chunk opens with a 4-byte length and a 4-byte type. The bound keeps both reads inside the
    // file, so a cut-off tail ends the loop instead of being read past.
    while (at + 8 <= png.size()) {
        // PNG stores the length big-endian. Widening each of the top three bytes to size_t before
        // the shift keeps a high byte of 0x80 or more from overflowing an int.
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::equal(png.begin() + at + 4, png.begin() + at + 8, "IDAT")) return at + 8;
        // The length counts the data alone, so the step adds 12 for the length, type and CRC
        // fields. A 13-byte IHDR at 8 leads on to offset 33.
        at += 12 + length;
    }
    // ADD_FAILURE marks the test as failed but does not leave it, so a usable offset still has to
    // be returned.
    ADD_FAILURE() << "no IDAT";
    return 8;
}

// --- expectations
// ---------------------------------------------------------------------------------

// The sRGB 8-bit value of a linear light level.
int Srgb8(double linear) {
    // The standard sRGB curve, with a straight piece near black. For a quarter of the light, 1.055
    // * 0.25^(1/2.4) - 0.055 is 0.537, and times 255 that rounds to 137.
    const double v =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(v * 255));
}

// Packs a colour as the reader delivers it, 0xFFRRGGBB. The top byte is always 255, because pixels
// are compared after being laid over black. Each component must already be 0 to 255, since nothing
// is masked here.
std::uint32_t Rgb8(int r, int g, int b) {
    return 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}

// The VGA palette takes components of 0 to 63. An ASSERT in a helper leaves the helper alone, so
// the calling test carries on after a failure. The palette's size is not checked here, and an
// empty one would pass.
void ExpectSixBitPalette(const art::Indexed& picture) {
    for (std::size_t i = 0; i < picture.palette.size(); ++i)
        ASSERT_LE(picture.palette[i], 63) << "palette byte " << i;
}

// Follows a pixel through the palette to its 6-bit red, green and blue. Pixels lie row by row and
// colours as byte triples, so index 5 reads palette bytes 15 to 17. Coordinates must lie inside
// the picture.
std::array<int, 3> ColourAt(const art::Indexed& picture, int x, int y) {
    const std::size_t c = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
    return {picture.palette[3 * c], picture.palette[3 * c + 1], picture.palette[3 * c + 2]};
}

// A distinct colour for each palette entry, colour 0 included; its low bits are set so that a
// rounding conversion to 6 bits would show.
png_color Entry(int i) {
    // The factor 37 is odd, so red alone already differs for all 256 entries. Entry 0 is 203, 99,
    // 255: cutting 203 to 6 bits gives 50, while 203 / 4 = 50.75 would round to 51.
    return {static_cast<png_byte>((i * 37 + 203) % 256), static_cast<png_byte>((i * 91 + 99) % 256),
            static_cast<png_byte>(255 - i)};
}

// Gives each test an empty directory of its own for the PNGs it writes, and removes it with its
// contents afterwards.
class PngImport : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name together keep tests that run at the same time in
        // separate processes out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("kelvadra-import-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and process ids come round again, so
        // leftovers under the same name are cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the content under the test's directory and returns the full path, ready for ReadPng.
    // The tables below pass the same name for case after case, so only the latest picture is on
    // disk.
    fs::path Write(const std::string& name, const PngContent& content) {
        const fs::path path = dir_ / name;
        WritePng(path, content);
        return path;
    }

    fs::path dir_;
};

// --- palette screens
// --------------------------------------------------------------------------------

TEST_F(PngImport, PaletteScreenPicturesKeepTheirIndicesAndPalette) {
    struct Case {
        const char* name;
        int depth;
        int colours;
        // The flags default to false, so a row of the table names just those it turns on.
        bool interlaced = false;
        bool duplicates = false;  // every colour twice in the palette, under different indices
        bool transparent = false; // tRNS entries, which the disk has no use for
    };
    const Case cases[] = {
        {"8-bit, 256 colours", 8, 256},
        {"8-bit, 100 colours, the rest black", 8, 100},
        {"4-bit", 4, 16},
        {"2-bit", 2, 4},
        {"1-bit", 1, 2},
        {"8-bit interlaced", 8, 256, true},
        {"4-bit interlaced", 4, 16, true},
        {"duplicate colours", 8, 256, false, true},
        {"transparent entries", 8, 256, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One formula both writes the picture and checks it. The x * y / 5 term keeps rows from
        // being plain shifted copies of each other. With 16 colours, pixel (3, 4) gives 21 + 52 +
        // 2 = 75, and 75 % 16 = 11.
        const auto index = [&](int x, int y) { return (x * 7 + y * 13 + x * y / 5) % c.colours; };
        PngContent content{
            320,     200,          PNG_COLOR_TYPE_PALETTE,
            c.depth, c.interlaced, [&](int x, int y) { return Samples{index(x, y)}; }};
        // With duplicates, entries 0 and 128 hold the same colour, as do 1 and 129 and so on. An
        // importer that looked indices up by colour would merge such pairs and fail the pixel
        // check.
        for (int i = 0; i < c.colours; ++i)
            content.palette.push_back(Entry(c.duplicates ? i % (c.colours / 2) : i));
        // Entries 0 and 2 become clear and entry 1 half clear. The expected palette below takes no
        // account of this: the colours must arrive undimmed.
        if (c.transparent) content.paletteAlpha = {0, 128, 0};

        art::PngPicture png;
        std::string why;
        ASSERT_TRUE(art::ReadPng(Write("screen.png", content).string(), png, why)) << why;
        ASSERT_TRUE(png.indexed);
        // The reader reports as many entries as the file has, counted in colours and not in bytes.
        // Filling up to 256 is left to ImportPicture.
        ASSERT_EQ(png.palette.size(), static_cast<std::size_t>(c.colours));

        const art::Indexed picture = art::ImportPicture(png);
        ASSERT_EQ(picture.width, 320);
        ASSERT_EQ(picture.height, 200);
        // Must hold before the loops below index the pixels: 320 * 200 = 64000.
        ASSERT_EQ(picture.pixels.size(), 64000u);
        ExpectSixBitPalette(picture);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y) * 320 + x], index(x, y))
                    << "at " << x << "," << y;
        // Runs over all 256 entries, since those past the file's own colours must be black and not
        // left unset. In the duplicates case the second half repeats the first.
        for (int i = 0; i < 256; ++i) {
            const png_color e = Entry(c.duplicates ? i % (c.colours / 2) : i);
            // The conversion to 6 bits drops the two low bits: entry 0, at 203, 99, 255, must come
            // out as 50, 24, 63.
            const std::array<int, 3> expected =
                i < c.colours ? std::array<int, 3>{e.red >> 2, e.green >> 2, e.blue >> 2}
                              : std::array<int, 3>{0, 0, 0};
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(picture.palette[3 * i + k], expected[k]) << "colour " << i;
        }
    }
}

// --- reading
// ----------------------------------------------------------------------------------------

TEST_F(PngImport, ReadingGivesEveryKindOfPngInSrgbOverBlack) {
    // The fields are palette index, red, green, blue and grey, so this is pure green as an RGB
    // colour key. The content holds a pointer to it, so it must outlive the table.
    static const png_color_16 green = {0, 0, 255, 0, 0};
    struct Case {
        const char* name;
        PngContent content;
        // The colour wanted at a pixel, packed as Rgb8 does it and with any transparency already
        // laid over black.
        std::function<std::uint32_t(int x, int y)> expected;
    };
    // Three different patterns, one per channel, so that swapped channels, rows or interlace
    // passes show up as wrong colours.
    const auto pattern = [](int x, int y) {
        return Samples{x * 7 % 256, y * 5 % 256, (x ^ y) % 256};
    };
    const Case cases[] = {
        {"RGB, interlaced, odd size",
         {33, 27, PNG_COLOR_TYPE_RGB, 8, true, pattern},
         [&](int x, int y) {
             const Samples s = pattern(x, y);
             return Rgb8(s[0], s[1], s[2]);
         }},
        {"RGBA 16-bit, opaque or clear",
         {20, 10, PNG_COLOR_TYPE_RGB_ALPHA, 16, false,
          [](int x, int y) {
              // An 8-bit value v is v * 257 in 16 bits. The extra 100 is under half a step, so
              // rounding returns v, but taking the top byte does not: at x = 13, 156 * 257 + 100 =
              // 40192 rounds to 156, while 40192 / 256 gives 157.
              return Samples{x * 12 * 257 + 100, y * 25 * 257, 0xFFFF, (x + y) % 3 ? 0xFFFF : 0};
          }},
         [](int x, int y) { return (x + y) % 3 ? Rgb8(x * 12, y * 25, 255) : Rgb8(0, 0, 0); }},
        {"grey 16-bit",
         {64, 4, PNG_COLOR_TYPE_GRAY, 16, false, [](int x, int) { return Samples{x * 1031}; }},
         [](int x, int) {
             // Scales 0..65535 to 0..255 with rounding. The last column, 63 * 1031 = 64953, comes
             // to 252.74 and so to 253.
             const int v = static_cast<int>(std::lround(x * 1031 * 255.0 / 65535));
             return Rgb8(v, v, v);
         }},
        {"grey 4-bit",
         {16, 3, PNG_COLOR_TYPE_GRAY, 4, false, [](int x, int) { return Samples{x}; }},
         [](int x, int) { return Rgb8(x * 17, x * 17, x * 17); }},
        {"grey 1-bit, interlaced",
         {13, 11, PNG_COLOR_TYPE_GRAY, 1, true, [](int x, int y) { return Samples{(x + y) % 2}; }},
         [](int x, int y) { return (x + y) % 2 ? Rgb8(255, 255, 255) : Rgb8(0, 0, 0); }},
        {"grey with alpha: coverage weighs light",
         {4, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false,
          [](int x, int) {
              // White at alpha 0, 85, 170 and 255, so the result depends on the coverage alone.
              return Samples{255, x * 85};
          }},
         [](int x, int) {
             // Alpha 85 lets a third of the light through, which is sRGB 156. Weighting the sRGB
             // value itself would give 85.
             const int v = Srgb8(x * 85 / 255.0);
             return Rgb8(v, v, v);
         }},
        {"RGB with a colour key",
         {8,
          2,
          PNG_COLOR_TYPE_RGB,
          8,
          false,
          [](int x, int) {
              // Odd columns match the colour key exactly and so turn clear, which over black is
              // black. Even columns must keep their colour.
              return x % 2 ? Samples{0, 255, 0} : Samples{10, 20, 30};
          },
          {},
          {},
          &green},
         [](int x, int) { return x % 2 ? Rgb8(0, 0, 0) : Rgb8(10, 20, 30); }},
        {"RGB marked gamma 1/2.2, taken as sRGB",
         {16,
          1,
          PNG_COLOR_TYPE_RGB,
          8,
          false,
          [](int x, int) {
              // The values expected back are the very ones written: a gamma of 1/2.2 must not set
              // off a conversion.
              return Samples{x * 16, 255 - x * 16, 77};
          },
          {},
          {},
          nullptr,
          0.45455},
         [](int x, int) { return Rgb8(x * 16, 255 - x * 16, 77); }},
        {"RGB in linear light, gamma 1",
         {16,
          1,
          PNG_COLOR_TYPE_RGB,
          8,
          false,
          [](int x, int) {
              // These samples are light levels, so reading must apply the sRGB curve: at x = 4 the
              // stored 64 comes back as 137. The ends, 0 and 255, stay as they are.
              return Samples{x * 16, 0, 255};
          },
          {},
          {},
          nullptr,
          1.0},
         [](int x, int) { return Rgb8(Srgb8(x * 16 / 255.0), 0, 255); }},
        {"palette 2-bit with a transparent entry, not screen-sized",
         {7,
          5,
          PNG_COLOR_TYPE_PALETTE,
          2,
          false,
          [](int x, int y) { return Samples{(x + y) % 4}; },
          {Entry(0), Entry(1), Entry(2), Entry(3)},
          {255, 0}},
         [](int x, int y) {
             const int i = (x + y) % 4;
             // The alpha list has two entries, 255 and 0, so colour 1 is clear and reads as black.
             // Entries past the end of the list are opaque.
             return i == 1 ? Rgb8(0, 0, 0) : Rgb8(Entry(i).red, Entry(i).green, Entry(i).blue);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        art::PngPicture png;
        std::string why;
        ASSERT_TRUE(art::ReadPng(Write("read.png", c.content).string(), png, why)) << why;
        ASSERT_EQ(png.width, c.content.width);
        ASSERT_EQ(png.height, c.content.height);
        // Being indexed depends on the colour type and not on the size: the 7x5 palette picture
        // counts as indexed too.
        ASSERT_EQ(png.indexed, c.content.colourType == PNG_COLOR_TYPE_PALETTE);
        ASSERT_EQ(png.rgb.width, c.content.width);
        ASSERT_EQ(png.rgb.height, c.content.height);
        ASSERT_EQ(png.rgb.pixels.size(),
                  static_cast<std::size_t>(c.content.width) * c.content.height);
        for (int y = 0; y < c.content.height; ++y)
            for (int x = 0; x < c.content.width; ++x)
                ASSERT_EQ(png.rgb.pixels[static_cast<std::size_t>(y) * c.content.width + x],
                          c.expected(x, y))
                    << std::hex << "at " << std::dec << x << "," << y;
        // Palette pictures carry their raw indices beside the colours. A clear pixel still has
        // index 1 here, although its colour has become black.
        if (png.indexed) {
            for (int y = 0; y < c.content.height; ++y)
                for (int x = 0; x < c.content.width; ++x)
                    ASSERT_EQ(png.indices[static_cast<std::size_t>(y) * c.content.width + x],
                              c.content.sample(x, y)[0]);
        }
    }
}

// --- fitting to the screen
// ----------------------------------------------------------------------------

TEST(PngPlacement, KeepsTheShapeOnTheFourByThreeScreen) {
    struct Case {
        int width, height;
        art::Placement expected;
    };
    // The screen's 320x200 pixels cover a 4:3 area, which is 320x240 in square units, so a height
    // in square units shrinks by 5/6. For 1920x1080 that is 320 wide, 180 units, 150 rows, and a
    // top margin of (200 - 150) / 2 = 25. Odd margins round down: 167 rows leave 33, and the top
    // gets 16.
    const Case cases[] = {
        {640, 400, {0, 16, 320, 167}}, // 16:10 is 320x200 square pixels: 166.7 screen rows
        {320, 200, {0, 0, 320, 200}},  // drawn for the screen's own pixels: fills it
        {320, 240, {0, 0, 320, 200}},  // 4:3 fills the screen
        {1024, 768, {0, 0, 320, 200}}, {100, 100, {40, 0, 240, 200}},   // square: 240 columns
        {200, 320, {85, 0, 150, 200}},                                  // portrait
        {16384, 1, {0, 99, 320, 1}},                                    // a line still shows
        {1, 16384, {159, 0, 1, 200}},  {1920, 1080, {0, 25, 320, 150}}, // 16:9: 180 square rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The fields are checked with EXPECT, so one wrong placement shows all its differences and
        // the later sizes still run.
        const art::Placement p = art::PlaceOnScreen(c.width, c.height);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

TEST_F(PngImport, OtherPicturesAreFittedToTheScreenAndReduced) {
    // A screen rectangle [x0, x1) x [y0, y1) showing one colour: in every pixel, or (where the
    // colour is not one the palette can hit exactly and dithering mixes neighbours in) on average.
    struct Region {
        int x0, y0, x1, y1;
        // Each component is 0 to 63, as in the finished palette.
        std::array<int, 3> colour; // 6-bit
        bool onAverage = false;
    };
    struct Case {
        const char* name;
        PngContent content;
        // Regions may leave gaps where scaling blends two colours. In the palette case the red and
        // blue halves meet at about row 99.5, so red is checked up to row 97 and blue from row
        // 102.
        std::vector<Region> regions;
    };
    const std::array<int, 3> black{0, 0, 0}, red{63, 0, 0}, blue{0, 0, 63};
    const Case cases[] = {
        {"RGB 640x400, red | blue, letterboxed",
         {640, 400, PNG_COLOR_TYPE_RGB, 8, false,
          [](int x, int) {
              // The edge at source column 320 falls exactly on screen column 160, so no column
              // holds a blend and both halves can be checked to the pixel.
              return x < 320 ? Samples{255, 0, 0} : Samples{0, 0, 255};
          }},
         {{0, 0, 320, 16, black},
          {0, 16, 160, 183, red},
          {160, 16, 320, 183, blue},
          {0, 183, 320, 200, black}}},
        {"RGB 320x200 fills the screen it was drawn for",
         {320, 200, PNG_COLOR_TYPE_RGB, 8, false,
          [](int, int) {
              return Samples{0, 0, 255};
          }},
         {{0, 0, 320, 200, blue}}},
        // Yellow, a clear square in the middle, a half-covered red band below: 240 columns of
        // 2.4 pixels each, 2 rows each.
        {"RGBA 100x100, pillarboxed, clear areas black",
         {100, 100, PNG_COLOR_TYPE_RGB_ALPHA, 8, false,
          [](int x, int y) {
              // Alpha 128 passes about half the light, which is sRGB 188, or 47 in 6 bits. The
              // band starts at screen row 140, and its region at 142 keeps clear of the edge.
              if (y >= 70) return Samples{255, 0, 0, 128};
              // The clear pixels are white underneath, so white leaking into the scaled picture
              // would show. The square covers columns 112 to 208 and rows 60 to 140, and the
              // region checked lies a few pixels inside it.
              if (y >= 30 && x >= 30 && x < 70) return Samples{255, 255, 255, 0};
              return Samples{255, 255, 0, 255};
          }},
         {{0, 0, 40, 200, black},
          {280, 0, 320, 200, black},
          {40, 0, 280, 58, {63, 63, 0}},
          {118, 64, 202, 136, black},
          {40, 142, 280, 200, {47, 0, 0}, true}}},
        {"grey 16-bit 64x48 fills the screen",
         {64, 48, PNG_COLOR_TYPE_GRAY, 16, false,
          [](int x, int) { return Samples{x < 32 ? 0x8080 : 0xFFFF}; }},
         {{0, 0, 150, 200, {32, 32, 32}, true}, {170, 0, 320, 200, {63, 63, 63}}}},
        {"interlaced RGB 320x240, quadrants squeezed to 200 rows",
         {320, 240, PNG_COLOR_TYPE_RGB, 8, true,
          [](int x, int y) {
              // Source row 120 of 240 lands exactly on screen row 100, so the four quadrants meet
              // without a blended row.
              return y < 120 ? (x < 160 ? Samples{255, 0, 0} : Samples{0, 255, 0})
                             : (x < 160 ? Samples{0, 0, 255} : Samples{255, 255, 255});
          }},
         {{0, 0, 160, 100, red},
          {160, 0, 320, 100, {0, 63, 0}},
          {0, 100, 160, 200, blue},
          {160, 100, 320, 200, {63, 63, 63}}}},
        // Area averaging in linear light: a quarter of the light is sRGB 137 (6-bit 34), not the
        // 64 (16) of averaging sRGB values, nor the black of picking pixels between the lines.
        {"white lines every fourth column shrink to a quarter of the light",
         {1280, 960, PNG_COLOR_TYPE_GRAY, 8, false,
          [](int x, int) { return Samples{x % 4 == 0 ? 255 : 0}; }},
         {{0, 0, 320, 200, {34, 34, 34}, true}}},
        {"palette 160x100 is scaled, not taken as it is",
         {160,
          100,
          PNG_COLOR_TYPE_PALETTE,
          8,
          false,
          [](int, int y) { return Samples{y < 50 ? 1 : 2}; },
          {{9, 9, 9}, {255, 0, 0}, {0, 0, 255}}},
         {{0, 0, 320, 16, black},
          {0, 16, 320, 97, red},
          {0, 102, 320, 183, blue},
          {0, 183, 320, 200, black}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        art::PngPicture png;
        std::string why;
        ASSERT_TRUE(art::ReadPng(Write("picture.png", c.content).string(), png, why)) << why;
        const art::Indexed picture = art::ImportPicture(png, art::Scaling::Smooth);
        ASSERT_EQ(picture.width, 320);
        ASSERT_EQ(picture.height, 200);
        ASSERT_EQ(picture.pixels.size(), 64000u);
        ExpectSixBitPalette(picture);
        for (const Region& r : c.regions) {
            SCOPED_TRACE("region from " + std::to_string(r.x0) + "," + std::to_string(r.y0));
            // Sums each channel over the whole region, for the average taken after the loops.
            std::array<double, 3> sum{};
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x) {
                    const std::array<int, 3> got = ColourAt(picture, x, y);
                    for (int k = 0; k < 3; ++k) {
                        sum[k] += got[k];
                        // A region of one exact colour is held to it at each pixel. Dithered ones
                        // may differ from pixel to pixel and are judged by their average.
                        if (!r.onAverage) {
                            ASSERT_EQ(got[k], r.colour[k])
                                << "at " << x << "," << y << " channel " << k;
                        }
                    }
                }
            const double area = static_cast<double>(r.x1 - r.x0) * (r.y1 - r.y0);
            // The average may be off by one 6-bit step. Regions that passed the exact check pass
            // this one as well.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(sum[k] / area, r.colour[k], 1) << "channel " << k;
        }
    }
}

// Pixel art stays pixel art: a small picture is enlarged by a whole number, every one of its
// pixels a block of whole screen pixels in its own colour; others are sharp or smooth as asked.
TEST_F(PngImport, PixelArtIsEnlargedByWholePixels) {
    // Neighbours always differ, so any mixing across a pixel edge gives a colour that is neither
    // yellow nor blue.
    const auto checker = [](int x, int y) {
        return (x + y) % 2 == 0 ? Samples{255, 255, 0} : Samples{0, 0, 255};
    };
    struct Case {
        const char* name;
        int width, height;
        art::Scaling scaling;
        int left, top, columns; // the enlarged picture's place and each pixel's columns; 0: none
    };
    // Positions come from centring: 224 columns leave 96, so left is 48, and 187 rows leave 13, so
    // top is 6. Where the column count is 0, left and top are not checked.
    const Case cases[] = {
        // 7.5 times would fit: 7 times, 224 columns, and 32 x 7 square units as 187 rows.
        {"32x32 by 7", 32, 32, art::Scaling::Auto, 48, 6, 7},
        {"32x32, smooth asked", 32, 32, art::Scaling::Smooth, 0, 0, 0},
        // 64 x 48 fills the screen 5 times over: 5 columns and 4 or 5 rows a pixel, whatever is
        // asked.
        {"64x48 fills by 5", 64, 48, art::Scaling::Smooth, 0, 0, 5},
        {"100x100 sharp", 100, 100, art::Scaling::Sharp, 40, 0, 0},
        {"100x100 smooth", 100, 100, art::Scaling::Smooth, 40, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        art::PngPicture png;
        std::string why;
        ASSERT_TRUE(art::ReadPng(
            Write("art.png", {c.width, c.height, PNG_COLOR_TYPE_RGB, 8, false, checker}).string(),
            png, why))
            << why;
        const art::Indexed picture = art::ImportPicture(png, c.scaling);
        // Counts screen pixels that are neither of the two source colours nor the black of the
        // borders.
        int blends = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::array<int, 3> got = ColourAt(picture, x, y);
                const bool pure = got == std::array<int, 3>{63, 63, 0} ||
                                  got == std::array<int, 3>{0, 0, 63} ||
                                  got == std::array<int, 3>{0, 0, 0};
                blends += !pure;
            }
        // A whole-number enlargement counts as sharp even when smooth scaling was asked for, as in
        // the 64x48 case.
        const bool sharp = c.columns != 0 || c.scaling == art::Scaling::Sharp;
        if (sharp)
            EXPECT_EQ(blends, 0) << "every pixel one of the picture's two colours, or black";
        else
            EXPECT_GT(blends, 1000) << "smoothly resampled";
        // Without a whole-number factor the blocks have no fixed width, so there are no runs to
        // measure.
        if (c.columns == 0) continue;
        // A picture that starts at column 0 has no border to look at, and column -1 must not be
        // read.
        if (c.left > 0) {
            const std::array<int, 3> black{0, 0, 0};
            EXPECT_EQ(ColourAt(picture, c.left - 1, c.top + 1), black) << "centred on black";
        }
        // Along the first row: runs of exactly `columns` pixels, alternating.
        const int y = c.top + 1;
        // For the 32x32 picture x goes from 48 in steps of 7 and stops before 272, which makes 32
        // runs.
        for (int x = c.left; x + c.columns <= 320 - c.left; x += c.columns) {
            const std::array<int, 3> first = ColourAt(picture, x, y);
            for (int k = 1; k < c.columns; ++k) ASSERT_EQ(ColourAt(picture, x + k, y), first) << x;
            // The last run has no neighbour inside the picture, so the colour change is not looked
            // for there.
            if (x + c.columns < 320 - c.left) {
                ASSERT_NE(ColourAt(picture, x + c.columns, y), first) << x;
            }
        }
    }
}

// --- refusals
// ------------------------------------------------------------------------------------------

TEST_F(PngImport, UnreadableFilesAreRefusedWithAReason) {
    // A sound file that the damaged cases below are cut or altered from.
    WritePng(dir_ / "good.png", {40, 30, PNG_COLOR_TYPE_RGB, 8, false, [](int x, int y) {
                                     return Samples{x * 6, y * 8, 128};
                                 }});
    const Bytes good = ReadBytes(dir_ / "good.png");
    // Keeps the first bytes of the good file. The size must not exceed the file's own.
    const auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + size); };
    Bytes flipped = good;
    // The zlib header takes the first two bytes of the data, so this hits the compressed stream
    // behind it. The chunk's CRC is left as it was and no longer matches.
    flipped[IdatData(good) + 3] ^= 0x55;

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make; // nothing made: the file is missing
        std::string why;                           // the reason, or how it starts
    };
    // Cutting at 20 leaves the signature, the IHDR chunk's length and type, and 4 of its 13 data
    // bytes. The IEND chunk is 12 bytes long, so cutting 12 removes exactly that. 64 megapixels is
    // 8192 * 8192 = 67108864, which 8193 columns pass while both sides stay within 16384.
    const Case cases[] = {
        {"a text file",
         [](const fs::path& p) {
             // Eight bytes, as many as a PNG signature, so the file is long enough to be told
             // apart from a truncated PNG.
             WriteBytes(p, Bytes{'t', 'i', 't', 'l', 'e', '\n', 'b', 'y'});
         },
         "not a PNG"},
        {"an empty file", [](const fs::path& p) { WriteBytes(p, {}); }, "empty file"},
        {"a missing file", nullptr, "cannot be read: No such file or directory"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); },
         "not a regular file (a directory)"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file (a FIFO)"},
        {"half a signature", [&](const fs::path& p) { WriteBytes(p, cut(4)); }, "truncated"},
        {"cut inside IHDR", [&](const fs::path& p) { WriteBytes(p, cut(20)); }, "truncated"},
        {"cut inside IDAT", [&](const fs::path& p) { WriteBytes(p, cut(good.size() / 2)); },
         "truncated"},
        {"IEND missing", [&](const fs::path& p) { WriteBytes(p, cut(good.size() - 12)); },
         "truncated"},
        {"a damaged IDAT", [&](const fs::path& p) { WriteBytes(p, flipped); }, "corrupt: "},
        {"bit depth 3", [](const fs::path& p) { WriteBytes(p, HandMadePng(10, 10, 3, 0)); },
         "corrupt: "},
        {"100000x100000",
         [](const fs::path& p) { WriteBytes(p, HandMadePng(100000, 100000, 8, 6)); },
         "too large: 100000x100000 pixels (at most 16384 a side and 64 megapixels in all)"},
        {"one column too wide",
         [](const fs::path& p) { WriteBytes(p, HandMadePng(16385, 1, 8, 0)); }, "too large: "},
        // Within the side limit, but 1 GB of pixels from a header of a few bytes.
        {"16384x16384", [](const fs::path& p) { WriteBytes(p, HandMadePng(16384, 16384, 8, 0)); },
         "too large: 16384x16384 pixels"},
        {"one column more than 64 megapixels",
         [](const fs::path& p) { WriteBytes(p, HandMadePng(8193, 8192, 8, 2)); },
         "too large: 8193x8192 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / "bad.png";
        // The case before may have left a directory or a FIFO under this name, and the
        // missing-file case needs nothing there at all.
        fs::remove_all(path);
        if (c.make) c.make(path);
        art::PngPicture png;
        png.width = 7; // stale content must not survive a failure
        std::string why;
        EXPECT_FALSE(art::ReadPng(path.string(), png, why));
        // Compares just the start of the reason, so a row may give a prefix such as the one for
        // corrupt files, where the rest of the message is left open.
        EXPECT_EQ(why.substr(0, c.why.size()), c.why) << why;
        // An expected text that ends in a space is a bare prefix, and the message must go on after
        // it. For the others it is enough that the message is not empty.
        EXPECT_GT(why.size(), c.why.back() == ' ' ? c.why.size() : 0u) << "a reason, not a prefix";
        EXPECT_EQ(png.width, 0);
        EXPECT_TRUE(png.rgb.pixels.empty());
    }
}

TEST_F(PngImport, DamagedFilesNeverCrash) {
    // Every byte of a small interlaced palette PNG damaged in turn: libpng's errors must come back
    // as a refusal, and whatever still reads must be whole.
    PngContent content{9,
                       7,
                       PNG_COLOR_TYPE_PALETTE,
                       4,
                       true,
                       [](int x, int y) { return Samples{(x * y) % 5}; },
                       {Entry(0), Entry(1), Entry(2), Entry(3), Entry(4)},
                       {255, 60}};
    WritePng(dir_ / "small.png", content);
    const Bytes good = ReadBytes(dir_ / "small.png");
    // Counts refusals. Some damaged files may still read, so no single byte is required to cause
    // one.
    int refused = 0;
    for (std::size_t at = 0; at < good.size(); ++at) {
        SCOPED_TRACE("byte " + std::to_string(at));
        // Starts from the good file each time, so exactly one byte differs. XOR with a value other
        // than zero always changes it.
        Bytes damaged = good;
        damaged[at] ^= 0xA5;
        WriteBytes(dir_ / "damaged.png", damaged);
        art::PngPicture png;
        std::string why;
        if (!art::ReadPng((dir_ / "damaged.png").string(), png, why)) {
            ++refused;
            ASSERT_FALSE(why.empty());
            // A refused file must leave the picture empty, with no half-read size behind.
            ASSERT_EQ(png.width, 0);
            continue;
        }
        // The damage may have changed the size or the colour type, so the checks go by what the
        // reader reports and not by the 9x7 palette picture that was written.
        const std::size_t area = static_cast<std::size_t>(png.width) * png.height;
        ASSERT_EQ(png.rgb.pixels.size(), area);
        // Indices exist for palette pictures alone. For other kinds the list must be empty.
        ASSERT_EQ(png.indices.size(), png.indexed ? area : 0u);
        // Whatever was accepted must also go through the import and give a full screen with a
        // valid palette.
        const art::Indexed picture = art::ImportPicture(png);
        ASSERT_EQ(picture.pixels.size(), 64000u);
        ExpectSixBitPalette(picture);
    }
    // Damage to the signature, the header and the image data is always seen (CRCs catch it).
    EXPECT_GT(refused, static_cast<int>(good.size()) / 2);
}

} // namespace
