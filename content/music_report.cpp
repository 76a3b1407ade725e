// A table of the disk's modules as they will sound: header facts, the song's length, the share of
// its played channel-tracks that are distinct, integrated loudness, loudness range (the spread of
// its 3 s windows, 10th to 95th percentile), loudest 3 s and true peak at the program's output
// level, sample peaks in both players and whether the players agree on the notes. Then each
// song's form, from the facts file beside the module where there is one ("form:" in NN-name.txt);
// its climax (the loudest section ending in the last third) against its first main section, in
// loudness and notes per row; and how alike the songs sound: a matrix of their similarity on a
// summary of rhythm (where in the bar the onsets fall, so that the tempo drops out), pitch and
// timbre, and the two closest named.
//
//   music-report [--seconds N] FILE.s3m...
//
// Loudness and peaks come from N seconds of each song, or by default from its length before it
// comes round but at least 30 s; the agreement from the first 30 s of the same renders. The
// program scales libxmp's output by the module's global volume / 64 (a header byte of 0 or above
// 64 plays at full level), so the loudness and the true peak are taken after that gain, as
// libebur128 measures them; the sample peaks are the players' own, where a 16-bit mix clips. A
// file that cannot be read, loaded, played or measured is one line on stderr,
// "music-report: FILE: reason", and the others are still measured: exit status 1; wrong
// arguments: 2.
#include "content/measure.h"
#include "content/s3m.h"
#include "tools/input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double AgreementSeconds = 30;

// S3M header bytes.
constexpr std::size_t TitleBytes = 28;
constexpr std::size_t ChannelSettings = 32;
using s3m::ChannelSettingsAt;
using s3m::GlobalVolumeAt;
using s3m::SpeedAt;
using s3m::TempoAt;
constexpr std::uint8_t FirstAdlibSetting = 16; // settings 16 and up are AdLib or unused

// Below this short-term loudness a song has all but stopped.
constexpr double QuietLufs = -40;

// The verse's medians against the chorus's (a drop where the song has no chorus): short-term
// loudness in LU and spectral centroid in octaves.
struct Contrast {
    std::string against;
    double loudness = 0, centroid = 0;
};

struct Row {
    std::string file, title;
    int channels = 0, speed = 0, tempo = 0, globalVolume = 0;
    double length = 0, xmpPeak = 0, openmptPeak = 0, agreement = 0;
    measure::Loudness loudness;
    std::size_t clipped = 0;
    measure::TrackShare tracks;
    std::string form;
    measure::Fingerprint print;
    // The form's sections as played, beside their names.
    std::vector<std::string> sections;
    std::vector<measure::Stretch> stretches;
    // How wide, how noisy and how it moves: L/R correlation, median flatness, the longest
    // stretch below QuietLufs short-term before the last fade, the speeds it plays at, its
    // samples and their loops; and the verse against the chorus (or drop).
    double correlation = 0, flatness = 0, quiet = 0;
    measure::Makeup makeup;
    std::optional<Contrast> contrast;
};

// The disk's tunes write 16 rows to a bar and begin each section on a pattern of its own of 64
// rows, so a section of N bars takes ceil(N / 4) orders.
constexpr int BarsPerPattern = 4;

// The climax of a song: the loudest section ending in its last third against the first main
// section (the first after the intro), or nothing when the form gives neither.
struct Climax {
    std::size_t first = 0, peak = 0;
    bool Met(const Row& r) const {
        return r.stretches[peak].loudness > r.stretches[first].loudness &&
               r.stretches[peak].notesPerRow > r.stretches[first].notesPerRow;
    }
};
std::optional<Climax> ClimaxOf(const Row& r) {
    const std::size_t n = std::min(r.sections.size(), r.stretches.size());
    if (n < 2) return std::nullopt;
    Climax c;
    c.first = r.sections[0] == "intro" ? 1 : 0;
    const double third = r.stretches[n - 1].to * 2 / 3;
    bool any = false;
    for (std::size_t i = c.first + 1; i < n; ++i) {
        if (r.stretches[i].to <= third) continue;
        if (!any || r.stretches[i].loudness > r.stretches[c.peak].loudness) c.peak = i;
        any = true;
    }
    if (!any) return std::nullopt;
    return c;
}

