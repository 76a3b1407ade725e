// The text console: the runtime's standard output bound to the screen, writing at the cursor,
// mirrored to the host's standard output so that a user who started the program from a terminal
// reads the same lines there, with Linux line ends.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/model/cp437.h"
#include "platform/model/host.h"
#include "platform/model/internal.h"
#include "platform/pc.h"

namespace platform {

namespace {

constexpr std::size_t ScreenBytes = TextColumns * TextRows * 2;

// What a carriage return or a mode set leaves for the mirror's next character: the screen's
// cursor went back to column 1 of the same line, or to a cleared screen.
enum class Return { None, SameLine, NewScreen };

struct Console {
    // The text screen as the console last left it; when the final screen is still this, the
    // terminal already shows it through the mirror.
    std::array<std::uint8_t, ScreenBytes> lastWritten{};
    bool written = false;
    bool terminal = false;
    Return pending = Return::None;
};
Console console;
// Read by a signal handler that ends the run: the mirror's last line has no line end yet.
volatile std::sig_atomic_t mirrorMidLine = 0;

void ScrollUp() {
    std::memmove(pc.text.data(), pc.text.data() + TextColumns * 2, ScreenBytes - TextColumns * 2);
    for (std::size_t i = ScreenBytes - TextColumns * 2; i < ScreenBytes; i += 2) {
        pc.text[i] = ' ';
        pc.text[i + 1] = DefaultTextAttribute;
    }
}

void LineFeed() {
    if (pc.bios.cursorRow + 1 < TextRows) {
        ++pc.bios.cursorRow;
    } else {
        ScrollUp();
    }
}

void PutOnScreen(std::uint8_t c) {
    switch (c) {
    case '\r': pc.bios.cursorColumn = 0; return;
    case '\n': LineFeed(); return;
    case '\b':
        if (pc.bios.cursorColumn > 0) --pc.bios.cursorColumn;
        return;
    case 7: return; // the bell rings nowhere
    default: break;
    }
    if (pc.bios.cursorRow >= TextRows) pc.bios.cursorRow = TextRows - 1;
    const std::size_t at = (pc.bios.cursorRow * TextColumns + pc.bios.cursorColumn) * 2u;
    pc.text[at] = c;
    pc.text[at + 1] = DefaultTextAttribute;
    if (++pc.bios.cursorColumn == TextColumns) {
        pc.bios.cursorColumn = 0;
        LineFeed();
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct Utf8Table {
    std::array<std::string, 256> text;
    Utf8Table() {
        // Byte 0 is a blank cell on the screen, so a space in the text.
        for (int b = 0; b < 256; ++b) AppendUtf8(text[b], b == 0 ? U' ' : Cp437Unicode[b]);
    }
};

bool ScreenIsBlank() {
    for (std::size_t i = 0; i < ScreenBytes; i += 2) {
        if (pc.text[i] != ' ' || pc.text[i + 1] != DefaultTextAttribute) return false;
    }
    return true;
}

// A screen's character for the mirror: a carriage return before it overwrites the line on a
// terminal, and starts a new line in a file or pipe, which cannot overwrite; after a mode set
// the old screen is gone, so the mirror goes on below it.
void MirrorCharacter(std::string& mirror, std::uint8_t c) {
    if (mirrorMidLine != 0 && console.pending != Return::None)
        mirror += console.pending == Return::SameLine && console.terminal ? '\r' : '\n';
    console.pending = Return::None;
    mirror += Cp437ToUtf8(c);
    mirrorMidLine = 1;
}

// What standard output gets for bytes written to the screen: code page 437 as UTF-8, CR LF as
// LF. A CR waits for what follows it, so that a CR LF split over two writes is one line end.
std::string MirrorText(std::string_view bytes) {
    std::string mirror;
    for (char ch : bytes) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (c) {
        case '\r':
            if (console.pending == Return::None) console.pending = Return::SameLine;
            break;
        case '\n': // CR LF and a lone LF alike
            mirror += '\n';
            console.pending = Return::None;
            mirrorMidLine = 0;
            break;
        case 7: break;
        default: MirrorCharacter(mirror, c); break;
        }
    }
    return mirror;
}

} // namespace

void OpenClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one: everything below it is open.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) close(null);
    }
}

void ResetConsole() {
    console = Console{};
    console.terminal = HostStdoutIsTerminal();
    mirrorMidLine = 0;
}

void ConsoleModeSet() {
    console.pending = Return::NewScreen;
}

void ConsoleEndLine() {
    if (mirrorMidLine == 0) return;
    HostConsoleOutput("\n");
    console.pending = Return::None;
    mirrorMidLine = 0;
}

bool ConsoleMidLine() {
    return mirrorMidLine != 0;
}

std::string_view Cp437ToUtf8(std::uint8_t character) {
    static const Utf8Table table;
    return table.text[character];
}

void ConsoleWrite(std::string_view bytes) {
    for (char ch : bytes) PutOnScreen(static_cast<std::uint8_t>(ch));
    HostConsoleOutput(MirrorText(bytes));
    std::memcpy(console.lastWritten.data(), pc.text.data(), ScreenBytes);
    console.written = true;
}

void ConsoleFlush() {
    HostConsoleFlush();
}

bool FinalScreenNeedsPrinting() {
    if (pc.bios.mode != TextMode || ScreenIsBlank()) return false;
    return !console.written ||
           std::memcmp(console.lastWritten.data(), pc.text.data(), ScreenBytes) != 0;
}

void PrintTextScreen() {
    // ANSI colour numbers of the PC's colours 0-7 (PC: blue is 1, red is 4).
    static constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int lastRow = -1;
    for (int row = 0; row < TextRows; ++row) {
        for (int col = 0; col < TextColumns; ++col) {
            const std::size_t at = (row * TextColumns + col) * 2u;
            if (pc.text[at] != ' ' || (pc.text[at + 1] & 0x70) != 0) lastRow = row;
        }
    }
    std::string out = mirrorMidLine != 0 ? "\n" : "";
    for (int row = 0; row <= lastRow; ++row) {
        int lastCol = -1;
        for (int col = 0; col < TextColumns; ++col) {
            const std::size_t at = (row * TextColumns + col) * 2u;
            if (pc.text[at] != ' ' || (pc.text[at + 1] & 0x70) != 0) lastCol = col;
        }
        int current = -1;
        for (int col = 0; col <= lastCol; ++col) {
            const std::size_t at = (row * TextColumns + col) * 2u;
            const int attribute = pc.text[at + 1];
            if (attribute != current) {
                const int fg = attribute & 7, bright = attribute & 8, bg = (attribute >> 4) & 7;
                out += "\x1b[0;" + std::to_string((bright ? 90 : 30) + Ansi[fg]) + ';' +
                       std::to_string(40 + Ansi[bg]) + ((attribute & 0x80) ? ";5m" : "m");
                current = attribute;
            }
            out += Cp437ToUtf8(pc.text[at]);
        }
        out += "\x1b[0m\n";
    }
    HostConsoleOutput(out);
    HostConsoleFlush();
    mirrorMidLine = 0;
    console.pending = Return::None;
}

} // namespace platform
