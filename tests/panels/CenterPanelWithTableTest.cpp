/*
 * Runs a real results table inside a real center panel and checks that the two stay in step. The
 * fixture writes six MIDI files and describes them in hand-filled records; the tests install those
 * through updateFileList or setSearchResults and then read the rows back from the table.
 * Selections travel the other way, from the table through the panel's onFileSelected into a list
 * of strings. The table, its view and the panel must be connected before a list is installed, and
 * are disconnected before they are destroyed.
 */
#include "TestHelpers.h"
#include "ui/AppLookAndFeel.h"
#include "panels/CenterPanel.h"
#include "table/SearchResultsTable.h"
#include "table/SearchResultsTableView.h"

#include <gtest/gtest.h>

namespace
{
/** The real table inside the real panel, over six corpus files copied into the scratch folder. */
class CenterPanelWithTable : public ::testing::Test
{
protected:
    // A failed copy ends SetUp at once, and googletest then skips the test body but still runs
    // TearDown, which may therefore meet a panel that was never given a table.
    void SetUp() override
    {
        const juce::StringArray keys{"C", "Am", "G", "Em", "F", "Dm"};
        const juce::StringArray corpus{"001.mid", "002.mid", "003.mid", "006.mid", "017.mid", "042.mid"};

        for (int i = 0; i < keys.size(); ++i)
        {
            // Copied under plain ordered names, so rows read 001 ... 006.
            const auto name = juce::String (i + 1).paddedLeft ('0', 3) + ".mid";
            const auto copy = scratch / name;
            ASSERT_TRUE (TestHelpers::fixture ("pop909/" + corpus[i]).copyFileTo (copy));

            MidiFileInfo info;
            info.id = i + 1;
            info.filePath = copy.getFullPathName();
            info.fileName = copy.getFileName();
            info.key = keys[i];
            info.tempo = 80 + 10 * i;
            info.duration = 8.0;
            // Even indexes get five stars, so a rating filter of 5 keeps 001, 003 and 005 and
            // hides the other three.
            info.rating = i % 2 == 0 ? 5 : 0;
            files.add (info);
        }

        panel.setResultsTable (&table, &view);
        panel.setSize (1000, 700);
        panel.onFileSelected = [this] (const MidiFileInfo& info, int fileIndex) {
            selected.add (info.fileName + " " + juce::String (fileIndex));
        };
    }

    // Members are destroyed in reverse order, so the panel goes first, while the table and view
    // still exist. Detaching here means it no longer refers to either by then.
    void TearDown() override { panel.setResultsTable (nullptr, nullptr); }

    // Reads the names in displayed order, so sorting and filtering both show in the result. A row
    // without file info is skipped and shows up as a shorter list.
    juce::StringArray shownNames()
    {
        juce::StringArray names;
        for (int row = 0; row < table.getNumRows(); ++row)
            if (const auto* info = table.getFileInfoForRow (row))
                names.add (info->fileName);
        return names;
    }

