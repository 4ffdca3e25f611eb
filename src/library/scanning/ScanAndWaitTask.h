#pragma once

#include "library/drives/FolderWalk.h"
#include "IncrementalScanner.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class FileScannerService;

/** One full-speed rescan: brings the library in line with the disk for a list of
    folders on the calling thread, removing rows of vanished files, inserting new
    files and refreshing the analysis of known ones. User fields of known files
    (rating, notes, play statistics, manual genre) are never touched.
*/
class ScanAndWaitTask
{
public:
    using ProgressCallback = std::function<void (double, const juce::String&)>;
    using CancelPredicate = std::function<bool()>;

    /** Blocks until the run ends or shouldCancel returns true; both are called on
        this thread. A write the library refuses (a full disk, for instance) stops the
        run: errorMessage then says why, and the progress text shows it.
    */
    void performScan (ProgressCallback progress, CancelPredicate shouldCancel);

    /** True when the last run stopped on a failed write. */
    bool failed() const noexcept { return errorMessage.isNotEmpty(); }

    /** The compact count used in the progress text: 999, 1.0K, 1.2M. */
    static juce::String formatCount (int64_t n);

    /** The progress text for a count, a total estimate and whole elapsed seconds. */
    static juce::String formatProgressText (int processed, int total, int64_t elapsedSeconds);

    //==============================================================================
    /** The rows of one watched folder sorted by whether their files are gone. */
    struct VanishedRows
    {
        bool folderOffline = false;       // the folder was no longer the one walked: no row is gone
        std::vector<MidiFileRecord> kept; // the rows whose files are there or cannot be reached now
        juce::StringArray keptFolders;    // could not be seen (empty, unlisted, a link astray); rows below stay
        std::vector<MidiFileRecord> gone; // the rows whose files are known to be gone, none removed yet
    };

    /** Sorts the rows (of the folder the walk went through) into those whose file is
        known to be gone and the rest, removing none. The folder itself must still be
        there as it was walked: one renamed, moved or unmounted since is offline, and
        every row stays. A file that cannot be reached right now keeps its row too.
    */
    static VanishedRows findVanishedRows (SqliteDatabase& database, const FolderWalk::Result& walk,
                                          std::vector<MidiFileRecord> knownRows);

    SqliteDatabase* database = nullptr;
    FileScannerService* scanner = nullptr;
    juce::StringArray folders;

    int32_t filesAdded = 0;
    int32_t filesProcessed = 0;
    int32_t filesRemoved = 0;
    int32_t filesMoved = 0;        // of those added and removed, files found again at new paths
    int32_t foldersNotListed = 0;  // their files were neither scanned nor taken for deleted
    juce::StringArray keptFolders; // as VanishedRows names them, of every folder rescanned
    double elapsedSeconds = 0.0;

    /** Why the last run stopped early; empty when it did not fail. */
    juce::String errorMessage;

    struct FingerprintData
    {
        std::vector<int8_t> melodyIntervals;
        std::vector<float> rhythmOnsets;
        std::vector<int8_t> chordDegrees;
        uint8_t chordCount = 0;
        uint8_t articulationScore = 128;
    };
};
