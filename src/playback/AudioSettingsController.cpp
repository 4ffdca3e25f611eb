/*
 * Backs the audio settings: it lists output devices, applies and stores a device setup, plays a
 * test tone or a test chord, and passes volume and playback options on to the generators, the
 * engine and the configuration. The work goes through one device manager, normally the one
 * belonging to the AudioOutputManager. The device list filled by refreshDeviceList is shared
 * state: the indices given to apply refer to it, so it has to be refreshed first. The tone and the
 * application's own output take turns on the device: starting the tone suspends rendering, and
 * stopping it resumes rendering and attaches the output's player again.
 */
#include "AudioSettingsController.h"

#include "AudioOutputManager.h"
#include <algorithm>
#include "PlaybackEngine.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"

namespace
{
juce::String yesNo (bool b)
{
    return b ? "YES" : "NO";
}

// A null device is logged as NO for both states, because the && stops before the pointer is used.
void logDeviceState (juce::AudioIODevice* device)
{
    LogManager::info ("  Is Open: " + yesNo (device != nullptr && device->isOpen()));
    LogManager::info ("  Is Playing: " + yesNo (device != nullptr && device->isPlaying()));
}
} // namespace

// Leaves deviceManager non-null on both paths, which is why the other methods use it without a
// check. It points either to the output's manager, which this class does not own, or to
// ownedDeviceManager.
AudioSettingsController::AudioSettingsController (AudioOutputManager* output, ConfigurationManager* config)
    : audioOutputManager (output), configManager (config)
{
    if (output != nullptr && output->getDeviceManager() != nullptr)
    {
        deviceManager = output->getDeviceManager();
        LogManager::debug ("AudioSettingsComponent: Using existing AudioDeviceManager from AudioOutputManager");

        if (auto* device = deviceManager->getCurrentAudioDevice())
            LogManager::debug ("AudioSettingsComponent: Current device: " + device->getName());
        else
            LogManager::debug ("AudioSettingsComponent: No current device found");
    }
    else
    {
        LogManager::debug ("AudioSettingsComponent: ERROR - AudioOutputManager or its device manager is null!");
        // The fallback manager opens the default device with no inputs and two outputs, so device
        // listing and the test tone work without an AudioOutputManager.
        ownedDeviceManager = std::make_unique<juce::AudioDeviceManager>();
        ownedDeviceManager->initialiseWithDefaultDevices (0, 2);
        deviceManager = ownedDeviceManager.get();
    }

    LogManager::debug ("AudioSettingsComponent: Setting up test tone source");
    testToneSource = std::make_unique<TestToneSource>();
    testPlayer = std::make_unique<juce::AudioSourcePlayer>();
    // The player only gets its source here. Nothing sounds until startTestTone registers the
    // player with the device manager.
    testPlayer->setSource (testToneSource.get());
    LogManager::debug ("AudioSettingsComponent: Test tone source setup complete");
}

AudioSettingsController::~AudioSettingsController()
{
    // The application's own output sounds again and is attached to the device.
    if (testTonePlaying)
        stopTestTone();

    if (testSynthPlaying)
        stopTestSynth();

    // Runs even when no tone was playing; removing a callback that is not registered has no
    // effect. Once it returns, the device thread no longer calls the player, so the source can be
    // taken away next.
    deviceManager->removeAudioCallback (testPlayer.get());
    testPlayer->setSource (nullptr);
}

// Hands the configuration manager its own configuration back, so callers first change the object
// returned by getConfiguration in place and then call this. Does nothing without a configuration
// manager.
void AudioSettingsController::save()
{
    if (configManager != nullptr)
        configManager->saveConfiguration (configManager->getConfiguration());
}

