/*
 * Builds a disk from a folder's disk.toml: it reads the base disk and the manifest, fills a table
 * of 26 entries from the files named there, takes what is still empty from the base, and writes
 * program and archive together. Problems are collected instead of ending the work at the first, so
 * one run can report faults in the base, the manifest and several songs. The facts read from each
 * song module become the cards from which the menu, the strips and the default scroller are drawn,
 * so those are made only once reading has finished without an error.
 */
#include "tools/make_disk.h"

#include <sys/stat.h>
#include <xmp.h>

#include <toml++/toml.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "tools/art/import.h"
#include "tools/art/menu.h"
#include "tools/pack.h"
#include "tools/s3m.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

// The songs take entries 16 to 25, between the intro tune at 15 and the end tune at 26, so this
// number cannot change without moving the entries.
constexpr int Songs = 10;
constexpr int MaxChannels = 16;

// Errors make MakeDisk return 2 with nothing written; warnings are printed and the build goes on.
// Both keep the order in which they were found.
struct Problems {
    std::vector<std::string> errors, warnings;
    void Error(const std::string& file, const std::string& what) {
        errors.push_back(file + ": " + what);
    }
    void Warn(const std::string& file, const std::string& what) {
        warnings.push_back(file + ": " + what);
    }
};

// What the menu and the strips show of a module, read with libxmp as the program's player
// loads it.
struct ModuleFacts {
    std::string name;
    int channels = 0;
    // Stays 0 when libxmp reports no sequence.
    double seconds = 0;
    int globalVolume = 64;
    int bpm = 0;
};

// Gives nothing only after recording an error, so callers can skip the module without reporting it
// again. Too many channels is just a warning.
std::optional<ModuleFacts> ReadModule(const std::string& file, const Bytes& data,
                                      Problems& problems) {
    // The size is tested first, so a file too short for the header is turned down before its
    // signature or volume is read.
    if (data.size() < 0x60 || !s3m::HasSignature(data)) {
        problems.Error(file, "not an S3M module (no \"SCRM\" at offset 44)");
        return std::nullopt;
    }
    xmp_context context = xmp_create_context();
    const int loaded =
        xmp_load_module_from_memory(context, data.data(), static_cast<long>(data.size()));
    if (loaded != 0) {
        // libxmp's error codes are negative; the sign is dropped for the message, so -3 reads as
        // error 3.
        problems.Error(file, "does not load (libxmp error " + std::to_string(-loaded) + ")");
        xmp_free_context(context);
        return std::nullopt;
    }
    // The info block points into the context, so everything wanted is copied into facts before the
    // module is released.
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    ModuleFacts facts;
    facts.name = info.mod->name;
    facts.channels = info.mod->chn;
    if (info.num_sequences > 0) facts.seconds = info.seq_data[0].duration / 1000.0;
    // The program plays a header volume of 0 or above 64 at 64.
    const std::uint8_t headerVolume = data[s3m::GlobalVolumeAt];
    facts.globalVolume = headerVolume == 0 || headerVolume > 64 ? 64 : headerVolume;
    // Scaled to the usual speed of 6 ticks a row: tempo 125 at speed 6 gives 125, at speed 3 it
    // gives 250. A speed of 0 would divide by zero, so bpm then stays 0.
    if (info.mod->spd > 0)
        facts.bpm = static_cast<int>(std::lround(info.mod->bpm * 6.0 / info.mod->spd));
    xmp_release_module(context);
    xmp_free_context(context);
    if (facts.channels > MaxChannels)
        problems.Warn(file, std::to_string(facts.channels) +
                                " channels: the menu has meters for the first 16");
    return facts;
}

// Rounds to whole seconds before splitting, so 59.6 becomes 1:00 and not 0:60; 65.4 becomes 1:05.
std::string Minutes(double seconds) {
    const long whole = std::lround(seconds);
    return std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") +
           std::to_string(whole % 60);
}

// A string value of the manifest, or nothing; a value of another type is a problem.
std::optional<std::string> StringAt(const toml::table& table, const char* key,
                                    const std::string& where, Problems& problems) {
    const toml::node* node = table.get(key);
    // An absent key is no error here; a caller that cannot do without it reports that itself.
    if (node == nullptr) return std::nullopt;
    if (const auto* s = node->as_string()) return s->get();
    problems.Error(where, std::string(key) + " must be a text in quotes");
    return std::nullopt;
}

