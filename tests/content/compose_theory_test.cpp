// The composer's music theory and arrangement: melodies that keep to their key and harmony, bass
// lines on the chords' roots, motifs that come back, and every style's song written as a module
// that libxmp loads and plays for exactly as long as the composer says before looping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>
#include <xmp.h>

#include "content/compose/arrange.h"
#include "content/compose/theory.h"
#include "content/s3m.h"
#include "tests/xmp_support.h"

namespace {

using namespace compose;

using testing_support::Xmp;

// The instruments are another part's work; short looped squares stand in for them.
s3m::Module WithDummyInstruments(s3m::Module module) {
    // Patterns refer to instruments by number, so every slot gets a sample; the names count from 1
    // while the loop counts from 0.
    for (int i = 0; i < slot::Count; ++i) {
        s3m::Sample s;
        s.name = "dummy " + std::to_string(i + 1);
        s.filename = "DUMMY" + std::to_string(i + 1) + ".SMP";
        // One cycle is 32 frames up and 32 down. With the loop ending at frame 64, the length of
        // the data, a held note keeps sounding for as long as the song needs it.
        for (int f = 0; f < 64; ++f) s.data.push_back(f < 32 ? 8000 : -8000);
        s.loop = true;
        s.loopEnd = 64;
        module.instruments.push_back(s);
    }
    return module;
}

TEST(ComposeTheory, ScalesChordsAndVoiceLeading) {
    const Key c{0, Scale::Major};
    // From C (60) one step up is D, two semitones, but one step down is B, only one. Seven steps
    // make an octave in a seven-note scale, so E at 64 lands on 76.
    EXPECT_EQ(c.Step(60, 1), 62);
    EXPECT_EQ(c.Step(60, -1), 59);
    EXPECT_EQ(c.Step(64, 7), 76);
    EXPECT_EQ(c.Step(61, 0), 60);                             // snapped down into the scale first
    EXPECT_TRUE((Key{9, Scale::HarmonicMinor}.Contains(68))); // G# leads to A
    EXPECT_FALSE((Key{9, Scale::NaturalMinor}.Contains(68)));
    EXPECT_TRUE((Key{0, Scale::Blues}.Contains(66))); // the blue fifth
    EXPECT_EQ((Chord{2, Quality::Minor7}.Name()), "Dm7");
    EXPECT_EQ((Key{6, Scale::NaturalMinor}.Name()), "F# minor"); // not nine flats
    EXPECT_EQ((Key{3, Scale::Major}.Name()), "Eb major");

    // I-vi-IV-V-I voiced in four parts: every voicing is the chord, and none jumps around.
    const Harmony h = Progression(c,
                                  {{0, Quality::Major},
                                   {9, Quality::Minor},
                                   {5, Quality::Major},
                                   {7, Quality::Dominant7},
                                   {0, Quality::Major}},
                                  RowsPerBar, 5 * RowsPerBar);
    // Five chords, each a bar long, over five bars of rows fill the length once, so there is one
    // span per chord.
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[3].chord.Name(), "G7");
    // Empty for the first chord, which has nothing to lead from; after that it holds the chord
    // just voiced.
    std::vector<int> voicing;
    for (const ChordSpan& span : h) {
        const std::vector<int> next = Voice(span.chord, 4, 52, 74, voicing);
        ASSERT_EQ(next.size(), 4u);
        std::set<int> classes;
        for (int pitch : next) {
            EXPECT_TRUE(span.chord.Contains(pitch)) << span.chord.Name() << " " << pitch;
            EXPECT_GE(pitch, 52);
            EXPECT_LE(pitch, 74);
            classes.insert(PitchClass(pitch));
        }
        // A triad has three tones, so one of the four voices doubles another. G7 has four and may
        // leave one out.
        EXPECT_GE(classes.size(), 3u) << span.chord.Name() << " lacks a tone";
        if (!voicing.empty()) {
            int moved = 0;
            // Voices are compared by index and their distances in semitones added up. Going from
            // 60 64 67 72 to 60 64 69 72 counts as 2.
            for (std::size_t v = 0; v < 4; ++v) moved += std::abs(next[v] - voicing[v]);
            EXPECT_LE(moved, 7) << "voice leading into " << span.chord.Name();
        }
        voicing = next;
    }
}

