/*
 * Presses F12 in scripted headless runs and judges what comes of it: the PNG file, its name, the
 * diagnostic line and the directory it went to. A test puts environment, wall clock, script and
 * file faults into a HeadlessConfig, lets a body wait in virtual time on the platform, and looks
 * at the scratch directory, Diagnostics() and CapturedScreens() once the run has ended. Pictures
 * are read back through libpng and compared with the captured screen put through the platform's
 * own Scaler. The directory tests press no key; they ask ScreenshotDirectory() directly under
 * different environments and user-dirs.dirs files.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/headless/headless.h"
#include "platform/model/internal.h"
#include "platform/output/scale.h"
#include "tests/harness.h"
#include "tests/on_platform.h"

using namespace platform;
using testing_support::Bytes;
using testing_support::FilesIn;
using testing_support::OnPlatform;
using testing_support::ReadBytes;
using testing_support::ScratchDirectory;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t ChristmasMorning = 1798194612; // 2026-12-25 10:30:12 UTC

// The names' local time is UTC for the test's span, whatever the machine's zone.
struct UtcZone {
    // An unset TZ and an empty one are different settings, so whether it was set is kept apart
    // from its value. Both members are initialised before the constructor's body overwrites the
    // variable.
    bool had = std::getenv("TZ") != nullptr;
    std::string previous = had ? std::getenv("TZ") : "";
    UtcZone() {
        setenv("TZ", "UTC0", 1);
        // setenv changes only the environment; the C library's conversions are sure to follow it
        // only after tzset.
        tzset();
    }
    ~UtcZone() {
        if (had)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// A PNG read back as 0xAARRGGBB pixels, and whether it was 8-bit RGB; empty when it is no PNG.
struct ReadBack {
    Picture picture;
    // Tells the format stored in the file, not that of the pixels above, which are converted to 32
    // bits in any case. A file with an alpha channel gives false.
    bool rgb = false;
};
// Works in libpng's two steps: the begin call reads the header and fills in size and format, the
// finish call decodes into a buffer the caller has sized from them.
ReadBack ReadPng(const fs::path& path) {
    png_image image{};
    // libpng refuses the structure unless the version is set before the begin call.
    image.version = PNG_IMAGE_VERSION;
    ReadBack back;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return back;
    // Has to be read here, since the next line replaces the file's format with the one wanted for
    // the output.
    back.rgb = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB words on a little-endian machine
    // The cast makes the product a size_t; width and height alone would be multiplied in 32 bits.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    // A row stride of 0 means tightly packed rows. No background colour is needed because the
    // output format keeps alpha, which is 0xFF for a file without it.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        // rgb may already be true here while the picture is still empty, so a caller must check
        // the size as well.
        return back;
    }
    back.picture = {static_cast<int>(image.width), static_cast<int>(image.height),
                    std::move(pixels)};
    return back;
}

// The screen scaled as the window scales it onto a 1280x960 monitor area.
Picture SharplyScaled(const Picture& screen) {
    // Prepared afresh for the size of the picture passed in, so that a graphics screen and a text
    // screen can both go through here.
    Scaler scaler;
    PrepareScaler(scaler, screen.width, screen.height,
                  CoveringFactor(screen.width, screen.height, 1280, 960), 1280, 960);
    Picture out{1280, 960, std::vector<std::uint32_t>(1280 * 960)};
    ScaleInto(scaler, screen.pixels.data(), {0, 0, 1280, 960}, out.pixels.data(), 1280);
    return out;
}

// at() stops an index beyond the buffer, but an x past the width would quietly land in the next
// row, so x must stay below p.width.
std::uint32_t At(const Picture& p, int x, int y) {
    return p.pixels.at(static_cast<std::size_t>(y) * p.width + x);
}

// Whether the name has the dated form, # standing for a digit.
bool DatedName(const std::string& name) {
    // Checks the shape and not the date: kelvadra-9999-99-99-999999.png would pass. That suits a
    // test that leaves the wall clock unset.
    const std::string form = "kelvadra-####-##-##-######.png";
    // Equal lengths make name[i] valid for each index of the form.
    if (name.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == '#' ? std::isdigit(static_cast<unsigned char>(name[i])) == 0
                           : name[i] != form[i])
            return false;
    return true;
}

// Waits out the script, then checks that nothing of F12 reached the program's keyboard.
void WaitAndCheckKeyboard(std::int64_t until) {
    // The time given must lie beyond the script's last key event, or the checks would pass before
    // F12 had arrived.
    HostWaitUntil(until);
    EXPECT_FALSE(KeystrokeWaiting());
    // A program with a keyboard handler of its own reads scan codes from port 60h, past the
    // keystroke queue, so both have to be untouched.
    EXPECT_EQ(pc.port60, 0);
}

// Judges the file in three ways: against the captured screen put through the scaler, against
// colours worked out by hand, and against the same screen without its pointer. The hand-made
// colours are needed because a mistake in the scaler would be the same on both sides of the first
// comparison.
TEST(ScreenshotKey, SavesTheScreenSharplyAt1280x960WithThePointer) {
    struct Case {
        const char* name;
        std::function<void()> draw;
        // What the shot shows of the screen, told without the scaler.
        std::function<void(const Picture& shot)> check;
    };
    const Case cases[] = {
        {"graphics",
         [] {
             // The formula below numbers the quadrants 1 to 4: pixel (200,50) gets 1 + 1 + 0 = 2,
             // (50,150) gets 1 + 0 + 2 = 3 and (200,150) gets 4. These are the palette entries
             // written after it.
             SetMode(GraphicsMode);
             // Four quadrants: the frame's 200 rows must fill the 4:3 height, not 4x as many.
             for (int y = 0; y < FrameHeight; ++y)
                 for (int x = 0; x < FrameWidth; ++x)
                     pc.video[static_cast<std::size_t>(y * FrameWidth + x)] =
                         static_cast<std::uint8_t>(1 + (x >= 160) + 2 * (y >= 100));
             // A VGA palette component has six bits, so 63 is full intensity and must come out as
             // 0xFF.
             WriteDac(1, 63, 0, 0);
             WriteDac(2, 0, 63, 0);
             WriteDac(3, 0, 0, 63);
             WriteDac(4, 63, 63, 0);
         },
         [](const Picture& shot) {
             // These are the quadrants' centres. A frame pixel is 1280 / 320 = 4 wide and 960 /
             // 200 = 4.8 high in the shot, so (320,240) shows frame pixel (80,50).
             EXPECT_EQ(At(shot, 320, 240), 0xFFFF0000u);
             EXPECT_EQ(At(shot, 960, 240), 0xFF00FF00u);
             EXPECT_EQ(At(shot, 320, 720), 0xFF0000FFu);
             EXPECT_EQ(At(shot, 960, 720), 0xFFFFFF00u);
             // The quadrants meet at the middle, give or take the one blended pixel of an edge.
             EXPECT_EQ(At(shot, 638, 700), 0xFF0000FFu);
             EXPECT_EQ(At(shot, 641, 700), 0xFFFFFF00u);
             // Frame row 100 begins at 100 * 4.8 = 480, so 478 still lies in row 99 and 481
             // already in row 100.
             EXPECT_EQ(At(shot, 1000, 478), 0xFF00FF00u);
             EXPECT_EQ(At(shot, 1000, 481), 0xFFFFFF00u);
         }},
        {"text", [] { ConsoleWrite("kelvadra\r\nshot"); },
         [](const Picture& shot) {
             // Below the text the screen is blank: black, but for the pointer further down.
             EXPECT_EQ(At(shot, 1200, 900), 0xFF000000u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        HeadlessConfig config;
        config.environment = {{"KELVADRA_CAPTURE_DIR", dir.path.string()}};
        config.script = PressKey(100 * Ms, hid::F12);
        // The mouse moves before the key goes down, so the pointer has reached its place when the
        // shot is taken.
        config.script.insert(config.script.begin(), MoveMouse(50 * Ms, 200, 150));
        // Has the same time as the key press, so the captured screen and the saved one show the
        // same moment.
        config.script.push_back(CaptureScreen(100 * Ms));
        OnPlatform(
            [&] {
                c.draw();
                // The show call must come after the reset, for the shot needs a visible pointer;
                // the count of differing pixels near it proves this at the end.
                MouseReset();
                MouseShow();
                WaitAndCheckKeyboard(300 * Ms);
            },
            config);
        const auto files = FilesIn(dir.path);
        // An ASSERT, because files[0] is used from here on.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(DatedName(files[0])) << files[0];
        EXPECT_EQ(Diagnostics(), std::vector<std::string>{"screenshot saved to " +
                                                          (dir.path / files[0]).string()});
        const ReadBack back = ReadPng(dir.path / files[0]);
        EXPECT_TRUE(back.rgb);
        ASSERT_EQ(back.picture.width, 1280);
        ASSERT_EQ(back.picture.height, 960);
        ASSERT_EQ(CapturedScreens().size(), 1u);
        const Picture& screen = CapturedScreens()[0];
        EXPECT_TRUE(back.picture.pixels == SharplyScaled(screen).pixels);
        c.check(back.picture);
        // The pointer is where it was, frame pixel (200,150) at (800,720) of the shot, and
        // nowhere else: the same screen without it differs only there.
        pc.mouse.showCount = -1;
        Picture hidden;
        // pc still holds the state the run ended with. The blink phase is that of the shot's time,
        // 100 ms, since another phase could make blinking parts of the screen count as
        // differences.
        RenderScreen(pc, BlinkPhaseAt(100 * Ms), hidden);
        const Picture without = SharplyScaled(hidden);
        int near = 0, away = 0;
        for (int y = 0; y < 960; ++y)
            for (int x = 0; x < 1280; ++x) {
                if (At(without, x, y) == At(back.picture, x, y)) continue;
                // The conditional picks the counter to raise. The box from (790,680) to (879,809)
                // surrounds the pointer's place with some room, for scaling also blends pixels at
                // its edge.
                ++(x >= 790 && x < 880 && y >= 680 && y < 810 ? near : away);
            }
        EXPECT_GT(near, 0);
        EXPECT_EQ(away, 0);
    }
}

// The presses at 100, 400 and 700 ms fall in second 12, the one at 1200 ms in second 13. With the
// suffix -2 already taken, the names become 12, 12-3, 12-4 and 13.
TEST(ScreenshotKey, NamesByDateAndTimeAndNeverReplacesAFile) {
    UtcZone utc;
    ScratchDirectory dir;
    const fs::path theirs = dir.path / "kelvadra-2026-12-25-103012-2.png";
    // The content is compared again at the end, since a replaced file would still be there under
    // its name.
    WriteBytes(theirs, {'m', 'i', 'n', 'e'});
    HeadlessConfig config; // no environment: the current directory
    config.wallClockStart = ChristmasMorning;
    for (const std::int64_t at : {100, 400, 700, 1200}) {
        const auto press = PressKey(at * Ms, hid::F12);
        config.script.insert(config.script.end(), press.begin(), press.end());
    }
    OnPlatform([] { WaitAndCheckKeyboard(1500 * Ms); }, config);
    const std::string stamp = "kelvadra-2026-12-25-1030";
    // The expected list is in character order, where '-' comes before '.', so 12-2.png stands
    // ahead of 12.png. The diagnostics below follow the order of the presses instead.
    EXPECT_EQ(FilesIn(dir.path),
              (std::vector<std::string>{stamp + "12-2.png", stamp + "12-3.png", stamp + "12-4.png",
                                        stamp + "12.png", stamp + "13.png"}));
    EXPECT_EQ(ReadBytes(theirs), (Bytes{'m', 'i', 'n', 'e'}));
    // The message has to give the full path although the directory was chosen by default.
    const std::string saved = "screenshot saved to " + fs::current_path().string() + "/" + stamp;
    EXPECT_EQ(Diagnostics(), (std::vector<std::string>{saved + "12.png", saved + "12-3.png",
                                                       saved + "12-4.png", saved + "13.png"}));
}

TEST(ScreenshotKey, AFailureIsSaidAndLeavesNoFileAndTheRunGoesOn) {
    struct Case {
        const char* name;
        const char* subfolder; // where KELVADRA_CAPTURE_DIR points in the scratch directory
        // A fault names the file step, which occurrence of it fails and the errno it gives. With 1
        // the first shot is hit and the second is not.
        std::vector<FileFault> faults;
        const char* reason;
        // False for the missing directory, whose cause lasts: nothing creates it between the two
        // shots.
        bool secondSaved; // a second shot, once the first failed
    };
    const Case cases[] = {
        {"no such directory", "gone", {}, "No such file or directory", false},
        {"disk full", ".", {{FileStep::Write, 1, ENOSPC}}, "No space left on device", true},
        {"close fails", ".", {{FileStep::Close, 1, EIO}}, "Input/output error", true},
    };
    const UtcZone utc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        const fs::path folder = fs::path(dir.path) / c.subfolder;
        HeadlessConfig config;
        config.environment = {{"KELVADRA_CAPTURE_DIR", folder.string()}};
        config.wallClockStart = ChristmasMorning;
        config.faults = c.faults;
        config.script = PressKey(100 * Ms, hid::F12);
        // Still in second 12 of the wall clock. Had the failed shot left a file, this one would be
        // named with -2.
        const auto again = PressKey(500 * Ms, hid::F12);
        config.script.insert(config.script.end(), again.begin(), again.end());
        // The code 3 comes back only if the program got past both shots to its own Exit.
        EXPECT_EQ(RunHeadless(config,
                              [] {
                                  WaitAndCheckKeyboard(800 * Ms);
                                  Exit(3);
                              }),
                  3);
        const std::string file = (folder / "kelvadra-2026-12-25-103012.png").string();
        ASSERT_EQ(Diagnostics().size(), 2u);
        EXPECT_EQ(Diagnostics()[0], "screenshot not saved: " + file + ": " + c.reason);
        // The failed shot left nothing behind: the second takes the very same name.
        EXPECT_EQ(Diagnostics()[1],
                  c.secondSaved ? "screenshot saved to " + file : Diagnostics()[0]);
        if (c.secondSaved)
            EXPECT_EQ(FilesIn(dir.path),
                      std::vector<std::string>{"kelvadra-2026-12-25-103012.png"});
        else
            EXPECT_TRUE(FilesIn(dir.path).empty());
    }
}

TEST(ScreenshotKey, GoesToTheCaptureDirectoryElseThePicturesDirectoryElseTheCurrentOne) {
    ScratchDirectory dir;
    const fs::path home = dir.path / "home";
    // A space and quotes in the name show whether the escapes in user-dirs.dirs are undone.
    const fs::path quoted = home / "My \"Shots\"";
    const fs::path elsewhere = dir.path / "elsewhere";
    for (const fs::path& d : {home / "Pictures", quoted, elsewhere, home / ".config"})
        fs::create_directories(d);
    // Puts a comment and another directory's setting ahead of the given lines, so the reader must
    // pass over both to find the pictures directory.
    const auto userDirs = [&](const fs::path& config, const std::string& lines) {
        fs::create_directories(config);
        const std::string text = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/"
                                 "Desktop\"\n" +
                                 lines;
        WriteBytes(config / "user-dirs.dirs", Bytes(text.begin(), text.end()));
    };
    userDirs(home / ".config", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    // Has spaces around the equals sign, escaped quotes and a closing slash; the path expected
    // below has none of the backslashes and no slash at the end.
    userDirs(dir.path / "quoted", "XDG_PICTURES_DIR = \"$HOME/My \\\"Shots\\\"/\"\n");
    // The last line counts.
    userDirs(dir.path / "absolute", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_PICTURES_DIR=\"" +
                                        elsewhere.string() + "\"\n");
    // This folder is never created, so the setting must give way to the current directory.
    userDirs(dir.path / "missing", "XDG_PICTURES_DIR=\"$HOME/Nowhere\"\n");

    using Environment = std::vector<std::pair<std::string, std::string>>;
    const auto config = [&](const char* name) { return (dir.path / name).string(); };
    struct Case {
        Environment environment;
        std::string expected;
    };
    // The first case expects "shots" exactly as given, relative and not existing:
    // KELVADRA_CAPTURE_DIR is taken without a look at the disk.
    const Case cases[] = {
        {{{"KELVADRA_CAPTURE_DIR", "shots"}, {"HOME", home.string()}}, "shots"},
        {{{"HOME", home.string()}}, (home / "Pictures").string()},
        {{{"XDG_CONFIG_HOME", config("quoted")}, {"HOME", home.string()}}, quoted.string()},
        {{{"XDG_CONFIG_HOME", config("absolute")}, {"HOME", home.string()}}, elsewhere.string()},
        // A relative XDG_CONFIG_HOME is no setting: ~/.config counts.
        {{{"XDG_CONFIG_HOME", "quoted"}, {"HOME", home.string()}}, (home / "Pictures").string()},
        {{{"XDG_CONFIG_HOME", config("missing")}, {"HOME", home.string()}}, "."},
        // $HOME with no home known names nothing.
        {{{"XDG_CONFIG_HOME", config("quoted")}}, "."},
        {{}, "."},
    };
    for (const Case& c : cases) {
        HeadlessConfig run;
        run.environment = c.environment;
        std::string chosen;
        OnPlatform([&] { chosen = ScreenshotDirectory(); }, run);
        EXPECT_EQ(chosen, c.expected) << (c.environment.empty() ? "" : c.environment[0].second);
    }
}

// user-dirs.dirs is read as the tools read their inputs: a regular file of at most 64 KiB, opened
// without blocking, anything else ignored. Each case runs in a child of its own, bounded in time
// (and, without the sanitizers, in memory): a FIFO that blocks or /dev/zero read without end
// must fail the case, not the machine.
TEST(ScreenshotKey, ReadsUserDirsOnlyFromASmallRegularFile) {
    ScratchDirectory dir;
    const fs::path home = dir.path / "home";
    fs::create_directories(home / "Pictures");
    const std::string line = "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    // Returns exactly size bytes: the setting, then one comment line of dots and its newline. The
    // setting stands first, so a reader that merely cut a large file short would still find it and
    // fail the "large" case.
    const auto padded = [&](std::size_t size) {
        std::string text = line + "#";
        text.resize(size - 1, '.');
        return text + "\n";
    };
    const auto config = [&](const char* name) {
        fs::create_directories(dir.path / name);
        return dir.path / name / "user-dirs.dirs";
    };
    const auto store = [](const fs::path& path, const std::string& text) {
        WriteBytes(path, Bytes(text.begin(), text.end()));
    };
    store(config("small"), line);
    store(config("limit"), padded(64 * 1024));
    store(config("large"), padded(64 * 1024 + 1));
    store(dir.path / "elsewhere.dirs", line);
    // A link to a regular file counts as one, so the kind of file has to be judged behind the
    // link.
    fs::create_symlink(dir.path / "elsewhere.dirs", config("link"));
    fs::create_symlink("/dev/zero", config("zero"));
    // Nobody ever opens the other end, so a plain blocking open for reading would wait here for
    // good.
    ASSERT_EQ(mkfifo(config("fifo").c_str(), 0600), 0);
    const std::string pictures = (home / "Pictures").string();
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"small", pictures}, {"limit", pictures}, {"link", pictures},
        {"large", "."},      {"zero", "."},       {"fifo", "."},
    };
    for (const auto& c : cases) {
        int result[2];
        // Made before the fork so that both processes hold it; the child sends the chosen
        // directory through it.
        ASSERT_EQ(pipe(result), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(result[0]);
            // SIGALRM ends a child that hangs, and the parent then reports the signal. An alarm is
            // not inherited through fork, so it has to be set in the child.
            alarm(5);
#ifndef __SANITIZE_ADDRESS__
            // Limits the child to 1 GiB of address space. AddressSanitizer reserves far more than
            // that for its shadow memory and could not run under the limit.
            const rlimit memory{1u << 30, 1u << 30};
            setrlimit(RLIMIT_AS, &memory);
#endif
            HeadlessConfig run;
            run.environment = {{"XDG_CONFIG_HOME", (dir.path / c.name).string()},
                               {"HOME", home.string()}};
            std::string chosen;
            try {
                OnPlatform([&] { chosen = ScreenshotDirectory(); }, run);
            } catch (...) { // out of memory: the child must not go on with the test
                // _exit skips exit handlers and does not flush the stdio buffers copied from the
                // parent, which would print the test's output twice.
                _exit(2);
            }
            const bool whole = write(result[1], chosen.data(), chosen.size()) ==
                               static_cast<ssize_t>(chosen.size());
            _exit(whole ? 0 : 1);
        }
        // read reports the end only when no write end is open any more, so the parent's own must
        // be closed before the loop.
        close(result[1]);
        std::string chosen;
        char buffer[256];
        // Reads to the end before waiting for the child, so a child blocked on a full pipe could
        // not hold up both.
        for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) chosen.append(buffer, n);
        close(result[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.name << ": the child did not finish (signal "
            << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
        EXPECT_EQ(chosen, c.expected) << c.name;
    }
}

} // namespace
