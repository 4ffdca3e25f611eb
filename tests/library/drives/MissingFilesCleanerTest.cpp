/*
 * Checks that rows are removed from the library only when their files are truly missing, not when
 * their drive is away. The fixture opens a new database in a scratch folder, and each test adds
 * rows, arranges the disk to match or contradict them, then calls findMissing or removeMissing.
 * Both take just the database, so a removal doesn't depend on an earlier search. The last test
 * needs no database and checks the text that describe makes of a list of records.
 */
#include "library/LibraryTestSupport.h"
#include "library/OrphanRows.h"
#include "library/ScannerTestFiles.h"
#include "library/drives/MissingFilesCleaner.h"

namespace
{
// The database is declared after the scratch folder, so it is destroyed first, while the folder
// its file lies in is still there.
struct MissingFilesFixture : public ::testing::Test
{
    TestHelpers::ScratchFolder scratch;
    SqliteDatabase db;
    juce::File music = scratch / "Music";

    MissingFilesFixture()
    {
        db.openDatabase (scratch / "library.db");
        music.createDirectory();
    }

    int addFolder (const juce::File& folder)
    {
        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        return db.addWatchedFolder (watched);
    }

    // Stores only the row. Whether the file exists is up to the test, which is how a missing file
    // is made.
    int addRow (const juce::String& path, int folderId)
    {
        MidiFileRecord record;
        record.filePath = path;
        record.fileName = juce::File (path).getFileName();
        record.watchedFolderId = folderId;
        return db.addFile (record);
    }

    bool has (const juce::String& path) { return db.getFileByPath (path) != nullptr; }
};
} // namespace

TEST_F (MissingFilesFixture, OnlyFilesOfReachableFoldersCountAsMissing)
{
    const int musicId = addFolder (music);
    const auto present = music.getChildFile ("present.mid");
    // Besides being the row that must stay, this file keeps Music from being empty, which would
    // make it look like an unplugged drive.
    ScannerTestFiles::writeSimpleMidi (present);
    addRow (present.getFullPathName(), musicId);
    const auto gone = music.getFullPathName() + "/gone.mid";
    addRow (gone, musicId);

    // A drive that is not there, and the empty mount point an unplugged drive leaves.
    const auto unplugged = scratch / "Drive";
    const auto mountPoint = scratch / "Mount";
    mountPoint.createDirectory();
    addRow (unplugged.getFullPathName() + "/c.mid", addFolder (unplugged));
    addRow (mountPoint.getFullPathName() + "/d.mid", addFolder (mountPoint));
    // No folder row: the file's own folder decides.
    insertOrphanRow (db, "/nowhere-at-all/e.mid", 999);

    const auto scan = MissingFilesCleaner::findMissing (db);
    ASSERT_EQ (scan.missing.size(), 1u);
    EXPECT_EQ (scan.missing[0].filePath, gone);
    // One row each for Drive, Mount and the folder that no watched folder covers.
    EXPECT_EQ (scan.skippedOffline, 3);

    const auto removal = MissingFilesCleaner::removeMissing (db);
    EXPECT_TRUE (removal.succeeded()) << removal.error;
    EXPECT_EQ (removal.removed, 1);
    EXPECT_EQ (removal.skippedOffline, 3);
    EXPECT_FALSE (has (gone));
    // Five rows were added and only gone.mid went.
    EXPECT_EQ (db.getTotalFileCount(), 4);
}

TEST_F (MissingFilesFixture, FileBackOnDiskBeforeTheRemovalStays)
{
    const int musicId = addFolder (music);
    // Has no row; it is there so that Music isn't empty and back.mid can count as missing.
    ScannerTestFiles::writeSimpleMidi (music.getChildFile ("keep.mid"));
    const auto back = music.getChildFile ("back.mid");
    addRow (back.getFullPathName(), musicId);

    EXPECT_EQ (MissingFilesCleaner::findMissing (db).missing.size(), 1u);
    // The file returns between the search and the removal, so the removal has to go by the disk as
    // it is now.
    ScannerTestFiles::writeSimpleMidi (back);
    const auto removal = MissingFilesCleaner::removeMissing (db);
    EXPECT_EQ (removal.removed, 0);
    EXPECT_TRUE (has (back.getFullPathName()));
}

TEST_F (MissingFilesFixture, FailedDeleteIsReportedAndRemovesNothing)
{
    const int musicId = addFolder (music);
    ScannerTestFiles::writeSimpleMidi (music.getChildFile ("keep.mid"));
    addRow (music.getFullPathName() + "/a.mid", musicId);
    addRow (music.getFullPathName() + "/b.mid", musicId);

    {
        auto writer = db.getConnectionPool().getWriteConnection();
        // A TEMP trigger exists only on the connection that made it, hence the write connection.
        // It makes the delete of b.mid fail and lets that of a.mid through.
        ASSERT_EQ (sqlite3_exec (writer, "CREATE TEMP TRIGGER refuse_second BEFORE DELETE ON midi_files WHEN old.file_name = 'b.mid' "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                 nullptr, nullptr, nullptr),
                   SQLITE_OK);
    }

    const auto removal = MissingFilesCleaner::removeMissing (db);
    EXPECT_FALSE (removal.succeeded());
    // Only b.mid was refused, yet both count as failed, since a.mid stays as well: the removal is
    // all or nothing.
    EXPECT_EQ (removal.failed, 2);
    EXPECT_EQ (removal.removed, 0);
    EXPECT_TRUE (has (music.getFullPathName() + "/a.mid"));
    EXPECT_TRUE (has (music.getFullPathName() + "/b.mid"));
}

TEST (MissingFilesMessage, ListsTheFirstTenAndCountsTheRest)
{
    std::vector<MidiFileRecord> records (12);
    for (int i = 0; i < 12; ++i)
    {
        records[(size_t) i].fileName = "f" + juce::String (i) + ".mid";
        records[(size_t) i].filePath = "/m/f" + juce::String (i) + ".mid";
    }

    const auto text = MissingFilesCleaner::describe (records);
    EXPECT_TRUE (text.startsWith ("The following files are missing from the database:\n\n"));
    // Numbering starts at 0, so f9.mid is the tenth and last one listed; f10 and f11 are the "2
    // more".
    EXPECT_TRUE (text.contains ("f9.mid\n   Path: /m/f9.mid\n\n"));
    EXPECT_FALSE (text.contains ("f10.mid"));
    EXPECT_TRUE (text.contains ("... and 2 more files.\n\nWould you like"));

    records.resize (3);
    EXPECT_FALSE (MissingFilesCleaner::describe (records).contains ("... and"));
}
