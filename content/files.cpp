#include "content/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace files {

namespace {

namespace fs = std::filesystem;

// Takes errno before anything else can change it.
Failure SystemFailure(int error, const char* what) {
    return {ExitIo, error, std::string(what) + ": " + std::strerror(error)};
}

Failure InputFailure(const std::string& reason) {
    return {ExitInput, 0, reason};
}

// What a file that is not a regular one is, for the message.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "of an unknown kind";
}

Failure NotRegular(mode_t mode) {
    return InputFailure("not a regular file (" + KindOf(mode) + ")");
}

Failure TooLarge(const Limit& limit, std::uint64_t size, bool atLeast) {
    const std::string most = limit.bytes % MiB == 0 ? std::to_string(limit.bytes / MiB) + " MiB"
                                                    : std::to_string(limit.bytes) + " bytes";
    return InputFailure("too large: " + std::string(atLeast ? "more than " : "") +
                        std::to_string(size) + " bytes, and " + limit.role + " may have at most " +
                        most);
}

// --- the temporary file of a write in progress ----------------------------------------------

// Its name, for the signal handler: set and cleared only while the signals are blocked, so the
// handler never sees half a name, nor the name of a file that is not (or no longer) ours.
char temporaryName[PATH_MAX + 1];
// The work directory, likewise.
char workDirectory[PATH_MAX + 1];

// Its files and then itself, with calls a signal handler may make.
void RemoveWorkDirectory() {
    if (workDirectory[0] == '\0') return;
    const int dir = open(workDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char entries[4096];
        for (;;) {
            const long got = syscall(SYS_getdents64, dir, entries, sizeof entries);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                struct Entry {
                    std::uint64_t inode;
                    std::int64_t next;
                    unsigned short length;
                    unsigned char type;
                    char name[1];
                };
                const auto* entry = reinterpret_cast<const Entry*>(entries + at);
                if (entry->name[0] != '.' ||
                    (entry->name[1] != '\0' && (entry->name[1] != '.' || entry->name[2] != '\0')))
                    unlinkat(dir, entry->name, 0);
                at += entry->length;
            }
        }
        close(dir);
    }
    rmdir(workDirectory);
}

extern "C" void RemoveTemporaryAndEnd(int number) {
    if (temporaryName[0] != '\0') unlink(temporaryName);
    RemoveWorkDirectory();
    // SA_RESETHAND has put the default action back: the signal, blocked until this returns,
    // then ends the process as it would have without the handler.
    raise(number);
}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : EndingSignals) sigaddset(&set, number);
    return set;
}

void PrepareSignals() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // A write past RLIMIT_FSIZE would otherwise end the process before it could clean up.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndEnd;
    action.sa_mask = EndingSet();
    action.sa_flags = SA_RESETHAND;
    for (const int number : EndingSignals) {
        struct sigaction old {};
        // A signal someone chose to ignore (nohup) or to handle stays theirs.
        if (sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            sigaction(number, &action, nullptr);
    }
}

