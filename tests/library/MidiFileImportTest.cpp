/*
 * Runs MidiFileImport::importFiles on real files in scratch folders and compares its outcome with
 * what is then on disk and in the database. The fixture gives a watched folder with a Drums
 * subfolder, plus a separate desktop folder for sources outside the library. Whether a drop is
 * moved or copied depends on both the move flag and where the sources lie, and a target is judged
 * by where it really leads. The last test runs the import in a bounded child, because a wrong read
 * there could hang or fill memory.
 */
#include "library/MidiFileImport.h"
#include "LibraryScanFixture.h"
#include "LibraryTestSupport.h"
#include "BoundedChild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Opens nothing: it asks only for size, path and time, and the musical values are fixed. An empty
// file is turned down, any other size is accepted.
bool fakeAnalyse (const juce::File& file, MidiFileInfo& info)
{
    if (file.getSize() == 0)
        return false;
    info.filePath = file.getFullPathName();
    info.key = "G major";
    info.duration = 2;
    info.fileSize = file.getSize();
    info.lastModified = file.getLastModificationTime().toMilliseconds();
    info.melodyIntervals = {1, 2};
    return true;
}

// The base constructor has already made and registered the watched folder when drums is
// initialised from it, so Drums lies inside the library while desktop is a scratch folder of its
// own.
struct ImportFixture : LibraryScanFixture
{
    TestHelpers::ScratchFolder desktop;
    juce::File drums = folder.getChildFile ("Drums");

    ImportFixture() { drums.createDirectory(); }

    juce::File outside (const juce::String& name)
    {
        const auto f = desktop / name;
        ScannerTestFiles::writeSimpleMidi (f);
        return f;
    }

    MidiFileImport::Outcome run (const juce::StringArray& paths, bool move, const juce::File& target)
    {
        return MidiFileImport::importFiles (database, paths, target, move, fakeAnalyse, 777);
    }
};
} // namespace

TEST (MidiFileImport, CopiesNeverReplaceAFileAndGetRowsOfTheWatchedFolder)
{
    ImportFixture lib;
    // With a.mid and a_1.mid both taken, the incoming a.mid has to go on to a_2.mid. A.MIDI has
    // just its own name taken, so the incoming one becomes A_1.MIDI and keeps its extension as
    // written.
    lib.addMidi ("Drums/a.mid");
    lib.addMidi ("Drums/a_1.mid");
    lib.addMidi ("Drums/A.MIDI");
    const auto already = lib.addMidi ("Drums/here.mid");
    const auto before = lib.drums.getChildFile ("a.mid").loadFileAsString();

    const auto smf = lib.desktop / "song.smf";
    // create() leaves the file empty, so fakeAnalyse would refuse it too if it were asked.
    smf.create();
    const auto outcome = lib.run ({lib.outside ("a.mid").getFullPathName(), lib.outside ("A.MIDI").getFullPathName(),
                                   lib.outside ("Upper.MID").getFullPathName(), smf.getFullPathName(),
                                   already.getFullPathName()},
                                  true /* shift held, but from outside the library */, lib.drums);

    EXPECT_FALSE (outcome.moved);
    EXPECT_EQ (outcome.imported, 3);
    // Three imported and one skipped make four of the five paths: one of song.smf and here.mid is
    // in neither count.
    EXPECT_EQ (outcome.skipped, 1);
    EXPECT_EQ (MidiFileImport::summary (outcome, lib.drums), "Import: Copied 3 files to Drums (1 skipped)");
    EXPECT_TRUE (lib.drums.getChildFile ("a_2.mid").existsAsFile());
    EXPECT_TRUE (lib.drums.getChildFile ("A_1.MIDI").existsAsFile());
    EXPECT_TRUE (lib.drums.getChildFile ("Upper.MID").existsAsFile());
    EXPECT_FALSE (lib.drums.getChildFile ("song.smf").exists());
    EXPECT_EQ (lib.drums.getChildFile ("a.mid").loadFileAsString(), before);
    EXPECT_TRUE ((lib.desktop / "a.mid").existsAsFile()); // a copy leaves the source

    LibraryTest::RawDb raw (lib.scratch / "library.db");
    // addMidi writes files without storing rows, so the four files already in Drums add nothing
    // here and the count is the three copies alone.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE watched_folder_id = " + juce::String (lib.folderId)), 3);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 3);
    for (auto& entry : outcome.newEntries)
        EXPECT_GT (entry.id, 0);
}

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
    // Looked up by the id from before the move: a row removed and added again under a new id would
    // not be found, and its rating and notes could be lost with it.
    auto row = lib.database.getFileById (id);
    EXPECT_EQ (row->filePath, moved.getFullPathName());
    LibraryTest::expectUserFieldsKept (*row);

    // A list already in memory still names the old path; applyMoves rewrites it from the outcome,
    // so this must come before outcome is assigned again below.
    juce::Array<MidiFileInfo> list;
    MidiFileInfo entry;
    entry.filePath = loop.getFullPathName();
    list.add (entry);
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

