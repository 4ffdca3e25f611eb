/*
 * Runs a real MainComponent over a small library on disk and changes that library by scans, tool
 * callbacks, row-menu edits or a swapped database file. After a change, the tests compare what the
 * table, right panel, folder tree, status bar and database report. Most tests begin with
 * openOnSongs, make one change, wait with pumpUntil for a visible result, and then read the state
 * through the fixture's small query helpers. Where something must stay as it was, settle runs
 * before the check, so that a late refresh has had its chance to disturb it. The window lives in
 * one shared pointer, which some tests reset themselves to act out a restart.
 */
#include "MainComponentFixture.h"
#include "app/ComponentIntegrator.h"
#include "drummap/view/DrumMappingModal.h"
#include "panels/CenterPanel.h"
#include "panels/FolderTreeComponent.h"
#include "panels/LeftPanel.h"
#include "panels/StatusBarComponent.h"
#include "splitter/view/MultitrackSplitterModal.h"
#include "ui/PixelHelpers.h"
#include "variations/view/VariationsModal.h"

#include <map>

namespace
{
/** The window over the three songs of "Songs", with that folder shown and "002.mid"
    selected, and the library changed under it on disk or by the application. */
class MainComponentLibraryRefreshTest : public MainComponentFixture
{
protected:
    // The order matters: modal components are cancelled while their window still exists, the
    // window goes next, and settle runs what is still pending before the folders are deleted. The
    // base fixture is torn down last.
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        content.reset();
        settle();
        generations().deleteRecursively();
        MainComponentFixture::TearDown();
    }

    juce::File songs() const { return scratch / "Songs"; }
    // Not built from the scratch folder as the songs are, so TearDown deletes it by itself. Static
    // because it depends on the application's paths alone.
    static juce::File generations() { return AppPaths::getMusicFolder().getChildFile ("Tessaro-Generations"); }

