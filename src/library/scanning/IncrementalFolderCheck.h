#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>

/** The quick check of one folder that a double-click on a tree row asks for: the
    MIDI files lying directly in the folder are compared with the library rows of
    exactly that folder by name, size and modification time. No file is read.

    - a row whose file changed size or time takes the new values;
    - a new file with the very size and time of exactly one row whose file has gone
      (and no other new file like it) is that row's file renamed: the row keeps its
      id, rating and notes. Anything less certain is a new file and a gone one, so
      one file's rating and notes never pass to another;
    - any other new file gets a bare row in the folder's watched folder;
    - a row whose file has gone is removed, by the one rule of VanishedFiles: nothing
      is removed from a folder that is offline (not there, not listed, or empty as
      the mount point of an unplugged drive), nor the row of a link that does not
      resolve now.
*/
class IncrementalFolderCheck
{
public:
    struct Counts
    {
        int added = 0;
        int modified = 0;
        int removed = 0;

        /** Files whose size or time changed: their rows still hold the analysis of
            what the file was, for the metadata extraction to redo. */
        juce::StringArray changedPaths;

        /** The folder holds rows but is offline: every row stayed. */
        bool offline = false;

        bool any() const noexcept { return added > 0 || modified > 0 || removed > 0; }
    };

    /** Runs the check on the calling thread. shouldStop is asked before each file;
        once it says so the check ends and reports nothing. */
    static Counts run (SqliteDatabase& database, const juce::File& folder, int64_t nowMs,
                       const std::function<bool()>& shouldStop = nullptr);
};
