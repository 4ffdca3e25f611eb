/*
 * Runs seven variation algorithms through BaseAlgorithm::process and checks the Results they
 * return: how many, their labels, error texts and file names, and the notes in the written files.
 * make turns an id into a fresh algorithm, and the expectations table gives the variant count and
 * first label per id to both the parameterised test and the time format test. Seeds are fixed, so
 * a failing run can be repeated. Tests that read variants back through the independent reader skip
 * when python3-mido is absent; the others run without it.
 */
#include "GenerationTestSupport.h"
#include "MidoNotes.h"
#include "midi/MidiTestFiles.h"
#include "midi/MidiFileReader.h"
#include "generation/BassFromChordAlgorithm.h"
#include "generation/ChordMelodyShuffleAlgorithm.h"
#include "generation/DrumMutationAlgorithm.h"
#include "generation/MelodyVariationMarkovAlgorithm.h"
#include "generation/MelodyVariationYAlgorithm.h"
#include "generation/ShrinkExpandAlgorithm.h"
#include "generation/SwingHumanizeAlgorithm.h"

#include <set>
#include <thread>

using namespace GenerationTestSupport;

namespace
{
// A new object per call, so no state carries over from one case to the next.
std::unique_ptr<BaseAlgorithm> make (const juce::String& id)
{
    if (id == "bassfromchord")
        return std::make_unique<BassFromChordAlgorithm>();
    if (id == "shrinkexpand")
        return std::make_unique<ShrinkExpandAlgorithm>();
    if (id == "swinghumanize")
        return std::make_unique<SwingHumanizeAlgorithm>();
    if (id == "melodyvariationy")
        return std::make_unique<MelodyVariationYAlgorithm>();
    if (id == "melodyvariationmarkov")
        return std::make_unique<MelodyVariationMarkovAlgorithm>();
    if (id == "chordmelodyshuffle")
        return std::make_unique<ChordMelodyShuffleAlgorithm>();
    // The fallback as well as the way to "drum_mutation": an id that matches nothing above gets
    // the drum mutation, not null, so a new algorithm needs its own branch here.
    return std::make_unique<DrumMutationAlgorithm>();
}

struct Expectation
{
    const char* id;
    int variants;
    // A prefix of the first variant's label, matched with startsWith, so "v1_" accepts whatever
    // follows it.
    const char* firstLabelStart;
};

const Expectation expectations[] = {
    {"bassfromchord", 8, "v1_root"},
    {"shrinkexpand", 3, "0_75x"},
    {"swinghumanize", 3, "v1_"},
    {"melodyvariationy", 3, "v1_subtle"},
    {"melodyvariationmarkov", 3, "v1_"},
    {"chordmelodyshuffle", 3, "Shuffle1"},
    {"drum_mutation", 8, "less_hats"},
};

// GoogleTest finds this through the argument's namespace and prints the id where it would
// otherwise dump the struct's bytes.
[[maybe_unused]] void PrintTo (const Expectation& e, std::ostream* os)
{
    *os << e.id;
}
} // namespace

class RuleBasedAlgorithms : public ::testing::TestWithParam<Expectation>
{
};

TEST_P (RuleBasedAlgorithms, WriteNamedReadableVariantsReproducibly)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    const auto& e = GetParam();
    // The two runs get separate folders so that the second does not meet names the first has
    // taken.
    TestHelpers::ScratchFolder first, second, drums;
    // The drum mutation needs drums to work on, so it gets a groove. The spaces and brackets in
    // that name also go through the building of the output name.
    const auto source = juce::String (e.id) == "drum_mutation"
                            ? writeMidi (drums / "Groove Take (1).mid", {rockGroove (4, true)})
                            : corpusFile ("001.mid");

    auto algorithm = make (e.id);
    BaseAlgorithm::Parameters params;
    // Both runs share this seed, which is what makes the byte comparison below fair.
    params.seed = 0xC0FFEE;
    const auto a = algorithm->process (source, first.get(), params);
    const auto b = algorithm->process (source, second.get(), params);

    // Both sizes are asserted first because a[0] and b[i] are indexed without a further check.
    ASSERT_EQ ((int) a.size(), e.variants);
    ASSERT_EQ (a.size(), b.size());
    EXPECT_TRUE (a[0].variantName.startsWith (e.firstLabelStart)) << a[0].variantName;

    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_TRUE (a[i].success) << a[i].variantName << ": " << a[i].errorMessage;
        EXPECT_TRUE (a[i].outputFile.isAChildOf (first.get()));
        // Tests for a part of the name because the source's name comes before the tag and a number
        // may follow the label.
        EXPECT_TRUE (a[i].outputFile.getFileName().contains (algorithm->getFileTag() + "_" + a[i].variantName));
        EXPECT_EQ (a[i].variantName, b[i].variantName);
        // Compared inside EXPECT_TRUE so that a mismatch reports the file name instead of printing
        // two whole files.
        EXPECT_TRUE (bytesOf (a[i].outputFile) == bytesOf (b[i].outputFile)) << a[i].outputFile.getFileName();
        expectCleanFile (a[i].outputFile);
    }
}

