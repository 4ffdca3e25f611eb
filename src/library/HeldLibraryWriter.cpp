/*
 * Writes a held library to a file on a thread that starts with the object; callers poll or wait
 * for the outcome. The time, result and done flag are set together under the lock, and the
 * destructor waits for the thread.
 */
#include "HeldLibraryWriter.h"

HeldLibraryWriter::HeldLibraryWriter (SqliteDatabase::HeldLibrary held, juce::File sealed, std::function<void()> whenDone)
    : file (std::move (sealed)), rows ((int) held.rows.size())
{
    thread = std::thread ([this, held = std::move (held), whenDone = std::move (whenDone)] {
        juce::Thread::setCurrentThreadName ("Held library copy");
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto written = SqliteDatabase::writeHeldLibrary (held, file);
        {
            std::lock_guard<std::mutex> guard (lock);
            milliseconds = juce::Time::getMillisecondCounterHiRes() - started;
            result = std::move (written);
            done = true;
        }
        ended.notify_all();
        // Runs on the writer thread after done is set, so it can read the result, but it must not
        // destroy this object: the destructor would join the thread it runs on.
        if (whenDone)
            whenDone();
    });
}

HeldLibraryWriter::~HeldLibraryWriter()
{
    if (thread.joinable())
        thread.join();
}

bool HeldLibraryWriter::waitUntilDone (int milliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate lets a call made after the end return true at once; false means the time ran
    // out.
    return ended.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return done; });
}

bool HeldLibraryWriter::isDone() const
{
    std::lock_guard<std::mutex> guard (lock);
    return done;
}

juce::Result HeldLibraryWriter::getResult() const
{
    std::lock_guard<std::mutex> guard (lock);
    return result;
}

double HeldLibraryWriter::getMilliseconds() const
{
    std::lock_guard<std::mutex> guard (lock);
    return milliseconds;
}
