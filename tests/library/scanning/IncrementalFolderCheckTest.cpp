/*
 * Runs the incremental check of one folder on real MIDI files and compares the counts it returns
 * with the rows left in the database. Each test writes files, stores rows for them, changes the
 * disk and then checks. A file's row has to be stored before the file is moved, rewritten or
 * deleted, because storeEdited reads the size and time from the disk at that moment.
 */
#include "library/scanning/IncrementalFolderCheck.h"
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
struct CheckFixture : LibraryScanFixture
{
    // The base class is constructed first, so folder is ready for this initialiser.
    juce::File drums = folder.getChildFile ("Drums");

    CheckFixture() { drums.createDirectory(); }

    // The note count decides the file's size: rewriting with another count is how the tests make a
    // size differ.
    juce::File write (const juce::String& relative, int notes = 8)
    {
        const juce::File file (folder.getFullPathName() + "/" + relative);
        file.getParentDirectory().createDirectory();
        ScannerTestFiles::writeSimpleMidi (file, notes);
        return file;
    }

    /** A row with the file's real size and time and the user's edits. */
    int storeEdited (const juce::File& file, const juce::String& notes = "my notes")
    {
        auto r = LibraryTest::userRecord (file.getFullPathName(), folderId);
        r.description = notes;
        r.fileSize = file.getSize();
        r.lastModified = file.getLastModificationTime().toMilliseconds();
        r.key = "C major";
        return database.addFile (r);
    }

    IncrementalFolderCheck::Counts check (const juce::File& f) { return IncrementalFolderCheck::run (database, f, 5000); }
};
} // namespace

TEST (IncrementalFolderCheck, RenamesKeepTheirRowNewFilesJoinTheWatchedFolderGoneFilesGo)
{
    CheckFixture lib;
    const auto same = lib.write ("Drums/Same.mid");
    const auto edited = lib.write ("Drums/Edited.mid");
    const auto renamed = lib.write ("Drums/Old.mid");
    const int sameId = lib.storeEdited (same);
    const int editedId = lib.storeEdited (edited);
    const int renamedId = lib.storeEdited (renamed, "renamed notes");
    // No file is written for this row, so it is the one the check has to remove.
    const int goneId = lib.storeRow (lib.drums.getFullPathName() + "/Gone.mid");
    // These three rows have no file either, but lie outside the checked folder's own level: in a
    // subfolder, in a sibling whose name begins alike, and in a folder that differs only in case.
    // A check that matched paths too loosely would delete them.
    const int subId = lib.storeRow (lib.drums.getFullPathName() + "/Sub/Deep.mid");
    const int siblingId = lib.storeRow (lib.folder.getFullPathName() + "/Drums 2/Other.mid");
    const int caseId = lib.storeRow (lib.folder.getFullPathName() + "/drums/Lower.mid");

    // A rename leaves size and time as stored, which ties the new name to the old row. The
    // upper-case extension must still count as MIDI.
    ASSERT_TRUE (renamed.moveFileTo (lib.drums.getChildFile ("New Name.MID")));
    ScannerTestFiles::writeSimpleMidi (edited, 12);
    lib.write ("Drums/Fresh.midi", 3);
    lib.write ("Drums/Sub/Ignored.mid");

    const auto counts = lib.check (lib.drums);
    EXPECT_EQ (counts.added, 1);
    // The edited file and the renamed one; Same.mid matches its row and adds nothing.
    EXPECT_EQ (counts.modified, 2);
    EXPECT_EQ (counts.removed, 1);

    auto moved = lib.database.getFileById (renamedId);
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (moved->fileName, "New Name.MID");
    EXPECT_EQ (moved->description, "renamed notes");
    EXPECT_EQ (moved->rating, 4);

    auto changed = lib.database.getFileById (editedId);
    EXPECT_EQ (changed->fileSize, edited.getSize());
    LibraryTest::expectUserFieldsKept (*changed);
    LibraryTest::expectUserFieldsKept (*lib.database.getFileById (sameId));

    EXPECT_EQ (lib.database.getFileById (goneId), nullptr);
    for (int untouched : {subId, siblingId, caseId})
        EXPECT_NE (lib.database.getFileById (untouched), nullptr) << untouched;

    LibraryTest::RawDb raw (lib.scratch / "library.db");
    EXPECT_EQ (raw.number ("SELECT watched_folder_id FROM midi_files WHERE file_name = 'Fresh.midi'"), lib.folderId);
    // The check does not descend, so a file in Sub gets no row.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE file_name = 'Ignored.mid'"), 0);

    // a second check finds nothing more to do
    EXPECT_FALSE (lib.check (lib.drums).any());
}