    // Waits in two stages: the global list must hold the three songs before the folder is chosen,
    // and the table must show three rows before one can be selected. It returns void because the
    // ASSERT macros leave the function with a plain return.
    void openOnSongs()
    {
        makeSongLibrary();
        content = std::make_unique<MainComponent>();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->componentIntegrator->globalFileList.size() == 3; }));
        content->leftPanel->selectFolder (songs());
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() == 3; }));
        select (songs().getChildFile ("002.mid"));
    }

    /** A second watched folder holding real copies of the songs. */
    juce::File addWatchedFolder (const juce::String& name, const juce::StringArray& songNames)
    {
        const auto folder = scratch / name;
        // Writes straight into the library file through a connection of its own, not through a
        // window. The caller runs this before it creates MainComponent, which then finds the
        // folder and its rows when it starts.
        SqliteDatabase db;
        // EXPECT and not ASSERT in this method, since a function that returns a value cannot use
        // the fatal macros.
        EXPECT_TRUE (db.openDatabase (LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder())));
        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        watched.displayName = name;
        watched.enabled = true;
        watched.dateAdded = juce::Time::currentTimeMillis();
        const int id = db.addWatchedFolder (watched);
        EXPECT_GT (id, 0);
        for (const auto& song : songNames)
        {
            copySong (song, folder.getChildFile (song));
            MidiFileRecord record;
            record.fileName = song;
            record.filePath = folder.getChildFile (song).getFullPathName();
            record.watchedFolderId = id;
            EXPECT_GT (db.addFile (record), 0);
        }
        return folder;
    }

    /** What the piano roll does on a save: it writes its copy of 002 beside it in
        "Songs", stores the copy's row itself and then says so. */
    void savePianoRollCopy (const juce::File& saved)
    {
        copySong ("002.mid", saved);
        MidiFileRecord record;
        record.fileName = saved.getFileName();
        record.filePath = saved.getFullPathName();
        // The new row hangs on the id of the watched folder "Songs", so that folder must already
        // be in the window's database: the result of the lookup is used without a check.
        record.watchedFolderId = content->database->getWatchedFolderByPath (songs().getFullPathName())->id;
        // The row is stored before the callback runs. Whatever the window does on the callback can
        // therefore already find the file in the database.
        ASSERT_GT (content->database->addFile (record), 0);
        content->rightPanel->onPianoRollFileSaved (saved.getFullPathName());
    }

    // Sets the state silently and then calls the click handler by hand, so the handler runs once,
    // at once, and already reads the new state.
    void tickGlobal (bool on)
    {
        content->centerPanel->globalSearchToggle->setToggleState (on, juce::dontSendNotification);
        content->centerPanel->globalSearchToggle->onClick();
    }

    juce::String resultsLine() const { return content->centerPanel->resultsLabel->getText(); }

    // The table is asked for a file index, not a row number, because the selection is made by file
    // index. The notification lets the right panel follow; the method returns only once the panel
    // shows the file, so a test may go straight on. The file must be in the table already.
    void select (const juce::File& file)
    {
        auto& table = *content->resultsTable;
        const int fileIndex = table.findFileIndexForPath (file.getFullPathName(), -1);
        ASSERT_GE (fileIndex, 0);
        table.selectFileIndices ({fileIndex}, juce::sendNotification);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return rightPanelPath() == file.getFullPathName(); }));
    }

    // Takes a fixture song under its own name and stores it under whatever name the target has.
    // Missing parent folders are created first, so targets several levels deep need no
    // preparation.
    static void copySong (const juce::String& name, const juce::File& target)
    {
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (TestHelpers::fixture ("pop909/" + name).copyFileTo (target));
    }

    // Sorted without regard to case, so the result does not depend on how the table is ordered.
    // Lists to compare with must be in that same order: digits come before letters, which puts
    // "Chorus.mid" after "003.mid". Rows without file info are left out.
    juce::StringArray rowNames() const
    {
        juce::StringArray names;
        for (int row = 0; row < content->resultsTable->getNumRows(); ++row)
            if (const auto* info = content->resultsTable->getFileInfoForRow (row))
                names.add (info->fileName);
        names.sort (true);
        return names;
    }

    // Goes through file indices as select does, and keeps the order the table gives them in.
    // Nothing selected gives an empty array.
    juce::StringArray selectedPaths() const
    {
        juce::StringArray paths;
        for (int f : content->resultsTable->getSelectedFileIndices())
            if (const auto* info = content->resultsTable->getFileInfoForFileIndex (f))
                paths.add (info->filePath);
        return paths;
    }

    // Needs both the flag and the file info, so an empty string means that the panel shows no
    // file.
    juce::String rightPanelPath() const
    {
        const auto& panel = *content->rightPanel;
        return panel.hasSelectedFile && panel.currentFileInfo != nullptr ? juce::String (panel.currentFileInfo->filePath) : juce::String();
    }

    // Only the first selected tree item counts. With nothing selected, or an item that is not a
    // folder row, the cast yields null and the result is an empty File, which equals no real
    // folder.
    juce::File highlightedFolder() const
    {
        auto* row = dynamic_cast<FolderTreeComponent::FolderRow*> (content->leftPanel->folderTree->getSelectedItem (0));
        return row != nullptr ? row->getFolder() : juce::File();
    }

    // Looks in the list of the whole library, not in the table. A file can thus be listed while
    // the shown folder does not contain it.
    bool listed (const juce::File& file) const
    {
        return content->componentIntegrator->globalFileList.indexOfPath (file.getFullPathName()) >= 0;
    }

    /** What must hold while the window shows "Songs" with "002.mid" selected. */
    void expectSongsStillShownWith002Selected (const juce::StringArray& expectedRows)
    {
        EXPECT_EQ (rowNames(), expectedRows);
        EXPECT_EQ (selectedPaths(), juce::StringArray (songs().getChildFile ("002.mid").getFullPathName()));
        EXPECT_EQ (rightPanelPath(), songs().getChildFile ("002.mid").getFullPathName());
        EXPECT_EQ (highlightedFolder(), songs());
    }

    // Finds an open tool by its type: it walks the top-level windows and returns the content of
    // the first dialog whose content is a Window. The pointer is borrowed and is good only while
    // that dialog is open; null means that no such tool is open.
    template <typename Window>
    static Window* shownTool()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (auto* tool = dynamic_cast<Window*> (window->getContentComponent()))
                    return tool;
        return nullptr;
    }

    // Null until a test creates the window. Resetting it closes the window, which the restart case
    // needs before it exchanges the database file.
    std::unique_ptr<MainComponent> content;
};
} // namespace

