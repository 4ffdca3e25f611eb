#include "library/IdleRescanRun.h"
#include "library/LibraryTestSupport.h"
#include "library/ScannerTestFiles.h"
#include "library/ScratchVolume.h"
#include "TestHelpers.h"
#include "library/scanning/FileScannerService.h"
#include "library/lists/GlobalFileList.h"
#include "library/maintenance/MaintenanceCommands.h"
#include "library/scanning/ScanResultProcessor.h"
#include "library/store/SqliteDatabase.h"
#include "library/drives/VanishedFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

// Every file of a folder moved to another folder of the same watched folder: each scan
// takes them for moves, one row a file with its own edits, unless the folder is empty
// because its drive is away.
namespace
{
using Outcome = MaintenanceCommands::Outcome;
using Moves = std::vector<std::pair<juce::String, juce::String>>;

enum class ScanKind
{
    quick,
    full,
    idle,
    folder // Scan This Folder
};

enum class Move
{
    allFiles,
    allButOne,
    intoNewSubfolder,
    byteTwins,
    driveAway
};

struct Case
{
    const char* name;
    Move move;
    ScanKind scan;
};

const char* const corpus[] = {"001.mid", "002.mid", "003.mid", "006.mid"};

/** A scratch library watching "Music", a scanner and the maintenance commands. */
struct ScanFixture
{
    ScanFixture()
    {
        folder.createDirectory();
        EXPECT_TRUE (database.openDatabase (dbFile));
        scanner.setDatabase (&database);
        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        watched.displayName = "Music";
        folderId = database.addWatchedFolder (watched);
        EXPECT_GT (folderId, 0);

        MaintenanceCommands::Services services;
        services.database = &database;
        services.scanner = &scanner;
        services.idleUpdatesPaused = &idlePaused;
        commands = std::make_unique<MaintenanceCommands> (services);
    }

    ~ScanFixture()
    {
        commands.reset();
        scanner.cancelScan();
        database.closeDatabase();
    }

    juce::File at (const juce::String& relative) const { return juce::File (folder.getFullPathName() + "/" + relative); }

    /** The files of the folder "lat/d0", their names; twins hold the same bytes as the first. */
    juce::StringArray writeFiles (bool twins)
    {
        juce::StringArray names;
        for (int i = 0; i < 4; ++i)
        {
            const auto name = "song" + juce::String (i) + ".mid";
            const auto target = at ("lat/d0/" + name);
            target.getParentDirectory().createDirectory();
            EXPECT_TRUE (TestHelpers::fixture (juce::String ("pop909/") + corpus[twins && i < 2 ? 0 : i]).copyFileTo (target));
            names.add (name);
        }
        return names;
    }

