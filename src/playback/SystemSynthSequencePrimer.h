#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Prepares a sequence that the System Synth starts in the middle: the controller,
    pitch-bend, pressure and held-note state that the skipped part leaves behind
    becomes priming events, so the synthesizer sounds as if it had played from the start.
*/
class SystemSynthSequencePrimer
{
public:
    struct PreparedSequence
    {
        juce::MidiMessageSequence sequence;      // the whole input, time-ordered, ticks
        juce::MidiMessageSequence primingEvents; // the state at the start, all at time 0
        double playbackStartTick = 0.0;          // at least 0
    };

    static PreparedSequence prepareSequenceForStart (const juce::MidiMessageSequence& source, double startTick);
};
