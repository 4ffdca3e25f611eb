#pragma once

#include "platform/WorkerPool.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** The background work of one owner (the integrator): jobs on a pool of its own and
    steps posted back to the message thread, all tied to one flag that shutdown sets
    before anything else. A posted step that arrives after shutdown does nothing; a
    running job sees the flag and stops between files; shutdown (and the destructor)
    waits for the jobs, so nothing outlives what it uses. */
class BackgroundJobs
{
public:
    using Job = std::function<void (const std::atomic<bool>& stopping)>;

    explicit BackgroundJobs (int threads = 1);
    ~BackgroundJobs();

    /** Queues the job; jobs run in order on a one-thread pool. Ignored after shutdown. */
    void run (Job job);

    /** Posts a step to the message thread; dropped when shutdown came first. */
    void post (std::function<void()> step);

    /** Sets the flag, then waits for every queued and running job. */
    void shutdown();

    bool isShuttingDown() const noexcept { return stopping->load(); }

    /** The flag, for code that must test it from elsewhere (timers, other threads). */
    std::shared_ptr<std::atomic<bool>> getFlag() const { return stopping; }

private:
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>> (false);
    WorkerPool pool;

    JUCE_DECLARE_NON_COPYABLE (BackgroundJobs)
};
