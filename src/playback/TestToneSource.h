#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** The 440 Hz sine of the audio settings' test tone, played straight into the device
    through its own callback. Enabled and volume are set on the message thread while
    the device thread renders; the rate and phase only by prepareToPlay.
*/
class TestToneSource : public juce::AudioSource
{
public:
    TestToneSource();

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setEnabled (bool shouldSound) noexcept { enabled.store (shouldSound); }
    bool isEnabled() const noexcept { return enabled.load(); }
    void setVolume (float v) noexcept { volume.store (v); }
    float getVolume() const noexcept { return volume.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    double getPhase() const noexcept { return phase.load(); }
    double getFrequency() const noexcept { return frequency; }

    /** Calls made so far by every source of the process (the diagnostics' count). */
    static int getCallCount() noexcept;

private:
    const double frequency = 440.0;
    std::atomic<double> phase{0.0};
    std::atomic<double> sampleRate{44100.0};
    std::atomic<bool> enabled{false};
    std::atomic<float> volume{0.5f};
};
