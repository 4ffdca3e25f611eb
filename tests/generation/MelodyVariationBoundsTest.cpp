// The melody variations rework pitched parts only and keep their notes in range: a song's
// kit on channel 10 comes through as it was, and a note mirrored or moved past its part's
// range folds back into it by octaves instead of sticking to key 0 or 127.

#include "GenerationTestSupport.h"
#include "KaraokeSongFixture.h"
#include "generation/AlgorithmManager.h"
#include "generation/MelodyVariationYAlgorithm.h"

using MidiAlgorithms::NoteEvent;

namespace
{
struct SongShape
{
    const char* name;
    juce::MidiFile (*build)();
};

const SongShape songShapes[] = {{"FormatZero", &KaraokeSong::oneTrack}, {"NamedTracks", &KaraokeSong::namedTracks}};

const std::uint64_t variantSeeds[] = {1, 2, 3, 7, 42, 0x5EED71, 90210, 123456789};

std::vector<BaseAlgorithm::Result> varyWithSeed (const char* id, const juce::File& source, const juce::File& folder, std::uint64_t seed)
{
    AlgorithmManager manager;
    BaseAlgorithm::Parameters params;
    params.seed = seed;
    return manager.getAlgorithm (id)->process (source, folder, params);
}

/** The velocity of each attack on a channel, by (tick, key). */
std::map<std::pair<int, int>, std::multiset<int>> attackVelocitiesOn (const juce::File& file, int channel)
{
    std::map<std::pair<int, int>, std::multiset<int>> out;
    juce::MidiFile midi;
    if (! loadMidiFile (file, midi).wasOk())
        return out;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* h : *midi.getTrack (t))
            if (h->message.isNoteOn() && h->message.getChannel() == channel)
                out[{(int) h->message.getTimeStamp(), h->message.getNoteNumber()}].insert (h->message.getVelocity());
    return out;
}
} // namespace

TEST (MelodyVariations, TheKitOnChannel10ComesThroughAsItWas)
{
    for (const auto& shape : songShapes)
    {
        TestHelpers::ScratchFolder dir;
        const auto source = KaraokeSong::write (dir / (juce::String (shape.name) + ".mid"), shape.build());
        const auto kit = KaraokeSong::onChannel (KaraokeSong::attacksOf (source), KaraokeSong::drumChannel);
        const auto kitVelocities = attackVelocitiesOn (source, KaraokeSong::drumChannel);
        ASSERT_GT (kit.size(), 100u);

        for (const auto* id : {"melodyvariationmarkov", "melodyvariationy"})
            for (const auto seed : variantSeeds)
                for (const auto& r : varyWithSeed (id, source, dir.get(), seed))
                {
                    const auto where = juce::String (shape.name) + " " + id + " seed " + juce::String ((juce::int64) seed) + " " + r.variantName;
                    ASSERT_TRUE (r.success) << where << ": " << r.errorMessage;
                    const auto attacks = KaraokeSong::attacksOf (r.outputFile);
                    EXPECT_EQ (KaraokeSong::onChannel (attacks, KaraokeSong::drumChannel), kit) << where;
                    EXPECT_FALSE (KaraokeSong::onChannel (attacks, KaraokeSong::drumChannel, true).empty()) << where;

                    // Markov leaves the kit untouched; Y only shakes its velocities, by up to 15.
                    const auto velocities = attackVelocitiesOn (r.outputFile, KaraokeSong::drumChannel);
                    if (juce::String (id) == "melodyvariationmarkov")
                        EXPECT_EQ (velocities, kitVelocities) << where;
                    else
                        for (const auto& [hit, list] : velocities)
                            for (const int v : list)
                                EXPECT_LE (std::abs (v - *kitVelocities.at (hit).begin()), 15) << where;
                }
    }
}

TEST (MelodyVariations, NoNoteSticksToTheEdgeOfTheKeys)
{
    // The song plays neither key 0 nor key 127; a note that lands there was clamped.
    for (const auto& shape : songShapes)
    {
        TestHelpers::ScratchFolder dir;
        const auto source = KaraokeSong::write (dir / (juce::String (shape.name) + ".mid"), shape.build());
        for (const auto* id : {"melodyvariationmarkov", "melodyvariationy"})
        {
            int edge = 0, notes = 0;
            for (const auto seed : variantSeeds)
                for (const auto& r : varyWithSeed (id, source, dir.get(), seed))
                {
                    ASSERT_TRUE (r.success) << r.errorMessage;
                    for (const auto& [hit, n] : KaraokeSong::attacksOf (r.outputFile))
                    {
                        notes += n;
                        edge += std::get<2> (hit) == 0 || std::get<2> (hit) == 127 ? n : 0;
                    }
                }
            EXPECT_GT (notes, 0) << shape.name << " " << id;
            EXPECT_EQ (edge, 0) << shape.name << " " << id << ": notes at key 0 or 127 of " << notes;
        }
    }
}

