#include "library/LibraryTestSupport.h"
#include "TestProgramChild.h"
#include "library/ScratchVolume.h"
#include "library/journal/HeldEditJournal.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/libraryfile/NewLibraryFile.h"
#include "library/journal/UserFieldJournal.h"
#include "library/folders/WatchedFolderStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Field = UserFieldJournal::Field;

const juce::String folder = "/music/Fields";
const juce::String first = folder + "/first.mid";
const juce::String second = folder + "/second.mid";
const juce::String third = folder + "/third.mid";
const char* const childVariable = "TESSARO_USER_FIELD_JOURNAL_CHILD";

MidiFileRecord plainRow (const juce::String& path, int folderId, juce::int64 hash)
{
    auto row = LibraryTest::makeRecord (path, folderId);
    row.contentHash = hash;
    row.fileSize = 1000 + hash;
    return row;
}

/** The settings folder of a run: the library in its "db" folder, the journal beside. */
struct Settings
{
    Settings()
    {
        SqliteDatabase db;
        EXPECT_TRUE (db.openDatabase (library()));
        const int folderId = db.addWatchedFolder (LibraryTest::makeFolder (folder));
        for (const auto& [path, hash] : {std::pair (first, 11), std::pair (second, 22), std::pair (third, 33)})
            EXPECT_GT (db.addFile (plainRow (path, folderId, hash)), 0);
        db.closeDatabase();
    }

    juce::File library() const { return (scratch / "db").getChildFile ("Tessaro_Library.db"); }
    juce::File journal() const { return scratch / "user-fields.journal"; }
    juce::File marker (const juce::String& name) const { return scratch / (name + ".marker"); }

    TestHelpers::ScratchFolder scratch;
};

/** The user's fields of a file where the library holds them: its row, else what is
    kept for its path. */
struct Held
{
    int rating = -1, octave = 0, plays = 0;
    juce::String notes, genre, source;
    bool inRow = false;
};

Held heldIn (const juce::File& library, const juce::String& path)
{
    Held held;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2 (library.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite3_close (connection);
        return held;
    }
    for (const auto* table : {"midi_files", "kept_user_fields"})
    {
        sqlite3_stmt* read = nullptr;
        const auto sql = juce::String ("SELECT COALESCE(rating, 0), COALESCE(description, ''), COALESCE(octave_offset, 0), COALESCE(play_count, 0), COALESCE(genre, ''), COALESCE(genre_source, '') FROM ") + table + " WHERE file_path = ?";
        bool found = false;
        if (sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &read, nullptr) == SQLITE_OK)
        {
            sqlite3_bind_text (read, 1, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
            if ((found = sqlite3_step (read) == SQLITE_ROW))
            {
                held.rating = sqlite3_column_int (read, 0);
                held.notes = juce::String::fromUTF8 ((const char*) sqlite3_column_text (read, 1));
                held.octave = sqlite3_column_int (read, 2);
                held.plays = sqlite3_column_int (read, 3);
                held.genre = juce::String::fromUTF8 ((const char*) sqlite3_column_text (read, 4));
                held.source = juce::String::fromUTF8 ((const char*) sqlite3_column_text (read, 5));
                held.inRow = juce::String (table) == "midi_files";
            }
        }
        sqlite3_finalize (read);
        if (found)
            break;
    }
    sqlite3_close (connection);
    return held;
}

/** The watched folders' paths and shown names, in the user's order. */
juce::StringArray watchedIn (SqliteDatabase& db)
{
    juce::StringArray folders;
    for (const auto& folder : db.getAllWatchedFolders())
        folders.add (folder.folderPath + " as " + folder.displayName);
    return folders;
}

enum class Loss
{
    copiedOver,
    emptied,
    deleted,
    folderRemoved
};

struct LossCase
{
    const char* name;
    Loss loss;
};

class UserFieldJournalLoss : public ::testing::TestWithParam<LossCase>
{
};
} // namespace

// The child of the test below: edits through the library and the journal, as the window
// does, waits for the library to be lost, edits the journal alone (the library takes no
// writes then), and waits to be killed.
TEST (UserFieldJournalChild, DISABLED_EditsAndWaitsToBeKilled)
{
    const juce::File settings (juce::SystemStats::getEnvironmentVariable (childVariable, {}));
    if (settings == juce::File())
        GTEST_SKIP() << "run by UserFieldJournalLoss only";
    const auto library = settings.getChildFile ("db").getChildFile ("Tessaro_Library.db");
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (library));
    UserFieldJournal journal (settings.getChildFile ("user-fields.journal"));
    const auto row = db.getFileByPath (first);
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (db.updateRating (row->id, 5));
    journal.setRating (first, 5, {row->fileSize, row->contentHash});
    ASSERT_TRUE (db.updateDescriptionByPath (second, "kept notes"));
    journal.setNotes (second, "kept notes");
    ASSERT_TRUE (db.updateOctaveOffsetByPath (third, -2));
    journal.setOctave (third, -2);
    for (int play = 0; play < 2; ++play)
    {
        ASSERT_TRUE (db.updatePlaybackTracking (row->id));
        journal.addPlay (first, play, 1000 + play);
    }
    ASSERT_TRUE (db.updateGenre (db.getFileByPath (second)->id, "Jazz", "manual"));
    journal.setGenre (second, "Jazz", "manual");
    journal.setLoopRegion (first, 0.25f, 0.5f);
    // Two folders added, put before the first, and one added and removed again.
    db.journalWatchedFoldersIn (&journal);
    const int keptA = db.addWatchedFolder (LibraryTest::makeFolder ("/music/Kept A"));
    const int keptB = db.addWatchedFolder (LibraryTest::makeFolder ("/music/Kept B"));
    ASSERT_TRUE (db.removeWatchedFolder (db.addWatchedFolder (LibraryTest::makeFolder ("/music/Dropped"))));
    ASSERT_TRUE (WatchedFolderStore (&db).storeOrder ({keptB, keptA, db.getWatchedFolderByPath (folder)->id}));
    // In the file itself: what a log beside a file copied over would do at the next
    // start is not what this test is about.
    db.closeDatabase();
    ASSERT_TRUE (settings.getChildFile ("edited.marker").create().wasOk());

    ASSERT_TRUE (TestProgramChild::waitForFile (settings.getChildFile ("lost.marker")));
    journal.setRating (third, 3);
    journal.addPlay (second, 0, 3000);
    ASSERT_TRUE (settings.getChildFile ("after.marker").create().wasOk());
    std::this_thread::sleep_for (std::chrono::minutes (5));
}

