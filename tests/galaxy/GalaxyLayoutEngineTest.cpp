/*
 * Exercises the two ways of giving files a place on the map: a full layout of all vectors, and the
 * placement of new vectors among anchors that already have coordinates. The static functions run
 * in the caller's thread and return their result. An engine object runs the same work on a worker
 * thread and reports through the message loop, so these tests pump that loop before they look at
 * callbacks. One computation runs at a time, and getLayout returns the last one that succeeded.
 */
#include "GalaxyTestData.h"
#include "TestHelpers.h"
#include "galaxy/GalaxyLayoutEngine.h"

#include <gtest/gtest.h>

namespace
{
// The anchors differ in slot 0 alone and lie on the line y = 2x, so the distance between two of
// them is the difference of their indices and an expected position can be worked out by hand.
std::vector<GalaxyLayoutEngine::AnchorPoint> anchorsAt (int count)
{
    std::vector<GalaxyLayoutEngine::AnchorPoint> anchors;
    for (int i = 0; i < count; ++i)
    {
        std::vector<float> v (58, 0.0f);
        v[0] = (float) i;
        anchors.push_back ({100 + i, v, (float) i, (float) (2 * i)});
    }
    return anchors;
}
} // namespace

TEST (GalaxyLayoutEngineTest, WeightedRowsPadCutAndWeightTheDrumsFlag)
{
    const std::vector<float> shortVector{1.0f, 2.0f};
    std::vector<float> longVector (70, 0.5f);
    const auto rows = GalaxyLayoutEngine::makeWeightedRows ({&shortVector, &longVector});
    ASSERT_EQ (rows.size(), 2u * 58u);
    EXPECT_EQ (rows[0], 1.0f);
    EXPECT_EQ (rows[2], 0.0f);
    EXPECT_EQ (rows[58 + 57], 0.5f);
    // Slot 30, the drums flag, has a weight of 25: 0.5 x 25 = 12.5. The other slots checked keep
    // their value.
    EXPECT_EQ (rows[58 + 30], 12.5f);

    std::vector<float> drums (58, 0.0f), other (58, 0.0f);
    drums[30] = 1.0f;
    const auto pair = GalaxyLayoutEngine::makeWeightedRows ({&drums, &other});
    double distance = 0.0;
    for (int i = 0; i < 58; ++i)
        distance += std::abs (pair[(size_t) i] - pair[(size_t) (58 + i)]);
    // Two files that differ only in the drums flag are 25 apart in summed absolute difference,
    // which keeps drum files away from the rest.
    EXPECT_DOUBLE_EQ (distance, 25.0);
}

TEST (GalaxyLayoutEngineTest, PlacementUsesTheNearestAnchorsByInverseDistance)
{
    // A vector identical to an anchor lands on it.
    auto anchors = anchorsAt (30);
    auto placed = GalaxyLayoutEngine::runPlacement (anchors, {{7, anchors[4].vector}}, 15);
    ASSERT_EQ (placed.size(), 1u);
    EXPECT_EQ (placed[0].fileId, 7);
    // The distance to anchor 4 is 0, so its weight swamps the other 14 neighbours; the tolerance
    // leaves room for what they still add.
    EXPECT_NEAR (placed[0].x, 4.0f, 1e-4);
    EXPECT_NEAR (placed[0].y, 8.0f, 1e-4);

    // Fewer than 15 anchors: all of them count. Halfway between 0 and 1 with 2 anchors: weights equal.
    anchors = anchorsAt (2);
    std::vector<float> between (58, 0.0f);
    between[0] = 0.5f;
    placed = GalaxyLayoutEngine::runPlacement (anchors, {{8, between}}, 15);
    // Both anchors are 0.5 away, so the result is the plain mean of (0, 0) and (1, 2).
    EXPECT_FLOAT_EQ (placed[0].x, 0.5f);
    EXPECT_FLOAT_EQ (placed[0].y, 1.0f);
}

