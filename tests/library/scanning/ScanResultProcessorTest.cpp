/*
 * Checks how scan results are merged into the library database: which columns a scan may write,
 * which belong to the user, and which rows may be removed. A test usually stores rows first,
 * passes process a list of infos for a folder, and then compares both the returned counts and the
 * rows themselves. The infos are either placeholders taken from a folder walk or made-up analysis
 * results whose values differ from the stored ones, so a read shows which side won. Later tests
 * cover removal of vanished files, the second pass over failed updates, and a whole cycle with the
 * real scanner on copied MIDI files.
 */
#include "library/scanning/FileScannerService.h"
#include "library/scanning/ScanResultProcessor.h"
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace
{
/** A row with analysis and every user field set, stamped with the file's time. */
int storeEditedRow (LibraryScanFixture& lib, const juce::File& file)
{
    // The user fields come from userRecord; the first test reads them back as rating 4, "my
    // notes", octave offset 2, play count 3 and genre Rock/manual. The analysis values set below
    // differ from those in analysed: "A minor" against "D major", 96 against 140.
    auto r = LibraryTest::userRecord (file.getFullPathName(), lib.folderId);
    r.key = "A minor";
    r.duration = 8.0;
    r.tempo = 96;
    r.instrumentsData = "Piano";
    r.fileSize = file.getSize();
    // This time decides how a later info for the path is seen: an info one minute later makes the
    // row modified. The time signature is left unset, which one test further down relies on.
    r.lastModified = file.getLastModificationTime().toMilliseconds();
    const int id = lib.database.addFile (r);
    // addFile keeps the date added of a stored path only; the first insert takes it as given
    EXPECT_GT (id, 0);
    return id;
}

// Stands in for a real analysis without opening the file: only the name and path are taken from
// it, so the file need not exist. The caller picks the time, and with it whether a stored row
// looks changed.
MidiFileInfo analysed (const juce::File& file, juce::int64 lastModified)
{
    MidiFileInfo info;
    info.fileName = file.getFileName();
    info.filePath = file.getFullPathName();
    info.key = "D major";
    info.duration = 2.0;
    info.tempo = 140;
    info.noteCount = 9;
    info.trackCount = 1;
    info.fileSize = 77;
    info.lastModified = lastModified;
    info.instruments = "Bass";
    info.timeSignature = "3/4";
    info.melodyIntervals = {2, 2, 1};
    info.rhythmOnsets = {0.0f, 0.5f};
    // what an analysis might carry for user fields must never reach the row
    info.rating = 1;
    // Rating 1 and this text differ both from the stored 4 and "my notes" and from the 0 and empty
    // text expected in a new row, so a leak shows in either case.
    info.description = "from the scan";
    return info;
}
} // namespace

