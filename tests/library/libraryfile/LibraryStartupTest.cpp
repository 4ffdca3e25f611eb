#include "library/LibraryTestSupport.h"
#include "library/OrphanRows.h"
#include "config/ConfigurationManager.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/store/LibraryFileStamp.h"
#include "library/libraryfile/LibraryStartNotice.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/libraryfile/MissingLibraryNotice.h"
#include "platform/AppPaths.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String::fromUTF8 (json));
}

struct StartupFixture : public ::testing::Test
{
    TestHelpers::ScratchFolder scratch;
    juce::File appData = scratch / "Tessaro";

    /** Opens a library in the scratch folder, adds a folder and count files with a fingerprint each. */
    int seed (int count)
    {
        SqliteDatabase db;
        LibraryStartup::open (db, {appData, {}, false});
        WatchedFolder folder;
        folder.folderPath = (scratch / "Music").getFullPathName();
        const int folderId = db.addWatchedFolder (folder);
        for (int i = 0; i < count; ++i)
        {
            MidiFileRecord record;
            record.filePath = folder.folderPath + "/f" + juce::String (i) + ".mid";
            record.fileName = "f" + juce::String (i) + ".mid";
            record.watchedFolderId = folderId;
            LibraryFingerprint print;
            print.fileId = db.addFile (record);
            print.melodyIntervals = {1, 2};
            db.storeFingerprint (print);
        }
        db.closeDatabase();
        return folderId;
    }

    /** Seeds the library, then the copy of its rows and analysis a run holds beside it. */
    void seedWithHeldCopy (int count)
    {
        seed (count);
        SqliteDatabase db;
        LibraryFileLife::of (db);
        ASSERT_TRUE (db.openDatabase (LibraryStartup::getDatabaseFile (appData)));
        ASSERT_TRUE (HeldAnalysis::of (db).holdAnalysis());
    }
};
} // namespace

TEST_F (StartupFixture, FirstStartCreatesTheFoldersAndAnEmptyLibrary)
{
    SqliteDatabase db;
    const auto result = LibraryStartup::open (db, {appData, {}, false});
    EXPECT_TRUE (result.opened);
    EXPECT_EQ (result.fileCount, 0);
    EXPECT_FALSE (result.largeLibrary);
    EXPECT_TRUE (LibraryStartup::getDatabaseFile (appData).existsAsFile());
    db.closeDatabase();

    // A second start checkpoints the existing file before opening it.
    SqliteDatabase again;
    EXPECT_TRUE (LibraryStartup::open (again, {appData, {}, false}).opened);
}

// A start tells a library the user put at the path (a backup put back) from the file
// Tessaro itself last left there, which a run ended at any moment leaves too.
TEST_F (StartupFixture, ALibraryPutBackIsKnownFromTheOneTessaroLeft)
{
    seed (2);
    const auto file = LibraryStartup::getDatabaseFile (appData);
    juce::MemoryBlock backup;
    ASSERT_TRUE (file.loadFileAsData (backup));
    {
        SqliteDatabase db;
        const auto result = LibraryStartup::open (db, {appData, {}, false});
        EXPECT_FALSE (result.changedElsewhere);
        ASSERT_TRUE (db.updateRating (db.getFileByPath ((scratch / "Music").getFullPathName() + "/f0.mid")->id, 5));
    }
    {
        SqliteDatabase db;
        EXPECT_FALSE (LibraryStartup::open (db, {appData, {}, false}).changedElsewhere);
    }
    ASSERT_TRUE (LibraryTest::writeBytesInPlace (file, backup.getData(), backup.getSize()));
    SqliteDatabase db;
    EXPECT_TRUE (LibraryStartup::open (db, {appData, {}, false}).changedElsewhere);
}

