#include "library/scanning/ContentHashBackfill.h"
#include "library/drives/AwayPlaces.h"
#include "library/drives/OfflineFolderLook.h"
#include "library/scanning/FileScannerService.h"
#include "library/lists/GlobalFileList.h"
#include "library/scanning/IncrementalFolderCheck.h"
#include "library/scanning/IncrementalScanner.h"
#include "library/maintenance/MaintenanceCommands.h"
#include "library/drives/MissingFilesCleaner.h"
#include "library/scanning/ScanAndWaitTask.h"
#include "library/scanning/ScanResultProcessor.h"
#include "library/drives/VanishedFiles.h"
#include "library/folders/WatchedFolderStore.h"
#include "library/IdleRescanRun.h"
#include "library/LibraryTestSupport.h"
#include "library/ScannerTestFiles.h"
#include "library/ScratchVolume.h"
#include "platform/MountTable.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

// A drive unmounted behind the application is no drive emptied: whatever is left at its
// mount point (a stray file, or no mount point at all), every path that removes rows
// keeps the rows of its files with the user's ratings and notes, and once the drive is
// back every edit is on its file again.

namespace
{
using Outcome = MaintenanceCommands::Outcome;

/** A library with watched folders on volumes of their own, and each path that removes
    the rows of files gone from the disk. */
class UnmountedVolumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = ScratchVolume::whyNotAvailable (scratch.get()); why.isNotEmpty())
            GTEST_SKIP() << why;
        ASSERT_TRUE (database.openDatabase (scratch / "library.db"));
        scanner.setDatabase (&database);
    }

    void TearDown() override
    {
        commands.reset();
        scanner.cancelScan();
        database.closeDatabase();
    }

    int watch (const juce::File& folder)
    {
        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        watched.displayName = folder.getFileName();
        return database.addWatchedFolder (watched);
    }

    /** Files with one more note each, so that each file's row shows which file it read. */
    void writeFiles (const juce::File& folder, const juce::String& prefix, int count)
    {
        ASSERT_TRUE (folder.createDirectory());
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (folder.getChildFile (prefix + juce::String (i) + ".mid"), 4 + i));
    }

    /** Watches a folder of two files with the drive mounted inside it holding "a0.mid"
        and on, scans it and edits every row. */
    void watchFolderWithDrive (const juce::File& folder, ScratchVolume& drive, int driveFiles)
    {
        writeFiles (folder, "top", 2);
        ASSERT_TRUE (drive.mount()) << std::strerror (errno);
        writeFiles (drive.getFolder(), "a", driveFiles);
        ASSERT_GT (watch (folder), 0);
        runCommand (true, {folder});
        ASSERT_EQ (database.getTotalFileCount(), 2 + driveFiles);
        editEveryRow();
    }

    /** Rates every row and writes its notes: what the user must never lose. */
    void editEveryRow()
    {
        auto rows = database.readAllFiles();
        ASSERT_TRUE (rows.has_value());
        for (const auto& row : *rows)
        {
            ASSERT_TRUE (database.updateRating (row.id, 1 + row.noteCount % 5));
            ASSERT_TRUE (database.updateDescriptionByPath (row.filePath, "notes of " + row.fileName));
            ASSERT_TRUE (database.updateOctaveOffsetByPath (row.filePath, 1));
        }
        edited = (int) rows->size();
    }

    /** Every row is there, with its edits, and names the file it was made for. */
    void expectEveryEditKept (const juce::String& after)
    {
        SCOPED_TRACE (after);
        auto rows = database.readAllFiles();
        ASSERT_TRUE (rows.has_value());
        EXPECT_EQ ((int) rows->size(), edited);
        for (const auto& row : *rows)
        {
            EXPECT_EQ (row.rating, 1 + row.noteCount % 5) << row.filePath;
            EXPECT_EQ (row.description, "notes of " + row.fileName) << row.filePath;
            EXPECT_EQ (row.octaveOffset, 1) << row.filePath;
        }
    }

    MaintenanceCommands& maintenance()
    {
        if (commands == nullptr)
        {
            MaintenanceCommands::Services services;
            services.database = &database;
            services.scanner = &scanner;
            services.idleUpdatesPaused = &idlePaused;
            commands = std::make_unique<MaintenanceCommands> (services);
        }
        return *commands;
    }

    Outcome runCommand (bool full, const juce::Array<juce::File>& folders)
    {
        std::vector<Outcome> outcomes;
        MaintenanceCommands::Handlers handlers;
        handlers.onFinished = [&] (const Outcome& o) { outcomes.push_back (o); };
        const bool started = full ? maintenance().fullScan (folders, scratch / "Reports", handlers) : maintenance().quickScan (folders, handlers);
        EXPECT_TRUE (started);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ! outcomes.empty(); }, 60000));
        return outcomes.empty() ? Outcome{} : outcomes.back();
    }

    /** Each path that removes rows of files gone, run over the folders; the texts the
        quick and the full scan showed are kept in lastQuick and lastFull. */
    void runEveryPath (const juce::Array<juce::File>& folders)
    {
        lastQuick = runCommand (false, folders);
        expectEveryEditKept ("Quick Scan");
        lastFull = runCommand (true, folders);
        expectEveryEditKept ("Full Scan");

        for (const auto& folder : folders)
        {
            SCOPED_TRACE (folder.getFileName());
            IncrementalFolderCheck::run (database, folder, juce::Time::currentTimeMillis());
            expectEveryEditKept ("the folder check");

            runIdleRescan (folder);
            expectEveryEditKept ("the idle rescan");

            runIncrementalScan (folder);
            expectEveryEditKept ("the incremental scan");

            runFolderScan (folder);
            expectEveryEditKept ("the folder scan");
        }

        MissingFilesCleaner::removeMissing (database);
        expectEveryEditKept ("the missing-files cleaner");
    }

    void runIdleRescan (const juce::File& folder) { LibraryTest::runIdleRescan (scanner, database, folder); }

    void runIncrementalScan (const juce::File& folder)
    {
        bool completed = false;
        scanner.scanDirectoryIncremental (folder, nullptr, [&] (int, int) { completed = true; });
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return completed; }, 60000));
    }

    /** Scan This Folder: the walk, what another drive holds set aside, its files stored unread. */
    void runFolderScan (const juce::File& folder)
    {
        juce::Array<MidiFileInfo> list;
        const auto rows = database.readAllFiles();
        ASSERT_TRUE (rows.has_value());
        for (const auto& row : *rows)
            list.add (GlobalFileList::entryFromRecord (row));
        auto walk = FolderWalk::findMidiFiles (folder);
        VanishedFiles (&database).setAsideOfflineFolders (walk);
        ScanResultProcessor::storeFolderScan (database, folder, walk, ScanResultProcessor::placeholdersFor (walk), list, juce::Time::currentTimeMillis());
    }

    TestHelpers::ScratchFolder scratch;
    SqliteDatabase database;
    FileScannerService scanner;
    std::atomic<bool> idlePaused{false};
    std::unique_ptr<MaintenanceCommands> commands;
    int edited = 0;
    Outcome lastQuick, lastFull;
};
} // namespace

/** What a system or a desktop leaves at a mount point: a file, a folder, a desktop's file. */
class StrayAtMountPoint : public UnmountedVolumeTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void leaveStray (const juce::File& mountPoint)
    {
        const juce::String name (GetParam());
        const auto stray = mountPoint.getChildFile (name);
        if (name == "lost+found")
            ASSERT_TRUE (stray.createDirectory());
        else
            ASSERT_TRUE (stray.replaceWithText ("[Desktop Entry]\nIcon=drive-removable-media\n"));
    }
};

TEST_P (StrayAtMountPoint, AWatchedFolderWhoseVolumeIsUnmountedKeepsEveryRow)
{
    const auto w1 = scratch / "w1";
    ScratchVolume volume (w1);
    ASSERT_TRUE (volume.mount()) << std::strerror (errno);
    writeFiles (w1, "song", 8);
    ASSERT_GT (watch (w1), 0);
    ASSERT_EQ (runCommand (true, {w1}).added, 8);
    editEveryRow();

    ASSERT_TRUE (volume.unmount());
    leaveStray (w1);
    runEveryPath ({w1});
    EXPECT_EQ (lastQuick.deletedFiles, 0) << lastQuick.message;
    EXPECT_TRUE (lastQuick.message.contains ("\nDeleted files: 0\n")) << lastQuick.message;
    EXPECT_TRUE (lastQuick.message.contains ("\nOffline folders, their files kept: 1\n  w1\n")) << lastQuick.message;
    EXPECT_EQ (lastFull.removed, 0) << lastFull.message;
    EXPECT_EQ (lastFull.processed, 0) << lastFull.message;
    EXPECT_TRUE (lastFull.message.contains ("\nOffline folders, their files kept: 1\n  w1")) << lastFull.message;
    EXPECT_FALSE (database.getWatchedFolderByPath (w1.getFullPathName())->isOnline) << "the tree marks it offline";
    EXPECT_TRUE (lastQuick.otherDrives.isEmpty()) << "a mount point left behind is no other drive";

    // Back, under a new device number: every edit is on its file, and a file deleted
    // now goes as any other.
    ASSERT_TRUE (volume.mount());
    writeFiles (w1, "song", 8);
    runEveryPath ({w1});
    EXPECT_TRUE (lastQuick.offline.isEmpty()) << lastQuick.message;
    EXPECT_TRUE (database.getWatchedFolderByPath (w1.getFullPathName())->isOnline);
    ASSERT_TRUE (w1.getChildFile ("song7.mid").deleteFile());
    EXPECT_EQ (runCommand (false, {w1}).deletedFiles, 1);
    EXPECT_EQ (database.getTotalFileCount(), 7);
}

