/*
 * Declares the generator that turns one source MIDI file into a set of drum variants through
 * process(), the entry point it overrides from BaseAlgorithm. The pattern and file helpers are
 * static and get all they need as arguments, so they can be called without an instance.
 */
#pragma once

#include "BaseAlgorithm.h"
#include "MidiToolkit.h"

/** Eight subtractive drum variants in three intensity buckets (0-1 light, 2-4 medium, 5-7 strong). */
class DrumMutationAlgorithm : public BaseAlgorithm
{
public:
    static const char* const kVariantNames[8];

    juce::String getName() const override { return "drum_mutation"; }
    juce::String getDisplayName() const override { return "Drum Mutation"; }
    juce::String getFileTag() const override { return "DrumMut"; }
    juce::String getInfoText() const override { return "Subtractive drum variations across 3 intensity buckets (8 variants total)"; }
    int getExpectedVariantCount() const override { return 8; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    /* The signature list comes by value, so the caller's own list stays as it was whatever is done
       to this copy. */
    static std::vector<int> computeBarStarts (std::vector<MidiAlgorithms::TimeSignatureEvent> sigs, int ppq, int length);
    static bool applyMaskedBars (MidiAlgorithms::MidiPattern& pattern, const DrumTrackClassifier::LaneInfo& lanes, int ppq,
                                 const std::vector<int>& masks, const std::vector<int>& barStarts);
    /** Writes one variant: type 0 when it has one track, else type 1. */
    static Result writeVariant (const juce::MidiFile& file, const juce::File& source, const juce::File& outputDir,
                                const juce::String& variantName, const juce::String& seedText);

private:
    struct Run;
};