    TestHelpers::ScratchFolder scratch;
    AppLookAndFeel laf; // outlives the cells that were styled with it
    juce::Array<MidiFileInfo> files;
    // Declared before the panel: the caller owns them and they outlive it.
    SearchResultsTable table;
    SearchResultsTableView view{table};
    CenterPanel panel;
    juce::StringArray selected;
};

TEST_F (CenterPanelWithTable, InstalledListShowsInTableAndLabel)
{
    EXPECT_EQ (table.getParentComponent(), &panel);
    EXPECT_TRUE (table.isVisible());
    // The table fills the area below the header with a 2 pixel margin on all sides: 1000 - 4 = 996
    // wide.
    EXPECT_EQ (table.getBounds(), juce::Rectangle<int> (2, panel.getHeaderHeight() + 2, 996, 700 - panel.getHeaderHeight() - 4));

    panel.updateFileList (files);

    EXPECT_EQ (shownNames(), juce::StringArray ({"001.mid", "002.mid", "003.mid", "004.mid", "005.mid", "006.mid"}));
    EXPECT_EQ (panel.resultsLabel->getText(), "6 files total");
}

TEST_F (CenterPanelWithTable, SelectingARowReachesThePanelCallbacks)
{
    panel.updateFileList (files);

    table.selectRow (2);
    EXPECT_EQ (selected, juce::StringArray ({"003.mid 2"}));

    // Detached, the table no longer reports to the panel.
    panel.setResultsTable (nullptr, nullptr);
    EXPECT_EQ (table.getParentComponent(), nullptr);
    table.selectRow (4);
    EXPECT_EQ (selected.size(), 1);
}

TEST_F (CenterPanelWithTable, FindNextSelectsTheRowAfterTheLastSelectedOne)
{
    panel.updateFileList (files);

    panel.findNext(); // nothing selected: the first row
    EXPECT_EQ (table.getSelectedRows(), juce::Array<int> ({0}));

    table.selectRow (1, true, true);
    // The last argument keeps row 1 selected beside row 3. The next findNext must land on 4, which
    // proves that it counts from the highest selected row; from the lowest it would be 2.
    table.selectRow (3, true, false);
    selected.clear();

    // Each press moves the single selection on, so the lowest selected row moves too.
    panel.findNext();
    EXPECT_EQ (table.getSelectedRows(), juce::Array<int> ({4}));
    panel.findNext();
    EXPECT_EQ (table.getSelectedRows(), juce::Array<int> ({5}));
    panel.findNext(); // wraps round
    EXPECT_EQ (table.getSelectedRows(), juce::Array<int> ({0}));
    EXPECT_EQ (selected, juce::StringArray ({"005.mid 4", "006.mid 5", "001.mid 0"}));
}

TEST_F (CenterPanelWithTable, ColumnFilterHidesRows)
{
    panel.updateFileList (files);
    table.selectRow (2); // rated 5: stays shown and selected

    // Editing the state alone is not enough: the rows are checked after onColumnFilterApplied has
    // been called.
    panel.getColumnFilterState().rating.ratings = {5};
    panel.onColumnFilterApplied();

    EXPECT_EQ (shownNames(), juce::StringArray ({"001.mid", "003.mid", "005.mid"}));
    EXPECT_EQ (panel.resultsLabel->getText(), "3 files total");
    // The selection follows the file, not the row number: 003.mid moves from row 2 to row 1 once
    // 002.mid is hidden.
    EXPECT_EQ (table.getSelectedRows(), juce::Array<int> ({1}));

    // Steps through the shown rows, so the hidden 004.mid is passed over.
    panel.findNext();
    EXPECT_EQ (table.getFileInfoForRow (table.getSelectedRows().getFirst())->fileName, "005.mid");

    panel.getColumnFilterState().rating.ratings.clear();
    panel.onColumnFilterApplied();
    EXPECT_EQ (table.getNumRows(), 6);
    EXPECT_EQ (panel.resultsLabel->getText(), "6 files total");
}

TEST_F (CenterPanelWithTable, RowsFollowTheSortArrowWhateverInstalledThem)
{
    // Set while the table is still empty, so the lists installed later have to pick up the order
    // by themselves.
    table.setSortColumnById (4, false); // Name, descending
    const juce::StringArray descending{"006.mid", "005.mid", "004.mid", "003.mid", "002.mid", "001.mid"};

    panel.updateFileList (files);
    EXPECT_EQ (shownNames(), descending) << "a folder list";

    panel.getColumnFilterState().rating.ratings = {5};
    panel.onColumnFilterApplied();
    EXPECT_EQ (shownNames(), juce::StringArray ({"005.mid", "003.mid", "001.mid"})) << "a column filter";
    panel.getColumnFilterState().rating.ratings.clear();
    panel.onColumnFilterApplied();
    EXPECT_EQ (shownNames(), descending) << "a cleared column filter";

    // Handed over as 001, 005, 003, which is neither ascending nor descending, so the expected
    // order can only come from sorting.
    panel.setSearchResults ({files[0], files[4], files[2]});
    EXPECT_EQ (shownNames(), juce::StringArray ({"005.mid", "003.mid", "001.mid"})) << "search results";
}

TEST_F (CenterPanelWithTable, PaintsWithTheTableOffscreen)
{
    // As in the application: the cells pick their styling up from the default look-and-feel.
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    panel.updateFileList (files);
    panel.setVisible (true);
    table.selectRow (1);

    auto out = scratch.get();
    const auto wanted = juce::SystemStats::getEnvironmentVariable ("TESSARO_PANEL_SNAPSHOTS", {});
    if (wanted.isNotEmpty())
        out = juce::File (wanted);

    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    ASSERT_EQ (image.getWidth(), 1000);
    ASSERT_EQ (image.getHeight(), 700);

    juce::PNGImageFormat png;
    const auto target = out.getChildFile ("center-panel-with-table.png");
    // A juce::FileOutputStream appends to an existing file, so an image left by an earlier run has
    // to go first.
    target.deleteFile();
    juce::FileOutputStream stream (target);
    EXPECT_TRUE (png.writeImageToStream (image, stream));
    // The default look-and-feel is shared by the whole process, while laf dies with this fixture.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace
