#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class FileStampMarks;
class SqliteDatabase;
struct MidiFileRecord;

/** Finds which MIDI files of a folder are new to the library, which changed since
    they were stored and which library rows under it have lost their file. Reads no
    MIDI data: a file changed when its size or modification time is not the one its
    row keeps. A row older than an analysis column is read again, but is no change.

    Given what the scanner keeps of the files it rejected, a file rejected as it is on
    disk now is neither new nor changed: reading it again would only reject it again.
*/
class IncrementalScanner
{
public:
    /** What the row of a file taken for deleted knew of the file: one found new with
        it was moved or renamed there. */
    struct KnownContent
    {
        int64_t size = 0, contentHash = 0; // the hash 0 when the row never learnt it
        int32_t tempo = 0, noteCount = 0;
        double duration = 0.0;
        juce::String key;

        static KnownContent of (const MidiFileRecord& row);
    };

    struct ScanResult
    {
        juce::Array<juce::File> newFiles;
        juce::Array<juce::File> modifiedFiles;
        juce::Array<juce::File> outdatedFiles; // unchanged, their rows without a time signature or a time
        juce::StringArray deletedPaths;
        std::map<juce::String, KnownContent> deletedContent; // by each of deletedPaths
        // Rows of deleted UTF-8 twins removed already, their Latin-1 twins named by their paths now.
        std::map<juce::String, KnownContent> removedTwins;
        juce::StringArray keptFolders; // could not be seen (empty, unlisted, a link astray); rows below stay
        int filesOnDisk = 0;
        int foldersNotListed = 0; // their files were neither found nor taken for deleted
        int changeCount = 0;
    };

    /** The rows a scan removed and the files it found new, paired where one is the other
        moved or renamed: each in one pair at most, in the order found, of byte twins the
        one at the same place first (the most last parts of the path alike: the name, its
        folder and so on, as a folder moved whole keeps them). Looked up by bytes, else by
        size and analysis, so that many new files and gone rows cost no more than a few each. */
    static std::vector<std::pair<juce::String, juce::String>> pairMoves (const std::vector<std::pair<juce::String, KnownContent>>& gone,
                                                                         const std::vector<std::pair<juce::String, KnownContent>>& arrived);

    using ProgressCallback = std::function<void (const juce::String&, int)>;
    using StopPredicate = std::function<bool()>;

    explicit IncrementalScanner (SqliteDatabase* database, std::shared_ptr<const FileStampMarks> rejected = nullptr);

    /** Every walk keeps the devices of the mount points it passes, so that a drive
        mounted inside the folder is known before it is unplugged.

        Safe from any thread; the progress callable is called on the calling thread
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
