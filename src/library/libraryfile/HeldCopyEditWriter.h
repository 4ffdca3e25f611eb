#pragma once

#include "HeldLibraryCopy.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/** Writes the edits made while the library file is lost into the copy kept beside it, in
    the order they were made, on a thread of its own: each is a write of the copy and a
    checkpoint of its log, which on a busy disk takes seconds, and the window answers
    meanwhile. (Each edit is durable in the journal of the user's fields before it is
    queued here.) */
class HeldCopyEditWriter
{
public:
    /** The copy outlives this writer. */
    explicit HeldCopyEditWriter (SqliteDatabase& copy);
    /** Writes every edit still queued first: none is dropped. */
    ~HeldCopyEditWriter();

    //==============================================================================
    /** Queued after every edit added before it. Any thread. */
    void add (LibraryFiller write);

    /** True once every edit queued so far is written (or failed) within the time. */
    bool waitUntilWritten (int milliseconds);

    /** False once an edit could not be written into the copy: it then lacks one. */
    bool wroteAll() const noexcept { return ! missed.load(); }

    /** Called on the writer's thread before each edit is written; tests hold it there. */
    static std::function<void()> beforeEachWrite;

private:
    void run();

    SqliteDatabase& copy;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<LibraryFiller> queue;
    bool writing = false;
    bool stopping = false;
    std::atomic<bool> missed{false};
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (HeldCopyEditWriter)
};