// Only a start that finds no library at the path makes a new one: a file holding a
// library, or one that cannot be read, is never taken for a lost library.
TEST_F (StartupFixture, ANewLibraryIsMadeOnlyWhereNoneWasFound)
{
    const auto file = LibraryStartup::getDatabaseFile (appData);
    struct Case
    {
        const char* name;
        std::function<void()> before;
        bool opened;
        bool madeNew;
    };
    const Case cases[] = {
        {"no file", [] {}, true, true},
        {"an empty file", [&] { ASSERT_TRUE (file.replaceWithText ("")); }, true, true},
        {"a database without tables",
         [&] {
             sqlite3* connection = nullptr;
             ASSERT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &connection), SQLITE_OK);
             ASSERT_EQ (sqlite3_exec (connection, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close (connection);
             ASSERT_GT (file.getSize(), 0);
         },
         true, true},
        {"a library", [&] { seed (2); }, true, false},
        {"an empty library", [&] { seed (0); }, true, false},
        {"a file that is no database", [&] { ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("not sqlite ", 100))); }, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        appData.deleteRecursively();
        ASSERT_TRUE (TestHelpers::makeFolder (file.getParentDirectory()));
        c.before();

        SqliteDatabase db;
        const auto result = LibraryStartup::open (db, {appData, {}, false});
        EXPECT_EQ (result.opened, c.opened);
        EXPECT_EQ (result.madeNew, c.madeNew);
        db.closeDatabase();

        if (c.opened)
        {
            SqliteDatabase again;
            EXPECT_FALSE (LibraryStartup::open (again, {appData, {}, false}).madeNew) << "the file made now holds a library";
        }
    }
}

// A library file emptied or gone before a start: the copy of its rows and analysis the
// last run held beside it is the only one left. It becomes a whole library beside the
// path, which the start-up notice names, before the new, empty library's own copy
// replaces it.
TEST_F (StartupFixture, ALibraryLostBeforeTheStartIsKeptFromTheCopyHeldBesideIt)
{
    const auto file = LibraryStartup::getDatabaseFile (appData);
    struct Case
    {
        const char* name;
        bool emptied;
        bool endedCopy; // the run that lost it was ended before its own copy held a row
    };
    for (const auto& c : {Case{"emptied", true, false}, Case{"deleted", false, false}, Case{"deleted, the run's copy ended before its rows", false, true}})
    {
        SCOPED_TRACE (c.name);
        const bool emptied = c.emptied;
        appData.deleteRecursively();
        seedWithHeldCopy (2);
        if (emptied)
            ASSERT_TRUE (file.replaceWithText (""));
        else
            ASSERT_TRUE (file.deleteFile());
        const auto ended = file.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010.partial");
        if (c.endedCopy)
        {
            SqliteDatabase copy;
            LibraryFileLife::of (copy);
            ASSERT_TRUE (copy.openDatabase (ended));
            ASSERT_GT (copy.addWatchedFolder (LibraryTest::makeFolder ("/music/Songs")), 0);
        }

        SqliteDatabase db;
        const auto result = LibraryStartup::open (db, {appData, {}, false});
        ASSERT_TRUE (result.opened);
        EXPECT_TRUE (result.madeNew);
        EXPECT_TRUE (result.heldCopyKept.getFileName().startsWith ("Tessaro_Library.db.kept-")) << result.heldCopyKept.getFullPathName();
        EXPECT_TRUE (HeldAnalysis::of (db).holdAnalysis()); // the new library's own copy
        db.closeDatabase();
        {
            LibraryTest::RawDb raw (result.heldCopyKept, SQLITE_OPEN_READONLY);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 2);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 2);
            EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 1);
        }
        // It is where the ratings and notes are now, not the file that went.
        const auto notice = MissingLibraryNotice::describe (file, {}, 0, MissingLibraryNotice::keptLibraries (file, scratch / "backups"), emptied, result.leftOver, result.heldCopyKept);
        EXPECT_TRUE (notice.contains ("move " + result.heldCopyKept.getFullPathName() + " to " + file.getFullPathName())) << notice;
        for (const auto* part : {"stay in the old file", "went with its contents", "kept earlier", "ratings and notes, is kept"})
            EXPECT_FALSE (notice.contains (part)) << part << " in " << notice;
        // Named for what it holds: the rows held beside the library hold no ratings or notes.
        EXPECT_TRUE (notice.contains ("(2 files and 1 watched folder, with no ratings or notes) is kept as " + result.heldCopyKept.getFullPathName())) << notice;
        if (! c.endedCopy)
        {
            // The journal gave the new library its folder: it is neither empty nor to be put aside.
            const auto filled = MissingLibraryNotice::describe (file, {}, 0, {}, emptied, result.leftOver, result.heldCopyKept, 1, 0);
            for (const auto* part : {"new, empty", "quit Tessaro, move"})
                EXPECT_FALSE (filled.contains (part)) << part << " in " << filled;
            EXPECT_TRUE (filled.contains ("gave the new library everything else it holds")) << filled;
        }
        if (c.endedCopy)
        {
            // Named for what it holds, never as the library to put there.
            ASSERT_EQ (result.leftOver.keptCopies.size(), 1);
            const auto kept = result.leftOver.keptCopies[0].getFullPathName();
            EXPECT_TRUE (notice.contains (kept + ", was ended before it held the files")) << notice;
            EXPECT_FALSE (notice.contains ("move " + kept)) << notice;
        }
    }
}

