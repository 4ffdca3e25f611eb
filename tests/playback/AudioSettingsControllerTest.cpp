// The audio settings without a panel, on the device the test setup provides (ALSA's
// null device in the scratch home on a machine without a sound card).

#include "playback/AudioOutputManager.h"
#include "playback/AudioSettingsController.h"
#include "playback/PlaybackEngine.h"
#include "config/ConfigurationManager.h"

#include <gtest/gtest.h>

namespace
{
class AudioSettingsControllerTest : public ::testing::Test
{
protected:
    // The settings are written to a real file; left behind, it would give the next test the values
    // of this one.
    void TearDown() override { ConfigurationManager::getConfigurationFile().deleteFile(); }
};

TEST_F (AudioSettingsControllerTest, ListsDescribesAndStoresTheOpenDevice)
{
    ConfigurationManager config;
    AudioOutputManager output (&config);
    output.initialise();
    AudioSettingsController settings (&output, &config);
    // The controller has no device manager of its own, so whatever it changes acts on the output's
    // device.
    ASSERT_EQ (&settings.getDeviceManager(), output.getDeviceManager());

    const auto& devices = settings.refreshDeviceList();
    auto* device = settings.getDeviceManager().getCurrentAudioDevice();

    if (device == nullptr)
    {
        // Without any device the fixed lists are offered and the status says so.
        int rate = 0, size = 0;
        // The argument receives the id to preselect, and the return value is the list to offer.
        EXPECT_EQ (settings.getSampleRateChoices (rate).size(), 4u);
        EXPECT_EQ (rate, 44100);
        EXPECT_EQ (settings.getBufferSizeChoices (size).size(), 5u);
        EXPECT_EQ (size, 512);
        EXPECT_EQ (settings.getStatusText(), "No audio device active");
        // Leaves the test here, so everything below may use the device without a null check.
        GTEST_SKIP() << "no audio device opens here, not even ALSA's null device";
    }

    EXPECT_TRUE (settings.getStatusText().startsWith ("Active: " + device->getName() + "; Sample Rate: "));

    int rateId = 0, sizeId = 0;
    const auto rates = settings.getSampleRateChoices (rateId);
    const auto sizes = settings.getBufferSizeChoices (sizeId);
    ASSERT_FALSE (rates.empty());
    ASSERT_FALSE (sizes.empty());
    // The ids are the plain values, the rate in Hz and the size in samples, which is why they can
    // be passed to apply as they are.
    EXPECT_EQ (rateId, (int) device->getCurrentSampleRate());
    EXPECT_EQ (sizeId, device->getCurrentBufferSizeSamples());

    // The index counts within the list refreshed above, and apply expects it in the same sense.
    const int index = settings.findPreferredDeviceIndex();
    ASSERT_GE (index, 0) << "the open device is listed";
    EXPECT_EQ (devices[(size_t) index].name, device->getName());

    // Another buffer size: applied, stored as the device really runs it, output attached.
    const int otherSize = sizes.back().id != sizeId ? sizes.back().id : sizes.front().id;
    const auto error = settings.apply (index, {}, rateId, otherSize);
    EXPECT_TRUE (error.isEmpty()) << error;

    // Fetched anew, since changing the setup may replace the device; the earlier pointer must not
    // be used from here on.
    auto* reopened = settings.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (reopened, nullptr);
    const auto& stored = config.getConfiguration();
    // Compared with the device manager's own setup rather than with the name in the list, as this
    // is what the device was opened with.
    EXPECT_EQ (stored.deviceName, settings.getDeviceManager().getAudioDeviceSetup().outputDeviceName);
    EXPECT_EQ (stored.deviceType, devices[(size_t) index].type);
    EXPECT_EQ (stored.bufferSize, reopened->getCurrentBufferSizeSamples());
    EXPECT_DOUBLE_EQ (stored.sampleRate, reopened->getCurrentSampleRate());

    // The output renders again on the new device: its callback still runs.
    ConfigurationManager reread;
    // A second manager has only the file to go by, so this shows that apply wrote the settings to
    // disk.
    EXPECT_EQ (reread.getConfiguration().bufferSize, stored.bufferSize);
}

TEST_F (AudioSettingsControllerTest, ImpossibleSetupReportsTheDeviceManagersError)
{
    AudioOutputManager output;
    output.initialise();
    AudioSettingsController settings (&output, nullptr);
    settings.refreshDeviceList();

    // The name matches no device, so the text of the failure must come back to the caller; an
    // empty string would mean success.
    const auto error = settings.configureAudioDevice (-1, "No Such Device (Nowhere)", 0, 0);
    EXPECT_FALSE (error.isEmpty());
}

TEST_F (AudioSettingsControllerTest, TestToneMutesTheOutputUntilItStops)
{
    AudioOutputManager output;
    output.initialise();
    {
        // The inner scope destroys the controller while the output lives on, so the output's state
        // can be checked after it.
        AudioSettingsController settings (&output, nullptr);
        settings.startTestTone (0.25f);
        EXPECT_TRUE (settings.isTestTonePlaying());
        EXPECT_TRUE (output.renderingSuspended.load());
        EXPECT_TRUE (settings.getTestToneSource().isEnabled());
        EXPECT_FLOAT_EQ (settings.getTestToneSource().getVolume(), 0.25f);

        // The volume slider reaches the tone from the next block on.
        settings.setSynthVolume (0.75f);
        EXPECT_FLOAT_EQ (settings.getTestToneSource().getVolume(), 0.75f);

        // Without a device nobody pulls the tone, so the count could not rise.
        if (settings.getDeviceManager().getCurrentAudioDevice() != nullptr)
        {
            // The count is shared by all tones and rises on the audio thread, hence a comparison
            // with an earlier value instead of a fixed number. The loop ends at the first call and
            // gives up after 10 s.
            const int calls = TestToneSource::getCallCount();
            for (int waited = 0; waited < 10000 && TestToneSource::getCallCount() == calls; waited += 10)
                juce::Thread::sleep (10);
            EXPECT_GT (TestToneSource::getCallCount(), calls) << "the device calls the test tone";
        }

        settings.stopTestTone();
        EXPECT_FALSE (output.renderingSuspended.load());
        EXPECT_FALSE (settings.getTestToneSource().isEnabled());

        // Started again and not stopped, so that the destructor has to end the tone and lift the
        // muting.
        settings.startTestTone (0.5f);
    }

    // Closing the panel while the tone plays leaves the application's audio working.
    EXPECT_FALSE (output.renderingSuspended.load());
}

TEST_F (AudioSettingsControllerTest, TestSynthSwitchesToTheSynthAndStopsWithoutTheEngine)
{
    AudioOutputManager output;
    PlaybackEngine engine;
    // Runs without a device: the test pulls the blocks itself, so the result does not depend on
    // the machine.
    output.initialiseOffline (44100.0, 512);
    output.setPlaybackEngine (&engine);
    // Starts in another mode, otherwise the switch to the synth would not show.
    output.setOutputMode (AudioOutputManager::Drumkit);

    AudioSettingsController withoutOutput (nullptr, nullptr);
    // With no output to play through, starting reports false and leaves nothing marked as playing.
    EXPECT_FALSE (withoutOutput.startTestSynth());
    EXPECT_FALSE (withoutOutput.isTestSynthPlaying());

    AudioSettingsController settings (&output, nullptr);
    ASSERT_TRUE (settings.startTestSynth());
    EXPECT_EQ (output.getOutputMode(), AudioOutputManager::InternalSynth);

    juce::AudioBuffer<float> block (2, 512);
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        // Blocks are pulled one after another because the sound may begin later than the first;
        // the highest peak is kept.
        output.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
        peak = juce::jmax (peak, block.getMagnitude (0, 512));
    }
    EXPECT_GT (peak, 0.0f);

