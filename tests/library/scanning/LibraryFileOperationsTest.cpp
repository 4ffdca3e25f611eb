/*
 * Checks deleting, renaming and tempo changes on library files against three places at once: the
 * disk, the database rows and the texts shown to the user. A typical test adds files to a scratch
 * library, stores rows for them, calls an operation with id and path together, then reads back
 * both the disk and the row. That pairing matters, because an operation acts on a row only while
 * its stored path still equals the path it was given. Which folders are away is shared state
 * outside the fixture, so the test that sets it also clears it.
 */
#include "library/scanning/LibraryFileOperations.h"
#include "library/drives/AwayPlaces.h"
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ops = LibraryFileOperations;

// Three requests meet three outcomes: a present file is deleted, a file already gone from disk
// still loses its row, and an id whose stored path differs from the given one is left alone.
TEST (LibraryFileOperations, DeleteTakesExactlyTheListedFilesFromDiskLibraryAndLists)
{
    LibraryScanFixture lib;
    const auto beat = lib.addMidi ("Beat.mid");
    // Beat.mid is a prefix of Beat.midi, so a match by the start of the path instead of the whole
    // path would also take this file.
    const auto longer = lib.addMidi ("Beat.midi");
    const int beatId = lib.storeRow (beat.getFullPathName());
    const int longerId = lib.storeRow (longer.getFullPathName());
    const auto missingPath = lib.folder.getFullPathName() + "/Missing.mid";
    const int missingId = lib.storeRow (missingPath);
    const int staleId = lib.storeRow (lib.addMidi ("Stale.mid").getFullPathName());
    // One file serves as the thumbnail of every id here, because the lookup passed to deleteFiles
    // ignores its argument. It has to be gone once any row is deleted.
    const auto thumb = lib.scratch / "thumbs/1.png";
    thumb.create();

    juce::StringArray stopped;
    const auto outcome = Ops::deleteFiles (
        lib.database,
        {{beatId, beat.getFullPathName()}, {missingId, missingPath}, {staleId, "/somewhere/else.mid"}},
        [&] (int32_t) { return thumb; }, [&] (const juce::String& p) { stopped.add (p); });

    // Beat and Missing count, Stale does not. The stop callback runs for the same two paths, so a
    // missing file is still announced before its row goes.
    EXPECT_EQ (outcome.rowsDeleted, 2);
    EXPECT_EQ (outcome.removedPaths, juce::StringArray (beat.getFullPathName(), missingPath));
    EXPECT_TRUE (outcome.failedNames.isEmpty());
    EXPECT_EQ (stopped.size(), 2);
    EXPECT_FALSE (beat.exists());
    EXPECT_FALSE (thumb.exists());
    EXPECT_TRUE (longer.existsAsFile());
    EXPECT_NE (lib.database.getFileById (longerId), nullptr);
    EXPECT_NE (lib.database.getFileById (staleId), nullptr); // its path no longer matched the row

    // The in-memory list is a separate step from the database: the caller hands removedPaths on to
    // it. Of the three entries two match, and the one with the longer name stays.
    juce::Array<MidiFileInfo> list;
    for (auto path : {beat.getFullPathName(), longer.getFullPathName(), missingPath})
    {
        MidiFileInfo info;
        info.filePath = path;
        list.add (info);
    }
    EXPECT_EQ (Ops::removeEntriesWithPaths (list, outcome.removedPaths), 2);
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].filePath, longer.getFullPathName());
}

// A file outside the watched folders is refused even though it has a row and could be deleted. The
// refusal must not stop the rest of the batch, so Kept.mid, listed after it, still goes.
TEST (LibraryFileOperations, ADeleteRefusedAsOutsideIsLoggedAsSuch)
{
    LibraryScanFixture lib;
    TestHelpers::ScratchFolder elsewhere;
    const auto outside = elsewhere / "outside.mid";
    ASSERT_TRUE (outside.replaceWithText ("not the library's"));
    const int outsideId = lib.storeRow (outside.getFullPathName());
    const auto kept = lib.addMidi ("Kept.mid");
    const int keptId = lib.storeRow (kept.getFullPathName());

    LibraryTest::LogCapture log;
    const auto outcome = Ops::deleteFiles (lib.database, {{outsideId, outside.getFullPathName()}, {keptId, kept.getFullPathName()}});

    EXPECT_EQ (outcome.failedNames, juce::StringArray ("outside.mid"));
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_FALSE (kept.exists());
    // The refusal is the library's own decision and not an error from the system, so the log must
    // not blame permissions.
    EXPECT_EQ (log.count ("permission denied"), 0);
    EXPECT_EQ (log.count ("Delete: not inside a watched folder, left alone: " + outside.getFullPathName()), 1);
    // The summary counts the outside file twice: once among the skipped and once more in the
    // brackets that say why.
    EXPECT_EQ (log.count ("Deleted 1 file(s), 1 skipped (1 outside the watched folders)"), 1);
}

