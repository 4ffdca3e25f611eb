#include "GlobalFileList.h"
#include "library/store/SqliteDatabaseInternal.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace
{
CompactFileList::Text textColumn (sqlite3_stmt* stmt, int index)
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (stmt, index));
    const int bytes = sqlite3_column_bytes (stmt, index);
    return text == nullptr || bytes <= 0 ? CompactFileList::Text() : CompactFileList::Text (text, (size_t) bytes);
}

// Only the list's columns, read straight into the compact rows: no record per row.
constexpr const char* listColumns =
    "SELECT id, file_name, file_path, key, duration, tempo, note_count, track_count, last_modified, file_size, "
    "rating, description, octave_offset, last_played, play_count, instruments_data, midi_classification, "
    "genre, time_signature, tracks_read, tracks_declared FROM midi_files ";

// What an order of the rows may compare, in the list's column positions where both have them.
constexpr const char* orderColumns =
    "SELECT id, file_name, file_path, key, duration, tempo, track_count, last_modified, file_size, "
    "rating, description, last_played, midi_classification, genre FROM midi_files ";

// By name alone the folder's name index holds every column read: no row is looked up.
constexpr const char* nameColumns = "SELECT id, file_name FROM midi_files ";

// The id after the name keeps rows of equal names in one order, by index or by sort.
juce::String listQuery (const char* columns)
{
    return juce::String (columns) + "WHERE watched_folder_id = ? ORDER BY file_name, id";
}

// One part of a folder: the path range uses the path's own index ('0' follows '/'),
// not the folder's, which would walk every row of the watched folder.
juce::String belowQuery (const char* columns)
{
    return juce::String (columns) + "WHERE +watched_folder_id = ? AND file_path >= ? AND file_path < ? ORDER BY file_name, id";
}

juce::String withSlash (const juce::String& folderPath)
{
    return folderPath.endsWithChar ('/') ? folderPath : folderPath + "/";
}