TEST_F (StartupFixture, ALibraryThatTakesNoWritesIsKnownAsReadOnly)
{
    seed (2);
    {
        SqliteDatabase db;
        ASSERT_TRUE (LibraryStartup::open (db, {appData, {}, false}).opened);
        EXPECT_FALSE (LibraryStartup::isReadOnly (db));

        auto writer = db.getConnectionPool().getWriteConnection();
        ASSERT_EQ (sqlite3_exec (writer, "PRAGMA query_only = ON", nullptr, nullptr, nullptr), SQLITE_OK);
        writer.reset();
        EXPECT_TRUE (LibraryStartup::isReadOnly (db));
    }

    SqliteDatabase closed;
    EXPECT_FALSE (LibraryStartup::isReadOnly (closed)) << "no library is no read-only library";

    {
        // Gone since it was opened (during the start): lost, not read-only.
        SqliteDatabase db;
        ASSERT_TRUE (LibraryStartup::open (db, {appData, {}, false}).opened);
        const auto file = LibraryStartup::getDatabaseFile (appData);
        ASSERT_TRUE (file.moveFileTo (file.getSiblingFile ("aside.db")));
        EXPECT_FALSE (LibraryStartup::isReadOnly (db));
        EXPECT_TRUE (db.isLibraryFileLost());
        db.closeDatabase();
        ASSERT_TRUE (file.getSiblingFile ("aside.db").moveFileTo (file));
    }

    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";

    // A file the user may not write opens, and says it takes no writes.
    const auto file = LibraryStartup::getDatabaseFile (appData);
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
    SqliteDatabase db;
    const auto result = LibraryStartup::open (db, {appData, {}, false});
    if (result.opened)
    {
        EXPECT_TRUE (LibraryStartup::isReadOnly (db));
    }
    db.closeDatabase();
    chmod (file.getFullPathName().toRawUTF8(), 0644);
}

