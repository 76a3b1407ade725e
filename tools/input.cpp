/*
 * Opens a named file, checks its kind and size on the open descriptor, then either reads it whole
 * or keeps it open for reads at offsets. ReadInput and OpenInput both pass through OpenRegular, so
 * they refuse the same files with the same messages, and ReadToEnd enforces the limit again on the
 * bytes that really arrive. An Input holds either an open descriptor or the bytes already read,
 * and ReadAt serves both alike. Failures come back as false with a Failure filled in; ReadOrStop
 * turns that into the end of the tool. InFolder only resolves and checks a path, so its result
 * still has to be opened through the other functions.
 */
#include "tools/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tools/failures.h"

namespace files {

namespace {

namespace fs = std::filesystem;

Failure NotRegular(mode_t mode) {
    return InputFailure("not a regular file (" + KindOf(mode) + ")");
}

Failure TooLarge(const Limit& limit, std::uint64_t size, bool atLeast) {
    // A limit of 67108864 bytes is shown as "64 MiB"; one that is not a whole number of MiB, such
    // as 1500000, is shown in bytes so the division does not round it down.
    const std::string most = limit.bytes % MiB == 0 ? std::to_string(limit.bytes / MiB) + " MiB"
                                                    : std::to_string(limit.bytes) + " bytes";
    return InputFailure("too large: " + std::string(atLeast ? "more than " : "") +
                        std::to_string(size) + " bytes, and " + limit.role + " may have at most " +
                        most);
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
    // This overwrites what stat reported, so the kind and size judged here, and handed to the
    // caller, belong to the file actually opened.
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
    // The extra byte leaves room for the read that returns 0. A 100-byte file gets a 101-byte
    // buffer: the first read can take 100, the next finds the end, and the buffer never has to
    // grow.
    out.resize(std::min<std::uint64_t>(size, limit.bytes) + 1);
    std::size_t got = 0;
    bool ok = true;
    for (;;) {
        if (got == out.size()) {
            // A full buffer of limit + 1 bytes already proves the file is too large. Below that it
            // doubles, so a start from size 0 goes 1, 2, 4 and so on, capped at limit + 1.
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
    // A failed read leaves no partial content behind for the caller.
    out.resize(ok ? got : 0);
    out.shrink_to_fit();
    return ok;
}

} // namespace

bool ReadInput(const std::string& path, const Limit& limit, Bytes& out, Failure& failure,
               unsigned* mode) {
    out.clear();
    struct stat info {};
    const int fd = OpenRegular(path, limit, info, failure);
    if (fd < 0) return false;
    const bool ok = ReadToEnd(fd, static_cast<std::uint64_t>(info.st_size), limit, out, failure);
    close(fd);
    // The mask drops the file type bits: 0100644 becomes 0644. On failure the caller's value is
    // left untouched.
    if (ok && mode != nullptr) *mode = info.st_mode & 07777;
    return ok;
}

// The source's descriptor becomes -1, so its destructor does not close the one now owned here.
Input::Input(Input&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)),
      held_(std::move(other.held_)), trouble_(std::move(other.trouble_)) {}

Input& Input::operator=(Input&& other) noexcept {
    // Without this test a self-move would close the descriptor and then go on holding its number.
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
    // Subtracting after the first test cannot wrap, whereas offset + length could. With a size of
    // 100, offset 90 and length 20 leave 10 < 20 and are refused; a zero-length read at offset 100
    // succeeds.
    if (offset > size_ || size_ - offset < length) return false;
    auto* bytes = static_cast<std::uint8_t*>(into);
    if (fd_ < 0) {
        if (length != 0) std::memcpy(bytes, held_.data() + offset, length);
        return true;
    }
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so the loop continues from where it stopped. Each
    // call names its own offset, so reads can come in any order.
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
    // Assigning a fresh Input closes any file held from before and clears its trouble, so a
    // refused open leaves the input empty.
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
    // fd_ stays -1 on this path, which is what sends ReadAt to held_.
    close(fd);
    input.size_ = input.held_.size();
    return ok;
}

Bytes ReadOrStop(const std::string& path, const Limit& limit) {
    Bytes bytes;
    Failure failure;
    if (!ReadInput(path, limit, bytes, failure)) Stop(path, failure);
    return bytes;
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
    // The weak form accepts a path whose last parts do not exist, so a missing file passes here
    // and is refused when it is opened. Links and ".." are resolved before the comparison below.
    const fs::path file = fs::weakly_canonical(home / name, error);
    if (error) {
        // A loop of symbolic links counts as wrong input, other errors as the system's refusal.
        failure = {error.value() == ELOOP ? ExitInput : ExitIo, error.value(),
                   "cannot be read: " + error.message()};
        return false;
    }
    // Component by component: /music/disk2 is not inside /music/disk.
    const auto inHome = std::mismatch(home.begin(), home.end(), file.begin(), file.end()).first;
    // The file is inside only if all of the folder's components were matched. For /music/disk and
    // the name ../disk2/a, the comparison stops at "disk" against "disk2", short of the end.
    if (inHome != home.end()) {
        failure = InputFailure("outside the folder (it leads to " + Shown(file.string()) + ")");
        return false;
    }
    path = file.string();
    return true;
}

} // namespace files
