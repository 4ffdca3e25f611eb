/*
 * Runs the generation algorithms on small hand-built inputs and compares the results with values
 * worked out by hand. Some tests call single static steps on note vectors, passing a seeded random
 * generator where a step draws numbers. Others write a MIDI file into a scratch folder, run
 * process() with a fixed seed, and read back the file behind each returned variant. Where the
 * outcome depends on random draws, the checks are bounds, multisets of pitches or repeated runs
 * rather than exact notes. noteOns() yields pitch and tick pairs without velocity, so two equal
 * lists can still differ in loudness.
 */
#include "GenerationTestSupport.h"
#include "KaraokeSongFixture.h"
#include "generation/BassFromChordAlgorithm.h"
#include "generation/ChordMelodyShuffleAlgorithm.h"
#include "generation/DrumMutationAlgorithm.h"
#include "generation/MelodyVariationMarkovAlgorithm.h"
#include "generation/MelodyVariationYAlgorithm.h"

#include <algorithm>
#include <set>
#include "generation/ShrinkExpandAlgorithm.h"
#include "generation/SwingHumanizeAlgorithm.h"

using namespace GenerationTestSupport;
using MidiAlgorithms::NoteEvent;

namespace
{
// The arguments run pitch, start, duration, with velocity and channel last so that most calls can
// leave them out. The worked bass example relies on the default of 100, since its root note is
// expected to carry that velocity.
NoteEvent note (int pitch, int start, int duration, int velocity = 100, int channel = 0)
{
    NoteEvent n;
    n.pitch = pitch;
    n.startTick = start;
    n.duration = duration;
    n.velocity = velocity;
    n.channel = channel;
    return n;
}

// One chord of 48, 52 and 55 held for 1920 ticks, which is four quarters at the 480 ticks per
// quarter the test passes on. Its lowest pitch, 48, is the root that the expected bass lines start
// from.
std::vector<BassFromChordAlgorithm::ChordGroup> cMajorWholeNote()
{
    BassFromChordAlgorithm::ChordGroup g;
    g.startTick = 0;
    g.notes = {note (48, 0, 1920), note (52, 0, 1920), note (55, 0, 1920)};
    g.duration = 1920;
    return {g};
}

// Turns notes into plain tuples of pitch, start, duration and velocity, so whole lines compare
// with one EXPECT_EQ. The channel is dropped and therefore goes unchecked.
std::vector<std::tuple<int, int, int, int>> asTuples (const std::vector<NoteEvent>& notes)
{
    std::vector<std::tuple<int, int, int, int>> out;
    for (auto& n : notes)
        out.push_back ({n.pitch, n.startTick, n.duration, n.velocity});
    return out;
}
} // namespace

