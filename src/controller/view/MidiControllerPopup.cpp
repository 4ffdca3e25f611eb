/*
 * Fills and handles a small panel that edits the settings of a shared MidiInputAdapter. User
 * choices arrive through the onChange and onClick handlers, go to the adapter and are mostly
 * followed by saveToFile, after which the boxes and the modified colour are read back from the
 * adapter. Learn and monitor modes exclude each other: switching one on first switches the other
 * off. Both the panel and the dialogs it opens can outlive the adapter, so code that runs later
 * tests a shared destroyed flag before touching it. Dialog answers work through a FlowContext
 * copy, because the panel itself may have closed by then.
 */
#include "MidiControllerPopup.h"

#include "platform/SystemOpener.h"
#include "ui/TessaroMessageDialog.h"

namespace
{
const juce::Colour background (0xff1e1e1e), text (0xffe8e8e8), field (0xff2a2a2a), outline (0xff333350), arrow (0xffb0b0b0),
    modified (0xffd4a84a);

// The two arrays run in parallel: entry i gives the adapter's preset id and the text shown for it,
// and its combo box id is i + 1. A new entry has to go into both at the same position, and the
// literal 5 in rebuildPresetBox, syncPresetBox and presetChosen has to grow with them.
const char* const builtInIds[] = {"generic", "apc_mini_mk2", "launchpad", "quneo", "mpd218"};
const char* const builtInNames[] = {"Generic (C1)", "APC mini mk2", "Launchpad X", "QuNeo", "MPD218"};
// User presets are numbered from here, so the third one has id 103. The built-in ones use 1 to 5,
// and the gap keeps the two ranges apart.
constexpr int firstUserPresetId = 101;
// The rows laid out by resized need 94 pixels with both margins (8 + 24 + 4 + 24 + 4 + 22 + 8),
// which the normal height covers. At the monitor height, 212 pixels remain for the log below its 6
// pixel gap.
constexpr int normalHeight = 112, monitorHeight = 312, learnHeight = 342;
const juce::String nameRules = "Use letters, numbers, spaces, dashes, or underscores.";

void styleBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, field);
    box.setColour (juce::ComboBox::textColourId, text);
    box.setColour (juce::ComboBox::outlineColourId, outline);
    box.setColour (juce::ComboBox::arrowColourId, arrow);
    box.setColour (juce::ComboBox::buttonColourId, field);
}

void styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, field);
    button.setColour (juce::TextButton::buttonOnColourId, field);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
}

/** What a dialog callback may use: never the popup, which may be gone by the answer. */
struct FlowContext
{
    // A plain reference that does not keep the adapter alive, so a callback must see alive()
    // return true before using it.
    MidiInputAdapter& adapter;
    // Shared ownership keeps the flag readable after the adapter that set it is gone.
    std::shared_ptr<std::atomic<bool>> destroyed;
    // The window the dialogs are shown over. The call-out box is a child of that window, so it
    // stays when the popup closes, and the safe pointer turns null if the window goes too.
    juce::Component::SafePointer<juce::Component> top;

    bool alive() const { return ! destroyed->load(); }
    void tell (const juce::String& title, const juce::String& message) const
    {
        // Without a window there is nowhere to show the message, so it is dropped.
        if (top != nullptr)
            TessaroMessageDialog::show (top.getComponent(), title, message, {});
    }
    /** Tells the problem of a new name; true when there is none. */
    bool nameUsable (const juce::String& name) const
    {
        // An empty title is the signal for a usable name. Otherwise the user has already been told
        // why by the time false is returned, and the caller only has to stop.
        const auto [title, message] = MidiControllerPopup::newNameProblem (name);
        if (title.isNotEmpty())
            tell (title, message);
        return title.isEmpty();
    }
};
} // namespace

