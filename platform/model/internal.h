// What the backends call in the common part of the platform: host input turned into PC input,
// and the orderly ends the user can ask for. Only the platform and its own tests include this
// file (tests/layering.sh); other tests see it through headless.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/output/render.h"
#include "platform/pc.h"

namespace platform {

// Modifier and lock state of a host key event.
struct KeyMods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool capsLock = false;
    bool numLock = false;
};

enum class KeyOutcome {
    ToMachine,        // became port 60h traffic and perhaps a BIOS keystroke
    ToggleFullScreen, // Alt+Enter: the platform's own, the program never sees it
    Screenshot,       // F12, with any modifiers: the platform's own, as it goes down and up
    Ignored,          // a key the PC keyboard does not have
};

// The screenshot key's HID usage (F12): the program uses no F12, so the platform takes it whole.
constexpr std::uint16_t ScreenshotKey = 69;

// A host key went down (or repeated) or up. `usage` is the USB HID keyboard usage (the values
// of SDL_Scancode). Sets port 60h to the set-1 make or break code and, on a press, appends the
// keystroke a PC BIOS with a US layout gives for it.
KeyOutcome HostKeyEvent(std::uint16_t usage, KeyMods mods, bool down);

// The pointer moved to a frame pixel (clamped to the screen), or the buttons changed.
void HostMouseMoved(int frameX, int frameY);
void HostMouseButtons(std::uint16_t buttons);

// The user closed the window (status 0) or a signal asked the program to end (128 + n): the
// sound stops and the temporary files are removed at once, and the program ends.
[[noreturn]] void EndAtUserRequest(int status);

// Removes every file this run created and has not deleted, when it is still the file the run
// created. Safe in a signal handler: it only reads fixed storage and calls lstat and unlink.
void RemoveCreatedFiles();

// A fresh start for the file layer's state (the I/O status, the files created).
void ResetFiles();
// The current directory's absolute path (empty when it cannot be told), and a name relative to it
// made absolute, for messages.
std::string CurrentDirectory();
std::string AbsolutePath(const std::string& name);
// The last file step, when it failed: what it did, the file's absolute path and the system's
// reason ("cannot create /home/u/foo.tmp: Read-only file system"); empty when it succeeded.
std::string LastFileFailure();
// The last step's status, taken as IoResult takes it, and its description forgotten: for a caller
// that says the failure in its own words (the sound system's load), so that the failure path
// does not say it again.
int TakeFileFailure();
// Opens /dev/null on each of standard input, output and error that is closed, as daemons do: else
// the first connection or file opened (the display's, the module file) would take its number,
// and the console's mirror or a line on stderr would go into it. Called before anything opens
// a file.
void OpenClosedStandardStreams();
// A fresh start for the console's state.
void ResetConsole();
// A mode was set: the screen is cleared, so the mirror's next text starts a line of its own.
void ConsoleModeSet();
// The run ends: a line the mirror left open gets its line end, so that a shell's prompt starts
// on a fresh line.
void ConsoleEndLine();
// Whether the mirror's last line is still open; safe in a signal handler.
bool ConsoleMidLine();
// A fresh start for the keyboard's own state (a swallowed Alt+Enter).
void ResetKeyboard();

// Whether the final text screen still has to be shown: false when standard output already
// received it through the console mirror, or when the last screen was a graphics one.
bool FinalScreenNeedsPrinting();
// Prints the text screen to standard output as coloured text, code page 437 as UTF-8.
void PrintTextScreen();

// Fills an audio buffer of `bytes` bytes in the open output's format with the playing module
// mixed at the output level, or silence. Called with the audio lock held.
void RenderAudio(std::uint8_t* out, int bytes);

// The screenshot key: the screen as the window shows it now, scaled sharply onto 1280x960, saved
// as a PNG under a new name (kelvadra-YYYY-MM-DD-HHMMSS[-N].png, local time) in
// ScreenshotDirectory(). One line on standard error names the file or says why there is none;
// a failure ends nothing.
void TakeScreenshot();
// Where screenshots go: $KELVADRA_CAPTURE_DIR; else the XDG pictures directory of
// user-dirs.dirs (under $XDG_CONFIG_HOME, else ~/.config) when it is a directory; else the
// current one.
std::string ScreenshotDirectory();
// A screen picture at the screenshot's size and shape, scaled as the window scales it.
constexpr int ScreenshotWidth = 1280;
constexpr int ScreenshotHeight = 960;
Picture ScreenshotPicture(const Picture& screen);

// UTF-8 of a code-page-437 byte.
std::string_view Cp437ToUtf8(std::uint8_t character);

} // namespace platform