//==============================================================================
const std::vector<AudioSettingsController::DeviceEntry>& AudioSettingsController::refreshDeviceList()
{
    // Rebuilding the list makes indices from an earlier call stale, so a selector filled from the
    // old list has to be filled again.
    deviceList.clear();

    for (auto* type : deviceManager->getAvailableDeviceTypes())
    {
        // JUCE requires a scan before the names of a device type may be read.
        type->scanForDevices();

        // The argument false asks for output names. One device may turn up under several types,
        // hence the type name is kept beside each name.
        for (const auto& name : type->getDeviceNames (false))
            deviceList.push_back ({name, type->getTypeName()});
    }

    LogManager::debug ("AudioSettingsComponent: Found " + juce::String ((int) deviceList.size()) + " output devices");
    return deviceList;
}

// Tries the stored device first, then the one in use, and returns -1 when neither is in the list.
// The list is searched as it stands, without a new scan.
int AudioSettingsController::findPreferredDeviceIndex() const
{
    // The first match wins, and an empty type matches any type. With the entries (A, T1) and (A,
    // T2), searching for A with no type gives 0, and searching for A with T2 gives 1.
    auto find = [this] (const juce::String& name, const juce::String& type) {
        for (size_t i = 0; i < deviceList.size(); ++i)
            if (deviceList[i].name == name && (type.isEmpty() || deviceList[i].type == type))
                return (int) i;
        return -1;
    };

    if (configManager != nullptr && configManager->getConfiguration().deviceName.isNotEmpty())
    {
        const auto& c = configManager->getConfiguration();
        // A stored device that is no longer listed, for example because it was unplugged, falls
        // through to the current device.
        if (const int index = find (c.deviceName, c.deviceType); index >= 0)
            return index;
    }

    if (auto* device = deviceManager->getCurrentAudioDevice())
        return find (device->getName(), device->getTypeName());

    return -1;
}

namespace
{
/** A device that lists no value, or not the one it runs at, still shows what it runs at. */
void withCurrentChoice (std::vector<AudioSettingsController::Choice>& choices, int current, const char* unit)
{
    const auto listed = std::any_of (choices.begin(), choices.end(), [current] (const auto& c) { return c.id == current; });
    // A value of zero or less is not a usable setting and is not added.
    if (current <= 0 || listed)
        return;
    choices.push_back ({juce::String (current) + unit, current});
    // Sorting by id puts the added value in its numeric place: 48000 and 96000 with a current
    // 44100 become 44100, 48000, 96000.
    std::sort (choices.begin(), choices.end(), [] (const auto& a, const auto& b) { return a.id < b.id; });
}
} // namespace

// The ids are the rates themselves as whole numbers, so the selected id can go straight back to
// configureAudioDevice as rateId. selectedId is written on both paths.
std::vector<AudioSettingsController::Choice> AudioSettingsController::getSampleRateChoices (int& selectedId) const
{
    std::vector<Choice> choices;

    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        for (double rate : device->getAvailableSampleRates())
            choices.push_back ({juce::String (rate) + " Hz", (int) rate});

        selectedId = (int) device->getCurrentSampleRate();
        withCurrentChoice (choices, selectedId, " Hz");
        return choices;
    }

    // Without a device there is nothing to query, so a fixed list is offered with 44100 selected.
    for (int rate : {44100, 48000, 88200, 96000})
        choices.push_back ({juce::String (rate) + " Hz", rate});

    selectedId = 44100;
    return choices;
}

// Works like getSampleRateChoices, with the buffer size in samples as the id; without a device 512
// is selected.
std::vector<AudioSettingsController::Choice> AudioSettingsController::getBufferSizeChoices (int& selectedId) const
{
    std::vector<Choice> choices;

    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        for (int size : device->getAvailableBufferSizes())
            choices.push_back ({juce::String (size) + " samples", size});

        selectedId = device->getCurrentBufferSizeSamples();
        withCurrentChoice (choices, selectedId, " samples");
        return choices;
    }

    for (int size : {128, 256, 512, 1024, 2048})
        choices.push_back ({juce::String (size) + " samples", size});

    selectedId = 512;
    return choices;
}