INSTANTIATE_TEST_SUITE_P (Strays, StrayAtMountPoint, ::testing::Values (".not_mounted", "lost+found", ".directory"),
                          [] (const auto& info) { return std::string (info.param[0] == '.' ? info.param + 1 : "lost_found"); });

// As a desktop's automounter does under /media/<user>: the volume of a subfolder is
// unmounted and its mount point removed, or left with a stray file. The folder around it
// is online: its own deleted files still go, the subfolder's rows stay.
TEST_F (UnmountedVolumeTest, ASubfolderWhoseVolumeIsUnmountedKeepsItsRows)
{
    const auto w2 = scratch / "w2";
    const auto subA = w2.getChildFile ("subA");
    writeFiles (w2, "top", 3);
    ScratchVolume volume (subA);
    ASSERT_GT (watch (w2), 0);

    for (const bool removeMountPoint : {true, false})
    {
        SCOPED_TRACE (removeMountPoint ? "mount point removed" : "stray file left");
        ASSERT_TRUE (volume.mount()) << std::strerror (errno);
        writeFiles (subA, "sub", 5);
        runCommand (true, {w2});
        ASSERT_EQ (database.getTotalFileCount(), 8);
        editEveryRow();

        ASSERT_TRUE (volume.unmount());
        if (removeMountPoint)
        {
            ASSERT_TRUE (subA.deleteFile());
        }
        else
        {
            ASSERT_TRUE (subA.getChildFile (".not_mounted").create());
        }
        runEveryPath ({w2});
        EXPECT_EQ (lastQuick.deletedFiles, 0) << lastQuick.message;
        EXPECT_EQ (lastQuick.offline, juce::StringArray ("w2/subA")) << lastQuick.message;
        EXPECT_TRUE (lastQuick.message.contains ("\nOffline folders, their files kept: 1\n  w2/subA\n")) << lastQuick.message;
        EXPECT_EQ (lastFull.removed, 0) << lastFull.message;

        // A file deleted beside the subfolder goes; the subfolder's rows stay.
        ASSERT_TRUE (w2.getChildFile ("top2.mid").deleteFile());
        EXPECT_EQ (runCommand (false, {w2}).deletedFiles, 1);
        --edited;
        expectEveryEditKept ("a file deleted beside the subfolder");

        // Back: every edit is on its file.
        ASSERT_TRUE (volume.mount());
        writeFiles (subA, "sub", 5);
        runEveryPath ({w2});
        EXPECT_TRUE (lastQuick.offline.isEmpty()) << lastQuick.message;
        writeFiles (w2, "top", 3);
        ASSERT_TRUE (volume.unmount());
        if (! removeMountPoint)
        {
            ASSERT_TRUE (subA.getChildFile (".not_mounted").deleteFile());
        }
    }
}

// A library kept from before devices were kept: the first scan of a folder whose volume
// is unmounted, a stray file left, deletes nothing; once mounted, its device is kept.
TEST_F (UnmountedVolumeTest, AFolderWithNoKeptDeviceIsNotEmptiedByItsFirstScan)
{
    const auto w1 = scratch / "w1";
    ScratchVolume volume (w1);
    ASSERT_TRUE (volume.mount()) << std::strerror (errno);
    writeFiles (w1, "song", 6);
    ASSERT_GT (watch (w1), 0);
    runCommand (true, {w1});
    editEveryRow();
    ASSERT_EQ (edited, 6);

    ASSERT_TRUE (volume.unmount());
    ASSERT_TRUE (w1.getChildFile (".not_mounted").create());
    SqliteDatabaseTestAccess::execute (database, "DELETE FROM folder_volumes");
    runEveryPath ({w1});
    EXPECT_EQ (lastQuick.deletedFiles, 0) << lastQuick.message;
    LibraryTest::RawDb raw (scratch / "library.db");
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM folder_volumes"), 0) << "nothing known is kept of a folder that is not its volume";

    ASSERT_TRUE (volume.mount());
    writeFiles (w1, "song", 6);
    runEveryPath ({w1});
    struct stat info
    {
    };
    ASSERT_EQ (::stat (w1.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (raw.number ("SELECT device FROM folder_volumes WHERE folder_path = '" + w1.getFullPathName() + "'"), (int64_t) info.st_dev);
}

/** The walks of the scans that find nothing gone: each must keep the devices of the
    drives mounted inside the folder, so that none of them is emptied once unplugged. */
class DriveMountedLater : public UnmountedVolumeTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void walkOnce (const juce::File& folder)
    {
        const juce::String walk (GetParam());
        if (walk == "QuickScan")
            runCommand (false, {folder});
        else if (walk == "IdleRescan")
            runIdleRescan (folder);
        else if (walk == "FolderCheck")
            IncrementalFolderCheck::run (database, folder, juce::Time::currentTimeMillis());
        else if (walk == "IncrementalScan")
            runIncrementalScan (folder);
        else
            runFolderScan (folder);
    }
};

// A desktop mounts two drives under a watched folder added before them. Scanned once
// with nothing gone, then one is unplugged: its mount point removed, left with a stray
// file or left empty, with or without anything kept of the folder's devices before (a
// library from before they were kept). The other drive stays beside it.
TEST_P (DriveMountedLater, ADriveUnpluggedAfterAScanThatFoundNothingGoneKeepsItsRows)
{
    struct Case
    {
        const char* leftBehind;
        bool noDeviceKept;
    };
    const Case cases[] = {{"nothing", false}, {"nothing", true}, {"stray file", false}, {"empty mount point", true}};

    const auto w3 = scratch / "w3";
    ASSERT_TRUE (w3.createDirectory());
    ASSERT_GT (watch (w3), 0);
    const auto driveA = w3.getChildFile ("MUSICA"), driveB = w3.getChildFile ("MUSICB");
    ScratchVolume volumeA (driveA), volumeB (driveB);
    ASSERT_TRUE (volumeB.mount()) << std::strerror (errno);
    writeFiles (driveB, "b", 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.leftBehind) + (c.noDeviceKept ? ", no device kept" : ""));
        ASSERT_TRUE (volumeA.mount()) << std::strerror (errno);
        writeFiles (driveA, "a", 4);
        runCommand (false, {w3});
        ASSERT_EQ (database.getTotalFileCount(), 7);
        editEveryRow();

        // Only the walk under test has seen the drives.
        SqliteDatabaseTestAccess::execute (database, c.noDeviceKept ? juce::String ("DELETE FROM folder_volumes")
                                                                    : "DELETE FROM folder_volumes WHERE folder_path != '" + w3.getFullPathName() + "'");
        walkOnce (w3);
        expectEveryEditKept ("the walk");

        ASSERT_TRUE (volumeA.unmount());
        if (juce::String (c.leftBehind) == "nothing")
        {
            ASSERT_TRUE (driveA.deleteFile());
        }
        else if (juce::String (c.leftBehind) == "stray file")
        {
            ASSERT_TRUE (driveA.getChildFile (".not_mounted").create());
        }

        lastQuick = runCommand (false, {w3});
        expectEveryEditKept ("Quick Scan");
        EXPECT_EQ (lastQuick.deletedFiles, 0) << lastQuick.message;
        EXPECT_TRUE (lastQuick.message.contains ("\nOffline folders, their files kept: 1\n  w3/MUSICA\n")) << lastQuick.message;
        runIdleRescan (w3);
        expectEveryEditKept ("the idle rescan");
        EXPECT_EQ (VanishedFiles (&database).offlineFolders (w3), juce::StringArray (driveA.getFullPathName())) << "the tree shows it offline";
        runEveryPath ({w3});

        // Back: every edit is on its file.
        if (juce::String (c.leftBehind) == "stray file")
        {
            ASSERT_TRUE (driveA.getChildFile (".not_mounted").deleteFile());
        }
        ASSERT_TRUE (volumeA.mount());
        writeFiles (driveA, "a", 4);
        lastQuick = runCommand (false, {w3});
        EXPECT_TRUE (lastQuick.offline.isEmpty()) << lastQuick.message;
        expectEveryEditKept ("back");
        ASSERT_TRUE (volumeA.unmount());
    }
}

