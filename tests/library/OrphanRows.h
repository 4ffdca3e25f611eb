#pragma once

#include "library/store/SqliteDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

/** Stores a row whose folder id names no watched folder, as libraries written before
    the foreign key still hold them (the key would refuse such a row today). */
inline void insertOrphanRow (SqliteDatabase& db, const juce::String& path, int folderId)
{
    auto writer = db.getConnectionPool().getWriteConnection();
    const auto sql = "PRAGMA foreign_keys = OFF; INSERT INTO midi_files (file_name, file_path, date_added, watched_folder_id) VALUES ('" + juce::File (path).getFileName() + "', '" + path + "', 0, " + juce::String (folderId) + "); PRAGMA foreign_keys = ON;";
    ASSERT_EQ (sqlite3_exec (writer, sql.toRawUTF8(), nullptr, nullptr, nullptr), SQLITE_OK) << path;
}