measure::Render Head(const measure::Render& render, double seconds) {
    measure::Render head = render;
    const auto frames =
        std::min(head.Frames(), static_cast<std::size_t>(std::llround(seconds * render.rate)));
    head.left.resize(frames);
    head.right.resize(frames);
    return head;
}

Row Measure(const std::string& path, const files::Bytes& bytes, std::optional<double> seconds) {
    if (bytes.size() < ChannelSettingsAt + ChannelSettings)
        throw std::runtime_error("is too short for an S3M header");
    Row row;
    row.file = std::filesystem::path(path).filename().string();
    for (std::size_t i = 0; i < TitleBytes && bytes[i] != 0; ++i)
        row.title += static_cast<char>(bytes[i]);
    for (std::size_t c = 0; c < ChannelSettings; ++c)
        if (bytes[ChannelSettingsAt + c] < FirstAdlibSetting) ++row.channels;
    row.speed = bytes[SpeedAt];
    row.tempo = bytes[TempoAt];
    row.globalVolume = bytes[GlobalVolumeAt];

    row.tracks = measure::DistinctTracks(bytes);
    std::filesystem::path facts = path;
    facts.replace_extension(".txt");
    // A module without its facts file has no form to show.
    files::Bytes text;
    files::Failure unread;
    if (files::ReadInput(facts.string(), files::TextLimit, text, unread)) {
        std::istringstream in(std::string(text.begin(), text.end()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("form:", 0) == 0) {
                const std::size_t start = line.find_first_not_of(' ', 5);
                row.form = start == std::string::npos ? "" : line.substr(start);
            }
    }

    row.length = measure::SongSeconds(bytes);
    const double span = seconds.value_or(std::max(row.length, AgreementSeconds));
    measure::Render xmp = measure::RenderWithXmp(bytes, span);
    const measure::Render openmpt = measure::RenderWithOpenmpt(path, span);

    row.xmpPeak = measure::PeakDb(xmp);
    row.clipped = measure::ClippedSamples(xmp);
    row.openmptPeak = measure::PeakDb(openmpt);
    row.agreement =
        measure::PlayersAgree(Head(xmp, AgreementSeconds), Head(openmpt, AgreementSeconds));
    // A beat is four rows, as the disk's tunes count it; a header without speed or tempo plays
    // at the format's defaults.
    const int speed = row.speed > 0 ? row.speed : 6, tempo = row.tempo >= 32 ? row.tempo : 125;
    row.print = measure::FingerprintOf(xmp, 4 * speed * 2.5 / tempo);
    // As the program plays it: a global volume outside 1..64 leaves the output at full level.
    const int gain = row.globalVolume == 0 || row.globalVolume > 64 ? 64 : row.globalVolume;
    measure::ApplyGain(xmp, gain / 64.0);
    row.loudness = measure::LoudnessOf(xmp);

    std::istringstream form(row.form);
    std::vector<int> orders;
    std::string name;
    for (int bars = 0; form >> name >> bars;) {
        row.sections.push_back(name);
        orders.push_back((bars + BarsPerPattern - 1) / BarsPerPattern);
    }
    row.stretches = measure::MeasureStretches(bytes, xmp, orders);

    row.correlation = measure::StereoCorrelation(xmp);
    row.flatness = measure::MedianFlatness(xmp);
    row.makeup = measure::MakeupOf(bytes);
    const std::vector<double> shortTerm = measure::ShortTermLoudness(xmp);
    // From the first bar to the last fade: an outro at the end is that fade.
    double until = std::min(row.length, xmp.Seconds());
    const std::size_t played = std::min(row.sections.size(), row.stretches.size());
    if (played > 1 && played == row.sections.size() && row.sections.back() == "outro")
        until = row.stretches.back().from;
    row.quiet = measure::LongestBelow(shortTerm, QuietLufs, 0, until);
    std::vector<measure::Span> verses, choruses, drops;
    for (std::size_t i = 0; i < played; ++i) {
        const measure::Span section{row.stretches[i].from, row.stretches[i].to};
        if (row.sections[i] == "verse") verses.push_back(section);
        if (row.sections[i] == "chorus") choruses.push_back(section);
        if (row.sections[i] == "drop") drops.push_back(section);
    }
    const std::vector<measure::Span>& other = choruses.empty() ? drops : choruses;
    if (!verses.empty() && !other.empty())
        row.contrast = Contrast{choruses.empty() ? "drop" : "chorus",
                                measure::MedianShortTerm(shortTerm, other) -
                                    measure::MedianShortTerm(shortTerm, verses),
                                measure::MedianCentroidOctaves(xmp, other) -
                                    measure::MedianCentroidOctaves(xmp, verses)};
    return row;
}

int Usage() {
    std::fprintf(stderr, "usage: music-report [--seconds N] FILE.s3m...\n");
    return files::ExitInput;
}

} // namespace