TEST (GalaxyLayoutEngineTest, FullLayoutReportsProgressAndFillsTheUnitSquare)
{
    GalaxyLayoutEngine engine;
    std::vector<std::pair<int, int>> progress;
    int completions = 0;
    engine.onProgress = [&] (int epoch, int total) { progress.push_back ({epoch, total}); };
    // A failure adds 100, so a total of 1 means exactly one completion and that it succeeded.
    engine.onComplete = [&] (const GalaxyLayoutEngine::Completion& c) { completions += c.succeeded ? 1 : 100; };

    // Without vectors no worker starts, which leaves the engine free for the next call.
    engine.computeFullLayout (GalaxyLayoutEngine::Vectors{});
    EXPECT_FALSE (engine.isComputing());

    engine.computeFullLayout (GalaxyTestData::clusteredVectors (120, 3, 2));
    EXPECT_TRUE (engine.isComputing());
    engine.computeFullLayout (GalaxyTestData::clusteredVectors (60, 3, 2)); // ignored while computing
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions > 0; }, 60000));
    // Keeps pumping after the first completion, so that one from the ignored call would show up in
    // the counts.
    TestHelpers::pumpUntil ([] { return false; }, 50);

    EXPECT_EQ (completions, 1);
    // Progress comes every 25 of the 500 epochs: 500 / 25 = 20 reports, the last one at the end.
    ASSERT_EQ (progress.size(), 20u);
    EXPECT_EQ (progress.front(), std::make_pair (25, 500));
    EXPECT_EQ (progress.back(), std::make_pair (500, 500));

    const auto layout = engine.getLayout();
    ASSERT_EQ (layout.size(), 120u);
    // The extremes start at the opposite ends of the range so that the first point replaces them.
    // Both axes are stretched to 0..1 separately.
    float minX = 1, maxX = 0, minY = 1, maxY = 0;
    for (size_t i = 0; i < layout.size(); ++i)
    {
        EXPECT_EQ (layout[i].fileId, (int) i + 1);
        minX = std::min (minX, layout[i].x);
        maxX = std::max (maxX, layout[i].x);
        minY = std::min (minY, layout[i].y);
        maxY = std::max (maxY, layout[i].y);
    }
    EXPECT_FLOAT_EQ (minX, 0.0f);
    EXPECT_FLOAT_EQ (maxX, 1.0f);
    EXPECT_FLOAT_EQ (minY, 0.0f);
    EXPECT_FLOAT_EQ (maxY, 1.0f);

    // The same input gives the same layout.
    completions = 0;
    // This call is accepted only because the first computation has finished; otherwise it would be
    // ignored like the one above. The coordinates are compared exactly, without a tolerance.
    engine.computeFullLayout (GalaxyTestData::clusteredVectors (120, 3, 2));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions > 0; }, 60000));
    const auto again = engine.getLayout();
    for (size_t i = 0; i < layout.size(); ++i)
    {
        EXPECT_EQ (again[i].x, layout[i].x);
        EXPECT_EQ (again[i].y, layout[i].y);
    }
}

// A quit stops the layout within an epoch, not within a step of them: at a hundred
// thousand files a step takes tens of seconds, which the quit would wait for.
TEST (GalaxyLayoutEngineTest, AStopIsHeardAfterEachEpoch)
{
    int asked = 0, total = 0;
    const auto vectors = GalaxyTestData::clusteredVectors (120, 3, 2);
    // The stop callback returns false each time and merely counts how often it is asked.
    GalaxyLayoutEngine::runFullLayout (
        vectors, 15, 0.1f, 42, 1, [&] (int, int epochs) { total = epochs; }, [&] { return ++asked < 0; });
    // Without a progress report total would still be 0 and the comparison below would pass for any
    // count.
    ASSERT_GT (total, 0);
    EXPECT_GE (asked, total);

    asked = 0;
    // The third question is answered with true: the layout ends with an exception, not with a
    // partial result, and does not ask a fourth time.
    EXPECT_THROW (GalaxyLayoutEngine::runFullLayout (vectors, 15, 0.1f, 42, 1, {}, [&] { return ++asked > 2; }), std::runtime_error);
    EXPECT_EQ (asked, 3);
}

