// kelvadra-pack-share: the half of kelvadra-pack that makes files to share a disk with, run by it
// for
//
//   kelvadra-pack render DISK ENTRY OUT [--loops N] [--fade SECONDS] [--rate HZ]
//   kelvadra-pack video DISK OUT [--songs LIST] [--seconds S] [--size WxH] [--fps N]
//                               [--tour FILE]
//
// with the same arguments, and speaking as it does (the same lines, the same exit statuses). It
// links libsndfile, libxmp, FFmpeg's libraries and the program itself on its headless backend,
// which list and extract must not have to load.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pack/encode.h"
#include "pack/pack.h"
#include "pack/pack_command.h"
#include "pack/recording.h"
#include "pack/render.h"
#include "pack/tour.h"
#include "tools/input.h"
#include "tools/numbers.h"
#include "tools/output.h"
#include "tools/text437.h"

namespace {

using files::ExitInput;
using pack::Bytes;
using files::Say;

// A whole number from `low` to `high`; else the line said.
std::optional<long> WholeNumber(const std::string& option, const std::string& text, long low,
                                long high) {
    const auto value = files::DecimalWhole(text);
    if (!value || *value < low || *value > high) {
        Say(option + ": expected a whole number from " + std::to_string(low) + " to " +
            std::to_string(high) + ", found " + files::Shown(text));
        return std::nullopt;
    }
    return value;
}

// Seconds from 0 to `high`, as a decimal number; else the line said.
std::optional<double> Seconds(const std::string& option, const std::string& text, double high) {
    const auto value = files::DecimalNumber(text);
    if (!value || *value > high) {
        Say(option + ": expected seconds from 0 to " + std::to_string(static_cast<int>(high)) +
            ", found " + files::Shown(text));
        return std::nullopt;
    }
    return value;
}

// The words after a command: its operands, and each option with the value that follows it, in
// order; nothing, with the line said, for an option the command does not take or one left
// without its value.
struct Arguments {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;
};

std::optional<Arguments> SplitArguments(int argc, char** argv, const std::string& command,
                                        std::initializer_list<std::string_view> options) {
    Arguments words;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = std::find(options.begin(), options.end(), arg) != options.end();
        if (!takesValue) {
            if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
                std::string known;
                for (const std::string_view option : options)
                    known += (known.empty() ? "" : ", ") + std::string(option);
                Say(files::Shown(arg) + ": no such option of " + command + " (" + known + ")");
                return std::nullopt;
            }
            words.operands.push_back(arg);
            continue;
        }
        if (i + 1 == argc) {
            Say(arg + ": a value must follow it");
            return std::nullopt;
        }
        words.options.emplace_back(arg, argv[++i]);
    }
    return words;
}

struct RenderCommand {
    std::string disk, entry, out;
    pack::RenderSettings settings;
};

// The command line after "render"; nothing when it is wrong (the line said, or the usage).
std::optional<RenderCommand> ReadRenderCommand(int argc, char** argv, bool& usage) {
    RenderCommand command;
    const auto words = SplitArguments(argc, argv, "render", {"--loops", "--fade", "--rate"});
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

// --- video --------------------------------------------------------------------------------------

constexpr int MaxVideoSide = 3840;
constexpr int MaxFps = 120;
constexpr double MaxSongSeconds = 3600;

struct VideoCommand {
    std::string disk, out, tourFile;
    std::vector<int> songs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    double seconds = 30;
    bool songsGiven = false, secondsGiven = false;
    pack::RecordSettings settings;
};

// "3,1,7": songs 1 to 10; else the line said.
std::optional<std::vector<int>> SongList(const std::string& text) {
    std::vector<int> songs;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
        const auto n = files::DecimalWhole(item);
        if (!n || *n < 1 || *n > 10) {
            Say("--songs: expected songs 1 to 10 separated by commas, found " + files::Shown(text));
            return std::nullopt;
        }
        songs.push_back(static_cast<int>(*n));
        if (comma == std::string::npos) return songs;
        at = comma + 1;
    }
}

// "960x720": even sides from 320x240 up; else the line said.
bool FrameSize(const std::string& text, pack::RecordSettings& settings) {
    const std::size_t x = text.find('x');
    const auto width =
        x == std::string::npos ? std::nullopt : files::DecimalWhole(text.substr(0, x));
    const auto height =
        x == std::string::npos ? std::nullopt : files::DecimalWhole(text.substr(x + 1));
    if (!width || !height || *width < 320 || *height < 240 || *width > MaxVideoSide ||
        *height > MaxVideoSide || *width % 2 != 0 || *height % 2 != 0) {
        Say("--size: expected WIDTHxHEIGHT, even, from 320x240 to 3840x3840, found " +
            files::Shown(text));
        return false;
    }
    settings.width = static_cast<int>(*width);
    settings.height = static_cast<int>(*height);
    return true;
}