TEST (IncrementalFolderCheck, OnlyAnUnambiguousIdenticalStampPassesARowOn)
{
    CheckFixture lib;
    const juce::Time stamp (2024, 1, 2, 3, 4, 5);

    // two gone rows with one stamp: a new file of that stamp belongs to neither
    const auto a = lib.write ("Drums/A.mid");
    const auto b = lib.write ("Drums/B.mid");
    // Both files have the default 8 notes, so with equal times their whole stamps agree.
    a.setLastModificationTime (stamp);
    b.setLastModificationTime (stamp);
    const int aId = lib.storeEdited (a, "notes of A");
    lib.storeEdited (b, "notes of B");
    a.deleteFile();
    ASSERT_TRUE (b.moveFileTo (lib.drums.getChildFile ("C.mid")));

    // a copy beside a file with the same size and time is a new file
    const auto kept = lib.write ("Drums/Kept.mid", 5);
    const int keptId = lib.storeEdited (kept, "notes of Kept");
    ASSERT_TRUE (kept.copyFileTo (lib.drums.getChildFile ("Kept copy.mid")));
    // Set by hand so that the copy's stamp equals that of Kept.mid, whose file is still there and
    // keeps its row.
    lib.drums.getChildFile ("Kept copy.mid").setLastModificationTime (kept.getLastModificationTime());

    // a renamed file whose size changed as well is new, not the old row
    const auto song = lib.write ("Drums/Song.mid", 4);
    lib.storeEdited (song, "notes of Song");
    song.deleteFile();
    lib.write ("Drums/Song v2.mid", 6);

    const auto counts = lib.check (lib.drums);
    // Added are C.mid, Kept copy.mid and Song v2.mid; removed are the rows of A, B and Song. Had
    // any row been passed on, both counts would be lower.
    EXPECT_EQ (counts.added, 3);
    EXPECT_EQ (counts.removed, 3);

    LibraryTest::RawDb raw (lib.scratch / "library.db");
    // An empty description shows a fresh row, since every stored one carried notes.
    EXPECT_EQ (raw.text ("SELECT description FROM midi_files WHERE file_name = 'C.mid'"), "");
    EXPECT_EQ (raw.text ("SELECT description FROM midi_files WHERE file_name = 'Kept copy.mid'"), "");
    EXPECT_EQ (raw.text ("SELECT description FROM midi_files WHERE file_name = 'Song v2.mid'"), "");
    EXPECT_EQ (lib.database.getFileById (keptId)->description, "notes of Kept");
    EXPECT_EQ (lib.database.getFileById (aId), nullptr);
}

TEST (IncrementalFolderCheck, WhatCannotBeSeenKeepsItsRows)
{
    CheckFixture lib;
    const auto file = lib.write ("Drums/Beat.mid");
    const int id = lib.storeEdited (file);
    const auto linkPath = lib.drums.getFullPathName() + "/Linked.mid";
    const int linkId = lib.storeRow (linkPath);
    // symlink succeeds although its target does not exist, which leaves a name in the folder that
    // leads to no file.
    ASSERT_EQ (symlink ((lib.scratch.get().getFullPathName() + "/unplugged/Linked.mid").toRawUTF8(), linkPath.toRawUTF8()), 0);

    EXPECT_FALSE (lib.check (lib.drums).any()); // a dangling link's row stays
    EXPECT_NE (lib.database.getFileById (linkId), nullptr);

    lib.drums.deleteRecursively(); // the folder vanished
    EXPECT_FALSE (lib.check (lib.drums).any());
    EXPECT_NE (lib.database.getFileById (id), nullptr);
    EXPECT_NE (lib.database.getFileById (linkId), nullptr);
}

// An unplugged drive leaves its mount point behind as an empty folder, or nothing at
// all: whether that is the checked subfolder or the watched folder itself, every row
// stays with its rating and notes, and the folder is reported offline.
TEST (IncrementalFolderCheck, AnUnpluggedFolderKeepsEveryRowAndIsReportedOffline)
{
    enum class Unplug
    {
        emptySubfolder,
        emptyWatchedFolder,
        watchedFolderGone
    };
    struct Case
    {
        const char* name;
        Unplug unplug;
    };

    for (const auto& c : {Case{"an empty subfolder", Unplug::emptySubfolder}, Case{"an empty watched folder", Unplug::emptyWatchedFolder},
                          Case{"a watched folder gone", Unplug::watchedFolderGone}})
    {
        SCOPED_TRACE (c.name);
        CheckFixture lib;
        const bool subfolder = c.unplug == Unplug::emptySubfolder;
        const auto checked = subfolder ? lib.drums : lib.folder;
        // The files must lie directly in the folder being checked, as the check looks at that
        // level only.
        const auto prefix = subfolder ? juce::String ("Drums/") : juce::String();
        std::vector<int> ids;
        for (const auto* name : {"Kick.mid", "Snare.mid", "Hat.midi"})
            ids.push_back (lib.storeEdited (lib.write (prefix + name)));

        if (c.unplug == Unplug::watchedFolderGone)
        {
            ASSERT_TRUE (lib.folder.deleteRecursively());
        }
        else
        {
            // For the watched folder this takes Drums along, so the folder made again below is
            // truly empty.
            ASSERT_TRUE (checked.deleteRecursively());
            ASSERT_TRUE (checked.createDirectory());
        }

        const auto counts = lib.check (checked);
        EXPECT_TRUE (counts.offline);
        EXPECT_EQ (counts.removed, 0);
        // Being offline is not a change: any() stays false while the offline flag is set.
        EXPECT_FALSE (counts.any());
        for (const auto id : ids)
        {
            // Looked up by the id from before the check, so a row deleted and added again would
            // not pass for the old one.
            const auto row = lib.database.getFileById (id);
            ASSERT_NE (row, nullptr) << id;
            EXPECT_EQ (row->description, "my notes");
            EXPECT_EQ (row->rating, 4);
        }
    }
}
