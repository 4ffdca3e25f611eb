#include "platform/AppPaths.h"
#include "ui/DisplayGuard.h"
#include "TestHelpers.h"
#include "ui/RepaintRecorder.h"
#include "ui/AppLookAndFeel.h"
#include "app/ComponentIntegrator.h"
#include "app/ConfigSaveTimer.h"
#include "app/ScanProgressDialog.h"
#include "config/ConfigurationManager.h"
#include "app/LibraryDrag.h"
#include "library/drives/AwayPlaces.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/scanning/FileScannerService.h"
#include "library/lists/GlobalFileList.h"
#include "library/scanning/LibraryFileOperations.h"
#include "library/journal/UserFieldJournal.h"
#include "library/report/LibraryReport.h"
#include "library/LibraryTestSupport.h"
#include "library/store/SqliteConnectionPool.h"
#include "library/store/SqliteDatabase.h"
#include "library/folders/WatchedFolderStore.h"
#include "library/ScannerTestFiles.h"
#include "library/ScratchVolume.h"
#include "midi/MidiTestFiles.h"
#include "panels/CenterPanel.h"
#include "panels/FolderTreeComponent.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "pianoroll/PianoRollLoader.h"
#include "playback/PlaybackEngine.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"
#include "ui/TessaroMessageDialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
/** The real panels, a scratch library and the integrator between them, over corpus
    files copied into a scratch folder tree. */
class ComponentIntegratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = scratch / "Library";
        copyCorpus ("001.mid", root.getChildFile ("Drums/kick.mid"));
        copyCorpus ("002.mid", root.getChildFile ("Drums/SNARE.MID"));
        copyCorpus ("003.mid", root.getChildFile ("Drums 2/hat.mid"));
        copyCorpus ("006.mid", root.getChildFile ("Keys/ballad.midi"));
        copyCorpus ("017.mid", root.getChildFile ("top.mid"));

        LibraryFileLife::of (db);
        ASSERT_TRUE (db.openDatabase (scratch.get().getChildFile ("db/Tessaro_Library.db")));
        left.database = &db;
        left.setupComponents();
        left.setSize (250, 500);
        center.setResultsTable (&table, &view);
        center.setSize (900, 600);

        integrator = std::make_unique<ComponentIntegrator> (&left, &center, &right, &config, &db);
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        integrator.reset();
        center.setResultsTable (nullptr, nullptr);
        TestHelpers::pumpUntil ([] { return false; }, 50);
        // The settings file lives in the run's home: a last folder saved here must not
        // change what the next test opens.
        ConfigurationManager::getConfigurationFile().deleteFile();
        ConfigurationManager::getBackupConfigurationFile().deleteFile();
    }

    static void copyCorpus (const juce::String& name, const juce::File& target)
    {
        target.getParentDirectory().createDirectory();
        ASSERT_TRUE (TestHelpers::fixture ("pop909/" + name).copyFileTo (target));
    }

    int watchRoot()
    {
        int id = -1;
        EXPECT_EQ (WatchedFolderStore (&db).add (root, &id), WatchedFolderStore::AddResult::added);
        return id;
    }

    /** Wires the integrator; a never-scanned first folder is scanned at once. */
    void setUp()
    {
        integrator->setupIntegration();
        settle();
    }

    /** Runs the foreground scan of the root to its end, metadata extraction included. */
    void scanRoot()
    {
        integrator->performSynchronousScan (root);
        settle();
    }

    void settle()
    {
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }, 20000));
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->manualScanActive.load(); }, 20000));
        ASSERT_TRUE (TestHelpers::pumpUntil (
            [this] {
                return ! integrator->metadataExtractionRunning && integrator->pendingMetadataFolders.isEmpty();
            },
            30000));
        TestHelpers::pumpUntil ([] { return false; }, 50);
    }

    juce::StringArray shownNames() const
    {
        juce::StringArray names;
        for (const auto& file : center.getFileList())
            names.add (file.fileName);
        names.sort (true);
        return names;
    }

    std::unique_ptr<MidiFileRecord> record (const juce::File& file) { return db.getFileByPath (file.getFullPathName()); }

    /** A stick of three files mounted at drive inside the watched root, scanned in. */
    void watchAStickAt (ScratchVolume& volume, const juce::File& drive)
    {
        ASSERT_TRUE (volume.mount());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (drive.getChildFile ("a" + juce::String (i) + ".mid"), 4 + i));
        watchRoot();
        setUp();
    }

    /** Another stick at the same place: a file at the first one's shared path, one of its own. */
    void mountAnotherStickAt (ScratchVolume& volume, const juce::File& drive, const juce::File& shared)
    {
        ASSERT_TRUE (volume.unmount());
        ASSERT_TRUE (volume.mount());
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (shared, 20));
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (drive.getChildFile ("b0.mid"), 9));
        scanRoot();
    }

    /** As at start-up, with the whole list's read held: nothing shown yet and the watched
        root chosen, whose rows are the whole list. True once its first rows show. */
    bool chooseRootWhileTheListLoads()
    {
        integrator->currentFolderFiles = makeSharedFileList();
        integrator->currentFolder = juce::File();
        integrator->onFolderSelected (root);
        return TestHelpers::pumpUntil ([this] { return table.getNumRows() == integrator->firstRowsCount; });
    }

    TestHelpers::ScratchFolder scratch;
    AppLookAndFeel laf;
    juce::File root;
    ConfigurationManager config;
    SqliteDatabase db;
    LeftPanel left{config};
    SearchResultsTable table;
    SearchResultsTableView view{table};
    CenterPanel center;
    RightPanel right{&config};
    std::unique_ptr<ComponentIntegrator> integrator;
};
/** Runs a write the first time a read of the file rows finishes on any read connection:
    a scan's write landing between an edit's read of a row and the edit's own write. */
class WriteAfterNextRead
{
public:
    /** workersOnly: reads on the message thread pass by untouched. */
    WriteAfterNextRead (SqliteDatabase& database, std::function<void()> writeToRun, bool workersOnly = false)
        : db (database), write (std::move (writeToRun)), onWorkersOnly (workersOnly)
    {
        hookReaders (true);
    }

    ~WriteAfterNextRead() { hookReaders (false); }

    bool fired = false;

private:
    void hookReaders (bool on)
    {
        // Holding every reader at once reaches each of them once.
        std::vector<SqliteConnectionPool::ConnectionHandle> readers;
        while (auto reader = db.getConnectionPool().getReadConnection (0))
        {
            sqlite3_trace_v2 (reader, on ? SQLITE_TRACE_PROFILE : 0, on ? &finished : nullptr, this);
            readers.push_back (std::move (reader));
        }
    }

    static int finished (unsigned, void* context, void* statement, void*)
    {
        auto& self = *static_cast<WriteAfterNextRead*> (context);
        if (self.onWorkersOnly && juce::MessageManager::getInstance()->isThisTheMessageThread())
            return 0;
        if (! self.fired && juce::String (sqlite3_sql (static_cast<sqlite3_stmt*> (statement))).contains ("FROM midi_files"))
        {
            self.fired = true;
            self.write();
        }
        return 0;
    }

    SqliteDatabase& db;
    std::function<void()> write;
    bool onWorkersOnly;
};

/** As at start-up: nothing in memory, and the library's read on a worker held once it
    has taken its rows, until release(). */
class HeldListRead
{
public:
    HeldListRead (ComponentIntegrator& integrator, SqliteDatabase& database)
        : hold (
              database, [this] {
                  taken = true;
                  while (! released)
                      juce::Thread::yield();
              },
              true)
    {
        integrator.globalFileList = CompactFileList();
        integrator.reloadGlobalFileListInBackground();
    }

    ~HeldListRead() { release(); }

    bool waitUntilTaken()
    {
        return TestHelpers::pumpUntil ([this] { return taken.load(); });
    }

    void release() { released = true; }

private:
    std::atomic<bool> taken{false}, released{false};
    WriteAfterNextRead hold;
};
} // namespace

TEST_F (ComponentIntegratorTest, ScanThenBrowseFoldersFromMemory)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    // Upper-case extensions count; every file has a real row.
    EXPECT_EQ (integrator->globalFileList.size(), 5);
    for (const auto& entry : integrator->globalFileList)
        EXPECT_GT (entry.id, 0) << entry.filePath;

    struct Case
    {
        juce::String folder;
        juce::StringArray expected;
    };
    // "Drums" must not take the files of its sibling "Drums 2".
    const Case cases[] = {
        {"Drums", {"kick.mid", "SNARE.MID"}},
        {"Drums 2", {"hat.mid"}},
        {"Keys", {"ballad.midi"}},
    };

    for (const auto& c : cases)
    {
        integrator->onFolderSelected (root.getChildFile (c.folder));
        auto expected = c.expected;
        expected.sort (true);
        EXPECT_EQ (shownNames(), expected) << c.folder;
        EXPECT_EQ (integrator->currentFolder, root.getChildFile (c.folder));
    }

    // The selection is kept in memory and saved later, not read back from disk.
    EXPECT_EQ (config.getConfiguration().lastSelectedFolder, root.getChildFile ("Keys").getFullPathName());
    EXPECT_TRUE (integrator->configSavePending);
}

TEST_F (ComponentIntegratorTest, RescanAfterEditsKeepsEveryUserField)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const auto kick = root.getChildFile ("Drums/kick.mid");
    const auto hat = root.getChildFile ("Drums 2/hat.mid");
    auto stored = record (kick);
    ASSERT_NE (stored, nullptr);

    // User fields, as the user sets them.
    integrator->onFolderSelected (root.getChildFile ("Drums"));
    const auto row = [&] {
        for (int i = 0; i < integrator->currentFolderFiles->size(); ++i)
            if ((*integrator->currentFolderFiles)[i].filePath == kick.getFullPathName())
                return i;
        return -1;
    }();
    ASSERT_GE (row, 0);
    integrator->onFileRatingChanged (row, 4);
    ASSERT_TRUE (db.updateDescriptionByPath (kick.getFullPathName(), "groove for the verse"));
    ASSERT_TRUE (db.updateDescriptionByPath (hat.getFullPathName(), "keep me"));
    ASSERT_TRUE (db.updatePlaybackTracking (record (hat)->id));
    const auto oldKickId = stored->id;
    const auto oldKickNotes = record (kick)->noteCount;

    // The kick file is replaced by other music; the hat file is untouched.
    ASSERT_TRUE (TestHelpers::fixture ("pop909/042.mid").copyFileTo (kick));
    kick.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));

    scanRoot();

    const auto kickAfter = record (kick);
    const auto hatAfter = record (hat);
    ASSERT_NE (kickAfter, nullptr);
    ASSERT_NE (hatAfter, nullptr);
    EXPECT_EQ (kickAfter->id, oldKickId);
    EXPECT_EQ (kickAfter->rating, 4);
    EXPECT_EQ (kickAfter->description, "groove for the verse");
    EXPECT_NE (kickAfter->noteCount, oldKickNotes) << "the edited file's analysis is refreshed";
    EXPECT_EQ (hatAfter->description, "keep me");
    EXPECT_EQ (hatAfter->playCount, 1);
    EXPECT_GT (hatAfter->lastPlayed, 0);

    // The in-memory list the views read carries the same values.
    for (const auto& entry : integrator->globalFileList)
    {
        if (entry.filePath == kick.getFullPathName())
        {
            EXPECT_EQ (entry.rating, 4);
        }
    }
}

TEST_F (ComponentIntegratorTest, RescanOfAVanishedRootRemovesNothing)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    ASSERT_EQ (db.getFileCountForFolder (root.getFullPathName()), 5);

    // The drive is unplugged: the folder is gone for now.
    const auto away = scratch / "elsewhere";
    ASSERT_TRUE (root.moveFileTo (away));
    integrator->performSynchronousScan (root);
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->manualScanActive.load(); }, 20000));

    EXPECT_EQ (db.getFileCountForFolder (root.getFullPathName()), 5);
    EXPECT_EQ (integrator->globalFileList.size(), 5);
}

// "Scan This Folder" follows the rule of every scan: another drive mounted where the
// one the library knows was adds none of its files, and the rows of the one away keep
// their edits and analysis, also at the path both drives hold.
TEST_F (ComponentIntegratorTest, ScanThisFolderAddsNothingOfAnotherDriveAtAnAwayDrivesPlace)
{
    TESSARO_REQUIRE_DISPLAY();
    if (const auto why = ScratchVolume::whyNotAvailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;
    const auto drive = root.getChildFile ("FAT");
    ScratchVolume volume (drive);
    ASSERT_NO_FATAL_FAILURE (watchAStickAt (volume, drive));
    ASSERT_EQ (db.getTotalFileCount(), 8);
    const auto shared = drive.getChildFile ("a0.mid");
    ASSERT_TRUE (db.updateDescriptionByPath (shared.getFullPathName(), "the first stick's"));
    const auto notes = record (shared)->noteCount;

    ASSERT_NO_FATAL_FAILURE (mountAnotherStickAt (volume, drive, shared));

    EXPECT_EQ (db.getTotalFileCount(), 8);
    EXPECT_EQ (record (drive.getChildFile ("b0.mid")), nullptr);
    ASSERT_NE (record (drive.getChildFile ("a2.mid")), nullptr);
    ASSERT_NE (record (shared), nullptr);
    EXPECT_EQ (record (shared)->description, "the first stick's");
    EXPECT_EQ (record (shared)->noteCount, notes);
}

// A row whose place holds another drive, with a file at the row's path, is offline as a
// row whose file is gone: the panel and the piano roll say so, and nothing
// plays, drags out or counts a play from the other drive's file.
TEST_F (ComponentIntegratorTest, ARowAtAPlaceHoldingAnotherDriveIsOfflineThoughAFileIsAtItsPath)
{
    TESSARO_REQUIRE_DISPLAY();
    if (const auto why = ScratchVolume::whyNotAvailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;
    const auto drive = root.getChildFile ("FAT");
    ScratchVolume volume (drive);
    ASSERT_NO_FATAL_FAILURE (watchAStickAt (volume, drive));
    const auto shared = drive.getChildFile ("a0.mid");
    const auto path = shared.getFullPathName();
    ASSERT_NE (record (shared), nullptr);
    const auto plays = record (shared)->playCount;

    ASSERT_NO_FATAL_FAILURE (mountAnotherStickAt (volume, drive, shared));
    left.folderTree->lookAtOfflineFolders (true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return AwayPlaces::holds (path); }, 20000)) << "the tree tells the drive as away";

    MidiFileInfo info;
    info.fileName = shared.getFileName();
    info.filePath = path;
    right.setSelectedFile (record (shared)->id, info);
    const auto labelReads = [this] (const juce::String& text) {
        for (auto* child : right.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
                return true;
        return false;
    };
    EXPECT_TRUE (labelReads ("a0.mid (offline)"));

    PianoRollLoader::Request request;
    request.path = path;
    const std::atomic<bool> cancel{false};
    const auto roll = PianoRollLoader::load (request, cancel);
    ASSERT_TRUE (roll.has_value());
    EXPECT_EQ (roll->unreadText, "File offline");

    EXPECT_FALSE (integrator->fileCanBePlayed (path));
    EXPECT_FALSE (right.prepareDragFile().existsAsFile());
    juce::StringArray failedCuts;
    EXPECT_TRUE (LibraryDrag::offeredPaths ({path}, {}, {}, failedCuts).isEmpty());
    settle();
    EXPECT_EQ (record (shared)->playCount, plays);

    // Once the row's own drive is back, its file is its own again.
    AwayPlaces::keep ({});
    EXPECT_TRUE (integrator->fileCanBePlayed (path));
}

// Another stick mounted where the row's stick was, with a file at the row's path: Delete
// and Rename leave that file and the row with its notes alone, and say why in playback's
// words, though the tree has not looked since the swap (each act asks again).
TEST_F (ComponentIntegratorTest, DeleteAndRenameOfAnAwayRowLeaveTheOtherDrivesFileAlone)
{
    TESSARO_REQUIRE_DISPLAY();
    if (const auto why = ScratchVolume::whyNotAvailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;
    const auto drive = root.getChildFile ("FAT");
    ScratchVolume volume (drive);
    ASSERT_NO_FATAL_FAILURE (watchAStickAt (volume, drive));
    const auto shared = drive.getChildFile ("a0.mid");
    const auto path = shared.getFullPathName();
    ASSERT_TRUE (db.updateDescriptionByPath (path, "the first stick's"));
    const auto id = record (shared)->id;
    left.folderTree->lookAtOfflineFolders (true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return left.folderTree->hasLookedAtOfflineFolders(); }, 20000));
    ASSERT_FALSE (AwayPlaces::holds (path));

    // The swap, and no look since.
    ASSERT_TRUE (volume.unmount());
    ASSERT_TRUE (volume.mount());
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (shared, 20));
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (drive.getChildFile ("b0.mid"), 9));
    juce::MemoryBlock theirs;
    ASSERT_TRUE (shared.loadFileAsData (theirs));
    const auto dialogText = [this] {
        juce::String texts;
        for (auto* dialog : center.getChildren())
            if (dynamic_cast<TessaroMessageDialog*> (dialog) != nullptr)
                for (auto* child : dialog->getChildren())
                    if (auto* label = dynamic_cast<juce::Label*> (child))
                        texts << label->getText() << "\n";
        return texts;
    };
    const juce::String why ("\"a0.mid\" is offline, another drive is mounted at its place");

    EXPECT_EQ (integrator->deleteLibraryFiles ({{id, path}}), 0);
    EXPECT_TRUE (dialogText().contains (why)) << dialogText();
    EXPECT_FALSE (integrator->renameLibraryFile (id, path, "renamed"));
    EXPECT_TRUE (dialogText().contains (why + ": nothing was renamed.")) << dialogText();
    EXPECT_FALSE (drive.getChildFile ("renamed.mid").exists());

    juce::MemoryBlock after;
    ASSERT_TRUE (shared.loadFileAsData (after));
    EXPECT_EQ (after, theirs) << "the other stick's file is as it was";
    const auto row = record (shared);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->id, id);
    EXPECT_EQ (row->description, "the first stick's");
}

