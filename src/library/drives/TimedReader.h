#pragma once

#include <chrono>
#include <functional>
#include <memory>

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

struct Task;

/** A piece of work handed to a reader thread, started on construction; the caller
    may do other things before it waits, so the hand-over costs it no time.
*/
class Read
{
public:
    explicit Read (std::function<void()> work);

    /** Waits until the work has returned, the deadline has passed or shouldStop (when
        given, asked every 10 ms) says so.
    */
    Outcome waitUntil (std::chrono::steady_clock::time_point deadline, const std::function<bool()>& shouldStop);

private:
    std::shared_ptr<Task> task;
};

/** Runs the work on a reader thread and waits up to timeoutMs for it to return,
    asking shouldStop (when given) every 10 ms.
*/
Outcome run (std::function<void()> work, int timeoutMs, const std::function<bool()>& shouldStop);

/** Ends every reader thread that is waiting for work and returns once they have left;
    readers inside a read are left alone, and later reads start threads of their own.
    For an orderly exit: an idle reader otherwise ends on its own after a while, which
    may fall into whatever runs while the process goes away.
*/
void closeIdleReaders();
} // namespace TimedReader