TEST (BassFromChord, WorkedExampleOfTheStyles)
{
    // One generator serves all five calls in turn, so reordering them could change the draws a
    // later style sees.
    MidiAlgorithms::RandomGenerator g (1);
    using P = BassFromChordAlgorithm::BassGenerationParams;
    const auto groups = cMajorWholeNote();

    const auto root = BassFromChordAlgorithm::generateBass (groups, P{0, 0.25, false}, 480, g);
    ASSERT_EQ (root.size(), 1u);
    EXPECT_EQ (asTuples (root)[0], std::make_tuple (48, 0, 1920, 100));

    const auto arpeggio = BassFromChordAlgorithm::generateBass (groups, P{6, 0.5, false}, 480, g);
    // Three chord notes share the 1920 ticks, which gives steps of 640. Each note lasts 639, one
    // tick less than its step, so it ends before the next begins. The first is the loudest.
    EXPECT_EQ (asTuples (arpeggio), (std::vector<std::tuple<int, int, int, int>>{{48, 0, 639, 95}, {52, 640, 639, 75}, {55, 1280, 639, 75}}));

    const auto synco = BassFromChordAlgorithm::generateBass (groups, P{7, 0.5, false}, 480, g);
    // Hits fall at 0, 1.5, 2 and 3.5 quarters: 720 is 480 + 240 and 1680 is 1440 + 240. Each lasts
    // an eighth less one tick, and the two off the beat are the softer ones at 85.
    EXPECT_EQ (asTuples (synco), (std::vector<std::tuple<int, int, int, int>>{
                                     {48, 0, 239, 105}, {48, 720, 239, 85}, {48, 960, 239, 95}, {48, 1680, 239, 85}}));

    const auto rolling = BassFromChordAlgorithm::generateBass (groups, P{3, 0.85, false}, 480, g);
    ASSERT_FALSE (rolling.empty());
    // 1920 ticks hold eight slots of 240. Only the upper bound and the first slot are fixed, so
    // the test passes if this style leaves out some later slots.
    EXPECT_LE (rolling.size(), 8u);
    EXPECT_EQ (rolling[0].startTick, 0);
    for (auto& n : rolling)
    {
        // Even slots play the root and odd ones the note seven semitones above it. Tick 480 is
        // slot 2 and gives 48, while tick 720 is slot 3 and gives 55.
        EXPECT_EQ (n.pitch, (n.startTick / 240) % 2 == 0 ? 48 : 55);
        EXPECT_EQ (n.duration, 239);
    }

    const auto murvex = BassFromChordAlgorithm::generateBass (groups, P{5, 0.85, false}, 480, g);
    // Stops the test before murvex[1] is read from a shorter line.
    ASSERT_GE (murvex.size(), 2u);
    EXPECT_EQ (std::make_tuple (murvex[0].pitch, murvex[0].startTick, murvex[0].duration), std::make_tuple (48, 0, 119));
    // The second note sounds an octave lower and starts 30 ticks later, but both end together: 0 +
    // 119 and 30 + 89 are both 119.
    EXPECT_EQ (std::make_tuple (murvex[1].pitch, murvex[1].startTick, murvex[1].duration), std::make_tuple (36, 30, 89));
}

// At 480 ticks per quarter the window is 480 / 8 = 60 ticks, bounds included. Starts 60 apart form
// one chord. At 61 each note stands alone, and a lone note makes no chord, so the list is empty
// rather than holding two groups.
TEST (BassFromChord, ChordWindowIsAnEighthOfAQuarter)
{
    const auto together = BassFromChordAlgorithm::detectChords ({note (60, 0, 100), note (64, 60, 100)}, 480);
    EXPECT_EQ (together.size(), 1u);
    const auto apart = BassFromChordAlgorithm::detectChords ({note (60, 0, 100), note (64, 61, 100)}, 480);
    EXPECT_TRUE (apart.empty());
}

TEST (ShrinkExpand, FactorChoiceAndLabels)
{
    using V = std::vector<double>;
    // The arguments are the wanted factor and how many to return, and the result comes back in
    // ascending order. Here the factor is joined by its neighbour on each side.
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (1.25, 3), (V{0.75, 1.25, 1.5}));
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (1.25, 1), (V{1.25}));
    // At the top of the list there is no higher neighbour, so the choice extends downwards and
    // still returns three.
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (4.0, 3), (V{2.0, 3.0, 4.0}));
    // The second pick is 0.75 although 1.5 lies closer to 1.25, so neighbours are not chosen by
    // plain distance.
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (1.25, 2), (V{0.75, 1.25}));
    // 1.0 is not one of the factors. It lies equally far from 0.75 and 1.25, and the lower one
    // wins.
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (1.0, 1), (V{0.75}));
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (1000, 1), (V{4.0}));
    // 1000 still resolves to the largest factor, but 1003 is too far out and falls back to 1.25,
    // the same value that parseFactor gives for empty text.
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (1003, 1), (V{1.25}));
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (0, 1), (V{0.1}));
    // There are nine factors in all, so asking for twelve returns nine, without padding or
    // repeats.
    EXPECT_EQ (ShrinkExpandAlgorithm::chooseFactors (2.0, 12).size(), 9u);
    EXPECT_TRUE (ShrinkExpandAlgorithm::chooseFactors (2.0, 0).empty());

    // Surrounding blanks and a trailing X in either case are accepted. Text without a number
    // parses to 0, which chooseFactors turns into its smallest factor, 0.1.
    EXPECT_DOUBLE_EQ (ShrinkExpandAlgorithm::parseFactor (" 1.25X "), 1.25);
    EXPECT_DOUBLE_EQ (ShrinkExpandAlgorithm::parseFactor ("x"), 0.0);
    EXPECT_DOUBLE_EQ (ShrinkExpandAlgorithm::parseFactor (""), 1.25);

    juce::StringArray labels;
    for (double f : ShrinkExpandAlgorithm::chooseFactors (1.0, 9))
        labels.add (ShrinkExpandAlgorithm::labelForFactor (f));
    // The decimal point becomes an underscore and whole factors lose their decimals, so 0.25 reads
    // 0_25x and 2.0 reads 2x.
    EXPECT_EQ (labels.joinIntoString (" "), "0_1x 0_25x 0_5x 0_75x 1_25x 1_5x 2x 3x 4x");

    MidiAlgorithms::MidiPattern p;
    p.notes = {note (60, 0, 480), note (60, 480, 480)};
    ShrinkExpandAlgorithm::scalePattern (p, 2.0);
    // Doubling 480 gives 960, less one tick. Without that tick the first note would end exactly
    // where the second, on the same pitch, now starts.
    EXPECT_EQ (p.notes[0].duration, 959);
    EXPECT_EQ (p.notes[1].startTick, 960);
}

