// The screenshot key. The shot is what the window shows, on the 4:3 monitor's area at 1280x960,
// scaled as the window scales it; it goes under a name of its own that no file has, so that no
// picture of the user's (nor an earlier shot) is ever replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/output/png.h"
#include "platform/output/render.h"
#include "platform/output/scale.h"
#include "platform/pc.h"

namespace platform {

namespace {

// Names tried within one second before giving up: far more than anyone can press.
constexpr int MostShotsASecond = 999;
// user-dirs.dirs is a few lines; anything larger is not one.
constexpr std::size_t MostUserDirsBytes = 64 * 1024;

// XDG_PICTURES_DIR as user-dirs.dirs gives it: a double-quoted "$HOME/..." or absolute path,
// backslash escaping the next character, the last such line counting (the rules xdg-user-dirs
// and GLib read it by). Empty when there is none, or when it is under an unknown home.
std::string PicturesDirectoryIn(const std::string& text, const std::string& home) {
    std::string found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find_first_not_of(" \t");
        const std::string key = "XDG_PICTURES_DIR";
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
        at = line.find_first_not_of(" \t", at + key.size());
        if (at == std::string::npos || line[at] != '=') continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line[at] != '"') continue;
        ++at;
        std::string path;
        if (line.compare(at, 5, "$HOME") == 0) {
            if (home.empty()) continue;
            path = home;
            at += 5;
        } else if (at >= line.size() || line[at] != '/') {
            continue;
        }
        for (; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) ++at;
            path += line[at];
        }
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        found = path;
    }
    return found;
}

// The text of a settings file, read as the tools read their inputs: only a regular file, opened
// without blocking (a FIFO in its place must not hang the key), of at most MostUserDirsBytes;
// anything else is no file (empty).
std::string SmallRegularFile(const std::string& path) {
    struct stat info {};
    // Looked at before it is opened: opening a device can do things of its own.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= MostUserDirsBytes) {
        // One byte more than the limit tells a file that grew since.
        text.resize(MostUserDirsBytes + 1);
        std::size_t got = 0;
        bool failed = false;
        while (got < text.size()) {
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            failed = n < 0;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(!failed && got <= MostUserDirsBytes ? got : 0);
    }
    close(fd);
    return text;
}

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string ShotName(std::int64_t seconds, int n) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&time, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    return std::string("kelvadra-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
}

// Removes the file at `path` only while it is still the one that was created there.
void RemoveOwn(const std::string& path, const struct stat& created) {
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == created.st_dev &&
        now.st_ino == created.st_ino)
        unlink(path.c_str());
}

// Creates the file exclusively and writes the bytes whole; 0, or the errno of the step that
// failed (EEXIST when the name is taken). A file begun and not finished is removed.
int WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    struct stat created {};
    int error = fstat(fd, &created) == 0 ? 0 : errno;
    for (std::size_t done = 0; error == 0 && done < bytes.size();) {
        error = HostFileFault(FileStep::Write);
        if (error != 0) break;
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (error == 0) error = HostFileFault(FileStep::Close);
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) RemoveOwn(path, created);
    return error;
}

// The file's name in the directory, absolute when the current directory can be told: the line
// on standard error says where to look.
std::string InDirectory(const std::string& directory, const std::string& name) {
    if (directory == ".") return AbsolutePath(name);
    return AbsolutePath(directory.back() == '/' ? directory + name : directory + "/" + name);
}

} // namespace

std::string ScreenshotDirectory() {
    const std::string chosen = HostEnvironment("KELVADRA_CAPTURE_DIR");
    if (!chosen.empty()) return chosen;
    const std::string home = HostEnvironment("HOME");
    std::string config = HostEnvironment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (config.empty() || config[0] != '/') config = home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        const std::string pictures =
            PicturesDirectoryIn(SmallRegularFile(config + "/user-dirs.dirs"), home);
        if (!pictures.empty() && IsDirectory(pictures)) return pictures;
    }
    return ".";
}

void TakeScreenshot() {
    Picture screen;
    RenderScreen(pc, BlinkPhaseAt(HostNow()), screen);
    const std::vector<std::uint8_t> png = EncodePng(ScreenshotPicture(screen));
    const std::string directory = ScreenshotDirectory();
    const std::int64_t now = HostWallClock();
    std::string path;
    int error = png.empty() ? ENOMEM : 0;
    for (int n = 1; n <= MostShotsASecond; ++n) {
        path = InDirectory(directory, ShotName(now, n));
        if (png.empty()) break;
        error = WriteNewFile(path, png);
        if (error != EEXIST) break;
    }
    if (error == 0)
        HostDiagnostic("screenshot saved to " + path);
    else
        HostDiagnostic("screenshot not saved: " + path + ": " + std::strerror(error));
}

} // namespace platform
