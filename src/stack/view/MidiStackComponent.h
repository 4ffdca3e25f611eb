#pragma once

#include "stack/MidiStackCellActions.h"
#include "stack/MidiStackChordFitThumbnails.h"
#include "stack/MidiStackGeometry.h"
#include "stack/MidiStackLearnTargets.h"
#include "stack/MidiStackPaintFrame.h"
#include "stack/MidiStackRowVariations.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class MidiStackCoordinator;

/**
    The MIDI stack drawer: the 4 x 4 grid of the stack set with its header, column and
    row controls. It keeps no stack data: it draws what the coordinator and its model
    hold and turns clicks, keys, drags and drops into engine operations (the rules live
    in MidiStackCellActions and MidiStackSets; the rectangles in MidiStackGeometry).

    The owner embeds it (the right panel gives it its bounds and slides it open and
    closed) and sets the callbacks it needs. Message thread only.
*/
class MidiStackComponent : public juce::Component,
                           public juce::DragAndDropTarget,
                           public juce::FileDragAndDropTarget,
                           private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Every tick of the drawer's animation timer. */
        virtual void drawerHeightChanged (MidiStackComponent* drawer) = 0;
    };

    explicit MidiStackComponent (MidiStackCoordinator& coordinator);
    ~MidiStackComponent() override;

    //==============================================================================
    // Owner's callbacks

    std::function<void()> onToggleRequested;
    std::function<void (int libraryId, const juce::String& path)> onRevealInLibrary;
    std::function<bool (int libraryId, const juce::String& path)> canRevealInLibrary;
    std::function<juce::String()> getBrowserSelectionPath;
    std::function<void (const juce::String& path)> onSplitMidiRequested;
    std::function<void (const juce::String& path)> onOpenVariationsRequested;
    std::function<void()> onOpenKeyShiftRequested;
    std::function<void()> onOpenControllerRequested;
    /** The header's "MIDI-Controller" button, for a popup to point at. */
    juce::Component& getMidiControllerButton() noexcept { return midiControllerButton; }
    std::function<void (bool visible)> onVisibilityChanged;

    Listener* listener = nullptr;

    //==============================================================================
    // The looks of the drawer's child controls (backgrounds come from the buttons' colours)

    /** Channel and instrument boxes: a plain 12-point font in the box and its menu. */
    class RowControlComboLAF : public juce::LookAndFeel_V4
    {
    public:
        RowControlComboLAF();
        juce::Font getComboBoxFont (juce::ComboBox&) override { return juce::Font (12.0f); }
        juce::Font getPopupMenuFont() override { return juce::Font (12.0f); }
    };

    class VariationsButtonLAF : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton&, int) override { return juce::Font (12.0f); }
    };

    /** An optional icon and the text, centred as one group; the subclasses choose the icon's
        slot, placement, opacity and the text's colour. */
    class IconButtonLAF : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
        juce::Image icon;

    protected:
        struct Look
        {
            int slot = 0, gap = 0;
            juce::Colour text;
            juce::String label;
        };
        virtual Look lookFor (const juce::TextButton&, int height) const = 0;
        virtual void drawIcon (juce::Graphics&, int x, int slot, int height) const = 0;
    };

    class MidiButtonLAF : public IconButtonLAF
    {
        Look lookFor (const juce::TextButton&, int height) const override;
        void drawIcon (juce::Graphics&, int x, int slot, int height) const override;
    };

    class KeyShiftButtonLAF : public IconButtonLAF
    {
    protected:
        Look lookFor (const juce::TextButton&, int height) const override;
        void drawIcon (juce::Graphics&, int x, int slot, int height) const override;
        virtual float iconOpacity() const { return 0.85f; }
    };

    class VivarOraButtonLAF : public KeyShiftButtonLAF
    {
    public:
        bool active = false;

    private:
        Look lookFor (const juce::TextButton&, int height) const override;
        float iconOpacity() const override { return active ? 0.85f : 0.4f; }
    };

    /** The owner's icons for the key-shift badge and the chord-fit button (either may be invalid). */
    void setKeyShiftIcon (const juce::Image& icon);

    /** A transparent child over a painted control: it carries the control's tooltip for the
        window's tooltip window and hands every mouse event on to the drawer, so hover and
        clicks work as if it were not there. */
    class TooltipHitRegion : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void mouseMove (const juce::MouseEvent& e) override { forward (e, &juce::Component::mouseMove); }
        void mouseEnter (const juce::MouseEvent& e) override { forward (e, &juce::Component::mouseEnter); }
        void mouseExit (const juce::MouseEvent& e) override { forward (e, &juce::Component::mouseExit); }
        void mouseDown (const juce::MouseEvent& e) override { forward (e, &juce::Component::mouseDown); }
        void mouseDrag (const juce::MouseEvent& e) override { forward (e, &juce::Component::mouseDrag); }
        void mouseUp (const juce::MouseEvent& e) override { forward (e, &juce::Component::mouseUp); }
        void mouseDoubleClick (const juce::MouseEvent& e) override { forward (e, &juce::Component::mouseDoubleClick); }
        void paint (juce::Graphics&) override {}

    private:
        void forward (const juce::MouseEvent& e, void (juce::Component::*handler) (const juce::MouseEvent&))
        {
            if (auto* parent = getParentComponent())
                (parent->*handler) (e.getEventRelativeTo (parent));
        }
    };

    /** The chord-fit icon of the row pills, loaded by the owner from the application's resources (may be invalid). */
    void setChordFitIcon (const juce::Image& icon);

    /** Brings the row boxes and buttons in step after the set changed outside the drawer. */
    void syncFromModel();

    juce::String getCurrentSetName() const;
    bool hasUnsavedSetChanges() const;

    //==============================================================================
    // Geometry (the drawer's current size and learn state)

    MidiStackGeometry geometry() const;
    juce::Rectangle<int> getCellBounds (int row, int column) const { return geometry().cell (row, column); }
    MidiStackGeometry::CellIndex getCellAtPosition (juce::Point<int> p) const { return geometry().cellAt (p); }

    /** The internal drag description of a cell. */
    static juce::String cellDragDescription (int row, int column);

    //==============================================================================
    // State the tests and the painting read

    MidiStackCellActions::Selection selectedCells;
    MidiStackGeometry::CellIndex hoveredCell;
    int hoveredCellButton = 0; // 0 none, 1 play, 2 drag handle, 3 delete, 4 similar, 5 next suggestion
    MidiStackGeometry::Control hoveredControl;
    MidiStackGeometry::CellIndex keyboardCursor;
    bool dontAskOverwriteAgain = false;
    bool dontAskVariationsOverwrite = false;

    //==============================================================================
    // juce::Component

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // Drops
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int x, int y) override;
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // Actions (public: the sets menu, keys and tests reach them)

    void showSetsMenu();
    void handleSetsMenuResult (int result, const juce::Array<juce::File>& listedSets);
    void deleteSelectedCells();
    void clearRowWithUi (int row);
    /** Loads a file into a cell, asking first when it would replace a loaded one. */
    void dropFileOnCell (int row, int column, const juce::String& path, int libraryId);
    void startAnimationTimer();
    /** Asks before replacing a full row, then starts its variations. */
    void runVariationsForRow (int row);
    /** The set is about to be replaced: running variation jobs must not fill the next one. */
    void forgetRunningVariations();

    MidiStackRowVariations& rowVariations() noexcept { return variations; }
    /** The chord-fitted pictures of the cells, made when chord fit is switched on. */
    const MidiStackChordFitThumbnails& chordFitThumbnails() const noexcept { return vivarOraThumbnails; }

    //==============================================================================
    // Controller learn mode (the controller input holds the state; the drawer draws it)

    enum class LearnVisualState
    {
        Unmapped = 0,
        Mapped = 1,
        Learning = 2
    };
    using LearnAction = StackControllerAdapter::ActionType;

    static void paintLearnOverlay (juce::Graphics&, juce::Rectangle<float> bounds, LearnVisualState, const juce::String& badge, float corner);
    juce::String getControlDisplayName (LearnAction, int row, int column) const;
    void showLearnContextMenu (LearnAction, int row, int column);
    /** 1 maps (again), 2 removes the binding; anything else does nothing. */
    void handleLearnMenuResult (int result, LearnAction, int row, int column);
    bool exitLearnHovered = false;

