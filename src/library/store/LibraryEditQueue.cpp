#include "LibraryEditQueue.h"

#include "SqliteDatabase.h"

std::function<void()> LibraryEditQueue::beforeEachWrite;

LibraryEditQueue::LibraryEditQueue (SqliteDatabase& libraryToWrite)
    : library (libraryToWrite)
{
}

LibraryEditQueue::~LibraryEditQueue()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void LibraryEditQueue::add (Write write, Done done)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.push_back ({std::move (write), std::move (done)});
        ++waiting;
        // Started by the first edit: most libraries (copies, checks) never queue one.
        if (! thread.joinable())
            thread = std::thread ([this] {
                juce::Thread::setCurrentThreadName ("Library edits");
                run();
            });
    }
    changed.notify_all();
}

bool LibraryEditQueue::hasWaiting() const
{
    return waiting.load() > 0;
}

void LibraryEditQueue::letEditsIn (int milliseconds)
{
    if (! hasWaiting() || std::this_thread::get_id() == thread.get_id())
        return;
    std::unique_lock<std::mutex> guard (lock);
    changed.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return waiting.load() == 0; });
}

bool LibraryEditQueue::waitUntilWritten (int milliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return waiting.load() == 0; });
}

void LibraryEditQueue::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        changed.wait (guard, [this] { return stopping || ! queue.empty(); });
        if (queue.empty())
            return; // stopping, with every edit written

        // One at a time, each in its own transaction: an edit that is refused refuses
        // no other, and each waits for the library no longer than one part of the work
        // that holds it.
        auto edit = std::move (queue.front());
        queue.pop_front();
        guard.unlock();
        if (beforeEachWrite)
            beforeEachWrite();
        bool written = false;
        try
        {
            written = edit.write && edit.write (library);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog ("LibraryEditQueue: an edit was refused: " + juce::String (e.what()));
        }
        if (edit.done)
            edit.done (written);
        guard.lock();
        --waiting;
        changed.notify_all();
    }
}