INSTANTIATE_TEST_SUITE_P (Walks, DriveMountedLater,
                          ::testing::Values ("QuickScan", "IdleRescan", "FolderCheck", "IncrementalScan", "FolderScan"));

// A library from a version that did not read the mount table, started once with its
// drive in and no scan: it knows the drive from that start, so the first scan after the
// drive went with its mount point keeps every row and edit and names the drive offline.
TEST_F (UnmountedVolumeTest, ALibraryFromBeforeLearnsItsDrivesFromTheMountTableWhenItOpens)
{
    const auto w4 = scratch / "w4";
    const auto drive = w4.getChildFile ("DRIVE");
    ScratchVolume volume (drive);
    ASSERT_NO_FATAL_FAILURE (watchFolderWithDrive (w4, volume, 5));

    // What the older version kept: no device, and no folder it walked knowing the mounts.
    commands.reset();
    SqliteDatabaseTestAccess::execute (database, "DELETE FROM folder_volumes");
    SqliteDatabaseTestAccess::execute (database, "DELETE FROM watched_folder_mounts_known");
    database.closeDatabase();
    ASSERT_TRUE (database.openDatabase (scratch / "library.db"));

    // The window's start: the drives are learned behind the first table, no scan runs.
    VanishedFiles (&database).learnMountedDrives();
    struct stat info
    {
    };
    ASSERT_EQ (::stat (drive.getFullPathName().toRawUTF8(), &info), 0);
    LibraryTest::RawDb raw (scratch / "library.db");
    EXPECT_EQ (raw.number ("SELECT device FROM folder_volumes WHERE folder_path = '" + drive.getFullPathName() + "'"), (int64_t) info.st_dev);

    ASSERT_TRUE (volume.unmount());
    ASSERT_TRUE (drive.deleteFile());
    runEveryPath ({w4});
    EXPECT_EQ (lastQuick.deletedFiles, 0) << lastQuick.message;
    EXPECT_TRUE (lastQuick.message.contains ("\nOffline folders, their files kept: 1\n  w4/DRIVE\n")) << lastQuick.message;

    ASSERT_TRUE (volume.mount());
    writeFiles (drive, "a", 5);
    lastQuick = runCommand (false, {w4});
    EXPECT_TRUE (lastQuick.offline.isEmpty()) << lastQuick.message;
    expectEveryEditKept ("back");
}

// Another drive at the mount point of one that is away, sharing a path with it (and,
// on this system, often its device number): the one away keeps every row, edit and
// analysis through every path, the other adds nothing, and once the first is back its
// rows are its own again.
TEST_F (UnmountedVolumeTest, AnotherDriveAtAnAwayDrivesMountPointLeavesItsRowsOffline)
{
    const auto w5 = scratch / "w5";
    const auto drive = w5.getChildFile ("DRIVE");
    ScratchVolume volume (drive);
    ASSERT_NO_FATAL_FAILURE (watchFolderWithDrive (w5, volume, 6));

    ASSERT_TRUE (volume.unmount());
    ASSERT_TRUE (volume.mount());
    // Its "a0.mid" holds 20 notes: a row that read it would no longer match its edits.
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (drive.getChildFile ("a0.mid"), 20));
    writeFiles (drive, "b", 3);
    runEveryPath ({w5});
    EXPECT_EQ (lastQuick.deletedFiles, 0) << lastQuick.message;
    EXPECT_EQ (lastQuick.newFiles, 0) << lastQuick.message;
    EXPECT_TRUE (lastQuick.message.contains ("\nOffline folders, their files kept: 1\n  w5/DRIVE\n")) << lastQuick.message;
    EXPECT_EQ (lastFull.added, 0) << lastFull.message;
    EXPECT_EQ (VanishedFiles (&database).offlineFolders (w5), juce::StringArray (drive.getFullPathName())) << "the tree shows it offline";

    // The summaries say why, and the place is not added as a folder of its own: its
    // files have the paths of the away drive's rows. A library that restores its folders
    // adds it all the same; the drive kept there stays the one kept.
    EXPECT_EQ (lastQuick.otherDrives, juce::StringArray ("w5/DRIVE")) << lastQuick.message;
    EXPECT_TRUE (lastQuick.message.contains ("\nAnother drive is mounted at w5/DRIVE: ")) << lastQuick.message;
    EXPECT_TRUE (lastFull.message.contains ("\nAnother drive is mounted at w5/DRIVE: ")) << lastFull.message;
    // Nothing failed to read: the other drive's files were left out on purpose.
    EXPECT_TRUE (lastFull.message.startsWith ("Scan completed successfully!")) << lastFull.message;
    EXPECT_EQ (WatchedFolderStore (&database).add (drive), WatchedFolderStore::AddResult::anotherDrive);
    EXPECT_EQ (database.getWatchedFolderByPath (drive.getFullPathName()), nullptr);
    ASSERT_GT (watch (drive), 0);
    runEveryPath ({w5, drive});
    EXPECT_EQ (lastQuick.newFiles, 0) << lastQuick.message;

    // The first drive back: its rows are its own, and a file deleted from it now goes.
    ASSERT_TRUE (volume.unmount());
    ASSERT_TRUE (volume.mount());
    writeFiles (drive, "a", 6);
    runEveryPath ({w5});
    EXPECT_TRUE (lastQuick.offline.isEmpty()) << lastQuick.message;
    EXPECT_TRUE (lastQuick.otherDrives.isEmpty()) << lastQuick.message;
    ASSERT_TRUE (drive.getChildFile ("a5.mid").deleteFile());
    EXPECT_EQ (runCommand (false, {w5}).deletedFiles, 1);
}

namespace
{
/** The mount table a test sets, in place of the system's while it lives. */
struct SetMountTable
{
    SetMountTable() { MountTable::setInstanceForTesting (&table); }
    ~SetMountTable() { MountTable::setInstanceForTesting (nullptr); }
    RecordingMountTable table;
};
} // namespace

// What the file system at a kept mount point says of itself decides first: the same
// UUID is the drive even with most of its files deleted meanwhile. Where it differs, or
// there is no UUID and its id differs, the drive is the one kept only when it holds most
// of its files (a copy of the drive does); one file in common is not enough.
TEST_F (UnmountedVolumeTest, ADriveAtAKeptMountPointIsKnownByItsFileSystemElseByMostOfItsFiles)
{
    struct Case
    {
        const char* name;
        const char* uuidKept;
        const char* uuidBack;
        uint64_t idBack; // the id kept is 1
        int filesBack;   // of six
        bool sameDrive;
    };
    const Case cases[] = {
        {"the same UUID, one file back", "A", "A", 9, 1, true},
        {"another UUID, one file in common", "A", "B", 1, 1, false},
        {"another UUID, every file: a copy", "A", "B", 1, 6, true},
        {"no UUID, the same id, one file back", "", "", 1, 1, true},
        {"no UUID, another id, four files", "", "", 2, 4, true},
        {"no UUID, another id, one file in common", "", "", 2, 1, false},
    };

    SetMountTable mounts;
    int folder = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto w = scratch / ("w6-" + juce::String (folder++));
        const auto drive = w.getChildFile ("DRIVE");
        const auto point = drive.getFullPathName();
        ASSERT_TRUE (w.createDirectory());
        ScratchVolume volume (drive);
        ASSERT_TRUE (volume.mount()) << std::strerror (errno);
        mounts.table.mounts = std::vector<MountTable::Mount>{{point, "ext4", "/dev/sdz1", c.uuidKept, 0}};
        mounts.table.fileSystemIds = {{point, 1}};
        writeFiles (drive, "a", 6);
        ASSERT_GT (watch (w), 0);
        runCommand (false, {w});
        ASSERT_EQ (database.getTotalFileCount(), 6);
        editEveryRow();

        ASSERT_TRUE (volume.unmount());
        ASSERT_TRUE (volume.mount());
        mounts.table.mounts = std::vector<MountTable::Mount>{{point, "ext4", "/dev/sdz1", c.uuidBack, 0}};
        mounts.table.fileSystemIds = {{point, c.idBack}};
        writeFiles (drive, "a", c.filesBack);
        const auto outcome = runCommand (false, {w});
        EXPECT_EQ (outcome.deletedFiles, c.sameDrive ? 6 - c.filesBack : 0) << outcome.message;
        EXPECT_EQ (outcome.offline.isEmpty(), c.sameDrive) << outcome.message;
        EXPECT_EQ (database.getTotalFileCount(), c.sameDrive ? c.filesBack : 6);

        ASSERT_TRUE (volume.unmount());
        SqliteDatabaseTestAccess::execute (database, "DELETE FROM midi_files");
    }
}