private:
    //==============================================================================
    void buildHeaderControls();
    void buildRowControls();
    void buildTooltipRegions();
    void showChordFitState();
    void installCoordinatorCallbacks();
    void updateAutoFillButtons();
    bool columnHasSuggestions (int column) const;
    void updateVariationsButtons();
    void updateKeyShiftBadge();
    /** Places and shows the tooltip regions of the painted controls for what the grid holds. */
    void updateTooltipRegions();
    void updateRowButtonTooltipBounds();
    void timerCallback() override;

    // Painting
    void paintHeader (juce::Graphics&, const MidiStackGeometry&);
    void paintGrid (juce::Graphics&, const MidiStackGeometry&, const MidiStackPaintFrame&);
    void paintColumnHeaders (juce::Graphics&, const MidiStackGeometry&);
    void paintRowHeader (juce::Graphics&, const MidiStackGeometry&, int row, const MidiStackPaintFrame&);
    void paintCell (juce::Graphics&, juce::Rectangle<int> area, int row, int column, const MidiStackPaintFrame&);
    void paintLoadedCell (juce::Graphics&, juce::Rectangle<int> area, int row, int column, const MidiStackPaintFrame&);
    void paintGhostCell (juce::Graphics&, juce::Rectangle<int> area, int row, int column);
    /** The hovered cell's "x" that removes a file or dismisses a suggestion. */
    void paintCellDeleteButton (juce::Graphics&, int row, int column);
    void paintCellPlayhead (juce::Graphics&, juce::Rectangle<int> area, int row, int column, const MidiStackPaintFrame&);
    void paintPendingMarkers (juce::Graphics&, const MidiStackGeometry&);

    // Pointer
    bool pressRowControl (const MidiStackGeometry&, juce::Point<int>);
    bool pressGridControl (const MidiStackGeometry&, juce::Point<int>);
    void pressCell (const MidiStackGeometry&, juce::Point<int>, const juce::MouseEvent&);
    void showRowMenu (int row);
    void showCellMenu (int row, int column);
    void handleCellMenuResult (int result, int row, int column, const juce::String& path, int libraryId, const juce::String& browserPath);
    void startCellDrag (int row, int column, bool onHandle);
    void startColumnDrag (int column);
    void startSceneDrag();
    bool hasSelectedLoadedCells() const;
    void updateHover (juce::Point<int>);

    // Keys and row labels
    void moveKeyboardCursor (int dRow, int dColumn);
    void beginRowLabelEdit (int row);
    void commitRowLabelEdit();
    void closeRowLabelEditor();

    // Sets
    void confirmReplacingSetThen (std::function<void()> replace);
    void askSaveAsName();
    /** Saves the set; a save that failed is said in a dialog, never only in the log. */
    void saveSetAndReport();
    void askDeleteSet();

    void setHoveredCell (MidiStackGeometry::CellIndex cell);
    StackControllerAdapter* learnAdapter() const;
    bool learnModeOn() const;
    void attachLearnListener();
    bool pressLearnTarget (const MidiStackGeometry&, const juce::MouseEvent&);
    bool handleLearnEscape();
    void leaveLearnMode();
    std::array<bool, 4> fillButtonsShown() const;
    LearnVisualState learnVisualState (const StackControllerAdapter::LearnState&, const MidiStackLearnTargets::Target&) const;
    void paintLearnOverlay (juce::Graphics&, const MidiStackLearnTargets::Overlay&, const StackControllerAdapter::LearnState&) const;
    void paintGridLearnOverlays (juce::Graphics&, const MidiStackGeometry&);
    void paintLearnBannerAndExitPill (juce::Graphics&, const MidiStackGeometry&);

    //==============================================================================
    MidiStackCoordinator& coordinator;

    // Before the controls: a look must outlive the controls that use it.
    MidiButtonLAF midiButtonLaf;
    KeyShiftButtonLAF keyShiftButtonLaf;
    VivarOraButtonLAF vivarOraButtonLaf;
    VariationsButtonLAF variationsButtonLaf;
    RowControlComboLAF rowComboLaf;

    juce::TextButton midiControllerButton{"MIDI-Controller"}, setsButton{"Set Menu"}, keyShiftBadge, vivarOraButton;
    std::array<juce::ComboBox, 4> channelBoxes, instrumentBoxes;
    std::array<juce::TextButton, 4> fillButtons, variationsButtons;
    std::unique_ptr<juce::TextEditor> rowLabelEditor;
    int rowLabelEditRow = -1;
    bool rowLabelEditClosing = false;

    juce::Image vivarOraIcon, trashIcon, similarIcon;

    // Pointer state of one press.
    int pressedColumnHandle = -1;
    bool columnDragStarted = false, sceneDragArmed = false, sceneDragStarted = false;
    bool internalDragActive = false, externalDragStarted = false;
    MidiStackGeometry::CellIndex dragSourceCell;
    juce::Point<int> pressPosition;

    // Controller flash: -2 none, -1 a whole column.
    int flashRow = -2, flashColumn = -1;
    double flashStartMs = 0.0;

    MidiStackRowVariations variations{coordinator};
    MidiStackChordFitThumbnails vivarOraThumbnails;

    struct ControlRegion
    {
        MidiStackGeometry::Control control;
        std::unique_ptr<TooltipHitRegion> region;
    };
    std::vector<ControlRegion> controlRegions; // mute and solo first, row by row
    std::array<std::unique_ptr<TooltipHitRegion>, 4> pillRegions;
    StackControllerAdapter* learnListenerAdapter = nullptr; // the input the learn listener is registered with

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiStackComponent)
};
