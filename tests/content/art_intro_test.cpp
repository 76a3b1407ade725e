// The title and the intro pictures: drawn again, they are the built disk's bytes; each has a
// palette of its own and edges dark enough that a fade in from black shows no frame lighting up
// before the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/art/intro.h"
#include "pack/pack.h"
#include "tools/input.h"

namespace {

constexpr std::size_t PaletteBytes = 768;
constexpr int Pictures = art::IntroPictureCount + 1; // the title, then the intro's ten

// The brightest component of the colour at a pixel, 0..63.
int Brightness(const art::Bytes& picture, int x, int y) {
    const std::size_t index = picture[PaletteBytes + static_cast<std::size_t>(y) * art::Width + x];
    return std::max({picture[index * 3], picture[index * 3 + 1], picture[index * 3 + 2]});
}

TEST(IntroPictures, AreTheBuiltOnesWithPalettesOfTheirOwnAndDarkEdges) {
    const std::filesystem::path content =
        std::filesystem::path(KELVADRA_DISK).parent_path() / "content";
    std::unordered_set<std::string> pictures, palettes; // distinct ones, by their bytes
    std::set<std::string> descriptions;
    for (int n = 0; n < Pictures; ++n) {
        SCOPED_TRACE(n);
        const art::Bytes picture = n == 0 ? art::TitlePicture() : art::IntroPicture(n);
        art::Bytes built;
        files::Failure failure;
        ASSERT_TRUE(files::ReadInput((content / archive::ContentFileName(n + 1)).string(),
                                     files::PictureLimit, built, failure))
            << failure.reason;
        EXPECT_TRUE(picture == built) << "drawn anew, the picture is another one";
        ASSERT_EQ(picture.size(), PaletteBytes + art::Width * art::Height);
        EXPECT_EQ(picture[0] + picture[1] + picture[2], 0) << "colour 0 is black";
        const std::set<std::uint8_t> used(picture.begin() + PaletteBytes, picture.end());
        EXPECT_GE(used.size(), 32u);
        pictures.emplace(picture.begin(), picture.end());
        palettes.emplace(picture.begin(), picture.begin() + PaletteBytes);

        // The slideshow draws most pictures while the colour registers are black and then
        // fades them in: a bright edge would show as a frame before the picture itself.
        constexpr int Edge = 2;
        int brightest = 0;
        for (int y = 0; y < art::Height; ++y)
            for (int x = 0; x < art::Width; ++x)
                if (x < Edge || y < Edge || x >= art::Width - Edge || y >= art::Height - Edge)
                    brightest = std::max(brightest, Brightness(picture, x, y));
        EXPECT_LE(brightest, 6) << "of 63";

        const std::string description = art::IntroDescription(n);
        EXPECT_FALSE(description.empty());
        EXPECT_EQ(description.find('\n'), std::string::npos);
        descriptions.insert(description);
    }
    EXPECT_EQ(pictures.size(), static_cast<std::size_t>(Pictures));
    EXPECT_EQ(palettes.size(), static_cast<std::size_t>(Pictures));
    EXPECT_EQ(descriptions.size(), static_cast<std::size_t>(Pictures));
}

} // namespace

namespace {

// Relative luminance of the colour at a pixel, as the contrast of text is measured (sRGB).
double Luminance(const art::Bytes& picture, int x, int y) {
    const std::size_t index = picture[PaletteBytes + static_cast<std::size_t>(y) * art::Width + x];
    const auto linear = [&](int c) {
        const double v = picture[index * 3 + c] / 63.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(0) + 0.7152 * linear(1) + 0.0722 * linear(2);
}

// The words over the plasma (picture 8) stand at least 4.5:1 against what lies behind them:
// the darker tenth of the letters' fill against the brightest of the band that is not the
// letters, their outline or their shadow (three pixels round them).
TEST(IntroPictures, TheWordsOverThePlasmaAreReadable) {
    const art::Bytes picture = art::IntroPicture(8);
    constexpr int Top = 70, Bottom = 135; // the rows of the three lines
    std::vector<double> letters;
    std::vector<char> near(static_cast<std::size_t>(art::Width) * art::Height, 0);
    for (int y = Top; y < Bottom; ++y)
        for (int x = 0; x < art::Width; ++x)
            if (Luminance(picture, x, y) >= 0.3) {
                letters.push_back(Luminance(picture, x, y));
                for (int j = -3; j <= 3; ++j)
                    for (int i = -3; i <= 3; ++i) {
                        const int u = std::clamp(x + i, 0, art::Width - 1);
                        const int v = std::clamp(y + j, 0, art::Height - 1);
                        near[static_cast<std::size_t>(v) * art::Width + u] = 1;
                    }
            }
    ASSERT_GT(letters.size(), 2000u) << "three lines of letters";
    std::sort(letters.begin(), letters.end());
    const double fill = letters[letters.size() / 10];
    double behind = 0;
    for (int y = Top; y < Bottom; ++y)
        for (int x = 8; x < art::Width - 8; ++x)
            if (!near[static_cast<std::size_t>(y) * art::Width + x])
                behind = std::max(behind, Luminance(picture, x, y));
    EXPECT_GE((fill + 0.05) / (behind + 0.05), 4.5) << "fill " << fill << ", behind " << behind;
}

} // namespace