TEST_F (MainComponentLibraryRefreshTest, QuickScanShowsAddedAndRemovedFilesInTheFolderItsSearchAndItsCount)
{
    openOnSongs();
    auto& tree = *content->leftPanel->folderTree;
    // The returned number is ignored, as the test waits for the cached count. With 3 in the cache
    // beforehand, the later 4 shows that the scan replaced an old count.
    tree.getMidiFileCount (songs());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return tree.getCachedFileCount (songs()) == 3; }));

    // Two files come and one goes, so 3 + 2 - 1 = 4 is the number that the table, the global list,
    // the status bar and the tree must all reach.
    copySong ("042.mid", songs().getChildFile ("New Song.mid"));
    copySong ("088.mid", songs().getChildFile ("Other Song.mid"));
    ASSERT_TRUE (songs().getChildFile ("003.mid").deleteFile());

    content->performQuickScan();
    const juce::StringArray expected{"001.mid", "002.mid", "New Song.mid", "Other Song.mid"};
    // Waits for the scan time as well as for the rows, because the rows alone could be right
    // before the scan has reported to the status bar.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->lastScanTime != 0 && rowNames() == expected; }, 30000))
        << rowNames().joinIntoString (", ");

    expectSongsStillShownWith002Selected (expected);
    EXPECT_EQ (content->componentIntegrator->globalFileList.size(), 4);
    EXPECT_EQ (content->statusBar->libraryFileCount, 4);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return tree.getCachedFileCount (songs()) == 4; }));

    // A search inside the folder finds the new names.
    content->centerPanel->searchBox->setText ("Song", true);
    // "001.mid" and "002.mid" do not contain the search text, so exactly the two added files
    // remain.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return rowNames() == juce::StringArray ({"New Song.mid", "Other Song.mid"}); }))
        << rowNames().joinIntoString (", ");
}

// The table's thumbnails are kept by library id, in memory and on disk: another song
// copied over a file must not leave its row drawing the old piano roll.
TEST_F (MainComponentLibraryRefreshTest, AFileReplacedOnDiskGetsItsNewThumbnailAfterAQuickScan)
{
    openOnSongs();
    const auto file = songs().getChildFile ("001.mid");
    // Read before the file is replaced: its note count is the old value that the wait after the
    // scan compares with, and its id is the one the thumbnail is asked for both times.
    const auto row = content->database->getFileByPath (file.getFullPathName());
    ASSERT_NE (row, nullptr);
    const int id = row->id;

    // What a row's cell does while it paints: asks until the image is there.
    auto* source = content->resultsTable->getThumbnailSource();
    ASSERT_NE (source, nullptr);
    // Looks in the cache first and sends a request only while the source is ready, again and again
    // until an image arrives. If the wait runs out, the image returned is invalid, which the
    // callers assert on.
    auto thumbnailOfRow = [&] {
        juce::Image image;
        TestHelpers::pumpUntil ([&] {
            image = source->getCachedImage (id, file.getFullPathName());
            if (! image.isValid() && source->isReady())
                source->requestImage (id, file.getFullPathName());
            return image.isValid();
        });
        return image;
    };

    const auto before = thumbnailOfRow();
    ASSERT_TRUE (before.isValid());
    settle();

    ASSERT_TRUE (file.deleteFile());
    copySong ("088.mid", file);
    // Puts the time a minute ahead, so the file surely differs from the stored modification time
    // even if the copy was made within the same clock tick.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1)));

    content->performQuickScan();
    // The changed note count is the sign that the scan has read the new content; the path alone
    // was in the list all along. This relies on the two fixture songs having different note
    // counts.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        const auto at = content->componentIntegrator->globalFileList.indexOfPath (file.getFullPathName());
        return at >= 0 && content->componentIntegrator->globalFileList[at].noteCount != row->noteCount;
    },
                                         30000));

    // Same id and same path as before, so an image still kept under them would come back here and
    // match the first one.
    const auto after = thumbnailOfRow();
    ASSERT_TRUE (after.isValid());
    EXPECT_FALSE (PixelHelpers::sameImages (before, after)) << "the row still draws the song it held before";
}

