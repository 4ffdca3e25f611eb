/*
 * Builds a side panel with two tabs, a folder tree and a smart collection list, and turns clicks,
 * keys, drops and dialogs into one current selection. Events from either page come in through
 * small adapter objects, update selectedFolder, selectedCollectionName and isCollectionsTabActive,
 * and go out to registered listeners and to optional callbacks. Adding and removing folders goes
 * through WatchedFolderStore first, after which the tree, the buttons and the callbacks are
 * brought up to date. The constructor creates no child components: setupComponents does, so
 * methods that can run earlier test their pointers. The database may be set before or after that
 * call.
 */
#include "panels/LeftPanel.h"

#include "ui/TessaroMessageDialog.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/lists/GlobalFileList.h"
#include "library/drives/VanishedFiles.h"
#include "library/folders/WatchedFolderStore.h"
#include "platform/AppPaths.h"

namespace
{
const juce::Colour panelBackground (0xff2a2a2a);

void logDebug (const juce::String& text)
{
    // The caller has already built the text by the time this test runs, so the test saves the
    // write but not the string building.
    if (LogManager::isDebugEnabled())
        LogManager::debug (text);
}

// Draws in a 24 by 24 space centred on (12, 12): a round body, six teeth and a centre hole joined
// into one path. The caller picks the colour, so the same shape serves for each button state.
std::unique_ptr<juce::Drawable> drawnGear (juce::Colour colour)
{
    juce::Path gear;
    gear.addEllipse (4.0f, 4.0f, 16.0f, 16.0f);
    for (int i = 0; i < 6; ++i)
    {
        juce::Path tooth;
        tooth.addRectangle (10.5f, 0.0f, 3.0f, 5.0f);
        // The tooth is drawn at the top and then turned about the centre in steps of pi / 3. For i
        // = 2 that is 120 degrees, and i = 5 ends at 300 degrees, so none lands on the first.
        tooth.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 3.0f * (float) i, 12.0f, 12.0f));
        gear.addPath (tooth);
    }
    juce::Path hole;
    hole.addEllipse (9.0f, 9.0f, 6.0f, 6.0f);
    gear.addPath (hole);
    // Even-odd filling leaves an area covered by two shapes empty, which is what cuts the centre
    // hole out of the body. With non-zero winding the inner circle could be filled in.
    gear.setUsingNonZeroWinding (false);
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (gear);
    drawable->setFill (colour);
    return drawable;
}

/** A price-tag shape for the genre editor button. */
std::unique_ptr<juce::Drawable> drawnTag (juce::Colour colour)
{
    juce::Path tag;
    tag.startNewSubPath (3.0f, 12.0f);
    tag.lineTo (11.0f, 4.0f);
    tag.lineTo (20.0f, 4.0f);
    tag.lineTo (20.0f, 13.0f);
    tag.lineTo (12.0f, 21.0f);
    tag.closeSubPath();
    juce::Path hole;
    hole.addEllipse (15.0f, 7.0f, 3.0f, 3.0f);
    tag.addPath (hole);
    // As with the gear, even-odd filling makes the small circle a hole in the tag instead of more
    // filled area.
    tag.setUsingNonZeroWinding (false);
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (tag);
    drawable->setFill (colour);
    return drawable;
}

// Takes the drawing function itself, not a finished image, so that one shape can be made three
// times in the colours for the normal, hover and pressed states.
std::unique_ptr<juce::DrawableButton> makeIconButton (const juce::String& name, const juce::String& tooltip,
                                                      std::unique_ptr<juce::Drawable> (*make) (juce::Colour))
{
    auto button = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageFitted);
    button->setTooltip (tooltip);
    button->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    // Clicking the icon must not take the keyboard focus away from the component that handles the
    // arrow and return keys.
    button->setWantsKeyboardFocus (false);
    auto normal = make (juce::Colours::lightgrey);
    auto over = make (juce::Colours::white);
    auto down = make (juce::Colours::grey);
    // DrawableButton makes its own copies of the images, so the three local drawables may be
    // destroyed when this function returns.
    button->setImages (normal.get(), over.get(), down.get());
    return button;
}
} // namespace

