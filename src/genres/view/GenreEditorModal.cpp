/*
 * Runs the genre editor: a genre list on the left, and on the right either the form of the
 * selected genre or the wizard. Edits go into a working list that reaches the manager, the
 * configuration and the library on Save; the name and the switch stay in the form until they are
 * copied over. Previews, test counts, suggestion scans and wizard cards are computed by worker
 * jobs on copies of the data. Their results return through the message thread and are dropped when
 * a newer generation was started or the editor is gone.
 */
#include "GenreEditorModal.h"

#include "GenreWizardPanel.h"

#include "config/ConfigurationManager.h"
#include "library/store/SqliteDatabase.h"
#include "platform/AppPaths.h"

#include <cmath>
#include <utility>

namespace
{
const juce::Colour kBackground (0xff2a2a2a);
const juce::Colour kText (0xffe0e0e0);
const juce::Colour kOrange (0xffff8c00);

void styleButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2d2d2d));
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3a3a3a));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd3d3d3));
    b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void styleEditor (juce::TextEditor& e, const juce::String& placeholder = {})
{
    e.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1a1a1a));
    e.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    e.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a3a3a));
    if (placeholder.isNotEmpty())
        e.setTextToShowWhenEmpty (placeholder, juce::Colour (0xff5a5a5a));
}

// Paths up to 45 characters are shown whole. A longer one keeps its last two pieces:
// "/Volumes/Archive/Midi Collection/Loops and Phrases/House" becomes ".../Loops and
// Phrases/House/".
juce::String shortFolder (const juce::String& path)
{
    if (path.length() <= 45)
        return path;
    const juce::File f (path);
    return ".../" + f.getParentDirectory().getFileName() + "/" + f.getFileName() + "/";
}
} // namespace

// Static, so the place last browsed outlives one editor and the next one starts there. It is not
// written to disk here.
juce::File GenreEditorModal::lastBrowsedPinFolder;

// Built once, on first use. Adding a genre picks its colour from this list by a count modulo 12,
// so the number of entries and that 12 have to change together.
const juce::Array<juce::Colour>& GenreEditorModal::getColorPresets()
{
    static const juce::Array<juce::Colour> presets{
        juce::Colour (0xffe91e63), juce::Colour (0xff9c27b0), juce::Colour (0xff42a5f5), juce::Colour (0xffef5350),
        juce::Colour (0xff66bb6a), juce::Colour (0xffffca28), juce::Colour (0xffff7043), juce::Colour (0xff78909c),
        juce::Colour (0xff26c6da), juce::Colour (0xff8d6e63), juce::Colour (0xffab47bc), juce::Colour (0xffffa726)};
    return presets;
}

// The pointers may be null: the editor then starts with an empty list, shows zero counts or
// refuses to save. A loaded genre gets its own name as its saved name, which is what later pairs a
// rename with the tags on disk.
GenreEditorModal::GenreEditorModal (GenreManager* manager, ConfigurationManager* config, SqliteDatabase* db, UserFieldJournal* journal)
    : genreManager (manager), configManager (config), database (db), userFieldJournal (journal)
{
    if (genreManager != nullptr)
        for (const auto& g : genreManager->getAllGenres())
            genres.push_back ({g, g.name});
    // This copy is what the working list is compared with, and it supplies the names of genres
    // that were deleted before a save.
    for (const auto& w : genres)
        savedGenres.push_back (w.genre);

    // The counts come first and the row selection last: selecting a row fills the form, which
    // reads the counts and lays out components that setupComponents creates.
    refreshFileCountCache();
    setupComponents();
    if (! genres.empty())
        genreListBox.selectRow (0);
}

GenreEditorModal::~GenreEditorModal()
{
    // The flag and the counters are raised before waiting, so a running test count stops at its
    // next check and callbacks already queued do nothing. The last line then waits without a time
    // limit, because the jobs use the database pointer and must not outlive the editor's members.
    destroyedFlag->store (true);
    ++*testGeneration;
    ++*previewGeneration;
    ++*suggestionsScanGeneration;
    ++*wizardScanGeneration;
    workers.removeAllJobs (true, -1);
}

