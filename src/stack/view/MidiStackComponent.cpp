/*
 * Builds the drawer's buttons and combo boxes and keeps them in step with the coordinator, which
 * holds the model and the playback state. A click goes from a control's handler to the coordinator
 * or to the row variations; changes come back through the callbacks installed here, which refresh
 * the controls and repaint. Layout and visibility are both settled in resized(), so a change that
 * shows or hides a control has to run it again. A 50 ms timer drives repaints while something
 * moves and stops itself when idle. The destructor unhooks what the constructor hooked up.
 */
#include "stack/view/MidiStackComponent.h"

#include "midi/GeneralMidiNames.h"
#include "config/LogManager.h"
#include "playback/AudioOutputManager.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/view/MidiStackColours.h"
#include "ui/TessaroMessageDialog.h"

#include <cmath>

namespace
{
// JUCE combo boxes reserve item ID 0 for "nothing selected", so programs 0 to 127 use IDs 1 to 128
// and the drum kit takes the next free one.
constexpr int drumKitItemId = 129;
// Shown from construction until syncFromModel selects the model's own channels. Row 0 gets 10, the
// General MIDI drum channel.
constexpr int defaultChannels[] = {10, 1, 2, 3};

// Program 0 gives ID 1 and program 127 gives 128. The first selection and syncFromModel both go
// through here, so they always pick the same item for the same program.
int instrumentItemId (int program)
{
    return program == MidiStackModel::drumKitInstrument ? drumKitItemId : program + 1;
}

/** Our own drawing of a MIDI socket for the controller button: the ring and its five pins. */
juce::Image drawMidiSocketIcon()
{
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (image);
    g.setColour (MidiStackColours::textSecondary);
    g.drawEllipse (3.0f, 3.0f, 26.0f, 26.0f, 2.5f);
    g.fillRect (14.0f, 24.0f, 4.0f, 4.0f);
    // Zero degrees points to the top once 90 is subtracted, so the pins run over the upper half of
    // a circle of radius 8 around (16, 16): -90 lands at (8, 16), 0 at (16, 8) and 90 at (24, 16).
    // Taking off 1.8 centres each 3.6 wide dot on its point.
    for (float degrees : {-90.0f, -45.0f, 0.0f, 45.0f, 90.0f})
    {
        const float angle = juce::degreesToRadians (degrees - 90.0f);
        g.fillEllipse (16.0f + 8.0f * std::cos (angle) - 1.8f, 16.0f + 8.0f * std::sin (angle) - 1.8f, 3.6f, 3.6f);
    }
    return image;
}

/** Our own drawing of the trash can the clear buttons show. */
juce::Image drawTrashIcon()
{
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (6.0f, 6.0f, 20.0f, 3.0f, 1.0f);
    g.fillRect (13.0f, 3.0f, 6.0f, 3.0f);
    juce::Path can;
    can.startNewSubPath (8.0f, 11.0f);
    can.lineTo (24.0f, 11.0f);
    can.lineTo (22.5f, 29.0f);
    can.lineTo (9.5f, 29.0f);
    can.closeSubPath();
    g.strokePath (can, juce::PathStrokeType (2.0f));
    for (float x : {13.0f, 16.0f, 19.0f})
        g.drawLine (x, 14.0f, x, 26.0f, 1.5f);
    return image;
}

/** Our own drawing for "another file like this one": two overlapping rings with a
    turning arrow over them. */
juce::Image drawSimilarIcon()
{
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.drawEllipse (4.0f, 9.0f, 15.0f, 15.0f, 2.2f);
    g.drawEllipse (13.0f, 9.0f, 15.0f, 15.0f, 2.2f);
    juce::Path arrow;
    arrow.startNewSubPath (9.0f, 6.0f);
    arrow.quadraticTo (16.0f, 1.0f, 23.0f, 6.0f);
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    juce::Path head;
    // The triangle covers the curve's right end at (23, 6), so the arrow and its head read as one
    // shape.
    head.addTriangle (25.5f, 3.0f, 25.5f, 9.5f, 19.5f, 7.5f);
    g.fillPath (head);
    return image;
}
} // namespace

// The controls are built before the coordinator's callbacks are installed, because those callbacks
// update the controls. The buttons and boxes are added hidden; resized() makes them visible.
MidiStackComponent::MidiStackComponent (MidiStackCoordinator& c)
    : coordinator (c)
{
    trashIcon = drawTrashIcon();
    similarIcon = drawSimilarIcon();
    buildHeaderControls();
    buildRowControls();
    buildTooltipRegions();
    installCoordinatorCallbacks();
    attachLearnListener();
    setWantsKeyboardFocus (true);
}

