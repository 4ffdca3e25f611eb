#include <gtest/gtest.h>

#include "CenterPanelTestSupport.h"

namespace
{
juce::Array<MidiFileInfo> files (int n, const juce::String& folder = "/lib")
{
    juce::Array<MidiFileInfo> list;
    for (int i = 0; i < n; ++i)
        list.add (makeFile (folder + "/f" + juce::String (i) + ".mid"));
    return list;
}

/** A library search that returns a fixed list and remembers what it was asked. */
struct FixedSearch : LibrarySearchInterface
{
    std::vector<MidiFileRecord> search (const juce::String& query, const SearchContext& ctx) override
    {
        queries.add (query + "|" + juce::String ((int) ctx.type));
        return records;
    }

    std::vector<MidiFileRecord> applyContextFilter (const std::vector<MidiFileRecord>& in,
                                                    const SearchContext&) override
    {
        ++contextFilters;
        return in;
    }

    std::vector<MidiFileRecord> records;
    juce::StringArray queries;
    int contextFilters = 0;
};
} // namespace

TEST (CenterPanelResults, LabelTexts)
{
    PanelFixture f;
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Beats.v2");
    scratch.createDirectory();

    struct Case
    {
        int shown;
        const char* query;
        bool global;
        int scope; // 0 all, 1 folder, 2 collection
        juce::String label;
    };
    const Case cases[] = {
        {1, "kick", false, 0, "1 file found for 'kick'"},
        {2500, "kick", false, 0, "2500+ files found for 'kick'"},
        {2500, "", false, 0, "2500 files total"},
        {3, "kick", true, 1, "3 files found - Searching in all folders (global) for 'kick'"},
        {3, "kick", false, 1, "3 files found - Searching in Beats for 'kick'"},
        {3, "", false, 1, "3 files in Beats.v2"},
        {0, "", false, 2, "0 files in 'Grooves'"},
        {4, "", true, 2, "4 files in all folders"},
        {4, "kick", false, 2, "4 files found - Searching in Grooves for 'kick'"},
    };

    for (const auto& c : cases)
    {
        if (c.scope == 1)
            f.panel.showFolderContents (scratch);
        else if (c.scope == 2)
            f.panel.showSmartCollection ("Grooves");
        else
            f.panel.clearFilter();

        f.panel.globalSearchToggle->setToggleState (c.global, juce::dontSendNotification);
        f.panel.globalSearchToggle->onClick();
        f.type (c.query);
        f.panel.updateFileList (files (c.shown, scratch.getFullPathName()));
        EXPECT_EQ (f.panel.resultsLabel->getText(), c.label);
    }

    f.panel.displayText = "Random set of 21 files";
    f.panel.updateResultsLabel();
    EXPECT_EQ (f.panel.resultsLabel->getText(), "Random set of 21 files");
    f.panel.setLoadingState (true);
    EXPECT_EQ (f.panel.resultsLabel->getText(), "Loading...");
    scratch.deleteRecursively();
}

TEST (CenterPanelResults, DisplayOnlySimilarList)
{
    PanelFixture f;
    f.panel.setDisplayOnlyResults (files (1));
    f.table.setDirectFileListAndFilter (f.panel.getFileList(), f.panel.getFilteredIndices(), true);
    f.panel.setSearchQueryDisplayOnly ("Similar to: f0.mid");

    EXPECT_EQ (f.panel.resultsLabel->getText(), "1 similar files (global)");
    EXPECT_TRUE (f.panel.helpButton->isVisible());
    EXPECT_EQ (f.panel.helpButton->getButtonText(), "Similarity?");
    EXPECT_EQ (f.panel.helpButton->getTooltip(), "Learn how MIDI Similarity works");

    f.table.randomSetMode = true;
    f.panel.updateResultsLabel();
    EXPECT_EQ (f.panel.helpButton->getButtonText(), "Random Set?");

    // A scope change ends the display-only query and the random set.
    f.panel.clearFilter();
    EXPECT_FALSE (f.panel.helpButton->isVisible());
    EXPECT_EQ (f.panel.searchBox->getText(), "");
}

TEST (CenterPanelResults, SearchResultsMergeOrReplace)
{
    PanelFixture f;
    auto base = files (3);
    f.panel.updateFileList (base);
    f.table.calls.clear();

    // Merge: known paths keep their entries; an unknown one is skipped.
    auto results = juce::Array<MidiFileInfo> ({base[2], makeFile ("/elsewhere/x.mid"), base[0]});
    f.panel.setSearchResults (results);
    EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> ({2, 0}));
    EXPECT_EQ (f.table.calls, juce::StringArray ("performFilteredResultsUpdate"));
    EXPECT_EQ (f.panel.resultsLabel->getText(), "2 files total");

    // New metadata is copied in and the list re-installed, sorted by the table's column.
    results.getReference (0).key = "D minor";
    results.getReference (0).genre = "House";
    f.panel.setSearchResults (results);
    EXPECT_EQ (f.panel.getFileList()[2].key, "D minor");
    EXPECT_EQ (f.table.calls[1], "setDirectFileListAndFilter sort");

    // Global search replaces the list.
    f.panel.globalSearchToggle->setToggleState (true, juce::dontSendNotification);
    f.panel.globalSearchToggle->onClick();
    f.panel.setSearchResults (files (5, "/other"));
    EXPECT_EQ (f.panel.getFileList().size(), 5);
    EXPECT_EQ (f.panel.getFilteredIndices().size(), 5);
}