juce::String stringColumn (sqlite3_stmt* stmt, int index)
{
    const auto text = textColumn (stmt, index);
    return text.empty() ? juce::String() : juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** A row of listColumns; an empty path when the row has none. */
CompactFileList::RowText listRowOf (sqlite3_stmt* stmt)
{
    CompactFileList::RowText row;
    row.filePath = textColumn (stmt, 2);
    row.id = sqlite3_column_int (stmt, 0);
    row.fileName = textColumn (stmt, 1);
    row.key = textColumn (stmt, 3);
    row.duration = sqlite3_column_double (stmt, 4);
    row.tempo = sqlite3_column_int (stmt, 5);
    row.noteCount = sqlite3_column_int (stmt, 6);
    row.trackCount = sqlite3_column_int (stmt, 7);
    row.lastModified = sqlite3_column_int64 (stmt, 8);
    row.fileSize = sqlite3_column_int64 (stmt, 9);
    row.rating = sqlite3_column_int (stmt, 10);
    row.description = textColumn (stmt, 11);
    row.octaveOffset = sqlite3_column_int (stmt, 12);
    row.lastPlayed = sqlite3_column_int64 (stmt, 13);
    row.playCount = sqlite3_column_int (stmt, 14);
    row.instruments = textColumn (stmt, 15);
    row.midiClassification = textColumn (stmt, 16);
    row.genre = textColumn (stmt, 17);
    row.timeSignature = textColumn (stmt, 18);
    row.tracksRead = sqlite3_column_int (stmt, 19);
    row.tracksDeclared = sqlite3_column_int (stmt, 20);
    return row;
}

/** The fields an order compares, from a row of orderColumns or nameColumns. */
MidiFileInfo orderFieldsOf (sqlite3_stmt* stmt, bool nameOnly)
{
    MidiFileInfo info;
    info.id = sqlite3_column_int (stmt, 0);
    info.fileName = stringColumn (stmt, 1);
    if (nameOnly)
        return info;
    info.filePath = stringColumn (stmt, 2);
    info.key = stringColumn (stmt, 3);
    info.duration = sqlite3_column_double (stmt, 4);
    info.tempo = sqlite3_column_int (stmt, 5);
    info.trackCount = sqlite3_column_int (stmt, 6);
    info.lastModified = sqlite3_column_int64 (stmt, 7);
    info.fileSize = sqlite3_column_int64 (stmt, 8);
    info.rating = sqlite3_column_int (stmt, 9);
    info.description = stringColumn (stmt, 10);
    info.lastPlayed = sqlite3_column_int64 (stmt, 11);
    info.midiClassification = stringColumn (stmt, 12);
    info.genre = stringColumn (stmt, 13);
    return info;
}

/** Hands each of one folder's rows to onRow, or only those below belowPath when it is
    given; false when the read failed or broke off part-way. */
template <typename OnRow>
bool readFolder (sqlite3* connection, int32_t folderId, const char* columns, const juce::String& belowPath, OnRow&& onRow)
{
    SqliteDetail::Statement stmt (connection, belowPath.isEmpty() ? listQuery (columns) : belowQuery (columns));
    if (! stmt)
        return false;
    sqlite3_bind_int (stmt, 1, folderId);
    if (belowPath.isNotEmpty())
    {
        const auto prefix = withSlash (belowPath);
        SqliteDetail::bindText (stmt, 2, prefix);
        SqliteDetail::bindText (stmt, 3, prefix.dropLastCharacters (1) + "0");
    }

    int rc;
    while ((rc = sqlite3_step (stmt)) == SQLITE_ROW)
        onRow (static_cast<sqlite3_stmt*> (stmt));

    if (rc != SQLITE_DONE)
    {
        LogManager::info ("GlobalFileList: reading folder " + juce::String (folderId) + " failed part-way: " + SqliteDetail::errorText (connection));
        return false;
    }
    return true;
}

/** Walks the enabled folders' rows in the user's folder order, all of them or only
    those below belowFolder, as the list holds them; false when any read failed. */
template <typename OnRow>
bool readRows (SqliteDatabase& database, sqlite3* reader, const juce::String& belowFolder, const char* columns, OnRow&& onRow)
{
    const auto folders = database.readEnabledWatchedFolders();
    if (! folders)
        return false;

    for (const auto& folder : *folders)
    {
        // Only a watched folder inside the chosen one, or one holding it, has rows below it.
        const bool whole = belowFolder.isEmpty() || GlobalFileList::isAtOrBelow (folder.folderPath, belowFolder);
        if (! whole && ! GlobalFileList::isAtOrBelow (belowFolder, folder.folderPath))
            continue;
        if (! readFolder (reader, folder.id, columns, whole ? juce::String() : belowFolder, onRow))
            return false;
    }
    return true;
}

/** False when the file was changed in place (copied over, emptied) by the end of a read:
    the pages read may be those of what was put there, so the rows are no read of the
    library. A read that began after such a change finds no reader. */
bool readTheLibrary (SqliteDatabase& database)
{
    database.checkLibraryFile();
    if (! database.isLibraryFileLostInPlace())
        return true;
    LogManager::info ("GlobalFileList: the library file changed in place while it was read; the rows read are not taken");
    return false;
}

SqliteConnectionPool::ConnectionHandle borrowReader (SqliteDatabase& database)
{
    auto reader = database.getConnectionPool().getReadConnection (1000);
    if (! reader)
        LogManager::info ("GlobalFileList: no free read connection");
    return reader;
}

/** The rows of the enabled folders, 0 when they cannot be counted: room for a long list
    taken once, as one grown row by row holds up to twice its rows while it grows. */
int rowCountOfEnabledFolders (SqliteDatabase& database, sqlite3* reader)
{
    const auto folders = database.readEnabledWatchedFolders();
    if (! folders)
        return 0;
    int count = 0;
    for (const auto& folder : *folders)
    {
        SqliteDetail::Statement stmt (reader, "SELECT COUNT(*) FROM midi_files WHERE watched_folder_id = ?");
        if (! stmt)
            return 0;
        sqlite3_bind_int (stmt, 1, folder.id);
        count += sqlite3_step (stmt) == SQLITE_ROW ? sqlite3_column_int (stmt, 0) : 0;
    }
    return count;
}

/** The enabled folders' rows in the user's folder order, all of them or only those
    below belowFolder; no value when any read failed. */
std::optional<CompactFileList> readList (SqliteDatabase& database, const juce::String& belowFolder)
{
    auto reader = borrowReader (database);
    if (! reader)
        return std::nullopt;

    CompactFileList list;
    if (belowFolder.isEmpty())
        list.reserve (rowCountOfEnabledFolders (database, reader.get()));
    const bool read = readRows (database, reader.get(), belowFolder, listColumns, [&] (sqlite3_stmt* stmt) {
        if (const auto row = listRowOf (stmt); ! row.filePath.empty())
            list.add (row);
    });
    list.shrinkToFit();
    return read && readTheLibrary (database) ? std::optional<CompactFileList> (std::move (list)) : std::nullopt;
}
} // namespace