TEST (ScanResultProcessor, PlaceholdersOfARescanNeverOverwriteStoredRows)
{
    LibraryScanFixture lib;
    const auto file = lib.addMidi ("Beat.mid");
    storeEditedRow (lib, file);
    lib.addMidi ("Sub/Fresh.MID");
    // a link back up the tree is walked once, not for ever
    ASSERT_EQ (symlink (lib.folder.getFullPathName().toRawUTF8(), (lib.folder.getFullPathName() + "/Sub/Loop").toRawUTF8()), 0);

    const auto walk = FolderWalk::findMidiFiles (lib.folder);
    // Beat.mid and Sub/Fresh.MID: the capital extension counts, and the link adds no second path
    // for either file.
    EXPECT_EQ (walk.midiFiles.size(), 2);
    // The last argument is the scan time. 5000 is just a recognisable number that must turn up
    // again in last_scan.
    const auto outcome = ScanResultProcessor::process (lib.database, lib.folder, ScanResultProcessor::placeholdersFor (walk), 5000);

    EXPECT_EQ (outcome.watchedFolderId, lib.folderId);
    EXPECT_EQ (outcome.unchangedCount, 1);
    EXPECT_EQ (outcome.modifiedCount, 0);
    EXPECT_EQ (outcome.newCount, 1);

    // Plain SQL on the library file checks the columns themselves, without leaning on the database
    // class that is also used to write them.
    LibraryTest::RawDb raw (lib.scratch / "library.db");
    const auto where = " FROM midi_files WHERE file_path = '" + file.getFullPathName() + "'";
    EXPECT_EQ (raw.text ("SELECT key" + where), "A minor");
    EXPECT_EQ (raw.number ("SELECT tempo" + where), 96);
    EXPECT_EQ (raw.text ("SELECT instruments_data" + where), "Piano");
    EXPECT_EQ (raw.number ("SELECT rating" + where), 4);
    EXPECT_EQ (raw.text ("SELECT description" + where), "my notes");
    EXPECT_EQ (raw.number ("SELECT octave_offset" + where), 2);
    EXPECT_EQ (raw.number ("SELECT play_count" + where), 3);
    EXPECT_EQ (raw.number ("SELECT last_played" + where), 123456);
    EXPECT_EQ (raw.text ("SELECT genre || '/' || genre_source" + where), "Rock/manual");
    // The new file lies in Sub, which is not watched itself, so its row belongs to the watched
    // folder above.
    EXPECT_EQ (raw.number ("SELECT watched_folder_id FROM midi_files WHERE file_name = 'Fresh.MID'"), lib.folderId);

    // the folder itself was scanned: its scan time and count follow
    EXPECT_EQ (raw.number ("SELECT last_scan FROM watched_folders WHERE id = " + juce::String (lib.folderId)), 5000);
    EXPECT_EQ (raw.number ("SELECT file_count FROM watched_folders WHERE id = " + juce::String (lib.folderId)), 2);
}

// Files the application wrote, or files analysed again, are no scan of their folder.
TEST (ScanResultProcessor, SomeFilesKeepTheFoldersScanTimeAndCountAndRegisterNoFolder)
{
    LibraryScanFixture lib;
    const auto time = lib.addMidi ("Kept.mid").getLastModificationTime().toMilliseconds();
    const juce::Array<MidiFileInfo> all{analysed (lib.folder.getChildFile ("Kept.mid"), time),
                                        analysed (lib.addMidi ("Other.mid"), time), analysed (lib.addMidi ("Third.mid"), time)};
    // With the default coverage this is a full scan of the folder. It sets the baseline that must
    // survive the rest of the test: scan time 5000 and file count 3.
    ASSERT_EQ (ScanResultProcessor::process (lib.database, lib.folder, all, 5000).newCount, 3);

    // One file saved into the folder, one into a subfolder of it.
    for (const auto* name : {"Saved.mid", "Sub/Part.mid"})
    {
        const auto file = lib.addMidi (name);
        // The parent directory is the watched folder itself for Saved.mid and an unwatched
        // subfolder for Sub/Part.mid. The first is the critical case, since a full scan of that
        // very folder would store 9000 as its scan time.
        const auto outcome = ScanResultProcessor::process (lib.database, file.getParentDirectory(), {analysed (file, time)}, 9000,
                                                           nullptr, ScanResultProcessor::Coverage::someFiles);
        EXPECT_EQ (outcome.watchedFolderId, lib.folderId) << name;
        EXPECT_EQ (outcome.newCount, 1) << name;
        ASSERT_NE (lib.database.getFileByPath (file.getFullPathName()), nullptr) << name;
    }

    const auto folder = lib.database.getWatchedFolderByPath (lib.folder.getFullPathName());
    ASSERT_NE (folder, nullptr);
    // Still 5000 and not 9000, and a count of 3 although five files of this folder have rows by
    // now.
    EXPECT_EQ (folder->lastScan, 5000);
    EXPECT_EQ (folder->fileCount, 3);
    EXPECT_EQ (lib.database.getAllWatchedFolders().size(), 1u);

    // Outside every watched folder nothing is stored and no folder registered.
    const auto outside = lib.scratch / "Elsewhere/loose.mid";
    outside.getParentDirectory().createDirectory();
    ScannerTestFiles::writeSimpleMidi (outside);
    // The coverage makes the difference here: a call with the default one registers a folder that
    // lies in no watched folder, as the subfolder test shows at its end.
    const auto loose = ScanResultProcessor::process (lib.database, outside.getParentDirectory(), {analysed (outside, time)}, 9000,
                                                     nullptr, ScanResultProcessor::Coverage::someFiles);
    EXPECT_EQ (loose.newCount, 0);
    EXPECT_EQ (lib.database.getFileByPath (outside.getFullPathName()), nullptr);
    EXPECT_EQ (lib.database.getAllWatchedFolders().size(), 1u);
}

