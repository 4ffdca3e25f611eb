#include "WorkerPool.h"

#include <condition_variable>
#include <mutex>
#include <vector>

WorkerPool::~WorkerPool()
{
    stopAndWait();
}

void WorkerPool::stopAndWait()
{
    if (stopped)
        return;
    stopped = true;

    removeAllJobs (true, -1);

    // Each thread runs one of these jobs and returns once it ends: a job that asks its own
    // thread to exit is the only way to reach a pool thread from outside, and a thread that
    // has returned is one the base destructor finds stopped.
    std::mutex mutex;
    std::condition_variable allArrived;
    std::vector<juce::Thread*> ending;
    const auto threads = (size_t) getNumThreads();

    for (size_t i = 0; i < threads; ++i)
        addJob ([&] {
            auto* self = juce::Thread::getCurrentThread();
            self->signalThreadShouldExit();
            const std::lock_guard<std::mutex> guard (mutex);
            ending.push_back (self);
            allArrived.notify_all();
        });

    std::unique_lock<std::mutex> guard (mutex);
    allArrived.wait (guard, [&] { return ending.size() == threads; });
    guard.unlock();

    for (auto* thread : ending)
        thread->waitForThreadToExit (-1);
}
