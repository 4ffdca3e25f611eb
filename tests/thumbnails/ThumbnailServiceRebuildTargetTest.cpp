/*
 * Sends requests through a ThumbnailServiceRebuildTarget to the integrator's real service and
 * records each reported result by id, then removes the handler and checks that a further request
 * goes unreported.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailServiceRebuildTarget.h"

#include <map>
#include <mutex>

// The rebuild hears about each of its requests from the real generation service, and
// nothing once it has let go.
TEST (ThumbnailServiceRebuildTarget, ReportsEachFinishedRequestUntilTheHandlerIsRemoved)
{
    TestHelpers::ScratchFolder scratch;
    const auto song = scratch / "song.mid";
    ASSERT_TRUE (TestHelpers::fixture ("pop909/001.mid").copyFileTo (song));

    ThumbnailIntegrator integrator;
    ASSERT_TRUE (integrator.initialize());
    ThumbnailServiceRebuildTarget target (integrator);
    EXPECT_EQ (target.getStoreFolder(), ThumbnailManager::getStoreRoot());

    // The handler and the waiting condition both take this lock, so the map is never counted while
    // a result is being added.
    std::mutex lock;
    std::map<int, bool> finished;
    target.setFinishedHandler ([&] (int id, bool success) {
        const std::lock_guard<std::mutex> guard (lock);
        finished[id] = success;
    });

    EXPECT_TRUE (target.requestThumbnail (4101, song.getFullPathName(), 50));
    // True means only that the request was accepted. The missing file is accepted as well, and its
    // failure arrives later through the handler.
    EXPECT_TRUE (target.requestThumbnail (4102, (scratch / "missing.mid").getFullPathName(), 50));
    ASSERT_TRUE (TestHelpers::pumpUntil (
        [&] {
            const std::lock_guard<std::mutex> guard (lock);
            return finished.size() == 2;
        },
        30000));
    EXPECT_TRUE (finished[4101]);
    EXPECT_FALSE (finished[4102]);
    EXPECT_GE (target.getQueuedCount(), 0);

    target.setFinishedHandler (nullptr);
    EXPECT_TRUE (target.requestThumbnail (4103, song.getFullPathName(), 50));
    TestHelpers::pumpUntil ([&] { return target.getQueuedCount() == 0; });
    // An empty queue does not prove that the last request has finished, so the loop runs on for a
    // while to let a late report appear.
    TestHelpers::pumpUntil ([] { return false; }, 300);
    const std::lock_guard<std::mutex> guard (lock);
    EXPECT_EQ (finished.count (4103), 0u);
}