MidiStackComponent::~MidiStackComponent()
{
    stopTimer();
    // JUCE requires that a LookAndFeel is no longer in use when it is destroyed. Detaching them
    // here makes the order in which the members are destroyed irrelevant.
    for (auto* button : {&midiControllerButton, &keyShiftBadge, &vivarOraButton})
        button->setLookAndFeel (nullptr);
    for (size_t i = 0; i < 4; ++i)
    {
        variationsButtons[i].setLookAndFeel (nullptr);
        channelBoxes[i].setLookAndFeel (nullptr);
        instrumentBoxes[i].setLookAndFeel (nullptr);
    }
    // An input replaced or gone since then has dropped its listeners with itself.
    if (learnListenerAdapter != nullptr && learnListenerAdapter == learnAdapter())
        learnListenerAdapter->removeLearnListener (this);
    // These callbacks capture this, and the coordinator is only referenced here, so it can outlive
    // the drawer. A callback added in installCoordinatorCallbacks needs its reset here as well.
    coordinator.onGridChanged = nullptr;
    coordinator.onStateChanged = nullptr;
    coordinator.onControllerTrigger = nullptr;
    coordinator.onKeyShiftChanged = nullptr;
    coordinator.onVivarOraChanged = nullptr;
    coordinator.onUndoSnapshotTaken = nullptr;
    coordinator.onUndoRestored = nullptr;
    variations.onCellDelivered = nullptr;
    vivarOraThumbnails.onDelivered = nullptr;
    if (rowLabelEditor != nullptr)
    {
        // Removing an editor that has the keyboard focus can make it report the loss of focus, so
        // its handlers are cleared first and cannot run in a half-destroyed drawer.
        rowLabelEditor->onReturnKey = nullptr;
        rowLabelEditor->onEscapeKey = nullptr;
        rowLabelEditor->onFocusLost = nullptr;
        rowLabelEditor.reset();
    }
}

//==============================================================================
void MidiStackComponent::buildHeaderControls()
{
    // Uses addChildComponent rather than addAndMakeVisible, so a button stays hidden until
    // resized() has given it a place.
    auto styleHeaderButton = [this] (juce::TextButton& b, juce::Colour off, juce::Colour text) {
        b.setColour (juce::TextButton::buttonColourId, off);
        b.setColour (juce::TextButton::textColourOffId, text);
        addChildComponent (b);
    };

    styleHeaderButton (midiControllerButton, juce::Colour (0xff2a2a2a), MidiStackColours::textSecondary);
    midiButtonLaf.icon = drawMidiSocketIcon();
    midiControllerButton.setLookAndFeel (&midiButtonLaf);
    midiControllerButton.onClick = [this] {
        // The hook is optional: without one the click does nothing.
        if (onOpenControllerRequested)
            onOpenControllerRequested();
    };

    styleHeaderButton (setsButton, juce::Colour (0xff2a2a2a), MidiStackColours::textSecondary);
    setsButton.onClick = [this] { showSetsMenu(); };

    styleHeaderButton (keyShiftBadge, juce::Colour (0xff6b4000), juce::Colour (0xffe0a040));
    keyShiftBadge.setLookAndFeel (&keyShiftButtonLaf);
    keyShiftBadge.setTooltip ("Global Key Shift is active - click to edit.");
    keyShiftBadge.onClick = [this] {
        if (onOpenKeyShiftRequested)
            onOpenKeyShiftRequested();
    };
    // Sets the label at once, in case a key shift is already enabled when the drawer is created.
    updateKeyShiftBadge();

    styleHeaderButton (vivarOraButton, juce::Colour (0xff2a2a2a), juce::Colour (0xff888888));
    vivarOraButton.setLookAndFeel (&vivarOraButtonLaf); // it draws "Chord Fit": the button has no text
    vivarOraButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff6b4000));
    vivarOraButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe0a040));
    // A click only asks the coordinator to toggle. The lit state is set by showChordFitState from
    // the coordinator's flag, so the button cannot drift away from it.
    vivarOraButton.setClickingTogglesState (false);
    vivarOraButton.setTooltip ("Toggle MidiStack Chord Fit: maps Bass and Melody notes to the nearest chord tone from the Harmony progression.");
    vivarOraButton.onClick = [this] { coordinator.toggleVivarOra(); };
}

