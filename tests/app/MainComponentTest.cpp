/*
 * Builds the real main window in-process and checks it from the outside in: a test prepares a
 * library or settings on disk, constructs a MainComponent, acts through the callbacks its menus
 * and controls use, then reads the widgets, the SQLite database or the files. Disk state must be
 * ready before the window is built, because the window opens the library and settings while it
 * starts. Work done by other threads is awaited with pumpUntil, while settle lets queued messages
 * run. Tests end by destroying the window and settling once more, and those that look into the
 * library file afterwards wait until the window has released it.
 */
#include "ui/DisplayGuard.h"
#include "MainComponentFixture.h"
#include "TestHelpers.h"
#include "ui/AppLookAndFeel.h"
#include "app/ComponentIntegrator.h"
#include "app/MainComponent.h"
#include "app/MainMenuModel.h"
#include "app/AboutDialogContent.h"
#include "app/UpdateChecker.h"
#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionEditorModal.h"
#include "collections/SmartCollectionsComponent.h"
#include "ui/TessaroMessageDialog.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/scanning/LibraryFileOperations.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/LibraryTestSupport.h"
#include "library/libraryfile/MissingLibraryNotice.h"
#include "library/store/SqliteDatabase.h"
#include "config/ConfigurationManager.h"
#include "link/IpcProtocol.h"
#include "link/SafeLinkManager.h"
#include "modals/AudioSettingsComponent.h"
#include "modals/MaintenanceProgressDialog.h"
#include "panels/CenterPanel.h"
#include "panels/FolderTreeComponent.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "panels/RightPanelScroller.h"
#include "panels/StatusBarComponent.h"
#include "playback/AudioOutputManager.h"
#include "playback/OutputSegments.h"
#include "table/SearchResultsTable.h"
#include "table/TableCellComponents.h"
#include "thumbnails/ThumbnailManager.h"
#include "platform/AppPaths.h"
#include "platform/MountTable.h"
#include "playback/PlaybackEngine.h"
#include "playback/AudioOutputManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives these tests their suite name, while set-up, the scratch folder and the library helpers are
// inherited from MainComponentFixture. The anonymous namespace gives the type internal linkage, so
// it cannot clash with a class of the same name in another test source.
class MainComponentTest : public MainComponentFixture
{
};
} // namespace

// The rectangles depend on one another: 300 for the left panel, 4 for a separator, 596 for the
// centre, 4 for the other separator and 296 for the right panel make 1200, and 776 plus the 24 of
// the status bar make 800. Changing a default ratio or a separator's width therefore moves several
// expectations at once.
TEST_F (MainComponentTest, StartsWithPanelsPlacedAndTheLibraryCounted)
{
    makeLibrary();

    auto content = std::make_unique<MainComponent>();
    settle();

    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 1200, 800));
    // Asserted rather than expected, because the lines below go straight through these panel
    // pointers.
    ASSERT_TRUE (content->hasLeftPanel() && content->hasCenterPanel() && content->hasRightPanel());
    EXPECT_EQ (content->leftPanel->getBounds(), juce::Rectangle<int> (0, 0, 300, 776));
    EXPECT_EQ (content->centerPanel->getBounds(), juce::Rectangle<int> (304, 0, 596, 776));
    EXPECT_EQ (content->rightPanelScroller->getBounds(), juce::Rectangle<int> (904, 0, 296, 776));
    // The panel itself sits in its scroll view.
    EXPECT_EQ (content->rightPanelScroller->getViewport().getViewedComponent(), content->rightPanel.get());
    EXPECT_EQ (content->statusBar->getBounds(), juce::Rectangle<int> (0, 776, 1200, 24));
    EXPECT_EQ (content->leftSeparator->getBounds(), juce::Rectangle<int> (300, 0, 4, 776));
    EXPECT_EQ (content->rightSeparator->getBounds(), juce::Rectangle<int> (900, 0, 4, 776));

    // Only the enabled folder counts, and the disabled folder keeps its rows. The count
    // comes with the library list, which is read in the background.
    ASSERT_NE (content->database, nullptr);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->libraryFileCount == 3; }));
    // The database counts 5 rows and the status bar 3, so the disabled folder accounts for the
    // other 2. The two numbers come from different queries and are meant to differ.
    EXPECT_EQ (content->database->getTotalFileCount(), 5);

    // A result list in the table never replaces the library count.
    content->selectionChanged ({0, 1});
    // Two row numbers were handed over, so the selection count becomes 2 while the library count
    // beside it must stay at 3.
    EXPECT_EQ (content->statusBar->selectedCount, 2);
    EXPECT_EQ (content->statusBar->libraryFileCount, 3);

    // The window is destroyed here and not at the end of the scope, so that settle can run
    // whatever messages it left behind while the fixture still exists.
    content.reset();
    settle();
}

// Proves the repaint indirectly: a small child component counts its own paint calls, the counter
// is zeroed, a window is opened, and a count above zero shows that the main window was drawn
// again. Both ways in are covered, the menu dispatcher and the methods called directly for the
// lists' own menus.
TEST_F (MainComponentTest, AMenuIsDrawnAwayBeforeAWindowOpensFromIt)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    // Paint calls need a native window and a visible component. Without these two lines the
    // counter would stay at zero and the test would fail for a reason unrelated to menus.
    content->addToDesktop (0);
    content->setVisible (true);

    // A corner of the window, painted only when the window is drawn.
    struct Counting : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::darkgrey);
        }
        int paints = 0;
    } corner;
    // The window takes the counter as a child but does not own it, since it lives on this
    // function's stack. It is taken out again before the window is destroyed.
    content->addAndMakeVisible (corner);
    corner.setBounds (0, 0, 4, 4);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return corner.paints > 0; }));
    // Lets paints that are still pending from the first showing finish, so that they are not
    // credited to the first case after its counter is zeroed.
    settle();

    const struct
    {
        const char* window;
        std::function<void()> open;
    } cases[] = {
        {"Genre Editor", [&] { content->menuItemSelected (MainMenuModel::genreEditor, 1); }},
        {"Smart Collection Editor", [&] { content->menuItemSelected (MainMenuModel::smartCollectionEditor, 1); }},
        {"Full Scan", [&] { content->menuItemSelected (MainMenuModel::fullScan, 1); }},
        {"Genre Editor from the genre list's menu", [&] { content->showGenreEditor ({}); }},
        {"Smart Collection Editor from the collections' menu", [&] { content->showSmartCollectionEditor ({}); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.window);
        // Zeroed right before the window is opened, so a paint from the previous case's closing,
        // which was settled at the end of that round, cannot satisfy this one.
        corner.paints = 0;
        c.open();
        // Nothing else draws the window under a window that opens over it.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return corner.paints > 0; }));

        // Ends the modal state of whatever the case opened. The following settle lets the closing
        // run to its end, otherwise the next case would open its window over the last one.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        settle();
    }

    content->removeChildComponent (&corner);
    content.reset();
    settle();
}

// Stores a layout outside the permitted range and a collapsed left panel, then checks what the
// window makes of it: the ratio 0.05 is raised to 0.1 and 0.7 is lowered to 0.6. The file itself
// must still hold 0.7 at the end.
TEST_F (MainComponentTest, RestoresStoredPanelLayoutAndFollowsCollapse)
{
    {
        // The scope ends this manager before the window creates its own. The record has to be in
        // the file by then, since the window takes its layout from it while starting.
        ConfigurationManager config;
        auto record = config.getConfiguration();
        record.leftPanelCollapsed = true;
        record.leftPanelWidthRatio = 0.05f;
        record.rightPanelWidthRatio = 0.7f;
        ASSERT_TRUE (config.saveConfiguration (record));
    }

    auto content = std::make_unique<MainComponent>();
    settle();

    EXPECT_FALSE (content->leftPanelVisible);
    EXPECT_TRUE (content->rightPanelVisible);
    EXPECT_FLOAT_EQ (content->leftPanelWidthRatio, 0.1f);
    EXPECT_FLOAT_EQ (content->rightPanelWidthRatio, 0.6f);

    // Collapsed, the left panel keeps a strip 24 wide and its separator is hidden, so the centre
    // begins at 24. On the right, 0.6 of 1200 is 720, of which 4 go to the separator and 716 to
    // the panel. The centre gets what is left: 1200 - 720 - 24 = 456.
    EXPECT_EQ (content->leftPanel->getBounds(), juce::Rectangle<int> (0, 0, 24, 776));
    EXPECT_FALSE (content->leftSeparator->isVisible());
    EXPECT_EQ (content->centerPanel->getBounds(), juce::Rectangle<int> (24, 0, 456, 776));
    EXPECT_EQ (content->rightPanelScroller->getBounds(), juce::Rectangle<int> (484, 0, 716, 776));

    // Expanding the left panel lays the window out again at once.
    content->leftPanel->setCollapsed (false);
    EXPECT_TRUE (content->leftPanelVisible);
    EXPECT_TRUE (content->leftSeparator->isVisible());
    // The clamped ratio alone would give 0.1 * 1200 = 120, so the expected 200 is not the plain
    // product of ratio and width. The next line checks that the panels still fill the window up to
    // its right edge.
    EXPECT_EQ (content->leftPanel->getBounds().getWidth(), 200);
    EXPECT_EQ (content->rightPanelScroller->getBounds().getRight(), 1200);

    // The stored ratios are only clamped in memory; the file keeps what the user had.
    EXPECT_FLOAT_EQ (content->configurationManager->getConfiguration().rightPanelWidthRatio, 0.7f);

    content.reset();
    settle();
}

// No library is prepared, so the start has to create the file by itself and come up with a count
// of zero. The second half is about teardown: the genre detector reaches the window's genre
// manager through a static pointer, which must not outlive it.
TEST_F (MainComponentTest, StartsWithoutALibraryAndTearsDownCleanly)
{
    auto content = std::make_unique<MainComponent>();
    settle();

    ASSERT_NE (content->statusBar, nullptr);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->libraryFileCount == 0; }));
    EXPECT_TRUE (LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder()).existsAsFile());
    // The static pointer refers to the object the window owns, it is not a copy. That is why
    // destroying the window has to reset it to null, which is checked right after the reset below.
    EXPECT_EQ (GenreDetector::genreManager, content->genreManager.get());

    content.reset();
    EXPECT_EQ (GenreDetector::genreManager, nullptr) << "no dangling genre list after teardown";
    settle();
}

// "Grooves" is a plain text prefix of "Grooves 2", so a removal that matched rows by the bare
// start of their path would take the sibling's file too. The numbers to follow: 3 rows in Grooves,
// 1 in the sibling and 2 in the disabled folder make 6, and 3 must be left.
TEST_F (MainComponentTest, RemovingAFolderTakesOnlyItsRowsAndRecountsTheLibrary)
{
    makeLibrary();

    {
        // A third, enabled folder whose name starts like the removed one.
        SqliteDatabase db;
        // Opened through a connection of its own whose scope ends before the window starts, so the
        // extra folder and its row are already part of the library when the window reads it.
        ASSERT_TRUE (db.openDatabase (LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder())));
        WatchedFolder sibling;
        sibling.folderPath = (scratch / "Grooves 2").getFullPathName();
        sibling.displayName = "Grooves 2";
        const int id = db.addWatchedFolder (sibling);
        ASSERT_GT (id, 0);
        MidiFileRecord record;
        record.fileName = "x.mid";
        record.filePath = sibling.folderPath + "/x.mid";
        record.watchedFolderId = id;
        ASSERT_GT (db.addFile (record), 0);
    }

    const auto sibling = scratch / "Grooves 2";
    // The directory exists on disk but x.mid does not. The row shown for it later comes from the
    // library and not from a directory listing.
    ASSERT_TRUE (sibling.createDirectory());

    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->libraryFileCount == 4; }));

    // The sibling is shown while "Grooves" goes, through the left panel's own removal.
    content->componentIntegrator->onFolderSelected (sibling);
    // Waits until the sibling's single row is on screen. Removing the other folder earlier would
    // not show whether a view already filled is left alone.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() == 1; }));
    const auto grooves = content->database->getWatchedFolderByPath ((scratch / "Grooves").getFullPathName());
    ASSERT_NE (grooves, nullptr);
    content->leftPanel->completeFolderRemoval (*grooves, "Grooves");
    // Checked before any message is pumped, so the view may not be emptied even for a moment and
    // filled again later.
    EXPECT_EQ (content->resultsTable->getNumRows(), 1) << "the sibling's view is not emptied";
    EXPECT_TRUE (content->centerPanel->searchBox->getTextToShowWhenEmpty().startsWith ("Search in 'Grooves 2'"))
        << "the search stays scoped to the sibling: " << content->centerPanel->searchBox->getTextToShowWhenEmpty();

    // Bounded wait: up to 100 rounds of settle, ending early once the count is 1. If it never gets
    // there, the expectation below fails and prints the count that was reached instead of hanging.
    for (int i = 0; i < 100 && content->statusBar->libraryFileCount != 1; ++i)
        settle();

    EXPECT_EQ (content->statusBar->libraryFileCount, 1) << "only the sibling folder's file is left in the count";
    EXPECT_EQ (content->database->getTotalFileCount(), 3) << "the sibling and the disabled folder keep their rows";

    ASSERT_EQ (content->resultsTable->getNumRows(), 1) << "the sibling's view keeps its row";
    const auto* row = content->resultsTable->getFileInfoForRow (0);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (juce::String (row->filePath), sibling.getFullPathName() + "/x.mid");
    EXPECT_EQ (content->componentIntegrator->currentFolder, sibling);
    // The tree is checked in both directions: the sibling's item is still found, and the removed
    // folder's item is gone although the lookup uses a path that is the beginning of the
    // sibling's.
    EXPECT_NE (content->leftPanel->folderTree->findItemForWatchedFolder (sibling.getFullPathName()), nullptr);
    EXPECT_EQ (content->leftPanel->folderTree->findItemForWatchedFolder ((scratch / "Grooves").getFullPathName()), nullptr);

    content.reset();
    settle();
}

