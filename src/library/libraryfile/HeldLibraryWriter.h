#pragma once

#include "HeldLibraryCopy.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/** Writes a library held in memory (HeldLibraryCopy::writeHeldLibrary) on a thread of its
    own, so that the window answers meanwhile. The owner learns of the end through
    whenDone, called on the writer's thread, or waits for it (a quit). */
class HeldLibraryWriter
{
public:
    HeldLibraryWriter (HeldLibrary held, juce::File sealed, std::function<void()> whenDone);
    /** Any other write of a file that no open library touches, rows long, the same way. */
    HeldLibraryWriter (std::function<juce::Result()> write, juce::File sealed, int rows, std::function<void()> whenDone, const char* threadName);
    /** Waits for the copy: a copy left half written is no copy. */
    ~HeldLibraryWriter();

    /** True when the copy ended (written or failed) within the time. */
    bool waitUntilDone (int milliseconds);
    bool isDone() const;
    /** How it ended; only once done. */
    juce::Result getResult() const;
    const juce::File& getFile() const noexcept { return file; }
    int getRowCount() const noexcept { return rows; }
    /** How long the copy took; only once done. */
    double getMilliseconds() const;

private:
    void start (std::function<juce::Result()> write, std::function<void()> whenDone, const char* threadName);

    const juce::File file;
    const int rows;
    mutable std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    juce::Result result = juce::Result::ok();
    double milliseconds = 0.0;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (HeldLibraryWriter)
};
