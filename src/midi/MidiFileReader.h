#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

/** Reads a Standard MIDI File held in memory into a juce::MidiFile.

    The result is exactly what juce::MidiFile::readFrom with matching note-offs gives
    (same tracks, events, order, time format and return value, for damaged files too),
    but each event is allocated once: readFrom copies the whole file into a block of
    its own and then every track into the file, which made it the largest cost of a
    library scan.
*/
struct MidiFileReader
{
    static bool read (const void* data, size_t size, juce::MidiFile& file);

    /** The times of the events turned from ticks into seconds with one walk of the
        tempo map per track, giving exactly the values
        MidiFile::convertTimestampTicksToSeconds gives (it walks the map again for
        every event). */
    static void convertTimestampsToSeconds (juce::MidiFile& file);
};
