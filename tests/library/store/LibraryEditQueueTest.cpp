#include "library/LibraryTestSupport.h"
#include "library/store/LibraryEditQueue.h"
#include "library/store/SqliteDatabase.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Edits queued while other work holds the library wait for it, are written in the order
// they were made (the last of a field wins), each refusal is told, and a queue that goes
// writes what it still holds first.
TEST (LibraryEditQueue, WritesInOrderOnceTheLibraryIsFreeAndDropsNothingAtTheEnd)
{
    LibraryTest::Library library;
    const int id = library.add ("held.mid");
    ASSERT_GT (id, 0);
    auto& db = *library.db;

    LibraryTest::ThreadGate gate;
    std::atomic<bool> held{false};
    std::thread work ([&] {
        const juce::ScopedWriteLock locked (db.getDatabaseLock());
        held = true;
        gate.wait();
    });
    while (! held)
        std::this_thread::yield();
    EXPECT_TRUE (db.isHeldByOtherWork());

    std::mutex toldLock;
    std::vector<std::pair<int, bool>> told;
    {
        LibraryEditQueue queue (db);
        for (const int stars : {1, 4, 3})
            queue.add ([id, stars] (SqliteDatabase& l) { return l.updateRating (id, stars); },
                       [&, stars] (bool written) {
                           const std::lock_guard<std::mutex> guard (toldLock);
                           told.emplace_back (stars, written);
                       });
        queue.add ([id] (SqliteDatabase& l) { return l.updateRating (id, 9); }, // past what the library takes
                   [&] (bool written) {
                       const std::lock_guard<std::mutex> guard (toldLock);
                       told.emplace_back (9, written);
                   });
        EXPECT_TRUE (queue.hasWaiting());
        EXPECT_FALSE (queue.waitUntilWritten (50)) << "nothing is written while the library is held";
        gate.release();
        work.join();
    } // the queue goes with its edits still to write

    const std::vector<std::pair<int, bool>> expected{{1, true}, {4, true}, {3, true}, {9, false}};
    EXPECT_EQ (told, expected);
    EXPECT_EQ (db.getFileById (id)->rating, 3);
    EXPECT_FALSE (db.isHeldByOtherWork());
}

// Work that holds the library in parts lets the edits waiting in before its next part.
TEST (LibraryEditQueue, WorkInPartsLetsTheWaitingEditsInFirst)
{
    LibraryTest::Library library;
    const int id = library.add ("parts.mid");
    auto& db = *library.db;
    auto& queue = db.getEditQueue();

    std::vector<int> seenBeforePart;
    for (int part = 0; part < 3; ++part)
    {
        queue.letEditsIn();
        seenBeforePart.push_back (db.getFileById (id)->rating);
        const juce::ScopedWriteLock locked (db.getDatabaseLock());
        if (part < 2)
            queue.add ([id, part] (SqliteDatabase& l) { return l.updateRating (id, part + 2); });
    }
    EXPECT_EQ (seenBeforePart, (std::vector<int>{0, 2, 3}));
    EXPECT_FALSE (queue.hasWaiting());
}
} // namespace
