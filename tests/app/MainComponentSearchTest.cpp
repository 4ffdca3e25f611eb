/*
 * Drives a whole MainComponent over a small library and checks that the table, centre panel, right
 * panel, left panel and map agree after searches, folder changes, sorts and edits. Each test
 * writes library rows to disk first and only then opens the window, which reads them. Input goes
 * in through the widgets' own callbacks or the integrator's handlers, and results are read back
 * from the table rows, labels and database. Much of the work ends later on the message loop or a
 * worker, so checks wait with pumpUntil() or follow a settle(). Two tests repeat this while the
 * library file is lost, and one sends raw window events to check keyboard focus.
 */
#include "MainComponentFixture.h"
#include "app/ComponentIntegrator.h"
#include "app/MainWindow.h"
#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionEditorModal.h"
#include "collections/SmartCollectionsComponent.h"
#include "playback/AudioOutputManager.h"
#include "ui/TessaroMessageDialog.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/LibraryTestSupport.h"
#include "library/store/SqliteDatabase.h"
#include "library/folders/WatchedFolderStore.h"
#include "config/ConfigurationManager.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "panels/CenterPanel.h"
#include "panels/FolderTreeComponent.h"
#include "panels/LeftPanel.h"
#include "panels/StatusBarComponent.h"
#include "platform/AppPaths.h"
#include "table/SearchResultsTable.h"
#include "table/TableCellComponents.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
/** One watched folder "Root" with three kicks and two snares, one kick and one snare
    of them in its subfolder "Sub". */
class MainComponentSearchTest : public MainComponentFixture
{
protected:
    // Writes the rows straight into the database file the window will open, so it has to run
    // before openWindow(). Only rows are added: neither the folders nor the MIDI files are created
    // on disk here, and a test that needs a real folder makes it itself. It returns void because
    // gtest's ASSERT macros need that.
    void makeNestedLibrary()
    {
        // Asks for the path the same way the tests of a lost library do, so all of them touch one
        // and the same file. SQLite does not create missing parent folders, so the folder is made
        // first.
        const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
        ASSERT_TRUE (TestHelpers::makeFolder (file.getParentDirectory()));

        // Local to this method, so this connection is gone before a window opens the same file.
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));

        WatchedFolder folder;
        folder.folderPath = root().getFullPathName();
        folder.displayName = "Root";
        folder.dateAdded = juce::Time::currentTimeMillis();
        // The id ties every file row below to this folder; a value of 0 or less counts as a failed
        // insert.
        const int id = db.addWatchedFolder (folder);
        ASSERT_GT (id, 0);

        // Paths are relative to root(). "Sub/kick2.mid" is stored with its full path but with
        // "kick2.mid" as its name, which is why the expected name lists never mention "Sub".
        for (const auto& relative : {"kick0.mid", "kick1.mid", "snare0.mid", "Sub/kick2.mid", "Sub/snare1.mid"})
        {
            MidiFileRecord record;
            record.filePath = root().getChildFile (relative).getFullPathName();
            record.fileName = juce::File (record.filePath).getFileName();
            record.watchedFolderId = id;
            ASSERT_GT (db.addFile (record), 0);
        }
    }

    // Lies inside the fixture's scratch folder, next to the siblings such as "Alpha" that some
    // tests add.
    juce::File root() const { return scratch / "Root"; }

    // Returns once the integrator's global list holds exactly the given number of files, so a test
    // that adds rows must pass the new total, as the one with 7 does. It uses EXPECT and not
    // ASSERT because a function that returns a value cannot use gtest's fatal macros; after a
    // timeout the test goes on with the window as it is.
    std::unique_ptr<MainComponent> openWindow (int files = 5)
    {
        auto content = std::make_unique<MainComponent>();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->componentIntegrator->globalFileList.size() == files; }));
        return content;
    }

    // Types as a user would: the text change is notified, and the query reaches the integrator
    // some time later. If the query already equals the text, the wait ends at once and only
    // settle() gives the table time to follow.
    static void typeQuery (MainComponent& content, const juce::String& text)
    {
        content.centerPanel->searchBox->setText (text, true);
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content.componentIntegrator->currentSearchQuery == text; }));
        settle();
    }

    /** The names every row draws; an empty name marks a row without its file. */
    static juce::StringArray rowNames (SearchResultsTable& table)
    {
        juce::StringArray names;
        for (int row = 0; row < table.getNumRows(); ++row)
        {
            // A row beyond the data gives null. Recording it as an empty name keeps the row in the
            // count, so a blank row makes the comparison fail instead of vanishing from it.
            const auto* info = table.getFileInfoForRow (row);
            names.add (info != nullptr ? info->fileName : juce::String());
        }
        // Sorted without regard to case, so comparisons check which files are shown and not their
        // order. Expected lists must be written in sorted order.
        names.sort (true);
        return names;
    }
};
} // namespace