TEST (GalaxyLayoutEngineTest, EachComputationNotifiesTheHandlerItStartedWith)
{
    GalaxyLayoutEngine engine;
    int first = 0, second = 0;
    engine.onComplete = [&] (const GalaxyLayoutEngine::Completion&) { ++first; };
    // The handler is taken when the computation starts. Its notification waits for the message
    // loop, which is not pumped until the member has been replaced.
    engine.interpolateNewPoints (anchorsAt (20), {{1, std::vector<float> (58, 0.0f)}});
    // A later decision replaces the member before the first notification is delivered.
    engine.onComplete = [&] (const GalaxyLayoutEngine::Completion&) { ++second; };

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return first + second > 0; }));
    TestHelpers::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (first, 1);
    EXPECT_EQ (second, 0);
    EXPECT_EQ (engine.getLayout().size(), 1u); // only the placed point
}

TEST (GalaxyLayoutEngineTest, DestroyingTheEngineStopsAndJoinsItsWorker)
{
    bool notified = false;
    {
        GalaxyLayoutEngine engine;
        engine.onComplete = [&] (const GalaxyLayoutEngine::Completion&) { notified = true; };
        engine.onProgress = [&] (int, int) { notified = true; };
        // Large enough to be still at work when the block ends, so the destructor has to stop a
        // running computation.
        engine.computeFullLayout (GalaxyTestData::clusteredVectors (3000, 4, 9));
    }
    // Nothing the worker queued reaches the message thread after the engine is gone.
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_FALSE (notified);
}

TEST (GalaxyLayoutEngineTest, EmptyInputsStartNothing)
{
    GalaxyLayoutEngine engine;
    bool notified = false;
    engine.onComplete = [&] (const GalaxyLayoutEngine::Completion&) { notified = true; };
    // Anchors without new points, or new points without anchors, give nothing to place.
    engine.interpolateNewPoints ({}, {{1, {}}});
    engine.interpolateNewPoints (anchorsAt (3), {});
    EXPECT_FALSE (engine.isComputing());
    TestHelpers::pumpUntil ([] { return false; }, 50);
    EXPECT_FALSE (notified);
    EXPECT_TRUE (engine.getLayout().empty());
}

TEST (GalaxyLayoutEngineTest, FailuresKeepThePreviousLayoutAndSaySo)
{
    GalaxyLayoutEngine engine;
    std::vector<GalaxyLayoutEngine::Completion> completions;
    juce::String error;
    engine.onComplete = [&] (const GalaxyLayoutEngine::Completion& c) { completions.push_back (c); };
    engine.onError = [&] (const juce::String& message) { error = message; };

    // A successful placement comes first, so that there is a layout the failures below could
    // damage.
    engine.interpolateNewPoints (anchorsAt (5), {{9, std::vector<float> (58, 0.0f)}});
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions.size() == 1; }));
    ASSERT_TRUE (completions[0].succeeded);

    // A failed placement completes, but says it failed and hands over no points.
    engine.interpolateNewPoints (GalaxyLayoutEngine::PlacementLoader ([]() -> std::pair<std::vector<GalaxyLayoutEngine::AnchorPoint>, GalaxyLayoutEngine::Vectors> {
        // An exception from the loader must not leave the worker; it becomes a completion with
        // succeeded at false.
        throw std::runtime_error ("disk gone");
    }));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions.size() == 2; }));
    EXPECT_FALSE (completions[1].succeeded);
    EXPECT_TRUE (completions[1].points.empty());
    ASSERT_EQ (engine.getLayout().size(), 1u);
    EXPECT_EQ (engine.getLayout()[0].fileId, 9);

    // A failed full layout reaches onError with the text alone, never onComplete.
    engine.computeFullLayout (GalaxyLayoutEngine::VectorLoader ([]() -> GalaxyLayoutEngine::Vectors { throw std::runtime_error ("no vectors"); }));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return error.isNotEmpty(); }));
    EXPECT_EQ (error, "no vectors");
    EXPECT_EQ (completions.size(), 2u);
    EXPECT_FALSE (engine.isComputing());
}
