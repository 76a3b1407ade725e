// What the drawing of the graphics screens costs, on the headless backend so that no display
// path is counted: one line of the end scroller, one step of a fade, and the status drawing of
// one menu pass while a song plays on the stand-in disk. The drawing routines are called
// directly: a headless wait would also mix the audio due for its virtual time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/headless/headless.h"
#include "platform/pc.h"
#include "platform/sound.h"
#include "program/archive/archive.h"
#include "program/main/state.h"
#include "program/screen/end.h"
#include "program/screen/menu.h"
#include "program/screen/vga.h"
#include "program/sound/device.h"
#include "program/sound/playback.h"
#include "program/sound/system.h"
#include "program/textui/textui.h"
#include "tests/harness.h"

namespace {

// Varied pixels and colours, so that nothing can take a shortcut through them.
void FillScreen() {
    for (std::size_t i = 0; i < platform::FrameSize; ++i)
        platform::pc.video[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
}

void FillPalette() {
    screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);
    for (std::size_t i = 0; i < screen::PaletteSize; ++i)
        screen::vga.Palette[i] = static_cast<std::uint8_t>((i * 13 + i / 7) % 64);
}

template <typename Body>
void Headless(benchmark::State& state, Body body, const std::string& disk = {}) {
    program::ResetState();
    platform::HeadlessConfig config;
    config.ownPath = disk;
    // A pass with its wait moves the virtual clock 2 ms; many passes outrun the usual limit.
    config.timeLimitNs = 24 * 3600'000 * platform::Ms;
    const int status = platform::RunHeadless(config, [&] {
        body();
        platform::Exit(0);
    });
    if (status != 0) state.SkipWithError("the headless run failed");
}

void ScrollUpOneLine(benchmark::State& state) {
    Headless(state, [&] {
        platform::SetMode(platform::GraphicsMode);
        FillScreen();
        for (auto _ : state) {
            screen::ScrollUpOneLine();
            benchmark::DoNotOptimize(platform::pc.video.data());
            benchmark::ClobberMemory();
        }
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(platform::FrameSize));
}
BENCHMARK(ScrollUpOneLine);

// A whole fade from black (no delay, no song), reported per step.
void FadeInPerStep(benchmark::State& state) {
    Headless(state, [&] {
        platform::SetMode(platform::GraphicsMode);
        FillPalette();
        for (auto _ : state) {
            screen::FadeIn(0, false);
            benchmark::ClobberMemory();
        }
    });
    state.counters["per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * screen::FadeLevels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FadeInPerStep);

// One step on its own: the 256 register writes of one level, as a fade computes them.
void FadeStep(benchmark::State& state) {
    Headless(state, [&] {
        platform::SetMode(platform::GraphicsMode);
        FillPalette();
        int level = 0;
        for (auto _ : state) {
            for (int i = 0; i < 256; ++i) {
                const std::uint8_t* c = screen::vga.Palette.get() + i * 3;
                screen::SetDacColor(static_cast<std::uint8_t>(i),
                                    static_cast<std::uint8_t>(c[0] * level / 63),
                                    static_cast<std::uint8_t>(c[1] * level / 63),
                                    static_cast<std::uint8_t>(c[2] * level / 63));
            }
            benchmark::ClobberMemory();
            level = (level + 1) % screen::FadeLevels;
        }
    });
}
BENCHMARK(FadeStep);

// The temporary module file is made in the current directory: a scratch one for the run.
struct InScratch {
    std::string dir;
    int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    InScratch() {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/screen_bench.XXXXXX";
        if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
            std::perror("screen_bench: scratch directory");
            std::exit(1);
        }
    }
    ~InScratch() {
        if (previous >= 0 && fchdir(previous) != 0) std::perror("screen_bench: chdir back");
        if (previous >= 0) close(previous);
        unlink((dir + "/" + archive::TempFileBaseName).c_str());
        rmdir(dir.c_str());
    }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;
};

// The menu as the main sequence leaves it before its loop, in keyboard mode, with song `song`
// playing.
void PrepareMenu(std::uint8_t song) {
    archive::ReadArchiveDirectory();
    sound::InitSoundDevice();
    platform::SetMode(platform::GraphicsMode);
    screen::vga.Palette = std::make_unique<std::uint8_t[]>(screen::PaletteSize);
    screen::ShowPicture(archive::MenuPicture);
    archive::LoadSongStrips();
    screen::BuildHighlightMap();
    screen::menu.MenuCursor = static_cast<std::uint8_t>(song - 1);
    screen::HighlightItem(screen::menu.MenuCursor);
    screen::menu.CurrentSong = song;
    archive::ExtractEntry(static_cast<std::uint8_t>(archive::FirstSong + song - 1));
    screen::DrawSongStrip(song);
    sound::StartSong(archive::reader.TempFileName);
    sound::ApplySongVolume();
}

// What a menu pass does besides its input check and its 2 ms wait: the player's status and
// the progress bar and meters drawn from it. The clock stands still, so the status is that of
// the song's first moment; the drawing costs the same whatever the levels.
void MenuPassStatus(benchmark::State& state) {
    InScratch here;
    const auto song = static_cast<std::uint8_t>(state.range(0));
    Headless(
        state,
        [&] {
            PrepareMenu(song);
            if (!sound::playback.SongPlaying) {
                state.SkipWithError("no song plays");
                return;
            }
            for (auto _ : state) {
                screen::DrawPlayStatus();
                benchmark::ClobberMemory();
            }
            sound::StopSong();
        },
        KELVADRA_DISK);
}
BENCHMARK(MenuPassStatus)->Arg(2)->Arg(4);

// The status query alone, for the share of the drawing in a pass.
void QueryPlayerStatus(benchmark::State& state) {
    InScratch here;
    Headless(
        state,
        [&] {
            PrepareMenu(2);
            for (auto _ : state) benchmark::DoNotOptimize(sound::QueryPlayerStatus());
            sound::StopSong();
        },
        KELVADRA_DISK);
}
BENCHMARK(QueryPlayerStatus);

// A whole pass with its wait, which on this backend takes no time but mixes the 2 ms of audio
// due for it: the drawing plus the mix a real pass pays for, without any display.
void MenuPassWithMix(benchmark::State& state) {
    InScratch here;
    Headless(
        state,
        [&] {
            PrepareMenu(2);
            for (auto _ : state) {
                if (textui::KeyWaiting()) state.SkipWithError("a key came in");
                screen::DrawPlayStatus();
                textui::DelayMs(2);
                benchmark::ClobberMemory();
            }
            sound::StopSong();
        },
        KELVADRA_DISK);
}
BENCHMARK(MenuPassWithMix);

} // namespace

BENCHMARK_MAIN();