// Going into "Sub" and back out changes the number of rows from 2 to 5 before the search cuts it
// to 3. A row count or file list left over from an earlier step would show up as a missing or
// empty name.
TEST_F (MainComponentSearchTest, SearchAfterAFolderChangeDrawsEveryRow)
{
    makeNestedLibrary();
    auto content = openWindow();
    auto& ci = *content->componentIntegrator;

    ci.onFolderSelected (root().getChildFile ("Sub"));
    settle();
    ci.onFolderSelected (root());
    settle();
    EXPECT_EQ (rowNames (*content->resultsTable),
               juce::StringArray ("kick0.mid", "kick1.mid", "kick2.mid", "snare0.mid", "snare1.mid"));

    typeQuery (*content, "kick");
    EXPECT_EQ (rowNames (*content->resultsTable), juce::StringArray ("kick0.mid", "kick1.mid", "kick2.mid"));

    // The window is destroyed inside the test body, and settle() then lets work still queued on
    // the message loop run before the fixture is torn down.
    content.reset();
    settle();
}

TEST_F (MainComponentSearchTest, ClearingTheSearchClearsTheQueryTheNextScopeUses)
{
    makeNestedLibrary();
    auto content = openWindow();
    auto& ci = *content->componentIntegrator;
    auto& panel = *content->centerPanel;

    // The two ways a user clears the field, the button and the Escape key, called through the
    // handlers the widgets use. Both must leave the same state behind.
    const std::function<void()> clears[] = {
        [&] { panel.clearSearchButton->onClick(); },
        [&] { panel.textEditorEscapeKeyPressed (*panel.searchBox); },
    };

    for (const auto& clear : clears)
    {
        ci.onFolderSelected (root());
        settle();
        typeQuery (*content, "kick");
        // Confirms that the filter was in force; without this, the 5 rows expected after clearing
        // would prove nothing.
        ASSERT_EQ (content->resultsTable->getNumRows(), 3);

        clear();
        settle();
        EXPECT_TRUE (ci.currentSearchQuery.isEmpty());
        EXPECT_EQ (content->resultsTable->getNumRows(), 5) << "the folder shows all its files again";

        // The next collection is not filtered by the old query.
        ci.onSmartCollectionSelected ("Unrated");
        settle();
        // No row was given a rating, so "Unrated" holds all 5 files. Had "kick" still been
        // applied, 3 would be left.
        EXPECT_EQ (content->resultsTable->getNumRows(), 5);
    }

    content.reset();
    settle();
}

TEST_F (MainComponentSearchTest, LeavingASimilarSetReturnsToTheChosenFolder)
{
    makeNestedLibrary();
    auto content = openWindow();
    auto& ci = *content->componentIntegrator;
    auto& panel = *content->centerPanel;
    content->fingerprintReminderShown = true; // no reminder dialog in this test

    // The similarity search takes a database id, so the row is looked up by its full path first.
    const auto source = content->database->getFileByPath (root().getChildFile ("kick0.mid").getFullPathName());
    ASSERT_NE (source, nullptr);

    // The second way selects the folder that is already the chosen one. It guards against treating
    // that as no change, which would leave the similar set in the table.
    const std::function<void()> leaves[] = {
        [&] { panel.clearSearchButton->onClick(); },
        [&] { ci.onFolderSelected (root()); },
    };

    for (const auto& leave : leaves)
    {
        ci.onFolderSelected (root());
        settle();
        ci.onFindSimilar (source->id, SqliteDatabase::SimilarityMode::Combined);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return panel.isQueryDisplayOnly(); })) << "the search ends on a worker";
        settle();
        // The similar set must be smaller than the folder, or the return to 5 rows below could not
        // be told from never having left.
        ASSERT_LT (content->resultsTable->getNumRows(), 5);

        leave();
        settle();
        EXPECT_EQ (rowNames (*content->resultsTable),
                   juce::StringArray ("kick0.mid", "kick1.mid", "kick2.mid", "snare0.mid", "snare1.mid"));
        // The panel keeps its own list, from which filters start, so it is checked apart from the
        // rows on display.
        EXPECT_EQ (panel.getFileList().size(), 5);

        // A search afterwards finds in the folder, not in the similar set.
        typeQuery (*content, "snare");
        EXPECT_EQ (rowNames (*content->resultsTable), juce::StringArray ("snare0.mid", "snare1.mid"));
        // The next pass must begin without a query, or its folder would open already filtered to
        // the snares.
        panel.clearSearch();
        settle();
    }

    content.reset();
    settle();
}

