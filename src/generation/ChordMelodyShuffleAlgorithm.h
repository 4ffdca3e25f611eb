#pragma once

#include "BaseAlgorithm.h"
#include "MidiToolkit.h"

/** Rearranges bars of drums, detected chords or melodic phrases of each track in time. */
class ChordMelodyShuffleAlgorithm : public BaseAlgorithm
{
public:
    struct Segment
    {
        int startTick = 0;
        int endTick = 0;
        std::vector<MidiAlgorithms::NoteEvent> notes;
        juce::String label;
    };

    juce::String getName() const override { return "chordmelodyshuffle"; }
    juce::String getDisplayName() const override { return "Shuffle Chords, Melodies or Drums"; }
    juce::String getFileTag() const override { return "ChordMelodyShuffle"; }
    juce::String getInfoText() const override { return "Intelligently detects and shuffles chord progressions, melodic phrases, or drum patterns"; }
    int getExpectedVariantCount() const override { return 3; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    Result processVariant (const juce::File& source, const juce::File& outputDir, const juce::String& name,
                           MidiAlgorithms::RandomGenerator& generator, int intensity);
    static std::vector<int> getSegmentOrder (const std::vector<Segment>& segments);

    /** Classifies, segments, permutes and rebuilds one pattern's notes. Notes that
        belong to no segment stay where they were. Returns false when the track
        should be copied unchanged. */
    static bool shuffleTrack (MidiAlgorithms::MidiPattern& pattern, int trackIndex, double swapProbability,
                              MidiAlgorithms::RandomGenerator& generator);
};
