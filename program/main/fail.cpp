/*
 * Ends the program for a numbered failure. Fail passes the code to ExplainCause for the system's
 * side of the story, shuts the sound down, writes the number and the text from ErrorMessage, and
 * exits with the code as status. FailInGraphics does the same after a return to text mode. Neither
 * returns, so callers need no code for the case after a failure.
 */
#include "program/main/fail.h"

#include "platform/pc.h"
#include "program/main/checks.h"
#include "program/main/messages.h"
#include "program/sound/playback.h"

namespace program {

namespace {

// The screen keeps the program's own texts; whoever reads stderr also learns the cause in the
// system's terms: which file and why, what became of the display or the audio output.
void ExplainCause(std::uint8_t code) {
    // The six file codes share one cause, the last file step, so Fail has to be called before
    // another file operation takes its place. SlowDisk is not among them: CheckDisk raises it
    // after its file steps have succeeded. Codes without a system cause add nothing.
    switch (code) {
    case failure::NoVga:
    case failure::NoGraphicsMode: platform::ExplainFailure(platform::Cause::Display); break;
    case failure::DiskSpace: platform::ExplainFailure(platform::Cause::DiskSpace); break;
    case failure::NoSoundCard: platform::ExplainFailure(platform::Cause::Audio); break;
    case failure::ReadFailed:
    case failure::OpenFailed:
    case failure::ArchiveDamaged:
    case failure::CreateFailed:
    case failure::WriteFailed:
    case failure::DeleteFailed: platform::ExplainFailure(platform::Cause::LastFileStep); break;
    default: break;
    }
}

} // namespace

std::string FormatKB(std::int32_t bytes) {
    // The division drops the remainder and the added 1 makes up for it, so the figure shown is
    // never below the need: 650000 / 1024 is 634, shown as 635kB. An exact multiple goes up by one
    // too, 1024 bytes giving 2kB.
    return std::to_string(bytes / 1024 + 1) + "kB";
}

std::string ErrorMessage(std::uint8_t code) {
    switch (code) {
    case failure::NoVga: return "VGA would taste good... now there is a reason more to buy one.";
    case failure::NoMouse:
        return "We wish you have a mouse. Please load a mouse driver, or use /KB parameter.";
    case failure::DiskSpace:
        return "We really need " + FormatKB(MinDiskFree) + " free space on this default drive.";
    case failure::SlowDisk:
        return "Now we are dealing with too slow disk. Try to change to a faster drive.";
    case failure::OldCpu:
        return "CPU 386 or higher is required. You have read the docs, haven't you?";
    case failure::NoEmsManager:
        return "How about installing EMM manager? Total memory of " + FormatKB(MinTotalMemory) +
               " is needed.";
    case failure::ConventionalMemory:
        // The shortfall, not the limit: with 200000 bytes free, 45000 are lacking, shown as 44kB.
        // It makes sense only while the heap is below the limit, which is when CheckMemory raises
        // this code.
        return "Conventional memory of " + FormatKB(MinConventionalMemory - platform::HeapFree()) +
               " more is required. Try to uninstall some TSRs.";
    case failure::TotalMemory:
        return "You have an EMM manager but total memory still remains under " +
               FormatKB(MinTotalMemory) + ".";
    case failure::NoSoundCard:
        return "Since this is a _music_ disk, a sound card would be very necessary.\r\n"
               "Try to set BLASTER (or corresponding) variable, or run with /MC parameter.";
    case failure::Aborted: return "Alright, Sir! Mission aborted.";
    case failure::OldDos:
        return "Also MS-DOS 5.0 (or more expensive) is required. Are we asking just too much?";
    case failure::NoGraphicsMode:
        return "Somehow I thought you have a VGA... failed to change to MCGA mode, anyway.";
    case failure::SoundDeviceNotFound: return "Selected sound device not found.";
    case failure::ReadFailed: return "Ouch! Error while reading a file.";
    case failure::OpenFailed:
        return "Ouch! Error opening a file... you know this should never happen.";
    case failure::ArchiveDamaged:
        return "Error in overlay. Try to unpack the file again from the original archive.";
    case failure::CreateFailed:
        return "Error creating a file. However, this music disk should be able to do operations\r\n"
               "like this. Try to turn off the copy protection of the disk.";
    case failure::WriteFailed:
        return "Error writing out a file. You are probably running out of disk space.";
    case failure::DeleteFailed:
        return "Error deleting a temporary file. This is very strange because just few seconds\r\n"
               "ago we successfully wrote it. Dealing with negligently configured network dir?";
    case failure::InWindows:
        return "It is best to run this music disk in native DOS mode, not Windows!";
    case failure::WindowsFaked:
        return "This music disk will not run under Windows, even though it is trying to fake us!";
    default: return ""; // 13 and codes outside the table have no message
    }
}

[[noreturn]] void Fail(std::uint8_t code) {
    ExplainCause(code);
    sound::ShutDownSound();
    // The carriage return puts the number over the start of the "Preparing... " line, which has no
    // line end of its own. Code 10 gives "[10] Alright, Sir! Mission aborted."
    platform::ConsoleWrite("\r[" + std::to_string(code) + "] ");
    // Flushed here so that the number is already out before the message is built.
    platform::ConsoleFlush();
    platform::ConsoleWrite(ErrorMessage(code) + "\r\n");
    platform::Exit(code);
}

[[noreturn]] void FailInGraphics(std::uint8_t code) {
    // The mode has to change first, since Fail writes its message as console text and then exits.
    platform::SetMode(platform::TextMode);
    Fail(code);
}

} // namespace program
