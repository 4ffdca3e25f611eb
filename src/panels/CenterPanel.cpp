#include "CenterPanel.h"

#include "ColumnFilterEngine.h"
#include "ColumnFilterPopups.h"
#include "MidiDropRules.h"
#include "ui/AppLookAndFeel.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/GlobalFileList.h"
#include "library/MidiFileStore.h"
#include "midi/GenreManager.h"
#include "table/DragOperationHandler.h"

namespace
{
constexpr int speedRadioGroup = 1001;

const struct
{
    const char* text;
    double multiplier;
} speedChips[] = {{"0.25", 0.25}, {".5x", 0.5}, {"1x", 1.0}, {"2x", 2.0}, {"4x", 4.0}};

bool sameSpeed (double a, double b)
{
    return std::abs (a - b) <= 0.001;
}

//==============================================================================
// The header pictures, drawn here rather than shipped as files.

juce::Image drawIcon (std::function<void (juce::Graphics&, float size)> draw)
{
    constexpr int size = 64;
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    draw (g, (float) size);
    return image;
}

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
        const float pins[][2] = {{0.3f, 0.5f}, {0.7f, 0.5f}, {0.36f, 0.34f}, {0.64f, 0.34f}, {0.5f, 0.28f}};
        for (const auto& p : pins)
            g.fillEllipse (s * (p[0] - 0.05f), s * (p[1] - 0.05f), s * 0.1f, s * 0.1f);
        g.fillRect (s * 0.44f, s * 0.7f, s * 0.12f, s * 0.08f);
    });
}

juce::Array<int> allIndices (int n)
{
    juce::Array<int> indices;
    indices.ensureStorageAllocated (n);
    for (int i = 0; i < n; ++i)
        indices.add (i);
    return indices;
}

/** The scope's name as the search context words it: the folder without extension. */
juce::String displayNameOf (const SearchContext& ctx)
{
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
    if (listenedTable != nullptr)
        listenedTable->removeListener (this);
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
    clearSearchButton->setWantsKeyboardFocus (false);
    clearSearchButton->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    clearSearchButton->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    clearSearchButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd3d3d3));
    clearSearchButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    clearSearchButton->onClick = [this] { clearSearch(); };
    addChildComponent (*clearSearchButton);

    historyButton =
        std::make_unique<juce::DrawableButton> ("SearchHistory", juce::DrawableButton::ImageOnButtonBackground);
    historyButton->setTooltip ("Recent searches");
    historyButton->setWantsKeyboardFocus (false);
    historyButton->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    historyButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    {
        const auto image = makeHistoryIcon();
        auto withOpacity = [&image] (float opacity) {
            auto d = std::make_unique<juce::DrawableImage> (image);
            d->setOpacity (opacity);
            return d;
        };
        auto normal = withOpacity (0.6f), over = withOpacity (0.8f), down = withOpacity (1.0f);
        historyButton->setImages (normal.get(), over.get(), down.get());
    }
    historyButton->onClick = [this] { showSearchHistoryPopup(); };
    addAndMakeVisible (*historyButton);

    applyClearButtonRule();

    helpButton = std::make_unique<juce::TextButton>();
    helpButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    helpButton->onClick = [this] { showHelpCallOut(); };
    addChildComponent (*helpButton);

    genreFilterButton = std::make_unique<juce::TextButton> ("Genre");
    genreFilterButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    genreFilterButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe0e0e0));
    genreFilterButton->setTooltip ("Filter by genre");
    genreFilterButton->onClick = [this] { showGenreMenu(); };
    addAndMakeVisible (*genreFilterButton);

    galaxyViewIcon = makeGalaxyIcon();
    listViewIcon = makeListIcon();

    galaxyButton = std::make_unique<GalaxyButton>();
    galaxyButton->image = &galaxyViewIcon;
    galaxyButton->onClick = [this] { setGalaxyViewActive (! galaxyViewActive); };
    addAndMakeVisible (*galaxyButton);

    midiHeaderButton = std::make_unique<MidiHeaderButton>();
    midiHeaderButton->setSize (55, 55);
    midiHeaderButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    midiHeaderButton->setAlwaysOnTop (true);
    midiHeaderButton->icon = makeMidiIcon();
    midiHeaderButton->setTooltip ("Open MIDI Controls");
    midiHeaderButton->onClick = [this] {
        if (onMidiControlsClicked)
            onMidiControlsClicked();
    };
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

