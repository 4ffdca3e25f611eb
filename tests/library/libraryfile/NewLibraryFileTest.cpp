#include "BoundedChild.h"
#include "library/LibraryTestSupport.h"
#include "library/ScratchVolume.h"
#include "TestProgramChild.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/lists/GlobalFileList.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/libraryfile/MissingLibraryNotice.h"
#include "library/libraryfile/NewLibraryFile.h"
#include "library/journal/UserFieldJournal.h"
#include "library/libraryfile/UnsavedEdits.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
const juce::String songsFolder = "/music/Songs";
const juce::String one = songsFolder + "/one.mid";
const juce::String two = songsFolder + "/two.mid";
const char* const otherPath = "/other/backup-song.mid";
const char* const childVariable = "TESSARO_NEW_LIBRARY_FILE_CHILD";

/** Two rated songs, each with its fingerprint, galaxy vector and content hash, one of
    them in a collection and the folder's drums subfolder marked. */
void makeLibrary (const juce::File& file)
{
    SqliteDatabase db;
    LibraryFileLife::of (db);
    ASSERT_TRUE (db.openDatabase (file));
    const int folderId = db.addWatchedFolder (LibraryTest::makeFolder (songsFolder));
    ASSERT_GT (folderId, 0);

    std::vector<MidiFileRecord> records;
    std::vector<SqliteDatabase::MidiFingerprint> fingerprints;
    std::vector<SqliteDatabase::GalaxyVectorRecord> vectors;
    for (const auto& path : {one, two})
    {
        auto record = LibraryTest::userRecord (path, folderId);
        record.fileSize = 100 + (int) records.size();
        record.lastModified = 5000;
        record.contentHash = 7000 + (int64_t) records.size();
        records.push_back (record);

        SqliteDatabase::MidiFingerprint fingerprint;
        fingerprint.melodyIntervals = {2, -1, 3};
        fingerprint.rhythmOnsets = {0.0f, 0.5f, 1.0f};
        fingerprints.push_back (fingerprint);

        SqliteDatabase::GalaxyVectorRecord vector;
        vector.vector.assign (58, 0.25f + (float) records.size());
        vector.quality = 2;
        vectors.push_back (vector);
    }
    const auto ids = db.addFilesBatch (records, &fingerprints, &vectors);
    ASSERT_EQ (ids.size(), 2u);
    ASSERT_TRUE (SqliteDatabaseTestAccess::execute (db, "INSERT INTO collection_membership (file_id, collection_id) VALUES (" + juce::String (ids[0]) + ", 'keepers')"));
    ASSERT_TRUE (SqliteDatabaseTestAccess::execute (db, "INSERT INTO drum_subfolder_paths (watched_folder_id, subfolder_path) VALUES (" + juce::String (folderId) + ", '" + songsFolder + "/Drums')"));
    // A drive kept at a mount point inside the folder, known by its file system.
    ASSERT_TRUE (SqliteDatabaseTestAccess::execute (db, "INSERT OR REPLACE INTO folder_volumes (folder_path, watched_folder_id, device, fs_identity) VALUES ('" + songsFolder + "/EXT', " + juce::String (folderId) + ", 77, 'ext4 uuid-1')"));
}

juce::MemoryBlock otherLibraryBytes (const juce::File& file)
{
    return LibraryTest::otherLibrary (file, otherPath);
}

bool writeInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return LibraryTest::writeBytesInPlace (file, bytes.getData(), bytes.getSize());
}

juce::Array<juce::File> siblings (const juce::File& file, const juce::String& pattern)
{
    auto found = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + pattern);
    found.removeIf ([] (const juce::File& f) { return f.getFileName().endsWith ("-wal") || f.getFileName().endsWith ("-shm"); });
    return found;
}

bool sameBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock held;
    return file.loadFileAsData (held) && held == bytes;
}

enum class Loss
{
    copiedOver, // in place: only what the window holds can fill the new file
    movedOver,  // another file renamed over it: the open connections still read the old one
    deleted
};

/** The child's whole run: opens the library as the window would, loses its file, keeps
    edits in memory and makes a new library file, either written then or taken from the
    copy kept beside the library since the loss (which each kept edit went into). */
