#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>

class FileStampMarks;
class SqliteDatabase;

/** Finds which MIDI files of a folder are new to the library, which changed since
    they were stored and which library rows under it have lost their file. Reads no
    MIDI data: it compares paths, modification times and the stored classification
    (and the size, for a file no analysis could read).

    Given what the scanner keeps of the files it rejected, a file rejected as it is on
    disk now is neither new nor changed: reading it again would only reject it again.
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
        int foldersNotListed = 0; // their files were neither found nor taken for deleted
        int changeCount = 0;
    };

    using ProgressCallback = std::function<void (const juce::String&, int)>;
    using StopPredicate = std::function<bool()>;

    explicit IncrementalScanner (SqliteDatabase* database, std::shared_ptr<const FileStampMarks> rejected = nullptr);

    /** Safe from any thread; the progress callable is called on the calling thread
        with the path of the file just found (relative to the folder) and the count so far.
        When shouldStop is given and returns true (it is asked once per folder walked and
        before the library is read), the call ends early with the empty result.
    */
    ScanResult analyzeFolderChanges (const juce::File& folder, ProgressCallback progress,
                                     StopPredicate shouldStop = nullptr) const;

private:
    SqliteDatabase* database;
    std::shared_ptr<const FileStampMarks> rejected;

    bool wasRejectedAsItIs (const juce::File& file) const;
};
