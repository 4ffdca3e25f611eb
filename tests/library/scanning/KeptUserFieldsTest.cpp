#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"
#include "library/drives/ContentHash.h"
#include "library/scanning/FileScannerService.h"
#include "library/scanning/IncrementalFolderCheck.h"
#include "library/drives/MissingFilesCleaner.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr int64_t movedHash = 0x5eed'0000'1234;
constexpr int64_t movedSize = 4321;

struct KeptFieldsFixture : LibraryScanFixture
{
    juce::File dbFile = scratch / "library.db";

    juce::String pathOf (const juce::String& name) const { return folder.getFullPathName() + "/" + name; }

    /** A row holding every user field, a type, a collection and the given content. */
    int storeEdited (const juce::String& path, int64_t hash = movedHash, int64_t size = movedSize)
    {
        auto r = LibraryTest::userRecord (path, folderId);
        r.contentHash = hash;
        r.fileSize = size;
        r.midiClassification = "bass";
        const int id = database.addFile (r);
        LibraryTest::RawDb raw (dbFile);
        EXPECT_TRUE (raw.exec ("INSERT INTO collection_membership (file_id, collection_id) VALUES (" + juce::String (id) + ", 'favourites')"));
        return id;
    }

    /** A byte twin of storeEdited's row with fields of its own: rated 2, "second copy". */
    int storeSecondCopy (const juce::String& path)
    {
        auto other = LibraryTest::userRecord (path, folderId);
        other.rating = 2;
        other.description = "second copy";
        other.contentHash = movedHash;
        other.fileSize = movedSize;
        return database.addFile (other);
    }

    /** A row as a scan makes it for a file new to the library: no user field set. */
    int storeFresh (const juce::String& path, int64_t hash, int64_t size = movedSize, int watchedFolderId = 0)
    {
        MidiFileRecord r;
        r.filePath = path;
        r.fileName = juce::File (path).getFileName();
        r.watchedFolderId = watchedFolderId > 0 ? watchedFolderId : folderId;
        r.dateAdded = 5000;
        r.fileSize = size;
        r.contentHash = hash;
        r.midiClassification = "melody";
        return database.addFile (r);
    }

    int collectionsOf (const juce::String& path)
    {
        LibraryTest::RawDb raw (dbFile);
        return raw.text ("SELECT COUNT(*) FROM collection_membership m JOIN midi_files f ON f.id = m.file_id "
                         "WHERE m.collection_id = 'favourites' AND f.file_path = '" +
                         path + "'")
            .getIntValue();
    }

    void expectFieldsBack (const juce::String& path, bool sameContent)
    {
        const auto row = database.getFileByPath (path);
        ASSERT_NE (row, nullptr) << path;
        EXPECT_EQ (row->rating, 4);
        EXPECT_EQ (row->description, "my notes");
        EXPECT_EQ (row->octaveOffset, 2);
        EXPECT_EQ (row->playCount, 3);
        EXPECT_EQ (row->lastPlayed, 123456);
        EXPECT_EQ (row->dateAdded, 1000);
        EXPECT_EQ (row->genre, "Rock");
        EXPECT_EQ (row->genreSource, "manual");
        // The type is also what analysis finds: it comes back only with the same bytes.
        EXPECT_EQ (row->midiClassification, sameContent ? "bass" : "melody");
        EXPECT_EQ (collectionsOf (path), 1);
        EXPECT_EQ (database.getKeptUserFieldCount(), 0) << "given back once, then forgotten";
    }

    /** A row as a scan makes it for a file new to the library, with the analysis given. */
    int storeFreshAnalysed (const juce::String& path, int64_t hash, int tempo, int noteCount)
    {
        MidiFileRecord r;
        r.filePath = path;
        r.fileName = juce::File (path).getFileName();
        r.watchedFolderId = folderId;
        r.fileSize = movedSize;
        r.contentHash = hash;
        r.tempo = tempo;
        r.noteCount = noteCount;
        r.key = "C";
        r.duration = 8;
        r.dateAdded = 5000;
        return database.addFile (r);
    }

    /** Closes and opens the library, as a restart does: rows made before are no longer new. */
    void reopen()
    {
        database.closeDatabase();
        ASSERT_TRUE (database.openDatabase (dbFile));
    }