TEST (ScanResultProcessor, VectorsTheAnalysisComputedAreStoredAndOnlyTheOthersGoToTheHook)
{
    LibraryScanFixture lib;
    const auto edited = lib.addMidi ("Edited.mid");
    const int editedId = storeEditedRow (lib, edited);
    const auto time = edited.getLastModificationTime().toMilliseconds();

    // A modified and a new file with their vectors, and a new one without.
    auto modifiedWith = analysed (edited, time + 60000);
    auto newWith = analysed (lib.addMidi ("with.mid"), time);
    modifiedWith.galaxyVector = {0.5f, 1.5f};
    newWith.galaxyVector = {0.25f, 2.0f};
    const juce::Array<MidiFileInfo> results{modifiedWith, newWith, analysed (lib.addMidi ("without.mid"), time)};

    juce::StringArray hooked;
    const auto outcome = ScanResultProcessor::process (lib.database, lib.folder, results, 5000,
                                                       [&] (int32_t, const MidiFileInfo& info, const LibraryFingerprint&) {
                                                           hooked.add (juce::File (info.filePath).getFileName());
                                                       });
    // Fingerprints are stored for all three files, whether or not a vector came along. Only the
    // hook is limited to the file without one.
    EXPECT_EQ (outcome.fingerprintsStored, 3);
    EXPECT_EQ (hooked, juce::StringArray ("without.mid"));

    std::map<int, std::vector<float>> vectors;
    for (auto& [id, values] : lib.database.getAllGalaxyVectors (0))
        vectors[id] = values;
    const auto newId = lib.database.getFileByPath (newWith.filePath)->id;
    // The size has to be read before the lookups below, because indexing a map with a missing id
    // would insert an empty entry and raise the count. The hook stores nothing here, so
    // without.mid has no vector and two remain.
    EXPECT_EQ (vectors.size(), 2u);
    EXPECT_EQ (vectors[editedId], (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ (vectors[newId], (std::vector<float>{0.25f, 2.0f}));
    for (const auto& info : results)
        EXPECT_NE (lib.database.getFingerprint (lib.database.getFileByPath (info.filePath)->id), nullptr) << info.filePath;
}

TEST (ScanResultProcessor, AModifiedFileBringsItsAnalysisAndKeepsEveryUserField)
{
    LibraryScanFixture lib;
    const auto file = lib.addMidi ("Chords.mid");
    const int id = storeEditedRow (lib, file);
    const auto time = file.getLastModificationTime().toMilliseconds();

    juce::Array<MidiFileInfo> results{analysed (file, time + 60000), analysed (lib.addMidi ("new.mid"), time)};
    int vectors = 0;
    const auto outcome = ScanResultProcessor::process (lib.database, lib.folder, results, 5000,
                                                       [&] (int32_t, const MidiFileInfo& info, const LibraryFingerprint& f) {
                                                           // analysed leaves the id unset, so process must have
                                                           // filled it in before the hook runs. For a new file
                                                           // that is possible only once its row has been
                                                           // inserted.
                                                           EXPECT_EQ (info.id, f.fileId);
                                                           ++vectors;
                                                       });
    EXPECT_EQ (outcome.modifiedCount, 1);
    EXPECT_EQ (outcome.newCount, 1);
    EXPECT_EQ (outcome.fingerprintsStored, 2);
    // Neither info carries a vector, so the hook is called for the modified file and for the new
    // one.
    EXPECT_EQ (vectors, 2);

    auto row = lib.database.getFileById (id);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->key, "D major");
    EXPECT_EQ (row->tempo, 140);
    EXPECT_EQ (row->instrumentsData, "Bass");
    // The row takes the time from the info, although the file on disk is still a minute older.
    // That is what lets the repeated call at the end find nothing changed.
    EXPECT_EQ (row->lastModified, time + 60000);
    LibraryTest::expectUserFieldsKept (*row);
    ASSERT_NE (lib.database.getFingerprint (id), nullptr);

    // a new file's row never takes user fields from the scan either
    auto fresh = lib.database.getFileByPath (lib.folder.getChildFile ("new.mid").getFullPathName());
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->rating, 0);
    EXPECT_EQ (fresh->description, "");

    // the same results once more: nothing has changed
    const auto again = ScanResultProcessor::process (lib.database, lib.folder, results, 6000);
    EXPECT_EQ (again.unchangedCount, 2);
    EXPECT_FALSE (again.anyChanged());
}

