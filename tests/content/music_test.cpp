// The disk's twelve tunes as the composer writes them and the build puts them in the content
// directory, judged by what libxmp and OpenMPT make of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "content/compose/disk.h"
#include "content/measure.h"
#include "pack/pack.h"
#include "tests/harness.h"
#include "tests/xmp_support.h"

namespace {

namespace fs = std::filesystem;
using namespace compose;
using testing_support::Bytes;
using testing_support::ReadBytes;

const fs::path Content = fs::path(KELVADRA_DISK).parent_path() / "content";

std::string ReadText(const fs::path& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool IsSong(std::size_t index) {
    return index >= 1 && index <= 10;
}

TEST(Music, TheTwelveTunesAreDistinctAndShapedForTheirScenes) {
    const std::vector<Tune>& tunes = DiskTunes();
    ASSERT_EQ(tunes.size(), 12u);
    std::set<std::string> titles, styles, keys;
    std::set<int> tempos, songChannels, songVolumes;
    int smallBands = 0;
    std::set<int> bits;
    std::set<bool> looped;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        const Tune& tune = tunes[i];
        SCOPED_TRACE(tune.fileName);
        EXPECT_EQ(tune.fileName, archive::ContentFileName(static_cast<int>(15 + i)));
        titles.insert(tune.plan.title);
        styles.insert(StyleName(tune.plan.style));
        keys.insert(tune.plan.key.Name());
        tempos.insert(BeatsPerMinute(tune.plan));

        const s3m::Module module = TuneModule(tune);
        EXPECT_EQ(s3m::Write(module), s3m::Write(TuneModule(tune))) << "not deterministic";
        EXPECT_EQ(module.title, tune.plan.title);
        bool titled = false, credited = false;
        for (const s3m::Sample& s : module.instruments) {
            titled = titled || s.name == tune.plan.title;
            credited = credited || s.name.find(Credits) != std::string::npos;
            if (!s.data.empty()) {
                bits.insert(s.bits);
                looped.insert(s.loop);
            }
        }
        EXPECT_TRUE(titled && credited) << "the samples do not sign the song";

        const double seconds = SecondsBeforeLoop(module);
        EXPECT_GE(module.channels, 4);
        EXPECT_LE(module.channels, 16);
        if (IsSong(i)) {
            EXPECT_GE(seconds, 120);
            EXPECT_LE(seconds, 240);
            songChannels.insert(module.channels);
            songVolumes.insert(module.globalVolume);
            smallBands += module.channels <= 8;
        } else if (i == 0) {
            // The slideshow takes about 75 s; the tune must carry it and come round soon after.
            EXPECT_GE(seconds, 76);
            EXPECT_LE(seconds, 81);
        } else {
            EXPECT_GE(seconds, 12);
        }
    }
    EXPECT_EQ(titles.size(), 12u);
    EXPECT_EQ(styles.size(), 12u);
    EXPECT_EQ(keys.size(), 12u);
    EXPECT_EQ(tempos.size(), 12u);
    EXPECT_EQ(songChannels.count(16), 1u) << "no song uses all sixteen channels";
    EXPECT_GE(smallBands, 2);
    EXPECT_EQ(songVolumes.count(64), 1u);
    EXPECT_EQ(songVolumes.count(48), 1u);
    EXPECT_LE(*songVolumes.begin(), 32);
    EXPECT_EQ(bits, (std::set<int>{8, 16}));
    EXPECT_EQ(looped, (std::set<bool>{false, true}));
}

// Each song is its own: written rather than copied (at least half of the channel-tracks it plays
// are distinct), in a form no more than one other song shares, the ambient and ballad pieces
// through-composed, no section kind coming back in them.
TEST(Music, EverySongIsWrittenThroughInAFormOfItsOwn) {
    const std::vector<Tune>& tunes = DiskTunes();
    std::map<std::vector<std::pair<SectionKind, int>>, int> forms;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        if (!IsSong(i)) continue;
        const Tune& tune = tunes[i];
        SCOPED_TRACE(tune.fileName);
        const measure::TrackShare share = measure::DistinctTracks(s3m::Write(TuneModule(tune)));
        EXPECT_GE(share.Share(), 0.5) << share.distinct << " of " << share.played;
        std::vector<std::pair<SectionKind, int>> form;
        std::set<SectionKind> kinds;
        for (const Section& s : tune.plan.sections) {
            form.push_back({s.kind, s.bars});
            kinds.insert(s.kind);
        }
        ++forms[form];
        if (tune.plan.style == Style::Ambient || tune.plan.style == Style::Ballad) {
            EXPECT_EQ(kinds.size(), tune.plan.sections.size()) << "a section comes back";
        }
    }
    for (const auto& [form, songs] : forms) EXPECT_LE(songs, 2) << "songs share a form";
}