TEST (SwingHumanize, GridPositionsThatSwing)
{
    MidiAlgorithms::RandomGenerator g (5);
    MidiAlgorithms::MidiPattern p;
    p.ppq = 480;
    p.notes = {note (60, 240, 10), note (62, 960, 10), note (64, 1200, 10), note (65, 500, 10)};
    SwingHumanizeAlgorithm::transformPattern (p, 100, true, 0, g);
    // The delay is 0.17 * 240 * 2 = 81.6, rounded to 82, so the off-beat eighths at 240 and 1200
    // move to 322 and 1282. The note on the beat at 960 and the one off the grid at 500 stay where
    // they are.
    const int shift = (int) std::round (0.17 * 240 * 2);
    // Each note has its own pitch, so looking starts up by pitch works even if the transform
    // reorders the notes.
    std::map<int, int> startByPitch;
    for (auto& n : p.notes)
        startByPitch[n.pitch] = n.startTick;
    EXPECT_EQ (startByPitch[60], 240 + shift);
    EXPECT_EQ (startByPitch[62], 960);
    EXPECT_EQ (startByPitch[64], 1200 + shift);
    EXPECT_EQ (startByPitch[65], 500);

    // No usable grid (SMPTE or 0): humanization only, no division by zero.
    for (int ppq : {0, 1, -6400})
    {
        // A resolution of 1 belongs with the unusable ones because half of it, the length of an
        // eighth, is 0 in integer arithmetic.
        MidiAlgorithms::MidiPattern q;
        q.ppq = ppq;
        q.notes = {note (60, 3, 10)};
        SwingHumanizeAlgorithm::transformPattern (q, 100, true, 0, g);
        EXPECT_EQ (q.notes[0].startTick, 3);
    }

    // Starts from both ends of the velocity range and repeats, because one draw could happen to
    // move away from the limit. The lower limit is 1 and not 0 because MIDI reads a note-on of
    // velocity 0 as a note-off.
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_LE (SwingHumanizeAlgorithm::applyHumanization (note (60, 100, 10, 127), 10, g).velocity, 127);
        EXPECT_GE (SwingHumanizeAlgorithm::applyHumanization (note (60, 100, 10, 1), 10, g).velocity, 1);
    }
}

