/*
 * Declares the generator that turns one MIDI file into three variants, along with the records its
 * analysis produces. The analyse step fills an AnalysisResult for one track, and the answer,
 * development and mixed-content steps read key, range and contour from it. These steps are static
 * and keep nothing between calls; what links them is the random generator passed by reference, so
 * their order affects the output.
 */
#pragma once

#include "BaseAlgorithm.h"
#include "MidiToolkit.h"

/** Three variants of rising strength: melodic answers, chord variations and motif development. */
class MelodyVariationYAlgorithm : public BaseAlgorithm
{
public:
    struct ChordDetection
    {
        bool hasChords = false;
        // 0 means melody, 1 chords and 2 a mix of both. The value is copied into AnalysisResult,
        // where it decides which generator a track gets.
        int contentType = 0;
        std::vector<MidiAlgorithms::NoteEvent> melodyNotes, chordNotes;
    };
    struct ChordInfo
    {
        // Whole quarter notes, rounded down, so a chord shorter than one quarter counts as 0.
        int lengthBeats = 0;
    };
    struct AnalysisResult
    {
        int contentType = 0;
        bool hasChords = false;
        std::vector<MidiAlgorithms::NoteEvent> melodyNotes, chordNotes;
        std::vector<ChordInfo> chords;
        juce::String scaleName = "Major";
        int keyRoot = 0;
        bool risingContour = false;
        // Both stay false when no chord window was found; otherwise exactly one is true, split at
        // an average of one beat.
        bool hasShortChords = false, hasSustainedChords = false;
        int lowestPitch = 0, highestPitch = 127; // the track's range, which answers and developments keep
    };
    struct ChordAnalysis
    {
        // The default 3 also covers one or two pitch classes, so anything below a triad, even an
        // empty list, reads the same.
        int chordKind = 3;
        int rootPitchClass = 0;
        juce::String typeName;
    };

    using Notes = std::vector<MidiAlgorithms::NoteEvent>;
    using Rng = MidiAlgorithms::RandomGenerator;

    juce::String getName() const override { return "melodyvariationy"; }
    juce::String getDisplayName() const override { return "Melody Variation Y"; }
    juce::String getFileTag() const override { return "MelodyVariationY"; }
    juce::String getInfoText() const override { return "Generate natural melodic variations inspired by your melodies"; }
    int getExpectedVariantCount() const override { return 3; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    // Advances the caller's generator, so a variant depends on the ones made before it as well as
    // on its own intensity.
    Result processVariant (const juce::File& source, const juce::File& outputDir, const juce::String& intensityName,
                           const juce::String& variantLabel, Rng& generator, double intensity);

    static AnalysisResult analyse (const Notes& notes, int ppq);
    static int snapToScale (int pitch, const AnalysisResult& a);
    static Notes generateMelodicAnswer (const Notes& notes, const AnalysisResult& a, Rng& g, double intensity);
    static Notes applyIntelligentChordVariation (const Notes& notes, double intensity, Rng& g);
    static ChordAnalysis analyzeChordType (const Notes& notes);
    static Notes applyIntelligentChordVariationWithContour (const Notes& notes, const AnalysisResult& a, Rng& g, double intensity);
    static Notes continueMixedContent (const AnalysisResult& a, Rng& g, double intensity);
    static Notes developMelody (const Notes& notes, const AnalysisResult& a, Rng& g, const juce::String& intensityName, double intensity);

    /** The phrases of a sorted note list: a rest of more than 960 ticks starts a new one. */
    static std::vector<Notes> splitIntoPhrases (const Notes& notes);

    /** Develops one phrase: its notes keep their times, pitches and velocities change. */
    static Notes developPhrase (const Notes& motif, const AnalysisResult& a, Rng& g, const juce::String& intensityName, double intensity);
};
