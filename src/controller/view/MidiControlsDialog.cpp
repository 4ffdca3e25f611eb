/*
 * Shows one row for each of four playback actions, with the control bound to it and buttons to
 * learn or clear that binding, below a picker for the input device. Clicks change the adapter, and
 * the labels are then read back from it. At most one row learns at a time: activeLearnRow holds
 * its index, or -1, and must agree with the learning flags of the rows. A finished learn comes
 * back through a listener that is registered in the constructor and removed in the destructor.
 */
#include "MidiControlsDialog.h"

namespace
{
const juce::Colour kBgColour (0xff1a1a1a);
const juce::Colour kBorderColour (0xff333333);
const juce::Colour kTextColour (0xffe8e8e8);
const juce::Colour kLabelColour (0xff888888);
const juce::Colour kSubtleColour (0xff8a8a8a);
const juce::Colour kButtonBg (0xff2a2a2a);
const juce::Colour kButtonOn (0xff454545);
const juce::Colour kBadgeColour (0xffaabbff);
const juce::Colour kFieldBg (0xff141414);
const juce::Colour kLearningColour (0xffff8c00);

using Action = MidiInputAdapter::ActionType;

struct ActionText
{
    Action action;
    const char* title;
    const char* description;
};

// The order here is the order of the rows on screen, and the position of an entry is the index its
// button handlers use.
const ActionText actionTable[] = {
    {Action::PrevFile, "Prev File", "Move selection up in the central table"},
    {Action::NextFile, "Next File", "Move selection down in the central table"},
    {Action::RandomFile, "Random File", "Jump to a random file in the current view"},
    {Action::PlayStop, "Play / Stop", "Toggle playback (Space-key behaviour)"},
};

// The caller owns the label. The parent only refers to it, so the returned pointer has to be kept
// for as long as the label should be shown.
std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const juce::String& name, const juce::String& text,
                                        juce::Colour colour, const juce::Font& font)
{
    auto label = std::make_unique<juce::Label> (name, text);
    label->setColour (juce::Label::textColourId, colour);
    label->setFont (font);
    parent.addAndMakeVisible (*label);
    return label;
}

// Ownership works as in makeLabel: the parent shows the button but does not delete it.
std::unique_ptr<juce::TextButton> makeButton (juce::Component& parent, const juce::String& text, std::function<void()> onClick)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setColour (juce::TextButton::buttonColourId, kButtonBg);
    button->setColour (juce::TextButton::buttonOnColourId, kButtonOn);
    button->setColour (juce::TextButton::textColourOffId, kTextColour);
    button->setColour (juce::TextButton::textColourOnId, kTextColour);
    button->onClick = std::move (onClick);
    parent.addAndMakeVisible (*button);
    return button;
}
} // namespace