// A library made anew numbers its rows from 1 again, so an id can come to name another
// file than the one whose picture is stored or cached under it: every row shows its own
// file's picture, after a restart and in the running window alike.
TEST_F (MainComponentLibraryRefreshTest, ARowIdThatNamedAnotherFileNeverShowsThatFilesThumbnail)
{
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    // The same songs, listed in the other order: "003.mid" is row 1 now.
    const auto writeReversedLibrary = [&] (const juce::File& target) {
        // Rows are numbered in the order they are added: "003.mid" gets 1, "002.mid" gets 2 and
        // "001.mid" gets 3. The connection is local, so it is gone before the caller opens the
        // file or reads its bytes.
        SqliteDatabase other;
        ASSERT_TRUE (other.openDatabase (target));
        WatchedFolder folder;
        folder.folderPath = songs().getFullPathName();
        folder.displayName = "Songs";
        folder.dateAdded = juce::Time::currentTimeMillis();
        const int folderId = other.addWatchedFolder (folder);
        for (const auto* name : {"003.mid", "002.mid", "001.mid"})
        {
            MidiFileRecord record;
            record.fileName = name;
            record.filePath = songs().getChildFile (name).getFullPathName();
            record.fileSize = songs().getChildFile (name).getSize();
            record.watchedFolderId = folderId;
            ASSERT_GT (other.addFile (record), 0);
        }
    };
    // What each row's cell draws, asking as a painting cell does until the picture is there.
    const auto picturesOfRows = [this] {
        // Keyed by path and not by id, because the ids are what changes between the two libraries.
        // Only the path still names the same song on both sides of the comparison.
        std::map<juce::String, juce::Image> pictures;
        auto& table = *content->resultsTable;
        auto* source = table.getThumbnailSource();
        for (int row = 0; row < table.getNumRows(); ++row)
        {
            const auto path = table.getFileInfoForRow (row)->filePath;
            const int id = table.getDatabaseIdForRow (row);
            juce::Image image;
            TestHelpers::pumpUntil ([&] {
                image = source->getCachedImage (id, path);
                if (! image.isValid() && source->isReady())
                    source->requestImage (id, path);
                return image.isValid();
            });
            pictures[path] = image;
        }
        return pictures;
    };
    const auto expectOwnPictures = [&] (const std::map<juce::String, juce::Image>& drawnBefore) {
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() == 3; }));
        // Proves that the new numbering is in use. With the old one still in place, the pictures
        // would match without testing anything.
        ASSERT_EQ (content->database->getFileByPath (songs().getChildFile ("003.mid").getFullPathName())->id, 1);
        const auto now = picturesOfRows();
        ASSERT_EQ (now.size(), 3u);
        for (const auto& [path, picture] : now)
        {
            ASSERT_TRUE (picture.isValid()) << path;
            // The path must have been drawn before too, as at() throws for a key that is missing.
            EXPECT_TRUE (PixelHelpers::sameImages (picture, drawnBefore.at (path))) << path << " shows another file's picture";
        }
    };

    const struct
    {
        const char* what;
        // Chooses how the window meets the renumbered library: true closes it and starts a new
        // one, false replaces the file under the running one.
        bool restart;
    } cases[] = {
        {"made anew, then a restart", true},
        {"another numbering used in the running window", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both cases start from nothing, so that the ids count from 1 again and "001.mid" is row
        // 1, as asserted below. No window may be open here, which the reset at the end of the loop
        // ensures for the second case.
        AppPaths::getAppDataFolder().deleteRecursively();
        songs().deleteRecursively();
        openOnSongs();
        ASSERT_EQ (content->database->getFileByPath (songs().getChildFile ("001.mid").getFullPathName())->id, 1);
        const auto before = picturesOfRows();
        ASSERT_EQ (before.size(), 3u);
        // The two songs that trade ids must look different, or a mix-up of their pictures would go
        // unnoticed.
        ASSERT_FALSE (PixelHelpers::sameImages (before.at (songs().getChildFile ("001.mid").getFullPathName()),
                                                before.at (songs().getChildFile ("003.mid").getFullPathName())));
        settle();

        if (c.restart)
        {
            // The window has to be gone before its database file is deleted and written anew at
            // the same path.
            content.reset();
            settle();
            ASSERT_TRUE (file.deleteFile());
            writeReversedLibrary (file);
            content = std::make_unique<MainComponent>();
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->componentIntegrator->globalFileList.size() == 3; }));
            content->leftPanel->selectFolder (songs());
        }
        else
        {
            const auto other = scratch / "reversed.db";
            other.deleteFile();
            writeReversedLibrary (other);
            juce::MemoryBlock bytes;
            // The whole library is read into memory first, so that the live file can then be
            // overwritten in one write.
            ASSERT_TRUE (other.loadFileAsData (bytes));
            {
                // JUCE opens an existing file for appending, hence the move to position 0 and the
                // truncate, which cuts the old content off from there. The block closes the
                // stream, so the bytes are written out before the file is checked.
                juce::FileOutputStream out (file); // copied over in place, as cp does
                ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
                ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
            }
            // Calls the check directly instead of waiting for it to come round. It must first mark
            // the library file as lost; then the window takes up the file that now lies at the
            // path.
            content->libraryKeeper->checkLibraryFile();
            ASSERT_TRUE (content->database->isLibraryFileLost());
            ASSERT_TRUE (content->useLibraryFileAtPath());
        }
        expectOwnPictures (before);
        content.reset();
        settle();
    }
}

