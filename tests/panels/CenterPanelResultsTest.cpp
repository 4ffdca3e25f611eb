/*
 * Drives a CenterPanel through PanelFixture and checks the rows, label texts and callbacks that
 * follow. Lists enter through updateFileList, and setSearchResults then picks rows out of the
 * installed list, so a test that narrows must install a list first. Results are read from the
 * panel itself, mainly as indices into its file list, or from the ordered call log of the
 * recording table. Each test builds its own fixture, and tests that loop over cases either build a
 * fresh one per case or set every input again.
 */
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
        // The context type is logged as its number after a bar, so an empty query with type 0 is
        // remembered as "|0".
        queries.add (query + "|" + juce::String ((int) ctx.type));
        return records;
    }

    // Passes the records through unchanged, so whatever narrowing a test sees was not done here.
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

// All cases share one panel, so each must set scope, toggle, query and list anew or it would
// inherit them from the case before. The list goes in last, when everything else the label depends
// on is already in place.
TEST (CenterPanelResults, LabelTexts)
{
    PanelFixture f;
    // The dot in the name matters: the label with a query shows "Beats", while the one without a
    // query shows "Beats.v2".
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
    // The plus sign needs both the 2500 rows and a query: 2500 rows with "kick" give "2500+", the
    // same rows with an empty query give plain "2500". One row gives the singular "file".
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

        // dontSendNotification changes the state without running the click handler, so the next
        // line calls the handler by hand.
        f.panel.globalSearchToggle->setToggleState (c.global, juce::dontSendNotification);
        f.panel.globalSearchToggle->onClick();
        f.type (c.query);
        // Typing only starts the fake timer, which is not fired here, so no search runs. Names
        // such as f0.mid do not contain "kick", yet all rows count, because the label reports the
        // list just installed.
        f.panel.updateFileList (files (c.shown, scratch.getFullPathName()));
        EXPECT_EQ (f.panel.resultsLabel->getText(), c.label);
    }

    // A set displayText wins over the computed count, and the loading state in turn wins over
    // displayText.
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
    // The test hands the list to the table itself; the last argument asks the table to keep the
    // given order, which for a similarity list is its ranking, instead of sorting by column.
    f.table.setDirectFileListAndFilter (f.panel.getSharedFileList(), f.panel.getFilteredIndices(), true);
    f.panel.setSearchQueryDisplayOnly ("Similar to: f0.mid");

    EXPECT_EQ (f.panel.resultsLabel->getText(), "1 similar files (global)");
    EXPECT_TRUE (f.panel.helpButton->isVisible());
    EXPECT_EQ (f.panel.helpButton->getButtonText(), "Similarity?");
    EXPECT_EQ (f.panel.helpButton->getTooltip(), "Learn how MIDI Similarity works");

    // Setting the double's field tells the panel nothing, so the label has to be updated
    // explicitly before the button text can follow the mode.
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
    // Drops the calls made while the base list was installed, so the indices into the log below
    // count from the first search.
    f.table.calls.clear();

    // Merge: known paths keep their entries; an unknown one is skipped.
    auto results = juce::Array<MidiFileInfo> ({base[2], makeFile ("/elsewhere/x.mid"), base[0]});
    f.panel.setSearchResults (results);
    // Rows follow the order of the results, not of the list: base[2] comes first, the unknown path
    // adds nothing, base[0] comes last, giving {2, 0}.
    EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> ({2, 0}));
    // The results carry the same metadata as the list, so only the visible rows change and the
    // list is not handed to the table again.
    EXPECT_EQ (f.table.calls, juce::StringArray ("performFilteredResultsUpdate"));
    EXPECT_EQ (f.panel.resultsLabel->getText(), "2 files total");

    // New metadata is copied in and the list re-installed, sorted by the table's column.
    results.getReference (0).key = "D minor";
    results.getReference (0).genre = "House";
    f.panel.setSearchResults (results);
    // The first result is the entry for f2.mid, so its new key must land at list index 2 and not
    // at index 0.
    EXPECT_EQ (f.panel.getFileList()[2].key, "D minor");
    // Entry 0 of the log still belongs to the first search; entry 1 is the call made by this one.
    EXPECT_EQ (f.table.calls[1], "setDirectFileListAndFilter sort");

    // Global search replaces the list.
    f.panel.globalSearchToggle->setToggleState (true, juce::dontSendNotification);
    f.panel.globalSearchToggle->onClick();
    // None of these five paths is in the list, so a merge would leave no rows at all. Five entries
    // in both list and filter show that it was replaced.
    f.panel.setSearchResults (files (5, "/other"));
    EXPECT_EQ (f.panel.getFileList().size(), 5);
    EXPECT_EQ (f.panel.getFilteredIndices().size(), 5);
}

