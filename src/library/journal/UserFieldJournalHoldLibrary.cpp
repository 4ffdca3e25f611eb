#include "UserFieldJournal.h"

#include "library/store/SqliteDatabaseInternal.h"

using namespace SqliteDetail;

namespace
{
using Field = UserFieldJournal::Field;

// The user's own fields of a file, in a row of the library or kept by path for a file it
// no longer holds; a genre only where the user set it.
const char* const tables[] = {"midi_files", "kept_user_fields"};

juce::String fieldsQuery (const char* table)
{
    return juce::String ("SELECT file_path, COALESCE(rating, 0), COALESCE(description, ''), COALESCE(octave_offset, 0), "
                         "COALESCE(genre, ''), COALESCE(genre_source, ''), COALESCE(play_count, 0), COALESCE(last_played, 0), "
                         "COALESCE(file_size, 0), COALESCE(content_hash, 0) FROM ") +
           table + " WHERE COALESCE(rating, 0) <> 0 OR COALESCE(description, '') <> '' OR COALESCE(octave_offset, 0) <> 0 "
                   "OR genre_source = 'manual' OR COALESCE(play_count, 0) > 0 ORDER BY id";
}

bool hasTable (sqlite3* connection, const char* table)
{
    Statement find (connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (! find)
        return false;
    bindText (find, 1, table);
    return sqlite3_step (find) == SQLITE_ROW;
}

/** While it lives, the connection caches few pages: a read of every row once would
    otherwise fill its cache with the whole table and keep it there for the rest of the
    run, tens of megabytes at 100,000 files that no later query of the window needs. */
struct SmallCacheWhileScanning
{
    explicit SmallCacheWhileScanning (sqlite3* c)
        : connection (c)
    {
        Statement read (connection, "PRAGMA cache_size");
        if (read && sqlite3_step (read) == SQLITE_ROW)
        {
            kept = sqlite3_column_int64 (read, 0);
            sqlite3_exec (connection, "PRAGMA cache_size = -512", nullptr, nullptr, nullptr);
        }
    }
    ~SmallCacheWhileScanning()
    {
        if (kept)
            sqlite3_exec (connection, ("PRAGMA cache_size = " + juce::String (*kept)).toRawUTF8(), nullptr, nullptr, nullptr);
    }

    sqlite3* connection;
    std::optional<int64_t> kept;
};

/** Every field the library at the connection holds; none when it could not be read. */
std::optional<std::vector<UserFieldJournal::Value>> fieldsIn (sqlite3* connection)
{
    const SmallCacheWhileScanning smallCache (connection);
    std::vector<UserFieldJournal::Value> values;
    // One snapshot for both tables: a row moved to the kept fields meanwhile is read once.
    if (sqlite3_exec (connection, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::nullopt;
    bool ok = true;
    for (const auto* table : tables)
    {
        if (! hasTable (connection, table))
            continue;
        Statement read (connection, fieldsQuery (table));
        if (! read)
        {
            ok = false;
            break;
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step (read)) == SQLITE_ROW)
        {
            UserFieldJournal::Value value;
            value.path = columnText (read, 0);
            value.fileSize = sqlite3_column_int64 (read, 8);
            value.contentHash = sqlite3_column_int64 (read, 9);
            const auto add = [&] (Field field, const juce::var& v) {
                auto made = value;
                made.field = field;
                made.value = v;
                values.push_back (std::move (made));
                return &values.back();
            };
            if (const int rating = sqlite3_column_int (read, 1); rating != 0)
                add (Field::rating, rating);
            if (const auto notes = columnText (read, 2); notes.isNotEmpty())
                add (Field::notes, notes);
            if (const int octave = sqlite3_column_int (read, 3); octave != 0)
                add (Field::octave, octave);
            if (columnText (read, 5) == "manual")
                add (Field::genre, columnText (read, 4))->genreSource = "manual";
            if (const int plays = sqlite3_column_int (read, 6); plays > 0)
            {
                auto* play = add (Field::play, {});
                play->playCount = plays;
                play->lastPlayed = sqlite3_column_int64 (read, 7);
            }
        }
        if (step != SQLITE_DONE)
        {
            ok = false;
            break;
        }
    }
    sqlite3_exec (connection, "COMMIT", nullptr, nullptr, nullptr);
    if (! ok)
        return std::nullopt;
    return values;
}

std::optional<juce::String> readMark (sqlite3* connection)
{
    if (! hasTable (connection, "app_config"))
        return juce::String();
    Statement read (connection, "SELECT value FROM app_config WHERE key = ?1");
    if (! read)
        return std::nullopt;
    bindText (read, 1, UserFieldJournal::libraryFieldsKey);
    const int step = sqlite3_step (read);
    if (step == SQLITE_ROW)
        return columnText (read, 0);
    return step == SQLITE_DONE ? std::optional<juce::String> (juce::String()) : std::nullopt;
}

/** A connection of its own to a file of Tessaro's that no database has open; not read
    only, so that what its log holds is read too. */
struct OwnFile
{
    explicit OwnFile (const juce::File& file)
    {
        if (! file.existsAsFile() || sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        {
            sqlite3_close (connection);
            connection = nullptr;
        }
        else
        {
            sqlite3_busy_timeout (connection, 5000);
        }
    }
    ~OwnFile() { sqlite3_close (connection); }
    sqlite3* connection = nullptr;
};
} // namespace

int UserFieldJournal::takeInLacking (const std::vector<Value>& held, const std::atomic<bool>* stop)
{
    if (held.empty())
        return 0;
    // In batches, each one write: an edit on the message thread waits for one batch at
    // most, and an edit made meanwhile is a field the journal holds already, which no
    // older value replaces.
    constexpr size_t batch = 5000;
    int added = 0;
    loadUnlocked();
    for (size_t from = 0; from < held.size(); from += batch)
    {
        if (stop != nullptr && stop->load())
            return -1;
        const std::lock_guard<std::mutex> locked (lock);
        loadLocked();
        std::vector<Value> lacking;
        for (size_t i = from; i < juce::jmin (held.size(), from + batch); ++i)
        {
            const auto& value = held[i];
            if (const auto it = fields.find ({value.path, (int) value.field}); it != fields.end())
            {
                // A total of plays counts; plays added to a count not known do not.
                if (value.field != Field::play || (! it->second.playsAdded && it->second.playCount >= value.playCount))
                    continue;
            }
            lacking.push_back (value);
        }
        added += (int) lacking.size();
        appendAllLocked (std::move (lacking));
    }
    return added;
}

int UserFieldJournal::holdFieldsOf (SqliteDatabase& database, const std::atomic<bool>* stop)
{
    if (! database.isOpen() || database.isLibraryFileLost())
        return -1;
    std::optional<std::vector<Value>> held;
    juce::String mark;
    {
        auto reader = database.getConnectionPool().getReadConnection();
        if (! reader)
            return -1;
        const auto read = readMark (reader);
        if (! read)
            return -1;
        mark = *read;
        if (mark == identity())
            return 0;
        held = fieldsIn (reader);
    }
    // Its watched folders too: without them a library made new finds none of the files.
    const auto folders = held ? database.readAllWatchedFolders() : std::nullopt;
    if (! held || ! folders)
    {
        LogManager::info ("UserFieldJournal: the fields of the library could not be read to keep them in " + file.getFullPathName());
        return -1;
    }
    for (size_t i = 0; i < folders->size(); ++i)
    {
        Value folder;
        folder.path = (*folders)[i].folderPath;
        folder.field = Field::watchedFolder;
        folder.value = juce::Array<juce::var>{(*folders)[i].displayName, (int) i};
        held->push_back (std::move (folder));
    }
    const int added = takeInLacking (*held, stop);
    if (added < 0 || ! waitForSync())
        return -1;

    // Recorded only now that the journal holds them on the disk: an end before this does
    // it all again at the next start, which adds only what is still lacking.
    const juce::ScopedWriteLock locked (database.getDatabaseLock());
    auto writer = database.getConnectionPool().getWriteConnection();
    if (! writer || database.isLibraryFileLost())
        return -1;
    Statement write (writer, "INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)");
    if (! write)
        return -1;
    bindText (write, 1, libraryFieldsKey);
    bindText (write, 2, identity());
    if (sqlite3_step (write) != SQLITE_DONE)
        return -1;
    LogManager::info ("UserFieldJournal: " + file.getFullPathName() + " holds every field of the library now: " + juce::String (added) + " of its " + juce::String ((int) held->size()) + " field(s) were not in it");
    return added;
}

bool UserFieldJournal::holdFieldsOf (const juce::File& library)
{
    std::optional<std::vector<Value>> held;
    {
        const OwnFile reader (library);
        if (reader.connection == nullptr)
            return false;
        held = fieldsIn (reader.connection);
    }
    if (! held)
        return false;
    if (held->empty())
        return true;
    return takeInLacking (*held, nullptr) >= 0 && waitForSync();
}

std::optional<std::vector<UserFieldJournal::Value>> UserFieldJournal::fieldsOf (const juce::File& library)
{
    const OwnFile reader (library);
    if (reader.connection == nullptr)
        return std::nullopt;
    return fieldsIn (reader.connection);
}
