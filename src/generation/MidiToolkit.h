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

namespace GenerationNotes
{
/** Moves a pitch by as few whole octaves as bring it within lowest..highest (keys 0-127,
    lowest <= highest). A span narrower than an octave may hold no octave of the pitch,
    which then takes the valid octave nearest the span. Keeps the pitch class, as a clamp
    to the edge would not. */
inline int foldIntoRange (int pitch, int lowest, int highest)
{
    if (pitch >= lowest && pitch <= highest)
        return pitch;
    const auto octavesUp = [] (int gap) { return gap <= 0 ? 0 : (gap + 11) / 12; }; // ceil (gap / 12)
    // The octaves of the pitch on either side of the span's nearer edge.
    const int inside = pitch > highest ? pitch - 12 * octavesUp (pitch - highest) : pitch + 12 * octavesUp (lowest - pitch);
    if (inside >= lowest && inside <= highest)
        return inside;
    const int under = inside < lowest ? inside : inside - 12;
    const int over = under + 12;
    if (under >= 0 && (over > 127 || lowest - under <= over - highest))
        return under;
    return over;
}

/** Notes of one pitch and channel that start together or overlap would be cut short by
    the file writer (a note-off is put before the next note-on), leaving stubs a tick
    long. Merges those that start less than a 32nd apart and ends every other one a tick
    before the next begins. Keeps the start order of what remains. */
inline void separateSamePitchNotes (std::vector<MidiAlgorithms::NoteEvent>& notes, int ppq)
{
    const int shortest = std::max (2, std::max (ppq, 1) / 8);
    std::vector<size_t> order (notes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) {
        const auto& x = notes[a];
        const auto& y = notes[b];
        if (x.channel != y.channel)
            return x.channel < y.channel;
        if (x.pitch != y.pitch)
            return x.pitch < y.pitch;
        return x.startTick < y.startTick;
    });

    std::vector<bool> dropped (notes.size(), false);
    size_t current = order.empty() ? 0 : order.front();
    for (size_t k = 1; k < order.size(); ++k)
    {
        auto& a = notes[current];
        const auto& b = notes[order[k]];
        if (b.channel != a.channel || b.pitch != a.pitch)
        {
            current = order[k];
            continue;
        }
        if (b.startTick - a.startTick < shortest)
        {
            a.duration = std::max (a.startTick + a.duration, b.startTick + b.duration) - a.startTick;
            dropped[order[k]] = true;
            continue;
        }
        // One tick of air: an end on the next start's tick may be written after that start.
        if (a.startTick + a.duration >= b.startTick)
            a.duration = std::max (1, b.startTick - a.startTick - 1);
        current = order[k];
    }

    std::vector<MidiAlgorithms::NoteEvent> kept;
    kept.reserve (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        if (! dropped[i])
            kept.push_back (notes[i]);
    notes.swap (kept);
}
} // namespace GenerationNotes