// A note exists in the database, in the table's row, in the panel's box and in the list filters
// start from. The test edits it from both ends and expects every copy to follow, first in a plain
// folder and then in search results, where the table shows a filtered list.
TEST_F (MainComponentSearchTest, ANoteTypedInTheTableOrThePanelShowsInTheOtherAtOnce)
{
    makeNestedLibrary();
    auto content = openWindow();
    // A table only has cell components for rows on screen, so the window needs a real size before
    // notesCell() can find one.
    content->setSize (1200, 800);
    auto& ci = *content->componentIntegrator;
    auto& table = *content->resultsTable;
    auto& panel = *content->rightPanel;
    // Looked up again at each use, since the table may replace its cell components when it
    // refreshes; a pointer kept from before an edit could dangle. Gives null if the cell is absent
    // or of another type.
    const auto notesCell = [&table] { return dynamic_cast<NotesEditorCellComponent*> (table.getCellComponent (17, 0)); };
    // What the library holds once the edits queued while background work held it are in.
    const auto stored = [&content] (const juce::String& path) {
        // Edits may still sit in the queue, so a read straight after a save could return the old
        // text. Waiting for the queue first makes the read meaningful.
        EXPECT_TRUE (content->database->getEditQueue().waitUntilWritten (20000));
        return content->database->getFileByPath (path)->description;
    };

    const struct
    {
        const char* rows;
        std::function<void()> show;
    } cases[] = {
        {"a folder", [&] { ci.onFolderSelected (root()); }},
        {"a search", [&] {
             ci.onFolderSelected (root());
             settle();
             typeQuery (*content, "snare");
         }},
    };
    for (const auto& c : cases)
    {
        c.show();
        settle();
        ASSERT_GT (table.getNumRows(), 0) << c.rows;
        // Kept as a copy of the path, because the row's info may be replaced once the edits
        // refresh the table.
        const auto path = table.getFileInfoForRow (0)->filePath;
        table.selectRow (0);
        // The panel takes up the selection later. Editing before it shows this file would save the
        // note for another file or for none.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return panel.currentFileInfo != nullptr && panel.currentFileInfo->filePath == path; })) << c.rows;
        ASSERT_NE (notesCell(), nullptr) << c.rows;

        // Typed in the row's cell: the panel's box shows it at once.
        const auto inTable = juce::String ("typed in the table in ") + c.rows;
        // Set without a change notification, so saveNotes() alone has to carry the edit to the
        // database and the panel.
        notesCell()->editor->setText (inTable, false);
        notesCell()->saveNotes();
        EXPECT_EQ (stored (path), inTable) << c.rows;
        EXPECT_EQ (panel.getNotesEditor().getText(), inTable) << c.rows;

        // Typed in the panel's box: the row's cell shows it at once.
        const auto inPanel = juce::String ("typed in the panel in ") + c.rows;
        panel.getNotesEditor().setText (inPanel, false);
        panel.saveDescription();
        EXPECT_EQ (stored (path), inPanel) << c.rows;
        // Checked again because saving from the panel may have rebuilt the row's components.
        ASSERT_NE (notesCell(), nullptr) << c.rows;
        EXPECT_EQ (notesCell()->editor->getText(), inPanel) << c.rows;
        EXPECT_EQ (table.getFileInfoForRow (0)->description, inPanel) << c.rows;
        // If this list kept the old text, the note would seem to revert as soon as a filter was
        // applied or removed.
        for (const auto& entry : content->centerPanel->getFileList())
            if (entry.filePath == path)
            {
                EXPECT_EQ (entry.description, inPanel) << c.rows << ": the list a filter starts from again";
            }
    }

    content.reset();
    settle();
}

TEST_F (MainComponentSearchTest, SelectionFollowsItsFileThroughSortsAndTheMap)
{
    makeNestedLibrary();
    auto content = openWindow();
    auto& table = *content->resultsTable;
    auto& right = *content->rightPanel;
    content->componentIntegrator->onFolderSelected (root());
    settle();

    // Gives an empty path when no row or more than one row is selected, so a lost or doubled
    // selection fails the comparison with a real path.
    auto selectedPath = [&] {
        const auto rows = table.getSelectedRows();
        const auto* info = rows.size() == 1 ? table.getFileInfoForRow (rows.getFirst()) : nullptr;
        return info != nullptr ? info->filePath : juce::String();
    };

    const auto first = selectFirstRow (*content);
    ASSERT_TRUE (first.endsWith ("kick0.mid"));

    // Each step changes the direction, so each one really sorts again. The last one is descending:
    // of the five names kick0 then comes last, at row 4, and a selection that merely stayed at row
    // 0 would be found out.
    for (const bool forwards : {false, true, false})
    {
        table.getHeader().setSortColumnId (4, forwards); // Name
        settle();
        EXPECT_EQ (selectedPath(), first) << "forwards " << forwards;
        ASSERT_NE (right.currentFileInfo, nullptr);
        EXPECT_EQ (right.currentFileInfo->filePath, first);
    }
    EXPECT_NE (table.getSelectedRows().getFirst(), 0) << "descending, kick0 is not the top row";

    // A point chosen on the map is the one the table highlights.
    const auto snare = content->database->getFileByPath (root().getChildFile ("snare0.mid").getFullPathName());
    ASSERT_NE (snare, nullptr);
    ASSERT_TRUE (content->galaxyRenderer->onPointClicked != nullptr);
    // Calls the renderer's callback with a file id, as a click on a point would, so no drawing or
    // hit testing is involved.
    content->galaxyRenderer->onPointClicked (snare->id);
    settle();
    ASSERT_NE (right.currentFileInfo, nullptr);
    EXPECT_EQ (right.currentFileInfo->filePath, snare->filePath);
    EXPECT_EQ (selectedPath(), snare->filePath);

    content.reset();
    settle();
}

