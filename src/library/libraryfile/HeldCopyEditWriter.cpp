#include "HeldCopyEditWriter.h"

std::function<void()> HeldCopyEditWriter::beforeEachWrite;

HeldCopyEditWriter::HeldCopyEditWriter (SqliteDatabase& copyToWrite)
    : copy (copyToWrite)
{
    thread = std::thread ([this] {
        juce::Thread::setCurrentThreadName ("Held copy edits");
        run();
    });
}

HeldCopyEditWriter::~HeldCopyEditWriter()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void HeldCopyEditWriter::add (LibraryFiller write)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        queue.push_back (std::move (write));
    }
    changed.notify_all();
}

bool HeldCopyEditWriter::waitUntilWritten (int milliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return queue.empty() && ! writing; });
}

void HeldCopyEditWriter::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, [this] { return stopping || ! queue.empty(); });
        if (queue.empty())
            return; // stopping, with every edit written

        // What came meanwhile is written together, with one checkpoint after.
        auto batch = std::exchange (queue, {});
        writing = true;
        guard.unlock();
        for (const auto& write : batch)
        {
            if (beforeEachWrite)
                beforeEachWrite();
            if (! write (copy))
                missed = true;
        }
        // In the file itself, not only in its log: a new library file takes it at once.
        copy.checkpointWAL();
        guard.lock();
        writing = false;
        changed.notify_all();
    }
}
