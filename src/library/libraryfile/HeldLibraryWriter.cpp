/*
 * Runs one file write on a thread started by the constructor and keeps its outcome for other
 * threads. Both constructors end in start, whose thread stores time, result and done together
 * under the lock, then wakes waiters and calls whenDone. The getters take the same lock, so
 * whoever sees done also sees the matching result.
 */
#include "HeldLibraryWriter.h"

#include "library/lists/CompactFileList.h"

// Rows are counted before the body moves held away; a count of -1, for no readable copy, becomes
// 0.
HeldLibraryWriter::HeldLibraryWriter (HeldLibrary held, juce::File sealed, std::function<void()> whenDone)
    : file (std::move (sealed)), rows (held.rowsFromAnalysis ? juce::jmax (0, HeldAnalysis::countHeldAnalysisRows (held.analysis)) : held.list != nullptr ? held.list->size()
                                                                                                                                                          : (int) held.rows.size())
{
    start ([held = std::move (held), this] { return HeldLibraryCopy::writeHeldLibrary (held, file); }, std::move (whenDone), "Held library copy");
}

HeldLibraryWriter::HeldLibraryWriter (std::function<juce::Result()> write, juce::File sealed, int rowCount, std::function<void()> whenDone, const char* threadName)
    : file (std::move (sealed)), rows (rowCount)
{
    start (std::move (write), std::move (whenDone), threadName);
}

void HeldLibraryWriter::start (std::function<juce::Result()> write, std::function<void()> whenDone, const char* threadName)
{
    thread = std::thread ([this, write = std::move (write), whenDone = std::move (whenDone), threadName] {
        juce::Thread::setCurrentThreadName (threadName);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // Runs without the lock, so isDone and timed waits are not held up by a long write.
        auto written = write();
        {
            std::lock_guard<std::mutex> guard (lock);
            milliseconds = juce::Time::getMillisecondCounterHiRes() - started;
            result = std::move (written);
            done = true;
        }
        ended.notify_all();
        // A waiter may already have gone on by now. whenDone must not destroy the writer here: the
        // destructor would join its own thread.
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
    // On a timeout this gives false and the write goes on.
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
    // Before the end this is still the initial ok, so ask isDone first.
    return result;
}

double HeldLibraryWriter::getMilliseconds() const
{
    std::lock_guard<std::mutex> guard (lock);
    return milliseconds;
}
