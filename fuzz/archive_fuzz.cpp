// The archive reader fed whole disks: every input is the program's own file. The reads the
// presentation makes run in turn under the headless backend, after the directory, and each
// outcome is checked against what the bytes themselves say: the status a failing read must end
// its program with, and the bytes a read must deliver. A disagreement aborts, and libFuzzer
// keeps the input.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "program/archive/archive.h"
#include "program/screen/vga.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Entries larger than this are left out: with inputs far smaller they fail at their first
// block anyway, and copying them would only slow the runs down.
constexpr std::uint32_t LargestEntry = 4u << 20;

std::string scratch;  // the private directory, the current one from the first input on
std::string diskPath; // the input, as the program's own file

// The reads in their order, one a step: the extraction of every entry, every picture, the
// strips, the clean-up of the temporary file at the end.
constexpr int Steps = archive::EntryCount26 + archive::MenuPicture + 2;
constexpr int FirstPictureStep = archive::EntryCount26;
constexpr int StripsStep = Steps - 2;
constexpr int DirectoryStep = -1; // in failure reports: before the reads
constexpr int NoStep = -2;        // in failure reports: outside any run

std::string StepName(int step) {
    if (step == DirectoryStep) return "directory";
    if (step == NoStep) return "between runs";
    if (step < FirstPictureStep) return "extraction of entry " + std::to_string(step + 1);
    if (step < StripsStep) return "picture " + std::to_string(step - FirstPictureStep + 1);
    if (step == StripsStep) return "strips";
    if (step == Steps - 1) return "clean-up";
    return "end";
}

[[noreturn]] void Wrong(const char* what, int step, int status) {
    std::fprintf(stderr, "archive_fuzz: %s (%s, status %d)\n", what, StepName(step).c_str(),
                 status);
    std::abort();
}

void RemoveScratch() {
    unlink(diskPath.c_str());
    unlink((scratch + "/" + archive::TempFileBaseName).c_str());
    rmdir(scratch.c_str()); // left in place when something else was put there
}

void EnterScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/archive_fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("archive_fuzz: scratch directory");
        std::exit(1);
    }
    scratch = pattern;
    diskPath = scratch + "/disk";
    std::atexit(RemoveScratch);
    std::fprintf(stderr, "archive_fuzz: working in %s\n", scratch.c_str());
}

// libFuzzer names its files (corpus directories, crash artifacts, itself when it starts copies
// of itself for -fork, -jobs or -merge) relative to where it was started, and uses them after
// this: they are made absolute before the current directory changes. It refuses a changed
// argv[0], so a relative program name is made absolute by starting again under it.
std::vector<std::string> arguments;
std::vector<char*> argumentPointers;

std::string Absolute(const std::string& path, const std::string& from) {
    return path.empty() || path[0] == '/' ? path : from + "/" + path;
}

void MakePathsAbsolute(int* argc, char*** argv) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return;
    static constexpr const char* PathFlags[] = {
        "-artifact_prefix=",    "-exact_artifact_path=",   "-dict=",
        "-merge_control_file=", "-features_dir=",          "-mutation_graph_file=",
        "-data_flow_trace=",    "-load_coverage_summary=", "-save_coverage_summary="};
    bool prefixGiven = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i == 0) {
            if (arg.find('/') != std::string::npos) arg = Absolute(arg, cwd);
        } else if (arg.empty() || arg[0] != '-') {
            arg = Absolute(arg, cwd);
        } else {
            for (const char* flag : PathFlags) {
                const std::size_t length = std::strlen(flag);
                if (arg.compare(0, length, flag) != 0) continue;
                arg = flag + Absolute(arg.substr(length), cwd);
                prefixGiven = prefixGiven || arg.starts_with("-artifact_prefix=");
            }
        }
        arguments.push_back(arg);
    }
    if (!prefixGiven) arguments.push_back(std::string("-artifact_prefix=") + cwd + "/");
    for (std::string& arg : arguments) argumentPointers.push_back(arg.data());
    argumentPointers.push_back(nullptr);
    if (arguments[0] != (*argv)[0]) {
        execv("/proc/self/exe", argumentPointers.data());
        // Without the exec, the run goes on; only the modes that start copies need the path.
        arguments[0] = (*argv)[0];
        argumentPointers[0] = (*argv)[0];
    }
    *argc = static_cast<int>(arguments.size());
    *argv = argumentPointers.data();
}

// The handles open in this process. A run that fails in the middle of a read leaves its handles
// (at most two: the program's file and the temporary file) to the next start to give back, so
// more than that beyond the count before the first input is a leak.
int OpenHandles() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    int count = 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}
constexpr int HandlesARunMayLeave = 2;
int handlesBefore = -1;