//==============================================================================
struct LeftPanel::FolderTreeListener : FolderTreeComponent::Listener
{
    // Keeps a plain reference to the panel, so it must not outlive it. The panel owns this object
    // and unregisters it from the tree in its destructor.
    explicit FolderTreeListener (LeftPanel& p)
        : panel (p) {}
    void folderSelected (const juce::File& f) override { panel.handleFolderSelection (f); }
    void folderDoubleClicked (const juce::File& f) override { panel.handleFolderSelection (f); }
    void folderDoubleClickedForCheck (const juce::File& f) override
    {
        // The callbacks are optional, and calling an empty std::function throws, so each one is
        // tested before use.
        if (panel.onFolderCheckRequested)
            panel.onFolderCheckRequested (f);
    }
    void folderScanRequested (const juce::File& f) override
    {
        if (panel.onFolderScanRequested)
            panel.onFolderScanRequested (f);
    }
    void folderRemovalRequested (const juce::File&) override { panel.showRemoveFolderConfirmation(); }

    LeftPanel& panel;
};

// Passes collection clicks on to the panel. Like the folder adapter it holds a reference to its
// owner and is unregistered before it is destroyed.
struct LeftPanel::SmartCollectionsListener : SmartCollectionsComponent::Listener
{
    explicit SmartCollectionsListener (LeftPanel& p)
        : panel (p) {}
    void collectionSelected (const juce::String& name) override
    {
        panel.selectSmartCollection (name);
        // Needed even though a tab change refreshes the buttons too: with the Collections tab
        // already in front no tab change happens, and the remove button depends on which item is
        // selected.
        panel.updateHeaderButtonVisibility();
        // With several collections selected the panel state and its listeners have been updated by
        // now, but the single-name callback is held back, since one name would not describe the
        // selection.
        if (panel.smartCollections != nullptr && panel.smartCollections->selectedCollectionNames.size() > 1)
            return;
        if (panel.onSmartCollectionSelected)
            panel.onSmartCollectionSelected (name);
    }

    LeftPanel& panel;
};

//==============================================================================
LeftPanel::CustomTabbedComponent::CustomTabbedComponent (LeftPanel* panel)
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), owner (panel)
{
}

void LeftPanel::CustomTabbedComponent::paintOverChildren (juce::Graphics& g)
{
    // Half a pixel up puts a one pixel line exactly on the last row of the tab bar. With a depth
    // of 34, y is 33.5 and the line covers 33 to 34.
    const float y = (float) getTabBarDepth() - 0.5f;
    g.setColour (juce::Colour (0xff444444));
    g.drawLine (0.0f, y, (float) getWidth(), y, 1.0f);
}

void LeftPanel::CustomTabbedComponent::resized()
{
    // The base class must run first because it gives the bar its full width. Doing it after the
    // trimming below would undo the space kept free for the icon buttons.
    juce::TabbedComponent::resized();
    auto& bar = getTabbedButtonBar();
    const int w = bar.getWidth();
    // The reserved space gives way before the tabs do: the bar keeps 40 pixels, or its full width
    // if that is less. With 62 reserved, a width of 200 leaves a bar of 138, a width of 80 leaves
    // 40, and a width of 30 reserves nothing.
    const int r = juce::jmin (juce::jmax (w - 40, 0), rightReservedWidth);
    bar.setBounds (bar.getX(), bar.getY(), juce::jmax (w - r, 0), bar.getHeight());
}

void LeftPanel::CustomTabbedComponent::applyTabColours()
{
    // The framework brightens the tabs behind; a darker colour for them keeps the
    // current tab the brightest.
    for (int i = 0; i < getNumTabs(); ++i)
        setTabBackgroundColour (i, i == getCurrentTabIndex() ? juce::Colours::darkgrey : juce::Colour (0xff303030));
}

void LeftPanel::CustomTabbedComponent::currentTabChanged (int newIndex, const juce::String&)
{
    applyTabColours();
    if (owner != nullptr)
        owner->tabChanged (newIndex);
}

//==============================================================================
void LeftPanel::ArrowButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void LeftPanel::ArrowButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void LeftPanel::ArrowButton::mouseDown (const juce::MouseEvent& e)
{
    // Acts on the press, not on the release, and ignores the other mouse buttons.
    if (e.mods.isLeftButtonDown() && onClick)
        onClick();
}