// Whatever became of the library file, a kill right after (before any copy of what the
// window held was written) loses no field: the next start gives every one back, into the
// rows the file there holds, else kept by path for the files a scan adds again.
TEST_P (UserFieldJournalLoss, EveryFieldComesBackAtTheNextStart)
{
    Settings settings;
    juce::MemoryBlock backup;
    ASSERT_TRUE (settings.library().loadFileAsData (backup));

    const auto child = TestProgramChild::start ("UserFieldJournalChild.DISABLED_EditsAndWaitsToBeKilled", childVariable, settings.scratch.get().getFullPathName());
    ASSERT_GT (child, 0);
    const bool edited = TestProgramChild::waitForFile (settings.marker ("edited"));
    if (! edited)
        TestProgramChild::kill (child);
    ASSERT_TRUE (edited) << "the child made no edits";

    switch (GetParam().loss)
    {
    case Loss::copiedOver:
        EXPECT_TRUE (LibraryTest::writeBytesInPlace (settings.library(), backup.getData(), backup.getSize()));
        break;
    case Loss::emptied:
        EXPECT_TRUE (LibraryTest::writeBytesInPlace (settings.library(), nullptr, 0));
        break;
    case Loss::deleted:
        EXPECT_TRUE (settings.library().deleteFile());
        break;
    case Loss::folderRemoved:
        EXPECT_TRUE (settings.library().getParentDirectory().deleteRecursively());
        break;
    }
    EXPECT_TRUE (settings.marker ("lost").create().wasOk());
    const bool after = TestProgramChild::waitForFile (settings.marker ("after"));
    TestProgramChild::kill (child);
    ASSERT_TRUE (after) << "the child made no edits after the loss";

    // The next start.
    SqliteDatabase db;
    UserFieldJournal journal (settings.journal());
    LibraryStartup::Options options;
    options.appDataFolder = settings.scratch.get();
    options.userFieldJournal = &journal;
    ASSERT_TRUE (LibraryStartup::open (db, options).opened);
    const auto given = journal.giveBackTo (db);
    EXPECT_FALSE (given.failed) << given.why;
    EXPECT_GT (given.total(), 0);
    EXPECT_TRUE (UserFieldJournal::describe (given, journal.getFile(), settings.library()).contains (settings.library().getFullPathName()));

    // The folders the child watched come back in its order (after those the library put
    // there has); the one it removed does not.
    const auto folders = watchedIn (db);
    const auto kept = [&] (const char* name) { return folders.indexOf (juce::String ("/music/") + name + " as " + name); };
    EXPECT_TRUE (kept ("Kept B") >= 0 && kept ("Kept B") < kept ("Kept A") && kept ("Fields") >= 0) << folders.joinIntoString (", ");
    EXPECT_EQ (folders.size(), 3) << folders.joinIntoString (", ");

    // A scan that finds the files again: each takes what was kept for it.
    if (db.getFileByPath (first) == nullptr)
    {
        const auto watched = db.getWatchedFolderByPath (folder); // back as the rest
        ASSERT_NE (watched, nullptr);
        for (const auto& [path, hash] : {std::pair (first, 11), std::pair (second, 22), std::pair (third, 33)})
            EXPECT_GT (db.addFile (plainRow (path, watched->id, hash)), 0);
    }
    db.checkpointWAL();
    const auto one = heldIn (settings.library(), first), two = heldIn (settings.library(), second), three = heldIn (settings.library(), third);
    EXPECT_EQ (one.rating, 5);
    EXPECT_EQ (one.plays, 2);
    EXPECT_EQ (two.notes, "kept notes");
    EXPECT_EQ (two.genre, "Jazz");
    EXPECT_EQ (two.source, "manual");
    EXPECT_EQ (two.plays, 1);
    EXPECT_EQ (three.octave, -2);
    EXPECT_EQ (three.rating, 3);
    EXPECT_TRUE (one.inRow && two.inRow && three.inRow);
    const auto region = journal.find (first, Field::loopRegion);
    ASSERT_TRUE (region.has_value());
    EXPECT_FLOAT_EQ ((float) region->value[0], 0.25f);
    EXPECT_FLOAT_EQ ((float) region->value[1], 0.5f);

    // A second start gives nothing again: no play is counted twice, no folder added twice.
    EXPECT_EQ (journal.giveBackTo (db).total(), 0);
    EXPECT_EQ (watchedIn (db), folders);
    db.closeDatabase();
    EXPECT_EQ (heldIn (settings.library(), first).plays, 2);
}

INSTANTIATE_TEST_SUITE_P (EachLoss, UserFieldJournalLoss,
                          ::testing::Values (LossCase{"copiedOver", Loss::copiedOver}, LossCase{"emptied", Loss::emptied},
                                             LossCase{"deleted", Loss::deleted}, LossCase{"folderRemoved", Loss::folderRemoved}),
                          [] (const auto& info) { return std::string (info.param.name); });

// A line cut short by a crash, or one that is no edit, is set aside and named, in one line
// of the log; every other edit reads, and the next edit is a line of its own.
TEST (UserFieldJournal, ALineThatDoesNotReadIsSkippedAndLosesNothingElse)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "user-fields.journal";
    {
        UserFieldJournal journal (file);
        journal.setRating (first, 4);
        journal.setNotes (second, "line\nbreak \"quoted\"");
        journal.setRating (third, 2);
        ASSERT_TRUE (journal.waitForSync());
    }
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 4); // the journal's name first
    // A line that is no edit between them, and the last one cut in half.
    const auto text = lines[0] + "\n" + lines[1] + "\n{\"seq\": 9, \"field\": \"stars\"}\nnot even JSON\n" + lines[2] + "\n" + lines[3].substring (0, lines[3].length() / 2);
    ASSERT_TRUE (file.replaceWithText (text));

    LibraryTest::LogCapture log;
    UserFieldJournal journal (file);
    EXPECT_EQ (journal.find (first, Field::rating)->value, juce::var (4));
    EXPECT_EQ (journal.find (second, Field::notes)->value, juce::var ("line\nbreak \"quoted\""));
    EXPECT_FALSE (journal.find (third, Field::rating).has_value());
    EXPECT_EQ (log.count ("cannot go into the library"), 1);
    // The line cut short ends at once, so that the next edit is a line of its own.
    EXPECT_EQ (log.count ("was cut short"), 1);
    for (const auto* named : {"line 3: an edit of a kind this version does not know (\"stars\")", "line 4: a line that is no edit", "line 6: a line that is no edit"})
        EXPECT_EQ (log.count (named), 1) << named;

    journal.setRating (third, 1);
    ASSERT_TRUE (journal.waitForSync());
    const auto read = UserFieldJournal::read (file);
    ASSERT_EQ (read.size(), 3u);
    EXPECT_EQ (read.back().path, third);
    EXPECT_EQ (read.back().value, juce::var (1));
}

