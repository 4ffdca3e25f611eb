#pragma once

#include "library/store/SqliteDatabase.h"

#include <optional>
#include <vector>

/** The watched-folder operations of the left panel on the library database: adding,
    finding and removing roots, drum marks and the user's order. Every call accepts a
    null database and never lets a database error escape; a failed read answers "no
    folders" here only where that cannot remove anything.
*/
class WatchedFolderStore
{
public:
    explicit WatchedFolderStore (SqliteDatabase* database) noexcept
        : db (database) {}

    enum class AddResult
    {
        added,
        notAFolder,
        refused,     // no database, already watched, or the insert failed
        anotherDrive // at the place of a drive that is away, another one mounted there
    };

    /** The record a newly added folder gets. */
    static WatchedFolder newRecord (const juce::File& folder, juce::int64 nowMs);

    /** Adds an existing folder as a watched folder; the new id through newId. */
    AddResult add (const juce::File& folder, int* newId = nullptr);

    std::vector<WatchedFolder> enabledFolders() const;
    std::vector<WatchedFolder> allFolders() const;

    /** The watched folder at this path: an exact match first, then one that differs
        only in letter case.
    */
    std::optional<WatchedFolder> findRoot (const juce::File& folder) const;
    bool isRoot (const juce::File& folder) const { return findRoot (folder).has_value(); }

    /** Removes the folder found again by its exact path, with its files' library data.
        False when the row is gone or the removal failed.
    */
    bool remove (const WatchedFolder& record);

    /** Subfolder paths marked as drums under a watched folder. */
    std::vector<juce::String> drumSubfolderPaths (int folderId) const;

    /** True when the path is one of the marked paths or lies below one ("/" after it). */
    static bool isUnderDrumPath (const std::vector<juce::String>& drumPaths, const juce::String& path);

    bool setSubfolderDrumMark (int folderId, const juce::String& path, bool marked);
    bool setRootDrumMark (int folderId, bool marked);
    bool setOnline (int folderId, bool online);

    /** Stores each id's position as its display order, in one transaction. */
    bool storeOrder (const std::vector<int>& ids);

private:
    std::vector<WatchedFolder> readFolders (bool includeDisabled) const;
    bool runOnWriter (const juce::String& sql, const std::function<void (sqlite3_stmt*)>& bind);

    SqliteDatabase* db = nullptr;
};
