/*
 * Checks the store that keeps watched folders, their drum marks and their order in the library
 * database. Most cases change something through the store and then read it back from the database,
 * to show that it was really written. Folders are matched by the path in their row, so a folder
 * can be found while it is missing from the disk. A store without a database answers with a
 * refusal or an empty result.
 */
#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "library/folders/WatchedFolderStore.h"

using LibraryTest::Library;
using LibraryTest::RawDb;

namespace
{
// Makes the directory on disk, since add accepts only folders that exist.
juce::File makeDir (const TestHelpers::ScratchFolder& scratch, const juce::String& name)
{
    auto dir = scratch / name;
    dir.createDirectory();
    return dir;
}
} // namespace

TEST (WatchedFolderStore, AddsExistingFoldersOnce)
{
    Library lib;
    WatchedFolderStore store (lib.db.get());
    const auto folder = makeDir (lib.scratch, "Beats");

    int id = -1;
    EXPECT_EQ (store.add (folder, &id), WatchedFolderStore::AddResult::added);
    EXPECT_GT (id, 0);
    const auto stored = lib.db->getWatchedFolderByPath (folder.getFullPathName());
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->displayName, "Beats");
    EXPECT_TRUE (stored->enabled);
    EXPECT_TRUE (stored->isOnline);
    EXPECT_GT (stored->dateAdded, 0);

    // The path is stored already, so a second add is refused and no second row is made. A path
    // with no directory behind it gets a different answer, notAFolder.
    EXPECT_EQ (store.add (folder), WatchedFolderStore::AddResult::refused);
    EXPECT_EQ (store.add (lib.scratch / "missing"), WatchedFolderStore::AddResult::notAFolder);
    EXPECT_EQ (WatchedFolderStore (nullptr).add (folder), WatchedFolderStore::AddResult::refused);
}

// "drums" and "Drums" are two directories only on a file system that tells case apart, which this
// case and the next rely on.
TEST (WatchedFolderStore, FindsRootsExactlyBeforeIgnoringCase)
{
    Library lib;
    WatchedFolderStore store (lib.db.get());
    const auto lower = makeDir (lib.scratch, "drums");
    const auto upper = makeDir (lib.scratch, "Drums");
    // "Drums" goes in first on purpose: a search that ignored case from the start could stop at it
    // when asked for "drums".
    ASSERT_EQ (store.add (upper), WatchedFolderStore::AddResult::added);
    ASSERT_EQ (store.add (lower), WatchedFolderStore::AddResult::added);

    EXPECT_EQ (store.findRoot (lower)->folderPath, lower.getFullPathName());
    EXPECT_EQ (store.findRoot (upper)->folderPath, upper.getFullPathName());
    // No row matches "DRUMS" exactly, so this one is found by the second look, which ignores case.
    EXPECT_TRUE (store.isRoot (lib.scratch.get().getChildFile ("DRUMS")));
    EXPECT_FALSE (store.isRoot (lib.scratch.get()));
    EXPECT_FALSE (WatchedFolderStore (nullptr).isRoot (lower));
}

// Removing one of two folders that differ only in case removes that one alone.
TEST (WatchedFolderStore, RemovesOnlyTheChosenFolder)
{
    Library lib;
    WatchedFolderStore store (lib.db.get());
    const auto lower = makeDir (lib.scratch, "drums");
    const auto upper = makeDir (lib.scratch, "Drums");
    int lowerId = -1;
    ASSERT_EQ (store.add (upper), WatchedFolderStore::AddResult::added);
    ASSERT_EQ (store.add (lower, &lowerId), WatchedFolderStore::AddResult::added);
    // A file row under the folder that stays shows that the removal leaves its files alone as well
    // as its folder row.
    ASSERT_GT (lib.db->addFile (LibraryTest::makeRecord (upper.getChildFile ("keep.mid").getFullPathName(),
                                                         store.findRoot (upper)->id)),
               0);

    ASSERT_TRUE (store.remove (*store.findRoot (lower)));
    EXPECT_NE (lib.db->getWatchedFolderByPath (upper.getFullPathName()), nullptr);
    EXPECT_EQ (lib.db->getFilesByWatchedFolder (store.findRoot (upper)->id).size(), 1u);
    EXPECT_EQ (lib.db->getWatchedFolderByPath (lower.getFullPathName()), nullptr);
}

