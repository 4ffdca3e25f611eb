/*
 * Each job runs on its own thread while a mutex-guarded count, shared with those threads, tracks
 * the unfinished ones; waitForAll sleeps until that count is zero.
 */
#include "JobsInFlight.h"

#include "config/LogManager.h"

#include <juce_core/juce_core.h>

void JobsInFlight::launch (std::function<void()> work)
{
    {
        // Counted before the thread starts, so a waitForAll called straight after launch cannot
        // miss the job.
        const std::lock_guard<std::mutex> sl (state->lock);
        ++state->running;
    }

    juce::Thread::launch ([s = state, work = std::move (work)] {
        work();
        const std::lock_guard<std::mutex> sl (s->lock);
        --s->running;
        s->finished.notify_all();
    });
}

void JobsInFlight::waitForAll (std::chrono::milliseconds patience)
{
    std::unique_lock<std::mutex> sl (state->lock);
    const auto done = [this] { return state->running == 0; };

    if (state->finished.wait_for (sl, patience, done))
        return;

    LogManager::info ("[Jobs] Waiting for " + juce::String (state->running) + " background jobs to finish");
    // The test runs under the lock, so a wake-up with jobs left just waits again.
    state->finished.wait (sl, done);
}

int JobsInFlight::running() const
{
    const std::lock_guard<std::mutex> sl (state->lock);
    return state->running;
}