// Follows one similarity search from the integrator's callback to the table. The results replace
// the rows in the centre, yet the status bar goes on counting the library's 3 enabled files.
TEST_F (MainComponentTest, FindSimilarShowsResultsButKeepsTheLibraryCount)
{
    makeLibrary();

    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_NE (content->componentIntegrator, nullptr);
    ASSERT_TRUE (content->componentIntegrator->onFindSimilar != nullptr);

    content->fingerprintReminderShown = true; // no reminder dialog in this test
    const auto record = content->database->getFileByPath ((scratch / "Grooves").getChildFile ("Grooves0.mid").getFullPathName());
    ASSERT_NE (record, nullptr);

    content->componentIntegrator->onFindSimilar (record->id, SqliteDatabase::SimilarityMode::Combined);
    // The display-only state of the search box doubles as the sign that the result has arrived.
    // The callback itself returns before that, so reading the table straight after it would show
    // the old rows.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->centerPanel->isQueryDisplayOnly(); })) << "the search ends on a worker";
    settle();

    ASSERT_GE (content->resultsTable->getNumRows(), 1);
    EXPECT_EQ (content->resultsTable->getFileInfoForRow (0)->filePath, record->filePath) << "the source comes first";
    EXPECT_EQ (content->statusBar->libraryFileCount, 3) << "a result list is not the library";

    content.reset();
    settle();
}

// Covers four moments of one search: nothing shown while it runs, a newer request replacing an
// older one, a folder chosen before the result arrives, and the window closing with a search still
// out. In the last three a late result must be dropped.
TEST_F (MainComponentTest, FindSimilarReturnsAtOnceSaysItSearchesAndShowsOnlyTheNewestResult)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    content->fingerprintReminderShown = true; // no reminder dialog in this test
    auto& panel = *content->centerPanel;
    const auto older = content->database->getFileByPath ((scratch / "Grooves").getChildFile ("Grooves0.mid").getFullPathName());
    const auto newer = content->database->getFileByPath ((scratch / "Grooves").getChildFile ("Grooves2.mid").getFullPathName());
    ASSERT_NE (older, nullptr);
    ASSERT_NE (newer, nullptr);

    // Back on the message thread before any result: nothing is shown yet, the window
    // says it is searching.
    content->componentIntegrator->onFindSimilar (older->id, SqliteDatabase::SimilarityMode::Combined);
    // No message is pumped between the request and this line, so the result cannot have been shown
    // yet. This is where a search that blocked the message thread would be noticed.
    EXPECT_FALSE (panel.isQueryDisplayOnly());
    EXPECT_EQ (content->statusBar->activityText, "Searching for similar files...");

    // A second request replaces the first.
    content->componentIntegrator->onFindSimilar (newer->id, SqliteDatabase::SimilarityMode::Melody);
    EXPECT_FALSE (panel.isQueryDisplayOnly());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return panel.isQueryDisplayOnly(); }));
    settle();
    // The older request was made for Grooves0.mid and the newer for Grooves2.mid. Finding the
    // newer name in the search box and its path in row 0 shows that the first result did not
    // overwrite the second.
    EXPECT_EQ (panel.searchBox->getText(), "Similar to: " + newer->fileName);
    ASSERT_GE (content->resultsTable->getNumRows(), 1);
    EXPECT_EQ (content->resultsTable->getFileInfoForRow (0)->filePath, newer->filePath);
    EXPECT_NE (content->statusBar->activityText, "Searching for similar files...");
    // In rank order: no column is marked as the list's sort, and the table's sort stays.
    const int sortColumn = content->resultsTable->getSortColumnId();
    // JUCE's table header answers 0 when no column is marked as sorted. The table's own
    // getSortColumnId keeps the user's column meanwhile, and it is saved above so that the folder
    // view can be checked for bringing the same mark back.
    EXPECT_EQ (content->resultsTable->getHeader().getSortColumnId(), 0);

    // Going on to a folder before the result arrives: the folder stays on screen.
    content->componentIntegrator->onFindSimilar (older->id, SqliteDatabase::SimilarityMode::Combined);
    // Goes through the left panel's callback, as a click in the tree does, while the search
    // started one line earlier is still on its way.
    content->leftPanel->onFolderSelected (scratch / "Grooves");
    TestHelpers::settle (300); // time for the dropped result to have come
    EXPECT_FALSE (panel.isQueryDisplayOnly());
    // The three rows are the files of the Grooves folder. A late search result would have changed
    // the list, or turned the search box to its display-only state.
    EXPECT_EQ (content->resultsTable->getNumRows(), 3);
    EXPECT_NE (content->statusBar->activityText, "Searching for similar files...");
    EXPECT_EQ (content->resultsTable->getHeader().getSortColumnId(), sortColumn) << "the folder shows its sort again";
    EXPECT_EQ (content->resultsTable->getSortColumnId(), sortColumn);

    // Closing while a search is on its way drops its result with the window.
    content->componentIntegrator->onFindSimilar (older->id, SqliteDatabase::SimilarityMode::Combined);
    // The window goes while the worker may still be busy. The settle after it gives a late
    // completion the chance to be delivered, which must not reach into the destroyed window.
    content.reset();
    settle();
}

// The first half counts log lines to find a click that is handled more than once, since the screen
// would look the same after two identical searches. The second half sets a highlight on the map by
// hand and lets Escape clear it.
TEST_F (MainComponentTest, FindSimilarIsHandledOncePerClickAndEscapeClearsTheMapHighlight)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    content->fingerprintReminderShown = true; // no reminder dialog in this test
    const auto record = content->database->getFileByPath ((scratch / "Grooves").getChildFile ("Grooves0.mid").getFullPathName());
    ASSERT_NE (record, nullptr);

    {
        LibraryTest::LogCapture log;
        // The row menu numbers its similarity items from 10 upwards by mode, so the id is built
        // from the enum value here and follows if the modes are reordered.
        const int combined = 10 + (int) SqliteDatabase::SimilarityMode::Combined;
        content->resultsTable->performSingleFileMenuItem (combined, record->id, record->filePath, {});
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->centerPanel->isQueryDisplayOnly(); })) << "the search ends on a worker";
        settle();
        // Exactly one: if the request reached the handler along two routes, the search would still
        // end correctly but the line would be logged twice.
        EXPECT_EQ (log.count ("Handling Find Similar request"), 1);
    }

    content->setGalaxyViewActive (true);
    // The renderer is looked at only after the galaxy view has been switched on, and the pointer
    // is asserted because the reference below is taken from it.
    ASSERT_NE (content->galaxyRenderer, nullptr);
    auto& map = *content->galaxyRenderer;
    // The highlight state is written directly, so this part depends on the Escape handling alone
    // and not on a finished search.
    map.similarHighlightActive = true;
    map.highlightSourceId = record->id;
    map.similarFileIds = {record->id};

    // Escape has to report the key as consumed and clear both the flag and the list of highlighted
    // ids.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (map.similarHighlightActive);
    EXPECT_TRUE (map.similarFileIds.empty());

    content.reset();
    settle();
}

TEST_F (MainComponentTest, MenusAndShortcutsReachTheWindow)
{
    makeLibrary();

    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (content->hasLeftPanel() && content->hasCenterPanel() && content->hasRightPanel());

    EXPECT_EQ (content->getMenuBarNames(), juce::StringArray ("View", "Advanced"));

    // Builds the View menu anew at each call, so a tick reflects the state at that moment. An id
    // that is not in the menu adds a failure of its own, because the plain false returned
    // afterwards would otherwise pass for an item without a tick.
    auto isTicked = [&] (int itemId) {
        const auto menu = content->getMenuForIndex (0, "View");
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == itemId)
                return it.getItem().isTicked;
        ADD_FAILURE() << "no item " << itemId << " in the View menu";
        return false;
    };

    // The View item collapses the panel, lays the window out and the menu follows.
    ASSERT_TRUE (isTicked (MainMenuModel::toggleLeftPanel));
    content->menuItemSelected (MainMenuModel::toggleLeftPanel, 0);
    // One menu command has to reach five places: the window's flag, the panel's own collapsed
    // state and its width of 24, the separator, the tick in the menu and the stored setting. A
    // path that updates only some of them leaves the menu and the layout telling different
    // stories.
    EXPECT_FALSE (content->isLeftPanelVisible());
    EXPECT_TRUE (content->leftPanel->isCollapsed);
    EXPECT_EQ (content->leftPanel->getWidth(), 24);
    EXPECT_FALSE (content->leftSeparator->isVisible());
    EXPECT_FALSE (isTicked (MainMenuModel::toggleLeftPanel));
    EXPECT_TRUE (content->configurationManager->getConfiguration().leftPanelCollapsed);

    content->menuItemSelected (MainMenuModel::toggleLeftPanel, 0);
    EXPECT_TRUE (content->isLeftPanelVisible());
    EXPECT_TRUE (content->leftSeparator->isVisible());

    // The key listener step: G switches the centre to the galaxy view and back.
    ASSERT_FALSE (content->isGalaxyViewActive());
    // The two-argument keyPressed is the KeyListener callback, with the component the key came
    // from. The one-argument form used further down is the Component's own handler. The shortcuts
    // are split between the two, so each has to be called in its own form.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress ('g', {}, 'g'), content.get()));
    EXPECT_TRUE (content->centerPanel->isGalaxyViewActive());
    EXPECT_TRUE (content->keyPressed (juce::KeyPress ('g', {}, 'g'), content.get()));
    EXPECT_FALSE (content->centerPanel->isGalaxyViewActive());

    // The component step: Cmd+2 shows the collections tab; a plain S picks the
    // internal synth and the right panel's selector follows.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress ('2', juce::ModifierKeys::commandModifier, 0)));
    // Tab indices start at 0, so 1 is the second tab.
    EXPECT_EQ (content->leftPanel->tabs->getCurrentTabIndex(), 1);

    if (content->audioOutputManager != nullptr)
    {
        // Another output is chosen first. Starting from the internal synth, the S key would appear
        // to work even if it did nothing.
        content->audioOutputManager->setOutputMode (AudioOutputManager::SystemSynth);
        EXPECT_TRUE (content->keyPressed (juce::KeyPress ('s', {}, 's')));
        EXPECT_EQ (content->audioOutputManager->getOutputMode(), AudioOutputManager::InternalSynth);
        // Segments of the selector and output modes are numbered differently, so the expected
        // segment is converted from the mode and not compared with the enum value.
        EXPECT_EQ (content->rightPanel->getAudioModeSelector().getSelectedSegment(),
                   OutputSegments::modeToSegment (AudioOutputManager::InternalSynth));
    }

    // Nothing plays, so the arrows are consumed without moving anything.
    EXPECT_FALSE (content->isPlaying());
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));

    content.reset();
    settle();
}

// Selects a song and waits for the right panel's canvas to hold a valid image, which proves the
// whole chain from the table's selection to the finished thumbnail.
TEST_F (MainComponentTest, SelectedRowGetsItsThumbnailDrawn)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    const auto path = selectFirstRow (*content);
    // Stops here when no row could be selected, instead of waiting up to 20 seconds for a picture
    // that nobody asked for.
    ASSERT_TRUE (path.isNotEmpty());

    // Without the service's generator the panel's request went nowhere and the
    // thumbnail stayed empty.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->rightPanel->getCanvas().getImage().isValid(); }, 20000))
        << "no thumbnail for " << path;

    content.reset();
    settle();
}

