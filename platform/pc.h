// The PC the music disk was written for, as plain data and the services that act on it.
//
// Everything above platform/ reads and writes this state the way it would read and write the
// real machine: the video window at A000h, the colour text buffer at B800h, the DAC, the BIOS
// data area, port 60h and the mouse driver. The backend (SDL2 window or headless twin, chosen
// at link time) shows the state and feeds host input into it.
//
//   video        64 KB window; mode 13h frame is the first 64,000 bytes, pixel (x,y) at y*320+x
//   text         colour text buffer, cell (row,col) 0-based at row*160+col*2: char, attribute
//   dac          256 colour registers, 6-bit red, green, blue
//   bios.mode    0040:0049 current video mode
//   bios.rows    0040:0084 text rows minus one
//   bios.kbd*    0040:001A head, 0040:001C tail, 0040:001E ring of 16 words (15 keystrokes fit)
//   bios.ticks   0040:006C timer ticks, 1,193,182 / 65,536 Hz
//   port60       last scan code from the keyboard, set 1 (make, make + 80h on release)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int FrameWidth = 320;
constexpr int FrameHeight = 200;
constexpr std::size_t FrameSize = FrameWidth * FrameHeight;
constexpr std::size_t VideoWindowSize = 65536;
constexpr int TextColumns = 80;
constexpr int TextRows = 25;
// The whole 32 KB colour text window; the screen shows its first 80 x 25 cells.
constexpr std::size_t TextBufferSize = 32768;
constexpr std::size_t KeyRingWords = 16;

constexpr std::uint8_t GraphicsMode = 0x13;
constexpr std::uint8_t TextMode = 0x03;
constexpr std::uint8_t DefaultTextAttribute = 0x07;

struct Keystroke {
    std::uint8_t ascii = 0;
    std::uint8_t scan = 0;
};

struct Bios {
    std::uint8_t mode = TextMode;
    std::uint8_t rows = TextRows - 1;
    // Head and tail index the ring in words, as the BIOS offsets would (minus the base).
    std::uint16_t kbdHead = 0;
    std::uint16_t kbdTail = 0;
    std::array<Keystroke, KeyRingWords> kbdRing{};
    std::uint32_t ticks = 0;
    std::uint8_t cursorRow = 0; // 0-based, page 0
    std::uint8_t cursorColumn = 0;
};

struct MouseDriver {
    bool present = true;
    std::int16_t showCount = -1; // the pointer is drawn while this is 0
    std::uint16_t row = 100;     // frame pixel row
    std::uint16_t column = 320;  // pixel column times two
    std::uint16_t buttons = 0;   // bit 0 left, bit 1 right
    // Buttons pressed since the last poll: a tap released before the poll still counts once,
    // where it was made (the pointer may have gone on since).
    std::uint16_t pressed = 0;
    std::uint16_t pressedRow = 0;
    std::uint16_t pressedColumn = 0;
};

struct Pc {
    std::array<std::uint8_t, VideoWindowSize> video{};
    std::array<std::uint8_t, TextBufferSize> text{};
    std::array<std::uint8_t, 768> dac{};
    Bios bios;
    std::uint8_t port60 = 0;
    // Keys (by make code) that went down since the program last asked for them (KeyWentDown).
    std::array<bool, 256> keyPressed{};
    MouseDriver mouse;
};

extern Pc pc;

// --- start and end -----------------------------------------------------------------------------

// Connects the model to the host: opens the display if there is one, installs the signal
// handlers, starts the clock. Sets text mode 3 with a cleared screen.
void Start(int argc, char** argv);

// The one exit routine. Stops the sound, removes the temporary files this run created, shows or
// prints the final text screen as the host needs, and ends with the status.
[[noreturn]] void Exit(int status);

// The run reached a stage the user sees: "banner", "intro", "menu" (faded in, ready for input),
// "song N", "scroller", "closing". The screen as it is now is shown at once; with
// KELVADRA_PROGRESS=1 in the environment, one line on standard error names the stage, so that a
// script driving the program can wait for what it needs instead of guessing at a machine's pace.
void ReachedStage(std::string_view stage);

// The window's title: the disk's name, in code page 437 (the platform shows it as Unicode).
void SetWindowTitle(std::string_view title);

// Why a failure happened, in the host's own terms: one line on stderr for whoever reads it
// (e.g. "kelvadra: cannot create /home/u/foo.tmp: Read-only file system"), beside the program's
// own message on the screen. Nothing when the host knows no cause.
enum class Cause {
    LastFileStep, // the file step that just failed, its file and the system's reason
    Display,      // no display, or no window on it
    Audio,        // no audio output
    DiskSpace,    // too little free space in the current directory
};
void ExplainFailure(Cause cause);
// A line of the program's own on stderr, after "kelvadra: ".
void Diagnostic(std::string_view line);

