// DOS file handles on POSIX files. As in the original runtime, an error latches into the I/O
// status: later steps do nothing until the program reads and clears it with IoResult, so an
// untested step's error comes out at the next tested one.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/pc.h"

namespace platform {

namespace {

// A file this run created, as it was created: its absolute path and its identity, so that a
// file someone else put under that name later is never taken for it.
struct CreatedFile {
    char path[PATH_MAX] = {};
    dev_t device = 0;
    ino_t inode = 0;
    volatile std::sig_atomic_t live = 0;
};

struct OpenFile {
    FileHandle fd = NoFile;
    std::string path; // absolute, for the reason of a failure
};

struct Files {
    int status = 0;
    // Handles open now: a run that ends in the middle of an operation gives them back at the
    // next start (the headless tests run many programs in one process).
    std::vector<OpenFile> open;
    // The last step, when it failed, and why: the program's messages name neither the file nor
    // the reason, so the failure path explains it on stderr.
    std::string lastFailure;
};
Files files;

// Files this run created and has not deleted yet: removed at every ending, also from a signal
// handler, so kept in fixed storage that is read without allocating. A run creates two at most
// (the disk test's and the module file).
constexpr std::size_t MostCreatedFiles = 16;
std::array<CreatedFile, MostCreatedFiles> createdFiles;

// Looked up without a copy: every read and write names its file in case it fails.
const std::string& PathOf(FileHandle fd) {
    static const std::string unknown = "a file";
    for (const OpenFile& file : files.open) {
        if (file.fd == fd) return file.path;
    }
    return unknown;
}

const char* Doing(FileStep step) {
    switch (step) {
    case FileStep::Open: return "open";
    case FileStep::Create: return "create";
    case FileStep::Seek: return "seek in";
    case FileStep::Read: return "read";
    case FileStep::Write: return "write";
    case FileStep::Close: return "close";
    case FileStep::Erase: return "delete";
    }
    return "use";
}

// Runs one step on the file at `path` unless an error is pending; a fault the host injects
// stands for the step.
template <typename Step>
bool Attempt(FileStep step, std::string_view path, Step&& run) {
    if (files.status != 0) return false;
    files.lastFailure.clear();
    int error = HostFileFault(step);
    if (error == 0) {
        errno = 0;
        if (run()) return true;
        error = errno != 0 ? errno : EIO;
    }
    files.status = error;
    files.lastFailure = std::string("cannot ") + Doing(step) + " " +
                        AbsolutePath(std::string(path)) + ": " + std::strerror(error);
    return false;
}

void Track(const std::string& name, FileHandle fd) {
    struct stat made {};
    if (fstat(fd, &made) != 0) return;
    const std::string path = AbsolutePath(name);
    if (path.size() >= PATH_MAX) return;
    for (CreatedFile& file : createdFiles) {
        if (file.live != 0 && file.device == made.st_dev && file.inode == made.st_ino) return;
    }
    for (CreatedFile& file : createdFiles) {
        if (file.live != 0) continue;
        std::memcpy(file.path, path.c_str(), path.size() + 1);
        file.device = made.st_dev;
        file.inode = made.st_ino;
        file.live = 1; // last: a signal handler reads only complete entries
        return;
    }
}

void Untrack(const std::string& name) {
    const std::string path = AbsolutePath(name);
    for (CreatedFile& file : createdFiles) {
        if (file.live != 0 && path == file.path) file.live = 0;
    }
}

// foo.tmp, foo1.tmp, foo2.tmp, ...
std::string Variant(const std::string& name, int n) {
    if (n == 0) return name;
    const auto dot = name.rfind('.');
    const auto stem = dot == std::string::npos ? name : name.substr(0, dot);
    const auto ext = dot == std::string::npos ? std::string() : name.substr(dot);
    return stem + std::to_string(n) + ext;
}

} // namespace

std::string CurrentDirectory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

std::string AbsolutePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    const std::string cwd = CurrentDirectory();
    return cwd.empty() ? name : cwd + "/" + name;
}

void ResetFiles() {
    for (const OpenFile& file : files.open) close(file.fd);
    files = Files{};
    for (CreatedFile& file : createdFiles) file.live = 0;
}

