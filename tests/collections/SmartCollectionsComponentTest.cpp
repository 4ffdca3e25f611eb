/*
 * Drives a SmartCollectionsComponent without a window and checks both its rows and its reactions
 * to clicks. Rows come from fixed entries plus the two attached managers, and
 * rebuildDynamicCollections() brings them up to date after a manager has changed. A new file list
 * marks counts as pending through needsUpdate. They are then settled by a recount, by a count
 * handed in from outside, or, for ratings, by moving the figure for one file. Listeners hear of
 * clicks at once but of pending counts through the message loop, so those checks let the loop run
 * first.
 */
#include "collections/CollectionFileFilter.h"
#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionsComponent.h"
#include "midi/GenreManager.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The path is "/m/" plus the name, so "b.mid" becomes "/m/b.mid", which is the path the rating
// test uses to address its rows.
MidiFileInfo file (const juce::String& name, int tempo = 120, const juce::String& key = {})
{
    MidiFileInfo f;
    f.fileName = name;
    f.filePath = "/m/" + name;
    f.tempo = tempo;
    f.key = key;
    return f;
}

// Keeps the calls as text in the order they arrive, so one comparison checks which calls came, for
// which entry, in what order, and that nothing else was reported.
struct RecordingListener : SmartCollectionsComponent::Listener
{
    void collectionSelected (const juce::String& name) override { calls.add ("selected:" + name); }
    void collectionDoubleClicked (const juce::String& name) override { calls.add ("double:" + name); }
    void collectionsRefreshed() override { calls.add ("refreshed"); }
    juce::StringArray calls;
};

// Builds a single click without a drag, with the list as the component. The row is passed
// separately to the handlers, so in these tests the modifiers are what tells one click from
// another.
juce::MouseEvent clickOn (SmartCollectionsComponent& list, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(), {50.0f, 50.0f}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &list, &list, now, {50.0f, 50.0f}, now, 1, false};
}

// Reads the stored figure and does not count anything, so a pending entry gives its old number.
// The name must be in the list because the result of the lookup is dereferenced unchecked.
int countOf (SmartCollectionsComponent& list, const juce::String& name)
{
    return list.findCollection (name)->count;
}
} // namespace

