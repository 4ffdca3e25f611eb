/*
 * Turns typing, clearing, history picks and scope toggles into searches. An edit stores
 * searchQuery and restarts the debounce timer; when that runs out, the query goes to
 * onSearchQueryChanged if the owner has set it, and otherwise updateSearchResults runs here. The
 * flag queryDisplayOnly marks the times when the box shows a caption for a given list instead of a
 * query, and edits must leave that mode before they search. The genre menu works on the column
 * filters instead and ends in onColumnFilterApplied.
 */
#include "CenterPanel.h"

#include "config/ConfigurationManager.h"
#include "library/lists/GlobalFileList.h"
#include "library/lists/MidiFileStore.h"
#include "midi/GenreManager.h"

#include <utility>

//==============================================================================
// Search bar

void CenterPanel::setDebounceClock (std::unique_ptr<DebounceTimer> timer, std::function<juce::uint32()> counter)
{
    // Stopped before it is replaced, so an edit still waiting on the old timer is dropped, not
    // carried over. The new timer must not be null, and it does nothing for the search until
    // onExpire is set.
    debounceTimer->stop();
    debounceTimer = std::move (timer);
    debounceTimer->onExpire = [this] { timerCallback(); };
    millisecondCounter = std::move (counter);
}

void CenterPanel::restartSearchDebounce()
{
    // The time is noted for timerCallback, which compares it with the same counter. The wait
    // itself depends on the query's text.
    lastSearchEditTime = millisecondCounter();
    debounceTimer->start (SearchBarRules::debounceIntervalFor (searchQuery));
}

void CenterPanel::timerCallback()
{
    // Makes the timer fire once per edit; without this it would go on searching at each interval.
    debounceTimer->stop();

    // An owner that handles queries replaces the local search altogether, so the age check below
    // applies only without one.
    if (onSearchQueryChanged)
    {
        onSearchQueryChanged (searchQuery);
        return;
    }

    // The cast keeps the difference right when the counter wraps around: from 0xFFFFFFF0 to
    // 0x000000C8 it gives 216 ms, which is enough to search.
    if ((juce::uint32) (millisecondCounter() - lastSearchEditTime) >= 200)
        updateSearchResults();
}

void CenterPanel::applyClearButtonRule()
{
    if (clearSearchButton == nullptr)
        return;

    const bool show = searchQuery.isNotEmpty();
    clearSearchButton->setEnabled (show);

    // The layout runs only when the button appears or goes, not on each letter typed. A panel
    // without a size yet is skipped, as it has nothing to lay out.
    if (clearSearchButton->isVisible() != show)
    {
        clearSearchButton->setVisible (show);
        if (getWidth() > 0 && getHeight() > 0)
            resized();
    }
}

void CenterPanel::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor != searchBox.get())
        return;

    // Taken before the shown list is left: leaveShownList (false) keeps both the text and the
    // query, so the letter just typed becomes the start of the new search.
    searchQuery = searchBox->getText();
    leaveShownList (false);
    applyClearButtonRule();
    notifySearchQueryChanged();
    restartSearchDebounce();
}

// Return puts the query in the history at once, but the search still goes through the debounce
// like any edit.
void CenterPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor != searchBox.get())
        return;

    addToSearchHistory (searchQuery);
    restartSearchDebounce();
}

void CenterPanel::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    if (&editor == searchBox.get())
        clearSearch();
}

void CenterPanel::textEditorFocusLost (juce::TextEditor& editor)
{
    if (&editor == searchBox.get())
        addToSearchHistory (searchQuery);
}

void CenterPanel::addToSearchHistory (const juce::String& text)
{
    if (configurationManager == nullptr)
        return;

    // A reference this time, so the history is changed in place; it is written out only if
    // addToHistory reports a change.
    auto& config = configurationManager->getConfiguration();
    if (SearchBarRules::addToHistory (config.recentSearchTerms, text))
        configurationManager->saveConfiguration (config);
}