juce::String AudioSettingsController::getStatusText() const
{
    auto* device = deviceManager->getCurrentAudioDevice();

    // waitingForDevice is set when the built-in restart ends without a device, and cleared once
    // configureAudioDevice finds one.
    if (device == nullptr)
        return waitingForDevice ? "No audio device active - output resumes when a device opens"
                                : "No audio device active";

    return "Active: " + device->getName() + "; Sample Rate: " + juce::String (device->getCurrentSampleRate()) + " Hz" + "; Buffer Size: " + juce::String (device->getCurrentBufferSizeSamples()) + " samples" + "; Latency: " + juce::String (device->getOutputLatencyInSamples()) + " samples";
}

//==============================================================================
juce::String AudioSettingsController::configureAudioDevice (int deviceIndex, const juce::String& selectorText,
                                                            int rateId, int sizeId)
{
    // The order matters here: the device type is switched first, then the setup is read, changed
    // and applied, and only then are the output and a running test tone brought over to the new
    // device.
    juce::String name, type;

    if (deviceIndex >= 0 && deviceIndex < (int) deviceList.size())
    {
        name = deviceList[(size_t) deviceIndex].name;
        type = deviceList[(size_t) deviceIndex].type;
    }
    else
    {
        // With no valid index the name is taken from the selector's text by cutting at the last "
        // (". "Speakers (USB) (TypeA)" has it at position 14, which leaves "Speakers (USB)". Text
        // without that mark is used whole. The type stays empty, so the current device type is
        // kept.
        const int cut = selectorText.lastIndexOf (" (");
        name = cut > 0 ? selectorText.substring (0, cut) : selectorText;
    }

    if (type.isNotEmpty())
    {
        // The type is switched only if the manager still offers it; otherwise the setup below is
        // applied under the current type.
        for (auto* available : deviceManager->getAvailableDeviceTypes())
            if (available->getTypeName() == type)
            {
                deviceManager->setCurrentAudioDeviceType (type, true);
                LogManager::info ("AudioSettingsComponent: Setting device type to: " + type);
                break;
            }
    }

    // Read after the type switch, which can itself change the setup. Starting from the current
    // values keeps the fields not set below, such as the input device and the channels.
    auto setup = deviceManager->getAudioDeviceSetup();
    setup.outputDeviceName = name;
    setup.sampleRate = (double) rateId;
    setup.bufferSize = sizeId;

    LogManager::info ("AudioSettingsComponent: About to change device to: " + name + " (" + type + ")" + ", Sample rate: " + juce::String (rateId) + ", Buffer size: " + juce::String (sizeId));
    LogManager::info ("AudioSettingsComponent: Current output mode: " + AudioOutputManager::getOutputModeName (audioOutputManager != nullptr ? (int) audioOutputManager->getOutputMode() : 0));

    // The second argument marks this as the user's explicit choice of device. The result is an
    // empty string on success.
    const auto error = deviceManager->setAudioDeviceSetup (setup, true);

    if (error.isNotEmpty())
    {
        LogManager::info ("AudioSettingsComponent: ERROR configuring device - " + error);
        // On failure the output is not attached again and a running test tone is left alone; the
        // caller gets the error text.
        return error;
    }

    LogManager::info ("AudioSettingsComponent: Successfully configured audio device");
    auto* device = deviceManager->getCurrentAudioDevice();

    // An empty error does not promise a device, since a setup without device names just closes the
    // current one. That is why the pointer is checked here and again below.
    if (device != nullptr)
    {
        waitingForDevice = false;
        LogManager::info ("AudioSettingsComponent: New device active: " + device->getName() + ", SR: " + juce::String (device->getCurrentSampleRate()) + ", Buffer: " + juce::String (device->getCurrentBufferSizeSamples()));
    }

    LogManager::info ("AudioSettingsComponent: Device change complete, audio callbacks should be re-established");

    if (audioOutputManager != nullptr)
    {
        LogManager::info ("AudioSettingsComponent: Calling handleDeviceChange on AudioOutputManager");
        // Comes before the test tone is handled, because the restart for built-in devices detaches
        // the output's player again and must have the last word.
        audioOutputManager->handleDeviceChange();
    }

    if (testTonePlaying && device != nullptr)
    {
        // Built-in devices get a full stop, close and reopen. For others it is enough to prepare
        // the tone for the new rate and block size, since its player is still registered with the
        // manager.
        if (AudioOutputManager::isBuiltInDeviceName (device->getName()))
        {
            restartTestToneOnBuiltInDevice();
        }
        else
        {
            LogManager::info ("AudioSettingsComponent: External device - re-preparing test tone");
            prepareTestTone (*device);
        }
    }

    return {};
}