    void expectNothingBack (const juce::String& path)
    {
        const auto row = database.getFileByPath (path);
        ASSERT_NE (row, nullptr) << path;
        EXPECT_EQ (row->rating, 0);
        EXPECT_EQ (row->description, "");
        EXPECT_EQ (row->octaveOffset, 0);
        EXPECT_EQ (row->playCount, 0);
        EXPECT_EQ (row->genreSource, "auto");
        EXPECT_EQ (collectionsOf (path), 0);
    }
};
} // namespace

// However a row goes because its file seemed gone, its user fields stay behind for the
// file that comes back at that path, even with other bytes.
TEST (KeptUserFields, EveryRemovalLeavesTheFieldsForTheFileThatComesBackAtItsPath)
{
    struct Case
    {
        const char* name;
        std::function<void (KeptFieldsFixture&, const juce::String&, int)> remove;
    };
    const Case cases[] = {
        {"by id", [] (KeptFieldsFixture& f, const juce::String&, int id) { EXPECT_TRUE (f.database.removeFile (id)); }},
        {"by path", [] (KeptFieldsFixture& f, const juce::String& path, int) { EXPECT_TRUE (f.database.removeFileByPath (path)); }},
        {"by paths", [] (KeptFieldsFixture& f, const juce::String& path, int) { EXPECT_EQ (f.database.removeFilesByPath ({path}), 1); }},
        {"by ids", [] (KeptFieldsFixture& f, const juce::String&, int id) { EXPECT_EQ (f.database.removeFilesByIds ({id}), 1); }},
        {"folder check", [] (KeptFieldsFixture& f, const juce::String&, int) {
             EXPECT_EQ (IncrementalFolderCheck::run (f.database, f.folder, 5000).removed, 2);
         }},
        {"statement of its own", [] (KeptFieldsFixture& f, const juce::String& path, int) {
             LibraryTest::RawDb raw (f.dbFile);
             EXPECT_TRUE (raw.exec ("DELETE FROM midi_files WHERE file_path = '" + path + "'")) << raw.lastError;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptFieldsFixture f;
        f.addMidi ("other.mid"); // the folder check removes only from a folder that lists
        const auto path = f.pathOf ("song.mid");
        const int id = f.storeEdited (path);
        f.storeFresh (f.pathOf ("plain.mid"), 77); // a row without user fields keeps nothing

        c.remove (f, path, id);
        ASSERT_EQ (f.database.getFileByPath (path), nullptr);
        EXPECT_EQ (f.database.getKeptUserFieldCount(), 1);

        f.storeFresh (path, 999, 10);
        f.expectFieldsBack (path, false);
        EXPECT_TRUE (f.database.takeUserFieldMoves().empty()) << "the same path: nothing moved";
    }
}

// A file that went and came back under another name, or into another folder, is known
// by its size and hash, whichever the library heard of first.
TEST (KeptUserFields, AFileWithTheSameContentElsewhereGetsTheFields)
{
    struct Case
    {
        const char* name;
        std::function<void (KeptFieldsFixture&, const juce::String& oldPath, const juce::String& newPath)> move;
    };
    const Case cases[] = {
        {"removed, then found elsewhere", [] (KeptFieldsFixture& f, const juce::String& from, const juce::String& to) {
             f.database.removeFileByPath (from);
             f.storeFresh (to, movedHash);
         }},
        {"found elsewhere, then removed", [] (KeptFieldsFixture& f, const juce::String& from, const juce::String& to) {
             f.storeFresh (to, movedHash);
             f.database.removeFileByPath (from);
         }},
        {"found before its bytes were read", [] (KeptFieldsFixture& f, const juce::String& from, const juce::String& to) {
             f.database.removeFileByPath (from);
             f.storeFresh (to, 0);
             auto row = f.database.getFileByPath (to);
             ASSERT_NE (row, nullptr);
             EXPECT_EQ (row->rating, 0) << "nothing to go by yet";
             row->contentHash = movedHash;
             row->fileSize = movedSize;
             ASSERT_TRUE (f.database.updateFilesBatch ({*row}));
         }},
        {"in another watched folder", [] (KeptFieldsFixture& f, const juce::String& from, const juce::String& to) {
             f.database.removeFileByPath (from);
             const auto other = f.scratch / "Other";
             other.createDirectory();
             const int otherId = f.database.addWatchedFolder (LibraryTest::makeFolder (other.getFullPathName()));
             f.storeFresh (to, movedHash, movedSize, otherId);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptFieldsFixture f;
        const auto from = f.pathOf ("Old/song.mid");
        const auto to = juce::String (c.name).contains ("another watched") ? (f.scratch / "Other").getFullPathName() + "/song.mid"
                                                                           : f.pathOf ("New/renamed.mid");
        f.storeEdited (from);
        c.move (f, from, to);
        f.expectFieldsBack (to, true);
        EXPECT_EQ (f.database.getFileByPath (from), nullptr);
        // Told once, for what is kept by path outside the library.
        using Moves = std::vector<std::pair<juce::String, juce::String>>;
        EXPECT_EQ (f.database.takeUserFieldMoves(), (Moves{{from, to}}));
        EXPECT_TRUE (f.database.takeUserFieldMoves().empty());
        // The restored notes are searchable like typed ones: the full-text index followed.
        LibraryTest::expectHealthy (f.dbFile);
        EXPECT_EQ (f.database.searchFiles ("notes").size(), 1u);
    }
}

TEST (KeptUserFields, OnlyTheSameSizeAndHashOfAFileMadeLaterCount)
{
    KeptFieldsFixture f;
    const int older = f.storeFresh (f.pathOf ("older copy.mid"), movedHash);
    f.storeEdited (f.pathOf ("song.mid"));
    const int otherSize = f.storeFresh (f.pathOf ("other size.mid"), movedHash, movedSize + 1);

    // A copy that was there before the row is a file of its own: removing the row does
    // not hand it the user's fields.
    f.database.removeFileByPath (f.pathOf ("song.mid"));
    EXPECT_EQ (f.database.getFileById (older)->rating, 0);
    EXPECT_EQ (f.database.getFileById (otherSize)->rating, 0);
    EXPECT_EQ (f.database.getKeptUserFieldCount(), 1);

    f.storeFresh (f.pathOf ("other hash.mid"), movedHash + 1);
    f.storeFresh (f.pathOf ("no hash.mid"), 0);
    f.expectNothingBack (f.pathOf ("other hash.mid"));
    f.expectNothingBack (f.pathOf ("no hash.mid"));
    EXPECT_EQ (f.database.getKeptUserFieldCount(), 1);

    // A row that has its own edits keeps them; only fields still at their default are filled.
    auto mine = LibraryTest::userRecord (f.pathOf ("mine.mid"), f.folderId);
    mine.rating = 1;
    mine.description = "other notes";
    mine.contentHash = movedHash;
    mine.fileSize = movedSize;
    mine.playCount = 2;
    mine.genreSource = "auto";
    mine.genre = "";
    f.database.addFile (mine);
    const auto merged = f.database.getFileByPath (f.pathOf ("mine.mid"));
    EXPECT_EQ (merged->rating, 1);
    EXPECT_EQ (merged->description, "other notes");
    EXPECT_EQ (merged->octaveOffset, 2);
    EXPECT_EQ (merged->playCount, 3);
    EXPECT_EQ (merged->genre, "Rock");
    EXPECT_EQ (f.database.getKeptUserFieldCount(), 0);
}

// Delete and Remove Missing Files come after the window's question: what they remove is
// gone for good, and the next removal keeps fields again.
TEST (KeptUserFields, RemovalsTheUserAskedForForgetTheFields)
{
    struct Case
    {
        const char* name;
        std::function<void (KeptFieldsFixture&, int)> remove;
    };
    const Case cases[] = {
        {"delete", [] (KeptFieldsFixture& f, int id) { EXPECT_EQ (f.database.removeFilesByIds ({id}, SqliteDatabase::UserFields::forget), 1); }},
        {"remove missing files", [] (KeptFieldsFixture& f, int) {
             f.addMidi ("present.mid");
             const auto removal = MissingFilesCleaner::removeMissing (f.database);
             EXPECT_EQ (removal.removed, 1);
             EXPECT_TRUE (removal.succeeded()) << removal.error;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptFieldsFixture f;
        const auto path = f.pathOf ("song.mid");
        c.remove (f, f.storeEdited (path));
        EXPECT_EQ (f.database.getKeptUserFieldCount(), 0);
        f.storeFresh (path, movedHash);
        f.expectNothingBack (path);

        f.database.removeFileByPath (path);
        f.storeEdited (path);
        f.database.removeFileByPath (path);
        EXPECT_EQ (f.database.getKeptUserFieldCount(), 1) << "keeping is on again";
    }
}

// A library written before the hash column and the kept table gains both at its next
// open, with its rows and edits as they were.
TEST (KeptUserFields, AnOlderLibraryIsBroughtUpToDateInPlace)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "library.db";
    const auto path = (scratch / "Music").getFullPathName() + "/song.mid";
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));
        const int folderId = db.addWatchedFolder (LibraryTest::makeFolder ((scratch / "Music").getFullPathName()));
        db.addFile (LibraryTest::userRecord (path, folderId));
        db.closeDatabase();

        LibraryTest::RawDb raw (file);
        for (const auto* sql : {"DROP TRIGGER midi_files_keep_user_fields", "DROP TRIGGER midi_files_unkept_fields", "DROP TABLE kept_user_fields",
                                "DROP TABLE kept_user_fields_off", "DROP INDEX idx_midi_files_content", "DROP INDEX idx_midi_files_unhashed",
                                "DROP INDEX idx_midi_files_edited_content",
                                "ALTER TABLE midi_files DROP COLUMN content_hash"})
            ASSERT_TRUE (raw.exec (sql)) << sql << ": " << raw.lastError;
    }

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (file));
    const auto row = db.getFileByPath (path);
    ASSERT_NE (row, nullptr);
    LibraryTest::expectUserFieldsKept (*row);
    EXPECT_EQ (row->contentHash, 0);

    ASSERT_TRUE (db.removeFile (row->id));
    auto back = *row;
    back.rating = 0;
    back.description = {};
    back.octaveOffset = 0;
    back.playCount = 0;
    back.lastPlayed = 0;
    back.lastAccessed = 0;
    back.genre = {};
    back.genreSource = "auto";
    db.addFile (back);
    LibraryTest::expectUserFieldsKept (*db.getFileByPath (path));
}

// The scanner hashes the bytes it reads for analysis: copies match, an edit does not.
TEST (KeptUserFields, TheScanHashesWhatItRead)
{
    TestHelpers::ScratchFolder scratch;
    const auto a = scratch / "a.mid";
    const auto copy = scratch / "copy.mid";
    const auto edited = scratch / "edited.mid";
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (a, 8));
    ASSERT_TRUE (a.copyFileTo (copy));
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (edited, 9));

    FileScannerService scanner;
    MidiFileInfo infoA, infoCopy, infoEdited;
    ASSERT_TRUE (scanner.analyzeFile (a, infoA));
    ASSERT_TRUE (scanner.analyzeFile (copy, infoCopy));
    ASSERT_TRUE (scanner.analyzeFile (edited, infoEdited));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (a.loadFileAsData (bytes));
    EXPECT_EQ (infoA.contentHash, ContentHash::of (bytes.getData(), bytes.getSize()));
    EXPECT_NE (infoA.contentHash, 0);
    EXPECT_EQ (infoA.contentHash, infoCopy.contentHash);
    EXPECT_NE (infoA.contentHash, infoEdited.contentHash);

    // Stored hashes must stay comparable across versions: the function is fixed.
    EXPECT_EQ ((uint64_t) ContentHash::of ("", 0), 14695981039346656037ull);
    EXPECT_EQ ((uint64_t) ContentHash::of ("a", 1), 0xaf63dc4c8601ec8cull ^ 1u);
}

