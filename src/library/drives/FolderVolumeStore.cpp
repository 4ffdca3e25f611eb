/*
 * Reads and writes the kept volumes, the notes of which watched folders have known mounts, and the
 * file rows below a folder. Reads hold the database's read lock and a borrowed reader for the
 * length of one query, and writes go through the database's runWrite. Failure is told apart from
 * an empty answer by no value or false, so a caller must not take it for "no rows". The queries
 * below a folder share one way of turning its path into a range of paths.
 */
#include "FolderVolumeStore.h"
#include "library/store/SqliteDatabaseInternal.h"

#include <set>
#include <utility>
#include <vector>

using namespace SqliteDetail;

// What the library keeps of the volumes its folders lie on: one row for each watched
// folder, and one for each folder below it that a scan found to be a mount point.

std::optional<std::vector<FolderVolume>> FolderVolumeStore::readFolderVolumes()
{
    if (! database.isOpen())
        return std::nullopt;

    try
    {
        const juce::ScopedReadLock lock (database.getDatabaseLock());
        // Locals are destroyed in reverse order: the statement goes before the reader it was made
        // on, and the lock is released last. The other reads here keep the same order.
        auto reader = database.borrowRead();
        Statement select (reader, "SELECT folder_path, watched_folder_id, device, fs_identity FROM folder_volumes");
        if (! select)
            return std::nullopt;

        std::vector<FolderVolume> volumes;
        int rc;
        while ((rc = sqlite3_step (select)) == SQLITE_ROW)
            volumes.push_back ({columnText (select, 0), sqlite3_column_int (select, 1), sqlite3_column_int64 (select, 2), columnText (select, 3)});

        // A loop that ended on an error may have read part of the rows. The part is dropped, since
        // a folder missing from the list would look like one with no volume kept.
        if (rc != SQLITE_DONE)
            return std::nullopt;
        return volumes;
    }
    catch (const std::exception& e)
    {
        logInfo ("Database: the folders' volumes could not be read: " + juce::String (e.what()));
        return std::nullopt;
    }
}

