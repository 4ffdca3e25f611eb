/*
 * Runs the middle pane: a header with search box, toggles and picture buttons above either a
 * results table or a galaxy view. Its central state is a shared file list plus filteredIndices,
 * the row numbers of that list that pass the search and the column filters, so the two have to
 * change together. Rows are handed in or worked out here from the query and scope, go through the
 * column filters, and then reach the table and the results label. shownRowsByPath finds rows by
 * path and must be cleared or made to follow when the list is replaced or a path in it changes.
 * What the table reports comes back through listener methods and goes out through callbacks that
 * may be unset.
 */
#include "CenterPanel.h"
#include "library/lists/SameListedEntry.h"

#include "ColumnFilterEngine.h"
#include "MidiDropRules.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/lists/GlobalFileList.h"
#include "library/lists/MidiFileStore.h"
#include "table/DragOperationHandler.h"

#include <utility>

namespace
{
//==============================================================================
// The header pictures, drawn here rather than shipped as files.

juce::Image drawIcon (std::function<void (juce::Graphics&, float size)> draw)
{
    // The image starts out transparent, so a picture shows only its white strokes over whatever
    // button it lies on. The draw functions give their coordinates as fractions of the size: 0.5
    // is pixel 32 here, and another size needs no change in them.
    constexpr int size = 64;
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    draw (g, (float) size);
    return image;
}

// A clock face: a ring with both hands in one path, so that the curved joint rounds them where
// they meet in the centre.
juce::Image makeHistoryIcon()
{
    return drawIcon ([] (juce::Graphics& g, float s) {
        g.drawEllipse (s * 0.14f, s * 0.14f, s * 0.72f, s * 0.72f, s * 0.08f);
        juce::Path hands;
        hands.startNewSubPath (s * 0.5f, s * 0.28f);
        hands.lineTo (s * 0.5f, s * 0.5f);
        hands.lineTo (s * 0.66f, s * 0.62f);
        g.strokePath (hands, juce::PathStrokeType (s * 0.08f, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    });
}

juce::Image makeGalaxyIcon()
{
    return drawIcon ([] (juce::Graphics& g, float s) {
        // Each dot is centre x, centre y and diameter, as fractions of the picture. An ellipse is
        // placed by its top left corner, so half the diameter is taken off below: the first dot is
        // 0.16 * 64 = 10.24 pixels wide and starts at 32 - 5.12 = 26.88.
        const float dots[][3] = {{0.5f, 0.5f, 0.16f}, {0.2f, 0.3f, 0.08f}, {0.78f, 0.22f, 0.1f}, {0.75f, 0.75f, 0.09f}, {0.28f, 0.78f, 0.07f}, {0.55f, 0.15f, 0.05f}, {0.12f, 0.55f, 0.05f}, {0.9f, 0.5f, 0.05f}};
        for (const auto& d : dots)
            g.fillEllipse (s * (d[0] - d[2] / 2), s * (d[1] - d[2] / 2), s * d[2], s * d[2]);
        g.drawEllipse (s * 0.1f, s * 0.32f, s * 0.8f, s * 0.36f, s * 0.03f);
    });
}

juce::Image makeListIcon()
{
    return drawIcon ([] (juce::Graphics& g, float s) {
        for (int row = 0; row < 4; ++row)
        {
            // The middle line of the row, at 0.2, 0.4, 0.6 and 0.8 of the height. The bullet and
            // the bar are both placed around it, so they stay level with each other.
            const float y = s * (0.2f + 0.2f * (float) row);
            g.fillEllipse (s * 0.12f, y - s * 0.05f, s * 0.1f, s * 0.1f);
            g.fillRoundedRectangle (s * 0.3f, y - s * 0.04f, s * 0.58f, s * 0.08f, s * 0.03f);
        }
    });
}

juce::Image makeMidiIcon()
{
    return drawIcon ([] (juce::Graphics& g, float s) {
        g.drawEllipse (s * 0.12f, s * 0.12f, s * 0.76f, s * 0.76f, s * 0.07f);
        // Centres of the pins. Each is drawn 0.1 wide, hence the 0.05 taken off both coordinates.
        const float pins[][2] = {{0.3f, 0.5f}, {0.7f, 0.5f}, {0.36f, 0.34f}, {0.64f, 0.34f}, {0.5f, 0.28f}};
        for (const auto& p : pins)
            g.fillEllipse (s * (p[0] - 0.05f), s * (p[1] - 0.05f), s * 0.1f, s * 0.1f);
        g.fillRect (s * 0.44f, s * 0.7f, s * 0.12f, s * 0.08f);
    });
}

/** The scope's name as the search context words it: the folder without extension. */
juce::String displayNameOf (const SearchContext& ctx)
{
    // Only a folder or a collection has a name of its own; any other scope, the global one
    // included, reads as all files.
    switch (ctx.type)
    {
    case SearchContext::Folder:
        return juce::File (ctx.folderPath).getFileNameWithoutExtension();
    case SearchContext::Collection:
        return ctx.collectionName;
    default:
        return "All Files";
    }
}
} // namespace

//==============================================================================
juce::Array<int> CenterPanel::allIndices (int n)
{
    // The identity 0 .. n-1 stands for "every row, in list order". It is the starting point before
    // the column filters narrow the rows, and showsWholeList() recognises an unfiltered list by
    // it.
    juce::Array<int> indices;
    indices.ensureStorageAllocated (n);
    for (int i = 0; i < n; ++i)
        indices.add (i);
    return indices;
}

// The order matters: setSize() comes last because it leads to resized(), which places the header's
// children without asking whether they exist yet.
CenterPanel::CenterPanel()
{
    debounceTimer = std::make_unique<JuceDebounceTimer>();
    debounceTimer->onExpire = [this] { timerCallback(); };

    setupComponents();
    setupSpeedControls();
    setupColumnFilterChipsBar();
    setSize (400, 600);
}

CenterPanel::~CenterPanel()
{
    // The table belongs to someone else and may live on, so it must not keep this panel among its
    // listeners.
    if (listenedTable != nullptr)
        listenedTable->removeListener (this);
    // The timer's callback holds a bare pointer to this panel; stopped here, it cannot fire while
    // the members are being destroyed.
    debounceTimer->stop();
    if (searchBox != nullptr)
        searchBox->removeListener (this);
}

void CenterPanel::setupComponents()
{
    searchBox = std::make_unique<juce::TextEditor> ("SearchBar");
    searchBox->setMultiLine (false);
    searchBox->setReadOnly (false);
    searchBox->setFont (juce::Font (16.0f));
    searchBox->setJustification (juce::Justification::centredLeft);
    searchBox->addListener (this);
    searchBox->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff282828));
    searchBox->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffffa500));
    addAndMakeVisible (*searchBox);

    clearSearchButton = std::make_unique<juce::TextButton> ("X");
    clearSearchButton->setTooltip ("Clear search (ESC)");
    // The button itself takes no keyboard focus, so clicking it is not a reason for the typing to
    // leave the search box.
    clearSearchButton->setWantsKeyboardFocus (false);
    clearSearchButton->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    clearSearchButton->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    clearSearchButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd3d3d3));
    clearSearchButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    clearSearchButton->onClick = [this] { clearSearch(); };
    // Added hidden. resized() reads this button's visibility to decide whether the history button
    // moves left to make room for it.
    addChildComponent (*clearSearchButton);

    historyButton =
        std::make_unique<juce::DrawableButton> ("SearchHistory", juce::DrawableButton::ImageOnButtonBackground);
    historyButton->setTooltip ("Recent searches");
    historyButton->setWantsKeyboardFocus (false);
    historyButton->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    historyButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    {
        // One picture in three strengths (0.6 at rest, 0.8 under the mouse, 1.0 pressed) gives the
        // button its feedback.
        const auto image = makeHistoryIcon();
        auto withOpacity = [&image] (float opacity) {
            auto d = std::make_unique<juce::DrawableImage> (image);
            d->setOpacity (opacity);
            return d;
        };
        auto normal = withOpacity (0.6f), over = withOpacity (0.8f), down = withOpacity (1.0f);
        // The button makes its own copies of the drawables, so the three made here may go at the
        // end of this block.
        historyButton->setImages (normal.get(), over.get(), down.get());
    }
    historyButton->onClick = [this] { showSearchHistoryPopup(); };
    addAndMakeVisible (*historyButton);

    applyClearButtonRule();

    helpButton = std::make_unique<juce::TextButton>();
    helpButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    helpButton->onClick = [this] { showHelpCallOut(); };
    // Hidden until updateResultsLabel() finds a random set or a similarity search on show; it also
    // picks the wording.
    addChildComponent (*helpButton);

    genreFilterButton = std::make_unique<juce::TextButton> ("Genre");
    genreFilterButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    genreFilterButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe0e0e0));
    genreFilterButton->setTooltip ("Filter by genre");
    genreFilterButton->onClick = [this] { showGenreMenu(); };
    addAndMakeVisible (*genreFilterButton);

    // Kept as members because the galaxy button holds only a pointer to the picture it shows.
    // setGalaxyViewActive() switches that pointer between the two.
    galaxyViewIcon = makeGalaxyIcon();
    listViewIcon = makeListIcon();

    galaxyButton = std::make_unique<GalaxyButton>();
    galaxyButton->image = &galaxyViewIcon;
    // The button shows where a click leads, not the present view, so it asks for the opposite of
    // the current state.
    galaxyButton->onClick = [this] { setGalaxyViewActive (! galaxyViewActive); };
    addAndMakeVisible (*galaxyButton);

    midiHeaderButton = std::make_unique<MidiHeaderButton>();
    midiHeaderButton->setSize (55, 55);
    midiHeaderButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    midiHeaderButton->setAlwaysOnTop (true);
    midiHeaderButton->icon = makeMidiIcon();
    midiHeaderButton->setTooltip ("Open MIDI Controls");
    // The panel's callback is looked up at the click, so it may be set, or replaced, after the
    // panel was built.
    midiHeaderButton->onClick = [this] {
        if (onMidiControlsClicked)
            onMidiControlsClicked();
    };
    // Forwarded through a lambda rather than copied: the panel's own function can still be empty
    // at this point, and a copy would stay empty after the owner sets it. An unset function counts
    // as "no".
    midiHeaderButton->hasMidiInputDevices = [this] { return hasMidiInputDevices && hasMidiInputDevices(); };
    midiHeaderButton->isMidiControlsOpen = [this] { return isMidiControlsOpen && isMidiControlsOpen(); };
    addAndMakeVisible (*midiHeaderButton);

    searchLabel = std::make_unique<juce::Label> ("SearchLabel", "Search:");
    searchLabel->setFont (juce::Font (16.0f, juce::Font::bold));
    searchLabel->setTooltip ("Search Syntax:\n- Multiple words: all must match (AND)\n- filename:xxx - search filename "
                             "only\n- key:Am - search by key\n- tempo:120 or tempo:>100 - by BPM\n- rating:>=3 - by "
                             "stars\nEnable 'Search in path' to search in file path");
    addAndMakeVisible (*searchLabel);

    resultsLabel = std::make_unique<juce::Label> ("ResultsLabel", "0 files");
    resultsLabel->setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    addAndMakeVisible (*resultsLabel);

    globalSearchToggle = std::make_unique<juce::ToggleButton> ("Global");
    // Shows the stored choice without a notification, so that building the panel does not count as
    // a click on the toggle.
    globalSearchToggle->setToggleState (globalSearch, juce::dontSendNotification);
    globalSearchToggle->setTooltip ("Enable searches globally, ignores selected folder or collection");
    globalSearchToggle->onClick = [this] { handleGlobalToggle(); };
    addAndMakeVisible (*globalSearchToggle);

    autoPlayToggle = std::make_unique<juce::ToggleButton> ("Auto-Play");
    autoPlayToggle->setTooltip ("Automatically plays new selected file by mouse or arrow keys up/down");
    autoPlayToggle->onClick = [this] { handleAutoPlayToggle(); };
    addAndMakeVisible (*autoPlayToggle);

    searchInPathToggle = std::make_unique<juce::ToggleButton> ("In Path");
    searchInPathToggle->setToggleState (searchInPath, juce::dontSendNotification);
    searchInPathToggle->setTooltip ("Include file path in search");
    searchInPathToggle->onClick = [this] { handleInPathToggle(); };
    addAndMakeVisible (*searchInPathToggle);

    updateSearchBarPlaceholder();
}