MidiControlsDialog::MidiControlsDialog (MidiInputAdapter& a, std::function<void()> closed)
    : adapter (a),
      onClosed (std::move (closed))
{
    setWantsKeyboardFocus (true);

    deviceLabel.setName ("device");
    deviceLabel.setText ("Device:", juce::dontSendNotification);
    deviceLabel.setColour (juce::Label::textColourId, kLabelColour);
    deviceLabel.setFont (juce::Font (12.0f));
    devicePicker.setTextWhenNothingSelected ("(no device)");
    devicePicker.setColour (juce::ComboBox::backgroundColourId, kFieldBg);
    devicePicker.setColour (juce::ComboBox::textColourId, kTextColour);
    devicePicker.setColour (juce::ComboBox::outlineColourId, kBorderColour);
    devicePicker.setColour (juce::ComboBox::arrowColourId, kLabelColour);
    devicePicker.setColour (juce::ComboBox::buttonColourId, kButtonBg);
    devicePicker.onChange = [this] { deviceChosen(); };
    statusLabel.setName ("status");
    statusLabel.setText ("Shared with MidiStack", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, kSubtleColour);
    statusLabel.setFont (juce::Font (10.5f));
    addAndMakeVisible (deviceLabel);
    addAndMakeVisible (devicePicker);
    addAndMakeVisible (statusLabel);

    for (const auto& entry : actionTable)
    {
        // Taken before the row is added, so it equals the position the row will get. The handlers
        // capture this number and not the row, because the local row is moved away at the end of
        // the loop body.
        const int index = (int) rows.size();
        ActionRow row;
        row.action = entry.action;
        row.title = entry.title;
        row.description = entry.description;
        row.nameLabel = makeLabel (*this, "name", row.title, kTextColour, juce::Font (13.0f, juce::Font::bold));
        row.descLabel = makeLabel (*this, "desc", row.description, kSubtleColour, juce::Font (10.5f));
        row.badgeLabel = makeLabel (*this, "badge", {}, kSubtleColour, juce::Font (11.0f, juce::Font::bold));
        row.badgeLabel->setJustificationType (juce::Justification::centred);
        row.learnButton = makeButton (*this, "Learn", [this, index] { learnClicked (index); });
        row.clearButton = makeButton (*this, "Clear", [this, index] { clearClicked (index); });
        rows.push_back (std::move (row));
    }

    // The rows must exist by now, since this triggers resized, which places them. Of the 380
    // pixels of height, 242 are left for rows that need 4 * 44 = 176.
    setSize (520, 380);

    adapter.addLearnListener (
        this, [safe = juce::Component::SafePointer<MidiControlsDialog> (this)] {
            if (safe != nullptr)
                safe->learnFinished();
        },
        {});

    refreshDeviceList();
    refreshBadges();
    for (int i = 0; i < (int) rows.size(); ++i)
        updateRowVisuals (i);
    startTimer (2000);
}

MidiControlsDialog::~MidiControlsDialog()
{
    destroyedFlag->store (true);
    stopTimer();
    // Learning is cancelled only if one of these rows started it, so closing the dialog does not
    // stop a learn begun elsewhere.
    if (activeLearnRow >= 0)
        adapter.cancelLearning();
    adapter.removeLearnListener (this);
    // Called last, when the dialog has already let go of the adapter.
    if (onClosed)
        onClosed();
}

void MidiControlsDialog::refreshDeviceList()
{
    devicePicker.clear (juce::dontSendNotification);
    devicePicker.addItem ("(no device)", noDeviceId);
    devicePicker.addItem ("All Devices", allDevicesId);

    const auto current = adapter.getDeviceIdentifier();
    // Listening to every device is a choice of its own, not the absence of one.
    int selected = current.isEmpty() && ! adapter.isInputDisabled() ? allDevicesId : noDeviceId;
    const auto devices = adapter.getAvailableInputs();
    for (int i = 0; i < devices.size(); ++i)
    {
        devicePicker.addItem (devices[i].name, firstDeviceId + i);
        if (current.isNotEmpty() && devices[i].identifier == current)
            selected = firstDeviceId + i;
    }
    // No notification is sent, as it would run deviceChosen, which calls this method again.
    devicePicker.setSelectedId (selected, juce::dontSendNotification);
}

void MidiControlsDialog::deviceChosen()
{
    const int id = devicePicker.getSelectedId();
    if (id == noDeviceId)
        adapter.disableInput();
    else if (id == allDevicesId)
        adapter.selectDevice ({});
    else if (const auto devices = adapter.getAvailableInputs(); id >= firstDeviceId && id - firstDeviceId < devices.size())
        adapter.selectDevice (devices[id - firstDeviceId].identifier);
    // Reading everything back shows what the adapter now reports, which may differ from the entry
    // that was clicked.
    refreshDeviceList();
}

void MidiControlsDialog::refreshBadges()
{
    // Each row gets its stored badge, learning or not. A prompt must therefore be written after
    // this call, as learnClicked does.
    for (auto& row : rows)
    {
        const auto badge = adapter.getBadgeForTarget (row.action, -1, -1);
        row.badgeLabel->setText (badge.isNotEmpty() ? badge : "(unmapped)", juce::dontSendNotification);
        row.badgeLabel->setColour (juce::Label::textColourId, badge.isNotEmpty() ? kBadgeColour : kSubtleColour);
    }
}