void CenterPanel::setupSpeedControls()
{
    for (const auto& chip : speedChips)
    {
        auto* button = speedButtons.add (std::make_unique<juce::TextButton> (chip.text));
        button->setName (chip.text);
        button->setWantsKeyboardFocus (false);
        button->setClickingTogglesState (true);
        button->setRadioGroupId (speedRadioGroup);
        button->onClick = [this, m = chip.multiplier] { speedChipClicked (m); };
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (button);
    }

    for (int i = 0; i < speedButtons.size(); ++i)
        speedButtons[i]->setToggleState (sameSpeed (speedChips[i].multiplier, speedMultiplier),
                                         juce::dontSendNotification);

    masterTempoToggle = std::make_unique<juce::ToggleButton> ("Tempo");
    masterTempoToggle->setWantsKeyboardFocus (false);
    masterTempoToggle->setTooltip ("Speed chips: change playback speed (0.25x to 4x).\nTempo: override the file's BPM "
                                   "with a custom master tempo.\nNot available in Plugin or Ableton Link mode.");
    masterTempoToggle->onClick = [this] { masterTempoToggleClicked(); };
    addAndMakeVisible (*masterTempoToggle);

    masterTempoBpmField = std::make_unique<juce::TextEditor> ("MasterTempoBPM");
    masterTempoBpmField->setMultiLine (false);
    masterTempoBpmField->setInputRestrictions (3, "0123456789");
    masterTempoBpmField->setText ("120", false);
    masterTempoBpmField->setJustification (juce::Justification::centred);
    masterTempoBpmField->setIndents (2, 0);
    masterTempoBpmField->setBorder ({0, 2, 3, 2});
    masterTempoBpmField->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff282828));
    masterTempoBpmField->onReturnKey = [this] { bpmFieldReturnPressed(); };
    masterTempoBpmField->onFocusLost = [this] { bpmFieldFocusLost(); };
    masterTempoBpmField->onTextChange = [this] { bpmReportedByReturn.reset(); };
    addAndMakeVisible (*masterTempoBpmField);

    bpmLabel = std::make_unique<juce::Label> ("BPMLabel", "BPM");
    bpmLabel->setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    addAndMakeVisible (*bpmLabel);

    updateMasterTempoBPMFieldState();
}

void CenterPanel::setupColumnFilterChipsBar()
{
    columnFilterChipsBar = std::make_unique<ColumnFilterChipsBar>();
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
        columnFilterState = {};
        onColumnFilterApplied();
    };
    addChildComponent (*columnFilterChipsBar);
}

//==============================================================================
void CenterPanel::setResultsView (juce::Component* view, ResultsViewInterface* table)
{
    if (resultsView != nullptr && resultsView != view)
        removeChildComponent (resultsView);

    resultsView = view;
    resultsTable = table;

    if (view != nullptr)
    {
        addChildComponent (view);
        view->setVisible (! galaxyViewActive);
        view->toBack();
    }

    resized();
}

void CenterPanel::setResultsTable (SearchResultsTable* table, ResultsViewInterface* view)
{
    if (listenedTable != nullptr)
        listenedTable->removeListener (this);

    listenedTable = table;
    setResultsView (table, table != nullptr ? view : nullptr);

    if (table != nullptr)
        table->addListener (this);
}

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
    restoreColumnFilterState();
}

juce::Component* CenterPanel::getShownView() const
{
    return galaxyViewActive ? galaxyView.getComponent() : resultsView.getComponent();
}

//==============================================================================
int CenterPanel::getHeaderHeight() const
{
    const bool chips = columnFilterChipsBar != nullptr && columnFilterChipsBar->hasChips();
    return juce::jmin (getHeight(), chips ? 111 : 85);
}

namespace
{
constexpr int minResultsRowWidth = 150;
} // namespace

void CenterPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int hh = getHeaderHeight();

    const int rh = juce::jmin (hh, 30);
    const int lw = juce::jmin (w, 55);
    const int r = w - lw;
    searchLabel->setBounds (0, 0, lw, rh);

    galaxyButton->setBounds (w - 90, rh, 90, 55);
    midiHeaderButton->setBounds (w - 151, rh, 55, 55);
    // The MIDI button stays while the results row beside it keeps room for its label.
    midiHeaderButton->setVisible (w - 155 >= minResultsRowWidth);

    juce::Rectangle<int> row (lw, 0, juce::jmax (0, r), rh);
    // The toggles keep their labels while the search box keeps a usable width; only
    // narrower rows squeeze them to their tick boxes.
    if (r >= 444 || r - 230 >= 150)
    {
        autoPlayToggle->setBounds (row.removeFromRight (90));
        globalSearchToggle->setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 70)));
        searchInPathToggle->setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 70)));
    }
    else
    {
        auto block = row.removeFromRight (juce::jmin (row.getWidth(), 90));
        auto inset = [rh] (juce::Rectangle<int> slot) {
            return juce::Rectangle<int> (slot.getX() + 1, 3, juce::jmax (0, slot.getWidth() - 2), juce::jmax (0, rh - 6));
        };
        searchInPathToggle->setBounds (inset (block.removeFromLeft (juce::jmin (block.getWidth(), 30))));
        globalSearchToggle->setBounds (inset (block.removeFromLeft (juce::jmin (block.getWidth(), 30))));
        autoPlayToggle->setBounds (inset (block));
    }

    searchBox->setBounds (lw + 5, 0, juce::jmax (0, row.getWidth() - 10), rh);

    const int s = juce::jmin (rh, 26) - 6;
    const int y = rh / 2 - s / 2;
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
    const int rowEnd = juce::jmax (0, w - (midiHeaderButton->isVisible() ? 155 : 94));
    juce::Rectangle<int> resultsRow (0, rh, rowEnd, juce::jmax (0, rsh));
    if (helpButton->isVisible())
    {
        auto slot = resultsRow.removeFromRight (juce::jmin (resultsRow.getWidth(), 95));
        helpButton->setBounds (slot.reduced (2));
    }
    genreFilterButton->setBounds (resultsRow.removeFromRight (juce::jmin (resultsRow.getWidth(), 55)).reduced (2));
    resultsLabel->setBounds (resultsRow);

    const int h3 = h2 - rsh;
    const int sph = juce::jmin (h3, 28);
    const int y1 = rh + rsh;
    // The header picture buttons reach down over this row too: the tempo override ends
    // before them, or hides, rather than showing cut under them.
    layOutSpeedRow ({2, y1 + 2, juce::jmax (0, rowEnd - 4), juce::jmax (0, sph - 4)});

    if (columnFilterChipsBar != nullptr && columnFilterChipsBar->hasChips())
    {
        const int cw = w - (galaxyButton != nullptr ? juce::jmin (w, 94) : 0);
        columnFilterChipsBar->setBounds (2, y1 + sph, juce::jmax (0, cw - 4), juce::jmax (0, juce::jmin (h3 - sph, 24)));
    }

    if (auto* view = getShownView())
        view->setBounds (2, hh + 2, juce::jmax (0, w - 4), juce::jmax (0, h - hh - 4));
}

