// The build-time tools say a failure as kelvadra-pack does: one line on stderr, "TOOL: FILE:
// reason", a status that tells a wrong input or command line (2) from a file that could not be
// read or written (1), and no output left behind. make-art's own case is beside the art's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"
#include "tools/messages.h"
#include "tools/numbers.h"

namespace {

namespace fs = std::filesystem;

TEST(Tools, AFailureIsOneLineNamingTheFileAndTheReasonWithItsStatus) {
    const testing_support::ScratchDirectory scratch;
    testing_support::WriteBytes("plain", {'x'});
    testing_support::WriteBytes("notafont.ttf", {'n', 'o', 'p', 'e'});
    struct Case {
        std::string tool, arguments;
        int status;
        std::string line;
    };
    const Case cases[] = {
        {MAKE_MUSIC_PATH, "plain/music", 1,
         "make-music: plain/music: cannot create the directory: Not a directory"},
        {BAKE_FONT_PATH, "missing.ttf out.inc", 1,
         "bake-font: missing.ttf: cannot be read: No such file or directory (Debian: install "
         "fonts-pc)"},
        {BAKE_FONT_PATH, "notafont.ttf out.inc", 2,
         "bake-font: notafont.ttf: not a font FreeType loads"},
        {RENDER_MODULE_PATH, "notafont.ttf out.raw 1", 2,
         "render-module: notafont.ttf: not a module libxmp plays"},
        {MAKE_ICON_PATH, "5 icon.png", 2, "make-icon: size 5: expected 16 to 1024 pixels"},
        {MAKE_ICON_PATH, "48 plain/icon.png", 1,
         "make-icon: plain/icon.png: cannot write: Not a directory"},
        {MUSIC_REPORT_PATH, "missing.s3m", 1,
         "music-report: missing.s3m: cannot be read: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto run = testing_support::Shell("'" + c.tool + "' " + c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.line + "\n");
        EXPECT_EQ(testing_support::FilesIn("."),
                  (std::vector<std::string>{"notafont.ttf", "plain"}));
    }
}

} // namespace

namespace {

// A name in a message stands for one name only and cannot reach the terminal as a control.
TEST(Tools, ANameInAMessageShowsItsControlCharactersEscapedAndIsCut) {
    const std::string manyK(300, 'k');
    const std::string manyE = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "\xc3\xa9"; // é
        return s;
    }();
    const std::pair<std::string, std::string> cases[] = {
        {"songs/first light.s3m", "songs/first light.s3m"},
        {"Caf\xc3\xa9 \xe2\x99\xab", "Caf\xc3\xa9 \xe2\x99\xab"}, // UTF-8 as it is
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b]2;owned\x07\x1b[2J", "\\e]2;owned\\a\\e[2J"},
        {std::string("nul\0x\x01\x7f", 7), "nul\\x00x\\x01\\x7f"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\u009b2J"},                           // a C1 control in UTF-8
        {"raw \x9b\xff\xc3", "raw \\x9b\\xff\\xc3"}, // bytes that are no UTF-8
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate is no UTF-8 either
        {"back\\slash", "back\\\\slash"},            // so that "\n" above is a line feed only
        {manyK, std::string(256, 'k') + "..."},
        {manyE, manyE.substr(0, 512) + "..."}, // cut between characters
        {"", ""},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(files::Shown(name), shown);
    }
    EXPECT_EQ(files::Shown("Brass Tacks Boogie", 11), "Brass Tacks...");
    // A line said still holds no raw control, whatever its reason quotes.
    files::ToolName = "tool";
    testing::internal::CaptureStderr();
    files::Say("x: found \x1b[2J\\");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tool: x: found \\e[2J\\\n");
}

// Numbers are read as the man pages say, decimal, whatever strtol and strtod would also take.
TEST(Tools, NumbersAreDecimalAndNothingElse) {
    const std::nullopt_t no = std::nullopt;
    struct Case {
        const char* text;
        std::optional<long> whole;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"60", 60, 60.0},
        {"007", 7, 7.0},
        {"0", 0, 0.0},
        {"2.5", no, 2.5},
        {".5", no, 0.5},
        {"5.", no, 5.0},
        {"1e-3", no, 1e-3},
        {"2E+1", no, 20.0},
        {"1e-320", no, 1e-320},
        {"1e-400", no, 0.0}, // too small for a double: in range all the same
        {"", no, no},
        {" 2", no, no},
        {"2 ", no, no},
        {"+2", no, no},
        {"-2", no, no},
        {"0x3C", no, no},
        {"inf", no, no},
        {"nan", no, no},
        {"1e", no, no},
        {".", no, no},
        {"1e400", no, no},
        {"1,5", no, no},
        {"99999999999999999999", no, 1e20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(files::DecimalWhole(c.text), c.whole);
        EXPECT_EQ(files::DecimalNumber(c.text), c.number);
    }
}

} // namespace
