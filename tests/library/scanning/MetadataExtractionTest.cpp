/*
 * Checks how library rows get their analysis: which rows are chosen, how results are stored, and
 * what happens to files that cannot be read or change again. A run is prepared for a folder, takes
 * results through fileAnalysed, possibly from several threads, and writes them in batches; finish
 * writes the remainder and marks files that brought no result. Those marks outlive the run and are
 * passed to the next prepare, which leaves the marked files out until they change on disk.
 * Outdated paths and the folder queue are kept apart from the run and tested here without one
 * where possible.
 */
#include "library/scanning/MetadataExtraction.h"
#include "library/scanning/FileScannerService.h"
#include "library/scanning/IncrementalFolderCheck.h"
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

TEST (MetadataExtraction, RowsLackingMetadataAreChosen)
{
    // Starts from a record that lacks nothing, so each change below removes exactly one thing and
    // a failure points to that field.
    auto full = LibraryTest::makeRecord ("/m/a.mid", 1);
    full.instrumentsData = "Piano";
    full.lastModified = 5;
    EXPECT_FALSE (MetadataExtractionRun::needsExtraction (full));

    auto lowerUnknown = full;
    // The comparison is exact: only "Unknown" with a capital, or an empty key, counts as missing.
    lowerUnknown.key = "unknown";
    EXPECT_FALSE (MetadataExtractionRun::needsExtraction (lowerUnknown));

    const std::function<void (MidiFileRecord&)> lacks[] = {
        [] (MidiFileRecord& r) { r.key = ""; }, [] (MidiFileRecord& r) { r.key = "Unknown"; },
        [] (MidiFileRecord& r) { r.instrumentsData = ""; }, [] (MidiFileRecord& r) { r.duration = 0; },
        [] (MidiFileRecord& r) { r.fileSize = 0; }, [] (MidiFileRecord& r) { r.lastModified = 0; }};
    for (auto& change : lacks)
    {
        // A fresh copy each time, otherwise the gaps would add up and the later cases would prove
        // nothing.
        auto r = full;
        change (r);
        EXPECT_TRUE (MetadataExtractionRun::needsExtraction (r));
    }
}

TEST (MetadataExtraction, WritesAnalysisInBatchesKeepsUserFieldsAndMarksUnreadableFiles)
{
    LibraryScanFixture lib;
    const auto drums = lib.folder.getFullPathName() + "/Drums";
    std::vector<MidiFileRecord> rows;
    for (int i = 0; i < 250; ++i)
        rows.push_back (LibraryTest::userRecord (drums + "/f" + juce::String (i) + ".mid", lib.folderId));
    // "DrumsOld" begins with "Drums", so choosing rows by the bare start of the path would take
    // this one too. The folder has to match up to a separator.
    rows.push_back (LibraryTest::userRecord (drums + "Old/other.mid", lib.folderId));
    ASSERT_EQ (lib.database.addFilesBatch (rows).size(), rows.size());

    FileStampMarks marks;
    auto run = MetadataExtractionRun::prepare (lib.database, juce::File (drums), marks);
    ASSERT_NE (run, nullptr);
    ASSERT_EQ (run->getFiles().size(), 250); // not the sibling "DrumsOld"

    int vectors = 0;
    // Counted apart from getFingerprintCount, so the test sees that the hook ran once for each
    // stored fingerprint.
    run->fingerprintStored = [&] (int32_t, const MidiFileInfo&, const LibraryFingerprint&) { ++vectors; };
    for (int i = 1; i < 250; ++i) // f0 cannot be read
    {
        MidiFileInfo info;
        info.filePath = drums + "/f" + juce::String (i) + ".mid";
        info.key = "E minor";
        info.duration = 4;
        info.fileSize = 10;
        info.lastModified = 20;
        info.instruments = "Drums";
        info.rhythmOnsets = {0.0f};
        info.rating = 1; // an analysis never brings user fields
        run->fileAnalysed (info);
    }
    // Full batches are written while the analysis goes on, before finish().
    for (int waited = 0; run->getBatchesWritten() < 2 && waited < 10000; waited += 10)
        juce::Thread::sleep (10);
    // The count is polled for up to 10 seconds because a batch may be written some time after the
    // fileAnalysed call that filled it. 249 results make two full batches, and the third is the
    // remainder that finish writes.
    EXPECT_EQ (run->getBatchesWritten(), 2);
    run->finish (marks);
    EXPECT_EQ (run->getBatchesWritten(), 3);
    EXPECT_EQ (run->getFingerprintCount(), 249);
    EXPECT_EQ (vectors, 249);
    // A file that brought no analysis is not a failed write, so it does not appear here. It is
    // recorded as the single mark instead, for f0.
    EXPECT_TRUE (run->getFailedPaths().isEmpty());
    EXPECT_EQ (marks.size(), 1);

    auto row = lib.database.getFileByPath (drums + "/f7.mid");
    EXPECT_EQ (row->key, "E minor");
    // The results carried a rating of 1 on purpose. The row must still have the values userRecord
    // gave it.
    LibraryTest::expectUserFieldsKept (*row);

    // the unreadable file is not offered again, until it changes on disk
    auto again = MetadataExtractionRun::prepare (lib.database, juce::File (drums), marks);
    // f0 still lacks its metadata, so only its mark keeps it out. The run is returned even though
    // it has no files.
    EXPECT_EQ (again->getFiles().size(), 0);
    juce::File (drums).createDirectory();
    // f0 was not on disk until now, so writing it changes what the mark recorded. The other 249
    // rows are complete, which leaves one file to offer.
    ScannerTestFiles::writeSimpleMidi (juce::File (drums + "/f0.mid"));
    again = MetadataExtractionRun::prepare (lib.database, juce::File (drums), marks);
    EXPECT_EQ (again->getFiles().size(), 1);
}

