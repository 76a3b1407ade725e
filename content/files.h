// The tools' inputs and outputs, for files that may come from anyone: an input is a regular file
// of a size fitting its role (never a FIFO that blocks, a device that never ends, a directory),
// a name from a manifest stays inside its folder, and an output appears whole or not at all,
// written through a file of its own beside it that no one else's file or link can stand in for;
// and the one way every tool says a problem.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

using Bytes = std::vector<std::uint8_t>;

// The tools' exit statuses besides 0, which every failure carries.
constexpr int ExitIo = 1;    // a file could not be read or written, or the work could not be done
constexpr int ExitInput = 2; // the command line or the input is wrong

struct Failure {
    int status = 0;     // ExitIo or ExitInput
    int error = 0;      // the system's errno when the system refused, else 0
    std::string reason; // without the file's name: "not a regular file (a directory)"
};

// "NAME: reason", the name as Shown shows it, an empty name as "".
std::string Line(const std::string& name, const Failure& failure);

// --- names in messages ----------------------------------------------------------------------
//
// A name from a file someone sent (a file name, a title, a manifest's key, a module's song name)
// may hold anything: ESC, BEL, CR and LF would reach the terminal raw and could clear or retitle
// it, or forge a line of the tool's. Every name a tool prints goes through Shown.

// How many characters of a name a message shows.
constexpr std::size_t MaxShownCharacters = 256;

// `name` as a message shows it, as ls and coreutils' messages show a file name: a C0 control
// character, DEL and a C1 control as a C escape (\n, \r, \t, \e, \a, \x7f, \u009b), a byte
// that is not UTF-8 as \xNN and a backslash as \\, so that what is shown stands for one name
// only; longer than `most` characters, cut there with "...".
std::string Shown(std::string_view name, std::size_t most = MaxShownCharacters);

// --- numbers a tool reads -------------------------------------------------------------------
//
// As the man pages say: decimal, nothing else. No sign, no white space, no hexadecimal, no
// "inf" or "nan", whatever strtol and strtod would take.

// Digits only ("60", "007"); nothing for anything else or a number too large for a long.
std::optional<long> DecimalWhole(std::string_view text);

// Digits with an optional fraction and an optional exponent ("8", "2.5", ".5", "1e-3"); nothing
// for anything else or a number too large for a double. One too small for a double is 0.
std::optional<double> DecimalNumber(std::string_view text);

// --- what a tool says of a problem ----------------------------------------------------------
//
// Every tool says each problem in one line on standard error, "TOOL: FILE: reason" ("TOOL:
// reason" where no file is to blame), and ends with one of the statuses above.

// The name the lines start with: the tool's own, set first thing in its main.
extern const char* ToolName;

// "TOOL: line" on standard error, with any control character the line still holds escaped as
// Shown escapes it (a reason may quote what a library read from the file).
void Say(const std::string& line);
// "TOOL: NAME: reason".
void Say(const std::string& name, const Failure& failure);

// Standard output flushed: 0; else, or when `printed` (what a printf to it returned) is negative,
// "TOOL: standard output: cannot write: reason" said and ExitIo.
int FlushStandardOutput(int printed = 0);

// The line said, then the tool ends with `status`: for the tools whose every failure ends
// their run.
[[noreturn]] void Stop(const std::string& line, int status = ExitIo);
[[noreturn]] void Stop(const std::string& name, const Failure& failure);

// The problems found in a tool's inputs before anything is written, said together at the end.
struct Problems {
    std::vector<std::string> errors, warnings; // "NAME: reason" each
    bool wrongInput = false;                   // else every error is a file that could not be read

    void Error(const std::string& name, const std::string& reason, int status = ExitInput);
    void Failed(const std::string& name, const Failure& failure);
    void Warn(const std::string& name, const std::string& reason);
    // Wrong input says more than a failed read: reading again will not mend it.
    int Status() const { return wrongInput ? ExitInput : ExitIo; }
    // The warnings ("TOOL: warning: ..."), then the errors; the status, 0 when there were none.
    int Said() const;
};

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

// ReadInput and WriteOutput for the tools that Stop: what the file holds, and the file written
// whole (a new one with mode 0644 less the umask); on a failure the tool ends with its line.
Bytes ReadOrStop(const std::string& path, const Limit& limit);
void WriteOrStop(const std::string& path, const Bytes& bytes);

// The file a manifest in `folder` names as `name`, as a path to open: `name` must be relative and
// the file inside the folder once every symbolic link on the way is followed; else false with
// `failure` (ExitInput) saying why.
bool InFolder(const std::string& folder, const std::string& name, std::string& path,
              Failure& failure);

} // namespace files
