/*
 * Gives the pack tools their common ground: help texts built from one table, the search for and
 * start of sibling programs, and the reading of a disk's directory and entries. A command opens
 * its disk with ReadDisk, turns the user's number into an index with EntryNumber and fetches the
 * bytes with ReadEntry, on the same open Input throughout. These functions say a problem
 * themselves, so their caller has only to pass on a status. Guarded goes around the whole command,
 * because it sets the tool name for those lines.
 */
#include "pack/pack_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/input.h"
#include "tools/numbers.h"

namespace pack {

namespace {

using files::Say;

// Each command's usage lines, what the list of commands says of it, and what its own help adds.
struct CommandHelp {
    // Matched exactly against the command line, and printed in the narrow first column of the
    // help.
    const char* name;
    std::vector<const char*> usage; // after "kelvadra-pack "
    // Every line ends in a newline, the last one too: HelpText steps from newline to newline, and
    // without the last its position would wrap to 0 and the loop would not end.
    const char* summary;            // lines of the list in the help, after the command's name
    // Ends in a newline as well, so that the closing line HelpOrVersion adds stands after a blank
    // one.
    const char* details;            // its own help, after its usage
};

// Built on the first call and kept until the program ends. Pointers into it therefore stay valid,
// which CommandNamed and the comparison by address in UsageOf rely on.
const std::vector<CommandHelp>& Commands() {
    static const std::vector<CommandHelp> commands = {
        {"list",
         {"list DISK"},
         "the disk's 26 entries: offset, size, role; a module's title and channels\n",
         "The disk's 26 entries, one a line: number, offset, size and role, and for a module its\n"
         "channels and its title, read from its header. A disk whose directory promises more\n"
         "than the file holds is named damaged instead (status 2).\n"},
        {"extract",
         {"extract DISK N FILE|-", "extract DISK all DIR"},
         "entry N (1 to 26) to FILE, or to standard output for -; all: every entry\n"
         "into DIR under its content name (01-title.pic ... 26-end-tune.s3m),\n"
         "never over a file that is there\n",
         "Entry N (1 to 26), descrambled, to FILE, or to standard output for - (a file of that\n"
         "name is ./-). With all, the 26 entries into DIR (made when it is not there) under\n"
         "their content names, 01-title.pic ... 26-end-tune.s3m, each a new file: when any of\n"
         "those names is taken, nothing is written (status 2).\n"},
        {"build",
         {"build BASE CONTENT_DIR DISK"},
         "BASE's program with the 26 files of CONTENT_DIR as its archive\n",
         "BASE's program (an archive already on it is replaced) with the 26 files of\n"
         "CONTENT_DIR, 01-title.pic ... 26-end-tune.s3m, as its archive, written to DISK. Every\n"
         "file is checked before anything is written.\n"},
        {"make",
         {"make FOLDER DISK [BASE]"},
         "a disk of your own from FOLDER's disk.toml and the songs it names; what it\n"
         "leaves out comes from BASE (the kelvadra installed with this tool)\n",
         "A disk of your own from FOLDER: its manifest, disk.toml, names ten S3M songs in menu\n"
         "order and, if it likes, a title, a group, an intro and an end tune, a title picture,\n"
         "intro pictures (PNG) and a scroller text, all inside FOLDER. What it leaves out comes\n"
         "from BASE (by default the kelvadra installed with this tool). Every input is checked\n"
         "before anything is written; each problem is one line (status 2).\n"},
        {"render",
         {"render DISK ENTRY OUT|- [--loops N] [--fade SECONDS] [--rate HZ]"},
         "module entry ENTRY (15 to 26) as the disk plays it, up to where it comes\n"
         "round (or N times round, then SECONDS fading out), to OUT.wav or OUT.flac\n"
         "with its title and artist; - writes a WAV to standard output\n",
         "Module entry ENTRY (15 the intro tune, 16 to 25 the songs, 26 the end tune) as the\n"
         "disk plays it on its default card, from its first order to where it comes round, to\n"
         "OUT.wav or OUT.flac with its title and artist; - writes a WAV to standard output.\n"
         "\n"
         "  --loops N         play it N times round, 1 to 16 (default 1)\n"
         "  --fade SECONDS    then play on that long into the next pass, fading to silence:\n"
         "                    0 to 60, a decimal number such as 8 or 2.5 (default 0)\n"
         "  --rate HZ         mix at HZ, 4000 to 49170 (default 44100)\n"},
        {"video",
         {"video DISK OUT [--songs LIST] [--seconds S] [--size WxH] [--fps N]",
          "video DISK OUT --tour FILE [--size WxH] [--fps N]"},
         "the disk run through a tour, every frame as the window shows it and its\n"
         "sound, to OUT.mp4 or OUT.mkv (H.264, AAC) or OUT.webm (VP9, Opus): the\n"
         "intro, each song of LIST (default 1,2,...,10) for S seconds (default 30),\n"
         "Esc, the scroller, the closing screen for 3 s; WxH default 960x720, N 60;\n"
         "--tour FILE: wait, key, click and song lines of your own\n",
         "The disk run on a virtual clock through a tour, every frame as the window shows it,\n"
         "with its sound, to OUT.mp4 or OUT.mkv (H.264, AAC) or OUT.webm (VP9, Opus). The\n"
         "default tour: the intro, each song of LIST picked in the menu and heard for S\n"
         "seconds, Esc, the scroller, the closing screen for 3 s.\n"
         "\n"
         "  --songs LIST      songs 1 to 10, separated by commas (default 1,2,...,10)\n"
         "  --seconds S       how long each plays, 0 to 3600, a decimal number (default 30)\n"
         "  --tour FILE       a tour of your own: wait SECONDS, wait STAGE, key NAME,\n"
         "                    click X Y and song N lines (without --songs and --seconds)\n"
         "  --size WxH        the frame, even sides from 320x240 to 3840x3840 (default 960x720)\n"
         "  --fps N           frames a second, 1 to 120 (default 60)\n"},
    };
    return commands;
}

// Null for a name not in the table, and so for "help", which HelpOrVersion handles itself.
const CommandHelp* CommandNamed(const std::string& name) {
    for (const CommandHelp& command : Commands())
        if (name == command.name) return &command;
    return nullptr;
}

// "usage: kelvadra-pack ..." and the lines under it, for one command or for all.
std::string UsageOf(const CommandHelp* only) {
    std::string lines;
    // Later lines start with seven spaces, the width of "usage: ", so the commands line up.
    const auto add = [&](const char* usage) {
        lines +=
            std::string(lines.empty() ? "usage: " : "       ") + "kelvadra-pack " + usage + "\n";
    };
    // Compared by address, so `only` must point into this table; a copy of a command would match
    // nothing.
    for (const CommandHelp& command : Commands())
        if (only == nullptr || only == &command)
            for (const char* usage : command.usage) add(usage);
    if (only == nullptr) {
        add("help [COMMAND]");
        add("--help | --version");
    }
    return lines;
}

std::string HelpText() {
    std::string text = UsageOf(nullptr) + "\n";
    for (const CommandHelp& command : Commands()) {
        const std::string summary = command.summary;
        std::string indent = "  " + std::string(command.name);
        // Pads the name to the twelve columns the other lines are indented by. After the two
        // leading spaces a name of up to nine letters keeps a gap before its summary, and one of
        // more than ten would be cut.
        indent.resize(12, ' ');
        for (std::size_t at = 0; at < summary.size();) {
            const std::size_t end = summary.find('\n', at);
            // The + 1 takes the newline along, so each line is added complete and only the first
            // carries the name.
            text += indent + summary.substr(at, end - at + 1);
            indent.assign(12, ' ');
            at = end + 1;
        }
    }
    return text +
           "  help      COMMAND's usage and options; kelvadra-pack COMMAND --help says the same\n"
           "\n"
           "Exit status: 0 done, 1 a file could not be read or written, 2 the input or the "
           "command\nline is wrong. See kelvadra-pack(1).\n";
}

// The outcome of fputs is handed on with the flush: output is buffered, so a full disk or a closed
// pipe may show only when it is flushed.
int Print(const std::string& text) {
    return files::FlushStandardOutput(std::fputs(text.c_str(), stdout) < 0 ? -1 : 0);
}

} // namespace

int Usage() {
    std::fputs(UsageOf(nullptr).c_str(), stderr);
    return files::ExitInput;
}

// After a command's name, --help or -h counts at any position, even where a file name is due; a
// file called -h has to be given as ./-h. This runs no command, so `build --help` touches no disk.
std::optional<int> HelpOrVersion(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string first = argv[1];
    if (argc == 2 && (first == "--help" || first == "-h" || first == "help"))
        return Print(HelpText());
    if (argc == 2 && first == "--version")
        return files::FlushStandardOutput(std::printf("kelvadra-pack %s\n", KELVADRA_VERSION));
    // Just one name after "help" is taken; with more, this falls through to the end and the caller
    // gets nothing.
    if (first == "help" && argc == 3) {
        const CommandHelp* command = CommandNamed(argv[2]);
        if (command == nullptr) {
            std::string names;
            // Listed from the table, so a command added there is named here too.
            for (const CommandHelp& c : Commands())
                names += (names.empty() ? "" : ", ") + std::string(c.name);
            Say(files::Shown(argv[2]) + ": no such command (" + names + ")");
            return files::ExitInput;
        }
        return Print(UsageOf(command) + "\n" + command->details + "\nSee kelvadra-pack(1).\n");
    }
    // A command's own help, wherever --help or -h stands after it.
    if (const CommandHelp* command = CommandNamed(first))
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")
                return Print(UsageOf(command) + "\n" + command->details +
                             "\nSee kelvadra-pack(1).\n");
    // Also reached by an unknown command with --help, which is left to the caller like any other
    // command line.
    return std::nullopt;
}

bool FindFromThisTool(const std::string& name, const char* relative, std::string& path) {
    std::error_code error;
    // The link gives the program's own path whatever argv[0] says, so the search does not depend
    // on the working directory or on how the tool was started.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        Say("/proc/self/exe: cannot tell where this tool lives: " + error.message());
        return false;
    }
    // From /usr/bin with "../libexec/kelvadra" this gives /usr/libexec/kelvadra/NAME. The ".." is
    // resolved in the text alone, without asking the file system.
    const std::filesystem::path installed =
        (self.parent_path() / relative / name).lexically_normal();
    const std::filesystem::path beside = self.parent_path() / name;
    // The installed place wins when both hold the file. With the error code passed, a missing file
    // or an unreadable directory counts as not found instead of throwing.
    for (const auto& place : {installed, beside})
        if (std::filesystem::is_regular_file(place, error)) {
            path = place.string();
            return true;
        }
    // Both places are named, so the user sees where the file was expected; `path` keeps its old
    // value.
    Say(files::Shown(installed.string()) + ": not there, nor " + files::Shown(beside.string()));
    return false;
}

