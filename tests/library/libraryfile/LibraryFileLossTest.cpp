#include "library/LibraryTestSupport.h"
#include "library/libraryfile/LibraryFileLife.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <thread>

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
        LibraryFileLife::of (db);
        EXPECT_TRUE (db.openDatabase (file));
        const int folderId = db.addWatchedFolder (LibraryTest::makeFolder ((scratch / "Music").getFullPathName()));
        id = db.addFile (LibraryTest::userRecord (path, folderId));
        EXPECT_GT (id, 0);
    }

    /** The rating stored in the file at the path, read by a library of its own. */
    int storedRating() { return LibraryTest::storedRating (file, path); }
};

struct LossOfTheFile
{
    const char* name;
    std::function<void (LostLibrary&)> lose;
    LibraryFileState state;
    const char* words;
};

const LossOfTheFile losses[] = {
    {"deleted", [] (LostLibrary& l) { ASSERT_TRUE (l.file.deleteFile()); }, LibraryFileState::gone, "was deleted"},
    {"replaced", [] (LostLibrary& l) {
         const auto other = l.scratch / "other.db";
         ASSERT_TRUE (other.replaceWithText ("not the library"));
         ASSERT_EQ (std::rename (other.getFullPathName().toRawUTF8(), l.file.getFullPathName().toRawUTF8()), 0);
     },
     LibraryFileState::replaced, "was replaced"},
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
        if (loss.state == LibraryFileState::replaced)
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

    EXPECT_EQ (lib.db.checkLibraryFile(), LibraryFileState::unchanged);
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

        ASSERT_TRUE (LibraryFileLife::of (lib.db).makeNewLibraryFile()) << lib.db.getLastError().describe();
        EXPECT_FALSE (lib.db.isLibraryFileLost());
        EXPECT_TRUE (lib.db.isOpen());
        EXPECT_TRUE (lib.db.updateRating (lib.id, 1));
        EXPECT_TRUE (lib.db.updateDescriptionByPath (lib.path, "after"));
        EXPECT_EQ (lib.db.getAllWatchedFolders().size(), 1u);
        lib.db.closeDatabase();

        SqliteDatabase reopened;
        LibraryFileLife::of (reopened);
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
        const bool replaced = loss.state == LibraryFileState::replaced;
        ASSERT_EQ (kept.size(), replaced ? 1 : 0);
        if (replaced)
        {
            EXPECT_EQ (kept[0].loadFileAsString(), "not the library");
        }
        EXPECT_FALSE (lib.file.getSiblingFile ("Tessaro_Library.db.new").exists());
    }
}

namespace
{
// MemoryBlock's own == hands memcmp a null pointer for an empty (emptied) file.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

using LibraryTest::otherLibrary;

/** Overwrites the file's bytes in place, keeping its inode, as cp and cat do. */
void writeInPlace (const juce::File& file, const void* data, size_t size)
{
    ASSERT_TRUE (LibraryTest::writeBytesInPlace (file, data, size));
}

bool hasLogFilesBeside (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + "-wal").exists() || file.getSiblingFile (file.getFileName() + "-shm").exists();
}

const char* const otherPath = "/other/backup-song.mid";

/** The library now open is the file put there: an edit goes into it, and it stays whole. */
void expectAnEditGoesIntoTheFilePutThere (LostLibrary& lib)
{
    const auto row = lib.db.getFileByPath (otherPath);
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (lib.db.updateRating (row->id, 2));
    lib.db.closeDatabase();

    LibraryTest::expectHealthy (lib.file);
    LibraryTest::RawDb raw (lib.file, SQLITE_OPEN_READONLY);
    EXPECT_EQ (raw.number ("SELECT rating FROM midi_files WHERE file_path = '" + juce::String (otherPath) + "'"), 2);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 1);
}
} // namespace

