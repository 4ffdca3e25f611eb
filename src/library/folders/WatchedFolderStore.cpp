/*
 * Keeps the watched folders, their drum marks and their order in the library database, and turns a
 * missing database, a failed statement or a standard exception into false, an empty result or a
 * refusal. Adding, removing and online changes go through the database's own methods. Drum marks
 * and the order run their SQL here on a pooled connection, under the database's read lock for
 * reading and its write lock for changes. Both drum setters share runOnWriter, while storeOrder
 * needs several statements and manages its own transaction.
 */
#include "library/folders/WatchedFolderStore.h"

#include "config/LogManager.h"
#include "library/drives/VanishedFiles.h"

#include <sqlite3.h>

namespace
{
bool execute (sqlite3* connection, const char* sql)
{
    return sqlite3_exec (connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
} // namespace

// Only fills in a record; nothing is stored. The time is passed in, while the online state is read
// from the disk at this moment.
WatchedFolder WatchedFolderStore::newRecord (const juce::File& folder, juce::int64 nowMs)
{
    WatchedFolder record;
    record.folderPath = folder.getFullPathName();
    record.displayName = folder.getFileName();
    record.enabled = true;
    record.dateAdded = nowMs;
    record.isOnline = folder.isDirectory();
    return record;
}

// The folder is checked before the database, so a path that is no directory gives notAFolder even
// without a library. newId is written only when the result is added.
WatchedFolderStore::AddResult WatchedFolderStore::add (const juce::File& folder, int* newId)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return AddResult::notAFolder;
    if (db == nullptr)
        return AddResult::refused;

    try
    {
        if (db->getWatchedFolderByPath (folder.getFullPathName()) != nullptr)
            return AddResult::refused;
        // Its files have the paths of the away drive's rows: added, they would be taken for them.
        if (VanishedFiles (db).liesOnAnotherDrive (folder))
            return AddResult::anotherDrive;
        const int id = db->addWatchedFolder (newRecord (folder, juce::Time::currentTimeMillis()));
        // An id of 0 or below counts as a failed insert.
        if (id <= 0)
            return AddResult::refused;
        if (newId != nullptr)
            *newId = id;
        return AddResult::added;
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Adding a watched folder failed: " + juce::String (e.what()));
        return AddResult::refused;
    }
}

std::vector<WatchedFolder> WatchedFolderStore::enabledFolders() const
{
    return readFolders (false);
}

std::vector<WatchedFolder> WatchedFolderStore::allFolders() const
{
    return readFolders (true);
}

// An empty list can mean no folders, no database or a failed read, and the caller cannot tell
// which. It must not be taken as proof that nothing is watched, for instance to delete rows.
std::vector<WatchedFolder> WatchedFolderStore::readFolders (bool includeDisabled) const
{
    if (db == nullptr)
        return {};
    try
    {
        return includeDisabled ? db->getAllWatchedFolders() : db->getEnabledWatchedFolders();
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::optional<WatchedFolder> WatchedFolderStore::findRoot (const juce::File& folder) const
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty())
        return std::nullopt;

    // Disabled folders count as roots too. The exact pass covers the whole list before letter case
    // is ignored; in a single pass, a stored "/music" listed first would win over the "/Music"
    // that was asked for.
    const auto folders = allFolders();
    for (const auto& f : folders)
        if (juce::File (f.folderPath).getFullPathName() == path)
            return f;
    for (const auto& f : folders)
        if (juce::File (f.folderPath).getFullPathName().equalsIgnoreCase (path))
            return f;
    return std::nullopt;
}

bool WatchedFolderStore::remove (const WatchedFolder& record)
{
    if (db == nullptr)
        return false;
    try
    {
        // The id is looked up again by path instead of taken from the record, which may be older
        // than the stored row.
        const auto stored = db->getWatchedFolderByPath (record.folderPath);
        return stored != nullptr && db->removeWatchedFolder (stored->id);
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Removing a watched folder failed: " + juce::String (e.what()));
        return false;
    }
}

std::vector<juce::String> WatchedFolderStore::drumSubfolderPaths (int folderId) const
{
    std::vector<juce::String> paths;
    if (db == nullptr || folderId < 0 || ! db->isOpen())
        return paths;

    try
    {
        const juce::ScopedReadLock lock (db->getDatabaseLock());
        auto reader = db->getConnectionPool().getReadConnection();
        if (! reader)
            return paths;

        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (reader, "SELECT subfolder_path FROM drum_subfolder_paths WHERE watched_folder_id = ?",
                                -1, &statement, nullptr) != SQLITE_OK)
            return paths;

        sqlite3_bind_int (statement, 1, folderId);
        while (sqlite3_step (statement) == SQLITE_ROW)
            if (const auto* text = sqlite3_column_text (statement, 0))
                paths.push_back (juce::String::fromUTF8 (reinterpret_cast<const char*> (text)));
        sqlite3_finalize (statement);
    }
    catch (const std::exception&)
    {
        // A read broken off by an exception gives no paths rather than part of them.
        paths.clear();
    }
    return paths;
}