juce::String loseAndMakeNew (const juce::File& file, Loss loss, bool fromKeptCopy, bool endBeforeTheMake, std::optional<NewLibraryFile::Step> endAt,
                             const juce::MemoryBlock& other, const juce::File& otherFile)
{
    SqliteDatabase db;
    LibraryFileLife::of (db);
    if (! db.openDatabase (file))
        return "not opened";
    const auto list = GlobalFileList::load (db);
    const auto folders = db.getLastKnownWatchedFolders();
    if (! list.has_value() || ! HeldAnalysis::of (db).holdAnalysis())
        return "nothing held";
    // Still in the log, not in the file, when the file is lost.
    const auto second = db.getFileByPath (two);
    if (second == nullptr || ! db.updateRating (second->id, 3))
        return "no edit before the loss";

    if (loss == Loss::copiedOver && ! writeInPlace (file, other))
        return "not copied over";
    if (loss == Loss::movedOver && std::rename (otherFile.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return "not moved over";
    if (loss == Loss::deleted && ! file.deleteFile())
        return "not deleted";
    db.checkLibraryFile();
    if (db.updateRating (1, 1))
        return "the lost file took a write";
    LibraryFileLife::of (db).settleLostFile();

    UnsavedEdits kept;
    kept.keepRating (one, 1);
    const auto fill = [&] (SqliteDatabase& fresh) { return GlobalFileList::writeInto (fresh, folders, *list); };
    const auto edits = [&] (SqliteDatabase& copy) { return kept.writeTo (copy); };
    juce::File copyFile;
    if (fromKeptCopy)
    {
        copyFile = NewLibraryFile::endedCopyFile (file);
        if (! LibraryFileLife::of (db).writeWholeCopy (copyFile, fill, edits))
            return "no copy kept: " + db.getLastError().describe();
        SqliteDatabase copy;
        LibraryFileLife::of (copy);
        if (! copy.openDatabase (copyFile))
            return "the copy does not open";
        kept.mirrorInto (&copy);
        kept.keepNotes (one, "after the loss");
        kept.mirrorInto (nullptr);
        if (endBeforeTheMake)
            ::_exit (9);
    }
    else
    {
        kept.keepNotes (one, "after the loss");
    }
    if (endAt.has_value())
        NewLibraryFile::onStep = [at = *endAt] (NewLibraryFile::Step step) {
            if (step == at)
                ::_exit (9); // as a kill: nothing more is written or closed
        };
    if (! LibraryFileLife::of (db).makeNewLibraryFile (fill, edits, copyFile))
        return "not made: " + db.getLastError().describe();
    return "made";
}

juce::File libraryIn (const juce::File& scratch)
{
    return scratch.getChildFile ("db").getChildFile ("Tessaro_Library.db");
}

juce::File otherIn (const juce::File& scratch)
{
    return scratch.getChildFile ("backup.db");
}

/** The run of loseAndMakeNew in a child of its own, as TestProgramChild starts it. */
struct ChildRun
{
    Loss loss;
    bool fromKeptCopy;
    bool endBeforeTheMake;
    std::optional<NewLibraryFile::Step> endAt;
    juce::File scratch;

    juce::String toText() const
    {
        return juce::String ((int) loss) + ":" + (fromKeptCopy ? "1" : "0") + ":" + (endBeforeTheMake ? "1" : "0") + ":" + (endAt.has_value() ? juce::String ((int) *endAt) : juce::String ("-")) + ":" + scratch.getFullPathName();
    }

    static ChildRun fromText (const juce::String& text)
    {
        auto rest = text;
        const auto next = [&rest] {
            const auto field = rest.upToFirstOccurrenceOf (":", false, false);
            rest = rest.fromFirstOccurrenceOf (":", false, false);
            return field;
        };
        ChildRun run;
        run.loss = (Loss) next().getIntValue();
        run.fromKeptCopy = next() == "1";
        run.endBeforeTheMake = next() == "1";
        const auto step = next();
        run.endAt = step == "-" ? std::nullopt : std::optional<NewLibraryFile::Step> ((NewLibraryFile::Step) step.getIntValue());
        run.scratch = juce::File (rest); // last: a path may hold the separator
        return run;
    }
};
} // namespace

// The child of the test below: loses the library and makes a new one, ending with code
// 9 at the step it is told to, as a kill would.
TEST (NewLibraryFileChild, DISABLED_LosesTheFileAndMakesANewOne)
{
    const auto given = juce::SystemStats::getEnvironmentVariable (childVariable, {});
    if (given.isEmpty())
        GTEST_SKIP() << "run by NewLibraryFile.AKillAtAnyStepOfANewFileLeavesTheLibraryWholeAtTheNextStart only";
    const auto run = ChildRun::fromText (given);
    const auto otherFile = otherIn (run.scratch);
    juce::MemoryBlock other;
    ASSERT_TRUE (otherFile.loadFileAsData (other));
    EXPECT_EQ (loseAndMakeNew (libraryIn (run.scratch), run.loss, run.fromKeptCopy, run.endBeforeTheMake, run.endAt, other, otherFile), "made");
}

// Whatever moment of "Make New Library File" a kill falls on, the next start finds
// either the lost state as it was (the file put there untouched, and the library with
// every edit in the copy kept beside it) or the whole new library with the edits made
// after the loss, the file put there kept beside it.
TEST (NewLibraryFile, AKillAtAnyStepOfANewFileLeavesTheLibraryWholeAtTheNextStart)
{
    using Step = NewLibraryFile::Step;
    struct KillPoint
    {
        const char* name;
        std::optional<Step> step; // none: the make runs to its end
        bool beforeTheMake;       // ended once the edits were kept beside the library
        bool madeAlready;         // the new library was whole before the kill
    };
    const KillPoint points[] = {
        {"before the make", std::nullopt, true, false},
        {"while writing the copy", Step::copyWritten, false, false},
        {"once the kept copy is named the new file", Step::copyTaken, false, true},
        {"once the copy is sealed", Step::copySealed, false, true},
        {"once the lost library let go", Step::libraryClosed, false, true},
        {"once the file put there is kept aside", Step::fileKeptAside, false, true},
        {"once the copy took the path", Step::copyInPlace, false, true},
        {"never", std::nullopt, false, true},
    };
    const Loss losses[] = {Loss::copiedOver, Loss::movedOver, Loss::deleted};

    for (const bool fromKeptCopy : {false, true})
        for (const auto loss : losses)
            for (const auto& point : points)
            {
                // A copy kept beside the library is taken, not written, by the make.
                const bool onlyWritten = point.step == Step::copyWritten;
                const bool onlyKept = point.step == Step::copyTaken || point.beforeTheMake;
                if ((onlyWritten && fromKeptCopy) || (onlyKept && ! fromKeptCopy))
                    continue;
                SCOPED_TRACE (juce::String (fromKeptCopy ? "from the copy kept beside, " : "written at the make, ") + (loss == Loss::copiedOver ? "copied over, " : loss == Loss::movedOver ? "moved over, "
                                                                                                                                                                                            : "deleted, ") +
                              "killed " + point.name);
                TestHelpers::ScratchFolder scratch;
                const auto file = libraryIn (scratch.get());
                makeLibrary (file);
                const auto other = otherLibraryBytes (otherIn (scratch.get()));

                // A fresh process: a fork of this one would carry the threads it runs by now.
                const ChildRun run{loss, fromKeptCopy, point.beforeTheMake, point.step, scratch.get()};
                const auto child = TestProgramChild::start ("NewLibraryFileChild.DISABLED_LosesTheFileAndMakesANewOne", childVariable, run.toText());
                ASSERT_GT (child, 0);
                const bool killed = point.step.has_value() || point.beforeTheMake;
                ASSERT_EQ (TestProgramChild::wait (child), killed ? 9 : 0) << "9: ended at the step; 0: made whole";

                // A log of the lost library left at the path would be played over the file there.
                const auto log = file.getSiblingFile (file.getFileName() + "-wal");
                EXPECT_TRUE (! log.exists() || log.getSize() <= 32) << log.getSize();

                // As the application starts: what a partial copy holds goes into the journal.
                UserFieldJournal journal (scratch / "user-fields.journal");
                LibraryStartup::Options options;
                options.appDataFolder = scratch.get();
                options.userFieldJournal = &journal;
                SqliteDatabase next;
                const auto started = LibraryStartup::open (next, options);
                ASSERT_TRUE (started.opened);
                EXPECT_TRUE (siblings (file, ".new*").isEmpty()) << "nothing unfinished stays";
                EXPECT_TRUE (siblings (file, ".ended-*").isEmpty());

                const bool putThere = loss != Loss::deleted;
                if (! point.madeAlready)
                {
                    // The make never happened: the file put there is still the library, and
                    // the library with every edit is in the copy kept beside it, if one was.
                    EXPECT_EQ (next.getFileByPath (one), nullptr);
                    EXPECT_EQ (next.getFileByPath (otherPath) != nullptr, putThere);
                    EXPECT_TRUE (siblings (file, ".replaced-*").isEmpty());
                    next.closeDatabase();
                    if (putThere)
                    {
                        LibraryTest::RawDb raw (file, SQLITE_OPEN_READONLY);
                        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 1) << "no page of the lost library's log went into it";
                    }
                    ASSERT_EQ (started.leftOver.keptCopies.size(), fromKeptCopy ? 1 : 0);
                    if (fromKeptCopy)
                    {
                        const auto copy = started.leftOver.keptCopies[0];
                        EXPECT_TRUE (NewLibraryFile::describe (file, started.leftOver).contains (copy.getFullPathName()));
                        SqliteDatabase kept;
                        LibraryFileLife::of (kept);
                        ASSERT_TRUE (kept.openDatabase (copy));
                        const auto row = kept.getFileByPath (one);
                        ASSERT_NE (row, nullptr);
                        EXPECT_EQ (row->rating, 1);
                        EXPECT_EQ (row->description, "after the loss");
                    }
                    continue;
                }

                const auto row = next.getFileByPath (one);
                ASSERT_NE (row, nullptr);
                EXPECT_EQ (row->rating, 1);
                EXPECT_EQ (row->description, "after the loss");
                EXPECT_EQ (next.getFileByPath (otherPath), nullptr);
                EXPECT_NE (next.getFingerprint (row->id), nullptr) << "the analysis came with it";
                EXPECT_EQ (next.getTotalFileCount(), 2);
                const auto secondRow = next.getFileByPath (two);
                ASSERT_NE (secondRow, nullptr);
                EXPECT_EQ (secondRow->rating, loss == Loss::copiedOver ? 4 : 3) << "an edit in the log when the file was lost in place went with its pages";
                const bool finishedAtStart = point.step == Step::copyTaken || point.step == Step::copySealed || point.step == Step::libraryClosed || point.step == Step::fileKeptAside;
                EXPECT_EQ (started.leftOver.tookThePath, finishedAtStart);
                EXPECT_EQ (NewLibraryFile::describe (file, started.leftOver).contains (file.getFullPathName()), finishedAtStart);
                EXPECT_TRUE (started.leftOver.keptCopies.isEmpty()) << "the kept copy became the library";

                // The file put there is kept once, byte for byte, with no log of ours beside it.
                const auto kept = siblings (file, ".replaced-*");
                ASSERT_EQ (kept.size(), putThere ? 1 : 0);
                if (putThere)
                {
                    EXPECT_TRUE (sameBytes (kept[0], other));
                    EXPECT_EQ (started.leftOver.keptAside, finishedAtStart ? kept[0] : juce::File());
                    for (const auto* companion : {"-wal", "-shm", "-journal"})
                        EXPECT_FALSE (kept[0].getSiblingFile (kept[0].getFileName() + companion).exists()) << companion << " of the lost library beside the file put there";
                }
                next.closeDatabase();
                LibraryTest::expectHealthy (file);
            }
}

