/*
 * Exercises the search box from keystroke to search, along with its history, toggles and
 * placeholder. Typed text restarts a fake debounce timer, and firing that timer either reports the
 * query through onSearchQueryChanged or, when no callback is set, lets the panel filter its own
 * list. Choosing a history entry skips the timer. The panel's own search also reads the
 * hand-driven clock, so those tests must move the clock before firing.
 */
#include <gtest/gtest.h>

#include "CenterPanelTestSupport.h"
#include "TestHelpers.h"
#include "config/ConfigurationManager.h"

namespace
{
// Adds a configuration to the panel. Its contents outlive the object, so terms and column filters
// from an earlier test have to be cleared before the panel is given access to it.
struct ConfigFixture : PanelFixture
{
    ConfigFixture()
    {
        config.getConfiguration().recentSearchTerms.clear();
        config.getConfiguration().columnFilters = juce::var();
        panel.setConfigurationManager (&config);
    }

    // Returns a copy, so a value taken earlier does not follow later changes.
    juce::StringArray history() const { return config.getConfiguration().recentSearchTerms; }

    ConfigurationManager config;
};
} // namespace

TEST (CenterPanelSearch, TypingSearchesAfterTheDebounce)
{
    PanelFixture f;
    juce::StringArray searched;
    f.panel.onSearchQueryChanged = [&] (const juce::String& q) { searched.add (q); };

    f.type ("a");
    f.type ("ab");
    f.type ("abc");
    f.type (juce::String (juce::CharPointer_UTF8 ("ab\xc3\xa9"))); // two letters and an accented one
    f.type ("");
    // Fewer than three characters wait 400 ms, three or more wait 200. The accented text is four
    // bytes but three characters and gets 200, so the length is counted in characters; the empty
    // text is short again.
    EXPECT_EQ (f.debounce->intervals, (std::vector<int>{400, 400, 200, 200, 400}));
    EXPECT_TRUE (searched.isEmpty()); // nothing before the timer fires

    f.debounce->fire();
    // Five edits lead to one search, with the text as it stands when the timer fires. The expected
    // array holds one empty string and is not an empty array.
    EXPECT_EQ (searched, juce::StringArray (""));
    // The fake timer does not stop itself when fired, so this shows that the panel stopped it.
    EXPECT_FALSE (f.debounce->isRunning());

    // Return records the query but still waits for the debounce.
    f.type ("drums");
    f.panel.textEditorReturnKeyPressed (*f.panel.searchBox);
    // Still only the earlier search: Return has not started one of its own.
    EXPECT_EQ (searched.size(), 1);
    f.debounce->fire();
    EXPECT_EQ (searched[1], "drums");
}

TEST (CenterPanelSearch, OwnSearchWaitsForTwoHundredQuietMilliseconds)
{
    PanelFixture f;
    // No onSearchQueryChanged is set, so the panel filters this list itself.
    f.panel.updateFileList ({makeFile ("/lib/a/Kick.mid", "C major"), makeFile ("/lib/b/Snare.mid", "A minor")});
    f.type ("kick");
    f.now += 150;
    f.debounce->fire();
    EXPECT_EQ (f.panel.getFilteredIndices().size(), 2); // too early: nothing ran

    f.type ("kick");
    f.now += 200;
    f.debounce->fire();
    // This constructor makes an array with the single element 0, so the Kick row is expected and
    // not an empty result.
    EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> (0));
}

TEST (CenterPanelSearch, HistoryIsKeptNewestFirstAndPersisted)
{
    ConfigFixture f;
    for (const char* q : {"pad", "drums", "bass"})
        f.panel.addToSearchHistory (q);
    f.panel.addToSearchHistory ("drums");
    // Adding "drums" again moves it to the front and leaves no second copy.
    EXPECT_EQ (f.history(), juce::StringArray ({"drums", "bass", "pad"}));

    // Terms are compared by case, so "Drums" joins "drums" as an entry of its own. The empty text
    // and the two generated titles are dropped.
    f.panel.addToSearchHistory ("Drums");
    f.panel.addToSearchHistory ("");
    f.panel.addToSearchHistory ("Similar to: Kick.mid");
    f.panel.addToSearchHistory ("Random Set by: Kick.mid");
    EXPECT_EQ (f.history(), juce::StringArray ({"Drums", "drums", "bass", "pad"}));

    for (int i = 0; i < 25; ++i)
        f.panel.addToSearchHistory ("q" + juce::String (i));
    // The history is capped at 20. After q0 to q24 the newest is q24 and the twentieth is q5, so
    // the four older terms and q0 to q4 have fallen off the end.
    EXPECT_EQ (f.history().size(), 20);
    EXPECT_EQ (f.history()[0], "q24");
    EXPECT_EQ (f.history()[19], "q5");

    // Leaving the box records what it shows, unless it is a display-only text.
    f.type ("hats");
    f.panel.textEditorFocusLost (*f.panel.searchBox);
    EXPECT_EQ (f.history()[0], "hats");
    f.panel.setSearchQueryDisplayOnly ("Similar to: Kick.mid");
    f.panel.textEditorFocusLost (*f.panel.searchBox);
    EXPECT_EQ (f.history()[0], "hats");

    // A second manager sees the same terms only if the first one has already stored them.
    ConfigurationManager reloaded;
    EXPECT_EQ (reloaded.getConfiguration().recentSearchTerms, f.history());
}