TEST (CenterPanelResults, AboveOneHundredThousandEntriesEachKeySearchesTheWholeList)
{
    PanelFixture f;
    // Rows f0 to f100000, one more than the 100000 used in the folder test further down.
    f.panel.updateFileList (files (100001));

    // "01", then "012": the second finds rows the first did not.
    f.panel.setSearchResults ({makeFile ("/lib/f100000.mid"), makeFile ("/lib/f7.mid"), makeFile ("/other/f1.mid")});
    EXPECT_EQ (f.panel.getFileList().size(), 100001);
    // f100000.mid and f7.mid map to their own rows, and /other/f1.mid has no row although a file
    // of that name exists under /lib.
    EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> ({100000, 7}));

    f.panel.setSearchResults ({makeFile ("/lib/f3.mid"), makeFile ("/lib/f7.mid")});
    // Row 3 was not among the rows left by the previous search, so finding it shows that the
    // lookup covers the full list and not the narrowed one.
    EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> ({3, 7}));
    EXPECT_EQ (f.panel.getFileList()[3].filePath, "/lib/f3.mid");
}

namespace
{
// The rows a search shows: for each result, the first row of the panel's list with its
// path, as a walk from the top finds it.
juce::Array<int> rowsAWalkFinds (const juce::Array<MidiFileInfo>& list, const juce::Array<MidiFileInfo>& results)
{
    juce::Array<int> rows;
    for (const auto& result : results)
        for (int i = 0; i < list.size(); ++i)
            if (list.getReference (i).filePath == result.filePath)
            {
                rows.add (i);
                // Stopping at the first match settles duplicates: with /a/x.mid at rows 0 and 2,
                // it yields row 0. A result without a match adds nothing, and a result given twice
                // adds its row twice.
                break;
            }
    return rows;
}

juce::Array<MidiFileInfo> filesAt (std::initializer_list<const char*> paths)
{
    juce::Array<MidiFileInfo> list;
    // The paths may hold bytes outside ASCII, so they are decoded explicitly as UTF-8.
    for (const auto* p : paths)
        list.add (makeFile (juce::String::fromUTF8 (p)));
    return list;
}
} // namespace