// The id becomes the end of the test's name, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P (AllSeven, RuleBasedAlgorithms, ::testing::ValuesIn (expectations),
                          [] (const auto& info) { return std::string (info.param.id); });

TEST (RuleBasedAlgorithmsErrors, MissingAndCorruptSourcesGiveTheStandardTexts)
{
    TestHelpers::ScratchFolder dir;
    const auto missing = dir / "missing.mid";
    const auto corrupt = dir / "corrupt.mid";
    corrupt.replaceWithText ("not a midi file");
    // Too many events for any reader of the application: refused, not read in part.
    const auto half = (int) MidiFileReader::maxEvents / 2;
    // Neither track is asked for more than the limit; only their sum passes it. With a limit of
    // 1000 they would be 500 and 501, together 1001, so a count kept per track would let the file
    // through.
    auto bytes = MidiTestFiles::header (1, 2, 480);
    MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half));
    MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half + 1));
    const auto dense = MidiTestFiles::write (dir / "dense.mid", bytes);
    const auto tooMany = "Too many MIDI events to make variations of dense.mid (more than " + juce::String (MidiFileReader::maxEvents) + ")";

    // The open and parse texts are kept per algorithm because the drum mutation words them with
    // "Cannot" and the others with "Failed to".
    struct Case
    {
        const char* id;
        const char* openText;
        const char* parseText;
        // A source that cannot be read still gives one Result per variant, so this equals the
        // count of a successful run.
        int count;
    };
    const Case cases[] = {
        {"swinghumanize", "Failed to open source file", "Failed to parse MIDI file", 3},
        {"bassfromchord", "Failed to open source file", "Failed to parse MIDI file", 8},
        {"melodyvariationy", "Failed to open source file", "Failed to parse MIDI file", 3},
        {"melodyvariationmarkov", "Failed to open source file", "Failed to parse MIDI file", 3},
        {"chordmelodyshuffle", "Failed to open source file", "Failed to parse MIDI file", 3},
        {"shrinkexpand", "Failed to open source file", "Failed to parse MIDI file", 3},
        {"drum_mutation", "Cannot open source file", "Cannot parse MIDI file", 8},
    };
    for (const auto& c : cases)
    {
        auto algorithm = make (c.id);
        BaseAlgorithm::Parameters params;
        params.seed = 7;
        // The texts are wrapped in juce::String so that all three pairs have one type; the braced
        // list in the loop cannot be deduced from mixed types.
        for (auto [file, text] : {std::pair{missing, juce::String (c.openText)}, std::pair{corrupt, juce::String (c.parseText)},
                                  std::pair{dense, tooMany}})
        {
            const auto results = algorithm->process (file, dir.get(), params);
            ASSERT_EQ ((int) results.size(), c.count) << c.id;
            for (const auto& r : results)
            {
                EXPECT_FALSE (r.success);
                EXPECT_EQ (r.errorMessage, juce::String (text)) << c.id;
                // A failed variant must not point at a file, yet it keeps its label so that it can
                // still be named to the user.
                EXPECT_EQ (r.outputFile, juce::File());
                EXPECT_TRUE (r.variantName.isNotEmpty());
            }
        }
    }
}