// The right panel says a row is offline while another drive is at its place, and no
// longer as soon as the tree finds the row's own drive back, the row still chosen.
TEST_F (ComponentIntegratorTest, TheChosenRowIsOnlineInTheRightPanelOnceItsDriveIsBack)
{
    TESSARO_REQUIRE_DISPLAY();
    if (const auto why = ScratchVolume::whyNotAvailable (scratch.get()); why.isNotEmpty())
        GTEST_SKIP() << why;
    const auto drive = root.getChildFile ("FAT");
    ScratchVolume volume (drive);
    ASSERT_NO_FATAL_FAILURE (watchAStickAt (volume, drive));
    const auto shared = drive.getChildFile ("a0.mid");
    const auto path = shared.getFullPathName();
    ASSERT_NO_FATAL_FAILURE (mountAnotherStickAt (volume, drive, shared));
    left.folderTree->lookAtOfflineFolders (true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return AwayPlaces::holds (path); }, 20000));

    MidiFileInfo info;
    info.fileName = shared.getFileName();
    info.filePath = path;
    ASSERT_NE (record (shared), nullptr);
    right.setSelectedFile (record (shared)->id, info);
    const auto labelReads = [this] (const juce::String& text) {
        for (auto* child : right.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
                return true;
        return false;
    };
    EXPECT_TRUE (labelReads ("a0.mid (offline)"));

    // The first stick back, as it was.
    ASSERT_TRUE (volume.unmount());
    ASSERT_TRUE (volume.mount());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (drive.getChildFile ("a" + juce::String (i) + ".mid"), 4 + i));
    left.folderTree->lookAtOfflineFolders (true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! AwayPlaces::holds (path); }, 20000)) << "the tree finds the drive back";
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return labelReads ("a0.mid"); }, 5000)) << "without choosing the row again";
}

// The scan window goes while nothing else in the window under it changes (a scan that
// adds nothing, as of another drive at an away drive's place): the window under it is
// asked to draw what it covered, or the finished dialog stays on the screen until the
// pointer moves.
TEST_F (ComponentIntegratorTest, TheWindowUnderTheScanDialogDrawsWhatItCoveredOnceItGoes)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    juce::Component under;
    under.setBounds (juce::Desktop::getInstance().getDisplays().getTotalBounds (true));
    under.addToDesktop (0);
    under.setVisible (true);
    auto* recorder = new RepaintRecorder (under);
    under.setCachedComponentImage (recorder);

    integrator->performSynchronousScan (root);
    const auto findScanWindow = []() -> juce::Component* {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)); window != nullptr && window->getName() == "Scanning Folder")
                return window;
        return nullptr;
    };
    auto* window = findScanWindow();
    ASSERT_NE (window, nullptr);
    const auto covered = under.getLocalArea (nullptr, window->getScreenBounds());
    recorder->damage.clear();
    settle();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return findScanWindow() == nullptr; }));
    TestHelpers::pumpUntil ([&] { return recorder->damage.containsRectangle (covered); }, 2000);
    EXPECT_TRUE (recorder->damage.containsRectangle (covered)) << covered.toString() << " asked: " << recorder->damage.getBounds().toString();
    under.setCachedComponentImage (nullptr);
}

TEST_F (ComponentIntegratorTest, AfterAnAddedFolderIsScannedAClickOnTheFolderShownBeforeShowsItAgain)
{
    TESSARO_REQUIRE_DISPLAY();
    left.onFolderSelected = [this] (const juce::File& folder) { integrator->onFolderSelected (folder); };
    watchRoot();
    setUp();
    left.selectFolder (root);
    settle();
    ASSERT_EQ (shownNames().size(), 5);

    // A second folder is added and scanned: the list shows it, and so must the tree.
    const auto other = scratch / "Other";
    copyCorpus ("042.mid", other.getChildFile ("other.mid"));
    left.addFolderFromPath (other);
    integrator->performSynchronousScan (other);
    settle();
    ASSERT_EQ (shownNames(), juce::StringArray ({"other.mid"}));

    // The user goes back to the first folder with a click on its row.
    ASSERT_NE (left.folderTree, nullptr);
    left.folderTree->selectFolder (root);
    settle();
    EXPECT_EQ (shownNames().size(), 5) << shownNames().joinIntoString (", ");
}

TEST_F (ComponentIntegratorTest, ClosingTheScanWindowDoesNotBlockLaterScans)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    integrator->setupIntegration();
    ASSERT_TRUE (integrator->manualScanActive.load());

    // The title-bar button: the window goes without Cancel and before any result.
    juce::DialogWindow* window = nullptr;
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            if (dynamic_cast<ScanProgressDialog*> (w->getContentComponent()) != nullptr)
                window = w;
    ASSERT_NE (window, nullptr);
    delete window;

    EXPECT_FALSE (integrator->manualScanActive.load());

    // The next scan runs to its end.
    scanRoot();
    EXPECT_EQ (integrator->globalFileList.size(), 5);
}

TEST_F (ComponentIntegratorTest, RatingAFileOutsideTheLibraryRegistersNothing)
{
    watchRoot();

    const auto outside = scratch.get().getChildFile ("Downloads/loose.mid");
    copyCorpus ("088.mid", outside);
    MidiFileInfo info;
    info.filePath = outside.getFullPathName();
    info.fileName = outside.getFileName();
    integrator->updateCenterPanelWithFiles ({info});

    const auto foldersBefore = db.getAllWatchedFolders().size();
    integrator->onFileRatingChanged (0, 5);

    EXPECT_EQ (db.getAllWatchedFolders().size(), foldersBefore);
    EXPECT_EQ (record (outside), nullptr);
    EXPECT_EQ ((*integrator->currentFolderFiles)[0].rating, 5) << "the view still shows the click";
}

TEST_F (ComponentIntegratorTest, SearchAndCollectionsWorkOnTheLibrary)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    // A folder search by text finds library rows, with their ids.
    integrator->onFolderSelected (root);
    integrator->onSearchQueryChanged ("ballad");
    ASSERT_EQ (center.getFilteredIndices().size(), 1);
    const auto& found = center.getFileList()[center.getFilteredIndices()[0]];
    EXPECT_EQ (found.fileName, "ballad.midi");
    EXPECT_GT (found.id, 0);
    integrator->onSearchQueryChanged ({});

    // Two rated files.
    integrator->onFolderSelected (root.getChildFile ("Keys"));
    integrator->onFileRatingChanged (0, 3);
    integrator->onFolderSelected (root.getChildFile ("Drums"));
    integrator->onFileRatingChanged (0, 5);

    struct Case
    {
        std::set<juce::String> names;
        int expected;
    };
    // Several selected collections intersect.
    const Case cases[] = {
        {{"Favorites"}, 2},
        {{"Favorites", "All Files"}, 2},
        {{"Favorites", "Unrated"}, 0},
        {{"Unrated", "All Files"}, 3},
    };

    for (const auto& c : cases)
    {
        integrator->multiCollectionMode = c.names.size() > 1;
        integrator->selectedCollections = c.names;
        integrator->applyMultipleCollectionFilters (c.names);
        EXPECT_EQ (integrator->currentFolderFiles->size(), c.expected) << *c.names.begin() << " / " << c.names.size();
    }

    // A rating change reaches a shown collection once the clicks stop.
    integrator->onSmartCollectionSelected ("Favorites");
    ASSERT_EQ (integrator->currentFolderFiles->size(), 2);
    integrator->onFileRatingChanged (0, 0);
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return integrator->currentFolderFiles->size() == 1; }));
}

TEST_F (ComponentIntegratorTest, ClearingASearchGivesEveryScopeItsWholeListBack)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const struct
    {
        const char* name;
        std::function<void()> select;
    } scopes[] = {
        {"All Files", [&] { integrator->onSmartCollectionSelected ("All Files"); }},
        {"Unrated", [&] { integrator->onSmartCollectionSelected ("Unrated"); }},
        {"a folder", [&] { integrator->onFolderSelected (root); }},
    };

    for (const auto& scope : scopes)
    {
        SCOPED_TRACE (scope.name);
        scope.select();
        const auto whole = center.getFilteredIndices().size();
        ASSERT_GT (whole, 1);

        integrator->onSearchQueryChanged ("ballad");
        EXPECT_EQ (center.getFilteredIndices().size(), 1);
        integrator->onSearchQueryChanged ({});
        EXPECT_EQ (center.getFilteredIndices().size(), whole);
    }
}

// The idle warm-up caches every collection within a minute of the start: a cached
// collection shows the library's files as they are now, and never another file's row.
TEST_F (ComponentIntegratorTest, ACachedCollectionShowsItsFilesAsEditedSince)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto ballad = root.getChildFile ("Keys/ballad.midi").getFullPathName();
    double now = 1000.0;
    integrator->setIdleClock ([&] { return now; }, [] { return IdleRescanScheduler::Activity{}; });

    const auto shownEntry = [this] (const juce::String& path) {
        for (const auto& entry : *integrator->currentFolderFiles)
            if (entry.filePath == path)
                return entry;
        return MidiFileInfo();
    };

    struct Case
    {
        const char* cachedBy;
        std::function<void()> cache;
    };
    const Case cases[] = {
        {"showing it", [&] { integrator->onSmartCollectionSelected ("All Files"); }},
        {"the idle warm-up",
         [&] {
             integrator->collectionScanIndex = 0;
             for (int i = 0; i < 400 && integrator->collectionCache.count ("All Files") == 0; ++i)
             {
                 now += 0.5;
                 integrator->timerCallback();
                 ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->idleCountJobRunning.load(); }, 10000));
             }
         }},
    };

    int stars = 0;
    for (const auto& c : cases)
    {
        integrator->collectionCache.clear();
        c.cache();
        ASSERT_EQ (integrator->collectionCache.count ("All Files"), 1u) << c.cachedBy;

        // Edited in its folder, while the collection is not shown.
        integrator->onFolderSelected (root.getChildFile ("Keys"));
        const auto notes = juce::String ("after ") + c.cachedBy;
        integrator->setFileNotes (ballad, notes);
        integrator->setFileOctave (ballad, -1 - stars);
        integrator->setFileRating (ballad, ++stars);

        integrator->onSmartCollectionSelected ("All Files");
        ASSERT_EQ (integrator->currentFolderFiles->size(), 5) << c.cachedBy;
        const auto shown = shownEntry (ballad);
        EXPECT_EQ (shown.description, notes) << c.cachedBy;
        EXPECT_EQ (shown.octaveOffset, -stars) << c.cachedBy;
        EXPECT_EQ (shown.rating, stars) << c.cachedBy;
    }

    // A row gone from the list since the collection was cached: the others show, each once.
    const auto top = root.getChildFile ("top.mid").getFullPathName();
    LibraryFileOperations::removeEntriesWithPaths (integrator->globalFileList, {top});
    integrator->onFolderSelected (root.getChildFile ("Keys"));
    integrator->onSmartCollectionSelected ("All Files");
    juce::StringArray paths;
    for (const auto& entry : *integrator->currentFolderFiles)
        paths.add (entry.filePath);
    EXPECT_EQ (paths.size(), 4);
    EXPECT_FALSE (paths.contains (top));
    paths.removeDuplicates (false);
    EXPECT_EQ (paths.size(), 4);
}

TEST_F (ComponentIntegratorTest, RatingKeysRateTheSelectedFilesWhileTheListMoves)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    // The click route, as the main window wires it.
    center.onRatingChanged = [this] (int fileIndex, int stars) { integrator->onFileRatingChanged (fileIndex, stars); };

    // Every file is unrated: each rating stored takes its file out of the list shown.
    integrator->onSmartCollectionSelected ("Unrated");
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return table.getNumRows() == 5; }));
    juce::SparseSet<int> rows;
    rows.addRange ({1, 4});
    table.setSelectedRows (rows, juce::dontSendNotification);
    juce::StringArray chosen;
    for (int row = 1; row < 4; ++row)
        chosen.add (table.getFileInfoForRow (row)->filePath);

    ASSERT_TRUE (table.keyPressed (juce::KeyPress ('3', {}, '3')));

    for (const auto& entry : integrator->globalFileList)
    {
        const int expected = chosen.contains (entry.filePath) ? 3 : 0;
        EXPECT_EQ (record (juce::File (entry.filePath))->rating, expected) << entry.filePath;
        EXPECT_EQ (entry.rating, expected) << entry.filePath;
    }
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return table.getNumRows() == 2; }));
}

