/*
 * Drops real MIDI files on a small library and compares three things afterwards: the outcome that
 * the import returns, the files on disk and the rows in the database. Most tests go through one
 * fixture, which holds the library, a desktop folder outside it and a Drums folder as the usual
 * target. A request to move is granted only when the dropped files belong to the library, so the
 * tests choose their sources by that rule. The last test works on lists alone and holds the
 * in-memory update after a move against a plain walk.
 */
#include "library/scanning/MidiFileImport.h"
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"
#include "BoundedChild.h"
#include "library/scanning/FileScannerService.h"
#include "library/drives/FolderWalk.h"
#include "platform/FileNameBytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives fixed musical values, so that a failing test points at the import and not at the analysis.
// Path, size and time come from the file handed in, and an empty file is refused with info left as
// it was.
bool fakeAnalyse (const juce::File& file, MidiFileInfo& info)
{
    if (file.getSize() == 0)
        return false;
    info.filePath = file.getFullPathName();
    info.key = "G major";
    info.duration = 2;
    info.fileSize = file.getSize();
    info.lastModified = file.getLastModificationTime().toMilliseconds();
    // These intervals give each import some fingerprint data; the first test counts three stored
    // fingerprints for its three copies.
    info.melodyIntervals = {1, 2};
    return true;
}

// Adds the two places a drop needs to the library fixture. The member drums is built from the
// folder of the base, which is ready by then because a base is constructed before the members.
struct ImportFixture : LibraryScanFixture
{
    TestHelpers::ScratchFolder desktop;
    juce::File drums = folder.getChildFile ("Drums");

    // Until this call drums is only a path; the tests need a real folder as their target.
    ImportFixture() { drums.createDirectory(); }

    // A source made here lies outside the watched folder, which is what turns a drop into a copy
    // even when a move was asked for.
    juce::File outside (const juce::String& name)
    {
        const auto f = desktop / name;
        ScannerTestFiles::writeSimpleMidi (f);
        return f;
    }

    // The move flag is only a request: the moved field of the outcome tells what was really done,
    // and several tests pass true and expect false back.
    MidiFileImport::Outcome run (const juce::StringArray& paths, bool move, const juce::File& target)
    {
        return MidiFileImport::importFiles (database, paths, target, move, fakeAnalyse, 777);
    }
};
} // namespace

// Name clashes are solved by counting up until a name is free, with the letter case and the
// extension of the dropped file kept. Files already in the target have to survive unchanged.
TEST (MidiFileImport, CopiesNeverReplaceAFileAndGetRowsOfTheWatchedFolder)
{
    ImportFixture lib;
    lib.addMidi ("Drums/a.mid");
    lib.addMidi ("Drums/a_1.mid");
    lib.addMidi ("Drums/A.MIDI");
    // This file already lies in the target folder, so dropping it there must not make a second
    // copy of it.
    const auto already = lib.addMidi ("Drums/here.mid");
    const auto before = lib.drums.getChildFile ("a.mid").loadFileAsString();

    const auto smf = lib.desktop / "song.smf";
    // This makes an empty file, and its extension is not one of those the other sources carry;
    // nothing of it may reach Drums.
    smf.create();
    const auto outcome = lib.run ({lib.outside ("a.mid").getFullPathName(), lib.outside ("A.MIDI").getFullPathName(),
                                   lib.outside ("Upper.MID").getFullPathName(), smf.getFullPathName(),
                                   already.getFullPathName()},
                                  true /* shift held, but from outside the library */, lib.drums);

    EXPECT_FALSE (outcome.moved);
    EXPECT_EQ (outcome.imported, 3);
    EXPECT_EQ (outcome.skipped, 1);
    EXPECT_EQ (MidiFileImport::summary (outcome, lib.drums), "Import: Copied 3 files to Drums (1 skipped)");
    // Traced: a.mid and a_1.mid are taken, so the dropped a.mid becomes a_2.mid; A.MIDI is taken,
    // so its copy is A_1.MIDI; Upper.MID has no rival and keeps its name, capital extension
    // included.
    EXPECT_TRUE (lib.drums.getChildFile ("a_2.mid").existsAsFile());
    EXPECT_TRUE (lib.drums.getChildFile ("A_1.MIDI").existsAsFile());
    EXPECT_TRUE (lib.drums.getChildFile ("Upper.MID").existsAsFile());
    EXPECT_FALSE (lib.drums.getChildFile ("song.smf").exists());
    EXPECT_EQ (lib.drums.getChildFile ("a.mid").loadFileAsString(), before);
    EXPECT_TRUE ((lib.desktop / "a.mid").existsAsFile()); // a copy leaves the source

    LibraryTest::RawDb raw (lib.scratch / "library.db");
    // The four files put into Drums beforehand have no rows, so the count of 3 stands for the
    // three copies alone.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE watched_folder_id = " + juce::String (lib.folderId)), 3);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 3);
    // A positive id shows that the entry handed back belongs to a stored row, so a caller can use
    // it for further updates.
    for (auto& entry : outcome.newEntries)
        EXPECT_GT (entry.id, 0);
}

