#pragma once

#include <juce_core/juce_core.h>
#include <vector>

class SqliteDatabase;

/** The folders the user marked as drums: drum-marked watched folders and stored drum
    subfolders, read once so that many paths can be checked without the library. */
class DrumFolderMarks
{
public:
    DrumFolderMarks() = default;

    /** The marks the library holds now; none when it cannot be read. */
    static DrumFolderMarks read (SqliteDatabase& database);

    /** Whether the path lies below a marked folder (case-sensitive). */
    bool contains (const juce::String& path) const;

private:
    std::vector<juce::String> prefixes; // each folder's path and a slash
};
