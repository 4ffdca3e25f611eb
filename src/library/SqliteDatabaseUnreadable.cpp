/*
 * Keeps a list of file paths that could not be read, each with a reason and a time in
 * milliseconds, in the table unreadable_files, adding, deleting and listing its rows.
 */
#include "SqliteDatabaseInternal.h"

using namespace SqliteDetail;

bool SqliteDatabase::recordUnreadableFile (const juce::String& path, const juce::String& reason)
{
    if (! open || path.isEmpty())
        return false;

    return runWrite (
               "INSERT OR REPLACE INTO unreadable_files (file_path, reason, recorded_at) VALUES (?, ?, ?)",
               [&] (sqlite3_stmt* s) {
                   bindText (s, 1, path);
                   bindText (s, 2, reason);
                   sqlite3_bind_int64 (s, 3, juce::Time::currentTimeMillis());
               },
               "Failed to record an unreadable file") >= 0;
}

int SqliteDatabase::forgetUnreadableFiles (const juce::StringArray& paths)
{
    // The row number picks the path to bind, so the one DELETE serves the whole array and an empty
    // array asks for no rows.
    return runWriteSteps ("Failed to forget unreadable files", "DELETE FROM unreadable_files WHERE file_path = ?",
                          (size_t) paths.size(),
                          [&] (sqlite3_stmt* stmt, size_t row) { bindText (stmt, 1, paths[(int) row]); });
}

juce::StringArray SqliteDatabase::getUnreadableFilePaths()
{
    juce::StringArray paths;
    if (! open)
        return paths;

    try
    {
        auto reader = borrowRead();
        Statement stmt (reader, "SELECT file_path FROM unreadable_files");
        while (stmt && sqlite3_step (stmt) == SQLITE_ROW)
            paths.add (columnText (stmt, 0));
    }
    catch (const std::exception&)
    {
        // An exception partway drops the paths already collected, so the caller sees the same
        // empty list as when no library is open.
        paths.clear();
    }
    return paths;
}