    /** The Quick or the Full Scan of the folders, as the window runs it. */
    Outcome runCommand (ScanKind kind, const juce::Array<juce::File>& folders)
    {
        Outcome outcome;
        bool ended = false;
        MaintenanceCommands::Handlers handlers;
        handlers.onFinished = [&] (const Outcome& o) {
            outcome = o;
            ended = true;
        };
        EXPECT_TRUE (kind == ScanKind::quick ? commands->quickScan (folders, handlers)
                                             : commands->fullScan (folders, scratch / "reports", handlers));
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ended; }, 60000));
        lastMessage = outcome.message;
        return outcome;
    }

    Outcome scanOnce (ScanKind kind)
    {
        Outcome outcome;
        if (kind == ScanKind::idle)
        {
            LibraryTest::runIdleRescan (scanner, database, folder);
            return outcome;
        }
        if (kind == ScanKind::folder)
        {
            // As the window's scan of a folder: the walk, then its files stored unread.
            auto walk = FolderWalk::findMidiFiles (folder);
            VanishedFiles (&database).setAsideOfflineFolders (walk);
            juce::Array<MidiFileInfo> listed;
            if (const auto rows = database.readAllFiles())
                for (const auto& row : *rows)
                    listed.add (GlobalFileList::entryFromRecord (row));
            ScanResultProcessor::storeFolderScan (database, folder, walk, ScanResultProcessor::placeholdersFor (walk), listed,
                                                  juce::Time::currentTimeMillis());
            return outcome;
        }
        return runCommand (kind, {folder});
    }

    /** Gives the row of each file but the first edits of its own: rating, notes,
        octave, plays, a manual genre, a collection. The first has only a loop region,
        which is kept by path beside the library. */
    void edit (const juce::StringArray& names)
    {
        LibraryTest::RawDb raw (dbFile);
        for (int i = 1; i < names.size(); ++i)
        {
            const auto path = at ("lat/d0/" + names[i]).getFullPathName();
            ASSERT_TRUE (raw.exec ("UPDATE midi_files SET rating = " + juce::String (i + 1) + ", description = 'notes " + names[i] +
                                   "', octave_offset = " + juce::String (i - 1) + ", play_count = " + juce::String (10 + i) +
                                   ", genre = 'Genre " + names[i] + "', genre_source = 'manual' WHERE file_path = '" + path + "'"));
            ASSERT_TRUE (raw.exec ("INSERT INTO collection_membership (file_id, collection_id) SELECT id, 'c" + juce::String (i) +
                                   "' FROM midi_files WHERE file_path = '" + path + "'"));
        }
    }

    void expectEdits (const juce::String& path, int i, const juce::String& name)
    {
        const auto row = database.getFileByPath (path);
        ASSERT_NE (row, nullptr) << path << "\n"
                                 << lastMessage;
        if (i == 0)
        {
            EXPECT_EQ (row->rating, 0) << path;
            return;
        }
        EXPECT_EQ (row->rating, i + 1) << path;
        EXPECT_EQ (row->description, "notes " + name) << path;
        EXPECT_EQ (row->octaveOffset, i - 1) << path;
        EXPECT_EQ (row->playCount, 10 + i) << path;
        EXPECT_EQ (row->genre, "Genre " + name) << path;
        EXPECT_EQ (row->genreSource, "manual") << path;
        LibraryTest::RawDb raw (dbFile);
        EXPECT_EQ (raw.text ("SELECT group_concat(m.collection_id) FROM collection_membership m JOIN midi_files f ON f.id = m.file_id WHERE f.file_path = '" + path + "'"),
                   "c" + juce::String (i))
            << path;
    }

    int rowsUnder (const juce::String& relative)
    {
        LibraryTest::RawDb raw (dbFile);
        return (int) raw.number ("SELECT COUNT(*) FROM midi_files WHERE file_path LIKE '" + at (relative).getFullPathName() + "/%'");
    }

    TestHelpers::ScratchFolder scratch;
    juce::File folder = scratch / "Music";
    juce::File dbFile = scratch / "library.db";
    SqliteDatabase database;
    FileScannerService scanner;
    std::atomic<bool> idlePaused{false};
    int folderId = -1;
    std::unique_ptr<MaintenanceCommands> commands;
    juce::String lastMessage;
};

class FolderMovedWholeTest : public ::testing::TestWithParam<Case>, protected ScanFixture
{
};

