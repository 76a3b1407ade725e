/*
 * Builds a music disk from a folder that holds disk.toml and the files it names, on top of an
 * existing disk that supplies the program and the entries the folder leaves out. MakeDisk checks
 * the base, then reads the manifest, then the tunes, pictures and texts, and the helpers above it
 * report into the same Problems object. Reading goes on past many errors, so one run can report
 * several mistakes. Pictures are imported and the menu and scroller made once there are no errors,
 * and the disk is written last, after problems.Said() has returned 0.
 */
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
#include "content/art/intro.h"
#include "content/art/menu.h"
#include "content/art/textscreen.h"
#include "content/s3m.h"
#include "pack/pack.h"
#include "tools/input.h"
#include "tools/output.h"
#include "tools/text437.h"
#include "tools/xmp_reason.h"

namespace pack {
namespace {

namespace fs = std::filesystem;

// A manifest must name exactly this many songs. They take entries 16 to 25, so a larger number
// would run into entry 26, the end tune.
constexpr int Songs = 10;
// A module with more channels is still accepted; ReadModule only warns about it.
constexpr int MaxChannels = 16;

using files::Problems;

// What the menu and the strips show of a module, read with libxmp as the program's player
// loads it.
struct ModuleFacts {
    std::string name;
    int channels = 0;
    // Stays 0 when libxmp reports no sequence, which the menu then shows as "0:00".
    double seconds = 0;
    // Between 1 and 64 once ReadModule has filled it in.
    int globalVolume = 64;
    int tempo = 0, speed = 0; // as the module starts, as a tracker shows them
};

// Gives the facts, or nothing after it has reported an error, so a caller need not report again.
// The data is only read here; the caller keeps it.
std::optional<ModuleFacts> ReadModule(const std::string& file, const Bytes& data,
                                      Problems& problems) {
    // The size is tested first, so a file shorter than 96 bytes is turned away before its
    // signature is looked at. The direct read of the header volume further down relies on this
    // test too.
    if (data.size() < 0x60 || !s3m::HasSignature(data)) {
        problems.Error(file, "not an S3M module (no \"SCRM\" at offset 44)");
        return std::nullopt;
    }
    xmp_context context = xmp_create_context();
    const int loaded =
        xmp_load_module_from_memory(context, data.data(), static_cast<long>(data.size()));
    if (loaded != 0) {
        // There is no loaded module to release on this path, so the context alone is freed.
        problems.Error(file, "does not load (libxmp: " + xmp::Reason(loaded) + ")");
        xmp_free_context(context);
        return std::nullopt;
    }
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    ModuleFacts facts;
    // info.mod belongs to the context, so what is needed is copied into facts before the module is
    // released.
    facts.name = info.mod->name;
    facts.channels = info.mod->chn;
    // Durations are in milliseconds, and the first sequence is the one measured: 125500 becomes
    // 125.5 seconds.
    if (info.num_sequences > 0) facts.seconds = info.seq_data[0].duration / 1000.0;
    // The program plays a header volume of 0 or above 64 at 64.
    const std::uint8_t headerVolume = data[s3m::GlobalVolumeAt];
    // A header volume of 48 stays 48, while 0 and 65 both become 64.
    facts.globalVolume = headerVolume == 0 || headerVolume > 64 ? 64 : headerVolume;
    facts.tempo = info.mod->bpm;
    facts.speed = info.mod->spd;
    // The module is released before the context that holds it is freed.
    xmp_release_module(context);
    xmp_free_context(context);
    if (facts.channels > MaxChannels)
        problems.Warn(file, std::to_string(facts.channels) +
                                " channels: the menu has meters for the first 16");
    return facts;
}

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" and not "0:60". With 125.7 the
// whole is 126, which is 2 minutes and 6 seconds, and the added zero makes it "2:06".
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
    // "a\r\n\r\nb\n" gives "a", "" and "b": blank lines are kept, so an index plus one is the
    // line's number in the file. A final line break adds no empty line, and an empty text gives no
    // lines.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n') ++end;
        std::string line(text.begin() + static_cast<std::ptrdiff_t>(start),
                         text.begin() + static_cast<std::ptrdiff_t>(end));
        // Takes off one carriage return at the end; one elsewhere in the line stays.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // Steps over the line break. On a last line without one this goes past the size, which
        // ends the loop as well.
        start = end + 1;
    }
    return lines;
}