namespace
{
/** A file system the system names by its type and source alone, as it names every
    other drive of its kind. */
struct NamelessDrive
{
    const char* name;
    const char* fsType;
    const char* source;
    bool idIsTheDevice; // else no id at all
};

void PrintTo (const NamelessDrive& drive, std::ostream* out)
{
    *out << drive.name;
}
} // namespace

class NamelessDriveAtAKeptMountPoint : public UnmountedVolumeTest, public ::testing::WithParamInterface<NamelessDrive>
{
protected:
    /** The table lists the drive mounted at the point as the system would, whichever it is. */
    void listMount (RecordingMountTable& table, const juce::File& point)
    {
        struct stat info
        {
        };
        ASSERT_EQ (::stat (point.getFullPathName().toRawUTF8(), &info), 0);
        const auto& drive = GetParam();
        table.mounts = std::vector<MountTable::Mount>{{point.getFullPathName(), drive.fsType, drive.source, {}, (uint64_t) info.st_dev}};
        table.fileSystemIds.clear();
        if (drive.idIsTheDevice)
            table.fileSystemIds[point.getFullPathName()] = (uint64_t) info.st_dev;
    }
};

// Two sticks that read alike at one mount point are two drives: the second, sharing a
// path with the first, removes none of its rows, takes none of its edits and adds
// nothing; the first back has every row and edit, a copy of one of its files elsewhere
// keeps its own.
TEST_P (NamelessDriveAtAKeptMountPoint, IsAnotherDriveUnlessItHoldsMostOfTheFiles)
{
    SetMountTable mounts;
    const auto w = scratch / "w7";
    const auto drive = w.getChildFile ("FAT");
    ScratchVolume volume (drive);
    ASSERT_TRUE (volume.mount()) << std::strerror (errno);
    ASSERT_NO_FATAL_FAILURE (listMount (mounts.table, drive));
    writeFiles (drive, "a", 6);
    writeFiles (w, "top", 1);
    ASSERT_TRUE (drive.getChildFile ("a1.mid").copyFileTo (w.getChildFile ("copy of a1.mid")));
    ASSERT_GT (watch (w), 0);
    runCommand (true, {w});
    ASSERT_EQ (database.getTotalFileCount(), 8);
    editEveryRow();

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        ASSERT_TRUE (volume.unmount());
        ASSERT_TRUE (volume.mount());
        ASSERT_NO_FATAL_FAILURE (listMount (mounts.table, drive));
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (drive.getChildFile ("a0.mid"), 20));
        writeFiles (drive, "b", 3);
        runEveryPath ({w});
        EXPECT_EQ (lastQuick.deletedFiles, 0) << lastQuick.message;
        EXPECT_EQ (lastQuick.newFiles, 0) << lastQuick.message;
        EXPECT_EQ (lastFull.added, 0) << lastFull.message;
        EXPECT_EQ (VanishedFiles (&database).offlineFolders (w), juce::StringArray (drive.getFullPathName()));

        ASSERT_TRUE (volume.unmount());
        ASSERT_TRUE (volume.mount());
        ASSERT_NO_FATAL_FAILURE (listMount (mounts.table, drive));
        writeFiles (drive, "a", 6);
        runEveryPath ({w});
        EXPECT_TRUE (lastQuick.offline.isEmpty()) << lastQuick.message;
    }

    // Back, it is its drive: a file deleted from it goes.
    ASSERT_TRUE (drive.getChildFile ("a5.mid").deleteFile());
    EXPECT_EQ (runCommand (false, {w}).deletedFiles, 1);
}

INSTANTIATE_TEST_SUITE_P (Drives, NamelessDriveAtAKeptMountPoint,
                          ::testing::Values (NamelessDrive{"FatThroughFuse", "fuse.fusefat", "/dev/fuse", false},
                                             NamelessDrive{"NtfsThroughFuse", "fuseblk", "ntfs-3g", false},
                                             NamelessDrive{"FatWithoutUuid", "vfat", "/dev/loop3", true}),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
/** What a stick put at the away stick's mount point holds of the away stick's songs. */
struct StickCase
{
    const char* name;
    int songs;      // on the stick edited first
    int atItsPaths; // of them, what the second stick holds at their paths
    int sameBytes;  // of those, with the first stick's bytes (the rest: other bytes, the same size)
    int renamed;    // of the first stick's songs not at their paths, under another name
    int ownFiles;   // of its own
    enum Rows
    {
        read,     // as a scan left them
        unhashed, // of a library from before the content hash
        unread    // found, their files not read yet
    } rows;
    enum Verdict
    {
        sameDrive,
        anotherDrive,
        cannotTell
    } verdict;
};

const StickCase stickCases[] = {
    {"the same names, other bytes", 20, 20, 0, 0, 0, StickCase::read, StickCase::anotherDrive},
    {"16 names, 13 of them other bytes", 16, 16, 3, 0, 0, StickCase::read, StickCase::anotherDrive},
    {"11 of 20 paths and 5 of its own", 20, 11, 0, 0, 5, StickCase::read, StickCase::anotherDrive},
    {"the own stick, 10 of 20 renamed", 20, 10, 10, 10, 0, StickCase::read, StickCase::sameDrive},
    {"the own stick unchanged", 20, 20, 20, 0, 0, StickCase::read, StickCase::sameDrive},
    {"the own stick, every file renamed", 20, 0, 0, 20, 0, StickCase::read, StickCase::cannotTell},
    {"a tie", 20, 4, 2, 0, 0, StickCase::read, StickCase::cannotTell},
    {"two files to compare", 20, 2, 2, 0, 0, StickCase::read, StickCase::cannotTell},
    {"rows never hashed, other bytes of the same size", 20, 20, 0, 0, 0, StickCase::unhashed, StickCase::cannotTell},
    {"rows found before their files were read", 20, 20, 20, 0, 0, StickCase::unread, StickCase::sameDrive},
};

/** A stick's files, written once beside the test and copied onto a volume with their
    times, as a stick plugged in again holds what it held. */
struct StickImage
{
    juce::File folder;

    /** The song of the index at the name: one more note each, the velocity marks the stick. */
    void writeSong (const juce::String& name, int song, int velocity) const
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (ScannerTestFiles::writeMidi (folder.getChildFile (name), [&] (juce::MidiMessageSequence& s) {
            for (int i = 0; i < 4 + song; ++i)
            {
                s.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) velocity), 480.0 * i);
                s.addEvent (juce::MidiMessage::noteOff (1, 60 + i % 12), 480.0 * i + 240);
            }
            s.updateMatchedPairs();
        }));
    }

    void copyOnto (const juce::File& mountPoint) const
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        {
            const auto copy = mountPoint.getChildFile (file.getFileName());
            ASSERT_TRUE (file.copyFileTo (copy));
            ASSERT_TRUE (copy.setLastModificationTime (file.getLastModificationTime()));
        }
    }
};

juce::String songName (int song)
{
    return "SONG" + juce::String (song).paddedLeft ('0', 3) + ".MID";
}

/** How the system's mount table names a drive. */
struct DriveName
{
    const char* fsType;
    const char* source;
    const char* uuid;
    uint64_t fileSystemId; // 0: none of its own
};

const DriveName fatThroughFuse{"fuse.fusefat", "/dev/fuse", "", 0};
} // namespace

/** A stick that names no drive of its own (FAT through FUSE: no UUID, no file system
    id), or one named as given, edited, then away with its mount point kept while another
    is put there. */
class StickAtAKeptMountPoint : public UnmountedVolumeTest
{
protected:
    void plugIn (const StickImage& image, const DriveName& name = fatThroughFuse)
    {
        ASSERT_TRUE (stick->unmount());
        ASSERT_TRUE (stick->mount()) << std::strerror (errno);
        image.copyOnto (stick->getFolder());
        const auto point = stick->getFolder().getFullPathName();
        mounts.table.mounts = std::vector<MountTable::Mount>{{point, name.fsType, name.source, name.uuid, 0}};
        mounts.table.fileSystemIds.clear();
        if (name.fileSystemId != 0)
            mounts.table.fileSystemIds[point] = name.fileSystemId;
    }

    /** The end of a round: the stick away for good and the library's rows forgotten. */
    void unplugAndForget()
    {
        ASSERT_TRUE (stick->unmount());
        stick.reset();
        SqliteDatabaseTestAccess::execute (database, "DELETE FROM midi_files");
        SqliteDatabaseTestAccess::execute (database, "DELETE FROM kept_user_fields");
    }

    /** The folder of the mount point watched, the stick there with the image's songs
        scanned and every row edited. */
    void watchEditedStick (const juce::File& mountPoint, const StickImage& image, int songs, const DriveName& name = fatThroughFuse)
    {
        const auto w = mountPoint.getParentDirectory();
        ASSERT_TRUE (w.createDirectory());
        stick = std::make_unique<ScratchVolume> (mountPoint);
        ASSERT_NO_FATAL_FAILURE (plugIn (image, name));
        ASSERT_GT (watch (w), 0);
        runCommand (false, {w});
        ASSERT_EQ (database.getTotalFileCount(), songs);
        ASSERT_NO_FATAL_FAILURE (editEverySong());
    }

