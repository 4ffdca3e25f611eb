#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Cuts a MIDI file to a loop region, for dragging the loop out. */
namespace LoopRegionCut
{
/** The part of the file between two fractions of its length (in quarter notes; the
    file's own last event when not above 0), moved to start at 0. Notes that start in the
    region are kept and end at the region's end at the latest; tempo, time signature,
    key, names and program settings in force at the start are kept at 0. */
juce::MidiFile cut (const juce::MidiFile& file, float start, float end, double lengthQuarterNotes);

/** Writes the cut beside the other temporary copies; an empty File on failure. */
juce::File cutFile (const juce::File& source, float start, float end, double lengthQuarterNotes,
                    const juce::File& target);
} // namespace LoopRegionCut
