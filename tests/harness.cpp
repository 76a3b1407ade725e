/*
 * Runs the program, or a body of test code inside it, under the headless backend, reads the
 * emulated screen, and builds the tunes and disks that tests feed in. Both runners reset the
 * program's global state first, so one run does not inherit from another. The screen readers look
 * at the global platform::pc at the moment they are called, so their answer depends on when a test
 * asks. ScratchDirectory changes the working directory of the whole process, and relative paths
 * given to the file helpers and to Shell follow it.
 */
#include "tests/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

#include "content/s3m.h"
#include "program/archive/archive.h"
#include "program/main/sequence.h"
#include "program/main/state.h"
#include "program/screen/vga.h"
#include "program/sound/device.h"

namespace testing_support {

ScratchDirectory::ScratchDirectory() : previous(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvadra-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the buffer, so the string must be modifiable.
    // The working directory changes only after this succeeds, so a throw here leaves it as it was.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    std::filesystem::current_path(path);
}

ScratchDirectory::~ScratchDirectory() {
    // The error-code overloads keep the destructor from throwing on a file system error. The old
    // directory is restored before the scratch one is removed, so the process is not left standing
    // in a deleted directory.
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(path, ignored);
}

int RunInGraphics(const std::string& disk, std::vector<platform::ScriptEvent> script,
                  const std::function<void()>& body) {
    program::ResetState();
    platform::HeadlessConfig config;
    config.ownPath = disk;
    config.script = std::move(script);
    return platform::RunHeadless(config, [&] {
        archive::ReadArchiveDirectory();
        sound::InitSoundDevice();
        platform::SetMode(platform::GraphicsMode);
        // make_unique zeroes the array, so the palette kept here starts out black.
        screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);
        body();
        platform::Exit(0);
    });
}

std::vector<platform::ScriptEvent> WalkThrough() {
    using namespace platform;
    // The times are fixed and do not wait for what is on the screen. If a part of the program gets
    // longer or shorter, a key can fall into the wrong part, and these times must move with it.
    std::vector<ScriptEvent> script = PressKey(100 * Ms, hid::Space);
    // Held down: the menu leaves on the last scan code being Esc's make code.
    script.push_back({.at = 5000 * Ms, .type = ScriptEvent::Type::KeyDown, .usage = hid::Esc});
    for (const ScriptEvent& e : PressKey(9000 * Ms, hid::Space)) script.push_back(e);
    return script;
}

int RunProgram(const platform::HeadlessConfig& config) {
    program::ResetState();
    platform::HeadlessConfig withDisk = config;
    // Empty means "use the default" for both fields, so a test cannot ask for a run without input
    // by leaving the script empty.
    if (withDisk.ownPath.empty()) withDisk.ownPath = KELVADRA_DISK;
    if (withDisk.script.empty()) withDisk.script = WalkThrough();
    return platform::RunHeadless(withDisk, [] { program::Run(); });
}