// A text of the user's in code page 437, with one warning for a line's characters that the code
// page cannot show.
std::string Text437(const std::string& where, const std::string& utf8, Problems& problems) {
    // The converted text is returned whether or not a warning is given, so a character the code
    // page lacks costs a "?" and not the disk.
    const text437::Converted converted = text437::FromUtf8(utf8);
    if (converted.unshown.empty()) return converted.text;
    std::string said;
    // With five such characters the warning names three and ends in "and 2 more".
    constexpr std::size_t Named = 3;
    for (std::size_t k = 0; k < converted.unshown.size() && k < Named; ++k)
        said += (k == 0 ? "" : ", ") + text437::Describe(converted.unshown[k]) + " at character " +
                std::to_string(converted.unshown[k].column);
    if (converted.unshown.size() > Named)
        said += " and " + std::to_string(converted.unshown.size() - Named) + " more";
    problems.Warn(where, said + (converted.unshown.size() == 1 ? " is" : " are") +
                             " not in code page 437 and will show as \"?\"");
    return converted.text;
}

// A text value of the manifest in code page 437, warned of under its line; nothing when absent.
std::optional<std::string> TextAt(const toml::table& table, const char* key,
                                  const std::string& manifest, const std::string& where,
                                  Problems& problems) {
    // Looked up apart from StringAt to learn the source line. When StringAt returns a text the
    // node exists, so it can be dereferenced below.
    const toml::node* node = table.get(key);
    const auto text = StringAt(table, key, where, problems);
    if (!text) return std::nullopt;
    return Text437(manifest + ":" + std::to_string(node->source().begin.line), *text, problems);
}

// A text cut to `limit` bytes, with a warning saying what shows.
std::string Limited(const std::string& where, const std::string& what, std::string text,
                    std::size_t limit, Problems& problems) {
    // The limit counts bytes, which equal characters because the text is already in code page 437.
    // Cutting UTF-8 here could split a character, so callers convert first. A text of exactly the
    // limit passes unchanged.
    if (text.size() <= limit) return text;
    text.resize(limit);
    problems.Warn(where, what + " is longer than " + std::to_string(limit) +
                             " characters and is cut to \"" + files::Shown(text437::ToUtf8(text)) +
                             "\"");
    return text;
}

// An unknown key is an error and not a warning, so a misspelt "titel" stops the disk instead of
// quietly leaving the default title.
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
// Brackets of table headers count as well: "[[song]]" opens two levels and closes them again.
constexpr std::size_t MaxNesting = 16;

