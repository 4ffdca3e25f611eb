#pragma once

#include "library/lists/CompactFileList.h"
#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

/** Deleting, renaming and re-tempoing library files: the work behind the results
    table's menu, kept apart from the dialogs that ask for it. Disk and library are
    left agreeing after every outcome.
*/
namespace LibraryFileOperations
{
using FileList = std::vector<std::pair<int, juce::String>>; // (row id, path) as the table lists them

//==============================================================================
struct DeleteOutcome
{
    std::vector<int32_t> removedIds;
    juce::StringArray removedPaths;
    juce::StringArray failedNames;    // files that could not be deleted: they stay on disk and in the library
    juce::StringArray failureReasons; // why, for each of them in the same order (the system's words)
    juce::StringArray refusals;       // files not the rows' own now (AwayPlaces), each in playback's words: kept, with their rows
    int rowsDeleted = 0;              // -1 when the statement failed
};

/** True when the path names something below the folder: an absolute path with no
    "." or ".." part (which would lead out of it), starting with the folder's path. */
bool isInsideFolder (const juce::String& path, const juce::String& folderPath);

/** True when the path lies inside one of the folders by its text (isInsideFolder) and
    also where the system finds it: a link to a folder elsewhere leads outside, and
    what lies below it is not inside. A path whose folder is not there passes on its
    text alone (no file of it can be reached).
*/
bool isInsideAnyFolder (const juce::String& path, const std::vector<WatchedFolder>& folders);

/** True when the path lies inside one of the watched folders (isInsideAnyFolder);
    false too when they cannot be read. */
bool isInsideWatchedFolder (SqliteDatabase& database, const juce::String& path);

/** The file of that name in the folder, joined by hand: getChildFile reads a name
    starting with "~" as a home folder, or a path relative to the working folder. */
juce::File fileInFolder (const juce::File& folder, const juce::String& name);

/** Deletes each listed file whose row still has that path from disk, then its
    thumbnail (thumbnailFor gives the image file of an id; may be null) and, in
    chunked statements, the rows. A file already missing counts as deleted; a path
    outside every watched folder is never touched and counts as failed; a file the
    row does not own now (its drive away or another at its place) is refused, row and all.
    beforeDelete is called with a path just before its file goes (to stop playback). */
DeleteOutcome deleteFiles (SqliteDatabase& database, const FileList& files,
                           const std::function<juce::File (int32_t)>& thumbnailFor = nullptr,
                           const std::function<void (const juce::String&)>& beforeDelete = nullptr);

juce::String deleteConfirmationText (const juce::StringArray& fileNames);
juce::String deleteFailureText (const juce::StringArray& failedNames, const juce::StringArray& reasons = {},
                                const juce::StringArray& refusals = {});

/** Removes every entry whose path is exactly one of these; the others keep their order. */
int removeEntriesWithPaths (juce::Array<MidiFileInfo>& list, const juce::StringArray& paths);
int removeEntriesWithPaths (CompactFileList& list, const juce::StringArray& paths);

//==============================================================================
/** The typed name trimmed, with each character no file system takes replaced by "_". */
juce::String sanitiseName (const juce::String& typed);

enum class RenameStatus
{
    renamed,
    unchanged,      // empty, or the name it already has
    notFound,       // no row with that id and path
    outsideLibrary, // the path is not inside a watched folder: left alone
    refused,        // the file is not the row's own now (AwayPlaces): left alone
    targetExists,   // another file has that name
    moveFailed,
    databaseFailed // the file was moved back
};

struct RenameOutcome
{
    RenameStatus status = RenameStatus::notFound;
    juce::String oldFileName, newFileName, newPath;
    juce::String refusal; // why it was refused, in playback's words
};

/** Renames the file of row id (whose stored path must be path) to the typed name
    plus its old extension. A different file of the new name is never replaced,
    also when the names differ only in letter case; only a case change of the same
    file (on a volume that ignores case) goes ahead over an existing name. */
RenameOutcome renameFile (SqliteDatabase& database, int32_t id, const juce::String& path, const juce::String& typed);

/** The message of a failed rename's dialog; empty for the other outcomes. */
juce::String renameFailureText (const RenameOutcome& outcome);

/** Moves a file without ever replacing another one (juce::File::moveFileTo deletes
    an existing target first); across volumes copies atomically and then deletes. */
bool moveWithoutReplacing (const juce::File& from, const juce::File& to);

//==============================================================================
/** A whole number from 20 to 1000 typed as digits only; none otherwise. */
std::optional<int> parseBpm (const juce::String& typed);

struct TempoChange
{
    juce::StringArray changed; // rows that took the tempo
    juce::StringArray failed;  // rows the library refused to write
};

/** Sets the tempo of the row of each path; a path without a row is in neither list. */
TempoChange setTempo (SqliteDatabase& database, const juce::StringArray& paths, int bpm);
} // namespace LibraryFileOperations