TEST (MelodyVariationY, MovedNotesKeepTheirPitchClassAndStayInTheirRange)
{
    // A melody that starts on its highest note over a low bass: a mirror about the first
    // note, a stretch about the middle or a sequence climbing by steps leave the keys.
    std::vector<NoteEvent> line;
    for (int i = 0; i < 48; ++i)
    {
        NoteEvent n;
        n.pitch = i == 0 ? 100 : (i % 4 == 1 ? 28 + (i % 7) : 60 + (i * 5) % 30);
        n.startTick = 240 * i;
        n.duration = 200;
        n.velocity = 90;
        line.push_back (n);
    }
    MelodyVariationYAlgorithm::AnalysisResult a = MelodyVariationYAlgorithm::analyse (line, 480);
    ASSERT_EQ (a.lowestPitch, 28);
    ASSERT_EQ (a.highestPitch, 100);

    // Chords at the top and the bottom of the chord variation's 24-108.
    std::vector<NoteEvent> chords;
    for (int b = 0; b < 16; ++b)
        for (int p : {b % 2 == 0 ? 100 : 25, b % 2 == 0 ? 104 : 28, b % 2 == 0 ? 107 : 31})
        {
            NoteEvent n;
            n.pitch = p;
            n.startTick = 960 * b;
            n.duration = 900;
            n.velocity = 80;
            chords.push_back (n);
        }

    for (std::uint64_t seed = 1; seed <= 40; ++seed)
    {
        MidiAlgorithms::RandomGenerator g (seed);
        // Answers and developments keep to the melody's range (the random walk to 48-84, inside it).
        for (const char* strength : {"moderate", "strong"})
            for (const auto& n : MelodyVariationYAlgorithm::developPhrase (line, a, g, strength, 0.9))
            {
                EXPECT_GE (n.pitch, a.lowestPitch) << strength << " seed " << seed;
                EXPECT_LE (n.pitch, a.highestPitch) << strength << " seed " << seed;
            }
        for (const auto& n : MelodyVariationYAlgorithm::generateMelodicAnswer (line, a, g, 0.9))
        {
            EXPECT_GE (n.pitch, a.lowestPitch) << "answer seed " << seed;
            EXPECT_LE (n.pitch, a.highestPitch) << "answer seed " << seed;
        }
        for (const double x : {0.3, 0.6, 0.9})
        {
            const auto varied = MelodyVariationYAlgorithm::applyIntelligentChordVariation (chords, x, g);
            ASSERT_EQ (varied.size(), chords.size());
            for (size_t i = 0; i < varied.size(); ++i)
            {
                EXPECT_EQ (varied[i].pitch % 12, chords[i].pitch % 12) << "x " << x << " seed " << seed << " note " << i;
                if (varied[i].pitch != chords[i].pitch)
                {
                    EXPECT_GE (varied[i].pitch, 24) << "x " << x << " seed " << seed;
                    EXPECT_LE (varied[i].pitch, 108) << "x " << x << " seed " << seed;
                }
            }
        }
    }
}

TEST (GenerationNotes, FoldIntoRangeMovesByOctavesOnly)
{
    const struct
    {
        int pitch, lowest, highest, expected;
    } cases[] = {
        {64, 40, 90, 64},     // inside stays
        {152, 40, 90, 80},    // past the top: the first octave down that fits
        {-20, 40, 90, 40},    // below the keys: the first octave up that fits
        {130, 0, 127, 118},   // past key 127
        {-3, 0, 127, 9},      // below key 0
        {75, 60, 64, 63},     // a span of a third that holds the class
        {70, 60, 64, 58},     // one that does not: 58 lies 2 below, 70 lies 6 above
        {67, 60, 64, 67},     // 67 lies 3 above, 55 lies 5 below
        {-3, 5, 8, 9},        // the nearer octave (-3) is no key: the other one
        {140, 120, 123, 116}, // 128 is no key, nor does 116 fit: the nearest key of the class
        {1000, 36, 48, 40},
        {-1000, 36, 48, 44},
    };
    for (const auto& c : cases)
    {
        const int folded = GenerationNotes::foldIntoRange (c.pitch, c.lowest, c.highest);
        EXPECT_EQ (folded, c.expected) << c.pitch << " into " << c.lowest << "-" << c.highest;
        EXPECT_EQ (((folded - c.pitch) % 12 + 12) % 12, 0) << c.pitch;
    }
}