void MidiStackComponent::buildRowControls()
{
    const auto& model = coordinator.model;
    for (int r = 0; r < 4; ++r)
    {
        auto& channel = channelBoxes[(size_t) r];
        // The item ID is the channel number itself, which lets the handler below pass
        // getSelectedId() straight to the model.
        for (int ch = 1; ch <= 16; ++ch)
            channel.addItem ("Ch " + juce::String (ch), ch);
        channel.setSelectedId (defaultChannels[r], juce::dontSendNotification);
        channel.setTooltip ("MIDI Channel (1-16)");
        // Marks the set as unsaved, so replacing it asks first. During playback the refresh is
        // given the current progress, so the new channel applies from the present position instead
        // of the next launch.
        channel.onChange = [this, r] {
            coordinator.model.setRowChannel (r, channelBoxes[(size_t) r].getSelectedId());
            coordinator.model.dirty = true;
            if (coordinator.playing)
                coordinator.refreshLivePlaybackImmediate (coordinator.getPlaybackProgress());
        };

        auto& instrument = instrumentBoxes[(size_t) r];
        // Only the first row offers the drum kit, as an extra item above the melodic programs.
        if (r == 0)
        {
            instrument.addItem ("Drum Kit", drumKitItemId);
            instrument.addSeparator();
        }
        // Sixteen families of eight cover programs 0 to 127. Family 4 ("Bass") with i = 2 is
        // program 34, stored as item 35. The order of kGmCategories has to match this arithmetic.
        for (int family = 0; family < 16; ++family)
        {
            juce::PopupMenu sub;
            for (int i = 0; i < 8; ++i)
            {
                const int program = family * 8 + i;
                sub.addItem (program + 1, GeneralMidiNames::getInstrumentName (program));
            }
            // The submenu goes into the combo box's root menu, since the box itself only adds flat
            // items. The IDs stay unique across the submenus, so getSelectedId() still identifies
            // the program.
            instrument.getRootMenu()->addSubMenu (kGmCategories[family], sub);
        }
        instrument.setSelectedId (instrumentItemId (model.systemSynthInstrumentMap[(size_t) r]), juce::dontSendNotification);
        instrument.setTooltip ("GM Instrument");
        instrument.onChange = [this, r] {
            // What is passed on is the item ID, which is the program plus one or 129 for the drum
            // kit, not the program number.
            MidiStackCellActions::setRowInstrument (coordinator, r, instrumentBoxes[(size_t) r].getSelectedId());
            if (coordinator.playing)
                coordinator.refreshLivePlaybackImmediate (coordinator.getPlaybackProgress());
            repaint();
        };

        // Both boxes get the same look because they occupy the same spot in the row, and resized()
        // shows at most one of them.
        for (auto* box : {&channel, &instrument})
        {
            box->setLookAndFeel (&rowComboLaf);
            box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2a2a2a));
            box->setColour (juce::ComboBox::textColourId, MidiStackColours::textSecondary);
            box->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff555555));
            box->setJustificationType (juce::Justification::centred);
            addChildComponent (*box);
        }
    }

    for (int column = 0; column < 4; ++column)
    {
        auto& fill = fillButtons[(size_t) column];
        fill.setButtonText (juce::String (juce::CharPointer_UTF8 ("+ Fill  \xe2\x86\x93")));
        fill.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2e2e40));
        fill.setColour (juce::TextButton::textColourOffId, MidiStackColours::text);
        fill.setColour (juce::TextButton::textColourOnId, MidiStackColours::text);
        fill.setTooltip ("Auto-fill empty cells with matching files");
        fill.onClick = [this, column] {
            // In learn mode the click chooses the button as the target to bind and must not touch
            // the grid, hence the early return. The row is -1 because the action concerns a whole
            // column.
            if (learnModeOn())
            {
                learnAdapter()->startLearning (LearnAction::ColFill, -1, column);
                repaint();
                return;
            }
            // One button has two jobs, chosen by the same test that picks its text in
            // updateAutoFillButtons, so the action agrees with the label. The update after it
            // switches the label over.
            if (columnHasSuggestions (column))
                coordinator.clearSuggestions (column);
            else
                coordinator.autoFill (column);
            updateAutoFillButtons();
        };
        addChildComponent (fill);
    }

    for (int r = 0; r < 4; ++r)
    {
        auto& button = variationsButtons[(size_t) r];
        const auto accent = MidiStackColours::rowAccentColour (r);
        button.setButtonText (juce::String (juce::CharPointer_UTF8 ("+Variations  \xe2\x86\x92")));
        button.setLookAndFeel (&variationsButtonLaf);
        // The dark button colour is moved 22 % towards the row's accent, and 35 % for the "on"
        // colour, so the rows can be told apart while the white text stays readable.
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2e2e40).interpolatedWith (accent, 0.22f));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3a3a50).interpolatedWith (accent, 0.35f));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        // Goes through runVariationsForRow and not directly to variations.start, so that a full
        // row is not overwritten without the question.
        button.onClick = [this, r] { runVariationsForRow (r); };
        addChildComponent (button);
    }
}