void CenterPanel::layOutSpeedRow (juce::Rectangle<int> inner)
{
    int x = inner.getX();
    int remaining = inner.getWidth();
    const int y = inner.getY();
    const int ih = inner.getHeight();

    for (int i = 0; i < speedButtons.size(); ++i)
    {
        const int slot = juce::jmin (remaining, i == 0 ? 42 : 36);
        speedButtons[i]->setBounds (x + 1, y, juce::jmax (0, slot - 2), ih);
        x += slot;
        remaining -= slot;
    }

    const int gap = juce::jmin (remaining, 10);
    remaining -= gap;
    x += gap;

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
    if (active == galaxyViewActive)
        return;

    galaxyViewActive = active;

    if (configurationManager != nullptr)
    {
        configurationManager->getConfiguration().galaxyViewActive = active;
        configurationManager->saveConfiguration (configurationManager->getConfiguration());
    }

    if (resultsView != nullptr)
        resultsView->setVisible (! active);
    if (galaxyView != nullptr)
        galaxyView->setVisible (active);

    galaxyButton->caption = active ? "View List" : "View Galaxy";
    galaxyButton->image = active ? &listViewIcon : &galaxyViewIcon;
    galaxyButton->repaint();

    resized();
    repaint();

    if (auto* view = getShownView(); view != nullptr && view->isShowing())
        view->grabKeyboardFocus();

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

    if (isPressed)
        top = 0xff3a5a7a, bottom = 0xff2a4a6a;
    else if (isHighlighted())
        top = 0xff5a8aba, bottom = 0xff4a7aaa;

    g.setGradientFill (juce::ColourGradient (juce::Colour (top), 0.0f, 0.0f, juce::Colour (bottom), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const int hPrime = getHeight() - 4;
    const juce::Rectangle<float> box (2.0f, 2.0f, w - 4.0f, (float) (hPrime - 14));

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

    if (devices != hasDevices || open != isOpen)
    {
        hasDevices = devices;
        isOpen = open;
        repaint();
    }
}

//==============================================================================
// Search bar

void CenterPanel::setDebounceClock (std::unique_ptr<DebounceTimer> timer, std::function<juce::uint32()> counter)
{
    debounceTimer->stop();
    debounceTimer = std::move (timer);
    debounceTimer->onExpire = [this] { timerCallback(); };
    millisecondCounter = std::move (counter);
}

void CenterPanel::restartSearchDebounce()
{
    lastSearchEditTime = millisecondCounter();
    debounceTimer->start (SearchBarRules::debounceIntervalFor (searchQuery));
}

void CenterPanel::timerCallback()
{
    debounceTimer->stop();

    if (onSearchQueryChanged)
    {
        onSearchQueryChanged (searchQuery);
        return;
    }

    if ((juce::uint32) (millisecondCounter() - lastSearchEditTime) >= 200)
        updateSearchResults();
}

void CenterPanel::applyClearButtonRule()
{
    if (clearSearchButton == nullptr)
        return;

    const bool show = searchQuery.isNotEmpty();
    clearSearchButton->setEnabled (show);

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

    searchQuery = searchBox->getText();
    queryDisplayOnly = false;
    searchBox->setSelectAllWhenFocused (false);
    applyClearButtonRule();
    notifySearchQueryChanged();
    restartSearchDebounce();
}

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

    auto& config = configurationManager->getConfiguration();
    if (SearchBarRules::addToHistory (config.recentSearchTerms, text))
        configurationManager->saveConfiguration (config);
}

void CenterPanel::clearSearch()
{
    searchQuery = {};
    queryDisplayOnly = false;

    if (searchBox != nullptr)
    {
        searchBox->setSelectAllWhenFocused (false);
        searchBox->setText ({}, false);
        if (searchBox->isShowing())
            searchBox->grabKeyboardFocus();
    }

    applyClearButtonRule();
    displayText = {};
    leaveRandomSetMode();

    if (galaxyViewActive && clearGalaxyDimming)
        clearGalaxyDimming();

    if (midiFileStore != nullptr)
    {
        updateSearchResults();
        updateResultsLabel();
        notifyResultsUpdated();
    }
    else
    {
        showNoRows();
    }

    // The owner filters with its own copy of the query: a cleared box clears that too.
    if (onSearchQueryChanged)
        onSearchQueryChanged (searchQuery);
}

void CenterPanel::leaveRandomSetMode()
{
    if (resultsTable == nullptr)
        return;

    resultsTable->setRandomSetMode (false);
    resultsTable->setRandomSetReferenceRow (-1);
    resultsTable->applySimilarityColumnRule();
}

void CenterPanel::showNoRows()
{
    filteredIndices.clearQuick();
    if (resultsTable != nullptr)
        resultsTable->performFilteredResultsUpdate (filteredIndices, true);
    updateResultsLabel();
}

void CenterPanel::setSearchQueryDisplayOnly (const juce::String& text)
{
    searchQuery = text;
    queryDisplayOnly = true;
    if (searchBox != nullptr)
    {
        searchBox->setText (text, false);
        // The shown text is no query to edit: the first letter typed replaces it.
        searchBox->setSelectAllWhenFocused (true);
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

    const auto& history = configurationManager->getConfiguration().recentSearchTerms;
    if (itemId <= 0 || itemId > history.size())
        return;

    const auto entry = history[itemId - 1];
    if (searchBox != nullptr)
        searchBox->setText (entry, false);
    searchQuery = entry;
    applyClearButtonRule();

    if (onSearchQueryChanged)
        onSearchQueryChanged (entry);
    else
        updateSearchResults();
}

void CenterPanel::updateSearchBarPlaceholder()
{
    if (searchBox == nullptr)
        return;

    const int storeSize = midiFileStore != nullptr ? midiFileStore->size() : 0;
    // The store holds parsed files only; the library's count is the one to show.
    const auto allFilesText = libraryFileCount >= 0      ? "Search all files (" + juce::String (libraryFileCount) + ")..."
                              : midiFileStore == nullptr ? juce::String ("Search all files...")
                                                         : "Search all files (" + juce::String (storeSize) + ")...";
    juce::String text;

    if (globalSearch)
        text = allFilesText;
    else if (currentCollection.isNotEmpty() && currentCollection.contains (" AND "))
        text = "Search (" + juce::String (fileList.size()) + " files from multiple collections)...";
    else if (currentCollection.isNotEmpty())
        text = "Search in '" + currentCollection + "' (" + juce::String (fileList.size()) + " files)...";
    else if (currentFolder != juce::File())
    {
        int n = 0;
        const auto prefix = currentFolder.getFullPathName();

        if (currentFolder.isDirectory())
        {
            if (! fileList.isEmpty())
            {
                for (const auto& f : fileList)
                    n += GlobalFileList::isAtOrBelow (f.filePath, prefix) ? 1 : 0;
            }
            else
            {
                for (int i = 0; i < storeSize; ++i)
                    if (const auto* entry = midiFileStore->getEntry (i); entry != nullptr)
                        n += GlobalFileList::isAtOrBelow (entry->filePath, prefix) ? 1 : 0;
            }
        }

        text = "Search in '" + currentFolder.getFileNameWithoutExtension() + "' (" + juce::String (n) + " files)...";
    }
    else
        text = allFilesText;

    searchBox->setTextToShowWhenEmpty (text, juce::Colours::grey);

    // Applied again once the editor has settled, so the new text shows at once.
    juce::Timer::callAfterDelay (50, [safeThis = juce::Component::SafePointer<CenterPanel> (this), text] {
        if (safeThis != nullptr && safeThis->searchBox != nullptr)
        {
            safeThis->searchBox->setTextToShowWhenEmpty (text, juce::Colours::grey);
            safeThis->searchBox->repaint();
        }
    });
}

void CenterPanel::setLibraryFileCount (int count)
{
    if (count == libraryFileCount)
        return;

    libraryFileCount = count;
    updateSearchBarPlaceholder();
}

void CenterPanel::handleGlobalToggle()
{
    const bool v = globalSearchToggle->getToggleState();
    if (v == globalSearch)
        return;

    globalSearch = v;
    globalSearchToggle->setToggleState (v, juce::dontSendNotification);
    updateSearchBarPlaceholder();

    if (onSearchQueryChanged)
        onSearchQueryChanged (searchQuery);
    else
        restartSearchDebounce();
}

void CenterPanel::handleInPathToggle()
{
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
        if (chosen.erase (name) == 0)
            chosen.insert (name);
    }
    else
        return;

    onColumnFilterApplied();
}

juce::String CenterPanel::getRandomSetHelpText()
{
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
    juce::CallOutBox::launchAsynchronously (std::move (label), helpButton->getScreenBounds(), nullptr);
}

//==============================================================================
// Result flow

SearchContext CenterPanel::getCurrentSearchContext() const
{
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

void CenterPanel::updateSearchResults()
{
    const auto ctx = getCurrentSearchContext();

    if (fileList.isEmpty() || globalSearch)
    {
        if (searchEngine == nullptr)
        {
            showNoRows();
            return;
        }

        std::vector<MidiFileRecord> records;
        if (searchQuery.isNotEmpty() || ctx.type == SearchContext::Global)
            records = searchEngine->search (searchQuery, ctx);
        else
            records = searchEngine->applyContextFilter (searchEngine->search ({}, SearchContext()), ctx);

        fileList.clearQuick();
        fileList.ensureStorageAllocated ((int) records.size());
        for (const auto& record : records)
            fileList.add (GlobalFileList::entryFromRecord (record));

        filteredIndices = allIndices (fileList.size());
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
        const auto prefix = ctx.folderPath.endsWithChar ('/') ? ctx.folderPath : ctx.folderPath + "/";
        for (int i = 0; i < fileList.size(); ++i)
            if (fileList.getReference (i).filePath.startsWith (prefix))
                candidates.add (i);
    }
    else
    {
        candidates = allIndices (fileList.size());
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
            const auto& f = fileList.getReference (i);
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
        resultsTable->setDirectFileList (fileList);
        resultsTable->performFilteredResultsUpdate (filteredIndices, false);
    }
    updateResultsLabel();
    notifyResultsUpdated();
}

void CenterPanel::applyColumnFiltersToResults()
{
    if (! columnFilterState.hasActiveFilters())
        return;

    juce::Array<int> kept;
    for (int i : filteredIndices)
        if (i >= 0 && i < fileList.size() &&
            ColumnFilterEngine::passesAllColumnFilters (fileList.getReference (i), columnFilterState))
            kept.add (i);

    filteredIndices = std::move (kept);
}

void CenterPanel::setSearchResults (const juce::Array<MidiFileInfo>& results)
{
    if (globalSearch || fileList.isEmpty() || fileList.size() > 100000)
    {
        fileList = results;
        filteredIndices = allIndices (fileList.size());
        applyColumnFiltersToResults();
        if (resultsTable != nullptr)
            resultsTable->setDirectFileListAndFilter (fileList, filteredIndices, false);
        updateResultsLabel();
        return;
    }

    filteredIndices.clearQuick();
    bool changed = false;

    for (const auto& result : results)
    {
        int found = -1;
        for (int i = 0; i < fileList.size() && found < 0; ++i)
            if (fileList.getReference (i).filePath == result.filePath)
                found = i;

        if (found < 0)
            continue;

        auto& entry = fileList.getReference (found);
        for (auto field : {&MidiFileInfo::key, &MidiFileInfo::midiClassification, &MidiFileInfo::genre,
                           &MidiFileInfo::instruments})
        {
            if ((result.*field).isNotEmpty() && result.*field != entry.*field)
            {
                entry.*field = result.*field;
                changed = true;
            }
        }

        filteredIndices.add (found);
    }

    applyColumnFiltersToResults();

    if (resultsTable != nullptr)
    {
        if (changed)
            resultsTable->setDirectFileListAndFilter (fileList, filteredIndices, false);
        else
            resultsTable->performFilteredResultsUpdate (filteredIndices, false);
    }

    updateResultsLabel();
}

void CenterPanel::updateFileList (const juce::Array<MidiFileInfo>& files, bool)
{
    const double t0 = juce::Time::getMillisecondCounterHiRes();

    fileList = files;
    filteredIndices = allIndices (fileList.size());
    applyColumnFiltersToResults();

    if (resultsTable != nullptr)
    {
        const double t1 = juce::Time::getMillisecondCounterHiRes();
        resultsTable->setDirectFileListAndFilter (files, filteredIndices, false);
        const double took = juce::Time::getMillisecondCounterHiRes() - t1;
        if (took > 100.0 && LogManager::isDebugEnabled())
            LogManager::debug ("  setDirectFileListAndFilter took: " + juce::String (took, 1) + "ms");
    }

    updateSearchBarPlaceholder();
    updateResultsLabel();

    const double total = juce::Time::getMillisecondCounterHiRes() - t0;
    if (total > 150.0 && LogManager::isDebugEnabled())
        LogManager::debug ("  Total updateFileList took: " + juce::String (total, 1) + "ms");
}

void CenterPanel::setDisplayOnlyResults (const juce::Array<MidiFileInfo>& files)
{
    fileList = files;
    filteredIndices = allIndices (fileList.size());
    applyColumnFiltersToResults();
}

void CenterPanel::showFolderContents (const juce::File& folder)
{
    changeScope (folder, {});
}

void CenterPanel::showSmartCollection (const juce::String& name)
{
    changeScope (juce::File(), name);
}

void CenterPanel::clearFilter()
{
    changeScope (juce::File(), {});
}

void CenterPanel::changeScope (const juce::File& folder, const juce::String& collection)
{
    currentFolder = folder;
    currentCollection = collection;
    displayText = {};
    leaveRandomSetMode();

    if (queryDisplayOnly)
    {
        searchQuery = {};
        queryDisplayOnly = false;
        if (searchBox != nullptr)
        {
            searchBox->setSelectAllWhenFocused (false);
            searchBox->setText ({}, false);
        }
        applyClearButtonRule();
    }

    updateSearchBarPlaceholder();

    if (searchQuery.isNotEmpty())
        restartSearchDebounce();

    if (midiFileStore != nullptr)
    {
        updateSearchResults();
        updateResultsLabel();
        notifyResultsUpdated();
    }
    else
    {
        showNoRows();
    }
}

void CenterPanel::setLoadingState (bool loading)
{
    if (loading)
        resultsLabel->setText ("Loading...", juce::dontSendNotification);
    else
        updateResultsLabel();
}

void CenterPanel::clearResults()
{
    const bool hadRows = ! filteredIndices.isEmpty();
    filteredIndices.clearQuick();

    if (resultsTable != nullptr)
    {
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

void CenterPanel::updateResultsLabel()
{
    // A typed query that starts with the same words is a search of the scope like any other.
    const bool similar = queryDisplayOnly && searchQuery.startsWith ("Similar to:");

    if (helpButton != nullptr && resultsTable != nullptr)
    {
        const bool randomSet = resultsTable->getRandomSetMode();
        const bool show = randomSet || similar;

        if (show)
        {
            const juce::String text = randomSet ? "Random Set?" : "Similarity?";
            if (helpButton->getButtonText() != text)
                helpButton->setButtonText (text);
            helpButton->setTooltip (randomSet ? "Learn how Random Set works" : "Learn how MIDI Similarity works");
        }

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

    const int n = (similar && resultsTable != nullptr) ? resultsTable->getNumRows() : filteredIndices.size();
    const juce::String count = n == 1      ? juce::String ("1 file")
                               : n >= 2000 ? juce::String (n) + (searchQuery.isNotEmpty() ? "+ files" : " files")
                                           : juce::String (n) + " files";

    const auto ctx = getCurrentSearchContext();
    juce::String text;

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
    notifyFileSelected (fileIndex);

    if (fileIndex < 0 || ! onFileSelected)
        return;

    if (resultsTable != nullptr)
    {
        if (const auto* info = resultsTable->getFileInfoForFileIndex (fileIndex))
        {
            onFileSelected (*info, fileIndex);
            return;
        }
    }

    if (fileIndex < fileList.size())
    {
        onFileSelected (fileList.getReference (fileIndex), fileIndex);
        return;
    }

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
    if ((resultsTable == nullptr || ! resultsTable->isRestoringLayout()) && onSortChanged)
        onSortChanged (columnId, forwards);
}

void CenterPanel::fileRatingChanged (int fileIndex, int stars)
{
    // Before the report: storing the rating may install a new list, where this index
    // names another file.
    if (fileIndex >= 0 && fileIndex < fileList.size())
        fileList.getReference (fileIndex).rating = stars;

    if (onRatingChanged)
        onRatingChanged (fileIndex, stars);
}

void CenterPanel::filesRatingChanged (const juce::StringArray& paths, int stars)
{
    // The integrator stores the ratings; the list a search filters again shows them too.
    for (auto& entry : fileList)
        if (paths.contains (entry.filePath))
            entry.rating = stars;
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
// Speed and master tempo

void CenterPanel::speedChipClicked (double multiplier)
{
    speedMultiplier = multiplier;
    for (int i = 0; i < speedButtons.size(); ++i)
        speedButtons[i]->setToggleState (sameSpeed (speedChips[i].multiplier, multiplier), juce::dontSendNotification);

    if (onSpeedChanged)
        onSpeedChanged (multiplier);

    // Arrow keys keep moving through the list.
    if (resultsView != nullptr && resultsView->isShowing())
        resultsView->grabKeyboardFocus();
}

double CenterPanel::readClampedBpm() const
{
    return (double) juce::jlimit (20, 300, masterTempoBpmField->getText().getIntValue());
}

void CenterPanel::masterTempoToggleClicked()
{
    if (onMasterTempoChanged)
        onMasterTempoChanged (masterTempoToggle->getToggleState(), readClampedBpm());

    updateMasterTempoBPMFieldState();
}

void CenterPanel::bpmFieldReturnPressed()
{
    if (onMasterTempoChanged)
    {
        const double bpm = readClampedBpm();
        const bool enabled = masterTempoToggle->getToggleState();
        masterTempoBpmField->setText (juce::String ((int) bpm), false);
        bpmReportedByReturn = std::make_pair (enabled, bpm);
        onMasterTempoChanged (enabled, bpm);
    }

    if (auto* parent = getParentComponent(); parent != nullptr && parent->isShowing())
        parent->grabKeyboardFocus();
}

void CenterPanel::bpmFieldFocusLost()
{
    if (! onMasterTempoChanged)
        return;

    const double bpm = readClampedBpm();
    const bool enabled = masterTempoToggle->getToggleState();
    masterTempoBpmField->setText (juce::String ((int) bpm), false);

    // The focus loss right after Return carries nothing new.
    const auto reported = std::exchange (bpmReportedByReturn, std::nullopt);
    if (reported.has_value() && *reported == std::make_pair (enabled, bpm))
        return;

    onMasterTempoChanged (enabled, bpm);
}

void CenterPanel::updateMasterTempoBPMFieldState()
{
    const bool editable = masterTempoToggle != nullptr && masterTempoToggle->getToggleState() && masterTempoAvailable;
    masterTempoBpmField->setReadOnly (! editable);
    masterTempoBpmField->setAlpha (editable ? 1.0f : 0.35f);
    bpmLabel->setAlpha (editable ? 1.0f : 0.35f);
}

void CenterPanel::setMasterTempoAvailable (bool available)
{
    masterTempoAvailable = available;
    masterTempoToggle->setEnabled (available);
    masterTempoToggle->setAlpha (available ? 1.0f : 0.35f);
    updateMasterTempoBPMFieldState();
    resized();
}

void CenterPanel::restoreSpeedControls (double multiplier, bool masterTempoEnabled, double bpm)
{
    speedMultiplier = multiplier;
    for (int i = 0; i < speedButtons.size(); ++i)
        speedButtons[i]->setToggleState (sameSpeed (speedChips[i].multiplier, multiplier), juce::dontSendNotification);

    masterTempoToggle->setToggleState (masterTempoEnabled, juce::dontSendNotification);
    masterTempoBpmField->setText (juce::String ((juce::int64) bpm), false);
    bpmReportedByReturn.reset();
    updateMasterTempoBPMFieldState();
}

//==============================================================================
// Column filters

void CenterPanel::restoreColumnFilterState()
{
    if (configurationManager == nullptr)
        return;

    const auto saved = configurationManager->getConfiguration().columnFilters;
    if (! saved.isObject())
        return;

    columnFilterState = ColumnFilterState::fromVar (saved);
    if (columnFilterChipsBar != nullptr)
        columnFilterChipsBar->updateFromState (columnFilterState);
    updateLookAndFeelFilterState();
    resized();

    // The look-and-feel may only arrive once the window is built: mark the header again then.
    if (columnFilterState.hasActiveFilters())
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<CenterPanel> (this)] {
            if (safeThis != nullptr)
                safeThis->updateLookAndFeelFilterState();
        });
}

void CenterPanel::onColumnFilterApplied()
{
    if (columnFilterChipsBar != nullptr)
    {
        columnFilterChipsBar->updateFromState (columnFilterState);
        resized();
    }

    updateLookAndFeelFilterState();

    if (configurationManager != nullptr)
    {
        auto config = configurationManager->getConfiguration();
        config.columnFilters = columnFilterState.toVar();
        configurationManager->saveConfiguration (config);
    }

    auto refilterShownList = [this] {
        filteredIndices = allIndices (fileList.size());
        applyColumnFiltersToResults();
        if (resultsTable != nullptr)
            resultsTable->performFilteredResultsUpdate (filteredIndices, queryDisplayOnly);
        updateResultsLabel();
    };

    if (queryDisplayOnly)
        refilterShownList();
    else if (searchQuery.isNotEmpty())
        updateSearchResults();
    else if (! fileList.isEmpty())
        refilterShownList();

    resized();

    if (onColumnFiltersChanged)
        onColumnFiltersChanged();
}

void CenterPanel::updateLookAndFeelFilterState()
{
    auto* lookAndFeel = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel());
    if (lookAndFeel == nullptr)
        return;

    std::set<int> columns;
    const auto& s = columnFilterState;
    if (s.key.isActive())
        columns.insert (6);
    if (s.tempo.isActive())
        columns.insert (7);
    if (s.duration.isActive())
        columns.insert (12);
    if (s.genre.isActive())
        columns.insert (19);
    if (s.type.isActive())
        columns.insert (20);
    if (s.rating.isActive())
        columns.insert (5);

    lookAndFeel->setFilteredColumns (columns);

    if (resultsView != nullptr)
        resultsView->repaint(); // the header is one of its children
}

std::unique_ptr<juce::Component> CenterPanel::createFilterPopup (int columnId)
{
    const juce::Component::SafePointer<CenterPanel> safeThis (this);

    // Each popup replaces one part of the state on "Apply" and empties it on "Clear".
    auto handlers = [safeThis] (auto member) {
        using SubState = std::decay_t<decltype (std::declval<ColumnFilterState>().*member)>;
        auto apply = [safeThis, member] (SubState state) {
            if (safeThis != nullptr)
            {
                safeThis->columnFilterState.*member = std::move (state);
                safeThis->onColumnFilterApplied();
            }
        };
        auto clear = [safeThis, member] {
            if (safeThis != nullptr)
            {
                safeThis->columnFilterState.*member = SubState();
                safeThis->onColumnFilterApplied();
            }
        };
        return std::make_pair (apply, clear);
    };

    std::unique_ptr<juce::Component> popup;

    switch (columnId)
    {
    case 5:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::rating);
        popup = std::make_unique<RatingFilterPopupContent> (columnFilterState.rating, apply, clear);
        popup->setSize (240, 200);
        break;
    }
    case 6:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::key);
        popup = std::make_unique<KeyFilterPopupContent> (columnFilterState.key, apply, clear);
        popup->setSize (240, 280);
        break;
    }
    case 7:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::tempo);
        popup = std::make_unique<TempoFilterPopupContent> (columnFilterState.tempo, apply, clear);
        popup->setSize (250, 195);
        break;
    }
    case 12:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::duration);
        popup = std::make_unique<DurationFilterPopupContent> (columnFilterState.duration, apply, clear);
        popup->setSize (250, 185);
        break;
    }
    case 19:
    {
        std::set<juce::String> available;
        for (const auto& f : fileList)
            for (const auto& g : GenreUtils::splitGenres (f.genre))
                available.insert (g);

        auto [apply, clear] = handlers (&ColumnFilterState::genre);
        popup = std::make_unique<GenreFilterPopupContent> (columnFilterState.genre, available, apply, clear);
        popup->setSize (280, ValueGridPopupBase::heightFor ((int) available.size(), 3));
        break;
    }
    case 20:
    {
        auto [apply, clear] = handlers (&ColumnFilterState::type);
        auto typePopup = std::make_unique<TypeFilterPopupContent> (columnFilterState.type, apply, clear);
        typePopup->setSize (280, ValueGridPopupBase::heightFor (typePopup->typeButtons.size(), 4));
        popup = std::move (typePopup);
        break;
    }
    default:
        break;
    }

    return popup;
}