// A line that reads but that the library could not take (past a CHECK, a note longer than
// the field takes) stands alone: it is left out, set aside and named by its line, and
// every other line is given back, the field's earlier value too.
TEST (UserFieldJournal, ALineTheLibraryCannotTakeIsSetAsideAndKeepsNoOtherBack)
{
    Settings settings;
    std::vector<juce::String> songs;
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (settings.library()));
        const int folderId = db.getWatchedFolderByPath (folder)->id;
        for (int i = 0; i < 11; ++i)
        {
            songs.push_back (folder + "/song" + juce::String (i) + ".mid");
            ASSERT_GT (db.addFile (plainRow (songs.back(), folderId, 100 + i)), 0);
        }
        db.closeDatabase();
    }
    songs.insert (songs.end(), {first, second, third});
    const juce::String longNote = juce::String::repeatedString ("n", 1000000);
    {
        UserFieldJournal journal (settings.journal());
        journal.setRating (first, 3);
        for (size_t i = 0; i < songs.size(); ++i)
            journal.setRating (songs[i], 1 + (int) i % 5);
        journal.setRating (first, 9);
        journal.setOctave (second, 7);
        journal.setNotes (third, longNote);
        journal.setNotes (second, "kept");
        ASSERT_TRUE (journal.waitForSync());
    }
    // The journal's name, the first rating, the 14 ratings: the unfit lines are 17 to 19.
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    UserFieldJournal journal (settings.journal());
    const auto given = journal.giveBackTo (db);
    db.closeDatabase();
    ASSERT_FALSE (given.failed) << given.why;
    EXPECT_EQ (given.intoRows, 15); // 14 ratings and a note
    for (size_t i = 0; i < songs.size(); ++i)
    {
        EXPECT_EQ (heldIn (settings.library(), songs[i]).rating, 1 + (int) i % 5) << songs[i] << ": the rating of 9 replaced no earlier value";
    }
    EXPECT_EQ (heldIn (settings.library(), second).octave, 0);
    EXPECT_EQ (heldIn (settings.library(), second).notes, "kept");
    EXPECT_EQ (heldIn (settings.library(), third).notes, "") << "no note longer than the field goes in whole";
    EXPECT_FALSE (journal.find (first, Field::rating)->value == juce::var (9));

    ASSERT_EQ (given.unfit.size(), 3u);
    const int lines[] = {17, 18, 19};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (given.unfit[i].line, lines[i]);
    const auto words = UserFieldJournal::describe (given, settings.journal(), settings.library());
    for (const auto* named : {"line 17: a rating of 9, where 0 to 5 fit", "line 18: an octave of 7, where -4 to 4 fit", "line 19: a note of 1000000 characters, where 500 fit"})
        EXPECT_TRUE (words.contains (named)) << words;
    const auto aside = UserFieldJournal::setAsideFileOf (settings.journal());
    EXPECT_TRUE (words.contains (settings.journal().getFullPathName() + " could not go into the library")) << words;
    EXPECT_TRUE (words.contains (aside.getFullPathName())) << words;

    // Set aside whole, once, and kept there when a compaction drops them from the journal.
    ASSERT_TRUE (journal.compactNow());
    juce::StringArray kept;
    aside.readLines (kept);
    kept.removeEmptyStrings();
    ASSERT_EQ (kept.size(), 3);
    EXPECT_TRUE (kept[2].contains (longNote));
    EXPECT_FALSE (settings.journal().loadFileAsString().contains ("\"value\": 9"));
}

// A library on a full disk that cannot take what the journal gives says the disk is full,
// not that a disk I/O failed; the fields stay kept for the next start.
TEST (UserFieldJournal, AFullDiskIsToldAsAFullDisk)
{
    TestHelpers::ScratchFolder scratch;
    ScratchVolume volume (scratch / "Volume");
    if (! volume.mount())
        GTEST_SKIP() << "no volume could be mounted: " << std::strerror (errno);
    const auto library = (scratch / "Volume").getChildFile ("Tessaro_Library.db");
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (library));
    UserFieldJournal journal (scratch / "user-fields.journal");
    const auto note = juce::String::repeatedString ("n", UserFieldJournal::longestNotes);
    for (int i = 0; i < 4000; ++i)
        journal.setNotes (folder + "/kept" + juce::String (i) + ".mid", note + juce::String (i));
    ASSERT_TRUE (journal.waitForSync());
    {
        // Whatever room is left is taken.
        juce::FileOutputStream filler ((scratch / "Volume").getChildFile ("filler"));
        const juce::MemoryBlock block (1 << 16, true);
        while (filler.write (block.getData(), block.getSize()) && filler.getPosition() < (1 << 26))
            filler.flush();
    }
    const auto given = journal.giveBackTo (db);
    ASSERT_TRUE (given.failed);
    EXPECT_EQ (given.why, "the disk is full");
    const auto words = UserFieldJournal::describe (given, journal.getFile(), library);
    EXPECT_TRUE (words.contains ("could not take those it lacks: the disk is full")) << words;
    EXPECT_FALSE (words.containsIgnoreCase ("I/O")) << words;
    db.closeDatabase();
}

// Every text a field can hold reads back as it was written, and a line written by hand in
// plain JSON (spaces, escapes the journal does not write) reads as the journal's own.
TEST (UserFieldJournal, EveryTextReadsBackAsWritten)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "user-fields.journal";
    const juce::String texts[] = {
        "",
        "back\\slash and \"quotes\" and /",
        "tab\tbell\a feed\f return\r",
        juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9 \xe6\x97\xa5\xe6\x9c\xac")),
        "{\"not\": [1, 2]} , : ] }",
    };
    {
        UserFieldJournal journal (file);
        for (int i = 0; i < (int) std::size (texts); ++i)
            journal.setNotes (folder + "/" + texts[i] + juce::String (i) + ".mid", texts[i], {7, -1});
        journal.setLoopRegion (first, 0.25f, 1.0e-7f);
        journal.setRating (second, 3, {1LL << 40, (juce::int64) 0x8000000000000001ULL});
        ASSERT_TRUE (journal.waitForSync());
    }
    ASSERT_TRUE (file.appendText ("  { \"seq\" : 99 , \"field\":\"octave\", \"path\": \"\\u002fmusic\\/by hand.mid\", \"value\": -2.0 }\n"));

    UserFieldJournal journal (file);
    for (int i = 0; i < (int) std::size (texts); ++i)
    {
        SCOPED_TRACE (i);
        const auto notes = journal.find (folder + "/" + texts[i] + juce::String (i) + ".mid", Field::notes);
        ASSERT_TRUE (notes.has_value());
        EXPECT_EQ (notes->value.toString(), texts[i]);
        EXPECT_EQ (notes->fileSize, 7);
        EXPECT_EQ (notes->contentHash, -1);
    }
    const auto region = journal.find (first, Field::loopRegion);
    ASSERT_TRUE (region.has_value());
    EXPECT_FLOAT_EQ ((float) region->value[0], 0.25f);
    EXPECT_FLOAT_EQ ((float) region->value[1], 1.0e-7f);
    const auto rating = journal.find (second, Field::rating);
    ASSERT_TRUE (rating.has_value());
    EXPECT_EQ (rating->fileSize, 1LL << 40);
    EXPECT_EQ (rating->contentHash, (juce::int64) 0x8000000000000001ULL);
    const auto byHand = journal.find ("/music/by hand.mid", Field::octave);
    ASSERT_TRUE (byHand.has_value());
    EXPECT_EQ (byHand->value, juce::var (-2));
    EXPECT_EQ (byHand->sequence, 99);
}

