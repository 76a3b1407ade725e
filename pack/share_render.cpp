// kelvadra-pack render DISK ENTRY OUT [--loops N] [--fade SECONDS] [--rate HZ]: one module of a
// disk to a WAV or FLAC file, or a WAV on standard output.
#include <optional>
#include <string>

#include "pack/encode.h"
#include "pack/pack.h"
#include "pack/pack_command.h"
#include "pack/render.h"
#include "pack/share.h"
#include "tools/input.h"
#include "tools/messages.h"
#include "tools/output.h"

namespace pack {

namespace {

using files::ExitInput;
using files::Say;

// What ReadRenderCommand takes from the command line. A setting that no option names keeps the
// default RenderSettings gives it.
struct RenderCommand {
    std::string disk, entry, out;
    pack::RenderSettings settings;
};

// The command line after "render"; nothing when it is wrong (the line said, or the usage).
std::optional<RenderCommand> ReadRenderCommand(int argc, char** argv, bool& usage) {
    RenderCommand command;
    const auto words = SplitArguments(argc, argv, "render", {"--loops", "--fade", "--rate"});
    // `usage` stays false here and on a bad option value, so the caller exits with ExitInput; only
    // a wrong number of operands below asks for the usage text.
    if (!words) return std::nullopt;
    const std::vector<std::string>& operands = words->operands;
    for (const auto& [arg, value] : words->options) {
        if (arg == "--loops") {
            const auto loops = WholeNumber(arg, value, 1, pack::MaxRenderLoops);
            if (!loops) return std::nullopt;
            command.settings.loops = static_cast<int>(*loops);
        } else if (arg == "--fade") {
            const auto fade = Seconds(arg, value, pack::MaxFadeSeconds);
            if (!fade) return std::nullopt;
            command.settings.fadeSeconds = *fade;
        } else {
            // The last branch stands for --rate, the one name left of the three given to
            // SplitArguments; an option added to that list needs its own branch before this one.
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

} // namespace

// Returns the process's exit status. The module is rendered and encoded wholly in memory, and the
// output is written only once both have succeeded, so a command refused before that writes none of
// it.
int RenderCommandLine(int argc, char** argv) {
    bool usage = false;
    const auto command = ReadRenderCommand(argc, argv, usage);
    if (!command) return usage ? pack::Usage() : ExitInput;
    // The output's type first: a name that asks for none is wrong before any work is done.
    const auto type = pack::AudioFileTypeFor(command->out);
    if (!type) {
        Say(files::Shown(command->out) +
            ": expected a name ending in .wav or .flac, or - for standard output");
        return ExitInput;
    }
    files::Input disk;
    pack::Directory directory;
    if (const int status = pack::ReadDisk(command->disk, disk, directory); status != 0)
        return status;
    const auto n = pack::EntryNumber(command->entry, directory, false);
    if (!n) return ExitInput;
    // The entry's role decides, not its bytes: any other entry is refused before it is read.
    if (!archive::RoleOf(*n).module) {
        Say(files::Shown(command->disk) + ": entry " + std::to_string(*n) + " (" +
            std::string(archive::RoleOf(*n).role) + ") is not a module");
        return ExitInput;
    }
    Bytes module;
    if (const int status = pack::ReadEntry(command->disk, disk, directory, *n, module); status != 0)
        return status;
    pack::Rendered rendered;
    std::string why;
    // A module that cannot be rendered counts as bad input, so it ends with ExitInput and a
    // message naming the disk and the entry. A failed encoding below is put down to the output
    // instead, with ExitIo.
    if (!pack::RenderModule(module, command->settings, rendered, why)) {
        Say(files::Shown(command->disk) + ": entry " + std::to_string(*n) + ": " + why);
        return ExitInput;
    }
    Bytes file;
    if (!pack::EncodeAudio(rendered, *type, file, why)) {
        Say(files::Shown(command->out) + ": " + why);
        return files::ExitIo;
    }
    files::Failure failure;
    // "-" has already passed AudioFileTypeFor, which gave it a type. It is compared with the name
    // as typed, so a file really called "-" has to be given as "./-".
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

} // namespace pack
