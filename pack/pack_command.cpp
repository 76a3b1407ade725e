/*
 * Gives the command-line programs their common ground: usage and help text, opening a disk,
 * reading an entry, parsing an entry number and handing over to a sibling program. Guarded wraps a
 * program's command function and sets the tool's name first, so that lines said inside it carry
 * that name. A command calls ReadDisk, then passes the Directory it filled to EntryNumber and,
 * with the same Input, to ReadEntry. Helpers that fail say the line themselves, so the caller
 * passes the status on without a second message.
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

#include "content/files.h"

namespace pack {

namespace {

using files::Say;

// Printed by Usage on stderr and ahead of HelpText by HelpOrVersion on stdout, so a change to a
// command's syntax is made once.
constexpr const char* UsageLines = "usage: kelvadra-pack list DISK\n"
                                   "       kelvadra-pack extract DISK N FILE|-\n"
                                   "       kelvadra-pack extract DISK all DIR\n"
                                   "       kelvadra-pack build BASE CONTENT_DIR DISK\n"
                                   "       kelvadra-pack make FOLDER DISK [BASE]\n"
                                   "       kelvadra-pack render DISK ENTRY OUT|- [--loops N] "
                                   "[--fade SECONDS] [--rate HZ]\n"
                                   "       kelvadra-pack video DISK OUT [--songs LIST] "
                                   "[--seconds S] [--size WxH] [--fps N]\n"
                                   "       kelvadra-pack video DISK OUT --tour FILE [--size WxH] "
                                   "[--fps N]\n"
                                   "       kelvadra-pack --help | --version\n";

constexpr const char* HelpText =
    "\n"
    "  list      the disk's 26 entries: offset, size, role; a module's title and channels\n"
    "  extract   entry N (1 to 26) to FILE, or to standard output for -; all: every entry\n"
    "            into DIR under its content name (01-title.pic ... 26-end-tune.s3m),\n"
    "            never over a file that is there\n"
    "  build     BASE's program with the 26 files of CONTENT_DIR as its archive\n"
    "  make      a disk of your own from FOLDER's disk.toml and the songs it names; what it\n"
    "            leaves out comes from BASE (the kelvadra beside this tool)\n"
    "  render    module entry ENTRY (15 to 26) as the disk plays it, up to where it comes\n"
    "            round (or N times round, then SECONDS fading out), to OUT.wav or OUT.flac\n"
    "            with its title and artist; - writes a WAV to standard output\n"
    "  video     the disk run through a tour, every frame as the window shows it and its\n"
    "            sound, to OUT.mp4 or OUT.mkv (H.264, AAC) or OUT.webm (VP9, Opus): the\n"
    "            intro, each song of LIST (default 1,2,...,10) for S seconds (default 30),\n"
    "            Esc, the scroller, the closing screen for 3 s; WxH default 960x720, N 60;\n"
    "            --tour FILE: wait, key, click and song lines of your own\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 the input or the command\n"
    "line is wrong. See kelvadra-pack(1).\n";

} // namespace

int Usage() {
    std::fputs(UsageLines, stderr);
    return files::ExitInput;
}

std::optional<int> HelpOrVersion(int argc, char** argv) {
    // The option counts only as the sole argument: "list --help" makes argc 3 and is left to the
    // caller.
    if (argc != 2) return std::nullopt;
    const std::string option = argv[1];
    // printf may merely fill a buffer, so whether the text got out is not known until the flush;
    // its status is the command's.
    if (option == "--help" || option == "-h")
        return files::FlushStandardOutput(std::printf("%s%s", UsageLines, HelpText));
    if (option == "--version")
        return files::FlushStandardOutput(std::printf("kelvadra-pack %s\n", KELVADRA_VERSION));
    return std::nullopt;
}

bool BesideThisTool(const std::string& name, std::string& path) {
    std::error_code error;
    // The link names the running program itself, whereas argv[0] may be a bare name or whatever
    // the caller chose to pass.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        Say("/proc/self/exe: cannot tell where this tool lives: " + error.message());
        return false;
    }
    path = (self.parent_path() / name).string();
    return true;
}

int ReadDisk(const std::string& name, files::Input& disk, Directory& directory) {
    files::Failure failure;
    if (!files::OpenInput(name, files::ExecutableLimit, disk, failure)) {
        Say(files::Line(name, failure));
        return failure.status;
    }
    std::string why;
    const auto read = ReadDirectory(ReaderOf(disk), disk.Size(), why);
    // Asked before the parse's own result: a failed read reaches ReadDirectory as a bare false,
    // and would otherwise be reported as a file that is not a disk.
    if (const auto& trouble = disk.Trouble()) {
        Say(files::Line(name, *trouble));
        return trouble->status;
    }
    if (!read) {
        Say(name + ": not a kelvadra disk (" + why + ")");
        return files::ExitInput;
    }
    // The caller's directory is written on success alone.
    directory = *read;
    return 0;
}

int ReadEntry(const std::string& name, files::Input& disk, const Directory& directory, int n,
              Bytes& data) {
    // Ruled out before reading, so that a cut-off entry is reported with the number of bytes it
    // lacks.
    if (const auto damage = EntryDamage(disk.Size(), directory, n)) {
        Say(name + ": damaged: " + *damage);
        return files::ExitInput;
    }
    auto read = EntryData(ReaderOf(disk), disk.Size(), directory, n);
    if (const auto& trouble = disk.Trouble()) {
        Say(files::Line(name, *trouble));
        return trouble->status;
    }
    // n is expected to have been through EntryNumber: one outside the directory is neither damage
    // nor a read error, and comes out as status 0 with no bytes.
    data = read ? std::move(*read) : Bytes{};
    return 0;
}

std::optional<int> EntryNumber(const std::string& number, const Directory& directory, bool orAll) {
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    const long n = std::strtol(number.c_str(), &end, 10);
    // No digits leave end at the start, and trailing text leaves it short of the terminator: "12x"
    // stops at the x and is refused. The range is tested on the long, before it is narrowed to
    // int.
    if (end == number.c_str() || *end != '\0' || errno != 0 || n < 1 ||
        n > static_cast<long>(directory.entries.size())) {
        Say("entry: expected 1 to " + std::to_string(directory.entries.size()) +
            (orAll ? " or all" : "") + ", found " + number);
        return std::nullopt;
    }
    return static_cast<int>(n);
}

// By its absolute path, never a search of PATH.
int RunOtherHalf(const char* name, int argc, char** argv) {
    std::string tool;
    if (!BesideThisTool(name, tool)) return files::ExitIo;
    std::vector<char*> arguments(argv, argv + argc);
    // The other program sees its own path as argv[0] and the remaining words unchanged. The array
    // points into tool, which must stay alive and unaltered until execv, and execv needs the null
    // at the end.
    arguments[0] = tool.data();
    arguments.push_back(nullptr);
    // On success this call does not return, so reaching the next line is itself the failure.
    execv(tool.c_str(), arguments.data());
    Say(tool + ": cannot run: " + std::strerror(errno));
    return files::ExitIo;
}

int Guarded(int (*run)(int, char**), int argc, char** argv) {
    files::ToolName = "kelvadra-pack";
    // Every known failure is a line of its own; this is the last resort that keeps anything else
    // from ending the tool with an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        Say(std::string("failed: ") + e.what());
    } catch (...) {
        Say("failed for a reason unknown");
    }
    // Both handlers come here once their line is said; a run that returns normally has already
    // passed its own status on.
    return files::ExitIo;
}

} // namespace pack