void CenterPanel::clearSearch()
{
    // Query and flag are reset before any call below, since reshowRows and the owner's callback
    // work from them. The mode is left by hand here, because leaveShownList would do nothing
    // outside display-only mode.
    searchQuery = {};
    queryDisplayOnly = false;

    if (searchBox != nullptr)
    {
        searchBox->setSelectAllWhenFocused (false);
        // Set without a change message, otherwise textEditorTextChanged would run and start a
        // debounced search on top of the one below.
        searchBox->setText ({}, false);
        // Only a component on screen may take the keyboard focus; JUCE asserts otherwise.
        if (searchBox->isShowing())
            searchBox->grabKeyboardFocus();
    }

    applyClearButtonRule();
    displayText = {};
    leaveRandomSetMode();

    if (galaxyViewActive && clearGalaxyDimming)
        clearGalaxyDimming();

    reshowRows();

    // The owner filters with its own copy of the query: a cleared box clears that too.
    if (onSearchQueryChanged)
        onSearchQueryChanged (searchQuery);
}

// Ends display-only mode. With clearQuery false the query stays and the list is emptied for its
// results; with true the caption is wiped from the box and the query, while fileList is kept.
void CenterPanel::leaveShownList (bool clearQuery)
{
    // Reads and resets the flag in one step, so outside the mode, or on a second call, nothing
    // happens and a normal query is left alone.
    if (! std::exchange (queryDisplayOnly, false))
        return;

    displayText = {};
    leaveRandomSetMode();
    if (searchBox != nullptr)
        searchBox->setSelectAllWhenFocused (false);
    if (! clearQuery)
    {
        // The query typed over the list searches the scope: its results replace the list.
        fileList = makeSharedFileList();
        shownRowsByPath.clear();
        return;
    }

    searchQuery = {};
    if (searchBox != nullptr)
        searchBox->setText ({}, false);
    applyClearButtonRule();
}

void CenterPanel::leaveRandomSetMode()
{
    if (resultsTable == nullptr)
        return;

    resultsTable->setRandomSetMode (false);
    // -1 stands for no reference row, as 0 would be the first row.
    resultsTable->setRandomSetReferenceRow (-1);
    resultsTable->applySimilarityColumnRule();
}

// Without a store there is nothing to search, so the table is emptied instead and
// notifyResultsUpdated is not called.
void CenterPanel::reshowRows()
{
    if (midiFileStore == nullptr)
        return showNoRows();

    updateSearchResults();
    updateResultsLabel();
    notifyResultsUpdated();
}

void CenterPanel::showNoRows()
{
    filteredIndices.clearQuick();
    if (resultsTable != nullptr)
        resultsTable->performFilteredResultsUpdate (filteredIndices, true);
    updateResultsLabel();
}

// The caption goes into searchQuery as well, which keeps the clear button in view. Code that reads
// searchQuery must therefore check queryDisplayOnly before it searches for the text.
void CenterPanel::setSearchQueryDisplayOnly (const juce::String& text)
{
    searchQuery = text;
    queryDisplayOnly = true;
    if (searchBox != nullptr)
    {
        // No change message here: textEditorTextChanged would take the caption for typing and
        // leave the mode just entered.
        searchBox->setText (text, false);
        // The shown text is no query to edit: the first letter typed replaces it.
        searchBox->setSelectAllWhenFocused (true);
        // Selecting on focus only helps when the focus comes later; a box that already has it must
        // be selected directly.
        if (searchBox->hasKeyboardFocus (false))
            searchBox->selectAll();
    }
    applyClearButtonRule();
    updateResultsLabel();
}

void CenterPanel::showSearchHistoryPopup()
{
    if (configurationManager == nullptr || configurationManager->getConfiguration().recentSearchTerms.isEmpty())
        return;

    juce::PopupMenu menu;
    const auto& history = configurationManager->getConfiguration().recentSearchTerms;
    // Item ids start at 1 because a menu dismissed without a choice returns 0.
    for (int i = 0; i < history.size(); ++i)
        menu.addItem (i + 1, history[i]);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (historyButton.get()),
                        [safeThis = juce::Component::SafePointer<CenterPanel> (this)] (int result) {
                            if (safeThis != nullptr)
                                safeThis->handleSearchHistoryChoice (result);
                        });
}

void CenterPanel::handleSearchHistoryChoice (int itemId)
{
    if (configurationManager == nullptr)
        return;

    // Read again and checked against the present size, since the history may have changed while
    // the menu was open. With 5 terms, item 5 is index 4, while 0 and 6 do nothing.
    const auto& history = configurationManager->getConfiguration().recentSearchTerms;
    if (itemId <= 0 || itemId > history.size())
        return;

    // Copied, so the text stays valid even if the history changes during the calls below. A picked
    // term is complete, so it is searched at once without the debounce.
    const auto entry = history[itemId - 1];
    leaveShownList (false);
    if (searchBox != nullptr)
        searchBox->setText (entry, false);
    searchQuery = entry;
    applyClearButtonRule();

    if (onSearchQueryChanged)
        onSearchQueryChanged (entry);
    else
        updateSearchResults();
}

