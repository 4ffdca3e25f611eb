#include "TestHelpers.h"
#include "app/ComponentIntegrator.h"
#include "config/ConfigurationManager.h"
#include "library/store/SqliteDatabase.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "table/FileIndexSorter.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"
#include "ui/AppLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
/** The window's panels and integrator over a library of rows alone (no files on disk),
    shown under "All Files": what a click or a search costs, counted, at two lengths. */
class WindowLongListTest : public ::testing::Test
{
protected:
    void open (int files)
    {
        ASSERT_TRUE (db.openDatabase (scratch.get().getChildFile ("db/Tessaro_Library.db")));
        WatchedFolder folder;
        folder.folderPath = scratch.get().getChildFile ("music").getFullPathName();
        folder.displayName = "music";
        folder.lastScan = 1700000000000LL;
        const int id = db.addWatchedFolder (folder);

        std::vector<MidiFileRecord> rows;
        for (int i = 0; i < files; ++i)
        {
            MidiFileRecord r;
            r.fileName = "groove " + juce::String ((i * 7919) % 5000).paddedLeft ('0', 4) + " take " + juce::String (i / 5000) + ".mid";
            r.filePath = folder.folderPath + "/set " + juce::String (i % 40) + "/" + r.fileName;
            r.watchedFolderId = id;
            r.key = i % 2 == 0 ? "C major" : "A minor";
            r.tempo = 80 + i % 80;
            r.rating = i % 6;
            rows.push_back (r);
        }
        db.addFilesBatch (rows);

        left.database = &db;
        left.setupComponents();
        left.setSize (250, 500);
        center.setResultsTable (&table, &view);
        center.setSize (900, 600);
        integrator = std::make_unique<ComponentIntegrator> (&left, &center, &right, &config, &db);
        integrator->resultsTable = &table; // as setupIntegration takes it, without its timer and reads
        integrator->reloadGlobalFileList();
        integrator->onSmartCollectionSelected ("All Files");
        ASSERT_EQ (table.getNumRows(), files);
    }

    void TearDown() override
    {
        integrator.reset();
        center.setResultsTable (nullptr, nullptr);
        TestHelpers::pumpUntil ([] { return false; }, 20);
        ConfigurationManager::getConfigurationFile().deleteFile();
        ConfigurationManager::getBackupConfigurationFile().deleteFile();
    }

    juce::String pathAtRow (int row) const { return table.getFileInfoForRow (row)->filePath; }

    std::vector<juce::String> shownPaths()
    {
        std::vector<juce::String> paths;
        for (int row = 0; row < table.getNumRows(); ++row)
            paths.push_back (table.getFileInfoForRow (row)->filePath);
        return paths;
    }

    /** The rows as a fresh sort of the installed list by the table's column orders them. */
    std::vector<juce::String> freshlySortedPaths()
    {
        juce::Array<int> rows;
        for (int i = 0; i < table.getTotalFileCount(); ++i)
            rows.add (i);
        FileIndexSorter (table.getSortColumnId(), table.isSortedForwards(), nullptr).sort (rows, [this] (int i) { return table.getFileInfoForFileIndex (i); });
        std::vector<juce::String> paths;
        for (int i : rows)
            paths.push_back (table.getFileInfoForFileIndex (i)->filePath);
        return paths;
    }

    TestHelpers::ScratchFolder scratch;
    AppLookAndFeel laf;
    ConfigurationManager config;
    SqliteDatabase db;
    LeftPanel left{config};
    SearchResultsTable table;
    SearchResultsTableView view{table};
    CenterPanel center;
    RightPanel right{&config};
    std::unique_ptr<ComponentIntegrator> integrator;
};

struct EditCase
{
    const char* what;
    std::function<void (ComponentIntegrator&, const juce::String&)> edit;
    std::function<bool (const MidiFileInfo&)> took;
};