// macOS writes such "._" companions to hold metadata beside the real file. The one here has valid
// MIDI content and the right extension, so the name alone has to rule it out.
TEST (MidiFileImport, ADroppedAppleDoubleFileIsLeftOut)
{
    ImportFixture lib;
    const auto outcome = lib.run ({lib.outside ("._song.mid").getFullPathName(), lib.outside ("song.mid").getFullPathName()}, false, lib.drums);

    EXPECT_EQ (outcome.imported, 1);
    EXPECT_TRUE (lib.drums.getChildFile ("song.mid").existsAsFile());
    EXPECT_FALSE (lib.drums.getChildFile ("._song.mid").exists());
    LibraryTest::RawDb raw (lib.scratch / "library.db");
    // In a LIKE pattern the underscore would match any character, so the first two characters are
    // compared literally.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE substr(file_name, 1, 2) = '._'"), 0);
}

// A move inside the library has to keep the row with its id and its user fields. A copy in its
// place would give the file a new row without them.
TEST (MidiFileImport, MovingLibraryFilesTakesTheirRowsAlongAndMixedDropsAreCopied)
{
    ImportFixture lib;
    const auto loop = lib.addMidi ("Loops/loop.mid");
    auto edited = LibraryTest::userRecord (loop.getFullPathName(), lib.folderId);
    const int id = lib.database.addFile (edited);

    auto outcome = lib.run ({loop.getFullPathName()}, true, lib.drums);
    EXPECT_TRUE (outcome.moved);
    EXPECT_EQ (outcome.imported, 1);
    EXPECT_FALSE (loop.exists());
    const auto moved = lib.drums.getChildFile ("loop.mid");
    EXPECT_TRUE (moved.existsAsFile());
    // The row is looked up by its old id and not by the new path: that proves the same row was
    // rewritten, and not a fresh one stored.
    auto row = lib.database.getFileById (id);
    EXPECT_EQ (row->filePath, moved.getFullPathName());
    LibraryTest::expectUserFieldsKept (*row);

    juce::Array<MidiFileInfo> list;
    MidiFileInfo entry;
    entry.filePath = loop.getFullPathName();
    list.add (entry);
    // A list already held in memory still names the old path. The moves in the outcome bring it up
    // to date without another read of the database.
    MidiFileImport::applyMoves (list, outcome);
    EXPECT_EQ (list[0].filePath, moved.getFullPathName());

    // one outside file makes the whole drop a copy
    outcome = lib.run ({moved.getFullPathName(), lib.outside ("x.mid").getFullPathName()}, true,
                       lib.folder.getChildFile ("Loops"));
    EXPECT_FALSE (outcome.moved);
    EXPECT_TRUE (moved.existsAsFile());

    // a target outside the library takes nothing
    TestHelpers::ScratchFolder elsewhere;
    outcome = lib.run ({lib.outside ("y.mid").getFullPathName()}, false, elsewhere.get());
    EXPECT_TRUE (outcome.targetOutsideLibrary);
    EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (juce::File::findFiles), 0);
}

