// kelvadra-pack video DISK OUT [--songs LIST] [--seconds S] [--size WxH] [--fps N] [--tour FILE]:
// the program run through a tour on its headless backend, in this process, made into a video.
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
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pack/encode.h"
#include "pack/pack.h"
#include "pack/pack_command.h"
#include "pack/recording.h"
#include "pack/share.h"
#include "pack/tour.h"
#include "tools/input.h"
#include "tools/messages.h"
#include "tools/numbers.h"
#include "tools/output.h"
#include "tools/text437.h"

namespace pack {

namespace {

using files::ExitInput;
using files::Say;

// Holds for width and height alike. FrameSize's message spells the number out, so the two change
// together.
constexpr int MaxVideoSide = 3840;
constexpr int MaxFps = 120;
// The bound of --seconds, which is the time given to each song and not to the whole video.
constexpr double MaxSongSeconds = 3600;

// What the command line asks for, with the defaults of a plain "video DISK OUT". The two Given
// flags tell an option that was typed from a default: "--seconds 30" leaves the same number as no
// option at all, yet must still clash with --tour.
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
    // With "3,1,7" the commas are found at 1 and 3, which gives the items "3" and "1"; the third
    // search finds none, and the rest, "7", is the last item. Order and repeats are kept, so a
    // song listed twice is played twice.
    for (;;) {
        const std::size_t comma = text.find(',', at);
        // After a trailing comma `at` equals the text's length, where substr still gives an empty
        // item instead of throwing.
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
    // The first 'x' divides the text: in "960x720" it is at 3, leaving 960 and 720. Without one,
    // both sides stay empty and the check below refuses the text.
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
    // Written only after both sides have passed, so a refused size leaves the settings as they
    // were.
    settings.width = static_cast<int>(*width);
    settings.height = static_cast<int>(*height);
    return true;
}

std::optional<VideoCommand> ReadVideoCommand(int argc, char** argv, bool& usage) {
    VideoCommand command;
    const auto words =
        SplitArguments(argc, argv, "video", {"--songs", "--seconds", "--size", "--fps", "--tour"});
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
            // Only --tour is left for this branch; a new option in the list above needs a branch
            // of its own.
            command.tourFile = value;
        }
    }
    if (operands.size() != 2) {
        usage = true;
        return std::nullopt;
    }
    // Checked after all options are read, so their order on the line makes no difference. An empty
    // --tour value counts as none given, here and in VideoCommandLine.
    if (!command.tourFile.empty() && (command.songsGiven || command.secondsGiven)) {
        Say("--tour: the tour says which songs and for how long; --songs and --seconds go without "
            "it");
        return std::nullopt;
    }
    command.disk = operands[0];
    command.out = operands[1];
    return command;
}

// Minutes and seconds, rounded to the nearest second: 89.6 gives "1:30". Minutes do not carry into
// hours, so 3725 gives "62:05", and a negative time shows as "0:00".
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
        // The time left assumes the average rate so far: 300 of 900 frames after 10 s is 30 fps,
        // which leaves 600 frames or 20 s. A rate of zero gives 0 rather than a division by zero.
        const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
        const int percent = static_cast<int>(100 * done / std::max<std::int64_t>(total, 1));
        char line[160];
        if (terminal) {
            // At most four redraws a second, except that the frame reaching `total` is always
            // drawn: the line would otherwise stop short of 100% and never get its newline.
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
        // 9% is still tenth 0 and says nothing, 10% gives the first line, and a jump from 19% to
        // 31% gives one line, not two.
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
    // An empty `path` means no directory was made, and the destructor then does nothing. The
    // current directory belongs to the whole process, so relative paths must be made absolute
    // before Make.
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
        // mkdtemp replaces the Xs in place, so `pattern` holds the real name afterwards.
        if (error || mkdtemp(pattern.data()) == nullptr) {
            Say(files::Shown(pattern) +
                ": cannot make the run's directory: " + std::strerror(errno));
            return false;
        }
        // Set as soon as the directory exists, so that the destructor removes it even when
        // changing into it fails below.
        path = pattern;
        files::SetWorkDirectory(path.string());
        std::filesystem::current_path(path, error);
        return !error;
    }
    ~WorkDirectory() {
        if (path.empty()) return;
        std::error_code error;
        // Back to the previous directory first, so that the process does not stand in the one
        // being removed. Both calls take an error code because a destructor must not throw; a
        // failure here goes unreported.
        std::filesystem::current_path(previous, error);
        std::filesystem::remove_all(path, error);
        files::SetWorkDirectory("");
    }
};

} // namespace

// Returns the process's exit status. The tour is gone through twice: MeasureTour finds its length,
// which gives the progress its total, then RecordTour hands pictures and sound to the encoder.
// Checks of the names, the tour and the disk come before the work directory and the output, so a
// mistake in them costs no rendering.
int VideoCommandLine(int argc, char** argv) {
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
    // Built in any case, and replaced below when a tour file is given.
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
        // The block closes the input and drops the directory before the run, which is given the
        // disk by its path.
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
        // Looked at before the identity's own damage: after a failed read, what ReadIdentity made
        // of the bytes says nothing about the disk.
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
    // Both paths are made absolute while the user's directory is still the current one; after
    // work.Make() a relative name would be looked for in the temporary directory. Most messages
    // still use the name as typed.
    const std::string disk = std::filesystem::absolute(command->disk, error).string();
    const std::string out = std::filesystem::absolute(command->out, error).string();
    // Declared before the output and the encoder, so on every return it is destroyed after them.
    WorkDirectory work;
    if (!work.Make()) return files::ExitIo;
    std::int64_t length = 0;
    std::string why;
    if (!pack::MeasureTour(disk, tour, length, why)) {
        Say(files::Shown(disk) + ": " + why);
        return ExitInput;
    }
    const pack::RecordSettings& settings = command->settings;
    Progress progress;
    // Frames rounded up: 2.01 s at 30 fps is 60.3 frames and counts as 61. The product stays far
    // inside 64 bits, as three hours at 120 fps come to about 1.3e15. At least 1, so that an empty
    // length still gives a usable total.
    progress.total =
        std::max<std::int64_t>(1, (length * settings.fps + 999'999'999) / 1'000'000'000);
    progress.terminal = isatty(STDERR_FILENO) != 0;

    // Declared before the encoder that writes to its descriptor: on an early return the encoder is
    // destroyed first, while the descriptor's owner still exists.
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
    pack::EncoderHandle encoder = pack::OpenEncoder(file.Fd(), format, why);
    if (!encoder) {
        Say(files::Shown(command->out) + ": " + why);
        return files::ExitIo;
    }
    // Kept apart from `why`, so that a failed RecordTour can be put down to the encoder (the
    // output, ExitIo) or to the run itself (the disk, ExitInput).
    std::string encodingTrouble;
    std::int64_t done = 0;
    pack::Recorder recorder;
    // Both callbacks hold references to these locals, so the recorder must not be used beyond this
    // function. A frame counts as progress only once it has been encoded.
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
        // The bar is redrawn without a newline; this ends its line so that the message does not
        // run on behind it.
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
    // The order matters: FinishEncoding completes the stream, the encoder on the file's descriptor
    // is let go, and only then is the file committed.
    encoder.reset();
    if (!file.Commit(failure)) {
        Say(files::Line(command->out, failure));
        return failure.status;
    }
    return 0;
}

} // namespace pack
