/*
 * Hands analysed MIDI files to a ScanResultWriter and reads the library back to see what was
 * stored. Each test queues entries with add(), ends the run with finish() and compares its result,
 * the writer's count and the rows in the database. The batch size given to the constructor decides
 * which files stand or fall together, so expected counts follow from it and from the position of a
 * refused file. Rows are counted after finish() or the writer's destructor, because add() does not
 * wait for its file to be stored.
 */
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"
#include "library/scanning/FileScannerService.h"
#include "library/scanning/ScanResultWriter.h"

#include <atomic>
#include <thread>

using namespace LibraryTest;

namespace
{
// Fills an entry the library accepts; tests that need a refusal change one field afterwards. The
// file name is what follows the last slash, so "/music/Main/a.mid" gives "a.mid". The watched
// folder is not set here, so the folder id found on stored rows comes from the one passed to the
// writer.
MidiFileInfo analysed (const juce::String& path, int tempo)
{
    MidiFileInfo info;
    info.filePath = path;
    info.fileName = path.fromLastOccurrenceOf ("/", false, false);
    info.key = "A minor";
    info.tempo = tempo;
    info.noteCount = 12;
    info.trackCount = 2;
    info.duration = 8.0;
    info.fileSize = 640;
    info.lastModified = 5000;
    info.instruments = "Piano";
    info.midiClassification = "melody";
    info.melodyIntervals = {2, -1, 3};
    info.rhythmOnsets = {0.0f, 0.5f};
    info.chordCount = 1;
    return info;
}
} // namespace

TEST (ScanResultWriter, StoresRowsAndFingerprintsInBatchesAndKeepsUserFields)
{
    Library lib;
    // This row exists before the scan and carries user fields. The writer later receives the same
    // path, which must update this row under its id, not add a second one.
    const int stored = lib.db->addFile (userRecord ("/music/Main/known.mid", lib.folderId));
    ASSERT_GT (stored, 0);

    {
        ScanResultWriter writer (*lib.db, lib.folderId, 4);
        writer.add (MidiFileInfo{}); // a status entry without a path
        writer.add (analysed ("/music/Main/known.mid", 90));
        for (int i = 0; i < 9; ++i)
            writer.add (analysed ("/music/Main/new" + juce::String (i) + ".mid", 100 + i));

        const auto result = writer.finish();
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        // One known file plus nine new ones; the entry without a path is not counted and does not
        // make the run fail.
        EXPECT_EQ (writer.getFilesWritten(), 10);

        // Files handed over after a finish are written by the next one (here the destructor's).
        writer.add (analysed ("/music/Main/late.mid", 70));
    }

    // The late file brings ten to eleven. The count must stay outside the block above, since the
    // writer's destructor is what stores that file.
    EXPECT_EQ (lib.db->getTotalFileCount(), 11);

    const auto known = lib.db->getFileById (stored);
    ASSERT_NE (known, nullptr);
    expectUserFieldsKept (*known);
    EXPECT_EQ (known->tempo, 90);
    EXPECT_EQ (known->key, "A minor");
    EXPECT_EQ (known->instrumentsData, "Piano");

    const auto added = lib.db->getFileByPath ("/music/Main/new8.mid");
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->tempo, 108);
    EXPECT_EQ (added->watchedFolderId, lib.folderId);
    EXPECT_NE (lib.db->getFileByPath ("/music/Main/late.mid"), nullptr);

    const auto fingerprint = lib.db->getFingerprint (added->id);
    ASSERT_NE (fingerprint, nullptr);
    EXPECT_EQ (fingerprint->melodyIntervals, (std::vector<int8_t>{2, -1, 3}));
    EXPECT_EQ (fingerprint->rhythmOnsets, (std::vector<float>{0.0f, 0.5f}));
    EXPECT_NE (lib.db->getFingerprint (stored), nullptr);
    expectHealthy (lib.file);
}

