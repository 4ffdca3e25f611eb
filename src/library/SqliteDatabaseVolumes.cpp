/*
 * Stores the device number of folders in folder_volumes, and walks the stored file paths below a
 * folder page by page. storeVolumeOfNewFolder writes on a connection its caller already holds,
 * while storeFolderVolume and forgetFolderVolume go through runWrite. The two reading methods take
 * databaseLock for reading before they borrow a connection. They report a failed read as nullopt
 * or false, never as an empty result.
 */
#include "SqliteDatabaseInternal.h"
#include "platform/FileNameBytes.h"

#include <sys/stat.h>

using namespace SqliteDetail;

// What the library keeps of the volumes its folders lie on: one row for each watched
// folder, and one for each folder below it that a scan found to be a mount point.

void SqliteDatabase::createFolderVolumesTable()
{
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    // Rows of a removed watched folder go with it, nested mount points included, but only on a
    // connection with foreign keys enforced, which SQLite sets per connection.
    executeSQLOnConnection (writer,
                            "CREATE TABLE IF NOT EXISTS folder_volumes ("
                            "folder_path TEXT PRIMARY KEY, watched_folder_id INTEGER NOT NULL, device INTEGER NOT NULL, "
                            "FOREIGN KEY (watched_folder_id) REFERENCES watched_folders(id) ON DELETE CASCADE)");
    // SQLite makes no index for a referencing column by itself; without this one each cascade
    // would scan the table.
    executeSQLOnConnection (writer, "CREATE INDEX IF NOT EXISTS idx_folder_volumes_folder ON folder_volumes(watched_folder_id)");
}

// Writing on the caller's connection puts the row in whatever transaction is open there, so it is
// rolled back together with the folder.
bool SqliteDatabase::storeVolumeOfNewFolder (sqlite3* writer, const juce::String& folderPath, int32_t watchedFolderId)
{
    auto path = folderPath;
    // "/music/" and "/music" must give one key; a lone "/" stays as it is.
    while (path.length() > 1 && path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);

    struct stat info
    {
    };
    if (path.isEmpty() || ! FileNameBytes::statPath (path, info) || ! S_ISDIR (info.st_mode))
        return true; // nothing to keep: a later look decides

    // The folder is added all the same when this fails: the first scan keeps the device.
    Statement insert (writer, "INSERT OR REPLACE INTO folder_volumes (folder_path, watched_folder_id, device) VALUES (?, ?, ?)");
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
        // makeNewLibraryFile and useLibraryFileAtPath take this lock for writing before they close
        // the database. It is declared first so that it is released last, after the statement and
        // the reader.
        const juce::ScopedReadLock lock (databaseLock);
        auto reader = borrowRead();
        Statement select (reader, "SELECT folder_path, watched_folder_id, device FROM folder_volumes");
        if (! select)
            return std::nullopt;

        std::vector<FolderVolume> volumes;
        int rc;
        while ((rc = sqlite3_step (select)) == SQLITE_ROW)
            volumes.push_back ({columnText (select, 0), sqlite3_column_int (select, 1), sqlite3_column_int64 (select, 2)});

        // A busy or failing database also ends the loop. Returning the rows read so far would make
        // the remaining folders look as if no volume had been kept for them.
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
    // The path is used as given: unlike in storeVolumeOfNewFolder, trailing slashes are not
    // removed here.
    if (! open || volume.folderPath.isEmpty() || volume.watchedFolderId <= 0)
        return false;

    try
    {
        return runWrite (
                   "INSERT INTO folder_volumes (folder_path, watched_folder_id, device) VALUES (?, ?, ?) "
                   "ON CONFLICT(folder_path) DO UPDATE SET watched_folder_id = excluded.watched_folder_id, device = excluded.device",
                   [&] (sqlite3_stmt* stmt) {
                       bindText (stmt, 1, volume.folderPath);
                       sqlite3_bind_int (stmt, 2, volume.watchedFolderId);
                       sqlite3_bind_int64 (stmt, 3, volume.device);
                   },
                   "Failed to store a folder's volume") > 0;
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
        // A folder without a row counts as forgotten, so 0 passes here, while storeFolderVolume
        // needs more than 0.
        return runWrite (
                   "DELETE FROM folder_volumes WHERE folder_path = ?", [&] (sqlite3_stmt* stmt) { bindText (stmt, 1, folderPath); },
                   "Failed to forget a folder's volume", RowRule::anyCount) >= 0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// True also when the visitor stops the walk by returning false; false means the rows could not be
// read, though earlier pages may already have been visited.
bool SqliteDatabase::visitFilePathsUnderFolder (const juce::String& folderPath,
                                                const std::function<bool (const juce::String&)>& visit)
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
            juce::StringArray page;
            {
                const juce::ScopedReadLock lock (databaseLock);
                auto reader = borrowRead();
                Statement select (reader, "SELECT file_path FROM midi_files WHERE file_path > ? AND file_path < ? "
                                          "ORDER BY file_path LIMIT ?");
                if (! select)
                    return false;
                bindText (select, 1, after);
                // "0" is the character right after "/" in ASCII. For "/music" the range lies
                // between "/music/" and "/music0": it takes in "/music/a.mid" and leaves out
                // "/music2/b.mid" and "/music-old/c.mid".
                bindText (select, 2, base + "0");
                sqlite3_bind_int (select, 3, pageSize);

                int rc;
                while ((rc = sqlite3_step (select)) == SQLITE_ROW)
                    page.add (columnText (select, 0));
                if (rc != SQLITE_DONE)
                    return false;
            }

            for (const auto& path : page)
                if (! visit (path))
                    return true;

            // With exactly 2000 rows a third query returns an empty page and ends here, so the
            // last element is never taken from an empty page.
            if (page.size() < pageSize)
                return true;
            // Going on from the last path, not from a row count, neither skips nor repeats paths
            // when rows are deleted between pages.
            after = page[page.size() - 1];
        }
    }
    catch (const std::exception& e)
    {
        logInfo ("Database: the rows under " + base + " could not be read: " + juce::String (e.what()));
        return false;
    }
}
