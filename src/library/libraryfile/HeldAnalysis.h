#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

/** The copy, in a file beside the library ("<library>.analysis"), of what the window's
    list of files does not hold, and its way back into a library made anew. The one of
    the user's library is kept by its file's life (HeldAnalysis::of); one made on a fresh
    library only restores into it. */
class HeldAnalysis
{
public:
    explicit HeldAnalysis (SqliteDatabase& database);

    /** The one of the library, kept by the life of its file (attached now when none is). */
    static HeldAnalysis& of (SqliteDatabase& database);

    /** Takes a copy, in a file beside the library, of what the window's list of files does not hold: the
        content hashes, fingerprints, galaxy vectors and layout, collection memberships,
        genre sources, dates added, drum marks, folder volumes, kept user fields and
        unreadable files. A library made from what Tessaro holds after its file was
        changed in place gets them back for every file that is still as it was. Any
        thread; nothing is taken while the file is lost. False when nothing was taken. */
    bool holdAnalysis();
    /** Into a fresh library, in the open transaction: the folders and whole rows held
        (an older copy, which kept some columns only, gives each row what it has), for a
        library lost before the window had read it. The library's folders, when known,
        are the ones written, with the held rows below them. False when none is held or
        it could not be read or written. */
    bool restoreHeldRowsFromAnalysis (const juce::File& held, const std::vector<WatchedFolder>& libraryFolders);
    /** While the file is lost but not in place (moved away, deleted, its folder removed):
        what holdAnalysis takes, read from the file the connections still have open, into a
        new file at into. Reads through a reader of its own, holding no lock, so the window
        reads on meanwhile; a close interrupts it. Any thread. */
    juce::Result holdAnalysisOfLostFile (const juce::File& into);
    /** The rows a copy taken by holdAnalysis holds; -1 when there is no readable copy. Any thread. */
    static int countHeldAnalysisRows (const juce::File& held);
    /** The files the copy taken by holdAnalysis knows; 0 before one was taken. */
    int getHeldAnalysisFileCount() const;
    /** Where holdAnalysis keeps its copy: "<library>.analysis". */
    juce::File getHeldAnalysisFile() const;

    /** On a fresh library: the held copy as the schema "held" of its writer, then its
        tables into the library's for the rows that are still the same files. */
    bool attachHeldAnalysis (const juce::File& held);
    /** Rows of the window that are still the files the held copy knew take its date
        added, last access and content hash before they are written, so that
        restoreHeldAnalysis has no row to rewrite. */
    static void takeHeldFileFields (const juce::File& held, std::vector<MidiFileRecord>& rows);
    /** With between, each table is its own write (not within a transaction) and
        between runs after each. */
    bool restoreHeldAnalysis (const std::function<void()>& between = {});
    void detachHeldAnalysis();

private:
    SqliteDatabase& database;
    int heldAnalysisFiles = 0;
    mutable std::mutex heldAnalysisLock;
    std::mutex holdingAnalysis;
    std::atomic<bool> heldAnalysisWanted{false};

    JUCE_DECLARE_NON_COPYABLE (HeldAnalysis)
};