TEST (RuleBasedAlgorithmsErrors, ZeroAndSmpteTimeFormatsDoNotDivideByZero)
{
    TestHelpers::ScratchFolder dir;
    juce::MidiMessageSequence melody;
    for (int i = 0; i < 24; ++i)
    {
        addHit (melody, 60 + (i * 5) % 12, i * 2, 90, 1, 2);
        // Every third step also strikes the key four semitones up, so the tune holds some two-note
        // chords besides single notes: i = 3 gives 63 and 67.
        if (i % 3 == 0)
            addHit (melody, 64 + (i * 5) % 12, i * 2, 90, 1, 2);
    }
    // Matching looks forward from a note-on for its note-off, so the events must be in time order
    // first.
    melody.sort();
    melody.updateMatchedPairs();

    for (int variant = 0; variant < 2; ++variant)
    {
        juce::MidiFile mf;
        // Variant 0 has no ticks per quarter at all. Variant 1 has 25 frames of 40 ticks, which
        // JUCE stores as a negative time format, so code that takes the value for ticks per
        // quarter would get a negative length.
        if (variant == 0)
            mf.setTicksPerQuarterNote (0);
        else
            mf.setSmpteTimeFormat (25, 40);
        mf.addTrack (melody);
        const auto src = dir / ("time" + juce::String (variant) + ".mid");
        MidiFixtureKit::writeFile (src, mf);
        for (const auto& e : expectations)
        {
            auto algorithm = make (e.id);
            BaseAlgorithm::Parameters params;
            params.seed = 99;
            const auto results = algorithm->process (src, dir.get(), params);
            EXPECT_EQ ((int) results.size(), e.variants) << e.id;
            for (const auto& r : results)
                EXPECT_TRUE (r.success) << e.id << " " << r.variantName << " " << r.errorMessage;
        }
    }
}

// One algorithm object, one folder and one seed serve both threads, so both runs want the same
// names at about the same time. Looking for a free name and taking it must be one step for this to
// hold.
TEST (RuleBasedAlgorithmsErrors, TwoRunsAtOnceNeverShareAFileName)
{
    TestHelpers::ScratchFolder dir;
    SwingHumanizeAlgorithm algorithm;
    BaseAlgorithm::Parameters params;
    params.seed = 1234;
    // Each thread fills its own vector, and both are read only after the joins, so they need no
    // lock.
    std::vector<BaseAlgorithm::Result> a, b;
    std::thread first ([&] { a = algorithm.process (corpusFile ("002.mid"), dir.get(), params); });
    std::thread second ([&] { b = algorithm.process (corpusFile ("002.mid"), dir.get(), params); });
    first.join();
    second.join();
    std::set<juce::String> names;
    for (auto* list : {&a, &b})
        for (auto& r : *list)
        {
            EXPECT_TRUE (r.success);
            names.insert (r.outputFile.getFullPathName());
        }
    // Two runs of three variants. The set merges equal paths, so a shared name would leave fewer
    // than six.
    EXPECT_EQ (names.size(), 6u);
}

TEST (RuleBasedAlgorithmsNotes, RestruckSourceNotesGiveNoCutOrEmptyNotes)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    // The re-struck and stacked keys, then a phrase long enough for the Markov table.
    auto melody = MidoNotes::restruckTrack (1);
    // The keys run 60, 65, 70, 63 and so on, and each note ends on the tick where the next one
    // starts, from 1920 to 5760.
    for (int i = 0; i < 16; ++i)
        MidiFixtureKit::addNote (melody, 1, 60 + (i * 5) % 12, 1920 + i * 240, 240);
    TestHelpers::ScratchFolder scratch;
    const auto source = scratch / "pop.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {melody}));

    for (const auto* id : {"shrinkexpand", "melodyvariationmarkov"})
    {
        auto algorithm = make (id);
        BaseAlgorithm::Parameters params;
        params.seed = 7;
        for (const auto& result : algorithm->process (source, scratch.get(), params))
        {
            SCOPED_TRACE (result.outputFile.getFileName());
            ASSERT_TRUE (result.success) << result.errorMessage;
            const auto r = MidoNotes::read (result.outputFile);
            EXPECT_EQ (r.strayOffs, 0);
            EXPECT_EQ (r.restrikes, 0);
            // More than one tick is asked for, so a note cut down to a stub of a single tick fails
            // as well as an empty one.
            for (const auto& n : r.notes)
                EXPECT_GT (n.end - n.start, 1) << "key " << n.note << " at " << n.start;
        }
    }
}

