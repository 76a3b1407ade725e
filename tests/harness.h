// Shared pieces of the headless tests: a fresh working directory per test, files read and written
// whole, and a run of the whole program under the headless backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/output/render.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// What the file holds; nothing when it cannot be read, which the comparison that follows shows.
Bytes ReadBytes(const std::filesystem::path& path);
// The bytes as the file at `path`, made or replaced.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// Makes a fresh directory the current one for the test's lifetime, so that the files the program
// creates (the disk-test file, the temporary module) land there and are checked there.
struct ScratchDirectory {
    std::filesystem::path previous;
    std::filesystem::path path;
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

// The disk at `from` written to `to` with the S3M signature of module entry `entry` spoiled: a
// module libxmp refuses in an archive otherwise whole.
void WriteDiskWithSpoiledModule(const std::filesystem::path& from, int entry,
                                const std::filesystem::path& to);

// A fresh program (program::ResetState) on `disk` as the main sequence has it once the graphics
// start: the archive directory read, the sound system started, mode 13h on and the palette taken;
// then `body`, then the normal end. The run's status.
int RunInGraphics(const std::string& disk, std::vector<platform::ScriptEvent> script,
                  const std::function<void()>& body);

// A run's way through the program when its test scripts nothing else: a key during the intro,
// Esc held in the menu, a key during the scroller.
std::vector<platform::ScriptEvent> WalkThrough();

// The whole program, from the banner on, under the headless backend; its own file is the built
// disk unless the configuration names another, and an empty script is the walk through.
int RunProgram(const platform::HeadlessConfig& config);

// Row `row` (1-based) of the text screen as characters, trailing blanks removed.
std::string ScreenRow(int row);
// The attribute of the cell at (row, column), 1-based.
std::uint8_t AttributeAt(int row, int column);

// Every colour register at 0: the screen is black whatever its pixels.
bool PaletteIsBlack();
// Every pixel of the graphics frame at colour 0.
bool FrameIsClear();

// A tune of one pattern holding one note of a looped tone: `speed` and `tempo` set how long it
// plays before it comes round (64 rows of `speed` ticks of 2.5/`tempo` s), and the header's
// global volume byte is `globalVolume` as given, even outside what the writer allows.
std::vector<std::uint8_t> ToneTune(int speed, int tempo, int globalVolume);
// A four-channel ProTracker ("M.K.") module of one pattern with one note of a looped tone: a
// module libxmp plays that is no S3M.
std::vector<std::uint8_t> ProTrackerTune();

struct CommandResult {
    int status = -1;
    std::string output; // standard output and error together
};
// Runs a shell command and collects what it printed.
CommandResult Shell(const std::string& command);

// What the screen shows with a picture entry (palette, then 320 x 200 pixels) fully faded in.
platform::Picture PictureOnScreen(const std::vector<std::uint8_t>& entry);

// Names of the files in the directory.
std::vector<std::string> FilesIn(const std::filesystem::path& dir);

} // namespace testing_support