std::optional<VideoCommand> ReadVideoCommand(int argc, char** argv, bool& usage) {
    VideoCommand command;
    const auto words = SplitArguments(argc, argv, "video",
                                      {"--songs", "--seconds", "--size", "--fps", "--tour"});
    if (!words) return std::nullopt;
    const std::vector<std::string>& operands = words->operands;
    for (const auto& [arg, value] : words->options) {
        if (arg == "--songs") {
            const auto songs = SongList(value);
            if (!songs) return std::nullopt;
            command.songs = *songs;
            command.songsGiven = true;
        } else if (arg == "--seconds") {
            const auto seconds = Seconds(arg, value, MaxSongSeconds);
            if (!seconds) return std::nullopt;
            command.seconds = *seconds;
            command.secondsGiven = true;
        } else if (arg == "--size") {
            if (!FrameSize(value, command.settings)) return std::nullopt;
        } else if (arg == "--fps") {
            const auto fps = WholeNumber(arg, value, 1, MaxFps);
            if (!fps) return std::nullopt;
            command.settings.fps = static_cast<int>(*fps);
        } else {
            command.tourFile = value;
        }
    }
    if (operands.size() != 2) {
        usage = true;
        return std::nullopt;
    }
    if (!command.tourFile.empty() && (command.songsGiven || command.secondsGiven)) {
        Say("--tour: the tour says which songs and for how long; --songs and --seconds go without "
            "it");
        return std::nullopt;
    }
    command.disk = operands[0];
    command.out = operands[1];
    return command;
}

// How long the tour runs on the disk, from a run of its own in a child process (the program's
// state is a process's, started once): frames at one a second and of the smallest size cost
// little. Nothing, with the line said, when the run fails.
std::optional<std::int64_t> TourLength(const std::string& disk, const pack::Tour& tour) {
    int channel[2];
    if (pipe(channel) != 0) {
        Say(std::string("cannot start the tour's run: ") + std::strerror(errno));
        return std::nullopt;
    }
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        Say(std::string("cannot start the tour's run: ") + std::strerror(errno));
        return std::nullopt;
    }
    if (child == 0) {
        close(channel[0]);
        pack::Recorder recorder;
        recorder.frame = [](const std::vector<std::uint32_t>&) { return true; };
        recorder.audio = [](const std::vector<std::int16_t>&) { return true; };
        std::int64_t frames = 0, length = 0;
        std::string why;
        const bool ok = pack::RecordTour(disk, tour, {320, 240, 1}, recorder, frames, why, &length);
        std::string report = ok ? std::to_string(length) : "!" + why;
        _exit(write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size())
                  ? 0
                  : 1);
    }
    close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (report.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Say("the tour's run ended without a word");
        return std::nullopt;
    }
    if (report[0] == '!') {
        Say(files::Shown(disk) + ": " + report.substr(1));
        return std::nullopt;
    }
    return std::strtoll(report.c_str(), nullptr, 10);
}

