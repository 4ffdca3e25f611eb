#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/** The pairing of note-ons and note-offs, one for every reader, output, copy, tool and
    variation.

    A file's events are paired as a synthesizer plays them (pairAsPlayed), in their order
    (within a tick as the file holds them): a note-on sounds its key on its channel, a
    note-off silences it, and within a tick a note-off ends the note that sounded before the
    tick. A note-on of a sounding key struck on an earlier tick ends the held note there and
    starts a new one; one on the tick the held note was struck is the same attack. A
    note-on and then a note-off of one key on one tick is a note of length 0; a key struck
    twice on one tick and released once there sounds on to its next note-off. So every note
    lasts as long as it sounds.

    Notes a tool moves onto one key, each with its own note-off, are merged as they sound
    together (mergeOverlaps): the key sounds while any of them does.

    Either way every attack stays, and a DAW reading the result finds no note cut short by
    another's note-off, none of length 0 made at a re-strike, and no note-off left over by
    one.
*/
class NoteOverlapMerger
{
public:
    //==============================================================================
    // Sequences and files

    /** Pairs the events of a file's track in place as a synthesizer plays them and links
        every note-on to its note-off. Events are put in time order, each tick's kept as
        they come. A re-strike gets a note-off of the held note just before it, and the
        note-off it leaves over is dropped: the first one of its tick (a legato repeat
        written note-on first) or one that comes to the silent key. A note-on on the tick its
        key was struck is dropped, the held note taking the louder velocity, and so is a
        note-off of that tick for each such doubled note-on (the key sounds on). A note-off of a
        silent key that no re-strike left is kept. After it, at one tick, the note-offs that
        end notes struck before come before the tick's note-ons, and the note-off of a note
        of length 0 right after its note-on. */
    static void pairAsPlayed (juce::MidiMessageSequence& sequence);

    /** pairAsPlayed on every track. */
    static void pairAsPlayed (juce::MidiFile& file);

    /** pairAsPlayed on every track, then on the tracks played together: they share their
        channels, so a note-off of one track silences a key another struck, and a key struck
        in two tracks is struck again (or, at one tick, is one note, in the track that comes
        first). Each note stays in the track of its note-on, its note-off with it; at one
        tick each track's leading note-offs come first, then an earlier track's events. What
        every reader of a file pairs, so that every output sounds each key as the file does. */
    static void pairAsPlayedAcrossTracks (juce::MidiFile& file);

    /** Merges in place the notes of a sequence that a tool made or moved, each note-on
        with its own note-off, and links every note-on to its note-off. Events are put in
        time order, each tick's kept as they come (note-offs of notes struck before first,
        as orderNoteOffsFirst leaves them). A note-on of a key that already sounds ends the
        held note there and starts a new one, which lasts until the note-off that leaves the
        key silent (the note-offs before it belong to the notes already ended and are
        dropped); note-ons of one key at one tick are one note, the loudest. A key left
        sounding at the end by more note-ons than note-offs ends at its last note-off after
        its last note-on, when there is one. A note-on and then a note-off of a silent key
        at one tick stay a note of length 0. A note-off of a silent key is kept. On what
        pairAsPlayed gave it changes nothing. */
    static void mergeOverlaps (juce::MidiMessageSequence& sequence);

    /** mergeOverlaps on every track. */
    static void mergeOverlaps (juce::MidiFile& file);

    /** mergeOverlaps on every track, then the same across tracks: the tracks of a file
        share their channels, so a key struck in two tracks overlaps as well. Every note
        stays in the track of its note-on, its note-off with it (notes of one key struck
        at one tick in two tracks are one note, in the first); every other event keeps
        its track. At one tick, the note-offs that end notes struck before go first. */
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

    //==============================================================================
    // The notes, read without a change

    struct Note
    {
        const juce::MidiMessage* noteOn; // the first note-on of its attack
        double start;
        std::optional<double> end; // none for a note never ended
        int velocity;              // the loudest of the attack's note-ons
    };

    /** The notes of a sequence as pairAsPlayed pairs them, in the order of their
        attacks; the sequence is read in time order, each tick's events as they come. */
    static std::vector<Note> notesOf (const juce::MidiMessageSequence& sequence);

    /** The number of note-ons that sound a key already sounding on their channel, the
        events played in their order (a doubled note-on at the same tick included); 0
        after mergeOverlaps. */
    static int countOverlaps (const juce::MidiMessageSequence& sequence);
};
