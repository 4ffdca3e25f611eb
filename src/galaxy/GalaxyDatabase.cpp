/*
 * Runs the galaxy's SQL on connections borrowed from the library database's pool. Each operation
 * borrows a handle, prepares a statement on it, binds, steps and copies the columns out before the
 * statement is finalised. Locals are declared in that order on purpose: destruction runs
 * backwards, so the statement goes while the connection is still held. Failures are reported
 * differently: the id, vector and input reads throw when a statement cannot be prepared or a step
 * fails, while the layout method read returns an empty string and the grid store returns false.
 */
#include "GalaxyDatabase.h"

#include "library/store/SqliteDatabaseInternal.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// Turns both a closed database and a pool that hands out nothing into std::runtime_error, so
// callers can use the handle without testing it.
SqliteConnectionPool::ConnectionHandle borrow (SqliteDatabase& db, bool write)
{
    if (! db.isOpen())
        throw std::runtime_error ("Connection pool not initialized");
    auto& pool = db.getConnectionPool();
    auto handle = write ? pool.getWriteConnection() : pool.getReadConnection();
    if (! handle)
        throw std::runtime_error (write ? "Failed to get write connection from pool" : "Failed to get read connection from pool");
    return handle;
}

/** A prepared statement that finalises itself. */
struct Statement
{
    Statement (sqlite3* connection, const char* sql)
    {
        // The -1 makes SQLite read the text up to its terminating zero. After a failure stmt is
        // null, which the bool operator reports and sqlite3_finalize accepts as a no-op.
        if (sqlite3_prepare_v2 (connection, sql, -1, &stmt, nullptr) != SQLITE_OK)
            stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize (stmt); }
    explicit operator bool() const noexcept { return stmt != nullptr; }
    sqlite3_stmt* stmt = nullptr;
};

// SQL NULL becomes an empty string, so the two cannot be told apart afterwards. The text is copied
// because SQLite's pointer dies with the next step or the finalise.
juce::String textColumn (sqlite3_stmt* stmt, int column)
{
    const auto* text = sqlite3_column_text (stmt, column);
    return text != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (text)) : juce::String();
}

/** Frees the pages a reader's own cache read while it was held: whatever a long read
    touches is then given back. */
class CacheReleasingReader
{
public:
    explicit CacheReleasingReader (sqlite3* reader)
        : connection (reader)
    {
    }

    // Pages still used by a running statement cannot be freed, so this object must be declared
    // before the statement, and thereby destroyed after it.
    ~CacheReleasingReader() { sqlite3_db_release_memory (connection); }

private:
    sqlite3* connection;

    JUCE_DECLARE_NON_COPYABLE (CacheReleasingReader)
};

// SQLite numbers parameters from 1, so the values must be listed in the order of the question
// marks.
void bindAll (sqlite3_stmt* stmt, std::initializer_list<int> parameters)
{
    int index = 1;
    for (auto p : parameters)
        sqlite3_bind_int (stmt, index++, p);
}
} // namespace

std::vector<int> GalaxyDatabase::readIds (SqliteDatabase& db, const char* sql, std::initializer_list<int> parameters)
{
    std::vector<int> ids;
    auto reader = borrow (db, false);
    Statement s (reader, sql);
    // A read that fails must not look like a read that found nothing: callers take an
    // empty list as "all done".
    if (! s)
        throw std::runtime_error ("Galaxy read could not be prepared");
    bindAll (s.stmt, parameters);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step (s.stmt)) == SQLITE_ROW)
        ids.push_back (sqlite3_column_int (s.stmt, 0));
    // The loop also ends on errors such as a busy or damaged database; SQLITE_DONE alone means
    // that the rows are complete.
    if (rc != SQLITE_DONE)
        throw std::runtime_error ("Galaxy read failed");
    return ids;
}

int GalaxyDatabase::readInt (SqliteDatabase& db, const char* sql, std::initializer_list<int> parameters)
{
    const auto values = readIds (db, sql, parameters);
    // A row whose first column is NULL also gives 0, since SQLite converts NULL to 0 for integer
    // reads. The query is stepped to its end, so it should select few rows.
    return values.empty() ? 0 : values.front();
}