void CenterPanel::setupColumnFilterChipsBar()
{
    columnFilterChipsBar = std::make_unique<ColumnFilterChipsBar>();
    // Removing a chip puts just that column's filter back to its default value and then applies
    // the remaining ones. The state is changed first, because the rows are filtered from it.
    columnFilterChipsBar->onRemoveFilter = [this] (int kind) {
        switch (kind)
        {
        case ColumnFilterChipsBar::keyChip:
            columnFilterState.key = {};
            break;
        case ColumnFilterChipsBar::tempoChip:
            columnFilterState.tempo = {};
            break;
        case ColumnFilterChipsBar::durationChip:
            columnFilterState.duration = {};
            break;
        case ColumnFilterChipsBar::genreChip:
            columnFilterState.genre = {};
            break;
        case ColumnFilterChipsBar::typeChip:
            columnFilterState.type = {};
            break;
        case ColumnFilterChipsBar::ratingChip:
            columnFilterState.rating = {};
            break;
        default:
            break;
        }
        onColumnFilterApplied();
    };
    columnFilterChipsBar->onClearAll = [this] {
        // Resets the filters together and applies once, rather than once per chip.
        columnFilterState = {};
        onColumnFilterApplied();
    };
    addChildComponent (*columnFilterChipsBar);
}

//==============================================================================
void CenterPanel::setResultsView (juce::Component* view, ResultsViewInterface* table)
{
    // The view is only taken out of the panel, not deleted: the panel does not own it. Setting the
    // same view again skips this and keeps it in place.
    if (resultsView != nullptr && resultsView != view)
        removeChildComponent (resultsView);

    resultsView = view;
    resultsTable = table;

    if (view != nullptr)
    {
        // Added without being shown, since the galaxy may be the active view at this moment; the
        // next line makes it visible only if the list is.
        addChildComponent (view);
        view->setVisible (! galaxyViewActive);
        // Behind the other children, so the header and its buttons stay on top of a view that is
        // set later than they were added.
        view->toBack();
    }

    // A new view has no useful bounds yet, and resized() gives them to the view that is shown.
    resized();
}