void LeftPanel::ArrowButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    g.setColour (isHovered ? juce::Colours::darkgrey.brighter (0.4f) : juce::Colours::darkgrey);
    g.fillRoundedRectangle (bounds, 2.0f);
    g.setColour (juce::Colours::grey);
    g.drawRoundedRectangle (bounds, 2.0f, 1.0f);
    juce::Path arrow;
    // The tip is the first point of the triangle: left of centre when collapsed, right of centre
    // when expanded. The flag is a copy that the panel must keep in step with its own isCollapsed.
    if (isCollapsed)
        arrow.addTriangle (cx - 3.0f, cy, cx + 3.0f, cy - 3.0f, cx + 3.0f, cy + 3.0f);
    else
        arrow.addTriangle (cx + 3.0f, cy, cx - 3.0f, cy - 3.0f, cx - 3.0f, cy + 3.0f);
    g.setColour (juce::Colours::white);
    g.fillPath (arrow);
}

//==============================================================================
LeftPanel::LeftPanel (ConfigurationManager& configuration)
    : configManager (&configuration)
{
    setWantsKeyboardFocus (true);
}

// The order matters here. Adapters are unregistered while both sides still exist, and the tabs go
// before the two pages they display, because the tab component does not own those pages.
LeftPanel::~LeftPanel()
{
    if (folderTree != nullptr && folderTreeListener != nullptr)
        folderTree->listeners.remove (folderTreeListener.get());
    if (smartCollections != nullptr && smartCollectionsListener != nullptr)
        smartCollections->removeListener (smartCollectionsListener.get());
    folderTreeListener.reset();
    smartCollectionsListener.reset();
    arrowButton.reset();
    removeButton.reset();
    addButton.reset();
    genreEditorButton.reset();
    collectionsSettingsButton.reset();
    tabs.reset();
    smartCollections.reset();
    folderTree.reset();
}

// Creates the children and wires them to the panel. The tabs member is assigned before any tab is
// added, because adding the first tab selects it and so calls tabChanged while the buttons are
// still null; the null tests in the methods reached from there are needed for this.
void LeftPanel::setupComponents()
{
    tabs = std::make_unique<CustomTabbedComponent> (this);
    tabs->setTabBarDepth (34);
    tabs->rightReservedWidth = 62;
    // Setting the bar depth has already laid the tabs out with the earlier reserved width, so the
    // layout is run again with the new one.
    tabs->resized();

    folderTree = std::make_unique<FolderTreeComponent>();
    folderTree->setConfigManager (configManager);
    // The database may still be null at this point. setDatabase hands a later one to the tree and
    // reloads the folders.
    folderTree->database = database;
    folderTreeListener = std::make_unique<FolderTreeListener> (*this);
    folderTree->listeners.add (folderTreeListener.get());
    folderTree->onFolderDropped = [this] (const juce::File& f) { addFolderFromPath (f); };
    // Said to be the same drive: its renamed files are found moved, and the tree shows them, at once.
    folderTree->onDriveAnswerKept = [this] (const juce::String& folder, bool kept, bool sameDrive) {
        if (kept && sameDrive && onFolderScanRequested)
            onFolderScanRequested (juce::File (folder));
    };
    folderTree->setWatchedFolders (WatchedFolderStore (database).enabledFolders());

    smartCollections = std::make_unique<SmartCollectionsComponent>();
    smartCollectionsListener = std::make_unique<SmartCollectionsListener> (*this);
    smartCollections->addListener (smartCollectionsListener.get());

    // The last argument, false, leaves ownership of the page with the panel's unique_ptr. With
    // true it would be deleted twice.
    tabs->addTab ("Folders", juce::Colours::darkgrey, folderTree.get(), false);
    tabs->addTab ("Collections", juce::Colours::darkgrey, smartCollections.get(), false);
    tabs->setCurrentTabIndex (0);
    tabs->applyTabColours();

    addButton = std::make_unique<juce::TextButton> ("+ Add Folder");
    addButton->setTooltip ("Add a folder to scan for MIDI files");
    addButton->onClick = [this] { addButtonClicked(); };
    addAndMakeVisible (*addButton);

    removeButton = std::make_unique<juce::TextButton> ("- Remove Folder");
    removeButton->setTooltip ("Remove the selected folder");
    removeButton->onClick = [this] { removeButtonClicked(); };
    addAndMakeVisible (*removeButton);

    updateFolderButtonStates();

    arrowButton = std::make_unique<ArrowButton>();
    arrowButton->onClick = [this] { setCollapsed (! isCollapsed); };
    addAndMakeVisible (*arrowButton);
    arrowButton->isCollapsed = isCollapsed;
    arrowButton->repaint();

    addAndMakeVisible (*tabs);

    collectionsSettingsButton = makeIconButton ("CollectionsSettingsButton", "Open Smart Collection Editor", drawnGear);
    collectionsSettingsButton->onClick = [this] {
        if (onCollectionsSettingsRequested)
            onCollectionsSettingsRequested();
    };
    // Added without being made visible, as is the genre button below. updateHeaderButtonVisibility
    // decides when the two are shown.
    addChildComponent (*collectionsSettingsButton);

    genreEditorButton = makeIconButton ("GenreEditorButton", "Open Genre Editor", drawnTag);
    genreEditorButton->onClick = [this] {
        if (onGenreEditorRequested)
            onGenreEditorRequested();
    };
    addChildComponent (*genreEditorButton);

    updateHeaderButtonVisibility();
}