int ReadDisk(const std::string& name, files::Input& disk, Directory& directory) {
    files::Failure failure;
    if (!files::OpenInput(name, files::ExecutableLimit, disk, failure)) {
        Say(files::Line(name, failure));
        return failure.status;
    }
    std::string why;
    const auto read = ReadDirectory(ReaderOf(disk), disk.Size(), why);
    // Asked before the result is looked at: a failed read also makes ReadDirectory return nothing,
    // with a reason that would blame the disk's format. The Input knows the real cause and its
    // status.
    if (const auto& trouble = disk.Trouble()) {
        Say(files::Line(name, *trouble));
        return trouble->status;
    }
    if (!read) {
        Say(files::Shown(name) + ": not a kelvadra disk (" + why + ")");
        return files::ExitInput;
    }
    // Set only on success. The entries' extents are still unchecked, so a disk cut short can get
    // this far; ReadEntry finds that out for the entry it is asked for.
    directory = *read;
    return 0;
}

int ReadEntry(const std::string& name, files::Input& disk, const Directory& directory, int n,
              Bytes& data) {
    // Checked ahead of the read because EntryData would return nothing without saying why.
    if (const auto damage = EntryDamage(disk.Size(), directory, n)) {
        Say(files::Shown(name) + ": damaged: " + *damage);
        return files::ExitInput;
    }
    auto read = EntryData(ReaderOf(disk), disk.Size(), directory, n);
    if (const auto& trouble = disk.Trouble()) {
        Say(files::Line(name, *trouble));
        return trouble->status;
    }
    // An n outside the directory passes the checks above and would end here as empty data with
    // status 0, so n has to come from EntryNumber or a loop over the directory.
    data = read ? std::move(*read) : Bytes{};
    return 0;
}