TEST (MetadataExtraction, FilesAFolderCheckSawChangeAreAnalysedAgainKeepingTheirUserFields)
{
    LibraryScanFixture lib;
    FileScannerService scanner;
    const auto songs = juce::File (lib.folder.getFullPathName() + "/Songs");
    songs.createDirectory();
    // A piano playing the scale up, one note a beat.
    const auto writeSong = [] (const juce::File& file, int notes) {
        // Notes start 480 ticks apart and last 240. The pitch is 60 + i % 12, so note 12 starts
        // again at 60 and 24 notes climb the same octave twice.
        ScannerTestFiles::writeMidi (file, [notes] (juce::MidiMessageSequence& s) {
            s.addEvent (juce::MidiMessage::programChange (1, 0), 0.0);
            for (int i = 0; i < notes; ++i)
            {
                s.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100), 480.0 * i);
                s.addEvent (juce::MidiMessage::noteOff (1, 60 + i % 12), 480.0 * i + 240);
            }
            s.updateMatchedPairs();
        });
    };
    const auto storeAnalysed = [&] (const juce::String& name) {
        const auto file = songs.getChildFile (name);
        writeSong (file, 8);
        MidiFileInfo info;
        EXPECT_TRUE (scanner.analyzeFile (file, info));
        // The analysis is laid over a record that already has user fields, so the row looks like
        // one the user has worked with since its first scan.
        lib.database.addFile (
            ScanResultProcessor::mergeAnalysis (LibraryTest::userRecord (file.getFullPathName(), lib.folderId), info));
        return file;
    };
    const auto edited = storeAnalysed ("Edited.mid");
    const auto broken = storeAnalysed ("Broken.mid");
    storeAnalysed ("Same.mid");
    const auto before = *lib.database.getFileByPath (edited.getFullPathName());
    // The row lacks nothing, so needsExtraction would not choose it again. It can come into the
    // run below only through the outdated paths.
    ASSERT_FALSE (MetadataExtractionRun::needsExtraction (before));

    // Saved again elsewhere: a longer song, and a file that no longer reads.
    writeSong (edited, 24);
    ScannerTestFiles::RawSmf().header (3, 1).noteTrack().writeTo (broken);

    // The check compares the rows with the disk and reports the paths that differ. Same.mid was
    // not touched and must not be among the two.
    const auto counts = IncrementalFolderCheck::run (lib.database, songs, 5000);
    EXPECT_EQ (counts.modified, 2);

    OutdatedAnalyses outdated;
    outdated.add (counts.changedPaths);
    // A copy of the outdated entries as they stand before the run. The same copy goes to prepare
    // and later to forget, which can then tell an entry the run dealt with from one reported in
    // the meantime.
    const auto taken = outdated.current();
    FileStampMarks marks;
    // Shared because the scan callback below holds its own copy, which keeps the run alive for as
    // long as the scanner keeps the callback.
    std::shared_ptr<MetadataExtractionRun> run (
        MetadataExtractionRun::prepare (lib.database, songs, marks, OutdatedAnalyses::pathsOf (taken)));
    ASSERT_NE (run, nullptr);
    EXPECT_EQ (run->getFiles().size(), 2); // not the unchanged file

    bool done = false;
    scanner.scanFilesAsync (
        run->getFiles(), [run] (const MidiFileInfo& info, int, int) { run->fileAnalysed (info); },
        [&] (int, int) { done = true; });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return done; }, 20000));
    // finish must wait for the scan to report its end, since results still arriving would miss the
    // last batch. The entries are forgotten after that, when the rows are written.
    run->finish (marks);
    outdated.forget (run->getFiles(), taken);
    EXPECT_TRUE (outdated.isEmpty());

    const auto after = *lib.database.getFileByPath (edited.getFullPathName());
    EXPECT_EQ (after.noteCount, 24);
    EXPECT_GT (after.duration, before.duration);
    EXPECT_EQ (after.fileSize, edited.getSize());
    LibraryTest::expectUserFieldsKept (after);

    // A file that no longer reads keeps the analysis it had and is not offered again.
    const auto kept = *lib.database.getFileByPath (broken.getFullPathName());
    // The values of Edited.mid serve for comparison here because both files were first written as
    // the same song of 8 notes.
    EXPECT_EQ (kept.noteCount, before.noteCount);
    EXPECT_EQ (kept.key, before.key);
    EXPECT_EQ (kept.instrumentsData, before.instrumentsData);
    LibraryTest::expectUserFieldsKept (kept);
    EXPECT_TRUE (marks.isUnchanged (broken.getFullPathName()));
}

