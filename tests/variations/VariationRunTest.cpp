/*
 * Puts scripted algorithms through a whole variation run and checks the names, order, values and
 * files that come out. The fixture registers the algorithms with a manager, builds settings for
 * the chosen methods, and collects results through the callback of run. One test goes through
 * VariationRunner instead, where results and the end of a run reach the test while it pumps
 * messages. Cancelling is a shared flag, which several tests combine with a hook inside the
 * algorithm to fix the moment it happens.
 */
#include "VariationTestSupport.h"
#include "variations/VariationRun.h"
#include "variations/VariationRunner.h"

#include <mutex>

using namespace VariationRun;

namespace
{
class VariationRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager->resultPauseMs = 0;
        source = scratch / "song.mid";
        juce::MidiMessageSequence seq;
        MidiFixtureKit::addNote (seq, 1, 60, 0, 480, 100);
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (480);
        mf.addTrack (seq);
        MidiFixtureKit::writeFile (source, mf, 1);
    }

    // Registers a scripted algorithm and hands back a reference, so a test can set failures or
    // hooks before the run and inspect calls afterwards. Without a file tag, the id is used in its
    // place.
    ScriptedAlgorithm& script (const juce::String& id, juce::StringArray variants, const juce::String& fileTag = {})
    {
        auto algorithm = std::make_unique<ScriptedAlgorithm> (std::move (variants), fileTag.isNotEmpty() ? fileTag : id);
        // Taken before the move, since the unique_ptr is null once the manager owns the algorithm.
        auto& ref = *algorithm;
        manager->registerAlgorithm (id, std::move (algorithm));
        return ref;
    }

    // Methods become flags indexed by their enum value, so the order in which a test lists them is
    // lost. Listing aiTrio before aiDrums still gives the drums result first.
    Settings settingsFor (std::initializer_list<Method> methods, int amount)
    {
        Settings s;
        for (auto m : methods)
            s.selected[(size_t) m] = true;
        s.amount = amount;
        s.readPath = source.getFullPathName();
        s.baseName = "song";
        return s;
    }

    std::vector<VariationInfo> runAll (const Settings& s, Outcome* outcome = nullptr)
    {
        std::vector<VariationInfo> got;
        std::atomic<bool> cancel{false};
        // The flag is never set here, so these runs go to their end. run returns after its last
        // result callback, which is why the list can be captured by reference and returned
        // directly.
        const auto result = run (*manager, s, cancel, [&got] (const VariationInfo& v, int, int) { got.push_back (v); }, {});
        if (outcome != nullptr)
            *outcome = result;
        return got;
    }

    static juce::StringArray namesOf (const std::vector<VariationInfo>& list)
    {
        juce::StringArray names;
        for (const auto& v : list)
            names.add (v.fileName);
        return names;
    }

    TestHelpers::ScratchFolder scratch;
    juce::File source;
    // Shared, because VariationRunner is constructed from the same pointer.
    std::shared_ptr<AlgorithmManager> manager = std::make_shared<AlgorithmManager>();
};

// With an amount of 3 the results shown are the last three of these, with 2 the last two, and with
// 1 only strip_down. In file names skeleton, build_up and strip_down appear as Skeleton, Rising
// and Falling.
const juce::StringArray drumVariants{"less_hats", "less_ornaments", "no_snare", "no_kick",
                                     "skel_alternating", "skeleton", "build_up", "strip_down"};
} // namespace

