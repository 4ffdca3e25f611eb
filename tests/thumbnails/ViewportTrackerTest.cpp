/*
 * Checks how the tracker turns row ranges into notifications and thumbnail requests. Each test
 * feeds ranges to updateViewport and reads the result from a recording listener, the statistics or
 * the prefetch range. With a debounce, the result arrives later and the messages must be pumped;
 * with a debounce of 0 it is there when the call returns. The cases cover merged bursts, ignored
 * small scrolls, clipping at the table ends and the counting of requested rows.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "thumbnails/ThumbnailService.h"
#include "thumbnails/ViewportTracker.h"

#include <vector>

namespace
{
struct Recorder : ViewportTracker::Listener
{
    void viewportChanged (int first, int last, int total) override { changes.push_back ({first, last, total}); }
    void thumbnailsRequestedForViewport (int first, int last, int count) override
    {
        requests.push_back ({first, last, count});
    }

    // The third number differs: the table's total rows in changes, the counted rows in requests.
    std::vector<std::array<int, 3>> changes;
    std::vector<std::array<int, 3>> requests;
};

ViewportTracker::Config immediate (int prefetchRows = 5)
{
    ViewportTracker::Config config;
    config.prefetchRows = prefetchRows;
    // With 0 the tracker processes a change inside updateViewport, so tests can check right after
    // the call.
    config.debounceMs = 0;
    return config;
}
} // namespace

TEST (ViewportTracker, ABurstOfChangesIsProcessedOnceWithTheLastValues)
{
    ViewportTracker tracker;
    Recorder recorder;
    tracker.addListener (&recorder);

    tracker.updateViewport (0, 20, 100);
    tracker.updateViewport (10, 30, 100);
    tracker.updateViewport (40, 60, 100);
    EXPECT_TRUE (tracker.isDebouncing());
    EXPECT_TRUE (recorder.changes.empty());

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! recorder.changes.empty(); }));
    // The predicate never holds, so this waits out the 300 ms; a second notification from the
    // burst would arrive here and fail the size check.
    TestHelpers::pumpUntil ([] { return false; }, 300);
    ASSERT_EQ (recorder.changes.size(), 1u);
    EXPECT_EQ (recorder.changes[0], (std::array<int, 3>{40, 60, 100}));
    EXPECT_EQ (tracker.getStatistics().processedChanges, 1);
    // The recorder is declared after the tracker and so destroyed first; it has to be unregistered
    // before that.
    tracker.removeListener (&recorder);
}

TEST (ViewportTracker, SmallScrollsAreRecordedButStartNothing)
{
    ViewportTracker tracker;
    tracker.setConfig (immediate());
    Recorder recorder;
    tracker.addListener (&recorder);

    tracker.updateViewport (0, 20, 100);
    ASSERT_EQ (recorder.changes.size(), 1u) << "debounce 0: processed at once";

    // Both ends moved by 2 rows from the processed 0..20, which is too little to count.
    tracker.updateViewport (2, 22, 100);
    EXPECT_EQ (recorder.changes.size(), 1u);
    EXPECT_FALSE (tracker.isChangePending());

    // The distance is taken from the last processed range, not the last recorded one: 3 rows from
    // 0..20 count, though it is only 1 row from 2..22.
    tracker.updateViewport (3, 23, 100);
    EXPECT_EQ (recorder.changes.size(), 2u);
    tracker.updateViewport (3, 23, 101);
    EXPECT_EQ (recorder.changes.size(), 3u) << "a new total always counts";

    // With a debounce the same rule decides whether the timer starts.
    auto config = immediate();
    config.debounceMs = 150;
    tracker.setConfig (config);
    // The last processed range is 3..23, so 5..25 is 2 rows away and 6..26 below is 3.
    tracker.updateViewport (5, 25, 101);
    EXPECT_FALSE (tracker.isDebouncing());
    tracker.updateViewport (6, 26, 101);
    EXPECT_TRUE (tracker.isDebouncing());
    tracker.removeListener (&recorder);
}

TEST (ViewportTracker, PrefetchRangeIsClippedToTheTable)
{
    struct Case
    {
        int prefetchRows;
        bool prefetchEnabled;
        int first, last, total;
        int prefetchFirst, prefetchLast;
    };
    // First case: 3 - 5 = -2 becomes 0, and 20 + 5 = 25 becomes 21, the last row of 22. With
    // prefetch off or 0 rows, the range equals the visible one.
    const Case cases[] = {
        {5, true, 3, 20, 22, 0, 21},
        {5, true, 30, 40, 100, 25, 45},
        {5, false, 30, 40, 100, 30, 40},
        {0, true, 30, 40, 100, 30, 40},
    };

    for (const auto& c : cases)
    {
        ViewportTracker tracker;
        auto config = immediate (c.prefetchRows);
        config.prefetchEnabled = c.prefetchEnabled;
        tracker.setConfig (config);
        tracker.updateViewport (c.first, c.last, c.total);
        EXPECT_EQ (tracker.getPrefetchRange().first, c.prefetchFirst) << c.first << ".." << c.last;
        EXPECT_EQ (tracker.getPrefetchRange().last, c.prefetchLast) << c.first << ".." << c.last;
    }
}

TEST (ViewportTracker, RequestsOnlyThroughRowProvidersAndCountsByPriority)
{
    ThumbnailService service (2); // not started: it accepts nothing, the tracker still counts
    ViewportTracker tracker (&service);
    tracker.setConfig (immediate (5));
    Recorder recorder;
    tracker.addListener (&recorder);

    tracker.updateViewport (10, 19, 100);
    EXPECT_TRUE (recorder.requests.empty()) << "without providers nothing is requested or counted";
    EXPECT_EQ (tracker.getStatistics().requestedTotal, 0);

    std::vector<int> askedRows;
    tracker.getFileIdForRow = [&] (int row) {
        askedRows.push_back (row);
        // Rows 40 and 50 have no file id here, yet they are included in the counts of 10 and 20
        // below.
        return row % 10 == 0 ? -1 : row + 1000;
    };
    tracker.getFilePathForRow = [] (int row) { return "/music/" + juce::String (row) + ".mid"; };

    tracker.updateViewport (40, 49, 100);
    ASSERT_EQ (recorder.requests.size(), 2u);
    EXPECT_EQ (recorder.requests[0], (std::array<int, 3>{40, 49, 10}));
    EXPECT_EQ (recorder.requests[1], (std::array<int, 3>{35, 54, 20}));
    const auto stats = tracker.getStatistics();
    EXPECT_EQ (stats.requestedVisible, 10);
    EXPECT_EQ (stats.requestedPrefetch, 20);
    // The prefetch range 35..54 contains the visible rows, so those are counted in both figures:
    // 10 + 20.
    EXPECT_EQ (stats.requestedTotal, 30);

    // Rows outside the table are neither asked for nor counted.
    askedRows.clear();
    tracker.requestThumbnailsForRange (95, 120, 25);
    // The range is reported as it was passed in, but only rows 95..99 exist in a table of 100,
    // hence 5.
    EXPECT_EQ (recorder.requests.back(), (std::array<int, 3>{95, 120, 5}));
    EXPECT_EQ (tracker.getStatistics().requestedOther, 5);
    EXPECT_TRUE (askedRows.empty()) << "rows outside the current ranges are counted but not requested";
    tracker.removeListener (&recorder);
}