TEST (ScanResultProcessor, ARowStoredBeforeTheTimeSignatureGetsItFromTheNextScan)
{
    LibraryScanFixture lib;
    const auto file = lib.addMidi ("Waltz.mid");
    const int id = storeEditedRow (lib, file);
    const auto time = file.getLastModificationTime().toMilliseconds();
    // A precondition of the test: if the helper ever stored a signature, the scan below would have
    // nothing to fill in.
    ASSERT_EQ (lib.database.getFileById (id)->timeSignature, "");

    // The file itself is unchanged: same time as stored.
    const auto outcome = ScanResultProcessor::process (lib.database, lib.folder, {analysed (file, time)}, 5000);
    EXPECT_EQ (outcome.modifiedCount, 1);

    const auto row = lib.database.getFileById (id);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->timeSignature, "3/4");
    LibraryTest::expectUserFieldsKept (*row);

    // The filled row now counts as unchanged for the same info, so such a row is updated once and
    // not again with each scan.
    const auto again = ScanResultProcessor::process (lib.database, lib.folder, {analysed (file, time)}, 6000);
    EXPECT_EQ (again.unchangedCount, 1);
}

// A scan that read an unchanged file from before the content hash stores its hash, and
// only that: the row is not counted as modified and keeps its user fields.
TEST (ScanResultProcessor, AnUnchangedRowWithoutAHashLearnsItFromTheScan)
{
    LibraryScanFixture lib;
    const auto file = lib.addMidi ("Old.mid");
    const auto time = file.getLastModificationTime().toMilliseconds();
    auto info = analysed (file, time);
    auto r = LibraryTest::userRecord (file.getFullPathName(), lib.folderId);
    r.fileSize = info.fileSize;
    r.lastModified = time;
    // Not empty, so the rule of the test above does not apply, and different from the "3/4" in the
    // info. If the scan wrote more than the hash, the row would end up with "3/4".
    r.timeSignature = "4/4";
    const int id = lib.database.addFile (r);
    info.contentHash = 0x1234'5678;

    const auto outcome = ScanResultProcessor::process (lib.database, lib.folder, {info}, 5000);
    EXPECT_EQ (outcome.unchangedCount, 1);
    EXPECT_EQ (outcome.modifiedCount, 0);
    const auto row = lib.database.getFileById (id);
    EXPECT_EQ (row->contentHash, 0x1234'5678);
    EXPECT_EQ (row->timeSignature, "4/4");
    LibraryTest::expectUserFieldsKept (*row);
}

TEST (ScanResultProcessor, SubfoldersUseTheirWatchedFolderAndCaseMakesAnotherFile)
{
    LibraryScanFixture lib;
    const auto file = lib.addMidi ("Sub/Loop.mid");
    storeEditedRow (lib, file);
    // Only a path that differs in case from the stored one; no such file is created. It must count
    // as new, and the row of Loop.mid must keep its rating of 4.
    const juce::File upper (lib.folder.getFullPathName() + "/Sub/LOOP.mid");

    const auto outcome = ScanResultProcessor::process (
        lib.database, lib.folder.getChildFile ("Sub"), {analysed (upper, 1)}, 5000);
    EXPECT_EQ (outcome.watchedFolderId, lib.folderId);
    EXPECT_EQ (outcome.newCount, 1);

    LibraryTest::RawDb raw (lib.scratch / "library.db");
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 1);
    EXPECT_EQ (raw.number ("SELECT last_scan FROM watched_folders"), 0); // an ancestor keeps its scan time
    EXPECT_EQ (raw.number ("SELECT rating FROM midi_files WHERE file_name = 'Loop.mid'"), 4);

    // a file stored under a nested watched folder is no new file of the outer one
    WatchedFolder nested;
    nested.folderPath = lib.folder.getFullPathName() + "/Sub";
    const int nestedId = lib.database.addWatchedFolder (nested);
    // There is no WHERE clause, so the rows of Loop.mid and LOOP.mid both move to the nested
    // folder.
    ASSERT_TRUE (raw.exec ("UPDATE midi_files SET watched_folder_id = " + juce::String (nestedId)));
    juce::Array<MidiFileInfo> placeholders;
    placeholders.add (MidiFileInfo{});
    placeholders.getReference (0).filePath = file.getFullPathName();
    // The info holds nothing but a path. The outer scan must recognise it although the row belongs
    // to another watched folder; otherwise it would count as new, and the row could lose its owner
    // and its key.
    EXPECT_EQ (ScanResultProcessor::process (lib.database, lib.folder, placeholders, 6000).unchangedCount, 1);
    EXPECT_EQ (raw.number ("SELECT watched_folder_id FROM midi_files WHERE file_name = 'Loop.mid'"), nestedId);
    EXPECT_EQ (raw.text ("SELECT key FROM midi_files WHERE file_name = 'Loop.mid'"), "A minor");

    // a folder in no watched folder is registered
    TestHelpers::ScratchFolder elsewhere;
    // Even an empty result list registers the folder. That makes three: the library folder, the
    // nested one and this one.
    const auto other = ScanResultProcessor::process (lib.database, elsewhere.get(), {}, 7000);
    EXPECT_GT (other.watchedFolderId, nestedId);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 3);
}