std::string ScreenRow(int row) {
    std::string text;
    for (int col = 0; col < platform::TextColumns; ++col)
        text +=
            static_cast<char>(platform::pc.text[((row - 1) * platform::TextColumns + col) * 2u]);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and the result is empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::uint8_t AttributeAt(int row, int column) {
    // Cells are pairs of character and attribute, hence the + 1. With 80 columns, row 2, column 3
    // is at (80 + 2) * 2 + 1 = 165.
    return platform::pc.text[((row - 1) * platform::TextColumns + (column - 1)) * 2u + 1];
}

bool PaletteIsBlack() {
    const auto& dac = platform::pc.dac;
    return std::all_of(dac.begin(), dac.end(), [](std::uint8_t v) { return v == 0; });
}

bool FrameIsClear() {
    const auto& video = platform::pc.video;
    // Looks at the first FrameSize bytes alone; whatever video memory holds beyond them does not
    // matter.
    return std::all_of(video.begin(), video.begin() + platform::FrameSize,
                       [](std::uint8_t v) { return v == 0; });
}

platform::Picture PictureOnScreen(const std::vector<std::uint8_t>& entry) {
    static platform::Pc shown;
    // The machine drawn here is separate from platform::pc, so the program's own screen is left
    // alone. It is static and therefore cleared on each call, or the previous picture's state
    // would remain. The entry must hold at least 768 + FrameSize bytes, since the copies below do
    // not check.
    shown = platform::Pc{};
    shown.bios.mode = platform::GraphicsMode;
    std::copy(entry.begin(), entry.begin() + 768, shown.dac.begin());
    std::copy(entry.begin() + 768, entry.begin() + 768 + platform::FrameSize, shown.video.begin());
    platform::Picture picture;
    platform::RenderScreen(shown, {}, picture);
    return picture;
}

std::vector<std::uint8_t> ToneTune(int speed, int tempo, int globalVolume) {
    s3m::Module m;
    m.title = "tone";
    m.channels = 1;
    m.initialSpeed = speed;
    m.initialTempo = tempo;
    s3m::Sample tone;
    tone.name = "tone";
    tone.loop = true;
    tone.data.assign(32, 6000);
    tone.loopEnd = 32;
    m.instruments.push_back(tone);
    m.patterns.emplace_back(m.channels);
    m.patterns[0].At(0, 0) = {s3m::Note(4, 0), 1, 64, 0, 0};
    // One order of one pattern, so the tune comes round after 64 rows: at speed 6 and tempo 125
    // that is 64 * 6 * 0.02 s = 7.68 s.
    m.orders = {0};
    std::vector<std::uint8_t> bytes = s3m::Write(m);
    // Set in the finished bytes, past the writer's own limits. The cast keeps the low eight bits,
    // so 256 would become 0.
    bytes[s3m::GlobalVolumeAt] = static_cast<std::uint8_t>(globalVolume);
    return bytes;
}

std::vector<std::uint8_t> ProTrackerTune() {
    constexpr std::size_t SampleHeaders = 20, SampleHeaderSize = 30, Samples = 31;
    constexpr std::size_t SongLengthAt = SampleHeaders + Samples * SampleHeaderSize; // 950
    constexpr std::size_t PatternAt = SongLengthAt + 2 + 128 + 4;                    // 1084
    constexpr std::size_t PatternSize = 64 * 4 * 4;
    constexpr std::size_t ToneWords = 16;
    // The zero fill does part of the work: the other 30 samples are empty, the order table names
    // pattern 0, and the loop of sample 1 starts at 0.
    std::vector<std::uint8_t> bytes(PatternAt + PatternSize + ToneWords * 2, 0);
    std::memcpy(bytes.data(), "tone", 4);
    // Sample 1: 16 words, volume 64, looped whole; lengths are big-endian words.
    std::uint8_t* sample = &bytes[SampleHeaders];
    std::memcpy(sample, "tone", 4);
    // The low byte of the big-endian word at 22; the length counts words, so 16 means 32 bytes.
    sample[23] = ToneWords;
    sample[25] = 64;
    sample[29] = ToneWords;
    bytes[SongLengthAt] = 1;
    bytes[SongLengthAt + 1] = 127;
    std::memcpy(&bytes[PatternAt - 4], "M.K.", 4);
    // Row 0, channel 0: sample 1 at period 428 (C-2).
    std::uint8_t* note = &bytes[PatternAt];
    // The period's 12 bits are the low half of byte 0 and byte 1: 1ACh is 428. The sample number
    // is split over the high halves of bytes 0 and 2, here 0 and 1.
    note[0] = 0x01;
    note[1] = 0xAC;
    note[2] = 0x10;
    // A square wave of signed bytes, four at +64 and four at -64. The 32 bytes hold four whole
    // cycles, so the loop joins without a step out of place.
    for (std::size_t i = 0; i < ToneWords * 2; ++i)
        bytes[PatternAt + PatternSize + i] = i % 8 < 4 ? 0x40 : 0xC0;
    return bytes;
}

Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    // The stream is a temporary, closed at the end of this statement, so a program started right
    // afterwards finds the file written out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void WriteDiskWithSpoiledModule(const std::filesystem::path& from, int entry,
                                const std::filesystem::path& to) {
    Bytes disk = ReadBytes(from);
    const auto image =
        archive::LoadImageSize([&](std::uint64_t offset, void* into, std::uint32_t length) {
            if (offset + length > disk.size()) return false;
            std::memcpy(into, disk.data() + offset, length);
            return true;
        });
    if (!image) throw std::runtime_error(from.string() + ": no load image");
    // Entries count from 1, in records of 8 bytes that start one byte after the load image: entry
    // 3 is at image + 17. The record's first four bytes are the module's offset, counted from the
    // end of the image.
    const std::size_t record = static_cast<std::size_t>(*image) + 1 + (entry - 1) * 8u;
    std::uint32_t offset = 0;
    std::memcpy(&offset, disk.data() + record, sizeof offset); // little-endian, as the host
    // The signature "SCRM" at 0x2C: every bit of its stored bytes flipped changes each of them.
    const std::size_t signature = static_cast<std::size_t>(*image) + offset + 0x2C;
    // at() throws when a wrong entry leads outside the disk, so the test stops instead of changing
    // other memory.
    for (std::size_t i = signature; i < signature + 4; ++i) disk.at(i) ^= 0xFF;
    WriteBytes(to, disk);
}

CommandResult Shell(const std::string& command) {
    CommandResult result;
    // The redirection is added to the end of the text, so in a list such as "a; b" it applies to b
    // alone.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    const int status = pclose(pipe);
    // The status stays -1 when the pipe cannot be opened, and is also -1 when the shell did not
    // exit normally, so no exit code of a command can be mistaken for either.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, and tests compare the list with a fixed one.
    // Subdirectories are listed by name too, but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testing_support