// Stores the volume or replaces the one kept for the same path, so a folder has one row at most.
// The conflict clause needs folder_path to be unique in the table. True means that a row was
// written.
bool FolderVolumeStore::storeFolderVolume (const FolderVolume& volume)
{
    if (! database.isOpen() || volume.folderPath.isEmpty() || volume.watchedFolderId <= 0)
        return false;

    try
    {
        return database.runWrite (
                   "INSERT INTO folder_volumes (folder_path, watched_folder_id, device, fs_identity) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT(folder_path) DO UPDATE SET watched_folder_id = excluded.watched_folder_id, device = excluded.device, "
                   "fs_identity = excluded.fs_identity",
                   [&] (sqlite3_stmt* stmt) {
                       bindText (stmt, 1, volume.folderPath);
                       sqlite3_bind_int (stmt, 2, volume.watchedFolderId);
                       sqlite3_bind_int64 (stmt, 3, volume.device);
                       // An unknown identity is stored as NULL, not as an empty text.
                       if (volume.identity.isEmpty())
                           sqlite3_bind_null (stmt, 4);
                       else
                           bindText (stmt, 4, volume.identity);
                   },
                   "Failed to store a folder's volume") > 0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// An empty set means that no folder has been noted yet; no value means that the notes could not be
// read.
std::optional<std::set<int32_t>> FolderVolumeStore::readFoldersWithKnownMounts()
{
    if (! database.isOpen())
        return std::nullopt;

    try
    {
        const juce::ScopedReadLock lock (database.getDatabaseLock());
        auto reader = database.borrowRead();
        Statement select (reader, "SELECT watched_folder_id FROM watched_folder_mounts_known");
        if (! select)
            return std::nullopt;

        std::set<int32_t> known;
        int rc;
        while ((rc = sqlite3_step (select)) == SQLITE_ROW)
            known.insert (sqlite3_column_int (select, 0));
        if (rc != SQLITE_DONE)
            return std::nullopt;
        return known;
    }
    catch (const std::exception& e)
    {
        logInfo ("Database: the folders with known mounts could not be read: " + juce::String (e.what()));
        return std::nullopt;
    }
}

bool FolderVolumeStore::noteMountsKnown (int32_t watchedFolderId)
{
    if (! database.isOpen() || watchedFolderId <= 0)
        return false;

    try
    {
        // Noting a folder a second time changes no row. That is a success too, hence the rule that
        // takes any count and the test for >= 0, where storing a volume asks for > 0.
        return database.runWrite (
                   "INSERT OR IGNORE INTO watched_folder_mounts_known (watched_folder_id) VALUES (?)",
                   [&] (sqlite3_stmt* stmt) { sqlite3_bind_int (stmt, 1, watchedFolderId); },
                   "Failed to note a folder's known mounts", RowRule::anyCount) >= 0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FolderVolumeStore::forgetFolderVolume (const juce::String& folderPath)
{
    if (! database.isOpen() || folderPath.isEmpty())
        return false;

    try
    {
        // A folder with no volume kept deletes 0 rows and still gives true: what the caller wants
        // gone is gone.
        return database.runWrite (
                   "DELETE FROM folder_volumes WHERE folder_path = ?", [&] (sqlite3_stmt* stmt) { bindText (stmt, 1, folderPath); },
                   "Failed to forget a folder's volume", RowRule::anyCount) >= 0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FolderVolumeStore::visitFilePathsUnderFolder (const juce::String& folderPath,
                                                   const std::function<bool (const juce::String&)>& visit)
{
    return visitKeptContentUnderFolder (folderPath, [&visit] (const KeptContent& row) { return visit (row.filePath); });
}

// Calls visit for each row in path order until it returns false. Being stopped by the visitor
// still gives true; false means that a page could not be read, and rows of earlier pages may have
// been visited by then. Pages are separate queries, so a row added behind the current position
// during the visit is not seen.
bool FolderVolumeStore::visitKeptContentUnderFolder (const juce::String& folderPath,
                                                     const std::function<bool (const KeptContent&)>& visit)
{
    if (! database.isOpen() || folderPath.isEmpty())
        return false;

    // The same range of the path index as readFilesUnderFolder, read a page at a time so
    // that no writer waits while the caller looks at the disk.
    auto base = folderPath;
    // "/a/b/" and "/a/b" must give the same range.
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    // In byte order "0" comes right after "/", so the paths between "/a/b/" and "/a/b0" are those
    // that begin with "/a/b/". "/a/b/c.mid" is inside; "/a/b.mid" and "/a/bc/d.mid" are not.
    auto after = base + "/";
    constexpr int pageSize = 1000;

    try
    {
        for (;;)
        {
            // The page is declared outside the inner block so that it outlives the lock and the
            // reader, which are gone before the first visit.
            std::vector<KeptContent> page;
            {
                const juce::ScopedReadLock lock (database.getDatabaseLock());
                auto reader = database.borrowRead();
                // A row with no hash comes back with 0, the value ContentHash keeps for "unknown".
                Statement select (reader, "SELECT file_path, file_size, last_modified, COALESCE(content_hash, 0) FROM midi_files "
                                          "WHERE file_path > ? AND file_path < ? ORDER BY file_path LIMIT ?");
                if (! select)
                    return false;
                bindText (select, 1, after);
                bindText (select, 2, base + "0");
                sqlite3_bind_int (select, 3, pageSize);

                int rc;
                while ((rc = sqlite3_step (select)) == SQLITE_ROW)
                    page.push_back ({columnText (select, 0), sqlite3_column_int64 (select, 1), sqlite3_column_int64 (select, 2), sqlite3_column_int64 (select, 3)});
                if (rc != SQLITE_DONE)
                    return false;
            }

            for (const auto& row : page)
                if (! visit (row))
                    return true;

            // A short page is the last one: 2500 rows come as 1000, 1000 and 500. With 2000 rows a
            // third, empty page ends the loop, and back() below is never asked of an empty page.
            if (page.size() < (size_t) pageSize)
                return true;
            // The next page starts strictly after the last path read. This needs the ORDER BY;
            // without it rows could be skipped or visited twice.
            after = page.back().filePath;
        }
    }
    catch (const std::exception& e)
    {
        logInfo ("Database: the rows under " + base + " could not be read: " + juce::String (e.what()));
        return false;
    }
}

// Gives the pairs of size and hash held by at least one row below the folder and at least one row
// elsewhere. Rows with an unknown hash or no size are left out, as they would match each other
// without having the same content.
std::optional<std::set<std::pair<int64_t, int64_t>>> FolderVolumeStore::readContentSharedOutsideFolder (const juce::String& folderPath)
{
    if (! database.isOpen() || folderPath.isEmpty())
        return std::nullopt;

    auto base = folderPath;
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    try
    {
        // One pass over the table: no index on the hash is needed.
        const juce::ScopedReadLock lock (database.getDatabaseLock());
        auto reader = database.borrowRead();
        // Each comparison counts as 1 or 0, so the sums count the group's rows inside and outside
        // the range. Two rows inside and none outside give 2 and 0, which is not shared; one of
        // each gives 1 and 1, which is. The numbered parameters let two bindings serve four
        // places.
        Statement select (reader, "SELECT file_size, content_hash FROM midi_files WHERE content_hash IS NOT NULL AND content_hash != 0 AND file_size > 0 "
                                  "GROUP BY file_size, content_hash HAVING SUM(file_path > ?1 AND file_path < ?2) > 0 AND SUM(NOT (file_path > ?1 AND file_path < ?2)) > 0");
        if (! select)
            return std::nullopt;
        bindText (select, 1, base + "/");
        bindText (select, 2, base + "0");
        std::set<std::pair<int64_t, int64_t>> shared;
        int rc;
        while ((rc = sqlite3_step (select)) == SQLITE_ROW)
            shared.insert ({sqlite3_column_int64 (select, 0), sqlite3_column_int64 (select, 1)});
        if (rc != SQLITE_DONE)
            return std::nullopt;
        return shared;
    }
    catch (const std::exception& e)
    {
        logInfo ("Database: the content shared by the rows under " + base + " could not be read: " + juce::String (e.what()));
        return std::nullopt;
    }
}

std::optional<int64_t> FolderVolumeStore::countFilePathsUnderFolder (const juce::String& folderPath)
{
    if (! database.isOpen() || folderPath.isEmpty())
        return std::nullopt;

    auto base = folderPath;
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    try
    {
        const juce::ScopedReadLock lock (database.getDatabaseLock());
        auto reader = database.borrowRead();
        Statement count (reader, "SELECT COUNT(*) FROM midi_files WHERE file_path > ? AND file_path < ?");
        if (! count)
            return std::nullopt;
        bindText (count, 1, base + "/");
        bindText (count, 2, base + "0");
        // COUNT(*) gives one row even when nothing matches, so a step without a row is a failure.
        // A folder with no files in the library answers 0, not "no value".
        if (sqlite3_step (count) != SQLITE_ROW)
            return std::nullopt;
        return sqlite3_column_int64 (count, 0);
    }
    catch (const std::exception& e)
    {
        logInfo ("Database: the rows under " + base + " could not be counted: " + juce::String (e.what()));
        return std::nullopt;
    }
}
