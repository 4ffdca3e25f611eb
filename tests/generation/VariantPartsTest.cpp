// Variants of band arrangements: every part keeps its instrument and name, and each
// algorithm works on the parts it is meant for.

#include "BandSongFixture.h"
#include "GenerationTestSupport.h"
#include "IndependentMidiReader.h"
#include "MidoNotes.h"
#include "generation/AlgorithmManager.h"

namespace
{
// The ids under which AlgorithmManager finds the algorithms. A misspelt one makes run() return no
// results, which the first test reports through its check for an empty list.
const char* const ruleBased[] = {"bassfromchord", "chordmelodyshuffle", "drum_mutation", "melodyvariationmarkov",
                                 "melodyvariationy", "shrinkexpand", "swinghumanize"};

struct Layout
{
    const char* name;
    // A function rather than a finished file, so each call builds the song again. The drum test
    // uses that to ask the layout for its track count after the source was written.
    juce::MidiFile (*build)();
};

const Layout layouts[] = {{"OneTrack", &BandSong::oneTrack}, {"NamedTracks", &BandSong::namedTracks}};

// Runs one algorithm by id and hands back its variants. An unknown id gives an empty list, not a
// null dereference, so a loop over the results then has nothing to go through; tests that rely on
// the number of variants assert it.
std::vector<BaseAlgorithm::Result> run (const char* id, const juce::File& source, const juce::File& folder)
{
    AlgorithmManager manager;
    auto* algorithm = manager.getAlgorithm (id);
    if (algorithm == nullptr)
        return {};
    BaseAlgorithm::Parameters params;
    // One fixed seed for all algorithms and layouts, so that a failing variant can be produced
    // again.
    params.seed = 0x5EED71;
    return algorithm->process (source, folder, params);
}
} // namespace

TEST (VariantParts, EveryVariantKeepsProgramsTrackNamesTempoAndMeter)
{
    for (const auto& layout : layouts)
    {
        TestHelpers::ScratchFolder dir;
        const auto source = BandSong::write (dir / (juce::String (layout.name) + ".mid"), layout.build());
        const auto from = BandSong::read (source);
        // The band has three parts. Without this check a reader that found no programs at all
        // would let the comparison of programs below pass with two empty sides.
        ASSERT_EQ (from.programs.size(), 3u);

        for (auto* id : ruleBased)
        {
            const auto results = run (id, source, dir.get());
            ASSERT_FALSE (results.empty()) << id;
            for (const auto& r : results)
            {
                const auto where = juce::String (layout.name) + " " + id + " " + r.variantName;
                ASSERT_TRUE (r.success) << where << ": " << r.errorMessage;
                const auto to = BandSong::read (r.outputFile);
                EXPECT_EQ (to.programs, from.programs) << where;
                EXPECT_EQ (to.trackNames, from.trackNames) << where;
                EXPECT_EQ (to.tempos, from.tempos) << where;
                EXPECT_EQ (to.meters, from.meters) << where;
                GenerationTestSupport::expectCleanFile (r.outputFile);
            }
        }
    }
}

TEST (VariantParts, MarkovVariationKeepsEveryPartInItsOwnRange)
{
    // One chain over all parts would hand piano and bass pitches to the drums.
    for (const auto& layout : layouts)
    {
        TestHelpers::ScratchFolder dir;
        const auto source = BandSong::write (dir / (juce::String (layout.name) + ".mid"), layout.build());
        const auto from = BandSong::read (source);
        for (const auto& r : run ("melodyvariationmarkov", source, dir.get()))
        {
            const auto where = juce::String (layout.name) + " " + r.variantName;
            ASSERT_TRUE (r.success) << where;
            const auto to = BandSong::read (r.outputFile);
            // The loop follows the channels of the variant, not those of the source: a part may
            // lose notes, but a channel the song does not have stops the test at the next check,
            // before at() would throw for it.
            for (const auto& [channel, notes] : to.notes)
            {
                ASSERT_EQ (from.notes.count (channel), 1u) << where << " channel " << channel;
                const auto& own = from.notes.at (channel);
                // Compares by pitch alone, the first element of a note; the second is its tick.
                // The results are iterators, so own must hold at least one note. A part with
                // pitches 40, 43 and 47 allows everything from 40 to 47, including pitches it does
                // not play itself.
                const auto [low, high] = std::minmax_element (own.begin(), own.end(), [] (auto& a, auto& b) { return a[0] < b[0]; });
                EXPECT_LE (notes.size(), own.size()) << where << " channel " << channel;
                for (const auto& n : notes)
                {
                    EXPECT_GE (n[0], (*low)[0]) << where << " channel " << channel << " tick " << n[1];
                    EXPECT_LE (n[0], (*high)[0]) << where << " channel " << channel << " tick " << n[1];
                }
            }
        }
    }
}

