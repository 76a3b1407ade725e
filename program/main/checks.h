// The machine checks at start-up, run in a fixed order while "Preparing... " is on the screen.
#pragma once

#include <cstdint>

namespace program {

constexpr std::int32_t MinConventionalMemory = 245000;
constexpr std::int32_t MinTotalMemory = 800000;
constexpr std::int32_t MinDiskFree = 650000;
constexpr std::int32_t MaxDiskTestTicks = 20;
constexpr std::uint32_t DiskTestBlockSize = 64768;
constexpr std::int32_t EmsPageSize = 16384;

void CheckWindows();
std::uint16_t CpuClass();
bool VgaPresent();
std::uint8_t DosMajorVersion();
bool EmsDriverPresent();
bool CheckMemory();
bool CheckDisk();

// All of them in order, each failure through Fail with its code.
void RunMachineChecks();

} // namespace program
