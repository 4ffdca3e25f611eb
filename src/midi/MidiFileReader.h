#pragma once

#include "CompactMidiFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <functional>

/** Reads a Standard MIDI File held in memory into a juce::MidiFile.

    The result is exactly what juce::MidiFile::readFrom with matching note-offs gives
    (same tracks, events, order, time format and return value, for damaged files too),
    but each event is allocated once: readFrom copies the whole file into a block of
    its own and then every track into the file, which made it the largest cost of a
    library scan.
*/
struct MidiFileReader
{
    /** shouldStop, when given, is asked before each track; when it says so the read
        ends with false. */
    static bool read (const void* data, size_t size, juce::MidiFile& file,
                      const std::function<bool()>& shouldStop = {});

    /** The events as the file holds them, in its order, as a synthesizer plays them: no
        note-off added, no note-on linked, and none moved (readFrom puts the note-offs of a
        tick before its note-ons, so that a note-on and note-off of one key on one tick
        become a note-off and a note without an end). What readFrom without matching
        note-offs gives is this after its sort. */
    static bool readAsWritten (const void* data, size_t size, juce::MidiFile& file);

    /** The same events into a compact file, for analysis that needs no note pairs. */
    static bool read (const void* data, size_t size, CompactMidiFile& file,
                      const std::function<bool()>& shouldStop = {});

    /** The most events a file may hold to be parsed for analysis or a preview: past it
        the parsed file alone takes hundreds of megabytes and seconds of work. */
    static constexpr juce::int64 maxEvents = 500000;

    /** The events of the file's track chunks, counted without building them (a chunk
        cut off by the end of the data counts up to there); counting stops once past
        stopAfter. 0 when the data does not begin with a MIDI header. */
    static juce::int64 countEvents (const void* data, size_t size, juce::int64 stopAfter = maxEvents);

    /** Whether the file holds more events than the limit. Every event takes at least two
        bytes (its delay and one more), so a file too small for that is not walked. */
    static bool holdsMoreEventsThan (const void* data, size_t size, juce::int64 limit = maxEvents);

    /** The times of the events turned from ticks into seconds with one walk of the
        tempo map per track, giving exactly the values
        MidiFile::convertTimestampTicksToSeconds gives (it walks the map again for
        every event); only a division of 0, whose ticks the framework leaves as they
        are, counts as defaultTicksPerQuarter, as every other reader here takes it. */
    static void convertTimestampsToSeconds (juce::MidiFile& file);
    static void convertTimestampsToSeconds (CompactMidiFile& file);
};
