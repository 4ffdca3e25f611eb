#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** How far a file plays, in its own ticks: to the bar line at or after its last note, by
    the time signatures in force (4/4 before any), or without notes to its last event that
    is not an end-of-track. Local playback loops there, and the thumbnails draw the file
    over the same ticks, so that a fraction of a picture is that fraction of playback.
*/
class PlaybackSpan
{
public:
    /** Of a sequence in time order (the tracks merged). */
    static double endTick (const juce::MidiMessageSequence& sequence, int ticksPerQuarter);

    /** Of a file's tracks; 0 for a file in SMPTE time. */
    static double endTick (const juce::MidiFile& file);
};
