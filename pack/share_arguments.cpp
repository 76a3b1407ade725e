/*
 * Splits a command's words into operands and option values, and turns such values into numbers
 * within a range. SplitArguments keeps each value as text; WholeNumber and Seconds convert one
 * text at a time, naming its option in the message. On wrong input each says one line and returns
 * nothing, so a caller need not add a message.
 */
#include <algorithm>

#include "pack/share.h"
#include "tools/messages.h"
#include "tools/numbers.h"

namespace pack {

using files::Say;

std::optional<long> WholeNumber(const std::string& option, const std::string& text, long low,
                                long high) {
    const auto value = files::DecimalWhole(text);
    if (!value || *value < low || *value > high) {
        Say(option + ": expected a whole number from " + std::to_string(low) + " to " +
            std::to_string(high) + ", found " + files::Shown(text));
        return std::nullopt;
    }
    return value;
}

std::optional<double> Seconds(const std::string& option, const std::string& text, double high) {
    const auto value = files::DecimalNumber(text);
    if (!value || *value > high) {
        // The limit is shown without its fraction, so the message is exact only for a whole
        // `high`.
        Say(option + ": expected seconds from 0 to " + std::to_string(static_cast<int>(high)) +
            ", found " + files::Shown(text));
        return std::nullopt;
    }
    return value;
}

std::optional<Arguments> SplitArguments(int argc, char** argv, const std::string& command,
                                        std::initializer_list<std::string_view> options) {
    Arguments words;
    // Starts after the program's name and the command. With "--rate" among the options, "render A
    // --rate 8000 B" gives operands A and B and one pair; a repeated option gives a pair each
    // time.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = std::find(options.begin(), options.end(), arg) != options.end();
        if (!takesValue) {
            // Only words longer than "--" that begin with it are refused, so "-", which can stand
            // for standard output, passes as an operand.
            if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
                std::string known;
                for (const std::string_view option : options)
                    known += (known.empty() ? "" : ", ") + std::string(option);
                Say(files::Shown(arg) + ": no such option of " + command + " (" + known + ")");
                return std::nullopt;
            }
            words.operands.push_back(arg);
            continue;
        }
        if (i + 1 == argc) {
            Say(arg + ": a value must follow it");
            return std::nullopt;
        }
        // The next word is taken as the value whatever it looks like, even another option's name.
        words.options.emplace_back(arg, argv[++i]);
    }
    return words;
}

} // namespace pack