// With "/Music/Drums" marked, that path and "/Music/Drums/a.mid" match, but "/Music/Drums2" does
// not. Empty entries are skipped, since "" plus "/" would match every absolute path.
bool WatchedFolderStore::isUnderDrumPath (const std::vector<juce::String>& drumPaths, const juce::String& path)
{
    for (const auto& p : drumPaths)
        if (p.isNotEmpty() && (path == p || path.startsWith (p + "/")))
            return true;
    return false;
}

// Runs one statement that returns no rows; bind fills in its parameters between prepare and step,
// with the write lock held. True means that the statement ran to its end, even if it changed no
// row.
bool WatchedFolderStore::runOnWriter (const juce::String& sql, const std::function<void (sqlite3_stmt*)>& bind)
{
    if (db == nullptr || ! db->isOpen())
        return false;
    try
    {
        const juce::ScopedWriteLock lock (db->getDatabaseLock());
        auto writer = db->getConnectionPool().getWriteConnection();
        if (! writer)
            return false;

        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (writer, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
            return false;
        bind (statement);
        const bool done = sqlite3_step (statement) == SQLITE_DONE;
        sqlite3_finalize (statement);
        return done;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool WatchedFolderStore::setSubfolderDrumMark (int folderId, const juce::String& path, bool marked)
{
    if (folderId < 0 || path.isEmpty())
        return false;
    // Both statements take the folder id first and the path second, so one bind serves them.
    // Removing a mark that is not there still succeeds, as does an insert that OR IGNORE skips.
    const auto sql = marked
                         ? "INSERT OR IGNORE INTO drum_subfolder_paths (watched_folder_id, subfolder_path) VALUES (?, ?)"
                         : "DELETE FROM drum_subfolder_paths WHERE watched_folder_id = ? AND subfolder_path = ?";
    return runOnWriter (sql, [&] (sqlite3_stmt* s) {
        sqlite3_bind_int (s, 1, folderId);
        sqlite3_bind_text (s, 2, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
    });
}

// The flag is the first parameter and the id the second. An id without a row changes nothing and
// still gives true.
bool WatchedFolderStore::setRootDrumMark (int folderId, bool marked)
{
    if (folderId < 0)
        return false;
    return runOnWriter ("UPDATE watched_folders SET is_drum = ? WHERE id = ?", [&] (sqlite3_stmt* s) {
        sqlite3_bind_int (s, 1, marked ? 1 : 0);
        sqlite3_bind_int (s, 2, folderId);
    });
}

bool WatchedFolderStore::setOnline (int folderId, bool online)
{
    if (db == nullptr || folderId < 0)
        return false;
    try
    {
        return db->updateWatchedFolderOnlineStatus (folderId, online);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The position in ids becomes the display order: {7, 5, 9} stores 0 for 7, 1 for 5 and 2 for 9.
// Folders left out of the list keep their old number, so callers should pass all of them. An id
// that has no row is passed over without an error.
bool WatchedFolderStore::storeOrder (const std::vector<int>& ids)
{
    if (db == nullptr || ids.empty() || ! db->isOpen())
        return false;
    try
    {
        const juce::ScopedWriteLock lock (db->getDatabaseLock());
        auto writer = db->getConnectionPool().getWriteConnection();
        if (! writer)
            return false;
        // IMMEDIATE takes SQLite's write lock at the start, so a database that is busy fails here,
        // before any row has changed.
        if (! execute (writer, "BEGIN IMMEDIATE TRANSACTION"))
            return false;

        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (writer, "UPDATE watched_folders SET display_order = ? WHERE id = ?", -1, &statement,
                                nullptr) != SQLITE_OK)
        {
            // Each failure after BEGIN rolls back; otherwise the pooled connection would keep an
            // open transaction for its next user.
            execute (writer, "ROLLBACK");
            return false;
        }

        for (size_t i = 0; i < ids.size(); ++i)
        {
            sqlite3_bind_int64 (statement, 1, (sqlite3_int64) i);
            sqlite3_bind_int64 (statement, 2, ids[i]);
            if (sqlite3_step (statement) != SQLITE_DONE)
            {
                sqlite3_finalize (statement);
                execute (writer, "ROLLBACK");
                return false;
            }
            // A stepped statement must be reset before it can be bound again for the next id.
            sqlite3_reset (statement);
            sqlite3_clear_bindings (statement);
        }
        sqlite3_finalize (statement);

        // A COMMIT that fails, for instance because the database is busy, can leave the
        // transaction open, so it is rolled back as well.
        if (! execute (writer, "COMMIT"))
        {
            execute (writer, "ROLLBACK");
            return false;
        }
        // Called only once the commit has succeeded, so an order that was rolled back is never
        // journaled. The write lock is still held here.
        db->journalWatchedFolders();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}
