#include "library/scanning/FileScannerService.h"
#include "library/scanning/IncrementalScanner.h"
#include "library/drives/FileStampMarks.h"
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

namespace
{
juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (auto& f : files)
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

juce::StringArray sorted (juce::StringArray a)
{
    a.sort (false);
    return a;
}
} // namespace

TEST (IncrementalScanner, FindsNewModifiedAndDeletedFiles)
{
    LibraryScanFixture lib;
    lib.addMidi ("new.mid");
    lib.addMidi ("Sub/song.smf"); // analysis accepts .smf, so the walk must find it
    lib.storeRow (lib.addMidi ("same.mid").getFullPathName(), -2000);
    lib.storeRow (lib.addMidi ("earlier.mid").getFullPathName(), +50000);
    lib.storeRow (lib.addMidi ("newer.mid").getFullPathName(), -2001);
    lib.storeRow (lib.addMidi ("unclassified.mid").getFullPathName(), 0, "");
    {
        // Analysed before the time signature was stored.
        auto row = lib.database.getFileById (lib.storeRow (lib.addMidi ("unmetred.mid").getFullPathName()));
        ASSERT_NE (row, nullptr);
        row->timeSignature = {};
        ASSERT_TRUE (lib.database.updateFile (*row));
    }
    lib.storeRow (lib.addMidi ("Sub/UPPER.MID").getFullPathName());
    const auto zeroTime = lib.addMidi ("zero.mid");
    {
        MidiFileRecord r;
        r.filePath = zeroTime.getFullPathName();
        r.fileName = "zero.mid";
        r.midiClassification = "melody";
        r.watchedFolderId = lib.folderId;
        ASSERT_GT (lib.database.addFile (r), 0);
    }
    lib.storeRow (lib.folder.getChildFile ("gone.mid").getFullPathName());
    lib.storeRow (lib.folder.getFullPathName() + "2/sibling.mid");

    IncrementalScanner scanner (&lib.database);
    const auto result = scanner.analyzeFolderChanges (lib.folder, nullptr);

    EXPECT_EQ (namesOf (result.newFiles), sorted ({"new.mid", "song.smf"}));
    // A time other than the row's, earlier or later, is a change; a row that predates
    // the time signature or keeps no time is read again, but is none.
    EXPECT_EQ (namesOf (result.modifiedFiles), sorted ({"earlier.mid", "newer.mid"}));
    EXPECT_EQ (namesOf (result.outdatedFiles), sorted ({"unmetred.mid", "zero.mid"}));
    EXPECT_EQ (result.deletedPaths, juce::StringArray{lib.folder.getChildFile ("gone.mid").getFullPathName()});
    EXPECT_EQ (result.filesOnDisk, 9);
    EXPECT_EQ (result.changeCount, 5);
}

// A row without an analysis that holds the file's size and time records a file a scan
// could not analyse: it is not taken for changed until the file changes.
TEST (IncrementalScanner, AFileNoAnalysisCouldReadIsModifiedOnlyOnceItChanges)
{
    struct Case
    {
        const char* name;
        const char* key;
        const char* classification;
        const char* timeSignature;
        juce::int64 sizeDelta; // stored size minus the file's; -1000000 stores 0
        juce::int64 timeOffsetMs;
        bool modified;
        bool readAgain; // unchanged, but its row lacks what an analysis writes
    };

    const Case cases[] = {
        {"unreadable.mid", "", "", "", 0, 0, false, false},
        {"unreadable-late.mid", "", "", "", 0, -2000, false, false},
        {"touched.mid", "", "", "", 0, -2001, true, false},
        {"resized.mid", "", "", "", 1, 0, true, false},
        {"resized-analysed.mid", "C", "melody", "4/4", -1, 0, true, false},
        {"sizeless.mid", "", "", "", -1000000, 0, false, true},
        {"unmetred.mid", "C", "", "", 0, 0, false, true},
        {"typeless.mid", "C", "", "4/4", 0, 0, false, false},
        {"analysed.mid", "C", "melody", "4/4", 0, 0, false, false},
    };

    LibraryScanFixture lib;
    for (const auto& c : cases)
    {
        const auto file = lib.addMidi (c.name);
        MidiFileRecord r;
        r.filePath = file.getFullPathName();
        r.fileName = c.name;
        r.key = c.key;
        r.midiClassification = c.classification;
        r.timeSignature = c.timeSignature;
        r.fileSize = c.sizeDelta == -1000000 ? 0 : file.getSize() + c.sizeDelta;
        r.lastModified = file.getLastModificationTime().toMilliseconds() + c.timeOffsetMs;
        r.watchedFolderId = lib.folderId;
        ASSERT_GT (lib.database.addFile (r), 0) << c.name;
    }

    const auto result = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    for (const auto& c : cases)
    {
        EXPECT_EQ (result.modifiedFiles.contains (lib.folder.getChildFile (c.name)), c.modified) << c.name;
        EXPECT_EQ (result.outdatedFiles.contains (lib.folder.getChildFile (c.name)), c.readAgain) << c.name;
    }
    EXPECT_TRUE (result.newFiles.isEmpty());
}