// While the library file is lost, deleted or changed in place, searches, filters and
// sorts work on the rows the window holds, the edits it keeps in memory included.
TEST_F (MainComponentSearchTest, WhileTheLibraryFileIsLostSearchesFindTheRowsTheWindowHolds)
{
    const auto libraryFile = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    const auto inPlace = [] (const juce::File& file, const juce::String& text) {
        // Opening an existing file places the stream at its end. Going back to 0 before truncate()
        // is what drops the old content; otherwise the text would be appended to an intact
        // library.
        juce::FileOutputStream out (file); // the inode stays
        return out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.writeText (text, false, false, nullptr);
    };
    // Ways to lose the file that leave different things on disk: nothing at all, an empty file,
    // half a library, or text that is no library. The window has to behave the same for each.
    const struct
    {
        const char* what;
        std::function<bool (const juce::File&)> lose;
    } losses[] = {
        {"deleted", [] (const juce::File& f) { return f.deleteFile(); }},
        {"emptied", [&] (const juce::File& f) { return inPlace (f, {}); }},
        {"cut short", [] (const juce::File& f) { return ::truncate (f.getFullPathName().toRawUTF8(), f.getSize() / 2) == 0; }},
        {"copied over", [&] (const juce::File& f) { return inPlace (f, "a letter, not a library"); }},
    };

    for (const auto& loss : losses)
    {
        SCOPED_TRACE (loss.what);
        // Starts each pass without the damaged file of the one before. The previous window is
        // already gone by then, as each pass ends with its reset.
        AppPaths::getAppDataFolder().deleteRecursively();
        makeNestedLibrary();
        auto content = openWindow();
        auto& ci = *content->componentIntegrator;
        auto& panel = *content->centerPanel;
        auto& table = *content->resultsTable;
        ci.onFolderSelected (root());
        settle();

        ASSERT_TRUE (loss.lose (libraryFile));
        // Runs the check directly, so the loss is known at this point and not whenever the window
        // would look by itself. The rating below has to come after it, to be an edit made during
        // the loss.
        content->libraryKeeper->checkLibraryFile();
        ASSERT_TRUE (content->database->isLibraryFileLost());
        ci.setFileRating (root().getChildFile ("kick1.mid").getFullPathName(), 4); // kept in memory

        typeQuery (*content, "kick");
        EXPECT_EQ (rowNames (table), juce::StringArray ("kick0.mid", "kick1.mid", "kick2.mid"));
        EXPECT_TRUE (panel.resultsLabel->getText().startsWith ("3 files found")) << panel.resultsLabel->getText();

        // Only kick1 was rated, and only after the file was lost, so finding it shows that the
        // search reads the rows in memory with their edits.
        typeQuery (*content, "rating:>=4");
        EXPECT_EQ (rowNames (table), juce::StringArray ("kick1.mid"));

        // Query and column filter work together: "kick" leaves 3 rows and the rating filter {4}
        // leaves kick1 of those. Clearing the ratings and applying again brings the 3 back, which
        // the sort below relies on.
        typeQuery (*content, "kick");
        panel.getColumnFilterState().rating.ratings = {4};
        panel.onColumnFilterApplied();
        settle();
        EXPECT_EQ (rowNames (table), juce::StringArray ("kick1.mid"));
        panel.getColumnFilterState().rating.ratings.clear();
        panel.onColumnFilterApplied();
        settle();

        table.getHeader().setSortColumnId (4, false); // Name, descending
        settle();
        ASSERT_EQ (table.getNumRows(), 3);
        EXPECT_EQ (table.getFileInfoForRow (0)->fileName, "kick2.mid");

        // Setting the state without notification does not run the handler, so onClick() is called
        // by hand and runs exactly once, after the new state is in place.
        panel.globalSearchToggle->setToggleState (true, juce::dontSendNotification);
        panel.globalSearchToggle->onClick();
        typeQuery (*content, "snare");
        EXPECT_EQ (rowNames (table), juce::StringArray ("snare0.mid", "snare1.mid"));
        // With the global box ticked, an empty query means every file and not the chosen folder.
        typeQuery (*content, "");
        EXPECT_EQ (table.getNumRows(), 5) << "the whole library the window holds";
        panel.globalSearchToggle->setToggleState (false, juce::dontSendNotification);
        panel.globalSearchToggle->onClick();

        content.reset();
        settle();
    }
}