// A row takes the fields of its own path before any of another path with its bytes; of
// two other paths with its bytes (their files gone) the later edit wins; and a value a
// row did not take is kept for its own path.
TEST (UserFieldJournal, ARowTakesItsOwnPathFirstThenTheLaterOfItsTwins)
{
    Settings settings;
    const auto gone = settings.scratch / "Gone";
    ASSERT_TRUE (gone.createDirectory().wasOk() && gone.getChildFile ("still here.mid").replaceWithText ("x"));
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    const auto row = db.getFileByPath (first);
    const UserFieldJournal::Content bytes{row->fileSize, row->contentHash};
    UserFieldJournal journal (settings.journal());
    const auto at = [&gone] (const char* name) { return gone.getChildFile (name).getFullPathName(); };
    journal.setRating (at ("away-copy.mid"), 2, bytes);
    journal.setRating (first, 5);
    journal.setNotes (at ("older-twin.mid"), "older", bytes);
    journal.setNotes (at ("newer-twin.mid"), "newer", bytes);

    const auto given = journal.giveBackTo (db);
    EXPECT_FALSE (given.failed);
    EXPECT_EQ (given.intoRows, 2);
    EXPECT_EQ (given.kept, 2);
    EXPECT_EQ (journal.giveBackTo (db).total(), 0);
    db.closeDatabase();
    EXPECT_EQ (heldIn (settings.library(), first).rating, 5);
    EXPECT_EQ (heldIn (settings.library(), first).notes, "newer");
    EXPECT_EQ (heldIn (settings.library(), at ("away-copy.mid")).rating, 2);
    EXPECT_EQ (heldIn (settings.library(), at ("older-twin.mid")).notes, "older");
}

namespace
{
/** Where the file of a journal's line with a row's bytes is, in the scratch folder. */
struct TwinCase
{
    const char* name;
    std::function<juce::String (const juce::File& scratch, UserFieldJournal& journal, SqliteDatabase& db)> place;
    bool rowHoldsItsOwn;
    bool rowTakesIt;
};

juce::String inFolderWithAFile (const juce::File& folder)
{
    folder.createDirectory();
    folder.getChildFile ("another.mid").replaceWithText ("another");
    return folder.getChildFile ("twin.mid").getFullPathName();
}

const TwinCase twinCases[] = {
    {"goneForGood", [] (const juce::File& s, UserFieldJournal&, SqliteDatabase&) { return inFolderWithAFile (s.getChildFile ("Old")); }, false, true},
    {"goneWhereTheRowHoldsItsOwn", [] (const juce::File& s, UserFieldJournal&, SqliteDatabase&) { return inFolderWithAFile (s.getChildFile ("Old")); }, true, false},
    {"thereAtItsPath", [] (const juce::File& s, UserFieldJournal&, SqliteDatabase&) {
         const auto path = inFolderWithAFile (s.getChildFile ("Here"));
         juce::File (path).replaceWithText ("the same bytes");
         return path;
     },
     false, false},
    {"inAFolderThatIsNotThere", [] (const juce::File& s, UserFieldJournal&, SqliteDatabase&) { return s.getChildFile ("Away").getChildFile ("twin.mid").getFullPathName(); }, false, false},
    {"inAnEmptyFolder", [] (const juce::File& s, UserFieldJournal&, SqliteDatabase&) {
         s.getChildFile ("Mount Point").createDirectory();
         return s.getChildFile ("Mount Point").getChildFile ("twin.mid").getFullPathName();
     },
     false, false},
    {"inAFolderGivenBackNow", [] (const juce::File& s, UserFieldJournal& journal, SqliteDatabase&) {
         journal.watchFolder (s.getChildFile ("Watched").getFullPathName(), "Watched", 1);
         return inFolderWithAFile (s.getChildFile ("Watched").getChildFile ("Sub"));
     },
     false, false},
    {"inAFolderOffline", [] (const juce::File& s, UserFieldJournal&, SqliteDatabase& db) {
         auto offline = LibraryTest::makeFolder (s.getChildFile ("Offline").getFullPathName());
         offline.isOnline = false;
         db.addWatchedFolder (offline);
         return inFolderWithAFile (s.getChildFile ("Offline"));
     },
     false, false},
};

class UserFieldJournalTwin : public ::testing::TestWithParam<TwinCase>
{
};
} // namespace

// A row at another path with a line's bytes takes its fields only where the line's own
// file is gone for good, never where it is at its path (a backup put back that lacks its
// row), where its folder is not there or empty (a drive away), nor in a folder given
// back by the same give-back or offline; and never over a value of the row's own. What
// the row does not take is kept for the line's own path.
TEST_P (UserFieldJournalTwin, TakesItsFieldsOnlyWhenItsOwnFileIsGoneForGood)
{
    Settings settings;
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    const auto row = db.getFileByPath (first);
    if (GetParam().rowHoldsItsOwn)
    {
        ASSERT_TRUE (db.updateRating (row->id, 1));
        ASSERT_TRUE (db.updateDescriptionByPath (first, "its own"));
    }
    UserFieldJournal journal (settings.journal());
    const auto twin = GetParam().place (settings.scratch.get(), journal, db);
    journal.setRating (twin, 5, {row->fileSize, row->contentHash});
    journal.setNotes (twin, "the twin's", {row->fileSize, row->contentHash});

    const auto given = journal.giveBackTo (db);
    db.closeDatabase();
    ASSERT_FALSE (given.failed) << given.why;
    const auto held = heldIn (settings.library(), first);
    const auto kept = heldIn (settings.library(), twin);
    if (GetParam().rowTakesIt)
    {
        EXPECT_EQ (given.intoRows, 2);
        EXPECT_EQ (held.rating, 5);
        EXPECT_EQ (held.notes, "the twin's");
        EXPECT_EQ (kept.rating, -1) << "given to the row, not kept";
        return;
    }
    EXPECT_EQ (given.intoRows, 0);
    EXPECT_EQ (given.kept, 2);
    EXPECT_EQ (held.rating, GetParam().rowHoldsItsOwn ? 1 : 0);
    EXPECT_EQ (held.notes, GetParam().rowHoldsItsOwn ? "its own" : "");
    EXPECT_FALSE (kept.inRow);
    EXPECT_EQ (kept.rating, 5) << "kept for its own path";
    EXPECT_EQ (kept.notes, "the twin's");
}