// Can be called before or after setupComponents. Without a tree the pointer is just stored, and
// setupComponents picks it up later.
void LeftPanel::setDatabase (SqliteDatabase* db)
{
    database = db;
    if (folderTree != nullptr)
    {
        folderTree->database = db;
        folderTree->setWatchedFolders (WatchedFolderStore (database).enabledFolders());
    }
    updateFolderButtonStates();
}

//==============================================================================
void LeftPanel::resized()
{
    updateLayout();
}

// Places the children inside a margin of 2 pixels. At a width of 300, a is 296, the arrow spans
// 278 to 298 and the tabs span 2 to 276, so they do not touch. The arrow is placed before the
// collapsed test because it has to stay reachable for opening the panel again.
void LeftPanel::updateLayout()
{
    const int a = juce::jmax (getWidth() - 4, 0);
    const int b = juce::jmax (getHeight() - 4, 0);
    if (arrowButton != nullptr)
    {
        arrowButton->setBounds (a - 18, 2, 20, 30);
        arrowButton->setVisible (true);
    }

    if (isCollapsed)
    {
        // The icon buttons are children of the panel, not of the tabs, so hiding the tabs would
        // leave them showing. Each has to be hidden by itself.
        for (juce::Component* c : {(juce::Component*) tabs.get(), (juce::Component*) addButton.get(),
                                   (juce::Component*) removeButton.get(), (juce::Component*) collectionsSettingsButton.get(),
                                   (juce::Component*) genreEditorButton.get()})
            if (c != nullptr)
                c->setVisible (false);
        return;
    }
    // A resize can arrive before setupComponents has created the children.
    if (tabs == nullptr || addButton == nullptr || removeButton == nullptr)
        return;

    const int c = juce::jmax (a - 22, 0);
    tabs->setVisible (true);
    addButton->setVisible (true);
    removeButton->setVisible (true);

    const int t = juce::jmin (b, 30);
    const int buttonHeight = juce::jmax (t - 4, 0);
    const int wh = juce::jmax (c - 8, 0);
    // Half the row less 2 pixels goes to the add button, and the remove button takes what is left.
    // A row of 266 is split into 131 and 135, so rounding loses no pixel.
    const int wa = juce::jmin (wh / 2 - 2, wh);
    addButton->setBounds (6, 4, wa, buttonHeight);
    removeButton->setBounds (6 + wa, 4, wh - wa, buttonHeight);

    // The gap shrinks before the tab height can turn negative. At a height of 600, b is 596, t is
    // 30 and g is 4, so the tabs start at 36 and are 562 high, ending 2 pixels above the bottom.
    const int g = juce::jmin (b - t, 4);
    tabs->setBounds (2, 2 + t + g, c, b - t - g);

    const int r = tabs->getRight();
    const int y = tabs->getY() + 3;
    if (genreEditorButton != nullptr && collectionsSettingsButton != nullptr)
    {
        // Both icons sit over the strip the tab bar leaves free. With the tabs ending at 276 and
        // 62 reserved, the bar stops at 214 while the left icon starts at 218. Changing the sizes
        // here means checking rightReservedWidth too.
        genreEditorButton->setBounds (r - 29, y, 28, 28);
        collectionsSettingsButton->setBounds (r - 58, y, 28, 28);
        // The icons overlap the bounds of the tab component, so they must lie above it to be seen
        // and clicked. Passing false keeps them from taking the focus.
        genreEditorButton->toFront (false);
        collectionsSettingsButton->toFront (false);
    }
    updateHeaderButtonVisibility();
}

void LeftPanel::paint (juce::Graphics& g)
{
    g.fillAll (panelBackground);
    g.setColour (juce::Colours::darkgrey);
    g.drawRect (getLocalBounds(), 1);
}