const EditCase editCases[] = {
    {"rating", [] (ComponentIntegrator& i, const juce::String& p) { i.setFileRating (p, 5); }, [] (const MidiFileInfo& e) { return e.rating == 5; }},
    {"notes", [] (ComponentIntegrator& i, const juce::String& p) { i.setFileNotes (p, "late"); }, [] (const MidiFileInfo& e) { return e.description == "late"; }},
    {"octave", [] (ComponentIntegrator& i, const juce::String& p) { i.setFileOctave (p, 2); }, [] (const MidiFileInfo& e) { return e.octaveOffset == 2; }},
};

class WindowEditCostTest : public WindowLongListTest, public ::testing::WithParamInterface<int>
{
};

// Each copy of the list finds the row through its index: the entries compared for one edit
// do not grow with the list (a walk of every copy compared four times the list).
TEST_P (WindowEditCostTest, AnEditComparesTheSameFewEntriesAtAnyLength)
{
    const int files = GetParam();
    open (files);

    for (const auto& c : editCases)
    {
        SCOPED_TRACE (c.what);
        const auto path = pathAtRow (files / 2);
        const auto before = integrator->entriesComparedByEdits;
        c.edit (*integrator, path);
        EXPECT_LE (integrator->entriesComparedByEdits - before, 64);

        EXPECT_TRUE (c.took (*table.getFileInfoForRow (files / 2))) << "the table's copy";
        const int listed = integrator->globalFileList.indexOfPath (path);
        ASSERT_GE (listed, 0);
        EXPECT_TRUE (c.took (integrator->globalFileList[listed])) << "the library list";
        bool inFolderFiles = false, inPanel = false;
        for (const auto& e : *integrator->currentFolderFiles)
            inFolderFiles = inFolderFiles || (e.filePath == path && c.took (e));
        for (const auto& e : center.getFileList())
            inPanel = inPanel || (e.filePath == path && c.took (e));
        EXPECT_TRUE (inFolderFiles) << "the collection's rows";
        EXPECT_TRUE (inPanel) << "the panel's copy";
    }

    // Many selected rows rated at once cost their count.
    juce::StringArray paths;
    for (int row = 0; row < 50; ++row)
        paths.add (pathAtRow (row * 7));
    const auto before = integrator->entriesComparedByEdits;
    integrator->filesRatingChanged (paths, 1);
    EXPECT_LE (integrator->entriesComparedByEdits - before, 50 * 64);
    EXPECT_EQ (table.getFileInfoForRow (49 * 7)->rating, 1);
}

INSTANTIATE_TEST_SUITE_P (Lengths, WindowEditCostTest, ::testing::Values (1000, 12000));

// "All Files" chosen again, and a search typed and cleared, show the order already made
// and the list already held: nothing is sorted or copied again.
TEST_F (WindowLongListTest, AllFilesAgainAndAClearedSearchKeepTheOrderAndTheList)
{
    open (12000);
    const auto order = shownPaths();
    ASSERT_EQ (order, freshlySortedPaths());
    const auto sorted = table.getSortedRowCount();
    const auto tableCopies = table.getListCopyCount();
    const auto panelCopies = center.getListCopyCount();
    const auto* heldRow = &center.getFileList().getReference (0);
    const auto* tableRow = table.getFileInfoForFileIndex (0);
    const auto* folderRow = &integrator->currentFolderFiles->getReference (0);

    const std::function<void()> steps[] = {
        [this] { integrator->onSmartCollectionSelected ("All Files"); },
        [this] {
            integrator->onSearchQueryChanged ("01");
            ASSERT_LT (table.getNumRows(), 12000);
            integrator->onSearchQueryChanged ({});
        },
        [this] {
            integrator->onSearchQueryChanged ("0");
            integrator->onSearchQueryChanged ("012");
            integrator->onSearchQueryChanged ({});
        },
    };
    for (size_t s = 0; s < std::size (steps); ++s)
    {
        SCOPED_TRACE (s);
        const auto sortedBefore = table.getSortedRowCount();
        steps[s]();
        EXPECT_EQ (shownPaths(), order);
        EXPECT_LT (table.getSortedRowCount() - sortedBefore, 12000) << "the whole list sorted again";
        EXPECT_EQ (table.getListCopyCount(), tableCopies);
        EXPECT_EQ (center.getListCopyCount(), panelCopies);
        EXPECT_EQ (&center.getFileList().getReference (0), heldRow) << "the panel's list copied";
        EXPECT_EQ (table.getFileInfoForFileIndex (0), tableRow) << "the table's list copied";
        EXPECT_EQ (&integrator->currentFolderFiles->getReference (0), folderRow) << "the collection's rows made again";
    }
    EXPECT_LT (table.getSortedRowCount() - sorted, 12000);

    // Another column and back: the first order is kept by its key.
    table.setSortColumnById (7, true);
    EXPECT_EQ (shownPaths(), freshlySortedPaths());
    const auto byTempo = table.getSortedRowCount();
    table.setSortColumnById (4, true);
    EXPECT_EQ (shownPaths(), order);
    EXPECT_EQ (table.getSortedRowCount(), byTempo);
}