int main(int argc, char** argv) {
    files::ToolName = "music-report";
    std::optional<double> seconds;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds") {
            if (i + 1 == argc) return Usage();
            char* end = nullptr;
            const double value = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(value > 0)) return Usage();
            seconds = value;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) return Usage();

    std::vector<Row> rows;
    int status = 0;
    for (const std::string& file : paths) {
        files::Bytes bytes;
        files::Failure failure;
        if (!files::ReadInput(file, files::ModuleLimit, bytes, failure)) {
            files::Say(file, failure);
            status = files::ExitIo;
            continue;
        }
        try {
            rows.push_back(Measure(file, bytes, seconds));
        } catch (const std::exception& e) {
            files::Say(files::Shown(file) + ": " + e.what());
            status = files::ExitIo;
        }
    }
    if (rows.empty()) return status;

    std::printf("%-18s %-27s %2s %3s %3s %2s %6s %9s %6s %4s %6s %6s %7s %5s %7s %5s\n", "file",
                "song", "ch", "spd", "bpm", "gv", "loop s", "distinct", "LUFS", "LRA", "S max",
                "dBTP", "xmp pk", "clip", "mpt pk", "agree");
    for (const Row& r : rows) {
        const std::string distinct = std::to_string(r.tracks.distinct) + "/" +
                                     std::to_string(r.tracks.played) + " " +
                                     std::to_string(std::lround(100 * r.tracks.Share())) + "%";
        std::printf("%-18s %-27s %2d %3d %3d %2d %6.1f %9s %6.2f %4.1f %6.1f %6.2f %7.2f %5zu "
                    "%7.2f %5.2f\n",
                    r.file.c_str(), r.title.c_str(), r.channels, r.speed, r.tempo, r.globalVolume,
                    r.length, distinct.c_str(), r.loudness.integrated, r.loudness.range,
                    r.loudness.maxShortTerm, r.loudness.truePeakDb, r.xmpPeak, r.clipped,
                    r.openmptPeak, r.agreement);
    }
    std::printf("\nmakeup (L/R correlation; median spectral flatness, 100 Hz to 10 kHz; longest "
                "stretch below %.0f LUFS short-term before the last fade; speeds played; samples; "
                "looped samples and those under 100 ms; loops at C-4 in ms)\n",
                QuietLufs);
    std::printf("%-18s %5s %7s %7s %-10s %4s %9s  %s\n", "file", "L/R", "flat", "quiet s", "speeds",
                "smp", "loops<100", "loop ms");
    for (const Row& r : rows) {
        std::string speeds, loops;
        for (int speed : r.makeup.speeds)
            speeds += (speeds.empty() ? "" : ",") + std::to_string(speed);
        std::vector<double> sorted = r.makeup.loopSeconds;
        std::sort(sorted.begin(), sorted.end());
        int shortLoops = 0;
        for (double l : sorted) {
            loops += (loops.empty() ? "" : " ") + std::to_string(std::lround(1000 * l));
            shortLoops += l < 0.1;
        }
        const std::string share = std::to_string(sorted.size()) + "/" + std::to_string(shortLoops);
        std::printf("%-18s %5.2f %7.4f %7.1f %-10s %4d %9s  %s\n", r.file.c_str(), r.correlation,
                    r.flatness, r.quiet, speeds.c_str(), r.makeup.samples, share.c_str(),
                    loops.empty() ? "-" : loops.c_str());
    }

    std::printf("\nverse against chorus (or drop): short-term loudness median, LU; spectral "
                "centroid median, octaves\n");
    for (const Row& r : rows) {
        if (!r.contrast) {
            std::printf("%-18s -\n", r.file.c_str());
            continue;
        }
        std::printf("%-18s %-6s %+6.2f LU %+6.2f oct\n", r.file.c_str(),
                    r.contrast->against.c_str(), r.contrast->loudness, r.contrast->centroid);
    }

    std::printf("\nform\n");
    for (const Row& r : rows)
        std::printf("%-18s %s\n", r.file.c_str(), r.form.empty() ? "-" : r.form.c_str());

    // The arc: each section's loudness and density, and whether the climax tops the first main
    // section in both.
    std::printf("\nclimax (the loudest section ending in the last third against the first main "
                "section: LUFS, notes per row)\n");
    for (const Row& r : rows) {
        const std::optional<Climax> c = ClimaxOf(r);
        if (!c) {
            std::printf("%-18s -\n", r.file.c_str());
            continue;
        }
        const measure::Stretch& a = r.stretches[c->first];
        const measure::Stretch& b = r.stretches[c->peak];
        std::printf("%-18s %-6s %6.2f %5.2f  %-6s %6.2f %5.2f  %s\n", r.file.c_str(),
                    r.sections[c->first].c_str(), a.loudness, a.notesPerRow,
                    r.sections[c->peak].c_str(), b.loudness, b.notesPerRow,
                    c->Met(r) ? "louder and denser" : "not above");
    }

    // Similarity, -1..1, of every pair; the diagonal is each song against itself.
    std::printf("\nsimilarity (rhythm, pitch, timbre)\n%-20s", "");
    for (std::size_t j = 0; j < rows.size(); ++j) std::printf(" %5zu", j + 1);
    std::printf("\n");
    double closest = -2;
    std::size_t first = 0, second = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::printf("%2zu %-17s", i + 1, rows[i].file.c_str());
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const double similarity = measure::Similarity(rows[i].print, rows[j].print);
            std::printf(" %5.2f", similarity);
            if (j > i && similarity > closest) {
                closest = similarity;
                first = i;
                second = j;
            }
        }
        std::printf("\n");
    }
    if (rows.size() > 1)
        std::printf("closest: %s and %s, %.2f\n\n", rows[first].file.c_str(),
                    rows[second].file.c_str(), closest);
    const auto [quietest, loudest] =
        std::minmax_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.loudness.integrated < b.loudness.integrated;
        });
    const auto highest = std::max_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::max(a.xmpPeak, a.openmptPeak) < std::max(b.xmpPeak, b.openmptPeak);
    });
    std::printf(
        "loudness spread %.2f LU (%s %.2f to %s %.2f LUFS); highest peak %.2f dBFS (%s, %s)\n",
        loudest->loudness.integrated - quietest->loudness.integrated, quietest->file.c_str(),
        quietest->loudness.integrated, loudest->file.c_str(), loudest->loudness.integrated,
        std::max(highest->xmpPeak, highest->openmptPeak), highest->file.c_str(),
        highest->xmpPeak >= highest->openmptPeak ? "libxmp" : "openmpt123");
    return status;
}
