#include <juce_core/juce_core.h>

#include <sys/prctl.h>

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
    // A kernel sleep this short wakes tens of microseconds late, later still on a busy
    // machine, and the watcher would then miss whole 10 us states; waiting on the clock
    // keeps the pause at the microsecond asked for.
    static void pauseOneMicrosecond()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds (1);

        while (std::chrono::steady_clock::now() < end)
        {
        }
    }

    void testConcurrentDataAccess()
    {
        beginTest ("Concurrent Data Access");

        std::atomic<int> counter{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;

        for (int i = 0; i < 8; ++i)
        {
            workers.emplace_back (
                [&counter, &stop] {
                    while (! stop)
                    {
                        ++counter;
                        std::this_thread::sleep_for (std::chrono::microseconds (10));
                    }
                });
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        stop = true;

        for (auto& worker : workers)
            worker.join();

        expect (counter > 0, "Counter should have been incremented");
        logMessage ("Counter value: " + juce::String (counter.load()));
    }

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

    void testRapidStartStop()
    {
        beginTest ("Rapid Start/Stop");

        std::atomic<bool> stop{false};
        std::atomic<bool> running{false};
        std::atomic<int> startCount{0};
        std::atomic<int> stopCount{0};

        // Linux rounds short sleeps up by the thread's timer slack (50 us by default),
        // which would make the 10 us states several times longer than asked.
        const auto previousSlack = ::prctl (PR_GET_TIMERSLACK, 0, 0, 0, 0);
        ::prctl (PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

        std::thread watcher (
            [&] {
                bool lastSeen = false;

                while (! stop)
                {
                    const bool now = running;

                    if (now != lastSeen)
                    {
                        if (now)
                            ++startCount;
                        else
                            ++stopCount;

                        lastSeen = now;
                    }

                    pauseOneMicrosecond();
                }
            });

        for (int i = 0; i < 1000; ++i)
        {
            running = true;
            std::this_thread::sleep_for (std::chrono::microseconds (10));
            running = false;
            std::this_thread::sleep_for (std::chrono::microseconds (10));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        stop = true;
        watcher.join();

        if (previousSlack > 0)
            ::prctl (PR_SET_TIMERSLACK, (unsigned long) previousSlack, 0, 0, 0);

        logMessage ("Start count: " + juce::String (startCount.load()) +
                    ", Stop count: " + juce::String (stopCount.load()));
        expect (startCount > 900, "Most start transitions should be detected");
        expect (stopCount > 900, "Most stop transitions should be detected");
    }
};

static ThreadingTestsSimple threadingTestsSimple;