//==============================================================================
void GenreEditorModal::setupComponents()
{
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 800);
    tooltipWindow->setOpaque (false);

    for (auto* b : {&addGenreButton, &deleteGenreButton, &saveButton, &testButton, &closeButton})
    {
        styleButton (*b);
        addAndMakeVisible (b);
    }
    addGenreButton.onClick = [this] { handleAddClicked(); };
    deleteGenreButton.onClick = [this] {
        auto* genre = selected();
        if (genre == nullptr)
            return;
        auto message = "Delete genre \"" + genre->genre.name + "\"?";
        // Looking a name up this way adds a zero entry when none is cached, so a genre without a
        // known count gets the plain question.
        if (const auto count = fileCountCache[genre->genre.name]; count > 0)
            message << "\n"
                    << count << " files are tagged with this genre. Their genre tags will be cleared on Save.";
        const auto options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle ("Delete Genre")
                                 .withMessage (message)
                                 .withButton ("Delete")
                                 .withButton ("Cancel");
        // The answer arrives after this handler has returned and the editor may be closed by then,
        // in which case the safe pointer is null. Only result 1 deletes.
        juce::AlertWindow::showAsync (options, [safe = juce::Component::SafePointer (this)] (int result) {
            if (safe != nullptr && result == 1)
                safe->deleteSelectedGenre();
        });
    };
    saveButton.onClick = [this] { handleSaveClicked(); };
    testButton.onClick = [this] { handleTestClicked(); };
    closeButton.onClick = [this] { handleCloseClicked(); };

    genreListBox.setRowHeight (30);
    genreListBox.setColour (juce::ListBox::backgroundColourId, kBackground);
    genreListBox.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (genreListBox);

    enabledLabel.setTooltip ("If enabled, this genre will be used for auto-detection.\nDisabled genres keep their "
                             "settings but won't match new files.");
    nameLabel.setTooltip ("Display name for this genre.\nUsed in the table column, filter chips, and Galaxy view.");
    colorLabel.setTooltip ("Color used for the genre chip in the table\nand the Galaxy view dot cluster.");
    keywordsLabel.setTooltip ("Keywords matched against parent folder names in file paths.\nShort keywords (<5 chars) "
                              "use word-boundary matching.");
    matchingFoldersLabel.setTooltip ("Top folders containing files tagged with this genre.\nUse 'Test' to preview how "
                                     "many files would match.");
    for (auto* l : {&enabledLabel, &nameLabel, &colorLabel, &keywordsLabel, &matchingFoldersLabel})
    {
        l->setColour (juce::Label::textColourId, kText);
        addAndMakeVisible (l);
    }

    enabledToggle.setColour (juce::ToggleButton::tickColourId, kOrange);
    addAndMakeVisible (enabledToggle);
    styleEditor (nameEditor);
    addAndMakeVisible (nameEditor);
    // Filling the form sends no notification: only the user's typing and clicks mark a change.
    nameEditor.onTextChange = [this] { markChanged(); };
    enabledToggle.onClick = [this] { markChanged(); };

    for (auto colour : getColorPresets())
    {
        // The array owns the swatches; the editor only shows them. A click reports the swatch's
        // colour, and the editor decides which one is marked as selected.
        auto* swatch = colorSwatches.add (new ColorSwatch (colour));
        swatch->onClick = [this] (juce::Colour c) { updateColorSelection (c); };
        addAndMakeVisible (swatch);
    }

    styleEditor (keywordInput, "Add keyword...");
    keywordInput.onReturnKey = [this] { addKeyword (keywordInput.getText()); };
    addKeywordButton.onClick = [this] { addKeyword (keywordInput.getText()); };
    addAndMakeVisible (keywordInput);
    addAndMakeVisible (addKeywordButton);

    for (auto* tab : {&keywordsTabButton, &foldersTabButton})
    {
        // A click must not flip a tab by itself, since a second click on the active tab would then
        // turn it off. switchEditorTab sets both states so that one is lit.
        tab->setClickingTogglesState (false);
        tab->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        tab->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        tab->setColour (juce::TextButton::textColourOnId, kOrange);
        tab->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff606060));
        addAndMakeVisible (tab);
    }
    keywordsTabButton.setTooltip ("Match genre by keywords in folder names and file names.");
    foldersTabButton.setTooltip ("Pin specific folders to this genre.\nAll files in pinned folders are always assigned "
                                 "to this genre,\nregardless of keyword matching.");
    keywordsTabButton.onClick = [this] { switchEditorTab (0); };
    foldersTabButton.onClick = [this] { switchEditorTab (1); };
    keywordsTabButton.setToggleState (true, juce::dontSendNotification);

    styleEditor (pinnedFolderInput, "Enter folder path or use Browse...");
    pinnedFolderInput.onReturnKey = [this] {
        const auto text = pinnedFolderInput.getText().trim();
        if (text.isNotEmpty())
        {
            addPinnedFolder (text);
            pinnedFolderInput.clear();
        }
    };
    browseFolderButton.setTooltip ("Browse for a folder to pin to this genre");
    browseFolderButton.onClick = [this] {
        // Falls back to the music folder when nothing was browsed yet or the remembered folder no
        // longer exists.
        const auto start = lastBrowsedPinFolder.isDirectory() ? lastBrowsedPinFolder : AppPaths::getMusicFolder();
        // Held in a member because launchAsync returns at once, and the chooser has to live until
        // the user has answered.
        folderChooser = std::make_unique<juce::FileChooser> ("Select folder to pin to this genre", start, "");
        folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                    [safe = juce::Component::SafePointer (this)] (const juce::FileChooser& chooser) {
                                        // Cancelling yields an empty file, which is not a
                                        // directory, so it ends here as well.
                                        const auto folder = chooser.getResult();
                                        if (safe == nullptr || ! folder.isDirectory())
                                            return;
                                        // The parent is remembered rather than the folder itself,
                                        // so the next browse opens among its neighbours.
                                        lastBrowsedPinFolder = folder.getParentDirectory();
                                        safe->addPinnedFolder (folder.getFullPathName());
                                    });
    };
    // Added hidden: the keywords tab is active at the start, and layoutForm shows these two with
    // their own tab.
    addChildComponent (pinnedFolderInput);
    addChildComponent (browseFolderButton);

    suggestionsHeader.setTooltip (
        "Scans your folder structure for unmatched genre suggestions. Expand to review and adopt keywords.");
    suggestionsHeader.setColour (juce::TextButton::buttonColourId, juce::Colour (0x14e8a040));
    suggestionsHeader.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe8a040));
    suggestionsHeader.onClick = [this] { toggleSuggestions(); };
    updateSuggestionsHeader();
    addAndMakeVisible (suggestionsHeader);
    // The false leaves ownership with the editor. The panel is a member, so the viewport must not
    // delete it; the same goes for the preview further down.
    suggestionsViewport.setViewedComponent (&suggestionsPanel, false);
    suggestionsViewport.setScrollBarsShown (true, false);
    addChildComponent (suggestionsViewport);

    matchingFoldersViewport.setViewedComponent (&preview, false);
    matchingFoldersViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (matchingFoldersViewport);

    helpButton.setTooltip ("Help");
    helpButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2d2d2d));
    helpButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff888888));
    helpButton.onClick = [this] {
        auto label = std::make_unique<juce::Label>();
        label->setText (
            "Genre System\n\nGenres help you organize MIDI files by musical style.\nEach genre has two tabs:\n  - "
            "Keywords: words that identify the genre\n  - Folders:  pinned folders assigned to the genre\n\nHOW IT "
            "WORKS\nMatching priority for each file:\n  1. Pinned folders (exact folder assignment)\n  2. Filename "
            "(word-boundary match on keywords)\n  3. Folder path (walks up from the file)\n\nExample: genre 'Jazz' with "
            "keywords [jazz, bebop, swing]\n  /Music/Jazz Standards/tune.mid  ->  matches 'jazz'\n  "
            "/Loops/bebop_piano.mid          ->  matches 'bebop'\n  /My MIDI/Rock/riff.mid          ->  no match\n\nGENRE WIZARD\nThe wizard suggests standard genres and discovers\nnew ones from your folder names. Selected genres\nare added to your library. If a genre already exists,\nonly new keywords are merged.\n\nTIPS\n- "
            "Add keywords that match your folder naming style\n- Pin folders for genres that don't fit keyword rules\n- "
            "Use 'Test' to preview which files match\n- Genres appear as filter chips in the Galaxy view",
            juce::dontSendNotification);
        label->setFont (juce::Font (12.0f));
        label->setJustificationType (juce::Justification::topLeft);
        label->setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
        label->setColour (juce::Label::backgroundColourId, kBackground);
        label->setSize (340, 400);
        // The call-out box takes over the label and deletes it when it is dismissed.
        juce::CallOutBox::launchAsynchronously (std::move (label), helpButton.getScreenBounds(), nullptr);
    };
    addAndMakeVisible (helpButton);

    saveButton.setEnabled (hasUnsavedChanges);

    // resized() uses the wizard's button and panel without a null check, so both must exist before
    // the constructor's row selection triggers a layout.
    wizardButton = std::make_unique<WizardButton>();
    wizardButton->onClick = [this] { toggleWizard(); };
    addAndMakeVisible (*wizardButton);
    wizardPanel = std::make_unique<GenreWizardPanel> (*this);
    addChildComponent (*wizardPanel);
}

//==============================================================================
void GenreEditorModal::paint (juce::Graphics& g)
{
    g.fillAll (kBackground);
}

void GenreEditorModal::resized()
{
    auto area = getLocalBounds().reduced (10);
    // The list takes 40 percent of the width, at least 240 pixels and no more than there is: an
    // inner width of 780 gives it 312, one of 480 gives it 240 instead of 192.
    const int leftWidth = juce::jmin (area.getWidth(), juce::jmax (240, area.getWidth() * 40 / 100));
    auto left = area.removeFromLeft (leftWidth);
    area.removeFromLeft (10);

    auto row = left.removeFromTop (40).reduced (2);
    helpButton.setBounds (row.removeFromRight (34));
    wizardButton->setBounds (row);
    row = left.removeFromTop (40).reduced (2);
    const int half = row.getWidth() / 2 - 2;
    addGenreButton.setBounds (row.removeFromLeft (half).reduced (2));
    row.removeFromLeft (4);
    deleteGenreButton.setBounds (row.reduced (2));
    left.removeFromTop (10);
    genreListBox.setBounds (left);

    // The wizard and the form share the right side. While the wizard shows, the form is hidden and
    // not laid out; closing the wizard calls resized() again, which brings the form back.
    wizardPanel->setVisible (wizardVisible);
    if (wizardVisible)
    {
        setFormVisible (false);
        wizardPanel->setBounds (area);
        return;
    }
    setFormVisible (true);
    layoutForm (area);
}

void GenreEditorModal::setFormVisible (bool visible)
{
    // The form's conditional parts (a tab's inputs and chips, the suggestions list) are
    // shown again by its layout; here they are only hidden.
    for (juce::Component* c : {(juce::Component*) &enabledLabel, (juce::Component*) &enabledToggle, (juce::Component*) &nameLabel,
                               (juce::Component*) &nameEditor, (juce::Component*) &colorLabel, (juce::Component*) &suggestionsHeader,
                               (juce::Component*) &keywordsTabButton, (juce::Component*) &foldersTabButton,
                               (juce::Component*) &matchingFoldersLabel, (juce::Component*) &matchingFoldersViewport,
                               (juce::Component*) &saveButton, (juce::Component*) &testButton, (juce::Component*) &closeButton})
        c->setVisible (visible);
    for (auto* swatch : colorSwatches)
        swatch->setVisible (visible);
    if (visible)
        return;
    for (juce::Component* c : {(juce::Component*) &suggestionsViewport, (juce::Component*) &keywordsLabel,
                               (juce::Component*) &keywordInput, (juce::Component*) &addKeywordButton,
                               (juce::Component*) &pinnedFolderInput, (juce::Component*) &browseFolderButton})
        c->setVisible (false);
    for (auto* chip : keywordChips)
        chip->setVisible (false);
    for (auto* chip : pinnedFolderChips)
        chip->setVisible (false);
}