// A kept order an edit moves a row in is not shown again: the list shows as a fresh sort
// orders it, as before.
TEST_F (WindowLongListTest, AnEditThatMovesARowIsSortedAgain)
{
    open (4000);
    table.setSortColumnById (5, true); // Rating
    const auto path = pathAtRow (10);
    integrator->setFileRating (path, table.getFileInfoForRow (10)->rating == 5 ? 1 : 5);
    integrator->onSearchQueryChanged ("01");
    integrator->onSearchQueryChanged ({});
    EXPECT_EQ (shownPaths(), freshlySortedPaths());

    // An edit that moves nothing by the column keeps the order.
    const auto sorted = table.getSortedRowCount();
    integrator->setFileNotes (pathAtRow (20), "no move");
    integrator->onSearchQueryChanged ("01");
    integrator->onSearchQueryChanged ({});
    EXPECT_EQ (shownPaths(), freshlySortedPaths());
    EXPECT_LT (table.getSortedRowCount() - sorted, 4000);
}
// A star clicked in the table reaches the panel first, which sets it in the list it shares
// with the table before the library stores it: the table still sorts the row anew.
TEST_F (WindowLongListTest, AStarClickedInTheTableMovesItsRowInTheSortedOrder)
{
    open (4000);
    center.onRatingChanged = [this] (int fileIndex, int stars) { integrator->onFileRatingChanged (fileIndex, stars); };
    table.setSortColumnById (5, true); // Rating
    const int fileIndex = table.getFileIndexForRow (0);
    const auto path = pathAtRow (0);
    center.fileRatingChanged (fileIndex, 5);
    center.onRatingChanged = nullptr;

    EXPECT_EQ (table.getFileInfoForFileIndex (fileIndex)->rating, 5);
    EXPECT_EQ (center.getFileList()[fileIndex].rating, 5);
    EXPECT_EQ (integrator->globalFileList[integrator->globalFileList.indexOfPath (path)].rating, 5) << "the library list";
    integrator->onSmartCollectionSelected ("All Files");
    EXPECT_EQ (shownPaths(), freshlySortedPaths());
}

// The scope's rows, the panel's list and the table's are one list, whichever way it was
// shown: chosen after another collection, chosen again, or a search typed and cleared.
TEST_F (WindowLongListTest, TheRowsShownAreOneListHeldByTheIntegratorThePanelAndTheTable)
{
    open (12000);
    const auto heldOnce = [this] {
        return integrator->currentFolderFiles == center.getSharedFileList() && center.getSharedFileList() == table.getInstalledList();
    };
    EXPECT_TRUE (heldOnce());
    const std::function<void()> steps[] = {
        [this] { integrator->onSmartCollectionSelected ("Favorites"); },
        [this] { integrator->onSmartCollectionSelected ("All Files"); },
        [this] {
            integrator->onSearchQueryChanged ("01");
            integrator->onSearchQueryChanged ({});
        },
    };
    for (size_t s = 0; s < std::size (steps); ++s)
    {
        SCOPED_TRACE (s);
        steps[s]();
        EXPECT_TRUE (heldOnce());
    }
    EXPECT_EQ (table.getNumRows(), 12000);
}

