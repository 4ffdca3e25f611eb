/*
 * Builds the speed chips and the master tempo controls, and turns their clicks and edits into
 * onSpeedChanged and onMasterTempoChanged. setupSpeedControls must run first, as the other methods
 * use the controls it creates. Chips are lit by comparing each one's multiplier with the chosen
 * speed, not by their own toggling. A tempo typed in is reported on Return or when the field loses
 * focus, with bpmReportedByReturn keeping the two from reporting the same value twice. Restoring
 * sets the controls without telling the owner.
 */
#include "CenterPanel.h"

namespace
{
constexpr int speedRadioGroup = 1001;

// The buttons are made in this order and matched to the entries by index, so speedButtons must
// hold nothing else.
const struct
{
    const char* text;
    double multiplier;
} speedChips[] = {{"0.25", 0.25}, {".5x", 0.5}, {"1x", 1.0}, {"2x", 2.0}, {"4x", 4.0}};

bool sameSpeed (double a, double b)
{
    // Allows for rounding in a stored speed: 0.5004 still lights the .5x chip, while 0.75 lights
    // none.
    return std::abs (a - b) <= 0.001;
}
} // namespace

//==============================================================================
void CenterPanel::setupSpeedControls()
{
    for (const auto& chip : speedChips)
    {
        auto* button = speedButtons.add (std::make_unique<juce::TextButton> (chip.text));
        button->setName (chip.text);
        button->setWantsKeyboardFocus (false);
        // The click sets the chips' states itself: a chip that toggled on click would also
        // send a click for the one its radio group switches off, restarting playback twice.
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
    // Digits alone still allow an empty field or 999; the range is applied when the field is read.
    masterTempoBpmField->setInputRestrictions (3, "0123456789");
    masterTempoBpmField->setText ("120", false);
    masterTempoBpmField->setJustification (juce::Justification::centred);
    masterTempoBpmField->setIndents (2, 0);
    masterTempoBpmField->setBorder ({0, 2, 3, 2});
    masterTempoBpmField->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff282828));
    masterTempoBpmField->onReturnKey = [this] { bpmFieldReturnPressed(); };
    masterTempoBpmField->onFocusLost = [this] { bpmFieldFocusLost(); };
    // Typing makes the last report out of date, so the next loss of focus counts as news again.
    masterTempoBpmField->onTextChange = [this] { bpmReportedByReturn.reset(); };
    addAndMakeVisible (*masterTempoBpmField);

    bpmLabel = std::make_unique<juce::Label> ("BPMLabel", "BPM");
    bpmLabel->setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    addAndMakeVisible (*bpmLabel);

    // Comes last because it uses the toggle, the field and the label.
    updateMasterTempoBPMFieldState();
}

//==============================================================================
// Speed and master tempo

void CenterPanel::speedChipClicked (double multiplier)
{
    speedMultiplier = multiplier;
    // Each chip is set, with no message sent, so the old one goes dark without a click of its own.
    for (int i = 0; i < speedButtons.size(); ++i)
        speedButtons[i]->setToggleState (sameSpeed (speedChips[i].multiplier, multiplier), juce::dontSendNotification);

    if (onSpeedChanged)
        onSpeedChanged (multiplier);

    // Arrow keys keep moving through the list.
    if (resultsView != nullptr && resultsView->isShowing())
        resultsView->grabKeyboardFocus();
}

// Text without a number reads as 0 and gives 20; 999 gives 300, and 128 stays 128.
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
        // Noted before the focus moves away below, since that move runs bpmFieldFocusLost. With
        // 500 typed, the field shows 300, 300 is reported, and the focus loss finds the same pair
        // and stays silent.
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
    // The toggle's state is compared too, so a change of either one is reported. The note was
    // emptied on reading and silences one focus loss at most.
    if (reported.has_value() && *reported == std::make_pair (enabled, bpm))
        return;

    onMasterTempoChanged (enabled, bpm);
}

void CenterPanel::updateMasterTempoBPMFieldState()
{
    // Both conditions are needed: the toggle may still be on while the master tempo is
    // unavailable.
    const bool editable = masterTempoToggle != nullptr && masterTempoToggle->getToggleState() && masterTempoAvailable;
    masterTempoBpmField->setReadOnly (! editable);
    masterTempoBpmField->setAlpha (editable ? 1.0f : 0.35f);
    bpmLabel->setAlpha (editable ? 1.0f : 0.35f);
}

void CenterPanel::setMasterTempoAvailable (bool available)
{
    // The toggle is greyed out but keeps its state, so the choice is back in force for the field
    // once the tempo is available again.
    masterTempoAvailable = available;
    masterTempoToggle->setEnabled (available);
    masterTempoToggle->setAlpha (available ? 1.0f : 0.35f);
    updateMasterTempoBPMFieldState();
    resized();
}

// A speed that matches no chip leaves them all dark but is still kept in speedMultiplier.
void CenterPanel::restoreSpeedControls (double multiplier, bool masterTempoEnabled, double bpm)
{
    speedMultiplier = multiplier;
    for (int i = 0; i < speedButtons.size(); ++i)
        speedButtons[i]->setToggleState (sameSpeed (speedChips[i].multiplier, multiplier), juce::dontSendNotification);

    masterTempoToggle->setToggleState (masterTempoEnabled, juce::dontSendNotification);
    // The fraction is cut off, so 127.9 shows as 127. The value is shown without the 20 to 300
    // limit, which applies when the field is next read.
    masterTempoBpmField->setText (juce::String ((juce::int64) bpm), false);
    bpmReportedByReturn.reset();
    updateMasterTempoBPMFieldState();
}