TEST (DrumMutation, WorkedExampleOnTwoBars)
{
    TestHelpers::ScratchFolder dir;
    const auto src = writeMidi (dir / "Groove.mid", {rockGroove (2)}, 480, 0);
    DrumMutationAlgorithm algorithm;
    BaseAlgorithm::Parameters params;
    // 48879 is beef in hexadecimal, which lets the seed be recognised in the output name, padded
    // to eight digits.
    params.seed = 48879;
    const auto r = algorithm.process (src, dir.get(), params);
    ASSERT_EQ (r.size(), 8u);
    // Results come in the order of kVariantNames, and the numeric indices used below depend on
    // that.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (r[(size_t) i].variantName, juce::String (DrumMutationAlgorithm::kVariantNames[i]));
        ASSERT_TRUE (r[(size_t) i].success) << r[(size_t) i].errorMessage;
        EXPECT_FALSE (noteOns (r[(size_t) i].outputFile).empty());
    }
    EXPECT_EQ (r[5].outputFile.getFileName(), "Groove_DrumMut_skeleton_0000beef.mid");

    auto ons = [&] (int i) { return noteOns (r[(size_t) i].outputFile); };
    EXPECT_FALSE (hasPitch (ons (0), 42));
    auto kept = ons (1), all = noteOns (src);
    // Both lists are sorted because hits on the same tick may be written in a different order.
    std::sort (kept.begin(), kept.end());
    std::sort (all.begin(), all.end());
    EXPECT_EQ (kept, all) << "no ornament to remove: the source, its velocities polished";
    EXPECT_FALSE (r[1].isNoOp) << "the polish changed velocities";
    EXPECT_FALSE (hasPitch (ons (2), 38));
    EXPECT_FALSE (hasPitch (ons (3), 36));
    EXPECT_FALSE (hasPitch (ons (5), 42));

    // Variant 4 must keep the eight eighth-note hats of the first bar (1920 / 240) and lose those
    // of the second.
    int hatsBar1 = 0, hatsBar2 = 0;
    for (auto [p, t] : ons (4))
        if (p == 42)
            (t < 1920 ? hatsBar1 : hatsBar2)++;
    EXPECT_EQ (hatsBar1, 8);
    EXPECT_EQ (hatsBar2, 0);

    for (int v : {6, 7})
    {
        EXPECT_FALSE (r[(size_t) v].isNoOp);
        for (auto [p, t] : ons (v))
        {
            // Variants 6 and 7 mirror each other: 6 strips the first bar down to the kick, 7 the
            // second.
            const bool reducedBar = (v == 6) ? t < 1920 : t >= 1920;
            // Hits within 60 ticks of a bar line are exempt, except on the line itself, as is
            // everything after tick 3570. In variant 6 tick 1890 is skipped because it lies past
            // 1860, while tick 480 is checked and must be a kick.
            const bool nearBoundary = (t % 1920 > 0 && t % 1920 <= 60) || (t % 1920) >= 1920 - 60 || t > 3630 - 60;
            if (reducedBar && ! nearBoundary)
            {
                EXPECT_EQ (p, 36) << "variant " << v << " tick " << t;
            }
        }
    }
}

TEST (DrumMutation, BarStartsFollowTimeSignatures)
{
    using TS = MidiAlgorithms::TimeSignatureEvent;
    // A 6/8 bar lasts 6 * 480 * 4 / 8 = 1440 ticks. The next start, 4320, lies beyond the end at
    // 4000 and is left out.
    EXPECT_EQ (DrumMutationAlgorithm::computeBarStarts ({TS{0, 6, 8}}, 480, 4000), (std::vector<int>{0, 1440, 2880}));
    // A signature change inside a bar cuts that bar short and starts a new one at the change. From
    // 1000 the 3/4 bars follow every 1440 ticks.
    EXPECT_EQ (DrumMutationAlgorithm::computeBarStarts ({TS{0, 4, 4}, TS{1000, 3, 4}}, 480, 4000),
               (std::vector<int>{0, 1000, 2440, 3880}));
    // When the change falls on a bar line, that line is listed once, not twice.
    EXPECT_EQ (DrumMutationAlgorithm::computeBarStarts ({TS{0, 4, 4}, TS{1920, 3, 4}}, 480, 4000),
               (std::vector<int>{0, 1920, 3360}));
    // With no signatures and a resolution of 0 there is no bar length to step by, so the result is
    // an empty list.
    EXPECT_TRUE (DrumMutationAlgorithm::computeBarStarts ({}, 0, 4000).empty());
}