TEST_P (FolderMovedWholeTest, EachFileKeepsOneRowWithItsOwnEdits)
{
    const auto& c = GetParam();
    std::unique_ptr<ScratchVolume> drive;
    if (c.move == Move::driveAway)
    {
        if (const auto why = ScratchVolume::whyNotAvailable (scratch.get()); why.isNotEmpty())
            GTEST_SKIP() << why;
        drive = std::make_unique<ScratchVolume> (at ("lat/d0"));
        ASSERT_TRUE (drive->mount());
    }

    const auto names = writeFiles (c.move == Move::byteTwins);
    scanOnce (ScanKind::quick);
    ASSERT_EQ (database.getTotalFileCount(), names.size()) << lastMessage;
    edit (names);
    database.takeUserFieldMoves();
    database.takeUserFieldCopies();

    // Where each file goes; a file that stays has no entry.
    std::map<juce::String, juce::String> to;
    for (int i = 0; i < names.size(); ++i)
    {
        if (c.move == Move::allButOne && i == names.size() - 1)
            continue;
        to[names[i]] = c.move == Move::intoNewSubfolder ? "lat/d0/sub/" + names[i] : "lat/d1/" + names[i];
    }
    for (const auto& [name, target] : to)
    {
        at (target).getParentDirectory().createDirectory();
        // The drive's files are copied off before it goes: copies, not moves.
        ASSERT_TRUE (c.move == Move::driveAway ? at ("lat/d0/" + name).copyFileTo (at (target)) : at ("lat/d0/" + name).moveFileTo (at (target)));
    }
    if (drive != nullptr)
    {
        ASSERT_TRUE (drive->unmount());
    }
    ASSERT_TRUE (FolderWalk::isEmptyFolder (at ("lat/d0")) || c.move != Move::allFiles);

    scanOnce (c.scan);

    if (c.move == Move::driveAway)
    {
        // The away drive's rows stay with their edits; the copies are files of their own.
        for (int i = 0; i < names.size(); ++i)
            expectEdits (at ("lat/d0/" + names[i]).getFullPathName(), i, names[i]);
        EXPECT_EQ (rowsUnder ("lat/d1"), names.size()) << lastMessage;
        EXPECT_TRUE (database.takeUserFieldMoves().empty());
        return;
    }

    EXPECT_EQ (database.getTotalFileCount(), names.size()) << "one row a file\n"
                                                           << lastMessage;
    Moves expected;
    for (int i = 0; i < names.size(); ++i)
    {
        const auto old = at ("lat/d0/" + names[i]).getFullPathName();
        const auto it = to.find (names[i]);
        const auto now = it == to.end() ? old : at (it->second).getFullPathName();
        expectEdits (now, i, names[i]);
        if (it != to.end())
            expected.emplace_back (old, now);
    }
    // The loop regions, kept by path, follow these: each file's to its own new path.
    auto moves = database.takeUserFieldMoves();
    std::sort (moves.begin(), moves.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (moves, expected);
    EXPECT_TRUE (database.takeUserFieldCopies().empty()) << "no copy onto a byte twin";
    if (c.scan == ScanKind::quick)
    {
        EXPECT_FALSE (lastMessage.contains ("Offline")) << lastMessage;
    }
}

const Case cases[] = {
    {"AllFilesQuick", Move::allFiles, ScanKind::quick},
    {"AllFilesFull", Move::allFiles, ScanKind::full},
    {"AllFilesIdle", Move::allFiles, ScanKind::idle},
    {"AllFilesFolder", Move::allFiles, ScanKind::folder},
    {"AllButOneQuick", Move::allButOne, ScanKind::quick},
    {"AllButOneFull", Move::allButOne, ScanKind::full},
    {"AllButOneIdle", Move::allButOne, ScanKind::idle},
    {"AllButOneFolder", Move::allButOne, ScanKind::folder},
    {"IntoNewSubfolderQuick", Move::intoNewSubfolder, ScanKind::quick},
    {"IntoNewSubfolderFull", Move::intoNewSubfolder, ScanKind::full},
    {"IntoNewSubfolderFolder", Move::intoNewSubfolder, ScanKind::folder},
    {"ByteTwinsQuick", Move::byteTwins, ScanKind::quick},
    {"ByteTwinsFull", Move::byteTwins, ScanKind::full},
    {"ByteTwinsIdle", Move::byteTwins, ScanKind::idle},
    {"ByteTwinsFolder", Move::byteTwins, ScanKind::folder},
    {"DriveAwayQuick", Move::driveAway, ScanKind::quick},
    {"DriveAwayFull", Move::driveAway, ScanKind::full},
    {"DriveAwayIdle", Move::driveAway, ScanKind::idle},
    {"DriveAwayFolder", Move::driveAway, ScanKind::folder},
};

INSTANTIATE_TEST_SUITE_P (Moves, FolderMovedWholeTest, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& info) { return std::string (info.param.name); });

std::string scanName (const ::testing::TestParamInfo<ScanKind>& info)
{
    const char* names[] = {"QuickScan", "FullScan", "IdleRescan", "ScanThisFolder"};
    return names[(int) info.param];
}

class FolderMovedWithTwinsTest : public ::testing::TestWithParam<ScanKind>, protected ScanFixture
{
};

