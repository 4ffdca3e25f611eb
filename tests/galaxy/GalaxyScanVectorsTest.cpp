/*
 * Checks that galaxy vectors stored by a scan or by a later backfill equal those computed by
 * reading the file again, and that a backfill leaves the user's data alone. Helpers copy real MIDI
 * files into a scratch library, scan them or add them as rows without vectors, and compute the
 * expected vector from the stored row. Scan tests go from analysis through one of two stores to
 * the comparison. Backfill tests take a text snapshot of the user's columns first and compare it
 * at the end. The last test looks at the state of the pooled database readers instead of at
 * vectors.
 */
#include "GalaxyLibraryFixture.h"
#include "galaxy/GalaxyDatabase.h"
#include "galaxy/GalaxyVectorBatches.h"
#include "galaxy/GalaxyVectorUpkeep.h"
#include "library/scanning/FileScannerService.h"
#include "library/LibraryScanFixture.h"
#include "library/scanning/ScanAndWaitTask.h"
#include "library/scanning/ScanResultProcessor.h"
#include "library/scanning/ScanResultWriter.h"
#include "library/folders/WatchedFolderStore.h"

#include <gtest/gtest.h>

namespace
{
/** The vector the upkeep computes for a stored file by reading the file again, as
    every vector was made before scans computed them. */
SqliteDatabase::GalaxyVectorRecord vectorReadFromFile (SqliteDatabase& db, const MidiFileRecord& row)
{
    // A missing fingerprint is reported without stopping, since a gtest ASSERT cannot be used in a
    // function that returns a value. An empty fingerprint then stands in for it below.
    const auto fingerprint = db.getFingerprint (row.id);
    EXPECT_NE (fingerprint, nullptr) << row.filePath;

    // The analysis results come from the stored row, not from a new analysis, so the comparison
    // also covers what the scan wrote there. The drum folder flag is looked up from the path.
    MidiFileInfo info;
    info.duration = row.duration;
    info.tempo = row.tempo;
    info.noteCount = row.noteCount;
    info.trackCount = row.trackCount;
    info.midiClassification = row.midiClassification;
    info.inDrumFolder = GalaxyVectorUpkeep::isFileInDrumFolder (&db, row.filePath);

    const auto result = GalaxyFeatureExtractor::computeFromFile (juce::File (row.filePath),
                                                                 fingerprint != nullptr ? *fingerprint : LibraryFingerprint{}, info);
    // File id and version keep their defaults here, so callers compare just the vector, the
    // snippet offset and the quality.
    SqliteDatabase::GalaxyVectorRecord expected;
    expected.vector.assign (result.features.begin(), result.features.end());
    expected.snippetOffset = result.snippetOffset;
    expected.quality = result.quality;
    return expected;
}

/** Real files of the corpus, three of them in a subfolder marked as drums. */
void copyCorpusFiles (const juce::File& folder)
{
    // The first three files the iterator returns go to Kit, whichever they are. Tests rely on that
    // number and not on particular names.
    int n = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (TestHelpers::fixture ("pop909"), false, "*.mid"))
    {
        const auto target = folder.getChildFile (n++ < 3 ? "Kit" : "Songs").getChildFile (entry.getFile().getFileName());
        target.getParentDirectory().createDirectory();
        ASSERT_TRUE (entry.getFile().copyFileTo (target));
    }
    // A failed ASSERT leaves only this helper and not the test that called it, which is why the
    // scan test checks its number of results again.
    ASSERT_GE (n, 5) << "no MIDI fixtures in " << TestHelpers::fixture ("pop909").getFullPathName();
}

/** Every analysed file of a scan of the folder, with the galaxy vectors computed during analysis. */
juce::Array<MidiFileInfo> scanWithVectors (LibraryScanFixture& lib)
{
    juce::Array<MidiFileInfo> results;
    std::atomic<bool> finished{false};
    FileScannerService scanner;
    scanner.setDatabase (&lib.database);
    // The step has to be set before the scan starts, because it adds the vector to each result
    // while the file is being analysed.
    scanner.setAnalysisStep (GalaxyFeatureExtractor::addToScanAnalysis);
    scanner.scanDirectoryAsync (
        lib.folder, [&] (const MidiFileInfo& info, int, int) {
            // A callback without a path carries no analysed file and is left out of the results.
            if (info.filePath.isNotEmpty())
                results.add (info); },
        [&] (int, int) { finished = true; });
    // The callbacks write to locals of this function, so it waits for the end of the scan before
    // handing the results back.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return finished.load(); }, 60000));
    return results;
}