TEST (ScanResultWriter, HandingOverNeverWaitsForTheLibrary)
{
    Library lib;
    ScanResultWriter writer (*lib.db, lib.folderId, 10);

    // Another thread holds the library's write lock until every file was handed over
    // (or, should add() wait for the library, until it gives up).
    std::atomic<bool> handedOver{false}, locked{false};
    // The wait is bounded at 3000 sleeps of 10 ms, roughly 30 seconds, so the join below cannot
    // hang for good.
    std::thread holder ([&] {
        const juce::ScopedWriteLock lock (lib.db->getDatabaseLock());
        locked = true;
        for (int i = 0; i < 3000 && ! handedOver; ++i)
            juce::Thread::sleep (10);
    });

    // Without this wait the files could be handed over before the other thread has the lock, and
    // the test would show nothing.
    while (! locked)
        juce::Thread::yield();

    for (int i = 0; i < 200; ++i)
        writer.add (analysed ("/music/Main/f" + juce::String (i) + ".mid", 120));

    // Has to be set before the join, or the holder would sleep through its remaining rounds.
    handedOver = true;
    holder.join();

    // Every file was handed over while the lock was held; now they are written.
    EXPECT_TRUE (writer.finish().wasOk());
    EXPECT_EQ (writer.getFilesWritten(), 200);
    EXPECT_EQ (lib.db->getTotalFileCount(), 200);
}

TEST (ScanResultWriter, ARefusedBatchFailsTheRunAndStopsTheWriting)
{
    Library lib;
    ScanResultWriter writer (*lib.db, lib.folderId, 2);

    auto invalid = analysed ("/music/Main/bad.mid", 120);
    invalid.rating = 9; // outside the rating check: the batch is refused

    writer.add (analysed ("/music/Main/a.mid", 120));
    writer.add (invalid);
    for (int i = 0; i < 6; ++i)
        writer.add (analysed ("/music/Main/later" + juce::String (i) + ".mid", 120));

    const auto result = writer.finish();
    EXPECT_TRUE (result.failed());
    // With batches of two, a.mid and bad.mid share the first batch. One bad entry refuses both,
    // hence 2 files in the message although a.mid is valid by itself.
    EXPECT_TRUE (result.getErrorMessage().contains ("could not store 2 files")) << result.getErrorMessage();
    EXPECT_EQ (writer.getFilesWritten(), 0);
    EXPECT_EQ (lib.db->getTotalFileCount(), 0); // neither the refused batch nor any after it
}

TEST (ScanResultWriter, ARefusedBatchKeepsEverythingTheBatchesBeforeItStored)
{
    Library lib;
    ScanResultWriter writer (*lib.db, lib.folderId, 2);

    // Takes the entry by value, so the vector is added to a copy that is then returned.
    auto withVector = [] (MidiFileInfo info) {
        info.galaxyVector.assign (58, 0.5f);
        info.galaxyVectorVersion = 2;
        return info;
    };
    auto invalid = analysed ("/music/Main/bad.mid", 120);
    invalid.rating = 9; // outside the rating check: its batch is refused

    writer.add (withVector (analysed ("/music/Main/a.mid", 120)));
    writer.add (withVector (analysed ("/music/Main/b.mid", 121)));
    // Ends the first run with a.mid and b.mid stored. The same writer is then used again, and
    // c.mid shares the next batch with the invalid file.
    ASSERT_TRUE (writer.finish().wasOk());
    writer.add (withVector (analysed ("/music/Main/c.mid", 122)));
    writer.add (invalid);

    EXPECT_TRUE (writer.finish().failed());
    // The count carries over from the first run: 2 stored there, 0 added by the refused batch.
    EXPECT_EQ (writer.getFilesWritten(), 2);
    EXPECT_EQ (lib.db->getFileByPath ("/music/Main/c.mid"), nullptr);
    for (const auto* path : {"/music/Main/a.mid", "/music/Main/b.mid"})
    {
        const auto row = lib.db->getFileByPath (path);
        ASSERT_NE (row, nullptr) << path;
        EXPECT_NE (lib.db->getFingerprint (row->id), nullptr) << path;
        RawDb raw (lib.file);
        // The vector is stored as raw 4-byte floats: 58 values give 232 bytes, followed by version
        // 2.
        EXPECT_EQ (raw.text ("SELECT length(vector) || '/' || version FROM galaxy_vectors WHERE file_id = " + juce::String (row->id)),
                   "232/2")
            << path;
    }
    expectHealthy (lib.file);
}