// Byte twins of one name in two subfolders ("big/d00/tw_0.mid", "big/d05/tw_0.mid"),
// their folder moved whole: each twin's row follows its own file, by its place in the
// folder, with its own notes and its own loop region (kept by path, following the moves),
// and a twin of another name that stays ("stay/s0.mid") takes nothing of them.
TEST_P (FolderMovedWithTwinsTest, EachTwinKeepsItsOwnEdits)
{
    juce::StringArray files;
    for (int d = 0; d < 10; ++d)
    {
        files.add ("big/d0" + juce::String (d) + "/tw_" + juce::String (d % 5) + ".mid");
        ASSERT_TRUE (at (files[d]).getParentDirectory().createDirectory());
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (at (files[d]), 4 + d % 5));
    }
    ASSERT_TRUE (at (files[0]).hasIdenticalContentTo (at (files[5])));
    const auto staying = at ("stay/s0.mid");
    ASSERT_TRUE (staying.getParentDirectory().createDirectory());
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (staying, 4));
    scanOnce (ScanKind::quick);
    ASSERT_EQ (database.getTotalFileCount(), files.size() + 1) << lastMessage;
    for (const auto& file : files)
        ASSERT_TRUE (database.updateDescriptionByPath (at (file).getFullPathName(), "notes of " + file));
    database.takeUserFieldMoves();

    // Into a new folder, then back out of it, which is left empty: no drive's place.
    ASSERT_TRUE (at ("moved").createDirectory());
    for (const auto& [from, to] : {std::pair<juce::String, juce::String> ("", "moved/"), std::pair<juce::String, juce::String> ("moved/", "")})
    {
        SCOPED_TRACE ("to " + to + "big");
        ASSERT_TRUE (at (from + "big").moveFileTo (at (to + "big")));
        scanOnce (GetParam());

        EXPECT_EQ (database.getTotalFileCount(), files.size() + 1) << lastMessage;
        const auto stayed = database.getFileByPath (staying.getFullPathName());
        ASSERT_NE (stayed, nullptr);
        EXPECT_EQ (stayed->description, juce::String());
        Moves expected;
        for (const auto& file : files)
        {
            const auto now = at (to + file).getFullPathName();
            const auto row = database.getFileByPath (now);
            ASSERT_NE (row, nullptr) << now << "\n"
                                     << lastMessage;
            EXPECT_EQ (row->description, "notes of " + file) << now;
            expected.emplace_back (at (from + file).getFullPathName(), now);
        }
        auto moves = database.takeUserFieldMoves();
        std::sort (moves.begin(), moves.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (moves, expected);
        EXPECT_TRUE (database.takeUserFieldCopies().empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Scans, FolderMovedWithTwinsTest, ::testing::Values (ScanKind::quick, ScanKind::full, ScanKind::idle, ScanKind::folder), scanName);

class FolderMovedInStepsTest : public ::testing::TestWithParam<ScanKind>, protected ScanFixture
{
};

// A folder of more files than one store step moved whole: at every row the scan writes
// or removes, each file has its row, old or new, and its rating goes with it, to no byte
// twin of another name ("f40.mid" holds the bytes of "f0.mid"), not even one in a folder
// that stays ("stay/s0.mid"), whose row a scan refreshes while the moved rows leave.
// Of 1100, the first 40 hold 40 contents and are rated.
TEST_P (FolderMovedInStepsTest, EveryFileKeepsARowAtEveryStep)
{
    const int moving = 1100, staying = 600, count = moving + staying;
    ASSERT_TRUE (at ("old").createDirectory() && at ("stay").createDirectory());
    for (int i = 0; i < moving; ++i)
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (at ("old/f" + juce::String (i) + ".mid"), 4 + i % 40));
    for (int i = 0; i < staying; ++i)
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (at ("stay/s" + juce::String (i) + ".mid"), i < 40 ? 4 + i : 50 + i % 30));
    scanOnce (ScanKind::quick);
    ASSERT_EQ (database.getTotalFileCount(), count) << lastMessage;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE (LibraryTest::RawDb (dbFile).exec ("UPDATE midi_files SET rating = 4 WHERE file_name = 'f" + juce::String (i) + ".mid'"));

    ASSERT_TRUE (at ("old").moveFileTo (at ("new")));
    {
        LibraryTest::RowCountSamples samples (dbFile);
        const auto outcome = scanOnce (GetParam());
        EXPECT_GT (samples.taken(), moving);
        EXPECT_EQ (samples.fewest(), count);
        // The summary names each file with its own new path.
        for (const auto& move : outcome.movedFiles)
            EXPECT_EQ (move.upToFirstOccurrenceOf (" -> ", false, false).fromFirstOccurrenceOf ("Music/old/", false, false), move.fromFirstOccurrenceOf ("Music/new/", false, false)) << move;
    }

    EXPECT_EQ (database.getTotalFileCount(), count) << lastMessage;
    EXPECT_EQ (rowsUnder ("old"), 0);
    EXPECT_TRUE (database.takeUserFieldCopies().empty());
    LibraryTest::RawDb raw (dbFile);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE rating = 4"), 40);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE rating = 4 AND file_path LIKE '%/new/f%'"), 40);
}

INSTANTIATE_TEST_SUITE_P (Scans, FolderMovedInStepsTest, ::testing::Values (ScanKind::quick, ScanKind::full, ScanKind::idle, ScanKind::folder), scanName);