void CenterPanel::showFilterPopup (int columnId, juce::Rectangle<int> screenArea)
{
    auto popup = createFilterPopup (columnId);
    if (popup == nullptr)
        return;

    // On the window itself and always on top: inside this panel the header buttons
    // that stay on top would cover the popup's first rows.
    auto* top = getTopLevelComponent();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), top->getLocalArea (nullptr, screenArea), top);
    box.setAlwaysOnTop (true);
}

//==============================================================================
// Drop target

bool CenterPanel::canImportDroppedMidiFiles (const juce::StringArray& files) const
{
    if (galaxyViewActive || resultsView == nullptr || ! resultsView->isVisible())
        return false;

    // The selected folder is the target, also while a global search is shown.
    if (currentCollection.isNotEmpty() || currentFolder == juce::File() || ! currentFolder.isDirectory())
        return false;

    if (files.isEmpty())
        return false;

    for (const auto& f : files)
        if (MidiDropRules::isMidiPath (f) && ! DragOperationHandler::isOwnDragCopy (f))
            return true;

    return false;
}

void CenterPanel::updateMidiDropFeedback (const juce::StringArray& files)
{
    const bool possible = canImportDroppedMidiFiles (files);
    int count = 0;
    if (possible)
        for (const auto& f : files)
            count += MidiDropRules::isMidiPath (f) ? 1 : 0;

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
    fileDragExit (files);

    if (! possible)
        return;

    const bool move = isShiftDown != nullptr && isShiftDown();

    // Only existing regular MIDI files go on, and a move never replaces a file in the target.
    const auto collected = MidiDropRules::collectImportableFiles (files, currentFolder, move);

    LogManager::info ("Central panel MIDI drop: " + juce::String (collected.size()) + " files onto " +
                      currentFolder.getFileName() + (move ? " (move requested)" : " (copy)"));

    if (onMidiFilesDropped && ! collected.isEmpty())
        onMidiFilesDropped (collected, currentFolder, move);
}

void CenterPanel::paintOverChildren (juce::Graphics& g)
{
    if (! midiDropHighlight || currentFolder == juce::File() || ! currentFolder.exists())
        return;

    const int w = getWidth();
    const int h = getHeight();
    const bool move = isShiftDown != nullptr && isShiftDown();
    const juce::Colour base (move ? 0xfff05050 : 0xff50b464);

    g.fillAll (base.withAlpha ((juce::uint8) (move ? 0x2e : 0x1f)));

    juce::Path outline;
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
    return midiHeaderButton.get();
}
