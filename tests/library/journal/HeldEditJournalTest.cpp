#include "library/LibraryTestSupport.h"
#include "library/journal/HeldEditJournal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace
{
const juce::String folder = "/music/Journal";
const juce::String rated = folder + "/rated.mid";
const juce::String away = folder + "/away.mid";
// A path is anyone's text: quotes, a tab and a new line stay one edit.
const juce::String oddName = folder + "/\"odd\"\tname\nsecond line.mid";

int keptRatingOf (const juce::File& library, const juce::String& path)
{
    sqlite3* connection = nullptr;
    int rating = -1;
    sqlite3_stmt* read = nullptr;
    if (sqlite3_open_v2 (library.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK && sqlite3_prepare_v2 (connection, "SELECT rating FROM kept_user_fields WHERE file_path = ?", -1, &read, nullptr) == SQLITE_OK)
    {
        sqlite3_bind_text (read, 1, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step (read) == SQLITE_ROW)
            rating = sqlite3_column_int (read, 0);
    }
    sqlite3_finalize (read);
    sqlite3_close (connection);
    return rating;
}

struct Copy
{
    Copy()
    {
        SqliteDatabase db;
        EXPECT_TRUE (db.openDatabase (file));
        const int folderId = db.addWatchedFolder (LibraryTest::makeFolder (folder));
        for (const auto& path : {rated, oddName})
        {
            auto row = LibraryTest::userRecord (path, folderId);
            row.playCount = 3;
            row.lastPlayed = 5000;
            EXPECT_GT (db.addFile (row), 0);
        }
        // A file whose row is gone, its fields kept by path.
        auto gone = LibraryTest::userRecord (away, folderId);
        EXPECT_GT (db.addFile (gone), 0);
        EXPECT_TRUE (db.removeFileByPath (away));
        db.closeDatabase();
    }

    TestHelpers::ScratchFolder scratch;
    juce::File file = (scratch / "db").getChildFile ("Tessaro_Library.db.ended-20260101-000000");
};
} // namespace

// Every edit made while the copy was written comes back from the journal in order, the
// newest of a field winning; a play the copy already counted is not counted again; a file
// with no row takes the edit into the fields kept for it (made when there are none); the
// journal goes once played.
TEST (HeldEditJournal, EditsMadeWhileTheCopyWasWrittenArePlayedIntoIt)
{
    Copy copy;
    {
        HeldEditJournal journal (copy.file);
        const HeldEditJournal::Edit edits[] = {
            {"rating", rated, 1},
            {"notes", oddName, "a \"quoted\"\nnote"},
            {"play", rated, (juce::int64) 4000}, // older than the copy's last play: counted already
            {"play", rated, (juce::int64) 9000, 2},
            {"octave", oddName, -2},
            {"rating", away, 5},
            {"notes", folder + "/never listed.mid", "kept for when it is added"},
            {"rating", rated, 3},
        };
        for (const auto& edit : edits)
        {
            EXPECT_TRUE (journal.add (edit));
        }
    }
    const auto journalFile = HeldEditJournal::fileFor (copy.file);
    ASSERT_EQ (HeldEditJournal::read (journalFile).size(), 8u);

    ASSERT_TRUE (HeldEditJournal::playInto (copy.file, journalFile).wasOk());
    EXPECT_FALSE (journalFile.exists());

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (copy.file));
    const auto first = db.getFileByPath (rated);
    const auto second = db.getFileByPath (oddName);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->rating, 3);
    EXPECT_EQ (first->playCount, 5);
    EXPECT_EQ (first->lastPlayed, 9000);
    EXPECT_EQ (second->description, "a \"quoted\"\nnote");
    EXPECT_EQ (second->octaveOffset, -2);
    db.closeDatabase();
    EXPECT_EQ (keptRatingOf (copy.file, away), 5);
    EXPECT_EQ (keptRatingOf (copy.file, folder + "/never listed.mid"), 0) << "a kept row made for the edit";
}

// A kill in the middle of a write leaves a line cut short, and a journal may hold bytes
// that are no edit: those are skipped, every whole edit is kept.
TEST (HeldEditJournal, ALineCutShortOrGarbageIsSkipped)
{
    Copy copy;
    {
        HeldEditJournal journal (copy.file);
        EXPECT_TRUE (journal.add ({"rating", rated, 2}));
        EXPECT_TRUE (journal.add ({"octave", rated, 1}));
    }
    const auto journalFile = HeldEditJournal::fileFor (copy.file);
    ASSERT_TRUE (journalFile.appendText ("{\"what\": \"nonsense\"}\n[1, 2]\n{\"what\": \"rating\", \"path\": \"" + rated + "\", \"value\": \"five\"}\n{\"what\": \"rating\", \"pa", false, false, "\n"));

    const auto read = HeldEditJournal::read (journalFile);
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[0].what, "rating");
    EXPECT_EQ (read[1].what, "octave");
    ASSERT_TRUE (HeldEditJournal::playInto (copy.file, journalFile).wasOk());

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (copy.file));
    const auto row = db.getFileByPath (rated);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->rating, 2);
    EXPECT_EQ (row->octaveOffset, 1);
}

// A copy ended after its triggers were made again but before its full-text index was
// filled: an edit of a row would be refused as a damaged index until it is filled.
TEST (HeldEditJournal, ACopyEndedBeforeItsFullTextIndexWasFilledTakesTheEdits)
{
    Copy copy;
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (copy.file));
        ASSERT_TRUE (SqliteDatabaseTestAccess::execute (db, "INSERT INTO midi_files_fts(midi_files_fts) VALUES('delete-all')"));
        db.closeDatabase();
        HeldEditJournal journal (copy.file);
        EXPECT_TRUE (journal.add ({"notes", rated, "found again"}));
    }
    ASSERT_TRUE (HeldEditJournal::playInto (copy.file, HeldEditJournal::fileFor (copy.file)).wasOk());

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (copy.file));
    const auto row = db.getFileByPath (rated);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->description, "found again");
}

// A copy that cannot take them (not a library) keeps the journal for another try.
TEST (HeldEditJournal, ACopyThatCannotTakeTheEditsLeavesTheJournal)
{
    TestHelpers::ScratchFolder scratch;
    const auto notALibrary = scratch / "copy";
    ASSERT_TRUE (notALibrary.replaceWithText ("not a library"));
    {
        HeldEditJournal journal (notALibrary);
        EXPECT_TRUE (journal.add ({"rating", rated, 2}));
    }
    const auto journalFile = HeldEditJournal::fileFor (notALibrary);
    EXPECT_TRUE (HeldEditJournal::playInto (notALibrary, journalFile).failed());
    EXPECT_TRUE (journalFile.existsAsFile());
}
