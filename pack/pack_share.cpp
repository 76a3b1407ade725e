// kelvadra-pack-share: the half of kelvadra-pack that makes files to share a disk with, run by it
// for
//
//   kelvadra-pack render DISK ENTRY OUT [--loops N] [--fade SECONDS] [--rate HZ]
//
// with the same arguments, and speaking as it does (the same lines, the same exit statuses). It
// links libsndfile and libxmp, which list and extract must not have to load.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "content/files.h"
#include "pack/pack.h"
#include "pack/pack_command.h"
#include "pack/render.h"

namespace {

using files::ExitInput;
using pack::Bytes;
using pack::Say;

// A whole number from `low` to `high`; else the line said.
std::optional<long> WholeNumber(const std::string& option, const std::string& text, long low,
                                long high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0 || value < low || value > high) {
        Say(option + ": expected a whole number from " + std::to_string(low) + " to " +
            std::to_string(high) + ", found " + text);
        return std::nullopt;
    }
    return value;
}

// Seconds from 0 to `high`, as a decimal number; else the line said.
std::optional<double> Seconds(const std::string& option, const std::string& text, double high) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 ||
        value > high) {
        Say(option + ": expected seconds from 0 to " + std::to_string(static_cast<int>(high)) +
            ", found " + text);
        return std::nullopt;
    }
    return value;
}

struct RenderCommand {
    std::string disk, entry, out;
    pack::RenderSettings settings;
};

// The command line after "render"; nothing when it is wrong (the line said, or the usage).
std::optional<RenderCommand> ReadRenderCommand(int argc, char** argv, bool& usage) {
    RenderCommand command;
    std::vector<std::string> operands;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--loops" || arg == "--fade" || arg == "--rate";
        if (!takesValue) {
            if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
                Say(arg + ": no such option of render (--loops, --fade, --rate)");
                return std::nullopt;
            }
            operands.push_back(arg);
            continue;
        }
        if (i + 1 == argc) {
            Say(arg + ": a value must follow it");
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (arg == "--loops") {
            const auto loops = WholeNumber(arg, value, 1, pack::MaxRenderLoops);
            if (!loops) return std::nullopt;
            command.settings.loops = static_cast<int>(*loops);
        } else if (arg == "--fade") {
            const auto fade = Seconds(arg, value, pack::MaxFadeSeconds);
            if (!fade) return std::nullopt;
            command.settings.fadeSeconds = *fade;
        } else {
            const auto rate =
                WholeNumber(arg, value, pack::LowestRenderRate, pack::HighestRenderRate);
            if (!rate) return std::nullopt;
            command.settings.rate = static_cast<int>(*rate);
        }
    }
    if (operands.size() != 3) {
        usage = true;
        return std::nullopt;
    }
    command.disk = operands[0];
    command.entry = operands[1];
    command.out = operands[2];
    return command;
}

int Render(int argc, char** argv) {
    bool usage = false;
    const auto command = ReadRenderCommand(argc, argv, usage);
    if (!command) return usage ? pack::Usage() : ExitInput;
    // The output's type first: a name that asks for none is wrong before any work is done.
    const auto type = pack::AudioFileTypeFor(command->out);
    if (!type) {
        Say(command->out + ": expected a name ending in .wav or .flac, or - for standard output");
        return ExitInput;
    }
    files::Input disk;
    pack::Directory directory;
    if (const int status = pack::ReadDisk(command->disk, disk, directory); status != 0)
        return status;
    const auto n = pack::EntryNumber(command->entry, directory, false);
    if (!n) return ExitInput;
    if (!archive::RoleOf(*n).module) {
        Say(command->disk + ": entry " + std::to_string(*n) + " (" +
            std::string(archive::RoleOf(*n).role) + ") is not a module");
        return ExitInput;
    }
    Bytes module;
    if (const int status = pack::ReadEntry(command->disk, disk, directory, *n, module); status != 0)
        return status;
    pack::Rendered rendered;
    std::string why;
    if (!pack::RenderModule(module, command->settings, rendered, why)) {
        Say(command->disk + ": entry " + std::to_string(*n) + ": " + why);
        return ExitInput;
    }
    Bytes file;
    if (!pack::EncodeAudio(rendered, *type, file, why)) {
        Say(command->out + ": " + why);
        return files::ExitIo;
    }
    files::Failure failure;
    if (command->out == "-") {
        if (!files::WriteStandardOutput(file, failure)) {
            Say(files::Line("standard output", failure));
            return failure.status;
        }
        return 0;
    }
    if (!files::WriteOutput(command->out, file, 0644, failure)) {
        Say(files::Line(command->out, failure));
        return failure.status;
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "render") return Render(argc, argv);
    return pack::Usage();
}

} // namespace

int main(int argc, char** argv) {
    return pack::Guarded(Run, argc, argv);
}