TEST_F (VariationRunTest, ResultsAreNamedInRunOrderWithOneCounterAcrossMethods)
{
    struct Case
    {
        std::vector<Method> methods;
        int amount;
        juce::StringArray expected;
    };
    // Shrink and swing share one counter, 01 to 06, but drum mutation numbers from 01 again even
    // after two shrink results. Bass results carry their variant after the number, without its
    // "bass_" prefix. The last case lists the trio first and still expects the drums as 01.
    const Case cases[] = {
        {{shrinkExpand, swingHumanize},
         3,
         {"song_ShrinkExpand_01.mid", "song_ShrinkExpand_02.mid", "song_ShrinkExpand_03.mid",
          "song_SwingHumanize_04.mid", "song_SwingHumanize_05.mid", "song_SwingHumanize_06.mid"}},
        {{drumMutation}, 3, {"song_DrumMut_Skeleton_01.mid", "song_DrumMut_Rising_02.mid", "song_DrumMut_Falling_03.mid"}},
        {{drumMutation, shrinkExpand},
         2,
         {"song_ShrinkExpand_01.mid", "song_ShrinkExpand_02.mid", "song_DrumMut_Rising_01.mid",
          "song_DrumMut_Falling_02.mid"}},
        {{bassFromChord}, 2, {"song_BassFromChord_01_root.mid", "song_BassFromChord_02_walking.mid"}},
        {{aiTrio, aiDrums}, 1, {"song_AIDrums_01.mid", "song_AITrio_02.mid"}},
    };
    for (const auto& c : cases)
    {
        // Each case registers its algorithms again, as the number of variants depends on the
        // amount. Those whose method is not selected are registered too and must leave no trace in
        // the names.
        script ("shrinkexpand", numbered ("v", c.amount));
        script ("swinghumanize", numbered ("v", c.amount));
        auto& drums = script ("drum_mutation", drumVariants);
        script ("bassfromchord", juce::StringArray ({"bass_root", "bass_walking"}));
        script ("drums_ai", numbered ("v", c.amount), "AIDrums");
        script ("trio_ai", numbered ("v", c.amount), "AITrio");
        auto s = settingsFor ({}, c.amount);
        for (auto m : c.methods)
            s.selected[(size_t) m] = true;
        EXPECT_EQ (namesOf (runAll (s)).joinIntoString (" "), c.expected.joinIntoString (" "));
        // Compares the drum files still on disk with the drum names expected. With an amount of 3,
        // three files must remain; where drum mutation is not selected, both counts are 0.
        int shownDrums = 0, drumFilesLeft = 0;
        for (const auto& name : c.expected)
            shownDrums += name.contains ("_DrumMut_") ? 1 : 0;
        for (const auto& f : drums.written)
            drumFilesLeft += f.exists() ? 1 : 0;
        EXPECT_EQ (drumFilesLeft, shownDrums) << "the drum variants not shown are not left behind";
    }
}

TEST_F (VariationRunTest, EachMethodGetsItsValuesAndResultsItsLabel)
{
    auto& shrink = script ("shrinkexpand", {"a"});
    auto& drums = script ("drum_mutation", drumVariants);
    auto& ai = script ("melody_ai", {"a"});
    auto s = settingsFor ({shrinkExpand, drumMutation, aiMelody}, 1);
    s.ratioText = "0.5x";
    s.creativity = 1.25;
    const auto results = runAll (s);

    // The ratio is passed on as the text the settings hold, not as a number.
    EXPECT_EQ (shrink.lastValues["expansionFactor"].toString(), "0.5x");
    EXPECT_EQ ((int) shrink.lastValues["count"], 1);
    // Drum mutation is given no values, so it is not told the amount; the choice of variants to
    // show is made from its results.
    EXPECT_TRUE (drums.lastValues.isVoid());
    EXPECT_DOUBLE_EQ ((double) ai.lastValues["temperature"], 1.25);
    // Stops the test here if a result is missing, because the lines below index the list.
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results[0].algorithmName, "Shrink/Expand");
    EXPECT_EQ (results[1].algorithmName, "Drum Variation");
    EXPECT_EQ (results[1].variantName, "strip_down");
    EXPECT_EQ (results[2].algorithmName, "Melody Continue (AI)");
    EXPECT_GT (results[0].durationSeconds, 0.0);
}

