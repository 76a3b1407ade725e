// Golden frames: a whole run of the program on the built disk, with the screens a user sees
// at its main moments compared, pixel for pixel, with recorded ones. After a deliberate change
// of what the program shows, record them anew with
//   KELVADRA_UPDATE_GOLDEN=1 build/tests/program_tests --gtest_filter='Golden*'
// and look at the PNGs it leaves in build/golden/ before committing tests/program/golden/frames.txt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/headless/headless.h"
#include "platform/output/png.h"
#include "platform/output/render.h"
#include "program/screen/intro.h"
#include "tests/harness.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;

const fs::path Recorded = fs::path(KELVADRA_SOURCE_DIR) / "tests/program/golden/frames.txt";
const fs::path Pictures = fs::path(KELVADRA_DISK).parent_path() / "golden";

std::string Hash(const Picture& picture) {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a over size and pixels
    const auto mix = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(static_cast<std::uint32_t>(picture.width));
    mix(static_cast<std::uint32_t>(picture.height));
    for (const std::uint32_t p : picture.pixels) mix(p);
    std::ostringstream out;
    out << std::hex << h;
    return out.str();
}

std::map<std::string, std::string> ReadRecorded() {
    std::map<std::string, std::string> hashes;
    std::ifstream in(Recorded);
    std::string name, hash;
    while (in >> name >> hash) hashes[name] = hash;
    return hashes;
}

// Compares the screens with their recorded hashes, or records them (KELVADRA_UPDATE_GOLDEN);
// the PNGs go to build/golden/ either way.
void CheckOrRecord(const std::vector<std::pair<std::string, Picture>>& screens) {
    fs::create_directories(Pictures);
    for (const auto& [name, picture] : screens)
        WritePng((Pictures / (name + ".png")).string(), picture);
    auto recorded = ReadRecorded();
    if (std::getenv("KELVADRA_UPDATE_GOLDEN") != nullptr) {
        for (const auto& [name, picture] : screens) recorded[name] = Hash(picture);
        std::ofstream out(Recorded);
        for (const auto& [name, hash] : recorded) out << name << ' ' << hash << '\n';
        GTEST_SKIP() << "recorded anew in " << Recorded;
    }
    for (const auto& [name, picture] : screens) {
        ASSERT_TRUE(recorded.count(name)) << name << " has no recorded frame";
        EXPECT_EQ(Hash(picture), recorded.at(name))
            << name << " differs from its recorded frame; see " << (Pictures / (name + ".png"));
    }
}

TEST(Golden, TheScreensOfAWholeRun) {
    testing_support::ScratchDirectory dir;
    HeadlessConfig config;
    config.args = {"/KB"};
    const auto press = [&](std::int64_t at, std::uint16_t key) {
        for (const ScriptEvent& e : PressKey(at, key)) config.script.push_back(e);
    };
    // The title at full brightness, a key to leave the intro, song 2 chosen with Down and
    // Enter, its meters moving, Esc, the scroller under way, a key to cut it short.
    config.script.push_back(CaptureScreen(3500 * Ms));
    press(4000 * Ms, hid::Space);
    press(8000 * Ms, hid::Down);
    press(8500 * Ms, hid::Enter);
    config.script.push_back(CaptureScreen(11000 * Ms));
    press(12000 * Ms, hid::Esc);
    config.script.push_back(CaptureScreen(16000 * Ms));
    press(17000 * Ms, hid::Space);
    ASSERT_EQ(testing_support::RunProgram(config), 0);

    std::vector<std::pair<std::string, Picture>> screens;
    const char* names[] = {"title", "menu", "scroller"};
    ASSERT_EQ(CapturedScreens().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) screens.emplace_back(names[i], CapturedScreens()[i]);
    Picture closing;
    RenderScreen(pc, BlinkPhaseAt(VirtualNow()), closing);
    screens.emplace_back("closing", closing);

    CheckOrRecord(screens);
}

TEST(Golden, TheSoundCardDialogOverTheBanner) {
    testing_support::ScratchDirectory dir;
    HeadlessConfig config;
    config.args = {"/MC"};
    config.script = {CaptureScreen(40 * Ms)};
    for (const ScriptEvent& e : PressKey(100 * Ms, hid::Esc)) config.script.push_back(e);
    ASSERT_EQ(testing_support::RunProgram(config), 10);
    ASSERT_EQ(CapturedScreens().size(), 1u);
    CheckOrRecord({{"card-dialog", CapturedScreens()[0]}});
}

// Every picture of the intro at full brightness, in the middle of its pause.
TEST(Golden, TheIntroPictures) {
    // One delay step of the virtual clock: 1/55 of a timer tick.
    constexpr std::int64_t Step = 1'000'000'000LL * 65536 / 1193182 / 55;
    // Drawn before they fade in (a held pause first), or drawn by the presentation.
    constexpr bool Drawn[] = {true, false, true, true, false, true, false, true, false, true, true};
    std::vector<ScriptEvent> script;
    std::int64_t at = 0;
    for (bool drawn : Drawn) {
        script.push_back(
            CaptureScreen((at + (drawn ? 300 + 64 * 40 + 800 : 64 * 40 + 650)) * Step));
        at += drawn ? 300 + 64 * 40 + 1600 + 64 * 40 : 64 * 40 + 1300 + 64 * 40;
    }
    ASSERT_EQ(testing_support::RunInGraphics(KELVADRA_DISK, script, [] { screen::RunIntro(); }), 0);
    ASSERT_EQ(CapturedScreens().size(), std::size(Drawn));
    std::vector<std::pair<std::string, Picture>> screens;
    for (std::size_t k = 0; k < std::size(Drawn); ++k) {
        const std::string number = std::to_string(k + 1);
        screens.emplace_back((number.size() < 2 ? "intro-0" : "intro-") + number,
                             CapturedScreens()[k]);
    }
    CheckOrRecord(screens);
}

} // namespace