// While the library file is lost, the collections list and count the rows the window
// holds, the edits it keeps in memory included, and leave out its drum folders as
// before; the editor's test and the search field count those rows too. Once the
// library is back they read it again.
TEST_F (MainComponentSearchTest, WhileTheLibraryFileIsLostCollectionsShowAndCountTheRowsTheWindowHolds)
{
    // These paths are the same in every pass; only the files behind them are replaced.
    const auto libraryFile = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    const auto otherFile = scratch / "other.db";
    const auto otherRow = root().getChildFile ("other.mid").getFullPathName(); // rated 4 there
    const struct
    {
        const char* what;
        std::function<bool()> lose;
        bool anotherLibrary; // taken with "Use This Library", else a new file is made
    } losses[] = {
        {"deleted", [&] { return libraryFile.deleteFile(); }, false},
        {"emptied", [&] { return ::truncate (libraryFile.getFullPathName().toRawUTF8(), 0) == 0; }, false},
        {"cut short", [&] { return ::truncate (libraryFile.getFullPathName().toRawUTF8(), libraryFile.getSize() / 2) == 0; }, false},
        {"another library moved over it", [&] { LibraryTest::otherLibrary (otherFile, otherRow); return otherFile.moveFileTo (libraryFile); }, true},
        {"another library copied over it", [&] {
             const auto bytes = LibraryTest::otherLibrary (otherFile, otherRow);
             return LibraryTest::writeBytesInPlace (libraryFile, bytes.getData(), bytes.getSize());
         },
         true},
    };
    // The expected rows follow from the data set up below. There are 7 files; kick1 gets rating 4,
    // so "Favorites" has that one and "Unrated" the other 6. Names are in sorted order to match
    // rowNames(). Entries with listed set to false are checked for rows but not for a count.
    const struct
    {
        const char* name;
        juce::StringArray rows;
        bool listed; // an entry of the left panel, with a count
    } held[] = {
        {"Favorites", {"kick1.mid"}, true},
        {"Unrated", {"bass1.mid", "kick0.mid", "kick2.mid", "lead0.mid", "snare0.mid", "snare1.mid"}, false},
        {"Snares", {"snare0.mid", "snare1.mid"}, true},
        {"Key C", {"lead0.mid"}, true}, // not the bass line in the drum folder
        {"All Files", {"bass1.mid", "kick0.mid", "kick1.mid", "kick2.mid", "lead0.mid", "snare0.mid", "snare1.mid"}, true},
    };

    // Stands in for the editor's message boxes, so that the test result can be read as text and
    // nothing waits for a user; every question is answered with no. The text sits behind a shared
    // pointer because the editor takes ownership of the prompter, while the test still needs to
    // read what it recorded.
    struct RecordingPrompter : SmartCollectionEditorModal::Prompter
    {
        void show (juce::Component&, const juce::String&, const juce::String& message) override { *shown = message; }
        void ask (juce::Component&, const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                  std::function<void (bool)> answer) override { answer (false); }
        std::shared_ptr<juce::String> shown = std::make_shared<juce::String>();
    };

    for (const auto& loss : losses)
    {
        SCOPED_TRACE (loss.what);
        AppPaths::getAppDataFolder().deleteRecursively();
        otherFile.deleteFile();
        makeNestedLibrary();
        {
            // Adds two more rows through a connection that closes with this block, before the
            // window opens.
            SqliteDatabase db;
            ASSERT_TRUE (db.openDatabase (libraryFile));
            const auto folder = db.getWatchedFolderByPath (root().getFullPathName());
            ASSERT_NE (folder, nullptr);
            for (const auto& relative : {"lead0.mid", "Sub/bass1.mid"})
            {
                MidiFileRecord record;
                record.filePath = root().getChildFile (relative).getFullPathName();
                record.fileName = juce::File (record.filePath).getFileName();
                record.watchedFolderId = folder->id;
                // Both files get the same key, but bass1 lies in "Sub", which is marked as a drum
                // folder below. That mark alone keeps it out of "Key C".
                record.key = "C major";
                ASSERT_GT (db.addFile (record), 0);
            }
            ASSERT_TRUE (WatchedFolderStore (&db).setSubfolderDrumMark (folder->id, root().getChildFile ("Sub").getFullPathName(), true));
        }
        auto content = openWindow (7);
        auto& ci = *content->componentIntegrator;
        auto& panel = *content->centerPanel;
        auto& table = *content->resultsTable;
        auto& list = *content->leftPanel->smartCollections;

        // replaceAllCollections() takes the full set, so the new collection is added to a list of
        // the existing ones. The left panel is then rebuilt, since findCollection() looks for
        // "Snares" there.
        auto collections = content->flexibleCollectionManager->getAllCollections();
        FlexibleCollection snares;
        snares.id = "snares_user_defined";
        snares.name = "Snares";
        snares.icon = "S";
        snares.searchTerms.add ("snare");
        collections.push_back (snares);
        content->flexibleCollectionManager->replaceAllCollections (collections);
        list.rebuildDynamicCollections();
        // Shows that the drum mark is honoured while the library is still readable, so the same
        // result after the loss is known to be kept and not new.
        ci.onSmartCollectionSelected ("Key C");
        settle();
        ASSERT_EQ (rowNames (table), juce::StringArray ("lead0.mid"));

        ASSERT_TRUE (loss.lose());
        content->libraryKeeper->checkLibraryFile();
        ASSERT_TRUE (content->database->isLibraryFileLost());
        ci.setFileRating (root().getChildFile ("kick1.mid").getFullPathName(), 4); // kept in memory

        for (const auto& c : held)
        {
            SCOPED_TRACE (c.name);
            ci.onSmartCollectionSelected (c.name);
            settle();
            EXPECT_EQ (rowNames (table), c.rows);
        }
        ci.updateSmartCollectionCounts();
        for (const auto& c : held)
        {
            if (c.listed)
            {
                // Counts arrive later and the entry is looked up anew on each try, as it may be
                // missing or replaced meanwhile. A count of -1 in the failure text means the entry
                // was not found.
                EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return list.findCollection (c.name) != nullptr && list.findCollection (c.name)->count == c.rows.size(); }))
                    << c.name << ": " << (list.findCollection (c.name) != nullptr ? list.findCollection (c.name)->count : -1);
            }
        }

        content->showSmartCollectionEditor ({});
        auto* editor = shownSmartCollectionEditor();
        ASSERT_NE (editor, nullptr);
        auto prompter = std::make_unique<RecordingPrompter>();
        // Taken before the move below, after which the unique pointer is null.
        const auto shown = prompter->shown;
        // Has to be in place before the test button's handler runs, or the result would go to the
        // editor's own prompter.
        editor->setPrompter (std::move (prompter));
        editor->selectCollectionByName ("Snares");
        editor->handleTestClicked();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return shown->isNotEmpty(); }));
        // The 2 snares out of all 7 files: the total counts the drum folder's files as well.
        EXPECT_TRUE (shown->startsWith ("2 matching files out of 7 total")) << *shown;
        // Deletes the outermost component around the editor, so the editor pointer must not be
        // used after this line.
        delete editor->getTopLevelComponent();

        content->refreshLibraryFileCount(); // as any change of the library's rows asks
        panel.globalSearchToggle->setToggleState (true, juce::dontSendNotification);
        panel.globalSearchToggle->onClick();
        EXPECT_EQ (panel.searchBox->getTextToShowWhenEmpty(), "Search all files (7)...");
        panel.globalSearchToggle->setToggleState (false, juce::dontSendNotification);
        panel.globalSearchToggle->onClick();

        // The two ways out of the loss. Taking the library now at the path drops the rows the
        // window held; making a new file writes them out, and the wait ends when no writer is
        // left.
        if (loss.anotherLibrary)
        {
            ASSERT_TRUE (content->useLibraryFileAtPath());
        }
        else
        {
            ASSERT_TRUE (content->makeNewLibraryFile());
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->libraryKeeper->getNewFileWriter() == nullptr; }));
        }
        ASSERT_FALSE (content->database->isLibraryFileLost());
        settle();
        ci.onSmartCollectionSelected ("Favorites");
        settle();
        // kick1 is a favourite only through the rating given during the loss, so finding it shows
        // that the edit reached the new file. The other library has a single row, rated 4 and
        // without a match for "Key C", which gives other.mid here, no rows next and a count of 1.
        EXPECT_EQ (rowNames (table), loss.anotherLibrary ? juce::StringArray ("other.mid") : juce::StringArray ("kick1.mid"));
        ci.onSmartCollectionSelected ("Key C");
        settle();
        EXPECT_EQ (rowNames (table), loss.anotherLibrary ? juce::StringArray() : juce::StringArray ("lead0.mid"));
        panel.globalSearchToggle->setToggleState (true, juce::dontSendNotification);
        panel.globalSearchToggle->onClick();
        EXPECT_EQ (panel.searchBox->getTextToShowWhenEmpty(), loss.anotherLibrary ? "Search all files (1)..." : "Search all files (7)...");

        // Ends modal components still open before the window they belong to is destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        content.reset();
        settle();
    }
}

