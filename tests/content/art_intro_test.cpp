// The title and the intro pictures: drawn again, they are the built disk's bytes; each has a
// palette of its own and edges dark enough that a fade in from black shows no frame lighting up
// before the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_set>

#include "content/art/intro.h"
#include "content/files.h"
#include "pack/pack.h"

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
        ASSERT_TRUE(files::ReadInput((content / pack::ContentFileName(n + 1)).string(),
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
