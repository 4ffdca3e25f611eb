/*
 * Keeps a table of paths and reasons in the library database, one row per path. Writes go through
 * the database's write helpers, while getAll() borrows a read connection and builds a fresh map on
 * each call.
 */
#include "UnreadableFiles.h"
#include "library/store/SqliteDatabaseInternal.h"

using namespace SqliteDetail;

bool UnreadableFiles::record (const juce::String& path, const juce::String& reason)
{
    if (! database.isOpen() || path.isEmpty())
        return false;

    return database.runWrite (
               "INSERT OR REPLACE INTO unreadable_files (file_path, reason, recorded_at) VALUES (?, ?, ?)",
               [&] (sqlite3_stmt* s) {
                   bindText (s, 1, path);
                   bindText (s, 2, reason);
                   sqlite3_bind_int64 (s, 3, juce::Time::currentTimeMillis());
               },
               "Failed to record an unreadable file") >= 0;
}

int UnreadableFiles::forget (const juce::StringArray& paths)
{
    // The statement runs once per path, with the row number picking the path to bind.
    return database.runWriteSteps ("Failed to forget unreadable files", "DELETE FROM unreadable_files WHERE file_path = ?",
                                   (size_t) paths.size(),
                                   [&] (sqlite3_stmt* stmt, size_t row) { bindText (stmt, 1, paths[(int) row]); });
}

std::unordered_map<juce::String, juce::String> UnreadableFiles::getAll()
{
    std::unordered_map<juce::String, juce::String> files;
    if (! database.isOpen())
        return files;

    try
    {
        auto reader = database.borrowRead();
        Statement stmt (reader, "SELECT file_path, reason FROM unreadable_files");
        // Result columns count from 0, whereas the bound parameters above count from 1.
        while (stmt && sqlite3_step (stmt) == SQLITE_ROW)
            files[columnText (stmt, 0)] = columnText (stmt, 1);
    }
    catch (const std::exception&)
    {
        // Rows read before the exception are dropped. An empty map can therefore mean no entries,
        // a closed database or a failed read.
        files.clear();
    }
    return files;
}
