/*
 * Checks that a similarity search runs off the message thread, hands its result over on that
 * thread, and lets the newest request win. HeldSearch supplies the function that
 * SimilarFilesSearch runs: it notes the file id under a mutex and then blocks on an event, so the
 * test decides when the search ends. A test watches askedSoFar() while it pumps the message loop,
 * signals the release, and pumps again until the callback has filled a local vector. HeldSearch is
 * declared before the search that uses it, so it outlives the worker that holds its pointer.
 */
#include "library/lists/SimilarFilesSearch.h"
#include "TestHelpers.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace
{
/** A search that waits until the test lets it finish, and remembers what it was asked
    for and on which thread it ran. Its result names the file in its one record. */
struct HeldSearch
{
    // Manual reset: once signalled it stays signalled, so a second search on the same object
    // passes straight through instead of waiting for a signal of its own.
    juce::WaitableEvent release{true};
    std::mutex lock;
    std::vector<int> asked;
    std::atomic<bool> ranOnMessageThread{false};

    SimilarFilesSearch::Search function()
    {
        return [this] (int fileId, SqliteDatabase::SimilarityMode) {
            {
                // The guard is confined to this block, so that askedSoFar() can take the lock
                // while the search waits further down.
                const std::lock_guard<std::mutex> guard (lock);
                asked.push_back (fileId);
            }
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ranOnMessageThread = true;
            // The 20 s limit lets the worker end even when a failed assertion leaves the test
            // before the signal.
            release.wait (20000);
            SimilarFilesFinder::Result result;
            result.found = true;
            MidiFileRecord record;
            record.id = fileId;
            result.files.push_back (record);
            return result;
        };
    }

    std::vector<int> askedSoFar()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return asked;
    }
};
} // namespace

TEST (SimilarFilesSearch, TheRequestReturnsBeforeTheSearchAndItsResultArrivesLaterOnTheMessageThread)
{
    HeldSearch held;
    SimilarFilesSearch search (held.function());
    std::vector<int> delivered;

    search.request (7, SqliteDatabase::SimilarityMode::Combined, [&] (SimilarFilesFinder::Result result) {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        delivered.push_back (result.files.front().id);
    });

    // Back here while the search cannot have ended: it waits for the release.
    EXPECT_TRUE (search.isSearching());
    EXPECT_TRUE (delivered.empty());
    // Once the id is recorded the worker is known to be inside the search, which gives the empty
    // check after this its meaning.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return held.askedSoFar().size() == 1; }));
    EXPECT_TRUE (delivered.empty()) << "the search is still running";

    held.release.signal();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! delivered.empty(); }));
    EXPECT_EQ (delivered, std::vector<int> ({7}));
    EXPECT_FALSE (search.isSearching());
    EXPECT_FALSE (held.ranOnMessageThread.load());
}

TEST (SimilarFilesSearch, ANewerRequestReplacesTheRunningAndTheQueuedOnes)
{
    HeldSearch held;
    SimilarFilesSearch search (held.function());
    std::vector<int> delivered;
    const auto deliver = [&] (SimilarFilesFinder::Result result) { delivered.push_back (result.files.front().id); };

    search.request (1, SqliteDatabase::SimilarityMode::Combined, deliver);
    // Request 1 must have entered the search before 2 and 3 arrive. Replaced while still queued it
    // might never be asked for, and the expected {1, 3} would not hold.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return held.askedSoFar().size() == 1; })) << "the first one is running";
    search.request (2, SqliteDatabase::SimilarityMode::Melody, deliver); // queued behind it
    search.request (3, SqliteDatabase::SimilarityMode::Rhythm, deliver);

    held.release.signal();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! delivered.empty(); }));
    // Gives a late delivery of result 1 time to show up in the vector.
    TestHelpers::settle (100);
    EXPECT_EQ (delivered, std::vector<int> ({3})) << "only the newest result is shown";
    EXPECT_EQ (held.askedSoFar(), std::vector<int> ({1, 3})) << "a replaced request still queued is never searched";
    EXPECT_FALSE (search.isSearching());
}

TEST (SimilarFilesSearch, ACancelledRequestDeliversNothingAndTheNextOneStillDoes)
{
    HeldSearch held;
    // Released up front, so the search can end at any moment around the cancel and its result may
    // already be posted by then.
    held.release.signal();
    SimilarFilesSearch search (held.function());
    std::vector<int> delivered;
    const auto deliver = [&] (SimilarFilesFinder::Result result) { delivered.push_back (result.files.front().id); };

    search.request (8, SqliteDatabase::SimilarityMode::Combined, deliver);
    search.cancel();
    EXPECT_FALSE (search.isSearching());
    TestHelpers::settle (100);
    EXPECT_TRUE (delivered.empty());

    search.request (9, SqliteDatabase::SimilarityMode::Combined, deliver);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! delivered.empty(); }));
    EXPECT_EQ (delivered, std::vector<int> ({9}));
}

TEST (SimilarFilesSearch, AResultThatArrivesAfterTheShutdownIsDropped)
{
    HeldSearch held;
    std::vector<int> delivered;
    {
        // The inner scope destroys the search while held and delivered live on, so a message it
        // left behind is handled after the object is gone.
        SimilarFilesSearch search (held.function());
        search.request (4, SqliteDatabase::SimilarityMode::Combined, [&] (SimilarFilesFinder::Result r) { delivered.push_back (r.files.front().id); });
        // Waited for without handling messages: a result posted meanwhile stays queued.
        for (int i = 0; i < 20000 && held.askedSoFar().empty(); ++i)
            juce::Thread::sleep (1);
        ASSERT_EQ (held.askedSoFar().size(), 1u);
        held.release.signal();
        search.shutdown(); // waits for the search to end
        EXPECT_FALSE (search.isSearching());

        search.request (5, SqliteDatabase::SimilarityMode::Combined, [&] (SimilarFilesFinder::Result r) { delivered.push_back (r.files.front().id); });
    }
    TestHelpers::settle (100);
    EXPECT_TRUE (delivered.empty());
    EXPECT_EQ (held.askedSoFar(), std::vector<int> ({4})) << "nothing is searched after the shutdown";
}
