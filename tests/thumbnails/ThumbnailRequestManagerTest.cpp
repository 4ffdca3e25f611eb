/*
 * Checks how ThumbnailRequestManager queues, caches, delivers and cancels picture requests, and
 * how it keys the settings that change the notes. The token returned tells what happened: a
 * positive id for a render that was queued, -1 for a cache hit and 0 when no generator is set. A
 * picture comes back through the callback later, even on a hit, so the tests pump the message loop
 * until it arrives. Where a callback must not come, they pump for a fixed time and check that
 * nothing was counted.
 */
#include "TestHelpers.h"
#include "thumbnails/ThumbnailRequestManager.h"
#include "thumbnails/ThumbnailTestFiles.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Six MIDI files with different notes and a manager with two threads. The manager is declared last
// and so is destroyed first, while the generator and the files its jobs use still exist.
struct Fixture
{
    Fixture()
    {
        for (int i = 0; i < 6; ++i)
        {
            const auto file = scratch / (juce::String (i) + ".mid");
            MidiFixtureKit::writeFile (file, ThumbnailTestFiles::run (4 + i, 50 + i));
            files.push_back (file);
        }
        manager.setGenerator (&generator);
    }

    // Files are numbered 0 to 5 and the id is always the index plus 500, so asking twice for one
    // index can hit the cache. The height stays at 80.
    ThumbnailRequestManager::JobToken request (int index, int width, std::function<void (const juce::Image&)> callback)
    {
        return manager.requestThumbnail (index + 500, files[(size_t) index].getFullPathName(), {}, width, 80, OutputTransforms::Settings{}, std::move (callback));
    }

    TestHelpers::ScratchFolder scratch;
    std::vector<juce::File> files;
    ThumbnailGenerator generator;
    ThumbnailRequestManager manager{2};
};
} // namespace

TEST (ThumbnailRequestManager, BoundedPoolAndCacheHits)
{
    Fixture f;
    int delivered = 0;
    // The round is part of the id, so file 2 in round 3 is asked for as 3002. The ids never
    // repeat, which makes all sixty requests misses although there are only six files.
    for (int round = 0; round < 10; ++round)
        for (int i = 0; i < 6; ++i)
            f.manager.requestThumbnail (1000 * round + i, f.files[(size_t) i].getFullPathName(), {}, 150, 80, OutputTransforms::Settings{}, [&] (const juce::Image& image) {
                if (image.isValid())
                    ++delivered;
            });
    // Sixty misses, still two threads.
    EXPECT_EQ (f.manager.getNumThreads(), 2);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return delivered == 60; }, 60000));
    EXPECT_EQ (f.manager.getNumPendingJobs(), 0);

    // Widths 174 and 160 share the key 150: the second is a cache hit, still asynchronous.
    juce::Image first, second;
    const auto miss = f.request (0, 174, [&] (const juce::Image& image) { first = image; });
    EXPECT_GT (miss.id, 0);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return first.isValid(); }));
    // The picture is drawn at the rounded width and not at the 174 asked for; otherwise the result
    // would depend on which width came first.
    EXPECT_EQ (first.getWidth(), 150);
    const auto hit = f.request (0, 160, [&] (const juce::Image& image) { second = image; });
    EXPECT_EQ (hit.id, -1);
    EXPECT_FALSE (second.isValid());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return second.isValid(); }));
    // Comparing two juce::Image objects tests whether they share the same pixel data, so this
    // proves the hit returned the cached picture and did not render a new one.
    EXPECT_EQ (second, first);
}

TEST (ThumbnailRequestManager, CancelledRequestsNeverCallBack)
{
    Fixture f;
    int calls = 0;

    // A cancelled render is neither delivered nor cached.
    const auto token = f.request (1, 150, [&] (const juce::Image&) { ++calls; });
    // Cancelled at once, when the job may be waiting or already running; the outcome has to be the
    // same.
    token.cancel();
    bool later = false;
    // A second request gives the test something to wait for: once it has arrived and no job is
    // pending, the cancelled one had its chance to call back.
    f.request (2, 150, [&] (const juce::Image&) { later = true; });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return later && f.manager.getNumPendingJobs() == 0; }));
    EXPECT_EQ (calls, 0);
    // The one cached picture is that of request 2, which the next step relies on for its hit.
    EXPECT_EQ (f.manager.getNumCachedImages(), 1);

    // A cache hit cancelled before its posted call runs.
    const auto hit = f.request (2, 150, [&] (const juce::Image&) { ++calls; });
    EXPECT_EQ (hit.id, -1);
    hit.cancel();
    // The condition is never true, so this simply runs the loop for a while and gives the posted
    // call time to show up.
    TestHelpers::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (calls, 0);

    // An unreadable file answers once with a null picture and caches nothing; no generator, nothing is requested.
    bool nullPicture = false;
    // A failure is still answered, so a caller waiting for this picture is not left hanging. The
    // count of cached pictures stays at 1, so a later request would try the file again.
    f.manager.requestThumbnail (9, (f.scratch / "missing.mid").getFullPathName(), {}, 150, 80, OutputTransforms::Settings{}, [&] (const juce::Image& image) {
        ++calls;
        nullPicture = ! image.isValid();
    });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return f.manager.getNumPendingJobs() == 0 && calls > 0; }));
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (nullPicture);
    EXPECT_EQ (f.manager.getNumCachedImages(), 1);
    calls = 0;

    ThumbnailRequestManager bare (1);
    EXPECT_EQ (bare.requestThumbnail (1, f.files[0].getFullPathName(), {}, 150, 80, OutputTransforms::Settings{},
                                      [&] (const juce::Image&) { ++calls; })
                   .id,
               0);
}