// Cuts the column from top to bottom, then takes the buttons from the bottom, and what remains
// goes to the folder preview. It also decides which tab's inputs and chips are visible, so a
// change of tab, chips or suggestions has to end in a layout.
void GenreEditorModal::layoutForm (juce::Rectangle<int> column)
{
    const int labelWidth = juce::jmin (column.getWidth(), 150);
    // Takes a gap of 10 and a row off the column and returns the caption's part, then the rest of
    // the row to its right. It changes the column, so the order of the calls is the order on
    // screen.
    auto formRow = [&] (int height) {
        column.removeFromTop (10);
        auto r = column.removeFromTop (height);
        return std::pair (r.removeFromLeft (labelWidth), r);
    };

    auto [enabledCaption, enabledValue] = formRow (30);
    enabledLabel.setBounds (enabledCaption);
    enabledToggle.setBounds (enabledValue.removeFromLeft (juce::jmin (enabledValue.getWidth(), 40)));

    auto [nameCaption, nameValue] = formRow (30);
    nameLabel.setBounds (nameCaption);
    nameEditor.setBounds (nameValue.removeFromLeft (juce::jmin (nameValue.getWidth(), 200)));

    auto [colourCaption, colourValue] = formRow (30);
    colorLabel.setBounds (colourCaption);
    for (auto* swatch : colorSwatches)
    {
        swatch->setBounds (colourValue.removeFromLeft (juce::jmin (colourValue.getWidth(), 22)));
        colourValue.removeFromLeft (4);
    }

    column.removeFromTop (10);
    suggestionsHeader.setBounds (column.removeFromTop (44));
    suggestionsViewport.setVisible (suggestionsExpanded);
    if (suggestionsExpanded)
    {
        // The list gets the smallest of its content height, the room left and 150 pixels. The
        // panel inside keeps its full content height, and the difference is what scrolls.
        const int height = juce::jmin (suggestionsPanel.contentHeight(), column.getHeight(), 150);
        suggestionsViewport.setBounds (column.removeFromTop (height));
        suggestionsPanel.setSize (column.getWidth() - 12, suggestionsPanel.contentHeight());
    }

    column.removeFromTop (10);
    auto tabs = column.removeFromTop (28);
    keywordsTabButton.setBounds (tabs.removeFromLeft (juce::jmin (tabs.getWidth(), 100)));
    foldersTabButton.setBounds (tabs.removeFromLeft (juce::jmin (tabs.getWidth(), 100)));

    column.removeFromTop (4);
    auto input = column.removeFromTop (30);
    column.removeFromTop (4);
    const bool keywordsTab = activeEditorTab == 0;
    for (juce::Component* c : {(juce::Component*) &keywordsLabel, (juce::Component*) &keywordInput, (juce::Component*) &addKeywordButton})
        c->setVisible (keywordsTab);
    pinnedFolderInput.setVisible (! keywordsTab);
    browseFolderButton.setVisible (! keywordsTab);

    if (keywordsTab)
    {
        keywordsLabel.setBounds (input.removeFromLeft (labelWidth));
        addKeywordButton.setBounds (input.removeFromRight (juce::jmin (input.getWidth(), 50)));
        input.removeFromRight (4);
        keywordInput.setBounds (input);

        // Chips flow from left to right and wrap. With values from x = 160 to 400, chips 100 wide
        // sit at 160 and 264; the third would end at 468, so it moves to 160 on the next row, 26
        // lower.
        const int left = column.getX() + labelWidth;
        const int valueWidth = juce::jmax (0, column.getRight() - left);
        int x = left, y = column.getY(), rows = 1;
        for (auto* chip : keywordChips)
        {
            const int w = juce::jmin (valueWidth, keywordChipWidth (chip->text));
            // The first test keeps a chip that starts a row in place. Without it, a chip too wide
            // for the rest of the row could leave an empty row above itself.
            if (x > left && x + w > column.getRight())
            {
                x = left;
                y += 26;
                ++rows;
            }
            chip->setBounds (x, y, w, 22);
            chip->setVisible (true);
            x += w + 4;
        }
        // The row count starts at 1, so one row stays reserved for a genre without keywords and
        // the parts below do not jump when the first one is added.
        column.removeFromTop (26 * rows);
        for (auto* chip : pinnedFolderChips)
            chip->setVisible (false);
    }
    else
    {
        browseFolderButton.setBounds (input.removeFromRight (juce::jmin (input.getWidth(), 70)));
        input.removeFromRight (4);
        pinnedFolderInput.setBounds (input);
        for (auto* chip : pinnedFolderChips)
        {
            chip->setBounds (column.removeFromTop (26));
            chip->setVisible (true);
            column.removeFromTop (2);
        }
        column.removeFromTop (4);
        for (auto* chip : keywordChips)
            chip->setVisible (false);
    }

    column.removeFromTop (10);
    // Taken from the bottom before the preview gets its bounds, so the buttons keep their place
    // and the preview absorbs changes in height.
    auto buttons = column.removeFromBottom (30);
    column.removeFromBottom (10);
    for (auto* b : {&saveButton, &testButton, &closeButton})
    {
        b->setBounds (buttons.removeFromLeft (juce::jmin (buttons.getWidth(), 100)).reduced (2));
        buttons.removeFromLeft (5);
    }
    matchingFoldersLabel.setBounds (column.removeFromTop (20));
    column.removeFromTop (2);
    matchingFoldersViewport.setBounds (column);

    // Uses the 18 pixels per entry that the preview's paint uses: 14 entries need 18 * 14 + 16 =
    // 268. An empty preview counts as 30, for its message.
    const int contentHeight = preview.entries.empty() ? 30 : 18 * (int) preview.entries.size() + 16;
    const bool scrolls = contentHeight > column.getHeight();
    // The width shrinks by the scroll bar only when the content is taller than the view. The
    // height is at least that of the view, so the panel's background fills it.
    preview.setSize (column.getWidth() - (scrolls ? matchingFoldersViewport.getScrollBarThickness() : 0),
                     juce::jmax (column.getHeight(), contentHeight));
}

//==============================================================================
int GenreEditorModal::getNumRows()
{
    return (int) genres.size();
}

void GenreEditorModal::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected)
{
    // The list box may ask for rows past the end of the list, so the row is checked before it is
    // used as an index.
    if (row < 0 || row >= (int) genres.size())
        return;
    const auto& genre = genres[(size_t) row].genre;
    if (isSelected)
        g.fillAll (juce::Colour (0xff1d1d1d));

    g.setColour (juce::Colour (genre.colour));
    g.fillEllipse (8.0f, (float) (height - 10) / 2.0f, 10.0f, 10.0f);

    // Searched with find, so painting adds no entries to the cache. A name without a count, such
    // as one just typed, shows 0.
    const auto it = fileCountCache.find (genre.name);
    const auto countText = juce::String (it != fileCountCache.end() ? it->second : 0);
    // Up to four digits fit the minimum of 38; five digits need 8 * 5 + 6 = 46. The genre's name
    // is given what is left of the width.
    const int badge = juce::jmax (38, 8 * countText.length() + 6);

    g.setFont (13.0f);
    g.setColour (isSelected ? kOrange : juce::Colour (0xffd3d3d3));
    g.drawText (genre.name, 24, 0, width - badge - 42, height, juce::Justification::centredLeft, true);
    g.setFont (11.0f);
    g.setColour (juce::Colour (0xff5a5a5a));
    g.drawText (countText, width - badge - 16, 0, badge, height, juce::Justification::centredRight, false);

    g.setColour (genre.enabled ? juce::Colour (0xff4caf50) : juce::Colour (0xff5a5a5a));
    g.fillEllipse ((float) (width - 14), (float) (height - 7) / 2.0f, 7.0f, 7.0f);
}

// The order matters: the form still holds the previous genre, so its name and switch are copied
// while selectedIndex points there. Only then does the index move and the form fill again. Code
// that has set the index to -1 beforehand makes the copy a no-op.
void GenreEditorModal::selectedRowsChanged (int)
{
    applyCurrentEditsToWorkingCopy();
    selectedIndex = genreListBox.getSelectedRow();
    if (selectedIndex >= (int) genres.size())
        selectedIndex = -1;
    populateRightPanel();
}