// Runs `step` with the ending signals held back, so that a signal sees the name and the file
// agree.
template <typename Step>
auto Guarded(Step step) {
    const sigset_t set = EndingSet();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    const auto result = step();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

void RemoveTemporary() {
    Guarded([] {
        if (temporaryName[0] != '\0') unlink(temporaryName);
        temporaryName[0] = '\0';
        return 0;
    });
}

std::string RandomPart() {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = getrandom(random + got, sizeof random - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break;
    }
    // Without the kernel's randomness the name is only easier to guess: O_EXCL still refuses
    // any name that is taken, and the tries go on.
    static std::uint64_t counter = 0;
    if (got < sizeof random) {
        std::uint64_t mix = (static_cast<std::uint64_t>(getpid()) << 32) + ++counter;
        for (unsigned char& c : random) {
            mix = mix * 6364136223846793005u + 1442695040888963407u;
            c = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string part;
    for (const unsigned char c : random) part += Alphabet[c % (sizeof Alphabet - 1)];
    return part;
}

mode_t Umask() {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

bool WriteAll(int fd, const Bytes& bytes, int& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file open for reading, a regular one within the limit, and what fstat said of it; else -1,
// with `failure` saying why.
int OpenRegular(const std::string& path, const Limit& limit, struct stat& info, Failure& failure) {
    if (path.empty()) {
        failure = InputFailure("an empty file name");
        return -1;
    }
    // Looked at before it is opened: opening a device can do things of its own.
    if (stat(path.c_str(), &info) != 0) {
        failure = SystemFailure(errno, "cannot be read");
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = NotRegular(info.st_mode);
        return -1;
    }
    // Without blocking, should a FIFO have taken the file's place since.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        failure = SystemFailure(errno, "cannot be read");
        return -1;
    }
    bool ok = true;
    if (fstat(fd, &info) != 0) {
        failure = SystemFailure(errno, "cannot be read");
        ok = false;
    } else if (!S_ISREG(info.st_mode)) {
        failure = NotRegular(info.st_mode);
        ok = false;
    } else if (static_cast<std::uint64_t>(info.st_size) > limit.bytes) {
        failure = TooLarge(limit, static_cast<std::uint64_t>(info.st_size), false);
        ok = false;
    }
    if (ok) return fd;
    close(fd);
    return -1;
}

// The rest of the file from where fd stands, `size` the size it has now: a file that grows is
// read up to one byte past the limit.
bool ReadToEnd(int fd, std::uint64_t size, const Limit& limit, Bytes& out, Failure& failure) {
    out.resize(std::min<std::uint64_t>(size, limit.bytes) + 1);
    std::size_t got = 0;
    bool ok = true;
    for (;;) {
        if (got == out.size()) {
            if (out.size() > limit.bytes) break;
            out.resize(std::min<std::uint64_t>(out.size() * 2, limit.bytes + 1));
        }
        const ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = SystemFailure(errno, "cannot be read");
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (ok && got > limit.bytes) {
        failure = TooLarge(limit, limit.bytes, true);
        ok = false;
    }
    out.resize(ok ? got : 0);
    out.shrink_to_fit();
    return ok;
}

// The length of the UTF-8 sequence `text` starts with, 0 when it starts with none.
std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range, narrower after some leads
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

// `text` with every control character and every byte that is not UTF-8 escaped, a backslash too
// when `backslash`, and cut after `most` characters.
std::string Escaped(std::string_view text, bool backslash, std::size_t most) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (characters == most) {
            shown += "...";
            break;
        }
        ++characters;
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = Utf8Length(text.substr(at));
        if (length == 0) {
            shown += {'\\', 'x', Hex[c >> 4], Hex[c & 15]};
            ++at;
            continue;
        }
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, CSI (U+009B) among them.
            const auto second = static_cast<unsigned char>(text[at + 1]);
            shown += {'\\', 'u', '0', '0', Hex[second >> 4], Hex[second & 15]};
        } else if (length > 1) {
            shown += text.substr(at, length);
        } else if (c == '\\') {
            shown += backslash ? "\\\\" : "\\";
        } else if (c >= 0x20 && c != 0x7F) {
            shown += static_cast<char>(c);
        } else {
            static constexpr struct {
                char c, letter;
            } Named[] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                         {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}, {'\x1b', 'e'}};
            const auto* named = std::find_if(std::begin(Named), std::end(Named),
                                             [&](const auto& n) { return n.c == text[at]; });
            if (named != std::end(Named))
                shown += {'\\', named->letter};
            else
                shown += {'\\', 'x', Hex[c >> 4], Hex[c & 15]};
        }
        at += length;
    }
    return shown;
}

} // namespace

std::string Shown(std::string_view name, std::size_t most) {
    return Escaped(name, true, most);
}