namespace
{
/** The library open as the window holds it: the list of its files and its folders. */
struct WindowLibrary
{
    WindowLibrary()
    {
        makeLibrary (file);
        LibraryFileLife::of (db);
        EXPECT_TRUE (db.openDatabase (file));
        list = GlobalFileList::load (db);
        EXPECT_TRUE (list.has_value());
        folders = db.getLastKnownWatchedFolders();
    }

    void copyOver()
    {
        EXPECT_TRUE (writeInPlace (file, otherLibraryBytes (scratch / "backup.db")));
        EXPECT_EQ (db.checkLibraryFile(), LibraryFileState::replaced);
    }

    /** What the window holds of it, which a copy is written from. */
    HeldLibrary held() const
    {
        HeldLibrary what;
        what.folders = folders;
        what.rows = GlobalFileList::heldRows (folders, *list);
        return what;
    }

    bool makeFromTheWindow()
    {
        return LibraryFileLife::of (db).makeNewLibraryFile ([this] (SqliteDatabase& fresh) { return GlobalFileList::writeInto (fresh, folders, *list); });
    }

    TestHelpers::ScratchFolder scratch;
    juce::File file = (scratch / "db").getChildFile ("Tessaro_Library.db");
    SqliteDatabase db;
    std::optional<CompactFileList> list;
    std::vector<WatchedFolder> folders;
};
} // namespace

// After the file was copied over in place, the new file is made from the window's rows:
// each keeps its id, and gets back from the copy held in memory what the list does not
// hold, for every file that is still as it was when the copy was taken.
TEST (NewLibraryFile, ALibraryMadeFromTheWindowKeepsTheAnalysisAndFieldsItHeld)
{
    WindowLibrary lib;
    const auto before = lib.db.getFileByPath (one);
    ASSERT_NE (before, nullptr);
    EXPECT_EQ (HeldAnalysis::of (lib.db).getHeldAnalysisFileCount(), 0);
    ASSERT_TRUE (HeldAnalysis::of (lib.db).holdAnalysis());
    EXPECT_EQ (HeldAnalysis::of (lib.db).getHeldAnalysisFileCount(), 2);
    // Taken again with nothing changed, the copy stays the file it was.
    const auto copy = HeldAnalysis::of (lib.db).getHeldAnalysisFile().getFileIdentifier();
    ASSERT_TRUE (HeldAnalysis::of (lib.db).holdAnalysis());
    EXPECT_EQ (HeldAnalysis::of (lib.db).getHeldAnalysisFile().getFileIdentifier(), copy);

    // The second file was saved again since: its old analysis is not its own any more.
    const int changed = lib.list->indexOfPath (two);
    ASSERT_GE (changed, 0);
    auto entry = (*lib.list)[changed];
    entry.fileSize += 10;
    lib.list->set (changed, entry);

    lib.copyOver();
    ASSERT_TRUE (lib.makeFromTheWindow()) << lib.db.getLastError().describe();

    const auto row = lib.db.getFileByPath (one);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->id, before->id);
    LibraryTest::expectUserFieldsKept (*row);
    EXPECT_EQ (row->contentHash, before->contentHash);
    const auto fingerprint = lib.db.getFingerprint (row->id);
    ASSERT_NE (fingerprint, nullptr);
    EXPECT_EQ (fingerprint->melodyIntervals, (std::vector<int8_t>{2, -1, 3}));
    EXPECT_EQ (lib.db.getAllGalaxyVectors (0).size(), 1u);

    const auto changedRow = lib.db.getFileByPath (two);
    ASSERT_NE (changedRow, nullptr);
    EXPECT_EQ (changedRow->contentHash, 0);
    EXPECT_EQ (lib.db.getFingerprint (changedRow->id), nullptr);
    lib.db.closeDatabase();

    LibraryTest::expectHealthy (lib.file);
    LibraryTest::RawDb raw (lib.file, SQLITE_OPEN_READONLY);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM collection_membership WHERE collection_id = 'keepers' AND file_id = " + juce::String (before->id)), 1);
    EXPECT_EQ (raw.text ("SELECT subfolder_path FROM drum_subfolder_paths"), songsFolder + "/Drums");
    EXPECT_EQ (raw.text ("SELECT device || ' ' || fs_identity FROM folder_volumes WHERE folder_path = '" + songsFolder + "/EXT'"), "77 ext4 uuid-1");
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folder_mounts_known"), 1) << "the folder was walked knowing its drives";
}

// A library copied over in place before any copy was held still gets a new file, from
// the window's rows alone.
TEST (NewLibraryFile, WithNothingHeldTheWindowsRowsStillMakeTheLibrary)
{
    WindowLibrary lib;
    lib.copyOver();
    ASSERT_TRUE (lib.makeFromTheWindow()) << lib.db.getLastError().describe();
    EXPECT_EQ (lib.db.getTotalFileCount(), 2);
    const auto row = lib.db.getFileByPath (one);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->rating, 4);

    // Its folders are not new: with no drive known, a subfolder gone at the next scan
    // is kept as a drive away, as in a library from before drives were learned.
    lib.db.closeDatabase();
    LibraryTest::RawDb raw (lib.file, SQLITE_OPEN_READONLY);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 1);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folder_mounts_known"), 0);
}

// A library lost before the window read it is written from the rows its held copy keeps
// whole, under the library's folders or, when none were read yet, the copy's own; a copy
// of an older run, which kept only some columns of each row, still gives each row what
// it has, and its analysis to rows the window does hold.
TEST (NewLibraryFile, ALibraryLostBeforeTheWindowReadItIsWrittenFromItsHeldCopy)
{
    struct Case
    {
        const char* name;
        bool olderCopy;
        bool rowsFromCopy; // else the window's rows
        bool foldersKnown;
    };
    const Case cases[] = {
        {"whole rows, the library's folders read", false, true, true},
        {"whole rows, no folder read yet", false, true, false},
        {"an older copy, no folder read yet", true, true, false},
        {"an older copy, the window's rows", true, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WindowLibrary lib;
        const auto before = lib.db.getFileByPath (one);
        ASSERT_NE (before, nullptr);
        ASSERT_TRUE (HeldAnalysis::of (lib.db).holdAnalysis());
        const auto held = HeldAnalysis::of (lib.db).getHeldAnalysisFile();
        if (c.olderCopy)
        {
            LibraryTest::RawDb raw (held);
            ASSERT_TRUE (raw.exec ("CREATE TABLE f AS SELECT id, file_path, file_size, last_modified, genre, content_hash, genre_source, date_added, last_accessed FROM held_files; "
                                   "DROP TABLE held_files; ALTER TABLE f RENAME TO held_files; "
                                   "CREATE TABLE d AS SELECT id, folder_path FROM held_folders; DROP TABLE held_folders; ALTER TABLE d RENAME TO held_folders"))
                << raw.lastError;
        }
        EXPECT_EQ (HeldAnalysis::countHeldAnalysisRows (held), 2);
        lib.copyOver();

        UnsavedEdits kept;
        kept.keepRating (two, 5);
        HeldLibrary window;
        window.folders = c.foldersKnown ? lib.folders : std::vector<WatchedFolder>();
        window.rowsFromAnalysis = c.rowsFromCopy;
        if (! c.rowsFromCopy)
            window.rows = GlobalFileList::heldRows (lib.folders, *lib.list);
        window.edits = [&kept] (SqliteDatabase& copy) { return kept.writeTo (copy); };
        window.analysis = held;
        const auto copy = NewLibraryFile::endedCopyFile (lib.file);
        const auto written = HeldLibraryCopy::writeHeldLibrary (window, copy);
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();

        SqliteDatabase next;
        LibraryFileLife::of (next);
        ASSERT_TRUE (next.openDatabase (copy));
        EXPECT_EQ (next.getTotalFileCount(), 2);
        const auto folders = next.getAllWatchedFolders();
        ASSERT_EQ (folders.size(), 1u);
        EXPECT_EQ (folders[0].folderPath, songsFolder);
        const auto row = next.getFileByPath (one);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->id, before->id);
        EXPECT_EQ (row->fileName, "one.mid");
        EXPECT_EQ (row->contentHash, before->contentHash);
        EXPECT_EQ (row->dateAdded, before->dateAdded);
        EXPECT_EQ (row->genreSource, "manual");
        EXPECT_NE (next.getFingerprint (row->id), nullptr);
        EXPECT_EQ (next.getAllGalaxyVectors (0).size(), 2u);
        if (! c.olderCopy || ! c.rowsFromCopy)
            LibraryTest::expectUserFieldsKept (*row);
        const auto second = next.getFileByPath (two);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (second->rating, 5);
        next.closeDatabase();
        LibraryTest::expectHealthy (copy);
    }
}