// The table arrives twice, as the component that reports to this panel and as the interface the
// panel drives it through. Both must mean the same table.
void CenterPanel::setResultsTable (SearchResultsTable* table, ResultsViewInterface* view)
{
    // Unregistered first even if the same table is set again; it is added back below and so is
    // listened to once.
    if (listenedTable != nullptr)
        listenedTable->removeListener (this);

    listenedTable = table;
    // Without a table the interface is dropped too, so that resultsTable never outlasts the
    // component it belongs to through this call.
    setResultsView (table, table != nullptr ? view : nullptr);

    if (table != nullptr)
        table->addListener (this);
}

// The counterpart of setResultsView() for the galaxy: not owned, placed behind the header, and
// visible only while the galaxy is active. The function handed in with it goes with this view and
// replaces the former one.
void CenterPanel::setGalaxyView (juce::Component* view, std::function<void()> clearDimming)
{
    if (galaxyView != nullptr && galaxyView != view)
        removeChildComponent (galaxyView);

    galaxyView = view;
    clearGalaxyDimming = std::move (clearDimming);

    if (view != nullptr)
    {
        addChildComponent (view);
        view->setVisible (galaxyViewActive);
        view->toBack();
    }

    resized();
}

void CenterPanel::setConfigurationManager (ConfigurationManager* manager)
{
    configurationManager = manager;
    // The saved filters can be read only once the manager is known, so they are restored here and
    // not in the constructor.
    restoreColumnFilterState();
}

// May be null: the active view need not have been set, so callers check before they use it.
juce::Component* CenterPanel::getShownView() const
{
    return galaxyViewActive ? galaxyView.getComponent() : resultsView.getComponent();
}

//==============================================================================
int CenterPanel::getHeaderHeight() const
{
    // The three rows take 30 + 25 + 28 = 83 pixels, which 85 holds with 2 to spare. With chips,
    // 111 leaves 28 below them for the 24 pixel chips bar. A panel lower than that gets a header
    // no taller than itself.
    const bool chips = columnFilterChipsBar != nullptr && columnFilterChipsBar->hasChips();
    return juce::jmin (getHeight(), chips ? 111 : 85);
}

namespace
{
// Room the results row must keep, in pixels. The MIDI button hides when it would leave less: the
// row ends at w - 155, so the button shows from a width of 305.
constexpr int minResultsRowWidth = 150;
} // namespace

// Lays the header out from the top down, each row taking at most what the rows above have left,
// then gives the rest to the shown view. Sizes are clamped at zero on the way, so that a very
// small panel yields empty bounds rather than negative ones. Visibility of the help, clear and
// MIDI buttons is an input here: whoever changes one of them must see that this runs again.
void CenterPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int hh = getHeaderHeight();

    const int rh = juce::jmin (hh, 30);
    const int lw = juce::jmin (w, 55);
    const int r = w - lw;
    searchLabel->setBounds (0, 0, lw, rh);

    // From the right edge: 90 for the galaxy button, a gap of 6, then 55 for the MIDI button,
    // which gives 90 + 6 + 55 = 151 for its left edge.
    galaxyButton->setBounds (w - 90, rh, 90, 55);
    midiHeaderButton->setBounds (w - 151, rh, 55, 55);
    // The MIDI button stays while the results row beside it keeps room for its label.
    midiHeaderButton->setVisible (w - 155 >= minResultsRowWidth);

    juce::Rectangle<int> row (lw, 0, juce::jmax (0, r), rh);
    // The toggles keep their labels while the search box keeps a usable width; only
    // narrower rows squeeze them to their tick boxes.
    if (r >= 444 || r - 230 >= 150)
    {
        // Cut from the right end, so on screen the order is In Path, Global, Auto-Play. Together
        // they take 90 + 70 + 70 = 230, and what is left of the row, at least 150 here, goes to
        // the search box.
        autoPlayToggle->setBounds (row.removeFromRight (90));
        globalSearchToggle->setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 70)));
        searchInPathToggle->setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 70)));
    }
    else
    {
        // One block of 90 in place of 230, shared out as three slots of 30 in the same left to
        // right order as above.
        auto block = row.removeFromRight (juce::jmin (row.getWidth(), 90));
        auto inset = [rh] (juce::Rectangle<int> slot) {
            // A margin of 1 at the sides and 3 above and below: a slot of 30 in a row of 30
            // becomes 28 by 24.
            return juce::Rectangle<int> (slot.getX() + 1, 3, juce::jmax (0, slot.getWidth() - 2), juce::jmax (0, rh - 6));
        };
        searchInPathToggle->setBounds (inset (block.removeFromLeft (juce::jmin (block.getWidth(), 30))));
        globalSearchToggle->setBounds (inset (block.removeFromLeft (juce::jmin (block.getWidth(), 30))));
        autoPlayToggle->setBounds (inset (block));
    }

    // Uses what the toggles left of the row, so it has to come after them.
    searchBox->setBounds (lw + 5, 0, juce::jmax (0, row.getWidth() - 10), rh);

    // The small buttons lie inside the search box at its right end. In a row of 30 they are 26 - 6
    // = 20 high and start at 15 - 10 = 5, which centres them.
    const int s = juce::jmin (rh, 26) - 6;
    const int y = rh / 2 - s / 2;
    // The right edge for the next button, moving left. With the box ending at 300 the clear button
    // covers 276 to 296 and the history button 252 to 272; without the clear button the history
    // button takes 276 to 296 itself.
    int e = searchBox->getRight() - 4;
    if (clearSearchButton->isVisible())
    {
        clearSearchButton->setBounds (e - s, y, s, s);
        e -= s + 4;
    }
    else
    {
        clearSearchButton->setBounds (0, 0, 0, 0);
    }
    historyButton->setBounds (e - s, y, s, s);

    // The results row stops short of the header picture buttons that cover its right end.
    const int h2 = hh - rh;
    const int rsh = juce::jmin (h2, 25);
    // The buttons start at w - 151 or w - 90, and the row ends 4 pixels before the leftmost
    // visible one. This needs the MIDI button's visibility, which was settled above.
    const int rowEnd = juce::jmax (0, w - (midiHeaderButton->isVisible() ? 155 : 94));
    juce::Rectangle<int> resultsRow (0, rh, rowEnd, juce::jmax (0, rsh));
    if (helpButton->isVisible())
    {
        // The help button takes its place first and so sits at the far right, with the genre
        // button to its left. When it is hidden, the genre button moves into that place.
        auto slot = resultsRow.removeFromRight (juce::jmin (resultsRow.getWidth(), 95));
        helpButton->setBounds (slot.reduced (2));
    }
    genreFilterButton->setBounds (resultsRow.removeFromRight (juce::jmin (resultsRow.getWidth(), 55)).reduced (2));
    // The label gets the remainder, which may be empty in a narrow panel.
    resultsLabel->setBounds (resultsRow);

    const int h3 = h2 - rsh;
    // With the header at 85, h3 is 85 - 30 - 25 = 30, so the speed row gets its full 28 from y =
    // 55.
    const int sph = juce::jmin (h3, 28);
    const int y1 = rh + rsh;
    // The header picture buttons reach down over this row too: the tempo override ends
    // before them, or hides, rather than showing cut under them.
    layOutSpeedRow ({2, y1 + 2, juce::jmax (0, rowEnd - 4), juce::jmax (0, sph - 4)});

    if (columnFilterChipsBar != nullptr && columnFilterChipsBar->hasChips())
    {
        // The bar starts at y = 83 in a header of full height, while the galaxy button reaches
        // down to 85, so the bar ends before that button.
        const int cw = w - (galaxyButton != nullptr ? juce::jmin (w, 94) : 0);
        columnFilterChipsBar->setBounds (2, y1 + sph, juce::jmax (0, cw - 4), juce::jmax (0, juce::jmin (h3 - sph, 24)));
    }

    // Only the visible view is placed. The other one keeps its old bounds until
    // setGalaxyViewActive() switches to it and calls this again.
    if (auto* view = getShownView())
        view->setBounds (2, hh + 2, juce::jmax (0, w - 4), juce::jmax (0, h - hh - 4));
}

// Places the speed buttons from the left and then the tempo override if it fits whole. The
// override is shown or hidden here at each layout, so visibility set on its parts elsewhere lasts
// only until the next one.
void CenterPanel::layOutSpeedRow (juce::Rectangle<int> inner)
{
    int x = inner.getX();
    int remaining = inner.getWidth();
    const int y = inner.getY();
    const int ih = inner.getHeight();

    for (int i = 0; i < speedButtons.size(); ++i)
    {
        // The first button is wider than the others. Once the space is used up the slots shrink to
        // zero, and the buttons left over become empty instead of running under the picture
        // buttons.
        const int slot = juce::jmin (remaining, i == 0 ? 42 : 36);
        speedButtons[i]->setBounds (x + 1, y, juce::jmax (0, slot - 2), ih);
        x += slot;
        remaining -= slot;
    }

    const int gap = juce::jmin (remaining, 10);
    remaining -= gap;
    x += gap;

    // The three parts end at 116 + 32 = 148 from x, so they appear only with at least 150 left,
    // and only while a master tempo is available.
    const bool show = remaining > 149 && masterTempoAvailable;
    masterTempoToggle->setVisible (show);
    masterTempoBpmField->setVisible (show);
    bpmLabel->setVisible (show);

    if (show)
    {
        masterTempoToggle->setBounds (x, y, 70, ih);
        masterTempoBpmField->setBounds (x + 73, y + 1, 40, juce::jmax (0, ih - 2));
        bpmLabel->setBounds (x + 116, y, 32, ih);
    }
}

void CenterPanel::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

//==============================================================================
void CenterPanel::setGalaxyViewActive (bool active)
{
    // Asking for the view already shown must do nothing: otherwise it would save the
    // configuration, take the focus and report a switch that did not happen.
    if (active == galaxyViewActive)
        return;

    galaxyViewActive = active;

    if (configurationManager != nullptr)
    {
        // The choice is written into the live configuration first, because that is the object
        // passed on to be saved.
        configurationManager->getConfiguration().galaxyViewActive = active;
        configurationManager->saveConfiguration (configurationManager->getConfiguration());
    }

    if (resultsView != nullptr)
        resultsView->setVisible (! active);
    if (galaxyView != nullptr)
        galaxyView->setVisible (active);

    // Caption and picture name the view a click would bring, so they are the reverse of the active
    // one.
    galaxyButton->caption = active ? "View List" : "View Galaxy";
    galaxyButton->image = active ? &listViewIcon : &galaxyViewIcon;
    galaxyButton->repaint();

    // The view that has just become visible was not laid out while it was hidden.
    resized();
    repaint();

    // The keyboard follows the visible view. Focus can be taken only by a component that is really
    // on screen, which is not so while the window is still being built.
    if (auto* view = getShownView(); view != nullptr && view->isShowing())
        view->grabKeyboardFocus();

    // Reported last, when visibility, layout and focus already match the new state that a handler
    // may ask for.
    if (onGalaxyViewToggled)
        onGalaxyViewToggled (active);
}

//==============================================================================
// Header picture buttons

void CenterPanel::HeaderPictureButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    juce::uint32 top = 0xff4a7aaa, bottom = 0xff3a6a9a;

    // Pressed wins over hovered, since the mouse is normally over the button while it is held
    // down.
    if (isPressed)
        top = 0xff3a5a7a, bottom = 0xff2a4a6a;
    else if (isHighlighted())
        top = 0xff5a8aba, bottom = 0xff4a7aaa;

    g.setGradientFill (juce::ColourGradient (juce::Colour (top), 0.0f, 0.0f, juce::Colour (bottom), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    // The lowest 14 pixels inside the margins are the caption's and the picture gets the rest. In
    // a button of 55 by 55 the box is 51 by 37, and the picture a square of 0.95 * 37 = 35.15 in
    // its centre.
    const int hPrime = getHeight() - 4;
    const juce::Rectangle<float> box (2.0f, 2.0f, w - 4.0f, (float) (hPrime - 14));

    // A button without a picture, or too low to have room for one, still draws its background and
    // caption.
    if (const auto* picture = getPicture(); picture != nullptr && picture->isValid() && ! box.isEmpty())
    {
        const float side = 0.95f * juce::jmin (box.getWidth(), box.getHeight());
        g.setOpacity (1.0f);
        g.drawImage (*picture, juce::Rectangle<float> (side, side).withCentre (box.getCentre()),
                     juce::RectanglePlacement::centred);
    }

    const int captionHeight = juce::jmin (hPrime, 14);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (12.0f));
    // At a height of 55 the caption starts at 51 + 2 - 14 = 39 and ends at 53, just under the
    // picture's box.
    g.drawText (getCaption(), 2, hPrime + 2 - captionHeight, getWidth() - 4, captionHeight,
                juce::Justification::centredTop, true);
}

void CenterPanel::HeaderPictureButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void CenterPanel::HeaderPictureButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void CenterPanel::HeaderPictureButton::mouseDown (const juce::MouseEvent&)
{
    isPressed = true;
    repaint();
}

// A press counts as a click only when it is let go over the button, so dragging off it cancels.
// The pressed look is cleared first, and the callback runs last, after which nothing of the button
// is used.
void CenterPanel::HeaderPictureButton::mouseUp (const juce::MouseEvent& e)
{
    isPressed = false;
    repaint();

    const auto p = e.getPosition();
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight() && onClick)
        onClick();
}

CenterPanel::MidiHeaderButton::MidiHeaderButton()
{
    // The MIDI devices and the controls window are asked about every two seconds, so a change may
    // take that long to show.
    startTimer (2000);
}

CenterPanel::MidiHeaderButton::~MidiHeaderButton()
{
    stopTimer();
}

void CenterPanel::MidiHeaderButton::timerCallback()
{
    const bool devices = hasMidiInputDevices && hasMidiInputDevices();
    const bool open = isMidiControlsOpen && isMidiControlsOpen();

    // Repaints only when an answer differs from the one last drawn; otherwise the header would be
    // redrawn at each tick for nothing.
    if (devices != hasDevices || open != isOpen)
    {
        hasDevices = devices;
        isOpen = open;
        repaint();
    }
}

//==============================================================================
// Result flow

SearchContext CenterPanel::getCurrentSearchContext() const
{
    // The order of the tests is the precedence: the global toggle beats a collection, and a
    // collection beats a folder. The toggle leaves the stored collection and folder alone, so
    // switching it off brings the former scope back. With none of the three, the type stays as
    // SearchContext sets it.
    SearchContext ctx;
    ctx.searchInPath = searchInPath;

    if (globalSearch)
        ctx.type = SearchContext::Global;
    else if (currentCollection.isNotEmpty())
    {
        ctx.type = SearchContext::Collection;
        ctx.collectionName = currentCollection;
    }
    else if (currentFolder != juce::File())
    {
        ctx.type = SearchContext::Folder;
        ctx.folderPath = currentFolder.getFullPathName();
    }

    return ctx;
}

// Works out the rows in one of two ways. With an empty list or a global search the engine supplies
// a new list; otherwise the list already held is narrowed in memory and stays as it is, so that a
// shorter query can bring its rows back.
void CenterPanel::updateSearchResults()
{
    const auto ctx = getCurrentSearchContext();

    if (fileList->isEmpty() || globalSearch)
    {
        if (searchEngine == nullptr)
        {
            // No engine to ask and no list that could stand in for it, so the rows are emptied
            // rather than left from another scope.
            showNoRows();
            return;
        }

        std::vector<MidiFileRecord> records;
        // An empty query within a folder or collection takes the other branch: it fetches the
        // records without a scope and lets the context filter cut them down.
        if (searchQuery.isNotEmpty() || ctx.type == SearchContext::Global)
            records = searchEngine->search (searchQuery, ctx);
        else
            records = searchEngine->applyContextFilter (searchEngine->search ({}, SearchContext()), ctx);

        juce::Array<MidiFileInfo> found;
        found.ensureStorageAllocated ((int) records.size());
        for (const auto& record : records)
            found.add (GlobalFileList::entryFromRecord (record));
        fileList = makeSharedFileList (std::move (found));
        // The index describes the list that was just replaced; its row numbers mean nothing in the
        // new one.
        shownRowsByPath.clear();

        filteredIndices = allIndices (fileList->size());
        // Before the table is told, so that it receives the rows already narrowed.
        applyColumnFiltersToResults();
        if (resultsTable != nullptr)
            resultsTable->setDirectFileListAndFilter (fileList, filteredIndices, false);
        updateResultsLabel();
        notifyResultsUpdated();
        return;
    }

    juce::Array<int> candidates;
    if (ctx.type == SearchContext::Folder)
    {
        // The closing slash makes this a test for the folder and not for its first letters:
        // "/midi/Bass/" takes "/midi/Bass/a.mid" but not "/midi/Bass2/a.mid". Subfolders are
        // included.
        const auto prefix = ctx.folderPath.endsWithChar ('/') ? ctx.folderPath : ctx.folderPath + "/";
        for (int i = 0; i < fileList->size(); ++i)
            if (fileList->getReference (i).filePath.startsWith (prefix))
                candidates.add (i);
    }
    else
    {
        // For the other scopes the rows held are taken as the scope's own, without a further test.
        candidates = allIndices (fileList->size());
    }

    filteredIndices.clearQuick();
    if (searchQuery.isEmpty())
    {
        filteredIndices = candidates;
    }
    else
    {
        // Single spaces split the words; an empty word (from two spaces) matches everything.
        juce::StringArray tokens;
        const auto lowerQuery = searchQuery.toLowerCase();
        // Runs once per word: "dark am" finds the space at 4 and adds "dark", goes on from 5,
        // finds no more spaces, adds "am" and stops. The last word is added before the loop ends.
        for (int start = 0;;)
        {
            const int space = lowerQuery.indexOfChar (start, ' ');
            tokens.add (lowerQuery.substring (start, space < 0 ? lowerQuery.length() : space));
            if (space < 0)
                break;
            start = space + 1;
        }

        for (int i : candidates)
        {
            const auto& f = fileList->getReference (i);
            // A word may be found in the name, the key or the path, and the words need not share a
            // field. The spaces between the fields keep the end of one and the start of the next
            // from forming a match. Both sides are lower case, so capitals do not matter.
            const auto haystack = (f.fileName + " " + f.key + " " + f.filePath).toLowerCase();
            bool all = true;
            for (const auto& token : tokens)
                all = all && haystack.contains (token);
            if (all)
                filteredIndices.add (i);
        }
    }

    applyColumnFiltersToResults();
    if (resultsTable != nullptr)
    {
        // The list goes first because the row numbers that follow are places in it.
        resultsTable->setDirectFileList (fileList);
        resultsTable->performFilteredResultsUpdate (filteredIndices, false);
    }
    updateResultsLabel();
    notifyResultsUpdated();
}

// Only ever removes rows from filteredIndices, in their present order. After a filter is loosened,
// the rows therefore have to be built anew before this is called, or the ones dropped earlier
// would stay away.
void CenterPanel::applyColumnFiltersToResults()
{
    if (! columnFilterState.hasActiveFilters())
        return;

    juce::Array<int> kept;
    // Row numbers outside the list are dropped here instead of being read.
    for (int i : filteredIndices)
        if (i >= 0 && i < fileList->size() &&
            ColumnFilterEngine::passesAllColumnFilters (fileList->getReference (i), columnFilterState))
            kept.add (i);

    filteredIndices = std::move (kept);
}

void CenterPanel::setSearchResults (const juce::Array<MidiFileInfo>& results)
{
    // Results are not cut down to first rows: they are the whole scope's. A large list
    // is narrowed like any other: replaced by the results, it would leave the next key
    // only the rows this one found.
    const bool partialRows = std::exchange (rowsIncomplete, false);
    // In these cases the held list cannot be narrowed: a global search may find files outside it,
    // first rows are only part of a scope, and an empty list has nothing to match. The results
    // become the list.
    if (globalSearch || partialRows || fileList->isEmpty())
    {
        fileList = makeSharedFileList (results);
        shownRowsByPath.clear();
        filteredIndices = allIndices (fileList->size());
        applyColumnFiltersToResults();
        if (resultsTable != nullptr)
            resultsTable->setDirectFileListAndFilter (fileList, filteredIndices, false);
        updateResultsLabel();
        return;
    }

    filteredIndices.clearQuick();

    // Indexed once per list, not walked per result: a search on a large folder would
    // cost its results times its rows.
    shownRowsByPath.follow (*fileList);

    // The fields a search may know better than the list, named once so that the comparison and the
    // copying below cannot drift apart. A field added here takes part in both.
    static constexpr juce::String MidiFileInfo::*refreshedFields[] = {&MidiFileInfo::key, &MidiFileInfo::midiClassification,
                                                                      &MidiFileInfo::genre, &MidiFileInfo::instruments};
    // An empty field in a result says nothing and does not count as a change, so a result without
    // a genre never blanks the one in the list.
    const auto isNewer = [] (const MidiFileInfo& result, const MidiFileInfo& entry) {
        for (auto field : refreshedFields)
            if ((result.*field).isNotEmpty() && result.*field != entry.*field)
                return true;
        return false;
    };
    std::vector<int> newer; // places in results
    for (int r = 0; r < results.size(); ++r)
    {
        // The held rows are the limit: a result whose path is not among them is left out.
        const int found = shownRowsByPath.find (*fileList, results.getReference (r).filePath);
        if (found < 0)
            continue;
        if (isNewer (results.getReference (r), fileList->getReference (found)))
            newer.push_back (r);
        // The rows follow the order of the results, not that of the list.
        filteredIndices.add (found);
    }

    // Fields the search read newer than the list are a change of the list as a whole: the
    // panel takes a list of its own, and the table is handed it, rather than changing the
    // one they share under the table's sorted orders.
    const bool changed = ! newer.empty();
    if (changed)
    {
        // A copy in the same order, so the row numbers gathered above hold for it too. The index
        // must be built again for the new list before it is searched.
        fileList = makeSharedFileList (*fileList);
        shownRowsByPath.clear();
        shownRowsByPath.follow (*fileList);
        for (const int r : newer)
        {
            const auto& result = results.getReference (r);
            // Each row with this path is updated, not just the first, so that duplicates do not
            // show different values.
            for (const int found : shownRowsByPath.findAll (*fileList, result.filePath))
            {
                auto& entry = fileList->getReference (found);
                for (auto field : refreshedFields)
                    if ((result.*field).isNotEmpty())
                        entry.*field = result.*field;
            }
        }
    }

    // After the refresh, so that a filter on key or genre judges the values just read.
    applyColumnFiltersToResults();

    if (resultsTable != nullptr)
    {
        // The table needs the new list only if one was made. Otherwise it already holds the same
        // one, and the changed row numbers are enough.
        if (changed)
            resultsTable->setDirectFileListAndFilter (fileList, filteredIndices, false);
        else
            resultsTable->performFilteredResultsUpdate (filteredIndices, false);
    }

    updateResultsLabel();
}