    /** Every edit of every row: rating, notes, octave, plays, a manual genre and a collection. */
    void editEverySong()
    {
        const auto rows = database.readAllFiles();
        ASSERT_TRUE (rows.has_value());
        for (const auto& row : *rows)
        {
            const int song = row.noteCount - 4;
            ASSERT_TRUE (database.updateRating (row.id, 1 + song % 5));
            ASSERT_TRUE (database.updateDescriptionByPath (row.filePath, "notes of song " + juce::String (song)));
            ASSERT_TRUE (database.updateOctaveOffsetByPath (row.filePath, song % 3 - 1));
            ASSERT_TRUE (database.addPlays (row.id, 1 + song, 1700000000000 + song));
            ASSERT_TRUE (database.updateGenre (row.id, "Genre " + juce::String (song), "manual"));
            ASSERT_TRUE (SqliteDatabaseTestAccess::execute (database, "INSERT INTO collection_membership (file_id, collection_id) VALUES (" + juce::String (row.id) + ", 'set " + juce::String (song % 4) + "')"));
        }
    }

    /** Each row, by path, with what it kept of its file and every edit on it. */
    std::map<juce::String, juce::String> rowsByPath()
    {
        LibraryTest::RawDb raw (scratch / "library.db");
        std::map<juce::String, juce::String> rows;
        const auto lines = juce::StringArray::fromLines (raw.text (
            "SELECT group_concat(line, char(10)) FROM (SELECT file_path || '|' || file_size || '|' || COALESCE(content_hash, 0) || '|' || "
            "note_count || '|' || rating || '|' || description || '|' || octave_offset || '|' || play_count || '|' || last_played || '|' || "
            "genre || '|' || genre_source || '|' || COALESCE((SELECT group_concat(collection_id) FROM collection_membership c WHERE c.file_id = m.id), '') "
            "AS line FROM midi_files m ORDER BY file_path)"));
        for (const auto& line : lines)
            if (line.isNotEmpty())
                rows[line.upToFirstOccurrenceOf ("|", false, false)] = line.fromFirstOccurrenceOf ("|", false, false);
        return rows;
    }

    /** A row as rowsByPath gives it, without what it learnt of its file's bytes. */
    static juce::String editsOf (const juce::String& row)
    {
        return row.fromFirstOccurrenceOf ("|", false, false).fromFirstOccurrenceOf ("|", false, false);
    }

    /** The same rows as before, each with what it held: told row by row. */
    void expectRowsAsBefore (const std::map<juce::String, juce::String>& before, const juce::String& after)
    {
        SCOPED_TRACE (after);
        const auto now = rowsByPath();
        EXPECT_EQ (now.size(), before.size());
        for (const auto& [path, row] : before)
        {
            const auto found = now.find (path);
            EXPECT_TRUE (found != now.end() && found->second == row) << path << "\n  was " << row << "\n  is  " << (found != now.end() ? found->second : "no row");
        }
    }

    SetMountTable mounts;
    std::unique_ptr<ScratchVolume> stick;
};

class StickKnownByItsFiles : public StickAtAKeptMountPoint, public ::testing::WithParamInterface<const char*>
{
protected:
    /** The scan under test over the watched folder, then a Quick Scan as the window runs next. */
    MaintenanceCommands::Outcome scanAfterTheSwap (const juce::File& folder)
    {
        const juce::String path (GetParam());
        if (path == "FullScan")
            runCommand (true, {folder});
        else if (path == "IdleRescan")
            runIdleRescan (folder);
        else if (path == "FolderScan")
            runFolderScan (folder);
        else if (path == "Restart")
        {
            commands.reset();
            database.closeDatabase();
            EXPECT_TRUE (database.openDatabase (scratch / "library.db"));
            VanishedFiles (&database).learnMountedDrives();
        }
        return runCommand (false, {folder});
    }
};

// The stick at the away stick's place is that stick only when its files hold the away
// stick's bytes: another with the same names is another drive, told as one, and leaves
// every row and edit of the first as it was; where too little can be compared the rows
// stay as they are; the own stick back with files renamed has them as moves, edits with them.
TEST_P (StickKnownByItsFiles, IsTheAwayStickOnlyWhenItsFilesHoldItsBytes)
{
    int round = 0;
    for (const auto& c : stickCases)
    {
        SCOPED_TRACE (c.name);
        const auto w = scratch / ("w8-" + juce::String (round));
        const auto point = w.getChildFile ("STICK");
        const StickImage first{scratch / ("first-" + juce::String (round))}, second{scratch / ("second-" + juce::String (round))};
        ++round;
        for (int song = 0; song < c.songs; ++song)
            first.writeSong (songName (song), song, 100);
        for (int song = 0; song < c.atItsPaths; ++song)
            second.writeSong (songName (song), song, song < c.sameBytes ? 100 : 90);
        for (int song = c.atItsPaths; song < c.atItsPaths + c.renamed; ++song)
            second.writeSong ("RENAMED" + juce::String (song) + ".MID", song, 100);
        for (int own = 0; own < c.ownFiles; ++own)
            second.writeSong ("OWN" + juce::String (own) + ".MID", 30 + own, 90);
        // Another stick's files were written at other times.
        for (const auto& file : second.folder.findChildFiles (juce::File::findFiles, false))
            if (file.getFileName().startsWith ("SONG") && ! first.folder.getChildFile (file.getFileName()).hasIdenticalContentTo (file))
            {
                ASSERT_TRUE (file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::hours (1)));
            }

        ASSERT_NO_FATAL_FAILURE (watchEditedStick (point, first, c.songs));
        if (c.rows != StickCase::read)
        {
            ASSERT_TRUE (SqliteDatabaseTestAccess::execute (database, c.rows == StickCase::unhashed ? "UPDATE midi_files SET content_hash = NULL"
                                                                                                    : "UPDATE midi_files SET content_hash = NULL, file_size = 0, last_modified = 0"));
        }
        const auto before = rowsByPath();
        database.takeUserFieldMoves();
        database.takeUserFieldCopies();

        ASSERT_NO_FATAL_FAILURE (plugIn (second));
        const auto outcome = scanAfterTheSwap (w);
        // What is kept by path beside the library (the loop regions) follows these.
        const auto moves = database.takeUserFieldMoves();
        EXPECT_TRUE (database.takeUserFieldCopies().empty());
        const auto now = rowsByPath();
        EXPECT_EQ (outcome.deletedFiles, 0) << outcome.message;
        if (c.verdict == StickCase::sameDrive)
        {
            // Every song's row and edits, at the path its file has now.
            EXPECT_TRUE (outcome.offline.isEmpty()) << outcome.message;
            ASSERT_EQ (now.size(), before.size());
            for (int song = 0; song < c.songs; ++song)
            {
                const auto was = point.getChildFile (songName (song)).getFullPathName();
                const auto is = song < c.atItsPaths ? was : point.getChildFile ("RENAMED" + juce::String (song) + ".MID").getFullPathName();
                ASSERT_EQ (now.count (is), 1u) << is;
                EXPECT_EQ (editsOf (now.at (is)), editsOf (before.at (was))) << is;
                if (is != was)
                {
                    EXPECT_NE (std::find (moves.begin(), moves.end(), std::make_pair (was, is)), moves.end()) << was << " -> " << is;
                }
            }
            EXPECT_EQ ((int) moves.size(), c.renamed);
            if (juce::String (GetParam()) == "QuickScan" || juce::String (GetParam()) == "Restart")
            {
                EXPECT_EQ (outcome.movedFiles.size(), c.renamed) << outcome.message;
            }
        }
        else
        {
            // Nothing of the first stick changed, nothing of the second was added.
            expectRowsAsBefore (before, "the second stick");
            EXPECT_TRUE (moves.empty());
            EXPECT_EQ (outcome.newFiles, 0) << outcome.message;
            EXPECT_EQ (outcome.offline, juce::StringArray (w.getFileName() + "/STICK")) << outcome.message;
            VanishedFiles rule (&database);
            const auto offline = rule.offlineFolders (w);
            EXPECT_EQ (offline, juce::StringArray (point.getFullPathName()));
            const auto drives = rule.drivesThere (offline);
            ASSERT_EQ (drives.size(), 1u);
            EXPECT_EQ (drives[0].cannotTell, c.verdict == StickCase::cannotTell) << "the tree says what the files told";
            const bool another = c.verdict == StickCase::anotherDrive;
            EXPECT_EQ (rule.withAnotherDrive (offline), another ? juce::StringArray (point.getFullPathName()) : juce::StringArray());
            EXPECT_EQ (outcome.otherDrives, another ? juce::StringArray (w.getFileName() + "/STICK") : juce::StringArray()) << outcome.message;
            EXPECT_EQ (outcome.undecidedDrives, another ? juce::StringArray() : juce::StringArray (w.getFileName() + "/STICK")) << outcome.message;
            EXPECT_EQ (outcome.message.contains ("\nAnother drive is mounted at " + w.getFileName() + "/STICK: "), another) << outcome.message;
            EXPECT_EQ (outcome.message.contains ("\nCannot tell whether the drive mounted at " + w.getFileName() + "/STICK is "), ! another) << outcome.message;

            // The first stick back: every row online with its edits.
            ASSERT_NO_FATAL_FAILURE (plugIn (first));
            const auto back = runCommand (false, {w});
            EXPECT_TRUE (back.offline.isEmpty()) << back.message;
            expectRowsAsBefore (before, "the first stick back");
        }

        ASSERT_NO_FATAL_FAILURE (unplugAndForget());
    }
}