INSTANTIATE_TEST_SUITE_P (EachPlace, UserFieldJournalTwin, ::testing::ValuesIn (twinCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// A library that has a watched folder keeps it as it is (its own name and place); one that
// lacks it gets it back as the user left it, even while its drive is away (named so), but
// not one in another user's home that is not here (another computer's), which is named;
// what the user removed, and what a failed write could not add, never comes back as added.
TEST (UserFieldJournal, WatchedFoldersComeBackOnlyWhereTheLibraryLacksThem)
{
    Settings settings;
    const auto onDisk = (settings.scratch / "On Disk").getFullPathName();
    ASSERT_TRUE (juce::File (onDisk).createDirectory().wasOk());
    // A folder in another user's home, which no test makes or reads.
    const auto otherHome = juce::File ("/home").getChildFile ("someone-else-here").getChildFile ("Music").getFullPathName();
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (settings.library()));
        UserFieldJournal journal (settings.journal());
        db.journalWatchedFoldersIn (&journal);
        auto renamed = *db.getWatchedFolderByPath (folder);
        renamed.displayName = "My Fields";
        db.updateWatchedFolder (renamed);
        const int away = db.addWatchedFolder (LibraryTest::makeFolder ("/media/away/Songs"));
        const int elsewhere = db.addWatchedFolder (LibraryTest::makeFolder (otherHome));
        db.addWatchedFolder (LibraryTest::makeFolder (onDisk));
        ASSERT_TRUE (db.removeWatchedFolder (db.addWatchedFolder (LibraryTest::makeFolder ("/music/Gone"))));
        ASSERT_TRUE (WatchedFolderStore (&db).storeOrder ({db.getWatchedFolderByPath (onDisk)->id, away, renamed.id, elsewhere}));
        ASSERT_TRUE (journal.waitForSync());
        db.closeDatabase();
    }
    const juce::StringArray asLeft{onDisk + " as On Disk", "/media/away/Songs as Songs", folder + " as My Fields", otherHome + " as Music"};

    // A library that still has every folder, and a new one that has none.
    UserFieldJournal journal (settings.journal());
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (settings.library()));
        EXPECT_EQ (journal.giveBackTo (db).folders, 0);
        EXPECT_EQ (watchedIn (db), asLeft);
    }
    TestHelpers::ScratchFolder other;
    SqliteDatabase made;
    ASSERT_TRUE (made.openDatabase (other / "Tessaro_Library.db"));
    const auto given = journal.giveBackTo (made);
    EXPECT_FALSE (given.failed);
    EXPECT_EQ (given.folders, 3);
    const auto words = UserFieldJournal::describe (given, journal.getFile(), other / "Tessaro_Library.db");
    EXPECT_TRUE (words.contains ("3 watched folders")) << words;
    EXPECT_TRUE (words.contains ("The watched folder " + otherHome + " kept in " + journal.getFile().getFullPathName() + " does not exist on this computer and was not added")) << words;
    EXPECT_TRUE (words.contains ("The watched folders /media/away/Songs, " + folder + " are not there now")) << words;
    const juce::StringArray allHere{asLeft[0], asLeft[1], asLeft[2]};
    EXPECT_EQ (watchedIn (made), allHere);
    const auto away = made.getWatchedFolderByPath ("/media/away/Songs");
    const auto here = made.getWatchedFolderByPath (onDisk);
    ASSERT_TRUE (away != nullptr && here != nullptr);
    EXPECT_FALSE (away->isOnline);
    EXPECT_TRUE (here->isOnline);
    EXPECT_EQ (journal.giveBackTo (made).total(), 0);
    EXPECT_EQ (watchedIn (made), allHere);

    // A library whose own name for a folder differs keeps its name.
    TestHelpers::ScratchFolder third;
    SqliteDatabase own;
    ASSERT_TRUE (own.openDatabase (third / "Tessaro_Library.db"));
    auto named = LibraryTest::makeFolder (folder);
    named.displayName = "Its Own Name";
    own.addWatchedFolder (named);
    EXPECT_EQ (journal.giveBackTo (own).folders, 2);
    EXPECT_FALSE (watchedIn (own).contains (otherHome + " as Music"));
    EXPECT_TRUE (watchedIn (own).contains (folder + " as Its Own Name"));
}

// Compacting keeps the last value of every field, whatever is added meanwhile, and the
// file it leaves gives the library all of them.
TEST (UserFieldJournal, CompactionDropsNoField)
{
    Settings settings;
    const auto file = settings.journal();
    std::map<juce::String, int> ratings;
    {
        UserFieldJournal journal (file);
        journal.setCompactionSlack (1 << 30);
        for (int i = 0; i < 2000; ++i)
        {
            const auto path = folder + "/many" + juce::String (i % 300) + ".mid";
            journal.setRating (path, i % 5 + 1);
            ratings[path] = i % 5 + 1;
        }
        std::atomic<bool> compacted{false};
        std::thread editing ([&] {
            for (int i = 0; i < 500 || ! compacted; ++i)
                journal.setNotes (folder + "/meanwhile" + juce::String (i % 50) + ".mid", "notes " + juce::String (i));
        });
        EXPECT_TRUE (journal.compactNow());
        compacted = true;
        editing.join();
        journal.setRating (first, 5);
        journal.addPlay (first, 0, 10);
        EXPECT_TRUE (journal.compactNow());
        ASSERT_TRUE (journal.waitForSync());

        const auto inMemory = journal.values();
        const auto onDisk = UserFieldJournal::read (file);
        ASSERT_EQ (onDisk.size(), inMemory.size());
        for (size_t i = 0; i < onDisk.size(); ++i)
        {
            EXPECT_EQ (onDisk[i].path, inMemory[i].path);
            EXPECT_EQ (onDisk[i].value, inMemory[i].value);
        }
        juce::StringArray lines;
        file.readLines (lines);
        lines.removeEmptyStrings();
        EXPECT_EQ (lines.size(), (int) inMemory.size() + 1); // and the journal's name
        EXPECT_FALSE ((file.getSiblingFile (file.getFileName() + ".compacted")).exists());
    }

    UserFieldJournal journal (file);
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    EXPECT_FALSE (journal.giveBackTo (db).failed);
    db.closeDatabase();
    for (const auto& [path, stars] : ratings)
        EXPECT_EQ (heldIn (settings.library(), path).rating, stars) << path;
    EXPECT_EQ (heldIn (settings.library(), first).rating, 5);
    EXPECT_EQ (heldIn (settings.library(), first).plays, 1);
}

// A play counts once however often the journal is played, also after the recent list was
// cleared (which keeps the counts); a field goes by its path first, then by its content,
// and an edit the user asked to forget comes back nowhere.
TEST (UserFieldJournal, GivingBackIsIdempotentAndFindsFilesByContent)
{
    Settings settings;
    UserFieldJournal journal (settings.journal());
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    const auto row = db.getFileByPath (first);
    ASSERT_NE (row, nullptr);
    for (int play = 0; play < 3; ++play)
    {
        ASSERT_TRUE (db.updatePlaybackTracking (row->id));
        journal.addPlay (first, play, 100 + play);
    }
    // Its file gone from a folder that is there: the row with its bytes takes it.
    const auto moved = settings.scratch / "Moved";
    ASSERT_TRUE (moved.createDirectory().wasOk() && moved.getChildFile ("other.mid").replaceWithText ("other"));
    const auto secondRow = db.getFileByPath (second);
    journal.setRating (moved.getChildFile ("second.mid.old").getFullPathName(), 4, {secondRow->fileSize, secondRow->contentHash});
    journal.setRating (third, 2);
    journal.forget (third);

    EXPECT_EQ (journal.giveBackTo (db).intoRows, 1); // the rating, into the row with that content
    EXPECT_TRUE (db.clearRecentFiles());
    EXPECT_EQ (journal.giveBackTo (db).total(), 0);
    db.closeDatabase();
    EXPECT_EQ (heldIn (settings.library(), first).plays, 3);
    EXPECT_EQ (heldIn (settings.library(), second).rating, 4);
    EXPECT_EQ (heldIn (settings.library(), third).rating, 0);
}