MidiControllerPopup::MidiControllerPopup (MidiInputAdapter& a, std::shared_ptr<std::atomic<bool>> destroyed)
    : adapter (a),
      adapterDestroyed (std::move (destroyed))
{
    // Choosing Learn closes the popup but leaves the mode on in the adapter. A popup opened again
    // in that state must take the mode over, so that its button reads "Done" and the next click
    // ends learning.
    learnMode = adapterAlive() && adapter.getLearnState().learnModeEnabled;
    learnButton.setButtonText (learnMode ? "Done" : "Learn");

    for (auto* label : {&deviceLabel, &presetLabel})
        label->setColour (juce::Label::textColourId, text);
    deviceLabel.setText ("Device:", juce::dontSendNotification);
    presetLabel.setText ("Preset:", juce::dontSendNotification);
    styleBox (deviceBox);
    styleBox (presetBox);
    for (auto* button : {&presetActionsButton, &learnButton, &monitorButton, &newPresetButton})
        styleButton (*button);
    presetActionsButton.setColour (juce::TextButton::textColourOffId, arrow);

    monitorView.setMultiLine (true, true);
    monitorView.setReadOnly (true);
    monitorView.setScrollbarsShown (true);
    monitorView.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain));
    monitorView.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff111111));
    monitorView.setColour (juce::TextEditor::textColourId, juce::Colour (0xff88cc88));
    monitorView.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);

    for (auto* child : std::initializer_list<juce::Component*>{&deviceLabel, &deviceBox, &presetLabel, &presetBox, &presetActionsButton,
                                                               &learnButton, &monitorButton, &newPresetButton})
        addAndMakeVisible (child);
    // Added without being made visible: the log appears only when toggleMonitorMode shows it.
    addChildComponent (monitorView);

    // Combo box ids start at 1 because JUCE reserves 0 for "nothing selected". "All Devices" takes
    // 1 and device i takes i + 2, so the first device is 2.
    deviceBox.addItem ("All Devices", 1);
    // The list is kept for the popup's lifetime, so the ids in the box keep pointing at the same
    // devices even if one is plugged in or removed meanwhile.
    deviceSnapshot = adapter.getAvailableInputs();
    const auto current = adapter.getDeviceIdentifier();
    for (int i = 0; i < deviceSnapshot.size(); ++i)
    {
        deviceBox.addItem (deviceSnapshot[i].name, i + 2);
        if (deviceSnapshot[i].identifier == current)
            deviceBox.setSelectedId (i + 2, juce::dontSendNotification);
    }
    // An empty identifier means that all devices are listened to. If a stored device is not in the
    // list, neither branch selects anything and the box stays blank.
    if (current.isEmpty())
        deviceBox.setSelectedId (1, juce::dontSendNotification);

    rebuildPresetBox();
    deviceBox.onChange = [this] { deviceChosen(); };
    presetBox.onChange = [this] { presetChosen(); };
    presetActionsButton.onClick = [this] { showPresetMenu(); };
    learnButton.onClick = [this] { toggleLearnMode(); };
    monitorButton.onClick = [this] { toggleMonitorMode(); };
    newPresetButton.onClick = [this] { showNewPresetDialog(); };
    updateModifiedIndicator();
    // Setting the size comes last, as it triggers resized, which places the children. The popup
    // opens at the normal height even when learn mode is already on.
    setSize (260, normalHeight);
}

MidiControllerPopup::~MidiControllerPopup()
{
    stopTimer();
    if (! adapterAlive())
        return;
    // Learn mode must survive the popup, since toggleLearnMode dismisses the box on purpose after
    // switching it on. It is turned off here only if this popup does not have it on.
    if (! learnMode)
        adapter.setLearnModeEnabled (false);
    adapter.monitorEnabled = false;
}

void MidiControllerPopup::showFor (MidiInputAdapter& adapter, juce::Component& button)
{
    auto* top = button.getTopLevelComponent();
    auto popup = std::make_unique<MidiControllerPopup> (adapter, adapter.getDestroyedFlag());
    // The box becomes a child of the top-level component, so the button's screen position is
    // converted into that component's coordinates.
    const auto area = top->getLocalArea (nullptr, button.getScreenBounds());
    // The call-out box takes ownership of the popup and deletes it when dismissed, which is why
    // later callbacks cannot count on it.
    juce::CallOutBox::launchAsynchronously (std::move (popup), area, top);
}

