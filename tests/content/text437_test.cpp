// The one conversion of a user's text to what the disk shows: UTF-8 to code page 437.
#include <gtest/gtest.h>

#include "tools/text437.h"

namespace {

// Each row runs one text through FromUtf8 and checks both the converted bytes and the list of what
// could not be shown. Rows without loss are then turned back with ToUtf8, and the end of the test
// goes the opposite way, from bytes to UTF-8 and back.
TEST(Text437, EveryUserTextBecomesTheCodePagesBytesWithWhatItCannotShowNamed) {
    struct Unshown {
        // Counted from 1 in characters, not bytes: in "🎵 Straße €5 日本" the euro sign is at 10,
        // although it starts at the 14th byte. A byte that is not UTF-8 counts as one column.
        std::size_t column;
        char32_t character;
        // Zero when a decoded character is reported. For a byte that is not UTF-8 it holds that
        // byte, and `character` is zero instead.
        std::uint8_t byte;
    };
    struct Case {
        const char* name;
        std::string utf8;
        // A hex escape takes in every hex digit after it, so a literal is split where the next
        // letter is one: "\x9A" joined to "berschall" would be read as a longer escape.
        std::string cp437;
        std::vector<Unshown> unshown;
    };
    const Case cases[] = {
        {"plain ASCII", "DEBIAN DRIVE 2027!", "DEBIAN DRIVE 2027!", {}},
        {"accents the code page has",
         "Café Überschall, naïve Zoë",
         "Caf\x82 \x9A"
         "berschall, na\x8Bve Zo\x89",
         {}},
        {"capitals, ß, ñ, pound and yen",
         "ÄÖÜÉÇÑ ß ñ £¥",
         "\x8E\x99\x9A\x90\x80\xA5 \xE1 \xA4 \x9C\x9D",
         {}},
        {"box drawing, blocks, Greek and maths",
         "╔═╗ █▓▒░ αßπΣ ±≥√∞°·",
         "\xC9\xCD\xBB \xDB\xB2\xB1\xB0 \xE0\xE1\xE3\xE4 \xF1\xF2\xFB\xEC\xF8\xFA",
         {}},
        {"the symbols of bytes 1 to 31 are not shown, nor DEL",
         "☺♥\x7F",
         "???",
         {{1, U'☺', 0}, {2, U'♥', 0}, {3, 0x7F, 0}}},
        {"the house of byte 7Fh", "⌂", "\x7F", {}},
        {"typographic quotes, dashes and the ellipsis as plain ones",
         "\u201Cit\u2019s\u201D \u2013 \u2014 wait\u2026",
         "\"it's\" - - wait...",
         {}},
        {"a tab is a space, other controls are not shown",
         "a\tb\x01"
         "c",
         "a b?c",
         {{4, 1, 0}}},
        {"no-break space is the code page's FFh",
         "a\u00A0b",
         "a\xFF"
         "b",
         {}},
        {"emoji and scripts it lacks, counted in characters",
         "🎵 Straße €5 日本",
         "? Stra\xE1"
         "e ?5 ??",
         {{1, U'🎵', 0}, {10, U'€', 0}, {13, U'日', 0}, {14, U'本', 0}}},
        {"bytes that are not UTF-8",
         "a\xFF"
         "b\xC3",
         "a?b?",
         {{2, 0, 0xFF}, {4, 0, 0xC3}}},
        {"an overlong form and a surrogate are not UTF-8",
         "\xC0\xAF\xED\xA0\x80",
         "?????",
         {{1, 0, 0xC0}, {2, 0, 0xAF}, {3, 0, 0xED}, {4, 0, 0xA0}, {5, 0, 0x80}}},
        {"the VGA's one glyph for ß and β, and for Ω and the ohm sign", "βΩ", "\xE1\xEA", {}},
        {"empty", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const text437::Converted got = text437::FromUtf8(c.utf8);
        EXPECT_EQ(got.text, c.cp437);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same k.
        ASSERT_EQ(got.unshown.size(), c.unshown.size());
        for (std::size_t k = 0; k < c.unshown.size(); ++k) {
            EXPECT_EQ(got.unshown[k].column, c.unshown[k].column) << k;
            EXPECT_EQ(got.unshown[k].character, c.unshown[k].character) << k;
            EXPECT_EQ(got.unshown[k].byte, c.unshown[k].byte) << k;
        }
        // The loop variable is unsigned because 82h held in a signed char is negative and would
        // fail the comparison.
        for (unsigned char b : got.text) EXPECT_GE(b, 0x20) << "printable bytes only";
        // Back to UTF-8 exactly, where nothing was left out or made plain.
        const bool plain = c.utf8.find('\t') != std::string::npos ||
                           c.utf8.find("\u2026") != std::string::npos ||
                           c.utf8.find("\u201C") != std::string::npos ||
                           c.utf8.find("\u2126") != std::string::npos;
        // A folded character cannot be recovered: a tab returns as a space and an ellipsis as
        // three dots. A new row with some other folded character, such as a lone em dash, needs
        // its own test in `plain`.
        if (c.unshown.empty() && !plain) {
            EXPECT_EQ(text437::ToUtf8(got.text), c.utf8);
        }
    }
    // Every printable byte of the code page goes there and back.
    std::string all;
    // The counter is an int so that it can reach 100h and end the loop. The string gets 224 bytes,
    // 7Fh and FFh among them.
    for (int b = 0x20; b < 0x100; ++b) all += static_cast<char>(b);
    // Equality here also requires ToUtf8 to give each of these bytes a character of its own, since
    // two bytes sharing one could not both come back.
    const text437::Converted back = text437::FromUtf8(text437::ToUtf8(all));
    EXPECT_EQ(back.text, all);
    EXPECT_TRUE(back.unshown.empty());
    EXPECT_EQ(text437::Describe({1, U'🎵', 0}), "\"🎵\" (U+1F3B5)");
    EXPECT_EQ(text437::Describe({1, 0, 0xFF}), "byte FFh (not UTF-8)");
    EXPECT_EQ(text437::Describe({1, 1, 0}), "a control character (U+0001)");
}

} // namespace