// Makes a misspelt setting an error; otherwise "titel" would pass unnoticed and the default title
// would be used.
void UnknownKeys(const toml::table& table, const std::set<std::string>& known,
                 const std::string& where, Problems& problems) {
    for (const auto& [key, value] : table)
        if (known.count(std::string(key.str())) == 0)
            problems.Error(where, "unknown setting \"" + std::string(key.str()) + "\"");
}

} // namespace

// Returns 0 when the disk is written, 2 when the base or the folder's contents are wrong, and 1
// when the output cannot be written.
int MakeDisk(const std::string& folder, const std::string& out, const std::string& base) {
    Problems problems;
    const fs::path dir(folder);
    const std::string manifestName = (dir / "disk.toml").string();

    // The disk whose program carries the archive, and whose entries fill in.
    Bytes baseDisk;
    // Both optionals are dereferenced further down without a test. That holds because leaving
    // either one empty records an error, and those steps run only while there are none.
    std::optional<Bytes> image;
    std::optional<Directory> baseDirectory;
    std::string why;
    // When LoadImage fails, ReadDirectory is not tried, so why stays empty and the message has no
    // reason in brackets. Either way the manifest is still read.
    if (!ReadWhole(base, baseDisk))
        problems.Error(base, "cannot be read (the disk to start from)");
    else if (!(image = LoadImage(baseDisk)) || !(baseDirectory = ReadDirectory(baseDisk, why)))
        problems.Error(base, "not a kelvadra disk" + (why.empty() ? "" : " (" + why + ")"));

    toml::table manifest;
    // Kept apart from the table because an empty manifest parses well and must still be checked,
    // ending in "names 0 songs".
    bool parsed = false;
    try {
        manifest = toml::parse_file(manifestName);
        parsed = true;
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        // A file that cannot be opened also arrives as a parse_error, so a missing manifest is
        // told apart here and reported without a line and column.
        if (!fs::exists(manifestName))
            problems.Error(manifestName, "missing (the folder's manifest)");
        else
            problems.Error(manifestName + ":" + std::to_string(at.line) + ":" +
                               std::to_string(at.column),
                           std::string(e.description()));
    }

    // Entry n is kept at index n - 1, and an empty slot means "take it from the base". Entry 1 is
    // the title picture, 2 to 11 the intro pictures, 12 the menu, 13 the strips, 14 the scroller,
    // 15 to 26 the modules.
    std::vector<Bytes> entries(26);
    std::vector<art::SongCard> cards;
    std::string title = "KELVADRA", group = "the kelvadra team";
    std::optional<std::vector<std::string>> scrollerText;
    std::string scrollerName;
    // Names are relative to the folder, but an absolute name replaces it, as the path operator
    // does.
    const auto fileIn = [&](const std::string& name) { return (dir / name).string(); };
    const auto readFile = [&](const std::string& name, Bytes& bytes) {
        if (ReadWhole(fileIn(name), bytes)) return true;
        problems.Error(fileIn(name), "cannot be read");
        return false;
    };
    // Reads straight into the entry's slot and then checks it there. The intro and end tunes drop
    // the returned facts but still need the check.
    const auto module = [&](const std::string& name, int entry) {
        Bytes& bytes = entries[static_cast<std::size_t>(entry - 1)];
        if (!readFile(name, bytes)) return std::optional<ModuleFacts>();
        return ReadModule(fileIn(name), bytes, problems);
    };
    const auto picture = [&](const std::string& name, int entry) {
        art::PngPicture png;
        std::string reason;
        if (!art::ReadPng(fileIn(name), png, reason)) {
            problems.Error(fileIn(name), "unreadable PNG (" + reason + ")");
            return;
        }
        entries[static_cast<std::size_t>(entry - 1)] = art::PictureBytes(art::ImportPicture(png));
    };

    if (parsed) {
        UnknownKeys(manifest,
                    {"title", "group", "intro_tune", "end_tune", "title_picture", "intro_pictures",
                     "scroller", "song"},
                    manifestName, problems);
        if (auto t = StringAt(manifest, "title", manifestName, problems)) title = *t;
        if (auto g = StringAt(manifest, "group", manifestName, problems)) group = *g;
        if (auto f = StringAt(manifest, "intro_tune", manifestName, problems)) module(*f, 15);
        if (auto f = StringAt(manifest, "end_tune", manifestName, problems)) module(*f, 26);
        if (auto f = StringAt(manifest, "title_picture", manifestName, problems)) picture(*f, 1);
        if (const toml::node* node = manifest.get("intro_pictures")) {
            const toml::array* list = node->as_array();
            // Picture i goes to entry 2 + i, so the tenth lands on 11, and an eleventh would run
            // into the menu's entry. A shorter list leaves the rest to the base.
            if (list == nullptr || list->size() > 10)
                problems.Error(manifestName, "intro_pictures must be a list of up to ten files");
            else
                for (std::size_t i = 0; i < list->size(); ++i) {
                    if (const auto* s = (*list)[i].as_string())
                        picture(s->get(), static_cast<int>(2 + i));
                    else
                        problems.Error(manifestName, "intro_pictures holds a value that is not a "
                                                     "file name in quotes");
                }
        }
        if (auto f = StringAt(manifest, "scroller", manifestName, problems)) {
            scrollerName = fileIn(*f);
            std::ifstream in(scrollerName);
            if (!in) {
                problems.Error(scrollerName, "cannot be read");
            } else {
                // Set even when the file is empty, so an empty scroller file does not bring back
                // the generated text.
                scrollerText.emplace();
                for (std::string line; std::getline(in, line);) {
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    scrollerText->push_back(line);
                }
            }
        }
        const toml::array* songs = manifest.get_as<toml::array>("song");
        const std::size_t count = songs != nullptr ? songs->size() : 0;
        if (count != Songs)
            problems.Error(manifestName, "names " + std::to_string(count) +
                                             " songs ([[song]] tables); a disk has ten");
        // A wrong count is already an error, but the songs that are there are still checked. The
        // limit of ten keeps 16 + i off the end tune's entry.
        for (std::size_t i = 0; i < count && i < Songs; ++i) {
            const std::string where = manifestName + " song " + std::to_string(i + 1);
            const toml::table* song = (*songs)[i].as_table();
            if (song == nullptr) {
                problems.Error(where, "is not a table");
                continue;
            }
            UnknownKeys(*song, {"file", "title", "style"}, where, problems);
            const auto file = StringAt(*song, "file", where, problems);
            if (!file) {
                problems.Error(where, "names no file");
                continue;
            }
            const std::optional<ModuleFacts> facts = module(*file, static_cast<int>(16 + i));
            if (!facts) continue;
            art::SongCard card;
            card.title = StringAt(*song, "title", where, problems).value_or(facts->name);
            // The module's name stands in only for an absent title. If the result is empty, the
            // file name without folder and extension is used: "music/dawn.s3m" gives "dawn".
            if (card.title.empty()) card.title = fs::path(*file).stem().string();
            card.style = StringAt(*song, "style", where, problems).value_or("");
            card.length = Minutes(facts->seconds);
            card.channels = facts->channels;
            card.bpm = facts->bpm;
            card.globalVolume = facts->globalVolume;
            cards.push_back(card);
        }
    }

    // Each song skipped above left an error, as did a count other than ten, so cards holds exactly
    // ten here.
    if (problems.errors.empty()) {
        const art::MenuPictures menu = art::MakeMenu(cards, title);
        entries[11] = art::PictureBytes(menu.menu);
        entries[12] = menu.strips;
        int cut = 0;
        entries[13] = art::MakeScroller(
            scrollerText ? *scrollerText : art::DiskScrollerText(cards, title, group), cut);
        if (cut > 0)
            problems.Warn(scrollerText ? scrollerName : manifestName,
                          std::to_string(cut) + " lines of text do not fit the scroller's " +
                              std::to_string(art::ScrollerLines) + " lines and are left out");
        for (int n = 1; n <= 26; ++n)
            if (entries[static_cast<std::size_t>(n - 1)].empty()) {
                // An error added here comes after the test above, which is why the errors are
                // looked at once more before writing.
                const std::optional<Bytes> builtIn = EntryData(baseDisk, *baseDirectory, n);
                if (!builtIn) {
                    problems.Error(base, "entry " + std::to_string(n) + " runs past its end");
                    break;
                }
                entries[static_cast<std::size_t>(n - 1)] = *builtIn;
            }
    }

    for (const std::string& line : problems.warnings)
        std::fprintf(stderr, "kelvadra-pack: warning: %s\n", line.c_str());
    if (!problems.errors.empty()) {
        for (const std::string& line : problems.errors)
            std::fprintf(stderr, "kelvadra-pack: %s\n", line.c_str());
        return 2;
    }
    struct stat info {};
    // The new disk takes the base's permission bits, so it stays executable if the base was; the
    // mask drops the file type, turning 0100755 into 0755.
    const unsigned mode = stat(base.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
    if (!WriteAtomically(out, AppendArchive(*image, entries), mode)) {
        std::fprintf(stderr, "kelvadra-pack: %s: cannot write\n", out.c_str());
        return 1;
    }
    return 0;
}

} // namespace pack