// The window's edits wait in the library's queue while a give-back holds it: one queued
// during a part is in the library before the next part begins, and keeps its value.
TEST (UserFieldJournal, AnEditQueuedDuringAGiveBackIsWrittenBeforeItsNextPart)
{
    Settings settings;
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    const int folderId = db.addWatchedFolder (LibraryTest::makeFolder (folder + "/many"));
    std::vector<MidiFileRecord> rows;
    const int count = 2 * UserFieldJournal::givingPart + 10; // three parts a step
    for (int i = 0; i < count; ++i)
        rows.push_back (plainRow (folder + "/many/" + juce::String (i) + ".mid", folderId, 100 + i));
    ASSERT_EQ (db.addFilesBatch (rows).size(), rows.size());
    {
        UserFieldJournal filled (settings.journal());
        for (const auto& row : rows)
            filled.setRating (row.filePath, 1);
        ASSERT_TRUE (filled.waitForSync());
    }
    UserFieldJournal journal (settings.journal());
    const auto edited = db.getFileByPath (rows.front().filePath);
    ASSERT_NE (edited, nullptr);

    // Read past the library's lock, which the part holds, as another process would.
    LibraryTest::RawDb reader (settings.library(), SQLITE_OPEN_READONLY);
    const auto ratingNow = [&] { return reader.text ("SELECT rating FROM midi_files WHERE id = " + juce::String (edited->id)); };
    int parts = 0, queuedIn = -1, foundIn = -1;
    UserFieldJournal::duringEachPart = [&] {
        ++parts;
        if (queuedIn < 0 && parts == 3)
        {
            // As the window queues a click: the library and the journal.
            queuedIn = parts;
            db.getEditQueue().add ([id = edited->id] (SqliteDatabase& library) { return library.updateRating (id, 5); });
            journal.setRating (edited->filePath, 5);
        }
        else if (queuedIn > 0 && foundIn < 0 && ratingNow() == "5")
        {
            foundIn = parts;
        }
    };
    const auto given = journal.giveBackTo (db);
    UserFieldJournal::duringEachPart = nullptr;

    EXPECT_FALSE (given.failed) << given.why;
    EXPECT_GT (parts, queuedIn + 1);
    EXPECT_EQ (foundIn, queuedIn + 1) << "written before the part after the one it was queued in";
    db.closeDatabase();
    EXPECT_EQ (heldIn (settings.library(), edited->filePath).rating, 5);
    EXPECT_EQ (heldIn (settings.library(), rows.back().filePath).rating, 1);
}

// A copy of the library that an ended run never made leaves edits that may be nowhere
// else: the start takes them into the journal before their file goes, and keeps the file
// when there is no journal to take them.
TEST (UserFieldJournal, TheEditsOfACopyNeverMadeAreTakenInNotDeleted)
{
    Settings settings;
    const auto edits = HeldEditJournal::fileFor (settings.library().getSiblingFile ("Tessaro_Library.db.ended-20260101-000000"));
    {
        HeldEditJournal held (settings.library().getSiblingFile ("Tessaro_Library.db.ended-20260101-000000"));
        EXPECT_TRUE (held.add ({"rating", first, 5}));
        EXPECT_TRUE (held.add ({"play", second, (juce::int64) 9000, 2}));
    }
    ASSERT_TRUE (edits.existsAsFile());

    NewLibraryFile::finishLeftOver (settings.library());
    EXPECT_TRUE (edits.existsAsFile());

    UserFieldJournal journal (settings.journal());
    NewLibraryFile::finishLeftOver (settings.library(), &journal);
    EXPECT_FALSE (edits.existsAsFile());
    EXPECT_EQ (journal.find (first, Field::rating)->value, juce::var (5));

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    EXPECT_EQ (journal.giveBackTo (db).intoRows, 2);
    EXPECT_EQ (journal.giveBackTo (db).total(), 0);
    db.closeDatabase();
    EXPECT_EQ (heldIn (settings.library(), first).rating, 5);
    EXPECT_EQ (heldIn (settings.library(), second).plays, 2);
}

namespace
{
/** An edit as the window makes it: into the library, then the journal. */
void rate (SqliteDatabase& db, UserFieldJournal& journal, const juce::String& path, int stars)
{
    const auto row = db.getFileByPath (path);
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (db.updateRating (row->id, stars));
    journal.setRating (path, stars, {row->fileSize, row->contentHash});
}

enum class Before
{
    nothing,        // the last run ended cleanly
    unrecordedEdit, // the last run was killed after an edit the library did not take
    backupPutBack,  // a copy of the library from before the last run's edit
    journalMadeNew, // the journal deleted, and a new one holds one edit
    libraryMadeNew, // the library lost and made new with the same rows
    rowUnkept       // a row removed with its fields not kept, the journal still holding them
};

struct StartCase
{
    const char* name;
    Before before;
    bool current;             // the library held every edit: the journal is not read
    const juce::String* path; // a field the start must leave in the library
    int rating;
    const char* notes;
};

class UserFieldJournalStart : public ::testing::TestWithParam<StartCase>
{
};
} // namespace