// Matches the exact name. An empty or unknown name leaves the selection as it is.
void GenreEditorModal::selectGenre (const juce::String& name)
{
    if (name.isEmpty())
        return;
    for (size_t i = 0; i < genres.size(); ++i)
        if (genres[i].genre.name == name)
        {
            genreListBox.selectRow ((int) i);
            return;
        }
}

// Null when no genre is selected. The pointer goes into the working list, so adding, deleting or
// restoring genres makes it invalid; fetch it again after those.
WorkingGenre* GenreEditorModal::selected()
{
    return selectedIndex >= 0 && selectedIndex < (int) genres.size() ? &genres[(size_t) selectedIndex] : nullptr;
}

// Copies just the name, trimmed, and the switch. Colour, keywords and pinned folders are written
// to the working copy at the moment they change, so they need no copy here. Does nothing without a
// selection.
void GenreEditorModal::applyCurrentEditsToWorkingCopy()
{
    if (auto* genre = selected())
    {
        genre->genre.name = nameEditor.getText().trim();
        genre->genre.enabled = enabledToggle.getToggleState();
    }
}

// Fills the form from the working copy and discards what the form held, so pending edits must have
// been copied before. The suggestion marks are worked out again as well, since the names and
// keywords they depend on may have changed.
void GenreEditorModal::populateRightPanel()
{
    if (auto* genre = selected())
    {
        nameEditor.setText (genre->genre.name, juce::dontSendNotification);
        enabledToggle.setToggleState (genre->genre.enabled, juce::dontSendNotification);
        showColorSelection (juce::Colour (genre->genre.colour));
    }
    else
    {
        nameEditor.clear();
        enabledToggle.setToggleState (true, juce::dontSendNotification);
    }
    rebuildChips();
    updateMatchingPreview();
    // A newly shown genre starts with the short suggestion list again.
    suggestionsShowAll = false;
    if (suggestionsLoaded)
    {
        GenreSuggestions::refreshMatchState (suggestions, definitions());
        updateSuggestionsHeader();
        suggestionsPanel.repaint();
    }
}

// Handles a click on a swatch. Choosing the colour the genre already has changes nothing and does
// not count as an edit, but the swatches are still refreshed.
void GenreEditorModal::updateColorSelection (juce::Colour colour)
{
    if (auto* genre = selected(); genre != nullptr && genre->genre.colour != colour.getARGB())
    {
        genre->genre.colour = colour.getARGB();
        markChanged();
    }
    showColorSelection (colour);
}

// Only updates the display, so it can also be used while the form is being filled. A colour
// outside the presets leaves the swatches unmarked. The list is repainted for its coloured dot.
void GenreEditorModal::showColorSelection (juce::Colour colour)
{
    for (auto* swatch : colorSwatches)
    {
        swatch->selected = swatch->colour == colour;
        swatch->repaint();
    }
    genreListBox.repaint();
}

bool GenreEditorModal::hasChanges() const
{
    // Once an edit has set the flag, putting the old value back by hand still counts as a change.
    // A different number of genres needs no closer look, and it also keeps the index into
    // savedGenres below within range.
    if (hasUnsavedChanges || genres.size() != savedGenres.size())
        return true;

    for (size_t i = 0; i < genres.size(); ++i)
    {
        auto shown = genres[i].genre;
        // The form's name and switch reach the working copy only when the row changes.
        if ((int) i == selectedIndex)
        {
            shown.name = nameEditor.getText().trim();
            shown.enabled = enabledToggle.getToggleState();
        }
        const auto& saved = savedGenres[i];
        // Compared position by position, since the snapshot was taken in list order.
        if (shown.name != saved.name || shown.colour != saved.colour || shown.keywords != saved.keywords || shown.pinnedFolders != saved.pinnedFolders || shown.enabled != saved.enabled)
            return true;
    }
    return false;
}

void GenreEditorModal::markChanged()
{
    hasUnsavedChanges = true;
    saveButton.setEnabled (true);
}

// Destroys the existing chips, so it must not run inside a chip's own mouse handler. The new chips
// start hidden and without bounds, and the layout at the end places them and shows those of the
// active tab.
void GenreEditorModal::rebuildChips()
{
    keywordChips.clear();
    pinnedFolderChips.clear();
    if (auto* genre = selected())
    {
        addChips (genre->genre.keywords, &GenreDefinition::keywords, keywordChips, false);
        addChips (genre->genre.pinnedFolders, &GenreDefinition::pinnedFolders, pinnedFolderChips, true);
    }
    resized();
}

// The pointer to member chooses between the keywords and the pinned folders, so one removal
// handler serves both lists. A chip remembers its position, not its text, which works because the
// chips are rebuilt after the list has changed.
void GenreEditorModal::addChips (const juce::StringArray& texts,
                                 juce::StringArray GenreDefinition::*list,
                                 juce::OwnedArray<Chip>& chips,
                                 bool folder)
{
    for (int i = 0; i < texts.size(); ++i)
    {
        auto* chip = chips.add (new Chip (texts[i], folder));
        chip->onRemove = [this, i, list] {
            // The genre is looked up at the time of the click. The size is checked because the old
            // chips stay on screen until the queued rebuild, when the list may already be shorter
            // than a chip's index.
            if (auto* g = selected(); g != nullptr && i < (g->genre.*list).size())
            {
                (g->genre.*list).remove (i);
                markChanged();
                // The chip that was clicked is destroyed by the rebuild, so it waits.
                juce::MessageManager::callAsync ([safe = juce::Component::SafePointer (this)] {
                    if (safe != nullptr)
                    {
                        safe->rebuildChips();
                        safe->updateMatchingPreview();
                    }
                });
            }
        };
        addChildComponent (chip);
    }
}

// Tab 0 is the keywords, tab 1 the folders. The layout does the actual switching by reading
// activeEditorTab, so it has to run after the assignment.
void GenreEditorModal::switchEditorTab (int tab)
{
    activeEditorTab = tab;
    keywordsTabButton.setToggleState (tab == 0, juce::dontSendNotification);
    foldersTabButton.setToggleState (tab == 1, juce::dontSendNotification);
    resized();
}

//==============================================================================
void GenreEditorModal::handleAddClicked()
{
    // A name typed but not yet copied must be in the list before the search for a free name, or
    // the new genre could be given the same one.
    applyCurrentEditsToWorkingCopy();
    auto taken = [this] (const juce::String& name) {
        for (const auto& w : genres)
            if (w.genre.name == name)
                return true;
        return false;
    };
    juce::String name = "New Genre";
    // Tries "New Genre", then "New Genre 2" up to "New Genre 99". At n = 100 the current time in
    // milliseconds is used as the suffix and the loop ends.
    for (int n = 2; taken (name) && n <= 100; ++n)
        name = n <= 99 ? "New Genre " + juce::String (n) : "New Genre " + juce::String (juce::Time::currentTimeMillis());

    GenreDefinition genre;
    genre.name = name;
    // Goes round the presets by list size: the thirteenth genre, added when there are 12, gets the
    // first colour again.
    genre.colour = getColorPresets()[(int) genres.size() % 12].getARGB();
    genres.push_back ({genre, {}});
    markChanged();
    // Without an index, the row change that follows copies nothing from the form into the list.
    selectedIndex = -1;
    genreListBox.updateContent();
    genreListBox.selectRow ((int) genres.size() - 1);
    // The proposed name is selected and focused, so the user's typing replaces it.
    nameEditor.grabKeyboardFocus();
    nameEditor.selectAll();
}

void GenreEditorModal::deleteSelectedGenre()
{
    if (selected() == nullptr)
        return;
    genres.erase (genres.begin() + selectedIndex);
    markChanged();
    // The form still shows the deleted genre: nothing of it may be copied into the
    // genre that takes its row.
    selectedIndex = -1;
    genreListBox.updateContent();
    // The list box may keep the deleted genre's row number, which now belongs to the next genre.
    // The row is held to the last genre and is -1 when nothing is selected.
    const int row = juce::jmin (genreListBox.getSelectedRow(), (int) genres.size() - 1);
    // updateContent can report a selection change, which sets the index again, so it is cleared a
    // second time before a row is selected.
    selectedIndex = -1;
    if (row >= 0)
        genreListBox.selectRow (row);
    else
        genreListBox.deselectAllRows();
    // Selecting a row number that is already selected sends no notification. The index and the
    // form are therefore set by hand, or the form would go on showing the deleted genre.
    selectedIndex = row;
    populateRightPanel();
}