// No template of sounds under all the songs: no sample length is shared by more than three of
// them, no two share a kick, a snare and a closed hat all of the same length, and each places
// its band in stereo its own way, the bass and the kick in the middle unless the plan puts them
// elsewhere (the chip tune pans hard).
TEST(Music, EverySongHasSoundsOfItsOwn) {
    const std::vector<Tune>& tunes = DiskTunes();
    std::map<std::size_t, std::set<std::size_t>> songsByLength;
    std::set<std::vector<std::size_t>> kits;
    std::set<std::vector<int>> placements;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        if (!IsSong(i)) continue;
        const s3m::Module module = TuneModule(tunes[i]);
        EXPECT_TRUE(placements.insert(module.panning).second)
            << tunes[i].fileName << " places its band as another song does";
        for (std::size_t c = 0; c < tunes[i].plan.channels.size(); ++c) {
            const ChannelPlan& ch = tunes[i].plan.channels[c];
            if (ch.pan < 0 && (ch.role == Role::Bass || ch.role == Role::Kick)) {
                EXPECT_NEAR(module.panning.at(c), 7.5, 1) << tunes[i].fileName << " channel " << c;
            }
        }
        for (const s3m::Sample& s : module.instruments)
            if (!s.data.empty()) songsByLength[s.data.size()].insert(i);
        std::vector<std::size_t> kit;
        for (int slot : {slot::Kick, slot::Snare, slot::ClosedHat})
            kit.push_back(module.instruments[static_cast<std::size_t>(slot - 1)].data.size());
        EXPECT_TRUE(kits.insert(kit).second) << tunes[i].fileName << " has another song's kit";
    }
    for (const auto& [length, songs] : songsByLength)
        EXPECT_LE(songs.size(), 3u) << "samples of " << length << " frames";
}

// The orders section `k` of the score spans in the module: [first, past).
std::pair<int, int> OrdersOf(const Score& score, const s3m::Module& module, std::size_t k) {
    const int past = k + 1 < score.sections.size() ? score.sections[k + 1].firstOrder
                                                   : static_cast<int>(module.orders.size());
    return {score.sections[k].firstOrder, past};
}

// Every row a stretch of orders plays, as a player reaches them (a pattern break ends its
// pattern), with its index from the stretch's start.
template <typename Visit>
void ForEachRowPlayed(const s3m::Module& module, std::pair<int, int> orders, Visit visit) {
    int index = 0;
    for (int order = orders.first; order < orders.second; ++order) {
        const s3m::Pattern& pattern = module.patterns.at(module.orders.at(order));
        for (const auto& cells : pattern.rows) {
            visit(index++, cells);
            if (std::any_of(cells.begin(), cells.end(), [](const s3m::Cell& cell) {
                    return cell.effect == 'C' || cell.effect == 'B';
                }))
                break;
        }
    }
}

// What a stretch of orders plays: the rows, the notes struck, and the volume they are struck
// at, summed.
struct Played {
    int rows = 0, notes = 0;
    long volume = 0;
};
Played PlayedIn(const s3m::Module& module, std::pair<int, int> orders) {
    Played p;
    ForEachRowPlayed(module, orders, [&](int, const std::vector<s3m::Cell>& cells) {
        ++p.rows;
        for (const s3m::Cell& cell : cells) {
            if (cell.note == s3m::NoNote || cell.note == s3m::NoteCut) continue;
            ++p.notes;
            p.volume += cell.volume != s3m::NoVolume ? cell.volume : 64;
        }
    });
    return p;
}

