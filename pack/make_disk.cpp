#include "pack/make_disk.h"

#include <sys/stat.h>
#include <xmp.h>

#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "content/art/import.h"
#include "content/art/menu.h"
#include "content/files.h"
#include "pack/pack.h"
#include "pack/xmp_reason.h"
#include "content/s3m.h"
#include "pack/pack.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

constexpr int Songs = 10;
constexpr int MaxChannels = 16;

using files::Problems;

// What the menu and the strips show of a module, read with libxmp as the program's player
// loads it.
struct ModuleFacts {
    std::string name;
    int channels = 0;
    double seconds = 0;
    int globalVolume = 64;
    int bpm = 0;
};

std::optional<ModuleFacts> ReadModule(const std::string& file, const Bytes& data,
                                      Problems& problems) {
    if (data.size() < 0x60 || !s3m::HasSignature(data)) {
        problems.Error(file, "not an S3M module (no \"SCRM\" at offset 44)");
        return std::nullopt;
    }
    xmp_context context = xmp_create_context();
    const int loaded =
        xmp_load_module_from_memory(context, data.data(), static_cast<long>(data.size()));
    if (loaded != 0) {
        problems.Error(file, "does not load (libxmp: " + XmpReason(loaded) + ")");
        xmp_free_context(context);
        return std::nullopt;
    }
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    ModuleFacts facts;
    facts.name = info.mod->name;
    facts.channels = info.mod->chn;
    if (info.num_sequences > 0) facts.seconds = info.seq_data[0].duration / 1000.0;
    // The program plays a header volume of 0 or above 64 at 64.
    const std::uint8_t headerVolume = data[s3m::GlobalVolumeAt];
    facts.globalVolume = headerVolume == 0 || headerVolume > 64 ? 64 : headerVolume;
    if (info.mod->spd > 0)
        facts.bpm = static_cast<int>(std::lround(info.mod->bpm * 6.0 / info.mod->spd));
    xmp_release_module(context);
    xmp_free_context(context);
    if (facts.channels > MaxChannels)
        problems.Warn(file, std::to_string(facts.channels) +
                                " channels: the menu has meters for the first 16");
    return facts;
}

std::string Minutes(double seconds) {
    const long whole = std::lround(seconds);
    return std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") +
           std::to_string(whole % 60);
}

// A string value of the manifest, or nothing; a value of another type is a problem.
std::optional<std::string> StringAt(const toml::table& table, const char* key,
                                    const std::string& where, Problems& problems) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* s = node->as_string()) return s->get();
    problems.Error(where, std::string(key) + " must be a text in quotes");
    return std::nullopt;
}

// A text's lines, each without its line break ("\n" or "\r\n").
std::vector<std::string> Lines(const Bytes& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n') ++end;
        std::string line(text.begin() + static_cast<std::ptrdiff_t>(start),
                         text.begin() + static_cast<std::ptrdiff_t>(end));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void UnknownKeys(const toml::table& table, const std::set<std::string>& known,
                 const std::string& where, Problems& problems) {
    for (const auto& [key, value] : table)
        if (known.count(std::string(key.str())) == 0)
            problems.Error(where, "unknown setting \"" + files::Shown(key.str()) + "\"");
}

// How deep a manifest may go. Its own keys are one part and its values one list deep; the TOML
// parser recurses once for every part of a dotted key (a.b.c = 1) or a table header ([a.b.c]),
// and one of thirty thousand parts, a 62 KB file, overflows the stack.
constexpr std::size_t MaxKeyParts = 16;
constexpr std::size_t MaxNesting = 16;

// Where the manifest is too deep for the parser ("LINE:COLUMN") and why; nothing when it is not. It
// reads as the parser reads: strings (basic, literal, multi-line) and comments are passed over, a
// key is its parts (bare or quoted) with dots between them and blanks around the dots, and a list,
// an inline table or a table header opens a level.
std::optional<std::pair<std::string, std::string>> TooDeep(std::string_view text) {
    std::size_t line = 1, lineStart = 0, nesting = 0, parts = 0;
    std::string keyAt;      // where the key being read started
    bool afterPart = false; // a key's part just ended: a dot would go on with the key
    bool afterDot = false;  // a dot after a part: the next part is the key's
    const auto place = [&](std::size_t i) {
        return std::to_string(line) + ":" + std::to_string(i - lineStart + 1);
    };
    const auto bare = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t start = i;
        if (c == '"' || c == '\'') {
            const std::string_view quote = c == '"' ? "\"\"\"" : "'''";
            const bool multi = text.substr(i, 3) == quote;
            i += multi ? 3 : 1;
            while (i < text.size()) {
                if (text[i] == '\\' && c == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '\n') {
                        ++line;
                        lineStart = i + 2;
                    }
                    i += 2;
                } else if (text[i] == '\n') {
                    if (!multi) break; // the parser stops there
                    ++line;
                    lineStart = ++i;
                } else if (multi ? text.substr(i, 3) == quote : text[i] == c) {
                    i += multi ? 3 : 1;
                    // A closing delimiter may follow one or two quotes of the string's own.
                    for (int extra = 0; multi && extra < 2 && i < text.size() && text[i] == c;
                         ++extra)
                        ++i;
                    break;
                } else {
                    ++i;
                }
            }
        } else if (bare(c)) {
            while (i < text.size() && bare(text[i])) ++i;
        } else {
            ++i;
            if (c == ' ' || c == '\t') continue;
            if (c == '.' && afterPart) {
                afterPart = false;
                afterDot = true;
                continue;
            }
            afterPart = afterDot = false;
            if (c == '#') {
                while (i < text.size() && text[i] != '\n') ++i;
            } else if (c == '\n') {
                ++line;
                lineStart = i;
            } else if (c == '[' || c == '{') {
                if (++nesting > MaxNesting)
                    return std::pair(place(start),
                                     "lists, tables and table headers nested more than " +
                                         std::to_string(MaxNesting) + " deep");
            } else if ((c == ']' || c == '}') && nesting > 0) {
                --nesting;
            }
            continue;
        }
        // A part of a key (or a value, which the parser takes for no more than two).
        if (!afterDot) {
            parts = 0;
            keyAt = place(start);
        }
        afterPart = true;
        afterDot = false;
        if (++parts > MaxKeyParts)
            return std::pair(keyAt, "a key of more than " + std::to_string(MaxKeyParts) +
                                        " parts (a.b.c is three)");
    }
    return std::nullopt;
}