// Blank text and a missing selection are ignored, and the input then keeps its text. The keyword
// goes straight into the working copy, so the chips and the preview are rebuilt from there.
void GenreEditorModal::addKeyword (const juce::String& text)
{
    const auto keyword = text.trim();
    auto* genre = selected();
    if (keyword.isEmpty() || genre == nullptr)
        return;
    genre->genre.keywords.add (keyword);
    keywordInput.clear();
    markChanged();
    rebuildChips();
    updateMatchingPreview();
}

// Accepts an existing folder that is one of the library's enabled folders or lies below one, and
// stores its full path. The other cases end with a message, or silently when there is no
// selection, no path left or the folder is already pinned.
void GenreEditorModal::addPinnedFolder (const juce::String& text)
{
    auto* genre = selected();
    if (genre == nullptr)
        return;
    auto cut = text;
    // Cutting trailing separators gives a folder one spelling, whether typed or browsed. A path of
    // separators alone becomes empty and is ignored.
    while (cut.endsWithChar ('/') || cut.endsWithChar ('\\'))
        cut = cut.dropLastCharacters (1);
    if (cut.isEmpty())
        return;

    // "~/Loops/House" becomes the home folder's child "Loops/House". The leading slash has to go,
    // because getChildFile would take "/Loops/House" as an absolute path. Other text is wrapped
    // unchecked, since the next test decides whether it is a usable folder.
    const auto folder = cut.startsWithChar ('~') ? AppPaths::getHomeFolder().getChildFile (cut.substring (1).trimCharactersAtStart ("/"))
                                                 : juce::File::createFileWithoutCheckingPath (cut);
    if (! juce::File::isAbsolutePath (folder.getFullPathName()) || ! folder.isDirectory())
    {
        showMessage (juce::MessageBoxIconType::WarningIcon, "Invalid Folder", "The folder does not exist:\n" + cut);
        return;
    }
    const auto candidate = folder.getFullPathName();

    // Without a database the list stays empty, which leads to the same message as a library
    // without folders.
    std::vector<WatchedFolder> libraryFolders;
    if (database != nullptr)
        libraryFolders = database->getEnabledWatchedFolders();
    if (libraryFolders.empty())
    {
        showMessage (juce::MessageBoxIconType::WarningIcon, "No Library Folders",
                     "No library folders are configured. Add a folder in the main menu first.");
        return;
    }
    bool inside = false;
    juce::String list;
    for (const auto& f : libraryFolders)
    {
        const juce::File root (f.folderPath);
        // The library folder itself counts as inside, compared without case; isAChildOf covers the
        // levels below it. The loop does not stop at a hit, because the list of folders is
        // collected for the message too.
        inside = inside || root.getFullPathName().equalsIgnoreCase (candidate) || folder.isAChildOf (root);
        list << "\n  " << f.folderPath;
    }
    if (! inside)
    {
        showMessage (juce::MessageBoxIconType::WarningIcon, "Folder Not In Library",
                     "This folder is not inside any of your library folders:\n" + candidate + "\n\nYour library folders:" + list);
        return;
    }
    for (const auto& existing : genre->genre.pinnedFolders)
        if (existing.equalsIgnoreCase (candidate))
            return;

    genre->genre.pinnedFolders.add (candidate);
    rebuildChips();
    updateMatchingPreview();
    markChanged();
}

//==============================================================================
void GenreEditorModal::refreshFileCountCache()
{
    // Asks the library once per genre on the calling thread. It is rebuilt from nothing, so names
    // that no longer exist drop out, and without a database it stays empty.
    fileCountCache.clear();
    if (database == nullptr)
        return;
    for (const auto& w : genres)
        if (w.genre.name.isNotEmpty())
            fileCountCache[w.genre.name] = database->getFileCountForGenre (w.genre.name);
    // Saved names that are missing from the working list are counted too, so the count of a genre
    // renamed but not saved is still there under its old name.
    for (const auto& g : savedGenres)
        if (g.name.isNotEmpty() && fileCountCache.count (g.name) == 0)
            fileCountCache[g.name] = database->getFileCountForGenre (g.name);
}

// Tells whether the tags in the library can reflect the shown genre's rules. The saved genre is
// found by name, so a renamed one counts as changed; colour is left out because it plays no part
// in matching. No selection counts as saved.
bool GenreEditorModal::selectedGenreIsAsSaved() const
{
    if (selectedIndex < 0 || selectedIndex >= (int) genres.size())
        return true;
    const auto& shown = genres[(size_t) selectedIndex].genre;
    for (const auto& saved : savedGenres)
        if (saved.name == shown.name)
            return saved.enabled == shown.enabled && saved.keywords == shown.keywords && saved.pinnedFolders == shown.pinnedFolders;
    return false;
}

void GenreEditorModal::updateMatchingPreview()
{
    // The plain caption is used only when the rules are those last saved and the files have been
    // matched again since. Otherwise the caption says that the folders come from the last saved
    // scan.
    matchingFoldersLabel.setText (! awaitingRedetection && selectedGenreIsAsSaved() ? "Matching folders:"
                                                                                    : "Matching folders (last saved scan):",
                                  juce::dontSendNotification);
    const auto* genre = selected();
    // Raised before the early returns as well, so a job still running for the previous genre
    // cannot fill the preview of this one.
    const int generation = ++*previewGeneration;
    if (genre == nullptr)
    {
        preview.entries.clear();
        preview.emptyMessage.clear();
        preview.repaint();
        return;
    }
    if (database == nullptr)
    {
        showPreview ({});
        return;
    }

    const auto it = fileCountCache.find (genre->genre.name);
    // The search for folders by tag is asked for only when the cache knows of tagged files;
    // otherwise just the pinned folders are listed.
    const bool tagged = it != fileCountCache.end() && it->second > 0;
    // The job owns a copy of the definition, so editing can go on meanwhile. If the selection
    // changes from generation 5 to 6 before job 5 starts, that job ends without a query; if it
    // changes during the query, the check on the message thread drops the result.
    workers.addJob ([db = database, definition = genre->genre, tagged, generation, latest = previewGeneration,
                     gone = destroyedFlag, safe = juce::Component::SafePointer (this)] {
        if (gone->load() || latest->load() != generation)
            return;
        auto entries = GenreLibraryQueries::previewEntries (*db, definition, tagged);
        juce::MessageManager::callAsync ([entries = std::move (entries), generation, latest, gone, safe]() mutable {
            // The flag and the generation are tested before the editor is touched. The safe
            // pointer is followed only here, on the message thread.
            if (! gone->load() && latest->load() == generation && safe != nullptr)
                safe->showPreview (std::move (entries));
        });
    });
}

// An empty result needs a reason: either the genre has no rules yet, or it has some but no tagged
// files. The layout runs last because the preview's height depends on the number of entries.
void GenreEditorModal::showPreview (std::vector<GenreLibraryQueries::PreviewEntry> entries)
{
    preview.entries = std::move (entries);
    preview.emptyMessage.clear();
    if (preview.entries.empty())
        if (const auto* genre = selected())
            preview.emptyMessage = genre->genre.keywords.isEmpty() && genre->genre.pinnedFolders.isEmpty()
                                       ? "(add keywords or pin folders to match files)"
                                       : "No files tagged yet.\nUse Test to check how many files would match.";
    preview.repaint();
    resized();
}

void GenreEditorModal::redetectionFinished()
{
    // Cleared first, because the preview's caption depends on it. The counts are read again before
    // the repaint and the preview, which both use the cache.
    awaitingRedetection = false;
    refreshFileCountCache();
    genreListBox.repaint();
    updateMatchingPreview();
}