// A file the scanner rejected is neither new nor changed while the disk shows the size
// and time it was rejected with; any difference in either makes it count again.
TEST (IncrementalScanner, AFileRejectedAsItIsNowIsNeitherNewNorModified)
{
    struct Case
    {
        const char* name;
        bool rejected;
        juce::int64 sizeDelta;   // kept size minus the file's
        juce::int64 timeDeltaMs; // kept time minus the file's
        bool hasRow;             // a row stamped 0, which alone would make it read again
        bool changed;
    };

    const Case cases[] = {
        {"rejected.mid", true, 0, 0, false, false},
        {"never-rejected.mid", false, 0, 0, false, true},
        {"resized.mid", true, 1, 0, false, true},
        {"touched.mid", true, 0, -1000, false, true},
        {"touched-later.mid", true, 0, 1000, false, true},
        {"rejected-row.mid", true, 0, 0, true, false},
        {"resized-row.mid", true, -1, 0, true, true},
    };

    LibraryScanFixture lib;
    auto rejected = std::make_shared<FileStampMarks>();
    for (const auto& c : cases)
    {
        const auto file = lib.addMidi (c.name);
        if (c.rejected)
        {
            auto stamp = *FileStampMarks::stampOf (file.getFullPathName());
            stamp.size += c.sizeDelta;
            stamp.modifiedNs += (juce::int64) c.timeDeltaMs * 1000000;
            rejected->mark (file.getFullPathName(), stamp);
        }
        if (c.hasRow)
        {
            ASSERT_GT (lib.storeRow (file.getFullPathName()), 0);
            ASSERT_TRUE (lib.database.stampLastModified (file.getFullPathName(), 0));
        }
    }
    // A file rejected before it went is no file of the folder.
    rejected->mark (lib.folder.getChildFile ("gone.mid").getFullPathName(), {0, 0});

    const auto result = IncrementalScanner (&lib.database, rejected).analyzeFolderChanges (lib.folder, nullptr);
    for (const auto& c : cases)
    {
        const auto file = lib.folder.getChildFile (c.name);
        EXPECT_EQ (result.newFiles.contains (file), c.changed && ! c.hasRow) << c.name;
        EXPECT_EQ (result.modifiedFiles.contains (file) || result.outdatedFiles.contains (file), c.changed && c.hasRow) << c.name;
    }
    EXPECT_TRUE (result.deletedPaths.isEmpty());
}

TEST (IncrementalScanner, MissingFolderOrNoDatabaseGivesTheEmptyResult)
{
    LibraryScanFixture lib;
    lib.storeRow (lib.folder.getChildFile ("Offline/a.mid").getFullPathName());

    const auto offline =
        IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder.getChildFile ("Offline"), nullptr);
    EXPECT_EQ (offline.changeCount, 0);
    EXPECT_TRUE (offline.deletedPaths.isEmpty());

    lib.addMidi ("a.mid");
    EXPECT_EQ (IncrementalScanner (nullptr).analyzeFolderChanges (lib.folder, nullptr).changeCount, 0);
}