TEST_F (MainComponentLibraryRefreshTest, KeptVariationsJoinTheLibraryWhileTheShownFolderAndSelectionStay)
{
    openOnSongs();
    // Calls what the right panel calls when variations are asked for, which opens the tool that is
    // looked up next.
    content->rightPanel->onGenerateVariationsRequested (songs().getChildFile ("002.mid").getFullPathName());
    auto* modal = shownTool<VariationsModal>();
    ASSERT_NE (modal, nullptr);
    ASSERT_TRUE (modal->onFilesCopied != nullptr);

    const auto first = generations().getChildFile ("2026-01-02/10-00_00/002_ShrinkExpand_01.mid");
    copySong ("001.mid", first);
    // The tool passes the folder that holds the copies, not the single file, so the window has to
    // find the new song in it.
    modal->onFilesCopied (first.getParentDirectory().getFullPathName());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return listed (first); }, 20000));
    settle();

    expectSongsStillShownWith002Selected ({"001.mid", "002.mid", "003.mid"});
    EXPECT_TRUE (content->rightPanel->getGenerateButton().isEnabled());
    // 3 songs and 1 variation make 4 in the library, while the table goes on showing the 3 of its
    // folder.
    EXPECT_EQ (content->statusBar->libraryFileCount, 4);

    // Shown at once where the table shows the generations root.
    content->leftPanel->selectFolder (generations());
    // The file lies two folders below the chosen root, so the table must include what is in
    // subfolders.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return rowNames() == juce::StringArray ({"002_ShrinkExpand_01.mid"}); }));
    const auto second = generations().getChildFile ("2026-01-02/11-00_00/002_ShrinkExpand_02.mid");
    copySong ("003.mid", second);
    // The tool opened earlier is still there and is used a second time, now with the table showing
    // the folder that grows. The next wait therefore expects a second row.
    modal->onFilesCopied (second.getParentDirectory().getFullPathName());
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return rowNames().size() == 2; }, 20000)) << rowNames().joinIntoString (", ");
    EXPECT_EQ (highlightedFolder(), generations());
}