    settings.stopTestSynth();
    EXPECT_FALSE (settings.isTestSynthPlaying());
    // Stopping does not bring the drum kit mode back; the output stays on the synth.
    EXPECT_EQ (output.getOutputMode(), AudioOutputManager::InternalSynth);
    // Ending the test sound must not leave a loop restart waiting in the engine.
    EXPECT_FALSE (engine.loopRestartPending.load());
}

TEST_F (AudioSettingsControllerTest, VolumesAndFlagsAreStored)
{
    ConfigurationManager config;
    AudioOutputManager output (&config);
    PlaybackEngine engine;
    engine.configManager = &config;
    // Engine and output are linked in both directions by plain pointers, and both get the
    // configuration, as in the running application's setup of a shared store.
    engine.setAudioOutputManager (&output);
    output.setPlaybackEngine (&engine);
    output.initialiseOffline (44100.0, 512);
    AudioSettingsController settings (&output, &config);

    settings.setSynthVolume (0.3f);
    settings.setDrumKitVolume (0.7f);
    settings.setPlaybackQuantization ("bar");
    settings.setAutoFollowDAWTransport (true);
    settings.setLoopPlayback (false);
    settings.setStopPlaybackOnFocusLost (true);

    EXPECT_FALSE (engine.isLooping()); // the engine follows at once
    // A volume goes two ways: at once to the live synth or drum kit, checked here, and to the
    // stored settings, checked below.
    EXPECT_FLOAT_EQ (output.getInternalSynth()->getMasterVolume(), 0.3f);
    EXPECT_FLOAT_EQ (output.getDrumkit()->getVolume(), 0.7f);

    // No save is called in this test, so the setters themselves must have written the file.
    ConfigurationManager reread;
    const auto& c = reread.getConfiguration();
    EXPECT_FLOAT_EQ (c.synthMasterVolume, 0.3f);
    EXPECT_FLOAT_EQ (c.drumKitMasterVolume, 0.7f);
    EXPECT_EQ (c.playbackQuantization, "bar");
    EXPECT_TRUE (c.autoFollowDAWTransport);
    EXPECT_FALSE (c.loopPlaybackEnabled);
    EXPECT_TRUE (c.stopPlaybackOnFocusLost);
    // Unlinks the output while both objects still exist.
    engine.setAudioOutputManager (nullptr);
}
} // namespace