TEST (IncrementalScanner, UnlistableSubfoldersReportNothingDeleted)
{
    LibraryScanFixture lib;
    lib.storeRow (lib.addMidi ("kept.mid").getFullPathName());

    // A link that cannot be resolved now stands for a dropped share.
    const auto share = lib.folder.getChildFile ("Share");
    ASSERT_EQ (symlink (share.getFullPathName().toRawUTF8(), share.getFullPathName().toRawUTF8()), 0);
    lib.storeRow (share.getChildFile ("remote.mid").getFullPathName());

    juce::File locked;
    if (geteuid() != 0)
    {
        locked = lib.folder.getChildFile ("Locked");
        lib.storeRow (lib.addMidi ("Locked/private.mid").getFullPathName());
        chmod (locked.getFullPathName().toRawUTF8(), 0);
    }

    const auto result = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    EXPECT_TRUE (result.deletedPaths.isEmpty()) << result.deletedPaths.joinIntoString (", ");
    EXPECT_EQ (result.changeCount, 0);

    if (locked.exists())
        chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

TEST (IncrementalScanner, ProgressEveryHundredFiles)
{
    LibraryScanFixture lib;
    for (int i = 0; i < 250; ++i)
        lib.addMidi ("f" + juce::String (i) + ".mid");

    juce::Array<int> counts;
    IncrementalScanner (&lib.database)
        .analyzeFolderChanges (lib.folder,
                               [&] (const juce::String& relative, int count) {
                                   EXPECT_FALSE (juce::File::isAbsolutePath (relative));
                                   counts.add (count);
                               });

    EXPECT_EQ (counts, (juce::Array<int>{100, 200}));
}

//==============================================================================
TEST (FileScannerIncremental, UnchangedFolderCompletesBeforeReturning)
{
    LibraryScanFixture lib;
    lib.storeRow (lib.addMidi ("same.mid").getFullPathName());
    lib.storeRow (lib.folder.getChildFile ("gone.mid").getFullPathName());

    FileScannerService scanner;
    scanner.setDatabase (&lib.database);

    // Only a deletion: the row goes, the completion comes at once with zeros.
    int completions = 0;
    scanner.scanDirectoryIncremental (lib.folder, nullptr,
                                      [&] (int p, int f) {
                                          ++completions;
                                          EXPECT_EQ (p + f, 0);
                                      });
    EXPECT_EQ (completions, 1);
    EXPECT_EQ (lib.database.getFileByPath (lib.folder.getChildFile ("gone.mid").getFullPathName()), nullptr);

    scanner.scanDirectoryIncremental (lib.folder, nullptr, [&] (int, int) { ++completions; });
    EXPECT_EQ (completions, 2);
    EXPECT_FALSE (scanner.isScanning.load());
}

TEST (FileScannerIncremental, ChangedFilesAreAnalysedAndStamped)
{
    LibraryScanFixture lib;
    const auto changed = lib.addMidi ("changed.mid");
    lib.storeRow (changed.getFullPathName(), -10000);
    lib.addMidi ("new.mid");

    FileScannerService scanner;
    scanner.setDatabase (&lib.database);

    juce::StringArray analysed;
    int completions = 0, processed = -1;
    scanner.scanDirectoryIncremental (
        lib.folder, [&] (const MidiFileInfo& info, int, int) { analysed.add (info.fileName); },
        [&] (int p, int) {
            ++completions;
            processed = p;
        });

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completions > 0; }));
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (completions, 1);
    EXPECT_EQ (processed, 2);
    EXPECT_EQ (sorted (analysed), sorted ({"changed.mid", "new.mid"}));

    // The stored row now carries the file's time, so the next check finds it unchanged.
    const auto row = lib.database.getFileByPath (changed.getFullPathName());
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->lastModified, changed.getLastModificationTime().toMilliseconds());
}

TEST (FileScannerIncremental, CompletionArrivesOnceAfterACancel)
{
    LibraryScanFixture lib;
    // Three: a scan has at least three workers, so every read hangs at once.
    for (int i = 0; i < 3; ++i)
        lib.addMidi ("hang" + juce::String (i) + ".mid");

    auto release = std::make_shared<juce::WaitableEvent> (true);
    auto entered = std::make_shared<std::atomic<int>> (0);
    FileScannerService scanner;
    scanner.setDatabase (&lib.database);
    scanner.setMidiReader (
        [release, entered] (const juce::File&, juce::MidiFile&) {
            ++*entered;
            release->wait (-1);
            return false;
        });

    int completions = 0;
    scanner.scanDirectoryIncremental (lib.folder, nullptr, [&] (int, int) { ++completions; });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return entered->load() >= 3; }));

    scanner.cancelScan();
    TestHelpers::pumpUntil ([&] { return completions > 0; });
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (completions, 1);
    release->signal();
}