juce::String AudioSettingsController::apply (int deviceIndex, const juce::String& selectorText, int rateId, int sizeId)
{
    LogManager::debug ("AudioSettingsComponent: Applying audio settings");
    const auto error = configureAudioDevice (deviceIndex, selectorText, rateId, sizeId);
    // Runs whether or not the change succeeded, and stores what the device manager reports rather
    // than the values asked for.
    storeSetup (deviceIndex);
    return error;
}

void AudioSettingsController::storeSetup (int deviceIndex)
{
    if (configManager == nullptr)
        return;

    const auto setup = deviceManager->getAudioDeviceSetup();
    auto& c = configManager->getConfiguration();
    c.deviceName = setup.outputDeviceName;
    c.sampleRate = setup.sampleRate;
    c.bufferSize = setup.bufferSize;

    // Without a valid index the stored type keeps its earlier value.
    if (deviceIndex >= 0 && deviceIndex < (int) deviceList.size())
        c.deviceType = deviceList[(size_t) deviceIndex].type;

    save();
    LogManager::debug ("AudioSettingsComponent: Settings saved to configuration");
}

// Acts on the device manager alone; the stored configuration is not touched here.
void AudioSettingsController::resetToDefault()
{
    LogManager::debug ("AudioSettingsComponent: Resetting to default audio settings");
    deviceManager->initialiseWithDefaultDevices (0, 2);
}

void AudioSettingsController::prepareTestTone (juce::AudioIODevice& device)
{
    // The two calls take their arguments in opposite order: the source wants block size then
    // sample rate, the player sample rate then block size. Both numbers convert silently, so a
    // swap would still compile.
    testToneSource->prepareToPlay (device.getCurrentBufferSizeSamples(), device.getCurrentSampleRate());
    testPlayer->prepareToPlay (device.getCurrentSampleRate(), device.getCurrentBufferSizeSamples());
}