void LeftPanel::setCollapsed (bool collapsed)
{
    // A repeated call changes nothing, so it neither writes the configuration again nor calls the
    // callback.
    if (collapsed == isCollapsed)
        return;
    isCollapsed = collapsed;
    if (arrowButton != nullptr)
    {
        arrowButton->isCollapsed = collapsed;
        arrowButton->repaint();
    }
    // Lays out the children inside the present bounds. The callback comes last, when the new state
    // is already applied and passed to the configuration for saving.
    updateLayout();
    auto& config = configManager->getConfiguration();
    config.leftPanelCollapsed = collapsed;
    configManager->saveConfiguration (config);
    if (onCollapsedChanged)
        onCollapsedChanged (collapsed);
}

// Fits the shared header to the tab in front. The same two text buttons serve both tabs, so their
// texts, tooltips and enabled states are switched here, while the icon buttons show just on an
// expanded Collections tab.
void LeftPanel::updateHeaderButtonVisibility()
{
    if (tabs == nullptr)
        return;
    const int t = tabs->getCurrentTabIndex();
    const bool collections = t == 1;
    if (collectionsSettingsButton != nullptr)
        collectionsSettingsButton->setVisible (! isCollapsed && collections);
    if (genreEditorButton != nullptr)
        genreEditorButton->setVisible (! isCollapsed && collections);
    if (addButton == nullptr || removeButton == nullptr)
        return;

    auto setText = [] (juce::TextButton& button, const juce::String& text, const juce::String& tip) {
        if (button.getButtonText() != text)
        {
            button.setButtonText (text);
            button.repaint();
        }
        button.setTooltip (tip);
    };
    setText (*addButton, collections ? "+ Add Collection" : "+ Add Folder",
             collections ? "Create a new Smart Collection" : "Add a folder to scan for MIDI files");
    setText (*removeButton, collections ? "- Remove Collection" : "- Remove Folder",
             collections ? "Delete the selected collection" : "Remove the selected folder");

    // Runs after the texts are set because updateFolderButtonStates may replace the remove tooltip
    // with the one for a folder that no longer exists.
    if (collections)
        removeButton->setEnabled (smartCollections != nullptr && smartCollections->canDeleteSelectedItem());
    else
        updateFolderButtonStates();
}

// Removal is allowed for a watched root, not for a folder beneath one. The root test asks the
// store and not the disk, so a root whose directory is gone can still be removed and gets its own
// tooltip.
void LeftPanel::updateFolderButtonStates()
{
    if (addButton == nullptr || removeButton == nullptr)
        return;
    addButton->setEnabled (true);
    const bool isRoot = isWatchedFolderRoot (selectedFolder);
    removeButton->setEnabled (isRoot);
    removeButton->setTooltip (isRoot && ! selectedFolder.exists() ? "Remove this orphaned folder from the database"
                                                                  : "Remove the selected folder");
}

bool LeftPanel::isWatchedFolderRoot (const juce::File& folder) const
{
    return WatchedFolderStore (database).isRoot (folder);
}

bool LeftPanel::isLibraryFolder (const juce::File& folder) const
{
    // A folder that is missing or offline fails here even if it is still recorded, so this answers
    // whether a folder can be shown now, unlike isWatchedFolderRoot.
    if (! folder.isDirectory())
        return false;
    const auto path = folder.getFullPathName();
    const auto folders = WatchedFolderStore (database).enabledFolders();
    return std::any_of (folders.begin(), folders.end(),
                        [&] (const WatchedFolder& watched) { return GlobalFileList::isAtOrBelow (path, watched.folderPath); });
}

//==============================================================================
void LeftPanel::tabChanged (int index)
{
    if (index == 1)
        isCollectionsTabActive = true;
    else if (index == 0)
    {
        isCollectionsTabActive = false;
        // A folder removed from the library may still be on the disk: never shown again.
        juce::File target;
        // The current selection is tried first, then the one from the configuration. The second
        // case is the usual one after a collection was chosen, since selectSmartCollection empties
        // selectedFolder. getChildFile returns an absolute path as it is and resolves a relative
        // one against the working directory.
        if (selectedFolder.getFullPathName().isNotEmpty() && isLibraryFolder (selectedFolder))
            target = selectedFolder;
        else if (configManager != nullptr && configManager->getConfiguration().lastSelectedFolder.isNotEmpty())
            target = juce::File::getCurrentWorkingDirectory().getChildFile (configManager->getConfiguration().lastSelectedFolder);
        // The saved path has not been tested yet and may name a folder that has left the library
        // or the disk. If it fails, the selection stays as it was and nothing is reported.
        if (target.getFullPathName().isNotEmpty() && isLibraryFolder (target))
        {
            selectedFolder = target;
            if (onFolderSelected)
                onFolderSelected (target);
        }
    }
    updateHeaderButtonVisibility();
}

