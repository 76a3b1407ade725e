// The build-time tools say a failure as kelvadra-pack does: one line on stderr, "TOOL: FILE:
// reason", a status that tells a wrong input or command line (2) from a file that could not be
// read or written (1), and no output left behind. make-art's own case is beside the art's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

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
