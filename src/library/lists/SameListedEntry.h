#pragma once

#include "MidiFileInfo.h"

#include <juce_core/juce_core.h>

/** True when two entries hold the same values in every field, their texts compared by
    pointer first: copies of one list share their texts, so two copies compare without
    reading a character. */
inline bool sameListedEntry (const MidiFileInfo& a, const MidiFileInfo& b) noexcept
{
    const auto sameText = [] (const juce::String& x, const juce::String& y) { return x.getCharPointer() == y.getCharPointer() || x == y; };
    return a.id == b.id && sameText (a.filePath, b.filePath) && sameText (a.fileName, b.fileName) && sameText (a.key, b.key) && a.duration == b.duration && a.tempo == b.tempo && a.noteCount == b.noteCount && a.trackCount == b.trackCount && a.lastModified == b.lastModified && a.fileSize == b.fileSize && a.rating == b.rating && sameText (a.description, b.description) && a.octaveOffset == b.octaveOffset && a.lastPlayed == b.lastPlayed && a.playCount == b.playCount && sameText (a.instruments, b.instruments) && sameText (a.midiClassification, b.midiClassification) && sameText (a.genre, b.genre) && sameText (a.timeSignature, b.timeSignature) && a.contentHash == b.contentHash && a.tracksRead == b.tracksRead && a.tracksDeclared == b.tracksDeclared && a.inDrumFolder == b.inDrumFolder && a.melodyIntervals == b.melodyIntervals && a.rhythmOnsets == b.rhythmOnsets && a.chordDegrees == b.chordDegrees && a.chordCount == b.chordCount && a.articulationScore == b.articulationScore && a.galaxyVector == b.galaxyVector && a.galaxySnippetOffset == b.galaxySnippetOffset && a.galaxyVectorVersion == b.galaxyVectorVersion;
}

/** True when the two lists hold the same entries in the same order: a list handed in
    again need not be copied again. */
inline bool sameListedEntries (const juce::Array<MidiFileInfo>& a, const juce::Array<MidiFileInfo>& b) noexcept
{
    if (a.size() != b.size())
        return false;
    if (a.begin() == b.begin())
        return true;
    for (int i = 0; i < a.size(); ++i)
        if (! sameListedEntry (a.getReference (i), b.getReference (i)))
            return false;
    return true;
}