// A row whose file is not its own now (another drive at its place, or its drive away and
// a stray file at its path) keeps that file, its row and its notes through a delete and a
// rename, each refused in playback's words; once its place is its own again both act.
TEST (LibraryFileOperations, NoFileOfARowThatDoesNotOwnItIsDeletedOrRenamed)
{
    LibraryScanFixture lib;
    const auto stick = lib.folder.getChildFile ("STICK");
    const auto file = lib.addMidi ("STICK/SONG.MID");
    const auto path = file.getFullPathName();
    const int id = lib.storeRow (path);
    ASSERT_TRUE (lib.database.updateDescriptionByPath (path, "the away stick's"));

    // Each case pairs a state of the drive with the exact words expected for it. Delete and rename
    // must both use those words, so a change of wording in one place shows up here.
    const struct
    {
        OfflineFolderLook::Kind kind;
        juce::String words;
    } cases[] = {
        {OfflineFolderLook::Kind::anotherDrive, "\"SONG.MID\" is offline, another drive is mounted at its place"},
        {OfflineFolderLook::Kind::offline, "\"SONG.MID\" is offline (drive unplugged?)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.words);
        // The state is set on the folder STICK, not on the file, so the refusal has to be found
        // through a parent folder of the path. The file itself exists all the time, and an
        // existence check alone would let both operations through.
        OfflineFolderLook::Result look;
        look.folders[stick.getFullPathName()].kind = c.kind;
        AwayPlaces::keep (look);

        juce::StringArray stopped;
        const auto deleted = Ops::deleteFiles (lib.database, {{id, path}}, nullptr, [&] (const juce::String& p) { stopped.add (p); });
        EXPECT_TRUE (deleted.removedPaths.isEmpty());
        EXPECT_TRUE (stopped.isEmpty()) << "nothing stops for a file that stays";
        EXPECT_EQ (deleted.refusals, juce::StringArray (c.words));
        // A refusal brings its own full sentence, which stands in the list where a bare file name
        // with a reason would otherwise be.
        EXPECT_EQ (Ops::deleteFailureText (deleted.failedNames, deleted.failureReasons, deleted.refusals), "Could not delete 1 file(s):\n\n" + c.words + "\n");

        // The new name is given without an extension. Had the rename gone ahead, the file would be
        // Other.MID, with the capitals of the old extension, and that is the name looked for
        // below.
        const auto renamed = Ops::renameFile (lib.database, id, path, "Other");
        EXPECT_EQ (renamed.status, Ops::RenameStatus::refused);
        EXPECT_EQ (Ops::renameFailureText (renamed), c.words + ": nothing was renamed.");
        EXPECT_FALSE (stick.getChildFile ("Other.MID").exists());

        EXPECT_TRUE (file.existsAsFile());
        const auto row = lib.database.getFileById (id);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->filePath, path);
        EXPECT_EQ (row->description, "the away stick's");
    }

    // An empty look replaces the one kept by the last case and makes the place the row's own
    // again. It also keeps that state from reaching tests that run later in the same process.
    AwayPlaces::keep ({});
    EXPECT_EQ (Ops::renameFile (lib.database, id, path, "Other").status, Ops::RenameStatus::renamed);
    const auto moved = stick.getChildFile ("Other.MID").getFullPathName();
    // The delete has to name the new path, since the rename changed the row and the old path would
    // no longer match it.
    EXPECT_EQ (Ops::deleteFiles (lib.database, {{id, moved}}).removedPaths, juce::StringArray (moved));
}