void WriteDisk(const std::uint8_t* data, std::size_t size) {
    const int fd = open(diskPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Wrong("cannot write the disk file", NoStep, errno);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) Wrong("cannot write the disk file", NoStep, errno);
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// What the reader must make of the disk, worked out from its bytes in memory.
struct Model {
    const std::uint8_t* data;
    std::size_t size;

    int directoryStatus = 0;
    std::uint32_t base = 0;
    std::array<archive::ArchiveEntry, 27> entries{};

    Model(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {
        directoryStatus = ReadDirectory();
    }

    int ReadDirectory() {
        const auto image =
            archive::LoadImageSize([&](std::uint64_t offset, void* into, std::uint32_t length) {
                if (offset > size || size - offset < length) return false;
                std::memcpy(into, data + offset, length);
                return true;
            });
        if (!image) return 15;
        if (*image < 0 || *image > UINT32_MAX) return 17;
        const auto b = static_cast<std::uint64_t>(*image);
        const std::uint64_t table = archive::EntryCount26 * archive::DirectoryRecordSize;
        if (b >= size || data[b] != archive::EntryCount26 || size - b - 1 < table) return 17;
        base = static_cast<std::uint32_t>(b);
        for (int n = 1; n <= archive::EntryCount26; ++n) {
            const std::uint8_t* record = data + b + 1 + (n - 1) * archive::DirectoryRecordSize;
            entries[n] = {Little32(record), Little32(record + 4)};
        }
        // A disk cut short is refused with its directory.
        for (int n = 1; n <= archive::EntryCount26; ++n)
            if (b + entries[n].offset + entries[n].size > size) return 17;
        const std::uint32_t strips = entries[archive::SongStripsEntry].size;
        if (strips < archive::PaletteSize ||
            strips - archive::PaletteSize > archive::SongStripsSize)
            return 17;
        // Room between the directory and the first entry holds a made disk's identity, which
        // must be one the format decodes.
        std::uint32_t first = UINT32_MAX;
        for (int n = 1; n <= archive::EntryCount26; ++n) first = std::min(first, entries[n].offset);
        if (first > archive::IdentityOffset) {
            const std::uint32_t room = first - archive::IdentityOffset;
            if (room > archive::IdentityLimit) return 17;
            Bytes identity(data + b + archive::IdentityOffset,
                           data + b + archive::IdentityOffset + room);
            for (std::size_t i = 0; i < room; ++i)
                identity[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(~identity[i]) -
                                                        archive::ScrambleKey[i % 8]);
            std::string why;
            if (!archive::DecodeIdentity(identity.data(), identity.size(), why)) return 17;
        }
        return 0;
    }

    static std::uint32_t Little32(const std::uint8_t* p) {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    }

    // Whether the file holds the `length` bytes `skip` past the start of entry n where the
    // reader can seek to them (within 32 bits). No bytes need no room in the file.
    bool Holds(int n, std::uint32_t skip, std::uint32_t length) const {
        const std::uint64_t at = std::uint64_t{base} + entries[n].offset + skip;
        if (at > UINT32_MAX) return false;
        return length == 0 || (at <= size && size - at >= length);
    }

    // Those bytes descrambled, worked out here from the format rather than by the reader's code:
    // each byte was stored as the complement of the byte plus its key byte.
    Bytes Read(int n, std::uint32_t skip, std::uint32_t length) const {
        const std::uint64_t at = std::uint64_t{base} + entries[n].offset + skip;
        Bytes bytes(data + at, data + at + length);
        for (std::size_t i = 0; i < length; ++i) {
            const auto stored = static_cast<std::uint8_t>(~bytes[i]);
            bytes[i] = static_cast<std::uint8_t>(stored - archive::ScrambleKey[i % 8]);
        }
        return bytes;
    }

    std::uint32_t StripsLength() const {
        return entries[archive::SongStripsEntry].size - archive::PaletteSize;
    }
};

void Expect(bool holds, const char* what, int step, int status) {
    if (!holds) Wrong(what, step, status);
}

Bytes ReadTempFile() {
    std::ifstream in(archive::reader.TempFileName, std::ios::binary | std::ios::ate);
    Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Each step checks what its read delivered against the model and returns; a read the model says
// must fail ends its program instead, with status 17 (the only failure a readable regular file
// in a writable directory leaves).

bool MustFail(const Model& model, int step) {
    if (step < FirstPictureStep) {
        const auto n = static_cast<std::uint8_t>(step + 1);
        return model.entries[n].size <= LargestEntry && !model.Holds(n, 0, model.entries[n].size);
    }
    if (step < StripsStep) {
        // A picture is read whole whatever its entry's size says.
        const auto n = static_cast<std::uint8_t>(step - FirstPictureStep + 1);
        return !model.Holds(n, 0, archive::PictureSize);
    }
    if (step == StripsStep) {
        return !model.Holds(archive::SongStripsEntry, archive::PaletteSize, model.StripsLength());
    }
    return false;
}

void Extract(const Model& model, int step) {
    const auto n = static_cast<std::uint8_t>(step + 1);
    const std::uint32_t size = model.entries[n].size;
    if (size > LargestEntry) return;
    archive::ExtractEntry(n);
    Expect(model.Holds(n, 0, size), "an entry extracted from too few bytes", step, 0);
    Expect(ReadTempFile() == model.Read(n, 0, size), "extracted bytes", step, 0);
}

void Show(const Model& model, int step) {
    const auto n = static_cast<std::uint8_t>(step - FirstPictureStep + 1);
    screen::ShowPicture(n);
    Expect(model.Holds(n, 0, archive::PictureSize), "a picture shown from too few bytes", step, 0);
    const Bytes want = model.Read(n, 0, archive::PictureSize);
    Expect(std::memcmp(screen::vga.Palette.get(), want.data(), archive::PaletteSize) == 0,
           "palette", step, 0);
    Expect(std::memcmp(platform::pc.video.data(), want.data() + archive::PaletteSize,
                       archive::PictureSize - archive::PaletteSize) == 0,
           "picture", step, 0);
}

void LoadStrips(const Model& model) {
    archive::LoadSongStrips();
    const std::uint32_t length = model.StripsLength();
    Expect(model.Holds(archive::SongStripsEntry, archive::PaletteSize, length) &&
               archive::reader.SongStrips != nullptr,
           "strips loaded from too few bytes", StripsStep, 0);
    const Bytes want = model.Read(archive::SongStripsEntry, archive::PaletteSize, length);
    Expect(std::equal(want.begin(), want.end(), archive::reader.SongStrips.get()), "strips",
           StripsStep, 0);
    archive::FreeSongStrips();
    Expect(archive::reader.SongStrips == nullptr, "strips kept after freeing", StripsStep, 0);
}

void CleanUp() {
    archive::CleanUpTempFile();
    struct stat info {};
    Expect(lstat(archive::TempFileBaseName, &info) != 0, "temporary file left behind", Steps - 1,
           0);
}

void Step(const Model& model, int step) {
    if (step < FirstPictureStep) {
        Extract(model, step);
    } else if (step < StripsStep) {
        Show(model, step);
    } else if (step == StripsStep) {
        LoadStrips(model);
    } else {
        CleanUp();
    }
    Expect(archive::reader.WorkBuffer == nullptr, "work block kept after the read", step, 0);
}

void CheckDirectory(const Model& model) {
    Expect(model.directoryStatus == 0, "a directory that must be refused was read", DirectoryStep,
           0);
    Expect(archive::reader.ArchiveBase == model.base, "base", DirectoryStep, 0);
    Expect(archive::reader.EntryCount == archive::EntryCount26, "entry count", DirectoryStep, 0);
    for (int n = 1; n <= archive::EntryCount26; ++n) {
        Expect(archive::reader.ArchiveDirectory[n].offset == model.entries[n].offset &&
                   archive::reader.ArchiveDirectory[n].size == model.entries[n].size,
               "directory record", DirectoryStep, n);
    }
}

// Programs, each from a fresh start: the directory, then the steps from `next` on, until one
// fails and ends it (the next program goes on after that one) or all are done.
void RunAll(const Model& model) {
    platform::HeadlessConfig config;
    config.ownPath = diskPath;
    int next = 0;
    do {
        const int status = platform::RunHeadless(config, [&] {
            screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);
            archive::ReadArchiveDirectory();
            CheckDirectory(model);
            for (; next < Steps; ++next) {
                Step(model, next);
                Expect(!MustFail(model, next), "a read that must fail succeeded", next, 0);
            }
            platform::Exit(0);
        });
        if (model.directoryStatus != 0) {
            Expect(status == model.directoryStatus, "directory refused", DirectoryStep, status);
            return;
        }
        if (next < Steps) {
            Expect(status == 17 && MustFail(model, next), "a read failed", next, status);
        } else {
            Expect(status == 0, "status at the end", next, status);
        }
    } while (++next < Steps);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    MakePathsAbsolute(argc, argv);
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (scratch.empty()) EnterScratchDirectory();
    if (handlesBefore < 0) handlesBefore = OpenHandles();
    WriteDisk(data, size);
    RunAll(Model(data, size));
    const int handles = OpenHandles();
    Expect(handles <= handlesBefore + HandlesARunMayLeave, "handles left open", NoStep, handles);
    // What the runs left allocated goes now, so that an input's allocations balance and
    // libFuzzer's leak check has nothing to look into.
    screen::vga.Palette.reset();
    archive::FreeSongStrips();
    return 0;
}
