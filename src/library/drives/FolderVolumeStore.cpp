#include "library/store/SqliteDatabaseInternal.h"
#include "platform/FileNameBytes.h"

#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace SqliteDetail;

// What the library keeps of the volumes its folders lie on: one row for each watched
// folder, and one for each folder below it that a scan found to be a mount point.

void SqliteDatabase::createFolderVolumesTable()
{
    if (! open || pool == nullptr)
        return;

    {
        // Each open learns the drives mounted now again.
        const std::lock_guard<std::mutex> learning (volumeLearningLock);
        volumesLearned = false;
    }

    auto writer = borrowWrite();
    executeSQLOnConnection (writer,
                            "CREATE TABLE IF NOT EXISTS folder_volumes ("
                            "folder_path TEXT PRIMARY KEY, watched_folder_id INTEGER NOT NULL, device INTEGER NOT NULL, "
                            "fs_identity TEXT, "
                            "FOREIGN KEY (watched_folder_id) REFERENCES watched_folders(id) ON DELETE CASCADE)");
    executeSQLOnConnection (writer, "CREATE INDEX IF NOT EXISTS idx_folder_volumes_folder ON folder_volumes(watched_folder_id)");
    // A table from before: the file systems of its drives are learned anew.
    if (bool probeFailed = false; ! columnExists (writer, "folder_volumes", "fs_identity", &probeFailed) && ! probeFailed)
        executeSQLOnConnection (writer, "ALTER TABLE folder_volumes ADD COLUMN fs_identity TEXT");

    // The watched folders that a scan walked knowing the mount table, or that were added
    // since it was read: none of a library made before.
    executeSQLOnConnection (writer, "CREATE TABLE IF NOT EXISTS watched_folder_mounts_known ("
                                    "watched_folder_id INTEGER PRIMARY KEY, "
                                    "FOREIGN KEY (watched_folder_id) REFERENCES watched_folders(id) ON DELETE CASCADE)");
}

void SqliteDatabase::learnVolumesOncePerOpen (const std::function<void()>& learn)
{
    const std::lock_guard<std::mutex> learning (volumeLearningLock);
    if (std::exchange (volumesLearned, true) || ! open)
        return;
    learn();
}

bool SqliteDatabase::forgetMountsLearnedByAdding()
{
    auto writer = pool->getWriteConnection();
    return writer && executeSQLOnConnection (writer, "DELETE FROM watched_folder_mounts_known");
}

bool SqliteDatabase::storeVolumeOfNewFolder (sqlite3* writer, const juce::String& folderPath, int32_t watchedFolderId)
{
    auto path = folderPath;
    while (path.length() > 1 && path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);

    // Added now, its first scan knows every drive mounted inside it.
    if (Statement known (writer, "INSERT OR IGNORE INTO watched_folder_mounts_known (watched_folder_id) VALUES (?)"); known)
    {
        sqlite3_bind_int (known, 1, watchedFolderId);
        sqlite3_step (known);
    }

    struct stat info
    {
    };
    if (path.isEmpty() || ! FileNameBytes::statPath (path, info) || ! S_ISDIR (info.st_mode))
        return true; // nothing to keep: a later look decides

    // The folder is added all the same when this fails: the first scan keeps the device.
    // A drive kept there already (a mount point inside another watched folder) stays
    // the one kept: another drive mounted there now is not taken for it.
    Statement insert (writer, "INSERT OR IGNORE INTO folder_volumes (folder_path, watched_folder_id, device) VALUES (?, ?, ?)");
    if (insert)
    {
        bindText (insert, 1, path);
        sqlite3_bind_int (insert, 2, watchedFolderId);
        sqlite3_bind_int64 (insert, 3, (int64_t) info.st_dev);
        if (sqlite3_step (insert) != SQLITE_DONE)
            logInfo ("Database: the volume of " + path + " could not be kept: " + errorText (writer));
    }
    return true;
}

