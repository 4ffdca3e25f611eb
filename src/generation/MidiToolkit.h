#pragma once

// The note, pattern, random, chord and drum-lane services the variation algorithms use.

#include "midi/ChordDetector.h"
#include "midi/DrumTrackClassifier.h"
#include "midi/MidiAlgorithms.h"
#include "midi/MidiFingerprint.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <random>
#include <set>

namespace GenerationRandom
{
/** A uniform pick from a list drawn from the generator's engine; an empty list gives a default value. */
template <typename T>
T choice (MidiAlgorithms::RandomGenerator& generator, const std::vector<T>& items)
{
    if (items.empty())
        return T();
    std::uniform_int_distribution<size_t> d (0, items.size() - 1);
    return items[d (generator.engine)];
}
} // namespace GenerationRandom