// A file copied over the open one, emptied or cut short keeps its inode: the first look
// tells it, nothing more is written into it (not even the log of the library that was
// there, at the close), and what the user put there stays byte for byte.
TEST (LibraryFileLoss, AFileChangedInPlaceIsToldAndNeverWrittenInto)
{
    using State = LibraryFileState;
    struct Change
    {
        const char* name;
        bool copyOther;
        std::function<size_t (size_t)> kept; // of the file's own bytes, when not copying
        State state;
        const char* words;
    };
    const Change changes[] = {
        {"copied over", true, {}, State::replaced, "was replaced"},
        {"emptied", false, [] (size_t) { return (size_t) 0; }, State::emptied, "was emptied while Tessaro was running"},
        {"cut to half", false, [] (size_t size) { return size / 2; }, State::cutShort, "was cut short while Tessaro was running"},
        {"cut inside its header", false, [] (size_t) { return (size_t) 40; }, State::cutShort, "was cut short while Tessaro was running"},
        {"one byte short", false, [] (size_t size) { return size - 1; }, State::cutShort, "was cut short while Tessaro was running"},
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        LostLibrary lib;
        EXPECT_TRUE (lib.db.updateRating (lib.id, 5)); // in the log, not yet in the file
        EXPECT_EQ (lib.db.checkLibraryFile(), LibraryFileState::unchanged);

        juce::MemoryBlock expected;
        if (change.copyOther)
        {
            expected = otherLibrary (lib.scratch / "backup.db", otherPath);
        }
        else
        {
            ASSERT_TRUE (lib.file.loadFileAsData (expected));
            expected.setSize (change.kept (expected.getSize()));
        }
        writeInPlace (lib.file, expected.getData(), expected.getSize());

        EXPECT_EQ (lib.db.checkLibraryFile(), change.state);
        EXPECT_TRUE (lib.db.isLibraryFileLost());
        EXPECT_TRUE (lib.db.isLibraryFileLostInPlace());
        EXPECT_FALSE (hasLogFilesBeside (lib.file)) << "the old log would be played over the new bytes";
        EXPECT_FALSE (lib.db.updateRating (lib.id, 1));
        EXPECT_TRUE (lib.db.getLastError().describe().contains (change.words)) << lib.db.getLastError().describe();
        EXPECT_EQ (lib.db.getFileByPath (lib.path), nullptr) << "nothing is read over the new bytes";
        lib.db.checkpointWAL();
        lib.db.closeDatabase();

        EXPECT_FALSE (hasLogFilesBeside (lib.file));
        juce::MemoryBlock after;
        ASSERT_TRUE (lib.file.loadFileAsData (after));
        EXPECT_TRUE (sameBytes (after, expected)) << "the file at the path is what the user put there";
        if (change.copyOther)
        {
            LibraryTest::expectHealthy (lib.file);
            LibraryTest::RawDb raw (lib.file, SQLITE_OPEN_READONLY);
            EXPECT_EQ (raw.text ("SELECT file_path FROM midi_files"), otherPath);
        }
    }
}

// "Use This Library" opens the file copied over the library as it is; edits go into it.
TEST (LibraryFileLoss, TheFileCopiedOverItCanBeUsedAsItIs)
{
    LostLibrary lib;
    EXPECT_TRUE (lib.db.updateRating (lib.id, 5));
    const auto bytes = otherLibrary (lib.scratch / "backup.db", otherPath);
    writeInPlace (lib.file, bytes.getData(), bytes.getSize());
    EXPECT_FALSE (lib.db.updateRating (lib.id, 1));

    ASSERT_TRUE (LibraryFileLife::of (lib.db).useLibraryFileAtPath()) << lib.db.getLastError().describe();
    EXPECT_FALSE (lib.db.isLibraryFileLost());
    EXPECT_EQ (lib.db.getFileByPath (lib.path), nullptr);
    expectAnEditGoesIntoTheFilePutThere (lib);
}

// A read still lent out when the file copied over is taken into use belongs to the
// library that was there: it is never lent again, nor does it leave the log of that
// library to the connections that open the file put there.
TEST (LibraryFileLoss, AReaderLentAcrossTheCopyIsNeverPartOfTheLibraryUsedAfterIt)
{
    LostLibrary lib;
    EXPECT_TRUE (lib.db.updateRating (lib.id, 5)); // in the log, not yet in the file
    auto lent = lib.db.getConnectionPool().getReadConnection();
    ASSERT_TRUE (lent);
    {
        sqlite3_stmt* read = nullptr;
        ASSERT_EQ (sqlite3_prepare_v2 (lent, "SELECT rating FROM midi_files", -1, &read, nullptr), SQLITE_OK);
        EXPECT_EQ (sqlite3_step (read), SQLITE_ROW);
        EXPECT_EQ (sqlite3_column_int (read, 0), 5);
        sqlite3_finalize (read);
    }
    const auto bytes = otherLibrary (lib.scratch / "backup.db", otherPath);
    writeInPlace (lib.file, bytes.getData(), bytes.getSize());
    EXPECT_EQ (lib.db.checkLibraryFile(), LibraryFileState::replaced);

    // Given back while the file put there is being opened.
    std::thread giveBack ([&lent] {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        lent.reset();
    });
    const bool used = LibraryFileLife::of (lib.db).useLibraryFileAtPath();
    giveBack.join();
    ASSERT_TRUE (used) << lib.db.getLastError().describe();

    // More reads than there are readers: every one reads the file put there.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (lib.db.getFileByPath (lib.path), nullptr) << i;
        EXPECT_NE (lib.db.getFileByPath (otherPath), nullptr) << i;
    }
    expectAnEditGoesIntoTheFilePutThere (lib);
}