void MidiControllerPopup::deviceChosen()
{
    if (! adapterAlive())
        return;

    const int id = deviceBox.getSelectedId();
    // Undoes the numbering of the constructor: id 4 gives index 2, the third device. "All Devices"
    // gives -1, which falls outside the list and so passes the empty identifier.
    const int index = id - 2;
    adapter.selectDevice (index >= 0 && index < deviceSnapshot.size() ? deviceSnapshot[index].identifier : juce::String());
    adapter.saveToFile();
    // The preset box is filled again from the adapter, so it shows whichever preset is active
    // after the switch.
    rebuildPresetBox();
    updateModifiedIndicator();
    resized();
}

void MidiControllerPopup::rebuildPresetBox()
{
    presetBox.clear (juce::dontSendNotification);
    presetBox.addSectionHeading ("Built-in");
    for (int i = 0; i < 5; ++i)
        presetBox.addItem (builtInNames[i], i + 1);
    // The names are stored in the order of their ids, because syncPresetBox and presetChosen
    // translate between id and name through this array. It must be refreshed together with the
    // box.
    userPresetNames = MidiInputAdapter::getUserPresetNames();
    if (! userPresetNames.isEmpty())
    {
        presetBox.addSectionHeading ("Custom");
        for (int i = 0; i < userPresetNames.size(); ++i)
            presetBox.addItem (userPresetNames[i], firstUserPresetId + i);
    }
    syncPresetBox();
}

void MidiControllerPopup::syncPresetBox()
{
    // Generic is the fallback, which is why the loop below starts at 1. An unknown preset id, a
    // user preset that is no longer listed or a destroyed adapter also ends up here.
    int id = 1;
    if (adapterAlive())
    {
        const auto active = adapter.getActivePresetId();
        for (int i = 1; i < 5; ++i)
            if (active == builtInIds[i])
                id = i + 1;
        // User presets carry the five-character prefix "user:" in their id. For "user:Live" the
        // name is "Live", and at position 1 in the list it gets id 102.
        if (active.startsWith ("user:"))
            if (const int index = userPresetNames.indexOf (active.substring (5)); index >= 0)
                id = firstUserPresetId + index;
    }
    // Selecting without a notification keeps presetChosen from running, which would load the
    // preset again and replace the current mappings.
    presetBox.setSelectedId (id, juce::dontSendNotification);
    updateModifiedIndicator();
}

void MidiControllerPopup::presetChosen()
{
    if (! adapterAlive())
        return;

    const int id = presetBox.getSelectedId();
    // Id 2 resets to builtInIds[1], "apc_mini_mk2", while id 102 loads the second user preset. An
    // id in neither range loads nothing.
    if (id >= 1 && id <= 5)
        adapter.resetToPreset (builtInIds[id - 1]);
    else if (const int index = id - firstUserPresetId; index >= 0 && index < userPresetNames.size())
        adapter.loadUserPreset (userPresetNames[index]);
    adapter.saveToFile();
    syncPresetBox();
}

void MidiControllerPopup::updateModifiedIndicator()
{
    // With the adapter gone the mappings count as unmodified, so the button falls back to its
    // plain colour.
    const bool changed = adapterAlive() && adapter.areMappingsModified();
    presetActionsButton.setColour (juce::TextButton::textColourOffId, changed ? modified : arrow);
    presetActionsButton.setTooltip (changed ? "Preset actions - mappings differ from saved preset" : "Preset actions");
}

void MidiControllerPopup::toggleLearnMode()
{
    // Monitoring ends before the learn flag changes. toggleMonitorMode sees learnMode still false
    // here and so does not call back into this method.
    if (monitorMode)
        toggleMonitorMode();

    learnMode = ! learnMode;
    learnButton.setButtonText (learnMode ? "Done" : "Learn");
    if (adapterAlive())
        adapter.setLearnModeEnabled (learnMode);
    updateModifiedIndicator();

    if (learnMode)
    {
        setSize (260, learnHeight);
        // The user picks targets in the window: the popup gets out of the way.
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::CallOutBox> (box)] {
                if (safe != nullptr)
                    safe->dismiss();
            });
        return;
    }

    // Leaving learn mode drops a target that still waits for a control, then stores what was
    // learned. The indicator is refreshed again because both calls come after its first update.
    if (adapterAlive())
    {
        adapter.cancelLearning();
        adapter.saveToFile();
        updateModifiedIndicator();
    }
    setSize (260, normalHeight);
}