std::optional<std::vector<SqliteDatabase::FolderVolume>> SqliteDatabase::readFolderVolumes()
{
    if (! open || pool == nullptr)
        return std::nullopt;

    try
    {
        const juce::ScopedReadLock lock (databaseLock);
        auto reader = borrowRead();
        Statement select (reader, "SELECT folder_path, watched_folder_id, device, fs_identity FROM folder_volumes");
        if (! select)
            return std::nullopt;

        std::vector<FolderVolume> volumes;
        int rc;
        while ((rc = sqlite3_step (select)) == SQLITE_ROW)
            volumes.push_back ({columnText (select, 0), sqlite3_column_int (select, 1), sqlite3_column_int64 (select, 2), columnText (select, 3)});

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

bool SqliteDatabase::storeFolderVolume (const FolderVolume& volume)
{
    if (! open || volume.folderPath.isEmpty() || volume.watchedFolderId <= 0)
        return false;

    try
    {
        return runWrite (
                   "INSERT INTO folder_volumes (folder_path, watched_folder_id, device, fs_identity) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT(folder_path) DO UPDATE SET watched_folder_id = excluded.watched_folder_id, device = excluded.device, "
                   "fs_identity = excluded.fs_identity",
                   [&] (sqlite3_stmt* stmt) {
                       bindText (stmt, 1, volume.folderPath);
                       sqlite3_bind_int (stmt, 2, volume.watchedFolderId);
                       sqlite3_bind_int64 (stmt, 3, volume.device);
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

std::optional<std::set<int32_t>> SqliteDatabase::readFoldersWithKnownMounts()
{
    if (! open || pool == nullptr)
        return std::nullopt;

    try
    {
        const juce::ScopedReadLock lock (databaseLock);
        auto reader = borrowRead();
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

bool SqliteDatabase::noteMountsKnown (int32_t watchedFolderId)
{
    if (! open || watchedFolderId <= 0)
        return false;

    try
    {
        return runWrite (
                   "INSERT OR IGNORE INTO watched_folder_mounts_known (watched_folder_id) VALUES (?)",
                   [&] (sqlite3_stmt* stmt) { sqlite3_bind_int (stmt, 1, watchedFolderId); },
                   "Failed to note a folder's known mounts", RowRule::anyCount) >= 0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool SqliteDatabase::forgetFolderVolume (const juce::String& folderPath)
{
    if (! open || folderPath.isEmpty())
        return false;

    try
    {
        return runWrite (
                   "DELETE FROM folder_volumes WHERE folder_path = ?", [&] (sqlite3_stmt* stmt) { bindText (stmt, 1, folderPath); },
                   "Failed to forget a folder's volume", RowRule::anyCount) >= 0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool SqliteDatabase::visitFilePathsUnderFolder (const juce::String& folderPath,
                                                const std::function<bool (const juce::String&)>& visit)
{
    return visitKeptContentUnderFolder (folderPath, [&visit] (const KeptContent& row) { return visit (row.filePath); });
}

bool SqliteDatabase::visitKeptContentUnderFolder (const juce::String& folderPath,
                                                  const std::function<bool (const KeptContent&)>& visit)
{
    if (! open || pool == nullptr || folderPath.isEmpty())
        return false;

    // The same range of the path index as readFilesUnderFolder, read a page at a time so
    // that no writer waits while the caller looks at the disk.
    auto base = folderPath;
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    auto after = base + "/";
    constexpr int pageSize = 1000;

    try
    {
        for (;;)
        {
            std::vector<KeptContent> page;
            {
                const juce::ScopedReadLock lock (databaseLock);
                auto reader = borrowRead();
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

            if (page.size() < (size_t) pageSize)
                return true;
            after = page.back().filePath;
        }
    }
    catch (const std::exception& e)
    {
        logInfo ("Database: the rows under " + base + " could not be read: " + juce::String (e.what()));
        return false;
    }
}

std::optional<std::set<std::pair<int64_t, int64_t>>> SqliteDatabase::readContentSharedOutsideFolder (const juce::String& folderPath)
{
    if (! open || pool == nullptr || folderPath.isEmpty())
        return std::nullopt;

    auto base = folderPath;
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    try
    {
        // One pass over the table: no index on the hash is needed.
        const juce::ScopedReadLock lock (databaseLock);
        auto reader = borrowRead();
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

std::optional<int64_t> SqliteDatabase::countFilePathsUnderFolder (const juce::String& folderPath)
{
    if (! open || pool == nullptr || folderPath.isEmpty())
        return std::nullopt;

    auto base = folderPath;
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    try
    {
        const juce::ScopedReadLock lock (databaseLock);
        auto reader = borrowRead();
        Statement count (reader, "SELECT COUNT(*) FROM midi_files WHERE file_path > ? AND file_path < ?");
        if (! count)
            return std::nullopt;
        bindText (count, 1, base + "/");
        bindText (count, 2, base + "0");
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