TEST_F (ComponentIntegratorTest, ABurstOfRatingsMovesFavoritesByTheRatedFilesAndListsThemOnceAfter)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    right.onRatingChanged = [this] (juce::String path, int stars) { integrator->setFileRating (path, stars); };
    auto& collections = *left.smartCollections;

    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    const auto ballad = root.getChildFile ("Keys/ballad.midi").getFullPathName();
    integrator->onSmartCollectionSelected ("Favorites");
    ASSERT_EQ (integrator->currentFolderFiles->size(), 0);
    const auto shown = *record (juce::File (kick));
    right.setSelectedFile (shown.id, GlobalFileList::entryFromRecord (shown));

    const int passes = collections.countPasses;
    const int listings = integrator->collectionListings;

    // The kick from the right panel's stars, the ballad as from the table.
    struct Click
    {
        bool kick;
        int stars;
    };
    const Click burst[] = {{true, 3}, {false, 2}, {true, 0}, {true, 5}, {false, 0}, {false, 4}, {true, 0}, {true, 1}, {false, 0}, {true, 4}};
    std::map<juce::String, int> rated{{kick, 0}, {ballad, 0}};
    for (const auto& click : burst)
    {
        if (click.kick)
            right.getRatingStars().onRatingChanged (click.stars);
        else
            integrator->setFileRating (ballad, click.stars);
        rated[click.kick ? kick : ballad] = click.stars;
        const int favorites = (rated[kick] > 0 ? 1 : 0) + (rated[ballad] > 0 ? 1 : 0);
        EXPECT_EQ (collections.findCollection ("Favorites")->count, favorites) << click.stars;
    }

    // No click counted or listed the library again, and the panel kept its file.
    EXPECT_EQ (collections.countPasses, passes);
    EXPECT_EQ (integrator->collectionListings, listings);
    ASSERT_NE (right.currentFileInfo, nullptr);
    EXPECT_EQ (juce::String (right.currentFileInfo->filePath), kick);
    EXPECT_EQ (right.selectedFileId, shown.id);
    EXPECT_EQ (right.currentFileInfo->rating, 4);
    EXPECT_EQ (right.getRatingStars().getRating(), 4);
    for (const auto& [path, stars] : rated)
    {
        EXPECT_EQ (record (juce::File (path))->rating, stars) << path;
        EXPECT_EQ (integrator->globalFileList[integrator->globalFileList.indexOfPath (path)].rating, stars) << path;
    }

    // The list shown follows once after the burst.
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return integrator->currentFolderFiles->size() == 1; }));
    EXPECT_EQ (juce::String ((*integrator->currentFolderFiles)[0].filePath), kick);
    TestHelpers::pumpUntil ([] { return false; }, 2 * ComponentIntegrator::ratingRefreshDelayMs);
    EXPECT_EQ (integrator->collectionListings, listings + 1);
    EXPECT_EQ (collections.findCollection ("Favorites")->count, 1);
    EXPECT_EQ (juce::String (right.currentFileInfo->filePath), kick);
}

// Background work holds the library as each kind does: a give-back's part and an
// optimisation step take its lock, a migration's batch write and a compaction its
// writer, a copy read out of it a read of the lock. An edit made meanwhile is taken at
// once (the window never waits for that work), reaches the journal at once, and is in
// the library once the work lets go, the last of each field winning.
TEST_F (ComponentIntegratorTest, EditsWhileBackgroundWorkHoldsTheLibraryAreQueuedAndKept)
{
    TESSARO_REQUIRE_DISPLAY();
    enum class Hold
    {
        lock,
        writer,
        read
    };
    struct Case
    {
        const char* name;
        Hold hold;
    };
    const Case cases[] = {{"the lock, as a give-back's part or an optimisation step", Hold::lock},
                          {"the writer, as a migration's batch or a compaction", Hold::writer},
                          {"a read, as a copy read out of it", Hold::read}};

    watchRoot();
    setUp();
    UserFieldJournal journal (scratch.get().getChildFile ("user-fields.journal"));
    integrator->userFieldJournal = &journal;
    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    const auto hat = root.getChildFile ("Drums 2/hat.mid").getFullPathName();
    const int hatId = record (juce::File (hat))->id;
    juce::StringArray notices;
    integrator->onNotice = [&] (const juce::String& text) { notices.add (text); };

    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++round;
        LibraryTest::ThreadGate gate;
        std::atomic<bool> holding{false}, held{false};
        std::thread work ([&] {
            // Let go after a while all the same: a window that waits for the work still ends the test.
            const auto holdUntilReleased = [&] {
                held = true;
                holding = true;
                gate.wait();
                holding = false;
            };
            if (c.hold == Hold::lock)
            {
                const juce::ScopedWriteLock locked (db.getDatabaseLock());
                holdUntilReleased();
            }
            else if (c.hold == Hold::writer)
            {
                auto writer = db.getConnectionPool().getWriteConnection();
                holdUntilReleased();
            }
            else
            {
                const juce::ScopedReadLock locked (db.getDatabaseLock());
                holdUntilReleased();
            }
        });
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return held.load(); }));

        const juce::String notes = "taken while held " + juce::String (round);
        const juce::String genre = "Held" + juce::String (round);
        integrator->setFileRating (kick, 1);
        integrator->setFileRating (kick, 2 + round); // the last wins
        integrator->setFileNotes (kick, notes);
        integrator->setFileOctave (kick, -round);
        integrator->applyGenreChange ({{hatId, hat}}, genre);
        integrator->applyTypeChange ({{hatId, hat}}, round == 2 ? "bass" : "drums");
        EXPECT_TRUE (holding.load()) << "every edit was taken while the work held the library";

        // Shown and journalled at once, in the library not yet.
        const auto& listed = integrator->globalFileList[integrator->globalFileList.indexOfPath (kick)];
        EXPECT_EQ (listed.rating, 2 + round);
        EXPECT_EQ (listed.octaveOffset, -round);
        EXPECT_EQ (journal.find (kick, UserFieldJournal::Field::rating)->value, juce::var (2 + round));
        EXPECT_EQ (journal.find (kick, UserFieldJournal::Field::notes)->value, juce::var (notes));
        const auto listedGenre = integrator->globalFileList[integrator->globalFileList.indexOfPath (hat)].genre;
        EXPECT_TRUE (listedGenre.contains (genre)) << listedGenre; // a genre is added to those a file has
        EXPECT_EQ (journal.find (hat, UserFieldJournal::Field::genre)->value.toString(), listedGenre);

        gate.release();
        work.join();
        ASSERT_TRUE (db.getEditQueue().waitUntilWritten (10000));
        const auto kept = record (juce::File (kick));
        EXPECT_EQ (kept->rating, 2 + round);
        EXPECT_EQ (kept->description, notes);
        EXPECT_EQ (kept->octaveOffset, -round);
        const auto hatKept = record (juce::File (hat));
        EXPECT_EQ (hatKept->genre, listedGenre);
        EXPECT_EQ (hatKept->midiClassification, round == 2 ? "bass" : "drums");
    }
    TestHelpers::pumpUntil ([] { return false; }, 50);
    EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString (" | ");
    integrator->userFieldJournal = nullptr;
}

// A rating the library refuses (a full disk) is said, and every view, the right panel
// included, and the journal go back to what the library holds: at once when it was
// written at once, once the refusal comes when it waited in the queue.
TEST_F (ComponentIntegratorTest, ARefusedRatingShowsWhatTheLibraryHolds)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    UserFieldJournal journal (scratch.get().getChildFile ("user-fields.journal"));
    integrator->userFieldJournal = &journal;
    right.onRatingChanged = [this] (juce::String path, int stars) { integrator->setFileRating (path, stars); };
    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    integrator->setFileRating (kick, 2);
    const auto shown = *record (juce::File (kick));
    ASSERT_EQ (shown.rating, 2);
    integrator->onFileSelected (GlobalFileList::entryFromRecord (shown), 0);
    juce::StringArray notices;
    integrator->onNotice = [&] (const juce::String& text) { notices.add (text); };

    // As SQLite answers when the disk is full.
    LibraryTest::RawDb raw (juce::File (db.getDatabasePath()), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE (raw.exec ("CREATE TRIGGER refuse_ratings BEFORE UPDATE OF rating ON midi_files "
                           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"))
        << raw.lastError;

    for (const bool queued : {false, true})
    {
        SCOPED_TRACE (queued ? "queued while the library was held" : "written at once");
        notices.clear();
        LibraryTest::ThreadGate gate;
        std::atomic<bool> held{false};
        std::thread work;
        if (queued)
            work = std::thread ([&] {
                const juce::ScopedWriteLock locked (db.getDatabaseLock());
                held = true;
                gate.wait();
            });
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return held.load() || ! queued; }));

        right.getRatingStars().onRatingChanged (5); // the click on the fifth star
        gate.release();
        if (work.joinable())
            work.join();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! notices.isEmpty(); })) << "the refusal is said";
        EXPECT_TRUE (notices[0].contains ("rating of \"kick.mid\" could not be saved")) << notices[0];

        EXPECT_EQ (record (juce::File (kick))->rating, 2);
        EXPECT_EQ (right.getRatingStars().getRating(), 2);
        EXPECT_EQ (right.currentFileInfo->rating, 2);
        EXPECT_EQ (integrator->globalFileList[integrator->globalFileList.indexOfPath (kick)].rating, 2);
        EXPECT_EQ (journal.find (kick, UserFieldJournal::Field::rating)->value, juce::var (2));
    }
    integrator->userFieldJournal = nullptr;
}

// The table sets a clicked row's rating in its own list before it reports the click: the
// log still says what the file held before.
TEST_F (ComponentIntegratorTest, ARatingClickedInTheTableLogsTheRatingItReplaced)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    center.onRatingChanged = [this] (int fileIndex, int stars) { integrator->onFileRatingChanged (fileIndex, stars); };
    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    integrator->setFileRating (kick, 2);
    // A list the main window installs (a similar set): the panel's own, and the table's.
    integrator->onFolderSelected (root.getChildFile ("Drums"));
    const juce::Array<MidiFileInfo> files{GlobalFileList::entryFromRecord (*record (juce::File (kick)))};
    center.setDisplayOnlyResults (files);
    table.setDirectFileListAndFilter (files, {0}, true);
    ASSERT_EQ (table.getNumRows(), 1);
    int row = -1;
    for (int i = 0; i < table.getNumRows(); ++i)
        if (juce::String (table.getFileInfoForRow (i)->filePath) == kick)
            row = i;
    ASSERT_GE (row, 0);

    LibraryTest::LogCapture log;
    center.fileRatingChanged (table.getFileIndexForRow (row), 4); // the click on the fourth star
    EXPECT_EQ (log.count ("[RATING] kick.mid: 2 -> 4 stars"), 1) << log.get().joinIntoString ("\n");
    EXPECT_EQ (record (juce::File (kick))->rating, 4);
}

TEST_F (ComponentIntegratorTest, ARatingFromTheTableShowsInTheRightPanelOfThatFileOnly)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    const auto ballad = root.getChildFile ("Keys/ballad.midi").getFullPathName();
    const auto shown = *record (juce::File (kick));
    right.setSelectedFile (shown.id, GlobalFileList::entryFromRecord (shown));

    integrator->filesRatingChanged ({ballad}, 2);
    EXPECT_EQ (right.getRatingStars().getRating(), 0);

    integrator->filesRatingChanged ({kick, ballad}, 4);
    EXPECT_EQ (right.getRatingStars().getRating(), 4);
    EXPECT_EQ (right.currentFileInfo->rating, 4);
}

TEST_F (ComponentIntegratorTest, TableEditsReachTheFileTheTableShows)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const auto kick = root.getChildFile ("Drums/kick.mid");
    const auto hat = root.getChildFile ("Drums 2/hat.mid");
    const auto ballad = root.getChildFile ("Keys/ballad.midi");
    const auto top = root.getChildFile ("top.mid");

    const auto setGlobalSearch = [&] (bool on) {
        center.globalSearchToggle->setToggleState (on, juce::dontSendNotification);
        center.globalSearchToggle->onClick();
    };

    // Find Similar and random sets are lists the main window installs in the table and
    // the centre panel itself; the integrator's own list stays the folder's.
    const auto showWindowList = [&] (const juce::Array<juce::File>& shown) {
        integrator->onFolderSelected (root.getChildFile ("Drums"));
        juce::Array<MidiFileInfo> files;
        juce::Array<int> rows;
        for (const auto& file : shown)
        {
            rows.add (files.size());
            files.add (GlobalFileList::entryFromRecord (*record (file)));
        }
        center.setDisplayOnlyResults (files);
        table.setDirectFileListAndFilter (files, rows, true);
    };

    struct Case
    {
        const char* list;
        std::function<void()> show;
        juce::File target;
    };
    const Case cases[] = {
        {"global search",
         [&] {
             integrator->onFolderSelected (root.getChildFile ("Drums"));
             setGlobalSearch (true);
             integrator->onSearchQueryChanged ("ballad");
         },
         ballad},
        {"find similar", [&] { showWindowList ({hat, kick}); }, hat},
        {"random set", [&] { showWindowList ({top, hat, kick}); }, top},
        {"collection", [&] {
             integrator->onSmartCollectionSelected ("Unrated");
             TestHelpers::pumpUntil ([&] { return integrator->currentFolderFiles->size() > 1; });
             integrator->onSearchQueryChanged ("kick");
         },
         kick},
    };

    const auto listed = [&] (const juce::File& file) {
        for (const auto& entry : integrator->globalFileList)
            if (entry.filePath == file.getFullPathName())
                return entry;
        return MidiFileInfo();
    };

    int stars = 0;
    for (const auto& c : cases)
    {
        c.show();
        // What the user sees: the first row, whichever file index it shows.
        const int fileIndex = table.getFileIndexForRow (0);
        ASSERT_NE (table.getFileInfoForFileIndex (fileIndex), nullptr) << c.list;
        ASSERT_EQ (table.getFileInfoForFileIndex (fileIndex)->filePath, c.target.getFullPathName()) << c.list;

        std::map<juce::String, int> ratingsBefore;
        for (const auto& entry : integrator->globalFileList)
            ratingsBefore[entry.filePath] = record (juce::File (entry.filePath))->rating;

        const auto notes = juce::String ("notes from the ") + c.list;
        integrator->fileDescriptionChanged (fileIndex, notes);
        integrator->octaveValueChanged (fileIndex, -2);
        integrator->onFileRatingChanged (fileIndex, ++stars);

        // The rows still showing the file show the edit at once, before any reload.
        for (int row = 0; row < table.getNumRows(); ++row)
            if (const auto* shown = table.getFileInfoForRow (row); shown != nullptr && shown->filePath == c.target.getFullPathName())
            {
                EXPECT_EQ (shown->rating, stars) << c.list;
                EXPECT_EQ (shown->description, notes) << c.list;
            }
        setGlobalSearch (false);

        EXPECT_EQ (record (c.target)->description, notes) << c.list;
        EXPECT_EQ (listed (c.target).description, notes) << c.list;
        EXPECT_EQ (listed (c.target).octaveOffset, -2) << c.list;
        EXPECT_EQ (listed (c.target).rating, stars) << c.list;
        for (const auto& [path, before] : ratingsBefore)
            EXPECT_EQ (record (juce::File (path))->rating, path == c.target.getFullPathName() ? stars : before)
                << c.list << ": " << path;
    }
}

