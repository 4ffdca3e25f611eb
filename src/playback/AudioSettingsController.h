#pragma once

#include "TestToneSource.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

class AudioOutputManager;
class ConfigurationManager;

/** What the audio settings panel does, without drawing: the device lists, opening a
    device setup and storing it, the test tone and the test chord, the volumes and the
    playback flags. It works on the output manager's device manager, or on one of its
    own when there is none. Message thread.
*/
class AudioSettingsController
{
public:
    AudioSettingsController (AudioOutputManager* output, ConfigurationManager* config);
    ~AudioSettingsController();

    juce::AudioDeviceManager& getDeviceManager() noexcept { return *deviceManager; }
    AudioOutputManager* getOutputManager() const noexcept { return audioOutputManager; }
    ConfigurationManager* getConfigManager() const noexcept { return configManager; }

    //==============================================================================
    // Device lists

    struct DeviceEntry
    {
        juce::String name, type;
    };

    /** Rescans every device type; one entry per output device, type by type. */
    const std::vector<DeviceEntry>& refreshDeviceList();
    const std::vector<DeviceEntry>& getDeviceList() const noexcept { return deviceList; }

    /** The stored device (any type when the stored type is empty), else the current
        one; -1 when neither is listed. */
    int findPreferredDeviceIndex() const;

    struct Choice
    {
        juce::String text;
        int id = 0;
    };

    /** The current device's rates (or 44100-96000 without one); selected is the current. */
    std::vector<Choice> getSampleRateChoices (int& selectedId) const;
    std::vector<Choice> getBufferSizeChoices (int& selectedId) const;

    juce::String getStatusText() const;

    //==============================================================================
    // Applying a device setup

    /** Opens the chosen device; an id of 0 leaves the rate or size to the device manager.
        Returns the device manager's error text, empty on success. */
    juce::String configureAudioDevice (int deviceIndex, const juce::String& selectorText, int rateId, int sizeId);

    /** configureAudioDevice, then stores the setup the device manager ended with. */
    juce::String apply (int deviceIndex, const juce::String& selectorText, int rateId, int sizeId);

    /** Opens the default devices again. */
    void resetToDefault();

    //==============================================================================
    // Tests

    void startTestTone (float volume);
    void stopTestTone();
    bool isTestTonePlaying() const noexcept { return testTonePlaying; }
    TestToneSource& getTestToneSource() noexcept { return *testToneSource; }

    /** Plays a two-second C major chord once on the internal synthesizer; false without
        an output manager. */
    bool startTestSynth();
    void stopTestSynth();
    bool isTestSynthPlaying() const noexcept { return testSynthPlaying; }

    /** The two-second C major chord of the test synth, at 480 ticks per quarter. */
    static juce::MidiMessageSequence createTestChord();

    //==============================================================================
    // Values

    float getInitialSynthVolume() const;
    float getInitialDrumKitVolume() const;
    void setSynthVolume (float v);
    void setDrumKitVolume (float v);
    void setPlaybackQuantization (const juce::String& value);
    void setAutoFollowDAWTransport (bool on);
    void setLoopPlayback (bool on);
    void setStopPlaybackOnFocusLost (bool on);

    /** The built-in device restart of a running test tone left no device open: the
        output is attached again and sounds as soon as a device opens. */
    bool isWaitingForDevice() const noexcept { return waitingForDevice; }

private:
    void storeSetup (int deviceIndex);
    void restartTestToneOnBuiltInDevice();
    void prepareTestTone (juce::AudioIODevice& device);
    void save();

    AudioOutputManager* audioOutputManager;
    ConfigurationManager* configManager;
    juce::AudioDeviceManager* deviceManager = nullptr;
    std::unique_ptr<juce::AudioDeviceManager> ownedDeviceManager;

    std::unique_ptr<TestToneSource> testToneSource;
    std::unique_ptr<juce::AudioSourcePlayer> testPlayer;
    bool testTonePlaying = false;
    bool testSynthPlaying = false;
    bool waitingForDevice = false;
    float testVolume = 0.5f;
    std::vector<DeviceEntry> deviceList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsController)
};