TEST (DrumMutation, SamePitchHitsFromSeveralTracksMergeInsteadOfStacking)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    // A second track on channel 10 doubles the kick of the groove: overlapping it
    // (0-30 and 10-70), exactly (1920), and starting the tick the groove's hit ends
    // (960-990, then 990-1090). It comes first, so its note-ons sort ahead of the
    // groove's note-offs of the same tick.
    juce::MidiMessageSequence doubles;
    // After the pitch, addHit takes tick, velocity, channel and length, so this hit spans 10 to
    // 70.
    addHit (doubles, 36, 10, 90, 10, 60);
    addHit (doubles, 36, 1920, 90, 10, 30);
    addHit (doubles, 36, 990, 90, 10, 100);

    TestHelpers::ScratchFolder dir;
    const auto source = writeMidi (dir / "Doubled.mid", {doubles, rockGroove (2)});
    DrumMutationAlgorithm algorithm;
    BaseAlgorithm::Parameters params;
    params.seed = 7;
    const auto variants = algorithm.process (source, dir.get(), params);
    ASSERT_EQ (variants.size(), 8u);

    for (const auto& variant : variants)
    {
        ASSERT_TRUE (variant.success) << variant.variantName << ": " << variant.errorMessage;
        const auto read = IndependentMidiReader::read (variant.outputFile);
        ASSERT_TRUE (read.ok) << variant.variantName << " " << read.error;
        // Each hit goes back to the track it came from; a doubled hit lives in one of them.
        ASSERT_EQ (read.tracks.size(), 2u);
        for (const auto& track : read.tracks)
        {
            EXPECT_EQ (track.oneTickNotes, 0) << variant.variantName;
            EXPECT_EQ (track.stackedNotes, 0) << variant.variantName;
        }
    }

    // Each doubled kick is one note in skeleton (kick and snare only); the hit that
    // starts as the groove's ends stays a note of its own.
    const auto kicks = noteOns (variants[5].outputFile);
    // The two lists of hits are counted together, so a count of 1 at tick 1920 means the exact
    // double is gone from the whole file and not just from one track.
    EXPECT_EQ (std::count (kicks.begin(), kicks.end(), std::make_pair (36, 0)), 1);
    EXPECT_EQ (std::count (kicks.begin(), kicks.end(), std::make_pair (36, 1920)), 1);
    EXPECT_EQ (std::count (kicks.begin(), kicks.end(), std::make_pair (36, 990)), 1);
    EXPECT_FALSE (hasPitch (kicks, 42));
}

TEST (ChordMelodyShuffle, NotesOutsideEveryChordAreKept)
{
    // Chords every bar plus lone notes between them that no chord span covers.
    MidiAlgorithms::MidiPattern p;
    p.ppq = 480;
    for (int bar = 0; bar < 4; ++bar)
    {
        const int s = bar * 1920;
        for (int pitch : {48, 52, 55})
            p.notes.push_back (note (pitch + bar, s, 900));
        // The chord ends at s + 900 and the lone note starts at s + 1000, so it falls in the gap
        // before the next bar. Adding the bar number to every pitch makes the bars
        // distinguishable.
        p.notes.push_back (note (72 + bar, s + 1000, 100));
    }
    p.lengthTicks = 4 * 1920;
    p.sortEvents();
    const auto before = p.notes.size();
    for (std::uint64_t seed = 1; seed < 20; ++seed)
    {
        // shuffleTrack changes the pattern it is given, so every seed works on a fresh copy.
        auto q = p;
        MidiAlgorithms::RandomGenerator g (seed);
        ChordMelodyShuffleAlgorithm::shuffleTrack (q, 0, 1.0, g);
        EXPECT_EQ (q.notes.size(), before);
        // Chords may change places, so starts are not compared. What must survive is how often
        // each pitch occurs, which a set would hide for repeated pitches.
        std::multiset<int> a, b;
        for (auto& n : p.notes)
            a.insert (n.pitch);
        for (auto& n : q.notes)
            b.insert (n.pitch);
        EXPECT_EQ (a, b);
    }
}