// Whether a target belongs to the library is decided by where its path leads on disk, not by how
// it is spelled. Each case runs as a copy and as a move, and a refused target must leave the
// source where it was.
TEST (MidiFileImport, AFolderThatIsALinkToElsewhereTakesNothing)
{
    ImportFixture lib;
    TestHelpers::ScratchFolder elsewhere;
    const auto away = elsewhere / "Away";
    ASSERT_TRUE (away.createDirectory());
    const auto inside = lib.folder.getChildFile ("Inside");
    ASSERT_TRUE (inside.createDirectory());

    struct Case
    {
        const char* what;
        juce::File link;    // listed in the tree as a subfolder
        juce::File leadsTo; // where the files would be written
        bool insideLibrary;
    };
    const Case cases[] = {
        {"a link to a folder outside", lib.folder.getChildFile ("Away"), away, false},
        {"a link below a linked folder", lib.folder.getChildFile ("Outer"), elsewhere.get(), false},
        {"a link to a folder of the library", lib.drums.getChildFile ("Shortcut"), inside, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_EQ (::symlink (c.leadsTo.getFullPathName().toRawUTF8(), c.link.getFullPathName().toRawUTF8()), 0);
        // With Outer the target is Outer/Away: that folder is no link itself, only its parent is.
        // A check of the last path part alone would miss this, as the file would land in
        // elsewhere/Away/song.mid.
        const auto target = c.link.getFileName() == "Outer" ? c.link.getChildFile ("Away") : c.link;
        const auto landing = c.leadsTo.getChildFile (c.link.getFileName() == "Outer" ? "Away/song.mid" : "song.mid");

        for (const bool move : {false, true})
        {
            SCOPED_TRACE (move ? "move" : "copy");
            // The move needs a source from the library, or it would become a copy for that reason
            // and the test would show nothing about moving.
            const auto source = move ? lib.addMidi ("Loops/song.mid") : lib.outside ("song.mid");
            const auto outcome = lib.run ({source.getFullPathName()}, move, target);
            EXPECT_EQ (outcome.targetOutsideLibrary, ! c.insideLibrary);
            EXPECT_EQ (landing.existsAsFile(), c.insideLibrary);
            // The source disappears in one combination only, a move into the linked folder that
            // lies in the library; the copies and the refused moves leave it in place.
            EXPECT_EQ (source.existsAsFile(), ! (move && c.insideLibrary));
            // Frees the name for the next pass. With the copy still there, the moved file would
            // get a numbered name and the check of the landing path would fail.
            landing.deleteFile();
        }
    }
}

// A drop is read as every reader of a user's MIDI file reads it: a pipe named "x.mid"
// is refused without waiting on it, a huge file without reading it whole.
TEST (MidiFileImport, APipeOrAHugeFileDroppedIsRefusedUnread)
{
    ImportFixture lib;
    const auto pipe = lib.desktop / "x.mid";
    // Opening a pipe for reading waits until somebody writes to it, and nobody does here, so an
    // import that simply opened the file would hang.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = lib.desktop / "huge.mid";
    ScannerTestFiles::writeSimpleMidi (huge);
    // Stretches a valid small file to 1 << 30 bytes, which is 1 GiB. The beginning still reads as
    // MIDI, so the size has to be what gets it refused.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) 1 << 30), 0);

    for (const auto& source : {pipe, huge})
    {
        SCOPED_TRACE (source.getFileName().toStdString());
        // The import runs within bounds, so that a hang or a surge of memory ends as a failed
        // check with the reason in ending, and does not stall the tests after it. The count comes
        // back as text.
        const auto outcome = BoundedChild::run ([&] {
            const auto imported = lib.run ({source.getFullPathName()}, false, lib.drums);
            return juce::String (imported.imported) + " imported";
        },
                                                (rlim_t) 1 << 30, 20);
        ASSERT_TRUE (outcome.finished) << outcome.ending;
        EXPECT_EQ (outcome.text, "0 imported");
        // Reading the huge file whole would take about 1024 MB, far above this limit.
        EXPECT_LT (outcome.peakGrowthMb, 64.0);
        EXPECT_FALSE (lib.drums.getChildFile (source.getFileName()).exists());
    }
}

// A drop names files by their bytes, as the folder listing does: a UTF-8 name dropped
// beside its Latin-1 twin takes a name of its own instead of the twin's row, and a
// Latin-1 name is found on disk to be moved.
TEST (MidiFileImport, ADropNeverTakesTheNameOfALatin1Twin)
{
    ImportFixture lib;
    // Paths with a Latin-1 name are kept as plain byte strings, because the byte 0xE9 alone is not
    // valid UTF-8 and cannot be written as ordinary text.
    const auto drumsBytes = lib.drums.getFullPathName().toStdString() + "/";
    const auto twin = lib.drums.getChildFile ("twin.mid");
    // Sixteen notes here and eight in the dropped file let the note count tell the two apart when
    // their names look alike.
    ScannerTestFiles::writeSimpleMidi (twin, 16);
    // The file is written under a plain name first and then renamed by the system call, which
    // takes the bytes as they are.
    ASSERT_EQ (::rename (twin.getFullPathName().toRawUTF8(), (drumsBytes + "caf\xe9.mid").c_str()), 0);
    const auto listed = FolderWalk::listMidiFiles (lib.drums).midiFiles;
    ASSERT_EQ (listed.size(), 1);
    const auto latin1Path = listed[0].getFullPathName();
    auto row = LibraryTest::userRecord (latin1Path, lib.folderId);
    row.rating = 5;
    const int rowId = lib.database.addFile (row);
    ASSERT_GT (rowId, 0);

    FileScannerService scanner;
    // The real analyser is needed here, since the fake one leaves the note count unset.
    const auto analyse = [&] (const juce::File& f, MidiFileInfo& i) { return scanner.analyzeFile (f, i); };
    const auto dropped = lib.desktop.get().getChildFile (juce::String::fromUTF8 ("caf\xc3\xa9.mid"));
    ScannerTestFiles::writeSimpleMidi (dropped, 8);
    const auto copied = MidiFileImport::importFiles (lib.database, juce::StringArray (dropped.getFullPathName()), lib.drums, false, analyse, 777);
    ASSERT_EQ (copied.imported, 1);

    // The twin still has its own bytes and its own row with the rating.
    const auto kept = lib.database.getFileById (rowId);
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->rating, 5);
    EXPECT_EQ (FileNameBytes::toNative (kept->filePath), drumsBytes + "caf\xe9.mid");
    ASSERT_EQ (copied.newEntries.size(), 1);
    // No file on disk has the bytes of the UTF-8 name yet, and still the copy is numbered _1: the
    // name as shown belongs to the twin's row already.
    EXPECT_EQ (FileNameBytes::toNative (copied.newEntries[0].filePath), drumsBytes + "caf\xc3\xa9_1.mid");
    EXPECT_EQ (copied.newEntries[0].noteCount, 8);

    // Moved to another folder of the library, the Latin-1 file takes its row along.
    const auto keys = lib.folder.getChildFile ("Keys");
    ASSERT_TRUE (keys.createDirectory());
    // The source is given as the stored path text, so the import has to find the Latin-1 bytes
    // behind it before it can move the file.
    const auto moved = MidiFileImport::importFiles (lib.database, juce::StringArray (kept->filePath), keys, true, analyse, 777);
    EXPECT_TRUE (moved.moved);
    EXPECT_EQ (moved.imported, 1);
    const auto after = lib.database.getFileById (rowId);
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->rating, 5);
    EXPECT_TRUE (FileNameBytes::isFile (after->filePath));
    EXPECT_TRUE (after->filePath.startsWith (keys.getFullPathName() + "/"));
    struct stat info
    {
    };
    // Asks the system for the exact old bytes, so that no other file reading the same can answer
    // for it.
    EXPECT_NE (::lstat ((drumsBytes + "caf\xe9.mid").c_str(), &info), 0);
}

