// Variants of band arrangements: every part keeps its instrument and name, and each
// algorithm works on the parts it is meant for.

#include "BandSongFixture.h"
#include "GenerationTestSupport.h"
#include "generation/AlgorithmManager.h"

namespace
{
const char* const ruleBased[] = {"bassfromchord", "chordmelodyshuffle", "drum_mutation", "melodyvariationmarkov",
                                 "melodyvariationy", "shrinkexpand", "swinghumanize"};

struct Layout
{
    const char* name;
    juce::MidiFile (*build)();
};

const Layout layouts[] = {{"OneTrack", &BandSong::oneTrack}, {"NamedTracks", &BandSong::namedTracks}};

std::vector<BaseAlgorithm::Result> run (const char* id, const juce::File& source, const juce::File& folder)
{
    AlgorithmManager manager;
    auto* algorithm = manager.getAlgorithm (id);
    if (algorithm == nullptr)
        return {};
    BaseAlgorithm::Parameters params;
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
            for (const auto& [channel, notes] : to.notes)
            {
                ASSERT_EQ (from.notes.count (channel), 1u) << where << " channel " << channel;
                const auto& own = from.notes.at (channel);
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
            auto to = BandSong::read (r.outputFile);
            EXPECT_EQ (to.type, layout.build().getNumTracks() == 1 ? 0 : 1) << where;
            for (int channel : {BandSong::pianoChannel, BandSong::bassChannel})
                EXPECT_EQ (to.notes[channel], from.notes.at (channel)) << where << " channel " << channel;
            const auto& drums = to.notes[BandSong::drumChannel];
            EXPECT_LE (drums.size(), from.notes.at (BandSong::drumChannel).size()) << where;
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
