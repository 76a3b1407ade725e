// What the commands of kelvadra-pack-share read from their command lines: whole numbers and
// seconds in a range, operands and options with their values. Each says its line (files::Say)
// when the text is wrong.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pack {

// A whole number from `low` to `high`; else the line said.
std::optional<long> WholeNumber(const std::string& option, const std::string& text, long low,
                                long high);

// Seconds from 0 to `high`, as a decimal number; else the line said.
std::optional<double> Seconds(const std::string& option, const std::string& text, double high);

// The words after a command: its operands, and each option with the value that follows it, in
// order; nothing, with the line said, for an option the command does not take or one left
// without its value.
struct Arguments {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;
};
std::optional<Arguments> SplitArguments(int argc, char** argv, const std::string& command,
                                        std::initializer_list<std::string_view> options);

// The commands, from the whole command line ("render ..." and "video ..."): each one's status.
int RenderCommandLine(int argc, char** argv);
int VideoCommandLine(int argc, char** argv);

} // namespace pack