// A stick that shares only its first files with the away stick (the demo files a device
// writes on every stick) is no proof of that stick: its other files at the same names
// hold other bytes, and would take those rows and their edits. It is asked about (or,
// where the files spread over the drive say so, told as another drive), and every row
// stays as it was.
TEST_P (StickKnownByItsFiles, SharingItsFirstFilesWithTheAwayStickIsNoProofOfIt)
{
    struct Case
    {
        const char* name;
        int songs;
        int sharedFirst;
        bool asked; // else told as another drive
    };
    const Case cases[] = {
        {"12 of 20", 20, 12, true},
        {"12 of 200", 200, 12, false},
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto w = scratch / ("w10-" + juce::String (round));
        const auto point = w.getChildFile ("STICK");
        const StickImage first{scratch / ("first-" + juce::String (round))}, second{scratch / ("second-" + juce::String (round))};
        ++round;
        for (int song = 0; song < c.songs; ++song)
        {
            first.writeSong (songName (song), song, 100);
            second.writeSong (songName (song), song, song < c.sharedFirst ? 100 : 90);
        }
        for (int song = 0; song < c.songs; ++song)
        {
            const auto own = first.folder.getChildFile (songName (song));
            const auto file = second.folder.getChildFile (songName (song));
            ASSERT_TRUE (file.setLastModificationTime (song < c.sharedFirst ? own.getLastModificationTime() : own.getLastModificationTime() + juce::RelativeTime::hours (1)));
        }

        ASSERT_NO_FATAL_FAILURE (watchEditedStick (point, first, c.songs));
        const auto before = rowsByPath();
        database.takeUserFieldMoves();

        ASSERT_NO_FATAL_FAILURE (plugIn (second));
        const auto outcome = scanAfterTheSwap (w);
        EXPECT_EQ (outcome.deletedFiles, 0) << outcome.message;
        EXPECT_EQ (outcome.newFiles, 0) << outcome.message;
        expectRowsAsBefore (before, "the stick sharing its first files");
        EXPECT_TRUE (database.takeUserFieldMoves().empty());
        EXPECT_EQ (outcome.undecidedDrives, c.asked ? juce::StringArray (w.getFileName() + "/STICK") : juce::StringArray()) << outcome.message;
        EXPECT_EQ (outcome.otherDrives, c.asked ? juce::StringArray() : juce::StringArray (w.getFileName() + "/STICK")) << outcome.message;
        VanishedFiles rule (&database);
        const auto drives = rule.drivesThere (rule.offlineFolders (w));
        ASSERT_EQ (drives.size(), 1u);
        EXPECT_EQ (drives[0].cannotTell, c.asked);
        if (c.asked)
        {
            // The question tells what the whole drive holds.
            EXPECT_EQ (drives[0].compared, c.songs);
            EXPECT_EQ (drives[0].matched, c.sharedFirst);
        }

        ASSERT_NO_FATAL_FAILURE (plugIn (first));
        EXPECT_TRUE (runCommand (false, {w}).offline.isEmpty());
        expectRowsAsBefore (before, "the first stick back");

        ASSERT_NO_FATAL_FAILURE (unplugAndForget());
    }
}

namespace
{
/** What the away drive is named by, and the other drive put at its place. */
struct SwapCase
{
    const char* name;
    DriveName own, other;
};

const DriveName ext2Own{"ext2", "/dev/loop1", "aaaa-1111", 0}, ext2Other{"ext2", "/dev/loop2", "bbbb-2222", 0};

const SwapCase swapCases[] = {
    {"an ext2 image of another UUID at a UUID drive's place", ext2Own, ext2Other},
    {"an ext2 image at a nameless stick's place", fatThroughFuse, ext2Other},
    {"a tmpfs with an id of its own at a nameless stick's place", fatThroughFuse, {"tmpfs", "tmpfs", "", 0x5eed}},
    {"a tmpfs at a tmpfs's place, each with an id of its own", {"tmpfs", "tmpfs", "", 0x1111}, {"tmpfs", "tmpfs", "", 0x2222}},
};

/** The images' files alike in bytes get the first one's time, the others an hour later. */
void timeLikeTheFirst (const StickImage& first, const StickImage& second, bool otherBytesToo = false)
{
    for (const auto& file : second.folder.findChildFiles (juce::File::findFiles, false))
    {
        const auto own = first.folder.getChildFile (file.getFileName());
        if (! own.existsAsFile())
            continue;
        const bool alike = own.hasIdenticalContentTo (file);
        ASSERT_TRUE (file.setLastModificationTime (alike || otherBytesToo ? own.getLastModificationTime() : own.getLastModificationTime() + juce::RelativeTime::hours (1)));
    }
}
} // namespace

// A drive that names itself (another UUID, an id of its own) at an away drive's place,
// holding the away drive's file names, is that drive only when its files hold its bytes:
// one of other bytes takes no row and no edit, adds nothing and is told as another
// drive, and the away drive back is known again, after a restart between too.
TEST_P (StickKnownByItsFiles, ADriveOfAnyNameIsTheAwayDriveOnlyWhenItsFilesHoldItsBytes)
{
    int round = 0;
    for (const auto& c : swapCases)
        for (const int sameBytes : {0, 6})
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (sameBytes) + " of 20 with its bytes");
            const auto w = scratch / ("w12-" + juce::String (round));
            const auto point = w.getChildFile ("STICK");
            const StickImage first{scratch / ("own-" + juce::String (round))}, second{scratch / ("other-" + juce::String (round))};
            ++round;
            for (int song = 0; song < 20; ++song)
            {
                first.writeSong (songName (song), song, 100);
                second.writeSong (songName (song), song, song < sameBytes ? 100 : 90);
            }
            ASSERT_NO_FATAL_FAILURE (timeLikeTheFirst (first, second));
            ASSERT_NO_FATAL_FAILURE (watchEditedStick (point, first, 20, c.own));
            const auto before = rowsByPath();
            database.takeUserFieldMoves();
            database.takeUserFieldCopies();

            ASSERT_NO_FATAL_FAILURE (plugIn (second, c.other));
            const auto outcome = scanAfterTheSwap (w);
            expectRowsAsBefore (before, "the other drive");
            EXPECT_TRUE (database.takeUserFieldMoves().empty());
            EXPECT_TRUE (database.takeUserFieldCopies().empty());
            EXPECT_EQ (outcome.newFiles + outcome.modifiedFiles + outcome.deletedFiles, 0) << outcome.message;
            EXPECT_EQ (outcome.otherDrives, juce::StringArray (w.getFileName() + "/STICK")) << outcome.message;

            ASSERT_NO_FATAL_FAILURE (plugIn (first, c.own));
            const auto back = runCommand (false, {w});
            EXPECT_TRUE (back.offline.isEmpty()) << back.message;
            EXPECT_EQ (back.modifiedFiles, 0) << back.message;
            expectRowsAsBefore (before, "the own drive back");

            ASSERT_NO_FATAL_FAILURE (unplugAndForget());
        }
}

