#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Where the pad-light messages go: a MIDI output device, or a recorder in the tests. */
class PadLightOutput
{
public:
    virtual ~PadLightOutput() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** The MIDI devices the controller input uses. The application's go through the audio
    device manager that the audio output uses; tests plug and unplug their own. */
class ControllerPorts
{
public:
    virtual ~ControllerPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> availableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> availableOutputs() = 0;
    /** Enables the input and attaches the callback to it. */
    virtual void openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
    /** Detaches the callback and disables the input. */
    virtual void closeInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
    /** The opened output, or null when it does not open. */
    virtual std::unique_ptr<PadLightOutput> openOutput (const juce::String& identifier) = 0;
};

/** The application's ports: the system's ALSA devices. */
class DeviceManagerPorts : public ControllerPorts
{
public:
    explicit DeviceManagerPorts (juce::AudioDeviceManager& manager)
        : deviceManager (manager) {}

    juce::Array<juce::MidiDeviceInfo> availableInputs() override;
    juce::Array<juce::MidiDeviceInfo> availableOutputs() override;
    void openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    void closeInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<PadLightOutput> openOutput (const juce::String& identifier) override;

private:
    juce::AudioDeviceManager& deviceManager;
};