// The word "all" is not accepted here: `orAll` changes only the message, and a command that takes
// it must pick it out before this call.
std::optional<int> EntryNumber(const std::string& number, const Directory& directory, bool orAll) {
    const auto n = files::DecimalWhole(number);
    // The range is checked before the number is narrowed to int. On a disk of 26 entries, 0, 27
    // and text that is no number get the same line; an empty directory refuses every number.
    if (!n || *n < 1 || *n > static_cast<long>(directory.entries.size())) {
        Say("entry: expected 1 to " + std::to_string(directory.entries.size()) +
            (orAll ? " or all" : "") + ", found " + files::Shown(number));
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

// By its absolute path, never a search of PATH.
int RunOtherHalf(const char* name, int argc, char** argv) {
    // Has to live until execv, since the first argument points into its buffer.
    std::string tool;
    if (!FindFromThisTool(name, HalvesFromTool, tool)) return files::ExitIo;
    // A copy of the pointers, so the caller's argv keeps its first argument when the path of the
    // other program takes that place.
    std::vector<char*> arguments(argv, argv + argc);
    arguments[0] = tool.data();
    // execv finds the end of the arguments by this null pointer.
    arguments.push_back(nullptr);
    execv(tool.c_str(), arguments.data());
    Say(files::Shown(tool) + ": cannot run: " + std::strerror(errno));
    return files::ExitIo;
}

int Guarded(int (*run)(int, char**), int argc, char** argv) {
    // Set ahead of the try, so that lines said by the command and by the handlers below both carry
    // it.
    files::ToolName = "kelvadra-pack";
    // Every known failure is a line of its own; this is the last resort that keeps anything else
    // from ending the tool with an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        Say(std::string("failed: ") + files::Shown(e.what()));
    } catch (...) {
        // Catches what is thrown without deriving from std::exception, which has no text to show.
        Say("failed for a reason unknown");
    }
    // Both handlers end here; a run that returns normally has already passed on its own status.
    return files::ExitIo;
}

} // namespace pack