void MidiControllerPopup::toggleMonitorMode()
{
    // The mirror of the check in toggleLearnMode: learning is ended and saved before the monitor
    // starts, while monitorMode is still false, so the two methods do not call each other in a
    // loop.
    if (learnMode)
        toggleLearnMode();

    monitorMode = ! monitorMode;
    monitorButton.setButtonText (monitorMode ? "Stop" : "Monitor");
    monitorView.setVisible (monitorMode);
    if (adapterAlive())
        adapter.monitorEnabled = monitorMode;

    if (monitorMode)
    {
        monitorView.clear();
        // The log is polled ten times a second, and only while the monitor is shown.
        startTimer (100);
        setSize (260, monitorHeight);
    }
    else
    {
        stopTimer();
        setSize (260, normalHeight);
    }
    // setSize calls resized only when the size really changes. The explicit call makes sure that
    // the log and the New Preset button follow monitorMode in any case.
    resized();
}

void MidiControllerPopup::timerCallback()
{
    if (! adapterAlive())
        return;

    juce::String lines;
    // The whole text is built anew from a copy of the log on each tick, so entries the adapter has
    // dropped disappear here too.
    for (const auto& entry : adapter.copyMonitorLog())
        lines << juce::Time (entry.timeMs).formatted ("%H:%M:%S") << "  " << entry.text << "\n";
    monitorView.setText (lines, false);
    // Replacing the text loses the scroll position, so the caret goes to the end to keep the
    // newest entry in view.
    monitorView.moveCaretToEnd();
}

std::pair<juce::String, juce::String> MidiControllerPopup::newNameProblem (const juce::String& name)
{
    // The checks run on the sanitized name, not on what was typed. Callers must therefore sanitize
    // again before creating a preset, or they would use a name that was not checked.
    const auto clean = MidiInputAdapter::sanitizePresetName (name);
    if (clean.isEmpty())
        return {"Invalid Name", "Preset names can use letters, numbers, spaces, dashes, and underscores."};
    if (MidiInputAdapter::isReservedPresetName (clean))
        return {"Reserved Name", "This name is reserved for a built-in preset. Choose another."};
    for (const auto& existing : MidiInputAdapter::getUserPresetNames())
        if (existing.equalsIgnoreCase (clean))
            return {"Name Exists", "A preset with this name already exists. Choose another."};
    return {};
}

void MidiControllerPopup::showPresetMenu()
{
    const auto active = adapterAlive() ? adapter.getActivePresetId() : juce::String();
    // Stays empty for a built-in preset, which disables Rename and Delete below. The callback
    // captures this name, so the action applies to the preset that was active when the menu
    // opened.
    const auto name = active.startsWith ("user:") ? active.substring (5) : juce::String();

    juce::PopupMenu menu;
    menu.addItem (1, "Rename...", name.isNotEmpty());
    menu.addItem (2, "Copy to New Preset...");
    menu.addItem (3, "Delete", name.isNotEmpty());
    menu.addSeparator();
    menu.addItem (4, "Show in Finder");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetActionsButton),
                        [safe = juce::Component::SafePointer<MidiControllerPopup> (this), name] (int result) {
                            // A result of 0 means the menu was closed without a choice. The popup
                            // and the adapter may both have gone while it was open, so each is
                            // checked first.
                            if (safe != nullptr && result != 0 && safe->adapterAlive())
                                safe->handlePresetMenuResult (result, name);
                        });
}

