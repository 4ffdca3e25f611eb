#include "PlaybackTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using PlaybackTestSupport::sampleRate;

/** Every preset plays a chord with a pitch-wheel move and a release, in 512-sample
    blocks; every 211th sample of the left channel is kept. */
std::vector<float> renderPresetTour()
{
    std::vector<float> kept;
    InternalSynthesizer synth;
    synth.prepareToPlay (sampleRate, 512);
    const int blocks = (int) (0.6 * sampleRate / 512);
    juce::AudioBuffer<float> buffer (2, 512);
    int position = 0;

    for (int preset = 0; preset < 6; ++preset)
    {
        synth.setCurrentPreset (preset);

        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                for (int note : {36, 48, 55, 60, 64, 67, 72, 79})
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (60 + note % 50)), 37);
            if (b == blocks / 3)
                midi.addEvent (juce::MidiMessage::pitchWheel (1, 10000), 100);
            if (b == blocks / 2)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 200);

            buffer.clear();
            synth.renderNextBlock (buffer, midi, 0, 512);

            for (int i = 0; i < 512; ++i, ++position)
                if (position % 211 == 0)
                    kept.push_back (buffer.getSample (0, i));
        }
    }

    return kept;
}

// Rendered by the per-sample voice loop before it was reworked for speed.
const float referenceTour[] = {
#include "InternalSynthesizerReference.inc"
};

TEST (InternalSynthesizer, RenderMatchesTheReferenceWithinRounding)
{
    const auto tour = renderPresetTour();

    ASSERT_EQ (tour.size(), std::size (referenceTour));
    float peak = 0.0f;

    for (size_t i = 0; i < tour.size(); ++i)
    {
        EXPECT_NEAR (tour[i], referenceTour[i], 1.0e-5f) << "sample " << i * 211;
        peak = std::max (peak, std::abs (referenceTour[i]));
    }

    EXPECT_GT (peak, 0.05f); // the reference is not silence
}
} // namespace
