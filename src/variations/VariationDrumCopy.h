#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

/** The drum-mapped copy of a source that a variation run reads and the source drag hands
    out: each drum note (the drum channel's, or every note of a file without any) takes
    the first target of its mapping, looked up by its pitch class when octave equivalence
    is on. Notes that then overlap on one key and channel merge. */
namespace VariationDrumCopy
{
struct Mapped
{
    juce::MidiFile file;
    int seen = 0, mapped = 0; // note-ons and note-offs looked up, and those changed
};

Mapped apply (const juce::MidiFile& source, const std::map<int, std::vector<int>>& map, bool octaveEquivalence);

/** Writes the mapped copy of source as "Tessaro_Variations_DrumMapped_<stem>_<ms>.mid" in
    folder; an invalid File when it cannot be read, no note maps or the write fails. */
juce::File write (const juce::File& source, const std::map<int, std::vector<int>>& map, bool octaveEquivalence,
                  const juce::File& folder);
} // namespace VariationDrumCopy
