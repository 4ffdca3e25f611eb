#pragma once

#include "BaseAlgorithm.h"
#include "MidiToolkit.h"

/** Replaces each non-drum chord track by a bass line in one of eight styles. */
class BassFromChordAlgorithm : public BaseAlgorithm
{
public:
    struct ChordGroup
    {
        int startTick = 0;
        std::vector<MidiAlgorithms::NoteEvent> notes;
        int duration = 0;
    };

    struct BassGenerationParams
    {
        int style = 0;
        double density = 0.25;
        bool passingNotes = false;
    };

    juce::String getName() const override { return "bassfromchord"; }
    juce::String getDisplayName() const override { return "Bass from Chord"; }
    juce::String getFileTag() const override { return "BassFromChord"; }
    juce::String getInfoText() const override { return "Extract bass notes from chord progressions"; }
    int getExpectedVariantCount() const override { return 8; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    Result processVariant (const juce::File& source, const juce::File& outputDir, const juce::String& label,
                           MidiAlgorithms::RandomGenerator& generator, const BassGenerationParams& params);

    static std::vector<ChordGroup> detectChords (const std::vector<MidiAlgorithms::NoteEvent>& notes, int ppq);

    /** One group per detected chord segment with the notes that start inside it (track
        order), starting at its first note; segments without notes give no group. */
    static std::vector<ChordGroup> groupByChordSegments (const std::vector<MidiAlgorithms::NoteEvent>& notes,
                                                         const std::vector<MidiAlgorithms::ChordSegment>& segments);
    static MidiAlgorithms::NoteEvent estimateRootNote (const std::vector<MidiAlgorithms::NoteEvent>& notes);
    static int chooseBassPitch (const std::vector<MidiAlgorithms::NoteEvent>& notes, int previous);
    static std::vector<MidiAlgorithms::NoteEvent> extractRootNotes (const std::vector<ChordGroup>& groups, const BassGenerationParams& p);
    static std::vector<MidiAlgorithms::NoteEvent> createMurvexBass (const std::vector<ChordGroup>& groups, const BassGenerationParams& p,
                                                                    int ppq, MidiAlgorithms::RandomGenerator& generator);
    /** Bass notes of one style for a track's chord groups. */
    static std::vector<MidiAlgorithms::NoteEvent> generateBass (const std::vector<ChordGroup>& groups, const BassGenerationParams& p,
                                                                int ppq, MidiAlgorithms::RandomGenerator& generator);
};