// With no copy held beside the library, a library lost before the window read it gives
// no copy that passes for it.
TEST (NewLibraryFile, WithoutAHeldCopyNoRowsAreMadeUpForALibraryTheWindowNeverRead)
{
    WindowLibrary lib;
    lib.copyOver();
    EXPECT_EQ (HeldAnalysis::countHeldAnalysisRows (HeldAnalysis::of (lib.db).getHeldAnalysisFile()), -1);
    HeldLibrary window;
    window.folders = lib.folders;
    window.rowsFromAnalysis = true;
    window.analysis = HeldAnalysis::of (lib.db).getHeldAnalysisFile();
    const auto copy = NewLibraryFile::endedCopyFile (lib.file);
    EXPECT_TRUE (HeldLibraryCopy::writeHeldLibrary (window, copy).failed());
    EXPECT_FALSE (copy.exists());
}

// What an ended run left beside the library is finished before the next open: a whole
// new file takes the path, one that holds nothing goes and is never offered, one that
// cannot be read is never deleted, and a copy written as the run ended is named.
TEST (NewLibraryFile, TheNextStartFinishesWhatAnEndedRunLeft)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& library, const juce::File& scratch)> leave;
        int filesAfter;          // in the library the start opens
        bool told;               // the window says what it found
        const char* keptPattern; // the files kept beside the library afterwards
        int kept;
        bool offered = true; // they are libraries to get back (a file that cannot be read is not)
    };

    const auto wholeNew = [] (const juce::File& library, const juce::File&) { makeLibrary (NewLibraryFile::waitingFile (library)); };
    const Case cases[] = {
        {"a whole new file, nothing at the path", wholeNew, 2, true, ".replaced-*", 0},
        {"a whole new file and the file put there", [&] (const juce::File& library, const juce::File& scratch) {
             wholeNew (library, scratch);
             ASSERT_TRUE (otherLibraryBytes (scratch.getChildFile ("put.db")).getSize() > 0);
             ASSERT_TRUE (scratch.getChildFile ("put.db").moveFileTo (library));
         },
         2, true, ".replaced-*", 1},
        {"a whole new file, the file put there already linked aside", [&] (const juce::File& library, const juce::File& scratch) {
             wholeNew (library, scratch);
             otherLibraryBytes (scratch.getChildFile ("put.db"));
             ASSERT_TRUE (scratch.getChildFile ("put.db").moveFileTo (library));
             ASSERT_EQ (::link (library.getFullPathName().toRawUTF8(), library.getSiblingFile ("Tessaro_Library.db.replaced-20250101-101010").getFullPathName().toRawUTF8()), 0);
         },
         2, true, ".replaced-*", 1},
        {"a new file that holds nothing", [] (const juce::File& library, const juce::File&) {
             SqliteDatabase empty;
             LibraryFileLife::of (empty);
             ASSERT_TRUE (empty.openDatabase (NewLibraryFile::waitingFile (library)));
         },
         0, false, ".*", 0},
        {"a new file that is no library", [] (const juce::File& library, const juce::File&) {
             ASSERT_TRUE (TestHelpers::makeFolder (library.getParentDirectory()));
             ASSERT_TRUE (NewLibraryFile::waitingFile (library).replaceWithText (juce::String::repeatedString ("not a library ", 20)));
         },
         0, true, ".unfinished-*", 1, false},
        {"a partial new file", [] (const juce::File& library, const juce::File&) { makeLibrary (NewLibraryFile::partialFile (NewLibraryFile::waitingFile (library))); }, 0, false, ".*", 0},
        {"a copy written as the run ended", [] (const juce::File& library, const juce::File&) { makeLibrary (library.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010")); }, 0, true, ".kept-20250101-101010", 1},
        {"a file kept aside with the lost library's empty log beside it", [] (const juce::File& library, const juce::File&) {
             const auto kept = library.getSiblingFile ("Tessaro_Library.db.replaced-20250101-101010");
             otherLibraryBytes (kept);
             ASSERT_TRUE (kept.getSiblingFile (kept.getFileName() + "-wal").create().wasOk());
             ASSERT_TRUE (kept.getSiblingFile (kept.getFileName() + "-shm").replaceWithText (juce::String::repeatedString ("index ", 100)));
         },
         0, false, ".replaced-*", 1},
        {"a copy the run ended before it was whole", [] (const juce::File& library, const juce::File&) { makeLibrary (library.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010.partial")); }, 0, true, ".kept-20250101-101010", 1},
        {"a copy ended before it held a row", [] (const juce::File& library, const juce::File&) {
             SqliteDatabase empty;
             LibraryFileLife::of (empty);
             ASSERT_TRUE (empty.openDatabase (library.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010.partial")));
         },
         0, false, ".*", 0},
        {"a copy ended that is no library", [] (const juce::File& library, const juce::File&) {
             ASSERT_TRUE (TestHelpers::makeFolder (library.getParentDirectory()));
             ASSERT_TRUE (library.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010.partial").replaceWithText (juce::String::repeatedString ("not a library ", 20)));
         },
         0, true, ".unfinished-20250101-101010", 1, false},
        {"a copy ended before it held a table, its log begun", [] (const juce::File& library, const juce::File&) {
             ASSERT_TRUE (TestHelpers::makeFolder (library.getParentDirectory()));
             const auto partial = library.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010.partial");
             sqlite3* raw = nullptr;
             ASSERT_EQ (sqlite3_open (partial.getFullPathName().toRawUTF8(), &raw), SQLITE_OK);
             EXPECT_EQ (sqlite3_exec (raw, "PRAGMA journal_mode=WAL; PRAGMA user_version=1;", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close (raw);
         },
         0, false, ".*", 0},
        {"a copy ended before it held a row, its rollback journal left", [] (const juce::File& library, const juce::File&) {
             const auto partial = library.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010.partial");
             {
                 SqliteDatabase empty;
                 LibraryFileLife::of (empty);
                 ASSERT_TRUE (empty.openDatabase (partial));
             }
             juce::MemoryBlock zeros (512, true);
             ASSERT_TRUE (partial.getSiblingFile (partial.getFileName() + "-journal").replaceWithData (zeros.getData(), zeros.getSize()));
         },
         0, false, ".*", 0},
        {"a copy ended before its first page, 0 bytes beside its journal's header", [] (const juce::File& library, const juce::File&) {
             ASSERT_TRUE (TestHelpers::makeFolder (library.getParentDirectory()));
             const auto partial = library.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010.partial");
             ASSERT_TRUE (partial.create());
             juce::MemoryBlock header (512, true);
             ASSERT_TRUE (partial.getSiblingFile (partial.getFileName() + "-journal").replaceWithData (header.getData(), header.getSize()));
         },
         0, false, ".*", 0},
        {"a finished copy that is no library", [] (const juce::File& library, const juce::File&) {
             ASSERT_TRUE (TestHelpers::makeFolder (library.getParentDirectory()));
             ASSERT_TRUE (library.getSiblingFile ("Tessaro_Library.db.ended-20250101-101010").replaceWithText (juce::String::repeatedString ("not a library ", 20)));
         },
         0, true, ".unfinished-20250101-101010", 1, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder scratch;
        const auto library = LibraryStartup::getDatabaseFile (scratch.get());
        c.leave (library, scratch.get());

        UserFieldJournal journal (scratch / "user-fields.journal");
        LibraryStartup::Options options;
        options.appDataFolder = scratch.get();
        options.userFieldJournal = &journal;
        SqliteDatabase db;
        const auto started = LibraryStartup::open (db, options);
        ASSERT_TRUE (started.opened);
        EXPECT_EQ (db.getTotalFileCount(), c.filesAfter);
        EXPECT_FALSE (NewLibraryFile::waitingFile (library).exists());
        EXPECT_TRUE (siblings (library, ".*.partial").isEmpty());
        EXPECT_EQ (NewLibraryFile::describe (library, started.leftOver).isNotEmpty(), c.told) << NewLibraryFile::describe (library, started.leftOver);
        db.closeDatabase();

        const auto kept = siblings (library, c.keptPattern);
        EXPECT_EQ (kept.size(), c.kept);
        // Only what holds something, and can be read, is offered as a library kept earlier.
        EXPECT_EQ (MissingLibraryNotice::keptLibraries (library, scratch / "backups"), c.offered ? kept : juce::Array<juce::File>());
        const auto told = NewLibraryFile::describe (library, started.leftOver);
        if (c.kept == 1 && c.told)
        {
            EXPECT_TRUE (told.contains (kept[0].getFileName()));
        }
        if (! c.offered)
        {
            EXPECT_FALSE (told.contains ("was written to")) << "a file that cannot be read named as the library: " << told;
        }
        EXPECT_FALSE (told.contains ("-journal")) << told;
        for (const auto& file : kept)
            for (const auto* companion : {"-wal", "-shm"})
                EXPECT_FALSE (file.getSiblingFile (file.getFileName() + companion).exists()) << companion << " beside " << file.getFileName();
    }
}

// A new file found where the next one is to be written is never deleted while it holds
// rows: it is kept under a name of its own, and the new library is made beside it.
TEST (NewLibraryFile, AMakeNeverDeletesAnEarlierNewFileThatHoldsRows)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = (scratch / "db").getChildFile ("Tessaro_Library.db");
    makeLibrary (file);
    SqliteDatabase db;
    LibraryFileLife::of (db);
    ASSERT_TRUE (db.openDatabase (file));
    makeLibrary (NewLibraryFile::waitingFile (file));
    ASSERT_TRUE (file.deleteFile());
    db.checkLibraryFile();

    ASSERT_TRUE (LibraryFileLife::of (db).makeNewLibraryFile()) << db.getLastError().describe();
    EXPECT_EQ (db.getTotalFileCount(), 2);
    db.closeDatabase();

    const auto kept = siblings (file, ".unfinished-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (NewLibraryFile::lookInto (kept[0]).files, 2);
    EXPECT_EQ (MissingLibraryNotice::keptLibraries (file, scratch / "none"), kept);
}

// What lies beside the file put at the path, its rollback journal too, goes with it when
// it is kept aside: nothing of it is left to be played into the new library.
TEST (NewLibraryFile, TheFilePutThereKeepsItsLogAndJournalWhenTheNewFileTakesThePath)
{
    TestHelpers::ScratchFolder scratch;
    const auto library = (scratch / "db").getChildFile ("Tessaro_Library.db");
    const auto waiting = NewLibraryFile::waitingFile (library);
    makeLibrary (waiting);
    otherLibraryBytes ((scratch / "put.db"));
    ASSERT_TRUE ((scratch / "put.db").moveFileTo (library));
    for (const auto* companion : {"-wal", "-journal"})
    {
        ASSERT_TRUE (library.getSiblingFile (library.getFileName() + companion).replaceWithText ("the file put there's own"));
    }

    juce::File aside;
    ASSERT_TRUE (NewLibraryFile::putInPlace (waiting, library, aside).wasOk());
    ASSERT_NE (aside, juce::File());
    for (const auto* companion : {"-wal", "-journal"})
    {
        SCOPED_TRACE (companion);
        EXPECT_FALSE (library.getSiblingFile (library.getFileName() + companion).exists());
        EXPECT_EQ (aside.getSiblingFile (aside.getFileName() + companion).loadFileAsString(), "the file put there's own");
    }
    EXPECT_EQ (NewLibraryFile::lookInto (library).files, 2);
}

namespace
{
/** Writes the held copy, leaving in its place what a kill at step would have left on the
    disk: the partial or sealed file and its log, taken aside there. (No forked child:
    one forked beside other tests' threads can hang on a lock.) */
juce::Result writeHeldCopyKilledAt (const HeldLibrary& held, const juce::File& copy, std::optional<NewLibraryFile::Step> killAt,
                                    const juce::File& aside, const std::function<void (NewLibraryFile::Step)>& atStep = {})
{
    const auto files = {NewLibraryFile::partialFile (copy), copy};
    const auto companions = {juce::String(), juce::String ("-wal"), juce::String ("-journal")};
    bool taken = ! killAt.has_value();
    NewLibraryFile::onStep = [&] (NewLibraryFile::Step step) {
        if (atStep)
            atStep (step);
        if (killAt.has_value() && step == *killAt)
        {
            taken = aside.createDirectory().wasOk();
            for (const auto& left : files)
                for (const auto& suffix : companions)
                    if (const juce::File file (left.getFullPathName() + suffix); file.existsAsFile())
                        taken = taken && file.copyFileTo (aside.getChildFile (file.getFileName()));
        }
    };
    const auto written = HeldLibraryCopy::writeHeldLibrary (held, copy);
    NewLibraryFile::onStep = nullptr;
    if (written.failed() || ! killAt.has_value())
        return written;
    if (! taken)
        return juce::Result::fail ("the copy was not taken aside at the step");
    for (const auto& left : files)
    {
        NewLibraryFile::removeWithCompanions (left);
        for (const auto& suffix : companions)
            if (const auto file = aside.getChildFile (left.getFileName() + suffix); file.existsAsFile() && ! file.moveFileTo (juce::File (left.getFullPathName() + suffix)))
                return juce::Result::fail ("the copy could not be put back");
    }
    return juce::Result::ok();
}
} // namespace

// The copy of what the window holds is written in whole steps: a kill once the rows and
// edits are committed leaves them readable, each row with the date it was added; a kill
// once the analysis is in leaves that too, and the next start keeps the unfinished copy
// and says so instead of deleting it. A kill once the copy is sealed, before its indexes
// are made, leaves it whole under its name. Each opens with its indexes and search.
TEST (NewLibraryFile, AHeldCopyEndedPartWayIsKeptWithItsRowsAndEdits)
{
    using Step = NewLibraryFile::Step;
    struct KillPoint
    {
        const char* name;
        std::optional<Step> step;
        bool analysis; // the fingerprints are in the copy
        bool unfinished;
        bool editMeanwhile; // the edit made once the rows were in is in the copy
    };
    const KillPoint points[] = {
        {"once the rows and edits are committed", Step::rowsWritten, false, true, false},
        {"once the analysis is in", Step::copyWritten, true, true, true},
        {"once the copy is sealed, before its indexes are made", Step::copySealed, true, false, true},
        {"never", std::nullopt, true, false, true},
    };
    const auto derivedOf = [] (const juce::File& file) {
        LibraryTest::RawDb raw (file, SQLITE_OPEN_READONLY);
        return raw.text ("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE tbl_name = 'midi_files' AND type IN ('index', 'trigger') ORDER BY name)");
    };
    for (const auto& point : points)
    {
        SCOPED_TRACE (point.name);
        WindowLibrary lib;
        ASSERT_TRUE (HeldAnalysis::of (lib.db).holdAnalysis());
        lib.copyOver();
        UnsavedEdits kept;
        kept.keepNotes (one, "after the loss");
        kept.keepRating (two, 5);

        HeldLibrary held;
        held.folders = lib.folders;
        held.rows = GlobalFileList::heldRows (lib.folders, *lib.list);
        held.edits = [&kept] (SqliteDatabase& copy) { return kept.writeTo (copy); };
        held.analysis = HeldAnalysis::of (lib.db).getHeldAnalysisFile();
        held.waiting = std::make_shared<WaitingEdits>();
        const auto copy = NewLibraryFile::endedCopyFile (lib.file);
        kept.mirrorLater (held.waiting, copy);
        const auto written = writeHeldCopyKilledAt (held, copy, point.step, lib.scratch / "killed", [&held, &kept] (Step step) {
            // Edits made while the copy is written, once its rows are in: one the copy
            // takes between its steps, and one made in the window, which its journal
            // keeps from the moment it is made.
            if (step == Step::rowsWritten)
            {
                held.waiting->add ([] (SqliteDatabase& into) { return into.updateOctaveOffsetByPath (one, -3); });
                kept.keepRating (one, 2);
            }
        });
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        lib.db.closeDatabase();

        const auto left = NewLibraryFile::finishLeftOver (lib.file);
        EXPECT_TRUE (siblings (lib.file, ".*.partial").isEmpty());
        ASSERT_EQ (left.keptCopies.size(), 1);
        EXPECT_EQ (left.unfinishedCopies.size(), point.unfinished ? 1 : 0);
        const auto told = NewLibraryFile::describe (lib.file, left);
        EXPECT_TRUE (told.contains (left.keptCopies[0].getFullPathName())) << told;
        EXPECT_TRUE (told.contains ("(2 files)")) << told;
        EXPECT_EQ (told.contains ("before that copy was finished"), point.unfinished) << told;

        SqliteDatabase next;
        LibraryFileLife::of (next);
        ASSERT_TRUE (next.openDatabase (left.keptCopies[0]));
        const auto first = next.getFileByPath (one);
        const auto second = next.getFileByPath (two);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (first->description, "after the loss");
        EXPECT_EQ (second->rating, 5);
        EXPECT_EQ (first->octaveOffset == -3, point.editMeanwhile);
        EXPECT_EQ (first->rating, 2);
        EXPECT_EQ (next.getAllWatchedFolders().size(), 1u);
        EXPECT_EQ (next.getFingerprint (first->id) != nullptr, point.analysis);
        // Kept with the rows, not with the analysis: a kill at any step keeps them.
        EXPECT_EQ (first->dateAdded, 1000);
        EXPECT_EQ (first->lastAccessed, 123456);
        EXPECT_EQ (first->contentHash, 7000);
        EXPECT_EQ (first->genreSource == "manual", point.analysis);
        const auto found = next.searchFiles ("one");
        ASSERT_EQ (found.size(), 1u);
        EXPECT_EQ (found[0].filePath, one);
        next.closeDatabase();
        const auto reference = lib.scratch / "reference.db";
        {
            SqliteDatabase made;
            LibraryFileLife::of (made);
            ASSERT_TRUE (made.openDatabase (reference));
        }
        EXPECT_EQ (derivedOf (left.keptCopies[0]), derivedOf (reference)) << "the indexes and triggers every library has";
        LibraryTest::expectHealthy (left.keptCopies[0]);
    }
}

// The rows take seconds on a busy machine: before them, the folders and what the user set
// on each file are committed, so a kill before the rows are in still keeps the library.
// The next start keeps that copy and says what it holds, and a file added to it again
// (as a scan of its folder does) takes back its ratings and notes.
TEST (NewLibraryFile, AHeldCopyEndedBeforeItsRowsKeepsTheFoldersAndTheUsersFields)
{
    WindowLibrary lib;
    lib.copyOver();
    auto held = lib.held();
    held.waiting = std::make_shared<WaitingEdits>();
    const auto copy = NewLibraryFile::endedCopyFile (lib.file);
    UnsavedEdits kept;
    kept.keepRating (two, 1); // kept in memory before the copy began
    kept.mirrorLater (held.waiting, copy);
    const auto written = writeHeldCopyKilledAt (held, copy, NewLibraryFile::Step::userFieldsKept, lib.scratch / "killed", [&kept] (NewLibraryFile::Step step) {
        // Made in the window before the rows are in: it goes to the fields kept for its file.
        if (step == NewLibraryFile::Step::userFieldsKept)
            kept.keepNotes (one, "typed while it was written");
    });
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    lib.db.closeDatabase();

    const auto left = NewLibraryFile::finishLeftOver (lib.file);
    ASSERT_EQ (left.keptCopies.size(), 1);
    EXPECT_EQ (left.unfinishedCopies.size(), 1);
    const auto told = NewLibraryFile::describe (lib.file, left);
    EXPECT_TRUE (told.contains (left.keptCopies[0].getFullPathName())) << told;
    EXPECT_TRUE (told.contains ("the watched folders and the ratings and notes of 2 files")) << told;
    EXPECT_FALSE (told.contains ("(0 files)")) << told;
    // The file put there holds files: a copy of none is no library to put over it.
    EXPECT_TRUE (told.contains ("Keep using the library at " + lib.file.getFullPathName() + ", which holds 1 file: ")) << told;
    EXPECT_FALSE (told.contains ("To use the kept library")) << told;
    // A start that asks first, as one on a file put there does, promises no edits it has not given.
    const auto toldAsking = NewLibraryFile::describe (lib.file, left, {}, true);
    EXPECT_FALSE (toldAsking.contains ("each start gives")) << toldAsking;
    EXPECT_TRUE (toldAsking.contains ("the question that follows asks whether its files take the later ratings and notes")) << toldAsking;
    {
        const juce::File emptied (lib.scratch / "emptied.db");
        ASSERT_TRUE (emptied.create());
        const auto toldOfEmpty = NewLibraryFile::describe (emptied, left);
        EXPECT_TRUE (toldOfEmpty.contains ("To use the kept library, quit Tessaro, move " + left.keptCopies[0].getFullPathName())) << toldOfEmpty;
        // The notice sends the user to another copy, which holds the files: this one is
        // named for what it holds, with no advice that contradicts it.
        const auto toldBeside = NewLibraryFile::describe (emptied, left, lib.scratch / "held-rows.db");
        EXPECT_TRUE (toldBeside.contains ("the watched folders and the ratings and notes of 2 files")) << toldBeside;
        for (const auto* advice : {"To use the kept library", "Keep using"})
            EXPECT_FALSE (toldBeside.contains (advice)) << advice << " in " << toldBeside;
    }
    {
        // A library made new at the start, given its folder and both files' fields by the
        // journal of edits: the copy adds nothing, and is not offered in its place.
        const auto madeNew = lib.scratch / "made-new.db";
        const auto toldOfNew = MissingLibraryNotice::describe (madeNew, {}, 0, {}, false, left, {}, 1, 2);
        EXPECT_TRUE (toldOfNew.contains ("That copy adds nothing to it")) << toldOfNew;
        EXPECT_FALSE (toldOfNew.contains ("move " + left.keptCopies[0].getFullPathName())) << toldOfNew;
        for (const auto& [folders, fields] : {std::pair{0, 0}, std::pair{1, 1}})
        {
            const auto toldOfLess = MissingLibraryNotice::describe (madeNew, {}, 0, {}, false, left, {}, folders, fields);
            EXPECT_TRUE (toldOfLess.contains ("move " + left.keptCopies[0].getFullPathName())) << toldOfLess;
        }
    }

    SqliteDatabase next;
    LibraryFileLife::of (next);
    ASSERT_TRUE (next.openDatabase (left.keptCopies[0]));
    EXPECT_EQ (next.getTotalFileCount(), 0);
    const auto folders = next.getAllWatchedFolders();
    ASSERT_EQ (folders.size(), 1u);
    EXPECT_EQ (folders[0].folderPath, songsFolder);
    std::vector<MidiFileRecord> found;
    for (const auto& path : {one, two})
    {
        MidiFileRecord plain;
        plain.filePath = path;
        plain.fileName = path.fromLastOccurrenceOf ("/", false, false);
        plain.watchedFolderId = folders[0].id;
        plain.fileSize = 100 + (int) found.size();
        plain.contentHash = 7000 + (int) found.size();
        found.push_back (plain);
    }
    ASSERT_EQ (next.addFilesBatch (found).size(), 2u);
    const auto secondBack = next.getFileByPath (two);
    ASSERT_NE (secondBack, nullptr);
    EXPECT_EQ (secondBack->rating, 1);
    const auto back = next.getFileByPath (one);
    ASSERT_NE (back, nullptr);
    const auto was = LibraryTest::userRecord (one, 0);
    EXPECT_EQ (back->rating, was.rating);
    EXPECT_EQ (back->description, "typed while it was written");
    EXPECT_EQ (back->octaveOffset, was.octaveOffset);
    next.closeDatabase();
    LibraryTest::expectHealthy (left.keptCopies[0]);
}

// Once the rows are in, they hold the user's fields: none stays kept beside them, where a
// twin added later could take it.
TEST (NewLibraryFile, AWholeHeldCopyKeepsNoFieldsBesideItsRows)
{
    WindowLibrary lib;
    lib.copyOver();
    const auto copy = NewLibraryFile::endedCopyFile (lib.file);
    ASSERT_TRUE (HeldLibraryCopy::writeHeldLibrary (lib.held(), copy).wasOk());
    EXPECT_EQ (NewLibraryFile::lookInto (copy).files, 2);
    EXPECT_EQ (NewLibraryFile::lookInto (copy).keptFields, 0);
}

// The copy says when it had to make its folder again, and only then.
TEST (NewLibraryFile, AHeldCopySaysWhenItMadeItsFolderAgain)
{
    WindowLibrary lib;
    lib.copyOver();
    for (const bool folderGone : {false, true})
    {
        SCOPED_TRACE (folderGone ? "folder gone" : "folder there");
        const auto copy = (lib.scratch / (folderGone ? "gone" : "there")).getChildFile ("Tessaro_Library.db.ended-1");
        if (! folderGone)
        {
            ASSERT_TRUE (copy.getParentDirectory().createDirectory().wasOk());
        }
        int told = 0;
        auto held = lib.held();
        held.folderMadeAgain = [&told] { ++told; };
        ASSERT_TRUE (HeldLibraryCopy::writeHeldLibrary (held, copy).wasOk());
        EXPECT_EQ (told, folderGone ? 1 : 0);
    }
}

// A copy an ended run wrote of the library that is at the path again (the file back, or a
// new one the run made of the same library) is not offered to be moved into place: it adds
// nothing. One that holds a rating the library lacks is.
TEST (NewLibraryFile, AKeptCopyThatAddsNothingIsNotOfferedInPlaceOfTheLibrary)
{
    for (const bool libraryLacksARating : {false, true})
    {
        SCOPED_TRACE (libraryLacksARating);
        WindowLibrary lib;
        const auto copy = NewLibraryFile::endedCopyFile (lib.file);
        ASSERT_TRUE (HeldLibraryCopy::writeHeldLibrary (lib.held(), copy).wasOk());
        lib.db.closeDatabase();
        if (libraryLacksARating)
        {
            LibraryTest::RawDb raw (lib.file);
            ASSERT_TRUE (raw.exec ("UPDATE midi_files SET rating = 0 WHERE file_path = '" + one + "'"));
        }
        const auto left = NewLibraryFile::finishLeftOver (lib.file);
        ASSERT_EQ (left.keptCopies.size(), 1);
        const auto told = NewLibraryFile::describe (lib.file, left);
        EXPECT_EQ (told.contains ("To use the kept library, quit Tessaro, move " + left.keptCopies[0].getFullPathName()), libraryLacksARating) << told;
        EXPECT_EQ (told.contains ("that copy adds nothing to it"), ! libraryLacksARating) << told;
    }
}

// A held copy that cannot be written (a full disk, cut short here by the file size limit)
// fails with SQLite's reason and leaves no partial file taking the space a later try needs.
TEST (NewLibraryFile, AHeldCopyThatCannotBeWrittenSaysWhyAndLeavesNothing)
{
    WindowLibrary lib;
    lib.copyOver();
    HeldLibrary held;
    held.folders = lib.folders;
    held.rows = GlobalFileList::heldRows (lib.folders, *lib.list);
    const auto copy = NewLibraryFile::endedCopyFile (lib.file);
    const auto outcome = BoundedChild::run ([&] {
        ::signal (SIGXFSZ, SIG_IGN);
        struct rlimit limit
        {
            4096, 4096
        };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        return HeldLibraryCopy::writeHeldLibrary (held, copy).getErrorMessage();
    });
    ASSERT_TRUE (outcome.finished) << outcome.ending;
    EXPECT_TRUE (outcome.text.containsIgnoreCase ("full") || outcome.text.containsIgnoreCase ("disk")) << outcome.text;
    EXPECT_FALSE (copy.exists());
    EXPECT_TRUE (siblings (lib.file, ".ended-*").isEmpty());
}

// A held copy on a disk that is full says that the disk is full, as an edit on it does,
// never that a disk I/O failed, whichever of its writes the disk refuses.
TEST (NewLibraryFile, AHeldCopyOnAFullDiskSaysTheDiskIsFull)
{
    WindowLibrary lib;
    ScratchVolume volume (lib.scratch / "Volume");
    if (! volume.mount())
        GTEST_SKIP() << "no volume could be mounted: " << std::strerror (errno);
    const auto filler = (lib.scratch / "Volume").getChildFile ("filler");
    const auto copy = NewLibraryFile::endedCopyFile ((lib.scratch / "Volume").getChildFile ("Tessaro_Library.db"));
    for (const int spare : {0, 8192, 32768, 98304, 262144})
    {
        SCOPED_TRACE (spare);
        filler.deleteFile();
        {
            juce::FileOutputStream out (filler);
            const juce::MemoryBlock block (4096, true);
            while (out.write (block.getData(), block.getSize()) && out.getPosition() < (1 << 26))
                out.flush();
        }
        // Room for as many bytes as spare, the rest taken.
        ASSERT_EQ (::truncate (filler.getFullPathName().toRawUTF8(), (off_t) juce::jmax<juce::int64> (0, filler.getSize() - spare)), 0);
        const auto written = HeldLibraryCopy::writeHeldLibrary (lib.held(), copy);
        if (written.wasOk())
            continue; // room enough
        EXPECT_TRUE (written.getErrorMessage().contains ("the disk is full")) << written.getErrorMessage();
        EXPECT_FALSE (written.getErrorMessage().containsIgnoreCase ("I/O")) << written.getErrorMessage();
    }
}

// Every question of what a file holds has one answer: a library file at all (never a lost
// one when it cannot be read), something of the user's worth keeping, and the files' rows.
TEST (NewLibraryFile, OneLookSaysWhetherAFileIsALibraryWorthKeepingAndHoldsTheRows)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        bool isLibraryFile, holdsLibrary, holdsRows;
    };
    const Case cases[] = {
        {"no file", [] (const juce::File&) {}, false, false, false},
        {"no bytes", [] (const juce::File& f) { ASSERT_TRUE (f.create()); }, false, false, false},
        {"no tables", [] (const juce::File& f) {
             LibraryTest::RawDb raw (f);
             raw.exec ("PRAGMA user_version = 1");
         },
         false, false, false},
        {"no library at all", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (juce::String::repeatedString ("not a library ", 20))); }, true, false, false},
        {"the tables of an empty library", [] (const juce::File& f) {
             SqliteDatabase db;
             LibraryFileLife::of (db);
             ASSERT_TRUE (db.openDatabase (f));
         },
         true, false, false},
        {"a watched folder and no files", [] (const juce::File& f) {
             SqliteDatabase db;
             LibraryFileLife::of (db);
             ASSERT_TRUE (db.openDatabase (f));
             ASSERT_GT (db.addWatchedFolder (LibraryTest::makeFolder (songsFolder)), 0);
         },
         true, true, false},
        {"fields kept by path and no files", [] (const juce::File& f) {
             SqliteDatabase db;
             LibraryFileLife::of (db);
             ASSERT_TRUE (db.openDatabase (f));
             ASSERT_TRUE (SqliteDatabaseTestAccess::execute (db, "INSERT INTO kept_user_fields (file_path, rating, kept_at) VALUES ('" + one + "', 4, 1)"));
         },
         true, false, false},
        {"files", [] (const juce::File& f) { makeLibrary (f); }, true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHelpers::ScratchFolder scratch;
        const auto file = scratch / "look.db";
        c.make (file);
        for (const auto whose : {NewLibraryFile::Whose::own, NewLibraryFile::Whose::anyones})
        {
            const auto whole = NewLibraryFile::lookInto (file, whose);
            EXPECT_EQ (whole.isLibraryFile(), c.isLibraryFile);
            EXPECT_EQ (whole.holdsLibrary(), c.holdsLibrary);
            EXPECT_EQ (whole.holdsRows(), c.holdsRows);
            EXPECT_EQ (NewLibraryFile::lookInto (file, whose, NewLibraryFile::Look::tables).isLibraryFile(), c.isLibraryFile);
        }
        // The start asks the same of the file at the path.
        EXPECT_EQ (LibraryStartup::holdsLibrary (file), c.isLibraryFile);
    }
}

// Every name with a time beside the library follows one rule: a name taken, or its
// partial file, gives the next number, and nothing is ever written or renamed over it.
TEST (NewLibraryFile, ANameAlreadyTakenGivesTheNextNumber)
{
    TestHelpers::ScratchFolder scratch;
    const auto library = (scratch / "db").getChildFile ("Tessaro_Library.db");
    ASSERT_TRUE (TestHelpers::makeFolder (library.getParentDirectory()));
    const juce::String stamp = "20250101-101010";

    EXPECT_EQ (NewLibraryFile::keptCopyFile (library, stamp).getFileName(), "Tessaro_Library.db.kept-" + stamp);
    ASSERT_TRUE (library.getSiblingFile ("Tessaro_Library.db.kept-" + stamp).replaceWithText ("taken"));
    EXPECT_EQ (NewLibraryFile::keptCopyFile (library, stamp).getFileName(), "Tessaro_Library.db.kept-" + stamp + "-2");
    ASSERT_TRUE (library.getSiblingFile ("Tessaro_Library.db.kept-" + stamp + "-2.partial").replaceWithText ("being written"));
    EXPECT_EQ (NewLibraryFile::keptCopyFile (library, stamp).getFileName(), "Tessaro_Library.db.kept-" + stamp + "-3");
    EXPECT_EQ (NewLibraryFile::unfinishedCopyFile (library, stamp).getFileName(), "Tessaro_Library.db.unfinished-" + stamp);
    const juce::File held (library.getFullPathName() + ".analysis");
    EXPECT_EQ (NewLibraryFile::keptCopyFile (held, stamp).getFileName(), "Tessaro_Library.db.analysis.kept-" + stamp);
    // A start removes partial files an ended run left: a whole file takes that name now.
    ASSERT_TRUE (library.getSiblingFile ("Tessaro_Library.db.kept-" + stamp + "-2.partial").deleteFile());
    ASSERT_TRUE (library.getSiblingFile ("Tessaro_Library.db.kept-" + stamp + "-2").replaceWithText ("taken too"));

    // A copy the run ended with, kept where its name is taken: the file there stays.
    const auto ended = library.getSiblingFile ("Tessaro_Library.db.ended-" + stamp);
    makeLibrary (ended);
    EXPECT_EQ (NewLibraryFile::keptFileFor (ended).getFileName(), "Tessaro_Library.db.kept-" + stamp + "-3");
    const auto left = NewLibraryFile::finishLeftOver (library);
    ASSERT_EQ (left.keptCopies.size(), 1);
    EXPECT_EQ (left.keptCopies[0].getFileName(), "Tessaro_Library.db.kept-" + stamp + "-3");
    EXPECT_EQ (NewLibraryFile::lookInto (left.keptCopies[0]).files, 2);
    EXPECT_EQ (library.getSiblingFile ("Tessaro_Library.db.kept-" + stamp).loadFileAsString(), "taken");

    // Left partial, with the same name taken: it is kept, not renamed over the other.
    makeLibrary (library.getSiblingFile ("Tessaro_Library.db.ended-" + stamp + ".partial"));
    const auto again = NewLibraryFile::finishLeftOver (library);
    ASSERT_EQ (again.keptCopies.size(), 1);
    EXPECT_EQ (again.keptCopies[0].getFileName(), "Tessaro_Library.db.kept-" + stamp + "-4");
    EXPECT_EQ (NewLibraryFile::lookInto (left.keptCopies[0]).files, 2);

    // Closed and named by the running keeper: the same rule.
    const auto another = library.getSiblingFile ("Tessaro_Library.db.ended-" + stamp);
    makeLibrary (another);
    EXPECT_EQ (NewLibraryFile::keepEndedCopy (another).getFileName(), "Tessaro_Library.db.kept-" + stamp + "-5");
}

// A copy ended before its rows adds nothing to a library given back at least its folders
// and kept fields; one that holds rows, or cannot be read, always might.
TEST (NewLibraryFile, ACopyWithoutRowsAddsNothingBeyondWhatWasGivenBack)
{
    struct Case
    {
        const char* name;
        bool readable;
        int64_t files, folders, keptFields;
        int64_t foldersGivenBack, fieldsGivenBack;
        bool addsNothing;
    };
    const Case cases[] = {
        {"folders and fields given back", true, 0, 2, 3, 2, 3, true},
        {"more given back than it holds", true, 0, 1, 0, 4, 9, true},
        {"an empty copy", true, 0, 0, 0, 0, 0, true},
        {"a folder more than given back", true, 0, 3, 3, 2, 3, false},
        {"a field more than given back", true, 0, 2, 4, 2, 3, false},
        {"it holds rows", true, 5, 2, 3, 2, 3, false},
        {"it cannot be read", false, 0, 0, 0, 2, 3, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NewLibraryFile::Contents copy;
        copy.present = true;
        copy.readable = c.readable;
        copy.files = c.files;
        copy.folders = c.folders;
        copy.keptFields = c.keptFields;
        EXPECT_EQ (copy.addsNothingBeyond (c.foldersGivenBack, c.fieldsGivenBack), c.addsNothing);
    }
}
