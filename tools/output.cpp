#include "tools/output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tools/failures.h"

namespace files {

namespace {

namespace fs = std::filesystem;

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

} // namespace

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

void WriteOrStop(const std::string& path, const Bytes& bytes) {
    Failure failure;
    if (!WriteOutput(path, bytes, 0644, failure)) Stop(path, failure);
}

} // namespace files
