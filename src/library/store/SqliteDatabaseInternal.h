#pragma once

// Helpers shared by the SqliteDatabase source files; not part of the public interface.

#include "SqliteDatabase.h"
#include "config/LogManager.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace SqliteDetail
{
inline void logDebug (const juce::String& text)
{
    auto* log = LogManager::getInstance();
    if (log->getLogLevel() == LogManager::DEBUG)
        log->logWithLevel (LogManager::DEBUG, text);
}

inline bool debugEnabled()
{
    return LogManager::getInstance()->getLogLevel() == LogManager::DEBUG;
}

inline void logInfo (const juce::String& text)
{
    LogManager::getInstance()->logWithLevel (LogManager::INFO, text);
}

/** Finalises its statement when it goes. */
struct Statement
{
    Statement() = default;
    explicit Statement (sqlite3_stmt* s) noexcept
        : stmt (s) {}
    Statement (sqlite3* connection, const juce::String& sql)
    {
        if (sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &stmt, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize (stmt);
            stmt = nullptr;
        }
    }
    ~Statement() { finalize(); }
    Statement (const Statement&) = delete;
    Statement& operator= (const Statement&) = delete;
    Statement (Statement&& other) noexcept
        : stmt (std::exchange (other.stmt, nullptr)) {}
    Statement& operator= (Statement&& other) noexcept
    {
        if (this != &other)
        {
            finalize();
            stmt = std::exchange (other.stmt, nullptr);
        }
        return *this;
    }

    void finalize()
    {
        if (stmt != nullptr)
            sqlite3_finalize (stmt);
        stmt = nullptr;
    }

    explicit operator bool() const noexcept { return stmt != nullptr; }
    operator sqlite3_stmt*() const noexcept { return stmt; }

    sqlite3_stmt* stmt = nullptr;
};

/** A statement lent by the writer's cache (SqliteDatabase::reusedStatement): reset and
    unbound when it goes, never finalised. */
struct ReusedStatement
{
    explicit ReusedStatement (sqlite3_stmt* s) noexcept
        : stmt (s) {}
    ~ReusedStatement()
    {
        if (stmt != nullptr)
        {
            sqlite3_reset (stmt);
            sqlite3_clear_bindings (stmt);
        }
    }
    ReusedStatement (const ReusedStatement&) = delete;
    ReusedStatement& operator= (const ReusedStatement&) = delete;

    explicit operator bool() const noexcept { return stmt != nullptr; }
    operator sqlite3_stmt*() const noexcept { return stmt; }

    sqlite3_stmt* const stmt;
};

inline juce::String columnText (sqlite3_stmt* stmt, int index)
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (stmt, index));
    const int bytes = sqlite3_column_bytes (stmt, index);
    if (text == nullptr || bytes <= 0)
        return {};
    return juce::String::fromUTF8 (text, bytes);
}

inline void bindText (sqlite3_stmt* stmt, int index, const juce::String& text)
{
    sqlite3_bind_text (stmt, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT);
}

/** A JSON array of ids, bound as one parameter and read with json_each, so an id
    list of any length needs a single SQL parameter. */
inline juce::String idListJson (const std::vector<int>& ids)
{
    juce::String json;
    json.preallocateBytes (ids.size() * 8 + 2);
    json << "[";
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (i > 0)
            json << ",";
        json << ids[i];
    }
    json << "]";
    return json;
}

/** The connection's last error; a full disk is called so, also where SQLite tells it as
    a disk I/O error (a sync, or a log or its shared memory that could not grow). */
inline juce::String errorText (sqlite3* connection)
{
    if (connection == nullptr)
        return "no connection";
    const int code = sqlite3_errcode (connection) & 0xff;
    if (code == SQLITE_FULL || (code == SQLITE_IOERR && sqlite3_system_errno (connection) == ENOSPC))
        return "the disk is full";
    return juce::String::fromUTF8 (sqlite3_errmsg (connection));
}

inline std::vector<uint8_t> floatsToBlob (const std::vector<float>& values)
{
    std::vector<uint8_t> blob (values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, &values[i], 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (blob.data() + i * 4, &bits, 4);
    }
    return blob;
}

inline std::vector<float> blobToFloats (const void* data, int bytes)
{
    std::vector<float> values;
    if (data == nullptr || bytes < 4)
        return values;
    values.resize ((size_t) bytes / 4);
    const auto* p = static_cast<const uint8_t*> (data);
    for (size_t i = 0; i < values.size(); ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, p + i * 4, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (&values[i], &bits, 4);
    }
    return values;
}

inline std::vector<int8_t> blobToInt8 (const void* data, int bytes)
{
    std::vector<int8_t> values;
    if (data == nullptr || bytes <= 0)
        return values;
    values.resize ((size_t) bytes);
    std::memcpy (values.data(), data, (size_t) bytes);
    return values;
}

/** The record columns in reader order, each prefixed with alias (e.g. "m."). */
juce::String recordColumns (const juce::String& alias = {});

/** Every row the statement yields as a record (recordColumns order). */
std::vector<MidiFileRecord> readRecords (sqlite3_stmt* stmt, size_t expected = 0);

/** A LIKE pattern (ESCAPE '\') matching every path strictly inside folder. */
juce::String folderPrefixPattern (const juce::String& folder);

extern const char* const likeEscapeClause; // " ESCAPE '\\'"

/** The insert of one fingerprint row, and its binding (the blob is copied). */
extern const char* const fingerprintUpsertSql;
void bindFingerprint (sqlite3_stmt* stmt, const LibraryFingerprint& fingerprint);

/** A fingerprint from seven result columns from `first` on: file_id, version,
    melody_intervals, rhythm_onsets, chord_degrees, chord_count, articulation_score. */
LibraryFingerprint fingerprintFromColumns (sqlite3_stmt* stmt, int first);
extern const char* const galaxyVectorUpsertSql;

/** Steps a bound write once and makes the statement ready for the next row. */
inline bool stepAndReset (sqlite3_stmt* stmt)
{
    const bool done = sqlite3_step (stmt) == SQLITE_DONE;
    sqlite3_reset (stmt);
    sqlite3_clear_bindings (stmt);
    return done;
}

void bindGalaxyVector (sqlite3_stmt* stmt, const SqliteDatabase::GalaxyVectorRecord& record);

/** Where what is kept by path beside the library (the loop region) of a file whose row
    went as gone waits while another file's row holds its path (a Latin-1 file named by
    the reading of a deleted UTF-8 twin): a name no path has, in SQL the same words. */
constexpr const char* keptAsidePrefix = "aside:";
inline juce::String keptAsidePath (const juce::String& path)
{
    return keptAsidePrefix + path;
}
} // namespace SqliteDetail