void CenterPanel::updateFileList (const juce::Array<MidiFileInfo>& files, bool)
{
    // The list shown again (a cleared search, a collection chosen again) is the one held:
    // copying it would only hold a second copy until the first is freed.
    if (sameListedEntries (*fileList, files))
        return updateFileList (fileList);
    // Counts the times a full copy was really made, after the check above found the entries to
    // differ.
    ++listCopies;
    updateFileList (makeSharedFileList (files));
}

void CenterPanel::updateFileList (SharedFileList files)
{
    const double t0 = juce::Time::getMillisecondCounterHiRes();

    // A whole list has come in, so the "Loading..." state ends. showFirstRows() relies on this and
    // sets the flag again after its call.
    rowsIncomplete = false;
    // Null becomes an empty list, because fileList is dereferenced without a check throughout this
    // class.
    if (files == nullptr)
        files = makeSharedFileList();
    // The same entries in another list are taken in place of the ones held, so that one
    // list is held, not two.
    if (files != fileList)
    {
        fileList = std::move (files);
        // Indexing is started ahead of the first lookup by path, so that showing a large list does
        // not have to wait for it.
        shownRowsByPath.indexInBackground (*fileList);
    }
    // Done for the same list as well: a search may have narrowed the rows, and this call shows
    // them in full again, less what the column filters hide.
    filteredIndices = allIndices (fileList->size());
    applyColumnFiltersToResults();

    if (resultsTable != nullptr)
    {
        const double t1 = juce::Time::getMillisecondCounterHiRes();
        resultsTable->setDirectFileListAndFilter (fileList, filteredIndices, false);
        const double took = juce::Time::getMillisecondCounterHiRes() - t1;
        // Only slow updates are logged, and the debug check comes before the message is put
        // together.
        if (took > 100.0 && LogManager::isDebugEnabled())
            LogManager::debug ("  setDirectFileListAndFilter took: " + juce::String (took, 1) + "ms");
    }

    updateSearchBarPlaceholder();
    updateResultsLabel();

    const double total = juce::Time::getMillisecondCounterHiRes() - t0;
    if (total > 150.0 && LogManager::isDebugEnabled())
        LogManager::debug ("  Total updateFileList took: " + juce::String (total, 1) + "ms");
}

namespace
{
// Strings that share their text are equal by address, which spares comparing the characters for
// most of a copied list. Different addresses still need the full comparison.
bool sameText (const juce::String& a, const juce::String& b) noexcept
{
    return a.getCharPointer() == b.getCharPointer() || a == b; // copies of a list share their texts
}

// Numbers and texts alike must match. A field added to MidiFileInfo has to be added here if a
// change in it should make showsWholeList() answer false.
bool sameEntry (const MidiFileInfo& a, const MidiFileInfo& b) noexcept
{
    return a.id == b.id && sameText (a.filePath, b.filePath) && sameText (a.fileName, b.fileName) && sameText (a.key, b.key) && a.duration == b.duration && a.tempo == b.tempo && a.noteCount == b.noteCount && a.trackCount == b.trackCount && a.lastModified == b.lastModified && a.fileSize == b.fileSize && a.rating == b.rating && sameText (a.description, b.description) && a.octaveOffset == b.octaveOffset && a.lastPlayed == b.lastPlayed && a.playCount == b.playCount && sameText (a.instruments, b.instruments) && sameText (a.midiClassification, b.midiClassification) && sameText (a.genre, b.genre) && sameText (a.timeSignature, b.timeSignature) && a.contentHash == b.contentHash && a.tracksRead == b.tracksRead && a.tracksDeclared == b.tracksDeclared && a.inDrumFolder == b.inDrumFolder;
}
} // namespace

bool CenterPanel::showsWholeList (const juce::Array<MidiFileInfo>& files) const
{
    // The cheap reasons come first. Equal sizes are also what the loop below depends on, as it
    // reads filteredIndices unchecked up to the list's size.
    if (rowsIncomplete || queryDisplayOnly || columnFilterState.hasActiveFilters() || files.size() != fileList->size() || filteredIndices.size() != fileList->size() || resultsTable == nullptr || resultsTable->getNumRows() != fileList->size())
        return false;

    const bool heldList = &files == fileList.get(); // shared, not a copy: no entry to compare
    // Equal sizes alone would not do: the rows could be in another order, so each must be in its
    // own place. Example: 0, 2, 1 has the right length and fails at i = 1.
    for (int i = 0; i < fileList->size(); ++i)
        if (filteredIndices.getUnchecked (i) != i || (! heldList && ! sameEntry (files.getReference (i), fileList->getReference (i))))
            return false;
    return true;
}

// For a list that is still being read. The flag is set after updateFileList(), which clears it,
// and the placeholder and label are written a second time because the first time they took the
// rows for the whole list.
void CenterPanel::showFirstRows (SharedFileList files)
{
    updateFileList (std::move (files));
    rowsIncomplete = true;
    updateSearchBarPlaceholder();
    updateResultsLabel();
}

void CenterPanel::setDisplayOnlyResults (const juce::Array<MidiFileInfo>& files)
{
    // The words of the list shown before go with it; a random set brings its own.
    displayText = {};
    rowsIncomplete = false;
    // Only the panel's own list and rows are replaced; neither the table nor the label is told
    // from here.
    fileList = makeSharedFileList (files);
    shownRowsByPath.clear();
    filteredIndices = allIndices (fileList->size());
    applyColumnFiltersToResults();
}

void CenterPanel::showFolderContents (const juce::File& folder)
{
    // Passing an empty collection name ends a collection shown before. Folder and collection are
    // never both set this way, which matters because a collection would win in
    // getCurrentSearchContext().
    changeScope (folder, {});
}

void CenterPanel::showSmartCollection (const juce::String& name)
{
    changeScope (juce::File(), name);
}

void CenterPanel::renameShownCollection (const juce::String& name)
{
    // Without a collection on show there is nothing to rename, and an empty name would turn the
    // scope into "no collection". The rows stay, as only the words change.
    if (currentCollection.isEmpty() || name.isEmpty())
        return;
    currentCollection = name;
    updateSearchBarPlaceholder();
    updateResultsLabel();
}

// Drops folder and collection together. The typed query is not touched, and changeScope() runs it
// again.
void CenterPanel::clearFilter()
{
    changeScope (juce::File(), {});
}