TEST_F (StartupFixture, ClearSwitchEmptiesTheLibraryOnlyInTheSelfTestMode)
{
    seed (5);
    const auto legacy = parse (R"({"testing": {"clearDatabaseOnStartup": true}})");

    {
        SqliteDatabase db;
        const auto result = LibraryStartup::open (db, {appData, legacy, false});
        EXPECT_FALSE (result.cleared);
        EXPECT_EQ (result.fileCount, 5);
        EXPECT_EQ (db.getTotalFileCount(), 5);
        EXPECT_EQ (db.getAllWatchedFolders().size(), 1u);
    }

    SqliteDatabase db;
    const auto result = LibraryStartup::open (db, {appData, legacy, true});
    EXPECT_TRUE (result.cleared);
    EXPECT_EQ (result.fileCount, 0);
    EXPECT_TRUE (db.getAllWatchedFolders().empty());

    // Ids restart at 1: a new file must not inherit an old file's fingerprint.
    WatchedFolder folder;
    folder.folderPath = "/new";
    MidiFileRecord record;
    record.filePath = "/new/one.mid";
    record.watchedFolderId = db.addWatchedFolder (folder);
    const auto id = db.addFile (record);
    EXPECT_EQ (id, 1);
    EXPECT_EQ (db.getFingerprint (id), nullptr);
}

TEST_F (StartupFixture, ClearSwitchReadsOnlyAnObjectWithATrueSwitch)
{
    for (const auto* json : {R"({})", R"({"testing": true})", R"({"testing": {"clearDatabaseOnStartup": false}})",
                             R"({"testing": {}})"})
    {
        SCOPED_TRACE (json);
        EXPECT_FALSE (LibraryStartup::wantsClearOnStartup (parse (json)));
    }
    EXPECT_TRUE (LibraryStartup::wantsClearOnStartup (parse (R"({"testing": {"clearDatabaseOnStartup": 1}})")));
}

TEST_F (StartupFixture, LegacyFoldersMigrateOnceWithTheirDefaults)
{
    SqliteDatabase db;
    LibraryStartup::open (db, {appData, {}, false});
    WatchedFolder known;
    known.folderPath = "/music/known";
    db.addWatchedFolder (known);

    const auto legacy = parse (R"({"paths": {"watchedFolders": [
        {"folderPath": "/music/loops", "displayName": "Loops", "enabled": false, "dateAdded": 1000, "lastScan": 2000,
         "fileCount": 7, "isOnline": false},
        "not an object",
        {"folderPath": "/music/known"},
        {"folderPath": "/music/bare"}]}})");

    const auto before = juce::Time::currentTimeMillis();
    EXPECT_EQ (LibraryStartup::migrateLegacyFolders (db, legacy), 2);

    const auto loops = db.getWatchedFolderByPath ("/music/loops");
    ASSERT_NE (loops, nullptr);
    EXPECT_EQ (loops->displayName, "Loops");
    EXPECT_FALSE (loops->enabled);
    EXPECT_EQ (loops->dateAdded, 1000);
    EXPECT_EQ (loops->lastScan, 2000);
    EXPECT_FALSE (loops->isOnline);

    const auto bare = db.getWatchedFolderByPath ("/music/bare");
    ASSERT_NE (bare, nullptr);
    EXPECT_TRUE (bare->enabled);
    EXPECT_TRUE (bare->isOnline);
    EXPECT_GE (bare->dateAdded, before);
    EXPECT_FALSE (bare->isDrum);

    // Everything present already: nothing added, so the caller does not save.
    EXPECT_EQ (LibraryStartup::migrateLegacyFolders (db, legacy), 0);
    EXPECT_EQ (db.getAllWatchedFolders().size(), 3u);

    for (const auto* json : {R"({})", R"({"paths": {}})", R"({"paths": {"watchedFolders": {}}})", R"({"paths": {"watchedFolders": []}})"})
        EXPECT_EQ (LibraryStartup::migrateLegacyFolders (db, parse (json)), 0) << json;
}