// Presses the button in the right panel's gutter by calling its stored click handler. Playing must
// start the file exactly once, and the gutter then offers stop in the place of play.
TEST_F (MainComponentTest, GutterPlayStartsTheFileOnceAndStopEndsIt)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& panel = *content->rightPanel;
    ASSERT_NE (content->audioOutputManager, nullptr);
    // The rest of the test relies on the internal synth, which needs no device or plug-in outside
    // the process, so a different default output ends the test here.
    ASSERT_EQ (content->audioOutputManager->getOutputMode(), AudioOutputManager::InternalSynth);
    ASSERT_TRUE (panel.isPluginAvailable != nullptr);
    EXPECT_FALSE (panel.isPluginAvailable()) << "no plug-in is connected in a test";

    const auto path = selectFirstRow (*content);
    ASSERT_TRUE (path.isNotEmpty());

    StartCounter counter;
    // The engine is handed a pointer to an object on this function's stack. It is removed again
    // near the end, while both the counter and the engine are still alive.
    content->playbackEngine->addPlaybackListener (&counter);

    const auto* play = gutterButton (panel, "play");
    ASSERT_NE (play, nullptr);
    ASSERT_TRUE (play->config.onClick != nullptr);
    play->config.onClick();
    settle();

    EXPECT_EQ (counter.started, 1) << "the file is loaded and started once";
    EXPECT_EQ (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
    EXPECT_EQ (content->playbackEngine->currentFilePath, path);
    EXPECT_TRUE (panel.isPlaying);

    // Looked up again and not reused: which button the gutter holds depends on the play state, and
    // a pointer taken before the click need not refer to a button that is still there.
    const auto* stop = gutterButton (panel, "stop");
    ASSERT_NE (stop, nullptr) << "the gutter shows stop while playing";
    stop->config.onClick();
    settle();

    EXPECT_NE (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
    EXPECT_FALSE (panel.isPlaying);
    EXPECT_NE (gutterButton (panel, "play"), nullptr);

    content->playbackEngine->removePlaybackListener (&counter);
    content.reset();
    settle();
}

// Plays a spoilt file and then a good one, and checks that the complaint about the first goes as
// soon as the second plays. A notice about something else must survive a play, so clearing the bar
// on every start would be wrong.
TEST_F (MainComponentTest, WhatTheBarSaysOfAFileThatDidNotPlayGoesWhenTheNextFilePlays)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    auto& table = *content->resultsTable;
    auto& bar = *content->statusBar;
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return table.getNumRows() == 3; }));
    // Translates a file name into the table's file index, which is what the play notification
    // takes. That index is not the row number, as rows are sorted and filtered. A name that is not
    // listed gives -1.
    auto rowOf = [&] (const char* name) {
        for (int row = 0; row < table.getNumRows(); ++row)
            if (table.getFileInfoForRow (row)->fileName == name)
                return table.getFileIndexForRow (row);
        return -1;
    };
    const auto folder = scratch / "Songs";

    const struct
    {
        const char* name;
        std::function<void (const juce::File&)> spoil;
        const char* says;
    } cases[] = {
        {"gone from the disk", [] (const juce::File& f) { f.deleteFile(); }, "is no longer on the disk: nothing was played"},
        {"unreadable", [] (const juce::File& f) { f.replaceWithText ("MThd but nothing more"); }, "nothing was played"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto spoilt = folder.getChildFile ("002.mid");
        // The first case deletes 002.mid, so the second has to bring it back from the fixtures
        // before it can spoil it in its own way.
        if (! spoilt.existsAsFile())
        {
            ASSERT_TRUE (TestHelpers::fixture ("pop909/002.mid").copyFileTo (spoilt));
        }
        c.spoil (spoilt);
        juce::Thread::sleep (250); // past the guard against a double click
        table.notifyPlayButtonClicked (rowOf ("002.mid"));
        settle();
        // Asserted, because the check further down, that the words are gone, would mean nothing if
        // they had never been shown.
        ASSERT_TRUE (bar.activityText.contains (c.says)) << bar.activityText;

        // The same pause as before the first click: without it the guard against double clicks
        // could swallow this one, and the good file would never start.
        juce::Thread::sleep (250);
        table.notifyPlayButtonClicked (rowOf ("001.mid"));
        settle();
        ASSERT_EQ (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
        EXPECT_FALSE (bar.activityText.contains ("nothing was played")) << bar.activityText;
        // With the complaint gone the bar falls back to the lasting notice, whatever that is at
        // this point, and need not be empty.
        EXPECT_EQ (bar.activityText, content->lastingStatusNotice);
        content->playbackEngine->stop();
        settle();
    }

    // A notice of something else than a file's play keeps its time.
    content->showStatusNotice ("Settings could not be saved (disk full)");
    juce::Thread::sleep (250);
    table.notifyPlayButtonClicked (rowOf ("001.mid"));
    settle();
    // This text is about settings and not about a file that did not play, so a successful start
    // leaves it in place.
    EXPECT_EQ (bar.activityText, "Settings could not be saved (disk full)");
    content->playbackEngine->stop();
    content.reset();
    settle();
}

// The engine's play state is shown in two places, the table row and the right panel. The test
// starts and stops from either side, and once from neither, and after each step asks both whether
// they agree with the engine.
TEST_F (MainComponentTest, OnePlayStateShowsInTheRowAndInTheRightPanel)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& panel = *content->rightPanel;
    auto& table = *content->resultsTable;
    ASSERT_TRUE (selectFirstRow (*content).isNotEmpty());
    const int fileIndex = table.getFileIndexForRow (0);
    ASSERT_GE (fileIndex, 0);

    // Requires two signs at once: the cell in column 1 of row 0 draws itself as playing, and the
    // table names this file as the one playing. A cell that does not exist counts as not playing.
    const auto rowShowsPlaying = [&] {
        const auto* cell = dynamic_cast<const PlayButtonCellComponent*> (table.getCellComponent (1, 0));
        return cell != nullptr && cell->isPlaying && table.getPlayingFileIndex() == fileIndex;
    };
    // The panel's own flag, its play/stop button and the gutter are separate pieces of state, so
    // all three have to say playing before the panel counts as showing it.
    const auto panelShowsPlaying = [&] {
        return panel.isPlaying && panel.getPlayStopButton().playing && gutterButton (panel, "stop") != nullptr;
    };

    // Played from the row: the right panel's button turns to stop as well.
    table.notifyPlayButtonClicked (fileIndex);
    settle();
    ASSERT_EQ (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
    EXPECT_TRUE (rowShowsPlaying());
    EXPECT_TRUE (panelShowsPlaying());

    // Stopped from the right panel: the row goes back to play.
    const auto* stop = gutterButton (panel, "stop");
    ASSERT_NE (stop, nullptr);
    stop->config.onClick();
    settle();
    EXPECT_NE (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
    EXPECT_FALSE (rowShowsPlaying());
    EXPECT_FALSE (panelShowsPlaying());

    // Played from the right panel: the row shows its stop square.
    const auto* play = gutterButton (panel, "play");
    ASSERT_NE (play, nullptr);
    play->config.onClick();
    settle();
    ASSERT_EQ (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
    EXPECT_TRUE (panelShowsPlaying());
    EXPECT_TRUE (rowShowsPlaying());

    // Stopped from the row: the right panel goes back to play.
    table.notifyPlayButtonClicked (fileIndex);
    // The same notification that started the file stops it when the file is already playing, so
    // the row's button works as a toggle.
    settle();
    EXPECT_NE (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
    EXPECT_FALSE (rowShowsPlaying());
    EXPECT_FALSE (panelShowsPlaying());

    // Stopped by a tool window that takes the engine over: neither shows it playing.
    juce::Thread::sleep (250); // past the guard against a double click
    table.notifyPlayButtonClicked (fileIndex);
    settle();
    ASSERT_TRUE (rowShowsPlaying());
    ASSERT_TRUE (panelShowsPlaying());
    // The engine is stopped directly, without any control being touched. Neither view can rely on
    // having sent the stop itself, so both have to follow what the engine reports.
    content->playbackEngine->panic();
    settle();
    EXPECT_FALSE (rowShowsPlaying());
    EXPECT_FALSE (panelShowsPlaying());

    content.reset();
    settle();
}

// Plays one song from the row's button and another from the right panel. Each press must add
// exactly one to the stored play count and put the file into "Recent", whichever control it came
// from.
TEST_F (MainComponentTest, EveryPlayCountsOnceFromEveryControlAndLandsInRecent)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& table = *content->resultsTable;
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return table.getNumRows() == 3; }));

    // A control is given the file index to play. The right panel's entry ignores it, because that
    // panel plays the file it currently shows.
    struct Control
    {
        const char* name;
        std::function<void (int fileIndex)> play;
    };
    const Control controls[] = {
        {"row button", [&] (int fileIndex) { table.notifyPlayButtonClicked (fileIndex); }},
        {"right panel", [&] (int) {
             const auto* play = gutterButton (*content->rightPanel, "play");
             // Inside a lambda an ASSERT leaves the lambda and not the test. A missing button is
             // recorded as a failure here, and the loop then goes on to its own checks.
             ASSERT_NE (play, nullptr);
             play->config.onClick();
         }},
    };

    // A new row is used for each control, so the play count starts from zero both times and a
    // count of 1 can be compared directly.
    int row = 0;
    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        table.selectRow (row);
        // The selection reaches the right panel with a delay. Pressing its play button too early
        // would play the file it showed before.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            return content->rightPanel->currentFileInfo != nullptr && content->rightPanel->currentFileInfo->filePath == table.getFileInfoForRow (row)->filePath;
        }));
        const auto path = content->rightPanel->currentFileInfo->filePath;
        const int fileIndex = table.getFileIndexForRow (row);
        ++row;

        control.play (fileIndex);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->database->getFileByPath (path)->playCount > 0; }));
        // Waiting for a count above zero would end at the first increment. These further rounds
        // give a second, unwanted one the time to arrive before the count is compared with 1.
        for (int i = 0; i < 5; ++i)
            settle();
        EXPECT_EQ (content->database->getFileByPath (path)->playCount, 1) << "one press, one play";

        // The collection is worked out from the integrator's list in memory and not from the
        // database, so this also shows that the list learned of the play.
        const auto recent = content->componentIntegrator->filterFilesForCollection ("Recent", content->componentIntegrator->globalFileList);
        EXPECT_TRUE (std::any_of (recent.begin(), recent.end(), [&] (const MidiFileInfo& f) { return f.filePath == path; }));

        content->componentIntegrator->playButtonClicked (-1);
        settle();
    }

    content.reset();
    settle();
}

// The file is deleted behind the window's back, after its row was loaded. Either control must then
// start nothing, mark nothing as playing, count no play and name the file in the status bar.
TEST_F (MainComponentTest, AFileGoneFromTheDiskPlaysNothingAndSaysSo)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& table = *content->resultsTable;
    auto& panel = *content->rightPanel;
    const auto path = selectFirstRow (*content);
    ASSERT_TRUE (path.isNotEmpty());
    const int fileIndex = table.getFileIndexForRow (0);
    ASSERT_TRUE (juce::File (path).deleteFile());

    StartCounter counter;
    content->playbackEngine->addPlaybackListener (&counter);

    struct Control
    {
        const char* name;
        std::function<void()> play;
    };
    const Control controls[] = {
        {"row button", [&] { table.notifyPlayButtonClicked (fileIndex); }},
        {"right panel", [&] {
             const auto* play = gutterButton (panel, "play");
             ASSERT_NE (play, nullptr);
             play->config.onClick();
         }},
    };

    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        // Emptied before each control, otherwise the message left by the first would satisfy the
        // check for the second.
        content->statusBar->activityText = {};
        control.play();
        // Nothing is supposed to happen here, so there is no event to wait for. Several rounds
        // give a wrongly started file the time to show up.
        for (int i = 0; i < 5; ++i)
            settle();

        EXPECT_EQ (counter.started, 0);
        EXPECT_NE (content->playbackEngine->getPlayState(), PlaybackEngine::Playing);
        EXPECT_EQ (table.getPlayingFileIndex(), -1) << "no row shows playing";
        EXPECT_FALSE (panel.isPlaying);
        EXPECT_TRUE (content->statusBar->activityText.contains (juce::File (path).getFileName())) << content->statusBar->activityText;
        EXPECT_EQ (content->database->getFileByPath (path)->playCount, 0);
    }

    content->playbackEngine->removePlaybackListener (&counter);
    content.reset();
    settle();
}

