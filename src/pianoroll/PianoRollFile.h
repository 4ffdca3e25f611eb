#pragma once

#include "PianoRollTransforms.h"
#include "library/store/SqliteDatabase.h"
#include "platform/AtomicFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The files the piano roll writes: the source with the transforms applied to every
    note key, as a temporary copy for dragging out or saved beside the source, and the
    library record of a saved file. The source is never written.

    Usage:
        auto saved = PianoRollFile::write (source, transforms, PianoRollFile::savedFileFor (source, now));
        if (saved.existsAsFile())
            PianoRollFile::recordSavedFile (db, saved);
    Any thread; the database as its own calls allow.
*/
namespace PianoRollFile
{
/** What a saved file carries beyond the library's own file, in the order the notes went
    through it: what the copy the piano roll shows already holds (chord fit, key shift,
    the active drum mapping), then the octave in effect and the moved rows. */
struct Applied
{
    bool chordFit = false, keyShift = false;
    juce::String drumMapping; // the active mapping's name; empty when the copy holds none
    int octaves = 0;
    bool rowsMoved = false;
    bool drumRows = true; // the moved rows are a kit's; a piano piece's rows are notes

    /** The copy's part, with the octave in effect and the moved rows of the transforms. */
    static Applied of (const PianoRollTransforms& transforms, Applied copy);
    static Applied of (const PianoRollTransforms& transforms) { return of (transforms, Applied()); }

    /** One part of the saved file's name for each: "chordfit", "keyshift", the mapping's
        name, "octave+1", "drummap". */
    juce::StringArray nameParts() const;
    /** The save dialog's lines, "Applied: ...", in the same order. */
    juce::StringArray dialogLines() const;
};

/** "<name>_<parts>_20250131-17_05_09.mid" beside the source, "<name>_drummap_..." when only
    rows moved; only the time follows the name when nothing applies. */
juce::File savedFileFor (const juce::File& source, const Applied& applied, juce::Time when);

/** "Tessaro_Remapped_<random>.mid" in the temporary folder. */
juce::File temporaryFile();

/** Rewrites the key of every note-on and note-off: the shifts, then the remap, limited to 0..127. */
void applyToNotes (juce::MidiFile& midi, const PianoRollTransforms& transforms);

/** Reads the source, applies the transforms, merges the same-pitch notes that now overlap
    on one channel and writes format 1 to the target; the target, or an invalid File when
    nothing was written. */
juce::File write (const juce::File& source, const PianoRollTransforms& transforms, const juce::File& target,
                  AtomicFileWriter::Access access = AtomicFileWriter::Access::usual);

/** Length in 4/4 bars as the library stores it: near-whole lengths snap, others keep their fraction. */
double barsFor (double seconds, int tempo);

/** The record of a written file: kept user fields of an existing record, its own
    counts, tempo and length, and the watched folder that holds it. Its notes already
    carry the library octave, so it is stored with octave 0. */
MidiFileRecord recordFor (const juce::File& written, const MidiFileRecord* existing,
                          const std::vector<WatchedFolder>& folders);

/** Adds or updates the library record of a written file; false when the database refused. */
bool recordSavedFile (SqliteDatabase& database, const juce::File& written);
} // namespace PianoRollFile
