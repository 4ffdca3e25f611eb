/*
 * Exercises std::atomic between real threads in three ways: plain increments, increments built
 * from compare-and-swap, and a flag whose changes another thread must observe. Each section starts
 * its threads, joins them and then checks exact totals. The threads use counters that live on the
 * stack of the method that started them, so the joins must come before the method returns.
 */
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class ThreadingTestsSimple : public juce::UnitTest
{
public:
    ThreadingTestsSimple()
        : juce::UnitTest ("Threading Tests", "") {}

    void runTest() override
    {
        testConcurrentDataAccess();
        testLockFreeOperations();
        testRapidStartStop();
    }

private:
    // Eight threads change one counter at once, each a fixed number of times with a
    // pause between changes so that they interleave; no increment may be lost.
    void testConcurrentDataAccess()
    {
        beginTest ("Concurrent Data Access");

        std::atomic<int> counter{0};
        // Eight workers with 200 increments each must give exactly 1600. Being constants, these
        // values can be read in the lambda without a capture.
        const int incrementsPerWorker = 200;
        const int numWorkers = 8;
        std::vector<std::thread> workers;

        for (int i = 0; i < numWorkers; ++i)
        {
            workers.emplace_back (
                [&counter] {
                    for (int n = 0; n < incrementsPerWorker; ++n)
                    {
                        ++counter;
                        std::this_thread::sleep_for (std::chrono::microseconds (10));
                    }
                });
        }

        // After the joins no thread can change the counter, so the checks read its final value.
        for (auto& worker : workers)
            worker.join();

        expect (counter > 0, "Counter should have been incremented");
        expect (counter == numWorkers * incrementsPerWorker, "Every increment should be counted");
        logMessage ("Counter value: " + juce::String (counter.load()));
    }

    // Builds each increment from a load and a compare-and-swap instead of using ++, and expects 4
    // x 10000 = 40000. If two threads both load 7, one swaps in 8; the other's swap fails, its
    // expected value becomes 8, and its retry stores 9 unless yet another thread got in first.
    void testLockFreeOperations()
    {
        beginTest ("Lock-Free Operations");

        std::atomic<int> counter{0};
        const int incrementsPerWorker = 10000;
        const int numWorkers = 4;
        std::vector<std::thread> workers;

        for (int i = 0; i < numWorkers; ++i)
        {
            workers.emplace_back (
                [&counter] (int increments) {
                    for (int n = 0; n < increments; ++n)
                    {
                        // A failed swap leaves the value it saw in 'expected' for the retry.
                        int expected = counter.load();
                        // The weak form may fail even when the value matches, so it has to stand
                        // in a loop. The empty body is enough because the failed call has already
                        // refreshed the expected value.
                        while (! counter.compare_exchange_weak (expected, expected + 1))
                        {
                        }
                    }
                },
                incrementsPerWorker);
        }

        for (auto& worker : workers)
            worker.join();

        const int total = numWorkers * incrementsPerWorker;
        expect (counter == total, "All increments should be accounted for: expected " + juce::String (total) +
                                      ", got " + juce::String (counter.load()));
    }

    // One thread starts and stops a flag a thousand times; a watcher thread must see
    // every change. Each change waits for the watcher to count it before the next, so
    // the result never depends on how the threads are scheduled.
    void testRapidStartStop()
    {
        beginTest ("Rapid Start/Stop");

        const int cycles = 1000;
        std::atomic<bool> stop{false};
        std::atomic<bool> running{false};
        std::atomic<int> startCount{0};
        std::atomic<int> stopCount{0};

        std::thread watcher (
            [&] {
                // Matches the initial value of the running flag, so the first change counted is
                // the first real start.
                bool lastSeen = false;

                while (! stop)
                {
                    // The flag is read once per pass and the copy is used throughout. As soon as a
                    // start is counted, the main thread may clear the flag; storing a second read
                    // in lastSeen could then take in the stop without counting it, and the main
                    // thread would go on waiting for it.
                    const bool now = running;

                    if (now != lastSeen)
                    {
                        if (now)
                            ++startCount;
                        else
                            ++stopCount;

                        lastSeen = now;
                    }
                    else
                    {
                        std::this_thread::yield();
                    }
                }
            });

        // Holds the main thread until the watcher has counted the change just made. In the first
        // cycle (i = 0) both counts must reach 1, in the last 1000.
        auto waitUntilCounted = [] (const std::atomic<int>& count, int expected) {
            while (count < expected)
                std::this_thread::yield();
        };

        for (int i = 0; i < cycles; ++i)
        {
            running = true;
            waitUntilCounted (startCount, i + 1);
            running = false;
            waitUntilCounted (stopCount, i + 1);
        }

        // Set only after the last stop has been counted, so the watcher cannot leave its loop with
        // a change still unseen.
        stop = true;
        watcher.join();

        logMessage ("Start count: " + juce::String (startCount.load()) +
                    ", Stop count: " + juce::String (stopCount.load()));
        expect (startCount > 900, "Most start transitions should be detected");
        expect (stopCount > 900, "Most stop transitions should be detected");
        expect (startCount == cycles && stopCount == cycles, "Every transition should be detected exactly once");
    }
};

static ThreadingTestsSimple threadingTestsSimple;
