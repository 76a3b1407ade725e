// What the process answers the PC model: the terminal, the environment, the wall clock, its own
// path.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/model/host.h"

namespace platform {

void HostConsoleOutput(std::string_view text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Written at once, as the PC's screen showed it: "Preparing... " stands while checks run.
    std::fflush(stdout);
}

void HostConsoleFlush() {
    std::fflush(stdout);
}

bool HostStdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

std::string HostEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void HostOutputLevelSet(std::uint8_t) {}

void HostDiagnostic(std::string_view line) {
    std::fprintf(stderr, "kelvadra: %.*s\n", static_cast<int>(line.size()), line.data());
}

std::int64_t HostWallClock() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string HostOwnPath() {
    return "/proc/self/exe";
}

int HostFileFault(FileStep) {
    return 0;
}

} // namespace platform