void LeftPanel::handleFolderSelection (const juce::File& folder)
{
    // Drops a repeat, such as the double click that follows a click on the same folder. Case is
    // ignored in the comparison. While a collection is active the same folder must still pass,
    // because choosing it means switching back.
    if (folder.getFullPathName().equalsIgnoreCase (selectedFolder.getFullPathName()) && ! isCollectionsTabActive)
        return;

    // Must be set before the tab is switched: tabChanged reads selectedFolder, and with the old
    // value it could fall back to the folder from the configuration.
    selectedFolder = folder;
    selectedCollectionName.clear();
    isCollectionsTabActive = false;
    if (smartCollections != nullptr)
        smartCollections->deselectAllRows();
    if (tabs != nullptr)
        tabs->setCurrentTabIndex (0);
    // Called directly because no tab change, and so no button refresh, follows when the Folders
    // tab is already in front.
    updateFolderButtonStates();

    logDebug ("LeftPanel: Folder selected - " + folder.getFileName() + " (Full path: " + folder.getFullPathName() + ")");
    logDebug ("LeftPanel: Notifying " + juce::String (listeners.size()) + " listeners");
    notifyFolderSelected (folder);
    if (onFolderSelected)
        onFolderSelected (folder);
    else
        logDebug ("LeftPanel: WARNING - onFolderSelected callback is not set!");
}

void LeftPanel::selectFolder (const juce::File& folder)
{
    // The panel state is updated before the tree row is selected. Should the tree report that
    // selection back, it is then a repeat and handleFolderSelection drops it.
    handleFolderSelection (folder);
    if (folderTree != nullptr)
        folderTree->selectFolder (folder);
}

// The counterpart of handleFolderSelection: a collection and a folder are not selected together,
// so the folder is emptied. It tells the listeners but not onSmartCollectionSelected, which the
// click adapter calls itself.
void LeftPanel::selectSmartCollection (const juce::String& name)
{
    selectedCollectionName = name;
    selectedFolder = juce::File();
    isCollectionsTabActive = true;
    if (smartCollections != nullptr)
        smartCollections->selectCollection (name);
    if (tabs != nullptr)
        tabs->setCurrentTabIndex (1);
    notifySmartCollectionSelected (name);
}

void LeftPanel::rebuildFolderTree()
{
    if (folderTree == nullptr)
        return;
    juce::Logger::writeToLog ("LeftPanel: Rebuilding folder tree");
    // From the library's rows: a scan may have found a folder gone offline or back.
    // A read that gives nothing keeps the folders shown.
    const auto folders = database != nullptr ? WatchedFolderStore (database).enabledFolders() : std::vector<WatchedFolder>();
    if (! folders.empty())
        folderTree->refreshKeepingState (folders);
    else
        folderTree->rebuildMultiFolderTree();
}

void LeftPanel::notifyFolderSelected (const juce::File& folder)
{
    listeners.call ([&] (Listener& l) { l.folderSelected (folder); });
}

void LeftPanel::notifySmartCollectionSelected (const juce::String& name)
{
    listeners.call ([&] (Listener& l) { l.smartCollectionSelected (name); });
}

void LeftPanel::notifySelectionCleared()
{
    listeners.call ([] (Listener& l) { l.selectionCleared(); });
}

// Returning true marks the key as used, and false lets a parent component try it. Any key with a
// modifier is passed on, which leaves shortcuts to others.
bool LeftPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    if (isCollectionsTabActive)
    {
        if (key == juce::KeyPress::returnKey)
        {
            if (smartCollections == nullptr || smartCollections->selectedCollectionName.isEmpty())
                return false;
            selectSmartCollection (smartCollections->selectedCollectionName);
            return true;
        }
        // The up and down keys do nothing here but are still reported as used, so they do not
        // travel on to a parent component.
        return key == juce::KeyPress::upKey || key == juce::KeyPress::downKey;
    }

    const bool hasFolder = selectedFolder.getFullPathName().isNotEmpty() && selectedFolder.isDirectory();
    if (key == juce::KeyPress::returnKey)
    {
        if (! hasFolder)
            return false;
        handleFolderSelection (selectedFolder);
        if (folderTree != nullptr)
            folderTree->selectFolder (selectedFolder);
        return true;
    }
    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey)
    {
        if (! hasFolder)
            return false;
        const bool open = key == juce::KeyPress::rightKey;
        // The key counts as used even if the tree has no row for the folder. When there is one,
        // the tree is also told about the new open state after the row has changed.
        if (folderTree != nullptr && folderTree->rootItem != nullptr)
            if (auto* row = folderTree->findItemForFolder (selectedFolder))
            {
                row->setOpen (open);
                if (open)
                    folderTree->notifyFolderExpanded (selectedFolder);
                else
                    folderTree->notifyFolderCollapsed (selectedFolder);
            }
        return true;
    }
    return false;
}

