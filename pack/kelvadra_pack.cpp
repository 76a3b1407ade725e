// kelvadra-pack: builds a disk (the program followed by its archive), lists its entries and takes
// one out again.
//
//   kelvadra-pack list DISK
//   kelvadra-pack extract DISK N FILE
//   kelvadra-pack build BASE CONTENT_DIR DISK
//   kelvadra-pack make FOLDER DISK [BASE]
//   kelvadra-pack render DISK ENTRY OUT [--loops N] [--fade SECONDS] [--rate HZ]
//   kelvadra-pack web DISK DIR
//
// web writes a page that plays the disk in a browser: the program built for the web (by
// ./build.sh web, into web/ beside this tool; installed, into ../share/kelvadra/web), its
// index.html, and the disk's archive as the page fetches it.
//
// make builds a musician's own disk from a folder with a manifest (see pack/make_disk.h); BASE,
// the disk it starts from, defaults to the kelvadra beside this tool.
//
// build and make are done by kelvadra-pack-make (pack/pack_make.cpp), the program beside this
// one, which this one becomes with the same arguments: only it links the libraries they need,
// and list and extract, which read a disk and write one entry, start without loading them.
// render is done likewise by kelvadra-pack-share (pack/pack_share.cpp), which alone links
// libsndfile and libxmp for it.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 the input is wrong (one line
// per problem, naming the file, what was expected and what was found; nothing is written).
// Inputs and outputs go through tools/input.h and output.h: only regular files of a bounded size
// are read, and every output is written whole through a temporary file beside it, or not at all.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pack/pack.h"
#include "pack/pack_command.h"
#include "tools/input.h"
#include "tools/output.h"
#include "tools/text437.h"

namespace {

using files::ExitInput;
using files::ExitIo;
using files::Say;
using files::Shown;
using pack::Bytes;
using pack::EntryNumber;
using pack::ReadDisk;
using pack::ReadEntry;

// The disk's directory and identity, each refused when damaged: a table of offsets that are not
// there would read as a disk that is fine.
int ReadWholeDisk(const std::string& name, files::Input& disk, pack::Directory& directory,
                  pack::IdentityRead& identity) {
    if (const int status = ReadDisk(name, disk, directory); status != 0) return status;
    if (const auto damage = pack::Damage(disk.Size(), directory)) {
        Say(Shown(name) + ": damaged: " + *damage);
        return ExitInput;
    }
    identity = pack::ReadIdentity(pack::ReaderOf(disk), disk.Size(), directory);
    if (const auto& trouble = disk.Trouble()) {
        Say(name, *trouble);
        return trouble->status;
    }
    if (!identity.damage.empty()) {
        Say(name + ": damaged: " + identity.damage);
        return ExitInput;
    }
    return 0;
}

int List(const std::string& name) {
    files::Input disk;
    pack::Directory directory;
    pack::IdentityRead identity;
    if (const int status = ReadWholeDisk(name, disk, directory, identity); status != 0)
        return status;
    // A module's title and channels are in its header: only that much of it is read.
    std::vector<std::string> modules(directory.entries.size());
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        if (!archive::RoleOf(n).module) continue;
        const auto head = pack::EntryHead(pack::ReaderOf(disk), disk.Size(), directory, n,
                                          pack::ModuleHeaderSize);
        if (const auto& trouble = disk.Trouble()) {
            Say(name, *trouble);
            return trouble->status;
        }
        const auto header = head ? pack::ReadModuleHeader(*head) : std::nullopt;
        char columns[64];
        std::snprintf(columns, sizeof columns, "%8d  ", header ? header->channels : 0);
        modules[i] = header ? columns + Shown(header->title) : "  (not an S3M module)";
    }
    std::printf("%s: archive at %u, %zu entries\n", Shown(name).c_str(), directory.base,
                directory.entries.size());
    std::printf("%5s %10s %10s  %-16s %8s  %s\n", "entry", "offset", "size", "role", "channels",
                "title");
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const pack::Entry& e = directory.entries[i];
        const std::string role(archive::RoleOf(static_cast<int>(i + 1)).role);
        if (modules[i].empty())
            std::printf("%5zu %10u %10u  %s\n", i + 1, e.offset, e.size, role.c_str());
        else
            std::printf("%5zu %10u %10u  %-16s %s\n", i + 1, e.offset, e.size, role.c_str(),
                        modules[i].c_str());
    }
    // Who made it, as the program will show it.
    const bool own = identity.identity.has_value();
    const archive::Identity& who = own ? *identity.identity : archive::BuiltInIdentity();
    const auto shown = [](const std::string& text) { return text437::ToUtf8(text); };
    std::printf("identity: %s\n", own ? "the disk's own" : "built in (a disk without its own)");
    std::printf("  %-8s %s\n", "title", shown(who.title).c_str());
    std::printf("  %-8s %s\n", "group", shown(who.group).c_str());
    std::printf("  %-8s %s\n", "release", shown(who.release).c_str());
    for (std::size_t k = 0; k < who.credits.size(); ++k)
        std::printf("  %-8s %s\n", k == 0 ? "credits" : "", shown(who.credits[k]).c_str());
    std::printf("  %-8s %s\n", "closing",
                who.closing.empty() ? "the title in block letters" : "a text screen of its own");
    return files::FlushStandardOutput();
}