TEST (CenterPanelResults, SearchResultsShowTheRowsAWalkFinds)
{
    // A Latin-1 "caf\xE9.mid" as the listing names it beside its UTF-8 twin "café.mid".
    const char* const utf8 = "/lib/caf\xc3\xa9.mid";
    // The two paths differ only in the bytes for the accented letter and must stay two files. With
    // the list {utf8, latin1, cafe} and the results {latin1, cafe, utf8}, the rows are {1, 2, 0}.
    const char* const latin1 = "/lib/caf\xef\x9f\xa9.mid";

    struct Case
    {
        const char* what;
        juce::Array<MidiFileInfo> first;           // the list shown and searched first
        std::function<void (CenterPanel&)> change; // what happens to the list after that search
        juce::Array<MidiFileInfo> results;         // the next search's results
    };
    // Paths are matched whole, not by file name. In the first case /b/kick.mid is row 1,
    // /a/kick.mid is row 0 and /c/kick.mid has no row, so the rows are {1, 0}.
    const Case cases[] = {
        {"one name in two folders", filesAt ({"/a/kick.mid", "/b/kick.mid", "/b/snare.mid"}), {}, filesAt ({"/b/kick.mid", "/a/kick.mid", "/c/kick.mid"})},
        {"a Latin-1 name beside its UTF-8 twin", filesAt ({utf8, latin1, "/lib/cafe.mid"}), {}, filesAt ({latin1, "/lib/cafe.mid", utf8})},
        {"a path listed twice, and a result twice", filesAt ({"/a/x.mid", "/a/y.mid", "/a/x.mid"}), {}, filesAt ({"/a/x.mid", "/a/y.mid", "/a/x.mid"})},
        {"rows added and removed after the search",
         filesAt ({"/a/1.mid", "/a/2.mid", "/a/3.mid"}),
         [] (CenterPanel& p) { p.updateFileList (filesAt ({"/a/0.mid", "/a/3.mid", "/a/4.mid", "/a/1.mid"})); },
         filesAt ({"/a/1.mid", "/a/2.mid", "/a/4.mid", "/a/0.mid"})},
        {"a search shown, then another folder",
         filesAt ({"/a/1.mid", "/a/2.mid"}),
         [] (CenterPanel& p) {
             // Moves /a/1.mid from row 0 of the first list to row 2 of the new one. The expected
             // rows are {1, 2}; a lookup left over from the first list would still answer 0 for
             // it.
             p.showFolderContents (juce::File ("/b"));
             p.updateFileList (filesAt ({"/b/2.mid", "/b/1.mid", "/a/1.mid"}));
         },
         filesAt ({"/b/1.mid", "/a/2.mid", "/a/1.mid"})},
        {"a row moved to another path after the search",
         filesAt ({"/a/1.mid", "/a/2.mid"}),
         [] (CenterPanel& p) { p.updateFileEntries ("/a/1.mid", [] (MidiFileInfo& e) { e.filePath = "/c/1.mid"; }); },
         filesAt ({"/a/1.mid", "/c/1.mid", "/a/2.mid"})},
        {"a list shown over the scope, then a query typed over it",
         filesAt ({"/a/1.mid", "/a/2.mid"}),
         [] (CenterPanel& p) {
             p.setDisplayOnlyResults (filesAt ({"/s/9.mid", "/a/2.mid"}));
             p.setSearchResults (filesAt ({"/a/2.mid"}));
         },
         filesAt ({"/s/9.mid", "/a/2.mid", "/a/1.mid"})},
    };

    for (const auto& c : cases)
    {
        PanelFixture f;
        f.panel.updateFileList (c.first);
        // Searching once before the change is what gives the case its point: anything the panel
        // remembers about the first list exists by now and has to be renewed if the list changes.
        f.panel.setSearchResults (c.first); // the index is made for the first list
        EXPECT_EQ (f.panel.getFilteredIndices(), rowsAWalkFinds (f.panel.getFileList(), c.first)) << c.what;

        // An empty function means the list stays as it is, and calling it would throw.
        if (c.change)
            c.change (f.panel);
        // Copied before the search, since a search may install another list. The expected rows
        // refer to the list as it stood when the search began.
        const auto listBefore = f.panel.getFileList();
        f.panel.setSearchResults (c.results);
        EXPECT_EQ (f.panel.getFilteredIndices(), rowsAWalkFinds (listBefore, c.results)) << c.what;
    }
}

TEST (CenterPanelResults, SearchResultsInAFolderOfOneHundredThousandShowTheirOwnRows)
{
    // The largest list a search narrows rather than replaces.
    PanelFixture f;
    f.panel.updateFileList (files (100000));
    // The list ends at f99999.mid, so f100000.mid is one past the last row and is skipped. The
    // other three keep the order of the results.
    const auto results = juce::Array<MidiFileInfo> ({makeFile ("/lib/f99999.mid"), makeFile ("/lib/f0.mid"), makeFile ("/lib/f100000.mid"), makeFile ("/lib/f51234.mid")});
    f.panel.setSearchResults (results);
    EXPECT_EQ (f.panel.getFileList().size(), 100000);
    EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> ({99999, 0, 51234}));
}