/** The user's columns of every file row and the collection memberships, as text. */
juce::String userData (GalaxyLibrary& lib)
{
    // quote() turns NULL into the word NULL. Without it one empty column would make the whole
    // joined row NULL, and group_concat would drop that row unnoticed. updated_at is part of the
    // text, so a write that changes nothing but the time stamp is noticed too.
    return lib.text ("SELECT group_concat(r, ';') FROM (SELECT quote(id) || quote(rating) || quote(description) || "
                     "quote(octave_offset) || quote(play_count) || quote(last_played) || quote(last_accessed) || "
                     "quote(date_added) || quote(genre) || quote(genre_source) || quote(key) || quote(tempo) || "
                     "quote(updated_at) AS r FROM midi_files ORDER BY id)") +
           "/" + lib.text ("SELECT group_concat(file_id || collection_id, ';') FROM collection_membership");
}

/** Library rows for copies of the corpus files with the user's fields set, none with a vector. */
std::vector<int> addUserFiles (GalaxyLibrary& lib, int count)
{
    std::vector<int> ids;
    const auto corpus = TestHelpers::fixture ("pop909").findChildFiles (juce::File::findFiles, false, "*.mid");
    EXPECT_FALSE (corpus.isEmpty());
    // The loop condition also keeps the modulo below from dividing by an empty corpus. When count
    // exceeds the corpus, its files are used again under new names.
    for (int i = 0; i < count && ! corpus.isEmpty(); ++i)
    {
        const auto file = lib.scratch.get().getChildFile ("files/" + juce::String (i) + ".mid");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (corpus[i % corpus.size()].copyFileTo (file));
        auto record = LibraryTest::userRecord (file.getFullPathName(), lib.folderId);
        // The tempo tells copies of the same corpus file apart: index 0 gives 100, index 39 gives
        // 139, and index 40 starts at 100 again.
        record.tempo = 100 + i % 40;
        record.noteCount = 200;
        record.trackCount = 2;
        record.duration = 16.0;
        ids.push_back (lib.db->addFile (record));
    }
    // The membership goes to the first file, so count has to be at least 1.
    LibraryTest::RawDb raw (lib.file);
    EXPECT_TRUE (raw.exec ("INSERT INTO collection_membership (file_id, collection_id) VALUES (" + juce::String (ids.front()) + ", 'favourites')"))
        << raw.lastError;
    return ids;
}
} // namespace

// Both ways of storing a scan must give the same vector as a fresh read. The test runs each of
// them on its own library with the same corpus.
TEST (GalaxyScanVectors, EveryScanStoreWritesTheVectorTheFileGivesWhenReadAgain)
{
    enum class Store
    {
        writer,   // the batched writer thread
        processor // the folder scan's results, stored at its end
    };

    for (const auto store : {Store::writer, Store::processor})
    {
        SCOPED_TRACE (store == Store::writer ? "writer" : "processor");
        LibraryScanFixture lib;
        copyCorpusFiles (lib.folder);
        // The mark is set before the scan, so it is already in the library when the files are
        // analysed and their vectors stored.
        WatchedFolderStore (&lib.database).setSubfolderDrumMark (lib.folderId, lib.folder.getFullPathName() + "/Kit", true);

        const auto results = scanWithVectors (lib);
        ASSERT_GE (results.size(), 5);

        if (store == Store::writer)
        {
            ScanResultWriter writer (lib.database, lib.folderId, 2);
            for (const auto& info : results)
                writer.add (info);
            // finish() comes before any row is read, because the writer stores on its own thread
            // and the last batch may still be waiting.
            ASSERT_TRUE (writer.finish().wasOk());
        }
        else
        {
            // The processor stores the file rows and passes each new id to the callback, which
            // stores the vector under it. Any file that was not counted as new would show in the
            // check after it.
            const auto outcome = ScanResultProcessor::process (
                lib.database, lib.folder, results, 5000,
                [&] (int32_t id, const MidiFileInfo& info, const LibraryFingerprint& fingerprint) {
                    EXPECT_TRUE (GalaxyVectorUpkeep::storeScannedVector (lib.database, id, info, fingerprint));
                });
            ASSERT_EQ (outcome.newCount, results.size());
        }

        const auto rows = lib.database.readFilesUnderFolder (lib.folder.getFullPathName());
        ASSERT_TRUE (rows.has_value());
        // Equal numbers make sure the loop below covers every scanned file and does not pass by
        // looking at too few rows.
        ASSERT_EQ ((int) rows->size(), results.size());
        int drums = 0;
        for (const auto& row : *rows)
        {
            const auto stored = GalaxyDatabase::readVector (lib.database, row.id);
            ASSERT_TRUE (stored.has_value()) << row.filePath;
            const auto expected = vectorReadFromFile (lib.database, row);
            // The floats are compared exactly, since both sides run the same computation on the
            // same file and row values.
            EXPECT_EQ (stored->vector, expected.vector) << row.filePath;
            EXPECT_EQ (stored->snippetOffset, expected.snippetOffset) << row.filePath;
            EXPECT_EQ (stored->quality, 1) << row.filePath;
            EXPECT_EQ (stored->version, GalaxyFeatureVersion);
            // Element 30 of the vector carries the drum mark. The total is checked as a minimum
            // because files outside Kit are not required to be without it.
            drums += stored->vector[30] > 0.5f ? 1 : 0;
        }
        EXPECT_GE (drums, 3); // the drum folder's files are marked as the upkeep marks them
    }
}

