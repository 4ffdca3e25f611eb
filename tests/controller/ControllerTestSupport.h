/*
 * Lets controller tests run a real MidiInputAdapter over pretend devices and a clock they set.
 * Adapter builds it through make() and hands it a FakePorts; the adapter owns that object, so the
 * test keeps hold of the device lists and sent messages through the shared State and Recording.
 * Input goes in through send(), cc() or hit(), and settle() has to follow before posted effects
 * can be checked.
 */
#pragma once

#include "controller/MidiInputAdapter.h"
#include "stack/StackTestSupport.h"
#include "MessageLoopSettle.h"

#include <memory>
#include <vector>

namespace ControllerTest
{
/** What a pad-light output was sent, shared with the test after the adapter drops the output. */
struct Recording
{
    std::vector<juce::MidiMessage> messages;
    int opened = 0;
};

class RecordingOutput : public PadLightOutput
{
public:
    explicit RecordingOutput (std::shared_ptr<Recording> into)
        : recording (std::move (into)) { ++recording->opened; }
    void sendMessageNow (const juce::MidiMessage& m) override { recording->messages.push_back (m); }

private:
    std::shared_ptr<Recording> recording;
};

/** Devices a test plugs in and pulls out. */
class FakePorts : public ControllerPorts
{
public:
    struct State
    {
        juce::Array<juce::MidiDeviceInfo> inputs, outputs;
        juce::StringArray enabled; // inputs enabled with the adapter attached
        // Shared by all outputs opened from this state, so the messages of successive outputs run
        // on in one list while opened counts how many were made.
        std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    };

    explicit FakePorts (std::shared_ptr<State> s)
        : state (std::move (s)) {}

    juce::Array<juce::MidiDeviceInfo> availableInputs() override { return state->inputs; }
    juce::Array<juce::MidiDeviceInfo> availableOutputs() override { return state->outputs; }
    void openInput (const juce::String& id, juce::MidiInputCallback&) override { state->enabled.addIfNotAlreadyThere (id); }
    void closeInput (const juce::String& id, juce::MidiInputCallback&) override { state->enabled.removeString (id); }
    // Looks the id up at call time, so an output taken off the list can no longer be opened and
    // gives nullptr.
    std::unique_ptr<PadLightOutput> openOutput (const juce::String& id) override
    {
        for (const auto& d : state->outputs)
            if (d.identifier == id)
                return std::make_unique<RecordingOutput> (state->recording);
        return nullptr;
    }

private:
    std::shared_ptr<State> state;
};

using Key = MidiInputAdapter::MappingKey;
using Mapping = MidiInputAdapter::Mapping;
using Action = MidiInputAdapter::ActionType;

// Channel 0 stands for any channel in a key, while cc() and hit() send on channel 1 unless told
// otherwise.
inline Key note (int number, int channel = 0)
{
    return {Key::Note, number, channel, Key::None};
}
inline Key button (int number, int channel = 0)
{
    return {Key::CcButton, number, channel, Key::None};
}
inline Key turn (int number, int direction, int channel = 0)
{
    return {Key::CcDirection, number, channel, direction};
}

/** A stack with an adapter over fake devices and a clock the test moves; the mapping
    file and presets of earlier tests in the process are gone. */
struct Adapter : StackTest::Stack
{
    Adapter()
    {
        // The trailing wildcard also catches copies set aside under names such as
        // midi_mappings.json.corrupt-*.
        for (const auto& f : MidiInputAdapter::getMappingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "midi_mappings.json*"))
            f.deleteFile();
        MidiInputAdapter::getPresetsFolder().deleteRecursively();
        make();
    }

    // Stands in for a restart: files and devices stay, while listeners and callbacks set on the
    // old adapter are gone. The raw pointer is renewed here because the coordinator holds the
    // ownership.
    void make()
    {
        coordinator->inputAdapter.reset();
        auto owned = std::make_unique<MidiInputAdapter> (*coordinator, std::make_unique<FakePorts> (devices), [this] { return now; });
        adapter = owned.get();
        coordinator->inputAdapter = std::move (owned);
    }

    void plugApc()
    {
        devices->outputs.add ({"APC mini mk2 Control", "apc-out"});
        devices->inputs.add ({"APC mini mk2 Control", "apc-in"});
    }

    void send (const juce::MidiMessage& m) { adapter->handleIncomingMidiMessage (nullptr, m); }
    void cc (int number, int value, int channel = 1) { send (juce::MidiMessage::controllerEvent (channel, number, value)); }
    // The cast picks the overload with an integer velocity; a plain int would be ambiguous between
    // that and the float one.
    void hit (int number, int channel = 1) { send (juce::MidiMessage::noteOn (channel, number, (juce::uint8) 100)); }

    /** Runs the posted actions and captures. */
    void settle() { TestHelpers::settle (30); }

    std::shared_ptr<FakePorts::State> devices = std::make_shared<FakePorts::State>();
    juce::int64 now = 1000000;
    MidiInputAdapter* adapter = nullptr;
};
} // namespace ControllerTest
