#pragma once

#include "library/lists/MidiFileInfo.h"

#include <sqlite3.h>

namespace PlainRowColumns
{
/** The columns of a plain table the benchmarks compare the library's own writes with,
    in the order of its CREATE TABLE. */
constexpr const char* createSql =
    "file_name TEXT, file_path TEXT, watched_folder_id INTEGER, relative_path TEXT, key TEXT, duration REAL, tempo INTEGER, "
    "note_count INTEGER, track_count INTEGER, file_size INTEGER, last_modified INTEGER, rating INTEGER, description TEXT, "
    "octave_offset INTEGER, date_added INTEGER, last_accessed INTEGER, last_played INTEGER, play_count INTEGER, "
    "instruments_data TEXT, midi_classification TEXT, time_signature TEXT, genre TEXT, genre_source TEXT, content_hash INTEGER";

/** Binds the row's values to those columns from parameter first on; the next free one. */
inline int bind (sqlite3_stmt* insert, int first, const MidiFileRecord& r)
{
    int i = first;
    const auto text = [&] (const juce::String& value) { sqlite3_bind_text (insert, i++, value.toRawUTF8(), -1, SQLITE_TRANSIENT); };
    const auto integer = [&] (int64_t value) { sqlite3_bind_int64 (insert, i++, value); };
    text (r.fileName);
    text (r.filePath);
    integer (r.watchedFolderId);
    text (r.relativePath);
    text (r.key);
    sqlite3_bind_double (insert, i++, r.duration);
    integer (r.tempo);
    integer (r.noteCount);
    integer (r.trackCount);
    integer (r.fileSize);
    integer (r.lastModified);
    integer (r.rating);
    text (r.description);
    integer (r.octaveOffset);
    integer (r.dateAdded);
    integer (r.lastAccessed);
    integer (r.lastPlayed);
    integer (r.playCount);
    text (r.instrumentsData);
    text (r.midiClassification);
    text (r.timeSignature);
    text (r.genre);
    text (r.genreSource);
    integer (r.contentHash);
    return i;
}
} // namespace PlainRowColumns