//==============================================================================
TEST (FileScannerBackground, OneCheckAtATimeAndCancelledChecksDeliverNothing)
{
    LibraryScanFixture lib;
    lib.addMidi ("new.mid");
    lib.storeRow (lib.folder.getChildFile ("gone.mid").getFullPathName());

    FileScannerService scanner;
    scanner.setDatabase (&lib.database);

    int deliveries = 0;
    juce::Array<juce::File> newFiles;
    juce::StringArray deleted;
    auto callback = [&] (const juce::Array<juce::File>& n, const juce::Array<juce::File>&, const juce::StringArray& d, const FoundMoves&) {
        ++deliveries;
        newFiles = n;
        deleted = d;
    };

    scanner.scheduleBackgroundFolderScan (lib.folder, callback);
    scanner.scheduleBackgroundFolderScan (lib.folder, callback); // ignored while the first is active
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return deliveries > 0; }));
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (deliveries, 1);
    EXPECT_EQ (newFiles.size(), 1);
    EXPECT_EQ (deleted.size(), 1);

    scanner.scheduleBackgroundFolderScan (lib.folder, callback); // still active until marked complete
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (deliveries, 1);

    // A check cancelled while it walks delivers nothing; a large tree keeps it walking.
    for (int i = 0; i < 3000; ++i)
        lib.folder.getChildFile ("many/f" + juce::String (i) + ".mid").create();

    scanner.markBackgroundScanComplete();
    scanner.scheduleBackgroundFolderScan (lib.folder, callback);
    scanner.cancelBackgroundScan();
    TestHelpers::pumpUntil ([] { return false; }, 500);
    EXPECT_EQ (deliveries, 1);

    // Cancelled once its walk is over and its result posted, but before the result is
    // handled: the message thread was busy, as on a loaded machine. Nothing arrives.
    LibraryTest::LogCapture log;
    scanner.scheduleBackgroundFolderScan (lib.folder, callback);
    for (int waited = 0; waited < 60000 && log.count ("Background scan job: Analysis complete, file parsing scheduled") == 0; waited += 20)
        std::this_thread::sleep_for (std::chrono::milliseconds (20)); // no message is handled meanwhile
    ASSERT_EQ (log.count ("Background scan job: Analysis complete, file parsing scheduled"), 1);
    scanner.cancelBackgroundScan();
    TestHelpers::pumpUntil ([] { return false; }, 500);
    EXPECT_EQ (deliveries, 1);

    // A check scheduled after a cancelled one delivers its own result once.
    scanner.scheduleBackgroundFolderScan (lib.folder, callback);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return deliveries > 1; }));
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (deliveries, 2);
    EXPECT_EQ (newFiles.size(), 3001);
}

TEST (IncrementalScanner, FileReachedThroughAnAlreadyWalkedLinkIsNotDeleted)
{
    // The same real folder under two names: the walk visits it once, under either
    // name, so the rows stored under the other name must not be reported deleted.
    LibraryScanFixture lib;
    const auto real = lib.addMidi ("Real/song.mid");
    const auto alias = lib.folder.getChildFile ("Alias");
    ASSERT_EQ (symlink (real.getParentDirectory().getFullPathName().toRawUTF8(), alias.getFullPathName().toRawUTF8()), 0);
    lib.storeRow (real.getFullPathName());
    lib.storeRow (alias.getChildFile ("song.mid").getFullPathName());

    const auto result = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    EXPECT_TRUE (result.deletedPaths.isEmpty()) << result.deletedPaths.joinIntoString (", ");

    // Nor does the incremental scan remove either row.
    FileScannerService scanner;
    scanner.setDatabase (&lib.database);
    int completions = 0;
    scanner.scanDirectoryIncremental (lib.folder, nullptr, [&] (int, int) { ++completions; });
    TestHelpers::pumpUntil ([&] { return completions > 0; });
    EXPECT_NE (lib.database.getFileByPath (real.getFullPathName()), nullptr);
    EXPECT_NE (lib.database.getFileByPath (alias.getChildFile ("song.mid").getFullPathName()), nullptr);
}

