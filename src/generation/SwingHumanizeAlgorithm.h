#pragma once

#include "BaseAlgorithm.h"
#include "MidiToolkit.h"

/** Swings off-beat notes of an eighth or sixteenth grid and loosens timing and velocity. */
class SwingHumanizeAlgorithm : public BaseAlgorithm
{
public:
    juce::String getName() const override { return "swinghumanize"; }
    juce::String getDisplayName() const override { return "Swing & Humanize"; }
    juce::String getFileTag() const override { return "SwingHumanize"; }
    juce::String getInfoText() const override { return "Introduce swing and groove, make rhythm more imperfect"; }
    int getExpectedVariantCount() const override { return 3; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    static MidiAlgorithms::NoteEvent applyHumanization (const MidiAlgorithms::NoteEvent& note, int amount,
                                                        MidiAlgorithms::RandomGenerator& generator);

    /** The swing and humanize steps on one pattern. A time base without a usable
        grid unit (SMPTE, 0, tiny) gets no swing, only humanization. */
    static void transformPattern (MidiAlgorithms::MidiPattern& pattern, int swingPercent, bool eighths,
                                  int humanizeAmount, MidiAlgorithms::RandomGenerator& generator);
};