//==============================================================================
bool GenreEditorModal::handleSaveClicked()
{
    // Saving works on the list, so a name still in the form has to be copied first. The result is
    // true only after a complete save, and the question asked on closing relies on that to keep
    // the editor open after a refusal.
    applyCurrentEditsToWorkingCopy();
    if (genreManager == nullptr || configManager == nullptr)
        return false;

    // Taken from the snapshot and not from the working list, since deleted genres are found only
    // there and their tags have to be cleared.
    juce::StringArray savedNames;
    for (const auto& g : savedGenres)
        savedNames.add (g.name);

    // Checked here ahead of the save so that a bad name gets its own title; GenreSave::save makes
    // the same check and would report it as a failed save.
    if (const auto problem = GenreSave::validateNames (genres); problem.isNotEmpty())
    {
        showMessage (juce::MessageBoxIconType::WarningIcon, "Validation Error", problem);
        return false;
    }
    if (const auto problem = GenreSave::save (genres, savedNames, *genreManager, *configManager, database, userFieldJournal); problem.isNotEmpty())
    {
        showMessage (juce::MessageBoxIconType::WarningIcon, "Genres Not Saved", problem);
        return false;
    }

    // Reached only after a successful save. The snapshot must be renewed together with the flag,
    // or hasChanges() would still see differences from the old one.
    hasUnsavedChanges = false;
    savedGenres.clear();
    for (const auto& w : genres)
        savedGenres.push_back (w.genre);
    // Set before the callback, so a redetection that finishes within it can still clear the flag.
    // The other way round, the caption would stay on the last saved scan.
    awaitingRedetection = true;
    if (onGenresSaved)
        onGenresSaved();

    // The save may have renamed or cleared tags, so the counts by name are read again before the
    // list and the preview use them.
    refreshFileCountCache();
    genreListBox.repaint();
    updateMatchingPreview();
    showSavedFeedback();
    return true;
}

void GenreEditorModal::showSavedFeedback()
{
    saveButton.setButtonText ("Saved");
    saveButton.setEnabled (false);
    // After 1.5 seconds the caption goes back. The button follows the flag and is not simply
    // disabled, because the user may have made new edits in the meantime. The timer cannot be
    // withdrawn, hence the two checks for a closed editor.
    juce::Timer::callAfterDelay (1500, [safe = juce::Component::SafePointer (this), gone = destroyedFlag] {
        if (gone->load() || safe == nullptr)
            return;
        safe->saveButton.setButtonText ("Save");
        safe->saveButton.setEnabled (safe->hasUnsavedChanges);
    });
}

void GenreEditorModal::handleCloseClicked()
{
    // As the title bar's close: a piano roll or question inside the window is asked too.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->closeButtonPressed();
    else
        askBeforeClosing();
}

void GenreEditorModal::handleCloseAnswer (int result)
{
    // 1 saves and 2 discards; other values, such as the 0 of the Cancel button, keep the editor
    // open.
    answerUnsavedWorkQuestion (result == 1 ? Answer::save : result == 2 ? Answer::discard
                                                                        : Answer::cancel);
}

UnsavedWork::Question GenreEditorModal::describeUnsavedWork() const
{
    return {"Unsaved Changes", "You have unsaved changes. Save before closing?", "Save", "Discard"};
}

void GenreEditorModal::saveUnsavedWork (std::function<void (bool)> done)
{
    // A refused save keeps the editor open with its edits and the message on screen.
    done (handleSaveClicked());
}

void GenreEditorModal::closeWindowOfWork()
{
    // The mark is set first and onClosed runs while the editor is still intact. Closing the window
    // comes last, and no member is touched after it, since it may end the editor's life.
    closing = true;
    if (onClosed)
        onClosed();
    closeWindow();
}

juce::Component* GenreEditorModal::showUnsavedWorkQuestion (const Question& question, std::function<void (Answer)> answer)
{
    auto* box = new juce::AlertWindow (question.title, question.message, juce::MessageBoxIconType::InfoIcon, this);
    box->addButton (question.saveText, 1);
    box->addButton (question.discardText, 2);
    box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The final true lets the box delete itself once it is dismissed, so the returned pointer is
    // usable only while the question is open. Escape triggers Cancel and so answers 0.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([answer] (int result) {
                              answer (result == 1 ? Answer::save : result == 2 ? Answer::discard
                                                                               : Answer::cancel);
                          }),
                          true);
    return box;
}

std::optional<UnsavedWork::Draft> GenreEditorModal::makeDraft() const
{
    // Writes the working list as a JSON array, one object per genre. The saved name goes in too:
    // without it a restored rename would look like a deletion plus a new genre, and the next save
    // would clear the tags.
    juce::Array<juce::var> list;
    for (size_t i = 0; i < genres.size(); ++i)
    {
        auto genre = genres[i].genre;
        // The form's name and switch reach the working copy only when the row changes.
        if ((int) i == selectedIndex)
        {
            genre.name = nameEditor.getText().trim();
            genre.enabled = enabledToggle.getToggleState();
        }
        auto* item = new juce::DynamicObject();
        item->setProperty ("name", genre.name);
        item->setProperty ("savedName", genres[i].savedName);
        // Stored as hexadecimal text, for example "ffe91e63", which restoreDraft reads back with
        // getHexValue64.
        item->setProperty ("colour", juce::String::toHexString ((juce::int64) genre.colour));
        item->setProperty ("keywords", genre.keywords);
        item->setProperty ("pinnedFolders", genre.pinnedFolders);
        item->setProperty ("enabled", genre.enabled);
        // The var takes shared ownership of the object by reference count, so it needs no delete.
        list.add (juce::var (item));
    }
    return Draft{draftKind, "the Genre Editor's changes", juce::JSON::toString (list, false)};
}

bool GenreEditorModal::restoreDraft (const juce::String& text)
{
    const auto parsed = juce::JSON::parse (text);
    if (! parsed.isArray())
        return false;
    // Collected in a separate list first. Text that is not an array, or an entry that is not an
    // object, returns false and leaves the editor as it was.
    std::vector<WorkingGenre> kept;
    for (const auto& item : *parsed.getArray())
    {
        if (! item.isObject())
            return false;
        WorkingGenre w;
        w.genre.name = item["name"].toString();
        w.savedName = item["savedName"].toString();
        w.genre.colour = (juce::uint32) item["colour"].toString().getHexValue64();
        // Both branches yield an array by value, so the loop walks its own copy. A property that
        // is missing or is not a list gives no keywords; the pinned folders below work the same
        // way.
        for (const auto& k : item["keywords"].isArray() ? *item["keywords"].getArray() : juce::Array<juce::var>())
            w.genre.keywords.add (k.toString());
        for (const auto& f : item["pinnedFolders"].isArray() ? *item["pinnedFolders"].getArray() : juce::Array<juce::var>())
            w.genre.pinnedFolders.add (f.toString());
        w.genre.enabled = (bool) item["enabled"];
        kept.push_back (std::move (w));
    }
    // The form shows no genre while the list changes: nothing of it goes into the new list.
    selectedIndex = -1;
    genres = std::move (kept);
    genreListBox.updateContent();
    genreListBox.deselectAllRows();
    if (! genres.empty())
        genreListBox.selectRow (0);
    // Set by hand and followed by a refill, so the form shows the first genre whether or not the
    // list box reported a change.
    selectedIndex = genres.empty() ? -1 : 0;
    populateRightPanel();
    // A restored draft is unsaved work, so Save has to be available and closing has to ask.
    markChanged();
    genreListBox.repaint();
    return true;
}

void GenreEditorModal::closeWindow()
{
    UnsavedWork::closeWindowOfWork();
}

void GenreEditorModal::showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, {}, this);
}