// Makes the library refuse writes and then tries each kind of edit: rating, octave, genre, tempo,
// type, notes and a deletion. After a refused edit the controls checked must show the stored value
// again, and the status bar must name what was not saved. At the end writes are allowed again and
// an ordinary edit must go through.
TEST_F (MainComponentTest, AnEditTheLibraryCannotStoreIsSaidAtOnceAndTheStoredValueShown)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    const auto path = selectFirstRow (*content);
    ASSERT_TRUE (path.isNotEmpty());
    auto& panel = *content->rightPanel;
    auto& db = *content->database;

    const auto onWriter = [&] (const char* sql) {
        auto writer = db.getConnectionPool().getWriteConnection();
        ASSERT_TRUE (writer);
        ASSERT_EQ (sqlite3_exec (writer, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    // Looks the file up by its path each time and keeps no index, since the list may be rebuilt
    // after an edit. When there is no entry it returns -1, which equals none of the ratings
    // compared below.
    const auto shownRating = [&] {
        const int fileIndex = content->resultsTable->findFileIndexForPath (path, -1);
        const auto* info = content->resultsTable->getFileInfoForFileIndex (fileIndex);
        return info != nullptr ? info->rating : -1;
    };

    // The statements to run before and after the edits, and the word from the database's error
    // that the status bar has to pass on. With "readonly" in the text the user sees the reason and
    // not just that something failed.
    struct Failure
    {
        const char* name;
        const char* before;
        const char* after;
        const char* why;
    };
    // A library that takes no writes.
    const Failure failures[] = {
        {"read-only", "PRAGMA query_only = ON", "PRAGMA query_only = OFF", "readonly"},
    };

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.name);
        onWriter (failure.before);

        if (juce::String (failure.name) == "read-only")
        {
            // Stars from the table and from the right panel.
            content->statusBar->activityText = {};
            content->centerPanel->fileRatingChanged (content->resultsTable->findFileIndexForPath (path, -1), 4);
            settle();
            // The database and the two views are compared separately: an edit may be shown at
            // once, but when the write fails both the table and the stars have to go back to 0.
            EXPECT_EQ (db.getFileByPath (path)->rating, 0);
            EXPECT_EQ (shownRating(), 0) << "the table shows the stored rating again";
            EXPECT_EQ (panel.getRatingStars().getRating(), 0);
            EXPECT_TRUE (content->statusBar->activityText.contains ("could not be saved")) << content->statusBar->activityText;
            EXPECT_TRUE (content->statusBar->activityText.contains (failure.why)) << content->statusBar->activityText;

            content->statusBar->activityText = {};
            // Sets the stars first and then calls the callback, the two effects of a click on
            // them. The stars therefore really stand at 3 before the refusal has to bring them
            // back to 0.
            panel.getRatingStars().setRating (3);
            panel.onRatingChanged (path, 3);
            settle();
            EXPECT_EQ (db.getFileByPath (path)->rating, 0);
            EXPECT_EQ (panel.getRatingStars().getRating(), 0);
            EXPECT_EQ (shownRating(), 0);
            EXPECT_TRUE (content->statusBar->activityText.contains ("rating"));

            // The octave "+" of the row: the row shows the stored shift again.
            auto& table = *content->resultsTable;
            auto& integrator = *content->componentIntegrator;
            const int fileIndex = table.findFileIndexForPath (path, -1);
            const int id = db.getFileByPath (path)->id;
            content->statusBar->activityText = {};
            // An octave shift is held in several places: the database row, the table, the
            // integrator and the visible cell. All of them must return to 0, or the next step
            // would start from a shift that was never stored.
            table.onOctaveValueChanged (fileIndex, 1);
            settle();
            EXPECT_EQ (db.getFileByPath (path)->octaveOffset, 0);
            EXPECT_EQ (table.getOctaveShift (fileIndex), 0);
            EXPECT_EQ (integrator.octaveShiftOf (path), 0);
            // A cell component exists only while its row is on screen, so the cell is checked when
            // there is one and passed over when there is not.
            if (auto* cell = dynamic_cast<OctaveCellComponent*> (table.getCellComponent (3, table.findFirstRowForFileIndex (fileIndex))))
            {
                EXPECT_EQ (cell->octaveValue, 0);
            }
            EXPECT_TRUE (content->statusBar->activityText.contains ("octave")) << content->statusBar->activityText;
            EXPECT_TRUE (content->statusBar->activityText.contains (failure.why)) << content->statusBar->activityText;

            // The row menu's genre, tempo and type.
            const struct
            {
                // The word is used twice, as the label in a failure message and as the text the
                // status bar must contain. The predicate beside it looks at the database, and for
                // genre and tempo also at the copy held in memory.
                const char* what;
                std::function<void()> edit;
                std::function<bool()> unchanged;
            } edits[] = {
                {"genre", [&] { integrator.fileGenreChangeRequested ({{id, path}}, "House"); },
                 [&] { return db.getFileById (id)->genre.isEmpty() && ! GenreUtils::hasGenre (integrator.globalFileList[integrator.globalFileList.indexOfPath (path)].genre, "House"); }},
                {"tempo", [&] { integrator.setLibraryTempo ({{id, path}}, 97); }, [&] { return db.getFileById (id)->tempo != 97 && table.getFileInfoForFileIndex (fileIndex)->tempo != 97; }},
                {"type", [&] { integrator.applyTypes ({{id, "drums"}}); }, [&] { return db.getFileById (id)->midiClassification != "drums"; }},
            };
            for (const auto& edit : edits)
            {
                content->statusBar->activityText = {};
                edit.edit();
                settle();
                EXPECT_TRUE (edit.unchanged()) << edit.what;
                EXPECT_TRUE (content->statusBar->activityText.contains (edit.what)) << edit.what << ": " << content->statusBar->activityText;
                EXPECT_TRUE (content->statusBar->activityText.contains ("could not be saved")) << edit.what << ": " << content->statusBar->activityText;
            }
        }

        // Notes long enough to need pages of their own.
        content->statusBar->activityText = {};
        // "groove " has 7 characters, so 70 repetitions give 490. The text is set without a
        // notification, which leaves saveDescription below as the one explicit attempt to store
        // it.
        panel.getNotesEditor().setText (juce::String::repeatedString ("groove ", 70), juce::dontSendNotification);
        panel.saveDescription();
        settle();
        EXPECT_EQ (db.getFileByPath (path)->description, "");
        EXPECT_EQ (panel.getNotesEditor().getText(), "") << "the panel shows the stored notes again";
        EXPECT_EQ (panel.currentFileInfo->description, "");
        EXPECT_TRUE (content->statusBar->activityText.contains ("notes")) << content->statusBar->activityText;
        EXPECT_TRUE (content->statusBar->activityText.contains (failure.why)) << content->statusBar->activityText;

        if (juce::String (failure.name) == "read-only")
        {
            // Another song deleted from the row menu leaves the disk; its row stays, and that is said.
            const auto other = juce::File (path).getSiblingFile (path.endsWith ("003.mid") ? "002.mid" : "003.mid").getFullPathName();
            // The sibling is chosen so that it is never the selected song: 002.mid when 003.mid is
            // selected, and 003.mid otherwise. The id is read beforehand, because the row is
            // looked up by it after the deletion.
            const int otherId = db.getFileByPath (other)->id;
            content->statusBar->activityText = {};
            content->componentIntegrator->deleteLibraryFiles ({{otherId, other}});
            settle();
            EXPECT_NE (db.getFileById (otherId), nullptr);
            EXPECT_TRUE (content->statusBar->activityText.contains ("removal")) << content->statusBar->activityText;
            EXPECT_TRUE (content->statusBar->activityText.contains (failure.why)) << content->statusBar->activityText;
        }

        // Lifts the refusal on the same connection. Left in place, it would make the final edit
        // below fail as well.
        onWriter (failure.after);
    }

    // Once the library takes writes again, an edit is stored and shown.
    content->centerPanel->fileRatingChanged (content->resultsTable->findFileIndexForPath (path, -1), 5);
    settle();
    // Edits go through a queue that is written in the background. Settling the message loop is not
    // enough to know that the row has been written, so the queue itself is waited for before the
    // database is read.
    ASSERT_TRUE (content->database->getEditQueue().waitUntilWritten (20000));
    EXPECT_EQ (db.getFileByPath (path)->rating, 5);
    EXPECT_EQ (shownRating(), 5);

    content.reset();
    settle();
}

// Makes saving fail in two ways and expects both the return value and the status bar to say so. A
// save that works must stay silent.
TEST_F (MainComponentTest, ASettingThatCannotBeSavedSaysSo)
{
    auto content = std::make_unique<MainComponent>();
    settle();
    auto& manager = *content->configurationManager;
    const auto file = ConfigurationManager::getConfigurationFile();
    ASSERT_TRUE (file.existsAsFile());

    // Flips one setting so that the record really differs from what is stored. The record is held
    // by reference, so the flip remains in memory even when the save fails.
    auto toggle = [&] {
        auto& record = manager.getConfiguration();
        record.loopPlaybackEnabled = ! record.loopPlaybackEnabled;
        return manager.saveConfiguration (record);
    };

    struct Case
    {
        const char* what;
        std::function<bool()> save;
    };
    const Case cases[] = {
        {"a full disk", [&] {
             // The limit is an object whose effect ends with the lambda, so the return value is
             // computed while it still applies and the next case can write normally again.
             TestHelpers::FileSizeLimit limit (64);
             return toggle();
         }},
        {"a folder in the place of the file", [&] {
             file.deleteFile();
             file.createDirectory();
             // The result is kept in a variable so that the directory standing in the file's place
             // can be removed before returning. Otherwise the later save, which has to work, would
             // find it still there.
             const auto saved = toggle();
             file.deleteRecursively();
             return saved;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        content->statusBar->activityText = {};
        EXPECT_FALSE (c.save());
        EXPECT_TRUE (content->statusBar->activityText.startsWith ("Settings could not be saved")) << content->statusBar->activityText;
    }

    // A save that works says nothing.
    content->statusBar->activityText = {};
    EXPECT_TRUE (toggle());
    EXPECT_TRUE (content->statusBar->activityText.isEmpty()) << content->statusBar->activityText;

    content.reset();
    settle();
}

// Drives the right panel's selector and reads the mode from the audio output, which proves the
// translation between the two numberings. Segment 3 must give Drumkit and segment 1 the internal
// synth.
TEST_F (MainComponentTest, OutputChoiceReachesTheAudioOutput)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& selector = content->rightPanel->getAudioModeSelector();
    ASSERT_TRUE (selector.onSegmentSelected != nullptr);
    auto& output = *content->audioOutputManager;

    // Segments and modes are ordered differently: the third segment is the System Synth
    // and the fourth the Drumkit.
    struct Case
    {
        int segment;
        AudioOutputManager::OutputMode mode;
    };
    for (const auto& c : {Case{3, AudioOutputManager::Drumkit}, Case{1, AudioOutputManager::InternalSynth}})
    {
        // The two halves of a click: the selector shows the segment, then its callback tells the
        // window. Calling only one would leave the display and the output apart.
        selector.setSelectedSegment (c.segment);
        selector.onSegmentSelected (c.segment);
        settle();
        EXPECT_EQ (output.getOutputMode(), c.mode) << "segment " << c.segment;
    }

    // The plug-in segment is not offered without a plug-in: the panel falls back and the
    // output stays local.
    selector.setSelectedSegment (0);
    selector.onSegmentSelected (0);
    settle();
    // The loop above ended on segment 1 with the internal synth, so falling back means that both
    // the selector and the output are again where they were before the plug-in was tried.
    EXPECT_EQ (selector.getSelectedSegment(), 1);
    EXPECT_EQ (output.getOutputMode(), AudioOutputManager::InternalSynth);

    content.reset();
    settle();
}

// The first part checks that the start/stop setting stored before the start reaches the session.
// The second part switches Link on while the output is the plug-in, which is refused, and expects
// the refusal wherever the state is shown or stored.
TEST_F (MainComponentTest, AbletonLinkIsRestoredAtStartAndARefusedSwitchShowsOffWithWhy)
{
    {
        ConfigurationManager config;
        auto record = config.getConfiguration();
        record.abletonLinkStartStopSync = true;
        ASSERT_TRUE (config.saveConfiguration (record));
    }

    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& link = *content->linkManager;
    EXPECT_EQ (link.getLocalAudioMode(), SafeLinkManager::LocalMode::InternalSynth) << "a switch right after start is taken";
    EXPECT_TRUE (link.isStartStopSyncEnabled());
    // The three callbacks are how the session reports back to the window. If one were left empty,
    // the peers, the tempo or the play state would stop being followed without any error.
    EXPECT_TRUE (link.onNumPeersChanged && link.onTempoChanged && link.onPlayStateChanged);

    // Into the DAW the session refuses to start: the switch, the bar and the setting say off.
    content->audioOutputManager->setOutputMode (AudioOutputManager::Plugin);
    settle();
    auto& toggle = content->rightPanel->getAbletonLinkToggle();
    // Sent with a notification so that the toggle's handler runs as for a click. A silent change
    // would only move the switch and never ask the session to start.
    toggle.setToggleState (true, juce::sendNotification);
    settle();

    EXPECT_FALSE (link.isEnabled());
    EXPECT_FALSE (toggle.getToggleState());
    // The setting has to be off too. If it stayed on, the file would claim a session that never
    // started.
    EXPECT_FALSE (content->configurationManager->getConfiguration().abletonLinkEnabled);
    EXPECT_EQ (content->statusBar->linkStatusLabel.getText(),
               "Ableton Link: Off (needs Internal Synth, System Synth or Drumkit output)");

    content.reset();
    settle();
}

// A quick scan that finds no folder to work on must answer with a message and show no progress
// dialog. The message also has to tell an offline folder from a library without folders.
TEST_F (MainComponentTest, QuickScanWithNothingToScanOnlySaysSo)
{
    // The enabled folder of this library is not on disk, the other one is disabled.
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    content->performQuickScan();
    settle();

    // Walks the component tree and looks for a label with exactly this text. It is a std::function
    // and not auto because a lambda has to have a name with a known type to call itself.
    std::function<bool (juce::Component&, const juce::String&)> showsText = [&] (juce::Component& c, const juce::String& text) {
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->getText() == text)
            return true;
        for (auto* child : c.getChildren())
            if (showsText (*child, text))
                return true;
        return false;
    };
    // The same walk, looking for a type and not for a text: any progress dialog at any depth below
    // the window counts.
    std::function<bool (juce::Component&)> showsProgress = [&] (juce::Component& c) {
        if (dynamic_cast<MaintenanceProgressDialog*> (&c) != nullptr)
            return true;
        for (auto* child : c.getChildren())
            if (showsProgress (*child))
                return true;
        return false;
    };

    EXPECT_TRUE (showsText (*content, "No Folders to Scan"));
    EXPECT_FALSE (showsProgress (*content));
    // Not "no folders added": the enabled one is offline, and its files are kept.
    std::function<bool (juce::Component&, const juce::String&)> showsTextWith = [&] (juce::Component& c, const juce::String& text) {
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->getText().contains (text))
            return true;
        for (auto* child : c.getChildren())
            if (showsTextWith (*child, text))
                return true;
        return false;
    };
    // The line gives the number of offline folders, 1, followed by their names. The match is on
    // part of the label, since the same label may hold further text around it.
    EXPECT_TRUE (showsTextWith (*content, "\nOffline folders, their files kept: 1\n  Grooves"));
    EXPECT_FALSE (showsTextWith (*content, "No added folders found"));

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    content.reset();
    settle();
}

