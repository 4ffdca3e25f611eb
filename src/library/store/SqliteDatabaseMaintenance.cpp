#include "SqliteDatabaseInternal.h"

using namespace SqliteDetail;

std::optional<std::vector<std::pair<int32_t, juce::String>>> SqliteDatabase::readAutoGenreBatch (int32_t afterId,
                                                                                                 int limit)
{
    if (! open)
        return std::nullopt;

    auto reader = pool->getReadConnection (1000);
    if (! reader)
        return std::nullopt;

    Statement stmt (reader, "SELECT id, file_path FROM midi_files "
                            "WHERE id > ? AND (genre_source != 'manual' OR genre_source IS NULL) "
                            "ORDER BY id LIMIT ?");
    if (! stmt)
    {
        logDebug ("Failed to prepare genre batch query: " + errorText (reader));
        return std::nullopt;
    }

    sqlite3_bind_int (stmt, 1, afterId);
    sqlite3_bind_int (stmt, 2, limit);

    std::vector<std::pair<int32_t, juce::String>> rows;
    int rc;
    while ((rc = sqlite3_step (stmt)) == SQLITE_ROW)
    {
        auto path = columnText (stmt, 1);
        // An empty path still moves the batch on, so the caller sees its id.
        rows.emplace_back ((int32_t) sqlite3_column_int (stmt, 0), std::move (path));
    }

    if (rc != SQLITE_DONE)
        return std::nullopt;
    return rows;
}

int SqliteDatabase::storeDetectedGenres (const std::vector<std::pair<int32_t, juce::String>>& genres)
{
    if (! open)
        return -1;
    if (genres.empty())
        return 0;

    int changed = 0;
    const bool ok = runWriteTransaction ("Failed to store detected genres", [&] (sqlite3* writer) {
        changed = 0;
        // The source test is repeated here: a genre set by hand after the batch was read stays.
        Statement stmt (writer, "UPDATE midi_files SET genre = ?, genre_source = 'auto' "
                                "WHERE id = ? AND (genre_source != 'manual' OR genre_source IS NULL)");
        if (! stmt)
            return false;

        for (const auto& [id, genre] : genres)
        {
            bindText (stmt, 1, genre);
            sqlite3_bind_int (stmt, 2, id);
            if (sqlite3_step (stmt) != SQLITE_DONE)
                return false;
            changed += sqlite3_changes (writer);
            sqlite3_reset (stmt);
            sqlite3_clear_bindings (stmt);
        }
        return true;
    });

    return ok ? changed : -1;
}

int SqliteDatabase::assignFilesBelowFolder (int32_t watchedFolderId, const juce::String& folderPath)
{
    if (! open || folderPath.isEmpty() || watchedFolderId < 0)
        return -1;

    // "root%" would also take "root2" and would read % and _ in the folder's own name
    // as wildcards: the prefix ends with a separator and is escaped. LIKE ignores
    // letter case, which paths here do not, so the prefix is compared exactly as well.
    const auto prefix = juce::File::addTrailingSeparator (folderPath);

    return runWrite (
        "UPDATE midi_files SET watched_folder_id = ?1 "
        "WHERE file_path LIKE ?2 ESCAPE '\\' AND substr (file_path, 1, length (?3)) = ?3",
        [&] (sqlite3_stmt* stmt) {
            sqlite3_bind_int (stmt, 1, watchedFolderId);
            bindText (stmt, 2, escapeLike (prefix) + "%");
            bindText (stmt, 3, prefix);
        },
        "Failed to assign files to their watched folder", RowRule::anyCount);
}