TEST (ScanResultProcessor, FilesGoneFromAListedFolderGoButAnUnseenFolderLosesNothing)
{
    LibraryScanFixture lib;
    const auto kept = lib.addMidi ("Loops/a.mid");
    lib.addMidi ("Loops/other.mid"); // keeps the folder from looking like an empty mount point
    const auto gone = lib.folder.getFullPathName() + "/Loops/sub/b.mid";
    const auto sibling = lib.folder.getFullPathName() + "/LoopsOld/c.mid";
    const auto similar = lib.folder.getFullPathName() + "/Loops/a.midi";
    // Of these four only a.mid exists on disk. The sibling shares the start of its name with the
    // scanned folder but lies outside it, and a.midi begins like a.mid yet is another file.
    const juce::StringArray stored{kept.getFullPathName(), gone, sibling, similar};

    juce::Array<MidiFileInfo> list;
    for (auto& path : stored)
    {
        lib.storeRow (path);
        MidiFileInfo info;
        info.filePath = path;
        list.add (info);
    }

    const auto loops = lib.folder.getChildFile ("Loops");
    // Vanished files leave both the database and the list passed in; kept and sibling are the two
    // that stay in it.
    auto removed = ScanResultProcessor::removeVanishedFiles (&lib.database, loops, FolderWalk::findMidiFiles (loops), list);
    // Sorting makes the comparison independent of the order of removal: "/Loops/a.midi" comes
    // before "/Loops/sub/b.mid".
    removed.sort (false);
    EXPECT_EQ (removed, juce::StringArray (similar, gone));
    EXPECT_EQ (list.size(), 2);
    // Its file does not exist either, but a walk of Loops says nothing about LoopsOld. Comparing
    // bare path beginnings would have removed this row.
    EXPECT_NE (lib.database.getFileByPath (sibling), nullptr);
    EXPECT_NE (lib.database.getFileByPath (kept.getFullPathName()), nullptr);
    EXPECT_EQ (lib.database.getFileByPath (gone), nullptr);

    // another folder of its name put in its place after the walk (a remount, a rename):
    // not even the row of a file the walk did not find goes
    const auto unfound = lib.folder.getFullPathName() + "/Loops/unfound.mid";
    lib.storeRow (unfound);
    {
        MidiFileInfo info;
        info.filePath = unfound;
        list.add (info);
    }
    // The walk has to come before the move, so that its result describes the old folder while the
    // path already leads to the new one. Without the swap the row of unfound.mid would go, just as
    // the one of b.mid did.
    const auto walked = FolderWalk::findMidiFiles (loops);
    ASSERT_TRUE (loops.moveFileTo (lib.scratch / "LoopsAway"));
    lib.addMidi ("Loops/new.mid");
    EXPECT_TRUE (ScanResultProcessor::removeVanishedFiles (&lib.database, loops, walked, list).isEmpty());
    EXPECT_NE (lib.database.getFileByPath (unfound), nullptr);
    EXPECT_NE (lib.database.getFileByPath (kept.getFullPathName()), nullptr);

    // the folder vanished (a drive unplugged), or is an empty mount point: nothing goes
    auto before = list;
    loops.deleteRecursively();
    EXPECT_TRUE (ScanResultProcessor::removeVanishedFiles (&lib.database, loops, FolderWalk::findMidiFiles (loops), list).isEmpty());
    // The folder exists again but holds no files, which cannot be told from a drive that is not
    // mounted, so the rows are kept.
    loops.createDirectory();
    EXPECT_TRUE (ScanResultProcessor::removeVanishedFiles (&lib.database, loops, FolderWalk::findMidiFiles (loops), list).isEmpty());
    EXPECT_EQ (list.size(), before.size());
    EXPECT_NE (lib.database.getFileByPath (kept.getFullPathName()), nullptr);
}