TEST (MarkovMelody, KeyDetectionAndFilters)
{
    // A, C and E at equal length fit both C major and A minor. The expected answer is C major,
    // with root 0 standing for C.
    auto key = MelodyVariationMarkovAlgorithm::detectKey ({note (69, 0, 100), note (60, 100, 100), note (64, 200, 100)});
    EXPECT_EQ (key.root, 0);
    EXPECT_TRUE (key.isMajor);

    std::vector<NoteEvent> scale;
    for (int p : {60, 62, 64, 65, 67, 69, 71})
        scale.push_back (note (p, (int) scale.size() * 100, 100));
    // An F sharp eight times as long as each scale note pulls the key away from C major to E
    // minor, root 4, even though seven of the eight notes belong to C major.
    scale.push_back (note (66, 800, 800));
    key = MelodyVariationMarkovAlgorithm::detectKey (scale);
    EXPECT_EQ (key.root, 4);
    EXPECT_FALSE (key.isMajor);

    MidiAlgorithms::RandomGenerator g (3);
    const std::vector<NoteEvent> steps{note (60, 0, 10), note (64, 10, 10), note (60, 20, 10)};
    EXPECT_EQ (MelodyVariationMarkovAlgorithm::applyMelodicContourFilter (steps, g).size(), 3u);
    // An unknown filter name leaves the notes as they are instead of failing or clearing them.
    EXPECT_EQ (MelodyVariationMarkovAlgorithm::applyEventFilter (steps, 0.9, "no-such-filter", 480, g).size(), 3u);
    EXPECT_TRUE (MelodyVariationMarkovAlgorithm::applyEventFilter ({}, 0.9, "random", 480, g).empty());

    // The last field lists the scale steps in semitones above the root.
    MelodyVariationMarkovAlgorithm::KeyInfo cMajor{0, true, {0, 2, 4, 5, 7, 9, 11}};
    // 60, 64 and 67 are the tonic triad of C major. None of the 50 runs may drop one of them, so a
    // single lucky draw cannot pass the test.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (MelodyVariationMarkovAlgorithm::applyHarmonicImportanceFilter ({note (60, 0, 1), note (64, 1, 1), note (67, 2, 1)}, cMajor, 1.0, g).size(), 3u);
}

// A file timed in frames gets the beat grid of its tempo (120 BPM without one): its
// variants are those of the same notes at 500 ticks a quarter, 25 frames of 40 ticks
// being 1,000 ticks a second.
TEST (SwingHumanize, SmpteFilesAreVariedOnTheGridOfTheirTempo)
{
    TestHelpers::ScratchFolder dir;
    juce::MidiMessageSequence seq;
    // Starts step by 240 while an eighth is 250 ticks on the 500 grid. The notes therefore drift,
    // lying 10, 20 and 30 ticks before 250, 500 and 750, and the comparison covers varying
    // distances from the grid.
    for (int i = 0; i < 16; ++i)
        addHit (seq, 60 + i, 240.0 * i + 240, 90, 1, 100);
    seq.sort();
    seq.updateMatchedPairs();
    // Both files hold the same sequence with the same tick numbers. Only the time format in the
    // header differs.
    const auto writeWith = [&] (const char* name, bool smpte) {
        juce::MidiFile mf;
        if (smpte)
            mf.setSmpteTimeFormat (25, 40);
        else
            mf.setTicksPerQuarterNote (500);
        mf.addTrack (seq);
        const auto file = dir / name;
        MidiFixtureKit::writeFile (file, mf);
        return file;
    };
    const auto smpteSource = writeWith ("smpte.mid", true), tickSource = writeWith ("ticks.mid", false);
    // Both runs use the same seed, and separate folders keep their outputs apart.
    ASSERT_TRUE ((dir / "smpte").createDirectory().wasOk() && (dir / "ticks").createDirectory().wasOk());
    SwingHumanizeAlgorithm algorithm;
    BaseAlgorithm::Parameters params;
    params.seed = 321;
    const auto smpte = algorithm.process (smpteSource, dir / "smpte", params);
    const auto ticks = algorithm.process (tickSource, dir / "ticks", params);
    ASSERT_EQ (smpte.size(), ticks.size());
    for (size_t i = 0; i < smpte.size(); ++i)
    {
        ASSERT_TRUE (smpte[i].success);
        juce::MidiFile written;
        juce::FileInputStream in (smpte[i].outputFile);
        ASSERT_TRUE (written.readFrom (in));
        // 1,000 ticks a second at half a second per quarter gives 500. The output is therefore
        // written in ticks per quarter and no longer in frames, which JUCE reports as a negative
        // format.
        EXPECT_EQ (written.getTimeFormat(), 500);
        EXPECT_EQ (noteOns (smpte[i].outputFile), noteOns (ticks[i].outputFile)) << smpte[i].variantName;
    }
}

