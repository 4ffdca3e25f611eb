#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** Moves the notes of a sequence into another key, by transposing or by quantising onto
    a scale. Stateless. */
class KeyShiftProcessor
{
public:
    struct KeyShiftParams
    {
        bool enabled = false;
        int mode = 0; // 0 transpose, 1 quantise
        int targetRoot = 0;
        int sourceRoot = 0;
        std::vector<int> scaleIntervals;
        juce::String foreignNotesMode{"constrain"}; // "keep", "filter" or "constrain"
        bool excludeDrumChannel = false;            // leave channel 10 notes untouched
    };

    static void applySequence (juce::MidiMessageSequence& sequence, const KeyShiftParams& params);

    /** Intervals of a scale by name (ignoring case); "major" when unknown. */
    static std::vector<int> getScaleIntervals (const juce::String& scaleName);
};