// The number in the placeholder is that of all files in the library, shown once the global box is
// ticked.
TEST_F (MainComponentSearchTest, PlaceholderCountsTheLibrary)
{
    makeNestedLibrary();
    auto content = openWindow();
    auto& panel = *content->centerPanel;

    panel.globalSearchToggle->setToggleState (true, juce::dontSendNotification);
    panel.globalSearchToggle->onClick();
    EXPECT_EQ (panel.searchBox->getTextToShowWhenEmpty(), "Search all files (5)...");

    content.reset();
    settle();
}

// The folder shown last was removed from the library but is still on the disk: the
// window opens on the library, and going back to the folders tab does not bring it back.
TEST_F (MainComponentSearchTest, ALastFolderNoLongerInTheLibraryIsNotOpened)
{
    makeNestedLibrary();
    // The library holds rows only, so "Sub" has to be made as a real folder to be a valid last
    // folder.
    ASSERT_TRUE (root().getChildFile ("Sub").createDirectory());
    const auto removed = scratch / "Alpha";
    ASSERT_TRUE (removed.createDirectory());

    struct Case
    {
        juce::File last;
        juce::File opened;
    };
    // "Alpha" is unrelated to the library and "Root Copy" merely begins with the same characters
    // as "Root", so a plain text comparison of paths would wrongly accept it. Both fall back to
    // the root. "Sub" lies inside the watched folder and must be opened as it is.
    for (const auto& c : {Case{removed, root()}, Case{scratch / "Root Copy", root()}, Case{root().getChildFile ("Sub"), root().getChildFile ("Sub")}})
    {
        SCOPED_TRACE (c.last.getFullPathName());
        // Makes sure every remembered folder exists, so that a fallback can only come from its not
        // being in the library.
        c.last.createDirectory();
        {
            // Saved and closed before the window is made, because the last folder is read at
            // start-up.
            ConfigurationManager config;
            auto record = config.getConfiguration();
            record.lastSelectedFolder = c.last.getFullPathName();
            ASSERT_TRUE (config.saveConfiguration (record));
        }

        auto content = openWindow();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return content->componentIntegrator->currentFolder == c.opened; }))
            << content->componentIntegrator->currentFolder.getFullPathName();
        EXPECT_GT (content->resultsTable->getNumRows(), 0);

        // Leaves the folders tab and returns to it, which must not select the remembered folder
        // again.
        content->leftPanel->tabs->setCurrentTabIndex (1);
        content->leftPanel->tabs->setCurrentTabIndex (0);
        settle();
        EXPECT_EQ (content->componentIntegrator->currentFolder, c.opened);

        content.reset();
        settle();
    }
}