std::optional<long> DecimalWhole(std::string_view text) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> DecimalNumber(std::string_view text) {
    const auto digits = [&](std::size_t& at) {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at - from;
    };
    std::size_t at = 0;
    std::size_t significant = digits(at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        significant += digits(at);
    }
    if (significant == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits(at) == 0) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // The text is checked: strtod (in the C locale the tools run in) reads it as written, and
    // its underflow is a number that small, not an error.
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string Line(const std::string& name, const Failure& failure) {
    return (name.empty() ? std::string("\"\"") : Shown(name)) + ": " + failure.reason;
}

const char* ToolName = "tool";

void Say(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", ToolName, Escaped(line, false, std::string::npos).c_str());
}

void Say(const std::string& name, const Failure& failure) {
    Say(Line(name, failure));
}

int FlushStandardOutput(int printed) {
    if (printed < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Say(std::string("standard output: cannot write: ") + std::strerror(errno));
        return ExitIo;
    }
    return 0;
}

void Stop(const std::string& line, int status) {
    Say(line);
    std::exit(status);
}

void Stop(const std::string& name, const Failure& failure) {
    Stop(Line(name, failure), failure.status);
}

Bytes ReadOrStop(const std::string& path, const Limit& limit) {
    Bytes bytes;
    Failure failure;
    if (!ReadInput(path, limit, bytes, failure)) Stop(path, failure);
    return bytes;
}

void WriteOrStop(const std::string& path, const Bytes& bytes) {
    Failure failure;
    if (!WriteOutput(path, bytes, 0644, failure)) Stop(path, failure);
}

void Problems::Error(const std::string& name, const std::string& reason, int status) {
    errors.push_back(Line(name, {status, 0, reason}));
    wrongInput = wrongInput || status == ExitInput;
}

void Problems::Failed(const std::string& name, const Failure& failure) {
    Error(name, failure.reason, failure.status);
}

void Problems::Warn(const std::string& name, const std::string& reason) {
    warnings.push_back(Shown(name) + ": " + reason);
}

int Problems::Said() const {
    for (const std::string& line : warnings) Say("warning: " + line);
    for (const std::string& line : errors) Say(line);
    return errors.empty() ? 0 : Status();
}

bool ReadInput(const std::string& path, const Limit& limit, Bytes& out, Failure& failure,
               unsigned* mode) {
    out.clear();
    struct stat info {};
    const int fd = OpenRegular(path, limit, info, failure);
    if (fd < 0) return false;
    const bool ok = ReadToEnd(fd, static_cast<std::uint64_t>(info.st_size), limit, out, failure);
    close(fd);
    if (ok && mode != nullptr) *mode = info.st_mode & 07777;
    return ok;
}

Input::Input(Input&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)),
      held_(std::move(other.held_)), trouble_(std::move(other.trouble_)) {}

Input& Input::operator=(Input&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        held_ = std::move(other.held_);
        trouble_ = std::move(other.trouble_);
    }
    return *this;
}

Input::~Input() {
    if (fd_ >= 0) close(fd_);
}

bool Input::ReadAt(std::uint64_t offset, void* into, std::size_t length) {
    if (offset > size_ || size_ - offset < length) return false;
    auto* bytes = static_cast<std::uint8_t*>(into);
    if (fd_ < 0) {
        if (length != 0) std::memcpy(bytes, held_.data() + offset, length);
        return true;
    }
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!trouble_)
                trouble_ = n < 0 ? SystemFailure(errno, "cannot be read")
                                 : Failure{ExitIo, 0,
                                           "cannot be read: it was cut short while it was read"};
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool OpenInput(const std::string& path, const Limit& limit, Input& input, Failure& failure) {
    input = Input();
    struct stat info {};
    const int fd = OpenRegular(path, limit, info, failure);
    if (fd < 0) return false;
    if (info.st_size != 0) {
        input.fd_ = fd;
        input.size_ = static_cast<std::uint64_t>(info.st_size);
        return true;
    }
    // Its size is no guide to what it holds (or it is empty): all of it, here, bounded.
    const bool ok = ReadToEnd(fd, 0, limit, input.held_, failure);
    close(fd);
    input.size_ = input.held_.size();
    return ok;
}

bool WriteOutput(const std::string& path, const Bytes& bytes, unsigned newMode, Failure& failure) {
    return WriteOutputNamed(path, bytes, newMode, failure, RandomPart);
}