// The drives mounted inside the watched folders are learned when the library opens,
// before any scan and off the message thread, so that the first table waits for none.
TEST_F (MainComponentTest, TheStartLearnsTheDrivesInsideTheWatchedFoldersOffTheMessageThread)
{
    makeLibrary();
    const auto drive = scratch / "Grooves/DRIVE";
    ASSERT_TRUE (drive.createDirectory());
    // Stands in for the system's mount table, so the test needs no real drive. It reports one
    // mount, the DRIVE folder inside the watched folder, with an identity that can be recognised
    // in the database afterwards.
    RecordingMountTable table;
    table.mounts = std::vector<MountTable::Mount>{{drive.getFullPathName(), "ext4", "/dev/sdz1", "1234-ABCD", 0}};
    // Atomic, because the table is expected to be read on another thread while this one waits. The
    // callback combines with what was seen before, so a single read on the message thread is
    // remembered even when later reads come from elsewhere.
    std::atomic<bool> readOnMessageThread{false};
    table.onRead = [&] { readOnMessageThread = readOnMessageThread || juce::MessageManager::getInstance()->isThisTheMessageThread(); };
    // Installed before the window exists, since the reading happens as the library opens. The
    // global pointer refers to an object on this stack, so it is set back to null after the window
    // is gone and before the object goes.
    MountTable::setInstanceForTesting (&table);

    auto content = std::make_unique<MainComponent>();
    const auto kept = [&] {
        // Opens a read-only connection of its own for each look, so it sees what has been
        // committed to the file and not what the window merely holds in memory.
        LibraryTest::RawDb raw (LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder()), SQLITE_OPEN_READONLY);
        return raw.text ("SELECT fs_identity FROM folder_volumes WHERE folder_path = '" + drive.getFullPathName() + "'");
    };
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return kept().contains ("1234-ABCD"); }));
    EXPECT_GE (table.reads.load(), 1);
    // The previous line made sure that the table was read at least once. Without that, this check
    // would also pass if nothing had been read at all.
    EXPECT_FALSE (readOnMessageThread.load());

    content.reset();
    settle();
    MountTable::setInstanceForTesting (nullptr);
}

namespace
{
/** Opens the About dialog and finds its content among the top-level windows. */
AboutDialogContent* openAboutDialog (MainComponent& content)
{
    // The dialog is a top-level window and not a child of the main one, so it has to be searched
    // for among all top-level windows. The first one whose content has the right type is returned,
    // and null when there is none.
    content.showAboutDialog();
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (auto* about = dynamic_cast<AboutDialogContent*> (window->getContentComponent()))
                return about;
    return nullptr;
}
} // namespace

// With the default address the check must end in a plain statement that no server is set, and the
// button must be usable again under its usual name.
TEST_F (MainComponentTest, AboutSaysWhenNoUpdateServerIsSet)
{
    UpdateChecker::setBaseUrl (UpdateChecker::kDefaultBaseUrl);
    auto content = std::make_unique<MainComponent>();
    settle();

    auto* about = openAboutDialog (*content);
    ASSERT_NE (about, nullptr);
    // Takes ownership of the dialog's window, so it is deleted even if an assertion leaves the
    // test early. On the normal path it is released before the main window.
    std::unique_ptr<juce::Component> window (about->getTopLevelComponent());

    about->getUpdateButton().onClick();
    // Waits for the interim text to go and not for a particular answer, so an unexpected answer
    // shows up in the comparison below and not as a timeout.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return about->getStatusText() != "Checking for updates..."; }));
    EXPECT_EQ (about->getStatusText(), "No update server is set");
    EXPECT_EQ (about->getUpdateButton().getButtonText(), "Check for Updates");
    EXPECT_TRUE (about->getUpdateButton().isEnabled());

    window.reset();
    content.reset();
    settle();
}

TEST_F (MainComponentTest, AboutChecksForUpdatesAndSaysWhenTheServerCannotBeReached)
{
    // Nothing listens on port 1 of the loopback interface: the check cannot connect.
    UpdateChecker::setBaseUrl ("http://127.0.0.1:1");
    auto content = std::make_unique<MainComponent>();
    settle();

    auto* about = openAboutDialog (*content);
    ASSERT_NE (about, nullptr);
    std::unique_ptr<juce::Component> window (about->getTopLevelComponent());

    about->getUpdateButton().onClick();
    // Read before any message is pumped: the click itself has to show that a check is running,
    // whatever its outcome turns out to be.
    EXPECT_EQ (about->getStatusText(), "Checking for updates...");
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return about->getStatusText() != "Checking for updates..."; }));
    EXPECT_EQ (about->getStatusText(), UpdateChecker::kCouldNotConnect);
    EXPECT_EQ (about->getUpdateButton().getButtonText(), "Retry");

    window.reset();
    // The address is static and shared by all tests in the process, so it is put back to the
    // default for those that run after this one.
    UpdateChecker::setBaseUrl (UpdateChecker::kDefaultBaseUrl);
    content.reset();
    settle();
}

namespace
{
// Builds the window through the base class's WithoutServices constructor. The test that uses it
// needs a window without a database, which the ordinary constructor would open or create.
struct BareMainComponent : MainComponent
{
    BareMainComponent()
        : MainComponent (WithoutServices{}) {}
};
} // namespace

// Three commands that start long work have to ask first. For each one the title and both button
// texts are looked for in the dialog, and cancelling must close it without another dialog
// following.
TEST_F (MainComponentTest, MenuQuestionsAskInTheirOwnWordsBeforeAnythingStarts)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    struct Case
    {
        const char* title;
        std::function<void()> command;
        juce::StringArray expected;
    };
    const Case cases[] = {
        {"report", [&] { content->generateLibraryReport(); }, {"Generate Library Report", "Generate", "Cancel"}},
        {"optimise", [&] { content->shrinkDatabase(); }, {"Shrink Database", "Optimize", "Cancel"}},
        {"galaxy", [&] { content->showRecalculateGalaxyDialog(); }, {"Recalculate Galaxy", "Calculate", "Cancel"}},
    };

    for (const auto& c : cases)
    {
        c.command();
        // Looks into the window for the dialog that is open right now, so it is created after the
        // command ran. Created earlier, it would have found nothing.
        ShownQuestion question (*content);
        ASSERT_NE (question.dialog, nullptr) << c.title;
        for (const auto& text : c.expected)
            EXPECT_TRUE (question.texts.contains (text)) << c.title << ": " << text << " in " << question.texts.joinIntoString (" | ");

        question.press ("Cancel");
        settle();
        // A fresh look after settling: a progress dialog or a second question opened by a command
        // that went on after Cancel would be found here.
        EXPECT_EQ (ShownQuestion (*content).dialog, nullptr) << c.title << ": Cancel starts nothing";
    }

    content.reset();
    settle();
}

// Uses the window without services, so the command meets a missing database. It has to answer with
// a message and not with the usual question.
TEST_F (MainComponentTest, OptimisingWithoutALibrarySaysTheDatabaseIsNotAvailable)
{
    BareMainComponent content;
    content.shrinkDatabase();

    ShownQuestion message (content);
    ASSERT_NE (message.dialog, nullptr);
    EXPECT_TRUE (message.texts.contains ("Database Not Available")) << message.texts.joinIntoString (" | ");
    EXPECT_TRUE (message.texts.contains ("Unable to access the database."));
    message.press ("OK");
    settle();
}

// Three ways lead to the same editor: the gear button, the add button and a collection's own edit
// request. The first two need to open it, and the third must also open it on the collection that
// was named.
TEST_F (MainComponentTest, GearAddAndEditOpenTheCollectionEditor)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    content->leftPanel->tabs->setCurrentTabIndex (1);

    // Finds the editor by the title of its window and returns its content with the right type. The
    // result is null while no such window is open, which lets the function serve as a waiting
    // condition too.
    auto openEditor = []() -> SmartCollectionEditorModal* {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
                window != nullptr && window->getName() == "Smart Collection Editor")
                return dynamic_cast<SmartCollectionEditorModal*> (window->getContentComponent());
        return nullptr;
    };
    // Deletes the top-level window itself, which takes the editor with it, so the next round
    // cannot mistake this editor for a newly opened one.
    auto close = [&] {
        if (auto* editor = openEditor())
            delete editor->getTopLevelComponent();
    };

    // The two buttons are cast to their common base because a braced list in a range-for needs one
    // element type.
    for (auto* button : {static_cast<juce::Button*> (content->leftPanel->collectionsSettingsButton.get()),
                         static_cast<juce::Button*> (content->leftPanel->addButton.get())})
    {
        SCOPED_TRACE (button->getName().toStdString());
        // JUCE delivers triggerClick asynchronously, which is why the editor is waited for
        // afterwards and not expected at once.
        button->triggerClick();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return openEditor() != nullptr; }));
        close();
    }

    // A collection's "Edit..." names it; the editor opens on that collection.
    const auto all = content->flexibleCollectionManager->getAllCollections();
    // The second collection is used, so that an editor which ignores the name and opens on index 0
    // fails the comparison below. That needs at least two.
    ASSERT_GE (all.size(), 2u);
    // Called through the listener interface, the route by which the collections list reports a
    // request, and given the collection's name and not its index.
    static_cast<SmartCollectionsComponent::Listener&> (*content->componentIntegrator)
        .collectionEditRequested (all[1].name);
    auto* editor = openEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->selectedIndex, 1);
    close();

    content.reset();
    settle();
}

// Changes the set behind the open editor and then calls its callback. The list on the left must
// show the added collection and drop the removed one without any waiting in between.
TEST_F (MainComponentTest, CollectionsSavedInTheEditorShowInTheListAtOnce)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    auto* list = content->leftPanel->smartCollections.get();
    // The collection that is about to be removed is made the selected one, so the refresh also has
    // to cope with losing its selection.
    list->selectCollection ("Bass");

    content->showSmartCollectionEditor ({});
    auto* editor = shownSmartCollectionEditor();
    ASSERT_NE (editor, nullptr);

    // What the editor's save does: the manager holds the new set, then the opener hears of it.
    auto collections = content->flexibleCollectionManager->getAllCollections();
    FlexibleCollection mine;
    mine.id = "mine_user_defined";
    mine.name = "Mine";
    mine.searchTerms.add ("Grooves");
    collections.push_back (mine);
    // Replaces the whole set with the old one plus "Mine", then removes one by its id, "bass". The
    // list shows names, so the checks below look for "Bass".
    content->flexibleCollectionManager->replaceAllCollections (collections);
    content->flexibleCollectionManager->removeCollection ("bass");
    ASSERT_TRUE (editor->onCollectionsChanged != nullptr);
    editor->onCollectionsChanged();

    const auto names = list->getCollectionNames();
    EXPECT_TRUE (names.contains ("Mine")) << names.joinIntoString (", ");
    EXPECT_FALSE (names.contains ("Bass")) << names.joinIntoString (", ");

    delete editor->getTopLevelComponent();
    content.reset();
    settle();
}

// Walks through the tempo, rename and delete dialogs. For each one it checks the exact texts and
// what the input field is filled with, and wrong or cancelled input must leave the files alone.
TEST_F (MainComponentTest, FileDialogsUseTheirOwnTitlesAndTheBpmPromptShowsTheTempo)
{
    makeLibrary();
    const auto folder = scratch / "Grooves";
    ASSERT_TRUE (folder.createDirectory());
    // The files only have to exist, for the name clash and for the checks that nothing was
    // deleted. Their content is never played here.
    for (auto* name : {"Grooves0.mid", "Grooves1.mid"})
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("MThd"));
    const auto first = folder.getChildFile ("Grooves0.mid").getFullPathName();
    const auto second = folder.getChildFile ("Grooves1.mid").getFullPathName();

    auto content = std::make_unique<MainComponent>();
    settle();
    auto& ci = *content->componentIntegrator;
    ASSERT_EQ (LibraryFileOperations::setTempo (*content->database, {first}, 97).changed.size(), 1);
    const int firstId = content->database->getFileByPath (first)->id;
    const int secondId = content->database->getFileByPath (second)->id;

    // Compares the open dialog with the expected texts and the content of its input field, and
    // returns it so that the caller can type and press buttons. A dialog without an input field is
    // treated as one holding an empty text.
    auto expectShown = [&] (const juce::StringArray& expected, const juce::String& input) {
        ShownQuestion shown (*content);
        EXPECT_NE (shown.dialog, nullptr);
        for (const auto& text : expected)
            EXPECT_TRUE (shown.texts.contains (text)) << text << " in " << shown.texts.joinIntoString (" | ");
        EXPECT_EQ (shown.input != nullptr ? shown.input->getText() : juce::String(), input);
        return shown;
    };

    // One file: its name and its tempo; a refused value says which values are allowed.
    ci.fileBpmChangeRequested ({{firstId, first}});
    auto bpm = expectShown (
        {"Change BPM", "Grooves0.mid\n\nEnter new BPM (20-1000). Only changes Tessaro library, not the MIDI file."},
        "97");
    ASSERT_NE (bpm.input, nullptr);
    // 19 is the first whole number below the permitted range of 20 to 1000, so it has to be
    // refused with the message that names both limits.
    bpm.input->setText ("19");
    bpm.press ("OK");
    settle();
    expectShown ({"Invalid BPM", "Please enter a whole number between 20 and 1000."}, {}).press ("OK");
    settle();

    ci.fileBpmChangeRequested ({{firstId, first}, {secondId, second}});
    // With several files the field starts empty, although the first has a tempo of 97, since one
    // value could not stand for both files.
    expectShown ({"Change BPM", "Set BPM for 2 files (20-1000). Only changes Tessaro library, not the MIDI files."}, {})
        .press ("Cancel");
    settle();

    // A taken name ends in the rename's own failure dialog; nothing moves.
    ci.fileRenameRequested (firstId, first);
    auto rename = expectShown ({"Rename File", "Renames the file on disk and in the Tessaro library.", "Rename"}, "Grooves0");
    ASSERT_NE (rename.input, nullptr);
    // The name is typed without an extension and the refusal speaks of "Grooves1.mid", so the
    // extension is added by the rename and not expected from the user.
    rename.input->setText ("Grooves1");
    rename.press ("Rename");
    settle();
    expectShown ({"Rename Failed", "A file named \"Grooves1.mid\" already exists in this folder."}, {}).press ("OK");
    settle();
    EXPECT_TRUE (juce::File (first).existsAsFile());

    ci.filesDeleteRequested ({{firstId, first}});
    expectShown ({"Delete File(s)?", "Delete \"Grooves0.mid\" from disk and library?", "Delete", "Cancel"}, {})
        .press ("Cancel");
    settle();
    EXPECT_TRUE (juce::File (first).existsAsFile());

    content.reset();
    settle();
}