TEST (MelodyVariationY, DrumTracksOnlyGetVelocityChanges)
{
    TestHelpers::ScratchFolder dir;
    const auto src = writeMidi (dir / "drums.mid", {rockGroove (2)});
    MelodyVariationYAlgorithm algorithm;
    BaseAlgorithm::Parameters params;
    params.seed = 9;
    const auto results = algorithm.process (src, dir.get(), params);
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results[2].variantName, "v3_strong");

    juce::MidiFile source;
    {
        juce::FileInputStream in (src);
        ASSERT_TRUE (source.readFrom (in));
    }
    // Source and variants go through the same converter at the same resolution, so their starts
    // and durations can be compared directly.
    const auto before = MidiAlgorithms::MidiConverter::fromJuce (*source.getTrack (0), 480).notes;
    for (const auto& r : results)
    {
        ASSERT_TRUE (r.success);
        juce::MidiFile out;
        juce::FileInputStream in (r.outputFile);
        ASSERT_TRUE (out.readFrom (in));
        auto after = MidiAlgorithms::MidiConverter::fromJuce (*out.getTrack (0), 480).notes;
        ASSERT_EQ (after.size(), before.size());
        // Velocity is left out of the tuples because it is the one thing allowed to change.
        // Multisets make the order of simultaneous hits irrelevant.
        std::multiset<std::tuple<int, int, int>> a, b;
        for (size_t i = 0; i < before.size(); ++i)
        {
            a.insert ({before[i].pitch, before[i].startTick, before[i].duration});
            b.insert ({after[i].pitch, after[i].startTick, after[i].duration});
            EXPECT_GE (after[i].velocity, 1);
            EXPECT_LE (after[i].velocity, 127);
        }
        EXPECT_EQ (a, b);
    }
}

TEST (MarkovMelody, CountAndShortTracks)
{
    TestHelpers::ScratchFolder dir;
    juce::MidiMessageSequence one;
    addHit (one, 64, 100, 90, 1, 200);
    juce::MidiMessageSequence empty;
    const auto src = writeMidi (dir / "one.mid", {empty, one});

    MelodyVariationMarkovAlgorithm algorithm;
    BaseAlgorithm::Parameters params;
    params.seed = 4;
    // The var below takes shared ownership of this reference-counted object. The raw pointer stays
    // usable while params.values holds it, and setting count through it later changes what the
    // next run reads.
    auto* values = new juce::DynamicObject();
    values->setProperty ("count", 5);
    params.values = juce::var (values);
    const auto results = algorithm.process (src, dir.get(), params);
    ASSERT_EQ (results.size(), 5u);
    for (const auto& r : results)
    {
        ASSERT_TRUE (r.success);
        EXPECT_TRUE (r.variantName.startsWith ("v"));
        juce::MidiFile out;
        juce::FileInputStream in (r.outputFile);
        ASSERT_TRUE (out.readFrom (in));
        // The track without notes must still be written out, so the track layout of the source is
        // kept.
        EXPECT_EQ (out.getNumTracks(), 2);
        // A single note is too short a melody to vary, so each of the five files repeats it
        // unchanged.
        EXPECT_EQ (noteOns (r.outputFile), (std::vector<std::pair<int, int>>{{64, 100}}));
    }
    values->setProperty ("count", 0);
    // A count of 0 is honoured as no variants at all, not replaced by a default.
    EXPECT_TRUE (algorithm.process (src, dir.get(), params).empty());
}