TEST (LibraryFileOperations, BulkDeleteBeyondTheBoundValueLimitRemovesEveryRow)
{
    LibraryScanFixture lib;
    std::vector<MidiFileRecord> records;
    for (int i = 0; i < 33000; ++i) // above SQLite's 32766 bound values
        records.push_back (LibraryTest::makeRecord (lib.folder.getFullPathName() + "/f" + juce::String (i) + ".mid", lib.folderId));
    const auto ids = lib.database.addFilesBatch (records);
    ASSERT_EQ (ids.size(), records.size());

    // All ids but the last, which makes 32999 and is still above 32766. The one spared row shows
    // that the removal goes by the ids and does not simply empty the table.
    std::vector<int32_t> doomed (ids.begin(), ids.end() - 1);
    EXPECT_EQ (lib.database.removeFilesByIds (doomed), (int) doomed.size());
    // Counting by plain SQL on the database file checks what is really stored, apart from the
    // number removeFilesByIds reports.
    LibraryTest::RawDb raw (lib.scratch / "library.db");
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 1);
    EXPECT_EQ (raw.number ("SELECT id FROM midi_files"), ids.back());
}

// Beat.mid and beat.mid have to be two separate files, so this test needs a file system that tells
// upper and lower case apart.
TEST (LibraryFileOperations, RenameNeverReplacesAnotherFile)
{
    LibraryScanFixture lib;
    const auto upper = lib.addMidi ("Beat.mid");
    const auto lower = lib.addMidi ("beat.mid");
    const auto other = lib.addMidi ("Other.mid");
    const int upperId = lib.storeRow (upper.getFullPathName());
    // The two files get different sizes, so that the comparison after the refused rename shows
    // that neither took over the other's content.
    ScannerTestFiles::writeSimpleMidi (lower, 3);
    ASSERT_NE (lower.getSize(), upper.getSize());

    // a case-only rename onto a different existing file is refused
    auto outcome = Ops::renameFile (lib.database, upperId, upper.getFullPathName(), "beat");
    EXPECT_EQ (outcome.status, Ops::RenameStatus::targetExists);
    EXPECT_TRUE (upper.existsAsFile());
    EXPECT_TRUE (lower.existsAsFile());
    EXPECT_NE (lower.getSize(), upper.getSize());
    EXPECT_EQ (Ops::renameFailureText (outcome), "A file named \"beat.mid\" already exists in this folder.");

    outcome = Ops::renameFile (lib.database, upperId, upper.getFullPathName(), "Other");
    EXPECT_EQ (outcome.status, Ops::RenameStatus::targetExists);
    EXPECT_TRUE (other.existsAsFile());

    // a free name, cleaned of characters no file system takes, keeps the extension and the row
    outcome = Ops::renameFile (lib.database, upperId, upper.getFullPathName(), "  a:b/c?  ");
    ASSERT_EQ (outcome.status, Ops::RenameStatus::renamed);
    // The blanks at both ends are trimmed, then the colon, the slash and the question mark each
    // become an underscore: "a:b/c?" turns into "a_b_c_", and the old ".mid" is added. Without the
    // change the slash would point into another folder.
    EXPECT_EQ (outcome.newFileName, "a_b_c_.mid");
    EXPECT_FALSE (upper.exists());
    EXPECT_TRUE (lib.folder.getChildFile ("a_b_c_.mid").existsAsFile());
    auto row = lib.database.getFileById (upperId);
    EXPECT_EQ (row->filePath, outcome.newPath);
    EXPECT_EQ (row->fileName, "a_b_c_.mid");

    // a case change of a file alone goes ahead
    outcome = Ops::renameFile (lib.database, upperId, outcome.newPath, "A_B_C_");
    // The same kind of request was refused above as targetExists. The difference is that no second
    // file has the wanted spelling now.
    EXPECT_EQ (outcome.status, Ops::RenameStatus::renamed);
    EXPECT_TRUE (lib.folder.getChildFile ("A_B_C_.mid").existsAsFile());

    // Asking for the present name is reported as unchanged, not as a clash with the file itself. A
    // path that does not belong to the id gives notFound, whatever the new name is.
    EXPECT_EQ (Ops::renameFile (lib.database, upperId, outcome.newPath, "A_B_C_").status, Ops::RenameStatus::unchanged);
    EXPECT_EQ (Ops::renameFile (lib.database, upperId, "/wrong/path.mid", "x").status, Ops::RenameStatus::notFound);
}