// Deletes the settings file and uses its return as proof that something was written. An unchanged
// layout must not create it, and a difference in any one of four values must.
TEST_F (MainComponentTest, TableLayoutIsWrittenOnlyWhenItChanged)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    auto& ci = *content->componentIntegrator;
    auto& table = *content->resultsTable;

    // Brings the stored record into line with the table first. The result does not matter here,
    // since the start may or may not have left a difference.
    ci.writeLayoutIfChanged();
    const auto configFile = ConfigurationManager::getConfigurationFile();
    ASSERT_TRUE (configFile.deleteFile());

    EXPECT_FALSE (ci.writeLayoutIfChanged());
    EXPECT_FALSE (configFile.exists());

    // The stored record differs from the table in one value at a time: each is written.
    auto& stored = content->configurationManager->getConfiguration();
    // Each change alters the stored record and not the table, which is enough to make the two
    // differ. The call then has to write the table's values over it.
    const std::function<void()> changes[] = {
        [&] { stored.sortAscending = ! stored.sortAscending; },
        [&] { stored.sortColumn = stored.sortColumn + 1; },
        [&] { stored.columnWidths.set (0, stored.columnWidths[0] + 7); },
        [&] { stored.columnOrder.move (0, 1); },
    };
    for (const auto& change : changes)
    {
        change();
        EXPECT_TRUE (ci.writeLayoutIfChanged());
        EXPECT_TRUE (configFile.existsAsFile());
        // The record must equal the table again in all four values, which is also what lets the
        // next change be the only difference in its round.
        EXPECT_EQ (stored.sortAscending, table.isSortedForwards());
        EXPECT_EQ (stored.sortColumn, table.getSortColumnId());
        EXPECT_EQ (stored.columnWidths, table.getColumnWidths());
        EXPECT_EQ (stored.columnOrder, table.getColumnOrder());
        ASSERT_TRUE (configFile.deleteFile());
    }

    content.reset();
    settle();
}

// Opens a filter popup over the header's buttons and probes its whole area with hit tests. A
// control lying above it at any probed point would take the click meant for the popup.
TEST_F (MainComponentTest, ColumnFilterPopupsOpenAboveEveryOtherControl)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    content->setSize (1400, 900);
    content->setVisible (true); // hit tests look only at visible components
    settle();

    // Pointed at the MIDI button, the rating popup spreads over the header buttons.
    auto& panel = *content->centerPanel;
    // Returns before the popup can be relied on to be there, so the box is then searched for among
    // the window's direct children until it appears.
    panel.showFilterPopup (5, panel.midiHeaderButton->getScreenBounds());
    juce::CallOutBox* box = nullptr;
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        for (auto* child : content->getChildren())
            if (auto* b = dynamic_cast<juce::CallOutBox*> (child))
                box = b;
        return box != nullptr;
    }));

    EXPECT_TRUE (box->isAlwaysOnTop());
    auto* popup = box->getChildComponent (0);
    ASSERT_NE (popup, nullptr);
    // The popup's bounds are relative to the call-out box, whose position is relative to the
    // window. Adding the two gives window coordinates, which is what getComponentAt expects.
    const auto area = popup->getBounds() + box->getPosition();
    for (int y = area.getY(); y < area.getBottom(); y += 4)
        for (int x = area.getX(); x < area.getRight(); x += 4)
        {
            auto* hit = content->getComponentAt (x, y);
            // A hit on the popup itself or on anything inside it counts. The probes lie 4 pixels
            // apart in both directions, close enough to meet any ordinary button.
            ASSERT_TRUE (hit == popup || popup->isParentOf (hit)) << x << "," << y << " hits " << (hit != nullptr ? hit->getName() : "nothing");
        }

    box->dismiss();
    settle();
    content.reset();
    settle();
}

// A random set is shown like a search, with its reference in the search box and its make-up in the
// label. With nothing else to choose from, the set has one file and the key after "Key: " stays
// empty.
TEST_F (MainComponentTest, RandomSetNamesItsReferenceInTheSearchBoxAndDescribesItselfInTheLabel)
{
    makeLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();
    const auto path = (scratch / "Grooves").getChildFile ("Grooves0.mid").getFullPathName();
    const auto reference = content->database->getFileByPath (path);
    ASSERT_NE (reference, nullptr);

    content->componentIntegrator->randomSetRequested (reference->id);
    settle();

    auto& panel = *content->centerPanel;
    EXPECT_EQ (panel.searchBox->getText(), "Random Set by: Grooves0.mid");
    // Nothing else in the library is typed: the set is the reference alone.
    EXPECT_EQ (panel.resultsLabel->getText(),
               "Random set of 1 files (1 reference, 0 drums, 0 bass, 0 chords, 0 melodies) - Key: ");

    // Clearing the search leaves the set and its label behind.
    panel.clearSearch();
    // The label is set back together with the search text. If it stayed, it would go on describing
    // a set that is no longer what the table shows.
    settle();
    EXPECT_TRUE (panel.searchBox->getText().isEmpty());
    EXPECT_FALSE (panel.resultsLabel->getText().startsWith ("Random set"));

    content.reset();
    settle();
}

// Runs either kind of scan, notes the time shown when it ends, and starts a second window on the
// same library to see that the time comes back from storage.
TEST_F (MainComponentTest, ScansShowLastScanAndKeepItForTheNextStart)
{
    const struct
    {
        const char* name;
        // A pointer to a member function, so that both scans can share the loop. It is called
        // below on the window with the pointer-to-member syntax.
        void (MainComponent::*run)();
    } scans[] = {{"Quick Scan", &MainComponent::performQuickScan}, {"Full Scan", &MainComponent::performScanAndWait}};

    for (const auto& scan : scans)
    {
        SCOPED_TRACE (scan.name);
        // Starts from an empty data folder for each kind of scan. The time stored by the first
        // would otherwise still be there, and the check for 0 below would fail.
        AppPaths::getAppDataFolder().deleteRecursively();
        makeLibrary();
        ASSERT_TRUE ((scratch / "Grooves").createDirectory());
        auto content = std::make_unique<MainComponent>();
        settle();
        ASSERT_EQ (content->statusBar->lastScanTime, 0);

        // Taken before the scan starts, so the shown time can be proved to belong to this run and
        // not to an earlier one.
        const auto before = juce::Time::currentTimeMillis();
        ((*content).*scan.run)();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->lastScanTime != 0; }, 30000));
        const auto stamped = content->statusBar->lastScanTime;
        EXPECT_GE (stamped, before);
        // The status bar and the folder's row must carry the same stamp to the millisecond, as the
        // next start has just the stored one to show.
        EXPECT_EQ (content->database->getWatchedFolderByPath ((scratch / "Grooves").getFullPathName())->lastScan, stamped);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        content.reset();
        settle();

        content = std::make_unique<MainComponent>();
        settle();
        EXPECT_EQ (content->statusBar->lastScanTime, stamped);

        content.reset();
        settle();
    }
}

// Puts the right panel and the status bar into a state that disagrees with the session, then calls
// the settings' callback. Both must be corrected from the session, which is off.
TEST_F (MainComponentTest, LinkSwitchedInAudioSettingsShowsInTheRightPanelAndTheStatusBar)
{
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_NE (content->linkManager, nullptr);

    // The session is off; the panel and the bar still show it on, as after the
    // settings' switch turned it off behind them.
    ASSERT_FALSE (content->linkManager->isEnabled());
    content->rightPanel->updateAbletonLinkToggle (true);
    content->statusBar->setAbletonLinkStatus (true, 0);

    content->showAudioSettings();
    juce::DialogWindow* window = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); w != nullptr && w->getName() == "Audio Settings")
            window = w;
    ASSERT_NE (window, nullptr);
    auto* settings = dynamic_cast<AudioSettingsComponent*> (window->getContentComponent());
    ASSERT_NE (settings, nullptr);
    ASSERT_TRUE (settings->onLinkEnabledChanged != nullptr);

    // What the settings' "Enable Ableton Link" switch calls once the session changed.
    settings->onLinkEnabledChanged();
    EXPECT_FALSE (content->rightPanel->getAbletonLinkToggle().getToggleState());
    EXPECT_FALSE (content->statusBar->linkStatusLabel.getText().contains ("Enabled"));

    // The settings window is a separate top-level window, so destroying the main window is not
    // relied on to remove it.
    delete window;
    content.reset();
    settle();
}

// The watched folder disappears twice: once under a running window that then scans, and once as
// seen by a window that starts with a stored flag still saying online. In both cases it must be
// shown and stored as offline, with its 3 rows kept.
TEST_F (MainComponentTest, AFolderRenamedAwayShowsOfflineAfterAScanAndAfterARestartAndKeepsItsRows)
{
    makeLibrary();
    const auto grooves = scratch / "Grooves";
    const auto loops = scratch / "Loops";
    ASSERT_TRUE (grooves.createDirectory());
    ASSERT_TRUE (loops.createDirectory());
    // The files of its rows: an empty folder holding rows is offline, as an unplugged
    // drive's mount point.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (grooves.getChildFile ("Grooves" + juce::String (i) + ".mid").create());
    {
        // A second folder that stays, so that the Quick Scan has something to scan.
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder())));
        WatchedFolder watched;
        watched.folderPath = loops.getFullPathName();
        watched.displayName = "Loops";
        ASSERT_GT (db.addWatchedFolder (watched), 0);
    }

    // Three answers are possible: online, offline and not in the tree. A plain bool would let a
    // folder that has vanished from the tree pass for one shown as offline.
    const auto shownOnline = [&] (MainComponent& content) {
        const auto* item = content.leftPanel->folderTree->findItemForWatchedFolder (grooves.getFullPathName());
        return item != nullptr ? std::optional<bool> (item->watchedFolder.isOnline) : std::nullopt;
    };
    const auto storedOnline = [&] (MainComponent& content) { return content.database->getWatchedFolderByPath (grooves.getFullPathName())->isOnline; };

    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_EQ (shownOnline (*content), std::optional<bool> (true));

    // Renamed and not deleted, so its files still exist under another path. The library must
    // neither follow them there nor drop the old rows.
    ASSERT_TRUE (grooves.moveFileTo (scratch / "Grooves (old)"));
    content->performQuickScan();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->lastScanTime != 0; }, 30000));
    // The tree is updated after the scan has set its time, so the item gets a wait of its own.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return shownOnline (*content) == std::optional<bool> (false); }));
    EXPECT_FALSE (storedOnline (*content));
    EXPECT_EQ (content->database->getFileCountForFolder (grooves.getFullPathName()), 3) << "its rows stay";

    // A library whose flag still says online (the folder went while the application was closed).
    content->database->updateWatchedFolderOnlineStatus (content->database->getWatchedFolderByPath (grooves.getFullPathName())->id, true);
    content.reset();
    settle();

    content = std::make_unique<MainComponent>();
    settle();
    // Comes from the start alone, as no scan runs in this second window. The stored flag said
    // online, so it must have been checked against the disk.
    EXPECT_EQ (shownOnline (*content), std::optional<bool> (false));
    EXPECT_FALSE (storedOnline (*content));
    EXPECT_EQ (content->database->getFileCountForFolder (grooves.getFullPathName()), 3);

    content.reset();
    settle();
}

// Counts are worked out in the background and shown as "..." until the first one lands. After that
// a row may show an old number for a while but must never return to the dots.
TEST_F (MainComponentTest, EveryCollectionGetsItsCountAndACountNeverGoesBackToPending)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    settle();

    auto& list = *content->leftPanel->smartCollections;
    // Lists the collections still showing the dots by name, so a failure says which count never
    // came.
    const auto pendingRows = [&] {
        juce::StringArray names;
        for (const auto& c : list.collections)
            if (SmartCollectionsComponent::countText (c) == "...")
                names.add (c.name);
        return names;
    };

    // Counted without a click or an idle minute.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return pendingRows().isEmpty(); }, 10000)) << pendingRows().joinIntoString (", ");
    // "All Files" is compared with the 3 songs of the library, since an empty list of pending rows
    // would also be reached with wrong numbers.
    EXPECT_EQ (SmartCollectionsComponent::countText (*list.findCollection ("All Files")), "3");

    // A play changes the list: the counts stay shown and "Recent" follows.
    const auto path = selectFirstRow (*content);
    ASSERT_TRUE (path.isNotEmpty());
    content->componentIntegrator->recordPlay (path);
    // Up to 50 rounds until "Recent" shows 1, and in each round no row may have gone back to the
    // dots. Checking just at the end would miss a short relapse.
    for (int i = 0; i < 50 && SmartCollectionsComponent::countText (*list.findCollection ("Recent")) != "1"; ++i)
    {
        EXPECT_TRUE (pendingRows().isEmpty()) << pendingRows().joinIntoString (", ");
        settle();
    }
    EXPECT_EQ (SmartCollectionsComponent::countText (*list.findCollection ("Recent")), "1");
    // The dots are about what is shown, while this flag marks a count that is still to be worked
    // out. It has to clear for all collections, or the shown numbers could stay out of date.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] {
        return std::none_of (list.collections.begin(), list.collections.end(), [] (const auto& c) { return c.needsUpdate; });
    })) << "the pending counts land";

    content.reset();
    settle();
}