// Connects the coordinator's events to the view. Each slot holds a single function, so assigning
// here replaces whatever was set before.
void MidiStackComponent::installCoordinatorCallbacks()
{
    coordinator.onKeyShiftChanged = [this] {
        updateKeyShiftBadge();
        // The badge's visibility is decided in resized(), so a repaint alone would not show or
        // hide it.
        resized();
        repaint();
    };
    coordinator.onVivarOraChanged = [this] {
        showChordFitState();
        // Thumbnails made for the previous state are dropped first; they are built again only when
        // Chord Fit is on. The check passed along reads the flag each time it is called, so it
        // notices a later switch-off.
        vivarOraThumbnails.release();
        if (coordinator.vivarOraEnabled)
            vivarOraThumbnails.regenerateVivarOraThumbnails (coordinator.model, [this] { return coordinator.vivarOraEnabled; });
        resized();
        repaint();
    };
    vivarOraThumbnails.onDelivered = [this] { repaint(); };
    coordinator.onGridChanged = [this] {
        updateAutoFillButtons();
        updateVariationsButtons();
        repaint();
    };
    coordinator.onStateChanged = [this] {
        // Starting the timer on each state change is enough: timerCallback stops it again once
        // nothing is left to animate.
        startAnimationTimer();
        updateTooltipRegions(); // the pills follow the column that plays
        repaint();
    };
    // How each cell was generated is stored in the variations object, not in the grid. It has to
    // be saved and restored together with the coordinator's snapshot, or after an undo a re-roll
    // could work from the source of a different clip.
    coordinator.onUndoSnapshotTaken = [this] { variations.backupForUndo(); };
    coordinator.onUndoRestored = [this] {
        variations.restoreAfterUndo();
        repaint();
    };
    variations.onCellDelivered = [this] {
        updateVariationsButtons();
        repaint();
    };
    // Only records which cell to flash and when it began; timerCallback ends the flash after 300
    // ms. A second trigger replaces the first, so one flash is live at a time.
    coordinator.onControllerTrigger = [this] (int row, int column) {
        flashRow = row;
        flashColumn = column;
        flashStartMs = juce::Time::getMillisecondCounterHiRes();
        startAnimationTimer();
        repaint();
    };
}

void MidiStackComponent::setChordFitIcon (const juce::Image& icon)
{
    // The icon is kept both here and in the button's LookAndFeel. Assigning a field there does not
    // redraw anything, so the button is repainted explicitly.
    vivarOraIcon = icon;
    vivarOraButtonLaf.icon = icon;
    vivarOraButton.repaint();
    repaint();
}

void MidiStackComponent::setKeyShiftIcon (const juce::Image& icon)
{
    keyShiftButtonLaf.icon = icon;
    keyShiftBadge.repaint();
}

void MidiStackComponent::showChordFitState()
{
    const bool on = coordinator.vivarOraEnabled;
    // With a notification JUCE would treat this as a click and run onClick, which would toggle
    // Chord Fit once more.
    vivarOraButton.setToggleState (on, juce::dontSendNotification);
    vivarOraButtonLaf.active = on;
    vivarOraButton.setColour (juce::TextButton::buttonColourId, juce::Colour (on ? 0xff6b4000 : 0xff2a2a2a));
    vivarOraButton.repaint();
}

//==============================================================================
MidiStackGeometry MidiStackComponent::geometry() const
{
    // Computed afresh from the current size and learn mode on each call, so there is no stored
    // layout that could become outdated.
    return MidiStackGeometry (getWidth(), getHeight(), learnModeOn());
}

