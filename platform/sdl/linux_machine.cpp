// The machine checks answered by a Linux host: memory and disk figures are read from the system
// at the moment of asking; the rest is what a modern PC under DOS 7 would answer.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/model/host.h"

namespace platform {
namespace {

constexpr std::int64_t EmsPageBytes = 16384;
constexpr std::int64_t MostEmsPages = 65535;
constexpr std::int64_t MostHeapBytes = 0x7FFFFFFF;

// MemAvailable from /proc/meminfo in bytes; 0 when it cannot be read.
std::int64_t AvailableMemory() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return 0;
    std::int64_t bytes = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) {
            bytes = std::max<std::int64_t>(0, kib) * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

std::int64_t FreeDiskSpace() {
    struct statvfs disk {};
    if (statvfs(".", &disk) != 0) return 0;
    // 64-bit: today's disks overflow the 32-bit figure the original runtime kept.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(disk.f_bavail) * static_cast<std::uint64_t>(disk.f_frsize);
    return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
}

} // namespace

MachineAnswers HostMachine() {
    MachineAnswers answers;
    // Linux is not Windows: the first query answers 0, the second leaves AX as it was.
    answers.windowsEnhancedAl = 0;
    answers.windowsSecondAx = 0x4B20;
    answers.processorClass = 4;
    answers.dosMajor = 7;
    answers.emsName = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
    const std::int64_t memory = AvailableMemory();
    answers.emsFreePages =
        static_cast<std::uint16_t>(std::min(memory / EmsPageBytes, MostEmsPages));
    answers.heapFree = static_cast<std::int32_t>(std::min(memory, MostHeapBytes));
    answers.heapLargestBlock = answers.heapFree;
    answers.diskFree = FreeDiskSpace();
    // A VGA and a pointer exist exactly when the window is open (X11 and Wayland always have a
    // pointer).
    const bool window = HostShowsGraphics();
    answers.refreshControlAl = window ? 0x12 : 0;
    answers.mousePresent = window;
    // The tick count starts at 0 with the run and never wraps at midnight.
    answers.startTick = 0;
    answers.ticksPerDay = 0;
    return answers;
}

} // namespace platform