TEST (MetadataExtraction, AFileReportedOutdatedAgainDuringARunWaitsForTheNextRun)
{
    OutdatedAnalyses outdated;
    outdated.add ({"/m/a.mid", "/m/b.mid", "/n/c.mid"});
    const auto taken = outdated.current();
    outdated.add ({"/m/b.mid"}); // saved again while the run read it
    // Three entries, three cases: a was in the run and unchanged since the copy, so it goes; b was
    // in the run but reported again, so it stays; c was not in the run's files, so it stays too.
    outdated.forget ({juce::File ("/m/a.mid"), juce::File ("/m/b.mid")}, taken);
    EXPECT_EQ (OutdatedAnalyses::pathsOf (outdated.current()), (std::set<juce::String>{"/m/b.mid", "/n/c.mid"}));
}

TEST (MetadataExtraction, WorkersAnalysingTogetherStoreEveryRowFingerprintAndVector)
{
    LibraryScanFixture lib;
    const auto below = lib.folder.getFullPathName() + "/Set";
    std::vector<MidiFileRecord> rows;
    for (int i = 0; i < 430; ++i)
        rows.push_back (LibraryTest::userRecord (below + "/f" + juce::String (i) + ".mid", lib.folderId));
    ASSERT_EQ (lib.database.addFilesBatch (rows).size(), rows.size());

    FileStampMarks marks;
    auto run = MetadataExtractionRun::prepare (lib.database, juce::File (below), marks);
    ASSERT_NE (run, nullptr);
    // Atomic because the four workers call fileAnalysed at the same time and the hook may run on
    // any thread.
    std::atomic<int> hookCalls{0};
    run->fingerprintStored = [&] (int32_t, const MidiFileInfo&, const LibraryFingerprint&) { ++hookCalls; };

    // Odd files bring the vector their analysis computed; even ones leave it to the hook.
    const auto analysisOf = [&] (int i) {
        MidiFileInfo info;
        info.filePath = below + "/f" + juce::String (i) + ".mid";
        info.key = "A minor";
        info.duration = 8;
        info.fileSize = 12;
        info.lastModified = 30;
        info.instruments = "Piano";
        info.melodyIntervals = {2, -1};
        // The second value of the vector is the file's number, so a vector stored under the wrong
        // row can be recognised at the end.
        if (i % 2 == 1)
        {
            info.galaxyVector = {0.25f, (float) i};
            info.galaxyVectorVersion = 3;
        }
        return info;
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back ([&, w] {
            // Worker w takes w, w + 4, w + 8 and so on, so each of the 430 files is handed in once
            // and neighbouring files come from different threads.
            for (int i = w; i < 430; i += 4)
                run->fileAnalysed (analysisOf (i));
        });
    // All workers must be done before finish, which closes the run and would otherwise count late
    // files as unreadable.
    for (auto& worker : workers)
        worker.join();
    run->finish (marks);

    EXPECT_EQ (run->getFingerprintCount(), 430);
    // Half of 430: the hook runs only for the even files. It stores nothing here, so the database
    // ends up with the 215 vectors of the odd files.
    EXPECT_EQ (hookCalls.load(), 215);
    EXPECT_EQ (marks.size(), 0);
    std::map<int, std::vector<float>> vectors;
    for (auto& [id, values] : lib.database.getAllGalaxyVectors (0))
        vectors[id] = values;
    EXPECT_EQ (vectors.size(), 215u);
    for (int i = 0; i < 430; ++i)
    {
        const auto row = lib.database.getFileByPath (below + "/f" + juce::String (i) + ".mid");
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->key, "A minor");
        LibraryTest::expectUserFieldsKept (*row);
        EXPECT_NE (lib.database.getFingerprint (row->id), nullptr) << i;
        if (i % 2 == 1)
        {
            EXPECT_EQ (vectors[row->id], (std::vector<float>{0.25f, (float) i})) << i;
        }
    }
}