// Where the manifest is too deep for the parser ("LINE:COLUMN") and why; nothing when it is not. It
// reads as the parser reads: strings (basic, literal, multi-line) and comments are passed over, a
// key is its parts (bare or quoted) with dots between them and blanks around the dots, and a list,
// an inline table or a table header opens a level.
std::optional<std::pair<std::string, std::string>> TooDeep(std::string_view text) {
    // lineStart is the byte offset at which the current line begins, and parts counts the parts of
    // the key being read. Nesting carries over line breaks, since a list may span lines.
    std::size_t line = 1, lineStart = 0, nesting = 0, parts = 0;
    std::string keyAt;      // where the key being read started
    bool afterPart = false; // a key's part just ended: a dot would go on with the key
    bool afterDot = false;  // a dot after a part: the next part is the key's
    // Turns an offset into a place counted from 1: offset 12 in a line that starts at offset 10 is
    // column 3. Columns count bytes.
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
            // An empty string "" is not taken for a triple quote, because the third character
            // differs. It then opens with one quote and closes on the next.
            const bool multi = text.substr(i, 3) == quote;
            i += multi ? 3 : 1;
            while (i < text.size()) {
                // A backslash escapes in strings with double quotes only. Skipping it with the
                // character after it keeps \" from ending the string; in a literal string it is an
                // ordinary character.
                if (text[i] == '\\' && c == '"') {
                    // A backslash at the end of a line takes the line break into the two-character
                    // skip, so the line has to be counted here or later places would be off by
                    // one.
                    if (i + 1 < text.size() && text[i + 1] == '\n') {
                        ++line;
                        lineStart = i + 2;
                    }
                    i += 2;
                } else if (text[i] == '\n') {
                    // The line break is left unread, so the outer loop meets it and counts the
                    // line.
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
            // Blanks leave both flags as they are, so "a . b" is still one key of two parts.
            if (c == ' ' || c == '\t') continue;
            // A dot goes on with a key only directly after a part, blanks aside. A dot anywhere
            // else falls through and ends the key.
            if (c == '.' && afterPart) {
                afterPart = false;
                afterDot = true;
                continue;
            }
            // Any other character, such as "=", a comma or a line break, ends the key, and the
            // next part starts a new count.
            afterPart = afterDot = false;
            // A comment is passed over up to its line break, which the next round reads and
            // counts. Brackets and quotes inside the comment therefore have no effect.
            if (c == '#') {
                while (i < text.size() && text[i] != '\n') ++i;
            } else if (c == '\n') {
                ++line;
                lineStart = i;
            } else if (c == '[' || c == '{') {
                // Sixteen open levels pass; the seventeenth is reported at its own bracket.
                if (++nesting > MaxNesting)
                    return std::pair(place(start),
                                     "lists, tables and table headers nested more than " +
                                         std::to_string(MaxNesting) + " deep");
            } else if ((c == ']' || c == '}') && nesting > 0) {
                // A closing bracket with nothing open is passed over by the test above, which
                // keeps the unsigned count from wrapping round to a huge number.
                --nesting;
            }
            continue;
        }
        // A part of a key (or a value, which the parser takes for no more than two).
        if (!afterDot) {
            // A part that does not follow a dot starts a new key. For a.b.c the count goes to 1 at
            // "a", and the dots let "b" and "c" raise it to 2 and 3.
            parts = 0;
            keyAt = place(start);
        }
        afterPart = true;
        afterDot = false;
        // The place given is where the whole key began, not where its seventeenth part stands.
        if (++parts > MaxKeyParts)
            return std::pair(keyAt, "a key of more than " + std::to_string(MaxKeyParts) +
                                        " parts (a.b.c is three)");
    }
    return std::nullopt;
}

// A title too wide for its item band in the menu or for its strip is cut there: the musician
// hears of it before sharing the disk.
void WarnIfCut(const std::string& where, const std::string& title437, Problems& problems) {
    // ShowTitle takes the code page 437 title, but its results are compared and quoted as UTF-8,
    // so the title is converted for the comparison.
    const art::ShownTitle shown = art::ShowTitle(title437);
    const std::string title = text437::ToUtf8(title437);
    // A title of a megabyte would make a line of a megabyte.
    const auto quoted = [](const std::string& text) {
        return "\"" + files::Shown(text, 60) + "\"";
    };
    std::vector<std::string> cuts;
    // Holds at most two cuts, the menu's first, which the message below relies on.
    if (shown.menu != title) cuts.push_back(quoted(shown.menu) + " in the menu");
    if (shown.strip != title) cuts.push_back(quoted(shown.strip) + " on its strip");
    if (cuts.empty()) return;
    problems.Warn(where, "title " + quoted(title) + " is cut to " + cuts[0] +
                             (cuts.size() > 1 ? " and " + cuts[1] : ""));
}

