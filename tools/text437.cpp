/*
 * Converts text between UTF-8 and code page 437. FromUtf8 decodes one code point at a time, looks
 * it up in a table built once on first use, and appends the replacement bytes, or a '?' plus a
 * record that Describe can later put into words. ToUtf8 goes the other way byte by byte, without
 * that table. Several characters can share one byte, so a round trip may return a different
 * character from the one typed.
 */
#include "tools/text437.h"

#include <cstdio>
#include <map>

#include "platform/model/cp437.h"

namespace text437 {

namespace {

constexpr std::uint8_t FirstPrintable = 0x20;

const std::map<char32_t, std::string>& Table() {
    static const std::map<char32_t, std::string> table = [] {
        std::map<char32_t, std::string> t;
        for (int b = FirstPrintable; b < 256; ++b)
            t[platform::Cp437Unicode[b]] = std::string(1, static_cast<char>(b));
        // Runs after the code page pass so that 20h to 7Eh map to themselves whatever the array
        // holds there; 7Fh keeps the array's entry, the same boundary ToUtf8 uses.
        for (char32_t c = 0x20; c < 0x7F; ++c) t[c] = std::string(1, static_cast<char>(c));
        t[U'\t'] = " ";
        // One glyph serves two characters: the VGA's ß is its β, its Ω the ohm sign.
        t[U'\u03B2'] = "\xE1";
        t[U'\u2126'] = "\xEA";
        for (char32_t c : {U'\u2018', U'\u2019', U'\u201A', U'\u201B', U'\u2032'}) t[c] = "'";
        for (char32_t c : {U'\u201C', U'\u201D', U'\u201E', U'\u2033'}) t[c] = "\"";
        for (char32_t c : {U'\u2010', U'\u2011', U'\u2012', U'\u2013', U'\u2014', U'\u2212'})
            t[c] = "-";
        t[U'\u2026'] = "...";
        return t;
    }();
    return table;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00DF becomes C3h 9Fh: its top bits, 3, go into the lead byte and its low six bits,
        // 1Fh, into the continuation byte.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point at `at` and its length; a length of 0 for a byte that starts no valid UTF-8
// sequence (overlong forms, surrogates and values past U+10FFFF included).
std::pair<char32_t, std::size_t> Decode(std::string_view s, std::size_t at) {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) return {b, 1};
    // C0h and C1h could only begin overlong forms, so two-byte leads start at C2h. F5h and up come
    // out as 3 here and are turned away by the b >= 0xF0 test below.
    const std::size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || (b >= 0xF0 && n != 4) || at + n > s.size()) return {0, 0};
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(s[at + k]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        c = c << 6 | (next & 0x3F);
    }
    const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return {0, 0};
    return {c, n};
}

} // namespace

Converted FromUtf8(std::string_view utf8) {
    Converted out;
    std::size_t column = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        ++column;
        const auto [c, n] = Decode(utf8, at);
        if (n == 0) {
            out.unshown.push_back({column, 0, static_cast<std::uint8_t>(utf8[at])});
            out.text += '?';
            // Moves on by a single byte, so the rest of a broken sequence is examined afresh: E2h
            // 80h at the end of the text gives two '?' and takes two columns.
            ++at;
            continue;
        }
        const auto found = Table().find(c);
        if (found != Table().end()) {
            out.text += found->second;
        } else {
            out.unshown.push_back({column, c, 0});
            out.text += '?';
        }
        at += n;
    }
    return out;
}

std::string ToUtf8(std::string_view cp437) {
    std::string out;
    for (char c : cp437) {
        const auto b = static_cast<std::uint8_t>(c);
        AppendUtf8(out, b < 0x7F ? char32_t{b} : platform::Cp437Unicode[b]);
    }
    return out;
}

std::string Describe(const Unshown& unshown) {
    char code[32];
    if (unshown.character == 0) {
        std::snprintf(code, sizeof code, "byte %02Xh (not UTF-8)", unshown.byte);
        return code;
    }
    std::snprintf(code, sizeof code, "(U+%04X)", static_cast<unsigned>(unshown.character));
    // Control characters are named by code alone, since writing them raw could disturb a terminal.
    if (unshown.character < 0x20 || (unshown.character >= 0x7F && unshown.character < 0xA0))
        return std::string("a control character ") + code;
    std::string shown;
    AppendUtf8(shown, unshown.character);
    return "\"" + shown + "\" " + code;
}

} // namespace text437