TEST_F (VariationRunTest, ACancelStopsBeforeTheNextResultAndTheNextMethod)
{
    std::atomic<bool> cancel{false};
    auto& shrink = script ("shrinkexpand", numbered ("v", 3));
    auto& swing = script ("swinghumanize", numbered ("v", 3));
    // The flag goes up while shrink is still at work, so its three files do get written. The run
    // has to notice the flag before it reports the first of them.
    shrink.duringProcess = [&cancel] { cancel = true; };

    std::vector<VariationInfo> got;
    const auto outcome = run (*manager, settingsFor ({shrinkExpand, swingHumanize}, 3), cancel,
                              [&got] (const VariationInfo& v, int, int) { got.push_back (v); }, {});
    EXPECT_EQ (outcome, Outcome::cancelled);
    EXPECT_TRUE (got.empty());
    EXPECT_EQ (swing.calls.load(), 0);
    // Without this check the loop below would also pass if nothing had been written at all.
    ASSERT_EQ (shrink.written.size(), 3u);
    for (const auto& f : shrink.written)
        EXPECT_FALSE (f.exists()) << "results no one will see are not left behind";
}

TEST_F (VariationRunTest, FailedResultsMakeNoResultAndTakeNoCounterAndEachReasonIsToldOnce)
{
    const juce::String refused = "Too many MIDI events to make variations of song.mid (more than 500000)";
    auto& shrink = script ("shrinkexpand", numbered ("v", 3));
    for (const auto& name : numbered ("v", 3))
        shrink.failWith.set (name, refused);
    auto& swing = script ("swinghumanize", numbered ("v", 3));
    // Only the middle variant fails. v1 takes number 01 and v3 takes 02, so a number follows the
    // results made and not the variant's position.
    swing.failWith.set ("v2", "AI process timed out after 60 s");
    auto& drums = script ("drum_mutation", drumVariants);
    for (const auto& name : drumVariants)
        drums.failWith.set (name, refused);
    // Set after the loop, so that this one variant ends with the cancel text, which must not be
    // told as a reason.
    drums.failWith.set ("less_hats", juce::String (BaseAlgorithm::cancelledText));

    std::vector<VariationInfo> got;
    juce::StringArray told;
    std::vector<int> completed;
    std::atomic<bool> cancel{false};
    const auto outcome = run (
        *manager, settingsFor ({shrinkExpand, swingHumanize, drumMutation}, 3), cancel,
        [&] (const VariationInfo& v, int done, int) {
            got.push_back (v);
            completed.push_back (done);
        },
        {}, [&told] (const juce::String& reason) { told.add (reason); });

    // Failures do not change the outcome: the run counts as finished although two of its three
    // methods gave nothing.
    EXPECT_EQ (outcome, Outcome::finished);
    EXPECT_EQ (namesOf (got).joinIntoString (" "), "song_SwingHumanize_01.mid song_SwingHumanize_02.mid");
    EXPECT_EQ (got[1].variantName, "v3");
    // The count passed with each result covers results made, so the failure between v1 and v3
    // leaves no gap.
    EXPECT_EQ (completed, (std::vector<int>{1, 2}));
    EXPECT_EQ (told, juce::StringArray (refused, "AI process timed out after 60 s"))
        << "a reason is told once however many methods and variants it stopped; a cancel is none";
}

