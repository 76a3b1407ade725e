// The one way every tool says a problem: one line on standard error, "TOOL: FILE: reason"
// ("TOOL: reason" where no file is to blame), and one of the statuses below. A name from a file
// someone sent (a file name, a title, a manifest's key, a module's song name) may hold anything:
// ESC, BEL, CR and LF would reach the terminal raw and could clear or retitle it, or forge a line
// of the tool's, so every name a tool prints goes through Shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace files {

using Bytes = std::vector<std::uint8_t>;

// The tools' exit statuses besides 0, which every failure carries.
constexpr int ExitIo = 1;    // a file could not be read or written, or the work could not be done
constexpr int ExitInput = 2; // the command line or the input is wrong

struct Failure {
    int status = 0;     // ExitIo or ExitInput
    int error = 0;      // the system's errno when the system refused, else 0
    std::string reason; // without the file's name: "not a regular file (a directory)"
};

// "NAME: reason", the name as Shown shows it, an empty name as "".
std::string Line(const std::string& name, const Failure& failure);

constexpr std::size_t MaxShownCharacters = 256;

// `name` as a message shows it, as ls and coreutils' messages show a file name: a C0 control
// character, DEL and a C1 control as a C escape (\n, \r, \t, \e, \a, \x7f, \u009b), a byte
// that is not UTF-8 as \xNN and a backslash as \\, so that what is shown stands for one name
// only; longer than `most` characters, cut there with "...".
std::string Shown(std::string_view name, std::size_t most = MaxShownCharacters);

// The name the lines start with: the tool's own, set first thing in its main.
extern const char* ToolName;

// "TOOL: line" on standard error, with any control character the line still holds escaped as
// Shown escapes it (a reason may quote what a library read from the file).
void Say(const std::string& line);
// "TOOL: NAME: reason".
void Say(const std::string& name, const Failure& failure);

// Standard output flushed: 0; else, or when `printed` (what a printf to it returned) is negative,
// "TOOL: standard output: cannot write: reason" said and ExitIo.
int FlushStandardOutput(int printed = 0);

// The line said, then the tool ends with `status`: for the tools whose every failure ends
// their run.
[[noreturn]] void Stop(const std::string& line, int status = ExitIo);
[[noreturn]] void Stop(const std::string& name, const Failure& failure);

// The problems found in a tool's inputs before anything is written, said together at the end.
struct Problems {
    std::vector<std::string> errors, warnings; // "NAME: reason" each
    bool wrongInput = false;                   // else every error is a file that could not be read

    void Error(const std::string& name, const std::string& reason, int status = ExitInput);
    void Failed(const std::string& name, const Failure& failure);
    void Warn(const std::string& name, const std::string& reason);
    // Wrong input says more than a failed read: reading again will not mend it.
    int Status() const { return wrongInput ? ExitInput : ExitIo; }
    // The warnings ("TOOL: warning: ..."), then the errors; the status, 0 when there were none.
    int Said() const;
};

} // namespace files