TEST (MetadataExtraction, QueueTakesEachFolderOnceAndOnlyAnAnalysingRunStalls)
{
    TestHelpers::ScratchFolder scratch;
    // Real folders are needed, since recovering a stalled run checks whether its folder still
    // exists.
    const auto a = scratch / "A", b = scratch / "B";
    a.createDirectory();
    b.createDirectory();

    MetadataExtractionQueue queue;
    EXPECT_EQ (queue.request (a), MetadataExtractionQueue::Request::startNow);
    // request only says that the run may start; begin records it as running, with 100.0 as the
    // time of its last activity.
    queue.begin (a.getFullPathName(), 100.0);
    EXPECT_EQ (queue.request (b), MetadataExtractionQueue::Request::queued);
    EXPECT_EQ (queue.request (b), MetadataExtractionQueue::Request::alreadyQueued);
    // Nothing is handed out while a run is going, even with B waiting.
    EXPECT_FALSE (queue.takeNext().has_value());

    // A run counts as stalled after 5 seconds without activity: 104.9 - 100.0 is still below that,
    // 105.0 - 100.0 reaches it.
    EXPECT_FALSE (queue.isStalled (104.9, false));
    EXPECT_FALSE (queue.isStalled (200.0, true)); // the scanner still works on it
    EXPECT_TRUE (queue.isStalled (105.0, false));

    // writing its second pass or reloading the list is no stall
    for (auto phase : {MetadataExtractionQueue::Phase::secondPass, MetadataExtractionQueue::Phase::reloading})
    {
        queue.setPhase (phase);
        EXPECT_FALSE (queue.isStalled (1000.0, false));
    }

    queue.setPhase (MetadataExtractionQueue::Phase::analysing);
    // Recovery ends the stalled run and puts its folder ahead of those already waiting, so A comes
    // before B although B was queued first.
    EXPECT_TRUE (queue.recoverStalled());
    EXPECT_EQ (queue.takeNext()->getFullPathName(), a.getFullPathName()); // back to the front
    EXPECT_EQ (queue.takeNext()->getFullPathName(), b.getFullPathName());

    // a cancelled run, or one whose folder is gone, is not started again
    queue.begin (a.getFullPathName(), 1.0);
    // Cancelling leaves the run in place but bars its return, so the recovery after it ends the
    // run without queueing the folder.
    queue.cancelRunning();
    EXPECT_FALSE (queue.recoverStalled());
    queue.begin (b.getFullPathName(), 1.0);
    b.deleteRecursively();
    EXPECT_FALSE (queue.recoverStalled());
    // Neither folder was put back, and the queue is free to start another run.
    EXPECT_EQ (queue.waiting(), 0);
    EXPECT_FALSE (queue.isRunning());
}