juce::String MidiStackComponent::cellDragDescription (int row, int column)
{
    // Row 2, column 3 gives "midistack_cell:2,3".
    return "midistack_cell:" + juce::String (row) + "," + juce::String (column);
}

juce::String MidiStackComponent::getCurrentSetName() const
{
    return coordinator.model.setName;
}

bool MidiStackComponent::hasUnsavedSetChanges() const
{
    return coordinator.model.dirty;
}

// Places the controls and also decides which are visible, so it is called directly when the key
// shift or Chord Fit changes, even though the size stays the same.
void MidiStackComponent::resized()
{
    const auto g = geometry();
    const int y = g.headerHeight + 6;
    const int W = getWidth();

    // The header is laid out from the right edge. At a width of 800 the sets button covers 724 to
    // 794, the controller button 592 to 720, Chord Fit 508 to 588 and the key shift badge 342 to
    // 502.
    setsButton.setBounds (W - 76, y, 70, 20);
    midiControllerButton.setBounds (W - 208, y, 128, 20);
    vivarOraButton.setBounds (W - 292, y, 80, 20);
    keyShiftBadge.setBounds (W - 458, y, 160, 20);
    for (auto* b : {&setsButton, &midiControllerButton, &vivarOraButton})
        b->setVisible (true);
    keyShiftBadge.setVisible (coordinator.globalKeyShift.enabled);

    // Without an audio output the mode is -1, which equals neither mode tested below, so both
    // boxes stay hidden.
    const int mode = coordinator.audioOutput != nullptr ? (int) coordinator.audioOutput->getOutputMode() : -1;
    for (int r = 0; r < 4; ++r)
    {
        const auto box = g.rowDropdown (r);
        channelBoxes[(size_t) r].setBounds (box);
        instrumentBoxes[(size_t) r].setBounds (box);
        channelBoxes[(size_t) r].setVisible (mode == AudioOutputManager::Plugin);
        instrumentBoxes[(size_t) r].setVisible (mode == AudioOutputManager::SystemSynth);
        variationsButtons[(size_t) r].setBounds (g.variationsButton (r));
    }
    for (int c = 0; c < 4; ++c)
        fillButtons[(size_t) c].setBounds (g.fillButton (c));

    updateAutoFillButtons();
    updateVariationsButtons();
    updateRowButtonTooltipBounds();
    // Keeps an open label editor over its label while the drawer is being resized.
    if (rowLabelEditor != nullptr && rowLabelEditRow >= 0)
        rowLabelEditor->setBounds (g.rowLabelText (rowLabelEditRow));
}

bool MidiStackComponent::columnHasSuggestions (int column) const
{
    for (int r = 0; r < 4; ++r)
        if (coordinator.suggestions[(size_t) r][(size_t) column].active)
            return true;
    return false;
}

void MidiStackComponent::updateAutoFillButtons()
{
    // A column shown suggestions offers to clear them; otherwise it offers auto-fill while it has an empty cell.
    for (int c = 0; c < 4; ++c)
    {
        bool anyEmpty = false;
        for (int r = 0; r < 4; ++r)
            anyEmpty = anyEmpty || coordinator.model.grid[(size_t) r][(size_t) c].isEmpty();
        // Suggestions take precedence over empty cells: a column with both offers to clear first,
        // and returns to filling once they are gone.
        const bool suggested = columnHasSuggestions (c);
        auto& button = fillButtons[(size_t) c];
        const auto text = juce::String (juce::CharPointer_UTF8 (suggested ? "\xc3\x97 Clear  \xe2\x86\x93" : "+ Fill  \xe2\x86\x93"));
        if (button.getButtonText() != text)
            button.setButtonText (text);
        // Before the first layout the width is 0 and the button has no usable bounds, so it stays
        // hidden.
        button.setVisible (getWidth() > 0);
        button.setEnabled (suggested || anyEmpty || learnModeOn()); // in learn mode a full column's button is still a target
    }
    updateTooltipRegions();
}

void MidiStackComponent::updateVariationsButtons()
{
    const auto g = geometry();
    for (int r = 0; r < 4; ++r)
    {
        // A run generates from clips already in the row, so an entirely empty row has nothing to
        // start from and its button is disabled.
        bool occupied = false;
        for (const auto& cell : coordinator.model.grid[(size_t) r])
            occupied = occupied || ! cell.isEmpty();
        auto& button = variationsButtons[(size_t) r];
        // The button appears only when the geometry reports tall rows; when they are not tall it
        // is hidden, not just disabled.
        button.setVisible (g.tallRows());
        button.setEnabled (occupied);
        button.setTooltip (! occupied ? "Add a file first"
                           : r == 0   ? "Generate variations for this row. Drum variations are only meaningful for drum MIDI files; non-drum content may produce unexpected results."
                                      : "Generate variations for this row");
    }
}