// An old archive's Latin-1 "caf\xE9.mid" is stored as "café.mid": a rename goes by the
// bytes of the name, both for the file itself and for the name it would take.
TEST (LibraryFileOperations, RenameGoesByTheBytesOfLatin1Names)
{
    LibraryScanFixture lib;
    const auto prefix = lib.folder.getFullPathName().toStdString() + "/";
    const auto plain = lib.addMidi ("plain.mid");
    const auto written = lib.addMidi ("written.mid");
    // The system call is used because the name must hold the single byte E9, which is not valid
    // UTF-8 and would not survive a trip through juce::String.
    ASSERT_EQ (::rename (written.getFullPathName().toRawUTF8(), (prefix + "caf\xe9.mid").c_str()), 0);
    // The text form of that name, with the two bytes C3 A9. It is what the row stores, yet no file
    // on disk has exactly these bytes.
    const auto reading = juce::String::fromUTF8 ((prefix + "caf\xc3\xa9.mid").c_str());
    const int plainId = lib.storeRow (plain.getFullPathName());
    const int latin1Id = lib.storeRow (reading);
    struct stat info
    {
    };

    // The wanted name equals the Latin-1 file only as text. A plain existence check of the UTF-8
    // path finds nothing, so the clash has to be found by comparing how the names read.
    auto outcome = Ops::renameFile (lib.database, plainId, plain.getFullPathName(), juce::String::fromUTF8 ("caf\xc3\xa9"));
    EXPECT_EQ (outcome.status, Ops::RenameStatus::targetExists);
    EXPECT_NE (::lstat (reading.toRawUTF8(), &info), 0) << "no UTF-8 twin was made";
    EXPECT_TRUE (plain.existsAsFile());

    // Now the row's path is the text form, and the rename must find the file with the byte E9
    // behind it. Afterwards the old bytes are gone from disk and the row holds the new path.
    outcome = Ops::renameFile (lib.database, latin1Id, reading, "bistro");
    ASSERT_EQ (outcome.status, Ops::RenameStatus::renamed);
    EXPECT_NE (::lstat ((prefix + "caf\xe9.mid").c_str(), &info), 0);
    EXPECT_TRUE (lib.folder.getChildFile ("bistro.mid").existsAsFile());
    EXPECT_EQ (lib.database.getFileById (latin1Id)->filePath, lib.folder.getChildFile ("bistro.mid").getFullPathName());
}