TEST_F (MainComponentTest, ALibraryThatOpensReadOnlySaysSoInTheWindow)
{
    // Root can write to a file regardless of its permission bits, so the library would open
    // normally and there would be nothing to test.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";

    makeLibrary();
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    // The write permission is taken away before the window opens the file. It is given back at the
    // end, after the window has closed it.
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0444), 0);

    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (content->database != nullptr && content->database->isOpen());
    EXPECT_TRUE (content->statusBar->activityText.contains ("read-only")) << content->statusBar->activityText;
    EXPECT_TRUE (content->statusBar->progressLabel.isVisible());

    // A passing notice gives the lasting one its place back.
    content->showStatusNotice ("something else");
    // The wait is the normal duration of a notice plus 3 seconds of slack. The read-only text
    // returns by itself because it is a lasting notice and not a passing one.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->statusBar->activityText.contains ("read-only"); }, MainComponent::statusNoticeMs + 3000));

    content.reset();
    settle();
    chmod (file.getFullPathName().toRawUTF8(), 0644);
}

// The settings folder on a disk mounted read-only: the window says that is why nothing
// can be saved, never that permission is lacking.
TEST_F (MainComponentTest, ASettingsFolderOnAReadOnlyDiskIsToldAsThat)
{
    const auto folder = AppPaths::getAppDataFolder();
    // The library is created through a callback handed to the disk, as makeLibrary has to write
    // into the folder and could no longer do so once the disk is read-only.
    TestHelpers::ReadOnlyDisk disk (folder, [this] (const juce::File&) { makeLibrary(); });
    // Mounting needs rights the test run may not have, so the test is skipped then and does not
    // fail.
    if (! disk.ready())
        GTEST_SKIP() << "no right to mount a disk here";

    auto content = std::make_unique<MainComponent>();
    settle();
    // A reference into the status bar, so it always reads the present text. It may not be used
    // after the window is reset.
    const auto& words = content->statusBar->activityText;
    EXPECT_TRUE (words.startsWith ("The settings folder " + folder.getFullPathName() + " is on a read-only disk: settings cannot be saved")) << words;
    EXPECT_FALSE (words.contains ("no permission")) << words;
    content.reset();
    settle();
}

// A user who tries again gets the same words again: the time of the first notice must not
// take the second down with it, nor may a change of output.
TEST_F (MainComponentTest, AFailureNoticeStaysForItsOwnTimeAfterTheSameWordsOrAnOutputChange)
{
    auto content = std::make_unique<MainComponent>();
    settle();
    // Shortens the notice time to 2 seconds. The delays below are worked out from this value,
    // except for the first one of 1000 ms, which has to stay shorter than it.
    content->statusNoticeDurationMs = 2000;
    auto& bar = *content->statusBar;
    const juce::String notice ("The rating of \"001.mid\" could not be saved (readonly)");

    // Timers fire in the order they end: the first notice's ends 2 s after it, the check
    // 2.5 s after it and before the second notice's, 3 s after it.
    struct Seen
    {
        bool checked = false;
        juce::String textAtCheck;
    };
    // Shared ownership, because the timers may still fire after an assertion has left the test.
    // The flags they write to would then be gone if they lived on the stack, just as the window
    // may be, which the SafePointer reports as null.
    auto seen = std::make_shared<Seen>();
    const juce::Component::SafePointer<MainComponent> safe (content.get());
    content->showStatusNotice (notice);
    juce::Timer::callAfterDelay (1000, [safe, seen, notice, duration = content->statusNoticeDurationMs] {
        if (safe == nullptr)
            return;
        safe->showStatusNotice (notice);
        // Plays the part of a change reported by the audio output. The status bar is refreshed by
        // it, and the notice must not be lost in that.
        safe->changeListenerCallback (safe->audioOutputManager.get());
        // Three quarters of 2000 ms is 1500 ms, counted from the second notice at 1000 ms, so the
        // look happens at 2500 ms. The first notice's time ended at 2000 ms and the second's runs
        // until 3000 ms.
        juce::Timer::callAfterDelay (duration * 3 / 4, [safe, seen] {
            if (safe != nullptr)
                seen->textAtCheck = safe->statusBar->activityText;
            seen->checked = true;
        });
    });

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return seen->checked; }));
    EXPECT_EQ (seen->textAtCheck, notice);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return bar.activityText == content->lastingStatusNotice; })) << "it goes once its own time is up";

    // A notice that a scan's progress covered until its time was up is shown once the scan ends.
    // Read as the scan ends, in order with the notice's own timer: a busy machine may
    // deliver both before the test looks again.
    content->showStatusNotice (notice);
    // The flag is set directly to act as a running scan, whose progress takes the place of the
    // notice in the bar.
    bar.scanning = true;
    auto afterScan = std::make_shared<Seen>();
    auto labelAfterScan = std::make_shared<juce::String>();
    // One and a half times 2000 ms is 3000 ms, a full second after the notice's time was up. The
    // scan therefore covered the notice until its end, and nobody could have read it.
    juce::Timer::callAfterDelay (content->statusNoticeDurationMs * 3 / 2, [safe, afterScan, labelAfterScan] {
        if (safe != nullptr)
        {
            safe->statusBar->scanning = false;
            safe->statusBar->updateLabels();
            // Text and label are noted inside the timer's callback. Read after pumpUntil returns,
            // they might already have been cleared by the notice's own timer.
            afterScan->textAtCheck = safe->statusBar->activityText;
            *labelAfterScan = safe->statusBar->progressLabel.getText();
        }
        afterScan->checked = true;
    });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return afterScan->checked; }));
    EXPECT_EQ (afterScan->textAtCheck, notice);
    EXPECT_EQ (*labelAfterScan, notice);

    content.reset();
    settle();
}

TEST_F (MainComponentTest, ADamagedLibrarySaysSoInTheWindowAndItsFileStays)
{
    makeLibrary();
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    juce::MemoryBlock damaged;
    ASSERT_TRUE (file.loadFileAsData (damaged));
    // An SQLite file begins with a header of 100 bytes, so overwriting exactly these leaves a file
    // of the right size that can no longer be recognised as a database.
    std::memset (damaged.getData(), 'x', 100);
    ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));

    auto content = std::make_unique<MainComponent>();
    settle();
    // The database object exists but is not open. Code that tests the pointer alone would take
    // this library for a usable one.
    ASSERT_TRUE (content->database != nullptr);
    EXPECT_FALSE (content->database->isOpen());
    EXPECT_TRUE (content->statusBar->activityText.contains ("could not be opened")) << content->statusBar->activityText;
    EXPECT_TRUE (content->statusBar->activityText.contains ("damaged")) << content->statusBar->activityText;
    EXPECT_TRUE (content->statusBar->progressLabel.isVisible());

    content.reset();
    settle();

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    // Compared byte for byte with the damaged content after the window has closed, so neither the
    // failed opening nor the shutdown may have written to the file.
    EXPECT_TRUE (after == damaged) << "the damaged file is never replaced";
}

// A library file that is gone when Tessaro starts is made anew, and the window says so
// once, with the path and what became of the watched folders; a first start is quiet.
TEST_F (MainComponentTest, ALibraryFileGoneAtStartIsToldOnceAndAFirstStartIsQuiet)
{
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    const auto songs = (scratch / "Songs").getFullPathName();
    // Writes a settings file that names folders, the sign of an earlier use. The selected folder
    // is a subfolder of Songs, which lets the test see that the message names the parent. The var
    // objects take over the released DynamicObjects, so nothing here deletes them.
    const auto settingsNamingFolders = [&] {
        ASSERT_TRUE (TestHelpers::makeFolder (ConfigurationManager::getConfigurationFile().getParentDirectory()));
        auto layout = std::make_unique<juce::DynamicObject>();
        layout->setProperty ("lastSelectedFolder", songs + "/Verses");
        layout->setProperty ("expandedFolderPaths", juce::Array<juce::var>{songs});
        auto settings = std::make_unique<juce::DynamicObject>();
        settings->setProperty ("configVersion", 1);
        settings->setProperty ("lastAppVersion", "1.0.0");
        settings->setProperty ("layout", juce::var (layout.release()));
        ASSERT_TRUE (ConfigurationManager::getConfigurationFile().replaceWithText (juce::JSON::toString (juce::var (settings.release()))));
    };
    // Counts the message dialogs among the window's direct children, so that two messages about
    // the same loss would be noticed as well as none.
    const auto dialogs = [] (MainComponent& content) {
        int n = 0;
        for (auto* child : content.getChildren())
            n += dynamic_cast<TessaroMessageDialog*> (child) != nullptr ? 1 : 0;
        return n;
    };

    // A case combines whether settings exist with what lies at the library's path. Settings
    // without a usable library are told, whereas the same empty path without settings is a first
    // start and stays quiet.
    struct Case
    {
        const char* name;
        bool settings;
        std::function<void()> library; // what lies at the library's path before the start
        bool told;
        bool empty = false; // told as emptied: no old file holds what it held
    };
    const Case cases[] = {
        {"settings naming folders, no library file", true, [] {}, true},
        {"settings naming folders, an empty file at the path", true,
         [&] {
             ASSERT_TRUE (TestHelpers::makeFolder (file.getParentDirectory()));
             ASSERT_TRUE (file.replaceWithText (""));
         },
         true, true},
        {"settings naming folders, the library there", true, [&] { makeLibrary(); }, false},
        {"a first start: no settings, no library", false, [] {}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The folder is wiped before the case puts its own files there. The other way round, the
        // wipe would remove the state the case is about.
        AppPaths::getAppDataFolder().deleteRecursively();
        c.library();
        if (c.settings)
            settingsNamingFolders();

        LibraryTest::LogCapture log;
        auto content = std::make_unique<MainComponent>();
        settle();
        ASSERT_TRUE (content->database != nullptr && content->database->isOpen());
        EXPECT_EQ (log.count ("the library file was missing at start-up"), c.told ? 1 : 0);
        EXPECT_EQ (dialogs (*content), c.told ? 1 : 0);

        if (c.told)
        {
            ShownQuestion told (*content);
            ASSERT_NE (told.dialog, nullptr);
            EXPECT_TRUE (told.texts.contains (c.empty ? MissingLibraryNotice::emptyTitle : MissingLibraryNotice::title)) << told.texts.joinIntoString (" | ");
            const auto text = told.texts.joinIntoString (" ");
            for (const auto& part : {file.getFullPathName(), juce::String (c.empty ? "was empty (0 bytes)" : "new, empty one"), juce::String ("nothing is scanned"),
                                     juce::String ("\"+ Add Folder\""), songs, juce::String (c.empty ? "a copy of the library" : "put its file at that path")})
                EXPECT_TRUE (text.contains (part)) << part << " in " << text;
            // The advice differs: after a missing file the old one may be put back at the path,
            // but an emptied file has nothing left to put back, so the message speaks of a copy
            // instead.
            EXPECT_EQ (text.contains ("put its file at that path"), ! c.empty);
            EXPECT_FALSE (text.contains ("/Verses")) << "the folder above it is named";
            told.press ("OK");
            settle();
        }
        EXPECT_EQ (dialogs (*content), 0);
        content.reset();
        settle();

        // The new file is there now: the next start says nothing more.
        auto next = std::make_unique<MainComponent>();
        settle();
        EXPECT_EQ (dialogs (*next), 0);
        // The log is captured across both starts, so the number staying the same shows that the
        // second start did not report the loss again.
        EXPECT_EQ (log.count ("the library file was missing at start-up"), c.told ? 1 : 0);
        next.reset();
        settle();
    }
}

// A library file deleted while the window is open: the window says so at once, keeps
// the edits made after it, and a new file made with the user's consent holds them all.
TEST_F (MainComponentTest, ALibraryFileDeletedWhileRunningIsToldAndANewOneKeepsEveryEdit)
{
    makeSongLibrary();
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    const auto song = (scratch / "Songs").getChildFile ("002.mid").getFullPathName();
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (content->database != nullptr && content->database->isOpen());
    ASSERT_TRUE (content->libraryKeeper->isWatching());

    ASSERT_TRUE (file.deleteFile());
    // Asks for the check directly and does not wait for the watcher to notice, which keeps the
    // test independent of how quickly the system reports a deletion.
    content->libraryKeeper->checkLibraryFile();
    ShownQuestion question (*content);
    ASSERT_NE (question.dialog, nullptr);
    for (const auto* text : {"Library File Missing", "Make New Library File", "Wait"})
        EXPECT_TRUE (question.texts.contains (text)) << text << " in " << question.texts.joinIntoString (" | ");
    EXPECT_TRUE (question.texts.joinIntoString (" ").contains (file.getFullPathName()));
    // Written on a thread of its own, as after a change in place.
    EXPECT_EQ (content->statusBar->activityText, "The library file is missing: a copy of the library Tessaro holds is being written, and edits are kept in memory");

    content->componentIntegrator->setFileRating (song, 3);
    content->componentIntegrator->setFileNotes (song, "bridge");
    // One rating and one note make 2 edits held in memory. The next line makes sure that keeping
    // them did not quietly create a file at the old path, as that is left to the user's answer.
    EXPECT_EQ (content->componentIntegrator->getUnsavedEditCount(), 2);
    EXPECT_FALSE (file.exists());

    question.press ("Make New Library File");
    // The writer exists while the new file is being made and is gone when it is done, so its
    // absence marks the end of the work.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getNewFileWriter() == nullptr; }));
    EXPECT_EQ (content->statusBar->activityText, "A new library file was made: 2 edit(s) kept in memory were saved");
    EXPECT_EQ (content->componentIntegrator->getUnsavedEditCount(), 0);
    content.reset();
    settle();

    // Read through a new connection after the window has closed, which proves that the 3 rows and
    // both edits are in the file and not just in the window's memory.
    SqliteDatabase next;
    ASSERT_TRUE (next.openDatabase (file));
    EXPECT_EQ (next.getTotalFileCount(), 3);
    const auto row = next.getFileByPath (song);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->rating, 3);
    EXPECT_EQ (row->description, "bridge");
}

