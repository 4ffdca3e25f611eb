#pragma once

#include <juce_core/juce_core.h>

/** A juce::ThreadPool that is never killed on the way out.

    The framework's pool, when destroyed, gives running jobs five seconds and each of its
    threads half a second, then kills what is left: on a loaded machine that takes down
    an idle thread still waking up, or a job in the middle of a write, and with it the
    process. This one asks running jobs to stop, waits for them without a limit, then
    lets each thread end on its own and waits for that too. Jobs must therefore check
    shouldExit() (or a flag of their own) often and give their blocking waits a time-out.
*/
class WorkerPool : public juce::ThreadPool
{
public:
    using juce::ThreadPool::ThreadPool;

    /** Waits as described above; no thread is killed. */
    ~WorkerPool();

    /** Interrupts running jobs, drops queued ones and waits, without a limit, until every
        job has ended and every thread has returned. The pool runs nothing afterwards;
        only its owner's destruction may follow. */
    void stopAndWait();

private:
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkerPool)
};