TEST_F (ComponentIntegratorTest, OctaveShiftIsStoredKeptAndPlayed)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const auto ballad = root.getChildFile ("Keys/ballad.midi");
    integrator->onFolderSelected (root.getChildFile ("Keys"));
    integrator->octaveValueChanged (0, 2);
    EXPECT_EQ (record (ballad)->octaveOffset, 2);

    // A restart reads it back into the table.
    integrator.reset();
    integrator = std::make_unique<ComponentIntegrator> (&left, &center, &right, &config, &db);
    setUp();
    integrator->onFolderSelected (root.getChildFile ("Drums")); // the table held another list, as a new one would
    integrator->onFolderSelected (root.getChildFile ("Keys"));
    ASSERT_EQ (table.getFileInfoForFileIndex (0)->filePath, ballad.getFullPathName());
    EXPECT_EQ (table.getOctaveShift (0), 2);

    // Playing it transposes by whole octaves, in semitones.
    PlaybackEngine engine;
    integrator->setPlaybackEngine (&engine);
    juce::StringArray played;
    integrator->onPlayFile = [&] (const juce::String& path) {
        played.add (path);
        engine.currentFilePath = path;
        return true;
    };
    integrator->playButtonClicked (0);
    ASSERT_EQ (played, juce::StringArray (ballad.getFullPathName()));
    EXPECT_EQ (engine.getTransposition(), 24);

    // A change while it plays reaches the engine and the plug-ins' copy in semitones.
    std::vector<std::pair<juce::String, int>> live;
    integrator->onLiveTransposition = [&] (const juce::String& path, int semitones) { live.emplace_back (path, semitones); };
    table.onOctaveValueChanged (0, -1);
    integrator->octaveValueChanged (0, -1);
    EXPECT_EQ (engine.getTransposition(), -12);
    EXPECT_EQ (live, (std::vector<std::pair<juce::String, int>>{{ballad.getFullPathName(), -12}}));
    EXPECT_EQ (record (ballad)->octaveOffset, -1);
    integrator->setPlaybackEngine (nullptr);
}

// Edits made after the library file was deleted or moved away are not saved to the
// file that is gone: the views keep them, and they are saved once the file is back or
// a new one was made.
TEST_F (ComponentIntegratorTest, EditsWhileTheLibraryFileIsMissingAreKeptUntilItTakesWritesAgain)
{
    TESSARO_REQUIRE_DISPLAY();
    struct Case
    {
        const char* name;
        bool fileComesBack; // else it is deleted and a new one is made
    };
    const Case cases[] = {{"moved away and back", true}, {"deleted, new file made", false}};

    watchRoot();
    setUp();
    const auto libraryFile = juce::File (db.getDatabasePath());
    const auto aside = scratch / "Tessaro_Library.db.aside";
    juce::StringArray notices;
    integrator->onNotice = [&] (const juce::String& text) { notices.add (text); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
        notices.clear();
        if (c.fileComesBack)
            ASSERT_TRUE (libraryFile.moveFileTo (aside));
        else
            ASSERT_TRUE (libraryFile.deleteFile());

        const int stars = c.fileComesBack ? 5 : 2;
        integrator->setFileRating (kick, stars);
        integrator->setFileNotes (kick, juce::String ("kept ") + c.name);
        integrator->setFileOctave (kick, -3);

        // Shown as made, said to be unsaved, and nothing written anywhere.
        const auto listed = integrator->globalFileList[integrator->globalFileList.indexOfPath (kick)];
        EXPECT_EQ (listed.rating, stars);
        EXPECT_EQ (listed.description, juce::String ("kept ") + c.name);
        EXPECT_EQ (listed.octaveOffset, -3);
        EXPECT_EQ (integrator->getUnsavedEditCount(), 3);
        ASSERT_EQ (notices.size(), 3);
        EXPECT_EQ (notices[0], "The library file is missing: the rating of \"kick.mid\" is kept in memory, not saved yet");
        // The right panel, which reads the library's copy when a file is chosen, shows them too.
        integrator->onFileSelected (listed, 0);
        EXPECT_EQ (right.getRatingStars().getRating(), stars);
        EXPECT_FALSE (libraryFile.exists());

        if (c.fileComesBack)
            ASSERT_TRUE (aside.moveFileTo (libraryFile));
        else
            ASSERT_TRUE (LibraryFileLife::of (db).makeNewLibraryFile()) << db.getLastError().describe();
        EXPECT_EQ (db.checkLibraryFile(), LibraryFileState::unchanged);
        EXPECT_EQ (integrator->saveUnsavedEdits(), 3);
        EXPECT_EQ (integrator->getUnsavedEditCount(), 0);

        // In the file at the path, as the next start reads it.
        SqliteDatabase next;
        LibraryFileLife::of (next);
        ASSERT_TRUE (next.openDatabase (libraryFile));
        const auto row = next.getFileByPath (kick);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->rating, stars);
        EXPECT_EQ (row->description, juce::String ("kept ") + c.name);
        EXPECT_EQ (row->octaveOffset, -3);
        EXPECT_EQ (next.getTotalFileCount(), 5);
    }
}

// A file being copied over in place reads as damaged before the watch has looked: an
// edit made then is kept as one made after the loss, never shown as made and dropped.
TEST_F (ComponentIntegratorTest, AnEditWhileTheFileIsBeingCopiedOverIsKeptBeforeTheWatchLooks)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    scanRoot();
    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    ASSERT_NE (record (juce::File (kick)), nullptr);
    juce::StringArray notices;
    integrator->onNotice = [&] (const juce::String& text) { notices.add (text); };

    // A cp halfway: the same inode, cut to its first pages, whose rows read as damaged.
    const juce::File libraryFile (db.getDatabasePath());
    ASSERT_EQ (::truncate (libraryFile.getFullPathName().toRawUTF8(), 4096), 0);
    {
        LibraryTest::FailingReads damaged (db, "WHERE file_path = ?", 0);
        integrator->setFileRating (kick, 4);
        integrator->setFileNotes (kick, "taken while copied over");
        integrator->setFileOctave (kick, 2);
    }

    const auto listed = integrator->globalFileList[integrator->globalFileList.indexOfPath (kick)];
    EXPECT_EQ (listed.rating, 4);
    EXPECT_EQ (listed.description, "taken while copied over");
    EXPECT_EQ (listed.octaveOffset, 2);
    EXPECT_EQ (integrator->getUnsavedEditCount(), 3) << "every edit kept to be saved";
    ASSERT_EQ (notices.size(), 3) << notices.joinIntoString (" | ");
    EXPECT_TRUE (notices[0].contains ("the rating of \"kick.mid\" is kept in memory")) << notices[0];
}

// While the library file is missing, a genre rename or delete and a drum mark cannot be
// stored: none of it is made, in the settings or on screen, and the window says so.
TEST_F (ComponentIntegratorTest, GenreChangesAndDrumMarksTheMissingLibraryRefusesAreNotMade)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    GenreManager genres;
    GenreDefinition house;
    house.name = "House";
    genres.addGenre (house);
    integrator->setGenreManager (&genres);
    left.smartCollections->setGenreManager (&genres);

    const auto kick = root.getChildFile ("Drums/kick.mid");
    integrator->applyGenreChange ({{record (kick)->id, kick.getFullPathName()}}, "House");
    ASSERT_EQ (record (kick)->genre, "House");
    const auto listedGenre = [&] { return integrator->globalFileList[integrator->globalFileList.indexOfPath (kick.getFullPathName())].genre; };

    auto* tree = left.folderTree.get();
    ASSERT_NE (tree, nullptr);
    auto* rootRow = tree->findItemForWatchedFolder (root.getFullPathName());
    ASSERT_NE (rootRow, nullptr);
    rootRow->setOpen (true);
    auto* drumsRow = tree->findItemForFolder (root.getChildFile ("Drums"));
    ASSERT_NE (drumsRow, nullptr);

    const auto libraryFile = juce::File (db.getDatabasePath());
    const auto aside = scratch / "Tessaro_Library.db.aside";
    ASSERT_TRUE (libraryFile.moveFileTo (aside));
    juce::StringArray notices;
    integrator->onNotice = [&] (const juce::String& text) { notices.add (text); };

    struct Case
    {
        const char* name;
        std::function<void()> change;
        juce::String notice;
    };
    const Case cases[] = {
        {"genre rename", [&] { integrator->genreRenameRequested ("House", "Deep House"); }, "The genre \"House\" was not renamed"},
        {"genre delete", [&] { integrator->genreDeleteRequested ("House"); }, "The genre \"House\" was not deleted"},
        {"drum mark of the watched folder", [&] { EXPECT_FALSE (rootRow->toggleDrumMark()); }, "The drum mark of \"Library\""},
        {"drum mark of a subfolder", [&] { EXPECT_FALSE (drumsRow->toggleDrumMark()); }, "The drum mark of \"Drums\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        notices.clear();
        c.change();
        ASSERT_EQ (notices.size(), 1);
        EXPECT_TRUE (notices[0].startsWith (c.notice)) << notices[0];
        EXPECT_TRUE (notices[0].contains ("could not be saved")) << notices[0];
        EXPECT_TRUE (notices[0].contains ("was deleted while Tessaro was running")) << notices[0];

        EXPECT_TRUE (genres.isGenre ("House"));
        EXPECT_FALSE (genres.isGenre ("Deep House"));
        EXPECT_EQ (listedGenre(), "House");
        EXPECT_FALSE (rootRow->watchedFolder.isDrum);
        EXPECT_FALSE (drumsRow->isDrumFolder);
    }
    ConfigurationManager stored;
    stored.loadConfiguration();
    GenreManager reread;
    reread.loadFromConfiguration (stored.getConfiguration().genres);
    EXPECT_FALSE (reread.isGenre ("Deep House"));

    // Back at its path, the library holds what the window shows, and takes them now.
    ASSERT_TRUE (aside.moveFileTo (libraryFile));
    EXPECT_EQ (record (kick)->genre, "House");
    EXPECT_TRUE (drumsRow->toggleDrumMark());
    EXPECT_TRUE (drumsRow->isDrumFolder);
    integrator->genreRenameRequested ("House", "Deep House");
    EXPECT_EQ (record (kick)->genre, "Deep House");
    EXPECT_TRUE (genres.isGenre ("Deep House"));

    left.smartCollections->setGenreManager (nullptr);
    integrator->setGenreManager (nullptr);
}

// Plays while the library file is missing are counted in memory and saved, with their
// time, once the file is back.
TEST_F (ComponentIntegratorTest, PlaysWhileTheLibraryFileIsMissingAreCountedAndSavedLater)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    ASSERT_TRUE (db.updatePlaybackTracking (db.getFileByPath (kick)->id));
    const int before = db.getFileByPath (kick)->playCount;
    const auto listed = [&] { return integrator->globalFileList[integrator->globalFileList.indexOfPath (kick)]; };

    const auto libraryFile = juce::File (db.getDatabasePath());
    const auto aside = scratch / "Tessaro_Library.db.aside";
    ASSERT_TRUE (libraryFile.moveFileTo (aside));
    const auto playedFrom = juce::Time::currentTimeMillis();
    integrator->recordPlay (kick);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return listed().playCount == before + 1; })) << listed().playCount;
    integrator->recordPlay (kick);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return listed().playCount == before + 2; })) << listed().playCount;
    EXPECT_GE (listed().lastPlayed, playedFrom);
    EXPECT_EQ (integrator->getUnsavedEditCount(), 1);

    ASSERT_TRUE (aside.moveFileTo (libraryFile));
    EXPECT_EQ (db.getFileByPath (kick)->playCount, before) << "nothing reached the file while it was away";
    EXPECT_EQ (integrator->saveUnsavedEdits(), 1);
    EXPECT_EQ (integrator->getUnsavedEditCount(), 0);
    const auto row = db.getFileByPath (kick);
    EXPECT_EQ (row->playCount, before + 2);
    EXPECT_GE (row->lastPlayed, playedFrom);

    // Saved plays are no longer added to what the library shows.
    integrator->updatePlaybackTrackingAndRefresh (kick);
    EXPECT_EQ (listed().playCount, before + 2);
}

// A file moved to another folder of the library keeps, after the next scan, its rating
// and its loop region, which lives beside the library under the file's path.
TEST_F (ComponentIntegratorTest, AFileMovedInsideTheLibraryKeepsItsFieldsAndLoopRegion)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const auto kick = root.getChildFile ("Drums/kick.mid");
    const auto moved = root.getChildFile ("Keys/moved kick.mid");
    auto& store = right.getLoopRegions().getStore();
    integrator->setFileRating (kick.getFullPathName(), 4);
    store.setRegion (kick.getFullPathName(), 0.25f, 0.75f);

    ASSERT_TRUE (kick.moveFileTo (moved));
    scanRoot();

    ASSERT_EQ (record (kick), nullptr);
    ASSERT_NE (record (moved), nullptr);
    EXPECT_EQ (record (moved)->rating, 4);
    const auto region = store.getRegion (moved.getFullPathName());
    ASSERT_TRUE (region.has_value());
    EXPECT_FLOAT_EQ (region->start, 0.25f);
    EXPECT_FALSE (store.getRegion (kick.getFullPathName()).has_value());
}

TEST_F (ComponentIntegratorTest, AnOctaveEditKeepsAScanWriteMadeAfterItReadTheRow)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto ballad = root.getChildFile ("Keys/ballad.midi");
    integrator->onFolderSelected (root.getChildFile ("Keys"));

    auto analysed = *record (ballad);
    analysed.key = analysed.key == "D minor" ? "E minor" : "D minor";
    analysed.tempo += 7;
    const auto scan = [&] { EXPECT_TRUE (db.updateFilesBatch ({analysed})); };
    {
        WriteAfterNextRead scanAfterRead (db, scan);
        integrator->octaveValueChanged (0, 2);
        if (! scanAfterRead.fired) // the edit read nothing: the scan lands after it
            scan();
    }

    const auto stored = record (ballad);
    EXPECT_EQ (stored->octaveOffset, 2);
    EXPECT_EQ (stored->key, analysed.key);
    EXPECT_EQ (stored->tempo, analysed.tempo);
}

TEST_F (ComponentIntegratorTest, OnePressSendsTheFileOnceAndCountsOnePlay)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto ballad = root.getChildFile ("Keys/ballad.midi");
    integrator->onFolderSelected (root.getChildFile ("Keys"));

    // Every route that hands the file to an output counts as a send.
    int sends = 0;
    integrator->onPlayFile = [&] (const juce::String&) {
        ++sends;
        // Loading a long file takes a while; the press's second report comes after it.
        juce::Thread::sleep (300);
        return true;
    };

    // The table reports a press to the centre panel, which forwards it, and to the integrator.
    integrator->playButtonClicked (0);
    integrator->playButtonClicked (0);
    EXPECT_EQ (sends, 1);

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return record (ballad)->playCount > 0; }, 10000));
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (record (ballad)->playCount, 1);
}

TEST_F (ComponentIntegratorTest, APressOnAFileNoOutputCouldPlayShowsItStoppedAndCountsNoPlay)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto ballad = root.getChildFile ("Keys/ballad.midi");
    integrator->onFolderSelected (root.getChildFile ("Keys"));
    integrator->onPlayFile = [] (const juce::String&) { return false; };

    table.showFileAsPlaying (0); // the row shows the press before it is handled
    integrator->playButtonClicked (0);

    EXPECT_EQ (table.getPlayingFileIndex(), -1);
    EXPECT_FALSE (right.isPlaying);
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (record (ballad)->playCount, 0);
}

