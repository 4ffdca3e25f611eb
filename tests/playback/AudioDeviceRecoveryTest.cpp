// A built-in device that does not reopen after a device change, with the test tone
// running: the output must not stay silent for good.

#include "playback/AudioOutputManager.h"
#include "playback/AudioSettingsController.h"

#include <gtest/gtest.h>

namespace
{
/** Opens while it has opens left; plays by hand: the test calls its callback. */
struct FakeDevice : juce::AudioIODevice
{
    FakeDevice (const juce::String& name, int& opens)
        : juce::AudioIODevice (name, "Fake"), remainingOpens (opens) {}

    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256, 512}; }
    int getDefaultBufferSize() override { return 512; }

    // Follows JUCE's contract: an empty string means success, any other text is the error. Each
    // success uses up one of the opens the test has granted, and a size of 0 or less falls back to
    // 512.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int size) override
    {
        if (remainingOpens <= 0)
            return "device gone";
        --remainingOpens;
        bufferSize = size > 0 ? size : 512;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    // The callback is told about the device before any block is rendered, so it can prepare for
    // the rate and block size.
    void start (juce::AudioIODeviceCallback* c) override
    {
        callback = c;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }
    void stop() override
    {
        // Emptied before the callback is told, so the device no longer counts as playing during
        // that call and a second stop does nothing.
        if (auto* c = std::exchange (callback, nullptr))
            c->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 32; }
    // A bit mask: 3 has bits 0 and 1 set, one for each of the two output channels.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** One block through whatever the device manager has registered; its peak. */
    float renderBlock()
    {
        // Cleared first, so a peak of 0 means that no callback was registered or that it wrote
        // only silence.
        juce::AudioBuffer<float> out (2, bufferSize);
        out.clear();
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, bufferSize, {});
        return out.getMagnitude (0, bufferSize);
    }

    // Refers to the counter in FakeType, so the budget carries over when the device manager
    // deletes one device and creates another.
    int& remainingOpens;
    bool opened = false;
    int bufferSize = 512;
    juce::AudioIODeviceCallback* callback = nullptr;
};

// Offers a single output device and no input. The test keeps a pointer to it to grant opens and to
// reach the device created last.
struct FakeType : juce::AudioIODeviceType
{
    FakeType()
        : juce::AudioIODeviceType ("Fake") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool input) const override { return input ? juce::StringArray() : juce::StringArray ("Built-in Output"); }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String&) override
    {
        // The caller owns the new device. lastDevice only observes it, so it may be used only
        // while the device manager still holds that device.
        lastDevice = new FakeDevice (out.isEmpty() ? "Built-in Output" : out, remainingOpens);
        return lastDevice;
    }

    // One open is enough for the switch to this type at the start of the test.
    int remainingOpens = 1;
    FakeDevice* lastDevice = nullptr;
};

TEST (AudioDeviceRecovery, OutputSoundsAgainWhenTheDeviceComesBack)
{
    AudioOutputManager output;
    output.initialise();
    auto& devices = *output.getDeviceManager();
    // The raw pointer stays usable after the device manager takes ownership, as long as output
    // lives.
    auto* type = new FakeType();
    devices.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (type));
    // Opens the type's default device and so spends the only open.
    devices.setCurrentAudioDeviceType ("Fake", true);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (devices.getCurrentAudioDevice()->getName(), "Built-in Output");

    AudioSettingsController settings (&output, nullptr);
    const auto& list = settings.refreshDeviceList();
    int index = -1;
    // The index is looked up by type because the list may also hold the real devices of the
    // machine.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].type == "Fake")
            index = (int) i;
    ASSERT_GE (index, 0);

    settings.startTestTone (0.5f);
    ASSERT_TRUE (output.renderingSuspended.load());

    // The buffer change opens once more; the built-in restart's reopen then fails.
    type->remainingOpens = 1;
    // The error is empty although no device is open afterwards: the requested setup did open, and
    // only the later restart failed. That state shows in isWaitingForDevice and the status text,
    // not in the return value.
    EXPECT_TRUE (settings.apply (index, {}, 44100, 256).isEmpty());
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (settings.isTestTonePlaying());
    EXPECT_TRUE (settings.isWaitingForDevice());
    EXPECT_FALSE (output.renderingSuspended.load()) << "nothing may stay muted with no tone to hear";
    EXPECT_TRUE (settings.getStatusText().contains ("resumes when a device opens"));

    // The device is back: the application's own output is attached and sounds.
    type->remainingOpens = 1;
    // With one open granted and a device still open at the end, recovery has to manage with a
    // single open.
    EXPECT_TRUE (settings.apply (index, {}, 44100, 512).isEmpty());
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (settings.isWaitingForDevice());

    // Goes through the application's own output, not the test tone, so sound here proves that its
    // callback is attached to the new device.
    output.routeOneShotToSynth (AudioSettingsController::createTestChord(), 120.0, 480);
    float peak = 0.0f;
    // The chord need not sound in the first block. Twenty blocks of 512 samples make 10240, about
    // 0.23 s at 44100 Hz, and the highest peak counts.
    for (int i = 0; i < 20 && type->lastDevice != nullptr; ++i)
        peak = juce::jmax (peak, type->lastDevice->renderBlock());
    EXPECT_GT (peak, 0.0f);
}
} // namespace