TEST (ScanResultProcessor, SecondPassWritesAnalysisIntoTheStoredRow)
{
    LibraryScanFixture lib;
    const auto file = lib.addMidi ("x.mid");
    const int id = storeEditedRow (lib, file);

    int asked = 0;
    // Replaces the info as a whole, made-up rating and description included, so the check of the
    // user fields below also covers this path into the database. The counter shows how many files
    // were really analysed.
    const auto analyse = [&] (const juce::File& f, MidiFileInfo& info) {
        ++asked;
        info = analysed (f, 99);
        return true;
    };
    // The second path has neither a file nor a row: it must be passed over without asking for an
    // analysis and without adding to the result.
    const juce::StringArray paths{file.getFullPathName(), lib.folder.getFullPathName() + "/missing.mid"};
    EXPECT_EQ (ScanResultProcessor::retryFailedUpdates (lib.database, paths, analyse, nullptr), 1);
    EXPECT_EQ (asked, 1);
    auto row = lib.database.getFileById (id);
    EXPECT_EQ (row->key, "D major");
    LibraryTest::expectUserFieldsKept (*row);

    // The last argument lets the caller stop the pass. It answers true from the start, so no row
    // is updated; the nullptr above means no such check.
    EXPECT_EQ (ScanResultProcessor::retryFailedUpdates (lib.database, paths, analyse, [] { return true; }), 0);
}