TEST (MidiFileImport, AFolderThatIsALinkToElsewhereTakesNothing)
{
    ImportFixture lib;
    TestHelpers::ScratchFolder elsewhere;
    const auto away = elsewhere / "Away";
    ASSERT_TRUE (away.createDirectory());
    const auto inside = lib.folder.getChildFile ("Inside");
    ASSERT_TRUE (inside.createDirectory());

    // One link to try as a drop target, with the real folder behind it and whether that folder
    // belongs to the library.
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
        // For Outer the target is Outer/Away, a real folder whose parent is the link. A check of
        // the last path component alone would let it through.
        const auto target = c.link.getFileName() == "Outer" ? c.link.getChildFile ("Away") : c.link;
        const auto landing = c.leadsTo.getChildFile (c.link.getFileName() == "Outer" ? "Away/song.mid" : "song.mid");

        for (const bool move : {false, true})
        {
            SCOPED_TRACE (move ? "move" : "copy");
            // A move needs a source inside the library, since one from outside would be copied
            // whatever the flag says.
            const auto source = move ? lib.addMidi ("Loops/song.mid") : lib.outside ("song.mid");
            const auto outcome = lib.run ({source.getFullPathName()}, move, target);
            EXPECT_EQ (outcome.targetOutsideLibrary, ! c.insideLibrary);
            EXPECT_EQ (landing.existsAsFile(), c.insideLibrary);
            // The source disappears in one combination only, a move into a folder of the library;
            // a refused move must leave it where it was.
            EXPECT_EQ (source.existsAsFile(), ! (move && c.insideLibrary));
            // Frees the name for the next pass. Otherwise the copy left in Inside would make
            // landing exist before the move, and the moved file would have to take another name.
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
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would not return.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = lib.desktop / "huge.mid";
    ScannerTestFiles::writeSimpleMidi (huge);
    // Extends the small MIDI file to 1 GiB while keeping its first bytes, so its beginning looks
    // like any other MIDI file.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) 1 << 30), 0);

    for (const auto& source : {pipe, huge})
    {
        SCOPED_TRACE (source.getFileName().toStdString());
        const auto outcome = BoundedChild::run ([&] {
            const auto imported = lib.run ({source.getFullPathName()}, false, lib.drums);
            return juce::String (imported.imported) + " imported";
        },
                                                (rlim_t) 1 << 30, 20);
        ASSERT_TRUE (outcome.finished) << outcome.ending;
        // fakeAnalyse would accept the huge file, as its size is not zero, so that refusal has to
        // come from importFiles itself.
        EXPECT_EQ (outcome.text, "0 imported");
        // Reading the huge file whole would take about 1024 MB, far over this bound.
        EXPECT_LT (outcome.peakGrowthMb, 64.0);
        EXPECT_FALSE (lib.drums.getChildFile (source.getFileName()).exists());
    }
}
