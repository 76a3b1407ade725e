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
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/make_disk.h"
#include "tools/pack.h"
#include "tools/s3m.h"

namespace {

using pack::Bytes;
namespace fs = std::filesystem;

constexpr int ExitIo = 1;
constexpr int ExitInput = 2;

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: kelvadra-pack list DISK\n"
                         "       kelvadra-pack extract DISK N FILE\n"
                         "       kelvadra-pack build BASE CONTENT_DIR DISK\n"
                         "       kelvadra-pack make FOLDER DISK [BASE]\n");
    std::exit(ExitInput);
}

[[noreturn]] void Die(int status, const std::string& message) {
    std::fprintf(stderr, "kelvadra-pack: %s\n", message.c_str());
    std::exit(status);
}

Bytes ReadOrDie(const std::string& path) {
    Bytes bytes;
    if (!pack::ReadWhole(path, bytes)) Die(ExitIo, path + ": cannot read");
    return bytes;
}

void WriteAtomically(const std::string& path, const Bytes& bytes, mode_t mode) {
    if (!pack::WriteAtomically(path, bytes, mode)) Die(ExitIo, path + ": cannot write");
}

pack::Directory DirectoryOrDie(const std::string& name, const Bytes& disk) {
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    if (!directory) Die(ExitInput, name + ": " + why);
    return *directory;
}

// A file in the directory this tool runs from.
std::string BesideThisTool(const std::string& name) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) Die(ExitIo, "cannot tell where this tool lives: " + error.message());
    return (self.parent_path() / name).string();
}

int List(const std::string& name) {
    const Bytes disk = ReadOrDie(name);
    const pack::Directory directory = DirectoryOrDie(name, disk);
    std::printf("%s: archive at %u, %zu entries\n", name.c_str(), directory.base,
                directory.entries.size());
    std::printf("%5s %10s %10s  %s\n", "entry", "offset", "size", "role");
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const pack::Entry& e = directory.entries[i];
        std::printf("%5zu %10u %10u  %s\n", i + 1, e.offset, e.size,
                    std::string(archive::RoleOf(static_cast<int>(i + 1)).role).c_str());
    }
    return 0;
}

int Extract(const std::string& name, const std::string& number, const std::string& outName) {
    char* end = nullptr;
    const long n = std::strtol(number.c_str(), &end, 10);
    const Bytes disk = ReadOrDie(name);
    const pack::Directory directory = DirectoryOrDie(name, disk);
    if (end == number.c_str() || *end != '\0' || n < 1 ||
        n > static_cast<long>(directory.entries.size()))
        Die(ExitInput, "entry: expected 1 to " + std::to_string(directory.entries.size()) +
                           ", found " + number);
    const auto data = pack::EntryData(disk, directory, static_cast<int>(n));
    if (!data) Die(ExitInput, name + ": entry " + number + " runs past the end of the file");
    WriteAtomically(outName, *data, 0644);
    return 0;
}

// Problems found in the content, one line each.
struct Report {
    std::vector<std::string> lines;
    void Add(const std::string& file, const std::string& expected, const std::string& found) {
        lines.push_back(file + ": expected " + expected + ", found " + found);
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
        report.Add(file, "a module that loads", "libxmp error " + std::to_string(-loaded));
    }
    xmp_free_context(context);
}

int Build(const std::string& baseName, const std::string& contentDir, const std::string& diskName) {
    Report report;
    Bytes base;
    std::optional<Bytes> image;
    if (!pack::ReadWhole(baseName, base)) {
        report.Add(baseName, "a readable executable", "no such file");
    } else if (base.size() < 4 || base[0] != 0x7F || base[1] != 'E' || base[2] != 'L' ||
               base[3] != 'F' || !(image = pack::LoadImage(base))) {
        report.Add(baseName, "an ELF executable", "no readable ELF headers");
    }

    std::vector<Bytes> entries(26);
    for (int n = 1; n <= 26; ++n) {
        const std::string file = (fs::path(contentDir) / pack::ContentFileName(n)).string();
        if (!pack::ReadWhole(file, entries[n - 1])) {
            report.Add(file, "a readable file", "none");
            continue;
        }
        const Bytes& data = entries[n - 1];
        const archive::EntryRole role = archive::RoleOf(n);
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
        for (const std::string& line : report.lines)
            std::fprintf(stderr, "kelvadra-pack: %s\n", line.c_str());
        return ExitInput;
    }
    struct stat info {};
    const mode_t mode = stat(baseName.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
    WriteAtomically(diskName, pack::AppendArchive(*image, entries), mode);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage();
    const std::string command = argv[1];
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
    if (command == "build" && argc == 5) return Build(argv[2], argv[3], argv[4]);
    if (command == "make" && (argc == 4 || argc == 5))
        return pack::MakeDisk(argv[2], argv[3], argc == 5 ? argv[4] : BesideThisTool("kelvadra"));
    Usage();
}
