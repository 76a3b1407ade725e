// The three text conversions.
#include <string>

#include "program/textui/textui.h"

namespace textui {

std::string UpperCaseText(const std::string& s) {
    // clang-format off
    static constexpr unsigned char Accented[6][2] = {
        {134, 143}, // å Å
        {132, 142}, // ä Ä
        {148, 153}, // ö Ö
        {130, 144}, // é É
        {129, 154}, // ü Ü
        {164, 165}, // ñ Ñ
    };
    // clang-format on
    std::string result = s.substr(0, MaxTextLength);
    for (char& ch : result) {
        // Unsigned, because accented codes lie above 127 and a signed char would never match the
        // table.
        auto c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
        for (const auto& pair : Accented) {
            // No break is needed: no capital in the table is also a small letter there, so a
            // converted character stays put.
            if (c == pair[0]) c = pair[1];
        }
        ch = static_cast<char>(c);
    }
    return result;
}

std::string NumberText(std::int32_t value, std::uint8_t width, char fill) {
    std::string digits = std::to_string(value);
    // Width is a minimum: 8000 at width 5 becomes " 8000", while longer numbers are never cut.
    if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
    if (fill != ' ') {
        for (char& ch : digits) {
            if (ch == ' ') ch = fill;
        }
    }
    return digits;
}

std::string HexText(std::uint32_t value, std::uint8_t digits) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string result;
    // Highest digit first: 0x220 with 4 digits shifts by 12, 8, 4 and 0, giving "0220". Higher
    // digits are dropped, and digits must not exceed 8.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) result += Hex[(value >> shift) & 15];
    return result;
}

} // namespace textui