TEST_F (ComponentIntegratorTest, IdleRescanFollowsTheInjectedClockAndActivity)
{
    watchRoot();
    (scratch / "Second").createDirectory();
    WatchedFolderStore (&db).add (scratch / "Second");

    double now = 1000.0;
    IdleRescanScheduler::Activity activity;
    integrator->setIdleClock ([&] { return now; }, [&] { return activity; });
    juce::StringArray checked;
    // What the status bar is told while a folder is checked, and after.
    juce::StringArray reports, reportsAtCheck;
    integrator->onScanStateChanged = [&] (bool on) { reports.add (on ? "scanning" : "idle"); };
    integrator->onScanProgress = [&] (int current, int total) { reports.add (juce::String (current) + "/" + juce::String (total)); };
    integrator->onStatusMessage = [&] (const juce::String& text) { reports.add (text); };
    integrator->onIdleRescan = [&] (const juce::File& folder) {
        checked.add (folder.getFileName());
        reportsAtCheck = reports;
    };

    const auto tickFor = [&] (double seconds) {
        for (double t = 0; t < seconds; t += 0.5)
        {
            now += 0.5;
            integrator->timerCallback();
        }
    };

    // The user is busy: nothing happens.
    for (int i = 0; i < 100; ++i)
    {
        ++activity.clicks;
        now += 0.5;
        integrator->timerCallback();
    }
    EXPECT_TRUE (checked.isEmpty());

    auto scan = integrator->getFileScanner()->getFolderClaims().claimForScan ({root.getFullPathName()}, nullptr);
    ASSERT_NE (scan, nullptr);
    const auto reportsBefore = reports.size();

    // Idle: first the collection warm-up fills the cache, one collection per step,
    // and no folder is checked while it runs.
    const auto names = left.smartCollections->getCollectionNames();
    ASSERT_FALSE (names.isEmpty());
    for (int i = 0; i < 10 * names.size() && integrator->collectionScanPending; ++i)
    {
        now += 0.5;
        integrator->timerCallback();
        if (integrator->collectionScanPending)
        {
            EXPECT_TRUE (checked.isEmpty());
        }
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->idleCountJobRunning.load(); }, 10000));
    }
    EXPECT_FALSE (integrator->collectionScanPending);
    for (const auto& name : names)
        EXPECT_EQ (integrator->collectionCache.count (name), 1u) << name;

    // A Quick or Full Scan holds the first folder meanwhile: its check waits, without a
    // word in the status bar, until the scan has ended.
    tickFor (60.0);
    EXPECT_TRUE (checked.isEmpty());
    EXPECT_EQ (reports.size(), reportsBefore);
    scan.reset();

    // Then, idle long enough: one folder after another.
    for (int i = 0; i < 80 && checked.isEmpty(); ++i)
    {
        now += 0.5;
        integrator->timerCallback();
    }
    ASSERT_EQ (checked.size(), 1);
    EXPECT_EQ (checked[0], "Library");
    // Zero of one step with the folder's name: "Background scan of folder: Library".
    ASSERT_GE (reportsAtCheck.size(), 3);
    EXPECT_EQ (juce::StringArray (reportsAtCheck.end() - 3, 3), juce::StringArray ({"scanning", "0/1", "Library"}));
    EXPECT_EQ (reports[reports.size() - 1], "idle");
    tickFor (15.0);
    EXPECT_EQ (checked.size(), 2);
    EXPECT_EQ (checked[1], "Second");

    // The checkpoint is kept in the configuration.
    EXPECT_EQ (config.getConfiguration().backgroundScanFolderIndex, integrator->backgroundScanFolderIndex);
}

// Driven only from a host, the application is never clicked: its collections are
// warmed and its folders rescanned all the same.
TEST_F (ComponentIntegratorTest, IdleRescanNeedsNoFirstUserAction)
{
    watchRoot();
    double now = 1000.0;
    integrator->setIdleClock ([&] { return now; }, [] { return IdleRescanScheduler::Activity{}; });
    juce::StringArray checked;
    integrator->onIdleRescan = [&] (const juce::File& folder) { checked.add (folder.getFileName()); };

    // Each turn is half a second of the idle clock: ten minutes at most.
    for (int i = 0; i < 1200 && checked.isEmpty(); ++i)
    {
        now += 0.5;
        integrator->timerCallback();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->idleCountJobRunning.load(); }, 10000));
    }
    EXPECT_EQ (checked, juce::StringArray ("Library"));
    EXPECT_FALSE (integrator->collectionScanPending);
}

// The "Folder background scan" switch acts at once and stays as the user set it: off
// from the start, no folder is checked however long the user is away; switched on, a run
// over the folders starts; switched off again, none is checked any more, and no
// checkpoint the rescan saves brings the old setting back.
TEST_F (ComponentIntegratorTest, TheBackgroundScanSwitchStartsAndStopsTheRescanAtOnce)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    ASSERT_TRUE ((scratch / "Second").createDirectory());
    WatchedFolderStore (&db).add (scratch / "Second");
    auto settings = config.getConfiguration();
    settings.backgroundScanEnabled = false;
    config.saveConfiguration (settings);
    setUp();

    double now = 1000.0;
    integrator->setIdleClock ([&] { return now; }, [] { return IdleRescanScheduler::Activity{}; });
    juce::StringArray checked;
    integrator->onIdleRescan = [&] (const juce::File& folder) { checked.add (folder.getFileName()); };
    const auto idleFor = [&] (double seconds) {
        for (double t = 0; t < seconds; t += 0.5)
        {
            now += 0.5;
            integrator->timerCallback();
            ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->idleCountJobRunning.load(); }, 10000));
        }
    };
    // As the menu does: the setting saved, then the switch.
    const auto switchTo = [&] (bool on) {
        auto record = config.getConfiguration();
        record.backgroundScanEnabled = on;
        config.saveConfiguration (record);
        integrator->setBackgroundScanEnabled (on);
    };

    idleFor (600.0);
    EXPECT_TRUE (checked.isEmpty()) << "off from the start";

    switchTo (true);
    idleFor (60.0);
    EXPECT_EQ (checked, juce::StringArray ({"Library", "Second"}));
    EXPECT_TRUE (config.getConfiguration().backgroundScanEnabled);

    switchTo (false);
    idleFor (600.0);
    EXPECT_EQ (checked.size(), 2) << "no check after the switch went off";
    EXPECT_FALSE (config.getConfiguration().backgroundScanEnabled);

    // On again once the run was over: a new one starts from the first folder.
    switchTo (true);
    idleFor (60.0);
    EXPECT_EQ (checked, juce::StringArray ({"Library", "Second", "Library", "Second"}));
}

TEST_F (ComponentIntegratorTest, AnIdleRescanStoresFilesAddedOnDiskAndDropsDeletedOnes)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto top = root.getChildFile ("top.mid");
    const auto kick = root.getChildFile ("Drums/kick.mid");
    ASSERT_TRUE (db.updateDescriptionByPath (kick.getFullPathName(), "keep me"));

    // While the application runs, one file is added and one deleted.
    const auto added = root.getChildFile ("Keys/added.mid");
    copyCorpus ("042.mid", added);
    ASSERT_TRUE (top.deleteFile());
    FileScannerService scanner;
    MidiFileInfo expected;
    ASSERT_TRUE (scanner.analyzeFile (added, expected));

    double now = 1000.0;
    IdleRescanScheduler::Activity activity;
    integrator->setIdleClock ([&] { return now; }, [&] { return activity; });
    ++activity.clicks; // the user was here once; then leaves the application alone
    const auto stored = [&] {
        const auto row = record (added);
        return row != nullptr && row->noteCount == expected.noteCount && record (top) == nullptr;
    };
    // Each turn of the loop is half a second of the idle clock.
    TestHelpers::pumpUntil (
        [&] {
            now += 0.5;
            integrator->timerCallback();
            return stored();
        },
        60000);
    settle();

    const auto row = record (added);
    ASSERT_NE (row, nullptr) << "a file added on disk reaches the library";
    EXPECT_EQ (row->noteCount, expected.noteCount);
    EXPECT_EQ (row->key, expected.key);
    EXPECT_EQ (record (top), nullptr);
    EXPECT_EQ (record (kick)->description, "keep me");

    juce::StringArray listed;
    for (const auto& entry : integrator->globalFileList)
        listed.add (entry.filePath);
    EXPECT_TRUE (listed.contains (added.getFullPathName()));
    EXPECT_FALSE (listed.contains (top.getFullPathName()));
}

TEST (ConfigSaveTimer, SavesTheSettingsHeldInMemory)
{
    TestHelpers::ScratchFolder scratch;
    ConfigurationManager config;
    config.getConfiguration().autoPlayEnabled = true; // changed, not yet saved
    config.getConfiguration().lastSelectedFolder = "/music/loops";

    ConfigSaveTimer timer (config, 20);
    int saves = 0;
    timer.onSaved = [&] (bool ok) { saves += ok ? 1 : 100; };
    timer.schedule();
    timer.schedule(); // restarts the delay: still one save
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return saves > 0; }));
    TestHelpers::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (saves, 1);

    ConfigurationManager reread;
    EXPECT_TRUE (reread.getConfiguration().autoPlayEnabled);
    EXPECT_EQ (reread.getConfiguration().lastSelectedFolder, "/music/loops");
    EXPECT_FALSE (timer.isPending());
    EXPECT_FALSE (timer.flush());
}

TEST_F (ComponentIntegratorTest, DeleteRenameAndTempoOnRealFiles)
{
    TESSARO_REQUIRE_DISPLAY();
    // Two files whose names share a prefix, and two that differ only in letter case.
    copyCorpus ("088.mid", root.getChildFile ("Beat.mid"));
    copyCorpus ("089.mid", root.getChildFile ("Beat.midi"));
    copyCorpus ("100.mid", root.getChildFile ("Keys/Loop.mid"));
    copyCorpus ("042.mid", root.getChildFile ("Keys/loop.mid"));
    watchRoot();
    setUp();
    ASSERT_EQ (integrator->globalFileList.size(), 9);

    const auto beat = root.getChildFile ("Beat.mid");
    const auto beatLonger = root.getChildFile ("Beat.midi");
    EXPECT_EQ (integrator->deleteLibraryFiles ({{record (beat)->id, beat.getFullPathName()}}), 1);
    EXPECT_FALSE (beat.exists());
    EXPECT_EQ (record (beat), nullptr);
    EXPECT_TRUE (beatLonger.existsAsFile());
    EXPECT_NE (record (beatLonger), nullptr);
    EXPECT_EQ (integrator->globalFileList.size(), 8);

    // A plain rename moves file, row and list entry together.
    const auto ballad = root.getChildFile ("Keys/ballad.midi");
    const auto balladId = record (ballad)->id;
    ASSERT_TRUE (integrator->renameLibraryFile (balladId, ballad.getFullPathName(), "slow ballad"));
    const auto renamed = root.getChildFile ("Keys/slow ballad.midi");
    EXPECT_TRUE (renamed.existsAsFile());
    EXPECT_FALSE (ballad.exists());
    ASSERT_NE (record (renamed), nullptr);
    EXPECT_EQ (record (renamed)->id, balladId);
    bool listed = false;
    for (const auto& entry : integrator->globalFileList)
        listed = listed || entry.filePath == renamed.getFullPathName();
    EXPECT_TRUE (listed);

    // A rename onto another file's name (letter case aside) is refused; both stay.
    const auto lower = root.getChildFile ("Keys/loop.mid");
    const auto upper = root.getChildFile ("Keys/Loop.mid");
    const auto upperSize = upper.getSize();
    EXPECT_FALSE (integrator->renameLibraryFile (record (lower)->id, lower.getFullPathName(), "Loop"));
    EXPECT_TRUE (lower.existsAsFile());
    EXPECT_EQ (upper.getSize(), upperSize);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

    // A tempo is the library's: the MIDI file keeps its bytes.
    const auto hat = root.getChildFile ("Drums 2/hat.mid");
    juce::MemoryBlock before;
    ASSERT_TRUE (hat.loadFileAsData (before));
    EXPECT_EQ (integrator->setLibraryTempo ({{record (hat)->id, hat.getFullPathName()}}, 97), 1);
    EXPECT_EQ (record (hat)->tempo, 97);
    juce::MemoryBlock after;
    ASSERT_TRUE (hat.loadFileAsData (after));
    EXPECT_EQ (before, after);
}

// A file saved into the folder, or one analysed again after it changed on disk, is no
// scan of the folder: the folder keeps the count and the time of its last scan.
TEST_F (ComponentIntegratorTest, FilesWrittenOrAnalysedAgainKeepTheFoldersStoredScanCount)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto before = db.getWatchedFolderByPath (root.getFullPathName());
    ASSERT_NE (before, nullptr);
    ASSERT_EQ (before->fileCount, 5);
    const auto stored = [&] { return db.getWatchedFolderByPath (root.getFullPathName()); };

    const auto saved = root.getChildFile ("saved.mid");
    copyCorpus ("042.mid", saved);
    integrator->takeInWrittenFiles ({saved});
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return integrator->globalFileList.indexOfPath (saved.getFullPathName()) >= 0; }, 20000));
    EXPECT_EQ (stored()->fileCount, 5);
    EXPECT_EQ (stored()->lastScan, before->lastScan);

    // The top file edited on disk: the extraction analyses it again, alone.
    const auto top = root.getChildFile ("top.mid");
    const auto notesBefore = record (top)->noteCount;
    ASSERT_TRUE (top.deleteFile());
    copyCorpus ("088.mid", top);
    ASSERT_TRUE (top.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1)));
    integrator->queueMetadataExtraction (root);
    settle();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return record (top)->noteCount != notesBefore; }, 20000));
    EXPECT_EQ (stored()->fileCount, 5);
    EXPECT_EQ (stored()->lastScan, before->lastScan);
}

TEST_F (ComponentIntegratorTest, RenamingTheShownFileMovesTheRightPanelAlong)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const auto ballad = root.getChildFile ("Keys/ballad.midi");
    const auto shown = *record (ballad);
    right.setSelectedFile (shown.id, GlobalFileList::entryFromRecord (shown));
    juce::StringArray savedTo;
    right.onDescriptionChanged = [&] (juce::String path, juce::String) { savedTo.add (path); };

    ASSERT_TRUE (integrator->renameLibraryFile (shown.id, ballad.getFullPathName(), "slow ballad"));
    const auto renamed = root.getChildFile ("Keys/slow ballad.midi").getFullPathName();
    ASSERT_NE (right.currentFileInfo, nullptr);
    EXPECT_EQ (right.currentFileInfo->filePath, renamed);
    EXPECT_EQ (right.currentFileInfo->fileName, "slow ballad.midi");

    // Notes written afterwards belong to the renamed file, not to a path that is gone.
    right.getNotesEditor().setText ("after the rename", false);
    right.saveDescription();
    EXPECT_EQ (savedTo, juce::StringArray (renamed));
}

