#pragma once

#include "library/drives/FolderWalk.h"
#include "FoundMoves.h"
#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

/** Stores what a folder scan found in the library and removes the rows of files
    that are gone, without ever writing a user field.

    Results are sorted into new, modified and unchanged against the stored rows of
    the folder's watched folder. A placeholder (a path found on disk but not yet
    analysed: modification time 0) is never written over a stored row: the metadata
    extraction fills it in later. A modified file only brings its analysis; rating,
    notes, octave, play statistics and a manual genre stay as stored.
*/
class ScanResultProcessor
{
public:
    struct Outcome
    {
        int watchedFolderId = -1;
        int newCount = 0;
        int modifiedCount = 0;
        int unchangedCount = 0;
        int fingerprintsStored = 0;
        int failedNewCount = 0;          // new files the library refused to insert
        bool readFailed = false;         // the stored rows could not be read: nothing was written
        juce::StringArray failedPaths;   // modified files whose single update failed
        juce::StringArray replacedPaths; // rows of files gone that left in the step adding their new rows
        int replacedCount = 0;           // of those, the rows removed (a row gone already is none)

        bool anyChanged() const noexcept { return newCount > 0 || modifiedCount > 0; }
    };

    /** Called after a file's fingerprint is stored, with the file's id, its result and
        the fingerprint; the integrator computes and stores the galaxy vector there. */
    using FingerprintStored = std::function<void (int32_t fileId, const MidiFileInfo& info, const LibraryFingerprint&)>;

    /** What the results stand for: every file a scan of the folder found, or only some
        of its files (files the application wrote, files analysed again after an edit). */
    enum class Coverage
    {
        wholeFolder,
        someFiles
    };

    /** Files of the results that are rows gone, moved: new path to the old row's path. */
    using MovedRows = std::map<juce::String, juce::String>;

    /** Called after each step of the store with the new files written so far and their
        number, so that a long store can be shown moving. */
    using StoreProgress = std::function<void (int stored, int total)>;

    /** Runs one scan's results; nowMs is the time of the scan in ms since 1970. Only a
        whole folder's results give its watched folder a scan time and a file count, or
        register it: some files are stored under the watched folder they lie in, and
        nothing is stored for files that lie in none. The rows at leavingPaths (files gone,
        to be removed once the results are in) give no copy of their fields to a new file:
        each leaves for its own new row. New files are written in steps of the library's
        write step; the old row of a moved file leaves in the step that adds its new one. */
    static Outcome process (SqliteDatabase& database, const juce::File& folder, const juce::Array<MidiFileInfo>& results,
                            int64_t nowMs, const FingerprintStored& fingerprintStored = nullptr,
                            Coverage coverage = Coverage::wholeFolder, const juce::StringArray& leavingPaths = {},
                            const MovedRows& moved = {}, const StoreProgress& onStored = nullptr);

    /** The id of the watched folder the folder is or lies in; registers the folder
        when it lies in none. The scanned folder's own row gets the scan time and count. */
    static int resolveWatchedFolder (SqliteDatabase& database, const juce::File& folder, int resultCount, int64_t nowMs);

    /** The id of the nearest watched folder at or above the path, without registering
        one; 0 when there is none. */
    static int findWatchedFolderId (SqliteDatabase& database, const juce::String& path);

    /** A result that names a file but carries no analysis. */
    static bool isPlaceholder (const MidiFileInfo& info) noexcept { return info.lastModified <= 0; }

    /** The stored row with the analysis of the result copied in; user fields stay. */
    static MidiFileRecord mergeAnalysis (MidiFileRecord stored, const MidiFileInfo& info);

    /** The same with the analysis columns of another record of the file. */
    static MidiFileRecord mergeAnalysis (MidiFileRecord stored, const MidiFileRecord& analysis);

    /** The row of a file new to the library: its analysis, no user field, an
        automatic genre from its path. */
    static MidiFileRecord recordForNewFile (const MidiFileInfo& info, int watchedFolderId, int64_t nowMs);

