// The archive reader measured against plain copies of the same bytes: descrambling the transfer
// block against std::memcpy of it, and extracting a 640 KB entry to the temporary module file
// against a read-and-write copy of its bytes in blocks of the same size. No display needed: the
// reads run under the headless backend, on the real file system; the file benchmarks' rates are
// per wall-clock second, since part of their time is spent waiting in the kernel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "pack/pack.h"
#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "program/archive/archive.h"

namespace {

using pack::Bytes;

constexpr std::uint8_t BenchEntry = archive::FirstSong;
constexpr std::uint32_t BenchEntrySize = 640 * 1024;

// Bytes that are not all alike, so that nothing can take a shortcut through them.
Bytes Varied(std::size_t size, int seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + i / 251);
    return bytes;
}

// A scratch directory holding a disk (an MZ header of one page and an archive whose first song is
// the 640 KB entry); made once, removed at exit.
struct Scratch {
    std::string dir;
    std::string disk;
    std::uint32_t entryOffset = 0; // of the entry's first byte in the disk file
};

Scratch MakeScratch() {
    Scratch s;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/archive_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("archive_bench: scratch directory");
        std::exit(1);
    }
    s.dir = pattern;
    s.disk = s.dir + "/disk";

    const Bytes image = pack::MzStub(1, 0);
    std::vector<Bytes> entries;
    for (int n = 1; n <= archive::EntryCount26; ++n) {
        const std::uint32_t size = archive::RoleOf(n).size;
        entries.push_back(Varied(n == BenchEntry ? BenchEntrySize : size != 0 ? size : 1000, n));
    }
    const Bytes disk = pack::AppendArchive(image, entries);
    std::string why;
    const auto directory = pack::ReadDirectory(disk, why);
    if (!directory) {
        std::fprintf(stderr, "archive_bench: the disk made has no directory: %s\n", why.c_str());
        std::exit(1);
    }
    s.entryOffset = directory->base + directory->entries[BenchEntry - 1].offset;

    std::FILE* file = std::fopen(s.disk.c_str(), "wb");
    if (file == nullptr || std::fwrite(disk.data(), 1, disk.size(), file) != disk.size() ||
        std::fclose(file) != 0) {
        std::perror("archive_bench: the disk file");
        std::exit(1);
    }
    return s;
}

void RemoveScratch();

// Never destroyed, so that the clean-up at exit can still read it.
const Scratch& TheScratch() {
    static const Scratch* scratch = [] {
        const auto* made = new Scratch(MakeScratch());
        std::atexit(RemoveScratch);
        return made;
    }();
    return *scratch;
}

void RemoveScratch() {
    const Scratch& s = TheScratch();
    unlink(s.disk.c_str());
    unlink((s.dir + "/" + archive::TempFileBaseName).c_str());
    unlink((s.dir + "/copy").c_str());
    rmdir(s.dir.c_str());
}

// The scratch directory is the current one while a benchmark runs (the temporary module file is
// made there), and the previous one again after it.
struct InScratch {
    int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    InScratch() {
        if (chdir(TheScratch().dir.c_str()) != 0) std::perror("archive_bench: chdir");
    }
    ~InScratch() {
        if (previous >= 0 && fchdir(previous) != 0) std::perror("archive_bench: chdir back");
        if (previous >= 0) close(previous);
    }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;
};

void DescrambleBlock(benchmark::State& state) {
    archive::WorkBlock work(archive::WorkBufferSize);
    const Bytes bytes = Varied(archive::WorkBufferSize, 1);
    std::memcpy(archive::reader.WorkBuffer, bytes.data(), bytes.size());
    for (auto _ : state) {
        archive::Descramble(static_cast<std::uint16_t>(archive::WorkBufferSize));
        benchmark::DoNotOptimize(archive::reader.WorkBuffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * archive::WorkBufferSize);
}
BENCHMARK(DescrambleBlock);

void MemcpyBlock(benchmark::State& state) {
    const Bytes from = Varied(archive::WorkBufferSize, 1);
    Bytes to(archive::WorkBufferSize);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * archive::WorkBufferSize);
}
BENCHMARK(MemcpyBlock);

// One program, the whole measurement inside it: the directory once, then one extraction an
// iteration (open, seek, create, ten reads, descrambles and writes of a block, close).
void ExtractEntry640K(benchmark::State& state) {
    InScratch here;
    platform::HeadlessConfig config;
    config.ownPath = TheScratch().disk;
    const int status = platform::RunHeadless(config, [&] {
        archive::ReadArchiveDirectory();
        for (auto _ : state) archive::ExtractEntry(BenchEntry);
        platform::Exit(0);
    });
    if (status != 0) state.SkipWithError("the extraction failed");
    state.SetBytesProcessed(state.iterations() * BenchEntrySize);
}
BENCHMARK(ExtractEntry640K)->UseRealTime();

// The same bytes copied from the disk file to a new file with plain POSIX calls in blocks of the
// same size, without descrambling: what the file system alone costs.
void CopyEntry640K(benchmark::State& state) {
    InScratch here;
    std::vector<std::uint8_t> block(archive::WorkBufferSize);
    bool failed = false;
    for (auto _ : state) {
        const int from = open(TheScratch().disk.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = open("copy", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        failed = from < 0 || to < 0 || lseek(from, TheScratch().entryOffset, SEEK_SET) < 0;
        for (std::uint32_t done = 0; !failed && done < BenchEntrySize;) {
            const auto chunk =
                std::min<std::uint32_t>(BenchEntrySize - done, archive::WorkBufferSize);
            failed = read(from, block.data(), chunk) != static_cast<ssize_t>(chunk) ||
                     write(to, block.data(), chunk) != static_cast<ssize_t>(chunk);
            done += chunk;
        }
        if (to >= 0) close(to);
        if (from >= 0) close(from);
        if (failed) break;
    }
    if (failed) state.SkipWithError("the copy failed");
    state.SetBytesProcessed(state.iterations() * BenchEntrySize);
}
BENCHMARK(CopyEntry640K)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
