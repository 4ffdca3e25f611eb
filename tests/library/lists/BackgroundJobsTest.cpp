/*
 * Checks how jobs and the steps they post end: shutdown signals the running job, waits for it and
 * discards what is still queued or pending, and calls made afterwards have no effect. Posted steps
 * get their turn while the test pumps messages.
 */
#include "library/lists/BackgroundJobs.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

TEST (BackgroundJobs, ShutdownStopsJobsWaitsForThemAndDropsLaterSteps)
{
    auto owner = std::make_unique<int> (7);
    std::atomic<int> stepsRun{0};
    std::atomic<bool> started{false}, finished{false};
    std::atomic<int> laterJobs{0};

    // Declared after the variables its lambdas capture by reference, so it is destroyed before
    // them.
    BackgroundJobs jobs;
    jobs.run ([&] (const std::atomic<bool>& stopping) {
        started = true;
        while (! stopping.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (50)); // the last file takes a while
        finished = true;
    });
    jobs.run ([&] (const std::atomic<bool>&) { ++laterJobs; }); // queued behind: never runs

    // Without this wait, shutdown could come before the job has started, and finished would stay
    // false.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return started.load(); }));
    jobs.post ([&] { stepsRun += *owner; }); // arrives after shutdown
    jobs.shutdown();
    EXPECT_TRUE (finished.load()); // shutdown waited for the running job
    owner.reset();

    // The condition never holds, so this pumps for the whole timeout and gives a leftover step the
    // chance to run and touch the reset owner.
    TestHelpers::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (stepsRun.load(), 0);
    EXPECT_EQ (laterJobs.load(), 0);

    jobs.run ([&] (const std::atomic<bool>&) { ++laterJobs; });
    jobs.post ([&] { ++stepsRun; });
    TestHelpers::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (laterJobs.load(), 0);
    EXPECT_EQ (stepsRun.load(), 0);
}

TEST (BackgroundJobs, StepsRunOnTheMessageThreadWhileAlive)
{
    BackgroundJobs jobs;
    std::atomic<bool> ran{false};
    jobs.run ([&] (const std::atomic<bool>&) {
        jobs.post ([&] {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            ran = true;
        });
    });
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ran.load(); }));
}