TEST (VariationRunText, TheStatusLineCountsWhatWasMadeAndSaysWhyTheRestWasNot)
{
    const juce::String refused = "Too many MIDI events to make variations of dense.mid (more than 500000)";
    struct Case
    {
        int created;
        juce::StringArray failures;
        const char* expected;
    };
    // With nothing made, the wording depends on the failures: none gives a plain "0 files
    // created", while a reason turns it into "No files created:" and the reason. Once something
    // was made, the count comes first and the reasons follow "failed:", separated by semicolons.
    const Case cases[] = {
        {0, {}, "0 files created"},
        {6, {}, "6 files created"},
        {0, {refused}, "No files created: Too many MIDI events to make variations of dense.mid (more than 500000)"},
        {2, {"AI process timed out after 60 s", "Failed to write MIDI file"}, "2 files created; failed: AI process timed out after 60 s; Failed to write MIDI file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (statusText (c.created, c.failures), c.expected);
}

TEST_F (VariationRunTest, AiMethodsTickWhileTheyRun)
{
    std::atomic<int> ticks{0};
    auto& ai = script ("drums_ai", {"a"});
    // Holds the algorithm inside its work until two ticks have been counted. The ticks must
    // therefore come while it is busy and not before or after, and the run cannot return without
    // them. The counter is atomic because the waiting and the counting may be on different
    // threads.
    ai.duringProcess = [&ticks] {
        while (ticks.load() < 2)
            std::this_thread::yield();
    };
    std::atomic<bool> cancel{false};
    // The result callback is left empty, which run accepts.
    run (*manager, settingsFor ({aiDrums}, 1), cancel, {}, [&ticks] { ++ticks; });
    EXPECT_GE (ticks.load(), 2);
}

TEST_F (VariationRunTest, AfterACancelledRunTheNextStartRuns)
{
    auto& shrink = script ("shrinkexpand", numbered ("v", 2));
    VariationRunner runner (manager);
    std::atomic<bool> release{false};
    // Keeps the first run busy until the test releases it, so the second start and the cancel are
    // sure to fall within that run.
    shrink.duringProcess = [&release] {
        while (! release.load())
            std::this_thread::yield();
    };

    std::mutex lock;
    std::vector<Outcome> ends;
    std::atomic<int> results{0};
    // Builds a new set of callbacks for each start. They write to the same counters, so the totals
    // below cover both runs.
    auto events = [&] {
        VariationRunner::Events e;
        e.onResult = [&results] (const VariationInfo&, int, int) { ++results; };
        e.onEnd = [&] (Outcome o) {
            // The list of ends is guarded because the callback need not run on the thread that
            // reads it. The counter of results is atomic for the same reason.
            std::lock_guard<std::mutex> g (lock);
            ends.push_back (o);
        };
        return e;
    };
    auto endCount = [&] {
        std::lock_guard<std::mutex> g (lock);
        return ends.size();
    };

    ASSERT_TRUE (runner.start (settingsFor ({shrinkExpand}, 2), events()));
    EXPECT_FALSE (runner.start (settingsFor ({shrinkExpand}, 2), events())); // a press during a run
    runner.cancel();
    // Released only after the cancel; the other way round the run could finish before it was
    // cancelled.
    release = true;
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return endCount() == 1; }));
    EXPECT_EQ (ends[0], Outcome::cancelled);
    EXPECT_EQ (results.load(), 0);

    // The end callback can arrive while the runner still counts as running, and a start in that
    // state is refused. Waiting for isRunning to turn false makes the next start certain to be
    // accepted.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! runner.isRunning(); }));
    // release is still true, so this run passes the hook without waiting and delivers both
    // variants.
    ASSERT_TRUE (runner.start (settingsFor ({shrinkExpand}, 2), events()));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return endCount() == 2; }));
    EXPECT_EQ (ends[1], Outcome::finished);
    EXPECT_EQ (results.load(), 2);
}

TEST_F (VariationRunTest, CloseDeletesOnlyFilesInsideTheOutputFolder)
{
    const auto output = scratch / "out";
    output.createDirectory();
    const auto inside = output.getChildFile ("a.mid");
    const auto outside = scratch / "kept.mid";
    // getChildFile resolves the "..", so this file really lies beside the output folder and not in
    // it.
    const auto sneaky = output.getChildFile ("../elsewhere.mid");
    for (const auto& f : {inside, outside, sneaky})
        f.replaceWithText ("x");

    std::vector<VariationInfo> list (4);
    list[0].filePath = inside.getFullPathName();
    list[1].filePath = outside.getFullPathName();
    // Built as plain text to keep the ".." in the path. It begins with the output folder's path,
    // so comparing the start of the two strings would wrongly take it for a file inside.
    list[2].filePath = output.getFullPathName() + "/../elsewhere.mid";
    list[3].filePath = "relative.mid";

    EXPECT_EQ (deleteResultFiles (list, output), 1);
    EXPECT_FALSE (inside.exists());
    EXPECT_TRUE (outside.exists());
    EXPECT_TRUE (sneaky.exists());
    // An empty output folder means nothing may be deleted. Two of the listed files still exist at
    // this point, so the 0 is not just a result of missing files.
    EXPECT_EQ (deleteResultFiles (list, juce::File()), 0);
}