juce::String GalaxyDatabase::readNewestLayoutMethod (SqliteDatabase& db)
{
    auto reader = borrow (db, false);
    // With no layout points MAX gives NULL, the comparison matches no row and the result is empty.
    // A statement that fails also ends as empty here, unlike in readIds.
    Statement s (reader, "SELECT method FROM galaxy_layout_meta WHERE layout_version =   (SELECT MAX(layout_version) FROM galaxy_layout) LIMIT 1");
    if (s && sqlite3_step (s.stmt) == SQLITE_ROW)
        if (const auto* text = sqlite3_column_text (s.stmt, 0))
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
    return {};
}

void GalaxyDatabase::deleteLayoutPoints (SqliteDatabase& db, int layoutVersion, const std::vector<int>& fileIds)
{
    auto writer = borrow (db, true);
    sqlite3_exec (writer, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    {
        // The inner block finalises the statement before COMMIT. One prepared statement serves the
        // whole list, and the single transaction spares a separate commit for each id.
        Statement s (writer, "DELETE FROM galaxy_layout WHERE layout_version = ? AND file_id = ?");
        if (s)
        {
            for (auto id : fileIds)
            {
                // A statement that has been stepped must be reset before it takes new values; on
                // the first pass the reset does nothing.
                sqlite3_reset (s.stmt);
                bindAll (s.stmt, {layoutVersion, id});
                sqlite3_step (s.stmt);
            }
        }
    }
    sqlite3_exec (writer, "COMMIT", nullptr, nullptr, nullptr);
}

bool GalaxyDatabase::storeEarthCoords (SqliteDatabase& db, int layoutVersion, const std::vector<std::tuple<int, float, float>>& cells,
                                       int gridSize)
{
    // Without cells nothing is written, so a grid size stored earlier also stays as it was.
    if (cells.empty())
        return true;

    auto writer = borrow (db, true);
    sqlite3_exec (writer, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    {
        Statement points (writer, "UPDATE galaxy_layout SET earth_x = ?, earth_y = ? WHERE file_id = ? AND layout_version = ?");
        if (! points)
        {
            sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        auto bindCoordinate = [&] (int index, float value) {
            // NaN stands for "no position" and is stored as NULL, which clears an earlier
            // coordinate of that file.
            if (std::isnan (value))
                sqlite3_bind_null (points.stmt, index);
            else
                sqlite3_bind_double (points.stmt, index, (double) value);
        };
        for (const auto& [fileId, x, y] : cells)
        {
            sqlite3_reset (points.stmt);
            bindCoordinate (1, x);
            bindCoordinate (2, y);
            sqlite3_bind_int (points.stmt, 3, fileId);
            sqlite3_bind_int (points.stmt, 4, layoutVersion);
            sqlite3_step (points.stmt);
        }
    }
    {
        // The size goes into the same transaction as the points, so that readers do not see new
        // positions beside an old grid size. It updates an existing meta row and creates none.
        Statement meta (writer, "UPDATE galaxy_layout_meta SET earth_grid_size = ? WHERE layout_version = ?");
        if (meta)
        {
            bindAll (meta.stmt, {gridSize, layoutVersion});
            sqlite3_step (meta.stmt);
        }
    }
    sqlite3_exec (writer, "COMMIT", nullptr, nullptr, nullptr);
    return true;
}

int GalaxyDatabase::readEarthGridSize (SqliteDatabase& db, int layoutVersion)
{
    // A missing meta row and a NULL size both arrive as 0.
    return readInt (db, "SELECT earth_grid_size FROM galaxy_layout_meta WHERE layout_version = ?", {layoutVersion});
}

std::optional<SqliteDatabase::GalaxyVectorRecord> GalaxyDatabase::readVector (SqliteDatabase& db, int fileId)
{
    auto reader = borrow (db, false);
    Statement s (reader,
                 "SELECT file_id, version, vector, snippet_offset, quality "
                 "FROM galaxy_vectors WHERE file_id = ?");
    if (! s)
        throw std::runtime_error ("Galaxy read could not be prepared");
    bindAll (s.stmt, {fileId});

    const auto rc = sqlite3_step (s.stmt);
    // Having no row is an ordinary answer and must stay distinct from a failed step, which throws
    // below.
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        throw std::runtime_error ("Galaxy read failed");

    SqliteDatabase::GalaxyVectorRecord record;
    record.fileId = sqlite3_column_int (s.stmt, 0);
    record.version = sqlite3_column_int (s.stmt, 1);
    const auto bytes = (size_t) sqlite3_column_bytes (s.stmt, 2);
    if (const auto* blob = sqlite3_column_blob (s.stmt, 2); blob != nullptr && bytes >= sizeof (float))
    {
        // Whole floats are kept and a remainder is dropped: a blob of 10 bytes gives 2 floats. A
        // NULL or shorter blob leaves the vector empty, yet the record is still returned. The
        // bytes are copied because the blob belongs to the statement.
        record.vector.resize (bytes / sizeof (float));
        std::memcpy (record.vector.data(), blob, record.vector.size() * sizeof (float));
    }
    record.snippetOffset = (float) sqlite3_column_double (s.stmt, 3);
    record.quality = sqlite3_column_int (s.stmt, 4);
    return record;
}

std::vector<GalaxyDatabase::VectorInput> GalaxyDatabase::readVectorInputs (SqliteDatabase& db, const std::vector<int>& fileIds)
{
    std::vector<VectorInput> inputs;
    if (fileIds.empty())
        return inputs;

    // One question mark is needed for each id. SQLite limits the parameters of a statement; a list
    // beyond that limit fails to prepare and throws, so long lists have to be passed in portions.
    juce::StringArray marks;
    marks.ensureStorageAllocated ((int) fileIds.size());
    for (size_t i = 0; i < fileIds.size(); ++i)
        marks.add ("?");
    const auto sql = "SELECT mf.id, mf.file_path, mf.key, mf.duration, mf.tempo, mf.note_count, mf.track_count, "
                     "mf.midi_classification, fp.file_id, fp.version, fp.melody_intervals, fp.rhythm_onsets, "
                     "fp.chord_degrees, fp.chord_count, fp.articulation_score "
                     "FROM midi_files mf LEFT JOIN midi_fingerprints fp ON fp.file_id = mf.id WHERE mf.id IN (" +
                     marks.joinIntoString (",") + ") ORDER BY mf.id";

    auto reader = borrow (db, false);
    const CacheReleasingReader released (reader);
    Statement s (reader, sql.toRawUTF8());
    if (! s)
        throw std::runtime_error ("Galaxy read could not be prepared");
    for (size_t i = 0; i < fileIds.size(); ++i)
        sqlite3_bind_int (s.stmt, (int) i + 1, fileIds[i]);

    int rc = SQLITE_ROW;
    // Rows come back by id, not in the order of fileIds, and a repeated id yields one row; callers
    // must match results through input.id.
    while ((rc = sqlite3_step (s.stmt)) == SQLITE_ROW)
    {
        auto& input = inputs.emplace_back();
        input.id = sqlite3_column_int (s.stmt, 0);
        input.filePath = textColumn (s.stmt, 1);
        input.key = textColumn (s.stmt, 2);
        input.duration = sqlite3_column_double (s.stmt, 3);
        input.tempo = sqlite3_column_int (s.stmt, 4);
        input.noteCount = sqlite3_column_int (s.stmt, 5);
        input.trackCount = sqlite3_column_int (s.stmt, 6);
        input.midiClassification = textColumn (s.stmt, 7);

        // Column 8 is fp.file_id, which is NULL when the left join found no fingerprint. The
        // position is also passed to the decoder, so the select list and these indexes must change
        // together.
        if (sqlite3_column_type (s.stmt, 8) != SQLITE_NULL)
            input.fingerprint = SqliteDetail::fingerprintFromColumns (s.stmt, 8);
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error ("Galaxy read failed");
    return inputs;
}