namespace {

// The temporary file put at `path`, never over anything there: a rename that refuses to replace,
// or, where the file system has no such rename, a second link that cannot be made over a name
// that is taken.
int PutNew(const char* from, const char* path) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (link(from, path) != 0) return -1;
    unlink(from);
    return 0;
}

// The checks of the output's name and of what is at it now; the mode the new file is to get.
bool CheckTarget(const std::string& path, unsigned newMode, bool replace, mode_t& mode,
                 Failure& failure) {
    if (path.empty()) {
        failure = InputFailure("an empty file name");
        return false;
    }
    if (path.back() == '/') {
        failure = InputFailure("a directory's name (it ends in /), not a file's");
        return false;
    }
    mode = static_cast<mode_t>(newMode) & 0777 & ~Umask();
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!replace) {
            failure = InputFailure("already there, left alone");
            return false;
        }
        if (S_ISREG(info.st_mode)) {
            // Its permissions, never its set-ID bits: those would make our file run as its
            // owner.
            mode = info.st_mode & 0777;
        } else if (S_ISDIR(info.st_mode)) {
            failure = InputFailure("a directory, not a file to write");
            return false;
        } else if (S_ISLNK(info.st_mode)) {
            // Writing through it would write where someone else chose; replacing it would undo
            // a link the user made, and as root could replace /dev/stdout with a file.
            std::error_code error;
            const fs::path to = fs::read_symlink(path, error);
            failure = InputFailure("a symbolic link" + (error ? "" : " (to " + to.string() + ")") +
                                   ", refused as the file to write");
            return false;
        } else {
            // A rename would put the file where a device or a FIFO was.
            failure = InputFailure("not a regular file (" + KindOf(info.st_mode) +
                                   "), refused as the file to write");
            return false;
        }
    } else if (errno != ENOENT) {
        failure = SystemFailure(errno, "cannot write");
        return false;
    }
    return true;
}

// The new hidden file beside `path`, created exclusively, its name in temporaryName; its file
// descriptor, or -1 with the failure.
int CreateTemporary(const std::string& path, const std::function<std::string()>& randomPart,
                    Failure& failure) {
    PrepareSignals();
    const fs::path target(path);
    const std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
    // Short enough to be a name in any directory, whatever the length of the output's.
    std::string stem = ".";
    stem += target.filename().string().substr(0, 200);
    stem += '.';
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string name = directory + "/" + stem + randomPart();
        if (name.size() >= sizeof temporaryName) {
            error = ENAMETOOLONG;
            break;
        }
        fd = Guarded([&] {
            std::memcpy(temporaryName, name.c_str(), name.size() + 1);
            const int opened =
                open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     0600);
            error = errno;
            if (opened < 0) temporaryName[0] = '\0';
            return opened;
        });
        if (fd < 0 && error != EEXIST) break;
    }
    if (fd < 0) failure = SystemFailure(error, "cannot write");
    return fd;
}

// The temporary file, written (`ok`, else `error`), given its mode, synced, closed and renamed
// over `path`; removed on any failure.
bool PutInPlace(int fd, const std::string& path, mode_t mode, bool replace, bool ok, int error,
                Failure& failure) {
    if (ok && fchmod(fd, mode) != 0) ok = false, error = errno;
    // Some file systems cannot sync; their data is then as safe as they make it.
    if (ok && fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) ok = false, error = errno;
    if (close(fd) != 0 && ok) ok = false, error = errno;
    if (!ok) {
        RemoveTemporary();
        failure = SystemFailure(error, "cannot write");
        return false;
    }
    const int renamed = Guarded([&] {
        const int result = replace ? std::rename(temporaryName, path.c_str())
                                   : PutNew(temporaryName, path.c_str());
        error = errno;
        if (result != 0) unlink(temporaryName);
        temporaryName[0] = '\0';
        return result;
    });
    if (renamed != 0) {
        // Someone put a file there meanwhile: it is theirs.
        failure = error == EEXIST && !replace ? InputFailure("already there, left alone")
                                              : SystemFailure(error, "cannot write");
        return false;
    }
    return true;
}