TEST_F (MainComponentLibraryRefreshTest, FilesTheApplicationWritesAppearAtOnce)
{
    openOnSongs();

    // The piano roll stores the row of its saved copy itself and then says so.
    savePianoRollCopy (songs().getChildFile ("002_drummap_20260102-10_00_00.mid"));
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return rowNames().size() == 4; }, 20000));
    // In the sorted list "002.mid" comes before the saved copy, because the dot sorts ahead of the
    // underscore.
    expectSongsStillShownWith002Selected ({"001.mid", "002.mid", "002_drummap_20260102-10_00_00.mid", "003.mid"});
    EXPECT_EQ (content->statusBar->libraryFileCount, 4);

    // The drum-mapped file sent to the stack lies below the generations root.
    content->rightPanel->onDrumMappingEditorRequested();
    auto* editor = shownTool<DrumMappingModal>();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->onPushToStack != nullptr);
    const auto mapped = generations().getChildFile ("drum-mapped/002__DrumMapping.mid");
    copySong ("002.mid", mapped);
    // No row was stored for this file, unlike the piano roll's copy: sending it to the stack must
    // itself bring it into the library.
    editor->onPushToStack (mapped.getFullPathName(), 0, 0);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return listed (mapped); }, 20000));
    EXPECT_NE (content->database->getFileByPath (mapped.getFullPathName()), nullptr);
    // 3 songs, the piano-roll copy and the mapped file make 5. The table stays at 4 rows, as the
    // mapped file lies outside "Songs".
    EXPECT_EQ (content->statusBar->libraryFileCount, 5);
    settle();
    expectSongsStillShownWith002Selected ({"001.mid", "002.mid", "002_drummap_20260102-10_00_00.mid", "003.mid"});
}

TEST_F (MainComponentLibraryRefreshTest, APartTheSplitterSendsToTheStackJoinsTheLibraryAtOnce)
{
    openOnSongs();
    content->rightPanel->onSplitMidiRequested (songs().getChildFile ("002.mid").getFullPathName());
    auto* splitter = shownTool<MultitrackSplitterModal>();
    ASSERT_NE (splitter, nullptr);
    ASSERT_TRUE (splitter->onSendToStack != nullptr);

    // The splitter writes the part below the generations root, then sends it.
    const auto part = generations().getChildFile ("splits/002/002_ch10_Drums.mid");
    copySong ("002.mid", part);
    // The file is on disk but has no row yet, so the checks below show that sending it is what
    // adds it to the library.
    splitter->onSendToStack (part.getFullPathName(), 0, 0);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return listed (part); }, 20000));
    EXPECT_NE (content->database->getFileByPath (part.getFullPathName()), nullptr);
    EXPECT_EQ (content->statusBar->libraryFileCount, 4);
    settle();
    expectSongsStillShownWith002Selected ({"001.mid", "002.mid", "003.mid"});

    // Its services are the window's: the splitter goes with it, never left open after it.
    content.reset();
    // Searches the open windows afresh, because the splitter pointer from above must not be used
    // once the window is gone.
    EXPECT_EQ (shownTool<MultitrackSplitterModal>(), nullptr);
}

TEST_F (MainComponentLibraryRefreshTest, AFileDeletedFromTheRowMenuLowersTheTreeCountAtOnce)
{
    openOnSongs();
    auto& tree = *content->leftPanel->folderTree;
    tree.getMidiFileCount (songs());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return tree.getCachedFileCount (songs()) == 3; }));

    // 002 is shown and playing while another row is deleted.
    const auto shown = songs().getChildFile ("002.mid").getFullPathName();
    auto& engine = *content->playbackEngine;
    // The engine is loaded by hand, as selecting a row is not relied on to start playback.
    ASSERT_TRUE (engine.loadFileFromPath (shown));
    engine.play();
    ASSERT_EQ (engine.getPlayState(), PlaybackEngine::Playing);

    // What "Delete" in the confirmation does.
    const auto gone = songs().getChildFile ("003.mid");
    // Takes pairs of id and path and returns how many files were deleted. The checks of the rows,
    // the panel and the player follow without a wait, so the call must have updated them by the
    // time it returns.
    ASSERT_EQ (content->componentIntegrator->deleteLibraryFiles ({{content->database->getFileByPath (gone.getFullPathName())->id, gone.getFullPathName()}}), 1);
    EXPECT_FALSE (gone.exists());
    EXPECT_EQ (rowNames(), juce::StringArray ({"001.mid", "002.mid"}));
    EXPECT_EQ (rightPanelPath(), shown) << "the panel keeps the file that stays";
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing) << "only the deleted file stops playing";
    engine.stop();
    EXPECT_EQ (content->statusBar->libraryFileCount, 2);
    // Unlike the rows, the tree's count is waited for; it must drop from 3 to 2 without a scan.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return tree.getCachedFileCount (songs()) == 2; }))
        << tree.getCachedFileCount (songs());
}

