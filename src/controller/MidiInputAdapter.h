#pragma once

#include "controller/ControllerPorts.h"
#include "playback/ControllerBrowser.h"
#include "stack/StackControllerAdapter.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class MidiStackCoordinator;

/**
    The application's MIDI controller input: listens to one input device or to all of
    them, turns notes and controller moves into mapping keys, looks them up in the
    mapping table and carries out the mapped stack or browser action on the message
    thread. While a learn target waits, the next trigger binds to it instead. It also
    keeps the monitor log, follows devices being plugged in and out, remembers a preset
    per device, applies and stores presets, and lights the pads of an APC mini mk2.

    The stack coordinator owns the one instance. handleIncomingMidiMessage runs on the
    MIDI thread and only touches the table and trigger state under the spin lock;
    everything else runs on the message thread.
*/
class MidiInputAdapter : public MidiControllerInput,
                         public StackControllerAdapter,
                         public juce::MidiInputCallback,
                         private juce::Timer
{
public:
    using MappingKey = MidiControllerInput::MappingKey;
    using Mapping = MidiControllerInput::Mapping;
    using ActionType = Mapping::ActionType;
    using LearnState = StackControllerAdapter::LearnState;
    using MappingTable = std::map<MappingKey, Mapping>;

    struct MidiLogEntry
    {
        juce::int64 timeMs = 0;
        juce::String text;
    };

    struct LearnListenerEntry
    {
        const void* owner = nullptr;
        std::function<void()> onLearnComplete;
        std::function<void()> onModeChanged;
    };

    /** The application's adapter: devices through the audio device manager. */
    MidiInputAdapter (MidiStackCoordinator& coordinator, juce::AudioDeviceManager& deviceManager);
    /** Any ports and clock (tests give recording ones). */
    MidiInputAdapter (MidiStackCoordinator& coordinator, std::unique_ptr<ControllerPorts> ports,
                      std::function<juce::int64()> clockMs);
    ~MidiInputAdapter() override;

    //==============================================================================
    // Mapping table and file

    /** The table entry for the key, else the one of the same control on any channel. Lock held by the caller. */
    const Mapping* findMapping (const MappingKey& key) const;
    MappingTable copyMappings() const;

    static juce::File getMappingsFile();
    void saveToFile() override;
    static juce::Array<juce::var> mappingsToJsonArray (const MappingTable& table);
    static bool parseMappingsArray (const juce::var& value, MappingTable& out);

    /** Reads "midi_mappings.json" once at start; an unusable file is kept aside and the defaults load. */
    void loadMappingsFile();
    /** What the start-up read wants the user to know; empty when the file was fine. */
    juce::String getStartupProblem() const { return startupProblem; }

    //==============================================================================
    // Devices

    void selectDevice (const juce::String& identifier);
    /** Closes every input until a device is selected again. */
    void disableInput();
    void reconcileDevices();
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() const { return ports->availableInputs(); }
    juce::String getDeviceIdentifier() const { return deviceIdentifier; }
    juce::String getDeviceName() const { return deviceName; }
    bool isInputDisabled() const { return inputDisabled; }
    juce::StringArray getOpenInputs() const { return openInputs; }

    //==============================================================================
    // Incoming messages

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void processTrigger (const MappingKey& key);
    void dispatchAction (ActionType action, int row, int col);

    std::atomic<bool> monitorEnabled{false};
    std::vector<MidiLogEntry> copyMonitorLog() const;
    void clearMonitorLog();

    //==============================================================================
    // Learning

    void startLearning (ActionType action, int row, int col) override;
    LearnState getLearnState() const override;
    void setLearnModeEnabled (bool on) override;
    void cancelLearning() override;
    void removeExistingMappingForTarget (ActionType action, int row, int col) override;
    void addLearnListener (const void* owner, std::function<void()> onLearnComplete, std::function<void()> onModeChanged) override;
    void removeLearnListener (const void* owner) override;
    void fireLearnComplete();
    juce::String getBadgeForTarget (ActionType action, int row, int col) const override;
    void captureLearnedTrigger (const MappingKey& key, const Mapping& target, juce::int64 generation);
    void commitLearnedMapping (const MappingKey& key, const Mapping& target, const std::vector<MappingKey>& conflicts);

    static juce::String actionName (ActionType action);

    //==============================================================================
    // Presets

    void resetToPreset (const juce::String& presetId);
    bool loadUserPreset (const juce::String& name);
    bool saveAsUserPreset (const juce::String& name);
    bool createEmptyUserPreset (const juce::String& name);
    void purgeUserPresetFromDeviceMap (const juce::String& name);
    /** Moves the preset's file to the new name, keeps the devices that used it and loads
        it; false (nothing changed) for an invalid, reserved, equal or taken name. */
    bool renameUserPreset (const juce::String& oldName, const juce::String& newName);
    /** Removes the preset's file, forgets it for every device and applies "generic". */
    void deleteUserPreset (const juce::String& name);
    static MappingTable builtInPreset (const juce::String& presetId);
    static juce::String sanitizePresetName (const juce::String& name);
    static bool isReservedPresetName (const juce::String& name);
    static juce::File getPresetsFolder();
    static juce::File getUserPresetFile (const juce::String& name);
    static juce::StringArray getUserPresetNames();
    static void updatePresetJsonName (const juce::File& presetFile, const juce::String& newName);

    juce::String getActivePresetId() const { return activePresetId; }
    juce::String getBasePresetId() const { return basePresetId; }
    bool areMappingsModified() const { return mappingsModified; }

    //==============================================================================
    // Pad lights

    void openLedOutput (const juce::String& nameText);
    void closeLedOutput();
    void updateLEDs() override;
    bool hasLedOutput() const { return ledOutput != nullptr; }

    /** Set when the adapter is gone; views and dialogs that may outlive it hold a copy. */
    std::shared_ptr<std::atomic<bool>> getDestroyedFlag() const { return destroyedFlag; }

    /** Far beyond any table a controller can fill (every note and controller on every
        channel), for the mappings file and user presets alike; a larger file is not ours
        and would stall the start. */
    static constexpr juce::int64 maxMappingsFileBytes = 4 * 1024 * 1024;

    static constexpr int monitorLogLimit = 50;
    static constexpr int debounceMs = 50;
    static constexpr int randomFileLimitMs = 200;
    static constexpr int playStopLimitMs = 700;

private:
    struct ControllerId
    {
        int number = 0, channel = 0;
        bool operator<(const ControllerId& o) const { return std::tie (number, channel) < std::tie (o.number, o.channel); }
    };

    void timerCallback() override { reconcileDevices(); }
    void openInput (const juce::String& identifier);
    void closeInput (const juce::String& identifier);
    void handleController (int number, int value, int channel);
    void appendMonitorEntry (const juce::MidiMessage& message);
    void replaceMappings (MappingTable table);
    void rememberPresetOfCurrentDevice();
    void toggleRowFlag (int row, bool solo);
    void fillColumn (int col);
    juce::String mappingsFileJson() const;
    bool applyMappingsFile (const juce::var& json);
    /** Multi-line JSON with CRLF line ends, as the mapping and preset files are written. */
    static juce::String toFileText (const juce::var& value);
    void loadDefaultsAfterUnusableFile (const juce::File& file, const juce::String& reason);
    void applyLedOutputForBase (const juce::String& base);
    void postToMessageThread (std::function<void()> fn) const;

    MidiStackCoordinator& coordinator;
    std::unique_ptr<ControllerPorts> ports;
    std::function<juce::int64()> clockMs;

    MappingTable mappings;
    juce::String deviceIdentifier, deviceName;
    juce::String activePresetId{"generic"}, basePresetId{"generic"};
    std::map<juce::String, juce::String> devicePresets;
    bool mappingsModified = false;
    bool inputDisabled = false;
    juce::StringArray openInputs;
    juce::String startupProblem;

    std::atomic<bool> learnModeEnabled{false}, learning{false};
    std::atomic<juce::int64> learnGeneration{0};
    Mapping learnTarget{ActionType::Cell, -1, -1};

    std::deque<MidiLogEntry> monitorLog;
    std::map<MappingKey, juce::int64> lastTriggerMs;
    std::map<ActionType, juce::int64> lastActionMs;
    std::map<ControllerId, int> lastCcValue;
    std::map<ControllerId, bool> ccSeen, ccRelative;

    std::unique_ptr<PadLightOutput> ledOutput;
    std::shared_ptr<std::atomic<bool>> destroyedFlag = std::make_shared<std::atomic<bool>> (false);
    mutable juce::SpinLock lock;
    std::vector<LearnListenerEntry> learnListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputAdapter)
};