TEST (LibraryFileOperations, TempoTakesWholeNumbersFrom20To1000)
{
    // Zero stands for a refused text, which works because it lies outside the accepted range. 19
    // and 1001 sit just past the two ends, and "120.5" is refused instead of being rounded.
    const std::pair<const char*, int> cases[] = {{"20", 20}, {" 1000 ", 1000}, {"120", 120}, {"120.5", 0}, {"12a", 0}, {"19", 0}, {"1001", 0}, {"", 0}, {"-50", 0}};
    for (auto [text, expected] : cases)
        EXPECT_EQ (Ops::parseBpm (text).value_or (0), expected) << text;

    LibraryScanFixture lib;
    const auto path = lib.folder.getFullPathName() + "/x.mid";
    const int id = lib.storeRow (path);
    // The file x.mid is never created: the tempo is written to the row alone, so a row is enough.
    const auto stored = Ops::setTempo (lib.database, {path, "/not/stored.mid"}, 133);
    EXPECT_EQ (stored.changed, juce::StringArray (path));
    EXPECT_TRUE (stored.failed.isEmpty()) << "a path without a row is no failure";
    EXPECT_EQ (lib.database.getFileById (id)->tempo, 133);

    // A row the library refuses to write is a failure, told apart from a missing one.
    {
        auto writer = lib.database.getConnectionPool().getWriteConnection();
        ASSERT_EQ (sqlite3_exec (writer, "PRAGMA query_only = ON", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const auto refused = Ops::setTempo (lib.database, {path, "/not/stored.mid"}, 90);
    EXPECT_TRUE (refused.changed.isEmpty());
    EXPECT_EQ (refused.failed, juce::StringArray (path));
    EXPECT_EQ (lib.database.getFileById (id)->tempo, 133);
}

namespace
{
/** Makes a file the system refuses to delete, even for root, while it lives: immutable
    where the file system has the flag, else (not root) in a folder without write access.
    Says which reason the refusal gives, or nothing when neither can be had. */
struct Undeletable
{
    // The immutable flag is tried first because it binds root as well. Removing write access from
    // the folder does not stop root, so that way is taken only for other users. The two refusals
    // carry different error numbers, EPERM and EACCES, and the reason is kept to match.
    explicit Undeletable (const juce::File& f)
        : file (f)
    {
        if (setImmutable (true))
            reason = std::strerror (EPERM);
        else if (::geteuid() != 0 && ::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0555) == 0)
            reason = std::strerror (EACCES), lockedFolder = true;
    }
    // Undoes both measures, since the scratch folder could not be cleaned up otherwise. Clearing
    // the flag does no harm if it was never set, but the folder's mode is touched only if the
    // constructor changed it.
    ~Undeletable()
    {
        setImmutable (false);
        if (lockedFolder)
            ::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
    }

    // Reads the present flags, changes one bit and writes them back, so other flags of the file
    // are kept. If the file system has no such flags the read fails, nothing is written and the
    // result is false.
    bool setImmutable (bool on) const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return done;
    }

    juce::File file;
    // Empty when neither measure worked, which tells the test to skip.
    juce::String reason;
    bool lockedFolder = false;
};
} // namespace

TEST (LibraryFileOperations, AFileThatCannotBeDeletedIsNamedWithTheSystemsReason)
{
    LibraryScanFixture lib;
    TestHelpers::ScratchFolder elsewhere;
    const auto outside = elsewhere / "outside.mid";
    ASSERT_TRUE (outside.replaceWithText ("not the library's"));
    const int outsideId = lib.storeRow (outside.getFullPathName());
    // The file gets a subfolder of its own because the fallback takes write access from the parent
    // folder, and the watched folder should stay writable.
    const auto locked = lib.addMidi ("Sub/Locked.mid");
    const int lockedId = lib.storeRow (locked.getFullPathName());
    // Declared after the fixture, so it is destroyed first and the file can be deleted again when
    // the fixture goes.
    const Undeletable refusal (locked);
    if (refusal.reason.isEmpty())
        GTEST_SKIP() << "no way here to make a file the system refuses to delete";

    const auto outcome = Ops::deleteFiles (lib.database, {{lockedId, locked.getFullPathName()}, {outsideId, outside.getFullPathName()}});

    EXPECT_EQ (outcome.failedNames, juce::StringArray ("Locked.mid", "outside.mid"));
    // Names and reasons are parallel lists: the entry at one index belongs to the same file in
    // both. Here one reason comes from the system and the other from the library.
    EXPECT_EQ (outcome.failureReasons, juce::StringArray (refusal.reason, "not inside a watched folder"));
    EXPECT_TRUE (locked.existsAsFile());
    // The row must stay while its file does, or the library would lose track of a file still on
    // disk.
    EXPECT_NE (lib.database.getFileById (lockedId), nullptr);
    EXPECT_EQ (Ops::deleteFailureText (outcome.failedNames, outcome.failureReasons),
               "Could not delete 2 file(s):\n\nLocked.mid (" + refusal.reason + ")\noutside.mid (not inside a watched folder)\n");
}

TEST (LibraryFileOperations, DialogTextsListAFewNames)
{
    juce::StringArray ten;
    for (int i = 1; i <= 10; ++i)
        ten.add ("f" + juce::String (i) + ".mid");
    // Eight names are listed and the rest is counted: 10 - 8 gives "and 2 more". A single file is
    // named within the question instead.
    const auto text = Ops::deleteConfirmationText (ten);
    EXPECT_TRUE (text.startsWith ("Delete 10 files from disk and library?\n\nf1.mid\n"));
    EXPECT_TRUE (text.endsWith ("f8.mid\n...and 2 more"));
    EXPECT_EQ (Ops::deleteConfirmationText ({"a.mid"}), "Delete \"a.mid\" from disk and library?");
    // Without reasons the name stands alone, with no empty brackets after it.
    EXPECT_EQ (Ops::deleteFailureText ({"a.mid"}), "Could not delete 1 file(s):\n\na.mid\n");
}