TEST (GalaxyScanVectors, ABackfillFillsOnlyMissingVectorsAndWritesNoUserColumn)
{
    GalaxyLibrary lib;
    const auto ids = addUserFiles (lib, 4);
    // A constant vector can be told from a computed one at a glance, so a backfill that overwrote
    // it would be caught.
    const std::vector<float> kept (GalaxyFeatureExtractor::numFeatures, 0.25f);
    lib.storeVector (ids[0], kept, 1); // a vector of its own: left as it is
    // The snapshot is taken after the vector is stored, so it covers the backfill alone.
    const auto before = userData (lib);

    GalaxyVectorUpkeep upkeep (lib.db.get(), nullptr, lib.suspend, lib.destroyed);
    bool laidOut = false;
    // The backfill asks for a new layout when it is done. The replaced callback computes none and
    // serves as the signal that the vectors are stored.
    upkeep.computeGalaxyLayout = [&] (bool) { laidOut = true; };
    upkeep.backfillGalaxyVectors();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return laidOut; }));

    EXPECT_EQ (userData (lib), before);
    EXPECT_EQ (GalaxyDatabase::readVector (*lib.db, ids[0])->vector, kept);
    // The loop starts at 1 because the first file has the vector that had to be left alone.
    for (size_t i = 1; i < ids.size(); ++i)
    {
        const auto row = lib.db->getFileById (ids[i]);
        ASSERT_NE (row, nullptr);
        LibraryTest::expectUserFieldsKept (*row);
        const auto stored = GalaxyDatabase::readVector (*lib.db, ids[i]);
        ASSERT_TRUE (stored.has_value());
        EXPECT_EQ (stored->vector, vectorReadFromFile (*lib.db, *row).vector);
        EXPECT_EQ (stored->quality, 1);
    }
}

// One library goes through a stop, a refused insert and a retry in turn, and each step builds on
// the vectors the step before left behind.
TEST (GalaxyScanVectors, AStoppedOrRefusedBatchKeepsTheBatchesStoredBeforeIt)
{
    GalaxyLibrary lib;
    // One full batch and 20 files more, so the work splits into two batches.
    const auto total = (int) GalaxyVectorBatches::batchSize + 20;
    const auto ids = addUserFiles (lib, total);
    const auto before = userData (lib);
    // The count goes through a connection of its own, so it sees committed vectors and none from
    // an open transaction.
    auto vectors = [&] { return lib.count ("SELECT COUNT(*) FROM galaxy_vectors"); };

    // Stopped once the first batch is stored: the second is dropped, the first stays.
    int batches = 0;
    // The last callback runs after a batch and raises the number that the stop check reads, so the
    // stop takes effect between the first batch and the second.
    auto counts = GalaxyVectorBatches::run (
        *lib.db, ids, GalaxyVectorBatches::Rule::backfill, 3, [&] { return batches > 0; },
        [&] (const GalaxyVectorBatches::Counts&) { ++batches; });
    EXPECT_EQ (counts.stored, (int) GalaxyVectorBatches::batchSize);
    EXPECT_EQ (vectors(), (int) GalaxyVectorBatches::batchSize);

    // The rest again, with the library refusing one file's vector: only that batch is lost.
    LibraryTest::RawDb raw (lib.file);
    // The trigger refuses the last id alone. The whole batch of 20 is nevertheless expected to
    // fail, because a batch is stored together and the 19 accepted vectors are rolled back with
    // it.
    ASSERT_TRUE (raw.exec ("CREATE TRIGGER refuse BEFORE INSERT ON galaxy_vectors WHEN NEW.file_id = " + juce::String (ids.back()) +
                           " BEGIN SELECT RAISE(ABORT, 'refused'); END"))
        << raw.lastError;
    // These are the 20 ids after the first batch, so none of them has a vector yet.
    const std::vector<int> rest (ids.begin() + (long) GalaxyVectorBatches::batchSize, ids.end());
    counts = GalaxyVectorBatches::run (*lib.db, rest, GalaxyVectorBatches::Rule::backfill, 3, nullptr);
    EXPECT_EQ (counts.failed, 20);
    EXPECT_EQ (vectors(), (int) GalaxyVectorBatches::batchSize);

    ASSERT_TRUE (raw.exec ("DROP TRIGGER refuse")) << raw.lastError;
    // The same ids succeed once the trigger is gone, so a failed batch leaves nothing behind that
    // would keep its files from being tried again.
    counts = GalaxyVectorBatches::run (*lib.db, rest, GalaxyVectorBatches::Rule::backfill, 3, nullptr);
    EXPECT_EQ (counts.stored, 20);
    EXPECT_EQ (vectors(), total);
    EXPECT_EQ (userData (lib), before);
}