// A loop whose last note has length 0, on the loop's end: the variants keep that note as it
// is and end where the loop ends, so a stack cell of a variant is as many bars as its seed.
TEST (RuleBasedAlgorithmsNotes, ALastNoteOfLengthZeroStaysSoAndTheVariantsEndWithTheLoop)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    // Four bars of drums, a chord each half bar over C F G C, a melody in quarters, and a
    // note of length 0 at the end of the fourth bar.
    juce::MidiMessageSequence keys;
    const int roots[] = {60, 65, 67, 60};
    for (int bar = 0; bar < 4; ++bar)
    {
        // A major triad in the octave below the root: root 60 gives 48, 52 and 55.
        for (int half = 0; half < 2; ++half)
            MidiFixtureKit::addChord (keys, {roots[bar] - 12, roots[bar] - 8, roots[bar] - 5}, bar * 1920 + half * 960, 960);
        // The quarters lie 0, 2, 4 and 1 semitones above the root's upper octave: 72, 74, 76 and
        // 73 in the first bar.
        for (int quarter = 0; quarter < 4; ++quarter)
            MidiFixtureKit::addNote (keys, 1, roots[bar] + 12 + (quarter * 2) % 5, bar * 1920 + quarter * 480, 480);
    }
    // Tick 7680, at 480 ticks a quarter and 1920 a bar.
    constexpr int loopEnd = 4 * 1920;
    MidiFixtureKit::addNote (keys, 1, 72, loopEnd, 0);
    TestHelpers::ScratchFolder scratch;
    const auto source = scratch / "loop.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {keys, rockGroove (4)}));

    for (const auto* id : {"bassfromchord", "chordmelodyshuffle", "drum_mutation", "melodyvariationy", "melodyvariationmarkov"})
    {
        auto algorithm = make (id);
        BaseAlgorithm::Parameters params;
        params.seed = 11;
        for (const auto& result : algorithm->process (source, scratch.get(), params))
        {
            SCOPED_TRACE (result.outputFile.getFileName());
            ASSERT_TRUE (result.success) << result.errorMessage;
            const auto r = MidoNotes::read (result.outputFile);
            EXPECT_EQ (r.unended, 0);
            int end = 0;
            for (const auto& n : r.notes)
                end = std::max (end, n.end);
            // A variant that gave the last note a default length would end past 7680 and fail
            // here.
            EXPECT_LE (end, loopEnd);
            if (juce::String (id) == "drum_mutation")
            {
                // The key is checked for the drum mutation alone, which must carry the note over
                // unchanged. The other variants are held to the end of the loop and to having no
                // unended note.
                EXPECT_TRUE (std::any_of (r.notes.begin(), r.notes.end(), [] (const auto& n) { return n.note == 72 && n.start == loopEnd && n.end == loopEnd; }));
            }
        }
    }
}

// "(no-op)" marks exactly the variants whose notes, velocities included, are the source's,
// whatever the method: a tune without drums gets a velocity polish from the drum mutation,
// which changes it, and one short phrase (struck again, and twice on one tick) cannot be
// shuffled, which leaves it as it is.
TEST (RuleBasedAlgorithmsNotes, NoOpMarksExactlyTheVariantsThatEqualTheirSource)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = scratch / "phrase.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (source, {MidoNotes::restruckTrack (1)}));
    // A set, so the order of the attacks does not count and equal pairs count once.
    const auto attacksOf = [] (const juce::File& f) {
        const auto ons = noteOns (f);
        return std::set<std::pair<int, int>> (ons.begin(), ons.end());
    };
    const auto attacks = attacksOf (source);

    const struct
    {
        const char* id;
        bool unchanged;
    } cases[] = {{"drum_mutation", false}, {"chordmelodyshuffle", true}};

    for (const auto& c : cases)
    {
        auto algorithm = make (c.id);
        BaseAlgorithm::Parameters params;
        params.seed = 5;
        const auto results = algorithm->process (source, scratch.get(), params);
        // Without this an empty list would pass, as the loop below would check nothing.
        ASSERT_FALSE (results.empty()) << c.id;
        for (const auto& result : results)
        {
            SCOPED_TRACE (result.outputFile.getFileName());
            ASSERT_TRUE (result.success) << result.errorMessage;
            // Holds for the drum mutation too, although it is no no-op: what it changes is
            // velocity, which these pairs do not show. isNoOp therefore has to look at more than
            // this comparison does.
            EXPECT_EQ (attacksOf (result.outputFile), attacks) << "every attack kept";
            EXPECT_EQ (result.isNoOp, c.unchanged);
        }
    }
}
