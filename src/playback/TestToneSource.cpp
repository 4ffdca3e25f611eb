/*
 * Fills audio blocks with a sine wave, the same in the first two channels, while the tone is
 * enabled, and clears them while it is not. The phase is carried from one block to the next, so
 * the wave continues without a jump, until prepareToPlay restarts it at 0 with the new rate. A
 * counter shared by all sources numbers the calls and picks the ones that write diagnostics.
 */
#include "TestToneSource.h"

#include "config/LogManager.h"

#include <cmath>

namespace
{
std::atomic<int> callCounter{0};
}

TestToneSource::TestToneSource()
{
    LogManager::info ("TestToneSource: Constructor called");
}

int TestToneSource::getCallCount() noexcept
{
    return callCounter.load();
}

void TestToneSource::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    LogManager::info ("TestToneSource::prepareToPlay - Sample rate: " + juce::String (newSampleRate) + ", samples per block: " + juce::String (samplesPerBlockExpected));
    sampleRate.store (newSampleRate);
    phase.store (0.0);
    LogManager::info ("TestToneSource::prepareToPlay - Phase reset to 0, sample rate set to: " + juce::String (sampleRate.load()));
}

void TestToneSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int c = callCounter.fetch_add (1);
    // The counter starts at 0, so calls 1 to 5 are logged and after that every hundredth, for
    // example c = 99 as call 100.
    const bool diagnostic = c <= 4 || (c + 1) % 100 == 0;
    const double rate = sampleRate.load();

    if (c == 0)
        LogManager::info ("TestToneSource::getNextAudioBlock - FIRST CALL - Callback chain confirmed working");

    if (diagnostic)
        LogManager::info ("TestToneSource::getNextAudioBlock - Call #" + juce::String (c + 1) + ", samples: " + juce::String (info.numSamples) + ", enabled: " + (enabled.load() ? "YES" : "NO") + ", sampleRate: " + juce::String (rate));

    // Tested before the buffer check, so a missing buffer is no error while the tone is off. The
    // phase is left alone, and a tone switched on again resumes where it stopped.
    if (! enabled.load())
    {
        if (info.buffer != nullptr)
            info.clearActiveBufferRegion();

        if (diagnostic)
            LogManager::info ("TestToneSource::getNextAudioBlock - Clearing buffer (tone disabled)");
        return;
    }

    if (info.buffer == nullptr || info.buffer->getNumChannels() == 0)
    {
        if (diagnostic)
            LogManager::info ("TestToneSource::getNextAudioBlock - ERROR: Invalid buffer!");
        return;
    }

    auto& buffer = *info.buffer;
    // Radians per sample: at 44100 Hz this is about 0.0627, or roughly 100 samples for one cycle.
    const double increment = juce::MathConstants<double>::twoPi * frequency / rate;
    // Read once per block, so a volume change made during the loop is heard from the next block
    // on.
    const float level = volume.load();

    if (diagnostic)
    {
        LogManager::info ("TestToneSource::getNextAudioBlock - Generating audio:");
        LogManager::info ("  Channels: " + juce::String (buffer.getNumChannels()));
        LogManager::info ("  Sample rate: " + juce::String (rate));
        LogManager::info ("  Frequency: " + juce::String (frequency) + " Hz");
        LogManager::info ("  Volume: " + juce::String (level));
        LogManager::info ("  Phase increment: " + juce::String (increment));
    }

    // Mono gets the tone in its one channel; beyond two channels the rest stay as they are.
    auto* left = buffer.getWritePointer (0, info.startSample);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, info.startSample) : nullptr;
    double p = phase.load();

    for (int i = 0; i < info.numSamples; ++i)
    {
        const auto sample = (float) (std::sin (p) * level);
        left[i] = sample;

        if (right != nullptr)
            right[i] = sample;

        p += increment;

        // Keeps the phase from growing without limit, which would cost sin its precision. One
        // subtraction is enough as long as the rate is above the tone's frequency, since a step is
        // then shorter than a full turn.
        if (p >= juce::MathConstants<double>::twoPi)
            p -= juce::MathConstants<double>::twoPi;
    }

    phase.store (p);

    // The sample count is checked because the first and last samples are read below, and an empty
    // block has neither.
    if (diagnostic && info.numSamples > 0)
    {
        float maxSample = 0.0f;
        for (int i = 0; i < info.numSamples; ++i)
            maxSample = juce::jmax (maxSample, std::abs (left[i]));

        // Judged by the peak, so a tone with a volume of 0.001 or less is reported as NO although
        // it is being generated.
        const juce::String sounding = maxSample > 0.001f ? "YES" : "NO";
        LogManager::info ("TestToneSource::getNextAudioBlock - Audio analysis:");
        LogManager::info ("  First sample: " + juce::String (left[0]));
        LogManager::info ("  Last sample: " + juce::String (left[info.numSamples - 1]));
        LogManager::info ("  Max sample: " + juce::String (maxSample));
        LogManager::info ("  Has non-zero samples: " + sounding);
        LogManager::info ("  Current phase: " + juce::String (p));
        LogManager::info ("TestToneSource::getNextAudioBlock - Audio generated: " + sounding);
    }
}
