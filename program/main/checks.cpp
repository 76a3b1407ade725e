/*
 * Tests the machine before the archive is read and ends the program at the first shortfall.
 * RunMachineChecks sets the order: each test returns or leaves through Fail, which does not come
 * back, so the first failing test decides the exit code. The memory and disk tests raise their own
 * codes for particular causes and return false just for the overall limit, which the caller turns
 * into a code.
 */
#include "program/main/checks.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/pc.h"
#include "program/main/fail.h"

namespace program {

void CheckWindows() {
    // Only the low byte counts here: 0x3000 would pass and 0x3001 would end the run. The second
    // answer is judged by its whole value.
    if ((platform::MultiplexInterrupt(0x1600) & 0xFF) != 0) Fail(failure::InWindows);
    if (platform::MultiplexInterrupt(0x4B20) == 0) Fail(failure::WindowsFaked);
}

std::uint16_t CpuClass() {
    return platform::ProcessorClass();
}

bool VgaPresent() {
    return platform::VideoRefreshControl() == 0x12;
}

std::uint8_t DosMajorVersion() {
    return platform::DosMajorVersion();
}

bool EmsDriverPresent() {
    static constexpr char Name[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
    const std::array<char, 8> found = platform::EmsDeviceName();
    return std::equal(found.begin(), found.end(), Name);
}

bool CheckMemory() {
    if (!EmsDriverPresent()) Fail(failure::NoEmsManager);
    const std::int64_t freePages = platform::EmsFreePages();
    const std::int32_t heap = platform::HeapFree();
    // With exactly 245000 bytes of heap, 33 free pages make 785672 in all and fall short, while 34
    // make 802056 and pass.
    if (heap < MinConventionalMemory) Fail(failure::ConventionalMemory);
    // Wider than the limits: a host's memory overflows 32 bits.
    return heap + freePages * EmsPageSize > MinTotalMemory;
}

bool CheckDisk() {
    const std::uint32_t t0 = platform::TimerTicks();
    // Never touch a file of the user's: the test file is always a new one.
    std::string name;
    platform::FileHandle file = platform::CreateNew("foo.tmp", name);
    if (platform::IoResult() != 0) Fail(failure::CreateFailed);
    auto block = std::make_unique<std::uint8_t[]>(DiskTestBlockSize);
    platform::Write(file, block.get(), DiskTestBlockSize);
    if (platform::IoResult() != 0) Fail(failure::WriteFailed);
    platform::Close(file);
    file = platform::OpenRead(name);
    if (platform::IoResult() != 0) Fail(failure::OpenFailed);
    platform::Read(file, block.get(), DiskTestBlockSize);
    if (platform::IoResult() != 0) Fail(failure::ReadFailed);
    block.reset();
    platform::Close(file);
    platform::Erase(name);
    if (platform::IoResult() != 0) Fail(failure::DeleteFailed);
    const std::uint32_t t1 = platform::TimerTicks();
    // The unsigned difference holds when the 32-bit count wraps: t0 = 0xFFFFFFFA and t1 = 4 give
    // 10. A result of 20 still passes, 21 does not.
    if (static_cast<std::int32_t>(t1 - t0) > MaxDiskTestTicks) Fail(failure::SlowDisk);
    // Read after the erase, so that the test file's own 64768 bytes do not count as used.
    return platform::DiskFree() >= MinDiskFree;
}

void RunMachineChecks() {
    CheckWindows();
    if (CpuClass() < 3) Fail(failure::OldCpu);
    if (!VgaPresent()) Fail(failure::NoVga);
    if (DosMajorVersion() < 5) Fail(failure::OldDos);
    if (!CheckMemory()) Fail(failure::TotalMemory);
    if (!CheckDisk()) Fail(failure::DiskSpace);
}

} // namespace program