// Blocks the calling thread for at least 700 ms, 200 to settle and 500 while the device is closed.
// It ends with the tone playing on a reopened device, or with the tone stopped if no device came
// back.
void AudioSettingsController::restartTestToneOnBuiltInDevice()
{
    LogManager::info ("AudioSettingsComponent: Built-in device detected with active test tone - stopping and restarting");
    stopTestTone();
    LogManager::info ("AudioSettingsComponent: Test tone stopped, waiting for device to settle...");
    juce::Thread::sleep (200);

    auto* player = audioOutputManager != nullptr ? audioOutputManager->getSourcePlayer() : nullptr;

    if (player != nullptr)
    {
        LogManager::info ("AudioSettingsComponent: Removing AudioOutputManager callback to allow test tone");
        // stopTestTone has just attached this player again, so it is removed here to keep the
        // application's output off the device while the tone restarts.
        deviceManager->removeAudioCallback (player);
    }

    LogManager::info ("AudioSettingsComponent: Performing complete device reset for built-in audio");
    // Copied before closing, because the same setup is needed to reopen the device.
    const auto setup = deviceManager->getAudioDeviceSetup();
    LogManager::info ("AudioSettingsComponent: Current setup - Device: " + setup.outputDeviceName);
    LogManager::info ("AudioSettingsComponent: Closing audio device");
    deviceManager->closeAudioDevice();
    juce::Thread::sleep (500);

    LogManager::info ("AudioSettingsComponent: Reopening audio device: " + setup.outputDeviceName);
    const auto error = deviceManager->setAudioDeviceSetup (setup, true);
    LogManager::info (error.isNotEmpty() ? "AudioSettingsComponent: ERROR reopening device: " + error
                                         : juce::String ("AudioSettingsComponent: Device reopened successfully"));

    // Fetched anew: closing destroys the old device object, so a pointer from before would dangle.
    // An error from reopening is only logged, and the device found here decides how to go on.
    auto* device = deviceManager->getCurrentAudioDevice();

    if (device == nullptr)
    {
        // Rendering must not stay suspended with nothing to hear: the output is attached
        // again and sounds as soon as a device opens.
        LogManager::info ("AudioSettingsComponent: ERROR - No device available for restart!");
        waitingForDevice = true;

        if (audioOutputManager != nullptr)
        {
            audioOutputManager->renderingSuspended.store (false);
            if (player != nullptr)
                deviceManager->addAudioCallback (player);
        }
        return;
    }

    LogManager::info ("AudioSettingsComponent: Restarting test tone for built-in device");
    LogManager::info ("AudioSettingsComponent: Device available for restart: " + device->getName());
    logDeviceState (device);
    // Reuses the last volume, and sets both the suspended flag and testTonePlaying again, which
    // stopTestTone had cleared.
    startTestTone (testVolume);

    // The application's output stays detached until the tone is stopped.
    if (player != nullptr)
        deviceManager->removeAudioCallback (player);

    LogManager::info ("AudioSettingsComponent: Test tone restart completed for built-in device: " + device->getName() + ", SR: " + juce::String (device->getCurrentSampleRate()) + ", Buffer: " + juce::String (device->getCurrentBufferSizeSamples()));
}

//==============================================================================
void AudioSettingsController::startTestTone (float volume)
{
    LogManager::info ("AudioSettingsComponent: ========== STARTING TEST TONE ===========");
    LogManager::info ("AudioSettingsComponent: Starting test tone...");

    if (audioOutputManager != nullptr)
    {
        // Set before the tone is attached, so that the output is told to be silent first. The flag
        // is atomic because the audio thread works alongside this one.
        audioOutputManager->renderingSuspended.store (true);
        LogManager::info ("AudioSettingsComponent: Test mode enabled for AudioOutputManager");
    }

    auto* device = deviceManager->getCurrentAudioDevice();

    if (device != nullptr)
    {
        const auto setup = deviceManager->getAudioDeviceSetup();
        LogManager::info ("AudioSettingsComponent: Current device: " + device->getName());
        LogManager::info ("AudioSettingsComponent: Device sample rate: " + juce::String (device->getCurrentSampleRate()));
        LogManager::info ("AudioSettingsComponent: Device buffer size: " + juce::String (device->getCurrentBufferSizeSamples()));
        LogManager::info ("AudioSettingsComponent: Device output channels: " + juce::String (device->getOutputChannelNames().size()));
        LogManager::info ("AudioSettingsComponent: Device is open: " + yesNo (device->isOpen()));
        LogManager::info ("AudioSettingsComponent: Device is playing: " + yesNo (device->isPlaying()));
        LogManager::info ("AudioSettingsComponent: Device setup - Output: " + setup.outputDeviceName);
        LogManager::info ("AudioSettingsComponent: Device setup - Active outputs: " + setup.outputChannels.toString (2));
    }
    else
    {
        LogManager::info ("AudioSettingsComponent: ERROR - No current audio device!");
    }

    // Remembered so that a restart after a device change sounds at the same level.
    testVolume = volume;
    LogManager::info ("AudioSettingsComponent: Setting test volume to: " + juce::String (volume));
    testToneSource->setVolume (volume);
    testToneSource->setEnabled (true);

    if (device != nullptr)
    {
        LogManager::info ("AudioSettingsComponent: Preparing test tone for device: " + device->getName());
        prepareTestTone (*device);
    }
    else
    {
        LogManager::info ("AudioSettingsComponent: WARNING - No current device when preparing test tone!");
    }

    LogManager::info ("AudioSettingsComponent: Adding audio callback to device manager...");
    // Registered even when there is no device: the manager prepares its registered callbacks when
    // one opens. Adding a player that is already registered has no effect, so a second start does
    // not double the tone.
    deviceManager->addAudioCallback (testPlayer.get());

    testTonePlaying = true;
    LogManager::info ("AudioSettingsComponent: Test tone started - should be generating 440Hz sine wave");
    LogManager::info ("AudioSettingsComponent: ========== TEST TONE SETUP COMPLETE ===========");
}