TEST (VariantParts, DrumMutationVariesTheDrumChannelOnly)
{
    for (const auto& layout : layouts)
    {
        TestHelpers::ScratchFolder dir;
        const auto source = BandSong::write (dir / (juce::String (layout.name) + ".mid"), layout.build());
        const auto from = BandSong::read (source);
        const auto results = run ("drum_mutation", source, dir.get());
        ASSERT_EQ (results.size(), 8u);
        int varied = 0;
        for (const auto& r : results)
        {
            const auto where = juce::String (layout.name) + " " + r.variantName;
            ASSERT_TRUE (r.success) << where;
            // Not const, because operator[] on the notes adds an empty entry for a missing
            // channel. A lost piano part then shows up as a failed comparison instead of an
            // exception.
            auto to = BandSong::read (r.outputFile);
            EXPECT_EQ (to.type, layout.build().getNumTracks() == 1 ? 0 : 1) << where;
            for (int channel : {BandSong::pianoChannel, BandSong::bassChannel})
                EXPECT_EQ (to.notes[channel], from.notes.at (channel)) << where << " channel " << channel;
            const auto& drums = to.notes[BandSong::drumChannel];
            EXPECT_LE (drums.size(), from.notes.at (BandSong::drumChannel).size()) << where;
            // Counts the variants that drop drum notes. One that changes notes but keeps their
            // number adds nothing, which is fine for a single variant but not for all eight
            // together.
            varied += drums.size() < from.notes.at (BandSong::drumChannel).size() ? 1 : 0;
            if (r.variantName == "no_kick")
            {
                EXPECT_FALSE (r.isNoOp) << where;
                for (const auto& n : drums)
                    EXPECT_NE (n[0], 36) << where << " tick " << n[1];
            }
        }
        EXPECT_GT (varied, 0) << layout.name;
    }
}

namespace
{
/** How many attacks each key of the channel has, wherever they lie. */
std::map<int, int> attacksPerKey (const std::set<BandSong::Attack>& attacks, int channel)
{
    // Leaves the tick out, so moved attacks still compare equal: key 60 struck at 0 and 480 gives
    // {60: 2}, and so does 60 struck at 20 and 500. Keys without an attack are absent, so
    // comparing two maps also finds a key that appeared or vanished.
    std::map<int, int> counts;
    for (auto [tick, c, key] : attacks)
        if (c == channel)
            ++counts[key];
    return counts;
}
} // namespace

TEST (VariantParts, VariantsKeepTheReStrikesOfTheNotesTheyKeep)
{
    // In a song that strikes keys again while they sound, the parts an algorithm leaves as
    // they are keep every attack, those it only moves in time keep each key's number of
    // attacks, and no variant holds a note a DAW shows cut short, empty or left over.
    const struct
    {
        const char* id;
        // Channels in kept must have the same attacks at the same ticks, channels in moved only
        // the same number per key. The attacks of a channel in neither list, such as the piano for
        // melodyvariationy, are not compared with the source.
        std::vector<int> kept, moved;
    } cases[] = {
        {"drum_mutation", {BandSong::pianoChannel, BandSong::bassChannel}, {}},
        {"bassfromchord", {BandSong::bassChannel, BandSong::drumChannel}, {}},
        {"melodyvariationy", {BandSong::drumChannel}, {}},
        {"melodyvariationmarkov", {}, {}},
        {"shrinkexpand", {}, {BandSong::pianoChannel, BandSong::bassChannel, BandSong::drumChannel}},
        {"swinghumanize", {}, {BandSong::pianoChannel, BandSong::bassChannel, BandSong::drumChannel}},
        {"chordmelodyshuffle", {}, {BandSong::pianoChannel, BandSong::bassChannel, BandSong::drumChannel}},
    };
    for (const bool oneTrack : {true, false})
    {
        TestHelpers::ScratchFolder dir;
        const auto source = BandSong::write (dir / (oneTrack ? "karaoke.mid" : "tracks.mid"), BandSong::restriking (oneTrack));
        const auto from = BandSong::attacks (source);
        for (const auto& c : cases)
            for (const auto& r : run (c.id, source, dir.get()))
            {
                const auto where = juce::String (oneTrack ? "one track " : "named tracks ") + c.id + " " + r.variantName;
                ASSERT_TRUE (r.success) << where << ": " << r.errorMessage;
                const auto to = BandSong::attacks (r.outputFile);
                for (int channel : c.kept)
                    EXPECT_EQ (BandSong::onChannel (to, channel, channel), BandSong::onChannel (from, channel, channel)) << where << " channel " << channel;
                for (int channel : c.moved)
                    EXPECT_EQ (attacksPerKey (to, channel), attacksPerKey (from, channel)) << where << " channel " << channel;
                // The second reader may be missing on a machine; then only this check drops out
                // and the attack checks above still count.
                if (IndependentMidiReader::isAvailable())
                {
                    const auto daw = MidoNotes::read (r.outputFile);
                    EXPECT_EQ (daw.restrikes + daw.zeroLength + daw.strayOffs + daw.unended, 0)
                        << where << ": " << daw.restrikes << " re-strikes, " << daw.zeroLength << " of length 0, "
                        << daw.strayOffs << " stray note-offs, " << daw.unended << " unended";
                }
            }
    }
}