//==============================================================================
void LeftPanel::addButtonClicked()
{
    // The button is shared, so the tab in front decides what it does. For collections nothing is
    // created here: the editor is requested through the same callback as the gear icon.
    if (tabs != nullptr && tabs->getCurrentTabIndex() == 1)
    {
        if (onCollectionsSettingsRequested)
            onCollectionsSettingsRequested();
        return;
    }
    showAddFolderDialog();
}

void LeftPanel::removeButtonClicked()
{
    if (tabs != nullptr && tabs->getCurrentTabIndex() == 1)
    {
        // Asked again at the time of the click, since the enabled state of the button reflects the
        // last refresh and not necessarily the present selection.
        if (smartCollections != nullptr && smartCollections->canDeleteSelectedItem())
            smartCollections->deleteSelectedItem();
        return;
    }
    showRemoveFolderConfirmation();
}

void LeftPanel::showAddFolderDialog()
{
    // launchAsync returns at once and destroying the chooser closes its dialog, so the object has
    // to live on after this method. Being static, it is shared by all panels, and a new dialog
    // replaces the previous one.
    static std::unique_ptr<juce::FileChooser> fileChooser;

    auto start = AppPaths::getMusicFolder();
    const auto& last = configManager->getConfiguration().lastBrowsedFolderPath;
    if (last.isNotEmpty())
    {
        // The saved path is used just when it is still a directory; otherwise the dialog starts in
        // the music folder.
        const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (last);
        if (candidate.isDirectory())
            start = candidate;
    }
    logDebug ("LeftPanel: AddFolder start at '" + start.getFullPathName() + "'");

    fileChooser = std::make_unique<juce::FileChooser> ("Select a folder to add", start, juce::String(), true);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = juce::WeakReference<LeftPanel> (this)] (const juce::FileChooser& chooser) {
                                  // The panel may be gone by the time the user answers, so the
                                  // weak reference is tested first. A cancelled dialog gives an
                                  // empty result list.
                                  if (safe != nullptr && chooser.getResults().size() > 0)
                                      safe->addFolderFromPath (chooser.getResults().getFirst());
                              });
}

// Shared end point for the folder dialog and for folders dropped on the tree, so the checks are
// made here and not in the callers. The order is to validate, store, refresh the tree, then
// announce the change and ask for a scan.
void LeftPanel::addFolderFromPath (const juce::File& folder)
{
    WatchedFolderStore store (database);
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
    {
        TessaroMessageDialog::show (this, "Invalid Folder", "The selected item is not a valid folder.", nullptr);
        return;
    }
    logDebug ("LeftPanel: Attempting to add watched folder: " + folder.getFullPathName());
    const auto added = store.add (folder);
    if (added == WatchedFolderStore::AddResult::anotherDrive)
    {
        // A drive that cannot be told is not called another one.
        const auto path = folder.getFullPathName();
        juce::String undecided;
        if (folderTree != nullptr)
            for (const auto& [place, found] : folderTree->getOfflineFolders().folders)
                if (found.kind == OfflineFolderLook::Kind::cannotTell && (path == place || path.startsWith (juce::File::addTrailingSeparator (place))))
                    undecided = place;
        TessaroMessageDialog::show (this, "Cannot Add Folder", undecided.isNotEmpty() ? VanishedFiles::undecidedDriveNotice (undecided) : VanishedFiles::anotherDriveNotice (path), nullptr);
        return;
    }
    // All the remaining results share one message, so the text has to cover both a duplicate and a
    // failed write.
    if (added != WatchedFolderStore::AddResult::added)
    {
        TessaroMessageDialog::show (this, "Cannot Add Folder", "This folder was already added or could not be added.",
                                    nullptr);
        return;
    }

    logDebug ("LeftPanel: Successfully added watched folder to config");
    // The tree is reloaded from the store before the callbacks run, so code called from them finds
    // the new folder already listed.
    if (folderTree != nullptr)
        folderTree->setWatchedFolders (store.enabledFolders());
    updateFolderButtonStates();
    if (onWatchedFoldersChanged)
    {
        logDebug ("LeftPanel: Calling onWatchedFoldersChanged callback");
        onWatchedFoldersChanged();
    }
    if (onFolderScanRequested)
    {
        logDebug ("LeftPanel: Calling onFolderScanRequested callback for: " + folder.getFullPathName());
        onFolderScanRequested (folder);
    }
    else
        logDebug ("LeftPanel: WARNING - onFolderScanRequested callback not set!");

    const auto parent = folder.getParentDirectory();
    // The parent is remembered so that the next dialog opens beside the folder just added: adding
    // "D:\Music\Midi" saves "D:\Music". The root of a drive is its own parent in JUCE, and the
    // last test leaves the saved path alone in that case.
    if (parent.getFullPathName().isNotEmpty() && parent.exists() && parent != folder)
    {
        auto& config = configManager->getConfiguration();
        config.lastBrowsedFolderPath = parent.getFullPathName();
        const bool saved = configManager->saveConfiguration (config);
        logDebug ("LeftPanel: Saved lastBrowsedFolderPath='" + parent.getFullPathName() + "' result=" + (saved ? "OK" : "FAILED"));
    }
}