class FilesMovedBetweenWatchedFoldersTest : public ::testing::TestWithParam<ScanKind>, protected ScanFixture
{
protected:
    Outcome scanBoth (const juce::File& other) { return runCommand (GetParam(), {folder, other}); }
};

// Files moved from one watched folder into another, the folder scanned first losing them
// or gaining them: at every row written or removed each file has its row, the scan tells
// them moved, not added and removed, and each keeps its own rating.
TEST_P (FilesMovedBetweenWatchedFoldersTest, AreMovedAndNeverMissing)
{
    const auto other = scratch / "Other";
    ASSERT_TRUE (other.createDirectory());
    WatchedFolder watched;
    watched.folderPath = other.getFullPathName();
    watched.displayName = "Other";
    ASSERT_GT (database.addWatchedFolder (watched), 0);

    // Each folder keeps files of its own: an emptied watched folder is a drive's place left empty.
    const int moving = 200, staying = 20;
    ASSERT_TRUE (folder.getChildFile ("moving").createDirectory());
    for (const auto& watchedFolder : {folder, other})
    {
        ASSERT_TRUE (watchedFolder.getChildFile ("stay").createDirectory());
        for (int i = 0; i < staying / 2; ++i)
            ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (watchedFolder.getChildFile ("stay/" + watchedFolder.getFileName() + juce::String (i) + ".mid"), 60 + i));
    }
    for (int i = 0; i < moving; ++i)
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (folder.getChildFile ("moving/f" + juce::String (i) + ".mid"), 4 + i % 50));
    scanBoth (other);
    ASSERT_EQ (database.getTotalFileCount(), moving + staying);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (LibraryTest::RawDb (dbFile).exec ("UPDATE midi_files SET rating = " + juce::String (i + 1) + " WHERE file_name = 'f" + juce::String (i) + ".mid'"));

    for (const auto& [from, to] : {std::pair (folder, other), std::pair (other, folder)})
    {
        SCOPED_TRACE ("from " + from.getFileName());
        ASSERT_TRUE (from.getChildFile ("moving").moveFileTo (to.getChildFile ("moving")));
        Outcome outcome;
        {
            LibraryTest::RowCountSamples samples (dbFile);
            outcome = scanBoth (other);
            EXPECT_GT (samples.taken(), moving);
            EXPECT_EQ (samples.fewest(), moving + staying);
        }
        if (GetParam() == ScanKind::quick)
        {
            EXPECT_EQ (outcome.movedFiles.size(), moving) << outcome.message;
            EXPECT_EQ (outcome.newFiles, 0) << outcome.message;
            EXPECT_EQ (outcome.deletedFiles, 0) << outcome.message;
        }
        else
        {
            EXPECT_TRUE (outcome.message.contains ("\nMoved or renamed files: " + juce::String (moving) + "\n")) << outcome.message;
            EXPECT_EQ (outcome.added, 0) << outcome.message;
            EXPECT_EQ (outcome.removed, 0) << outcome.message;
        }
        EXPECT_EQ (database.getTotalFileCount(), moving + staying);
        EXPECT_EQ (LibraryTest::RawDb (dbFile).number ("SELECT COUNT(*) FROM midi_files WHERE rating > 0"), 3);
        for (int i = 0; i < 3; ++i)
        {
            const auto row = database.getFileByPath (to.getChildFile ("moving/f" + juce::String (i) + ".mid").getFullPathName());
            ASSERT_NE (row, nullptr);
            EXPECT_EQ (row->rating, i + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Scans, FilesMovedBetweenWatchedFoldersTest, ::testing::Values (ScanKind::quick, ScanKind::full), scanName);

class OfflineFolderListTest : public ::testing::Test, protected ScanFixture
{
};

// A folder emptied by deleting its files, found nowhere else, keeps its rows: the full
// scan names it offline as the quick scan before it did.
TEST_F (OfflineFolderListTest, FullScanNamesTheFoldersTheQuickScanNamed)
{
    const auto names = writeFiles (false);
    scanOnce (ScanKind::quick);
    for (const auto& name : names)
        ASSERT_TRUE (at ("lat/d0/" + name).deleteFile());

    const auto quick = scanOnce (ScanKind::quick);
    EXPECT_EQ (quick.offline, juce::StringArray ({"Music/lat/d0"})) << quick.message;
    const auto full = scanOnce (ScanKind::full);
    EXPECT_EQ (full.offline, quick.offline) << full.message;
    EXPECT_EQ (database.getTotalFileCount(), names.size());
}
} // namespace
