#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SqliteDatabase;

/** The user's edits made while background work holds the library (a give-back of the
    journal, the galaxy's vectors, an optimisation, a copy read out of it): each is
    queued here and written on the queue's own thread once the library is free, in the
    order they were made, so that the last of a field wins and the window never waits
    for the library meanwhile. Background work lets the edits waiting in before its
    next part (letEditsIn), so none waits longer than one part.
*/
class LibraryEditQueue
{
public:
    /** One edit's write into the library, on the queue's thread; false when refused. */
    using Write = std::function<bool (SqliteDatabase&)>;
    /** Told on the queue's thread once the edit is written or refused: post it on. */
    using Done = std::function<void (bool written)>;

    /** The library outlives the queue. */
    explicit LibraryEditQueue (SqliteDatabase& library);
    /** Writes every edit still queued first: none is dropped. */
    ~LibraryEditQueue();

    //==============================================================================
    /** Queued after every edit added before it. Any thread. */
    void add (Write write, Done done = {});

    /** Edits queued or being written. Any thread. */
    bool hasWaiting() const;

    /** For background work between its parts, with no lock of the library held: waits
        until no edit waits, at most the time. */
    void letEditsIn (int milliseconds = 2000);

    /** True once every edit queued so far is written (or refused) within the time. */
    bool waitUntilWritten (int milliseconds);

    /** Called on the queue's thread before each edit is written; tests hold it there. */
    static std::function<void()> beforeEachWrite;

private:
    void run();

    SqliteDatabase& library;
    mutable std::mutex lock;
    std::condition_variable changed;
    struct Edit
    {
        Write write;
        Done done;
    };
    std::deque<Edit> queue;
    std::atomic<int> waiting{0}; // queued or being written
    bool stopping = false;
    std::thread thread; // started by the first edit

    JUCE_DECLARE_NON_COPYABLE (LibraryEditQueue)
};