// A title too wide for its item band in the menu or for its strip is cut there: the musician
// hears of it before sharing the disk.
void WarnIfCut(const std::string& where, const std::string& title, Problems& problems) {
    const art::ShownTitle shown = art::ShowTitle(title);
    // A title of a megabyte would make a line of a megabyte.
    const auto quoted = [](const std::string& text) {
        return "\"" + files::Shown(text, 60) + "\"";
    };
    std::vector<std::string> cuts;
    if (shown.menu != title) cuts.push_back(quoted(shown.menu) + " in the menu");
    if (shown.strip != title) cuts.push_back(quoted(shown.strip) + " on its strip");
    if (cuts.empty()) return;
    problems.Warn(where, "title " + quoted(title) + " is cut to " + cuts[0] +
                             (cuts.size() > 1 ? " and " + cuts[1] : ""));
}

} // namespace

int MakeDisk(const std::string& folder, const std::string& out, const std::string& base) {
    Problems problems;
    const fs::path dir(folder);
    const std::string manifestName = (dir / "disk.toml").string();

    // The disk whose program carries the archive, and whose entries fill in.
    Bytes baseDisk;
    unsigned baseMode = 0755;
    std::optional<Bytes> image;
    std::optional<Directory> baseDirectory;
    std::string why;
    files::Failure failure;
    if (!files::ReadInput(base, files::ExecutableLimit, baseDisk, failure, &baseMode)) {
        problems.Error(base, failure.reason + " (the disk to start from)", failure.status);
    } else if (!(image = LoadImage(baseDisk)) || !(baseDirectory = ReadDirectory(baseDisk, why))) {
        problems.Error(base, "not a kelvadra disk" + (why.empty() ? "" : " (" + why + ")"));
    } else if (const auto damage = Damage(baseDisk.size(), *baseDirectory)) {
        problems.Error(base, "damaged: " + *damage);
    }

    // The files the manifest names, each inside the folder; `where` is the manifest's place
    // that names it.
    const auto fileIn = [&](const std::string& name) { return (dir / name).string(); };
    const auto readFile = [&](const std::string& where, const std::string& name,
                              const files::Limit& limit, Bytes& bytes) {
        std::string path;
        files::Failure f;
        if (!files::InFolder(folder, name, path, f)) {
            problems.Error(where, "file \"" + files::Shown(name) + "\": " + f.reason, f.status);
            return false;
        }
        if (files::ReadInput(path, limit, bytes, f)) return true;
        // A file the manifest names and the folder lacks is a mistake in the folder.
        problems.Error(fileIn(name), f.reason, f.error == ENOENT ? files::ExitInput : f.status);
        return false;
    };

    struct stat folderInfo {};
    toml::table manifest;
    bool parsed = false;
    if (stat(folder.c_str(), &folderInfo) != 0) {
        const int error = errno;
        problems.Error(folder, std::string("cannot be read: ") + std::strerror(error),
                       error == ENOENT ? files::ExitInput : files::ExitIo);
    } else if (!S_ISDIR(folderInfo.st_mode)) {
        problems.Error(folder, "not a folder");
    } else {
        Bytes text;
        std::string path;
        if (!files::InFolder(folder, "disk.toml", path, failure)) {
            problems.Error(manifestName, failure.reason, failure.status);
        } else if (!files::ReadInput(path, files::ManifestLimit, text, failure)) {
            if (failure.error == ENOENT)
                problems.Error(manifestName, "missing (the folder's manifest)");
            else
                problems.Error(manifestName, failure.reason, failure.status);
        } else if (const auto deep = TooDeep(
                       std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))) {
            problems.Error(manifestName + ":" + deep->first, deep->second);
        } else {
            try {
                manifest = toml::parse(
                    std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                    manifestName);
                parsed = true;
            } catch (const toml::parse_error& e) {
                const auto& at = e.source().begin;
                problems.Error(manifestName + ":" + std::to_string(at.line) + ":" +
                                   std::to_string(at.column),
                               files::Shown(e.description()));
            }
        }
    }

    std::vector<Bytes> entries(26);
    std::vector<art::SongCard> cards;
    std::string title = "KELVADRA", group = "the kelvadra team";
    std::optional<std::vector<std::string>> scrollerText;
    std::string scrollerName;
    const auto module = [&](const std::string& where, const std::string& name, int entry) {
        Bytes& bytes = entries[static_cast<std::size_t>(entry - 1)];
        if (!readFile(where, name, files::ModuleLimit, bytes)) return std::optional<ModuleFacts>();
        return ReadModule(fileIn(name), bytes, problems);
    };
    const auto picture = [&](const std::string& where, const std::string& name, int entry) {
        Bytes bytes;
        if (!readFile(where, name, files::PictureLimit, bytes)) return;
        art::PngPicture png;
        std::string reason;
        if (!art::DecodePng(bytes.data(), bytes.size(), png, reason)) {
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
        const auto at = [&](const char* key) { return manifestName + " " + key; };
        if (auto t = StringAt(manifest, "title", manifestName, problems)) title = *t;
        if (auto g = StringAt(manifest, "group", manifestName, problems)) group = *g;
        if (auto f = StringAt(manifest, "intro_tune", manifestName, problems))
            module(at("intro_tune"), *f, 15);
        if (auto f = StringAt(manifest, "end_tune", manifestName, problems))
            module(at("end_tune"), *f, 26);
        if (auto f = StringAt(manifest, "title_picture", manifestName, problems))
            picture(at("title_picture"), *f, 1);
        if (const toml::node* node = manifest.get("intro_pictures")) {
            const toml::array* list = node->as_array();
            if (list == nullptr || list->size() > 10)
                problems.Error(manifestName, "intro_pictures must be a list of up to ten files");
            else
                for (std::size_t i = 0; i < list->size(); ++i) {
                    if (const auto* s = (*list)[i].as_string())
                        picture(at("intro_pictures") + " " + std::to_string(i + 1), s->get(),
                                static_cast<int>(2 + i));
                    else
                        problems.Error(manifestName, "intro_pictures holds a value that is not a "
                                                     "file name in quotes");
                }
        }
        if (auto f = StringAt(manifest, "scroller", manifestName, problems)) {
            Bytes text;
            if (readFile(at("scroller"), *f, files::TextLimit, text)) {
                scrollerName = fileIn(*f);
                scrollerText = Lines(text);
            }
        }
        const toml::array* songs = manifest.get_as<toml::array>("song");
        const std::size_t count = songs != nullptr ? songs->size() : 0;
        if (count != Songs)
            problems.Error(manifestName, "names " + std::to_string(count) +
                                             " songs ([[song]] tables); a disk has ten");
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
            const std::optional<ModuleFacts> facts = module(where, *file, static_cast<int>(16 + i));
            if (!facts) continue;
            art::SongCard card;
            card.title = StringAt(*song, "title", where, problems).value_or(facts->name);
            if (card.title.empty()) card.title = fs::path(*file).stem().string();
            WarnIfCut(where, card.title, problems);
            card.style = StringAt(*song, "style", where, problems).value_or("");
            card.length = Minutes(facts->seconds);
            card.channels = facts->channels;
            card.bpm = facts->bpm;
            card.globalVolume = facts->globalVolume;
            cards.push_back(card);
        }
    }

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
                // Damage was looked for above: every entry lies within the base.
                entries[static_cast<std::size_t>(n - 1)] =
                    EntryData(baseDisk, *baseDirectory, n).value_or(Bytes{});
            }
    }

    if (const int status = problems.Said(); status != 0) return status;
    // A new disk runs as its base does, without the base's set-ID bits.
    const Bytes disk = AppendArchive(*image, entries);
    if (!files::WriteOutput(out, disk, baseMode & 0777, failure)) {
        files::Say(out, failure);
        return failure.status;
    }
    return files::FlushStandardOutput(std::printf(
        "kelvadra-pack: made %s: %zu songs, %zu bytes (%.1f MiB)\n", files::Shown(out).c_str(),
        cards.size(), disk.size(), static_cast<double>(disk.size()) / files::MiB));
}

} // namespace pack