void MidiControlsDialog::updateRowVisuals (int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= (int) rows.size())
        return;

    auto& row = rows[(size_t) rowIndex];
    row.learnButton->setButtonText (row.learning ? "Cancel" : "Learn");
    row.clearButton->setEnabled (! row.learning);
    // Only the prompt is set here. A row that stops learning keeps that text until refreshBadges
    // puts its binding back, so the two methods are used together.
    if (row.learning)
    {
        row.badgeLabel->setText ("Press or move...", juce::dontSendNotification);
        row.badgeLabel->setColour (juce::Label::textColourId, kLearningColour);
    }
}

void MidiControlsDialog::learnClicked (int i)
{
    auto& row = rows[(size_t) i];
    // The same button starts and cancels. A second click on a learning row clears both the flag
    // and activeLearnRow, then tells the adapter to stop waiting.
    if (row.learning)
    {
        row.learning = false;
        if (activeLearnRow == i)
            activeLearnRow = -1;
        adapter.cancelLearning();
        updateRowVisuals (i);
        refreshBadges();
        return;
    }

    // Moving from row 0 to row 2 first returns row 0 to its normal look. Without this, both rows
    // would show the prompt although only one action is being learned.
    if (activeLearnRow >= 0 && activeLearnRow != i)
    {
        rows[(size_t) activeLearnRow].learning = false;
        updateRowVisuals (activeLearnRow);
        refreshBadges();
    }
    row.learning = true;
    activeLearnRow = i;
    adapter.startLearning (row.action, -1, -1);
    updateRowVisuals (i);
}

void MidiControlsDialog::clearClicked (int i)
{
    adapter.removeExistingMappingForTarget (rows[(size_t) i].action, -1, -1);
    // The change is stored in the settings first. If a user preset is active it is written there
    // as well: for "user:Live" the mappings are saved under "Live". A built-in preset is left as
    // it is.
    adapter.saveToFile();
    if (const auto preset = adapter.getActivePresetId(); preset.startsWith ("user:"))
        adapter.saveAsUserPreset (preset.substring (5));
    refreshBadges();
}

void MidiControlsDialog::learnFinished()
{
    // Resetting this also tells the destructor that there is nothing left to cancel.
    activeLearnRow = -1;
    // The callback does not say which row was learned, so all of them are reset and redrawn.
    for (auto& row : rows)
        row.learning = false;
    refreshBadges();
    for (int i = 0; i < (int) rows.size(); ++i)
        updateRowVisuals (i);
}

void MidiControlsDialog::paint (juce::Graphics& g)
{
    g.fillAll (kBgColour);
    g.setColour (kBorderColour);
    g.drawRect (getLocalBounds(), 1);
    g.setColour (kTextColour);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("MIDI-Controller Assignments", juce::Rectangle<int> (0, 6, getWidth(), 22), juce::Justification::centred, true);
    g.setColour (kBorderColour);
    // The line lies at the bottom edge of the title strip. resized removes the same 28 pixels from
    // the top, so the two values must change together.
    g.fillRect (8, 28, getWidth() - 16, 1);
}

void MidiControlsDialog::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (28);
    area.reduce (16, 16);

    auto deviceBlock = area.removeFromTop (70);
    auto deviceRow = deviceBlock.removeFromTop (28);
    deviceLabel.setBounds (deviceRow.removeFromLeft (60));
    devicePicker.setBounds (deviceRow);
    // Indented by the width of the device label, so the text lines up with the picker above it.
    statusLabel.setBounds (deviceBlock.removeFromTop (18).withTrimmedLeft (60));
    area.removeFromTop (8);

    for (auto& row : rows)
    {
        auto strip = area.removeFromTop (44);
        // Taken from the right: 60 for Clear, 60 for Learn and the remaining 110 for the badge. At
        // a width of 520 the name and description keep 258 of the 488 pixels inside the margins.
        auto controls = strip.removeFromRight (230);
        row.clearButton->setBounds (controls.removeFromRight (60).reduced (2, 8));
        row.learnButton->setBounds (controls.removeFromRight (60).reduced (2, 8));
        row.badgeLabel->setBounds (controls.reduced (4, 10));
        row.nameLabel->setBounds (strip.removeFromTop (20));
        row.descLabel->setBounds (strip.removeFromTop (16));
    }
}
