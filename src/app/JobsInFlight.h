#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/** Jobs run on threads of their own, counted so that their owner can wait for every one
    before it goes: the jobs use what the owner holds. */
class JobsInFlight
{
public:
    /** Runs the work on a thread of its own. */
    void launch (std::function<void()> work);

    /** Waits for every launched job however long it takes, saying so in the log once the
        wait is longer than the patience. */
    void waitForAll (std::chrono::milliseconds patience = std::chrono::seconds (10));

    int running() const;

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable finished;
        int running = 0;
    };
    // Shared with the threads, which may still be ending when the owner has gone.
    std::shared_ptr<State> state = std::make_shared<State>();
};
