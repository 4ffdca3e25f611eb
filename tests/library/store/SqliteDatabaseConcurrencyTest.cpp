/*
 * Runs readers, a writer, fingerprint work and maintenance against one library at the same time
 * and checks that nothing is lost. The threads share the database, the seeded ids and two atomic
 * counters; a wrapper runs each body a fixed number of rounds. Totals are compared only after all
 * threads have joined, and the file itself is checked last, after the database has been closed.
 */
#include "library/LibraryTestSupport.h"

#include <thread>

using namespace LibraryTest;

// Readers, writers, the unlocked fingerprint/galaxy paths and maintenance all at
// once: nothing may deadlock, throw or leave the file damaged.
TEST (SqliteDatabaseConcurrency, MixedOperationsFromManyThreads)
{
    Library lib;
    std::vector<MidiFileRecord> seed;
    // Odd numbers become bass and even ones drums, so the random drum pick below has 150 seeded
    // candidates.
    for (int i = 0; i < 300; ++i)
        seed.push_back (makeRecord ("/music/Main/seed groove " + juce::String (i) + ".mid", lib.folderId, i % 2 ? "bass" : "drums"));
    const auto ids = lib.db->addFilesBatch (seed);
    ASSERT_EQ (ids.size(), 300u);

    // A fixed amount of work per thread rather than a time window, so a slow
    // machine (or a sanitizer build) runs the same overlap, only longer.
    std::atomic<int> failures{0}, operations{0};

    auto guarded = [&] (int rounds, auto&& body) {
        // The rounds and the body are copied because the returned lambda outlives this call; the
        // counters are shared by reference. Exceptions are counted, since one that left a
        // std::thread would end the whole process.
        return [&, rounds, body] {
            for (int n = 0; n < rounds; ++n)
            {
                try
                {
                    body (n);
                    ++operations;
                }
                catch (...)
                {
                    ++failures;
                }
            }
        };
    };

    constexpr int readerRounds = 30, writerRounds = 30, fingerprintRounds = 30, maintenanceRounds = 10;
    std::vector<std::thread> threads;
    for (int r = 0; r < 4; ++r)
        threads.emplace_back (guarded (readerRounds, [&] (int n) {
            if (n % 3 == 0)
                lib.db->getAllFiles();
            else if (n % 3 == 1)
                lib.db->searchFiles ("groove");
            else
                lib.db->getFileById (ids[(size_t) (n % 300)]);
        }));
    threads.emplace_back (guarded (writerRounds, [&] (int n) {
        // The round number keeps these paths unique, so each round adds one row and the final
        // count is 300 + 30.
        auto r = makeRecord ("/music/Main/new " + juce::String (n) + ".mid", lib.folderId);
        lib.db->addFile (r);
        lib.db->updateRating (ids[(size_t) (n % 300)], n % 6);
    }));
    threads.emplace_back (guarded (fingerprintRounds, [&] (int n) {
        SqliteDatabase::MidiFingerprint fp;
        fp.fileId = ids[(size_t) (n % 300)];
        fp.melodyIntervals = {1, 2, (int8_t) (n % 7)};
        fp.rhythmOnsets = {0.0f, 1.0f, (float) (n % 5)};
        lib.db->storeFingerprint (fp);
        lib.db->findSimilarWithFingerprints (ids[0], 20, SqliteDatabase::Combined);
        lib.db->getRandomDrums (3, {});
    }));
    threads.emplace_back (guarded (maintenanceRounds, [&] (int n) {
        // Compacts in rounds 0 and 5 only, while the other threads keep reading and writing.
        if (n % 5 == 0)
            lib.db->vacuumDatabase();
        lib.db->checkpointWAL();
        lib.db->updateGenreBatch ({{ids[(size_t) (n % 300)], "House"}}, "manual");
    }));

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failures.load(), 0);
    // That is 4 * 30 + 30 + 30 + 10 = 190 completed rounds; a round that threw is missing from the
    // sum.
    EXPECT_EQ (operations.load(), 4 * readerRounds + writerRounds + fingerprintRounds + maintenanceRounds);
    EXPECT_EQ (lib.db->getTotalFileCount(), 300 + writerRounds);
    lib.db->closeDatabase();
    expectHealthy (lib.file);
}