TEST (CenterPanelSearch, HistoryChoiceSearchesAtOnceWithoutReordering)
{
    ConfigFixture f;
    f.panel.addToSearchHistory ("bass");
    f.panel.addToSearchHistory ("drums");
    juce::StringArray searched;
    f.panel.onSearchQueryChanged = [&] (const juce::String& q) { searched.add (q); };

    // Choices count from 1: with {"drums", "bass"}, choice 2 is "bass".
    f.panel.handleSearchHistoryChoice (2);
    EXPECT_EQ (searched, juce::StringArray ("bass"));
    EXPECT_EQ (f.panel.searchBox->getText(), "bass");
    EXPECT_TRUE (f.panel.clearSearchButton->isVisible());
    EXPECT_EQ (f.history(), juce::StringArray ({"drums", "bass"}));
    // No interval was ever requested, so the search did not pass through the debounce.
    EXPECT_TRUE (f.debounce->intervals.empty());

    // 0 is what a JUCE popup menu returns when dismissed, and 3 is past the two entries; neither
    // may start a search.
    f.panel.handleSearchHistoryChoice (0);
    f.panel.handleSearchHistoryChoice (3);
    EXPECT_EQ (searched.size(), 1);
}

TEST (CenterPanelSearch, ClearSearchEndsDisplayModesAndShowsTheScope)
{
    PanelFixture f;
    // Sets every display mode at once, so that a single Escape has to undo the random set, the
    // fixed label text and the display-only query together.
    f.table.randomSetMode = true;
    f.table.referenceRow = 0;
    f.panel.displayText = "Random set of 21 files";
    f.panel.setSearchQueryDisplayOnly ("Random Set by: Kick.mid");

    f.panel.textEditorEscapeKeyPressed (*f.panel.searchBox);
    EXPECT_EQ (f.panel.getSearchQuery(), "");
    EXPECT_FALSE (f.panel.isQueryDisplayOnly());
    EXPECT_FALSE (f.table.randomSetMode);
    EXPECT_EQ (f.table.referenceRow, -1);
    EXPECT_TRUE (f.table.calls.contains ("applySimilarityColumnRule"));
    EXPECT_EQ (f.panel.resultsLabel->getText(), "0 files total");
    EXPECT_FALSE (f.panel.clearSearchButton->isVisible());
}

TEST (CenterPanelSearch, GlobalToggleSearchesOncePerChange)
{
    PanelFixture f;
    int searches = 0;
    f.panel.onSearchQueryChanged = [&] (const juce::String&) { ++searches; };

    f.panel.globalSearchToggle->setToggleState (true, juce::dontSendNotification);
    f.panel.globalSearchToggle->onClick();
    f.panel.globalSearchToggle->onClick(); // state equals the flag: nothing
    f.panel.globalSearchToggle->setToggleState (false, juce::dontSendNotification);
    f.panel.globalSearchToggle->onClick();
    EXPECT_EQ (searches, 2);
    // The toggle is off again, but no folder or collection was chosen, so the context is global
    // anyway.
    EXPECT_EQ (f.panel.getCurrentSearchContext().type, SearchContext::Global);

    f.panel.searchInPathToggle->setToggleState (true, juce::dontSendNotification);
    f.panel.searchInPathToggle->onClick();
    EXPECT_TRUE (f.panel.getCurrentSearchContext().searchInPath);
    // The path toggle goes through the debounce, and the empty box counts as a short query, hence
    // 400.
    EXPECT_EQ (f.debounce->intervals.back(), 400);
}

TEST (CenterPanelSearch, PlaceholderFollowsTheScope)
{
    PanelFixture f;
    EXPECT_EQ (f.panel.searchBox->getTextToShowWhenEmpty(), "Search all files...");

    juce::Array<MidiFileInfo> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.add (makeFile ("/c/" + juce::String (i) + ".mid"));
    // The " AND " in the name is what turns the placeholder into "multiple collections".
    f.panel.showSmartCollection ("Drums AND Bass");
    f.panel.updateFileList (twelve);
    EXPECT_EQ (f.panel.searchBox->getTextToShowWhenEmpty(), "Search (12 files from multiple collections)...");

    // Changing the scope drops the twelve rows at once, so the count is 0 before any new list
    // arrives. The name is shown without its ".v2".
    f.panel.showFolderContents (juce::File ("/no/such/folder.v2"));
    EXPECT_EQ (f.panel.searchBox->getTextToShowWhenEmpty(), "Search in 'folder' (0 files)...");
}

// A folder whose drive is unplugged still shows its rows: the search field counts
// them as the results line does, online or not.
TEST (CenterPanelSearch, PlaceholderCountsTheRowsOfAFolderOnlineOrOffline)
{
    TestHelpers::ScratchFolder scratch;
    const auto online = scratch / "Lib";
    ASSERT_TRUE (online.createDirectory());
    // Never created on disk, which stands in for the unplugged drive.
    const auto offline = scratch / "Unplugged";

    for (const auto& folder : {online, offline})
    {
        SCOPED_TRACE (folder.getFileName().toStdString());
        PanelFixture f;
        f.panel.showFolderContents (folder);
        const auto base = folder.getFullPathName();
        // The file in Sub counts too, so both texts must say 3.
        f.panel.updateFileList ({makeFile (base + "/a.mid"), makeFile (base + "/b.mid"), makeFile (base + "/Sub/c.mid")});

        EXPECT_EQ (f.panel.resultsLabel->getText(), "3 files in " + folder.getFileName());
        EXPECT_EQ (f.panel.searchBox->getTextToShowWhenEmpty(), "Search in '" + folder.getFileName() + "' (3 files)...");
    }
}
