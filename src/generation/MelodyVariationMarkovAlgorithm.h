/*
 * Declares a melody generator built on a table that maps a note state to a list of weighted
 * successor states. A state is compared by its five fields together, which lets it serve as the
 * key of the ordered Table. The static steps return new values and hold no object state. Those
 * that need chance take the generator by non-const reference, so the order of calls decides which
 * draws a step sees.
 */
#pragma once

#include "BaseAlgorithm.h"
#include "MidiToolkit.h"

#include <tuple>

/** Walks a first-order Markov chain learnt from each track, then thins the line with a filter. */
class MelodyVariationMarkovAlgorithm : public BaseAlgorithm
{
public:
    struct MarkovState
    {
        int pitch = 0;
        int interOnsetTicks = 0;
        int velocityDelta = 0;
        std::uint8_t durationClass = 0;
        std::uint8_t beatPosition = 0;
        /* Both operators go through this tuple, so ordering and equality cannot disagree. A field
           added to the struct but left out here would let two different states share one map key.
           Comparison runs left to right: pitch 60 sorts before pitch 62 whatever the other fields
           hold, and interOnsetTicks matters only between equal pitches. */
        auto tie() const { return std::make_tuple (pitch, interOnsetTicks, velocityDelta, durationClass, beatPosition); }
        bool operator<(const MarkovState& o) const { return tie() < o.tie(); }
        bool operator== (const MarkovState& o) const { return tie() == o.tie(); }
    };
    struct Transition
    {
        MarkovState state;
        double probability = 0.0;
    };
    struct MarkovParams
    {
        double randomness = 0, filterAmount = 0;
        juce::String filterType = "random";
        bool preserveTiming = true;
        double temperature = 0.9, nucleusThreshold = 0.9, repetitionPenalty = 1.2, tonalityStrength = 0, lengthVariation = 0.1;
    };
    struct PhrasePoint
    {
        size_t noteIndex = 0;
        double strength = 0;
        int kind = 0;
    };
    struct KeyInfo
    {
        int root = 0;
        bool isMajor = true;
        /* Empty until something fills it, so code that reads its first element or divides by its
           size must check first. */
        std::vector<int> scale;
    };

    using Notes = std::vector<MidiAlgorithms::NoteEvent>;
    using Table = std::map<MarkovState, std::vector<Transition>>;
    using Rng = MidiAlgorithms::RandomGenerator;

    juce::String getName() const override { return "melodyvariationmarkov"; }
    juce::String getDisplayName() const override { return "Melody Variation Markov"; }
    juce::String getFileTag() const override { return "MelodyVariationMarkov"; }
    juce::String getInfoText() const override { return "Introduce melody variations based on statistical analysis"; }
    int getExpectedVariantCount() const override { return 3; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    /** The filtered notes with the first note of before put back when a filter removed it. */
    static Notes keepingFirstNote (const Notes& before, Notes filtered);
    static Notes generateMarkovSequence (const Notes& notes, const Table& table, const MarkovParams& params, int q, Rng& g);
    static Transition chooseWeightedRandomWithTonality (const std::vector<Transition>& transitions, const std::vector<int>& history,
                                                        const KeyInfo& key, const MarkovParams& params, Rng& g);
    static KeyInfo detectKey (const Notes& notes);
    static Notes applyEventFilter (const Notes& notes, double amount, const juce::String& type, int tpq, Rng& g);
    static Notes applyMelodicContourFilter (const Notes& notes, Rng& g);
    static Notes applyHarmonicImportanceFilter (const Notes& notes, const KeyInfo& key, double amount, Rng& g);
};