TEST_F (StartupFixture, LegacyFoldersAreFoundAfterTheFirstConfigurationSave)
{
    // The start-up saves the configuration before it opens the library; the groups
    // that save drops must still reach the migration.
    const auto configFile = ConfigurationManager::getConfigurationFile();
    configFile.getParentDirectory().createDirectory();
    const auto previous = configFile.loadFileAsString();
    const bool existed = configFile.existsAsFile();
    configFile.replaceWithText (R"({"paths": {"watchedFolders": [{"folderPath": "/music/from-legacy"}]}})");

    {
        ConfigurationManager manager;
        manager.saveConfiguration (manager.getConfiguration());
        EXPECT_FALSE (configFile.loadFileAsString().contains ("from-legacy"));

        SqliteDatabase db;
        const auto result = LibraryStartup::open (db, {appData, ConfigurationManager::getLegacyValues(), false});
        EXPECT_EQ (result.foldersMigrated, 1);
        EXPECT_NE (db.getWatchedFolderByPath ("/music/from-legacy"), nullptr);
    }

    if (existed)
        configFile.replaceWithText (previous);
    else
        configFile.deleteFile();
}

TEST_F (StartupFixture, OrphanCleanUpRemovesOnlyRowsOfFoldersNoLongerWatched)
{
    SqliteDatabase db;
    LibraryStartup::open (db, {appData, {}, false});

    const auto addFolder = [&] (const juce::String& path, bool enabled) {
        WatchedFolder folder;
        folder.folderPath = path;
        folder.enabled = enabled;
        return db.addWatchedFolder (folder);
    };
    const auto addRow = [&] (const juce::String& path, int folderId) {
        MidiFileRecord record;
        record.filePath = path;
        record.watchedFolderId = folderId;
        record.rating = 4;
        return db.addFile (record);
    };

    const auto music = scratch / "Music";
    music.createDirectory();
    const int enabled = addFolder (music.getFullPathName(), true);
    const int disabled = addFolder ((scratch / "Disabled").getFullPathName(), false);
    const int unplugged = addFolder ("/media/nobody-here/Drive", true);
    const int removed = addFolder ((scratch / "Removed").getFullPathName(), true);
    addRow (music.getFullPathName() + "/a.mid", enabled);
    addRow (scratch.get().getFullPathName() + "/Disabled/b.mid", disabled);
    addRow ("/media/nobody-here/Drive/c.mid", unplugged);
    addRow (scratch.get().getFullPathName() + "/Removed/d.mid", removed);
    db.removeWatchedFolder (removed);
    insertOrphanRow (db, "/elsewhere/e.mid", 999); // a folder id that is watched no more

    LibraryStartup::removeRowsOfRemovedFolders (db);
    EXPECT_EQ (db.getTotalFileCount(), 3);
    EXPECT_EQ (db.getFileByPath ("/elsewhere/e.mid"), nullptr);
    ASSERT_NE (db.getFileByPath (scratch.get().getFullPathName() + "/Disabled/b.mid"), nullptr);
    EXPECT_EQ (db.getFileByPath (scratch.get().getFullPathName() + "/Disabled/b.mid")->rating, 4);

    // A failed read of the folders removes nothing.
    insertOrphanRow (db, "/elsewhere/f.mid", 998);
    {
        auto reader = db.getConnectionPool().getWriteConnection();
        ASSERT_EQ (sqlite3_exec (reader, "ALTER TABLE watched_folders RENAME TO wf_away", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    LibraryStartup::removeRowsOfRemovedFolders (db);
    EXPECT_EQ (db.getTotalFileCount(), 4);
}

// A library file cut short while no run watched it cannot be read whole: the rows, ratings
// and notes the last run held beside it are made a library of their own and offered, once,
// and the file at the path is left as it is.
TEST_F (StartupFixture, AFileThatCannotBeReadWholeOffersTheRowsHeldBesideIt)
{
    const auto file = LibraryStartup::getDatabaseFile (appData);
    seedWithHeldCopy (300);
    {
        SqliteDatabase db;
        const auto whole = LibraryStartup::open (db, {appData, {}, false});
        EXPECT_FALSE (whole.unreadable);
        EXPECT_EQ (whole.heldCopyKept, juce::File());
    }
    const auto cutTo = file.getSize() / 2;
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), cutTo), 0);

    SqliteDatabase db;
    const auto result = LibraryStartup::open (db, {appData, {}, false});
    EXPECT_TRUE (result.unreadable);
    EXPECT_FALSE (result.madeNew);
    ASSERT_TRUE (result.heldCopyKept.getFileName().startsWith ("Tessaro_Library.db.kept-")) << result.heldCopyKept.getFullPathName();
    {
        LibraryTest::RawDb raw (result.heldCopyKept, SQLITE_OPEN_READONLY);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 300);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 1);
    }
    EXPECT_EQ (file.getSize(), cutTo) << "the file at the path is left as it is";
    const auto notice = MissingLibraryNotice::describeUnreadable (file, result.heldCopyKept, "damaged");
    for (const auto& part : juce::StringArray{"could not be read whole (damaged)", "(300 files and 1 watched folder, with no ratings or notes)", "move " + result.heldCopyKept.getFullPathName() + " to " + file.getFullPathName()})
        EXPECT_TRUE (notice.contains (part)) << part << " in " << notice;
    db.closeDatabase();

    SqliteDatabase again;
    const auto next = LibraryStartup::open (again, {appData, {}, false});
    EXPECT_TRUE (next.unreadable);
    EXPECT_EQ (next.heldCopyKept, juce::File()) << "kept once";
    auto kept = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.kept-*");
    kept.removeIf ([] (const juce::File& f) { return f.getFileName().endsWith ("-wal") || f.getFileName().endsWith ("-shm"); });
    EXPECT_EQ (kept, juce::Array<juce::File>{result.heldCopyKept});
}