void CenterPanel::changeScope (const juce::File& folder, const juce::String& collection)
{
    // The new scope is stored before anything else, since the steps below and the texts they write
    // are worked out from it.
    currentFolder = folder;
    currentCollection = collection;
    displayText = {};
    rowsIncomplete = false;
    leaveRandomSetMode();
    leaveShownList (true);

    updateSearchBarPlaceholder();

    // A query still in the box belongs to the new scope now, so its search is started again; it
    // runs when the debounce time is over.
    if (searchQuery.isNotEmpty())
        restartSearchDebounce();

    reshowRows();
}

void CenterPanel::setLoadingState (bool loading)
{
    // Written straight to the label, so it lasts until the next updateResultsLabel(). Ending the
    // loading state restores the proper text that way.
    if (loading)
        resultsLabel->setText ("Loading...", juce::dontSendNotification);
    else
        updateResultsLabel();
}

void CenterPanel::clearResults()
{
    // Noted before the rows are emptied, because the thumbnails need clearing only if there were
    // any.
    const bool hadRows = ! filteredIndices.isEmpty();
    filteredIndices.clearQuick();

    if (resultsTable != nullptr)
    {
        // Playback stops while the table still has its rows. The file list itself is kept, and
        // only the rows shown from it go.
        resultsTable->stopAllPlayback();
        resultsTable->performFilteredResultsUpdate (filteredIndices, true);
        if (hadRows)
            resultsTable->clearAllThumbnails();
    }

    updateResultsLabel();
}

void CenterPanel::findNext()
{
    // The table moves on from the last selected row and selects that row alone.
    if (resultsTable != nullptr)
        resultsTable->findNext();
}

// Settles the help button and then the label's words. The first text that applies wins: a fixed
// display text, then "Loading...", then a count worded by query and scope.
void CenterPanel::updateResultsLabel()
{
    // A typed query that starts with the same words is a search of the scope like any other.
    const bool similar = queryDisplayOnly && searchQuery.startsWith ("Similar to:");

    if (helpButton != nullptr && resultsTable != nullptr)
    {
        const bool randomSet = resultsTable->getRandomSetMode();
        const bool show = randomSet || similar;

        // A random set wins over similarity when both hold, in the caption and the tooltip alike.
        if (show)
        {
            const juce::String text = randomSet ? "Random Set?" : "Similarity?";
            if (helpButton->getButtonText() != text)
                helpButton->setButtonText (text);
            helpButton->setTooltip (randomSet ? "Learn how Random Set works" : "Learn how MIDI Similarity works");
        }

        // The results row gives the button 95 pixels only while it is visible, so the row is laid
        // out again, but just when that changes.
        if (helpButton->isVisible() != show)
        {
            helpButton->setVisible (show);
            resized();
        }
    }

    if (resultsLabel == nullptr)
        return;

    if (displayText.isNotEmpty())
    {
        resultsLabel->setText (displayText, juce::dontSendNotification);
        return;
    }

    if (rowsIncomplete)
    {
        resultsLabel->setText ("Loading...", juce::dontSendNotification);
        return;
    }

    // For a similarity search the rows are the table's, so its count is used rather than the
    // panel's.
    const int n = (similar && resultsTable != nullptr) ? resultsTable->getNumRows() : filteredIndices.size();
    // 1 gives "1 file", 0 gives "0 files" and 1999 gives "1999 files". From 2000 on, a search adds
    // a plus, "2000+ files", while a plain listing of 2000 stays "2000 files".
    const juce::String count = n == 1      ? juce::String ("1 file")
                               : n >= 2000 ? juce::String (n) + (searchQuery.isNotEmpty() ? "+ files" : " files")
                                           : juce::String (n) + " files";

    const auto ctx = getCurrentSearchContext();
    juce::String text;

    // The order of the cases counts: those with a query come before those that name only a scope.
    // Twelve rows for 'bass' under the global toggle read "12 files found - Searching in all
    // folders (global) for 'bass'", and without a query "12 files in all folders".
    if (similar)
        text = juce::String (n) + " similar files (global)";
    else if (searchQuery.isNotEmpty() && globalSearch)
        text = count + " found - Searching in all folders (global) for '" + searchQuery + "'";
    else if (searchQuery.isNotEmpty() && ctx.type != SearchContext::Global)
        text = count + " found - Searching in " + displayNameOf (ctx) + " for '" + searchQuery + "'";
    else if (searchQuery.isNotEmpty())
        text = count + " found for '" + searchQuery + "'";
    else if (ctx.type == SearchContext::Collection)
        text = count + " in '" + currentCollection + "'";
    else if (ctx.type == SearchContext::Folder)
        text = count + " in " + currentFolder.getFileName();
    else if (globalSearch)
        text = count + " in all folders";
    else
        text = count + " total";

    resultsLabel->setText (text, juce::dontSendNotification);
}

void CenterPanel::notifyResultsUpdated()
{
    // Taken once, so each listener is given the same number even if one of them changes the rows.
    const int count = filteredIndices.size();
    listeners.call ([count] (Listener& l) { l.resultsUpdated (count); });
}

void CenterPanel::notifyFileSelected (int fileIndex)
{
    listeners.call ([fileIndex] (Listener& l) { l.fileSelected (fileIndex); });
}

void CenterPanel::notifyFileDoubleClicked (int fileIndex)
{
    listeners.call ([fileIndex] (Listener& l) { l.fileDoubleClicked (fileIndex); });
}

void CenterPanel::notifySearchQueryChanged()
{
    listeners.call ([this] (Listener& l) { l.searchQueryChanged (searchQuery); });
}

//==============================================================================
// What the results table reports

void CenterPanel::fileSelected (int fileIndex)
{
    // Listeners hear of every selection, a negative index included, while the callback below runs
    // only for a real file.
    notifyFileSelected (fileIndex);

    if (fileIndex < 0 || ! onFileSelected)
        return;

    if (resultsTable != nullptr)
    {
        // The index is looked up in three places in turn: the table, the held list, then the
        // store. Each hit returns, so the callback runs at most once for a selection.
        if (const auto* info = resultsTable->getFileInfoForFileIndex (fileIndex))
        {
            onFileSelected (*info, fileIndex);
            return;
        }
    }

    if (fileIndex < fileList->size())
    {
        onFileSelected (fileList->getReference (fileIndex), fileIndex);
        return;
    }

    // Reached only for an index past the end of the held list.
    if (midiFileStore != nullptr)
        if (const auto* entry = midiFileStore->getEntry (fileIndex))
            onFileSelected (*entry, fileIndex);
}

void CenterPanel::fileDoubleClicked (int fileIndex)
{
    notifyFileDoubleClicked (fileIndex);
}

void CenterPanel::selectionChanged (const juce::Array<int>&) {}

void CenterPanel::sortOrderChanged (int columnId, bool forwards)
{
    // Putting a saved layout back also sorts the table. That is not the user's doing, so it is not
    // reported. Without a table interface to ask, the change counts as the user's.
    if ((resultsTable == nullptr || ! resultsTable->isRestoringLayout()) && onSortChanged)
        onSortChanged (columnId, forwards);
}

void CenterPanel::fileRatingChanged (int fileIndex, int stars)
{
    // Before the report: storing the rating may install a new list, where this index
    // names another file.
    if (fileIndex >= 0 && fileIndex < fileList->size())
        fileList->getReference (fileIndex).rating = stars;

    if (onRatingChanged)
        onRatingChanged (fileIndex, stars);
}

