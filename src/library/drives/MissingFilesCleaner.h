#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Finds the library rows whose file is gone from the disk and removes them.

    A file counts as missing only when the folder it lives in can be reached: rows
    under a watched folder (or, without one, a parent folder) that is not there, cannot
    be listed or is empty (an unplugged drive leaves an empty mount point behind) are
    skipped, so an unplugged drive never costs the user ratings and notes.
*/
class MissingFilesCleaner
{
public:
    struct Scan
    {
        std::vector<MidiFileRecord> missing;
        int skippedOffline = 0;  // rows on a folder or drive that cannot be reached now
        bool readFailed = false; // the library could not be read: nothing counts as missing
    };

    struct Removal
    {
        int removed = 0;
        int failed = 0;
        int skippedOffline = 0;
        juce::String error;

        bool succeeded() const noexcept { return failed == 0 && error.isEmpty(); }
    };

    static Scan findMissing (SqliteDatabase& database);

    /** Looks again (files may have come back) and removes the missing rows in one
        transaction: all of them, or, when a delete fails, none, reported as failed. */
    static Removal removeMissing (SqliteDatabase& database);

    /** The confirmation text: the first ten files by name and path, then how many more. */
    static juce::String describe (const std::vector<MidiFileRecord>& missing);
};
