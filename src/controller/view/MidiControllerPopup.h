#pragma once

#include "controller/MidiInputAdapter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The small panel in a call-out box from the stack drawer's MIDI button: the input
    device, the controller preset and its actions, learn mode and a live monitor of
    incoming messages. It keeps no state of its own beyond what it shows: every choice
    goes to the adapter.
*/
class MidiControllerPopup : public juce::Component, private juce::Timer
{
public:
    MidiControllerPopup (MidiInputAdapter& adapter, std::shared_ptr<std::atomic<bool>> adapterDestroyed);
    ~MidiControllerPopup() override;

    /** Opens the popup in a call-out box pointing at the button, inside its top-level component. */
    static void showFor (MidiInputAdapter& adapter, juce::Component& button);

    void rebuildPresetBox();
    void syncPresetBox();
    void updateModifiedIndicator();
    void toggleLearnMode();
    void toggleMonitorMode();
    void showPresetMenu();
    void handlePresetMenuResult (int result, const juce::String& presetName);
    void showNewPresetDialog();
    void showCopyDialog (const juce::String& presetName);

    /** The problem title and message for a new preset name, or empty texts when it may be used. */
    static std::pair<juce::String, juce::String> newNameProblem (const juce::String& name);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The children, for the tests
    juce::ComboBox deviceBox, presetBox;
    juce::TextButton presetActionsButton{"..."}, learnButton{"Learn"}, monitorButton{"Monitor"}, newPresetButton{"New Preset"};
    juce::TextEditor monitorView;

private:
    void timerCallback() override;
    void deviceChosen();
    void presetChosen();
    bool adapterAlive() const { return ! adapterDestroyed->load(); }

    MidiInputAdapter& adapter;
    std::shared_ptr<std::atomic<bool>> adapterDestroyed;
    bool learnMode = false;
    bool monitorMode = false;
    juce::Label deviceLabel, presetLabel;
    juce::StringArray userPresetNames;
    juce::Array<juce::MidiDeviceInfo> deviceSnapshot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControllerPopup)
};