// Two bars carry the same idea when their rhythm is the same and their pitches differ by one
// amount.
bool SameFigure(const Line& a, const Line& b) {
    // The size check also keeps the loop below from reading past the end of the shorter line.
    if (a.size() < 3 || a.size() != b.size()) return false; // a figure, not a held note
    // Rows are taken within their bar, so bars at different places can match. Pitches 60 64 67 and
    // 62 66 69 differ by -2 throughout and match; 62 65 69 fails at its second note, where the
    // difference is -1.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].row % RowsPerBar != b[i].row % RowsPerBar || a[i].length != b[i].length ||
            a[i].pitch - b[i].pitch != a[0].pitch - b[0].pitch)
            return false;
    return true;
}

TEST(ComposeTheory, EveryStyleHasItsOwnSheet) {
    std::set<std::string> names;
    for (Style style : AllStyles) {
        const SongPlan plan = StylePlan(style);
        EXPECT_EQ(plan.style, style);
        EXPECT_EQ(plan.title, StyleName(style));
        EXPECT_FALSE(plan.channels.empty()) << StyleName(style);
        EXPECT_FALSE(plan.sections.empty()) << StyleName(style);
        names.insert(StyleName(style));
    }
    EXPECT_EQ(names.size(), std::size(AllStyles)) << "two styles share a name";
    // The list's length, cast to a style, is the first value past the end as long as the styles
    // are numbered from 0 without gaps.
    EXPECT_THROW(StylePlan(static_cast<Style>(std::size(AllStyles))), std::invalid_argument);
}

TEST(ComposeTheory, EveryStyleWritesMusicInKeyOnItsHarmony) {
    for (Style style : AllStyles) {
        SCOPED_TRACE(StyleName(style));
        const SongPlan plan = StylePlan(style);
        const Score score = Compose(plan);
        // These counts run over the whole song, so one section may fall below the chord-tone share
        // if others make up for it.
        int strong = 0, chordTones = 0, leads = 0;
        for (const SectionScore& s : score.sections) {
            // A section without a lead is skipped whole, its bass included.
            if (s.lead.empty()) continue;
            SCOPED_TRACE(SectionName(s.section.kind) + " " + std::to_string(s.occurrence));
            ++leads;
            for (const LineNote& n : s.lead) {
                // Notes marked chromatic may leave the key, but they still count below when they
                // fall on a strong row.
                EXPECT_TRUE(n.chromatic || plan.key.Contains(n.pitch))
                    << "row " << n.row << " pitch " << n.pitch << " outside " << plan.key.Name();
                // The strong rows are the first of each bar and the one half-way through it.
                if (n.row % (RowsPerBar / 2) == 0) {
                    ++strong;
                    chordTones += SpanAt(s.harmony, n.row).chord.Contains(n.pitch);
                }
            }
            // The motif comes back: some bar repeats an earlier one, as it was or transposed.
            const int bars = s.section.bars;
            std::vector<Line> byBar(static_cast<std::size_t>(bars));
            // Rows count from the start of the section and must stay below bars * RowsPerBar,
            // since the index is not checked.
            for (const LineNote& n : s.lead)
                byBar[static_cast<std::size_t>(n.row / RowsPerBar)].push_back(n);
            bool recurs = false;
            // Each bar is compared with all those before it until one pair matches. Bars of fewer
            // than three notes never match, so empty bars cannot pass as a repeat.
            for (int j = 1; j < bars && !recurs; ++j)
                for (int i = 0; i < j && !recurs; ++i)
                    recurs = SameFigure(byBar[static_cast<std::size_t>(i)],
                                        byBar[static_cast<std::size_t>(j)]);
            EXPECT_TRUE(recurs) << "no bar of the section repeats another";

            // The bass starts every chord on its root.
            for (const ChordSpan& span : s.harmony) {
                // Only a note struck inside the span counts, not one still held from the chord
                // before. Taking the first found relies on the bass being in row order.
                const LineNote* first = nullptr;
                for (const LineNote& n : s.bass)
                    if (n.row >= span.row && n.row < span.row + span.length) {
                        first = &n;
                        break;
                    }
                ASSERT_NE(first, nullptr)
                    << "no bass under " << span.chord.Name() << " at row " << span.row;
                EXPECT_EQ(PitchClass(first->pitch), span.chord.root)
                    << span.chord.Name() << " at row " << span.row;
            }
        }
        EXPECT_GE(leads, 2);
        // Without this, a song with no strong notes would pass the share test below as 0 >= 0.
        ASSERT_GT(strong, 0);
        // Whole-number arithmetic for 80 %: of 50 strong notes, at least 40 must be chord tones.
        EXPECT_GE(chordTones * 100, strong * 80) << chordTones << " of " << strong;
    }
}