// Each song's arc rises to a climax (its last chorus, drop or solo) that ends in the last third
// of its orders and strikes more notes a row, and more volume a row, than its first main section.
TEST(Music, EverySongRisesToAClimaxInItsLastThird) {
    const std::vector<Tune>& tunes = DiskTunes();
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        if (!IsSong(i)) continue;
        SCOPED_TRACE(tunes[i].fileName);
        const s3m::Module module = TuneModule(tunes[i]);
        const Score score = Compose(tunes[i].plan);
        std::size_t climax = 0;
        for (std::size_t k = 0; k < score.sections.size(); ++k)
            if (score.sections[k].climax) climax = k;
        ASSERT_GT(climax, 0u) << "no climax";
        const std::size_t first = score.sections[0].section.kind == SectionKind::Intro ? 1 : 0;
        const std::pair<int, int> orders = OrdersOf(score, module, climax);
        EXPECT_GT(3 * orders.second, 2 * static_cast<int>(module.orders.size()))
            << "before the last third";
        const Played peak = PlayedIn(module, orders);
        const Played start = PlayedIn(module, OrdersOf(score, module, first));
        EXPECT_GT(peak.notes * start.rows, start.notes * peak.rows) << "not denser";
        EXPECT_GT(peak.volume * start.rows, start.volume * peak.rows) << "not louder";
    }
}

// Builds open up and rise: every riser a song strikes lasts, at the pitch it is struck at, just
// until its section ends, so that its peak falls on the downbeat it leads to; and in the
// sections where a channel plays a darker take of its sound, the darker take comes first and
// the sound itself after it.
TEST(Music, BuildsOpenUpAndRiseIntoWhatFollows) {
    const std::vector<Tune>& tunes = DiskTunes();
    int rising = 0, opening = 0;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        if (!IsSong(i)) continue;
        const Tune& tune = tunes[i];
        SCOPED_TRACE(tune.fileName);
        const s3m::Module module = TuneModule(tune);
        const Score score = Compose(tune.plan);
        const s3m::Sample& riser = module.instruments[slot::Riser - 1];
        const double rowSeconds = tune.plan.speed * 2.5 / tune.plan.tempo;
        bool rises = false, opens = false;
        for (std::size_t k = 0; k < score.sections.size(); ++k) {
            SCOPED_TRACE(SectionName(score.sections[k].section.kind));
            const std::pair<int, int> orders = OrdersOf(score, module, k);
            const int rows = PlayedIn(module, orders).rows;
            std::map<int, int> firstDark, firstOwn; // by channel: the row each is first struck
            ForEachRowPlayed(module, orders, [&](int row, const std::vector<s3m::Cell>& cells) {
                for (std::size_t c = 0; c < cells.size(); ++c) {
                    const s3m::Cell& cell = cells[c];
                    const int channel = static_cast<int>(c);
                    if (cell.instrument == slot::Riser) {
                        const double octaves = 4 - (cell.note >> 4);
                        const double lasts = static_cast<double>(riser.data.size()) /
                                             riser.c4speed * std::pow(2.0, octaves);
                        EXPECT_NEAR(lasts, (rows - row) * rowSeconds, rowSeconds);
                        rises = true;
                    }
                    const int own = tune.plan.channels[c].instrument;
                    if (cell.instrument == slot::DarkPad || cell.instrument == slot::DarkPluck)
                        firstDark.try_emplace(channel, row);
                    if (own != 0 && cell.instrument == own) firstOwn.try_emplace(channel, row);
                }
            });
            for (const auto& [channel, dark] : firstDark) {
                ASSERT_EQ(firstOwn.count(channel), 1u) << "channel " << channel << " never opens";
                EXPECT_LT(dark, firstOwn[channel]) << "channel " << channel;
                opens = true;
            }
        }
        rising += rises;
        opening += opens;
    }
    EXPECT_GE(rising, 7) << "songs whose builds rise on a riser";
    EXPECT_GE(opening, 8) << "songs that open a sound up";
}

// What the build put in the content directory is the composer's work, every tune plays through
// all its orders and comes round to its loop, and the facts beside it say what it is.
TEST(Music, TheBuiltTunesLoadAndComeRoundToTheirLoop) {
    for (const Tune& tune : DiskTunes()) {
        SCOPED_TRACE(tune.fileName);
        const s3m::Module module = TuneModule(tune);
        const Bytes bytes = ReadBytes(Content / tune.fileName);
        ASSERT_EQ(bytes, s3m::Write(module));

        const testing_support::Xmp context = testing_support::LoadModule(bytes);
        ASSERT_TRUE(context);
        const xmp_module& mod = testing_support::ModuleOf(context);
        EXPECT_EQ(mod.chn, module.channels);
        const testing_support::FirstPass pass = testing_support::PlayUntilItLoops(context);
        ASSERT_EQ(pass.loops, 1) << "the tune never came round";
        const int loopOrder =
            Compose(tune.plan).sections[static_cast<std::size_t>(tune.plan.loopSection)].firstOrder;
        EXPECT_EQ(pass.wrappedTo, loopOrder);
        for (int k = 0; k < mod.len; ++k) {
            if (mod.xxo[k] < s3m::SeparatorOrder) {
                EXPECT_EQ(pass.orders.count(k), 1u) << "order " << k;
            }
        }
        const double computed = SecondsBeforeLoop(module);
        EXPECT_NEAR(pass.seconds, computed, 0.5);

        const std::string facts =
            ReadText(fs::path(Content / tune.fileName).replace_extension(".txt"));
        EXPECT_EQ(facts, TuneFacts(tune, module));
        for (const std::string& line :
             {"title: " + tune.plan.title + "\n", "style: " + StyleName(tune.plan.style) + "\n",
              "channels: " + std::to_string(module.channels) + "\n"})
            EXPECT_NE(facts.find(line), std::string::npos) << line;
    }
}

