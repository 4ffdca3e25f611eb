/*
 * Gives access to MIDI devices through JUCE. Inputs are switched on and off through the
 * AudioDeviceManager held by reference, while device lists and outputs come straight from JUCE's
 * MIDI classes. An opened output belongs to the returned wrapper alone, so destroying the wrapper
 * closes the device.
 */
#include "ControllerPorts.h"

namespace
{
class DevicePadLightOutput : public PadLightOutput
{
public:
    explicit DevicePadLightOutput (std::unique_ptr<juce::MidiOutput> device)
        : output (std::move (device)) {}

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> DeviceManagerPorts::availableInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> DeviceManagerPorts::availableOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

void DeviceManagerPorts::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    deviceManager.setMidiInputDeviceEnabled (identifier, true);
    deviceManager.addMidiInputDeviceCallback (identifier, &callback);
}

void DeviceManagerPorts::closeInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    deviceManager.removeMidiInputDeviceCallback (identifier, &callback);
    deviceManager.setMidiInputDeviceEnabled (identifier, false);
}

std::unique_ptr<PadLightOutput> DeviceManagerPorts::openOutput (const juce::String& identifier)
{
    // A failed open gives null here, before a wrapper is built, so sendMessageNow can use its
    // device without checking it.
    if (auto device = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<DevicePadLightOutput> (std::move (device));
    return nullptr;
}
