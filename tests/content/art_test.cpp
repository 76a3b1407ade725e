// The disk's pictures as the build puts them in the content directory, judged by what the
// program does with them: the layouts it copies, the highlight it computes from the menu's
// palette, the meters and the bar it draws in colour 199 and 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <unordered_set>

#include "content/art/menu.h"
#include "pack/pack.h"
#include "program/screen/vga.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using namespace art::layout;

const fs::path Content = fs::path(KELVADRA_DISK).parent_path() / "content";

Bytes Entry(int n) {
    return testing_support::ReadBytes(Content / archive::ContentFileName(n));
}

int Brightness(const Bytes& palette, int colour) {
    return palette[colour * 3] + palette[colour * 3 + 1] + palette[colour * 3 + 2];
}

std::vector<art::SongCard> DiskSongs() {
    std::vector<art::SongCard> songs;
    for (int entry = 16; entry <= 25; ++entry)
        songs.push_back(art::ReadFacts(
            (Content / fs::path(archive::ContentFileName(entry)).replace_extension(".txt"))
                .string(),
            (Content / archive::ContentFileName(entry)).string()));
    return songs;
}

TEST(Art, EveryPictureHasItsLayoutAndASixBitPalette) {
    struct Case {
        int entry;
        std::size_t size;
    };
    std::unordered_set<std::string> pictures; // distinct pictures, by their bytes
    for (int n = 1; n <= 14; ++n) {
        SCOPED_TRACE(archive::ContentFileName(n));
        const Bytes bytes = Entry(n);
        const std::size_t size = n <= 12 ? 64768u : n == 13 ? 768u + 10 * 4100 : 768u + 256000;
        ASSERT_EQ(bytes.size(), size);
        for (std::size_t i = 0; i < 768; ++i) ASSERT_LE(bytes[i], 63) << "palette byte " << i;
        if (n <= 12) pictures.emplace(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(pictures.size(), 12u) << "two pictures are the same";
    const Bytes scroller = Entry(14);
    EXPECT_EQ(Brightness(scroller, 0), 0) << "the scroller's colour 0 is black";
}

// Each item band shows its own title: drawn without titles, the menu loses a title's worth of
// bright text pixels in every band and nowhere else (the colours may shift a little elsewhere:
// the whole picture is reduced anew).
TEST(Art, EveryItemBandCarriesItsTitle) {
    const std::vector<art::SongCard> songs = DiskSongs();
    std::vector<art::SongCard> untitled = songs;
    for (art::SongCard& s : untitled) s.title.clear();
    const art::Indexed with = art::MakeMenu(songs, "KELVADRA").menu;
    const art::Indexed without = art::MakeMenu(untitled, "KELVADRA").menu;
    EXPECT_EQ(art::PictureBytes(with), Entry(12)) << "the built menu is another one";
    const auto brightness = [](const art::Indexed& p, int x, int y) {
        const std::size_t i = p.pixels[static_cast<std::size_t>(y) * art::Width + x] * 3u;
        return p.palette[i] + p.palette[i + 1] + p.palette[i + 2];
    };
    const auto text = [&](int x, int y) {
        return std::abs(brightness(with, x, y) - brightness(without, x, y)) > 30;
    };
    for (int k = 1; k <= Items; ++k) {
        int pixels = 0;
        for (int y = ItemTop(k); y <= ItemBottom(k); ++y)
            for (int x = ItemLeft; x <= ItemRight; ++x) pixels += text(x, y);
        EXPECT_GE(pixels, 60) << "item " << k << " (" << songs[k - 1].title << ")";
    }
    for (int y = 0; y < art::Height; ++y)
        for (int x = ItemRight + 1; x < art::Width; ++x) ASSERT_FALSE(text(x, y)) << x << "," << y;
}

// The program's own highlight, built from the menu's palette, turns the item bands' colours
// into others, and the meters' colour stands out of a dark meter area.
TEST(Art, TheMenuPaletteHighlightsTheBandsAndLightsTheMeters) {
    const Bytes menu = Entry(12);
    screen::vga.Palette = std::make_unique<std::uint8_t[]>(768);
    std::copy(menu.begin(), menu.begin() + 768, screen::vga.Palette.get());
    screen::BuildHighlightMap();
    std::set<int> used;
    for (int k = 1; k <= Items; ++k)
        for (int y = ItemTop(k); y <= ItemBottom(k); ++y)
            for (int x = 1; x <= ItemRight; ++x)
                used.insert(menu[768 + static_cast<std::size_t>(y) * art::Width + x]);
    int moved = 0;
    for (int c : used) moved += screen::vga.HighlightMap[static_cast<std::size_t>(c)] != c;
    EXPECT_GE(moved * 100, static_cast<int>(used.size()) * 80)
        << moved << " of " << used.size() << " colours move";

    const int meter = Brightness(menu, MeterColour);
    EXPECT_EQ(Brightness(menu, 0), 0) << "unlit meters and bar are colour 0";
    EXPECT_GE(meter, 100);
    for (int y = MeterTop; y <= MeterBottom; ++y)
        for (int x = MeterLeft; x <= MeterRight; ++x)
            ASSERT_LT(Brightness(menu, menu[768 + static_cast<std::size_t>(y) * art::Width + x]),
                      meter / 4)
                << x << "," << y;
}

// The small text (the hints under the list, the words in the empty strip panel) is one colour
// set dot for dot: no blend of it with the ground and no dither speck of it around, and none of
// it in an item band, beside the list or in the meter panel.
TEST(Art, TheMenusSmallTextIsCrispAndInItsPlace) {
    const Bytes menu = Entry(12);
    const int text = Brightness(menu, TextColour);
    ASSERT_GE(text, 120) << "the text colour is too dark to read";
    struct Area {
        const char* name;
        int left, top, right, bottom, lines;
    };
    const Area areas[] = {
        {"hints", ItemLeft, ItemBottom(Items) + 1, ItemRight, art::Height - 1, 2},
        {"strip panel", StripLeft, StripTop, StripLeft + StripWidth - 1, StripTop + StripHeight - 1,
         2},
    };
    const auto at = [&](int x, int y) {
        return menu[768 + static_cast<std::size_t>(y) * art::Width + x];
    };
    const auto inside = [&](int x, int y) {
        return std::any_of(std::begin(areas), std::end(areas), [&](const Area& a) {
            return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
        });
    };
    for (int y = 0; y < art::Height; ++y)
        for (int x = 0; x < art::Width; ++x)
            if (!inside(x, y)) {
                ASSERT_NE(at(x, y), TextColour) << "text at " << x << "," << y;
            }
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        int lines = 0;
        bool inLine = false;
        for (int y = a.top; y <= a.bottom; ++y) {
            bool set = false;
            for (int x = a.left; x <= a.right; ++x) {
                if (at(x, y) == TextColour)
                    set = true;
                else
                    ASSERT_LE(Brightness(menu, at(x, y)) * 2, text)
                        << "a blend at " << x << "," << y;
            }
            lines += set && !inLine;
            inLine = set;
        }
        EXPECT_EQ(lines, a.lines);
    }
}

// The strips are on the menu's palette, differ from song to song, and leave the bar's two rows
// plain black for the program to draw on.
TEST(Art, TheStripsLeaveTheBarRowsPlain) {
    const Bytes strips = Entry(13);
    const Bytes menu = Entry(12);
    std::unordered_set<std::string> distinct;
    for (int k = 0; k < Items; ++k) {
        const auto first = strips.begin() + 768 + k * 4100;
        distinct.emplace(first, first + 4100);
        for (int row = BarRow; row <= BarRow + 1; ++row)
            for (int x = 0; x < StripWidth; ++x)
                ASSERT_EQ(first[row * StripWidth + x], 0) << "strip " << k + 1 << " row " << row;
        int colours = 0;
        std::set<int> seen(first, first + 4100);
        for (int c : seen) colours += Brightness(menu, c) > 60;
        EXPECT_GE(colours, 3) << "strip " << k + 1 << " shows hardly anything";
    }
    EXPECT_EQ(distinct.size(), 10u);
}

TEST(Art, TheScrollerWrapsLongLinesAndCutsWhatDoesNotFit) {
    const auto inkRows = [](const std::vector<std::string>& text) {
        int cut = -1;
        const Bytes scroller = art::MakeScroller(text, cut);
        EXPECT_EQ(cut, 0);
        int rows = 0;
        for (int y = 0; y < art::ScrollerLines; ++y) {
            const auto row = scroller.begin() + 768 + y * art::Width;
            rows += std::any_of(row, row + art::Width, [](std::uint8_t p) { return p != 0; });
        }
        return rows;
    };
    // 35 characters fill a row: 100 take three.
    EXPECT_EQ(inkRows({std::string(100, 'x')}), 3 * inkRows({std::string(35, 'x')}));
    EXPECT_EQ(inkRows({"two words"}), inkRows({"two", "words"}) / 2);
    int cut = 0;
    art::MakeScroller(std::vector<std::string>(60, "line"), cut);
    EXPECT_EQ(cut, 60 - 44) << "44 rows of 18 lines fit in 800";
}

TEST(Art, MakeArtFailsNamingTheMissingFactsAndWritesNothing) {
    const testing_support::ScratchDirectory scratch;
    fs::create_directory("empty");
    const auto run = testing_support::Shell(std::string("'") + MAKE_ART_PATH + "' empty 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("make-art: empty/16-song-01.txt: cannot be read"), std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_empty("empty"));
}

} // namespace
