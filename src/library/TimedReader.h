#pragma once

#include <functional>

/** Runs blocking file reads on a few process-wide reader threads, so that the caller
    can wait for them with a time limit.

    A read that outlives its limit keeps its thread until the read returns; the next
    read gets another thread, so a hung read never blocks the reads after it. The
    threads are never joined: a read hung at exit cannot hold up the process.
*/
namespace TimedReader
{
enum class Outcome
{
    done,     // the work has returned
    timedOut, // the limit passed first; the work may still run and must own what it writes
    abandoned // shouldStop said so first; the same holds
};

/** Runs the work on a reader thread and waits up to timeoutMs for it to return,
    asking shouldStop (when given) every 10 ms.
*/
Outcome run (std::function<void()> work, int timeoutMs, const std::function<bool()>& shouldStop);

/** Reader threads alive now, idle or busy (for tests). */
int getNumThreads();
} // namespace TimedReader
