#include "main/fail.h"

#include "main/checks.h"
#include "main/messages.h"
#include "platform/pc.h"
#include "screen/vga.h"
#include "sound/playback.h"

namespace program {

namespace {

// The screen keeps the program's own texts; whoever reads stderr also learns the cause in the
// system's terms: which file and why, what became of the display or the audio output.
void ExplainCause(std::uint8_t code) {
    switch (code) {
    case 1:
    case 12: platform::ExplainFailure(platform::Cause::Display); break;
    case 3: platform::ExplainFailure(platform::Cause::DiskSpace); break;
    case 9: platform::ExplainFailure(platform::Cause::Audio); break;
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20: platform::ExplainFailure(platform::Cause::LastFileStep); break;
    default: break;
    }
}

} // namespace

std::string FormatKB(std::int32_t bytes) {
    return std::to_string(bytes / 1024 + 1) + "kB";
}

std::string ErrorMessage(std::uint8_t code) {
    switch (code) {
    case 1: return "VGA would taste good... now there is a reason more to buy one.";
    case 2: return "We wish you have a mouse. Please load a mouse driver, or use /KB parameter.";
    case 3: return "We really need " + FormatKB(MinDiskFree) + " free space on this default drive.";
    case 4: return "Now we are dealing with too slow disk. Try to change to a faster drive.";
    case 5: return "CPU 386 or higher is required. You have read the docs, haven't you?";
    case 6:
        return "How about installing EMM manager? Total memory of " + FormatKB(MinTotalMemory) +
               " is needed.";
    case 7:
        return "Conventional memory of " + FormatKB(MinConventionalMemory - platform::HeapFree()) +
               " more is required. Try to uninstall some TSRs.";
    case 8:
        return "You have an EMM manager but total memory still remains under " +
               FormatKB(MinTotalMemory) + ".";
    case 9:
        return "Since this is a _music_ disk, a sound card would be very necessary.\r\n"
               "Try to set BLASTER (or corresponding) variable, or run with /MC parameter.";
    case 10: return "Alright, Sir! Mission aborted.";
    case 11: return "Also MS-DOS 5.0 (or more expensive) is required. Are we asking just too much?";
    case 12: return "Somehow I thought you have a VGA... failed to change to MCGA mode, anyway.";
    case 14: return "Selected sound device not found.";
    case 15: return "Ouch! Error while reading a file.";
    case 16: return "Ouch! Error opening a file... you know this should never happen.";
    case 17: return "Error in overlay. Try to unpack the file again from the original archive.";
    case 18:
        return "Error creating a file. However, this music disk should be able to do operations\r\n"
               "like this. Try to turn off the copy protection of the disk.";
    case 19: return "Error writing out a file. You are probably running out of disk space.";
    case 20:
        return "Error deleting a temporary file. This is very strange because just few seconds\r\n"
               "ago we successfully wrote it. Dealing with negligently configured network dir?";
    case 21: return "It is best to run this music disk in native DOS mode, not Windows!";
    case 22:
        return "This music disk will not run under Windows, even though it is trying to fake us!";
    default: return ""; // 13 and codes outside the table have no message
    }
}

[[noreturn]] void Fail(std::uint8_t code) {
    ExplainCause(code);
    sound::ShutDownSound();
    platform::ConsoleWrite("\r[" + std::to_string(code) + "] ");
    platform::ConsoleFlush();
    platform::ConsoleWrite(ErrorMessage(code) + "\r\n");
    platform::Exit(code);
}

[[noreturn]] void FailInGraphics(std::uint8_t code) {
    screen::SetVideoMode(platform::TextMode);
    Fail(code);
}

} // namespace program