bool Write(const std::string& path, const Bytes& bytes, unsigned newMode, Failure& failure,
           const std::function<std::string()>& randomPart, bool replace) {
    mode_t mode = 0;
    if (!CheckTarget(path, newMode, replace, mode, failure)) return false;
    const int fd = CreateTemporary(path, randomPart, failure);
    if (fd < 0) return false;
    int error = 0;
    const bool ok = WriteAll(fd, bytes, error);
    return PutInPlace(fd, path, mode, replace, ok, error, failure);
}

} // namespace

bool WriteOutputNamed(const std::string& path, const Bytes& bytes, unsigned newMode,
                      Failure& failure, const std::function<std::string()>& randomPart) {
    return Write(path, bytes, newMode, failure, randomPart, true);
}

bool WriteNewOutput(const std::string& path, const Bytes& bytes, unsigned newMode,
                    Failure& failure) {
    return Write(path, bytes, newMode, failure, RandomPart, false);
}

StreamedOutput::~StreamedOutput() {
    if (fd_ >= 0) {
        close(fd_);
        RemoveTemporary();
    }
}

bool StreamedOutput::Commit(Failure& failure) {
    if (fd_ < 0) {
        failure = InputFailure("no file open to write");
        return false;
    }
    const int fd = std::exchange(fd_, -1);
    return PutInPlace(fd, path_, static_cast<mode_t>(mode_), true, true, 0, failure);
}

bool OpenStreamedOutput(const std::string& path, unsigned newMode, StreamedOutput& output,
                        Failure& failure) {
    if (output.fd_ >= 0) {
        failure = InputFailure("another output is being written");
        return false;
    }
    mode_t mode = 0;
    if (!CheckTarget(path, newMode, true, mode, failure)) return false;
    const int fd = CreateTemporary(path, RandomPart, failure);
    if (fd < 0) return false;
    output.fd_ = fd;
    output.path_ = path;
    output.mode_ = mode;
    return true;
}

void SetWorkDirectory(const std::string& path) {
    PrepareSignals();
    Guarded([&] {
        // A name too long to hold is none: never a cut one that names another directory.
        const std::size_t length = path.size() < sizeof workDirectory ? path.size() : 0;
        std::memcpy(workDirectory, path.c_str(), length);
        workDirectory[length] = '\0';
        return 0;
    });
}

bool WriteStandardOutput(const Bytes& bytes, Failure& failure) {
    // A write past a file-size limit fails and is said, as a file's does.
    PrepareSignals();
    int error = 0;
    if (!WriteAll(STDOUT_FILENO, bytes, error)) {
        failure = SystemFailure(error, "cannot write");
        return false;
    }
    return true;
}

bool InFolder(const std::string& folder, const std::string& name, std::string& path,
              Failure& failure) {
    if (name.empty()) {
        failure = InputFailure("an empty file name");
        return false;
    }
    // The system would see the name only up to it.
    if (name.find('\0') != std::string::npos) {
        failure = InputFailure("a name with a NUL character in it");
        return false;
    }
    if (fs::path(name).is_absolute()) {
        failure = InputFailure("an absolute path; the folder's files are named from the folder");
        return false;
    }
    std::error_code error;
    const fs::path home = fs::canonical(folder, error);
    if (error) {
        failure = {ExitIo, error.value(), "cannot be read: " + error.message()};
        return false;
    }
    const fs::path file = fs::weakly_canonical(home / name, error);
    if (error) {
        failure = {error.value() == ELOOP ? ExitInput : ExitIo, error.value(),
                   "cannot be read: " + error.message()};
        return false;
    }
    // Component by component: /music/disk2 is not inside /music/disk.
    const auto inHome = std::mismatch(home.begin(), home.end(), file.begin(), file.end()).first;
    if (inHome != home.end()) {
        failure = InputFailure("outside the folder (it leads to " + Shown(file.string()) + ")");
        return false;
    }
    path = file.string();
    return true;
}

} // namespace files
