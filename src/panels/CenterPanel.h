#pragma once

#include "ColumnFilterChipsBar.h"
#include "ColumnFilterState.h"
#include "LibrarySearchInterface.h"
#include "ResultsViewInterface.h"
#include "SearchBarRules.h"
#include "library/lists/MidiFileInfo.h"
#include "library/lists/RowsByPath.h"
#include "library/store/SearchContext.h"
#include "library/lists/SharedFileList.h"
#include "table/SearchResultsTable.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class ConfigurationManager;
class GenreManager;
class MidiFileStore;

/** The middle column of the main window: search row, results row, speed row, the
    column filter chips and below them the results table or the galaxy view.

    The table and the galaxy view are handed in from outside (setResultsView,
    setGalaxyView); the panel lays them out, shows one of them and reaches the table
    only through ResultsViewInterface. Message thread only.
*/
class CenterPanel : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public juce::TextEditor::Listener,
                    public SearchResultsTable::Listener
{
public:
    /** Announcements of the result flow; nothing registers with them today. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void fileSelected (int) {}
        virtual void fileDoubleClicked (int) {}
        virtual void searchQueryChanged (const juce::String&) {}
        virtual void resultsUpdated (int) {}
    };

    CenterPanel();
    ~CenterPanel() override;

    //==============================================================================
    // Callbacks (each optional)

    juce::String displayText;
    std::function<void (bool enabled)> onAutoPlayChanged;
    std::function<void (double multiplier)> onSpeedChanged;
    std::function<void (bool enabled, double bpm)> onMasterTempoChanged;
    std::function<void (const juce::String& query)> onSearchQueryChanged;
    std::function<void (const MidiFileInfo& file, int fileIndex)> onFileSelected;
    std::function<void (int fileIndex, int stars)> onRatingChanged;
    std::function<void (int fileIndex)> onPlayButtonClicked;
    std::function<void (int fileIndex, int octaveShift)> onOctaveChanged;
    std::function<void (int columnId, bool forwards)> onSortChanged;
    std::function<void()> onTableLayoutChanged;
    std::function<void (float position)> onSeekRequested;
    std::function<void (bool galaxyActive)> onGalaxyViewToggled;
    std::function<void (const juce::StringArray& files, const juce::File& targetFolder, bool move)> onMidiFilesDropped;
    std::function<void()> onColumnFiltersChanged;
    std::function<void()> onMidiControlsClicked;
    std::function<bool()> hasMidiInputDevices;
    std::function<bool()> isMidiControlsOpen;
    /** The MIDI header button, which the MIDI controls call-out points at. */
    juce::Component* getMidiHeaderButton() const noexcept;

    //==============================================================================
    // Content and services

    /** The results table: its component and the interface the panel drives it by. Both
        stay owned by the caller and must outlive the panel (or be replaced first).
    */
    void setResultsView (juce::Component* view, ResultsViewInterface* table);

    /** setResultsView for the real table, and the panel listens to it until replaced
        (null detaches). The caller keeps owning table and view; the view drives the table.
    */
    void setResultsTable (SearchResultsTable* table, ResultsViewInterface* view);

    /** The galaxy view and the call that ends its dimming; owned by the caller like the table. */
    void setGalaxyView (juce::Component* view, std::function<void()> clearDimming = {});

    /** The table given to setResultsTable and the galaxy view, when set (for the wiring). */
    SearchResultsTable* getResultsTable() const noexcept { return listenedTable.getComponent(); }
    juce::Component* getGalaxyView() const noexcept { return galaxyView.getComponent(); }

    /** Hands over the configuration and restores the saved column filters. */
    void setConfigurationManager (ConfigurationManager* manager);

    MidiFileStore* midiFileStore = nullptr;
    LibrarySearchInterface* searchEngine = nullptr;
    GenreManager* genreManager = nullptr;
    ConfigurationManager* getConfigurationManager() const noexcept { return configurationManager; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    //==============================================================================
    // View switch

    void setGalaxyViewActive (bool active);
    bool isGalaxyViewActive() const noexcept { return galaxyViewActive; }

    //==============================================================================
    // Search bar

    void clearSearch();
    void addToSearchHistory (const juce::String& text);
    void showSearchHistoryPopup();
    void updateSearchBarPlaceholder();
    void setSearchQueryDisplayOnly (const juce::String& text);
    /** The library's file count for the placeholder; -1 (the start) leaves it to the store. */
    void setLibraryFileCount (int count);
    const juce::String& getSearchQuery() const noexcept { return searchQuery; }
    bool isQueryDisplayOnly() const noexcept { return queryDisplayOnly; }

    /** The debounce expiry. */
    void timerCallback();

    /** Replaces the debounce timer and the millisecond counter (tests). */
    void setDebounceClock (std::unique_ptr<DebounceTimer> timer, std::function<juce::uint32()> millisecondCounter);

    /** What a choice in the history menu or the genre menu does (1-based item ids). */
    void handleSearchHistoryChoice (int itemId);
    void handleGenreMenuChoice (int itemId, const juce::StringArray& genres);

    //==============================================================================
    // Result flow

    SearchContext getCurrentSearchContext() const;
    void updateSearchResults();
    void applyColumnFiltersToResults();
    void updateResultsLabel();
    void notifyResultsUpdated();
    void setDisplayOnlyResults (const juce::Array<MidiFileInfo>& files);
    void showFolderContents (const juce::File& folder);
    void showSmartCollection (const juce::String& name);
    /** The collection shown now goes by another name: only its label changes, the rows
        and their selection stay. */
    void renameShownCollection (const juce::String& name);
    void clearFilter();
    void setLoadingState (bool loading);
    void clearResults();
    /** Shows the list: the one held when these are its entries, else a copy of them. */
    void updateFileList (const juce::Array<MidiFileInfo>& files, bool flag = false);
    /** Shows this list, shared with the caller and the table, not copied. */
    void updateFileList (SharedFileList files);
    /** Shows the scope's first rows while the rest is read: the label and the search box
        say it is loading rather than count them. Any other list or scope replaces them. */
    void showFirstRows (SharedFileList files);
    void setSearchResults (const juce::Array<MidiFileInfo>& results);
    void findNext();

    const juce::Array<MidiFileInfo>& getFileList() const noexcept { return *fileList; }
    /** The list as shared with the table. */
    const SharedFileList& getSharedFileList() const noexcept { return fileList; }
    /** True when every row of this list is shown as it stands: the whole list, no row
        narrowed away, no field different; showing it again would change nothing. */
    bool showsWholeList (const juce::Array<MidiFileInfo>& files) const;
    /** Applies an edit the library stored to every entry of the path in the panel's list,
        which filters and searches start from again; the entries whose path it compared. */
    int updateFileEntries (const juce::String& path, const std::function<void (MidiFileInfo&)>& change);
    const juce::Array<int>& getFilteredIndices() const noexcept { return filteredIndices; }
    /** The times updateFileList copied a list in, rather than keeping the one it held. */
    int getListCopyCount() const noexcept { return listCopies; }

    //==============================================================================
    // What the results table reports (its listener operations)

    void fileSelected (int fileIndex) override;
    void fileDoubleClicked (int fileIndex) override;
    void selectionChanged (const juce::Array<int>& fileIndices) override;
    void sortOrderChanged (int columnId, bool forwards) override;
    void fileRatingChanged (int fileIndex, int stars) override;
    void filesRatingChanged (const juce::StringArray& paths, int stars) override;
    void playButtonClicked (int fileIndex) override;
    void octaveValueChanged (int fileIndex, int octaveShift) override;
    void tableLayoutChanged() override;
    void thumbnailSeekRequested (float position) override;
    void columnFilterRequested (int columnId, juce::Rectangle<int> headerCell) override;

    //==============================================================================
    // Speed and master tempo

    void updateMasterTempoBPMFieldState();
    void setMasterTempoAvailable (bool available);
    void restoreSpeedControls (double multiplier, bool masterTempoEnabled, double bpm);
    double getSpeedMultiplier() const noexcept { return speedMultiplier; }

    //==============================================================================
    // Column filters

    ColumnFilterState& getColumnFilterState() noexcept { return columnFilterState; }
    void restoreColumnFilterState();
    void onColumnFilterApplied();
    void updateLookAndFeelFilterState();
    void showFilterPopup (int columnId, juce::Rectangle<int> screenArea);

    /** The popup for a filterable column (sized), or nullptr for any other id. */
    std::unique_ptr<juce::Component> createFilterPopup (int columnId);

    //==============================================================================
    // Drop target

    bool canImportDroppedMidiFiles (const juce::StringArray& files) const;
    void updateMidiDropFeedback (const juce::StringArray& files);
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isMidiDropHighlighted() const noexcept { return midiDropHighlight; }
    int getMidiDropFileCount() const noexcept { return midiDropFileCount; }

    /** The Shift state read at drop and paint time; replaceable for tests. */
    std::function<bool()> isShiftDown = [] {
        return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
    };

    //==============================================================================
    // Component

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    //==============================================================================
    /** A picture button of the header: gradient, picture and caption. */
    class HeaderPictureButton : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onClick;
        bool isHovered = false;
        bool isPressed = false;

    protected:
        virtual const juce::Image* getPicture() const = 0;
        virtual juce::String getCaption() const = 0;
        virtual bool isHighlighted() const { return isHovered; }
    };

    class GalaxyButton : public HeaderPictureButton
    {
    public:
        const juce::Image* image = nullptr;
        juce::String caption{"View Galaxy"};

    private:
        const juce::Image* getPicture() const override { return image; }
        juce::String getCaption() const override { return caption; }
    };

    class MidiHeaderButton : public HeaderPictureButton, private juce::Timer
    {
    public:
        MidiHeaderButton();
        ~MidiHeaderButton() override;
        void timerCallback() override;

        juce::Image icon;
        bool hasDevices = false;
        bool isOpen = false;
        std::function<bool()> hasMidiInputDevices;
        std::function<bool()> isMidiControlsOpen;

    private:
        const juce::Image* getPicture() const override { return &icon; }
        juce::String getCaption() const override { return "MIDI"; }
        bool isHighlighted() const override { return isHovered || isOpen; }
    };

    //==============================================================================
    // Children, reachable for the owner's wiring and the tests

    std::unique_ptr<juce::TextEditor> searchBox;
    std::unique_ptr<juce::TextButton> clearSearchButton;
    std::unique_ptr<juce::DrawableButton> historyButton;
    std::unique_ptr<juce::TextButton> helpButton;
    std::unique_ptr<juce::TextButton> genreFilterButton;
    std::unique_ptr<juce::ToggleButton> globalSearchToggle;
    std::unique_ptr<juce::ToggleButton> autoPlayToggle;
    std::unique_ptr<juce::ToggleButton> searchInPathToggle;
    std::unique_ptr<juce::Label> searchLabel;
    std::unique_ptr<juce::Label> resultsLabel;
    std::unique_ptr<GalaxyButton> galaxyButton;
    std::unique_ptr<MidiHeaderButton> midiHeaderButton;
    juce::OwnedArray<juce::TextButton> speedButtons;
    std::unique_ptr<juce::ToggleButton> masterTempoToggle;
    std::unique_ptr<juce::TextEditor> masterTempoBpmField;
    std::unique_ptr<juce::Label> bpmLabel;
    std::unique_ptr<ColumnFilterChipsBar> columnFilterChipsBar;

    /** The help call-out's texts. */
    static juce::String getRandomSetHelpText();
    static juce::String getSimilarityHelpText();

    /** The header height: 111 with filter chips, else 85 (at most the panel's height). */
    int getHeaderHeight() const;

    /** The narrowest width at which the header shows every control (the search toggles
        with their labels, the MIDI button, the tempo override) and the table its Name
        column whole: the speed chips (186), a 10 px gap and the tempo override (150)
        before the 4 px inset and the 155 px the header buttons cover. */
    static constexpr int fullHeaderWidth = 186 + 10 + 150 + 4 + 155;

private:
    static juce::Array<int> allIndices (int n);

    void setupComponents();
    void setupSpeedControls();
    void setupColumnFilterChipsBar();

    void restartSearchDebounce();
    void applyClearButtonRule();
    void leaveRandomSetMode();
    /** A similar-files list or random set shown over the scope is left: its line and its
        marks go, and with clearQuery the text naming it too; without, a query typed over
        it searches the scope, not the list. */
    void leaveShownList (bool clearQuery);
    /** Filters the store again and shows the rows, or none without a store. */
    void reshowRows();
    void showNoRows();
    void notifyFileSelected (int fileIndex);
    void notifyFileDoubleClicked (int fileIndex);
    void notifySearchQueryChanged();
    void handleGlobalToggle();
    void handleInPathToggle();
    void handleAutoPlayToggle();
    void showGenreMenu();
    void showHelpCallOut();
    void speedChipClicked (double multiplier);
    void masterTempoToggleClicked();
    void bpmFieldReturnPressed();
    void bpmFieldFocusLost();
    double readClampedBpm() const;
    void layOutSpeedRow (juce::Rectangle<int> inner);
    juce::Component* getShownView() const;
    void changeScope (const juce::File& folder, const juce::String& collection);

    //==============================================================================
    juce::Component::SafePointer<juce::Component> resultsView;
    ResultsViewInterface* resultsTable = nullptr;
    juce::Component::SafePointer<SearchResultsTable> listenedTable;
    juce::Component::SafePointer<juce::Component> galaxyView;
    std::function<void()> clearGalaxyDimming;

    juce::Image galaxyViewIcon, listViewIcon;
    bool galaxyViewActive = false;

    ConfigurationManager* configurationManager = nullptr;

    juce::String searchQuery;
    bool queryDisplayOnly = false;
    int libraryFileCount = -1;
    bool rowsIncomplete = false;
    juce::String searchPlaceholder; // the search box's latest text when empty
    juce::File currentFolder;
    juce::String currentCollection;
    SharedFileList fileList = makeSharedFileList(); // the table's too, when handed to it
    RowsByPath shownRowsByPath;                     // of fileList; cleared wherever the list is replaced
    int listCopies = 0;
    juce::Array<int> filteredIndices;
    bool globalSearch = false;
    bool searchInPath = false;
    bool midiDropHighlight = false;
    int midiDropFileCount = 0;
    juce::uint32 lastSearchEditTime = 0;

    std::unique_ptr<DebounceTimer> debounceTimer;
    std::function<juce::uint32()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };

    double speedMultiplier = 1.0;
    bool masterTempoAvailable = true;

    // The (enabled, bpm) that Return reported, until the field changes: the focus loss
    // that follows Return must not report the same value again.
    std::optional<std::pair<bool, double>> bpmReportedByReturn;

    ColumnFilterState columnFilterState;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CenterPanel)
};