// Command-line parameters as the program received them (1-based, as ParamStr; 0 is the path).
int ParamCount();
std::string ParamStr(int index);

// --- video BIOS and VGA ------------------------------------------------------------------------

// INT 10h function 0: clears the video memory, loads the BIOS default colour registers of the
// mode, sets the current-mode byte (13h only when the host really shows the graphics screen).
// A new scene begins: the delays after it keep a schedule of their own (DelayStep).
void SetMode(std::uint8_t mode);
// INT 10h AH=12h BL=36h: the refresh-control call; AL comes back 12h on a VGA.
std::uint8_t VideoRefreshControl();
// INT 10h function 2 on page 0, 0-based.
void SetCursorPosition(std::uint8_t row, std::uint8_t column);
// Port 3C8h / 3C9h: one colour register.
void WriteDac(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// --- text console (the runtime's standard output bound to the screen) --------------------------

// Writes at the cursor in attribute 07h: CR, LF, BS and BEL act, the screen scrolls at the
// bottom. Everything is mirrored to standard output as UTF-8.
void ConsoleWrite(std::string_view bytes);
void ConsoleFlush();

// --- keyboard ------------------------------------------------------------------------------------

// BIOS keyboard interrupt: appends a keystroke at the tail; dropped when the ring is full.
void PushKeystroke(Keystroke key);
// INT 16h function 0: waits for a keystroke (taking host events meanwhile) and removes it.
Keystroke ReadKeystroke();
// The BIOS keyboard buffer holds a keystroke (reads the tail, then the head).
bool KeystrokeWaiting();
// Discards every waiting keystroke (the tail copied into the head), and with them the presses
// of keys and mouse buttons made since they were last looked at: input thrown away is all of it.
void DiscardKeystrokes();
// Port 60h asked whether a key is down: its make code is the last scan code, or it went down
// since the last time this was asked (a tap between two looks counts, once).
bool KeyWentDown(std::uint8_t makeCode);

// --- timer -------------------------------------------------------------------------------------

std::uint32_t TimerTicks();
// One delay step: 1/55 of a timer tick, waited for against a running deadline so that many
// short steps add up without drift. Takes host events and presents the screen meanwhile.
void DelayStep();
// `count` delay steps in a row, waited for as one.
void DelaySteps(std::uint32_t count);
// Restarts the delay deadline at the present moment.
void ResetDelay();

// --- mouse driver (INT 33h) --------------------------------------------------------------------

// Function 0: true when a driver is present; hides the pointer, centres it, clears the buttons.
bool MouseReset();
void MouseShow();
void MouseHide();
// Function 3: buttons, column (0-639), row (0-199). A press made since the last poll reads as
// down once, with the pointer where it was pressed.
void MousePoll(std::uint16_t& buttons, std::uint16_t& column, std::uint16_t& row);

// --- machine answers ---------------------------------------------------------------------------

// INT 2Fh: returns AX as the handler leaves it.
std::uint16_t MultiplexInterrupt(std::uint16_t ax);
// The processor-class test's answer: 1 8086, 2 286, 3 386, 4 486 or later.
std::uint16_t ProcessorClass();
std::uint8_t DosMajorVersion();
// The 8 bytes of the device name in the INT 67h handler's segment at offset 0Ah.
std::array<char, 8> EmsDeviceName();
// INT 67h AH=42h: free 16 KB pages in BX.
std::uint16_t EmsFreePages();
// Free heap memory and the largest free block, in bytes, at most 2^31 - 1.
std::int32_t HeapFree();
std::int32_t HeapLargestBlock();
// Free space in bytes on the default drive (the current directory) for this user.
std::int64_t DiskFree();

// --- files (DOS handles; errors latch into the I/O status as in the original runtime) -----------

using FileHandle = int;
constexpr FileHandle NoFile = -1;

// Every operation below does nothing while an error is pending; IoResult reads and clears it.
int IoResult();

std::string OwnPath(); // the running program's file
// The same file by the name its user knows (not /proc/self/exe), for messages.
std::string OwnName();
// Opens an existing file for reading.
FileHandle OpenRead(const std::string& name);
// Creates or truncates a file for writing: mode 0600, never through a symbolic link.
FileHandle Create(const std::string& name);
// Creates a new file of the given name, or, when one exists, of a free variant of it; never
// opens an existing file. The name created is returned in `created`.
FileHandle CreateNew(const std::string& name, std::string& created);
void Seek(FileHandle file, std::uint32_t offset);
// The file's length in bytes (0 while an error is pending or when it cannot be told).
std::uint64_t FileSize(FileHandle file);
// Reads up to count bytes; the number read comes back (short at the end of the file).
std::uint32_t Read(FileHandle file, void* buffer, std::uint32_t count);
void Write(FileHandle file, const void* buffer, std::uint32_t count);
void Close(FileHandle file);
void Erase(const std::string& name);

} // namespace platform