// Emptied in place (": > file"), the library is told as emptied, not as missing; a star
// clicked then is kept, and a new file is made from the rows the window holds.
TEST_F (MainComponentTest, ALibraryFileEmptiedWhileRunningIsToldAndANewOneIsMadeFromTheWindow)
{
    makeSongLibrary();
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    const auto song = (scratch / "Songs").getChildFile ("002.mid").getFullPathName();
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (content->database != nullptr && content->database->isOpen());

    // Truncating keeps the same file under the same path, unlike the deletion in the test above. A
    // check that only asked whether the file exists would see nothing wrong.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 0), 0); // the inode stays
    ASSERT_EQ (file.getSize(), 0);
    content->libraryKeeper->checkLibraryFile();
    ShownQuestion question (*content);
    ASSERT_NE (question.dialog, nullptr);
    for (const auto* text : {"Library File Emptied", "Make New Library File", "Wait"})
        EXPECT_TRUE (question.texts.contains (text)) << text << " in " << question.texts.joinIntoString (" | ");
    EXPECT_TRUE (question.texts.joinIntoString (" ").contains ("was emptied while Tessaro was running"));
    EXPECT_EQ (content->statusBar->activityText, "The library file was emptied: a copy of the library Tessaro holds is being written, and edits are kept in memory");

    content->componentIntegrator->setFileRating (song, 3);
    EXPECT_EQ (content->componentIntegrator->getUnsavedEditCount(), 1);
    // The file must still have 0 bytes after the edit: the rating waits in memory and may not be
    // written into the emptied file.
    EXPECT_EQ (file.getSize(), 0);

    question.press ("Make New Library File");
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getNewFileWriter() == nullptr; }));
    EXPECT_EQ (content->componentIntegrator->getUnsavedEditCount(), 0);
    content.reset();
    settle();

    // The new file was put together from what the window held, so its integrity is checked as well
    // as its contents: 3 songs, 1 watched folder and the rating given in between.
    LibraryTest::expectHealthy (file);
    SqliteDatabase next;
    ASSERT_TRUE (next.openDatabase (file));
    EXPECT_EQ (next.getTotalFileCount(), 3);
    EXPECT_EQ (next.getAllWatchedFolders().size(), 1u);
    const auto row = next.getFileByPath (song);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->rating, 3);
}

// What the window tells follows the file at the path: cut short, then emptied, then a
// backup copied back over it, each is named as it is (in the question, the status bar and
// the word on an edit kept in memory), and the backup can be used as it is.
TEST_F (MainComponentTest, TheLossToldFollowsTheFileNowAtThePath)
{
    makeSongLibrary();
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    const auto song = (scratch / "Songs").getChildFile ("002.mid").getFullPathName();
    // Read before the window opens the library, so the bytes are those of a closed database and
    // can be put back later as a complete backup.
    juce::MemoryBlock backup;
    ASSERT_TRUE (file.loadFileAsData (backup));
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (content->database != nullptr && content->database->isOpen());

    const auto dialogs = [&content] {
        int n = 0;
        for (auto* child : content->getChildren())
            n += dynamic_cast<TessaroMessageDialog*> (child) != nullptr ? 1 : 0;
        return n;
    };
    // Overwrites the open library through its existing file and does not swap in another one. With
    // a size of 0 it empties the file, and with half the size it cuts the file short.
    const auto putInPlace = [&file] (const void* data, size_t size) {
        juce::FileOutputStream out (file); // the inode stays, as with cp and truncate
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
        ASSERT_TRUE (out.write (data, size));
    };

    const struct
    {
        const char* what;
        size_t bytes;
        const char* title;
        const char* words;
        // A different rating for each step, 3, 4 and then 5. The value found in the backup at the
        // end shows that the latest edit won and was not lost behind an earlier one.
        int rating;
    } steps[] = {
        {"cut to half", backup.getSize() / 2, "Library File Cut Short", "was cut short", 3},
        {"emptied", 0, "Library File Emptied", "was emptied", 4},
        {"the backup copied back", backup.getSize(), "Library File Replaced", "was replaced", 5},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        putInPlace (backup.getData(), step.bytes);
        content->libraryKeeper->checkLibraryFile();
        ShownQuestion question (*content);
        ASSERT_NE (question.dialog, nullptr);
        EXPECT_TRUE (question.texts.contains (step.title)) << question.texts.joinIntoString (" | ");
        // The question of the step before must be taken down when the state changes, since its
        // title and its choices no longer fit the file. Two open questions could be answered in
        // contradiction.
        EXPECT_EQ (dialogs(), 1) << "the question of the earlier state went";
        // Said at once, with where the library is kept.
        const auto told = content->statusBar->activityText;
        EXPECT_TRUE (told.startsWith (juce::String ("The library file ") + step.words + ": ") && told.contains ("edits are kept in memory")) << told;
        // The copy is made in the background, so at this moment it may still be under way or
        // already finished under its own name. Either wording is right.
        EXPECT_TRUE (told.contains ("a copy of the library Tessaro holds is being written") || told.contains ("Tessaro_Library.db.ended-")) << told;

        content->componentIntegrator->setFileRating (song, step.rating);
        EXPECT_EQ (content->statusBar->activityText, juce::String ("The library file ") + step.words + ": the rating of \"002.mid\" is kept in memory, not saved yet");
    }

    ShownQuestion question (*content);
    ASSERT_NE (question.dialog, nullptr);
    EXPECT_TRUE (question.texts.contains ("Use This Library")) << question.texts.joinIntoString (" | ");
    question.press ("Use This Library");
    // Checked straight after the press, without pumping messages: taking over a library that is
    // already in place is done by the time the button's handler returns.
    EXPECT_FALSE (content->database->isLibraryFileLost());
    EXPECT_EQ (dialogs(), 0);
    EXPECT_EQ (content->database->getTotalFileCount(), 3);
    content.reset();
    settle();

    LibraryTest::RawDb raw (file, SQLITE_OPEN_READONLY);
    // The backup was made before any rating was given, so the 5 can only come from the edit that
    // was waiting in memory.
    EXPECT_EQ (raw.number ("SELECT rating FROM midi_files WHERE file_path = '" + song + "'"), 5) << "the edit kept in memory went into the backup";
}

// Another library copied over the running one is offered as it is: "Use This Library"
// opens it untouched, and the window then shows its rows.
TEST_F (MainComponentTest, ALibraryCopiedOverTheRunningOneCanBeUsedAsItIs)
{
    makeSongLibrary();
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    const auto backup = scratch / "backup.db";
    {
        // A different library with a single song, built and closed in its own scope. Having 1 row
        // where the running one has 3 makes it easy to tell which of them is open.
        SqliteDatabase other;
        ASSERT_TRUE (other.openDatabase (backup));
        const int folderId = other.addWatchedFolder (LibraryTest::makeFolder ((scratch / "Songs").getFullPathName()));
        ASSERT_GT (other.addFile (LibraryTest::userRecord ((scratch / "Songs").getChildFile ("003.mid").getFullPathName(), folderId)), 0);
    }
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (content->database != nullptr && content->database->isOpen());
    // What the start reads in the background (the list, the copy of the analysis) is done.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! content->componentIntegrator->globalFileListLoading && HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() == 3; }));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (backup.loadFileAsData (bytes));
    {
        // The bytes are written into the existing file from the start, after truncating it, so the
        // running window keeps its connection to a file whose content has changed underneath.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
        ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
    }
    content->libraryKeeper->checkLibraryFile();
    ShownQuestion question (*content);
    ASSERT_NE (question.dialog, nullptr);
    for (const auto* text : {"Library File Replaced", "Use This Library", "Make New Library File", "Wait"})
        EXPECT_TRUE (question.texts.contains (text)) << text << " in " << question.texts.joinIntoString (" | ");
    EXPECT_TRUE (question.texts.joinIntoString (" ").contains ("Tessaro_Library.db.replaced-<time>"));

    question.press ("Use This Library");
    EXPECT_FALSE (content->database->isLibraryFileLost());
    // One row and not three: the rows the window held must not be merged into the library that was
    // copied in.
    EXPECT_EQ (content->database->getTotalFileCount(), 1);
    content.reset();
    settle();

    LibraryTest::expectHealthy (file);
    LibraryTest::RawDb raw (file, SQLITE_OPEN_READONLY);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 1);
    // The rating stored in the backup's own record is still there, so "Use This Library" left the
    // row as it came.
    EXPECT_EQ (raw.number ("SELECT rating FROM midi_files"), 4);
}

// A backup of the same library put back: its files are analysed alike and only their
// ratings differ, and the right panel shows the rating of the library now open.
TEST_F (MainComponentTest, TheRightPanelShowsTheRatingOfALibraryPutBack)
{
    makeSongLibrary();
    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    const auto song = (scratch / "Songs").getChildFile ("003.mid").getFullPathName();
    const auto backup = scratch / "backup.db";
    ASSERT_TRUE (file.copyFileTo (backup));
    {
        SqliteDatabase other;
        ASSERT_TRUE (other.openDatabase (backup));
        const auto row = other.getFileByPath (song);
        ASSERT_NE (row, nullptr);
        // The only difference between the two libraries is this rating, 5 in the backup and 0 in
        // the running one. A refresh that looked only for changed files or changed analysis would
        // find nothing to do.
        ASSERT_TRUE (other.updateRating (row->id, 5));
    }
    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (content->database != nullptr && content->database->isOpen());

    content->componentIntegrator->onFolderSelected (scratch / "Songs");
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() == 3; }));
    int row = 0;
    // The row number is tested before the row is read, so the loop stops after the third row. If
    // the song is not listed, the assertion below reports it.
    while (row < 3 && content->resultsTable->getFileInfoForRow (row)->filePath != song)
        ++row;
    ASSERT_LT (row, 3);
    content->resultsTable->selectRow (row);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        return content->rightPanel->currentFileInfo != nullptr && content->rightPanel->currentFileInfo->filePath == song;
    }));
    // The starting value has to be seen in the panel first, otherwise the 5 at the end would not
    // prove that the panel was refreshed.
    ASSERT_EQ (content->rightPanel->currentFileInfo->rating, 0);
    // What the start reads in the background (the list, the copy of the analysis) is done.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! content->componentIntegrator->globalFileListLoading && HeldAnalysis::of (*content->database).getHeldAnalysisFileCount() == 3; }));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (backup.loadFileAsData (bytes));
    {
        juce::FileOutputStream out (file); // copied over in place, as cp does
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
        ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
    }
    content->libraryKeeper->checkLibraryFile();
    ShownQuestion question (*content);
    ASSERT_NE (question.dialog, nullptr);
    question.press ("Use This Library");
    ASSERT_FALSE (content->database->isLibraryFileLost());

    ASSERT_NE (content->rightPanel->currentFileInfo, nullptr);
    // The song was not selected again, and no messages were pumped after the button. The panel
    // must have taken the new rating as part of the change of library.
    EXPECT_EQ (content->rightPanel->currentFileInfo->rating, 5);
    content.reset();
    settle();
}

// A plain file lies where the thumbnail folder should be. The library must open all the same, the
// status bar must name the path, and the file must not be removed to make room.
TEST_F (MainComponentTest, AFileWhereTheThumbnailFolderBelongsIsNamedAndKept)
{
    makeLibrary();
    const auto root = ThumbnailManager::getStoreRoot();
    ASSERT_TRUE (root.deleteRecursively());
    ASSERT_TRUE (root.replaceWithText ("not a folder"));

    auto content = std::make_unique<MainComponent>();
    settle();
    ASSERT_TRUE (content->database != nullptr && content->database->isOpen());
    EXPECT_TRUE (content->statusBar->activityText.contains (root.getFullPathName())) << content->statusBar->activityText;
    EXPECT_TRUE (content->statusBar->progressLabel.isVisible());

    content.reset();
    settle();
    // Read after the window has closed, so this covers the shutdown too. The file is then deleted
    // so that a thumbnail folder can be made at that path again.
    EXPECT_EQ (root.loadFileAsString(), "not a folder");
    root.deleteFile();
}

TEST_F (MainComponentTest, UnreadableSettingsAreNamedWithTheCopyKeptAside)
{
    makeLibrary();
    const auto settings = ConfigurationManager::getConfigurationFile();
    // JSON that breaks off in the middle, as after an interrupted write. It cannot be parsed, so
    // the start has to go on without these settings.
    ASSERT_TRUE (settings.replaceWithText ("{\"layout\": {\"sortColumn\": 4"));

    auto content = std::make_unique<MainComponent>();
    settle();
    const auto keptAside = ConfigurationManager::getCorruptFileKeptAside();
    ASSERT_TRUE (keptAside.existsAsFile());
    // The copy has to hold the unreadable text unchanged, since whatever can still be rescued from
    // it by hand is in there. The bar gives its full path so that the user can find it.
    EXPECT_EQ (keptAside.loadFileAsString(), "{\"layout\": {\"sortColumn\": 4");
    EXPECT_TRUE (content->statusBar->activityText.contains (keptAside.getFullPathName())) << content->statusBar->activityText;

    content.reset();
    settle();
    // Removed by hand because this copy was created by the window's start and not by the test.
    keptAside.deleteFile();
}
