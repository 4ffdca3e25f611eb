/*
 * Offers time scaling as an algorithm that needs parameters, with process as the entry point. The
 * static helpers are its steps and use no object state, so each can be called alone.
 */
#pragma once

#include "BaseAlgorithm.h"
#include "MidiToolkit.h"

/** Time-scales a file by factors from a fixed table around the requested one. */
class ShrinkExpandAlgorithm : public BaseAlgorithm
{
public:
    juce::String getName() const override { return "shrinkexpand"; }
    juce::String getDisplayName() const override { return "Shrink or Expand"; }
    juce::String getFileTag() const override { return "ShrinkExpand"; }
    juce::String getInfoText() const override { return "Shorten or lengthen notes"; }
    int getExpectedVariantCount() const override { return 1; }
    bool requiresParameters() const override { return true; }
    std::vector<Result> process (const juce::File& source, const juce::File& outputDir, const Parameters& params) override;

    static double parseFactor (const juce::String& text);
    static double requestedFactor (const Parameters& params);
    /* Gives at most nine factors, and none for a count below 1. */
    static std::vector<double> chooseFactors (double requested, int count);
    static juce::String labelForFactor (double factor);
    /* Changes the pattern in place; calling it twice multiplies the factors. */
    static void scalePattern (MidiAlgorithms::MidiPattern& pattern, double factor);
};