// A long collection is made on a worker: the window shows none of the rows before it while
// it loads, an edit made meanwhile is in the list that lands, and a list asked for a scope
// left before it landed never shows.
TEST_F (WindowLongListTest, ALongCollectionIsMadeOffTheMessageThreadAndShownWhenItLands)
{
    open (4000);
    const int favourites = 4000 - 4000 / 6 - 1; // rated 1 to 5
    integrator->backgroundCollectionFrom = 1000;
    integrator->onSmartCollectionSelected ("Favorites");
    EXPECT_TRUE (integrator->isMakingCollectionList());
    EXPECT_EQ (table.getNumRows(), 0) << "the rows of the list before";

    const auto edited = integrator->globalFileList.filePath (1); // rated 1
    integrator->setFileNotes (edited, "meanwhile");
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->isMakingCollectionList(); }));
    ASSERT_EQ (table.getNumRows(), favourites);
    EXPECT_TRUE (integrator->currentFolderFiles == center.getSharedFileList() && center.getSharedFileList() == table.getInstalledList());
    bool editShown = false;
    for (int row = 0; row < table.getNumRows(); ++row)
        editShown = editShown || (table.getFileInfoForRow (row)->filePath == edited && table.getFileInfoForRow (row)->description == "meanwhile");
    EXPECT_TRUE (editShown);

    integrator->onSmartCollectionSelected ("All Files");
    EXPECT_TRUE (integrator->isMakingCollectionList());
    integrator->backgroundCollectionFrom = 100000;
    integrator->onSmartCollectionSelected ("Favorites");
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (table.getNumRows(), favourites) << "the list asked for \"All Files\" landed over it";
}

// A click on a collection is heard twice (the collections list tells the left panel and the
// integrator): the list is made once, and made sorted by the table's column, so the table
// shows it without a sort of its own.
TEST_F (WindowLongListTest, ACollectionChosenTwiceIsMadeOnceAndLandsSorted)
{
    open (4000);
    integrator->backgroundCollectionFrom = 1000;
    table.setSortColumnById (7, false); // Tempo, down
    const auto asked = integrator->collectionListsAsked;
    integrator->onSmartCollectionSelected ("Favorites");
    integrator->onSmartCollectionSelected ("Favorites");
    EXPECT_EQ (integrator->collectionListsAsked, asked + 1);

    const auto sorted = table.getSortedRowCount();
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->isMakingCollectionList(); }));
    EXPECT_FALSE (table.isSortingInBackground());
    EXPECT_EQ (table.getSortedRowCount(), sorted) << "sorted again by the table";
    ASSERT_EQ (table.getNumRows(), 4000 - 4000 / 6 - 1);
    EXPECT_EQ (shownPaths(), freshlySortedPaths());

    // A column clicked while the list is made: the order made for the old one is not taken.
    integrator->onSmartCollectionSelected ("All Files");
    table.setSortColumnById (4, true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! integrator->isMakingCollectionList() && ! table.isSortingInBackground(); }));
    ASSERT_EQ (table.getNumRows(), 4000);
    EXPECT_EQ (shownPaths(), freshlySortedPaths());
}

// A long collection chosen again, the library list as it was and the table sorted by the
// same column, takes the order its list was made in last time instead of sorting again;
// an edit since, or another column, sorts it anew.
TEST_F (WindowLongListTest, ALongCollectionChosenAgainKeepsTheOrderItWasMadeIn)
{
    open (4000);
    integrator->backgroundCollectionFrom = 1000;
    const auto choose = [this] (const juce::String& name) {
        integrator->onSmartCollectionSelected (name);
        return TestHelpers::pumpUntil ([this] { return ! integrator->isMakingCollectionList() && ! table.isSortingInBackground(); });
    };
    struct Step
    {
        const char* what;
        std::function<void()> before;
        const char* collection;
        int sorts; // lists a worker sorted for it
    };
    const Step steps[] = {
        {"the first time", [] {}, "Favorites", 1},
        {"another collection", [] {}, "All Files", 1},
        {"chosen again", [] {}, "Favorites", 0},
        {"the other chosen again", [] {}, "All Files", 0},
        {"after an edit", [this] { integrator->setFileNotes (integrator->globalFileList.filePath (2), "edited"); }, "Favorites", 1},
        {"by another column", [this] { table.setSortColumnById (7, false); }, "All Files", 1},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.before();
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! table.isSortingInBackground(); }));
        const auto sorted = integrator->collectionListsSorted;
        const auto tableSorted = table.getSortedRowCount();
        ASSERT_TRUE (choose (step.collection));
        EXPECT_EQ (integrator->collectionListsSorted - sorted, step.sorts);
        EXPECT_EQ (table.getSortedRowCount(), tableSorted) << "sorted again by the table";
        EXPECT_EQ (table.getNumRows(), juce::String (step.collection) == "All Files" ? 4000 : 4000 - 4000 / 6 - 1);
        EXPECT_EQ (shownPaths(), freshlySortedPaths());
    }
}