void CenterPanel::filesRatingChanged (const juce::StringArray& paths, int stars)
{
    // The integrator stores the ratings; the list a search filters again shows them too.
    // Through the index: many selected rows cost their count, not the list.
    shownRowsByPath.follow (*fileList);
    for (const auto& path : paths)
        for (const int row : shownRowsByPath.findAll (*fileList, path))
            fileList->getReference (row).rating = stars;
}

// Applies the change to each row with this path and returns how many paths were compared to find
// them, which is the cost of the lookup and not the number of rows changed.
int CenterPanel::updateFileEntries (const juce::String& path, const std::function<void (MidiFileInfo&)>& change)
{
    // The index keeps a running total; the difference after the lookup is this call's share.
    const auto comparedBefore = shownRowsByPath.pathsCompared();
    shownRowsByPath.follow (*fileList);
    bool renamed = false;
    for (const int row : shownRowsByPath.findAll (*fileList, path))
    {
        auto& entry = fileList->getReference (row);
        change (entry);
        // Once true it stays true, as one changed path is enough to make the index wrong.
        renamed = renamed || ! isSamePath (entry.filePath, path);
    }
    const auto compared = (int) (shownRowsByPath.pathsCompared() - comparedBefore);
    // After the loop, so that the index is not emptied while the rows it found are still being
    // worked on.
    if (renamed)
        shownRowsByPath.clear(); // the row is under another path now
    return compared;
}

void CenterPanel::playButtonClicked (int fileIndex)
{
    if (onPlayButtonClicked)
        onPlayButtonClicked (fileIndex);
}

void CenterPanel::octaveValueChanged (int fileIndex, int octaveShift)
{
    if (onOctaveChanged)
        onOctaveChanged (fileIndex, octaveShift);
}

void CenterPanel::tableLayoutChanged()
{
    // The same rule as for sorting: a layout being restored is not a change to report.
    if ((resultsTable == nullptr || ! resultsTable->isRestoringLayout()) && onTableLayoutChanged)
        onTableLayoutChanged();
}

void CenterPanel::thumbnailSeekRequested (float position)
{
    if (onSeekRequested)
        onSeekRequested (position);
}

void CenterPanel::columnFilterRequested (int columnId, juce::Rectangle<int> headerCell)
{
    showFilterPopup (columnId, headerCell);
}

//==============================================================================
// Drop target

bool CenterPanel::canImportDroppedMidiFiles (const juce::StringArray& files) const
{
    // A drop belongs to the visible list, so there is no target while the galaxy covers it.
    if (galaxyViewActive || resultsView == nullptr || ! resultsView->isVisible())
        return false;

    // The selected folder is the target, also while a global search is shown.
    if (currentCollection.isNotEmpty() || currentFolder == juce::File() || ! currentFolder.isDirectory())
        return false;

    if (files.isEmpty())
        return false;

    // One fitting file is enough to accept the drag; the rest are sorted out when it is dropped.
    // Copies that came from this program's own drag do not count, so dragging rows out and back
    // over the list offers no import.
    for (const auto& f : files)
        if (MidiDropRules::isMidiPath (f) && ! DragOperationHandler::isOwnDragCopy (f))
            return true;

    return false;
}

void CenterPanel::updateMidiDropFeedback (const juce::StringArray& files)
{
    const bool possible = canImportDroppedMidiFiles (files);
    int count = 0;
    // For "a.mid" and "b.txt" the count is 1: other files may be in the drag, but the message
    // names only the MIDI files.
    if (possible)
        for (const auto& f : files)
            count += MidiDropRules::isMidiPath (f) ? 1 : 0;

    // Drag moves arrive in quick succession, and most change nothing here.
    if (possible != midiDropHighlight || count != midiDropFileCount)
    {
        midiDropHighlight = possible;
        midiDropFileCount = count;
        repaint();
    }
}

bool CenterPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return canImportDroppedMidiFiles (files);
}

void CenterPanel::fileDragEnter (const juce::StringArray& files, int, int)
{
    updateMidiDropFeedback (files);
}

void CenterPanel::fileDragMove (const juce::StringArray& files, int, int)
{
    updateMidiDropFeedback (files);
    repaint(); // the wording follows the Shift key
}

void CenterPanel::fileDragExit (const juce::StringArray&)
{
    if (midiDropHighlight || midiDropFileCount != 0)
    {
        midiDropHighlight = false;
        midiDropFileCount = 0;
        repaint();
    }
}

void CenterPanel::filesDropped (const juce::StringArray& files, int, int)
{
    const bool possible = canImportDroppedMidiFiles (files);
    // Clears the highlight for a refused drop as well, hence before the test below.
    fileDragExit (files);

    if (! possible)
        return;

    // Shift is read at the moment of the drop, so it can still be pressed or let go during the
    // drag. Without a function to ask, the files are copied, never moved.
    const bool move = isShiftDown != nullptr && isShiftDown();

    // Only existing regular MIDI files go on, and a move never replaces a file in the target.
    const auto collected = MidiDropRules::collectImportableFiles (files, currentFolder, move);

    LogManager::info ("Central panel MIDI drop: " + juce::String (collected.size()) + " files onto " +
                      currentFolder.getFileName() + (move ? " (move requested)" : " (copy)"));

    // Not called when none of the files was left over, so a handler can count on at least one.
    if (onMidiFilesDropped && ! collected.isEmpty())
        onMidiFilesDropped (collected, currentFolder, move);
}

// Drawn above the children, as the table would otherwise cover the frame and the message. The
// folder is tested again, since it may have vanished during the drag.
void CenterPanel::paintOverChildren (juce::Graphics& g)
{
    if (! midiDropHighlight || currentFolder == juce::File() || ! currentFolder.exists())
        return;

    const int w = getWidth();
    const int h = getHeight();
    const bool move = isShiftDown != nullptr && isShiftDown();
    // Red for a move and green for a copy. The tint is also stronger for a move: 0x2e of 255 is
    // about 18 percent, 0x1f about 12, so the rows below stay readable.
    const juce::Colour base (move ? 0xfff05050 : 0xff50b464);

    g.fillAll (base.withAlpha ((juce::uint8) (move ? 0x2e : 0x1f)));

    juce::Path outline;
    // 5 pixels inside the edge, so that the line of 2 is not cut off; in a tiny panel the
    // rectangle shrinks to nothing instead of turning negative.
    outline.addRectangle (5.0f, 5.0f, (float) juce::jmax (w - 10, 0), (float) juce::jmax (h - 10, 0));
    juce::Path dashed;
    const float dashes[] = {10.0f, 5.0f};
    juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (base.withAlpha ((juce::uint8) 0xd9));
    g.fillPath (dashed);

    const auto count = midiDropFileCount == 1 ? juce::String ("1 MIDI file")
                                              : juce::String (midiDropFileCount) + " MIDI files";
    g.setColour (base);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ((move ? "Move to " : "Copy to ") + currentFolder.getFileName() + " - " + count, 18, 18,
                juce::jmax (w - 36, 0), juce::jmax (h - 36, 0), juce::Justification::centred, true);
}

juce::Component* CenterPanel::getMidiHeaderButton() const noexcept
{
    // Lent, not handed over: the panel keeps the button and deletes it with itself.
    return midiHeaderButton.get();
}
