#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace MidiAlgorithms
{
/** Orders table keys by plain code-point comparison, so digits come before capitals
    and a name before its longer extensions ("Major" before "Major7"). Readers that
    keep the first of several equal entries depend on this order. */
struct CodePointLess
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept { return a.compare (b) < 0; }
};

using IntervalTable = std::map<juce::String, std::vector<int>, CodePointLess>;

/** Chord qualities by name with their semitone intervals above the root (21 entries). */
extern const IntervalTable CHORD_TEMPLATES;

/** Scales by name with their seven degrees (8 entries). */
extern const IntervalTable SCALE_INTERVALS;
} // namespace MidiAlgorithms