void LeftPanel::showRemoveFolderConfirmation()
{
    // Works on selectedFolder and quietly does nothing unless it is a watched root, whether the
    // request came from the button or from the tree.
    if (! isWatchedFolderRoot (selectedFolder))
        return;
    const auto record = WatchedFolderStore (database).findRoot (selectedFolder);
    if (! record)
        return;

    // A stored display name takes precedence; without one the last part of the path is shown.
    const auto name = record->displayName.isNotEmpty() ? record->displayName : selectedFolder.getFileName();
    const auto message = "Remove folder '" + name + "' from library?\n\n" + "This will remove the folder from the library.\n" + "Path: " + record->folderPath;

    auto* window = new juce::AlertWindow ("Remove Folder", message, juce::MessageBoxIconType::QuestionIcon);
    window->addButton ("Remove", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The window deletes itself when dismissed, as the last argument asks, so the raw pointer
    // needs no owner. This method returns while the question is still open, which is why the
    // callback holds copies of the record and name and a weak reference to the panel.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safe = juce::WeakReference<LeftPanel> (this),
                                                                   recordCopy = *record, name] (int result) {
                                 // The results are those given to the two buttons: 1 for Remove
                                 // and 0 for Cancel, so the return key confirms and the escape key
                                 // leaves the library as it is.
                                 if (safe != nullptr && result == 1)
                                     safe->completeFolderRemoval (recordCopy, name);
                             }),
                             true);
}

void LeftPanel::completeFolderRemoval (const WatchedFolder& record, const juce::String& name)
{
    juce::Logger::writeToLog ("LeftPanel: Starting folder removal for: " + record.folderPath);
    if (onFolderRemovalStarted)
        onFolderRemovalStarted();

    WatchedFolderStore store (database);
    // Handed to the closing message on failure as well as on success, so code that reacted to
    // onFolderRemovalStarted is not left waiting after an error. The weak reference covers a panel
    // destroyed while that message is open.
    auto completed = [safe = juce::WeakReference<LeftPanel> (this)] {
        if (safe != nullptr && safe->onFolderRemovalCompleted)
            safe->onFolderRemovalCompleted();
    };

    // On failure the selection, the tree and the other callbacks are left untouched, because the
    // record is taken to be still in the store.
    if (! store.remove (record))
    {
        TessaroMessageDialog::show (getTopLevelComponent(), "Error", "Failed to remove the folder.", completed);
        return;
    }

    if (onFolderRemoved)
        onFolderRemoved (record.folderPath);
    // Cleared before the button update, which would otherwise judge the folder that was just
    // removed. onFolderRemoved gets the path from the record, so it does not depend on this field.
    selectedFolder = juce::File();
    if (folderTree != nullptr)
    {
        folderTree->setWatchedFolders (store.allFolders());
        folderTree->repaint();
    }
    updateFolderButtonStates();
    if (onWatchedFoldersChanged)
        onWatchedFoldersChanged();
    TessaroMessageDialog::show (getTopLevelComponent(), "Folder Removed", "Successfully removed folder: " + name, completed);
}