void AudioSettingsController::stopTestTone()
{
    LogManager::info ("AudioSettingsComponent: Stopping test tone...");
    // The tone leaves the device before rendering resumes, so the two do not overlap.
    deviceManager->removeAudioCallback (testPlayer.get());
    testToneSource->setEnabled (false);
    testTonePlaying = false;

    if (audioOutputManager != nullptr)
    {
        audioOutputManager->renderingSuspended.store (false);
        LogManager::info ("AudioSettingsComponent: Test mode disabled");

        // The player is null until the output has been initialised. If it is still registered,
        // adding it again changes nothing.
        if (auto* player = audioOutputManager->getSourcePlayer())
        {
            LogManager::info ("AudioSettingsComponent: Restoring AudioOutputManager callback");
            deviceManager->addAudioCallback (player);
        }
    }

    LogManager::info ("AudioSettingsComponent: Test tone stopped successfully");
}

// Times are in ticks. At 480 ticks per quarter note, 1920 ticks are four quarters, and at 120 bpm
// each lasts 0.5 s, so the chord sounds for 2 seconds. A changed tempo or resolution in
// startTestSynth changes that length.
juce::MidiMessageSequence AudioSettingsController::createTestChord()
{
    juce::MidiMessageSequence chord;

    for (int note : {60, 64, 67})
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 102), 0.0);

    // A note-on with velocity 0 counts as a note-off in MIDI, and updateMatchedPairs joins each of
    // these to its starting note.
    for (int note : {60, 64, 67})
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 0), 1920.0);

    chord.updateMatchedPairs();
    return chord;
}

// Returns false only when there is no output to play on.
bool AudioSettingsController::startTestSynth()
{
    LogManager::debug ("AudioSettingsComponent: Starting synth test...");

    if (audioOutputManager == nullptr)
    {
        LogManager::debug ("AudioSettingsComponent: ERROR - AudioOutputManager is null, cannot test synth!");
        return false;
    }

    LogManager::debug ("AudioSettingsComponent: Current output mode: " + AudioOutputManager::getOutputModeName (audioOutputManager->getOutputMode()));

    // The mode is changed before the chord is routed, because the chord is meant for the internal
    // synthesizer. stopTestSynth does not switch the mode back.
    if (audioOutputManager->getOutputMode() != AudioOutputManager::InternalSynth)
    {
        LogManager::debug ("AudioSettingsComponent: Switching to Internal Synth mode for test");
        audioOutputManager->setOutputMode (AudioOutputManager::InternalSynth);
    }

    const auto chord = createTestChord();
    LogManager::debug ("AudioSettingsComponent: Test sequence created with " + juce::String (chord.getNumEvents()) + " events");
    LogManager::debug ("AudioSettingsComponent: Routing MIDI to internal synth (tempo: 120.0, TPQ: 480)");

    // Played once and kept from the engine: it neither loops nor raises loop restarts.
    audioOutputManager->routeOneShotToSynth (chord, 120.0, 480);
    LogManager::debug ("AudioSettingsComponent: MIDI routing completed - expecting 2-second chord playback");

    // Means that a test was started, not that it can still be heard: the chord's end does not
    // reset it here, stopTestSynth does.
    testSynthPlaying = true;
    LogManager::debug ("AudioSettingsComponent: Synth test started successfully");
    return true;
}