TEST (GalaxyScanVectors, ABackfillGivesEachFileItsOwnVectorInAnyOrderAndSkipsFilesGoneFromTheLibrary)
{
    GalaxyLibrary lib;
    const auto ids = addUserFiles (lib, 6); // each with its own tempo, so each vector differs
    ASSERT_TRUE (lib.db->removeFile (ids[2]));

    // Newest first, with an id the library never held: a batch is read in the library's
    // order, and each result must still reach its own file.
    std::vector<int> order (ids.rbegin(), ids.rend());
    // The list now has seven ids: five files with rows, the removed one and one that was never
    // there.
    order.push_back (ids.back() + 1000);

    const auto counts = GalaxyVectorBatches::run (*lib.db, order, GalaxyVectorBatches::Rule::backfill, 2, nullptr);
    EXPECT_EQ (counts.stored, 5);
    // The removed file and the unknown id count as skipped, not as failed, so files that disappear
    // during a backfill do not look like errors.
    EXPECT_EQ (counts.skipped, 2);
    EXPECT_EQ (counts.failed, 0);

    for (const auto id : ids)
    {
        const auto stored = GalaxyDatabase::readVector (*lib.db, id);
        // A vector under the removed id would mean that a result had been stored for a file
        // without a row.
        if (id == ids[2])
        {
            EXPECT_FALSE (stored.has_value());
            continue;
        }
        const auto row = lib.db->getFileById (id);
        ASSERT_NE (row, nullptr);
        ASSERT_TRUE (stored.has_value()) << row->filePath;
        EXPECT_EQ (stored->vector, vectorReadFromFile (*lib.db, *row).vector) << row->filePath;
    }
}

// Reading the inputs must not leave a changed mmap_size on a pooled connection, since later
// queries would inherit it.
TEST (GalaxyScanVectors, ReadingVectorInputsLeavesEveryReaderMappingTheLibraryAsBefore)
{
    GalaxyLibrary lib;
    const auto ids = addUserFiles (lib, 3);
    auto& pool = lib.db->getConnectionPool();

    auto mappedSizes = [&] {
        // Every reader at once, so that each is asked.
        std::vector<SqliteConnectionPool::ConnectionHandle> readers;
        // The handles are kept in the list so that the pool cannot lend the same reader twice. The
        // loop ends when no reader is free, and all of them go back when the lambda returns.
        for (auto reader = pool.getReadConnection (0); reader; reader = pool.getReadConnection (0))
            readers.push_back (std::move (reader));

        std::vector<juce::int64> sizes;
        for (auto& reader : readers)
        {
            sqlite3_stmt* stmt = nullptr;
            EXPECT_EQ (sqlite3_prepare_v2 (reader, "PRAGMA mmap_size", -1, &stmt, nullptr), SQLITE_OK);
            sizes.push_back (sqlite3_step (stmt) == SQLITE_ROW ? sqlite3_column_int64 (stmt, 0) : -1);
            sqlite3_finalize (stmt);
        }
        return sizes;
    };

    const auto before = mappedSizes();
    ASSERT_FALSE (before.empty());

    // One round more than there are readers, so that a pool that hands them out in turn uses each
    // of them at least once. With four readers that makes five calls.
    for (int round = 0; round < (int) before.size() + 1; ++round)
        EXPECT_EQ (GalaxyDatabase::readVectorInputs (*lib.db, ids).size(), ids.size());
    EXPECT_EQ (mappedSizes(), before);
}