void MidiControllerPopup::handlePresetMenuResult (int result, const juce::String& name)
{
    // Collected while the popup still exists. The callbacks below copy it and do not capture this.
    const FlowContext flow{adapter, adapterDestroyed, getTopLevelComponent()};
    switch (result)
    {
    case 1:
        TessaroMessageDialog::showInput (getTopLevelComponent(), "Rename Preset", nameRules, name, "Rename", "Cancel",
                                         [flow, name] (bool ok, juce::String entered) {
                                             if (! ok || ! flow.alive())
                                                 return;
                                             // The typed name goes to the adapter as it is, and a
                                             // false return stands for every reason to refuse it.
                                             // That is why one message covers them all and
                                             // nameUsable is not asked.
                                             if (flow.adapter.renameUserPreset (name, entered))
                                                 flow.adapter.saveToFile();
                                             else
                                                 flow.tell ("Rename Failed", "Choose a valid unused preset name (built-in names are reserved).");
                                         });
        return;
    case 2:
        showCopyDialog (name);
        return;
    case 3:
        TessaroMessageDialog::showOkCancel (getTopLevelComponent(), "Delete Preset?", "Delete MIDI preset \"" + name + "\"?", "Delete",
                                            "Cancel", [flow, name] (bool ok) {
                                                if (! ok || ! flow.alive())
                                                    return;
                                                flow.adapter.deleteUserPreset (name);
                                                flow.adapter.saveToFile();
                                            });
        return;
    case 4:
        SystemOpener::getInstance().openFile (MidiInputAdapter::getPresetsFolder());
        return;
    default:
        return;
    }
}

void MidiControllerPopup::showNewPresetDialog()
{
    const FlowContext flow{adapter, adapterDestroyed, getTopLevelComponent()};
    TessaroMessageDialog::showInput (getTopLevelComponent(), "New Preset", nameRules, {}, "Create", "Cancel",
                                     [flow] (bool ok, juce::String entered) {
                                         // The order matters: a cancelled dialog must not complain
                                         // about the name, and the adapter must be alive before
                                         // anything further is done.
                                         if (! ok || ! flow.alive() || ! flow.nameUsable (entered))
                                             return;
                                         // tell returns nothing, so this return shows the message
                                         // and leaves before the settings are saved or learn mode
                                         // starts.
                                         if (! flow.adapter.createEmptyUserPreset (MidiInputAdapter::sanitizePresetName (entered)))
                                             return flow.tell ("Create Failed", "Could not create the preset file.");
                                         flow.adapter.saveToFile();
                                         // Learn mode is switched on directly in the adapter,
                                         // because the callback has no popup whose toggleLearnMode
                                         // it could use.
                                         flow.adapter.setLearnModeEnabled (true);
                                     });
}

void MidiControllerPopup::showCopyDialog (const juce::String& name)
{
    const FlowContext flow{adapter, adapterDestroyed, getTopLevelComponent()};
    // The suggestion for "Live" is "Live Copy". A built-in preset arrives with an empty name, and
    // the field then starts empty.
    TessaroMessageDialog::showInput (getTopLevelComponent(), "Copy to New Preset", nameRules, name.isNotEmpty() ? name + " Copy" : juce::String(),
                                     "Copy", "Cancel", [flow] (bool ok, juce::String entered) {
                                         if (! ok || ! flow.alive() || ! flow.nameUsable (entered))
                                             return;
                                         if (! flow.adapter.saveAsUserPreset (MidiInputAdapter::sanitizePresetName (entered)))
                                             return flow.tell ("Copy Failed", "Could not write the preset file.");
                                         flow.adapter.saveToFile();
                                     });
}

void MidiControllerPopup::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void MidiControllerPopup::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto row = area.removeFromTop (24);
    deviceLabel.setBounds (row.removeFromLeft (50));
    deviceBox.setBounds (row);
    area.removeFromTop (4);
    row = area.removeFromTop (24);
    presetLabel.setBounds (row.removeFromLeft (50));
    presetActionsButton.setBounds (row.removeFromRight (28));
    presetBox.setBounds (row);
    area.removeFromTop (4);
    row = area.removeFromTop (22);
    // Two gaps of 4 are taken off before dividing. At a width of 260 the row has 244 pixels, which
    // gives 78 for the first two buttons, and the last one takes the remaining 80.
    const int width = (row.getWidth() - 8) / 3;
    learnButton.setBounds (row.removeFromLeft (width));
    row.removeFromLeft (4);
    newPresetButton.setBounds (row.removeFromLeft (width));
    row.removeFromLeft (4);
    monitorButton.setBounds (row);
    // The button is hidden here and not in toggleMonitorMode, so its visibility depends on this
    // method running after each change of monitorMode. Its place in the row stays empty.
    newPresetButton.setVisible (! monitorMode);
    if (monitorMode)
    {
        area.removeFromTop (6);
        monitorView.setBounds (area);
    }
}
