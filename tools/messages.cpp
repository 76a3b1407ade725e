/*
 * Turns names and failure reasons into single escaped lines on standard error. Line escapes the
 * name and joins it to the reason; Say escapes the joined line once more and prints it after
 * ToolName. Stop then exits, while Problems keeps finished lines until Said prints them and
 * returns the exit status. ToolName is shared by all these messages, so it has to be set before
 * the first one.
 */
#include "tools/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace files {

namespace {

// The length of the UTF-8 sequence `text` starts with, 0 when it starts with none.
std::size_t Utf8Length(std::string_view text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for ASCII below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Read unchecked, so `text` must not be empty; Escaped calls this only while `at` is inside
    // its text.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range, narrower after some leads
    // 0xC0 and 0xC1 are left out: they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A lower second byte would make an overlong form of a character that fits in two bytes.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut short is never read past its end.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

// `text` with every control character and every byte that is not UTF-8 escaped, a backslash too
// when `backslash`, and cut after `most` characters.
std::string Escaped(std::string_view text, bool backslash, std::size_t most) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Tested before the next character is taken, so a text of exactly `most` characters gets
        // no "...". An escape counts as one character.
        if (characters == most) {
            shown += "...";
            break;
        }
        ++characters;
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8Length(text.substr(at));
        if (length == 0) {
            shown += {'\\', 'x', Hex[c >> 4], Hex[c & 15]};
            // Only the bad byte is skipped, so a valid character right after it is still
            // recognised: 0xC3 followed by "A" shows as \xc3A.
            ++at;
            continue;
        }
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, CSI (U+009B) among them.
            const auto second = static_cast<unsigned char>(text[at + 1]);
            shown += {'\\', 'u', '0', '0', Hex[second >> 4], Hex[second & 15]};
        } else if (length > 1) {
            shown += text.substr(at, length);
        } else if (c == '\\') {
            shown += backslash ? "\\\\" : "\\";
        } else if (c >= 0x20 && c != 0x7F) {
            shown += static_cast<char>(c);
        } else {
            static constexpr struct {
                char c, letter;
            } Named[] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                         {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}, {'\x1b', 'e'}};
            const auto* named = std::find_if(std::begin(Named), std::end(Named),
                                             [&](const auto& n) { return n.c == text[at]; });
            if (named != std::end(Named))
                shown += {'\\', named->letter};
            else
                shown += {'\\', 'x', Hex[c >> 4], Hex[c & 15]};
        }
        at += length;
    }
    return shown;
}

} // namespace

std::string Shown(std::string_view name, std::size_t most) {
    return Escaped(name, true, most);
}

std::string Line(const std::string& name, const Failure& failure) {
    return (name.empty() ? std::string("\"\"") : Shown(name)) + ": " + failure.reason;
}

const char* ToolName = "tool";

void Say(const std::string& line) {
    // Backslashes stay single because Line has already escaped the name; doubling them would turn
    // its \n into \\n.
    std::fprintf(stderr, "%s: %s\n", ToolName, Escaped(line, false, std::string::npos).c_str());
}

void Say(const std::string& name, const Failure& failure) {
    Say(Line(name, failure));
}

int FlushStandardOutput(int printed) {
    // ferror catches an earlier failed write even when this flush succeeds.
    if (printed < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Say(std::string("standard output: cannot write: ") + std::strerror(errno));
        return ExitIo;
    }
    return 0;
}

void Stop(const std::string& line, int status) {
    Say(line);
    std::exit(status);
}

void Stop(const std::string& name, const Failure& failure) {
    Stop(Line(name, failure), failure.status);
}

void Problems::Error(const std::string& name, const std::string& reason, int status) {
    errors.push_back(Line(name, {status, 0, reason}));
    // Once set it stays set, so one input error outweighs any number of failed reads in Status.
    wrongInput = wrongInput || status == ExitInput;
}

void Problems::Failed(const std::string& name, const Failure& failure) {
    Error(name, failure.reason, failure.status);
}

void Problems::Warn(const std::string& name, const std::string& reason) {
    warnings.push_back(Shown(name) + ": " + reason);
}

int Problems::Said() const {
    for (const std::string& line : warnings) Say("warning: " + line);
    for (const std::string& line : errors) Say(line);
    return errors.empty() ? 0 : Status();
}

} // namespace files
