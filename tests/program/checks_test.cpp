/*
 * Runs the whole program on a simulated machine and checks how its start-up tests end: the exit
 * status, the "[code] message" on the screen and the cause on stderr. A test first makes a
 * ScratchDirectory, which becomes the current directory, then alters a HeadlessConfig (machine
 * answers, file faults or file timing), and then calls RunProgram. Screen, output and diagnostics
 * are read after the run and belong to the latest one. RunOn wraps these steps for the message
 * tests; the disk and stderr tests take them singly, since they need the directory's path or
 * several runs' own checks.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/headless/headless.h"
#include "program/main/checks.h"
#include "tests/harness.h"

using namespace platform;
using namespace testing_support;

namespace {

// One run of the whole program on a machine changed by `setup`: its status and the line that
// the checks left where "Preparing... " stood.
struct Outcome {
    int status;
    std::string line;
};

// The default config passes with status 0, so `setup` changes only what a case is about. The
// directory is made before the run and lives until FilesIn has looked into it, which makes every
// case check the clean-up too.
Outcome RunOn(const std::function<void(HeadlessConfig&)>& setup) {
    ScratchDirectory dir;
    HeadlessConfig config;
    setup(config);
    const int status = RunProgram(config);
    EXPECT_TRUE(FilesIn(dir.path).empty()) << "the checks left a file behind";
    // A passed run goes on to the closing screen: the console's own record tells that nothing
    // followed "Preparing... " but the line end of the run's end. A message longer than the
    // screen is wide runs on into the next row.
    if (status == 0) {
        const std::string& out = CapturedOutput();
        const auto at = out.find("Preparing... \n");
        // 14 is the length of the searched text: 12 characters, a space and the line end. The
        // match must therefore close the output. Otherwise the whole output is returned, so that
        // the caller's comparison fails and prints it.
        return {status, at != std::string::npos && at + 14 == out.size() ? "Preparing..." : out};
    }
    std::string line = ScreenRow(3);
    // The "[22]" message has 85 characters: 80 fill row 3 and the last 5 stand in row 4. A shorter
    // row 3 holds the whole message, and row 4 is left out.
    if (line.size() == 80) line += ScreenRow(4);
    return {status, line};
}

TEST(MachineChecks, EachFailureHasItsCodeAndMessage) {
    struct Case {
        const char* what;
        std::function<void(HeadlessConfig&)> setup;
        int status;
        std::string line;
    };
    // Turns a change of the machine's answers into a change of the whole config, the form that
    // RunOn takes. `change` is captured by value because the returned function outlives this call.
    const auto m = [](auto change) { return [change](HeadlessConfig& c) { change(c.machine); }; };
    // Limits are tried from both sides. For the disk, 649999 bytes fail and 650000 pass (634.8 kB,
    // shown as 635). The case with 2^32 + 1000 bytes free would look like 1000 bytes if the value
    // were cut to 32 bits, and would end with 3 instead of 0.
    const std::vector<Case> cases = {
        {"passes", [](HeadlessConfig&) {}, 0, "Preparing..."},
        {"Windows enhanced mode", m([](MachineAnswers& a) { a.windowsEnhancedAl = 3; }), 21,
         "[21] It is best to run this music disk in native DOS mode, not Windows!"},
        {"Windows reports 80h", m([](MachineAnswers& a) { a.windowsEnhancedAl = 0x80; }), 21,
         "[21] It is best to run this music disk in native DOS mode, not Windows!"},
        {"Windows faking", m([](MachineAnswers& a) { a.windowsSecondAx = 0; }), 22,
         "[22] This music disk will not run under Windows, even though it is trying to fake us!"},
        {"a 286", m([](MachineAnswers& a) { a.processorClass = 2; }), 5,
         "[5] CPU 386 or higher is required. You have read the docs, haven't you?"},
        {"an 8086", m([](MachineAnswers& a) { a.processorClass = 1; }), 5,
         "[5] CPU 386 or higher is required. You have read the docs, haven't you?"},
        {"a 386", m([](MachineAnswers& a) { a.processorClass = 3; }), 0, "Preparing..."},
        {"no VGA", m([](MachineAnswers& a) { a.refreshControlAl = 0; }), 1,
         "[1] VGA would taste good... now there is a reason more to buy one."},
        {"DOS 4", m([](MachineAnswers& a) { a.dosMajor = 4; }), 11,
         "[11] Also MS-DOS 5.0 (or more expensive) is required. Are we asking just too much?"},
        {"DOS 5", m([](MachineAnswers& a) { a.dosMajor = 5; }), 0, "Preparing..."},
        {"no EMM, plenty of heap", m([](MachineAnswers& a) { a.emsName[7] = '1'; }), 6,
         "[6] How about installing EMM manager? Total memory of 782kB is needed."},
        {"heap short by 5,000", m([](MachineAnswers& a) { a.heapFree = 240000; }), 7,
         "[7] Conventional memory of 5kB more is required. Try to uninstall some TSRs."},
        {"total exactly the limit", m([](MachineAnswers& a) {
             // 33 pages of 16384 bytes are 540672, so the heap gets 259328 and the total is 800000
             // exactly. That still fails: the total must be above the limit, not equal to it.
             a.heapFree = 800000 - 33 * 16384;
             a.emsFreePages = 33;
         }),
         8, "[8] You have an EMM manager but total memory still remains under 782kB."},
        {"heap exactly the minimum, total above", m([](MachineAnswers& a) {
             // 245000 + 34 * 16384 = 802056, just above 800000. Unlike the total, the heap may
             // equal its minimum.
             a.heapFree = 245000;
             a.emsFreePages = 34;
         }),
         0, "Preparing..."},
        {"memory sums beyond 32 bits", m([](MachineAnswers& a) {
             // 2147483647 + 65535 * 16384 = 3221209087, which a signed 32-bit sum would turn
             // negative and so report as too little memory.
             a.heapFree = 2147483647;
             a.emsFreePages = 65535;
         }),
         0, "Preparing..."},
        {"disk one byte short", m([](MachineAnswers& a) { a.diskFree = 649999; }), 3,
         "[3] We really need 635kB free space on this default drive."},
        {"disk exactly enough", m([](MachineAnswers& a) { a.diskFree = 650000; }), 0,
         "Preparing..."},
        {"disk free beyond 32 bits",
         m([](MachineAnswers& a) { a.diskFree = (std::int64_t{1} << 32) + 1000; }), 0,
         "Preparing..."},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunOn(c.setup);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.line, c.line) << c.what;
    }
}

TEST(MachineChecks, OnlyTheFirstUnmetRequirementIsReported) {
    // Processor, VGA and disk all fail here. Code 5 shows that the processor is tested before the
    // other two; the codes' numbers do not give the order of the checks.
    const Outcome outcome = RunOn([](HeadlessConfig& c) {
        c.machine.processorClass = 2;
        c.machine.refreshControlAl = 0;
        c.machine.diskFree = 0;
    });
    EXPECT_EQ(outcome.status, 5);
}

TEST(DiskTest, EachFailingStepHasItsCodeAndNamesTheStepTheFileAndTheReasonOnStderr) {
    struct Case {
        FileStep step;
        // Counts the calls of this step within one run, from 1. Close comes twice: after writing
        // and after reading back.
        int nth;
        int error;
        int status;
        const char* explained; // before the file's path
        const char* reason;
    };
    // The first close fails silently and its error comes out at the reopen; the second close's
    // at the delete. Stderr names the step that really failed.
    const Case cases[] = {
        {FileStep::Create, 1, EROFS, 18, "cannot create ", "Read-only file system"},
        {FileStep::Write, 1, ENOSPC, 19, "cannot write ", "No space left on device"},
        {FileStep::Write, 1, EFBIG, 19, "cannot write ", "File too large"},
        {FileStep::Close, 1, EIO, 16, "cannot close ", "Input/output error"},
        {FileStep::Open, 1, EACCES, 16, "cannot open ", "Permission denied"},
        {FileStep::Read, 1, EIO, 15, "cannot read ", "Input/output error"},
        {FileStep::Close, 2, EIO, 20, "cannot close ", "Input/output error"},
        {FileStep::Erase, 1, EPERM, 20, "cannot delete ", "Operation not permitted"},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        HeadlessConfig config;
        // One fault per run: the `nth` call of `step` fails with `error`, while the other steps
        // work as usual.
        config.faults = {{c.step, c.nth, c.error}};
        EXPECT_EQ(RunProgram(config), c.status) << c.explained << c.reason;
        std::string code = "[";
        code += std::to_string(c.status);
        code += "]";
        // Four characters hold a bracketed two-digit code such as "[18]". A case with a one-digit
        // status would need a shorter cut.
        EXPECT_EQ(ScreenRow(3).substr(0, 4), code);
        const std::string line = c.explained + (dir.path / "foo.tmp").string() + ": " + c.reason;
        // Comparing the whole list also proves that nothing else was written to stderr.
        EXPECT_EQ(Diagnostics(), std::vector<std::string>{line});
    }
}

TEST(FailureCauses, TheDisplayTheAudioOutputAndTheDirectoryAreNamedOnStderr) {
    struct Case {
        const char* what;
        std::function<void(HeadlessConfig&)> setup;
        int status;
        std::string line; // "" for none
    };
    const std::vector<Case> cases = {
        {"a whole run", [](HeadlessConfig&) {}, 0, ""},
        {"no display", [](HeadlessConfig& c) { c.machine.refreshControlAl = 0; }, 1,
         "no display in this run"},
        {"no window for graphics", [](HeadlessConfig& c) { c.showsGraphics = false; }, 12,
         "no display in this run"},
        {"no audio output", [](HeadlessConfig& c) { c.audioAvailable = false; }, 9,
         "no audio output in this run"},
        {"too little space", [](HeadlessConfig& c) { c.machine.diskFree = 10240; }, 3,
         "too little free space in @: 10 KB free for this user"},
        // Not a cause the system knows: the program's own message says it all.
        {"Windows", [](HeadlessConfig& c) { c.machine.windowsEnhancedAl = 3; }, 21, ""},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        HeadlessConfig config;
        c.setup(config);
        EXPECT_EQ(RunProgram(config), c.status) << c.what;
        std::vector<std::string> expected;
        if (!c.line.empty()) {
            std::string line = c.line;
            // '@' stands for the scratch directory, whose path is known only once the case runs. A
            // line without it stays as it is.
            if (const auto at = line.find('@'); at != std::string::npos)
                line.replace(at, 1, dir.path.string());
            expected.push_back(line);
        }
        EXPECT_EQ(Diagnostics(), expected) << c.what;
    }
}

TEST(DiskTest, TwentyTicksPassAndTwentyOneFail) {
    // Seven file steps; each one takes a seventh of the time wanted.
    constexpr std::int64_t TickNs = 54'925'494;
    for (const auto& [ticks, status] : {std::pair{20, 0}, std::pair{21, 4}}) {
        ScratchDirectory dir;
        HeadlessConfig config;
        // The extra half tick keeps the total clear of a tick's edge, so the few nanoseconds lost
        // in the division by 7 cannot change the count. For 20 ticks the seven steps take
        // 160853232 ns each, about 20.5 ticks together; for 21 they take about 21.5.
        config.fileStepNs = (ticks * TickNs + TickNs / 2) / 7;
        config.timedFileSteps = 7;
        EXPECT_EQ(RunProgram(config), status) << ticks << " ticks";
        if (status == 4) {
            EXPECT_EQ(
                ScreenRow(3),
                "[4] Now we are dealing with too slow disk. Try to change to a faster drive.");
        }
    }
}

TEST(DiskTest, ASlowTestAcrossMidnightPasses) {
    ScratchDirectory dir;
    HeadlessConfig config;
    config.machine.ticksPerDay = 0x1800B0;
    // The count begins 5 ticks before the day's end, at 1573035, and finishes near 25. The end
    // lies below the start, so the test passes although 30 ticks by day would be too slow.
    config.machine.startTick = 0x1800B0 - 5;
    // The product is worked out as a 32-bit int: 1647764820 fits, but from 40 ticks on it would
    // overflow.
    config.fileStepNs = 30 * 54'925'494 / 7; // 30 ticks, but the count starts again at 0
    config.timedFileSteps = 7;
    EXPECT_EQ(RunProgram(config), 0);
}

TEST(DiskTest, NeverTouchesTheUsersOwnFooTmp) {
    ScratchDirectory dir;
    { std::ofstream("foo.tmp") << "my notes"; }
    EXPECT_EQ(RunProgram({}), 0);
    // The list must match exactly: the user's file is still there and the test's own file is not.
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"foo.tmp"});
    std::ifstream in("foo.tmp");
    std::string word;
    in >> word;
    EXPECT_EQ(word, "my");
}

// The failure's exit removes the test file it had written.
TEST(DiskTest, AFailedStepLeavesNoFileBehind) {
    ScratchDirectory dir;
    HeadlessConfig config;
    // Reading comes after the file is created, written and closed, so at this failure there is a
    // file to remove.
    config.faults = {{FileStep::Read, 1, 5}};
    EXPECT_EQ(RunProgram(config), 15);
    EXPECT_TRUE(FilesIn(dir.path).empty());
}

} // namespace