// The collections list counts over the library list itself, not a copy; a count on a
// worker reads a copy that shares the list's rows, and the places it counted are kept, so
// that a collection chosen afterwards is not listed again.
TEST_F (WindowLongListTest, TheCollectionsCountTheLibraryListAndKeepWhatTheyCounted)
{
    open (4000);
    auto& collections = *left.smartCollections;
    EXPECT_EQ (&collections.countedFiles(), &integrator->globalFileList);

    integrator->updateSmartCollectionCounts();
    EXPECT_TRUE (integrator->globalFileList.sharesRows()) << "the count's copy of the rows";
    const auto counted = [&collections] {
        return std::all_of (collections.collections.begin(), collections.collections.end(), [] (const auto& c) { return c.counted && ! c.needsUpdate; });
    };
    ASSERT_TRUE (TestHelpers::pumpUntil (counted));
    EXPECT_EQ (collections.findCollection ("Favorites")->count, 4000 - 4000 / 6 - 1);
    EXPECT_EQ (collections.findCollection ("All Files")->count, 4000);

    const auto listings = integrator->collectionListings;
    integrator->onSmartCollectionSelected ("Key C");
    EXPECT_EQ (integrator->collectionListings, listings) << "listed again after the count";
    EXPECT_EQ (table.getNumRows(), collections.findCollection ("Key C")->count);

    // A rating moves the counted entries by its file, in the one list.
    const auto path = integrator->globalFileList.filePath (0); // unrated
    integrator->setFileRating (path, 3);
    EXPECT_EQ (collections.findCollection ("Favorites")->count, 4000 - 4000 / 6);
    EXPECT_EQ (collections.countedFiles()[0].rating, 3);
}

// A long list sorts on a worker: the window shows the rows as given until the order lands,
// which is the order a sort on the message thread gives, for every kind of column.
TEST_F (WindowLongListTest, ALongListSortsOffTheMessageThreadToTheSameOrder)
{
    table.backgroundSortFrom = 1000;
    open (4000);
    const auto sortedHere = table.getSortedRowCount();
    EXPECT_TRUE (table.isSortingInBackground());
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! table.isSortingInBackground(); }));
    EXPECT_EQ (shownPaths(), freshlySortedPaths());

    integrator->setFileNotes (pathAtRow (5), "b");
    integrator->setFileNotes (pathAtRow (9), "a");
    for (const auto& [column, forwards] : std::vector<std::pair<int, bool>>{{5, true}, {5, false}, {6, true}, {7, false}, {12, true}, {13, true}, {17, true}, {20, true}, {4, false}})
    {
        SCOPED_TRACE (juce::String (column) + (forwards ? " up" : " down"));
        const auto before = shownPaths();
        table.setSortColumnById (column, forwards);
        EXPECT_TRUE (table.isSortingInBackground());
        EXPECT_EQ (shownPaths(), before) << "sorted on the message thread";
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return ! table.isSortingInBackground(); }));
        EXPECT_EQ (shownPaths(), freshlySortedPaths());
    }
    EXPECT_GT (table.getSortedRowCount(), sortedHere);

    // Shown again by a column already sorted: the kept order, at once.
    table.setSortColumnById (17, true);
    EXPECT_FALSE (table.isSortingInBackground());
    EXPECT_EQ (shownPaths(), freshlySortedPaths());
}
} // namespace
