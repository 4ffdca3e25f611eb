// The audio settings' test tone and test chord.

#include "playback/AudioSettingsController.h"
#include "playback/TestToneSource.h"

#include <gtest/gtest.h>

namespace
{
// Upward zero crossings over the rendered seconds.
double measuredFrequency (const juce::AudioBuffer<float>& buffer, int channel, double sampleRate)
{
    int crossings = 0;
    const auto* x = buffer.getReadPointer (channel);

    // Starts at 1 because each sample is compared with the one before it. Counting only upward
    // crossings gives one per cycle.
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        crossings += (x[i - 1] < 0.0f && x[i] >= 0.0f) ? 1 : 0;

    // Over about two seconds, one crossing more or less shifts the result by some 0.5 Hz, which
    // stays within the caller's tolerance of 1 Hz.
    return crossings / (buffer.getNumSamples() / sampleRate);
}

TEST (TestToneSource, RecordedFromTheCallbackItMeasures440Hz)
{
    for (double rate : {44100.0, 48000.0})
    {
        TestToneSource tone;
        tone.prepareToPlay (256, rate);
        tone.setVolume (0.5f);
        tone.setEnabled (true);

        // At 44100 Hz this is 344 blocks or 88064 samples; at 48000 Hz it is exactly 375 blocks.
        juce::AudioBuffer<float> recorded (2, ((int) rate * 2 / 256) * 256); // whole blocks, about 2 s
        juce::AudioBuffer<float> block (2, 256);

        for (int start = 0; start + 256 <= recorded.getNumSamples(); start += 256)
        {
            tone.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 256));
            for (int ch = 0; ch < 2; ++ch)
                recorded.copyFrom (ch, start, block, ch, 0, 256);

            // The phase has to wrap within every block instead of growing for as long as the tone
            // runs.
            ASSERT_LT (tone.getPhase(), juce::MathConstants<double>::twoPi);
        }

        EXPECT_NEAR (measuredFrequency (recorded, 0, rate), 440.0, 1.0) << rate;
        EXPECT_NEAR (recorded.getMagnitude (1, 0, recorded.getNumSamples()), 0.5f, 0.001f);
    }
}

TEST (TestToneSource, ChannelsDisabledAndEmptyBlocks)
{
    TestToneSource tone;
    tone.prepareToPlay (64, 48000.0);

    juce::AudioBuffer<float> four (4, 64);
    four.clear();
    four.setSample (3, 10, 0.25f);
    tone.getNextAudioBlock (juce::AudioSourceChannelInfo (&four, 0, 64)); // disabled: cleared
    EXPECT_EQ (four.getMagnitude (0, 64), 0.0f);

    tone.setEnabled (true);
    four.setSample (3, 10, 0.25f);
    tone.getNextAudioBlock (juce::AudioSourceChannelInfo (&four, 0, 64));
    // A 440 Hz cycle at 48 kHz takes about 109 samples, so 64 samples span more than half of one
    // and contain a peak wherever the phase stands.
    EXPECT_GT (four.getMagnitude (0, 0, 64), 0.1f);
    EXPECT_GT (four.getMagnitude (1, 0, 64), 0.1f);
    EXPECT_EQ (four.getSample (3, 10), 0.25f); // beyond the second channel: untouched
    EXPECT_EQ (four.getMagnitude (2, 0, 64), 0.0f);

    juce::AudioBuffer<float> mono (1, 64);
    tone.getNextAudioBlock (juce::AudioSourceChannelInfo (&mono, 0, 64));
    EXPECT_GT (mono.getMagnitude (0, 0, 64), 0.1f);

    const double phase = tone.getPhase();
    // A block of no samples must not move the phase, or the tone would jump at the next one.
    tone.getNextAudioBlock (juce::AudioSourceChannelInfo (&mono, 0, 0));
    EXPECT_EQ (tone.getPhase(), phase);
}

TEST (AudioSettingsController, TestChordIsACMajorChordOfTwoSeconds)
{
    const auto chord = AudioSettingsController::createTestChord();
    ASSERT_EQ (chord.getNumEvents(), 6);

    for (int i = 0; i < 3; ++i)
    {
        const auto& on = chord.getEventPointer (i)->message;
        EXPECT_TRUE (on.isNoteOn());
        EXPECT_EQ (on.getChannel(), 1);
        EXPECT_EQ (on.getVelocity(), 102);
        // JUCE returns 0 for a note-on without a linked note-off, so this also proves that the
        // pairs are matched.
        EXPECT_EQ (chord.getTimeOfMatchingKeyUp (i), 1920.0);
    }
}
} // namespace
