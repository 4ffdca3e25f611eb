#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Turns same-pitch notes that overlap on one channel into one note.

    MIDI cannot sound one key twice on a channel: a re-strike while the key sounds, or two
    notes of one key at one tick, would otherwise be split by the framework's note-off
    matching, which puts a note-off at the re-strike and leaves a stray one later (cut and
    zero-length notes in a DAW). Here the merged note starts with the first note-on and
    ends with the note-off that leaves the key silent, so every source note stays covered.
*/
class NoteOverlapMerger
{
public:
    //==============================================================================
    // Sequences and files

    /** Merges the overlaps of a sequence in place and links every note-on to its note-off.
        Events are put in time order; at one tick, note-offs that end sounding notes go
        before the note-ons. A note-on and note-off of one key at one tick with the key
        silent stay a note of length 0, as given. A note-off of a silent key is kept. */
    static void mergeOverlaps (juce::MidiMessageSequence& sequence);

    /** mergeOverlaps on every track. */
    static void mergeOverlaps (juce::MidiFile& file);

    /** mergeOverlaps on every track, then the same across tracks: the tracks of a file
        share their channels, so a key struck in two tracks overlaps as well. A merged
        note stays in the track of its first note-on, its note-off with it; every other
        event keeps its track. */
    static void mergeOverlapsAcrossTracks (juce::MidiFile& file);

    /** The number of note-ons that sound a key already sounding on their channel (a
        stacked note-on at the same tick included); 0 after mergeOverlaps. */
    static int countOverlaps (const juce::MidiMessageSequence& sequence);
};