// Byte-identical copies in one collection, each edited on its own: however they go and
// come back together, each takes the fields of its own path, and a third copy coming
// back with them takes nothing of theirs.
TEST (KeptUserFields, CopiesWithTheSameBytesKeepTheirOwnFields)
{
    struct Case
    {
        const char* name;
        bool removeTogether;
        bool renamedCopyFirst;
    };
    const Case cases[] = {
        {"removed and back together", true, false},
        {"removed one by one", false, false},
        {"a renamed copy back first", true, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptFieldsFixture f;
        const auto first = f.pathOf ("Song (21).mid"), second = f.pathOf ("Song (22).mid");
        f.storeEdited (first);
        ASSERT_GT (f.storeSecondCopy (second), 0);
        f.reopen();

        if (c.removeTogether)
            EXPECT_EQ (f.database.removeFilesByPath ({first, second}), 2);
        else
            for (const auto& path : {first, second})
                EXPECT_TRUE (f.database.removeFileByPath (path));
        EXPECT_EQ (f.database.getKeptUserFieldCount(), 2);

        // Back on disk, as a scan finds them.
        std::vector<MidiFileRecord> back;
        for (const auto& path : c.renamedCopyFirst ? juce::StringArray{f.pathOf ("Song (23).mid"), second, first} : juce::StringArray{second, first})
        {
            ASSERT_TRUE (juce::File (path).replaceWithText ("same bytes"));
            MidiFileRecord r;
            r.dateAdded = 5000;
            r.filePath = path;
            r.fileName = juce::File (path).getFileName();
            r.watchedFolderId = f.folderId;
            r.fileSize = movedSize;
            r.contentHash = movedHash;
            back.push_back (r);
        }
        ASSERT_EQ (f.database.addFilesBatch (back).size(), back.size());

        f.expectFieldsBack (first, true);
        const auto row = f.database.getFileByPath (second);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->rating, 2);
        EXPECT_EQ (row->description, "second copy");
        if (c.renamedCopyFirst)
            f.expectNothingBack (f.pathOf ("Song (23).mid"));
        EXPECT_TRUE (f.database.takeUserFieldMoves().empty()) << "each came back at its own path";
    }
}