// A library records how far into which journal it holds the edits; a start whose record
// names the journal's last edit reads nothing of it, and any other start gives back as
// ever and then records that it holds them all.
TEST_P (UserFieldJournalStart, ReadsTheJournalOnlyWhenTheLibraryMayLackAnEdit)
{
    const auto& test = GetParam();
    Settings settings;
    juce::MemoryBlock backup;
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (settings.library()));
        UserFieldJournal journal (settings.journal());
        EXPECT_FALSE (journal.giveBackTo (db).failed);
        rate (db, journal, first, 5);
        EXPECT_TRUE (journal.recordHeldBy (db));
        db.closeDatabase();
    }
    ASSERT_TRUE (settings.library().loadFileAsData (backup));

    switch (test.before)
    {
    case Before::nothing:
        break;
    case Before::unrecordedEdit:
    {
        UserFieldJournal journal (settings.journal());
        journal.setNotes (second, "not in the library");
        break;
    }
    case Before::backupPutBack:
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (settings.library()));
        UserFieldJournal journal (settings.journal());
        EXPECT_TRUE (journal.giveBackTo (db).current);
        rate (db, journal, second, 4);
        EXPECT_TRUE (journal.recordHeldBy (db));
        db.closeDatabase();
        EXPECT_TRUE (LibraryTest::writeBytesInPlace (settings.library(), backup.getData(), backup.getSize()));
        break;
    }
    case Before::journalMadeNew:
    {
        const auto old = UserFieldJournal (settings.journal()).identity();
        ASSERT_TRUE (settings.journal().deleteFile());
        UserFieldJournal journal (settings.journal());
        EXPECT_NE (journal.identity(), old);
        journal.setRating (third, 2);
        break;
    }
    case Before::rowUnkept:
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (settings.library()));
        ASSERT_EQ (db.removeFilesByIds ({db.getFileByPath (first)->id}, SqliteDatabase::UserFields::forget), 1);
        db.closeDatabase();
        break;
    }
    case Before::libraryMadeNew:
    {
        ASSERT_TRUE (settings.library().getParentDirectory().deleteRecursively());
        ASSERT_TRUE (settings.library().getParentDirectory().createDirectory().wasOk());
        const Settings made;
        ASSERT_TRUE (made.library().copyFileTo (settings.library()));
        break;
    }
    }

    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (settings.library()));
        UserFieldJournal journal (settings.journal());
        const auto given = journal.giveBackTo (db);
        EXPECT_FALSE (given.failed) << given.why;
        EXPECT_EQ (given.current, test.current);
        EXPECT_EQ (journal.bodyReads(), test.current ? 0 : 1);
        EXPECT_EQ (given.total() > 0, ! test.current);
        db.closeDatabase();
    }
    EXPECT_EQ (heldIn (settings.library(), first).rating, 5);
    if (test.rating > 0)
    {
        EXPECT_EQ (heldIn (settings.library(), *test.path).rating, test.rating);
    }
    if (test.notes != nullptr)
    {
        EXPECT_EQ (heldIn (settings.library(), *test.path).notes, test.notes);
    }

    // The start recorded what it gave: the next one reads nothing.
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    UserFieldJournal journal (settings.journal());
    EXPECT_TRUE (journal.giveBackTo (db).current);
    EXPECT_EQ (journal.bodyReads(), 0);
    db.closeDatabase();
}

INSTANTIATE_TEST_SUITE_P (EachStart, UserFieldJournalStart,
                          ::testing::Values (StartCase{"afterACleanEnd", Before::nothing, true, &first, 5, nullptr},
                                             StartCase{"afterAnEditTheLibraryDidNotTake", Before::unrecordedEdit, false, &second, 0, "not in the library"},
                                             StartCase{"ofABackupPutBack", Before::backupPutBack, false, &second, 4, nullptr},
                                             StartCase{"ofANewJournal", Before::journalMadeNew, false, &third, 2, nullptr},
                                             StartCase{"ofALibraryMadeNew", Before::libraryMadeNew, false, &first, 5, nullptr},
                                             StartCase{"afterARowWentWithItsFields", Before::rowUnkept, false, &first, 5, nullptr}),
                          [] (const auto& info) { return std::string (info.param.name); });

// The journal's name and its highest sequence outlive a compaction, also one that drops
// the last line (a forget): a later edit never takes a sequence a library has recorded.
TEST (UserFieldJournal, CompactionKeepsTheJournalsNameAndItsLastSequence)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "user-fields.journal";
    juce::String name;
    juce::int64 last = 0;
    {
        UserFieldJournal journal (file);
        name = journal.identity();
        journal.setRating (first, 4);
        journal.setRating (second, 3);
        journal.forget (second);
        last = journal.lastSequence();
        EXPECT_TRUE (journal.compactNow());
    }
    {
        UserFieldJournal journal (file);
        EXPECT_EQ (journal.identity(), name);
        EXPECT_EQ (journal.lastSequence(), last);
        EXPECT_EQ (journal.bodyReads(), 0);
        journal.setNotes (third, "later");
        EXPECT_EQ (journal.lastSequence(), last + 1);
        EXPECT_EQ (journal.find (first, Field::rating)->value, juce::var (4));
        EXPECT_FALSE (journal.find (second, Field::rating).has_value());
        // A last line longer than the end the journal looks at when it opens.
        journal.setNotes (second, juce::String::repeatedString ("long notes ", 10000));
        last = journal.lastSequence();
    }
    EXPECT_EQ (UserFieldJournal (file).lastSequence(), last);

    // A journal written before journals were named gets a name of its own, kept after.
    const auto older = scratch / "older.journal";
    ASSERT_TRUE (older.replaceWithText (UserFieldJournal::textOf (UserFieldJournal::read (file))));
    juce::String given;
    {
        UserFieldJournal journal (older);
        given = journal.identity();
        EXPECT_TRUE (journal.compactNow());
    }
    EXPECT_TRUE (given.isNotEmpty() && given != name);
    EXPECT_EQ (UserFieldJournal (older).identity(), given);
}

namespace
{
// The steps of a run, in order, at each of which the test below kills it.
const char* const runSteps[] = {"giving", "given", "library", "journal", "recorded", "after"};

int stepIndex (const juce::String& step)
{
    for (int i = 0; i < (int) std::size (runSteps); ++i)
        if (step == runSteps[i])
            return i;
    return -1;
}

class UserFieldJournalKill : public ::testing::TestWithParam<const char*>
{
};
} // namespace

// The child of the test below: a start that gives back, an edit whose library write and
// journal write a kill can come between, an edit the library does not take, a clean end's
// record, and an edit after it; it stops at the step the parent names.
TEST (UserFieldJournalChild, DISABLED_RecordsAndWaitsToBeKilled)
{
    const juce::File settings (juce::SystemStats::getEnvironmentVariable (childVariable, {}));
    if (settings == juce::File())
        GTEST_SKIP() << "run by UserFieldJournalKill only";
    const auto stopAt = settings.getChildFile ("stop-at").loadFileAsString();
    const auto reach = [&] (const char* step) {
        ASSERT_TRUE (settings.getChildFile (juce::String (step) + ".marker").create().wasOk());
        if (stopAt == step)
            std::this_thread::sleep_for (std::chrono::minutes (5));
    };
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.getChildFile ("db").getChildFile ("Tessaro_Library.db")));
    UserFieldJournal journal (settings.getChildFile ("user-fields.journal"));
    reach ("giving");
    ASSERT_FALSE (journal.giveBackTo (db).failed);
    reach ("given");
    const auto row = db.getFileByPath (second);
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (db.updateRating (row->id, 3));
    reach ("library");
    journal.setRating (second, 3);
    journal.setNotes (third, "journal only");
    reach ("journal");
    ASSERT_TRUE (journal.recordHeldBy (db));
    reach ("recorded");
    journal.setOctave (third, -1);
    reach ("after");
}

