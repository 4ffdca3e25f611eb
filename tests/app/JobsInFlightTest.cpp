#include <gtest/gtest.h>

#include "app/JobsInFlight.h"

#include <atomic>
#include <thread>

// The owner goes only after its jobs: one still inside a long step is waited for past the
// patience, never left running with what the owner holds.
TEST (JobsInFlight, WaitsForAJobSlowToFinishPastItsPatience)
{
    JobsInFlight jobs;
    std::atomic<bool> release{false}, finished{false};

    jobs.launch ([&] {
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        finished.store (true);
    });
    EXPECT_EQ (jobs.running(), 1);

    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        release.store (true);
    });
    jobs.waitForAll (std::chrono::milliseconds (1));
    EXPECT_TRUE (finished.load());
    releaser.join();

    // Nothing left to wait for: the wait returns at once.
    jobs.waitForAll (std::chrono::milliseconds (0));
    EXPECT_EQ (jobs.running(), 0);
}
