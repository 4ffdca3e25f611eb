#include "library/store/SqliteDatabase.h"
#include "SelfTestTiming.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <thread>

/** Holds the library database to its time limits on scratch databases. */
class PerformanceTestsFixed : public juce::UnitTest
{
public:
    PerformanceTestsFixed()
        : juce::UnitTest ("PERF - Performance Requirements", "Performance") {}

    void runTest() override
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroTests");
        root.createDirectory();
        const auto mainDb = root.getChildFile ("performance_test.db");
        deleteWithCompanions (mainDb);

        beginTest ("PERF-01: Database Creation Performance");
        {
            const SelfTestTiming timing;
            SqliteDatabase db;
            expect (db.openDatabase (mainDb), {});
            expect (db.readAllWatchedFolders().has_value(), "Tables should be created");
            expect (timing.within (100.0), "Database setup should be fast");
            logMessage ("Database created in " + timing.describe());
            db.closeDatabase();
        }

        beginTest ("PERF-02: Bulk Insert Performance (1K files)");
        {
            SqliteDatabase db;
            expect (db.openDatabase (mainDb), {});

            // The rows belong to a real watched folder: a file row without one is
            // refused by the folder reference, and the timings below would measure
            // failed inserts and searches over an empty table.
            const int folderId = db.addWatchedFolder (makeFolder ("/perf"));
            expect (folderId > 0, "Performance folder should be added");

            const SelfTestTiming timing;
            db.beginTransaction();
            for (int i = 0; i < 1000; ++i)
            {
                MidiFileRecord r;
                r.fileName = "test" + juce::String (i) + ".mid";
                r.filePath = "/perf/test" + juce::String (i) + ".mid";
                r.key = (i % 2 == 0) ? "C Major" : "A Minor";
                r.duration = (i % 300) + 30;
                r.tempo = (i % 140) + 60;
                r.noteCount = (i % 900) + 100;
                r.trackCount = (i % 16) + 1;
                r.fileSize = 1024 + 10 * i;
                r.lastModified = juce::Time::currentTimeMillis() - i;
                r.watchedFolderId = folderId;
                r.rating = i % 5;
                r.octaveOffset = 0;
                r.dateAdded = juce::Time::currentTimeMillis();
                db.addFile (r);
            }
            db.commitTransaction();
            const auto elapsed = timing.wallMs();

            expectEquals (db.getTotalFileCount(), 1000, "All 1000 files should be stored");
            expect (timing.within (500.0), "Should insert 1K files in under 500ms");
            logMessage ("Inserted 1000 files in " + timing.describe());
            logMessage ("Average: " + juce::String (elapsed / 1000.0, 3) + "ms per file");
            db.closeDatabase();
        }

        beginTest ("PERF-03: Search Performance (1K dataset)");
        {
            SqliteDatabase db;
            expect (db.openDatabase (mainDb), {});
            expectEquals (db.getTotalFileCount(), 1000, "Search dataset should hold 1000 files");
            db.searchFiles ("test");

            const SelfTestTiming timing;
            for (auto* term : {"test", "123", "mid", "5", "test999"})
            {
                const SelfTestTiming search;
                const auto results = db.searchFiles (term);
                logMessage ("Search '" + juce::String (term) + "': " + juce::String ((int) results.size()) + " results in " + search.describe());
            }
            const auto average = timing.wallMs() / 5.0;
            expect (timing.within (5 * 100.0), "Average search should be under 100ms");
            logMessage ("Average search time: " + juce::String (average, 2) + "ms");
            db.closeDatabase();
        }

        beginTest ("PERF-04: Large Dataset Search (10K files)");
        {
            const auto largeDb = root.getChildFile ("large_test.db");
            deleteWithCompanions (largeDb);

            SqliteDatabase db;
            expect (db.openDatabase (largeDb), {});
            expect (db.readAllWatchedFolders().has_value(), "Tables should be created");
            const int folderId = db.addWatchedFolder (makeFolder ("/large"));
            logMessage ("Creating 10K file dataset...");

            for (int batch = 0; batch < 10; ++batch)
            {
                db.beginTransaction();
                for (int j = 0; j < 1000; ++j)
                {
                    const int n = 1000 * batch + j;
                    MidiFileRecord r;
                    r.fileName = "file" + juce::String (n) + ".mid";
                    r.filePath = "/large/file" + juce::String (n) + ".mid";
                    r.key = "C Major";
                    r.duration = 60.0;
                    r.tempo = 120;
                    r.noteCount = 200;
                    r.trackCount = 4;
                    r.fileSize = 2048;
                    r.lastModified = juce::Time::currentTimeMillis();
                    r.dateAdded = juce::Time::currentTimeMillis();
                    r.watchedFolderId = folderId;
                    r.rating = n % 5;
                    r.octaveOffset = 0;
                    db.addFile (r);
                }
                db.commitTransaction();
            }
            expectEquals (db.getTotalFileCount(), 10000, "Large dataset should hold 10000 files");

            const SelfTestTiming timing;
            const auto results = db.searchFiles ("file123");
            expect (timing.within (100.0), "Search in 10K files should be under 100ms");
            logMessage ("10K dataset search: " + juce::String ((int) results.size()) + " results in " + timing.describe());
            db.closeDatabase();
            deleteWithCompanions (largeDb);
        }

        beginTest ("PERF-05: Memory Usage Check");
        {
            juce::OwnedArray<juce::Image> images;
            for (int i = 0; i < 100; ++i)
                images.add (new juce::Image (juce::Image::ARGB, 200, 100, true));
            expect (images.size() == 100, "Should allocate 100 thumbnails");
            images.clear();
            logMessage ("Memory test completed (manual verification needed for actual usage)");
        }

        beginTest ("PERF-06: Concurrent Database Access");
        {
            SqliteDatabase db;
            expect (db.openDatabase (mainDb), {});
            expectEquals (db.getTotalFileCount(), 1000, "Concurrent reads need the 1000 stored files");
            std::atomic<int> successCount{0};
            const SelfTestTiming timing;

            auto worker = [] (SqliteDatabase& database, std::atomic<int>& successes) {
                try
                {
                    for (int i = 0; i < 25; ++i)
                    {
                        if (i % 2 == 0)
                            database.searchFiles ("test" + juce::String (i));
                        else
                            database.getAllFiles();
                        ++successes;
                    }
                }
                catch (...)
                {
                }
            };

            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back (worker, std::ref (db), std::ref (successCount));
            for (auto& t : threads)
                if (t.joinable())
                    t.join();

            expect (successCount >= 90, "At least 90% of operations should complete");
            expect (timing.within (2000.0), "Concurrent operations should complete quickly");
            logMessage ("Completed " + juce::String (successCount.load()) + "/" + juce::String (100) + " concurrent operations in " + timing.describe());
            db.closeDatabase();
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        try
        {
            if (root.exists())
                root.deleteRecursively();
        }
        catch (...)
        {
        }
    }

private:
    static WatchedFolder makeFolder (const juce::String& path)
    {
        WatchedFolder folder;
        folder.folderPath = path;
        folder.displayName = path.fromLastOccurrenceOf ("/", false, false);
        folder.dateAdded = juce::Time::currentTimeMillis();
        return folder;
    }

    static void deleteWithCompanions (const juce::File& file)
    {
        file.deleteFile();
        file.getSiblingFile (file.getFileName() + "-wal").deleteFile();
        file.getSiblingFile (file.getFileName() + "-shm").deleteFile();
    }
};

static PerformanceTestsFixed performanceTestsFixed;