namespace
{
/** The sqlite3 tool writes the rating into the library's log and is killed there, as a
    run of Tessaro ended by a crash between two checkpoints: the log holds the write, the
    file itself does not. */
void killedWithARatingInTheLog (const juce::File& library, const juce::File& scratch, int rating)
{
    const auto written = scratch.getChildFile ("written.txt");
    written.deleteFile();
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{"sqlite3", library.getFullPathName(), "PRAGMA wal_autocheckpoint = 0;",
                                               "UPDATE midi_files SET rating = " + juce::String (rating) + ";", ".output " + written.getFullPathName(),
                                               "SELECT 'written';", ".output stdout",
                                               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) SELECT COUNT(*) FROM c;"},
                             0));
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (written.loadFileAsString().trim() != "written" && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    ASSERT_EQ (written.loadFileAsString().trim(), "written");
    ASSERT_TRUE (tool.kill());
    tool.waitForProcessToFinish (10000);
    ASSERT_GT (juce::File (library.getFullPathName() + "-wal").getSize(), 0);
}
} // namespace

// A log found beside the library at a start is played into the file only when that file
// is the one Tessaro last left there. A backup put there after a run was killed with
// writes in its log opens as it was put there, whole, and the log is kept aside, named.
TEST_F (StartupFixture, ALogLeftBesideAFilePutThereSinceIsSetAsideNotPlayed)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& library, const juce::File& backup)> putBack;
        bool played;
    };
    const Case cases[] = {
        {"nothing put there", {}, true},
        {"a backup copied over it", [] (const juce::File& library, const juce::File& backup) {
             juce::MemoryBlock bytes;
             ASSERT_TRUE (backup.loadFileAsData (bytes));
             ASSERT_TRUE (LibraryTest::writeBytesInPlace (library, bytes.getData(), bytes.getSize()));
         },
         false},
        {"a backup moved over it", [] (const juce::File& library, const juce::File& backup) {
             const auto moved = library.getSiblingFile ("moved.db");
             ASSERT_TRUE (backup.copyFileTo (moved));
             ASSERT_EQ (std::rename (moved.getFullPathName().toRawUTF8(), library.getFullPathName().toRawUTF8()), 0);
         },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto data = scratch / c.name;
        const auto file = LibraryStartup::getDatabaseFile (data);
        const auto song = (scratch / "Music").getFullPathName() + "/song.mid";
        const auto backup = scratch / (juce::String (c.name) + ".backup.db");
        {
            SqliteDatabase db;
            ASSERT_TRUE (LibraryStartup::open (db, {data, {}, false}).opened);
            const int folderId = db.addWatchedFolder (LibraryTest::makeFolder ((scratch / "Music").getFullPathName()));
            ASSERT_GT (db.addFile (LibraryTest::userRecord (song, folderId)), 0);
            db.closeDatabase();
            ASSERT_TRUE (file.copyFileTo (backup));

            // A later run adds a file; what it leaves is the library's file.
            ASSERT_TRUE (LibraryStartup::open (db, {data, {}, false}).opened);
            ASSERT_GT (db.addFile (LibraryTest::userRecord ((scratch / "Music").getFullPathName() + "/later.mid", folderId)), 0);
            db.closeDatabase();
        }
        killedWithARatingInTheLog (file, scratch.get(), 5);
        if (c.putBack)
            c.putBack (file, backup);

        SqliteDatabase db;
        const auto result = LibraryStartup::open (db, {data, {}, false});
        ASSERT_TRUE (result.opened);
        const auto strays = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db-wal.stray-*");
        if (c.played)
        {
            EXPECT_EQ (db.getTotalFileCount(), 2);
            const auto row = db.getFileByPath (song);
            ASSERT_NE (row, nullptr);
            EXPECT_EQ (row->rating, 5) << "the run's own log went into its file";
            EXPECT_TRUE (strays.isEmpty());
            EXPECT_TRUE (result.leftOver.strayLogs.isEmpty());
        }
        else
        {
            EXPECT_EQ (db.getTotalFileCount(), 1) << "the backup's own rows";
            const auto row = db.getFileByPath (song);
            ASSERT_NE (row, nullptr);
            EXPECT_EQ (row->rating, 4) << "the backup's own rating";
            ASSERT_EQ (strays.size(), 1);
            EXPECT_GT (strays[0].getSize(), 0) << "the log is kept whole";
            EXPECT_TRUE (result.leftOver.strayLogs.contains (strays[0]));
            const auto notice = NewLibraryFile::describe (file, result.leftOver);
            EXPECT_TRUE (notice.contains ("is kept as " + strays[0].getFullPathName())) << notice;
        }
        db.closeDatabase();
        LibraryTest::expectHealthy (file);
    }
}