TEST_F (MainComponentLibraryRefreshTest, ARenameOrAGenreFromTheRowMenuKeepsTheRowSelected)
{
    openOnSongs();
    auto& integrator = *content->componentIntegrator;
    const auto song = songs().getChildFile ("002.mid");
    const int id = content->database->getFileByPath (song.getFullPathName())->id;

    integrator.fileGenreChangeRequested ({{id, song.getFullPathName()}}, "House");
    // Made while the start's background work holds the library, it waits in the queue.
    ASSERT_TRUE (content->database->getEditQueue().waitUntilWritten (20000));
    EXPECT_EQ (content->database->getFileById (id)->genre, "House");
    expectSongsStillShownWith002Selected ({"001.mid", "002.mid", "003.mid"});

    // The row is selected again under its new name, with the panel following it.
    ASSERT_TRUE (integrator.renameLibraryFile (id, song.getFullPathName(), "Chorus"));
    // The new name is given without an extension, and the file keeps its ".mid".
    const auto renamed = songs().getChildFile ("Chorus.mid").getFullPathName();
    EXPECT_EQ (rowNames(), juce::StringArray ({"001.mid", "003.mid", "Chorus.mid"}));
    EXPECT_EQ (selectedPaths(), juce::StringArray (renamed));
    EXPECT_EQ (rightPanelPath(), renamed);
}