TEST (ScanResultWriter, AScanWrittenThroughItGivesTheAnalysedRows)
{
    LibraryScanFixture lib;
    for (int i = 0; i < 80; ++i)
        lib.addMidi ("d" + juce::String (i % 4) + "/" + juce::String (i) + ".mid");

    ScanResultWriter writer (lib.database, lib.folderId, 16);
    std::atomic<bool> finished{false};
    int processed = 0, failed = 0;
    {
        // The scanner lives in its own block, so it is gone before finish() is called and before
        // the writer and counters its callbacks refer to.
        FileScannerService scanner;
        scanner.setDatabase (&lib.database);
        scanner.scanDirectoryAsync (
            lib.folder, [&] (const MidiFileInfo& info, int, int) { writer.add (info); },
            [&] (int p, int f) {
                processed = p;
                failed = f;
                // Set last, so that whoever sees it true also sees both counts already written.
                finished = true;
            });
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return finished.load(); }, 60000));
    }

    EXPECT_TRUE (writer.finish().wasOk());
    EXPECT_EQ (processed, 80);
    EXPECT_EQ (failed, 0);
    EXPECT_EQ (writer.getFilesWritten(), 80);

    const auto rows = lib.database.readFilesUnderFolder (lib.folder.getFullPathName());
    ASSERT_TRUE (rows.has_value());
    ASSERT_EQ (rows->size(), 80u);
    for (const auto& row : *rows)
    {
        EXPECT_GT (row.noteCount, 0) << row.filePath;
        EXPECT_EQ (row.watchedFolderId, lib.folderId);
    }
}

TEST (ScanResultWriter, TheLogIsCopiedIntoTheLibraryAtTheEndOfEveryRunHoweverItEnds)
{
    for (const bool refused : {false, true})
    {
        SCOPED_TRACE (refused ? "a batch refused" : "every batch stored");
        Library lib;
        // Reads the setting anew at each call, because the test compares it once during the run
        // and once after it.
        auto automaticCheckpoints = [&] { return lib.db->getAutoCheckpointPages(); };
        // Must be measured before anything is written, as the growth check at the end starts from
        // this size.
        const auto emptyLibraryBytes = lib.file.getSize();

        ScanResultWriter writer (*lib.db, lib.folderId, 50);
        for (int i = 0; i < 200; ++i)
        {
            auto info = analysed ("/music/Main/" + juce::String (i) + ".mid", 100);
            info.rhythmOnsets.assign (500, 0.25f);     // a real file's size of fingerprint
            info.rating = refused && i == 120 ? 9 : 0; // outside the rating check: that batch is refused
            writer.add (info);
        }

        // Waits for the first batch of 50 while the run is still open; the raised checkpoint
        // setting can be seen only before finish() puts the usual one back.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return writer.getFilesWritten() >= 50; }));
        EXPECT_EQ (automaticCheckpoints(), ScanResultWriter::runCheckpointPages); // not at each batch's commit

        EXPECT_EQ (writer.finish().wasOk(), ! refused);
        // File 120 falls in the third batch (100 to 149), so the two batches before it leave 100
        // stored and the fourth is not written.
        EXPECT_EQ (writer.getFilesWritten(), refused ? 100 : 200);
        EXPECT_EQ (automaticCheckpoints(), ScanResultWriter::usualCheckpointPages);

        // The stored batches are in the library file itself, not only in its log.
        EXPECT_GT (lib.file.getSize(), emptyLibraryBytes + writer.getFilesWritten() * 2000);
        EXPECT_EQ (lib.db->getTotalFileCount(), writer.getFilesWritten());
        expectHealthy (lib.file);
    }
}