// A row the library held before never takes another row's fields: not the same bytes'
// twin that is away when a renamed copy is removed, nor one learning its hash later.
TEST (KeptUserFields, ARowThatWasThereTakesNoOtherRowsFields)
{
    KeptFieldsFixture f;
    const auto twin = f.pathOf ("Away/song.mid"), renamed = f.pathOf ("song.mid");
    auto twinRecord = LibraryTest::userRecord (twin, f.folderId);
    twinRecord.rating = 1;
    twinRecord.description = {};
    twinRecord.fileSize = movedSize;
    const int twinId = f.database.addFile (twinRecord); // its hash not known yet
    f.storeEdited (renamed);
    f.reopen();

    EXPECT_TRUE (f.database.removeFileByPath (renamed));
    auto learnt = *f.database.getFileById (twinId);
    learnt.contentHash = movedHash;
    ASSERT_TRUE (f.database.updateFilesBatch ({learnt}));

    const auto row = f.database.getFileById (twinId);
    EXPECT_EQ (row->rating, 1);
    EXPECT_EQ (row->description, "");
    EXPECT_EQ (f.database.getKeptUserFieldCount(), 1) << "still there for the file itself";
    f.storeFresh (f.pathOf ("New/song.mid"), movedHash);
    f.expectFieldsBack (f.pathOf ("New/song.mid"), true);
}