// Applying moves to a list must give what a plain walk gives: for each move in turn, the first
// entry with the old path is renamed. Both list forms are held against that walk, row by row, so
// the order has to stay too.
TEST (MidiFileImport, MovesLandOnTheRowsAWalkPerMoveFinds)
{
    using Moves = std::vector<std::pair<juce::String, juce::String>>;
    struct Case
    {
        const char* what;
        std::vector<const char*> list;
        Moves moves;
    };
    // Order matters in the third case: after the first move the list is /a/2.mid twice, and the
    // second move takes the first of them, giving /a/3.mid, /a/2.mid. In the second case the first
    // move renames row 0 and the next one row 2, as row 0 no longer has the old path.
    const Case cases[] = {
        {"one name in two folders", {"/a/k.mid", "/b/k.mid", "/c/s.mid"}, {{"/b/k.mid", "/d/k.mid"}, {"/a/k.mid", "/d/k_1.mid"}}},
        {"a path listed twice, moved twice", {"/a/x.mid", "/a/y.mid", "/a/x.mid"}, {{"/a/x.mid", "/b/x.mid"}, {"/a/x.mid", "/b/x_1.mid"}}},
        {"a move onto a path moved on again", {"/a/2.mid", "/a/1.mid"}, {{"/a/1.mid", "/a/2.mid"}, {"/a/2.mid", "/a/3.mid"}}},
        {"a Latin-1 name beside its UTF-8 twin", {"/a/caf\xc3\xa9.mid", "/a/caf\xef\x9f\xa9.mid"}, {{"/a/caf\xef\x9f\xa9.mid", "/b/cafe.mid"}}},
        {"a path not listed", {"/a/1.mid"}, {{"/a/9.mid", "/b/9.mid"}}},
    };

    for (const auto& c : cases)
    {
        juce::Array<MidiFileInfo> walked, array;
        for (const auto* p : c.list)
        {
            MidiFileInfo e;
            e.filePath = juce::String::fromUTF8 (p);
            e.fileName = juce::File (e.filePath).getFileName();
            walked.add (e);
        }
        array = walked;
        // Both lists under test are taken before the walk below changes its own copy; taken later,
        // they would already hold the expected paths.
        auto compact = CompactFileList::of (walked);

        // Each move takes the first entry of its old path as the list stands then.
        for (const auto& [from, to] : c.moves)
            for (auto& entry : walked)
                if (entry.filePath == from)
                {
                    entry.filePath = to;
                    entry.fileName = juce::File (to).getFileName();
                    // One move renames one entry. Without this a path listed twice would lose both
                    // entries to the first move.
                    break;
                }

        MidiFileImport::Outcome outcome;
        outcome.moves = c.moves;
        MidiFileImport::applyMoves (array, outcome);
        MidiFileImport::applyMoves (compact, outcome);
        ASSERT_EQ (compact.size(), walked.size()) << c.what;
        for (int i = 0; i < walked.size(); ++i)
        {
            EXPECT_EQ (array[i].filePath, walked[i].filePath) << c.what << " row " << i;
            EXPECT_EQ (array[i].fileName, walked[i].fileName) << c.what << " row " << i;
            EXPECT_EQ (compact[i].filePath, walked[i].filePath) << c.what << " row " << i;
        }
    }
}