TEST (SmartCollectionsModel, RowsGroupsAndRebuilds)
{
    SmartCollectionsComponent list;
    auto names = list.getCollectionNames();
    // Without managers there are six leading rows (0 to 5), twelve keys (6 to 17) and two more
    // rows.
    ASSERT_EQ (names.size(), 20);
    EXPECT_EQ (names[0], "All Files");
    EXPECT_EQ (names[5], "High BPM (140+)");
    EXPECT_EQ (names[6], "Key C");
    EXPECT_EQ (names[17], "Key B");
    EXPECT_EQ (names[18], "Uncategorized (no genre)");
    EXPECT_EQ (list.findCollection ("Key C")->description, "Files in C major/minor");

    FlexibleCollectionManager manager;
    // Both changes are made before the manager is attached, so the first build already has to
    // leave out the disabled entry and take in the added one.
    manager.collections["chord"].enabled = false;
    FlexibleCollection longOne;
    longOne.id = "custom_long";
    longOne.name = "Long";
    longOne.icon = "L";
    longOne.searchTerms = {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee"}; // 60 joined
    manager.collections[longOne.id] = longOne;
    GenreManager genres;

    list.setFlexibleCollectionManager (&manager);
    list.setGenreManager (&genres);
    names = list.getCollectionNames();
    EXPECT_FALSE (names.contains ("Chord"));
    // Keyword entries start right after the keys, at the row that "Uncategorized (no genre)" held
    // before the managers were attached.
    EXPECT_EQ (names[18], "Arpeggios & Sequences"); // id order
    // 26 + 50 + 3 = 79. The five terms joined are longer than 50 characters, so the description
    // carries a shortened text and not the full list.
    EXPECT_EQ (list.findCollection ("Long")->description.length(), 26 + 50 + 3);
    EXPECT_EQ (names[names.size() - 1], "Uncategorized (no type)");
    EXPECT_EQ (list.flexibleCollectionNames.size(), 7u);
    EXPECT_EQ (list.genreCollectionNames.size(), (size_t) genres.getGenreNames().size());

    // A keyword collection renamed to a fixed entry's name replaces that entry at the next rebuild.
    manager.collections["custom_long"].name = "Favorites";
    // Rebuilding twice shows that the replacement is stable: a rebuild that appended instead of
    // replacing would list "Favorites" more than once. The icon "L" proves which of the two
    // entries remained.
    list.rebuildDynamicCollections();
    list.rebuildDynamicCollections();
    const auto afterRename = list.getCollectionNames();
    EXPECT_EQ (std::count (afterRename.begin(), afterRename.end(), juce::String ("Favorites")), 1);
    EXPECT_EQ (list.findCollection ("Favorites")->icon, "L");
}

TEST (SmartCollectionsModel, LazyCountsTempoRulesAndRowHeights)
{
    SmartCollectionsComponent list;
    RecordingListener listener;
    list.addListener (&listener);

    juce::Array<MidiFileInfo> files;
    files.add (file ("a.mid", 100, "Db minor"));
    files.add (file ("b.mid", 140, "Cb"));
    files.add (file ("c.mid", 999, "B#"));
    files.add (file ("d.mid", 1000, ""));
    files.getReference (0).rating = 3;

    // Selected before the files arrive, because setDirectFileList() counts the selected entry at
    // once and leaves others, such as "Slow BPM (60-100)", pending. Selecting by code reports
    // nothing, so "refreshed" is the sole call recorded.
    list.selectCollection ("High BPM (140+)");
    list.setDirectFileList (files);
    EXPECT_EQ (listener.calls, juce::StringArray{"refreshed"});
    EXPECT_FALSE (list.findCollection ("High BPM (140+)")->needsUpdate);
    // The files at 140 and 999 count and the one at 1000 does not, so the open-ended name still
    // has an upper limit.
    EXPECT_EQ (countOf (list, "High BPM (140+)"), 2);
    EXPECT_TRUE (list.findCollection ("Slow BPM (60-100)")->needsUpdate);

    // The list's count and the filter's listing use one rule.
    EXPECT_EQ (filterFilesForCollection (files, "High BPM (140+)", {}, {}, {}).size(), countOf (list, "High BPM (140+)"));

    // Neighbouring tempo ranges share their borders: 100 counts as slow and as medium, 140 as
    // medium and as high. Keys are matched by pitch and not by spelling: "Db minor" falls under
    // C#, "Cb" under B and "B#" under C, while an empty key falls under none of the three.
    for (auto name : {"Slow BPM (60-100)", "Medium BPM (100-140)", "Key C#", "Key C", "Key B"})
        list.recountCollection (name);
    EXPECT_EQ (countOf (list, "Slow BPM (60-100)"), 1);
    EXPECT_EQ (countOf (list, "Medium BPM (100-140)"), 2);
    EXPECT_EQ (countOf (list, "Key C#"), 1);
    EXPECT_EQ (countOf (list, "Key C"), 1);
    EXPECT_EQ (countOf (list, "Key B"), 1);

    // A counted entry is counted again when asked, as after a play was recorded.
    auto played = list.directFileList[3];
    played.tempo = 120;
    list.directFileList.set (3, played);
    list.recountCollection ("Medium BPM (100-140)");
    EXPECT_EQ (countOf (list, "Medium BPM (100-140)"), 3);

    // A count for an unknown name is ignored and must not create a row or fail.
    list.setCollectionCount ("Nope", 5);
    list.setCollectionCount ("Recent", 7);
    EXPECT_EQ (countOf (list, "Recent"), 7);

    files.getReference (1).rating = 5;
    // Assigning the member directly skips the marking and counting that setDirectFileList() does,
    // so the new figure can come from updateRatingDependentCollections() alone. The files rated 3
    // and 5 make two favourites.
    list.directFileList = CompactFileList::of (files);
    list.updateRatingDependentCollections();
    EXPECT_EQ (countOf (list, "Favorites"), 2);
    EXPECT_FALSE (list.findCollection ("Favorites")->needsUpdate);

    // The lazy setter marks even an entry that was counted a moment ago, since its figure belongs
    // to the previous list.
    list.setDirectFileListLazy (CompactFileList::of (files));
    EXPECT_TRUE (list.findCollection ("Favorites")->needsUpdate);

    // Rows get lower as their number grows, from 39 for one row down to 25 at 25 rows, and stay at
    // 25 beyond that. Zero rows must give a usable height as well.
    const std::pair<int, int> heights[]{{1, 39}, {10, 34}, {15, 30}, {20, 27}, {25, 25}, {30, 25}, {0, 25}};
    for (auto [rows, height] : heights)
        EXPECT_EQ (SmartCollectionsComponent::rowHeightForRows (rows), height) << rows;
    // The listener is declared after the list and therefore destroyed before it, so it is removed
    // while both still exist.
    list.removeListener (&listener);
}

TEST (SmartCollectionsModel, ACountOnceShownStaysShownWhilePendingAndTheOwnerIsAskedToCount)
{
    // Counts how often the owner is asked for counts; the clicks do not matter here.
    struct PendingListener : SmartCollectionsComponent::Listener
    {
        void collectionSelected (const juce::String&) override {}
        void collectionCountsPending() override { ++asked; }
        int asked = 0;
    };

    SmartCollectionsComponent list;
    PendingListener listener;
    list.addListener (&listener);
    FlexibleCollectionManager manager;
    GenreManager genres;
    list.setFlexibleCollectionManager (&manager);
    list.setGenreManager (&genres);
    ASSERT_FALSE (list.genreCollectionNames.empty());
    // Taken from the sets the list has built, so the test does not depend on particular genre or
    // keyword names.
    const auto genre = *list.genreCollectionNames.begin();
    const auto keyword = *list.flexibleCollectionNames.begin();

    const auto shown = [&] (const juce::String& name) { return SmartCollectionsComponent::countText (*list.findCollection (name)); };
    const auto settle = [] { TestHelpers::settle (20); };

    // Never counted: pending; the owner hears of it once for any number of changes.
    settle();
    listener.asked = 0;
    list.setDirectFileListLazy (CompactFileList::of ({file ("a.mid")}));
    list.rebuildDynamicCollections();
    EXPECT_EQ (shown (genre), "...");
    EXPECT_EQ (shown (keyword), "...");
    settle();
    // Two changes, the new files and the rebuild, were made before the message loop ran, and they
    // lead to one request.
    EXPECT_EQ (listener.asked, 1);

    for (const auto& name : {genre, keyword, juce::String ("Favorites"), juce::String ("Uncategorized (no genre)")})
        list.setCollectionCount (name, 7);

    // A new list and a rebuild make them pending again, but their counts stay shown.
    list.setDirectFileListLazy (CompactFileList::of ({file ("a.mid"), file ("b.mid")}));
    list.rebuildDynamicCollections();
    for (const auto& name : {genre, keyword, juce::String ("Favorites"), juce::String ("Uncategorized (no genre)")})
    {
        // The two properties are separate: needsUpdate says that the figure is out of date, while
        // the text keeps showing the last known one. "..." is for entries that never had a count.
        EXPECT_TRUE (list.findCollection (name)->needsUpdate) << name;
        EXPECT_EQ (shown (name), "7") << name;
    }
    settle();
    // One request from the first round plus one from this round.
    EXPECT_EQ (listener.asked, 2);

    // Nothing pending, nothing asked.
    for (const auto& name : list.getCollectionNames())
        list.setCollectionCount (name, 1);
    // The rebuild may mark entries as pending again. They receive their counts before the loop
    // runs, so a request that looks at the state on delivery finds nothing to ask for and the
    // total stays at two.
    list.rebuildDynamicCollections();
    for (const auto& name : list.getCollectionNames())
        list.setCollectionCount (name, 1);
    settle();
    EXPECT_EQ (listener.asked, 2);
    list.removeListener (&listener);
}

TEST (SmartCollectionsView, ClicksSelectionAndListeners)
{
    SmartCollectionsComponent list;
    FlexibleCollectionManager manager;
    list.setFlexibleCollectionManager (&manager);
    RecordingListener listener;
    list.addListener (&listener);

    // Rows 1 and 2 are "Favorites" and "Recent". The plain click selects the first, and the
    // command click adds the second without changing the main selected name.
    list.listBoxItemClicked (1, clickOn (list, {}));
    EXPECT_EQ (list.selectedCollectionName, "Favorites");
    list.listBoxItemClicked (2, clickOn (list, juce::ModifierKeys::commandModifier));
    EXPECT_TRUE (list.multiSelectActive);
    EXPECT_EQ (list.selectedCollectionName, "Favorites");
    // Deleting is refused here, with two fixed entries selected; further down it is allowed for
    // the keyword entry "Bass" selected alone.
    EXPECT_FALSE (list.canDeleteSelectedItem());
    EXPECT_TRUE (list.isRowSelected (1) && list.isRowSelected (2));

    // Command clicks on selected rows take them out again. The set of names ends up empty, yet the
    // main name stays on "Favorites", so the two members must not be assumed to agree.
    list.listBoxItemClicked (2, clickOn (list, juce::ModifierKeys::commandModifier));
    list.listBoxItemClicked (1, clickOn (list, juce::ModifierKeys::commandModifier));
    EXPECT_TRUE (list.selectedCollectionNames.empty());
    EXPECT_EQ (list.selectedCollectionName, "Favorites");
    // Four clicks give four reports, each naming the clicked row, including the two that removed a
    // row from the selection.
    EXPECT_EQ (listener.calls,
               (juce::StringArray{"selected:Favorites", "selected:Recent", "selected:Recent", "selected:Favorites"}));

    const int bassRow = list.getCollectionNames().indexOf ("Bass");
    list.listBoxItemClicked (bassRow, clickOn (list, {}));
    EXPECT_TRUE (list.canDeleteSelectedItem());

    // A right click on "Uncategorized (no type)" neither selects nor tells anyone.
    listener.calls.clear();
    const int noTypeRow = list.getCollectionNames().indexOf ("Uncategorized (no type)");
    list.listBoxItemClicked (noTypeRow, clickOn (list, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (listener.calls.isEmpty());
    EXPECT_EQ (list.selectedCollectionName, "Bass");

    // A double click reports itself and no selection; the recorded calls were cleared above, so an
    // extra "selected:" entry would show up here.
    list.listBoxItemDoubleClicked (0, clickOn (list, {}));
    EXPECT_EQ (listener.calls, juce::StringArray{"double:All Files"});

    // The glyph for a key comes from its name: a sharp gives "#", a natural key gives its letter.
    // An icon set to "=" is shown in place of the letter.
    SmartCollectionsComponent::SmartCollection keyEntry{"Key C#", {}, "key", juce::Colours::white, {}, 0, false};
    EXPECT_EQ (SmartCollectionsComponent::glyphFor (keyEntry), "#");
    keyEntry.name = "Key D";
    EXPECT_EQ (SmartCollectionsComponent::glyphFor (keyEntry), "D");
    keyEntry.icon = "=";
    EXPECT_EQ (SmartCollectionsComponent::glyphFor (keyEntry), "=");
    list.removeListener (&listener);
}

TEST (SmartCollectionsView, TheHighlightFollowsItsEntryWhenTheRowsReSort)
{
    SmartCollectionsComponent list;
    GenreManager genres;
    list.setGenreManager (&genres);
    const auto rowOf = [&] (const juce::String& name) { return list.getCollectionNames().indexOf (name); };
    // Turns the highlighted row numbers into names through the current order. Comparing names
    // shows whether the highlight still sits on the same entry after the rows have moved.
    const auto highlighted = [&] {
        juce::StringArray names;
        const auto rows = list.getSelectedRows();
        for (int i = 0; i < rows.size(); ++i)
            names.add (list.getCollectionNames()[rows[i]]);
        return names;
    };
    ASSERT_GE (rowOf ("Rock"), 0);
    ASSERT_GE (rowOf ("Dance/EDM"), 0);

    list.listBoxItemClicked (rowOf ("Rock"), clickOn (list, {}));
    ASSERT_EQ (highlighted(), juce::StringArray ("Rock"));

    // Renamed to a name that sorts first: the entry moves up, the highlight with it.
    const auto rename = [&] (const juce::String& from, const juce::String& to) {
        const auto all = genres.getAllGenres();
        // A copy is edited and handed back under the old name. The search result is used
        // unchecked, so the genre must exist under that name.
        auto genre = *std::find_if (all.begin(), all.end(), [&] (const auto& g) { return g.name == from; });
        genre.name = to;
        // As in the application, the change of the genre rebuilds the list at once.
        list.renameEntry (from, to, [&] {
            genres.updateGenre (from, genre);
            list.rebuildDynamicCollections();
        });
    };
    const int rockRow = rowOf ("Rock");
    rename ("Rock", "Classic Rock");
    // If the row had not moved, a highlight kept by row number would pass the next check as well.
    ASSERT_NE (rowOf ("Classic Rock"), rockRow);
    EXPECT_EQ (highlighted(), juce::StringArray ("Classic Rock"));
    EXPECT_EQ (list.selectedCollectionName, "Classic Rock");
    EXPECT_EQ (list.selectedCollectionNames, std::set<juce::String>{"Classic Rock"});

    // A row above it going away shifts it down: the highlight stays on it, and a
    // highlighted entry that goes leaves no highlight on a stranger.
    list.listBoxItemClicked (rowOf ("Dance/EDM"), clickOn (list, juce::ModifierKeys::commandModifier));
    genres.removeGenre ("Classic Rock");
    list.rebuildDynamicCollections();
    EXPECT_EQ (highlighted(), juce::StringArray ("Dance/EDM"));

    // Nothing highlighted (a folder is shown): a rename highlights nothing.
    list.deselectAllRows();
    rename ("Dance/EDM", "Electronic");
    EXPECT_TRUE (highlighted().isEmpty());
    // The manager is declared after the list and destroyed first, so it is detached to keep the
    // list from holding a pointer to it.
    list.setGenreManager (nullptr);
}

TEST (SmartCollectionsModel, ARatingMovesTheFavoritesCountByThatFileAlone)
{
    SmartCollectionsComponent list;
    juce::Array<MidiFileInfo> files;
    for (auto name : {"a.mid", "b.mid", "c.mid", "d.mid"})
        files.add (file (name));
    files.getReference (0).rating = 3;
    files.add (files[1]); // one file listed twice counts twice, as a full count would
    list.directFileList = CompactFileList::of (files);
    list.updateRatingDependentCollections();
    ASSERT_EQ (countOf (list, "Favorites"), 1);
    // Number of full counts so far. It must not grow during the single ratings below, which would
    // otherwise mean walking the whole list for every star set.
    const int passes = list.countPasses;

    struct Case
    {
        const char* path;
        int stars, favorites;
    };
    // Applied in order, each on top of the last. Favorites starts at 1 (a.mid) and counts rows
    // with any stars: b adds its two rows (3), a leaves (2), b leaves with both rows (0), d enters
    // (1).
    const Case burst[] = {
        {"/m/b.mid", 4, 3}, // both rows of b enter Favorites
        {"/m/b.mid", 2, 3}, // another rating of a favourite moves nothing
        {"/m/a.mid", 0, 2},
        {"/m/a.mid", 0, 2},    // the same rating again
        {"/m/gone.mid", 5, 2}, // a file the list does not hold
        {"/m/b.mid", 0, 0},
        {"/m/d.mid", 1, 1},
    };
    for (const auto& c : burst)
    {
        list.fileRatingChanged (c.path, c.stars);
        EXPECT_EQ (countOf (list, "Favorites"), c.favorites) << c.path << " " << c.stars;
    }
    EXPECT_EQ (list.countPasses, passes);

    // The list took the ratings: counting it again gives the same figures.
    list.updateRatingDependentCollections();
    // The one left is d.mid; a full count that gave another figure would mean the ratings changed
    // the count but not the stored files.
    EXPECT_EQ (countOf (list, "Favorites"), 1);

    // An entry waiting for its count is left to count the changed list.
    const auto copy = list.directFileList;
    list.setDirectFileListLazy (copy);
    list.fileRatingChanged ("/m/c.mid", 5);
    EXPECT_TRUE (list.findCollection ("Favorites")->needsUpdate);
    list.updateRatingDependentCollections();
    // Files c and d. Had the rating been added to the outdated figure and the entry marked as
    // counted, later changes to the list could have been lost.
    EXPECT_EQ (countOf (list, "Favorites"), 2);
}
