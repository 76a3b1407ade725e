// The tools' outputs: each appears whole or not at all, written through a file of its own beside
// it that no one else's file or link can stand in for.
#pragma once

#include <functional>
#include <string>

#include "tools/messages.h"

namespace files {

// Writes `bytes` as the file `path`: into a new file created exclusively beside it (a random
// hidden name, mode 0600, never through a link), then given its mode and renamed over `path`. An
// existing regular file keeps its own permission bits (not its set-ID bits); a new file gets
// `newMode` less the umask. A symbolic link at `path` is refused (never written through, never
// replaced), as are a directory and any other kind of file there. Every failure, and SIGINT,
// SIGTERM or SIGHUP during the write, removes the new file and leaves `path` as it was; SIGXFSZ is
// ignored from the first write on, so that a write past a file-size limit fails (EFBIG) and is
// reported.
bool WriteOutput(const std::string& path, const Bytes& bytes, unsigned newMode, Failure& failure);

// The same, with the random part of the temporary file's name from `randomPart` (tries go on
// while the names it gives are taken).
bool WriteOutputNamed(const std::string& path, const Bytes& bytes, unsigned newMode,
                      Failure& failure, const std::function<std::string()>& randomPart);

// The same for a file that must be new: anything already at `path` (a file, a link, a directory)
// is left alone and refused (ExitInput, "already there, left alone"), also when it appears while
// the file is written; the new file is then removed.
bool WriteNewOutput(const std::string& path, const Bytes& bytes, unsigned newMode,
                    Failure& failure);

// An output too large to hold whole, written a piece at a time: the hidden file WriteOutput
// writes, beside `path`, open for writing and seeking through Fd() until Commit gives it its mode
// and renames it over `path` (as WriteOutput does). A failure of the commit, SIGINT, SIGTERM or
// SIGHUP meanwhile, or the end of this object before a commit removes it and leaves `path` as it
// was. One at a time in a process.
class StreamedOutput {
  public:
    StreamedOutput() = default;
    StreamedOutput(const StreamedOutput&) = delete;
    StreamedOutput& operator=(const StreamedOutput&) = delete;
    ~StreamedOutput();

    int Fd() const { return fd_; }
    bool Commit(Failure& failure);

  private:
    friend bool OpenStreamedOutput(const std::string& path, unsigned newMode,
                                   StreamedOutput& output, Failure& failure);
    int fd_ = -1;
    std::string path_;
    unsigned mode_ = 0;
};

// Opens the output at `path` as WriteOutput would write it: the same refusals, the same mode.
bool OpenStreamedOutput(const std::string& path, unsigned newMode, StreamedOutput& output,
                        Failure& failure);

// A directory of this process's own, made for its work, that SIGINT, SIGTERM or SIGHUP removes
// with the files in it (not what lies deeper) while it is set; empty: none.
void SetWorkDirectory(const std::string& path);

// Writes `bytes` to standard output, whatever it is; false with the system's reason (ExitIo).
bool WriteStandardOutput(const Bytes& bytes, Failure& failure);

// WriteOutput for the tools that Stop: the file written whole (a new one with mode 0644 less
// the umask); on a failure the tool ends with its line.
void WriteOrStop(const std::string& path, const Bytes& bytes);

} // namespace files