TEST(ComposeTheory, EveryStyleLoadsAndLoopsWhenComputed) {
    // Gathered over all styles and checked after the loop, so no single style has to use every
    // effect.
    std::set<char> effects;
    for (Style style : AllStyles) {
        SCOPED_TRACE(StyleName(style));
        const SongPlan plan = StylePlan(style);
        const s3m::Module module = WithDummyInstruments(BuildModule(plan));
        std::vector<std::uint8_t> bytes = s3m::Write(module);
        // The song is composed and written again from the plan, so any difference between two runs
        // shows up in the bytes.
        EXPECT_EQ(bytes, s3m::Write(WithDummyInstruments(BuildModule(plan))))
            << "not deterministic";

        // The last order ends, on the last row it plays, with a jump to the loop section.
        const int loopOrder =
            Compose(plan).sections[static_cast<std::size_t>(plan.loopSection)].firstOrder;
        const s3m::Pattern& last = module.patterns.at(module.orders.back());
        int jumpRow = -1, jumpTo = -1;
        // The search ends with the first row that holds a jump. If several channels jump on that
        // row, the last one is kept.
        for (int r = 0; r < s3m::Rows && jumpRow < 0; ++r)
            for (const s3m::Cell& cell : last.rows[static_cast<std::size_t>(r)])
                if (cell.effect == 'B') {
                    jumpRow = r;
                    jumpTo = cell.param;
                }
        ASSERT_GE(jumpRow, 0) << "no position jump";
        EXPECT_EQ(jumpTo, loopOrder);
        // The jump leaves the pattern once its row has played, so anything written below it would
        // never be heard.
        for (int r = jumpRow + 1; r < s3m::Rows; ++r)
            for (const s3m::Cell& cell : last.rows[static_cast<std::size_t>(r)])
                EXPECT_TRUE(cell.Empty()) << "row " << r << " after the jump";
        for (const s3m::Pattern& p : module.patterns)
            for (const auto& row : p.rows)
                for (const s3m::Cell& cell : row) effects.insert(cell.effect);

        const Xmp context = testing_support::LoadModule(bytes);
        ASSERT_TRUE(context);
        EXPECT_EQ(testing_support::ModuleOf(context).chn, static_cast<int>(plan.channels.size()));
        const testing_support::FirstPass pass = testing_support::PlayUntilItLoops(context);
        // The checks that follow need a completed pass, so the test stops here if there was none.
        ASSERT_EQ(pass.loops, 1) << "the song never came round";
        EXPECT_EQ(pass.wrappedTo, loopOrder);
        const double played = pass.seconds;
        const double computed = SecondsBeforeLoop(module);
        // The time libxmp took is held against the one worked out from the module alone; for a
        // song of 180 s they may differ by 3.6 s.
        EXPECT_NEAR(played, computed, computed * 0.02);
        EXPECT_GE(computed, 120.0);
        EXPECT_LE(computed, 240.0);
    }
    // A set holds each effect once however often it is used, so the count is 1 or 0.
    for (char e : {'A', 'T', 'B', 'C', 'D', 'G', 'H', 'J', 'O', 'Q'})
        EXPECT_EQ(effects.count(e), 1u) << "no style uses effect " << e;
}

} // namespace