// Picks the text by scope, the widest first: global search wins over a collection, and a
// collection over a folder. A folder whose rows are still incomplete is named without a count, as
// the number would be wrong.
void CenterPanel::updateSearchBarPlaceholder()
{
    if (searchBox == nullptr)
        return;

    // A negative libraryFileCount means the count is not known, and the store's size stands in.
    // With a library count of 1200 and 900 entries in the store, the text says 1200.
    const int storeSize = midiFileStore != nullptr ? midiFileStore->size() : 0;
    // The store holds parsed files only; the library's count is the one to show.
    const auto allFilesText = libraryFileCount >= 0      ? "Search all files (" + juce::String (libraryFileCount) + ")..."
                              : midiFileStore == nullptr ? juce::String ("Search all files...")
                                                         : "Search all files (" + juce::String (storeSize) + ")...";
    juce::String text;

    if (globalSearch)
        text = allFilesText;
    else if (currentCollection.isNotEmpty() && currentCollection.contains (" AND "))
        text = "Search (" + juce::String (fileList->size()) + " files from multiple collections)...";
    else if (currentCollection.isNotEmpty())
        text = "Search in '" + currentCollection + "' (" + juce::String (fileList->size()) + " files)...";
    else if (currentFolder != juce::File() && rowsIncomplete)
        text = "Search in '" + currentFolder.getFileNameWithoutExtension() + "'...";
    else if (currentFolder != juce::File())
    {
        // Counted from the rows shown, as the table counts them: a folder offline for
        // now (a drive unplugged) still has its rows.
        int n = 0;
        const auto prefix = currentFolder.getFullPathName();

        // With no rows in the list the store's entries are counted instead, passing over null
        // ones.
        if (! fileList->isEmpty())
        {
            for (const auto& f : *fileList)
                n += GlobalFileList::isAtOrBelow (f.filePath, prefix) ? 1 : 0;
        }
        else
        {
            for (int i = 0; i < storeSize; ++i)
                if (const auto* entry = midiFileStore->getEntry (i); entry != nullptr)
                    n += GlobalFileList::isAtOrBelow (entry->filePath, prefix) ? 1 : 0;
        }

        text = "Search in '" + currentFolder.getFileNameWithoutExtension() + "' (" + juce::String (n) + " files)...";
    }
    else
        text = allFilesText;

    searchBox->setTextToShowWhenEmpty (text, juce::Colours::grey);
    searchPlaceholder = text;

    // Applied again once the editor has settled, so the new text shows at once; the
    // latest text, as a later change may have come meanwhile.
    juce::Timer::callAfterDelay (50, [safeThis = juce::Component::SafePointer<CenterPanel> (this)] {
        if (safeThis != nullptr && safeThis->searchBox != nullptr)
        {
            safeThis->searchBox->setTextToShowWhenEmpty (safeThis->searchPlaceholder, juce::Colours::grey);
            safeThis->searchBox->repaint();
        }
    });
}

void CenterPanel::setLibraryFileCount (int count)
{
    // Spares a repeated count the walk over the rows and another delayed repaint.
    if (count == libraryFileCount)
        return;

    libraryFileCount = count;
    updateSearchBarPlaceholder();
}

void CenterPanel::handleGlobalToggle()
{
    // A click that leaves the state as it was starts no new search.
    const bool v = globalSearchToggle->getToggleState();
    if (v == globalSearch)
        return;

    globalSearch = v;
    globalSearchToggle->setToggleState (v, juce::dontSendNotification);
    // The shown list is no search to run over the new scope: the scope is shown instead.
    leaveShownList (true);
    updateSearchBarPlaceholder();

    // The owner gets the query at once, and it is empty if a shown list was just left.
    if (onSearchQueryChanged)
        onSearchQueryChanged (searchQuery);
    else
        restartSearchDebounce();
}

void CenterPanel::handleInPathToggle()
{
    // Only the debounce is started: when it runs out, timerCallback serves the owner or the local
    // search alike.
    searchInPath = searchInPathToggle->getToggleState();
    restartSearchDebounce();
}