// A new file with the bytes of an edited row whose file is away (a drive back under
// another name, or copied out before it was unplugged) gets a copy of its fields, whether
// the row was made before the library was opened or since; the row keeps its own. A copy
// whose twin is there is a file of its own and gets nothing.
TEST (KeptUserFields, ANewFileWithTheBytesOfARowThatIsAwayGetsACopyOfItsFields)
{
    for (const auto& [twinThere, reopened] : {std::pair{false, true}, std::pair{false, false}, std::pair{true, true}, std::pair{true, false}})
    {
        SCOPED_TRACE (juce::String (twinThere ? "twin there" : "twin away") + (reopened ? ", made before the open" : ", made since the open"));
        KeptFieldsFixture f;
        const auto twin = f.pathOf ("MUSICEXT/song.mid");
        if (twinThere)
            f.addMidi ("MUSICEXT/song.mid");
        const int twinId = f.storeEdited (twin);
        if (reopened)
            f.reopen();

        const auto copy = f.pathOf ("MUSICEXT1/song.mid");
        f.storeFresh (copy, movedHash);
        if (twinThere)
        {
            f.expectNothingBack (copy);
            continue;
        }
        f.expectFieldsBack (copy, true);
        LibraryTest::expectUserFieldsKept (*f.database.getFileById (twinId));
        EXPECT_EQ (f.collectionsOf (twin), 1);
        EXPECT_TRUE (f.database.takeUserFieldMoves().empty()) << "nothing moved: both hold the fields";
        using Copies = std::vector<std::pair<juce::String, juce::String>>;
        EXPECT_EQ (f.database.takeUserFieldCopies(), (Copies{{twin, copy}})) << "what is kept by path is copied too";
        EXPECT_TRUE (f.database.takeUserFieldCopies().empty());

        // Should the row go as gone after all, the file moved: nothing is left kept, and
        // what is kept by path follows the copy.
        EXPECT_TRUE (f.database.removeFile (twinId));
        EXPECT_EQ (f.database.getKeptUserFieldCount(), 0);
        using Moves = std::vector<std::pair<juce::String, juce::String>>;
        EXPECT_EQ (f.database.takeUserFieldMoves(), (Moves{{twin, copy}}));
        f.expectFieldsBack (copy, true);
    }
}