TEST (CenterPanelResults, ReplaceAboveOneHundredThousandEntries)
{
    PanelFixture f;
    f.panel.updateFileList (files (100001));
    f.panel.setSearchResults (files (2, "/other"));
    EXPECT_EQ (f.panel.getFileList().size(), 2);
}

TEST (CenterPanelResults, LocalSearchMatchesNameKeyAndPathInTheFolder)
{
    PanelFixture f;
    const auto a = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("A");
    a.createDirectory();
    const auto prefix = a.getFullPathName();

    juce::Array<MidiFileInfo> list ({makeFile (prefix + "/Deep Kick.mid", "C major"),
                                     makeFile (prefix + "B/Deep Kick.mid", "C major"),
                                     makeFile (prefix + "/sub/deep.mid", "Kick minor"),
                                     makeFile (prefix + "/snare.mid", "D minor")});
    f.panel.updateFileList (list);
    f.panel.showFolderContents (a); // no file store: the scope shows no rows until a list arrives
    f.panel.updateFileList (list);

    f.type ("KICK  deep");
    f.now += 200;
    f.debounce->fire();
    EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> ({0, 2}));
    EXPECT_TRUE (f.table.calls.contains ("setDirectFileList"));
    a.deleteRecursively();
}

TEST (CenterPanelResults, OwnSearchGoesToTheLibraryWhenTheListIsEmpty)
{
    PanelFixture f;
    FixedSearch search;
    MidiFileRecord record;
    record.filePath = "/lib/x.mid";
    record.fileName = "x.mid";
    record.id = 42;
    record.rating = 4;
    record.instrumentsData = "Piano";
    search.records = {record};
    f.panel.searchEngine = &search;

    f.panel.updateSearchResults();
    EXPECT_EQ (search.queries, juce::StringArray ("|0"));
    EXPECT_EQ (f.panel.getFileList()[0].id, 42); // rows keep their library id for rating, delete and the rest
    EXPECT_EQ (f.panel.getFileList()[0].instruments, "Piano");
    EXPECT_EQ (f.panel.getFileList()[0].rating, 4);
    EXPECT_EQ (f.table.calls.strings.getLast(), "setDirectFileListAndFilter sort");
}

TEST (CenterPanelResults, TableReportsReachTheCallbacks)
{
    PanelFixture f;
    f.panel.updateFileList (files (8));

    juce::StringArray seen;
    f.panel.onFileSelected = [&] (const MidiFileInfo& info, int i) { seen.add ("select " + info.fileName + " " + juce::String (i)); };
    f.panel.onRatingChanged = [&] (int i, int s) { seen.add ("rate " + juce::String (i) + " " + juce::String (s)); };
    f.panel.onSortChanged = [&] (int c, bool fw) { seen.add ("sort " + juce::String (c) + (fw ? " up" : " down")); };
    f.panel.onTableLayoutChanged = [&] { seen.add ("layout"); };
    f.panel.onPlayButtonClicked = [&] (int i) { seen.add ("play " + juce::String (i)); };

    f.panel.fileSelected (3);
    f.panel.fileSelected (-1);
    f.panel.fileRatingChanged (7, 5);
    f.panel.fileRatingChanged (-1, 2);
    f.panel.fileRatingChanged (8, 2);
    f.panel.sortOrderChanged (6, false);
    f.panel.tableLayoutChanged();
    f.table.restoringLayout = true;
    f.panel.sortOrderChanged (4, true);
    f.panel.tableLayoutChanged();
    f.panel.playButtonClicked (-1);

    EXPECT_EQ (seen, juce::StringArray ({"select f3.mid 3", "rate 7 5", "rate -1 2", "rate 8 2", "sort 6 down",
                                         "layout", "play -1"}));
    EXPECT_EQ (f.panel.getFileList()[7].rating, 5);
}

TEST (CenterPanelResults, ARatingStaysWithItsFileWhenStoringItInstallsANewList)
{
    PanelFixture f;
    f.panel.updateFileList (files (4));
    // Storing the rating refreshes the shown collection, which the rated file leaves.
    f.panel.onRatingChanged = [&] (int fileIndex, int) {
        auto rest = files (4);
        rest.remove (fileIndex);
        f.panel.updateFileList (rest);
    };

    f.panel.fileRatingChanged (1, 5);

    ASSERT_EQ (f.panel.getFileList().size(), 3);
    for (const auto& entry : f.panel.getFileList())
        EXPECT_EQ (entry.rating, 0) << entry.filePath;
}

TEST (CenterPanelResults, FindNextAndClearResults)
{
    PanelFixture f;
    f.panel.updateFileList (files (10));
    f.table.calls.clear();
    f.panel.findNext(); // the table picks the row (tested with the real table)
    EXPECT_EQ (f.table.calls, juce::StringArray ({"findNext"}));
    f.table.calls.clear();

    f.panel.clearResults();
    EXPECT_EQ (f.table.calls, juce::StringArray ({"stopAllPlayback", "performFilteredResultsUpdate", "clearAllThumbnails"}));
    f.table.calls.clear();
    f.panel.clearResults(); // nothing shown before: thumbnails stay
    EXPECT_EQ (f.table.calls, juce::StringArray ({"stopAllPlayback", "performFilteredResultsUpdate"}));
    EXPECT_EQ (f.panel.resultsLabel->getText(), "0 files total");
}