TEST_F (ComponentIntegratorTest, GenreAndTypeChangesReachLibraryAndLists)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    const auto kick = root.getChildFile ("Drums/kick.mid");
    const auto snare = root.getChildFile ("Drums/SNARE.MID");
    const ComponentIntegrator::FileList files{{record (kick)->id, kick.getFullPathName()},
                                              {record (snare)->id, snare.getFullPathName()}};

    const auto listedGenre = [&] (const juce::File& file) {
        for (const auto& entry : integrator->globalFileList)
            if (entry.filePath == file.getFullPathName())
                return entry.genre;
        return juce::String ("<missing>");
    };

    integrator->applyGenreChange (files, "House");
    EXPECT_EQ (record (kick)->genre, "House");
    EXPECT_EQ (record (kick)->genreSource, "manual");
    EXPECT_EQ (listedGenre (snare), "House");

    integrator->genreDeleteRequested ("House");
    EXPECT_EQ (record (kick)->genre, "");
    EXPECT_EQ (listedGenre (kick), "");

    integrator->applyGenreChange (files, "Techno");
    integrator->applyGenreChange (files, {});
    EXPECT_EQ (record (snare)->genre, "");
    EXPECT_EQ (record (snare)->genreSource, "auto");

    // Types are stored for all files at once.
    ASSERT_TRUE (integrator->applyTypes ({{files[0].first, "drums"}, {files[1].first, "drums;perc"}}));
    EXPECT_EQ (record (kick)->midiClassification, "drums");
    EXPECT_EQ (record (snare)->midiClassification, "drums;perc");

    // The folder-level action reaches every library file below the folder.
    integrator->applyFolderGenre (root.getChildFile ("Drums"), "Breaks");
    EXPECT_EQ (record (kick)->genre, "Breaks");
    EXPECT_EQ (record (snare)->genre, "Breaks");

    // A genre joins those a file has; a single file that has it loses it again.
    integrator->applyGenreChange (files, "House");
    EXPECT_EQ (record (kick)->genre, "Breaks;House");
    EXPECT_EQ (listedGenre (snare), "Breaks;House");
    integrator->applyGenreChange ({files[0]}, "house");
    EXPECT_EQ (record (kick)->genre, "Breaks");
    EXPECT_EQ (listedGenre (kick), "Breaks");
    integrator->applyGenreChange (files, "House");
    EXPECT_EQ (record (kick)->genre, "Breaks;House") << "several files only ever gain it";
    EXPECT_EQ (record (snare)->genre, "Breaks;House");
    EXPECT_NE (record (root.getChildFile ("Drums 2/hat.mid"))->genre, "Breaks");
}

// A rename in the collections list renames the genre, not only its files' tag: the
// list, the settings and the genre's files all follow, and the genre keeps what it had.
TEST_F (ComponentIntegratorTest, RenamingAGenreKeepsItsFilesColourKeywordsAndPins)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    GenreManager genres;
    GenreDefinition house;
    house.name = "House";
    house.colour = 0xff123456;
    house.keywords = juce::StringArray ("house", "garage");
    house.pinnedFolders = juce::StringArray (root.getChildFile ("Drums").getFullPathName());
    genres.addGenre (house);
    integrator->setGenreManager (&genres);
    left.smartCollections->setGenreManager (&genres);

    const auto kick = root.getChildFile ("Drums/kick.mid");
    const auto snare = root.getChildFile ("Drums/SNARE.MID");
    integrator->applyGenreChange ({{record (kick)->id, kick.getFullPathName()}, {record (snare)->id, snare.getFullPathName()}},
                                  "House");
    settle();

    integrator->genreRenameRequested ("House", "Deep House");

    const auto all = genres.getAllGenres();
    const auto named = [&] (const juce::String& name) {
        return std::find_if (all.begin(), all.end(), [&] (const auto& g) { return g.name == name; });
    };
    EXPECT_EQ (named ("House"), all.end());
    ASSERT_NE (named ("Deep House"), all.end());
    const auto renamed = *named ("Deep House");
    EXPECT_EQ (renamed.colour, house.colour);
    EXPECT_EQ (renamed.keywords, house.keywords);
    EXPECT_EQ (renamed.pinnedFolders, house.pinnedFolders);
    EXPECT_EQ (record (kick)->genre, "Deep House");

    ConfigurationManager stored;
    stored.loadConfiguration();
    GenreManager reread;
    reread.loadFromConfiguration (stored.getConfiguration().genres);
    EXPECT_TRUE (reread.isGenre ("Deep House"));
    EXPECT_FALSE (reread.isGenre ("House"));

    auto& list = *left.smartCollections;
    EXPECT_EQ (list.findCollection ("House"), nullptr);
    ASSERT_NE (list.findCollection ("Deep House"), nullptr);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return list.findCollection ("Deep House")->count == 2; }))
        << list.findCollection ("Deep House")->count;

    // A genre the list does not hold is not renamed, and neither are files tagged with it.
    integrator->applyGenreChange ({{record (kick)->id, kick.getFullPathName()}}, "Stray");
    const auto namesBefore = genres.getGenreNames();
    integrator->genreRenameRequested ("Stray", "Found");
    EXPECT_EQ (genres.getGenreNames(), namesBefore);
    EXPECT_TRUE (record (kick)->genre.contains ("Stray"));

    left.smartCollections->setGenreManager (nullptr);
    integrator->setGenreManager (nullptr);
}

// The genre rows are sorted by name, so a renamed genre moves: the highlight, the
// view and what a later refresh shows go with it rather than stay on the row.
TEST_F (ComponentIntegratorTest, ARenamedGenreStaysChosenWhereItsRowMoves)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    GenreManager genres;
    integrator->setGenreManager (&genres);
    auto& list = *left.smartCollections;
    list.setGenreManager (&genres);
    ASSERT_TRUE (genres.isGenre ("Rock") && genres.isGenre ("R&B/Soul"));

    const auto kick = root.getChildFile ("Drums/kick.mid");
    const auto ballad = root.getChildFile ("Keys/ballad.midi");
    integrator->applyGenreChange ({{record (kick)->id, kick.getFullPathName()}}, "Rock");
    integrator->applyGenreChange ({{record (ballad)->id, ballad.getFullPathName()}}, "R&B/Soul");
    settle();

    const auto rowOf = [&] (const juce::String& name) { return list.getCollectionNames().indexOf (name); };
    const auto highlighted = [&] {
        juce::StringArray shown;
        const auto rows = list.getSelectedRows();
        for (int i = 0; i < rows.size(); ++i)
            shown.add (list.getCollectionNames()[rows[i]]);
        return shown;
    };
    const auto click = [&] (const juce::String& name, juce::ModifierKeys mods = {}) {
        const auto now = juce::Time::getCurrentTime();
        list.listBoxItemClicked (rowOf (name), {juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &list, &list, now, {10.0f, 10.0f}, now, 1, false});
    };

    click ("Rock");
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return shownNames() == juce::StringArray ("kick.mid"); })) << shownNames().joinIntoString (",");
    ASSERT_EQ (highlighted(), juce::StringArray ("Rock"));
    const int rockRow = rowOf ("Rock");

    integrator->genreRenameRequested ("Rock", "Classic Rock");
    settle();
    ASSERT_NE (rowOf ("Classic Rock"), rockRow) << "the fixture must move the renamed row";
    EXPECT_EQ (highlighted(), juce::StringArray ("Classic Rock"));
    EXPECT_EQ (list.selectedCollectionName, "Classic Rock");
    EXPECT_EQ (left.selectedCollectionName, "Classic Rock");
    EXPECT_EQ (integrator->currentCollectionName, "Classic Rock");
    EXPECT_TRUE (center.resultsLabel->getText().contains ("'Classic Rock'")) << center.resultsLabel->getText();
    EXPECT_EQ (shownNames(), juce::StringArray ("kick.mid"));

    // The refresh command reshows what the left panel has chosen: the renamed genre's
    // files, not an empty old name.
    integrator->refreshCollection (left.selectedCollectionName);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return shownNames() == juce::StringArray ("kick.mid"); })) << shownNames().joinIntoString (",");

    // Renaming another genre moves the chosen one's row too: the highlight follows by name.
    integrator->genreRenameRequested ("R&B/Soul", "Blues");
    settle();
    EXPECT_EQ (highlighted(), juce::StringArray ("Classic Rock"));
    EXPECT_EQ (integrator->currentCollectionName, "Classic Rock");

    // Two genres chosen together: the joined view follows the renamed one.
    click ("Blues");
    click ("Classic Rock", juce::ModifierKeys::commandModifier);
    ASSERT_TRUE (integrator->multiCollectionMode);
    integrator->genreRenameRequested ("Blues", "Soul");
    settle();
    EXPECT_EQ (highlighted(), juce::StringArray ("Classic Rock", "Soul"));
    EXPECT_EQ (list.selectedCollectionNames, (std::set<juce::String>{"Classic Rock", "Soul"}));
    EXPECT_EQ (integrator->selectedCollections, (std::set<juce::String>{"Classic Rock", "Soul"}));
    EXPECT_EQ (integrator->currentCollectionName, "Classic Rock AND Soul");

    list.setGenreManager (nullptr);
    integrator->setGenreManager (nullptr);
}

TEST_F (ComponentIntegratorTest, AFolderGenreForMoreThanFiftyFilesAsksFirst)
{
    TESSARO_REQUIRE_DISPLAY();
    const int folderId = watchRoot();
    setUp();

    // Library rows are enough: the folder action works from the library's list.
    const auto many = root.getChildFile ("Many");
    for (int i = 0; i < 51; ++i)
    {
        MidiFileRecord row;
        row.fileName = "loop" + juce::String (i) + ".mid";
        row.filePath = many.getChildFile (row.fileName).getFullPathName();
        row.watchedFolderId = folderId;
        ASSERT_GT (db.addFile (row), 0);
    }
    integrator->reloadGlobalFileList();
    const auto first = many.getChildFile ("loop0.mid");

    integrator->applyFolderGenre (many, "House");
    EXPECT_EQ (record (first)->genre, "") << "nothing changes before the answer";

    std::function<juce::TextButton*(juce::Component&, const juce::String&)> button =
        [&] (juce::Component& c, const juce::String& text) -> juce::TextButton* {
        if (auto* b = dynamic_cast<juce::TextButton*> (&c); b != nullptr && b->getButtonText() == text)
            return b;
        for (auto* child : c.getChildren())
            if (auto* found = button (*child, text))
                return found;
        return nullptr;
    };

    std::function<bool (juce::Component&, const juce::String&)> says = [&] (juce::Component& c, const juce::String& text) {
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->getText() == text)
            return true;
        for (auto* child : c.getChildren())
            if (says (*child, text))
                return true;
        return false;
    };

    // "Cancel" changes nothing; "OK" gives all 51 files the genre.
    for (const auto* answer : {"Cancel", "OK"})
    {
        EXPECT_TRUE (says (left, "This will set genre to 'House' for 51 files in 'Many'. Continue?")) << "the question names the true number";

        auto* pressed = button (left, answer);
        ASSERT_NE (pressed, nullptr) << answer;
        pressed->triggerClick();
        TestHelpers::pumpUntil ([&] { return button (left, answer) == nullptr; });
        if (juce::String (answer) == "Cancel")
        {
            EXPECT_EQ (record (first)->genre, "");
            integrator->applyFolderGenre (many, "House");
        }
    }
    EXPECT_EQ (record (first)->genre, "House");
    EXPECT_EQ (record (many.getChildFile ("loop50.mid"))->genre, "House");
}

TEST (ComponentIntegratorLayout, StoredLayoutsRestoreWhatMatches)
{
    AppLookAndFeel laf;
    struct Case
    {
        const char* name;
        juce::StringArray order;
        juce::Array<int> widths;
        bool applied;
        juce::StringArray expectedOrder; // empty: the built-in order stays
    };

    const Case cases[] = {
        // A hidden column: the others keep their saved order and widths.
        {"hidden column", {"1", "2", "18", "4", "5", "17", "6", "7"}, {40, 150, 55, 321, 80, 200, 60, 60}, true, {"1", "2", "18", "4", "5", "17", "6", "7"}},
        // Ids this table does not know are passed over.
        {"unknown ids", {"4", "99", "1", "abc"}, {300, 10, 40, 10}, true, {"4", "1", "17", "18", "20", "19"}},
        {"nothing known", {"98", "99"}, {10, 10}, false, {}},
    };

    for (const auto& c : cases)
    {
        SearchResultsTable table;
        const auto builtIn = table.getColumnOrder();
        ConfigurationManager::Configuration config;
        config.columnOrder = c.order;
        config.columnWidths = c.widths;

        EXPECT_EQ (ComponentIntegrator::restoreColumnLayout (table, config), c.applied) << c.name;
        EXPECT_FALSE (table.isRestoringLayout) << c.name;

        if (! c.applied)
        {
            EXPECT_EQ (table.getColumnOrder(), builtIn) << c.name;
            continue;
        }

        const auto order = table.getColumnOrder();
        for (int i = 0; i < c.expectedOrder.size(); ++i)
            EXPECT_EQ (order[i], c.expectedOrder[i]) << c.name << " at " << i;
    }

    // The saved width of a restored column is kept.
    SearchResultsTable table;
    ConfigurationManager::Configuration config;
    config.columnOrder = {"1", "4", "5"};
    config.columnWidths = {40, 333, 90};
    ASSERT_TRUE (ComponentIntegrator::restoreColumnLayout (table, config));
    EXPECT_EQ (table.getHeader().getColumnWidth (4), 333);

    // Saved while a similarity list showed: the similarity column stays hidden until the
    // next list, in either way of restoring, and then comes back at its saved width.
    for (const bool sameOrder : {true, false})
    {
        SCOPED_TRACE (sameOrder ? "same order" : "another order");
        SearchResultsTable fresh;
        auto order = fresh.getColumnOrder();
        if (! sameOrder)
            order.move (0, order.size() - 1);
        juce::Array<int> widths;
        for (const auto& id : order)
            widths.add (id == "18" ? 66 : fresh.getHeader().getColumnWidth (id.getIntValue()));
        config.columnOrder = order;
        config.columnWidths = widths;
        ASSERT_TRUE (ComponentIntegrator::restoreColumnLayout (fresh, config));
        EXPECT_EQ (fresh.getHeader().getColumnWidth (18), 0);
        fresh.setSimilarityScores ({{1, 0.5f}});
        EXPECT_EQ (fresh.getHeader().getColumnWidth (18), 66);
    }
}

TEST_F (ComponentIntegratorTest, RevealSelectsTheFileInItsFolder)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    integrator->onSmartCollectionSelected ("All Files");

    const auto hat = root.getChildFile ("Drums 2/hat.mid");
    const auto id = record (hat)->id;
    ASSERT_TRUE (integrator->resolveRevealRecord (id, hat.getFullPathName()).has_value());
    EXPECT_FALSE (integrator->resolveRevealRecord (id + 1000, "/not/this/one.mid").has_value());

    integrator->revealFileInLibrary (id, hat.getFullPathName());
    EXPECT_EQ (integrator->currentFolder, hat.getParentDirectory());
    EXPECT_FALSE (integrator->multiCollectionMode);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return table.getSelectedRows().size() == 1; }));
    const auto* shown = table.getFileInfoForRow (table.getSelectedRows()[0]);
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->filePath, hat.getFullPathName());
}

TEST_F (ComponentIntegratorTest, GalaxySimilarityUsesOneIndexRebuiltAfterChanges)
{
    const auto folderId = watchRoot();
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
    {
        MidiFileRecord row;
        row.filePath = root.getChildFile ("v" + juce::String (i) + ".mid").getFullPathName();
        row.fileName = "v" + juce::String (i) + ".mid";
        row.watchedFolderId = folderId;
        ids.push_back (db.addFile (row));
        ASSERT_GT (ids.back(), 0);
    }
    integrator->reloadGlobalFileList();
    const float positions[] = {0.0f, 1.0f, 5.0f};
    for (int i = 0; i < 3; ++i)
    {
        SqliteDatabase::GalaxyVectorRecord vector;
        vector.fileId = ids[i];
        vector.vector = {positions[i], 0.0f};
        vector.quality = 1;
        ASSERT_TRUE (db.storeGalaxyVector (vector));
    }

    EXPECT_EQ (integrator->findSimilarInGalaxy (ids[0], 2), (std::vector<int>{ids[1], ids[2]}));
    EXPECT_TRUE (integrator->similarityIndexBuilt);
    EXPECT_EQ (integrator->similarityIndexIds.size(), 3u);

    // Later requests reuse the index; a library change drops it for the next one.
    SqliteDatabase::GalaxyVectorRecord closer;
    closer.fileId = ids[3];
    closer.vector = {0.5f, 0.0f};
    closer.quality = 1;
    ASSERT_TRUE (db.storeGalaxyVector (closer));
    EXPECT_EQ (integrator->findSimilarInGalaxy (ids[0], 1), (std::vector<int>{ids[1]}));
    EXPECT_EQ (integrator->similarityIndexIds.size(), 3u);

    integrator->reloadGlobalFileList();
    EXPECT_FALSE (integrator->similarityIndexBuilt);
    EXPECT_EQ (integrator->findSimilarInGalaxy (ids[0], 1), (std::vector<int>{ids[3]}));
    EXPECT_TRUE (integrator->findSimilarInGalaxy (ids[3] + 1000, 3).empty());
}

TEST_F (ComponentIntegratorTest, AnUnreadableFileDoesNotKeepTheExtractionGoing)
{
    TESSARO_REQUIRE_DISPLAY();
    root.getChildFile ("Keys/broken.mid").replaceWithText ("MThd this is not a MIDI file");
    watchRoot();
    setUp();
    ASSERT_EQ (integrator->globalFileList.size(), 6);

    // Asked again, the folder has nothing left to extract: the run ends at once, and
    // the timer's stall check sees no run to recover.
    for (int round = 0; round < 3; ++round)
    {
        integrator->queueMetadataExtraction (root);
        settle();
        for (int tick = 0; tick < 60; ++tick)
            integrator->timerCallback();
        EXPECT_FALSE (integrator->metadataExtractionRunning) << round;
        EXPECT_TRUE (integrator->pendingMetadataFolders.isEmpty()) << round;
    }

    // The readable files were analysed all the same.
    EXPECT_GT (record (root.getChildFile ("Keys/ballad.midi"))->noteCount, 0);
}

// The library report lists every file a scan could not read, with why: adding a second
// folder, which scans it in the foreground, and a new session over the same library keep
// the list; the file leaves it once a scan reads it, or once it is gone from the library.
TEST_F (ComponentIntegratorTest, TheReportListsTheUnreadableFilesOfEveryFolderUntilTheyAreRead)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto broken = root.getChildFile ("Keys/broken.mid");
    broken.replaceWithText ("MThd this is not a MIDI file");
    watchRoot();
    setUp();

    const auto other = scratch / "Other";
    copyCorpus ("042.mid", other.getChildFile ("other.mid"));
    const auto cut = other.getChildFile ("cut.mid");
    MidiTestFiles::write (cut, MidiTestFiles::riffMidiOf ({'d', 'a', 't', 'a'}));
    left.addFolderFromPath (other);
    integrator->performSynchronousScan (other);
    settle();

    using Listed = std::vector<std::pair<juce::String, juce::String>>;
    const auto listed = [this] {
        Listed files;
        for (const auto& file : LibraryReport::collectData (&db).corruptedFiles)
            files.emplace_back (file.path, file.reason);
        return files;
    };
    // " thi" stands where the header's length should be 6.
    const Listed both{{broken.getFullPathName(), "Invalid MIDI header (length 544499817 instead of 6)"},
                      {cut.getFullPathName(), "Invalid RIFF MIDI file: cut short"}};
    EXPECT_EQ (listed(), both);
    const auto page = LibraryReport::buildHtmlFromData (LibraryReport::collectData (&db), juce::String ("chart.js"));
    EXPECT_TRUE (page.contains ("<td style='word-break:break-all'>" + broken.getFullPathName() + "</td><td>Invalid MIDI header (length 544499817 instead of 6)</td>"));
    EXPECT_TRUE (page.contains ("<td style='word-break:break-all'>" + cut.getFullPathName() + "</td><td>Invalid RIFF MIDI file: cut short</td>"));

    // The next session: the files unchanged are not read again, and stay listed.
    integrator.reset();
    integrator = std::make_unique<ComponentIntegrator> (&left, &center, &right, &config, &db);
    setUp();
    integrator->performSynchronousScan (root);
    settle();
    EXPECT_EQ (listed(), both);

    // Mended, the file is read and leaves the list; deleted, the other leaves with its row.
    copyCorpus ("003.mid", broken);
    integrator->performSynchronousScan (root);
    settle();
    ASSERT_GT (record (broken)->noteCount, 0);
    EXPECT_EQ (listed(), (Listed{both[1]}));
    ASSERT_TRUE (cut.deleteFile());
    integrator->performSynchronousScan (other);
    settle();
    EXPECT_TRUE (listed().empty());
}

// Shown at most every 100 ms, so not every file appears, but what appears names files of
// the folder.
TEST_F (ComponentIntegratorTest, MetadataExtractionNamesItsFilesInTheStatus)
{
    TESSARO_REQUIRE_DISPLAY();
    juce::StringArray messages;
    integrator->onStatusMessage = [&] (const juce::String& text) { messages.add (text); };
    watchRoot();
    setUp();
    ASSERT_GT (integrator->globalFileList.size(), 0);

    int named = 0;
    for (const auto& message : messages)
    {
        if (! message.startsWith ("Extracting metadata: "))
            continue;
        const auto name = message.fromFirstOccurrenceOf (": ", false, false);
        EXPECT_FALSE (root.findChildFiles (juce::File::findFiles, true, name).isEmpty()) << name;
        ++named;
    }
    EXPECT_GT (named, 0) << messages.joinIntoString (" | ");
}

TEST_F (ComponentIntegratorTest, PinningAFolderStoresItOnceInTheGenreAndTheSettings)
{
    TESSARO_REQUIRE_DISPLAY();
    setUp();

    GenreManager genres;
    genres.setupDefaults();
    ASSERT_FALSE (genres.getAllGenres().empty());
    const auto genre = genres.getAllGenres().front().name;
    integrator->setGenreManager (&genres);

    const auto pinnedOf = [&] {
        for (const auto& g : genres.getAllGenres())
            if (g.name == genre)
                return g.pinnedFolders;
        return juce::StringArray();
    };

    const auto folder = root.getChildFile ("Drums");
    integrator->pinFolderToGenre (juce::File (folder.getFullPathName() + "/"), genre);
    EXPECT_EQ (pinnedOf(), juce::StringArray (folder.getFullPathName()));

    // The same folder in another case is already pinned; an unknown genre changes nothing.
    integrator->pinFolderToGenre (juce::File (folder.getFullPathName().toUpperCase()), genre);
    integrator->pinFolderToGenre (folder, "No Such Genre");
    EXPECT_EQ (pinnedOf().size(), 1);

    ConfigurationManager stored;
    stored.loadConfiguration();
    GenreManager reread;
    reread.loadFromConfiguration (stored.getConfiguration().genres);
    bool foundPin = false;
    for (const auto& g : reread.getAllGenres())
        foundPin = foundPin || (g.name == genre && g.pinnedFolders.contains (folder.getFullPathName()));
    EXPECT_TRUE (foundPin);

    integrator->setGenreManager (nullptr);
}

TEST_F (ComponentIntegratorTest, TheFirstScanGivesEveryFileAVectorAndTheMapALayout)
{
    TESSARO_REQUIRE_DISPLAY();
    // Enough files for a layout: the corpus songs under several names.
    for (int copy = 0; copy < 6; ++copy)
        for (const auto* name : {"001", "002", "003", "006", "017", "042", "088", "089", "100"})
            copyCorpus (juce::String (name) + ".mid", root.getChildFile ("Many/" + juce::String (copy) + "_" + name + ".mid"));
    watchRoot();
    setUp();

    const int files = integrator->globalFileList.size();
    ASSERT_EQ (files, 59);

    // No restart and no menu command: the scan wrote the vectors and asked for the layout.
    EXPECT_EQ ((int) db.getAllGalaxyVectors (0).size(), files);
    EXPECT_TRUE (TestHelpers::pumpUntil ([this] { return db.getGalaxyLayoutVersion() > 0; }, 30000));
    EXPECT_EQ ((int) db.getGalaxyLayoutWithMetadata().size(), files);
}

TEST_F (ComponentIntegratorTest, LibraryWideChangesReachTheCountsAndTheShownCollection)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto recentCount = [this] {
        for (const auto& c : left.smartCollections->collections)
            if (c.name == "Recent")
                return c.count;
        return -1;
    };

    ASSERT_TRUE (db.updatePlaybackTracking (record (root.getChildFile ("Keys/ballad.midi"))->id));
    integrator->refreshFromLibrary();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return recentCount() == 1; }, 10000));
    integrator->onSmartCollectionSelected ("Recent");
    ASSERT_EQ (integrator->currentFolderFiles->size(), 1);

    // Play times cleared in the library: "Recent" empties in the table and in its count.
    ASSERT_TRUE (db.clearRecentFiles());
    integrator->refreshFromLibrary();
    EXPECT_EQ (integrator->currentFolderFiles->size(), 0);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return recentCount() == 0; }, 10000));
}

TEST_F (ComponentIntegratorTest, AFolderChosenWhileTheListLoadsShowsItsRowsWhenTheListLands)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    // As at start-up: nothing in memory yet, the list on its way, a folder chosen.
    integrator->globalFileList = CompactFileList();
    integrator->reloadGlobalFileListInBackground();
    integrator->onFolderSelected (root.getChildFile ("Drums"));
    EXPECT_TRUE (integrator->currentFolderFiles->isEmpty());

    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
    EXPECT_EQ (integrator->globalFileList.size(), 5);
    EXPECT_EQ (shownNames().joinIntoString (","), "kick.mid,SNARE.MID");
    EXPECT_EQ (integrator->scopeFileIds.size(), 2u);
}

TEST_F (ComponentIntegratorTest, AListReadWhileAnEditWaitsToBeWrittenShowsTheEdit)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    ASSERT_NE (record (juce::File (kick))->rating, 5);

    // Background work holds the writer: the star click waits in the queue.
    LibraryTest::ThreadGate gate;
    std::atomic<bool> held{false};
    std::thread work ([&] {
        auto writer = db.getConnectionPool().getWriteConnection();
        held = true;
        gate.wait();
    });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return held.load(); }));
    integrator->setFileRating (kick, 5);
    ASSERT_TRUE (db.getEditQueue().hasWaiting());

    // A read of the library meanwhile (as after a give-back or a scan) may not bring the
    // old rating back into the window, even where it lands before the edit is written.
    integrator->reloadGlobalFileListInBackground();
    TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }, 1000);
    gate.release();
    work.join();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
    ASSERT_TRUE (db.getEditQueue().waitUntilWritten (10000));

    EXPECT_EQ (integrator->globalFileList[integrator->globalFileList.indexOfPath (kick)].rating, 5);
    EXPECT_EQ (record (juce::File (kick))->rating, 5);
}

TEST_F (ComponentIntegratorTest, AFolderShowsItsOwnRowsAtOnceAndKeepsAnEditMadeBeforeTheListLands)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    LibraryTest::LogCapture log;

    HeldListRead read (*integrator, db);
    ASSERT_TRUE (read.waitUntilTaken());
    integrator->onFolderSelected (root.getChildFile ("Drums"));
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return shownNames().joinIntoString (",") == "kick.mid,SNARE.MID"; }));
    EXPECT_EQ (integrator->scopeFileIds.size(), 2u);
    EXPECT_TRUE (integrator->globalFileListLoading);

    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    integrator->setFileRating (kick, 4);
    integrator->setFileNotes (kick, "keep me");
    read.release();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));

    // The table's row, the whole list and the library agree.
    EXPECT_EQ (log.count ("changed while the library was read"), 1);
    ASSERT_EQ (integrator->globalFileList.size(), 5);
    const auto listed = integrator->globalFileList[integrator->globalFileList.indexOfPath (kick)];
    EXPECT_EQ (listed.rating, 4);
    EXPECT_EQ (listed.description, "keep me");
    int rowsOfKick = 0;
    for (int row = 0; row < table.getNumRows(); ++row)
        if (const auto* shown = table.getFileInfoForRow (row); shown != nullptr && shown->filePath == kick)
        {
            ++rowsOfKick;
            EXPECT_EQ (shown->rating, 4);
            EXPECT_EQ (shown->description, "keep me");
        }
    EXPECT_EQ (rowsOfKick, 1);
    for (const auto& entry : *integrator->currentFolderFiles)
        EXPECT_EQ (entry.rating, entry.filePath == kick ? 4 : 0);
    EXPECT_EQ (record (juce::File (kick))->rating, 4);
    EXPECT_EQ (shownNames().joinIntoString (","), "kick.mid,SNARE.MID");
}

TEST_F (ComponentIntegratorTest, AFolderHoldingTheWholeLibraryShowsItsFirstRowsUntilTheListReplacesThem)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto tableNames = [this] {
        juce::StringArray names;
        for (int row = 0; row < table.getNumRows(); ++row)
            names.add (table.getFileInfoForRow (row)->fileName);
        return names.joinIntoString (",");
    };

    // As at start-up: nothing shown yet, the list on its way, the watched root chosen.
    // Its rows are the whole list, so only the first ones are read beside it.
    integrator->firstRowsCount = 2;
    for (bool forwards : {true, false})
    {
        SCOPED_TRACE (forwards ? "by name" : "by name, backwards");
        table.setSortColumnById (4, forwards);
        HeldListRead read (*integrator, db);
        ASSERT_TRUE (read.waitUntilTaken());
        ASSERT_TRUE (chooseRootWhileTheListLoads());
        EXPECT_EQ (tableNames(), forwards ? "ballad.midi,hat.mid" : "top.mid,SNARE.MID");
        EXPECT_EQ (center.resultsLabel->getText(), "Loading...") << "two rows are not the folder's count";
        EXPECT_EQ (center.searchBox->getTextToShowWhenEmpty(), "Search in 'Library'...");
        EXPECT_TRUE (integrator->globalFileListLoading);

        // Counted again meanwhile (as the library's count refresh does), they still say
        // the folder is loading.
        center.updateResultsLabel();
        center.updateSearchBarPlaceholder();
        EXPECT_EQ (center.resultsLabel->getText(), "Loading...");
        EXPECT_EQ (center.searchBox->getTextToShowWhenEmpty(), "Search in 'Library'...");

        // A row chosen among the first ones stays chosen when the whole list replaces them.
        table.selectRow (1);
        const auto chosen = table.getSelectedPaths();
        read.release();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
        EXPECT_EQ (tableNames(), forwards ? "ballad.midi,hat.mid,kick.mid,SNARE.MID,top.mid" : "top.mid,SNARE.MID,kick.mid,hat.mid,ballad.midi");
        EXPECT_EQ (integrator->currentFolderFiles->size(), 5);
        EXPECT_EQ (integrator->scopeFileIds.size(), 5u);
        EXPECT_EQ (center.resultsLabel->getText().upToFirstOccurrenceOf (" ", false, false), "5");
        EXPECT_EQ (center.searchBox->getTextToShowWhenEmpty(), "Search in 'Library' (5 files)...");
        EXPECT_EQ (table.getSelectedPaths(), chosen);
    }
}