// A file that is no library at all is not opened: the window's library stays open, so a
// new file can still be made from what it holds.
TEST (LibraryFileLoss, AFileThatIsNoLibraryIsNotUsed)
{
    LostLibrary lib;
    const auto junk = juce::String::repeatedString ("these are not the pages of a library, only words typed over it. ", 4);
    writeInPlace (lib.file, junk.toRawUTF8(), junk.getNumBytesAsUTF8());
    EXPECT_EQ (lib.db.checkLibraryFile(), LibraryFileState::replaced);

    EXPECT_FALSE (LibraryFileLife::of (lib.db).useLibraryFileAtPath());
    EXPECT_TRUE (lib.db.getLastError().describe().contains ("is not a library file")) << lib.db.getLastError().describe();
    EXPECT_TRUE (lib.db.isOpen());
    EXPECT_TRUE (lib.db.isLibraryFileLost());
    EXPECT_EQ (lib.file.loadFileAsString(), junk) << "the file put there stays as it is";
}

// After a change in place the new file can only come from what Tessaro holds; the file
// that was put there is kept beside it, whole and alone.
TEST (LibraryFileLoss, ANewFileAfterAChangeInPlaceHoldsWhatIsGivenAndKeepsTheCopyAside)
{
    LostLibrary lib;
    EXPECT_TRUE (lib.db.updateRating (lib.id, 5));
    const auto folders = lib.db.getLastKnownWatchedFolders();
    ASSERT_EQ (folders.size(), 1u);
    const auto bytes = otherLibrary (lib.scratch / "backup.db", otherPath);
    writeInPlace (lib.file, bytes.getData(), bytes.getSize());
    EXPECT_EQ (lib.db.checkLibraryFile(), LibraryFileState::replaced);

    EXPECT_FALSE (LibraryFileLife::of (lib.db).makeNewLibraryFile()) << "nothing can be read from the file any more";
    ASSERT_TRUE (LibraryFileLife::of (lib.db).makeNewLibraryFile ([&] (SqliteDatabase& fresh) {
        const int folderId = fresh.addWatchedFolder (folders[0]);
        return fresh.addFile (LibraryTest::userRecord (lib.path, folderId)) > 0;
    })) << lib.db.getLastError().describe();
    EXPECT_FALSE (lib.db.isLibraryFileLost());
    ASSERT_NE (lib.db.getFileByPath (lib.path), nullptr);
    lib.db.closeDatabase();
    LibraryTest::expectHealthy (lib.file);

    const auto kept = lib.file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.replaced-*");
    ASSERT_EQ (kept.size(), 1);
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (kept[0].loadFileAsData (keptBytes));
    EXPECT_TRUE (sameBytes (keptBytes, bytes));
    EXPECT_FALSE (lib.file.getSiblingFile ("Tessaro_Library.db.new").exists());
}

// A file moved over the library is kept aside with no log of the old library beside it:
// opened with what lies beside it, it reads as what the user put there.
TEST (LibraryFileLoss, AKeptReplacementHasNoLogOfTheOldLibraryBesideIt)
{
    LostLibrary lib;
    EXPECT_TRUE (lib.db.updateRating (lib.id, 5));
    const auto other = lib.scratch / "backup.db";
    const auto bytes = otherLibrary (other, otherPath);
    ASSERT_EQ (std::rename (other.getFullPathName().toRawUTF8(), lib.file.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (lib.db.checkLibraryFile(), LibraryFileState::replaced);

    ASSERT_TRUE (LibraryFileLife::of (lib.db).makeNewLibraryFile()) << lib.db.getLastError().describe();
    const auto row = lib.db.getFileByPath (lib.path);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->rating, 5) << "the edit still in the old log went into the new file";
    lib.db.closeDatabase();

    const auto kept = lib.file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Tessaro_Library.db.replaced-*");
    ASSERT_EQ (kept.size(), 1) << "no log files beside it";
    EXPECT_FALSE (hasLogFilesBeside (kept[0]));
    LibraryTest::expectHealthy (kept[0]);
    LibraryTest::RawDb raw (kept[0], SQLITE_OPEN_READONLY);
    EXPECT_EQ (raw.text ("SELECT file_path FROM midi_files"), otherPath);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 1);
}