// OpenMPT, an independent player, reads every tune without a complaint and finds the same length.
TEST(Music, OpenMptReadsEveryTuneWithoutWarnings) {
    if (testing_support::Shell("command -v openmpt123").status != 0)
        GTEST_SKIP() << "openmpt123 is not installed";
    for (const Tune& tune : DiskTunes()) {
        SCOPED_TRACE(tune.fileName);
        const testing_support::CommandResult info = testing_support::Shell(
            "openmpt123 --info '" + (Content / tune.fileName).string() + "' 2>&1");
        ASSERT_EQ(info.status, 0) << info.output;
        std::string lower = info.output;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(lower.find("warning"), std::string::npos) << info.output;
        EXPECT_EQ(lower.find("error"), std::string::npos) << info.output;
        // "Duration...: 02:43.265"
        const std::size_t at = info.output.find("Duration...: ");
        ASSERT_NE(at, std::string::npos) << info.output;
        int minutes = 0;
        double seconds = 0;
        ASSERT_EQ(std::sscanf(info.output.c_str() + at + 13, "%d:%lf", &minutes, &seconds), 2);
        EXPECT_NEAR(minutes * 60 + seconds, SecondsBeforeLoop(TuneModule(tune)), 0.5);
    }
}

// Rendered at 44.1 kHz over the whole song before it comes round: the two players play the same
// notes, neither clips, and the ten songs are equally loud at the output level the program sets
// (the global volume out of 64, on top of what the player makes of it), where no true peak comes
// within 1 dB of full scale.
TEST(Music, BothPlayersPlayTheSameNotesWithoutClippingAndTheSongsAreLevelled) {
    if (!measure::OpenmptAvailable()) GTEST_SKIP() << "openmpt123 is not installed";
    const std::vector<Tune>& tunes = DiskTunes();
    double quietest = 0, loudest = -100;
    int moving = 0;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        const Tune& tune = tunes[i];
        SCOPED_TRACE(tune.fileName);
        const fs::path path = Content / tune.fileName;
        const Bytes bytes = ReadBytes(path);
        const double seconds = measure::SongSeconds(bytes);
        measure::Render xmp = measure::RenderWithXmp(bytes, seconds);
        const measure::Render mpt = measure::RenderWithOpenmpt(path.string(), seconds);
        EXPECT_EQ(measure::ClippedSamples(xmp), 0u);
        EXPECT_LT(measure::PeakDb(xmp), -1.0);
        EXPECT_LT(measure::PeakDb(mpt), -1.0);

        measure::Render xmpStart = xmp, mptStart = mpt;
        for (measure::Render* r : {&xmpStart, &mptStart}) {
            r->left.resize(30 * 44100);
            r->right.resize(30 * 44100);
        }
        EXPECT_GT(measure::PlayersAgree(xmpStart, mptStart), 0.9);

        measure::ApplyGain(xmp, TuneModule(tune).globalVolume / 64.0);
        const measure::Loudness levels = measure::LoudnessOf(xmp);
        const double loudness = levels.integrated;
        EXPECT_GT(loudness, -24) << "far too quiet";
        EXPECT_LT(levels.truePeakDb, -1.0);
        if (IsSong(i)) {
            quietest = std::min(quietest, loudness);
            loudest = std::max(loudest, loudness);
            // An arc, not a held level: the gentle styles may move less, but move.
            const bool gentle =
                tune.plan.style == Style::Ambient || tune.plan.style == Style::Ballad;
            EXPECT_GE(levels.range, gentle ? 2.0 : 3.0) << "flat";
            moving += levels.range >= 5.0;
        }
    }
    EXPECT_LE(loudest - quietest, 3.0) << quietest << " to " << loudest << " LUFS";
    EXPECT_GE(moving, 8) << "songs whose level moves by 5 LU or more";
}

