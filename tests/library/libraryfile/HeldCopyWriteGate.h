/*
 * A hook run on the writing thread counts each arrival under the mutex, wakes waitUntilReached and
 * then blocks on the gate, so a test can act while an edit is still pending.
 */
#pragma once

#include "library/LibraryTestSupport.h"
#include "library/libraryfile/HeldCopyEditWriter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace LibraryTest
{
/** Holds the thread that writes a kept copy's edits before each one until released. */
class WriteGate
{
public:
    WriteGate()
    {
        HeldCopyEditWriter::beforeEachWrite = [this] {
            {
                std::lock_guard<std::mutex> guard (lock);
                ++reached;
            }
            arrived.notify_all();
            gate.wait();
        };
    }
    ~WriteGate()
    {
        release();
        HeldCopyEditWriter::beforeEachWrite = nullptr;
    }
    bool waitUntilReached()
    {
        std::unique_lock<std::mutex> guard (lock);
        // Gives false after 20 seconds. An arrival before this call counts too, since the
        // predicate is checked before waiting.
        return arrived.wait_for (guard, std::chrono::seconds (20), [this] { return reached > 0; });
    }
    void release() { gate.release(); }

private:
    std::mutex lock;
    std::condition_variable arrived;
    int reached = 0;
    ThreadGate gate;
};
} // namespace LibraryTest