// What the disk's own name and credits will look like, said before it is shared: letters the
// logos cannot draw or have no room for, a title logo too thin to read, credits the closing
// screen has no room for, characters the menu's font lacks.
void WarnOfIdentity(const std::string& manifest, const archive::Identity& identity,
                    bool titlePicture, const std::vector<art::SongCard>& cards,
                    Problems& problems) {
    const std::string where = manifest + " title";
    const auto quoted = [](const std::string& text) {
        return "\"" + files::Shown(text437::ToUtf8(text)) + "\"";
    };
    // The block letters matter only when the manifest gives no closing screen of its own; a given
    // screen leaves identity.closing filled.
    if (identity.closing.empty()) {
        const art::LogoLines closing = art::ClosingLogo(identity.title);
        std::string shown;
        // Joins the logo's lines for the message, so two lines "MY" and "DISK" read "MY / DISK".
        for (const std::string& line : closing.lines) shown += (shown.empty() ? "" : " / ") + line;
        if (!closing.whole)
            problems.Warn(where, "the closing screen's block letters show " +
                                     quoted(identity.title) + " as " + quoted(shown) +
                                     " (letters, digits and . - ! ? ' : in two lines of 74 "
                                     "columns)");
    }
    if (!titlePicture) {
        // The size of one logo dot in pixels, where a letter is counted as eight dots wide. A dot
        // of 1.7 gives 13.6 and is reported as 14 pixels; 0 means that nothing could be drawn.
        const double dot = art::TitleLogoDot(identity.title);
        if (dot == 0)
            problems.Warn(where, quoted(identity.title) +
                                     " has no letter the title picture's logo can draw");
        else if (dot < 2)
            problems.Warn(where, quoted(identity.title) +
                                     " is too long for the title picture's logo to be read: its "
                                     "letters come out " +
                                     std::to_string(static_cast<int>(dot * 8 + 0.5)) +
                                     " pixels wide (give a title_picture, or a shorter title)");
    }
    // MenuLogo's result is UTF-8, so the title is converted before the two are compared. Any
    // difference is reported as a cut.
    const std::string logo = art::MenuLogo(identity.title);
    if (logo != text437::ToUtf8(identity.title))
        problems.Warn(where, quoted(identity.title) +
                                 " is too long for the menu's logo: it shows \"" + logo + "\"");
    const std::string line = archive::ClosingCreditsLine(identity);
    std::size_t shown = 0;
    // Counts the credits that fit by adding each one's length and three bytes for a separator;
    // `at` is where the next credit would begin. With a line of 8 bytes and credits of 3, 2 and 4
    // bytes, `at` goes 0, 6, 11, and the loop stops at two shown.
    for (std::size_t at = 0; shown < identity.credits.size() && at <= line.size(); ++shown)
        at += identity.credits[shown].size() + 3;
    // A closing screen from the manifest replaces this line, so the room in it then does not
    // matter.
    if (identity.closing.empty() && !identity.credits.empty() && shown < identity.credits.size())
        problems.Warn(manifest + " credits",
                      "the closing screen's credits line has room for " + std::to_string(shown) +
                          " of the " + std::to_string(identity.credits.size()) +
                          " credits (76 columns); the scroller shows them all");
    // The disk's title and the titles and styles of the songs are checked together, so one warning
    // covers them all.
    std::string menuText = identity.title;
    for (const art::SongCard& card : cards) menuText += card.title + card.style;
    const std::vector<char32_t> missing = art::MissingGlyphs(menuText);
    if (!missing.empty()) {
        std::string said;
        for (char32_t c : missing) {
            // Holds "U+", up to eight hexadecimal digits and the ending zero, eleven bytes at
            // most. The digits are padded to four: 0xE9 becomes "U+00E9".
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            said += (said.empty() ? "" : ", ") + std::string(code);
        }
        problems.Warn(manifest, "the menu's font has no glyph for " + said +
                                    ": the menu and the strips show a box there");
    }
}

} // namespace

