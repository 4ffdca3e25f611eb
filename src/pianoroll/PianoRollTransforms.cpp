/*
 * Maps loaded pitches to displayed ones: octave shift first, then the user's row moves. The remap
 * is keyed by displayed pitch, after the shift, so transposeStep and undo must move its keys and
 * values along with the octave. Undo holds one earlier state and swaps it with the current one, so
 * a second undo brings the undone state back.
 */
#include "PianoRollTransforms.h"

#include "midi/KeyboardRange.h"
#include <juce_core/juce_core.h>

int PianoRollTransforms::displayedPitch (int loadedPitch, int channel) const
{
    // Drum notes skip the shift but still go through the remap. With shift() at 12 and a remap of
    // 72 to 74, a melodic 60 is looked up as 72 and shown at 74.
    int p = KeyboardRange::fold (loadedPitch + (OutputTransforms::isDrumNote (drums, channel) ? 0 : shift()));
    if (auto it = userRemap.find (p); it != userRemap.end())
        p = it->second;
    return juce::jlimit (0, 127, p);
}

void PianoRollTransforms::apply (std::vector<ThumbnailPixelNote>& notes) const
{
    for (auto& note : notes)
        note.noteNumber = displayedPitch (note.noteNumber, note.channel);
}

PianoRollTransforms::Remap PianoRollTransforms::shifted (const Remap& map, int semitones)
{
    Remap result;
    for (const auto& [key, value] : map) // ascending: a later key wins a clash at the ends
        result[KeyboardRange::fold (key + semitones)] = KeyboardRange::fold (value + semitones);
    return result;
}

bool PianoRollTransforms::transposeStep (int direction)
{
    const int next = sessionTranspose + (direction < 0 ? -1 : 1);
    // Refused before anything is stored, so a step past four octaves leaves the undo state intact.
    if (next < -4 || next > 4)
        return false;
    previousSessionTranspose = sessionTranspose;
    sessionTranspose = next;
    userRemap = shifted (userRemap, direction < 0 ? -12 : 12);
    unsaved = true;
    return true;
}

void PianoRollTransforms::remap (int from, int to)
{
    previousRemap = userRemap;
    previousRemapTranspose = sessionTranspose;

    // Moving a row onto itself removes its own entry, which puts its notes back in place.
    if (from == to && userRemap.count (from) > 0)
    {
        userRemap.erase (from);
        unsaved = ! userRemap.empty();
        return;
    }

    // The row shown at from moves whole: the notes moved onto it before, whose entries are
    // changed rather than chained, and its own notes, which sound at from while from is no
    // key (or maps onto itself).
    bool moved = false;
    // displayedPitch looks up once, so chained entries would not be followed. With 60 on 62,
    // moving 62 to 65 rewrites that entry to 65 and adds 62 to 65.
    for (auto& entry : userRemap)
        if (entry.second == from)
        {
            entry.second = to;
            moved = true;
        }
    if (userRemap.count (from) == 0 && (from != to || ! moved))
        userRemap[from] = to;
    unsaved = true;
}

bool PianoRollTransforms::undo()
{
    if (previousRemap.empty() && userRemap.empty() && previousSessionTranspose == sessionTranspose)
        return false;
    const auto undoneRemap = userRemap;
    const int undoneTranspose = sessionTranspose;
    sessionTranspose = previousSessionTranspose;
    // The stored remap is in the rows of the octave it was taken at: 60 to 62 taken at 0 and
    // restored at 1 becomes 72 to 74.
    userRemap = shifted (previousRemap, 12 * (sessionTranspose - previousRemapTranspose));
    previousSessionTranspose = undoneTranspose;
    previousRemap = undoneRemap;
    previousRemapTranspose = undoneTranspose;
    return true;
}

bool PianoRollTransforms::movesAnyNote (const std::vector<ThumbnailPixelNote>& loaded) const
{
    const int library = 12 * libraryOctave;
    for (const auto& note : loaded)
    {
        // The baseline is the library octave alone, so that octave does not count as a move, nor
        // does a remapped row without notes.
        const int unshifted = KeyboardRange::fold (note.noteNumber + (OutputTransforms::isDrumNote (drums, note.channel) ? 0 : library));
        if (displayedPitch (note.noteNumber, note.channel) != unshifted)
            return true;
    }
    return false;
}

bool PianoRollTransforms::wouldMerge (const std::vector<ThumbnailPixelNote>& loaded, int from, int to) const
{
    if (from == to)
        return false;
    for (const auto& note : loaded)
    {
        // Compares displayed pitches, so rows moved onto the target earlier count too.
        const int shown = displayedPitch (note.noteNumber, note.channel);
        if (shown != from && shown == to)
            return true;
    }
    return false;
}

void PianoRollTransforms::resetForNewFile()
{
    // Leaves unsaved as it is; discard clears that as well.
    sessionTranspose = 0;
    userRemap.clear();
}

void PianoRollTransforms::discard()
{
    resetForNewFile();
    unsaved = false;
}
