#pragma once

#include "MidiFileInfo.h"
#include "SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <map>

/** The user's edits the library refused while its file was deleted or replaced: the
    window keeps showing them, and they are saved once the library takes writes again
    (the file is back, or a new one was made). The newest edit of a field wins. Message
    thread only. */
class UnsavedEdits
{
public:
    void keepRating (const juce::String& path, int stars) { ratings[path] = stars; }
    void keepNotes (const juce::String& path, const juce::String& notes) { notes_[path] = notes; }
    void keepOctave (const juce::String& path, int octave) { octaves[path] = octave; }
    /** Plays add up; the newest one is the last played. */
    void keepPlay (const juce::String& path, juce::int64 playedAtMillis);

    /** An edit saved meanwhile by other means needs no saving later. */
    void forgetRating (const juce::String& path) { ratings.erase (path); }
    void forgetNotes (const juce::String& path) { notes_.erase (path); }
    void forgetOctave (const juce::String& path) { octaves.erase (path); }

    /** The kept edits of the entry's file written into it, for views that read the
        library's copy (kept plays are added to its count). */
    void applyTo (MidiFileInfo& entry) const;

    int size() const noexcept { return (int) (ratings.size() + notes_.size() + octaves.size() + plays.size()); }
    bool isEmpty() const noexcept { return size() == 0; }

    /** Writes every kept edit; those written are forgotten, the others stay kept. An edit
        of a file the library no longer holds cannot be saved and is dropped (logged).
        The number written. */
    int saveTo (SqliteDatabase& database);

private:
    std::map<juce::String, int> ratings;
    std::map<juce::String, juce::String> notes_;
    std::map<juce::String, int> octaves;

    struct Plays
    {
        int count = 0;
        juce::int64 lastPlayed = 0;
    };
    std::map<juce::String, Plays> plays;
};
