// kelvadra-pack: builds a disk (the program followed by its archive), lists its entries and takes
// one out again.
//
//   kelvadra-pack list DISK
//   kelvadra-pack extract DISK N FILE
//   kelvadra-pack build BASE CONTENT_DIR DISK
//   kelvadra-pack make FOLDER DISK [BASE]
//
// make builds a musician's own disk from a folder with a manifest (see tools/make_disk.h); BASE,
// the disk it starts from, defaults to the kelvadra beside this tool.
//
// build and make are done by kelvadra-pack-make (tools/pack_make.cpp), the program beside this
// one, which this one becomes with the same arguments: only it links the libraries they need,
// and list and extract, which read a disk and write one entry, start without loading them.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 the input is wrong (one line
// per problem, naming the file, what was expected and what was found; nothing is written).
// Inputs and outputs go through tools/files.h: only regular files of a bounded size are read,
// and every output is written whole through a temporary file beside it, or not at all.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/files.h"
#include "tools/pack.h"
#include "tools/pack_command.h"

namespace {

using files::ExitInput;
using files::ExitIo;
using pack::Bytes;
using pack::Say;

// The disk, open, and its directory; else the line said and the status. Only the headers and the
// directory are read: list and extract need no more, and a disk is megabytes.
int ReadDisk(const std::string& name, files::Input& disk, pack::Directory& directory) {
    files::Failure failure;
    if (!files::OpenInput(name, files::ExecutableLimit, disk, failure)) {
        Say(files::Line(name, failure));
        return failure.status;
    }
    std::string why;
    const auto read = pack::ReadDirectory(pack::ReaderOf(disk), disk.Size(), why);
    if (const auto& trouble = disk.Trouble()) {
        Say(files::Line(name, *trouble));
        return trouble->status;
    }
    if (!read) {
        Say(name + ": not a kelvadra disk (" + why + ")");
        return ExitInput;
    }
    directory = *read;
    return 0;
}

int List(const std::string& name) {
    files::Input disk;
    pack::Directory directory;
    if (const int status = ReadDisk(name, disk, directory); status != 0) return status;
    // A table of offsets that are not there would read as a disk that is fine.
    if (const auto damage = pack::Damage(disk.Size(), directory)) {
        Say(name + ": damaged: " + *damage);
        return ExitInput;
    }
    std::printf("%s: archive at %u, %zu entries\n", name.c_str(), directory.base,
                directory.entries.size());
    std::printf("%5s %10s %10s  %s\n", "entry", "offset", "size", "role");
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const pack::Entry& e = directory.entries[i];
        std::printf("%5zu %10u %10u  %s\n", i + 1, e.offset, e.size,
                    std::string(archive::RoleOf(static_cast<int>(i + 1)).role).c_str());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Say(std::string("standard output: cannot write: ") + std::strerror(errno));
        return ExitIo;
    }
    return 0;
}

int Extract(const std::string& name, const std::string& number, const std::string& outName) {
    files::Input disk;
    pack::Directory directory;
    if (const int status = ReadDisk(name, disk, directory); status != 0) return status;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(number.c_str(), &end, 10);
    if (end == number.c_str() || *end != '\0' || errno != 0 || n < 1 ||
        n > static_cast<long>(directory.entries.size())) {
        Say("entry: expected 1 to " + std::to_string(directory.entries.size()) + ", found " +
            number);
        return ExitInput;
    }
    if (const auto damage = pack::EntryDamage(disk.Size(), directory, static_cast<int>(n))) {
        Say(name + ": damaged: " + *damage);
        return ExitInput;
    }
    const auto data =
        pack::EntryData(pack::ReaderOf(disk), disk.Size(), directory, static_cast<int>(n));
    if (const auto& trouble = disk.Trouble()) {
        Say(files::Line(name, *trouble));
        return trouble->status;
    }
    // Written from where it was read: a copy would be as many bytes again to allocate and fill.
    const Bytes none;
    files::Failure failure;
    if (!files::WriteOutput(outName, data ? *data : none, 0644, failure)) {
        Say(files::Line(outName, failure));
        return failure.status;
    }
    return 0;
}

// build or make: kelvadra-pack-make beside this program, by its absolute path (never a search of
// PATH), in place of this process; it returns only when that program cannot be run.
int RunMakeTool(int argc, char** argv) {
    std::string tool;
    if (!pack::BesideThisTool(pack::MakeToolName, tool)) return ExitIo;
    std::vector<char*> arguments(argv, argv + argc);
    arguments[0] = tool.data();
    arguments.push_back(nullptr);
    execv(tool.c_str(), arguments.data());
    Say(tool + ": cannot run: " + std::strerror(errno));
    return ExitIo;
}

int Run(int argc, char** argv) {
    if (argc < 2) return pack::Usage();
    const std::string command = argv[1];
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
    if ((command == "build" && argc == 5) || (command == "make" && (argc == 4 || argc == 5)))
        return RunMakeTool(argc, argv);
    return pack::Usage();
}

} // namespace

int main(int argc, char** argv) {
    return pack::Guarded(Run, argc, argv);
}