// Counts how many library files the current, unsaved rules would give the selected genre. One test
// runs at a time, and the returns before the counter leave the button untouched and ready for use.
void GenreEditorModal::handleTestClicked()
{
    if (selected() == nullptr || testRunning)
        return;
    // The form's name and switch are copied first, so the test sees what the user sees. The
    // reference taken next stays valid because the list does not change in this method.
    applyCurrentEditsToWorkingCopy();
    const auto& genre = selected()->genre;
    if (genre.keywords.isEmpty() && genre.pinnedFolders.isEmpty())
    {
        showMessage (juce::MessageBoxIconType::InfoIcon, "Test Results",
                     "No keywords or pinned folders defined for \"" + genre.name + "\".");
        return;
    }
    if (database == nullptr)
        return;

    const int generation = ++*testGeneration;
    testRunning = true;
    testButton.setButtonText ("Counting...");
    testButton.setEnabled (false);

    // The whole list goes to the job, not just the tested genre, because another genre may claim a
    // file first. List and name are copies, so later edits do not affect a running count.
    workers.addJob ([db = database, list = definitions(), name = genre.name, generation, latest = testGeneration,
                     gone = destroyedFlag, safe = juce::Component::SafePointer (this)] {
        // Handed to the count as its stop signal, so closing the editor does not have to wait for
        // the whole library. A stopped count returns partial totals, which the check after it
        // throws away.
        const auto wanted = [&] { return ! gone->load() && latest->load() == generation; };
        const auto counts = GenreLibraryQueries::countMatches (*db, list, name, wanted);
        if (! wanted())
            return;
        juce::MessageManager::callAsync ([counts, name, generation, latest, gone, safe] {
            if (gone->load() || latest->load() != generation || safe == nullptr)
                return;
            // The button is released before the message is shown, so another test can be started
            // as soon as the box is dismissed.
            safe->testRunning = false;
            safe->testButton.setButtonText ("Test");
            safe->testButton.setEnabled (true);
            auto message = juce::String (counts.matched) + " files would be assigned to \"" + name + "\".";
            // With 120 files matched and 150 containing a keyword somewhere, the message explains
            // the 30 left over. When the loose count is not higher there is nothing to explain.
            if (counts.matched < counts.loose)
                message << "\n\n"
                        << counts.loose << " files contain a keyword as a loose substring in their path. "
                        << "The difference (" << (counts.loose - counts.matched) << ") is either claimed by another genre "
                        << "(first-match-wins) or excluded by word-boundary matching (e.g. \"disco\" does not count "
                           "\"discovery\").";
            safe->showMessage (juce::MessageBoxIconType::InfoIcon, "Test Results", message);
        });
    });
}

//==============================================================================
int GenreEditorModal::keywordChipWidth (const juce::String& keyword)
{
    // The keyword's own width at the chip's font, beside the 8 px before it and the "x"
    // after it: a width counted in characters cut "edm" to "ed".
    const auto textWidth = (int) std::ceil (juce::Font (11.0f).getStringWidthFloat (keyword));
    // paint() gives the text the chip's width less keywordTextInset, which leaves it one pixel
    // more than measured. The font size here has to stay equal to the one used there. Short
    // keywords get 50 pixels.
    return juce::jmax (50, keywordTextInset + textWidth + 1);
}

GenreEditorModal::Chip::Chip (juce::String textToShow, bool folderChip)
    : text (std::move (textToShow)), folder (folderChip)
{
}

void GenreEditorModal::Chip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // A folder chip shows its path shortened and the removal sign in the last 20 pixels; a keyword
    // chip has its "x" in the last 18. mouseDown tests matching strips, so moving a sign means
    // changing both.
    if (folder)
    {
        g.setColour (juce::Colour (0xff1e2a1e));
        g.fillRoundedRectangle (bounds, 4.0f);
        g.setColour (juce::Colour (0xff2a3a2a));
        g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);
        g.setFont (11.0f);
        g.setColour (kOrange);
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x93\x81")), 6, 0, 16, getHeight(), juce::Justification::centredLeft);
        g.setColour (kText);
        g.drawText (shortFolder (text), 24, 0, getWidth() - 44, getHeight(), juce::Justification::centredLeft, true);
        g.setFont (14.0f);
        g.setColour (juce::Colour (0xff808080));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), getWidth() - 20, 0, 16, getHeight(), juce::Justification::centred);
        return;
    }
    g.setColour (juce::Colour (0xff2a2a2a));
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.drawRoundedRectangle (bounds, 10.0f, 1.0f);
    g.setFont (11.0f);
    g.setColour (juce::Colour (0xffd3d3d3));
    g.drawText (text, 8, 2, getWidth() - keywordTextInset, getHeight() - 4, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xff5a5a5a));
    g.drawText ("x", getLocalBounds().removeFromRight (18).reduced (4), juce::Justification::centred);
}

// Only the strip at the right end removes, 24 pixels wide for a folder and 18 for a keyword: on a
// keyword chip 50 wide that is x above 32. Clicks elsewhere do nothing. The handler set by the
// editor postpones the rebuild, so the chip still exists when this returns.
void GenreEditorModal::Chip::mouseDown (const juce::MouseEvent& e)
{
    if (e.x > getWidth() - (folder ? 24 : 18) && onRemove)
        onRemove();
}

void GenreEditorModal::ColorSwatch::paint (juce::Graphics& g)
{
    // Drawn one pixel in, because the 2 pixel outline of a selected swatch is centred on the edge
    // and would otherwise be clipped.
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (r, 3.0f);
    if (selected)
    {
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (r, 3.0f, 2.0f);
    }
}

void GenreEditorModal::ColorSwatch::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick (colour);
}

void GenreEditorModal::MatchingFoldersPreview::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff1a1a1a));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    auto area = getLocalBounds().reduced (8, 6);
    g.setFont (12.0f);
    if (entries.empty())
    {
        g.setColour (juce::Colour (0xffb0b0b0));
        g.drawFittedText (emptyMessage, area, juce::Justification::topLeft, 3);
        return;
    }
    // The row height of 18 is the one layoutForm uses to size this panel, so a change here without
    // one there would cut off rows or leave a gap.
    for (const auto& entry : entries)
    {
        auto row = area.removeFromTop (18);
        // The count takes 70 pixels at the right. In a narrower row both texts get the full row
        // instead of leaving the label no room.
        auto count = row.getWidth() < 70 ? row : row.removeFromRight (70);
        g.setColour (juce::Colour (0xffb0b0b0));
        g.setFont (juce::Font (12.0f));
        g.drawText (entry.label, row, juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (juce::String (entry.fileCount) + " files", count, juce::Justification::centredRight, false);
    }
}

//==============================================================================
std::vector<GenreDefinition> GenreEditorModal::definitions() const
{
    // Copies the definitions without their saved names. Worker jobs get this copy, so they do not
    // read the working list while the message thread edits it.
    std::vector<GenreDefinition> list;
    for (const auto& w : genres)
        list.push_back (w.genre);
    return list;
}

void GenreEditorModal::toggleSuggestions()
{
    suggestionsExpanded = ! suggestionsExpanded;
    // The library is scanned on the first expansion only; later ones show the loaded result.
    // Collapsing during a scan does not stop it, and the scanning flag keeps a second expansion
    // from starting another.
    if (suggestionsExpanded && ! suggestionsLoaded && ! suggestionsScanning && database != nullptr)
    {
        applyCurrentEditsToWorkingCopy();
        suggestionsScanning = true;
        const int generation = ++*suggestionsScanGeneration;
        workers.addJob ([db = database, list = definitions(), generation, latest = suggestionsScanGeneration,
                         gone = destroyedFlag, safe = juce::Component::SafePointer (this)] {
            auto result = GenreSuggestions::scan (*db, list);
            // The destructor raises the generation too, so this one test covers a closing editor
            // as well as a newer scan.
            if (latest->load() != generation)
                return;
            juce::MessageManager::callAsync ([result = std::move (result), generation, latest, gone, safe]() mutable {
                if (! gone->load() && latest->load() == generation && safe != nullptr)
                    safe->showSuggestions (std::move (result));
            });
        });
    }
    // Runs after the flags are set, so the header can read "Scanning folders..." at once.
    updateSuggestionsHeader();
    resized();
}

void GenreEditorModal::showSuggestions (GenreSuggestions::Scan scan)
{
    suggestions = std::move (scan.suggestions);
    // Kept for the wizard, which can then build its cards without reading the folder names from
    // the library again.
    folderNameCounts = std::move (scan.folderNameCounts);
    suggestionsLoaded = true;
    suggestionsScanning = false;
    updateSuggestionsHeader();
    // The panel's height depends on the number of suggestions, so the form is laid out again
    // before the repaint.
    resized();
    suggestionsPanel.repaint();
}

void GenreEditorModal::updateSuggestionsHeader()
{
    juce::String text = suggestionsScanning ? "Scanning folders..." : "Find & add keywords from folder names";
    // Counts the suggestions that no genre covers yet, so the number falls as keywords are
    // adopted. Until a scan has loaded there is no number to show.
    if (suggestionsLoaded && ! suggestionsScanning)
    {
        const auto open = std::count_if (suggestions.begin(), suggestions.end(),
                                         [] (const FolderClusterEngine::Cluster& c) { return ! c.matchesExistingGenre; });
        text << "  (" << (int) open << " unmatched folders)";
    }
    suggestionsHeader.setButtonText ((suggestionsExpanded ? "v  " : ">  ") + text);
}

