#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Turns notes of one key that overlap on one channel into notes that follow each other,
    as a synthesizer plays them.

    A channel sounds a key once: a note-on of a key that already sounds ends the held note
    there and starts a new one, which lasts until the note-off that leaves the key silent
    (the note-offs before it belong to the notes already ended, and none of them cuts the
    new note short). Only note-ons of one key at one tick become one note. So every attack
    of the source stays, and a DAW reading the result finds no note cut short by another's
    note-off, none of length 0 made at a re-strike, and no note-off left over by one.
*/
class NoteOverlapMerger
{
public:
    //==============================================================================
    // Sequences and files

    /** Resolves the overlaps of a sequence in place and links every note-on to its
        note-off. Events are put in time order; at one tick, note-offs that end sounding
        notes go before the note-ons, and a re-strike gets a note-off of the held note
        just before it. A key left sounding at the end by more note-ons than note-offs
        ends at its last note-off after its last note-on, when there is one. A note-on and
        note-off of one key at one tick with the key silent, in that order, stay a note of
        length 0, as given. A note-off of a silent key is kept; one before the key's
        note-ons at its tick ends none of them. */
    static void mergeOverlaps (juce::MidiMessageSequence& sequence);

    /** mergeOverlaps on every track. */
    static void mergeOverlaps (juce::MidiFile& file);

    /** mergeOverlaps on every track, then the same across tracks: the tracks of a file
        share their channels, so a key struck in two tracks overlaps as well. Every note
        stays in the track of its note-on, its note-off with it (notes of one key struck
        at one tick in two tracks are one note, in the first); every other event keeps
        its track. */
    static void mergeOverlapsAcrossTracks (juce::MidiFile& file);

    //==============================================================================
    // Note-offs at the tick a key is struck again

    /** For each event of a sequence in time order, whether it is a note-off that goes
        before the note-ons of its tick: every one but one after a note-on of its own key
        and channel at that tick (a note of length 0). */
    static std::vector<bool> leadingNoteOffs (const juce::MidiMessageSequence& sequence);

    /** Puts the events in time order and, at one tick, the leading note-offs before the
        other events, the order otherwise kept. A transform does this before it moves
        notes: a note-off moved onto a key struck at its tick then still ends the note
        before, never the new one. */
    static void orderNoteOffsFirst (juce::MidiMessageSequence& sequence);

    /** The number of note-ons that sound a key already sounding on their channel (a
        stacked note-on at the same tick included); 0 after mergeOverlaps. */
    static int countOverlaps (const juce::MidiMessageSequence& sequence);
};