void AudioSettingsController::stopTestSynth()
{
    LogManager::debug ("AudioSettingsComponent: Stopping synth test...");

    if (audioOutputManager == nullptr)
        LogManager::debug ("AudioSettingsComponent: ERROR - AudioOutputManager is null!");
    else
    {
        LogManager::debug ("AudioSettingsComponent: Clearing MIDI buffer in AudioOutputManager");
        audioOutputManager->clearMidiBuffer();
        LogManager::debug ("AudioSettingsComponent: Synth test cleanup complete");
    }

    testSynthPlaying = false;
    LogManager::debug ("AudioSettingsComponent: Synth test stopped");
}

//==============================================================================
float AudioSettingsController::getInitialSynthVolume() const
{
    // Prefers the level of the running synthesizer, with 0.5 when there is none yet.
    if (audioOutputManager != nullptr && audioOutputManager->getInternalSynth() != nullptr)
        return audioOutputManager->getInternalSynth()->getMasterVolume();

    return 0.5f;
}

float AudioSettingsController::getInitialDrumKitVolume() const
{
    // An existing output settles the answer: its kit's volume, or 0.5 if it has no kit. The
    // configuration is read only when there is no output at all.
    if (audioOutputManager != nullptr)
        return audioOutputManager->getDrumkit() != nullptr ? audioOutputManager->getDrumkit()->getVolume() : 0.5f;

    return configManager != nullptr ? configManager->getConfiguration().drumKitMasterVolume : 0.5f;
}

void AudioSettingsController::setSynthVolume (float v)
{
    // The synth volume also drives the test tone, at once if it is playing and through testVolume
    // at the next restart.
    testVolume = v;
    testToneSource->setVolume (v);

    // Without an output only the tone's level changes, and nothing is saved.
    if (audioOutputManager == nullptr)
        return;

    if (auto* synth = audioOutputManager->getInternalSynth())
        synth->setMasterVolume (v);

    if (configManager != nullptr)
    {
        configManager->getConfiguration().synthMasterVolume = v;
        save();
    }
}

void AudioSettingsController::setDrumKitVolume (float v)
{
    if (audioOutputManager != nullptr)
        if (auto* kit = audioOutputManager->getDrumkit())
            kit->setVolume (v);

    // Saved even when no kit exists, unlike setSynthVolume, which first needs an output.
    if (configManager != nullptr)
    {
        configManager->getConfiguration().drumKitMasterVolume = v;
        save();
    }
}

void AudioSettingsController::setPlaybackQuantization (const juce::String& value)
{
    if (configManager == nullptr)
        return;

    configManager->getConfiguration().playbackQuantization = value;
    save();
}

void AudioSettingsController::setAutoFollowDAWTransport (bool on)
{
    if (configManager == nullptr)
        return;

    configManager->getConfiguration().autoFollowDAWTransport = on;
    save();
}

void AudioSettingsController::setLoopPlayback (bool on)
{
    if (configManager == nullptr)
        return;

    // Edits a copy, so the live configuration still holds the old value when saveConfiguration
    // receives the new one. The setters above change the live object in place instead.
    auto copy = configManager->getConfiguration();
    copy.loopPlaybackEnabled = on;
    configManager->saveConfiguration (copy);

    // Comes after saving, so that the engine is asked for its effective loop once the new setting
    // has been handed over. Without an engine the setting is just stored.
    if (audioOutputManager != nullptr)
        if (auto* engine = audioOutputManager->getPlaybackEngine())
            engine->setLoop (engine->getEffectiveLoop());
}

void AudioSettingsController::setStopPlaybackOnFocusLost (bool on)
{
    if (configManager == nullptr)
        return;

    // Saves through a copy as setLoopPlayback does, but has nothing to pass on to the engine.
    auto copy = configManager->getConfiguration();
    copy.stopPlaybackOnFocusLost = on;
    configManager->saveConfiguration (copy);
}