// The list passed to showsWholeList must match what is shown in length, order and fields, and the
// panel must not be showing a narrowed, partial or similarity view.
TEST (CenterPanelResults, TheWholeListIsShownOnlyWhileNoRowOrFieldDiffers)
{
    struct Case
    {
        const char* what;
        std::function<void (PanelFixture&, juce::Array<MidiFileInfo>& given)> change;
        bool whole;
    };
    // Cases that edit only the given list leave the panel's list untouched, so the two drift
    // apart. Cases that act on the panel leave the given list alone and change what is shown.
    const Case cases[] = {
        {"the list as shown", {}, true},
        {"a search narrowed it", [] (PanelFixture& f, auto& given) { f.panel.setSearchResults ({given[1]}); }, false},
        {"a row's rating differs", [] (PanelFixture&, auto& given) { given.getReference (2).rating = 5; }, false},
        {"a row's notes differ", [] (PanelFixture&, auto& given) { given.getReference (0).description = "take two"; }, false},
        {"another row at a place", [] (PanelFixture&, auto& given) { given.swap (0, 1); }, false},
        {"a row more", [] (PanelFixture&, auto& given) { given.add (makeFile ("/lib/f9.mid")); }, false},
        {"the first rows only", [] (PanelFixture& f, auto& given) { f.panel.showFirstRows (makeSharedFileList (given)); }, false},
        {"a similar list over it", [] (PanelFixture& f, auto& given) {
             // The rows are exactly the given ones, yet the answer must be false, because a
             // display-only query stands over them.
             f.panel.setDisplayOnlyResults (given);
             f.panel.setSearchQueryDisplayOnly ("Similar to: f0.mid");
         },
         false},
    };

    for (const auto& c : cases)
    {
        PanelFixture f;
        auto given = files (3);
        f.panel.updateFileList (given);
        if (c.change)
            c.change (f, given);
        EXPECT_EQ (f.panel.showsWholeList (given), c.whole) << c.what;
    }
}

TEST (CenterPanelResults, LocalSearchMatchesNameKeyAndPathInTheFolder)
{
    PanelFixture f;
    const auto a = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("A");
    a.createDirectory();
    const auto prefix = a.getFullPathName();

    // Row 1 lies in a sibling folder whose path merely starts with the same characters, "A"
    // against "AB", so a plain prefix test would wrongly let it in. Row 2 has "deep" in its file
    // name and "Kick" only in its key.
    juce::Array<MidiFileInfo> list ({makeFile (prefix + "/Deep Kick.mid", "C major"),
                                     makeFile (prefix + "B/Deep Kick.mid", "C major"),
                                     makeFile (prefix + "/sub/deep.mid", "Kick minor"),
                                     makeFile (prefix + "/snare.mid", "D minor")});
    f.panel.updateFileList (list);
    f.panel.showFolderContents (a); // no file store: the scope shows no rows until a list arrives
    f.panel.updateFileList (list);

    // Upper case, a doubled space and swapped word order must not matter, and every word has to
    // match somewhere: rows 0 and 2 have both, row 3 has neither.
    f.type ("KICK  deep");
    // The panel's own search runs only after 200 quiet milliseconds on its clock, so firing the
    // timer without moving the clock would do nothing.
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

    // No list was installed, so there is nothing to filter locally and the query goes to the
    // search engine. Calling this directly bypasses the debounce.
    f.panel.updateSearchResults();
    EXPECT_EQ (search.queries, juce::StringArray ("|0"));
    EXPECT_EQ (f.panel.getFileList()[0].id, 42); // rows keep their library id for rating, delete and the rest
    // The record's instrumentsData arrives in the row's instruments field.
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
    // No row is selected, so nothing may be reported: the expected list goes straight from "select
    // f3.mid 3" to the ratings.
    f.panel.fileSelected (-1);
    f.panel.fileRatingChanged (7, 5);
    // With eight rows, -1 and 8 are both out of range. The callback still hears of them, but no
    // entry may be written.
    f.panel.fileRatingChanged (-1, 2);
    f.panel.fileRatingChanged (8, 2);
    f.panel.sortOrderChanged (6, false);
    f.panel.tableLayoutChanged();
    // While the table restores its layout, sort and layout reports are held back, so the two calls
    // below add nothing. The play report still goes through, even for -1.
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
        // Starts from a fresh list with ratings of 0 and drops f1.mid, so index 1 now belongs to
        // f2.mid. Writing the rating by index after this callback would put the 5 on the wrong
        // file.
        auto rest = files (4);
        rest.remove (fileIndex);
        f.panel.updateFileList (rest);
    };

    f.panel.fileRatingChanged (1, 5);

    // Three rows prove that the callback replaced the list; without that, the loop below would be
    // checking the old entries.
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
    // The comparison covers order as well as content: playback stops first, then the rows go, then
    // the thumbnails.
    EXPECT_EQ (f.table.calls, juce::StringArray ({"stopAllPlayback", "performFilteredResultsUpdate", "clearAllThumbnails"}));
    f.table.calls.clear();
    f.panel.clearResults(); // nothing shown before: thumbnails stay
    EXPECT_EQ (f.table.calls, juce::StringArray ({"stopAllPlayback", "performFilteredResultsUpdate"}));
    EXPECT_EQ (f.panel.resultsLabel->getText(), "0 files total");
}