// The rows held beside a lost library are kept as a library of their own even where the
// name the start would give it is taken: the next number, the same rule as every copy.
TEST_F (StartupFixture, TheRowsOfALostLibraryAreKeptWhereTheirNameIsTaken)
{
    const auto file = LibraryStartup::getDatabaseFile (appData);
    seedWithHeldCopy (2);
    ASSERT_TRUE (file.deleteFile());
    // Every name the start could give it in the next few seconds is taken.
    const auto now = juce::Time::getCurrentTime();
    for (int s = 0; s < 10; ++s)
        ASSERT_TRUE (NewLibraryFile::keptCopyFile (file, (now + juce::RelativeTime::seconds (s)).formatted ("%Y%m%d-%H%M%S")).replaceWithText ("taken"));

    SqliteDatabase db;
    const auto result = LibraryStartup::open (db, {appData, {}, false});
    ASSERT_TRUE (result.opened);
    db.closeDatabase();
    EXPECT_TRUE (result.heldCopyKept.getFileName().startsWith ("Tessaro_Library.db.kept-")) << result.heldCopyKept.getFullPathName();
    EXPECT_TRUE (result.heldCopyKept.getFileName().endsWith ("-2")) << result.heldCopyKept.getFullPathName();
    EXPECT_EQ (NewLibraryFile::lookInto (result.heldCopyKept, NewLibraryFile::Whose::anyones).files, 2);
    EXPECT_TRUE (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.analysis.kept-*").isEmpty());
}

// A file cut short is told by one rule at a start and while it is open: shorter than its
// own header says, or shorter than Tessaro left it with the same first bytes; another
// file's bytes are a file put there, not one cut short.
TEST_F (StartupFixture, AFileCutShortIsToldByOneRule)
{
    const auto file = LibraryStartup::getDatabaseFile (appData);
    seed (300);
    const auto whole = LibraryFileStamp::readAtRest (file);
    ASSERT_TRUE (whole.has_value());
    ASSERT_GT (whole->size, 4096);
    auto other = *whole;
    other.header[40] = (char) (other.header[40] ^ 0x5a);

    using Stamp = LibraryFileStamp::Stamp;
    const auto cut = [] (Stamp stamp, int64_t size, size_t headerBytes = 100) {
        stamp.size = size;
        stamp.header.resize (std::min (headerBytes, stamp.header.size()));
        return stamp;
    };
    struct Case
    {
        const char* name;
        Stamp now;
        std::optional<Stamp> known;
        bool cutShort;
    };
    const Case cases[] = {
        {"whole, nothing known", *whole, std::nullopt, false},
        {"whole, as Tessaro left it", *whole, whole, false},
        {"shorter than its header says, nothing known", cut (*whole, whole->size / 2), std::nullopt, true},
        {"shorter than its header says, as known", cut (*whole, whole->size / 2), whole, true},
        {"cut within its header, as known", cut (*whole, 50, 50), whole, true},
        {"cut within its header, nothing known", cut (*whole, 50, 50), std::nullopt, false},
        {"another file's header, longer than it", other, whole, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (LibraryFileStamp::isCutShort (c.now, c.known), c.cutShort);
    }

    // The start asks the same: of the file at rest, against the record beside it.
    EXPECT_FALSE (LibraryFileStamp::isCutShort (file));
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 50), 0);
    EXPECT_TRUE (LibraryFileStamp::isCutShort (file));
    SqliteDatabase db;
    const auto result = LibraryStartup::open (db, {appData, {}, false});
    EXPECT_TRUE (result.unreadable);
    EXPECT_TRUE (result.whyUnreadable.isNotEmpty());
}