void MidiStackComponent::updateKeyShiftBadge()
{
    const auto& shift = coordinator.globalKeyShift;
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The limit keeps the index inside the twelve names: a root of 14 shows "B" and -1 shows "C".
    // With the shift off the label is empty.
    const auto label = shift.enabled ? "Key Shift: " + juce::String (names[juce::jlimit (0, 11, shift.targetRoot)]) + " " + shift.scale : juce::String();
    if (keyShiftBadge.getButtonText() != label)
    {
        keyShiftBadge.setButtonText (label);
        keyShiftBadge.repaint();
    }
}

void MidiStackComponent::visibilityChanged()
{
    if (onVisibilityChanged)
        onVisibilityChanged (isVisible());
}

//==============================================================================
void MidiStackComponent::runVariationsForRow (int row)
{
    if (row < 0 || row > 3)
        return;
    // Only a full row loses clips to a run; otherwise just empty cells are filled, so no question
    // is needed. The "don't ask" choice is a member, so it lasts as long as this component.
    if (! MidiStackRowVariations::rowIsFull (coordinator.model, row) || dontAskVariationsOverwrite)
    {
        variations.start (row);
        return;
    }
    TessaroMessageDialog::showOkCancelWithCheckbox (this, "Overwrite Row", "Generate variations for all cells in this row?\nThree of its stack cells will be replaced by variations of the fourth; no file on disk is changed.",
                                                    "Generate", "Cancel", "Don't ask again this session",
                                                    [safe = juce::Component::SafePointer<MidiStackComponent> (this), row] (bool confirmed, bool ticked) {
                                                        // The answer arrives after this method has returned,
                                                        // and the drawer may have been deleted by then; the
                                                        // SafePointer is null in that case.
                                                        if (safe == nullptr)
                                                            return;
                                                        if (ticked)
                                                            safe->dontAskVariationsOverwrite = true;
                                                        if (confirmed)
                                                            safe->variations.start (row);
                                                    });
}

// Cancelling stops running jobs from delivering into the grid, and forgetting removes the stored
// sources, so cells can no longer be re-rolled from what they held before.
void MidiStackComponent::forgetRunningVariations()
{
    variations.cancelAll();
    variations.forgetAll();
}

//==============================================================================
void MidiStackComponent::startAnimationTimer()
{
    // Twenty ticks a second. Calling this while the timer runs only restarts the interval, so
    // callers need not check.
    startTimer (50);
}

void MidiStackComponent::timerCallback()
{
    // A flashRow of -2 means that no flash is set. A flash begun at 1000 ms is live until just
    // before 1300 ms, about six ticks.
    const bool flashLive = flashRow != -2 && juce::Time::getMillisecondCounterHiRes() - flashStartMs < 300.0;
    const bool pending = coordinator.pending.kind != MidiStackCoordinator::LaunchNone;
    // Any one of these conditions keeps the timer going. The tick that stops it still reaches the
    // repaint below, so the last frame drawn shows the idle state and no leftover flash.
    if (! pending && ! flashLive && ! coordinator.playing && ! coordinator.armedSwap.armed && ! learnModeOn())
    {
        stopTimer();
        flashRow = -2;
    }
    if (listener != nullptr)
        listener->drawerHeightChanged (this);
    repaint();
}

// Brings the controls in line with the model after its contents were exchanged as a whole.
void MidiStackComponent::syncFromModel()
{
    const auto& model = coordinator.model;
    for (int r = 0; r < 4; ++r)
    {
        // Without dontSendNotification the onChange handlers would run, and merely showing the
        // channels would mark the set as unsaved.
        channelBoxes[(size_t) r].setSelectedId (model.channelMap[(size_t) r], juce::dontSendNotification);
        instrumentBoxes[(size_t) r].setSelectedId (instrumentItemId (model.systemSynthInstrumentMap[(size_t) r]), juce::dontSendNotification);
    }
    // A selection made in the earlier contents must not carry over to the clips now in the grid.
    selectedCells.clear();
    showChordFitState();
    updateAutoFillButtons();
    updateVariationsButtons();
    updateKeyShiftBadge();
}