// Byte-identical files on a drive, each edited on its own, their rows away while the
// drive is back under another name (or their files copied out, the drive added in this
// session): each new file gets a copy of the fields of the row at its own place on the
// old drive, however they are written, and what is kept by path is copied the same way.
TEST (KeptUserFields, ByteTwinsBackUnderAnotherDriveNameTakeTheFieldsOfTheirOwnPlace)
{
    struct Case
    {
        const char* name;
        const char* first;
        const char* second;
        bool oneByOne;
        bool reopened;
    };
    const Case cases[] = {
        {"one folder, one write", "Song (21).mid", "Song (22).mid", false, true},
        {"one folder, one by one", "Song (21).mid", "Song (22).mid", true, true},
        {"one name in two folders, one write", "a/song.mid", "b/song.mid", false, true},
        {"one name in two folders, one by one", "a/song.mid", "b/song.mid", true, true},
        {"rows made in this session, one write", "Song (21).mid", "Song (22).mid", false, false},
        {"rows made in this session, one by one", "a/song.mid", "b/song.mid", true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptFieldsFixture f;
        const auto oldFirst = f.pathOf (juce::String ("EXT/") + c.first), oldSecond = f.pathOf (juce::String ("EXT/") + c.second);
        // The drive is there while its rows are made and edited, then unplugged.
        for (const auto& path : {oldFirst, oldSecond})
            ASSERT_TRUE (juce::File (path).create().wasOk());
        f.storeEdited (oldFirst);
        ASSERT_GT (f.storeSecondCopy (oldSecond), 0);
        ASSERT_TRUE (f.folder.getChildFile ("EXT").deleteRecursively());
        if (c.reopened)
            f.reopen();

        // The newer twin's new file first, so that the newest twin is the wrong one for the other.
        const auto newFirst = f.pathOf (juce::String ("EXT1/") + c.first), newSecond = f.pathOf (juce::String ("EXT1/") + c.second);
        std::vector<MidiFileRecord> back;
        for (const auto& path : {newSecond, newFirst})
        {
            MidiFileRecord r;
            r.filePath = path;
            r.fileName = path.fromLastOccurrenceOf ("/", false, false);
            r.watchedFolderId = f.folderId;
            r.dateAdded = 5000;
            r.fileSize = movedSize;
            r.contentHash = movedHash;
            back.push_back (r);
        }
        if (c.oneByOne)
            for (const auto& r : back)
                ASSERT_GT (f.database.addFile (r), 0);
        else
            ASSERT_EQ (f.database.addFilesBatch (back).size(), back.size());

        const auto first = f.database.getFileByPath (newFirst), second = f.database.getFileByPath (newSecond);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (first->rating, 4);
        EXPECT_EQ (first->description, "my notes");
        EXPECT_EQ (second->rating, 2);
        EXPECT_EQ (second->description, "second copy");
        using Copies = std::vector<std::pair<juce::String, juce::String>>;
        EXPECT_EQ (f.database.takeUserFieldCopies(), (Copies{{oldSecond, newSecond}, {oldFirst, newFirst}}));
        EXPECT_EQ (f.database.getFileByPath (oldFirst)->rating, 4) << "the rows away keep their own";
        EXPECT_EQ (f.database.getFileByPath (oldSecond)->rating, 2);
    }
}

// Two rows from before hashes, alike in size, tempo, key, note count and length, each
// edited on its own, and their files renamed or moved: a file matched by the analysis
// alone takes the fields of the row of its name, else of its folder, else of none, so
// that the two never swap them, whichever the library hears of first.
TEST (KeptUserFields, AlikeRowsWithoutAHashNeverSwapTheirFields)
{
    enum class Takes
    {
        own,
        none
    };
    struct Case
    {
        const char* name;
        const char* oldA;
        const char* oldB;
        const char* newA;
        const char* newB;
        bool removedFirst;
        Takes takes;
    };
    const Case cases[] = {
        {"renamed in one folder, removed first", "F/one.mid", "F/two.mid", "F/uno.mid", "F/dos.mid", true, Takes::none},
        {"renamed in one folder, found first", "F/one.mid", "F/two.mid", "F/uno.mid", "F/dos.mid", false, Takes::none},
        {"each renamed in its own folder, removed first", "F1/one.mid", "F2/two.mid", "F1/uno.mid", "F2/dos.mid", true, Takes::own},
        {"each renamed in its own folder, found first", "F1/one.mid", "F2/two.mid", "F1/uno.mid", "F2/dos.mid", false, Takes::own},
        {"moved with their names, removed first", "F/one.mid", "F/two.mid", "G/one.mid", "G/two.mid", true, Takes::own},
        {"moved with their names, found first", "F/one.mid", "F/two.mid", "G/one.mid", "G/two.mid", false, Takes::own},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptFieldsFixture f;
        const auto oldA = f.pathOf (c.oldA), oldB = f.pathOf (c.oldB), newA = f.pathOf (c.newA), newB = f.pathOf (c.newB);
        for (const auto& [path, rating] : {std::pair{oldA, 4}, std::pair{oldB, 2}})
        {
            auto r = LibraryTest::userRecord (path, f.folderId);
            r.rating = rating;
            r.fileSize = movedSize;
            r.tempo = 96;
            r.noteCount = 120;
            r.key = "C";
            r.duration = 8;
            ASSERT_GT (f.database.addFile (r), 0);
        }
        f.reopen();

        const auto findRenamed = [&] {
            ASSERT_GT (f.storeFreshAnalysed (newA, movedHash, 96, 120), 0);
            ASSERT_GT (f.storeFreshAnalysed (newB, movedHash + 1, 96, 120), 0);
        };
        if (! c.removedFirst)
            findRenamed();
        EXPECT_EQ (f.database.removeFilesByPath ({oldA, oldB}), 2);
        if (c.removedFirst)
            findRenamed();

        const auto a = f.database.getFileByPath (newA), b = f.database.getFileByPath (newB);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        EXPECT_NE (a->rating, 2) << "A's file never takes B's fields";
        EXPECT_NE (b->rating, 4) << "B's file never takes A's fields";
        EXPECT_EQ (a->rating, c.takes == Takes::own ? 4 : 0);
        EXPECT_EQ (b->rating, c.takes == Takes::own ? 2 : 0);
        EXPECT_EQ (f.database.getKeptUserFieldCount(), c.takes == Takes::own ? 0 : 2) << "kept for the files' return";
    }
}

// A library holding many copies of one file, edited and on disk: a new copy costs as much
// however many there are, whether they came in this session or were there before, and the
// disk is asked about a candidate file at most once a write and never while the write
// holds the library.
TEST (KeptUserFields, GivingBackCostsAsMuchHoweverManyCopiesTheLibraryHolds)
{
    struct Cost
    {
        int64_t steps = 0;
        int looks = 0;
        int looksInOneWrite = 0;
        int looksWhileWriting = 0;
    };
    constexpr int newCopies = 40;
    const auto costOfNewCopies = [] (int copiesHeld, bool thereBefore) {
        KeptFieldsFixture f;
        std::vector<MidiFileRecord> held;
        for (int i = 0; i < copiesHeld; ++i)
        {
            auto r = LibraryTest::userRecord (f.pathOf ("Held/held " + juce::String (i) + ".mid"), f.folderId);
            r.contentHash = movedHash;
            r.fileSize = movedSize;
            EXPECT_TRUE (juce::File (r.filePath).create().wasOk());
            held.push_back (r);
        }
        EXPECT_EQ (f.database.addFilesBatch (held).size(), held.size());
        if (thereBefore)
            f.reopen();

        Cost cost;
        auto* database = &f.database;
        SqliteDatabaseTestAccess::lookForFilesWith (f.database, [&cost, database] (const juce::String& path) {
            ++cost.looks;
            cost.looksWhileWriting += SqliteDatabaseTestAccess::writeLockHeld (*database) ? 1 : 0;
            return juce::File (path).exists();
        });
        std::atomic<int64_t> steps{0};
        SqliteDatabaseTestAccess::countWriterSteps (f.database, &steps);
        std::vector<MidiFileRecord> batch;
        for (int i = 0; i < newCopies; ++i)
        {
            MidiFileRecord r;
            r.filePath = f.pathOf ("New/" + juce::String (i) + ".mid");
            r.fileName = juce::String (i) + ".mid";
            r.watchedFolderId = f.folderId;
            r.dateAdded = 5000;
            r.fileSize = movedSize;
            r.contentHash = movedHash;
            if (i % 4 == 0)
                EXPECT_GT (f.database.addFile (r), 0);
            else
                batch.push_back (r);
        }
        const int looksBefore = cost.looks;
        EXPECT_EQ (f.database.addFilesBatch (batch).size(), batch.size());
        cost.looksInOneWrite = cost.looks - looksBefore;
        SqliteDatabaseTestAccess::countWriterSteps (f.database, nullptr);
        cost.steps = steps;
        f.expectNothingBack (f.pathOf ("New/0.mid")); // every copy held is there: none is away
        return cost;
    };

    for (const bool thereBefore : {false, true})
    {
        SCOPED_TRACE (thereBefore ? "copies there before the open" : "copies made in this session");
        const auto few = costOfNewCopies (50, thereBefore), many = costOfNewCopies (200, thereBefore);
        EXPECT_LE (many.steps, few.steps + few.steps / 4) << "a new copy's cost grows with the copies held";
        EXPECT_EQ (many.looks, few.looks);
        EXPECT_LE (few.looksInOneWrite, 50) << "each candidate file is asked about once a write";
        EXPECT_EQ (few.looksWhileWriting + many.looksWhileWriting, 0);
    }
}

// A row removed before its hash was known is matched by its size and the analysis the
// scan stores, whichever the library heard of first; another note count is another file.
TEST (KeptUserFields, ARowKeptWithoutAHashIsKnownByItsSizeAndAnalysis)
{
    struct Case
    {
        const char* name;
        bool removedFirst;
        int noteCount;
    };
    const Case cases[] = {
        {"removed, then found renamed", true, 120},
        {"found renamed, then removed", false, 120},
        {"other notes", true, 121},
        {"other notes, found first", false, 121},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeptFieldsFixture f;
        const auto from = f.pathOf ("song.mid"), to = f.pathOf ("renamed.mid");
        auto r = LibraryTest::userRecord (from, f.folderId);
        r.fileSize = movedSize;
        r.tempo = 96;
        r.noteCount = 120;
        r.key = "C";
        r.duration = 8;
        f.database.addFile (r);
        {
            LibraryTest::RawDb raw (f.dbFile);
            ASSERT_TRUE (raw.exec ("INSERT INTO collection_membership (file_id, collection_id) SELECT id, 'favourites' FROM midi_files"));
        }

        if (c.removedFirst)
        {
            EXPECT_TRUE (f.database.removeFileByPath (from));
        }
        f.storeFreshAnalysed (to, movedHash, 96, c.noteCount);
        if (! c.removedFirst)
        {
            EXPECT_TRUE (f.database.removeFileByPath (from));
        }

        if (c.noteCount != 120)
        {
            f.expectNothingBack (to);
            continue;
        }
        const auto row = f.database.getFileByPath (to);
        ASSERT_NE (row, nullptr);
        LibraryTest::expectUserFieldsKept (*row);
        EXPECT_EQ (f.collectionsOf (to), 1);
        EXPECT_EQ (f.database.getKeptUserFieldCount(), 0);
    }
}

// What is kept by path outside the library follows every file of a large move.
TEST (KeptUserFields, EveryMoveOfALargeRoundIsTold)
{
    KeptFieldsFixture f;
    constexpr int files = 1500;
    std::vector<MidiFileRecord> before, after;
    juce::StringArray paths;
    for (int i = 0; i < files; ++i)
    {
        auto r = LibraryTest::userRecord (f.pathOf ("Old/" + juce::String (i) + ".mid"), f.folderId);
        r.contentHash = movedHash + i;
        r.fileSize = movedSize;
        before.push_back (r);
        paths.add (r.filePath);

        MidiFileRecord moved;
        moved.filePath = f.pathOf ("New/" + juce::String (i) + ".mid");
        moved.fileName = juce::String (i) + ".mid";
        moved.watchedFolderId = f.folderId;
        moved.contentHash = r.contentHash;
        moved.fileSize = movedSize;
        after.push_back (moved);
    }
    ASSERT_EQ (f.database.addFilesBatch (before).size(), (size_t) files);
    ASSERT_EQ (f.database.removeFilesByPath (paths), files);
    ASSERT_EQ (f.database.addFilesBatch (after).size(), (size_t) files);

    const auto moves = f.database.takeUserFieldMoves();
    ASSERT_EQ ((int) moves.size(), files);
    EXPECT_EQ (moves.front(), std::make_pair (paths[0], after.front().filePath));
    EXPECT_EQ (moves.back(), std::make_pair (paths[files - 1], after.back().filePath));
}