// Returns the status of the problems found, or of a failed write, or of flushing the closing
// message. Nothing goes to `out` before the end, so a folder with mistakes leaves an earlier file
// there untouched.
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
    // Each test needs the one before it: the program image and the directory come from the bytes
    // read, and the damage check from the directory. A bad base does not stop the manifest from
    // being read, so its mistakes are reported in the same run.
    if (!files::ReadInput(base, files::ExecutableLimit, baseDisk, failure, &baseMode)) {
        problems.Error(base, failure.reason + " (the disk to start from)", failure.status);
    } else if (!(image = LoadImage(baseDisk)) || !(baseDirectory = ReadDirectory(baseDisk, why))) {
        // `why` stays empty when LoadImage fails, since ReadDirectory is then not called, and the
        // brackets are left out.
        problems.Error(base, "not a kelvadra disk" + (why.empty() ? "" : " (" + why + ")"));
    } else if (const auto damage = Damage(baseDisk.size(), *baseDirectory)) {
        problems.Error(base, "damaged: " + *damage);
    }

    // The files the manifest names, each inside the folder; `where` is the manifest's place
    // that names it.
    const auto fileIn = [&](const std::string& name) { return (dir / name).string(); };
    // Fills `bytes` and returns true, or reports the problem and returns false. A name that is
    // refused is reported at its place in the manifest, a file that cannot be read under its own
    // path.
    const auto readFile = [&](const std::string& where, const std::string& name,
                              const files::Limit& limit, Bytes& bytes) {
        std::string path;
        files::Failure f;
        if (!files::InFolder(folder, name, path, f)) {
            problems.Error(where, "file \"" + files::Shown(name) + "\": " + f.reason, f.status);
            return false;
        }
        // Reads the path InFolder has worked out, not the name as the manifest writes it.
        if (files::ReadInput(path, limit, bytes, f)) return true;
        // A file the manifest names and the folder lacks is a mistake in the folder.
        problems.Error(fileIn(name), f.reason, f.error == ENOENT ? files::ExitInput : f.status);
        return false;
    };

    struct stat folderInfo {};
    toml::table manifest;
    // Stays false on every failure up to and including the parse, which skips all that depends on
    // the manifest's values.
    bool parsed = false;
    if (stat(folder.c_str(), &folderInfo) != 0) {
        // Saved at once, because building the message's strings may change errno.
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
            // A missing manifest gets a message of its own; other failures keep the reason and
            // status that reading gave.
            if (failure.error == ENOENT)
                problems.Error(manifestName, "missing (the folder's manifest)");
            else
                problems.Error(manifestName, failure.reason, failure.status);
        } else if (const auto deep = TooDeep(
                       std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))) {
            problems.Error(manifestName + ":" + deep->first, deep->second);
        } else {
            // TooDeep has to pass the text first: a parser that runs out of stack ends the process
            // and does not throw, so the catch below could not report it.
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

    // Entry n is at index n - 1. Entry 1 is the title picture, 2 to 11 the intro pictures, 12 the
    // menu, 13 the strips, 14 the scroller, 15 the intro tune, 16 to 25 the songs and 26 the end
    // tune. An empty one counts as not given, which the filling steps further down rely on.
    std::vector<Bytes> entries(26);
    // Holds the songs that loaded. Each one left out has an error recorded, so without errors
    // there are exactly ten, in manifest order.
    std::vector<art::SongCard> cards;
    archive::Identity identity;
    // The title until the manifest gives one. "disks/./mine" becomes "mine", while "." names
    // nothing and gives "MY DISK".
    identity.title = fs::path(folder).lexically_normal().filename().string();
    if (identity.title.empty() || identity.title == ".") identity.title = "MY DISK";
    identity.title = Limited(
        manifestName, "the folder's name, the title where the manifest gives none",
        Text437(manifestName, identity.title, problems), archive::IdentityTitleLimit, problems);
    // Optional, so that a value given empty differs from one not given: release = "" or credits =
    // [] keeps the line blank, while an absent key gets a default made from the group.
    std::optional<std::string> release;
    std::optional<std::vector<std::string>> credits;
    std::optional<std::vector<std::string>> scrollerText;
    std::string scrollerName;
    // Used for the title and intro pictures; the pictures on the songs' strips are made without
    // it.
    art::Scaling scaling = art::Scaling::Smooth;
    bool titlePicture = false;
    std::vector<int> introPictures; // the entries the manifest's intro pictures went to
    // Reads the file straight into its entry and then checks it there. A module that fails may
    // leave its bytes behind, but its error keeps them from being used.
    const auto module = [&](const std::string& where, const std::string& name, int entry) {
        Bytes& bytes = entries[static_cast<std::size_t>(entry - 1)];
        if (!readFile(where, name, files::ModuleLimit, bytes)) return std::optional<ModuleFacts>();
        return ReadModule(fileIn(name), bytes, problems);
    };
    // Reports its own failures, so callers just leave the picture out when nothing comes back.
    const auto png = [&](const std::string& where, const std::string& name) {
        Bytes bytes;
        if (!readFile(where, name, files::PictureLimit, bytes))
            return std::optional<art::PngPicture>();
        art::PngPicture decoded;
        std::string reason;
        if (!art::DecodePng(bytes.data(), bytes.size(), decoded, reason)) {
            problems.Error(fileIn(name), "unreadable PNG (" + reason + ")");
            return std::optional<art::PngPicture>();
        }
        return std::optional<art::PngPicture>(std::move(decoded));
    };
    std::vector<std::pair<int, art::PngPicture>>
        pictures; // entry, picture: imported once all is read

    if (parsed) {
        UnknownKeys(manifest,
                    {"title", "group", "release", "credits", "closing_screen", "intro_tune",
                     "end_tune", "title_picture", "intro_pictures", "scaling", "scroller", "song"},
                    manifestName, problems);
        const auto at = [&](const char* key) { return manifestName + " " + key; };
        const auto text = [&](const char* key) {
            return TextAt(manifest, key, manifestName, manifestName, problems);
        };
        if (auto t = text("title"))
            identity.title =
                Limited(at("title"), "the title", *t, archive::IdentityTitleLimit, problems);
        // The folder's name has stood in for an absent title, so this is met when the manifest
        // itself sets an empty one.
        if (identity.title.empty()) problems.Error(manifestName, "the title is empty");
        if (auto g = text("group"))
            identity.group =
                Limited(at("group"), "the group", *g, archive::IdentityTitleLimit, problems);
        if (auto r = text("release"))
            release = Limited(at("release"), "the release line", *r, archive::IdentityLineLimit,
                              problems);
        if (const toml::node* node = manifest.get("credits")) {
            const toml::array* list = node->as_array();
            // Set before the type is checked, so an empty list counts as given and gets no default
            // credit.
            credits.emplace();
            if (list == nullptr) {
                problems.Error(manifestName, "credits must be a list of lines in quotes");
            } else {
                for (std::size_t i = 0; i < list->size(); ++i) {
                    const auto* s = (*list)[i].as_string();
                    if (s == nullptr) {
                        problems.Error(manifestName,
                                       "credits holds a value that is not a line in quotes");
                        continue;
                    }
                    const std::string where = at("credits") + " " + std::to_string(i + 1);
                    // Tested before the line is added, so the first line past the limit draws one
                    // warning and ends the loop. Values that were not text do not count towards
                    // the limit.
                    if (credits->size() == archive::IdentityCreditLines) {
                        problems.Warn(where, "more than " +
                                                 std::to_string(archive::IdentityCreditLines) +
                                                 " credits lines: this one and those after it "
                                                 "are left out");
                        break;
                    }
                    // Converted before it is cut, because Limited counts bytes. The warning names
                    // the source line of this value, as the list may span several.
                    const std::string line =
                        Text437(manifestName + ":" + std::to_string((*list)[i].source().begin.line),
                                s->get(), problems);
                    credits->push_back(Limited(where, "the credits line", line,
                                               archive::IdentityLineLimit, problems));
                }
            }
        }
        if (auto f = StringAt(manifest, "closing_screen", manifestName, problems)) {
            const std::string extension = fs::path(*f).extension().string();
            Bytes bytes;
            // The extension must be all small or all capital letters: "end.ANS" is accepted,
            // "end.Ans" is not.
            if (extension != ".bin" && extension != ".ans" && extension != ".BIN" &&
                extension != ".ANS") {
                problems.Error(at("closing_screen"),
                               "\"" + files::Shown(*f) +
                                   "\" is neither a .bin nor an .ans text screen");
            } else if (readFile(at("closing_screen"), *f, files::TextLimit, bytes)) {
                art::TextScreen screen;
                std::string wrong;
                const bool ansi = extension == ".ans" || extension == ".ANS";
                if (!(ansi ? art::ReadAnsiScreen(bytes, screen, wrong)
                           : art::ReadBinScreen(bytes, screen, wrong)))
                    problems.Error(fileIn(*f), wrong);
                else if (screen.rowsUsed > 20)
                    problems.Warn(fileIn(*f), "rows 21 to " + std::to_string(screen.rowsUsed) +
                                                  " are drawn on, but the closing screen shows "
                                                  "rows 1 to 20");
                // Copied after a failed read too, but the error recorded above stops the disk.
                // Filled cells also switch off the warnings about the closing logo and credits
                // line.
                identity.closing = screen.cells;
            }
        }
        if (auto s = StringAt(manifest, "scaling", manifestName, problems)) {
            if (*s == "sharp")
                scaling = art::Scaling::Sharp;
            else if (*s != "smooth")
                problems.Error(manifestName, "scaling must be \"sharp\" or \"smooth\", not \"" +
                                                 files::Shown(*s) + "\"");
        }
        // The facts returned are not needed for a tune: the call is made for the bytes it puts in
        // entry 15 and the errors it reports.
        if (auto f = StringAt(manifest, "intro_tune", manifestName, problems))
            module(at("intro_tune"), *f, 15);
        if (auto f = StringAt(manifest, "end_tune", manifestName, problems))
            module(at("end_tune"), *f, 26);
        if (auto f = StringAt(manifest, "title_picture", manifestName, problems))
            if (auto p = png(at("title_picture"), *f)) {
                pictures.emplace_back(1, std::move(*p));
                titlePicture = true;
            }
        if (const toml::node* node = manifest.get("intro_pictures")) {
            const toml::array* list = node->as_array();
            // Ten is the number of slots from entry 2 to entry 11; an eleventh picture would land
            // on the menu's entry.
            if (list == nullptr || list->size() > 10)
                problems.Error(manifestName, "intro_pictures must be a list of up to ten files");
            else
                for (std::size_t i = 0; i < list->size(); ++i) {
                    if (const auto* s = (*list)[i].as_string()) {
                        // The first picture goes to entry 2 and the tenth to entry 11. The
                        // position in the list decides, not the number of pictures read so far.
                        const int entry = static_cast<int>(2 + i);
                        if (auto p =
                                png(at("intro_pictures") + " " + std::to_string(i + 1), s->get())) {
                            pictures.emplace_back(entry, std::move(*p));
                            introPictures.push_back(entry);
                        }
                    } else {
                        problems.Error(manifestName, "intro_pictures holds a value that is not a "
                                                     "file name in quotes");
                    }
                }
        }
        if (auto f = StringAt(manifest, "scroller", manifestName, problems)) {
            Bytes bytes;
            if (readFile(at("scroller"), *f, files::TextLimit, bytes)) {
                // Kept for the warning about lines that do not fit, which is given after the
                // scroller is made.
                scrollerName = fileIn(*f);
                scrollerText = Lines(bytes);
                for (std::size_t i = 0; i < scrollerText->size(); ++i)
                    (*scrollerText)[i] = Text437(scrollerName + ":" + std::to_string(i + 1),
                                                 (*scrollerText)[i], problems);
            }
        }
        // Null when the key is absent or is not a list; both are then reported as 0 songs.
        const toml::array* songs = manifest.get_as<toml::array>("song");
        const std::size_t count = songs != nullptr ? songs->size() : 0;
        if (count != Songs)
            problems.Error(manifestName, "names " + std::to_string(count) +
                                             " songs ([[song]] tables); a disk has ten");
        // Stops at ten even when more are listed, which keeps the last song in entry 25 and off
        // the end tune's entry.
        for (std::size_t i = 0; i < count && i < Songs; ++i) {
            const std::string where = manifestName + " song " + std::to_string(i + 1);
            const toml::table* song = (*songs)[i].as_table();
            if (song == nullptr) {
                problems.Error(where, "is not a table");
                continue;
            }
            UnknownKeys(*song, {"file", "title", "style", "picture"}, where, problems);
            const auto file = StringAt(*song, "file", where, problems);
            if (!file) {
                problems.Error(where, "names no file");
                continue;
            }
            // Song 1 goes to entry 16 and song 10 to entry 25.
            const std::optional<ModuleFacts> facts = module(where, *file, static_cast<int>(16 + i));
            const auto title = TextAt(*song, "title", manifestName, where, problems);
            const auto style = TextAt(*song, "style", manifestName, where, problems);
            std::optional<art::PngPicture> picture;
            if (auto f = StringAt(*song, "picture", where, problems))
                picture = png(where + " picture", *f);
            // Tested after the title, style and picture are read, so their mistakes are reported
            // even when the module did not load.
            if (!facts) continue;
            art::SongCard card;
            // A module's own song name is bytes of the tracker's code page: the same as 437.
            card.title = title.value_or(facts->name);
            // Control characters become spaces. The cast matters where char is signed: a byte from
            // 0x80 up would be negative there, and every accented letter would be blanked.
            for (char& c : card.title)
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
            // Reached when the title is set empty or the module has no name: "songs/dawn.s3m" then
            // shows as "dawn".
            if (card.title.empty())
                card.title = Text437(where, fs::path(*file).stem().string(), problems);
            WarnIfCut(where, card.title, problems);
            card.style = style.value_or("");
            card.length = Minutes(facts->seconds);
            card.channels = facts->channels;
            card.tempo = facts->tempo;
            card.speed = facts->speed;
            card.globalVolume = facts->globalVolume;
            if (picture) card.picture = art::StripPicture(*picture);
            cards.push_back(card);
        }
    }

    // What the disk says of itself where the manifest is silent.
    identity.release = release.value_or(identity.group.empty() ? "" : "by " + identity.group);
    identity.credits = credits.value_or(identity.group.empty()
                                            ? std::vector<std::string>{}
                                            : std::vector<std::string>{"music: " + identity.group});
    // Without a parsed manifest the identity holds little but defaults, and warnings about those
    // would mislead.
    if (parsed) WarnOfIdentity(manifestName, identity, titlePicture, cards, problems);

    // With any error recorded the pictures, menu and scroller are not made, since an entry, a song
    // card or the base may be lacking.
    if (problems.errors.empty()) {
        // Runs before the empty intro slots are filled, because that step tells a given picture by
        // its entry no longer being empty.
        for (const auto& [entry, picture] : pictures)
            entries[static_cast<std::size_t>(entry - 1)] =
                art::PictureBytes(art::ImportPicture(picture, scaling));
        // The intro shows the maker's pictures only: the title drawn from the disk's name where
        // the manifest gives none, and the slots it leaves empty filled with its pictures in
        // turn (or with the title, where it gives none).
        if (!titlePicture)
            entries[0] = art::TitlePicture(
                identity.title,
                identity.group.empty() ? "a music disk" : "a music disk by " + identity.group);
        // With no intro pictures the list holds entry 1, the title, which is in place by now. The
        // list is thus not empty, as the remainder below needs.
        if (introPictures.empty()) introPictures.push_back(1);
        // Pictures in entries 2, 3 and 4 are repeated in turn: 5 takes 2, 6 takes 3, 7 takes 4, 8
        // takes 2 again, and so on up to 11.
        for (int n = 2, k = 0; n <= 11; ++n)
            if (entries[static_cast<std::size_t>(n - 1)].empty())
                entries[static_cast<std::size_t>(n - 1)] = entries[static_cast<std::size_t>(
                    introPictures[k++ % introPictures.size()] - 1)];

        const art::MenuPictures menu = art::MakeMenu(cards, identity.title);
        entries[11] = art::PictureBytes(menu.menu);
        entries[12] = menu.strips;
        int cut = 0;
        // Uses the manifest's scroller text when it has one, even an empty file, and otherwise a
        // text made from the songs and the identity. `cut` receives the number of lines that did
        // not fit.
        entries[13] = art::MakeScroller(
            scrollerText ? *scrollerText : art::MadeDiskScrollerText(cards, identity), cut);
        if (cut > 0)
            problems.Warn(scrollerText ? scrollerName : manifestName,
                          std::to_string(cut) + " lines of text do not fit the scroller's " +
                              std::to_string(art::ScrollerLines) + " lines and are left out");
        // Comes last: filled any earlier, the base's pictures would take the intro slots meant for
        // the maker's own. The intro tune and end tune are the entries a manifest can leave out
        // without a default made above, so the base's tunes play there.
        for (int n = 1; n <= 26; ++n)
            if (entries[static_cast<std::size_t>(n - 1)].empty()) {
                // Damage was looked for above: every entry lies within the base.
                entries[static_cast<std::size_t>(n - 1)] =
                    EntryData(baseDisk, *baseDirectory, n).value_or(Bytes{});
            }
    }

    // The image is dereferenced below on the strength of this: a base that did not load has
    // recorded an error.
    if (const int status = problems.Said(); status != 0) return status;
    // A new disk runs as its base does, without the base's set-ID bits.
    const Bytes disk = AppendArchive(*image, entries, archive::EncodeIdentity(identity));
    // The mask keeps the nine permission bits: 04755 becomes 0755.
    if (!files::WriteOutput(out, disk, baseMode & 0777, failure)) {
        // The collected problems have been said by now, so a failed write is reported directly.
        files::Say(out, failure);
        return failure.status;
    }
    // The result of printf is handed on, so the status returned also depends on this message being
    // written.
    return files::FlushStandardOutput(std::printf(
        "kelvadra-pack: made %s: %zu songs, %zu bytes (%.1f MiB)\n", files::Shown(out).c_str(),
        cards.size(), disk.size(), static_cast<double>(disk.size()) / files::MiB));
}

} // namespace pack
