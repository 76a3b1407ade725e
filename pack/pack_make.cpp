// kelvadra-pack-make: the half of kelvadra-pack that writes disks, run by it for
//
//   kelvadra-pack build BASE CONTENT_DIR DISK
//   kelvadra-pack make FOLDER DISK [BASE]
//
// with the same arguments, and speaking as it does (the same lines, the same exit statuses). It
// links the libraries these two need (libxmp to check modules; cairo, FreeType, libpng,
// libimagequant and tomlplusplus to make a disk), which list and extract must not have to load.
#include <xmp.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "content/s3m.h"
#include "pack/make_disk.h"
#include "pack/pack.h"
#include "pack/pack_command.h"
#include "tools/input.h"
#include "tools/output.h"
#include "tools/xmp_reason.h"

namespace {

using files::Say;
using pack::Bytes;
namespace fs = std::filesystem;
using files::ExitIo;

// A problem of the content's: what was expected of the file and what it holds.
void Expected(files::Problems& problems, const std::string& file, const std::string& expected,
              const std::string& found) {
    problems.Error(file, "expected " + expected + ", found " + found);
}

void CheckPalette(const std::string& file, const Bytes& data, files::Problems& problems) {
    for (std::size_t i = 0; i < archive::PaletteSize; ++i) {
        if (data[i] > 63) {
            static constexpr const char* Component[3] = {"red", "green", "blue"};
            Expected(problems, file, "palette components 0 to 63",
                     std::to_string(data[i]) + " in colour " + std::to_string(i / 3) + " " +
                         Component[i % 3]);
            return;
        }
    }
}

void CheckModule(const std::string& file, const Bytes& data, files::Problems& problems) {
    if (!s3m::HasSignature(data)) {
        Expected(problems, file, "an S3M module (\"SCRM\" at offset 44)", "another kind of file");
        return;
    }
    xmp_context context = xmp_create_context();
    const int loaded =
        xmp_load_module_from_memory(context, data.data(), static_cast<long>(data.size()));
    if (loaded == 0) {
        xmp_release_module(context);
    } else {
        Expected(problems, file, "a module that loads",
                 "one libxmp cannot load (" + xmp::Reason(loaded) + ")");
    }
    xmp_free_context(context);
}

int Build(const std::string& baseName, const std::string& contentDir, const std::string& diskName) {
    files::Problems problems;
    Bytes base;
    unsigned baseMode = 0755;
    std::optional<Bytes> image;
    files::Failure failure;
    if (!files::ReadInput(baseName, files::ExecutableLimit, base, failure, &baseMode)) {
        if (failure.error == ENOENT)
            Expected(problems, baseName, "a readable executable", "no such file");
        else
            problems.Failed(baseName, failure);
    } else if (base.size() < 4 || base[0] != 0x7F || base[1] != 'E' || base[2] != 'L' ||
               base[3] != 'F' || !(image = pack::LoadImage(base))) {
        Expected(problems, baseName, "an ELF executable", "no readable ELF headers");
    }

    std::vector<Bytes> entries(26);
    for (int n = 1; n <= 26; ++n) {
        const std::string file = (fs::path(contentDir) / archive::ContentFileName(n)).string();
        const archive::EntryRole role = archive::RoleOf(n);
        if (!files::ReadInput(file, role.module ? files::ModuleLimit : files::PictureLimit,
                              entries[n - 1], failure)) {
            // The content directory lacks it: a mistake in the content.
            if (failure.error == ENOENT)
                Expected(problems, file, "a readable file", "none");
            else
                problems.Failed(file, failure);
            continue;
        }
        const Bytes& data = entries[n - 1];
        if (role.module) {
            CheckModule(file, data, problems);
        } else if (data.size() != role.size) {
            Expected(problems, file,
                     std::to_string(role.size) + " bytes (" + std::string(role.role) + ")",
                     std::to_string(data.size()) + " bytes");
        } else {
            CheckPalette(file, data, problems);
        }
    }
    if (const int status = problems.Said(); status != 0) return status;
    // A new disk runs as its base does, without the base's set-ID bits.
    if (!files::WriteOutput(diskName, pack::AppendArchive(*image, entries), baseMode & 0777,
                            failure)) {
        Say(diskName, failure);
        return failure.status;
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 2) return pack::Usage();
    const std::string command = argv[1];
    if (command == "build" && argc == 5) return Build(argv[2], argv[3], argv[4]);
    if (command == "make" && (argc == 4 || argc == 5)) {
        // The kelvadra installed with kelvadra-pack, beside it, where this half finds it.
        std::string base;
        if (argc == 5)
            base = argv[4];
        else if (!pack::FindFromThisTool("kelvadra", pack::ToolFromHalves, base))
            return ExitIo;
        return pack::MakeDisk(argv[2], argv[3], base);
    }
    return pack::Usage();
}

} // namespace

int main(int argc, char** argv) {
    return pack::Guarded(Run, argc, argv);
}
