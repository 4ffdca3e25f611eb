#pragma once

#include "controller/MidiInputAdapter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

/**
    The panel in which the user binds MIDI controls to the four browser actions (previous,
    next, random file and play/stop) and chooses the input device. It is shown in a
    call-out box over the centre panel's MIDI button; the bindings share the mapping
    table and file with the stack's bindings.
*/
class MidiControlsDialog : public juce::Component, private juce::Timer
{
public:
    /** onClosed runs from the destructor (the window forgets its call-out and lets the pills show again). */
    MidiControlsDialog (MidiInputAdapter& adapter, std::function<void()> onClosed);
    ~MidiControlsDialog() override;

    struct ActionRow
    {
        MidiInputAdapter::ActionType action;
        juce::String title, description;
        std::unique_ptr<juce::Label> nameLabel, descLabel, badgeLabel;
        std::unique_ptr<juce::TextButton> learnButton, clearButton;
        bool learning = false;
    };

    static constexpr int noDeviceId = 1000;
    static constexpr int allDevicesId = 1001;
    static constexpr int firstDeviceId = 2000;

    void refreshDeviceList();
    void refreshBadges();
    void updateRowVisuals (int rowIndex);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The children, for the tests
    juce::ComboBox& getDevicePicker() { return devicePicker; }
    ActionRow& getRow (int index) { return rows[(size_t) index]; }
    int getActiveLearnRow() const { return activeLearnRow; }

private:
    void timerCallback() override { refreshDeviceList(); }
    void deviceChosen();
    void learnClicked (int rowIndex);
    void clearClicked (int rowIndex);
    void learnFinished();

    MidiInputAdapter& adapter;
    std::function<void()> onClosed;
    juce::Label deviceLabel, statusLabel;
    juce::ComboBox devicePicker;
    std::vector<ActionRow> rows;
    int activeLearnRow = -1;
    std::shared_ptr<std::atomic<bool>> destroyedFlag = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControlsDialog)
};