// A drive taken for the away one by its files, a few of which hold other bytes at the
// away drive's paths (fewer than a quarter): those take nothing of their rows until the
// user says, also under the rows' own sizes and times, and the window opens none of them;
// the rest is online at once. "Same Drive" has them take their rows with the edits;
// "Another Drive" tells the drive as another, and the away drive back has every row.
TEST_P (StickKnownByItsFiles, FilesOfOtherBytesOnADriveTakenForTheAwayOneWaitForTheUsersWord)
{
    struct Case
    {
        const char* name;
        DriveName own, other;
        bool rowsStamps; // the files of other bytes keep the rows' sizes and times
        bool sameDrive;  // the answer
    };
    const Case cases[] = {
        {"a nameless stick, other times, said the same", fatThroughFuse, fatThroughFuse, false, true},
        {"a nameless stick, the rows' times, said another", fatThroughFuse, fatThroughFuse, true, false},
        {"another UUID, the rows' times, said the same", ext2Own, ext2Other, true, true},
    };
    // Of 40 songs, these hold other bytes (5 and 30 lie in the spread sample).
    const std::set<int> changed{1, 5, 9, 14, 21, 26, 30, 37};
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto w = scratch / ("w13-" + juce::String (round));
        const auto point = w.getChildFile ("STICK");
        const StickImage first{scratch / ("own-" + juce::String (round))}, second{scratch / ("other-" + juce::String (round))};
        ++round;
        juce::StringArray held;
        for (int song = 0; song < 40; ++song)
        {
            first.writeSong (songName (song), song, 100);
            second.writeSong (songName (song), song, changed.count (song) > 0 ? 90 : 100);
            if (changed.count (song) > 0)
                held.add (point.getChildFile (songName (song)).getFullPathName());
        }
        ASSERT_NO_FATAL_FAILURE (timeLikeTheFirst (first, second, c.rowsStamps));
        ASSERT_NO_FATAL_FAILURE (watchEditedStick (point, first, 40, c.own));
        const auto before = rowsByPath();

        ASSERT_NO_FATAL_FAILURE (plugIn (second, c.other));
        const auto outcome = scanAfterTheSwap (w);
        expectRowsAsBefore (before, "the files of other bytes held");
        EXPECT_TRUE (outcome.offline.isEmpty() && outcome.otherDrives.isEmpty() && outcome.undecidedDrives.isEmpty()) << outcome.message;
        EXPECT_EQ (outcome.newFiles + outcome.modifiedFiles + outcome.deletedFiles, 0) << outcome.message;
        EXPECT_EQ (outcome.heldFiles, 8) << outcome.message;
        EXPECT_TRUE (outcome.message.contains ("The drive mounted at " + w.getFileName() + "/STICK is taken for the drive that was there, but 8 files")) << outcome.message;

        VanishedFiles rule (&database);
        const auto drives = rule.drivesWithOtherBytes (w);
        ASSERT_EQ (drives.size(), 1u);
        EXPECT_EQ (drives[0].folder, point.getFullPathName());
        EXPECT_EQ (drives[0].told, VanishedFiles::DriveThere::Told::someOtherBytes);
        auto heldNow = drives[0].otherBytes;
        heldNow.sort (false);
        EXPECT_EQ (heldNow, held);
        const auto question = VanishedFiles::whichDriveQuestion (drives[0]);
        EXPECT_TRUE (question.contains ("is taken for the drive") && question.contains ("32 of them hold the same bytes") && question.contains ("8 files")) << question;

        // The window opens none of them, and every other file of the drive.
        AwayPlaces::keep (OfflineFolderLook (database).look ({w.getFullPathName()}));
        EXPECT_TRUE (AwayPlaces::holds (held[0]));
        EXPECT_EQ (AwayPlaces::refusalOf (held[0]), "\"" + juce::File (held[0]).getFileName() + "\" is offline, the file at its place holds other bytes");
        EXPECT_TRUE (AwayPlaces::isRowsFile (point.getChildFile (songName (0)).getFullPathName()));
        AwayPlaces::keep ({});

        ASSERT_TRUE (rule.keepAnswer (point.getFullPathName(), drives[0].fingerprint, c.sameDrive));
        const auto told = runCommand (false, {w});
        EXPECT_EQ (told.heldFiles, 0) << told.message;
        if (c.sameDrive)
        {
            // Its files take their rows, the edits with them (read again as files changed,
            // or, under their rows' sizes and times, as rows that forgot their times).
            EXPECT_TRUE (told.offline.isEmpty()) << told.message;
            EXPECT_EQ (told.modifiedFiles, c.rowsStamps ? 0 : 8) << told.message;
            const auto now = rowsByPath();
            ASSERT_EQ (now.size(), before.size());
            for (const auto& [path, row] : before)
            {
                ASSERT_EQ (now.count (path), 1u) << path;
                EXPECT_EQ (editsOf (now.at (path)), editsOf (row)) << path;
                EXPECT_EQ (now.at (path) == row, ! held.contains (path)) << path;
            }
        }
        else
        {
            EXPECT_EQ (told.otherDrives, juce::StringArray (w.getFileName() + "/STICK")) << told.message;
            expectRowsAsBefore (before, "said another drive");
            ASSERT_NO_FATAL_FAILURE (plugIn (first, c.own));
            const auto back = runCommand (false, {w});
            EXPECT_TRUE (back.offline.isEmpty() && back.heldFiles == 0) << back.message;
            expectRowsAsBefore (before, "the own drive back");
        }

        ASSERT_NO_FATAL_FAILURE (unplugAndForget());
    }
}

INSTANTIATE_TEST_SUITE_P (Scans, StickKnownByItsFiles, ::testing::Values ("QuickScan", "FullScan", "IdleRescan", "FolderScan", "Restart"));

// Rows from before the content hash learn it from the files at their paths only while
// the rule takes the drive there for theirs: another stick's files of the same names and
// sizes at the away stick's place would give its rows that stick's identity.
TEST_F (StickAtAKeptMountPoint, TheContentHashBackfillReadsOnlyTheRowsOwnDrive)
{
    const auto w = scratch / "w9";
    const auto point = w.getChildFile ("STICK");
    const StickImage first{scratch / "first"}, second{scratch / "second"};
    for (int song = 0; song < 12; ++song)
    {
        first.writeSong (songName (song), song, 100);
        second.writeSong (songName (song), song, 90);
    }
    for (const auto& file : second.folder.findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::hours (1)));

    ASSERT_NO_FATAL_FAILURE (watchEditedStick (point, first, 12));
    ASSERT_TRUE (SqliteDatabaseTestAccess::execute (database, "UPDATE midi_files SET content_hash = NULL"));
    const auto before = rowsByPath();

    std::atomic<bool> stopping{false};
    ASSERT_NO_FATAL_FAILURE (plugIn (second));
    EXPECT_EQ (ContentHashBackfill::run (database, stopping), 0);
    expectRowsAsBefore (before, "the backfill with the other stick there");

    // Its own stick back: every row learns its own file's bytes, and nothing else changes.
    ASSERT_NO_FATAL_FAILURE (plugIn (first));
    EXPECT_EQ (ContentHashBackfill::run (database, stopping), 12);
    for (int song = 0; song < 12; ++song)
    {
        const auto own = first.folder.getChildFile (songName (song));
        const auto row = database.getFileByPath (point.getChildFile (songName (song)).getFullPathName());
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->contentHash, FileBytes::hashOf (own.getFullPathName(), own.getSize(), 5000)) << songName (song);
    }
    const auto now = rowsByPath();
    for (const auto& [path, row] : before)
    {
        ASSERT_EQ (now.count (path), 1u) << path;
        EXPECT_EQ (editsOf (now.at (path)), editsOf (row)) << path;
    }
}

// Where the files cannot tell (every file renamed, a tie), the user's answer decides, and
// holds for that drive only while it holds what it held when asked: "same" has the
// renamed files follow as moves with their edits, "other" keeps every row as it was.
class StickToldByAnswer : public StickKnownByItsFiles
{
protected:
    /** The first stick watched at the folder and every song edited, then the stick with
        every file renamed said to be the same drive: the rows follow its files as moves. */
    void answeredSameForRenamed (const juce::File& w, const StickImage& first, const StickImage& renamed, int songs)
    {
        const auto point = w.getChildFile ("STICK");
        ASSERT_TRUE (w.createDirectory());
        stick = std::make_unique<ScratchVolume> (point);
        ASSERT_NO_FATAL_FAILURE (plugIn (first));
        ASSERT_GT (watch (w), 0);
        runCommand (false, {w});
        ASSERT_NO_FATAL_FAILURE (editEverySong());

        ASSERT_NO_FATAL_FAILURE (plugIn (renamed));
        runCommand (false, {w});
        {
            VanishedFiles rule (&database);
            const auto drives = rule.drivesThere (rule.offlineFolders (w));
            ASSERT_EQ (drives.size(), 1u);
            ASSERT_TRUE (drives[0].cannotTell);
            ASSERT_TRUE (rule.keepAnswer (point.getFullPathName(), drives[0].fingerprint, true));
        }
        ASSERT_EQ (runCommand (false, {w}).movedFiles.size(), songs);
    }
};