    /** The fingerprint a result carries, for the row of the id. */
    static LibraryFingerprint fingerprintOf (const MidiFileInfo& info, int32_t fileId);

    /** The galaxy vector the analysis computed, for the row of the id; without values
        when it computed none (such a vector is not stored). */
    static GalaxyVectorRecord galaxyVectorOf (const MidiFileInfo& info, int32_t fileId);

    /** Stores the fingerprints and the galaxy vectors analyses computed in one
        transaction; when the library refuses it, each on its own, so that one bad row
        does not cost the rest. The number of fingerprints stored. Never throws. */
    static int storeFingerprintsAndVectors (SqliteDatabase& database, const std::vector<LibraryFingerprint>& fingerprints,
                                            const std::vector<GalaxyVectorRecord>& vectors);

    /** Hands a stored fingerprint of a file whose analysis brought no vector to the
        hook, which makes the vector; a hook that throws costs only that vector. */
    static void passToHook (const FingerprintStored& hook, const MidiFileInfo& info, const LibraryFingerprint& fingerprint);

    /** Second try for rows whose update failed: analyses each file afresh and writes
        its analysis into the stored row. Stops between paths once shouldStop says so.
        The number written. */
    static int retryFailedUpdates (SqliteDatabase& database, const juce::StringArray& paths,
                                   const std::function<bool (const juce::File&, MidiFileInfo&)>& analyse,
                                   const std::function<bool()>& shouldStop);

    /** Placeholder entries for the MIDI files a walk found. */
    static juce::Array<MidiFileInfo> placeholdersFor (const FolderWalk::Result& walk);

    /** After a full scan of the folder: deletes the rows (and list entries) of files
        below the folder that the walk did not find. Deletes nothing when the folder
        is not an existing directory or could not be listed, and nothing under a path
        the walk could not reach. The removed paths. */
    static juce::StringArray removeVanishedFiles (SqliteDatabase* database, const juce::File& folder,
                                                  const FolderWalk::Result& walk, juce::Array<MidiFileInfo>& globalFileList);

    //==============================================================================
    /** What a scan of a folder whose files are not read yet stored. */
    struct FolderScanStored
    {
        Outcome outcome;
        juce::StringArray removed; // the rows of files gone
    };

    /** Stores a walk of the folder before its files are read (Scan This Folder), as the
        Quick Scan stores: the placeholders, each found moved with the bytes read of it,
        in steps, the row of a file moved leaving in the step that adds its new row (which
        takes its fields), so that a folder emptied by moving its files elsewhere is seen
        as those moves and no moved file is ever missing; then the rows of files gone with
        no new file (as removeVanishedFiles, the list entries too); the moves are noted for
        what is kept by path. */
    static FolderScanStored storeFolderScan (SqliteDatabase& database, const juce::File& folder, const FolderWalk::Result& walk,
                                             const juce::Array<MidiFileInfo>& placeholders, juce::Array<MidiFileInfo>& listedBelow,
                                             int64_t nowMs, const FingerprintStored& fingerprintStored = nullptr);

    /** What a check of a folder found, as stored. */
    struct FoundChangesStored
    {
        juce::StringArray removed; // the rows of files gone
        int added = 0;
        int notStored = 0; // new files the library refused
    };

    /** Stores what a check of the folder found before its new files are read (the idle
        rescan): each new file gets a bare row, in steps, one found moved with the bytes
        read of it, its old row leaving in the step that adds it (and giving it its
        fields), so that a moved file is never missing; then the rows of files gone with
        no new file, each asked of the rule again (the drive may have gone since the
        check); the moves are noted for what is kept by path. */
    static FoundChangesStored storeFoundChanges (SqliteDatabase& database, const juce::File& folder, const juce::Array<juce::File>& added,
                                                 const juce::StringArray& deleted, const FoundMoves& moves, int64_t nowMs);
};
