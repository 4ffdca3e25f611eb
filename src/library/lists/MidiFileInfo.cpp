/*
 * Move-assigns an entry field by field and builds the text that marks a file as read only in part.
 */
#include "MidiFileInfo.h"

MidiFileInfo& MidiFileInfo::operator= (MidiFileInfo&& other) noexcept
{
    // Without this check a self-move would reach the clear() calls below and empty the entry's own
    // fingerprint.
    if (this == &other)
        return *this;

    // Each field is listed by hand: one added to the struct but not here would be lost in move
    // assignment, while the defaulted copies still carry it.
    id = other.id;
    fileName.swapWith (other.fileName);
    filePath.swapWith (other.filePath);
    key.swapWith (other.key);
    duration = other.duration;
    tempo = other.tempo;
    noteCount = other.noteCount;
    trackCount = other.trackCount;
    lastModified = other.lastModified;
    fileSize = other.fileSize;
    rating = other.rating;
    description.swapWith (other.description);
    octaveOffset = other.octaveOffset;
    lastPlayed = other.lastPlayed;
    playCount = other.playCount;
    instruments.swapWith (other.instruments);
    midiClassification.swapWith (other.midiClassification);
    genre.swapWith (other.genre);
    timeSignature.swapWith (other.timeSignature);
    contentHash = other.contentHash;
    tracksRead = other.tracksRead;
    tracksDeclared = other.tracksDeclared;
    inDrumFolder = other.inDrumFolder;

    melodyIntervals = std::move (other.melodyIntervals);
    rhythmOnsets = std::move (other.rhythmOnsets);
    chordDegrees = std::move (other.chordDegrees);
    // A moved-from vector has unspecified contents by the standard, so clear() is what guarantees
    // the source ends up empty.
    other.melodyIntervals.clear();
    other.rhythmOnsets.clear();
    other.chordDegrees.clear();
    galaxyVector = std::move (other.galaxyVector);
    other.galaxyVector.clear();
    galaxySnippetOffset = other.galaxySnippetOffset;
    galaxyVectorVersion = other.galaxyVectorVersion;
    chordCount = other.chordCount;
    articulationScore = other.articulationScore;
    return *this;
}

juce::String readInPartText (int tracksRead, int tracksDeclared)
{
    // 3 of 8 gives a text; 8 of 8, or 0 and 0, gives none.
    if (tracksRead <= 0 || tracksDeclared <= tracksRead)
        return {};

    return "read in part (" + juce::String (tracksRead) + " of " + juce::String (tracksDeclared) + " tracks)";
}