TEST (ScanResultProcessor, RealTreeScannedEditedAndRescannedKeepsEveryEdit)
{
    LibraryScanFixture lib;
    // "Drums 2" begins with the name of its neighbour, so the rescan of Drums alone at the end
    // would expose a careless comparison of paths.
    const auto drums = lib.folder.getChildFile ("Drums"), drums2 = lib.folder.getChildFile ("Drums 2");
    drums.createDirectory();
    drums2.createDirectory();
    const juce::StringArray names{"001.mid", "002.mid", "003.mid", "006.mid"};
    TestHelpers::fixture ("pop909/" + names[0]).copyFileTo (drums.getChildFile ("One.MID"));
    TestHelpers::fixture ("pop909/" + names[1]).copyFileTo (drums.getChildFile ("Two.mid"));
    TestHelpers::fixture ("pop909/" + names[2]).copyFileTo (drums2.getChildFile ("Three.midi"));
    TestHelpers::fixture ("pop909/" + names[3]).copyFileTo (lib.folder.getChildFile ("Four.mid"));
    ASSERT_EQ (symlink (lib.folder.getFullPathName().toRawUTF8(), (drums.getFullPathName() + "/Back").toRawUTF8()), 0);

    FileScannerService scanner;
    scanner.setDatabase (&lib.database);
    // Keeps only the files the scanner could analyse, so a failed one would be missing from the
    // results and from the counts below.
    auto analyseAll = [&] (const FolderWalk::Result& walk) {
        juce::Array<MidiFileInfo> results;
        for (auto& file : walk.midiFiles)
        {
            MidiFileInfo info;
            if (scanner.analyzeFile (file, info))
                results.add (info);
        }
        return results;
    };

    // the first scan: placeholders at once, then the analysed files
    const auto walk = FolderWalk::findMidiFiles (lib.folder);
    ASSERT_EQ (walk.midiFiles.size(), 4);
    ScanResultProcessor::process (lib.database, lib.folder, ScanResultProcessor::placeholdersFor (walk), 1);
    ScanResultProcessor::process (lib.database, lib.folder, analyseAll (walk), 2);

    LibraryTest::RawDb raw (lib.scratch / "library.db");
    // The placeholders created the rows and the second call had to fill them. A row stuck as a
    // placeholder would lack its key or its time and bring the count below 4.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE key != '' AND last_modified > 0"), 4);

    // the user edits every file, then one file changes on disk
    ASSERT_TRUE (raw.exec ("UPDATE midi_files SET rating = 5, description = 'kept', octave_offset = -1, play_count = 9, "
                           "last_played = 42, genre = 'Mine', genre_source = 'manual'"));
    const auto two = drums.getChildFile ("Two.mid");
    TestHelpers::fixture ("pop909/017.mid").copyFileTo (two);
    // An hour ahead, so the time surely differs from the stored one, however quickly the copy
    // followed the first scan.
    two.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));

    // a rescan (placeholders, then analysis), and a rescan of Drums alone
    const auto again = FolderWalk::findMidiFiles (lib.folder);
    ScanResultProcessor::process (lib.database, lib.folder, ScanResultProcessor::placeholdersFor (again), 3);
    // Two.mid must still count as modified here. Had the placeholder pass before it already stored
    // the new time, this call would find the file unchanged and its new analysis would be lost.
    const auto outcome = ScanResultProcessor::process (lib.database, lib.folder, analyseAll (again), 4);
    EXPECT_EQ (outcome.modifiedCount, 1);
    juce::Array<MidiFileInfo> list;
    // Nothing has vanished from Drums, and the files elsewhere were not part of this walk, so all
    // four rows must remain.
    ScanResultProcessor::removeVanishedFiles (&lib.database, drums, FolderWalk::findMidiFiles (drums), list);

    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 4);
    // Two.mid is among the four: its analysis was replaced while its user fields stayed.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE rating = 5 AND description = 'kept' AND octave_offset = -1 "
                           "AND play_count = 9 AND last_played = 42 AND genre = 'Mine' AND genre_source = 'manual'"),
               4);
    EXPECT_EQ (raw.number ("SELECT last_modified FROM midi_files WHERE file_name = 'Two.mid'"),
               two.getLastModificationTime().toMilliseconds());
}