TEST_F (StickToldByAnswer, TheAnswerDecidesForTheDriveItWasGivenFor)
{
    struct Case
    {
        const char* name;
        bool renamedAll; // the own stick with every file renamed, else another stick in a tie
        bool sameDrive;  // the answer
    };
    const Case cases[] = {
        {"the own stick, every file renamed, said the same", true, true},
        {"the own stick, every file renamed, said another", true, false},
        {"a tie, said another", false, false},
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto w = scratch / ("w9-" + juce::String (round));
        const auto point = w.getChildFile ("STICK");
        const StickImage first{scratch / ("a-" + juce::String (round))}, second{scratch / ("b-" + juce::String (round))}, third{scratch / ("c-" + juce::String (round))};
        ++round;
        for (int song = 0; song < 20; ++song)
        {
            first.writeSong (songName (song), song, 100);
            if (c.renamedAll)
                second.writeSong ("RENAMED" + juce::String (song) + ".MID", song, 100);
            else if (song < 4)
                second.writeSong (songName (song), song, song < 2 ? 100 : 90);
            third.writeSong ("OTHER" + juce::String (song) + ".MID", song, 80);
        }
        for (const auto& file : second.folder.findChildFiles (juce::File::findFiles, false))
            if (! first.folder.getChildFile (file.getFileName()).hasIdenticalContentTo (file))
            {
                ASSERT_TRUE (file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::hours (1)));
            }

        ASSERT_TRUE (w.createDirectory());
        stick = std::make_unique<ScratchVolume> (point);
        ASSERT_NO_FATAL_FAILURE (plugIn (first));
        ASSERT_GT (watch (w), 0);
        runCommand (false, {w});
        ASSERT_NO_FATAL_FAILURE (editEverySong());
        const auto before = rowsByPath();
        database.takeUserFieldMoves();

        // Not told: the rows stay offline as they are, and the rule says it cannot tell.
        ASSERT_NO_FATAL_FAILURE (plugIn (second));
        const auto untold = runCommand (false, {w});
        expectRowsAsBefore (before, "before the answer");
        EXPECT_EQ (untold.undecidedDrives, juce::StringArray (w.getFileName() + "/STICK")) << untold.message;
        VanishedFiles rule (&database);
        const auto drives = rule.drivesThere (rule.offlineFolders (w));
        ASSERT_EQ (drives.size(), 1u);
        ASSERT_TRUE (drives[0].cannotTell);
        EXPECT_EQ (drives[0].compared, c.renamedAll ? 0 : 4);
        EXPECT_EQ (drives[0].matched, c.renamedAll ? 0 : 2);
        ASSERT_TRUE (drives[0].fingerprint.isNotEmpty());
        EXPECT_FALSE (rule.keepAnswer (point.getFullPathName(), "0", c.sameDrive)) << "an answer for what the drive no longer holds";
        ASSERT_TRUE (rule.keepAnswer (point.getFullPathName(), drives[0].fingerprint, c.sameDrive));

        const auto told = runCommand (false, {w});
        EXPECT_EQ (told.deletedFiles, 0) << told.message;
        EXPECT_TRUE (told.undecidedDrives.isEmpty()) << told.message;
        if (c.sameDrive)
        {
            EXPECT_TRUE (told.offline.isEmpty()) << told.message;
            EXPECT_EQ (told.movedFiles.size(), 20) << told.message;
            const auto now = rowsByPath();
            ASSERT_EQ (now.size(), before.size());
            for (int song = 0; song < 20; ++song)
            {
                const auto is = point.getChildFile ("RENAMED" + juce::String (song) + ".MID").getFullPathName();
                ASSERT_EQ (now.count (is), 1u) << is;
                EXPECT_EQ (editsOf (now.at (is)), editsOf (before.at (point.getChildFile (songName (song)).getFullPathName()))) << is;
            }
        }
        else
        {
            EXPECT_EQ (told.otherDrives, juce::StringArray (w.getFileName() + "/STICK")) << told.message;
            expectRowsAsBefore (before, "said another drive");

            // The answer was for that drive: a third one that cannot be told is asked of again.
            ASSERT_NO_FATAL_FAILURE (plugIn (third));
            const auto next = runCommand (false, {w});
            EXPECT_EQ (next.undecidedDrives, juce::StringArray (w.getFileName() + "/STICK")) << next.message;
            expectRowsAsBefore (before, "a third drive");

            // The first back: every row online with its edits.
            ASSERT_NO_FATAL_FAILURE (plugIn (first));
            EXPECT_TRUE (runCommand (false, {w}).offline.isEmpty());
            expectRowsAsBefore (before, "the first stick back");
        }

        ASSERT_NO_FATAL_FAILURE (unplugAndForget());
    }
}

// A kept "same drive" answer is for what that drive held: another stick that holds the
// answered stick's first files (its rows followed them as moves) is asked about again,
// and removes none of the rows of the files it lacks.
TEST_F (StickToldByAnswer, TheSameDriveAnswerGoesWithNoOtherStickOfTheSameFirstFiles)
{
    const auto w = scratch / "w11";
    const auto point = w.getChildFile ("STICK");
    const StickImage first{scratch / "a"}, renamed{scratch / "b"}, other{scratch / "c"};
    const auto renamedName = [] (int song) { return "RENAMED" + juce::String (song).paddedLeft ('0', 3) + ".MID"; };
    for (int song = 0; song < 20; ++song)
    {
        first.writeSong (songName (song), song, 100);
        renamed.writeSong (renamedName (song), song, 100);
        if (song >= 12)
            other.writeSong ("OWN" + juce::String (song) + ".MID", song, 80);
    }
    ASSERT_TRUE (other.folder.createDirectory());
    for (int song = 0; song < 12; ++song)
    {
        const auto source = renamed.folder.getChildFile (renamedName (song));
        const auto copy = other.folder.getChildFile (renamedName (song));
        ASSERT_TRUE (source.copyFileTo (copy));
        ASSERT_TRUE (copy.setLastModificationTime (source.getLastModificationTime()));
    }

    // Every file renamed: the user says it is the same stick, and the rows follow.
    ASSERT_NO_FATAL_FAILURE (answeredSameForRenamed (w, first, renamed, 20));
    const auto answered = rowsByPath();

    // Another stick with its first twelve files and eight of its own.
    ASSERT_NO_FATAL_FAILURE (plugIn (other));
    const auto next = runCommand (false, {w});
    EXPECT_EQ (next.deletedFiles, 0) << next.message;
    EXPECT_EQ (next.newFiles, 0) << next.message;
    EXPECT_EQ (next.undecidedDrives, juce::StringArray (w.getFileName() + "/STICK")) << next.message;
    expectRowsAsBefore (answered, "another stick of the same first files");
    {
        // The question names the kept answer as the reason, not the files that match.
        VanishedFiles rule (&database);
        const auto drives = rule.drivesThere (rule.offlineFolders (w));
        ASSERT_EQ (drives.size(), 1u);
        EXPECT_EQ (drives[0].told, VanishedFiles::DriveThere::Told::otherThanAnswered);
        const auto question = VanishedFiles::whichDriveQuestion (drives[0]);
        EXPECT_TRUE (question.contains ("12 of them hold the same bytes, but it holds other files than the drive you said was the one there")) << question;
    }

    // One whose files at those paths hold other bytes is told as another drive, unasked.
    const StickImage samePaths{scratch / "d"};
    for (int song = 0; song < 20; ++song)
        samePaths.writeSong (renamedName (song), song, 70);
    ASSERT_NO_FATAL_FAILURE (plugIn (samePaths));
    const auto another = runCommand (false, {w});
    EXPECT_EQ (another.otherDrives, juce::StringArray (w.getFileName() + "/STICK")) << another.message;
    expectRowsAsBefore (answered, "another stick of the same paths");

    // The answered stick back: every row online with its edits.
    ASSERT_NO_FATAL_FAILURE (plugIn (renamed));
    EXPECT_TRUE (runCommand (false, {w}).offline.isEmpty());
    expectRowsAsBefore (answered, "the answered stick back");
}

// A "same drive" answer goes with what the drive held when asked, its files' times
// included: another stick of the same names and sizes, whose other bytes lie outside the
// files the fingerprint reads, is not taken by it, and is asked about again.
TEST_F (StickToldByAnswer, TheSameDriveAnswerGoesWithNoOtherStickOfTheSameNamesAndSizes)
{
    const auto w = scratch / "w14";
    const auto point = w.getChildFile ("STICK");
    const StickImage first{scratch / "a"}, renamed{scratch / "b"}, other{scratch / "c"};
    const auto renamedName = [] (int song) { return "RENAMED" + juce::String (song).paddedLeft ('0', 3) + ".MID"; };
    // None of these is among the 24 files of 40 the fingerprint reads.
    const std::set<int> changed{0, 9, 24, 29, 34, 39};
    for (int song = 0; song < 40; ++song)
    {
        first.writeSong (songName (song), song, 100);
        renamed.writeSong (renamedName (song), song, 100);
        other.writeSong (renamedName (song), song, changed.count (song) > 0 ? 90 : 100);
    }
    ASSERT_NO_FATAL_FAILURE (timeLikeTheFirst (renamed, other));

    ASSERT_NO_FATAL_FAILURE (answeredSameForRenamed (w, first, renamed, 40));
    const auto answered = rowsByPath();

    ASSERT_NO_FATAL_FAILURE (plugIn (other));
    const auto next = runCommand (false, {w});
    EXPECT_EQ (next.modifiedFiles, 0) << next.message;
    EXPECT_EQ (next.undecidedDrives, juce::StringArray (w.getFileName() + "/STICK")) << next.message;
    expectRowsAsBefore (answered, "another stick of the same names and sizes");
}