std::string Clock(double seconds) {
    const long whole = std::lround(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Progress on stderr: a bar redrawn in place on a terminal, else a line at each tenth.
struct Progress {
    std::int64_t total = 1;
    bool terminal = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown{};
    int tenthsSaid = 0;

    void Show(std::int64_t done) {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
        const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
        const int percent = static_cast<int>(100 * done / std::max<std::int64_t>(total, 1));
        char line[160];
        if (terminal) {
            if (done < total && now - shown < std::chrono::milliseconds(250)) return;
            shown = now;
            constexpr int Width = 30;
            const int filled = percent * Width / 100;
            std::snprintf(line, sizeof line,
                          "\rkelvadra-pack: video [%s%s] %3d%% %.0f fps, %s left",
                          std::string(static_cast<std::size_t>(filled), '#').c_str(),
                          std::string(static_cast<std::size_t>(Width - filled), ' ').c_str(),
                          percent, rate, Clock(left).c_str());
            std::fputs(line, stderr);
            if (done >= total) std::fputc('\n', stderr);
            return;
        }
        if (percent / 10 <= tenthsSaid) return;
        tenthsSaid = percent / 10;
        std::snprintf(line, sizeof line,
                      "kelvadra-pack: video %d%% (%lld of %lld frames, %.0f fps, %s left)\n",
                      percent, static_cast<long long>(done), static_cast<long long>(total), rate,
                      Clock(left).c_str());
        std::fputs(line, stderr);
    }
};

// A directory of the run's own for the program's temporary files, removed at the end (and by a
// signal); the current directory meanwhile.
struct WorkDirectory {
    std::filesystem::path previous, path;
    bool Make() {
        std::error_code error;
        previous = std::filesystem::current_path(error);
        if (error) {
            Say("the current directory: " + error.message());
            return false;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "kelvadra-video-XXXXXX").string();
        if (error || mkdtemp(pattern.data()) == nullptr) {
            Say(files::Shown(pattern) +
                ": cannot make the run's directory: " + std::strerror(errno));
            return false;
        }
        path = pattern;
        files::SetWorkDirectory(path.string());
        std::filesystem::current_path(path, error);
        return !error;
    }
    ~WorkDirectory() {
        if (path.empty()) return;
        std::error_code error;
        std::filesystem::current_path(previous, error);
        std::filesystem::remove_all(path, error);
        files::SetWorkDirectory("");
    }
};

int Video(int argc, char** argv) {
    // Progress on a standard error that is a closed pipe (| head) would otherwise end the run
    // part way by SIGPIPE, leaving the hidden file and the run's directory behind: the lines
    // go unseen instead, and the video is made.
    std::signal(SIGPIPE, SIG_IGN);
    bool usage = false;
    const auto command = ReadVideoCommand(argc, argv, usage);
    if (!command) return usage ? pack::Usage() : ExitInput;
    const auto type = pack::VideoFileTypeFor(command->out);
    if (!type) {
        Say(files::Shown(command->out) + ": expected a name ending in .mp4, .mkv or .webm");
        return ExitInput;
    }
    pack::Tour tour = pack::DefaultTour(command->songs, command->seconds);
    if (!command->tourFile.empty()) {
        Bytes text;
        files::Failure failure;
        if (!files::ReadInput(command->tourFile, files::TextLimit, text, failure)) {
            Say(files::Line(command->tourFile, failure));
            return failure.status;
        }
        std::string why;
        auto read = pack::ReadTour(std::string(text.begin(), text.end()), why);
        if (!read) {
            Say(files::Shown(command->tourFile) + ": " + why);
            return ExitInput;
        }
        tour = std::move(*read);
    }
    // The video is titled as the disk is: by its own identity, or the built-in one.
    std::string title;
    {
        files::Input disk;
        pack::Directory directory;
        if (const int status = pack::ReadDisk(command->disk, disk, directory); status != 0)
            return status;
        if (const auto damage = pack::Damage(disk.Size(), directory)) {
            Say(files::Shown(command->disk) + ": damaged: " + *damage);
            return ExitInput;
        }
        const pack::IdentityRead identity =
            pack::ReadIdentity(pack::ReaderOf(disk), disk.Size(), directory);
        if (const auto& trouble = disk.Trouble()) {
            Say(command->disk, *trouble);
            return trouble->status;
        }
        if (!identity.damage.empty()) {
            Say(command->disk + ": damaged: " + identity.damage);
            return ExitInput;
        }
        title = text437::ToUtf8(
            (identity.identity ? *identity.identity : archive::BuiltInIdentity()).title);
    }
    std::error_code error;
    const std::string disk = std::filesystem::absolute(command->disk, error).string();
    const std::string out = std::filesystem::absolute(command->out, error).string();
    WorkDirectory work;
    if (!work.Make()) return files::ExitIo;
    const auto length = TourLength(disk, tour);
    if (!length) return ExitInput;
    const pack::RecordSettings& settings = command->settings;
    Progress progress;
    progress.total =
        std::max<std::int64_t>(1, (*length * settings.fps + 999'999'999) / 1'000'000'000);
    progress.terminal = isatty(STDERR_FILENO) != 0;

    files::StreamedOutput file;
    files::Failure failure;
    if (!files::OpenStreamedOutput(out, 0644, file, failure)) {
        Say(files::Line(command->out, failure));
        return failure.status;
    }
    pack::VideoFormat format;
    format.type = *type;
    format.width = settings.width;
    format.height = settings.height;
    format.fps = settings.fps;
    format.audioRate = pack::RecordAudioRate;
    format.title = title;
    std::string why;
    pack::EncoderHandle encoder = pack::OpenEncoder(file.Fd(), format, why);
    if (!encoder) {
        Say(files::Shown(command->out) + ": " + why);
        return files::ExitIo;
    }
    std::string encodingTrouble;
    std::int64_t done = 0;
    pack::Recorder recorder;
    recorder.frame = [&](const std::vector<std::uint32_t>& pixels) {
        if (!pack::EncodeFrame(*encoder, pixels, encodingTrouble)) return false;
        progress.Show(++done);
        return true;
    };
    recorder.audio = [&](const std::vector<std::int16_t>& samples) {
        return pack::EncodeAudio(*encoder, samples, encodingTrouble);
    };
    std::int64_t frames = 0;
    if (!pack::RecordTour(disk, tour, settings, recorder, frames, why)) {
        if (progress.terminal) std::fputc('\n', stderr);
        if (!encodingTrouble.empty()) {
            Say(files::Shown(command->out) + ": " + encodingTrouble);
            return files::ExitIo;
        }
        Say(files::Shown(command->disk) + ": " + why);
        return ExitInput;
    }
    if (!pack::FinishEncoding(*encoder, why)) {
        Say(files::Shown(command->out) + ": " + why);
        return files::ExitIo;
    }
    encoder.reset();
    if (!file.Commit(failure)) {
        Say(files::Line(command->out, failure));
        return failure.status;
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "render") return Render(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "video") return Video(argc, argv);
    return pack::Usage();
}

} // namespace

int main(int argc, char** argv) {
    return pack::Guarded(Run, argc, argv);
}
