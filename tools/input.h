// The tools' inputs, for files that may come from anyone: an input is a regular file of a size
// fitting its role (never a FIFO that blocks, a device that never ends, a directory), and a name
// from a manifest stays inside its folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/messages.h"

namespace files {

// How large an input of a role may be, and the role's name for the message.
struct Limit {
    std::uint64_t bytes;
    const char* role;
};
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr Limit ModuleLimit{64 * MiB, "a module"};
constexpr Limit PictureLimit{64 * MiB, "a picture"};
constexpr Limit TextLimit{1 * MiB, "a scroller text"};
constexpr Limit ManifestLimit{1 * MiB, "a manifest"};
constexpr Limit FactsLimit{1 * MiB, "a song's facts"};
constexpr Limit FontLimit{64 * MiB, "a font"};
// A disk is the program (a few MB) and its archive (a few MB more).
constexpr Limit ExecutableLimit{256 * MiB, "a disk or program"};

// What a regular file of that name held, at most limit.bytes of it, and its permission bits.
// Anything else (no such file, a directory, a FIFO, a device, a socket, an empty name, a file
// over the limit) is refused without blocking and without reading past the limit: false, with
// `failure` saying why (ExitInput for the wrong kind of file, ExitIo when the system refused).
bool ReadInput(const std::string& path, const Limit& limit, Bytes& out, Failure& failure,
               unsigned* mode = nullptr);

// An input read a piece at a time, for a file of which only parts are wanted: a regular file
// within its limit, checked as ReadInput checks it, open until this is destroyed, with the size
// it had when opened.
class Input {
  public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    Input(Input&& other) noexcept;
    Input& operator=(Input&& other) noexcept;
    ~Input();

    std::uint64_t Size() const { return size_; }

    // `length` bytes at `offset` into `into`. False when the file held fewer there when it was
    // opened; false also when the system refused them now or the file has been cut since, and
    // then Trouble() says why.
    bool ReadAt(std::uint64_t offset, void* into, std::size_t length);

    // The first read that failed for a reason of the system's or the file's (ExitIo); nothing
    // while every read had what the file held when opened.
    const std::optional<Failure>& Trouble() const { return trouble_; }

  private:
    friend bool OpenInput(const std::string& path, const Limit& limit, Input& input,
                          Failure& failure);
    int fd_ = -1;
    std::uint64_t size_ = 0;
    Bytes held_; // the whole of a file whose size says nothing (fd_ is then closed)
    std::optional<Failure> trouble_;
};

// The file as an Input, refused as ReadInput refuses it; nothing of a regular file is read yet,
// but a file that says it is empty, as /proc's files do, is read whole, up to the limit.
bool OpenInput(const std::string& path, const Limit& limit, Input& input, Failure& failure);

// ReadInput for the tools that Stop: what the file holds; on a failure the tool ends with its
// line.
Bytes ReadOrStop(const std::string& path, const Limit& limit);

// The file a manifest in `folder` names as `name`, as a path to open: `name` must be relative and
// the file inside the folder once every symbolic link on the way is followed; else false with
// `failure` (ExitInput) saying why.
bool InFolder(const std::string& folder, const std::string& name, std::string& path,
              Failure& failure);

} // namespace files