// A kill at any step leaves no edit lost: the next start gives back what the library
// lacks, and reads nothing only when the library had recorded every edit.
TEST_P (UserFieldJournalKill, NoStepLosesAnEdit)
{
    Settings settings;
    {
        UserFieldJournal journal (settings.journal());
        journal.setRating (first, 4); // the library lacks it
    }
    ASSERT_TRUE (settings.scratch.get().getChildFile ("stop-at").replaceWithText (GetParam()));
    const auto child = TestProgramChild::start ("UserFieldJournalChild.DISABLED_RecordsAndWaitsToBeKilled", childVariable, settings.scratch.get().getFullPathName());
    ASSERT_GT (child, 0);
    const bool stopped = TestProgramChild::waitForFile (settings.marker (GetParam()));
    TestProgramChild::kill (child);
    ASSERT_TRUE (stopped) << "the child never reached " << GetParam();

    const int reached = stepIndex (GetParam());
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    UserFieldJournal journal (settings.journal());
    const auto given = journal.giveBackTo (db);
    EXPECT_FALSE (given.failed) << given.why;
    // Read only where the journal holds no edit after the one the library recorded.
    const bool recorded = reached == stepIndex ("given") || reached == stepIndex ("library") || reached == stepIndex ("recorded");
    EXPECT_EQ (given.current, recorded);
    db.closeDatabase();
    EXPECT_EQ (heldIn (settings.library(), first).rating, 4);
    EXPECT_EQ (heldIn (settings.library(), second).rating, reached >= stepIndex ("library") ? 3 : 0);
    EXPECT_EQ (heldIn (settings.library(), third).notes, reached >= stepIndex ("journal") ? "journal only" : "");
    EXPECT_EQ (heldIn (settings.library(), third).octave, reached >= stepIndex ("after") ? -1 : 0);
}

INSTANTIATE_TEST_SUITE_P (EachStep, UserFieldJournalKill, ::testing::ValuesIn (runSteps),
                          [] (const auto& info) { return std::string (info.param); });

// Runs that each end cleanly and add fewer lines than the slack never grew small again:
// a clean end compacts a journal that holds far more lines than fields, so a start after
// a kill reads about as many lines as the journal has fields.
TEST (UserFieldJournal, ACleanEndCompactsAJournalOfFarMoreLinesThanFields)
{
    Settings settings;
    constexpr int slack = 100;
    const juce::String paths[] = {first, second, third};
    const auto lines = [&] {
        juce::StringArray all;
        settings.journal().readLines (all);
        all.removeEmptyStrings();
        return all.size();
    };
    for (int run = 0; run < 5; ++run)
    {
        SCOPED_TRACE (run);
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (settings.library()));
        {
            UserFieldJournal journal (settings.journal());
            journal.setCompactionSlack (slack);
            EXPECT_FALSE (journal.giveBackTo (db).failed);
            for (int i = 0; i < slack - 10; ++i)
                rate (db, journal, paths[i % 3], i % 5 + 1);
            EXPECT_TRUE (journal.recordHeldBy (db));
        }
        db.closeDatabase();
        EXPECT_LE (lines(), 2 * 3 + slack + 1);
    }
    const auto kept = UserFieldJournal::read (settings.journal());
    ASSERT_EQ (kept.size(), 3u);
    EXPECT_EQ (heldIn (settings.library(), first).rating, 3);
    for (const auto& value : kept)
        EXPECT_EQ (value.value, juce::var (heldIn (settings.library(), value.path).rating)) << value.path;
}

// A copy an ended run began, cut short before it held a row, may hold the user's fields
// (kept by path): it goes only once the journal holds them, and stays without a journal.
TEST (UserFieldJournal, ACopyLeftPartialGoesOnlyOnceTheJournalHoldsItsFields)
{
    for (const bool withJournal : {false, true})
    {
        SCOPED_TRACE (withJournal ? "with a journal" : "without one");
        Settings settings;
        const auto partial = settings.library().getSiblingFile ("Tessaro_Library.db.ended-20260101-000000.partial");
        {
            SqliteDatabase copy;
            ASSERT_TRUE (copy.openDatabase (partial));
        }
        {
            LibraryTest::RawDb raw (partial);
            ASSERT_TRUE (raw.exec ("INSERT INTO kept_user_fields (file_path, rating, description, kept_at) VALUES ('" + folder + "/gone.mid', 4, 'only here', 1)"));
        }
        UserFieldJournal journal (settings.journal());
        NewLibraryFile::finishLeftOver (settings.library(), withJournal ? &journal : nullptr);
        EXPECT_FALSE (partial.exists());
        const auto kept = settings.library().getSiblingFile ("Tessaro_Library.db.kept-20260101-000000");
        EXPECT_EQ (kept.existsAsFile(), ! withJournal);
        if (! withJournal)
            continue;
        EXPECT_EQ (journal.find (folder + "/gone.mid", Field::rating)->value, juce::var (4));
        EXPECT_EQ (journal.find (folder + "/gone.mid", Field::notes)->value, juce::var ("only here"));
    }
}

// A give-back runs while the window edits (off the message thread, a part at a time): an
// edit made meanwhile keeps its value, whatever older value the journal read first.
TEST (UserFieldJournal, AnEditMadeWhileGivingBackIsNeverOverwritten)
{
    Settings settings;
    constexpr int files = UserFieldJournal::givingPart + 1000;
    const auto pathOf = [] (int n) { return folder + "/many/" + juce::String (n) + ".mid"; };
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (settings.library()));
    std::vector<MidiFileRecord> rows;
    for (int n = 0; n < files; ++n)
        rows.push_back (plainRow (pathOf (n), db.getWatchedFolderByPath (folder)->id, 100 + n));
    db.addFilesBatch (rows);
    UserFieldJournal journal (settings.journal());
    for (int n = 0; n < files; ++n)
        journal.setRating (pathOf (n), 2);
    journal.addPlay (pathOf (files - 1), 4, 100);

    // Late in the journal's order, so given back in a later part than the first.
    const auto late = pathOf (files - 1);
    std::vector<std::pair<int, int>> heard;
    const auto given = journal.giveBackTo (db, [&] (int done, int of) {
        heard.push_back ({done, of});
        if (heard.size() != 2)
            return;
        // As the window does meanwhile: into the library, then the journal.
        rate (db, journal, late, 5);
        ASSERT_TRUE (db.updatePlaybackTracking (db.getFileByPath (late)->id));
        journal.addPlay (late, 0, 200);
    });
    EXPECT_FALSE (given.failed) << given.why;
    ASSERT_GE (heard.size(), 2u);
    EXPECT_EQ (heard.front(), std::pair (0, files + 1));
    EXPECT_EQ (db.getFileByPath (pathOf (0))->rating, 2);
    EXPECT_EQ (db.getFileByPath (late)->rating, 5);
    // Plays only add up: the count given back is never less, and the clean end's record
    // gives the library the one made meanwhile.
    EXPECT_GE (db.getFileByPath (late)->playCount, 5);
    EXPECT_TRUE (journal.recordHeldBy (db));
    EXPECT_EQ (db.getFileByPath (late)->playCount, 6);
    EXPECT_EQ (db.getFileByPath (late)->rating, 5);
}
