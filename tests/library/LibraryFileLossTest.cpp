#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace
{
struct LostLibrary
{
    TestHelpers::ScratchFolder scratch;
    juce::File file = (scratch / "db").getChildFile ("Tessaro_Library.db");
    juce::String path = (scratch / "Music").getFullPathName() + "/song.mid";
    SqliteDatabase db;
    int id = -1;

    LostLibrary()
    {
        EXPECT_TRUE (db.openDatabase (file));
        const int folderId = db.addWatchedFolder (LibraryTest::makeFolder ((scratch / "Music").getFullPathName()));
        id = db.addFile (LibraryTest::userRecord (path, folderId));
        EXPECT_GT (id, 0);
    }

    /** The rating stored in the file at the path, read by a library of its own. */
    int storedRating()
    {
        SqliteDatabase other;
        if (! other.openDatabase (file))
            return -1;
        const auto row = other.getFileByPath (path);
        return row != nullptr ? row->rating : -1;
    }
};

struct Loss
{
    const char* name;
    std::function<void (LostLibrary&)> lose;
    SqliteDatabase::LibraryFileState state;
    const char* words;
};

const Loss losses[] = {
    {"deleted", [] (LostLibrary& l) { ASSERT_TRUE (l.file.deleteFile()); }, SqliteDatabase::LibraryFileState::gone, "was deleted"},
    {"replaced", [] (LostLibrary& l) {
         const auto other = l.scratch / "other.db";
         ASSERT_TRUE (other.replaceWithText ("not the library"));
         ASSERT_EQ (std::rename (other.getFullPathName().toRawUTF8(), l.file.getFullPathName().toRawUTF8()), 0);
     },
     SqliteDatabase::LibraryFileState::replaced, "was replaced"},
};
} // namespace

// Once the file is gone or another one stands in its place, no write is taken for
// saved: each fails, says why, and writes nothing to whatever is at the path now.
TEST (LibraryFileLoss, WritesAfterTheFileWasDeletedOrReplacedFailAndSayWhy)
{
    for (const auto& loss : losses)
    {
        SCOPED_TRACE (loss.name);
        LostLibrary lib;
        loss.lose (lib);

        EXPECT_FALSE (lib.db.updateRating (lib.id, 2));
        EXPECT_TRUE (lib.db.isLibraryFileLost());
        EXPECT_EQ (lib.db.getLastError().type, SqliteDatabase::DatabaseError::Type::NotFound);
        EXPECT_TRUE (lib.db.getLastError().describe().contains (loss.words)) << lib.db.getLastError().describe();
        EXPECT_TRUE (lib.db.getLastError().describe().contains (lib.file.getFullPathName()));
        EXPECT_FALSE (lib.db.updateDescriptionByPath (lib.path, "later"));
        EXPECT_LT (lib.db.addFile (LibraryTest::userRecord (lib.path + "2", 1)), 0);
        EXPECT_EQ (lib.db.checkLibraryFile(), loss.state);
        if (loss.state == SqliteDatabase::LibraryFileState::replaced)
        {
            EXPECT_EQ (lib.file.loadFileAsString(), "not the library");
        }
    }
}

// Put back where it was (the same file, as from the bin), the library takes writes again.
TEST (LibraryFileLoss, TheSameFileBackTakesWritesAgain)
{
    LostLibrary lib;
    const auto aside = lib.scratch / "bin.db";
    ASSERT_TRUE (lib.file.moveFileTo (aside));
    EXPECT_FALSE (lib.db.updateRating (lib.id, 2));
    ASSERT_TRUE (aside.moveFileTo (lib.file));

    EXPECT_EQ (lib.db.checkLibraryFile(), SqliteDatabase::LibraryFileState::unchanged);
    EXPECT_FALSE (lib.db.isLibraryFileLost());
    EXPECT_TRUE (lib.db.updateRating (lib.id, 2));
    lib.db.closeDatabase();
    EXPECT_EQ (lib.storedRating(), 2);
}

// With the user's consent a new file is made from what the open library holds; a file
// that replaced it is kept aside, and edits from then on are saved in the new one.
TEST (LibraryFileLoss, ANewFileHoldsTheWholeLibraryAndKeepsAReplacementAside)
{
    for (const auto& loss : losses)
    {
        SCOPED_TRACE (loss.name);
        LostLibrary lib;
        loss.lose (lib);
        EXPECT_FALSE (lib.db.updateRating (lib.id, 1));

        ASSERT_TRUE (lib.db.makeNewLibraryFile()) << lib.db.getLastError().describe();
        EXPECT_FALSE (lib.db.isLibraryFileLost());
        EXPECT_TRUE (lib.db.isOpen());
        EXPECT_TRUE (lib.db.updateRating (lib.id, 1));
        EXPECT_TRUE (lib.db.updateDescriptionByPath (lib.path, "after"));
        EXPECT_EQ (lib.db.getAllWatchedFolders().size(), 1u);
        lib.db.closeDatabase();

        SqliteDatabase reopened;
        ASSERT_TRUE (reopened.openDatabase (lib.file));
        const auto row = reopened.getFileByPath (lib.path);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->rating, 1);
        EXPECT_EQ (row->description, "after");
        EXPECT_EQ (row->playCount, 3) << "what was stored before the loss is all there";
        reopened.closeDatabase();
        LibraryTest::expectHealthy (lib.file);

        // The replacement stays as it was, beside the new file; nothing else is left over.
        auto kept = lib.file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.replaced-*");
        kept.removeIf ([] (const juce::File& f) { return f.getFileName().endsWith ("-wal") || f.getFileName().endsWith ("-shm"); });
        const bool replaced = loss.state == SqliteDatabase::LibraryFileState::replaced;
        ASSERT_EQ (kept.size(), replaced ? 1 : 0);
        if (replaced)
        {
            EXPECT_EQ (kept[0].loadFileAsString(), "not the library");
        }
        EXPECT_FALSE (lib.file.getSiblingFile ("Tessaro_Library.db.new").exists());
    }
}
