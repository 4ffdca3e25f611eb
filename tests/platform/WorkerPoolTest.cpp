#include <gtest/gtest.h>

#include "platform/WorkerPool.h"

#include <atomic>
#include <memory>

namespace
{
/** Something a job holds that takes its time to let go of (a connection closing, a file
    being flushed): it is released on the pool's thread once the job has ended. */
struct SlowToRelease
{
    SlowToRelease (int ms, std::atomic<bool>& flag)
        : releaseMs (ms), released (flag) {}
    ~SlowToRelease()
    {
        juce::Thread::sleep (releaseMs);
        released = true;
    }

    int releaseMs;
    std::atomic<bool>& released;
};
} // namespace

TEST (WorkerPool, JobsSlowToStopAreWaitedForNeverKilled)
{
    const struct
    {
        const char* name;
        int workAfterStopMs, releaseMs;
    } cases[] = {
        {"finishes its file after the stop", 700, 0},
        // Longer than the half second the framework's pool gives a thread before it kills it.
        {"lets go of what it holds slowly", 0, 900},
    };

    for (const auto& c : cases)
    {
        std::atomic<bool> started{false}, finished{false}, released{false};
        {
            WorkerPool pool (2);
            pool.addJob ([held = std::make_shared<SlowToRelease> (c.releaseMs, released), &started, &finished, c] {
                started = true;
                auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
                while (! job->shouldExit())
                    juce::Thread::sleep (1);
                juce::Thread::sleep (c.workAfterStopMs);
                finished = true;
            });
            while (! started)
                juce::Thread::yield();
        }
        EXPECT_TRUE (finished) << c.name;
        EXPECT_TRUE (released) << c.name;
    }
}

TEST (WorkerPool, AnOwnerMayStopItBeforeItGoes)
{
    std::atomic<int> ran{0};
    WorkerPool pool (3);
    for (int i = 0; i < 20; ++i)
        pool.addJob ([&ran] { ++ran; });

    pool.stopAndWait();
    EXPECT_EQ (pool.getNumJobs(), 0);
    // The destructor stops it again: with its threads gone that must not wait for them.
}
