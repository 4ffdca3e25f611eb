#pragma once

#include "HeldCopyEditWriter.h"
#include "library/journal/HeldEditJournal.h"
#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** The user's edits the library refused while its file was deleted or replaced: the
    window keeps showing them, and they are saved once the library takes writes again
    (the file is back, or a new one was made). The newest edit of a field wins. Message
    thread only. */
class UnsavedEdits
{
public:
    void keepRating (const juce::String& path, int stars);
    void keepNotes (const juce::String& path, const juce::String& notes);
    void keepOctave (const juce::String& path, int octave);
    /** Plays add up; the newest one is the last played. */
    void keepPlay (const juce::String& path, juce::int64 playedAtMillis);

    /** While set, each edit kept from now on is written into that library too: the copy
        of the library kept beside its lost file, so that no end of the process loses the
        edit. The writes go through a thread of their own, in order (HeldCopyEditWriter);
        null, or another copy, waits for every one queued before it stops them. */
    void mirrorInto (SqliteDatabase* copy);
    /** True once every edit queued for the copy is in it, within the time. */
    bool waitForMirror (int milliseconds);
    /** The copy is being written: each edit kept from now on waits in the queue for the
        thread that writes it, and what is left goes into it when mirrorInto names it.
        Each is added to a journal beside the copy as it is made, so that a kill while the
        copy is written loses none (the next start plays it into the copy). */
    void mirrorLater (std::shared_ptr<WaitingEdits> queue, const juce::File& copy = {});
    /** False once an edit could not be written into the copy: it then lacks one. */
    bool mirroredAll() const noexcept { return ! mirrorMissed && (mirrorSlot.writer == nullptr || mirrorSlot.writer->wroteAll()); }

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

    /** Writes every kept edit into another library (a new file not yet in use) and keeps
        them all: they are forgotten (clear) once that file is the library. False when
        one the file's rows could take was not written. */
    bool writeTo (SqliteDatabase& database) const;
    void clear();
    /** Those of a copy taken earlier (written into a new file since) go; an edit changed
        since stays, as do plays made since. */
    void forgetWritten (const UnsavedEdits& written);

private:
    using MirrorWrite = std::function<bool (SqliteDatabase&, const MidiFileRecord&)>;
    void writeToMirror (const juce::String& what, const juce::String& path, const juce::var& value, const MirrorWrite& write);
    void endJournal();
    /** Any thread: touches nothing of this object. */
    static bool writeOne (SqliteDatabase& copy, const juce::String& what, const juce::String& path, const MirrorWrite& write);

    SqliteDatabase* mirror = nullptr;
    std::shared_ptr<WaitingEdits> waitingForMirror;
    /** The journal is this object's own: a copy of the edits (a snapshot) has none. */
    struct JournalSlot
    {
        JournalSlot() = default;
        JournalSlot (const JournalSlot&) {}
        JournalSlot& operator= (const JournalSlot&) { return *this; }
        std::unique_ptr<HeldEditJournal> journal;
    };
    JournalSlot journalSlot;
    /** The writer of the copy is this object's own too. */
    struct MirrorSlot
    {
        MirrorSlot() = default;
        MirrorSlot (const MirrorSlot&) {}
        MirrorSlot& operator= (const MirrorSlot&) { return *this; }
        std::unique_ptr<HeldCopyEditWriter> writer;
    };
    /** Waits for the writer of the copy and lets it go, keeping what it missed. */
    void stopMirrorWriter();
    // Declared after the journal: it goes first, its edits written.
    MirrorSlot mirrorSlot;
    bool mirrorMissed = false;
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
