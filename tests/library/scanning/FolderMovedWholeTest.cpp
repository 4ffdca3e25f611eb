#include "library/IdleRescanRun.h"
#include "library/LibraryTestSupport.h"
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

    Outcome scanOnce (ScanKind kind)
    {
        Outcome outcome;
        bool ended = false;
        MaintenanceCommands::Handlers handlers;
        handlers.onFinished = [&] (const Outcome& o) {
            outcome = o;
            ended = true;
        };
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
        EXPECT_TRUE (kind == ScanKind::quick ? commands->quickScan ({folder}, handlers)
                                             : commands->fullScan ({folder}, scratch / "reports", handlers));
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return ended; }, 60000));
        lastMessage = outcome.message;
        return outcome;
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