// "Global" shows the whole library whichever folder is chosen, and goes on showing it,
// with a header that counts it, through every change to the library; the right panel
// keeps the file it shows from another folder while the table shows that file.
TEST_F (MainComponentLibraryRefreshTest, TheGlobalViewStaysGlobalThroughEveryChangeToTheLibrary)
{
    makeSongLibrary();
    // Added before the window exists, so the window starts with two watched folders and 3 + 2 = 5
    // files.
    const auto other = addWatchedFolder ("Other", {"006.mid", "017.mid"});
    content = std::make_unique<MainComponent>();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->componentIntegrator->globalFileList.size() == 5; }));
    content->leftPanel->selectFolder (songs());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() == 3; }));
    tickGlobal (true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() == 5; }));
    const auto shown = other.getChildFile ("006.mid");
    // The selected file lies outside the chosen folder "Songs", so it can stay in the panel only
    // while the table shows the whole library.
    select (shown);

    // A running list: the steps below edit it as they change the library, and the loop compares
    // the table with it after each one.
    juce::StringArray expected ({"001.mid", "002.mid", "003.mid", "006.mid", "017.mid"});
    auto& integrator = *content->componentIntegrator;
    const auto idOf = [&] (const juce::File& file) { return content->database->getFileByPath (file.getFullPathName())->id; };
    VariationsModal* variations = nullptr;

    // The steps build on one another and must run in this order. The number of files goes from 5
    // to 6 with the save, 7 with the variation, stays 7 through the scan, genre and rename, falls
    // to 6 with the delete, rises to 7 with the new folder and ends at 5.
    const struct
    {
        const char* what;
        std::function<void()> change;
        // True where the panel must still show the selected file after the step. False asks for
        // less: the panel may be empty, but a file it does show must be in the table.
        bool panelStays;
    } changes[] = {
        {"a piano-roll save",
         [&] {
             const auto saved = songs().getChildFile ("002_edit.mid");
             savePianoRollCopy (saved);
             expected.add (saved.getFileName());
             ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return listed (saved); }, 20000));
         },
         true},
        {"a kept variation",
         [&] {
             content->rightPanel->onGenerateVariationsRequested (shown.getFullPathName());
             variations = shownTool<VariationsModal>();
             ASSERT_NE (variations, nullptr);
             const auto kept = generations().getChildFile ("2026-01-02/10-00_00/006_ShrinkExpand_01.mid");
             copySong ("006.mid", kept);
             variations->onFilesCopied (kept.getParentDirectory().getFullPathName());
             expected.add (kept.getFileName());
             ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return listed (kept); }, 20000));
         },
         true},
        {"a Full Scan",
         [&] {
             // Nothing on disk has changed since the last step, so the expected list stays as it
             // is and only the scan time shows that the scan is over.
             content->performScanAndWait();
             ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->lastScanTime != 0; }, 30000));
         },
         true},
        {"a genre", [&] { integrator.fileGenreChangeRequested ({{idOf (songs().getChildFile ("001.mid")), songs().getChildFile ("001.mid").getFullPathName()}}, "House"); }, true},
        {"a rename",
         [&] {
             ASSERT_TRUE (integrator.renameLibraryFile (idOf (songs().getChildFile ("003.mid")), songs().getChildFile ("003.mid").getFullPathName(), "Chorus"));
             expected.removeString ("003.mid");
             expected.add ("Chorus.mid");
         },
         true},
        {"a delete",
         [&] {
             const auto gone = songs().getChildFile ("001.mid");
             ASSERT_EQ (integrator.deleteLibraryFiles ({{idOf (gone), gone.getFullPathName()}}), 1);
             expected.removeString ("001.mid");
         },
         true},
        {"a folder added",
         [&] {
             const auto more = scratch / "More";
             // The folder is filled before it is added, so that its song is there to be found.
             copySong ("042.mid", more.getChildFile ("042.mid"));
             content->leftPanel->addFolderFromPath (more);
             expected.add ("042.mid");
             ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return listed (more.getChildFile ("042.mid")); }, 20000));
         },
         false},
        {"the shown file's folder removed",
         [&] {
             content->leftPanel->completeFolderRemoval (*content->database->getWatchedFolderByPath (other.getFullPathName()), "Other");
             // Both songs of the folder leave the library, but the variation made from "006.mid"
             // stays, because it lies below the generations root.
             expected.removeString ("006.mid");
             expected.removeString ("017.mid");
             ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! listed (shown); }, 20000));
         },
         false},
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        c.change();
        // Lets refreshes that are still under way finish, so the header and panel are read in
        // their final state.
        settle();
        // Names were appended at the end by the steps, so the list is sorted again in the way
        // rowNames sorts.
        expected.sort (true);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return rowNames() == expected; }, 20000)) << rowNames().joinIntoString (", ");
        // The header must count the same files as the table, for example "6 files in all folders"
        // after the first step.
        EXPECT_EQ (resultsLine(), juce::String (expected.size()) + " files in all folders");
        if (c.panelStays)
        {
            EXPECT_EQ (rightPanelPath(), shown.getFullPathName());
        }
        else if (const auto path = rightPanelPath(); path.isNotEmpty())
        {
            EXPECT_TRUE (rowNames().contains (juce::File (path).getFileName())) << "the panel shows a file the table does not: " << path;
        }
        // Closes a tool that the step may have left open, so that the next step starts without it.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    }

    // One letter narrows nothing: the whole library stays.
    content->centerPanel->searchBox->setText ("C", true);
    // Waits for the query itself, since the rows are not meant to change and so give no sign that
    // the search has run.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return integrator.currentSearchQuery == "C"; }));
    settle();
    // "002.mid", for one, has no C in its name and must be there all the same.
    EXPECT_EQ (rowNames(), expected);
}

// The right panel describes a file of the table: a change that takes its row out of the
// table (here a rename the search no longer finds) leaves the panel empty.
TEST_F (MainComponentLibraryRefreshTest, ThePanelLetsGoOfAFileTheTableNoLongerShows)
{
    openOnSongs();
    content->centerPanel->searchBox->setText ("002", true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return rowNames() == juce::StringArray ("002.mid"); }));
    // Selected again under the search, so that the panel is known to show the file just before its
    // row goes.
    select (songs().getChildFile ("002.mid"));

    auto& integrator = *content->componentIntegrator;
    const auto song = songs().getChildFile ("002.mid");
    ASSERT_TRUE (integrator.renameLibraryFile (content->database->getFileByPath (song.getFullPathName())->id, song.getFullPathName(), "Chorus"));
    // Settles instead of waiting for a condition: "Chorus.mid" does not contain "002", so the
    // table must end up empty, and the panel with it.
    settle();
    EXPECT_EQ (rowNames(), juce::StringArray());
    EXPECT_EQ (rightPanelPath(), juce::String());
}
