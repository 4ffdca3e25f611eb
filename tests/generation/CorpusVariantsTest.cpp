// Real songs through every rule-based algorithm, read back with mido: the results a
// musician would keep (no cut-off notes, nothing after the song, every part kept with its
// program and name).

#include "BandSongFixture.h"
#include "GenerationTestSupport.h"
#include "generation/AlgorithmManager.h"

using namespace GenerationTestSupport;

namespace
{
struct Rule
{
    const char* id;
    double minNotes; // each kept track's note count, as a share of its source track
    double maxNotes;
    int onsetTolerance;    // ticks the first onset of a track may move (humanisation)
    bool newLines = false; // true: each track's notes are replaced by new ones (bass lines)
    bool thins = false;    // true: any note may go, the first one too (lanes of a kit)
};

const Rule rules[] = {
    {"bassfromchord", 0.0, 4.0, 0, true}, // chord tracks become bass lines by design
    {"chordmelodyshuffle", 0.7, 1.0, 0},  // repeated keys that a scaled segment squeezes together merge
    {"drum_mutation", 0.3, 1.0, 0, false, true},
    {"melodyvariationmarkov", 0.3, 1.0, 0},
    {"melodyvariationy", 0.5, 1.0, 0},
    {"shrinkexpand", 1.0, 1.0, 1},
    {"swinghumanize", 1.0, 1.0, 24},
};

const char* const songs[] = {"001.mid", "017.mid", "042.mid", "088.mid"};

/** The time factor of a shrink/expand label such as "0_75x"; 1 for the others. */
double timeFactor (const juce::String& id, const juce::String& label)
{
    return id == "shrinkexpand" ? label.upToFirstOccurrenceOf ("x", false, false).replace ("_", ".").getDoubleValue() : 1.0;
}

/** How far swing delays a note at that tick for a label such as "v2_48pct_8th": a note on
    an off-beat of the label's grid moves later by up to a third of a grid step (at 100 %).
    0 for the other algorithms and for notes on the grid's beats. */
int swingDelay (const juce::String& id, const juce::String& label, int tick, int ticksPerQuarter)
{
    if (id != "swinghumanize")
        return 0;
    const int percent = label.fromFirstOccurrenceOf ("_", false, false).getIntValue();
    const int unit = ticksPerQuarter / (label.endsWith ("_8th") ? 2 : 4);
    const double phase = (double) (tick % (2 * unit)) / unit;
    const bool offBeat = phase > 0.8 && phase < 1.2;
    return offBeat ? (int) std::round (percent / 100.0 * 0.17 * 2.0 * unit) : 0;
}

int lastNoteEnd (const IndependentMidiReader::Report& r)
{
    int end = 0;
    for (auto& t : r.tracks)
        end = std::max (end, t.lastNoteEnd);
    return end;
}
} // namespace

class CorpusVariants : public ::testing::TestWithParam<Rule>
{
};

TEST_P (CorpusVariants, KeepEveryPartInTimeAndRepeatWithTheSameSeed)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    const auto& rule = GetParam();
    AlgorithmManager manager;
    auto* algorithm = manager.getAlgorithm (rule.id);
    ASSERT_NE (algorithm, nullptr);

    for (auto* song : songs)
    {
        const auto source = corpusFile (song);
        const auto original = IndependentMidiReader::read (source);
        ASSERT_TRUE (original.ok) << song;
        const auto sourceParts = BandSong::read (source);

        TestHelpers::ScratchFolder first, second;
        BaseAlgorithm::Parameters params;
        params.seed = 0x5EED0001;
        const auto a = algorithm->process (source, first.get(), params);
        const auto b = algorithm->process (source, second.get(), params);
        ASSERT_FALSE (a.empty());
        ASSERT_EQ (a.size(), b.size());

        for (size_t v = 0; v < a.size(); ++v)
        {
            const auto where = juce::String (song) + " " + rule.id + " " + a[v].variantName;
            ASSERT_TRUE (a[v].success) << where << ": " << a[v].errorMessage;
            EXPECT_TRUE (bytesOf (a[v].outputFile) == bytesOf (b[v].outputFile)) << where;

            const auto variant = IndependentMidiReader::read (a[v].outputFile);
            ASSERT_TRUE (variant.ok) << where << " " << variant.error;
            const auto parts = BandSong::read (a[v].outputFile);
            EXPECT_EQ (parts.programs, sourceParts.programs) << where;
            EXPECT_EQ (parts.trackNames, sourceParts.trackNames) << where;

            const double factor = timeFactor (rule.id, a[v].variantName);
            const int songEnd = (int) std::ceil (lastNoteEnd (original) * factor);

            ASSERT_EQ (variant.tracks.size(), original.tracks.size()) << where;
            for (size_t t = 0; t < original.tracks.size(); ++t)
            {
                const auto& from = original.tracks[t];
                const auto& to = variant.tracks[t];
                const auto track = where + " track " + juce::String ((int) t);
                if (from.noteCount == 0)
                {
                    EXPECT_EQ (to.noteCount, 0) << track;
                    continue;
                }
                ASSERT_GT (to.noteCount, 0) << track;
                // A source that stacks a key on itself (same key, same start) reads as a stub
                // in any writer; only a clean source must give a clean variant.
                if (from.oneTickNotes == 0 && from.stackedNotes == 0)
                {
                    EXPECT_EQ (to.oneTickNotes, 0) << track;
                }
                EXPECT_LE (to.lastOnset, songEnd + rule.onsetTolerance) << track;
                if (rule.newLines)
                    continue;
                // A key struck again while it sounds is one note in every reading the
                // algorithms make, so the stacked strikes may be gone.
                const int heard = from.noteCount - from.stackedNotes;
                EXPECT_GE (to.noteCount, (int) std::floor (rule.minNotes * heard)) << track;
                EXPECT_LE (to.noteCount, (int) std::ceil (rule.maxNotes * from.noteCount)) << track;
                if (rule.thins)
                    continue;
                const int swung = swingDelay (rule.id, a[v].variantName, from.firstOnset, original.ticksPerQuarter);
                EXPECT_NEAR (to.firstOnset, std::round (from.firstOnset * factor) + swung, rule.onsetTolerance) << track;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Pop909, CorpusVariants, ::testing::ValuesIn (rules),
                          [] (const auto& info) { return std::string (info.param.id); });