// Played, not generated, as libxmp plays the built songs at the program's output level: every
// menu song wider than mono (L/R correlation at most 0.85), never more than 2 s below -40 LUFS
// short-term from its first bar to its last fade, its verse and chorus (or drop) told apart by
// 2 LU or 0.3 octave; eight of ten as noisy as the human-made modules' least (median flatness
// 0.0076); sustained sounds that loop long, a median of 14 samples a song; swing in the styles
// that swing, by alternating speeds; and the end tune in three sections.
TEST(Music, TheSongsSoundPlayedWideMovingAndSwinging) {
    const std::vector<Tune>& tunes = DiskTunes();
    int noisy = 0, loops = 0, shortLoops = 0;
    std::vector<int> samples;
    std::set<int> speeds;
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        const Tune& tune = tunes[i];
        SCOPED_TRACE(tune.fileName);
        const Bytes bytes = ReadBytes(Content / tune.fileName);
        const measure::Makeup makeup = measure::MakeupOf(bytes);
        speeds.insert(makeup.speeds.begin(), makeup.speeds.end());
        for (double l : makeup.loopSeconds) {
            ++loops;
            shortLoops += l < 0.1;
        }
        const Style style = tune.plan.style;
        if (style == Style::DrumAndBass || style == Style::Funk || style == Style::JazzFusion ||
            style == Style::Blues) {
            EXPECT_GE(makeup.speeds.size(), 2u) << "does not swing";
        }
        if (!IsSong(i)) continue;
        samples.push_back(makeup.samples);

        measure::Render render = measure::RenderWithXmp(bytes, measure::SongSeconds(bytes));
        measure::ApplyGain(render, tune.plan.globalVolume / 64.0);
        EXPECT_LE(measure::StereoCorrelation(render), 0.85) << "all but mono";
        const double flatness = measure::MedianFlatness(render);
        noisy += flatness >= 0.0076;

        const s3m::Module module = TuneModule(tune);
        const Score score = Compose(tune.plan);
        std::vector<int> orders;
        for (std::size_t k = 0; k < score.sections.size(); ++k) {
            const auto [first, past] = OrdersOf(score, module, k);
            orders.push_back(past - first);
        }
        const std::vector<measure::Stretch> stretches =
            measure::MeasureStretches(bytes, render, orders);
        ASSERT_EQ(stretches.size(), score.sections.size());
        const std::vector<double> shortTerm = measure::ShortTermLoudness(render);
        const bool fades = score.sections.back().section.kind == SectionKind::Outro;
        const double until = fades ? stretches.back().from : render.Seconds();
        EXPECT_LE(measure::LongestBelow(shortTerm, -40, 0, until), 2.0) << "the band collapses";

        std::vector<measure::Span> verses, choruses, drops;
        for (std::size_t k = 0; k < stretches.size(); ++k) {
            const measure::Span span{stretches[k].from, stretches[k].to};
            const SectionKind kind = score.sections[k].section.kind;
            if (kind == SectionKind::Verse) verses.push_back(span);
            if (kind == SectionKind::Chorus) choruses.push_back(span);
            if (kind == SectionKind::Drop) drops.push_back(span);
        }
        const std::vector<measure::Span>& chorus = choruses.empty() ? drops : choruses;
        ASSERT_FALSE(verses.empty() || chorus.empty());
        const double louder = std::abs(measure::MedianShortTerm(shortTerm, chorus) -
                                       measure::MedianShortTerm(shortTerm, verses));
        const double brighter = std::abs(measure::MedianCentroidOctaves(render, chorus) -
                                         measure::MedianCentroidOctaves(render, verses));
        EXPECT_TRUE(louder >= 2 || brighter >= 0.3)
            << "verse and chorus alike: " << louder << " LU, " << brighter << " octave";
    }
    EXPECT_GE(noisy, 8) << "songs as noisy as played ones";
    EXPECT_LE(4 * shortLoops, loops) << shortLoops << " of " << loops << " loops under 100 ms";
    std::sort(samples.begin(), samples.end());
    EXPECT_GE(samples[samples.size() / 2 - 1] + samples[samples.size() / 2], 2 * 14)
        << "the median song's samples";
    EXPECT_GE(speeds.size(), 3u);
    EXPECT_GE(tunes.back().plan.sections.size(), 3u) << "the end tune's sections";
}

} // namespace