namespace GlobalFileList
{
MidiFileInfo entryFromRecord (const MidiFileRecord& r)
{
    MidiFileInfo info;
    info.id = r.id;
    info.fileName = r.fileName;
    info.filePath = r.filePath;
    info.key = r.key;
    info.duration = r.duration;
    info.tempo = r.tempo;
    info.noteCount = r.noteCount;
    info.trackCount = r.trackCount;
    info.lastModified = r.lastModified;
    info.fileSize = r.fileSize;
    info.rating = r.rating;
    info.description = r.description;
    info.octaveOffset = r.octaveOffset;
    info.lastPlayed = r.lastPlayed;
    info.playCount = r.playCount;
    info.instruments = r.instrumentsData;
    info.midiClassification = r.midiClassification;
    info.genre = r.genre;
    info.timeSignature = r.timeSignature;
    info.contentHash = r.contentHash;
    info.tracksRead = r.tracksRead;
    info.tracksDeclared = r.tracksDeclared;
    return info;
}

MidiFileRecord recordFromScan (const MidiFileInfo& info, int watchedFolderId, int64_t dateAdded)
{
    MidiFileRecord r;
    r.fileName = info.fileName;
    r.filePath = info.filePath;
    r.key = info.key;
    r.duration = info.duration;
    r.tempo = info.tempo;
    r.noteCount = info.noteCount;
    r.trackCount = info.trackCount;
    r.fileSize = info.fileSize;
    r.lastModified = info.lastModified;
    r.instrumentsData = info.instruments;
    r.midiClassification = info.midiClassification;
    r.timeSignature = info.timeSignature;
    r.contentHash = info.contentHash;
    r.tracksRead = info.tracksRead;
    r.tracksDeclared = info.tracksDeclared;
    r.watchedFolderId = watchedFolderId;
    r.dateAdded = dateAdded;
    return r;
}

MidiFileRecord recordFromEntry (const MidiFileInfo& entry)
{
    auto r = recordFromScan (entry, -1, 0);
    r.id = entry.id;
    r.rating = entry.rating;
    r.description = entry.description;
    r.octaveOffset = entry.octaveOffset;
    r.lastPlayed = entry.lastPlayed;
    r.playCount = entry.playCount;
    r.genre = entry.genre;
    return r;
}

std::optional<CompactFileList> load (SqliteDatabase& database)
{
    return readList (database, {});
}

std::optional<juce::Array<MidiFileInfo>> loadBelow (SqliteDatabase& database, const juce::String& folderPath)
{
    if (folderPath.isEmpty())
        return std::nullopt;
    const auto list = readList (database, folderPath);
    if (! list.has_value())
        return std::nullopt;
    return list->entriesBelow (folderPath);
}

std::optional<juce::Array<MidiFileInfo>> loadFirstBelow (SqliteDatabase& database, const juce::String& folderPath, const RowOrder& order, int count)
{
    if (folderPath.isEmpty() || count <= 0 || order.compare == nullptr)
        return std::nullopt;
    auto reader = borrowReader (database);
    if (! reader)
        return std::nullopt;

    struct Candidate
    {
        MidiFileInfo fields;
        int position;
    };
    const auto before = [&order] (const Candidate& a, const Candidate& b) {
        const int d = order.compare (a.fields, b.fields);
        return d != 0 ? d < 0 : a.position < b.position;
    };

    // A heap whose top is the last row kept: a row ahead of it takes its place.
    std::vector<Candidate> kept;
    kept.reserve ((size_t) count);
    int position = 0;
    const bool read = readRows (database, reader.get(), folderPath, order.byNameAndIdOnly ? nameColumns : orderColumns, [&] (sqlite3_stmt* stmt) {
        Candidate next{orderFieldsOf (stmt, order.byNameAndIdOnly), position++};
        if ((int) kept.size() < count)
        {
            kept.push_back (std::move (next));
            std::push_heap (kept.begin(), kept.end(), before);
        }
        else if (before (next, kept.front()))
        {
            std::pop_heap (kept.begin(), kept.end(), before);
            kept.back() = std::move (next);
            std::push_heap (kept.begin(), kept.end(), before);
        }
    });
    if (! read)
        return std::nullopt;
    std::sort_heap (kept.begin(), kept.end(), before);

    // The whole rows of those kept, made as the list makes its entries.
    SqliteDetail::Statement stmt (reader.get(), juce::String (listColumns) + "WHERE id = ?");
    if (! stmt)
        return std::nullopt;
    CompactFileList rows;
    for (const auto& candidate : kept)
    {
        sqlite3_reset (stmt);
        sqlite3_bind_int (stmt, 1, candidate.fields.id);
        const int rc = sqlite3_step (stmt);
        if (rc == SQLITE_DONE)
            continue; // removed since the walk
        if (rc != SQLITE_ROW)
        {
            LogManager::info ("GlobalFileList: reading the first rows of " + folderPath + " failed: " + SqliteDetail::errorText (reader.get()));
            return std::nullopt;
        }
        if (const auto row = listRowOf (stmt); ! row.filePath.empty())
            rows.add (row);
    }
    if (! readTheLibrary (database))
        return std::nullopt;
    return rows.entriesBelow (folderPath);
}

int appendNew (CompactFileList& list, const juce::Array<MidiFileInfo>& files)
{
    std::unordered_set<juce::String> held;
    held.reserve ((size_t) list.size());
    for (int i = 0; i < list.size(); ++i)
        held.insert (list.filePath (i));

    int appended = 0;
    for (const auto& file : files)
        if (held.count (file.filePath) == 0)
        {
            list.add (file);
            ++appended;
        }
    return appended;
}

std::vector<MidiFileRecord> heldRows (const std::vector<WatchedFolder>& folders, const CompactFileList& list)
{
    const auto now = juce::Time::currentTimeMillis();
    std::vector<MidiFileRecord> records;
    records.reserve ((size_t) list.size());
    for (int i = 0; i < list.size(); ++i)
    {
        const auto entry = list[i];
        // The deepest folder holding the file is the one it was listed under.
        int folderIndex = -1;
        size_t depth = 0;
        for (size_t f = 0; f < folders.size(); ++f)
            if (const auto& path = folders[f].folderPath; isAtOrBelow (entry.filePath, path) && (size_t) path.length() >= depth)
            {
                folderIndex = (int) f;
                depth = (size_t) path.length();
            }
        if (folderIndex < 0)
            continue;

        auto record = recordFromScan (entry, folderIndex, now);
        record.id = entry.id;
        record.rating = entry.rating;
        record.description = entry.description;
        record.octaveOffset = entry.octaveOffset;
        record.playCount = entry.playCount;
        record.lastPlayed = entry.lastPlayed;
        record.genre = entry.genre;
        records.push_back (std::move (record));
    }
    return records;
}

bool writeInto (SqliteDatabase& fresh, const std::vector<WatchedFolder>& folders, const CompactFileList& list)
{
    return fresh.restoreHeldRows (folders, heldRows (folders, list));
}

bool isAtOrBelow (const juce::String& path, const juce::String& fileOrFolder)
{
    if (fileOrFolder.isEmpty())
        return false;

    // By bytes, making no string: lists of many rows ask this of every row.
    const char* p = path.toRawUTF8();
    const char* f = fileOrFolder.toRawUTF8();
    const auto n = std::strlen (f);
    return std::strncmp (p, f, n) == 0 && (p[n] == 0 || p[n] == '/' || f[n - 1] == '/');
}

int removeDeleted (juce::Array<MidiFileInfo>& list, const juce::String& deletedPath)
{
    const int before = list.size();
    list.removeIf ([&] (const MidiFileInfo& entry) { return isAtOrBelow (entry.filePath, deletedPath); });
    return before - list.size();
}

int removeDeleted (CompactFileList& list, const juce::String& deletedPath)
{
    return list.removeIfPath ([&] (const juce::String& path) { return isAtOrBelow (path, deletedPath); });
}
} // namespace GlobalFileList