TEST_F (ComponentIntegratorTest, FirstRowsGiveWayWhenTheListCannotBeReadOrTheFolderIsLeft)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    integrator->firstRowsCount = 2;

    {
        // The whole list's read fails after the first rows are shown: two rows would pass
        // for the whole folder. Only the list's own query fails.
        LibraryTest::FailingReads failing (db, "tracks_declared FROM midi_files WHERE watched_folder_id", 1);
        HeldListRead read (*integrator, db);
        ASSERT_TRUE (read.waitUntilTaken());
        ASSERT_TRUE (chooseRootWhileTheListLoads());
        read.release();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
        EXPECT_GT (failing.failures.load(), 0);
        EXPECT_EQ (table.getNumRows(), 0);
        EXPECT_TRUE (integrator->currentFolderFiles->isEmpty());
    }

    {
        // A search typed over the first rows searches the whole folder, and stays when
        // the list lands.
        HeldListRead read (*integrator, db);
        ASSERT_TRUE (read.waitUntilTaken());
        ASSERT_TRUE (chooseRootWhileTheListLoads());
        integrator->onSearchQueryChanged ("snare");
        EXPECT_EQ (shownNames().joinIntoString (","), "SNARE.MID") << "not among the first two rows";
        read.release();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
        EXPECT_EQ (table.getNumRows(), 1);
        EXPECT_EQ (table.getFileInfoForRow (0)->fileName, "SNARE.MID");
        integrator->onSearchQueryChanged ({});
        EXPECT_EQ (table.getNumRows(), 5);
    }

    {
        // Another folder chosen before the list lands shows its own rows, not the first ones.
        HeldListRead read (*integrator, db);
        ASSERT_TRUE (read.waitUntilTaken());
        ASSERT_TRUE (chooseRootWhileTheListLoads());
        integrator->onFolderSelected (root.getChildFile ("Drums"));
        read.release();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return shownNames().joinIntoString (",") == "kick.mid,SNARE.MID"; }));
        EXPECT_EQ (integrator->currentFolderFiles->size(), 2);
    }
}

TEST_F (ComponentIntegratorTest, AFolderReadThatHasFinishedIsShownBeforeItsMessageComesAndOnlyOnce)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();

    HeldListRead read (*integrator, db);
    ASSERT_TRUE (read.waitUntilTaken());
    integrator->onFolderSelected (root.getChildFile ("Drums"));

    // No message is handled here, as before a window's first show.
    const auto pending = integrator->folderRowsRead;
    ASSERT_NE (pending, nullptr);
    const auto finished = [&] {
        const std::scoped_lock lock (pending->lock);
        return pending->finished;
    };
    for (int waited = 0; ! finished() && waited < 10'000; waited += 5)
        juce::Thread::sleep (5);
    ASSERT_TRUE (finished());
    EXPECT_TRUE (integrator->currentFolderFiles->isEmpty());

    integrator->landFolderRowsIfRead();
    EXPECT_EQ (shownNames().joinIntoString (","), "kick.mid,SNARE.MID");
    EXPECT_EQ (integrator->folderRowsRead, nullptr);

    // Its message still comes and lands nothing again: an edit made since stays.
    const auto kick = root.getChildFile ("Drums/kick.mid").getFullPathName();
    integrator->setFileRating (kick, 3);
    TestHelpers::pumpUntil ([] { return false; }, 50);
    read.release();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
    EXPECT_EQ (shownNames().joinIntoString (","), "kick.mid,SNARE.MID");
    for (const auto& entry : *integrator->currentFolderFiles)
        EXPECT_EQ (entry.rating, entry.filePath == kick ? 3 : 0);
}

TEST_F (ComponentIntegratorTest, AFolderWhoseOwnReadFailsSaysSoAndWaitsForTheWholeList)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    LibraryTest::LogCapture log;

    HeldListRead read (*integrator, db);
    ASSERT_TRUE (read.waitUntilTaken());

    {
        // The folder's own read breaks off part-way through its rows.
        LibraryTest::FailingReads failing (db, "ORDER BY file_name", 40);
        integrator->onFolderSelected (root.getChildFile ("Drums"));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return log.count ("ERROR reading the rows of") == 1; }));
        EXPECT_GT (failing.failures.load(), 0);
    }
    TestHelpers::pumpUntil ([] { return false; }, 50);
    EXPECT_TRUE (integrator->currentFolderFiles->isEmpty());
    EXPECT_EQ (center.resultsLabel->getText(), "Loading...");

    read.release();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
    EXPECT_EQ (shownNames().joinIntoString (","), "kick.mid,SNARE.MID");
}

TEST_F (ComponentIntegratorTest, ALaterReloadWinsOverABackgroundReadStillOnItsWay)
{
    TESSARO_REQUIRE_DISPLAY();
    const int folderId = watchRoot();
    setUp();
    LibraryTest::LogCapture log;

    // The row lands just after the background read has taken the library as it was.
    MidiFileRecord row;
    row.fileName = "late.mid";
    row.filePath = root.getChildFile (row.fileName).getFullPathName();
    row.watchedFolderId = folderId;
    std::atomic<bool> added{false};
    WriteAfterNextRead addRow (db, [&] {
        EXPECT_GT (db.addFile (row), 0);
        added = true;
    });
    integrator->reloadGlobalFileListInBackground();
    while (! added)
        juce::Thread::yield();

    integrator->reloadGlobalFileList();
    ASSERT_EQ (integrator->globalFileList.size(), 6);

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return log.count ("a later reload replaced the global file list") == 1; }));
    EXPECT_EQ (integrator->globalFileList.size(), 6);
    EXPECT_NE (integrator->globalFileList.indexOfPath (row.filePath), -1);
}

TEST_F (ComponentIntegratorTest, AFailedBackgroundReadKeepsTheEarlierListAndSaysSo)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    ASSERT_EQ (integrator->globalFileList.size(), 5);
    LibraryTest::LogCapture log;

    {
        // Every reader busy: the read gives up without a list.
        std::vector<SqliteConnectionPool::ConnectionHandle> readers;
        while (auto reader = db.getConnectionPool().getReadConnection (0))
            readers.push_back (std::move (reader));
        integrator->reloadGlobalFileListInBackground();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->globalFileListLoading; }));
    }

    EXPECT_EQ (integrator->globalFileList.size(), 5);
    EXPECT_EQ (log.count ("ERROR reloading global file list"), 1);
    integrator->onFolderSelected (root.getChildFile ("Keys"));
    EXPECT_EQ (shownNames(), juce::StringArray{"ballad.midi"});
}

// Hundreds of files a second must not flood the status bar, but the first, the last and
// every fiftieth file still show.
TEST (ComponentIntegratorProgress, ExtractionProgressIsShownAtMostEveryHundredMilliseconds)
{
    struct Step
    {
        juce::int64 ms;
        int current;
        bool shown;
    };
    const Step steps[] = {
        {1000, 1, true},   // the first
        {1050, 2, false},  // too soon
        {1100, 3, false},  // exactly 100 ms: still too soon
        {1101, 4, true},   // more than 100 ms
        {1120, 53, false}, // 49 more files
        {1130, 54, true},  // 50 more files
        {1140, 55, false},
        {1150, 400, true}, // the last file, however soon
    };

    ComponentIntegrator::ProgressPostMarks marks;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.current);
        EXPECT_EQ (ComponentIntegrator::shouldPostExtractionProgress (marks, step.ms, step.current, 400), step.shown);
    }
}

TEST_F (ComponentIntegratorTest, AKeptVariationsFolderTheLibraryHasNotSeenIsReadWhenSelected)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto generations = AppPaths::getMusicFolder().getChildFile ("Tessaro-Generations");
    const auto session = generations.getChildFile ("2026-01-02/10-00_00");
    copyCorpus ("001.mid", session.getChildFile ("005_ShrinkExpand_01.mid"));
    const auto plain = scratch / "Elsewhere";
    copyCorpus ("002.mid", plain.getChildFile ("007.mid"));

    integrator->onFolderSelected (plain); // an ordinary folder is never scanned on a click
    settle();
    EXPECT_EQ (record (plain.getChildFile ("007.mid")), nullptr);

    integrator->onFolderSelected (session);
    settle();
    EXPECT_TRUE (WatchedFolderStore (&db).isRoot (generations));
    EXPECT_NE (record (session.getChildFile ("005_ShrinkExpand_01.mid")), nullptr);
    EXPECT_EQ (shownNames(), juce::StringArray ({"005_ShrinkExpand_01.mid"}));
    generations.deleteRecursively();
}

TEST_F (ComponentIntegratorTest, AFolderCheckShowsTheFolderAsTheLibraryHoldsItAndKeepsTheSelection)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto drums = root.getChildFile ("Drums");
    const auto kick = drums.getChildFile ("kick.mid").getFullPathName();
    integrator->onFolderSelected (drums);
    ASSERT_EQ (shownNames(), juce::StringArray ({"kick.mid", "SNARE.MID"}));
    table.selectFileIndices ({table.findFileIndexForPath (kick, -1)}, juce::sendNotification);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return right.currentFileInfo != nullptr && right.currentFileInfo->filePath == kick; }));

    copyCorpus ("042.mid", drums.getChildFile ("tom.mid"));
    ASSERT_TRUE (drums.getChildFile ("SNARE.MID").deleteFile());
    integrator->runIncrementalFolderCheck (drums);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return shownNames() == juce::StringArray ({"kick.mid", "tom.mid"}); }, 20000))
        << shownNames().joinIntoString (", ");
    settle();

    ASSERT_TRUE (right.hasSelectedFile);
    EXPECT_EQ (juce::String (right.currentFileInfo->filePath), kick);
    const auto selected = table.getSelectedFileIndices();
    ASSERT_EQ (selected.size(), 1);
    EXPECT_EQ (table.getFileInfoForFileIndex (selected[0])->filePath, kick);
}

// The drive mounted at a folder of the tree is unplugged and leaves an empty mount
// point: a double-click's check removes no row and the window says why.
TEST_F (ComponentIntegratorTest, AFolderCheckOfAnUnpluggedFolderKeepsItsRowsAndSaysItIsOffline)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto drums = root.getChildFile ("Drums");
    const auto kick = drums.getChildFile ("kick.mid");
    ASSERT_TRUE (db.updateDescriptionByPath (kick.getFullPathName(), "keep me"));
    juce::StringArray notices;
    integrator->onNotice = [&] (const juce::String& text) { notices.add (text); };
    integrator->onFolderSelected (drums);
    ASSERT_EQ (shownNames(), juce::StringArray ({"kick.mid", "SNARE.MID"}));

    ASSERT_TRUE (drums.deleteRecursively());
    ASSERT_TRUE (drums.createDirectory());
    integrator->runIncrementalFolderCheck (drums);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! notices.isEmpty(); }, 20000));
    settle();

    EXPECT_EQ (notices, juce::StringArray ("\"Drums\" is offline (drive unplugged?): its files stay in the library"));
    ASSERT_NE (record (kick), nullptr);
    EXPECT_EQ (record (kick)->description, "keep me");
    EXPECT_NE (record (drums.getChildFile ("SNARE.MID")), nullptr);
    EXPECT_EQ (shownNames(), juce::StringArray ({"kick.mid", "SNARE.MID"}));
}

// A file that grew past what any reader takes (a sparse 1 GiB file here) keeps its row;
// selecting it says why nothing of it is shown or played, without reading it.
TEST_F (ComponentIntegratorTest, SelectingAFileTooLargeToOpenKeepsItsRowAndSaysWhy)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto drums = root.getChildFile ("Drums");
    const auto kick = drums.getChildFile ("kick.mid");
    juce::StringArray notices;
    integrator->onNotice = [&] (const juce::String& text) { notices.add (text); };
    integrator->onFolderSelected (drums);
    ASSERT_EQ (shownNames(), juce::StringArray ({"kick.mid", "SNARE.MID"}));

    ASSERT_EQ (::truncate (kick.getFullPathName().toRawUTF8(), (off_t) 1 << 30), 0);
    table.selectFileIndices ({table.findFileIndexForPath (kick.getFullPathName(), -1)}, juce::sendNotification);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! notices.isEmpty(); }));

    EXPECT_EQ (notices, juce::StringArray ("kick.mid is too large to open (1.0 GB, more than the 50 MB a MIDI file may have)"));
    EXPECT_NE (record (kick), nullptr);
    EXPECT_EQ (shownNames(), juce::StringArray ({"kick.mid", "SNARE.MID"}));
}

TEST_F (ComponentIntegratorTest, AFolderCheckShowsTheNewAnalysisOfAFileSavedAgainAndKeepsItsUserFields)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto drums = root.getChildFile ("Drums");
    const auto kick = drums.getChildFile ("kick.mid");
    auto edited = record (kick);
    ASSERT_NE (edited, nullptr);
    ASSERT_GT (edited->noteCount, 0); // analysed by the first scan
    edited->rating = 5;
    edited->description = "keep me";
    ASSERT_TRUE (db.updateFile (*edited));

    integrator->onFolderSelected (drums);
    table.selectFileIndices ({table.findFileIndexForPath (kick.getFullPathName(), -1)}, juce::sendNotification);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return right.currentFileInfo != nullptr && right.currentFileInfo->filePath == kick.getFullPathName(); }));

    // Another song saved over the file.
    copyCorpus ("042.mid", kick);
    FileScannerService scanner;
    MidiFileInfo expected;
    ASSERT_TRUE (scanner.analyzeFile (kick, expected));
    ASSERT_NE (expected.noteCount, edited->noteCount);

    integrator->runIncrementalFolderCheck (drums);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return record (kick)->noteCount == expected.noteCount; }, 20000));
    settle();

    const auto row = record (kick);
    EXPECT_EQ (row->duration, expected.duration);
    EXPECT_EQ (row->tempo, expected.tempo);
    EXPECT_EQ (row->rating, 5);
    EXPECT_EQ (row->description, "keep me");

    const auto shown = std::find_if (center.getFileList().begin(), center.getFileList().end(),
                                     [&] (const MidiFileInfo& f) { return f.filePath == kick.getFullPathName(); });
    ASSERT_NE (shown, center.getFileList().end());
    EXPECT_EQ (shown->noteCount, expected.noteCount);
    EXPECT_EQ (shown->duration, expected.duration);
    ASSERT_TRUE (right.hasSelectedFile);
    EXPECT_EQ (right.currentFileInfo->noteCount, expected.noteCount);
    EXPECT_EQ (right.currentFileInfo->duration, expected.duration);
    EXPECT_EQ (right.currentFileInfo->tempo, expected.tempo);
}

TEST_F (ComponentIntegratorTest, ARefreshDescribesTheSelectedFileAsTheLibraryNowHoldsIt)
{
    TESSARO_REQUIRE_DISPLAY();
    watchRoot();
    setUp();
    const auto drums = root.getChildFile ("Drums");
    const auto kick = drums.getChildFile ("kick.mid");
    integrator->onFolderSelected (drums);
    table.selectFileIndices ({table.findFileIndexForPath (kick.getFullPathName(), -1)}, juce::sendNotification);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return right.currentFileInfo != nullptr && right.currentFileInfo->filePath == kick.getFullPathName(); }));

    // A scan stored a new analysis of the file, edited on disk since.
    auto scanned = *record (kick);
    scanned.lastModified += 60000;
    scanned.duration += 16.0;
    scanned.tempo = 97;
    ASSERT_TRUE (db.updateFile (scanned));
    integrator->refreshFromLibrary();
    settle();

    ASSERT_TRUE (right.hasSelectedFile);
    EXPECT_EQ (juce::String (right.currentFileInfo->filePath), kick.getFullPathName());
    EXPECT_EQ (right.currentFileInfo->duration, scanned.duration);
    EXPECT_EQ (right.currentFileInfo->tempo, 97);
}
