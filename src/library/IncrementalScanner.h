#pragma once

#include <juce_core/juce_core.h>
#include <functional>

class SqliteDatabase;

/** Finds which MIDI files of a folder are new to the library, which changed since
    they were stored and which library rows under it have lost their file. Reads no
    MIDI data: it compares paths, modification times and the stored classification.
*/
class IncrementalScanner
{
public:
    struct ScanResult
    {
        juce::Array<juce::File> newFiles;
        juce::Array<juce::File> modifiedFiles;
        juce::StringArray deletedPaths;
        int filesOnDisk = 0;
        int changeCount = 0;
    };

    using ProgressCallback = std::function<void (const juce::String&, int)>;

    explicit IncrementalScanner (SqliteDatabase* database);

    /** Safe from any thread; the progress callable is called on the calling thread
        with the path of the file just found (relative to the folder) and the count so far.
    */
    ScanResult analyzeFolderChanges (const juce::File& folder, ProgressCallback progress) const;

private:
    SqliteDatabase* database;
};
