// The environment's card settings: ULTRASND for the Gravis UltraSound, BLASTER for a Sound
// Blaster.
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/model/sound_state.h"

namespace platform {
namespace {

// The digit's value, or -1 when it is none in the base (10 or 16).
int DigitValue(char c, int base) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) return c - '0';
    if (base == 16 && std::isxdigit(u)) return std::tolower(u) - 'a' + 10;
    return -1;
}

std::optional<unsigned> ParseNumber(std::string_view text, int base, unsigned highest) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int digit = DigitValue(c, base);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if (value > highest) return std::nullopt;
    return value;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

// ULTRASND=port,dma,dma,irq,irq: the port in hexadecimal, the rest decimal. The first DMA
// channel and the first IRQ are the ones playback uses.
std::optional<CardSettings> ParseUltrasnd(const std::string& text) {
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        fields.push_back(Trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (fields.size() != 5) return std::nullopt;
    const auto port = ParseNumber(fields[0], 16, 0xFFFF);
    const auto dma1 = ParseNumber(fields[1], 10, 7);
    const auto dma2 = ParseNumber(fields[2], 10, 7);
    const auto irq1 = ParseNumber(fields[3], 10, 15);
    const auto irq2 = ParseNumber(fields[4], 10, 15);
    if (!port || !dma1 || !dma2 || !irq1 || !irq2) return std::nullopt;
    return CardSettings{static_cast<std::uint16_t>(*port), static_cast<std::uint8_t>(*irq1),
                        static_cast<std::uint8_t>(*dma1), 1};
}

// BLASTER=A220 I5 D1 T6 (H5 P330 ...): fields in any order, separated by blanks. A (hex port),
// I, D and T (decimal) must be there and make sense; other fields are the card's business.
std::optional<CardSettings> ParseBlaster(const std::string& text) {
    std::optional<unsigned> port, irq, dma, type;
    std::string_view rest = text;
    while (!(rest = Trim(rest)).empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
        const std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end);
        const std::string_view value = field.substr(1);
        switch (std::toupper(static_cast<unsigned char>(field.front()))) {
        case 'A': port = ParseNumber(value, 16, 0xFFFF); break;
        case 'I': irq = ParseNumber(value, 10, 15); break;
        case 'D': dma = ParseNumber(value, 10, 7); break;
        case 'T': type = ParseNumber(value, 10, 255); break;
        default:
            if (!std::isalpha(static_cast<unsigned char>(field.front()))) return std::nullopt;
        }
    }
    if (!port || !irq || !dma || !type) return std::nullopt;
    // T1 SB 1.0/1.5, T2 SB Pro, T3 SB 2.0, T4 SB Pro 2, T6 SB16.
    std::uint16_t card = 0;
    switch (*type) {
    case 1: card = 1; break;
    case 3: card = 3; break;
    case 2:
    case 4: card = 4; break;
    case 6: card = SoundBlaster16; break;
    default: return std::nullopt;
    }
    return CardSettings{static_cast<std::uint16_t>(*port), static_cast<std::uint8_t>(*irq),
                        static_cast<std::uint8_t>(*dma), card};
}

} // namespace platform
