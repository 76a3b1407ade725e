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
// Exit status: 0 done, 1 a file could not be read or written, 2 the input is wrong (one line
// per problem, naming the file, what was expected and what was found; nothing is written).
// Inputs and outputs go through tools/files.h: only regular files of a bounded size are read,
// and every output is written whole through a temporary file beside it, or not at all.
#include <sys/stat.h>
#include <xmp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/files.h"
#include "tools/make_disk.h"
#include "tools/pack.h"
#include "tools/s3m.h"

namespace {

using pack::Bytes;
namespace fs = std::filesystem;
using files::ExitInput;
using files::ExitIo;

int Usage() {
    std::fprintf(stderr, "usage: kelvadra-pack list DISK\n"
                         "       kelvadra-pack extract DISK N FILE\n"
                         "       kelvadra-pack build BASE CONTENT_DIR DISK\n"
                         "       kelvadra-pack make FOLDER DISK [BASE]\n");
    return ExitInput;
}

void Say(const std::string& line) {
    std::fprintf(stderr, "kelvadra-pack: %s\n", line.c_str());
}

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

// A file in the directory this tool runs from.
bool BesideThisTool(const std::string& name, std::string& path) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        Say("/proc/self/exe: cannot tell where this tool lives: " + error.message());
        return false;
    }
    path = (self.parent_path() / name).string();
    return true;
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

// Problems found in the content, one line each.
struct Report {
    std::vector<std::string> lines;
    bool wrongInput = false; // else every problem is a file that could not be read
    void Add(const std::string& file, const std::string& expected, const std::string& found) {
        lines.push_back(file + ": expected " + expected + ", found " + found);
        wrongInput = true;
    }
    void Failed(const std::string& file, const files::Failure& failure) {
        lines.push_back(files::Line(file, failure));
        wrongInput = wrongInput || failure.status == ExitInput;
    }
};

void CheckPalette(const std::string& file, const Bytes& data, Report& report) {
    for (std::size_t i = 0; i < archive::PaletteSize; ++i) {
        if (data[i] > 63) {
            static constexpr const char* Component[3] = {"red", "green", "blue"};
            report.Add(file, "palette components 0 to 63",
                       std::to_string(data[i]) + " in colour " + std::to_string(i / 3) + " " +
                           Component[i % 3]);
            return;
        }
    }
}

void CheckModule(const std::string& file, const Bytes& data, Report& report) {
    if (!s3m::HasSignature(data)) {
        report.Add(file, "an S3M module (\"SCRM\" at offset 44)", "another kind of file");
        return;
    }
    xmp_context context = xmp_create_context();
    const int loaded =
        xmp_load_module_from_memory(context, data.data(), static_cast<long>(data.size()));
    if (loaded == 0) {
        xmp_release_module(context);
    } else {
        report.Add(file, "a module that loads",
                   "one libxmp cannot load (" + pack::XmpReason(loaded) + ")");
    }
    xmp_free_context(context);
}

int Build(const std::string& baseName, const std::string& contentDir, const std::string& diskName) {
    Report report;
    Bytes base;
    unsigned baseMode = 0755;
    std::optional<Bytes> image;
    files::Failure failure;
    if (!files::ReadInput(baseName, files::ExecutableLimit, base, failure, &baseMode)) {
        if (failure.error == ENOENT)
            report.Add(baseName, "a readable executable", "no such file");
        else
            report.Failed(baseName, failure);
    } else if (base.size() < 4 || base[0] != 0x7F || base[1] != 'E' || base[2] != 'L' ||
               base[3] != 'F' || !(image = pack::LoadImage(base))) {
        report.Add(baseName, "an ELF executable", "no readable ELF headers");
    }

    std::vector<Bytes> entries(26);
    for (int n = 1; n <= 26; ++n) {
        const std::string file = (fs::path(contentDir) / pack::ContentFileName(n)).string();
        const archive::EntryRole role = archive::RoleOf(n);
        if (!files::ReadInput(file, role.module ? files::ModuleLimit : files::PictureLimit,
                              entries[n - 1], failure)) {
            // The content directory lacks it: a mistake in the content.
            if (failure.error == ENOENT)
                report.Add(file, "a readable file", "none");
            else
                report.Failed(file, failure);
            continue;
        }
        const Bytes& data = entries[n - 1];
        if (role.module) {
            CheckModule(file, data, report);
        } else if (data.size() != role.size) {
            report.Add(file, std::to_string(role.size) + " bytes (" + std::string(role.role) + ")",
                       std::to_string(data.size()) + " bytes");
        } else {
            CheckPalette(file, data, report);
        }
    }
    if (!report.lines.empty()) {
        for (const std::string& line : report.lines) Say(line);
        // Wrong input says more than a failed read: reading again will not mend it.
        return report.wrongInput ? ExitInput : ExitIo;
    }
    // A new disk runs as its base does, without the base's set-ID bits.
    if (!files::WriteOutput(diskName, pack::AppendArchive(*image, entries), baseMode & 0777,
                            failure)) {
        Say(files::Line(diskName, failure));
        return failure.status;
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
    if (command == "build" && argc == 5) return Build(argv[2], argv[3], argv[4]);
    if (command == "make" && (argc == 4 || argc == 5)) {
        std::string base;
        if (argc == 5)
            base = argv[4];
        else if (!BesideThisTool("kelvadra", base))
            return ExitIo;
        return pack::MakeDisk(argv[2], argv[3], base);
    }
    return Usage();
}

} // namespace

int main(int argc, char** argv) {
    // Every known failure is a line of its own; this is the last resort that keeps anything else
    // from ending the tool with an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        Say(std::string("failed: ") + e.what());
    } catch (...) {
        Say("failed for a reason unknown");
    }
    return ExitIo;
}