void GenreEditorModal::adoptSuggestion (int index)
{
    auto* genre = selected();
    // Rows that are already covered are inert, as is a click without a selected genre or with an
    // index outside the list.
    if (genre == nullptr || index < 0 || index >= (int) suggestions.size() || suggestions[(size_t) index].matchesExistingGenre)
        return;
    // Copying the edits does not move the list's elements, so the genre pointer taken above stays
    // valid, and the match marks get the name as typed.
    applyCurrentEditsToWorkingCopy();
    if (GenreSuggestions::adopt (genre->genre, suggestions[(size_t) index]))
    {
        markChanged();
        rebuildChips();
        updateMatchingPreview();
    }
    suggestions[(size_t) index].matchesExistingGenre = true;
    suggestions[(size_t) index].existingGenreName = genre->genre.name;
    // Works out the marks of the whole list from the keywords, so other suggestions covered by the
    // new keyword turn matched in the same step.
    GenreSuggestions::refreshMatchState (suggestions, definitions());
    updateSuggestionsHeader();
    suggestionsPanel.repaint();
}

// Ten suggestions need 10 * 26 + 4 = 264 pixels. Forty, shortened, show 15 rows plus a row for the
// "more" line, 416 in all; fully shown they need 1044. paint() and mouseDown() repeat the limit of
// 15 and the height of 26, so the three have to change together.
int GenreEditorModal::SuggestionsPanel::contentHeight() const
{
    const int count = (int) owner.suggestions.size();
    if (! owner.suggestionsLoaded || count == 0)
        return 30;
    const int visible = owner.suggestionsShowAll || count < 15 ? count : 15;
    return visible * 26 + (count > 15 && ! owner.suggestionsShowAll ? 26 : 4);
}

void GenreEditorModal::SuggestionsPanel::paint (juce::Graphics& g)
{
    auto message = [&g, this] (const juce::String& text, juce::Colour colour) {
        g.setColour (colour);
        g.setFont (11.0f);
        g.drawText (text, getLocalBounds().reduced (8, 4), juce::Justification::centredLeft, true);
    };
    // Scanning is tested first because nothing is loaded during the first scan, and the next test
    // would then ask the user to expand a list that is already open.
    if (owner.suggestionsScanning)
        return message ("Scanning folders...", juce::Colour (0xffff8c00));
    if (! owner.suggestionsLoaded)
        return message ("Expand to scan your folder structure", juce::Colour (0xff808080));
    if (owner.suggestions.empty())
        return message ("No suggestions found (all folders < 50 files or stopwords)", juce::Colour (0xff808080));

    const int count = (int) owner.suggestions.size();
    const int visible = owner.suggestionsShowAll || count < 15 ? count : 15;
    for (int i = 0; i < visible; ++i)
    {
        const auto& s = owner.suggestions[(size_t) i];
        // Rows start 2 pixels down, and mouseDown subtracts the same 2 to find the row. The
        // count's part is cut from the right before the sign and the label take theirs from the
        // left.
        auto row = juce::Rectangle<int> (0, 2 + 26 * i, getWidth(), 26);
        const auto count70 = row.removeFromRight (70);
        g.setFont (juce::Font (s.matchesExistingGenre ? 11.0f : 14.0f, s.matchesExistingGenre ? 0 : juce::Font::bold));
        g.setColour (s.matchesExistingGenre ? juce::Colour (0xff3a3a3a) : juce::Colour (0xff4488cc));
        g.drawText (s.matchesExistingGenre ? "-" : "+", row.removeFromLeft (24), juce::Justification::centred);
        g.setFont (11.0f);
        g.setColour (s.matchesExistingGenre ? juce::Colour (0xff606060) : juce::Colours::lightgrey);
        g.drawText (s.label, row.removeFromLeft (140), juce::Justification::centredLeft, true);
        // A covered suggestion shows a minus sign, muted colours and a badge with the name of the
        // genre that has it.
        if (s.matchesExistingGenre)
        {
            const auto badge = row.removeFromLeft (80).withTrimmedLeft (2).withTrimmedTop (4).withWidth (76).withHeight (18);
            g.setColour (juce::Colour (0xff2a3a2a));
            g.fillRoundedRectangle (badge.toFloat(), 8.0f);
            g.setColour (juce::Colour (0xff4caf50));
            g.setFont (9.0f);
            g.drawText (s.existingGenreName, badge, juce::Justification::centred, true);
        }
        g.setColour (juce::Colour (0xff808080));
        g.setFont (10.0f);
        g.drawText (juce::String (s.fileCount) + " files", count70, juce::Justification::centredRight);
    }
    if (count > 15 && ! owner.suggestionsShowAll)
    {
        g.setColour (juce::Colour (0xff4488cc));
        g.setFont (11.0f);
        g.drawText ("Show " + juce::String (count - 15) + " more...", 8, 2 + 26 * visible + 2, getWidth() - 16, 18,
                    juce::Justification::centredLeft);
    }
}

void GenreEditorModal::SuggestionsPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! owner.suggestionsLoaded)
        return;
    const int count = (int) owner.suggestions.size();
    const int visible = owner.suggestionsShowAll || count < 15 ? count : 15;
    // y = 60 gives (60 - 2) / 26 = 2, the third row. The test for y below 2 is needed because
    // integer division rounds towards zero and would put those clicks in row 0.
    const int row = (e.y - 2) / 26;
    if (e.y >= 2 && row < visible)
    {
        // Only the 24 pixels that hold the sign adopt the suggestion; a click on the rest of the
        // row is swallowed.
        if (e.x <= 24)
            owner.adoptSuggestion (row);
        return;
    }
    // Below the 15 rows, from y = 392, lies the "more" line. Showing the full list changes the
    // content height, so the editor has to lay itself out again.
    if (! owner.suggestionsShowAll && count > 15 && e.y >= 15 * 26 + 2)
    {
        owner.suggestionsShowAll = true;
        owner.resized();
    }
}

//==============================================================================
void GenreEditorModal::toggleWizard()
{
    if (wizardVisible)
        return closeWizard();

    // The form is about to be hidden and the cards are marked against the working list, so the
    // typed name and switch have to be in it first.
    applyCurrentEditsToWorkingCopy();
    wizardVisible = true;
    startWizardPreparation();
    wizardButton->active = true;
    wizardButton->repaint();
    resized();
}

// Leaves a running preparation alone: the generation is not raised, so its result may still arrive
// and fill the hidden panel. The next opening raises it and starts afresh. The layout brings the
// form back.
void GenreEditorModal::closeWizard()
{
    wizardVisible = false;
    wizardButton->active = false;
    wizardButton->repaint();
    resized();
}

void GenreEditorModal::startWizardPreparation()
{
    // With no library to read, the cards are built right here: the standard genres with no files
    // and no suggestions.
    if (database == nullptr)
        return wizardPanel->populate (GenreWizard::prepare (nullptr, {}));

    // Every opening rebuilds the cards; a result of an earlier opening is dropped.
    wizardPanel->setLoading (true);
    const int generation = ++*wizardScanGeneration;
    // Hands over a copy of the folder counts. If no scan has filled them they are empty, and the
    // job reads the names from the library itself. The lambda is mutable so that the copy can be
    // moved on into prepare().
    workers.addJob ([db = database, counts = folderNameCounts, generation, latest = wizardScanGeneration, gone = destroyedFlag,
                     safe = juce::Component::SafePointer (this)]() mutable {
        auto prepared = GenreWizard::prepare (db, std::move (counts));
        if (latest->load() != generation)
            return;
        juce::MessageManager::callAsync ([prepared = std::move (prepared), generation, latest, gone, safe]() mutable {
            if (gone->load() || latest->load() != generation || safe == nullptr)
                return;
            // Copied and not moved, because populate() still receives the prepared data
            // afterwards. The next opening starts from these counts.
            safe->folderNameCounts = prepared.folderNameCounts;
            safe->wizardPanel->setLoading (false);
            safe->wizardPanel->populate (prepared);
            safe->resized();
        });
    });
}