TEST (IncrementalScanner, EmptiedMountPointReportsNothingDeleted)
{
    // On Linux an unmounted volume leaves its mount point behind as an empty folder.
    LibraryScanFixture lib;
    const auto mountPoint = lib.folder.getChildFile ("Share");
    mountPoint.createDirectory();
    lib.storeRow (mountPoint.getChildFile ("a.mid").getFullPathName());
    lib.storeRow (mountPoint.getChildFile ("Sub/b.mid").getFullPathName());

    const auto result = IncrementalScanner (&lib.database).analyzeFolderChanges (mountPoint, nullptr);
    EXPECT_TRUE (result.deletedPaths.isEmpty()) << result.deletedPaths.joinIntoString (", ");
    EXPECT_EQ (result.changeCount, 0);

    FileScannerService scanner;
    scanner.setDatabase (&lib.database);
    int completions = 0;
    scanner.scanDirectoryIncremental (mountPoint, nullptr, [&] (int, int) { ++completions; });
    EXPECT_EQ (completions, 1);
    EXPECT_NE (lib.database.getFileByPath (mountPoint.getChildFile ("a.mid").getFullPathName()), nullptr);

    // Once the folder holds anything, the rows of files that are gone are deleted as usual.
    lib.addMidi ("Share/c.mid");
    EXPECT_EQ (IncrementalScanner (&lib.database).analyzeFolderChanges (mountPoint, nullptr).deletedPaths.size(), 2);
}

TEST (IncrementalScanner, NamesStartingWithATildeStayInsideTheFolder)
{
    // "~" and "~name" are plain names on disk, not anyone's home folder.
    LibraryScanFixture lib;
    const auto base = lib.folder.getFullPathName() + "/";
    const juce::File expected[] = {juce::File (base + "~/inside.mid"), juce::File (base + "~song.mid"),
                                   juce::File (base + "~root/other.mid")};

    for (const auto& file : expected)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ScannerTestFiles::writeSimpleMidi (file);
    }

    const auto result = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    EXPECT_EQ (result.filesOnDisk, 3);

    for (const auto& file : expected)
        EXPECT_TRUE (result.newFiles.contains (file)) << file.getFullPathName();
}

TEST (IncrementalScanner, AFailedLibraryReadReportsNoChange)
{
    LibraryScanFixture lib;
    for (int i = 0; i < 40; ++i)
        lib.storeRow (lib.addMidi ("f" + juce::String (i) + ".mid").getFullPathName());
    lib.storeRow (lib.folder.getChildFile ("gone.mid").getFullPathName());

    IncrementalScanner scanner (&lib.database);

    // Broken off at once and part-way through the rows: neither may turn the unread
    // rows into new files or report anything deleted.
    for (const int steps : {0, 400})
    {
        SCOPED_TRACE (steps);
        LibraryTest::FailingReads failing (lib.database, "WHERE file_path >= ?", steps);
        const auto result = scanner.analyzeFolderChanges (lib.folder, nullptr);
        EXPECT_GE (failing.failures.load(), 1);
        EXPECT_TRUE (result.newFiles.isEmpty());
        EXPECT_TRUE (result.modifiedFiles.isEmpty());
        EXPECT_TRUE (result.deletedPaths.isEmpty());
        EXPECT_EQ (result.changeCount, 0);
    }

    const auto result = scanner.analyzeFolderChanges (lib.folder, nullptr);
    EXPECT_TRUE (result.newFiles.isEmpty());
    EXPECT_EQ (result.deletedPaths.size(), 1);
}

TEST (IncrementalScanner, AStopRequestEndsTheWalkWithTheEmptyResult)
{
    LibraryScanFixture lib;
    for (const auto* name : {"a/1.mid", "b/2.mid", "c/3.mid", "c/d/4.mid"})
        lib.addMidi (name);
    lib.storeRow (lib.folder.getChildFile ("gone.mid").getFullPathName());

    IncrementalScanner scanner (&lib.database);
    int asked = 0;
    {
        // Any library read would fail and count here.
        LibraryTest::FailingReads libraryReads (lib.database, "FROM midi_files", 0);
        const auto result = scanner.analyzeFolderChanges (lib.folder, nullptr, [&] { return ++asked > 2; });
        EXPECT_EQ (asked, 3);
        EXPECT_TRUE (result.newFiles.isEmpty());
        EXPECT_TRUE (result.deletedPaths.isEmpty());
        EXPECT_EQ (result.filesOnDisk, 0);
        EXPECT_EQ (libraryReads.failures.load(), 0);
    }

    // Asked once per folder (five here) and once before the library is read.
    asked = 0;
    const auto full = scanner.analyzeFolderChanges (lib.folder, nullptr, [&] { ++asked; return false; });
    EXPECT_EQ (asked, 6);
    EXPECT_EQ (full.newFiles.size(), 4);
    EXPECT_EQ (full.deletedPaths.size(), 1);
}