TEST (WatchedFolderStore, UnpluggedFolderKeepsItsRowAndFiles)
{
    Library lib;
    WatchedFolderStore store (lib.db.get());
    auto folder = makeDir (lib.scratch, "External");
    int id = -1;
    ASSERT_EQ (store.add (folder, &id), WatchedFolderStore::AddResult::added);
    ASSERT_GT (lib.db->addFile (LibraryTest::makeRecord (folder.getChildFile ("a.mid").getFullPathName(), id)), 0);

    folder.deleteRecursively(); // the drive goes away
    // Still a root with no directory behind it, as the row decides and not the disk. Going offline
    // changes the flag alone; the folder and its file rows stay for when the drive returns.
    EXPECT_TRUE (store.isRoot (folder));
    EXPECT_TRUE (store.setOnline (id, false));
    EXPECT_EQ (store.allFolders().size(), 2u); // with the fixture's own folder
    EXPECT_EQ (lib.db->getFilesByWatchedFolder (id).size(), 1u);
    EXPECT_FALSE (lib.db->getWatchedFolderByPath (folder.getFullPathName())->isOnline);
}

TEST (WatchedFolderStore, DrumMarksAndTheirPrefixRule)
{
    Library lib;
    WatchedFolderStore store (lib.db.get());
    EXPECT_TRUE (store.setSubfolderDrumMark (lib.folderId, "/music/Main/Drums", true));
    // Marking a marked path succeeds without adding anything, so the three calls leave 2 paths.
    EXPECT_TRUE (store.setSubfolderDrumMark (lib.folderId, "/music/Main/Drums", true)); // ignored twice
    EXPECT_TRUE (store.setSubfolderDrumMark (lib.folderId, "/music/Main/Perc", true));
    auto paths = store.drumSubfolderPaths (lib.folderId);
    EXPECT_EQ (paths.size(), 2u);

    EXPECT_TRUE (WatchedFolderStore::isUnderDrumPath (paths, "/music/Main/Drums"));
    EXPECT_TRUE (WatchedFolderStore::isUnderDrumPath (paths, "/music/Main/Drums/Kicks"));
    // A bare prefix is not enough: what follows the marked path must be its end or a separator, so
    // "Drums/Kicks" is under it and "Drums 2" is not. Case counts here, unlike in the search for
    // roots.
    EXPECT_FALSE (WatchedFolderStore::isUnderDrumPath (paths, "/music/Main/Drums 2"));
    EXPECT_FALSE (WatchedFolderStore::isUnderDrumPath (paths, "/music/Main/drums"));

    EXPECT_TRUE (store.setSubfolderDrumMark (lib.folderId, "/music/Main/Perc", false));
    EXPECT_EQ (store.drumSubfolderPaths (lib.folderId).size(), 1u);
    EXPECT_FALSE (store.setSubfolderDrumMark (-1, "/music/Main/Drums", true));

    EXPECT_TRUE (store.setRootDrumMark (lib.folderId, true));
    EXPECT_TRUE (lib.db->getWatchedFolderByPath ("/music/Main")->isDrum);
    EXPECT_TRUE (WatchedFolderStore (nullptr).drumSubfolderPaths (lib.folderId).empty());
}

TEST (WatchedFolderStore, StoresTheUsersOrder)
{
    Library lib;
    WatchedFolderStore store (lib.db.get());
    const int b = lib.db->addWatchedFolder (LibraryTest::makeFolder ("/music/B"));
    const int c = lib.db->addWatchedFolder (LibraryTest::makeFolder ("/music/C"));

    // The order given differs from the order in which the folders were added, so reading back c,
    // the fixture's folder, b can only come from the stored order.
    ASSERT_TRUE (store.storeOrder ({c, lib.folderId, b}));
    const auto folders = store.allFolders();
    ASSERT_EQ (folders.size(), 3u);
    EXPECT_EQ (folders[0].id, c);
    EXPECT_EQ (folders[1].id, lib.folderId);
    EXPECT_EQ (folders[2].id, b);

    // With the database closed the store reports failure by its return value, the same answer as
    // with no database at all.
    lib.db->closeDatabase();
    EXPECT_FALSE (store.storeOrder ({b, c}));
    EXPECT_FALSE (WatchedFolderStore (nullptr).storeOrder ({b}));
}