TEST_F (MainComponentSearchTest, LastFolderIsSelectedInTheTreeAtStartUp)
{
    makeNestedLibrary();
    ASSERT_TRUE (root().createDirectory());
    {
        ConfigurationManager config;
        auto record = config.getConfiguration();
        record.lastSelectedFolder = root().getFullPathName();
        ASSERT_TRUE (config.saveConfiguration (record));
    }

    auto content = openWindow();
    auto& tree = *content->leftPanel->folderTree;

    // With nothing selected the item is null, the cast gives null too, and an empty File is
    // returned, which never equals root().
    auto selectedFolder = [&] {
        auto* row = dynamic_cast<FolderTreeComponent::FolderRow*> (tree.getSelectedItem (0));
        return row != nullptr ? row->getFolder() : juce::File();
    };

    // The tree's selection may come after the file list is loaded, so it is waited for; the folder
    // and the rows must match it by then.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return selectedFolder() == root(); }));
    EXPECT_EQ (content->componentIntegrator->currentFolder, root());
    EXPECT_EQ (content->resultsTable->getNumRows(), 5);

    content.reset();
    settle();
}

TEST_F (MainComponentSearchTest, AfterASimilarListTheFirstClickOnTheSearchBoxTypesThere)
{
    makeNestedLibrary();
    // A real top-level window is needed here for a peer that can take focus and key events. It
    // owns the content, so there is no reset at the end: the window's destructor does that work.
    MainWindow window ("Tessaro");
    auto& content = *window.getMainComponent();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content.componentIntegrator->globalFileList.size() == 5; }));
    auto& panel = *content.centerPanel;
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    content.componentIntegrator->onFolderSelected (root());
    settle();
    // Remembered so that the end of the test can tell whether a typed letter was taken as a
    // shortcut that changes the output.
    const auto outputBefore = content.audioOutputManager->getOutputMode();

    // A context menu takes no keyboard focus; the click on its item takes the X focus to
    // the menu's window, which then closes.
    juce::Component menu;
    menu.setBounds (20, 20, 100, 60);
    menu.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    auto* menuPeer = menu.getPeer();
    ASSERT_NE (menuPeer, nullptr);

    // The focus events the X server sends are handed to the peer here, in the order they
    // come, so that no other client on the display can reorder them. Only the click needs
    // the X focus: an attempt in which another client held it is made again.
    bool clicked = false;
    for (int attempt = 0; attempt < 20 && ! clicked; ++attempt)
    {
        panel.setSearchQueryDisplayOnly ("Similar to: kick0.mid");
        // The table must hold the keyboard focus when the window loses it, since that is the
        // component JUCE remembers and would give the focus back to.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            if (! content.resultsTable->hasKeyboardFocus (false))
                content.resultsTable->grabKeyboardFocus();
            return content.resultsTable->hasKeyboardFocus (false);
        }));

        menu.setVisible (true);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            if (peer->isFocused())
                menuPeer->grabFocus();
            return ! peer->isFocused();
        }));
        // Makes the peer store the table as the component to restore. It runs while the table
        // still has the focus and before the click, which sets up the conflict the test is about.
        peer->handleFocusLoss();
        menu.setVisible (false);

        // One click as the X server hands it over: the window is raised and takes the X
        // focus, the button goes down and up, and then the window hears that it has the focus.
        const auto at = peer->globalToLocal (panel.searchBox->getScreenBounds().getCentre().toFloat());
        const auto now = juce::Time::currentTimeMillis();
        peer->toFront (true);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                now + 60);
        // Comes after the click on purpose: by now the search box has the focus, and regaining the
        // window focus must not hand it back to the table.
        peer->handleFocusGain();

        // Null means that the window did not get the X focus in this attempt, which says nothing
        // about the search box, so the whole sequence is repeated. A focused component other than
        // the box is a real failure and ends the test.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr)
            continue;

        ASSERT_EQ (focused, panel.searchBox.get())
            << "the click focused the search box, not " << (focused == content.resultsTable.get() ? "the table" : focused->getName());
        clicked = true;
    }
    ASSERT_TRUE (clicked) << "other clients kept the X focus";

    // Typed at once, before any event is read that could move the focus.
    for (const auto c : juce::String ("reel"))
        peer->handleKeyPress (juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase (c), 0, c));
    // Compared in full: letters added to the "Similar to:" text, or one lost to the table, would
    // both fail.
    EXPECT_EQ (panel.searchBox->getText(), "reel") << "the typing replaced the similar-files text";

    // No letter reached the window's shortcuts.
    EXPECT_FALSE (content.isGalaxyViewActive());
    EXPECT_EQ (content.audioOutputManager->getOutputMode(), outputBefore);
    std::vector<TessaroMessageDialog*> dialogs;
    for (auto* child : window.getChildren())
        if (auto* dialog = dynamic_cast<TessaroMessageDialog*> (child))
            dialogs.push_back (dialog);
    EXPECT_TRUE (dialogs.empty()) << "no Quick Rating Mode";

    // The typed text has to become a real query, although the box held a text that was for display
    // only just before.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content.componentIntegrator->currentSearchQuery == "reel"; }));
    settle();
    const auto label = panel.resultsLabel->getText();
    // The similar list must not leave its wider scope behind: the new search runs in the folder
    // chosen at the start.
    EXPECT_FALSE (label.contains ("global")) << label;
    EXPECT_TRUE (label.contains ("Searching in Root")) << label;
}