int Extract(const std::string& name, const std::string& number, const std::string& outName) {
    files::Input disk;
    pack::Directory directory;
    if (const int status = ReadDisk(name, disk, directory); status != 0) return status;
    const auto n = EntryNumber(number, directory, true);
    if (!n) return ExitInput;
    Bytes data;
    if (const int status = ReadEntry(name, disk, directory, *n, data); status != 0) return status;
    files::Failure failure;
    // "-" is standard output, as for most tools; a file of that name is "./-".
    if (outName == "-") {
        if (!files::WriteStandardOutput(data, failure)) {
            Say("standard output", failure);
            return failure.status;
        }
        return 0;
    }
    if (!files::WriteOutput(outName, data, 0644, failure)) {
        Say(outName, failure);
        return failure.status;
    }
    return 0;
}

// Every entry into `dirName` under its content file's name, each a new file: a file of the
// user's of that name is never replaced. Nothing is written when one is there already; a failure
// part way removes the files this run wrote (and the directory, when this run made it).
int ExtractAll(const std::string& name, const std::string& dirName) {
    files::Input disk;
    pack::Directory directory;
    if (const int status = ReadDisk(name, disk, directory); status != 0) return status;
    if (directory.entries.size() != archive::EntryCount26) {
        Say(Shown(name) + ": " + std::to_string(directory.entries.size()) +
            " entries, where all names " + "the " + std::to_string(archive::EntryCount26) +
            " of a kelvadra disk");
        return ExitInput;
    }
    if (const auto damage = pack::Damage(disk.Size(), directory)) {
        Say(Shown(name) + ": damaged: " + *damage);
        return ExitInput;
    }
    if (dirName.empty()) {
        Say("\"\": an empty directory name");
        return ExitInput;
    }
    struct stat info {};
    bool made = false;
    if (stat(dirName.c_str(), &info) != 0) {
        if (errno != ENOENT || mkdir(dirName.c_str(), 0777) != 0) {
            Say(Shown(dirName) + ": cannot create the directory: " + std::strerror(errno));
            return ExitIo;
        }
        made = true;
    } else if (!S_ISDIR(info.st_mode)) {
        Say(Shown(dirName) + ": not a directory");
        return ExitInput;
    }
    const auto fileOf = [&](int n) { return dirName + "/" + archive::ContentFileName(n); };
    for (int n = 1; n <= archive::EntryCount26; ++n) {
        struct stat there {};
        if (lstat(fileOf(n).c_str(), &there) == 0) {
            Say(Shown(fileOf(n)) + ": already there, left alone");
            return ExitInput;
        }
    }
    for (int n = 1; n <= archive::EntryCount26; ++n) {
        Bytes data;
        files::Failure failure;
        int status = ReadEntry(name, disk, directory, n, data);
        if (status == 0 && !files::WriteNewOutput(fileOf(n), data, 0644, failure)) {
            Say(fileOf(n), failure);
            status = failure.status;
        }
        if (status != 0) {
            for (int written = 1; written < n; ++written) unlink(fileOf(written).c_str());
            if (made) rmdir(dirName.c_str());
            return status;
        }
    }
    return 0;
}

// Where the page's program lies: installed, in share/kelvadra/web beside bin; in the build tree,
// in web/ beside this tool (./build.sh web puts it there). Empty, with the line said, when neither
// holds it.
std::string WebPageFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        Say("/proc/self/exe: cannot tell where this tool lives: " + error.message());
        return {};
    }
    const std::filesystem::path places[] = {
        (self.parent_path() / "../share/kelvadra/web").lexically_normal(),
        self.parent_path() / "web"};
    for (const auto& place : places)
        if (std::filesystem::is_regular_file(place / "kelvadra.wasm", error) &&
            std::filesystem::is_regular_file(place / "kelvadra.js", error) &&
            std::filesystem::is_regular_file(place / "index.html", error))
            return place.string();
    Say("no web page built: neither " + Shown(places[0].string()) + " nor " +
        Shown(places[1].string()) +
        " holds kelvadra.wasm, kelvadra.js and index.html (./build.sh "
        "web builds them)");
    return {};
}

