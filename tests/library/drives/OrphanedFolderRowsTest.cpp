#include "library/LibraryTestSupport.h"
#include "library/drives/FolderWalk.h"

using namespace LibraryTest;

// The library's clean-up of rows whose folders are gone, asking the walk which folders
// are known to be missing from the disk.

TEST (SqliteDatabaseFolders, CleanupWithEmptyListDeletesNothing)
{
    Library lib;
    const int other = lib.db->addWatchedFolder (makeFolder ("/music/Other"));
    lib.add ("main.mid");
    lib.db->addFile (makeRecord ("/music/Other/o.mid", other));

    lib.db->cleanupOrphanedFiles ({}, FolderWalk::isKnownMissingFolder);
    EXPECT_EQ (lib.db->getTotalFileCount(), 2);

    // A start-up that could not read its folders gets an error, not an empty list.
    SqliteDatabase closed;
    EXPECT_FALSE (closed.readEnabledWatchedFolders().has_value());
    EXPECT_TRUE (closed.getEnabledWatchedFolders().empty());

    auto folders = lib.db->getAllWatchedFolders();
    folders.erase (folders.begin() + 1);
    lib.db->cleanupOrphanedFiles (folders, FolderWalk::isKnownMissingFolder);
    EXPECT_EQ (lib.db->getTotalFileCount(), 1);
    EXPECT_NE (lib.db->getFileByPath ("/music/Main/main.mid"), nullptr);
    expectHealthy (lib.file);
}

TEST (SqliteDatabaseFolders, LargeIdListsNeedNoParameterPerId)
{
    Library lib;
    lib.add ("keep.mid", "drums");
    std::vector<WatchedFolder> folders;
    for (int i = 0; i < 40000; ++i)
    {
        WatchedFolder f;
        f.id = 100000 + i;
        folders.push_back (f);
    }
    folders.push_back (lib.db->getAllWatchedFolders().front());
    lib.db->cleanupOrphanedFiles (folders, FolderWalk::isKnownMissingFolder);
    EXPECT_EQ (lib.db->getTotalFileCount(), 1);
    EXPECT_EQ (lib.db->getActiveFileCount (folders), 1);

    std::vector<int> excluded;
    for (int i = 0; i < 40000; ++i)
        excluded.push_back (100000 + i);
    EXPECT_EQ (lib.db->getRandomDrums (5, excluded).size(), 1u);
    excluded.push_back (lib.db->getAllFiles().front().id);
    EXPECT_TRUE (lib.db->getRandomDrums (5, excluded).empty());
}