TEST (FileScannerBackground, DestroyingTheServiceDuringACheckDeliversNothing)
{
    LibraryScanFixture lib;
    for (int i = 0; i < 200; ++i)
        lib.addMidi ("f" + juce::String (i % 20) + "/" + juce::String (i) + ".mid");

    LibraryTest::LogCapture log;
    std::atomic<int> deliveries{0};
    auto scanner = std::make_unique<FileScannerService>();
    scanner->setDatabase (&lib.database);

    std::thread destroy;
    {
        // The check's library read waits behind this writer while the service goes.
        const juce::ScopedWriteLock writer (lib.database.getDatabaseLock());
        scanner->scheduleBackgroundFolderScan (lib.folder, [&] (auto&, auto&, auto&, auto&) { ++deliveries; });
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return log.count ("Background scan job: Starting analysis") > 0; }));

        // The check cannot end while the lock is held, so the service is told to stop
        // before the check can finish, wherever the check is in its walk; the writer
        // goes once the stop is under way and the service waits for its jobs.
        destroy = std::thread ([&] { scanner.reset(); });
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return log.count ("hardStopAllScans() called") > 0; }, 60000));
    }
    destroy.join();

    EXPECT_EQ (log.count ("Background scan job: Cancelled during analysis"), 1);
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (deliveries.load(), 0);
}

TEST (IncrementalScanner, AFolderGoneAfterItsWalkReportsNoFileDeleted)
{
    // Renamed away right after the walk, or renamed away with another folder of its
    // name put in its place.
    for (const bool replaced : {false, true})
    {
        SCOPED_TRACE (replaced ? "replaced" : "renamed");
        LibraryScanFixture lib;
        for (const auto* name : {"a.mid", "b.mid", "c.mid"})
            lib.storeRow (lib.addMidi (name).getFullPathName());
        lib.storeRow (lib.folder.getFullPathName() + "/gone.mid");

        // A folder without subfolders is asked about once before its walk and once after.
        int asked = 0;
        const auto moved = lib.scratch / "Moved";
        const auto result = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr, [&] {
            if (++asked == 2)
            {
                EXPECT_TRUE (lib.folder.moveFileTo (moved));
                if (replaced)
                    lib.addMidi ("other.mid");
            }
            return false;
        });

        ASSERT_EQ (asked, 2);
        EXPECT_EQ (result.filesOnDisk, 3);
        EXPECT_TRUE (result.deletedPaths.isEmpty()) << result.deletedPaths.joinIntoString (", ");
        EXPECT_EQ (result.changeCount, 0);
    }
}

// Rows gone and files found new are paired one for one, each file with the row at its own
// place inside the folder moved: byte twins of one name in two subfolders, and of other
// names in one, each find their own row, whatever order the files come in; a file of other
// bytes finds none, and a renamed file with no twin finds its row by its bytes.
TEST (IncrementalScanner, MovesArePairedByThePlaceInTheFolderBeforeTheBytes)
{
    using Known = IncrementalScanner::KnownContent;
    const auto bytes = [] (int content) { return Known{1000 + content, 7000 + content, 120, 10, 4.0, "C"}; };
    std::vector<std::pair<juce::String, Known>> gone, arrived;
    std::map<juce::String, juce::String> expected;
    for (int i = 0; i < 60; ++i)
    {
        const auto name = "fill/f" + juce::String (i).paddedLeft ('0', 3) + ".mid";
        gone.emplace_back ("/m/big/" + name, bytes (i % 7));
        expected["/m/moved/big/" + name] = "/m/big/" + name;
    }
    for (int d = 0; d < 10; ++d)
    {
        const auto name = "d0" + juce::String (d) + "/tw_" + juce::String (d % 5) + ".mid";
        gone.emplace_back ("/m/big/" + name, bytes (100 + d % 5));
        expected["/m/moved/big/" + name] = "/m/big/" + name;
    }
    gone.emplace_back ("/m/old name.mid", bytes (200));
    expected["/m/new name.mid"] = "/m/old name.mid";
    for (const auto& [to, from] : expected)
        arrived.emplace_back (to, std::find_if (gone.begin(), gone.end(), [&] (const auto& row) { return row.first == from; })->second);
    arrived.emplace_back ("/m/moved/big/other.mid", bytes (300));
    // The scanner hands its results in any order.
    std::reverse (arrived.begin(), arrived.end());
    std::rotate (arrived.begin(), arrived.begin() + 17, arrived.end());

    const auto moves = IncrementalScanner::pairMoves (gone, arrived);
    std::map<juce::String, juce::String> found;
    for (const auto& [from, to] : moves)
        found[to] = from;
    EXPECT_EQ (found, expected);
}