// Text as an HTML document's text: the five characters markup gives a meaning, as entities.
std::string HtmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Text as a JavaScript string literal inside a <script>: quotes, backslashes and controls
// escaped, and <, > and & too, so that no title can end the script or start another.
std::string ScriptString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || byte < 0x20 || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void ReplaceAll(std::string& text, const std::string& mark, const std::string& by) {
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

// The page: index.html, kelvadra.js, kelvadra.wasm and the disk's archive, kelvadra.disk, into
// `dirName` (made when it is not there). The archive is the disk's own bytes after its program,
// so that the page plays exactly what the disk carries.
int Web(const std::string& name, const std::string& dirName) {
    files::Input disk;
    pack::Directory directory;
    pack::IdentityRead identity;
    if (const int status = ReadWholeDisk(name, disk, directory, identity); status != 0)
        return status;
    Bytes archive(disk.Size() - directory.base);
    if (!disk.Trouble() && !disk.ReadAt(directory.base, archive.data(), archive.size()) &&
        !disk.Trouble()) {
        Say(Shown(name) + ": damaged: the archive ends before the file does");
        return ExitInput;
    }
    if (const auto& trouble = disk.Trouble()) {
        Say(name, *trouble);
        return trouble->status;
    }
    const std::string page = WebPageFolder();
    if (page.empty()) return ExitIo;
    Bytes html;
    Bytes script;
    Bytes wasm;
    files::Failure failure;
    for (const auto& [file, into] : {std::pair<const char*, Bytes*>{"index.html", &html},
                                     {"kelvadra.js", &script},
                                     {"kelvadra.wasm", &wasm}}) {
        if (!files::ReadInput(page + "/" + file, files::ExecutableLimit, *into, failure)) {
            Say(page + "/" + file, failure);
            return failure.status;
        }
    }
    if (dirName.empty()) {
        Say("\"\": an empty directory name");
        return ExitInput;
    }
    struct stat info {};
    if (stat(dirName.c_str(), &info) != 0) {
        if (errno != ENOENT || mkdir(dirName.c_str(), 0777) != 0) {
            Say(Shown(dirName) + ": cannot create the directory: " + std::strerror(errno));
            return ExitIo;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        Say(Shown(dirName) + ": not a directory");
        return ExitInput;
    }
    const archive::Identity& who =
        identity.identity ? *identity.identity : archive::BuiltInIdentity();
    const std::string title = text437::ToUtf8(who.title);
    std::string index(html.begin(), html.end());
    ReplaceAll(index, "@TITLE@", HtmlText(title));
    ReplaceAll(index, "@NAME@", ScriptString(title));
    ReplaceAll(index, "@DISK@", ScriptString("kelvadra.disk"));
    const Bytes indexBytes(index.begin(), index.end());
    for (const auto& [file, bytes] :
         {std::pair<const char*, const Bytes*>{"kelvadra.disk", &archive},
          {"kelvadra.js", &script},
          {"kelvadra.wasm", &wasm},
          {"index.html", &indexBytes}}) {
        const std::string path = dirName + "/" + file;
        if (!files::WriteOutput(path, *bytes, 0644, failure)) {
            Say(path, failure);
            return failure.status;
        }
    }
    std::printf("kelvadra-pack: web page of %s in %s: index.html, kelvadra.js, kelvadra.wasm, "
                "kelvadra.disk (%zu bytes)\n",
                Shown(name).c_str(), Shown(dirName).c_str(), archive.size());
    return files::FlushStandardOutput();
}

int Run(int argc, char** argv) {
    if (const auto status = pack::HelpOrVersion(argc, argv)) return *status;
    if (argc < 2) return pack::Usage();
    const std::string command = argv[1];
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "web" && argc == 4) return Web(argv[2], argv[3]);
    if (command == "extract" && argc == 5)
        return std::string(argv[3]) == "all" ? ExtractAll(argv[2], argv[4])
                                             : Extract(argv[2], argv[3], argv[4]);
    if ((command == "build" && argc == 5) || (command == "make" && (argc == 4 || argc == 5)))
        return pack::RunOtherHalf(pack::MakeToolName, argc, argv);
    if (command == "render" || command == "video")
        return pack::RunOtherHalf(pack::ShareToolName, argc, argv);
    return pack::Usage();
}

} // namespace

int main(int argc, char** argv) {
    return pack::Guarded(Run, argc, argv);
}