void CenterPanel::handleAutoPlayToggle()
{
    const bool enabled = autoPlayToggle->getToggleState();
    if (resultsTable != nullptr)
        resultsTable->setAutoPlayEnabled (enabled);
    if (onAutoPlayChanged)
        onAutoPlayChanged (enabled);
}

void CenterPanel::showGenreMenu()
{
    if (genreManager == nullptr)
        return;

    juce::StringArray genres;
    for (const auto& g : genreManager->getAllGenres())
        genres.add (g.name);

    if (genres.isEmpty())
        return;

    juce::PopupMenu menu;
    for (int i = 0; i < genres.size(); ++i)
        menu.addItem (i + 1, genres[i], true, columnFilterState.genre.genres.count (genres[i]) > 0);
    menu.addSeparator();
    menu.addItem (999, "Clear Genre Filter");

    // The menu's names are copied into the callback, so the id still leads to the name that was
    // shown even if the genre list changes meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (genreFilterButton.get()),
                        [safeThis = juce::Component::SafePointer<CenterPanel> (this), genres] (int result) {
                            if (safeThis != nullptr)
                                safeThis->handleGenreMenuChoice (result, genres);
                        });
}

void CenterPanel::handleGenreMenuChoice (int itemId, const juce::StringArray& genres)
{
    auto& chosen = columnFilterState.genre.genres;

    if (itemId == 999)
        chosen.clear();
    else if (itemId >= 1 && itemId <= genres.size())
    {
        const auto& name = genres[itemId - 1];
        // Works as a switch: a genre already chosen is erased, and one that wasn't there, for
        // which erase returns 0, is added. Picking the same genre twice restores the filter.
        if (chosen.erase (name) == 0)
            chosen.insert (name);
    }
    else
        return;

    // Reached after a pick or a clear, while a dismissed menu has returned above and saves
    // nothing.
    onColumnFilterApplied();
}

juce::String CenterPanel::getRandomSetHelpText()
{
    // The counts are plain text (1 + 4 x 5 = 21), so a change in the set's size must be repeated
    // here by hand.
    return juce::StringArray ({"WHAT IS RANDOM SET?", "", "Creates a complementary set of MIDI files from your library.",
                               "Starting from a reference file, it finds matching drums, bass,",
                               "chords, and melodies that work together in the same key.", "", "HOW TO USE", "",
                               "1. Right-click any file in the results table", "2. Select \"Create Random Set\"",
                               "3. Get 21 files: 1 reference + 5 drums + 5 bass", "   + 5 chords + 5 melodies", "",
                               "SCORE COLUMN", "", "Shows match quality (0-100%). Higher = better fit",
                               "with the reference file's key and characteristics.", "", "COLOR CODING", "",
                               "AMBER - Reference file (first row)", "RED-BROWN - Drums | BLUE - Bass",
                               "PURPLE - Chords | GREEN - Melodies"})
        .joinIntoString ("\n");
}

juce::String CenterPanel::getSimilarityHelpText()
{
    return juce::StringArray ({"WHAT IS MIDI SIMILARITY?", "", "Finds files that sound similar to a reference file.", "",
                               "MODES", "", "- Combined: All characteristics", "- By Melody: Note patterns",
                               "- By Rhythm: Timing patterns", "- By Chords: Harmonic content",
                               "- By Arpeggios: Arpeggio patterns", "", "SCORE COLUMN", "",
                               "Shows similarity percentage (0-100%).", "Results are sorted by score, highest first.",
                               "", "HOW TO USE", "", "Right-click any file > Find Similar > Choose mode", "",
                               "Up to 199 similar files ranked by score."})
        .joinIntoString ("\n");
}

void CenterPanel::showHelpCallOut()
{
    const bool randomSet = resultsTable != nullptr && resultsTable->getRandomSetMode();
    auto label = std::make_unique<juce::Label>();
    label->setText (randomSet ? getRandomSetHelpText() : getSimilarityHelpText(), juce::dontSendNotification);
    label->setSize (340, randomSet ? 305 : 270);
    label->setFont (juce::Font (12.0f));
    label->setJustificationType (juce::Justification::topLeft);
    label->setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
    label->setColour (juce::Label::backgroundColourId, juce::Colour (0xff2a2a2a));
    // With no parent given the box opens on the desktop, so the button's screen bounds are used as
    // they are.
    juce::CallOutBox::launchAsynchronously (std::move (label), helpButton->getScreenBounds(), nullptr);
}