TEST (DrumMutation, ATuneWithoutDrumsGetsOnlyAVelocityPolish)
{
    // A melody over two octaves on channel 1 whose pitches fall on kick, snare and hat
    // numbers, and the same kind of kit played on channel 1 in a narrow band.
    juce::MidiMessageSequence melody, kitOnOne;
    // Since 5 and 26 share no factor, the first 26 steps visit every pitch from 36 to 61 once,
    // including the drum numbers 36, 38 and 42.
    for (int k = 0; k < 32; ++k)
        addHit (melody, 36 + (k * 5) % 26, 240.0 * k, 90, 1, 200);
    // Eight hits per bar, one on each eighth, all between 36 and 46. Both tracks use channel 1, so
    // the channel cannot tell the kit from the tune.
    for (int b = 0; b < 2; ++b)
        for (auto [pitch, tick] : {std::pair (36, 0), std::pair (38, 480), std::pair (42, 240), std::pair (46, 720),
                                   std::pair (36, 960), std::pair (38, 1440), std::pair (42, 1200), std::pair (44, 1680)})
            addHit (kitOnOne, pitch, 1920.0 * b + tick, 100, 1);

    struct Case
    {
        const char* name;
        juce::MidiMessageSequence track;
        bool polishOnly;
    };
    for (const auto& c : {Case{"Tune", melody, true}, Case{"KitOnOne", kitOnOne, false}})
    {
        TestHelpers::ScratchFolder dir;
        const auto src = writeMidi (dir / (juce::String (c.name) + ".mid"), {c.track});
        DrumMutationAlgorithm algorithm;
        BaseAlgorithm::Parameters params;
        params.seed = 11;
        const auto results = algorithm.process (src, dir.get(), params);
        ASSERT_EQ (results.size(), 8u) << c.name;
        const auto source = noteOns (src);
        int polished = 0;
        for (const auto& r : results)
        {
            ASSERT_TRUE (r.success) << c.name << " " << r.variantName;
            // A polish keeps every note and moves velocities: no variant is a no-op.
            polished += noteOns (r.outputFile) == source ? 1 : 0;
            EXPECT_FALSE (r.isNoOp) << c.name << " " << r.variantName;
        }
        // Every variant of the tune must keep its notes. For the kit it is enough that one variant
        // changes them, since some may find nothing to remove and only adjust velocities.
        if (c.polishOnly)
            EXPECT_EQ (polished, 8) << c.name;
        else
            EXPECT_LT (polished, 8) << c.name;
    }
}

TEST (BassFromChord, VariantsWithoutABassLineAreMarkedAsChangingNothing)
{
    // A guitar picked one string at a time makes no chord the algorithm can find; a kit has
    // none either. Those variants are copies; a song with piano chords gets its bass lines.
    juce::MidiMessageSequence picked;
    picked.addEvent (juce::MidiMessage::programChange (1, 25), 0.0);
    const int shapes[4][4] = {{40, 47, 52, 55}, {45, 52, 57, 60}, {43, 50, 55, 59}, {38, 45, 50, 54}};
    // Each bar runs through its four-note shape twice. Notes start 240 ticks apart and last 230,
    // so no two overlap or start close enough together to form a chord.
    for (int bar = 0; bar < 8; ++bar)
        for (int k = 0; k < 8; ++k)
            addHit (picked, shapes[bar % 4][k % 4], 1920.0 * bar + 240.0 * k, 80 + (k % 3) * 6, 1, 230);

    TestHelpers::ScratchFolder dir;
    const struct
    {
        const char* name;
        juce::File source;
        bool changesNothing;
    } cases[] = {
        {"PickedGuitar", writeMidi (dir / "PickedGuitar.mid", {picked}), true},
        {"KitOnly", writeMidi (dir / "KitOnly.mid", {rockGroove (4)}), true},
        {"Song", KaraokeSong::write (dir / "Song.mid", KaraokeSong::oneTrack()), false},
    };
    for (const auto& c : cases)
    {
        BassFromChordAlgorithm algorithm;
        BaseAlgorithm::Parameters params;
        params.seed = 77;
        const auto results = algorithm.process (c.source, dir.get(), params);
        ASSERT_EQ (results.size(), 8u) << c.name;
        const auto source = KaraokeSong::attacksOf (c.source);
        for (const auto& r : results)
        {
            ASSERT_TRUE (r.success) << c.name << " " << r.variantName << ": " << r.errorMessage;
            // The flag is checked against the file itself on the next line, so a variant can
            // neither claim a change it did not make nor hide one. A copy still counts as a
            // success.
            EXPECT_EQ (r.isNoOp, c.changesNothing) << c.name << " " << r.variantName;
            EXPECT_EQ (KaraokeSong::attacksOf (r.outputFile) == source, c.changesNothing) << c.name << " " << r.variantName;
        }
    }
}