// A file cut short beside the copy an ended run was writing, ended before its files: the
// start's one notice sends the user to the rows held beside the file, which hold the
// files, and names the ended copy for what it holds without advice of its own.
TEST_F (StartupFixture, TheStartsNoticeSendsTheUserToOneCopy)
{
    const auto file = LibraryStartup::getDatabaseFile (appData);
    seedWithHeldCopy (300);
    {
        SqliteDatabase copy;
        LibraryFileLife::of (copy);
        ASSERT_TRUE (copy.openDatabase (file.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010.partial")));
        ASSERT_GT (copy.addWatchedFolder (LibraryTest::makeFolder ("/music/Songs")), 0);
    }
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), file.getSize() / 2), 0);

    SqliteDatabase db;
    LibraryStartNotice::Findings found;
    found.start.libraryFile = file;
    found.result = LibraryStartup::open (db, {appData, {}, false});
    found.leftOver = found.result.leftOver;
    ASSERT_TRUE (found.result.unreadable);
    ASSERT_TRUE (found.result.heldCopyKept.existsAsFile());
    ASSERT_EQ (found.leftOver.keptCopies.size(), 1);
    const auto held = found.result.heldCopyKept.getFullPathName();
    const auto ended = found.leftOver.keptCopies[0].getFullPathName();

    const auto notice = LibraryStartNotice::describe (found);
    ASSERT_TRUE (notice.has_value());
    const auto& message = notice->message;
    EXPECT_EQ (notice->title, NewLibraryFile::leftOverTitle);
    EXPECT_TRUE (message.contains ("move " + held + " to " + file.getFullPathName())) << message;
    EXPECT_TRUE (message.contains (ended)) << message;
    for (const auto& advice : juce::StringArray{"move " + ended, "Keep using", "To use the kept library"})
        EXPECT_FALSE (message.contains (advice)) << advice << " in " << message;
}