void RemoveCreatedFiles() {
    for (CreatedFile& file : createdFiles) {
        if (file.live == 0) continue;
        file.live = 0;
        struct stat now {};
        if (lstat(file.path, &now) == 0 && now.st_dev == file.device && now.st_ino == file.inode)
            unlink(file.path);
    }
}

std::string LastFileFailure() {
    return files.lastFailure;
}

int IoResult() {
    const int status = files.status;
    files.status = 0;
    return status;
}

int TakeFileFailure() {
    files.lastFailure.clear();
    return IoResult();
}

std::string OwnPath() {
    return HostOwnPath();
}

std::string OwnName() {
    const std::string path = HostOwnPath();
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return path;
    return std::string(target, static_cast<std::size_t>(length));
}

FileHandle OpenRead(const std::string& name) {
    FileHandle fd = NoFile;
    Attempt(FileStep::Open, name, [&] {
        fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        return fd >= 0;
    });
    if (fd >= 0) files.open.push_back({fd, AbsolutePath(name)});
    return fd;
}

FileHandle Create(const std::string& name) {
    FileHandle fd = NoFile;
    // A symbolic link planted under our fixed name must not redirect the write.
    if (Attempt(FileStep::Create, name, [&] {
            fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            return fd >= 0;
        })) {
        Track(name, fd);
        files.open.push_back({fd, AbsolutePath(name)});
    }
    return fd;
}

FileHandle CreateNew(const std::string& name, std::string& created) {
    FileHandle fd = NoFile;
    created.clear();
    if (Attempt(FileStep::Create, name, [&] {
            for (int n = 0; n < 1000; ++n) {
                const std::string candidate = Variant(name, n);
                fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
                if (fd >= 0) {
                    created = candidate;
                    return true;
                }
                if (errno != EEXIST) return false;
            }
            return false;
        })) {
        Track(created, fd);
        files.open.push_back({fd, AbsolutePath(created)});
    }
    return fd;
}

void Seek(FileHandle file, std::uint32_t offset) {
    Attempt(FileStep::Seek, PathOf(file),
            [&] { return lseek(file, static_cast<off_t>(offset), SEEK_SET) >= 0; });
}

std::uint64_t FileSize(FileHandle file) {
    std::uint64_t size = 0;
    Attempt(FileStep::Seek, PathOf(file), [&] {
        struct stat info {};
        if (fstat(file, &info) != 0) return false;
        size = static_cast<std::uint64_t>(info.st_size);
        return true;
    });
    return size;
}

std::uint32_t Read(FileHandle file, void* buffer, std::uint32_t count) {
    std::uint32_t done = 0;
    Attempt(FileStep::Read, PathOf(file), [&] {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        while (done < count) {
            const ssize_t n = read(file, bytes + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            done += static_cast<std::uint32_t>(n);
        }
        return true;
    });
    return done;
}

void Write(FileHandle file, const void* buffer, std::uint32_t count) {
    Attempt(FileStep::Write, PathOf(file), [&] {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        std::uint32_t done = 0;
        while (done < count) {
            const ssize_t n = write(file, bytes + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                return false;
            }
            done += static_cast<std::uint32_t>(n);
        }
        return true;
    });
}

void Close(FileHandle file) {
    // The handle is given back even when an error is pending or the step is failed on purpose.
    bool closed = false;
    Attempt(FileStep::Close, PathOf(file), [&] {
        closed = true;
        return close(file) == 0;
    });
    if (!closed && file >= 0) close(file);
    std::erase_if(files.open, [file](const OpenFile& open) { return open.fd == file; });
}

void Erase(const std::string& name) {
    if (Attempt(FileStep::Erase, name, [&] { return unlink(name.c_str()) == 0; })) Untrack(name);
}

[[noreturn]] void EndAtUserRequest(int status) {
    HostEndingBegins(status);
    // First: whatever later step the host gets stuck in, nothing of this run is left.
    RemoveCreatedFiles();
    HostStopAudio();
    ConsoleEndLine();
    ConsoleFlush();
    HostAbort(status);
}

} // namespace platform