// Destroys a manager with twenty requests on two threads. Its callbacks refer to a local counter,
// so a call after the destructor would reach a requester that no longer expects one.
TEST (ThumbnailRequestManager, DestroyedWithJobsInFlight)
{
    Fixture f;
    int calls = 0;
    {
        // Declared in an inner scope so that it is destroyed before the loop is pumped, with
        // deliveries still outstanding.
        ThumbnailRequestManager manager (2);
        manager.setGenerator (&f.generator);
        for (int i = 0; i < 20; ++i)
            manager.requestThumbnail (i, f.files[(size_t) (i % 6)].getFullPathName(), {}, 150, 80, OutputTransforms::Settings{}, [&] (const juce::Image&) { ++calls; });
    }
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (calls, 0);
    // The step lies at 175: 174 goes down to 150 and 175 up to 200. That is why 160 and 174 shared
    // one picture in the first test.
    EXPECT_EQ (ThumbnailRequestManager::roundSize (174), 150);
    EXPECT_EQ (ThumbnailRequestManager::roundSize (175), 200);
}

// The key separates cached pictures of the same file. It has to differ whenever the notes would be
// drawn differently, and stay equal when a setting has no effect, or the same picture would be
// rendered twice.
TEST (ThumbnailRequestManager, TheTransformsKeyChangesWithEverySettingThatMovesNotes)
{
    const auto key = ThumbnailRequestManager::transformsKey;
    const OutputTransforms::Settings none;
    EXPECT_TRUE (key (none).isEmpty());

    // Settings that leave every note where it is draw the plain picture.
    auto idle = none;
    idle.drumMappingEnabled = true; // no map
    idle.keyShiftEnabled = false;
    // A target root without the key shift switched on moves nothing, so it must not enter the key.
    idle.targetRoot = 7;
    idle.chordFitEnabled = true; // no reference
    idle.classedAsDrums = true;
    EXPECT_EQ (key (idle), key (none));

    OutputTransforms::Settings drums;
    drums.drumMappingEnabled = true;
    drums.drumMap = {{36, {36, 42}}};

    OutputTransforms::Settings transpose;
    transpose.keyShiftEnabled = true;
    transpose.algorithm = "transpose";
    transpose.foreignNotes = "keep";
    transpose.sourceRoot = 0;
    transpose.targetRoot = 5;

    MidiAlgorithms::ChordInfo chord;
    chord.root = 2;
    chord.lengthTicks = 1920;
    // Notes 62, 65 and 69 are D, F and A; 62 modulo 12 is 2, the root given above.
    chord.notes = {62, 65, 69};
    OutputTransforms::Settings chordFit;
    chordFit.chordFitEnabled = true;
    chordFit.chordReference.chords = {chord};

    // Takes the settings by value, so each case changes its own copy and the base stays as it was
    // for the next one.
    const auto with = [] (OutputTransforms::Settings s, auto change) {
        change (s);
        return s;
    };
    const std::vector<OutputTransforms::Settings> cases{
        none,
        drums,
        with (drums, [] (auto& s) { s.drumMap = {{36, {36, 43}}}; }),
        with (drums, [] (auto& s) { s.octaveEquivalence = true; }),
        with (drums, [] (auto& s) { s.classedAsDrums = true; }),
        transpose,
        with (transpose, [] (auto& s) { s.targetRoot = 6; }),
        with (transpose, [] (auto& s) { s.sourceRoot = 2; }),
        with (transpose, [] (auto& s) {
            // This case and the next differ only in how foreign notes are treated, so that field
            // must reach the key by itself.
            s.algorithm = "quantize";
            s.scaleIntervals = {0, 2, 4, 5, 7, 9, 11};
            s.foreignNotes = "filter";
        }),
        with (transpose, [] (auto& s) {
            s.algorithm = "quantize";
            s.scaleIntervals = {0, 2, 4, 5, 7, 9, 11};
            s.foreignNotes = "constrain";
        }),
        chordFit,
        with (chordFit, [] (auto& s) { s.chordReference.chords[0].root = 4; }),
        with (chordFit, [] (auto& s) { s.chordMappingMode = MidiAlgorithms::ChordMappingMode::RootOnly; }),
        with (none, [] (auto& s) { s.transposition = 12; }),
        with (none, [] (auto& s) { s.transposition = -12; }),
    };
    std::set<juce::String> keys;
    for (const auto& c : cases)
        keys.insert (key (c));
    // The set drops duplicates, so one shared key is enough to make it smaller than the list. When
    // a setting that moves notes is added, it needs a case here.
    EXPECT_EQ (keys.size(), cases.size()) << "two settings that draw other notes share a cached picture";
}