// The line a random set writes under the search box describes that set alone: whatever
// the table shows next (a search, a similar list, the global view, the scope again) has
// its own words, and the set's reference mark goes with it.
TEST_F (MainComponentSearchTest, TheRandomSetLineGoesWithTheSet)
{
    makeNestedLibrary();
    auto content = openWindow();
    auto& ci = *content->componentIntegrator;
    auto& panel = *content->centerPanel;
    auto& table = *content->resultsTable;
    content->fingerprintReminderShown = true; // no reminder dialog in this test
    const auto reference = content->database->getFileByPath (root().getChildFile ("kick0.mid").getFullPathName());
    ASSERT_NE (reference, nullptr);
    const auto tickGlobal = [&] (bool on) {
        panel.globalSearchToggle->setToggleState (on, juce::dontSendNotification);
        panel.globalSearchToggle->onClick();
    };

    // An empty line marks the case whose number of rows depends on the similarity search; its text
    // is built from the table's row count instead. The other lines are compared word for word.
    const struct
    {
        const char* what;
        std::function<void()> next;
        juce::String line;
    } nexts[] = {
        {"a search typed", [&] { typeQuery (*content, "kick"); }, "3 files found - Searching in Root for 'kick'"},
        {"Find Similar",
         [&] {
             ci.onFindSimilar (reference->id, SqliteDatabase::SimilarityMode::Combined);
             // Waits for the worker inside the step. A failed ASSERT leaves only this lambda, and
             // the checks of the loop still run.
             ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return panel.getSearchQuery().startsWith ("Similar to:"); }));
         },
         {}},
        {"Global ticked", [&] { tickGlobal (true); }, "5 files in all folders"},
        {"the search cleared", [&] { panel.clearSearch(); }, "5 files in Root"},
    };

    for (const auto& n : nexts)
    {
        SCOPED_TRACE (n.what);
        ci.onFolderSelected (root());
        settle();
        ci.randomSetRequested (reference->id);
        settle();
        // Makes sure the random set's line was there at all, so that its absence later means
        // something.
        ASSERT_TRUE (panel.resultsLabel->getText().startsWith ("Random set of 1 files"));

        n.next();
        settle();
        const auto line = panel.resultsLabel->getText();
        EXPECT_FALSE (line.startsWith ("Random set")) << line;
        if (n.line.isNotEmpty())
            EXPECT_EQ (line, n.line);
        else
            EXPECT_EQ (line, juce::String (table.getNumRows()) + " similar files (global)");
        // The line, the table's mode and the text in the search box are separate pieces of state,
        // and each must be reset on its own account.
        EXPECT_FALSE (table.randomSetMode);
        EXPECT_FALSE (panel.getSearchQuery().startsWith ("Random Set by:")) << panel.getSearchQuery();

        // Undoes whatever the step did, the scope first and then the query, so that the next pass
        // starts from the plain folder. For steps that never ticked the box this only runs the
        // handler again.
        tickGlobal (false);
        panel.clearSearch();
        settle();
    }

    content.reset();
    settle();
}