// A library copied over the one being opened, at any moment of the start: no step of the
// open or of the work it leaves for later (the index check on its own thread) lets an
// error out, and the change is told as any other change in place is.
TEST (LibraryFileLoss, AFileCopiedOverWhileTheLibraryOpensIsToldAndEndsNothing)
{
    enum class Moment
    {
        duringTheOpen,    // while the open tags the rows that have no genre
        beforeIndexCheck, // after the open, before the index check that waits for the window
    };
    for (const auto moment : {Moment::duringTheOpen, Moment::beforeIndexCheck})
    {
        SCOPED_TRACE (moment == Moment::duringTheOpen ? "during the open" : "before the index check");
        LostLibrary lib;
        lib.db.closeDatabase();
        {
            LibraryTest::RawDb raw (lib.file);
            ASSERT_TRUE (raw.exec ("UPDATE midi_files SET genre = NULL, genre_source = NULL"));
        }
        const auto bytes = otherLibrary (lib.scratch / "backup.db", otherPath);
        const auto copyOver = [&] { writeInPlace (lib.file, bytes.getData(), bytes.getSize()); };

        SqliteDatabase db;
        bool copied = false;
        if (moment == Moment::duringTheOpen)
            db.setGenreDetector ([&] (const juce::String&) {
                if (! std::exchange (copied, true))
                    copyOver();
                return juce::String ("Pop");
            });
        db.setFullTextCheckInBackground (true);
        db.setFullTextCheckWaitsForStart (true);
        LibraryFileLife::of (db);
        ASSERT_TRUE (db.openDatabase (lib.file)) << db.getLastError().describe();
        if (moment == Moment::beforeIndexCheck)
            copyOver();

        EXPECT_EQ (db.checkLibraryFile(), LibraryFileState::replaced);
        EXPECT_TRUE (db.isLibraryFileLostInPlace());
        db.startFullTextCheck();
        db.closeDatabase(); // waits for the check

        juce::MemoryBlock after;
        ASSERT_TRUE (lib.file.loadFileAsData (after));
        EXPECT_TRUE (sameBytes (after, bytes)) << "the file put there stays as it is";
        EXPECT_FALSE (hasLogFilesBeside (lib.file));
    }
}

// The library's whole folder removed: the new file is made in that folder, made again,
// with every row and edit the open library still reads.
TEST (LibraryFileLoss, ANewFileIsMadeWhenTheLibrarysFolderIsGoneToo)
{
    LostLibrary lib;
    EXPECT_TRUE (lib.db.updateRating (lib.id, 2));
    ASSERT_TRUE (lib.file.getParentDirectory().deleteRecursively());
    EXPECT_EQ (lib.db.checkLibraryFile(), LibraryFileState::gone);

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        ASSERT_TRUE (LibraryFileLife::of (lib.db).makeNewLibraryFile()) << lib.db.getLastError().describe();
        EXPECT_TRUE (LibraryFileLife::of (lib.db).madeLibraryFolderAgain());
        EXPECT_FALSE (lib.db.isLibraryFileLost());
        EXPECT_TRUE (lib.db.updateDescriptionByPath (lib.path, "in the folder made again"));
        if (attempt == 0)
        {
            ASSERT_TRUE (lib.file.getParentDirectory().deleteRecursively());
            lib.db.checkLibraryFile();
        }
    }
    lib.db.closeDatabase();
    EXPECT_EQ (lib.storedRating(), 2);
    LibraryTest::expectHealthy (lib.file);
}

// Whether the file is lost is one answer, asked by the window, the keeper and the
// integrator alike: a library closed on a lost file is open on none.
TEST (LibraryFileLoss, ALibraryClosedOnALostFileIsNoLongerLost)
{
    for (const auto& loss : losses)
    {
        SCOPED_TRACE (loss.name);
        LostLibrary lib;
        loss.lose (lib);
        EXPECT_EQ (lib.db.checkLibraryFile(), loss.state);
        ASSERT_TRUE (lib.db.isLibraryFileLost());
        lib.db.closeDatabase();
        EXPECT_FALSE (LibraryFileLife::of (lib.db).isLibraryFileLost());
        EXPECT_FALSE (lib.db.isLibraryFileLost());
    }
}
