/*
 * Brings the library up to the values held in the journal, inside one write transaction. Each
 * value looks for its target in turn: the row with its path, then a row with the same content,
 * then a row in kept_user_fields made for its path. changeFor compares value and target, so a
 * value already there costs no write and a repeated run changes nothing more. The first failure
 * rolls the whole transaction back, and describe turns the result into a message for the user.
 */
#include "UserFieldJournal.h"

#include "SqliteDatabaseInternal.h"

#include <set>

using namespace SqliteDetail;

namespace
{
using Field = UserFieldJournal::Field;

// targetFrom reads these columns by position, so a change of order here needs the same change
// there. The list is selected from both midi_files and kept_user_fields, which must both have
// every column in it.
const char* const userColumns = "id, rating, description, octave_offset, genre, genre_source, play_count, last_played";

/** Where a value goes: a row of the library, or the fields kept by path for a file it
    does not hold. */
struct Target
{
    const char* table = "midi_files";
    sqlite3_int64 id = 0;
    int rating = 0, octave = 0, playCount = 0;
    juce::String notes, genre, genreSource;
    juce::int64 lastPlayed = 0;
};

std::optional<Target> targetFrom (sqlite3_stmt* statement, const char* table)
{
    // Anything but a row gives no target. The values are copied out before the reset, which ends
    // the life of SQLite's column data, and the reset and cleared bindings make the prepared
    // statement ready for the next value.
    const int step = sqlite3_step (statement);
    std::optional<Target> target;
    if (step == SQLITE_ROW)
    {
        // The initialisers follow the member order of Target, numbers before texts, which is why
        // the column indexes jump: octave is column 3 and notes column 2.
        target = Target{table,
                        sqlite3_column_int64 (statement, 0),
                        sqlite3_column_int (statement, 1),
                        sqlite3_column_int (statement, 3),
                        sqlite3_column_int (statement, 6),
                        columnText (statement, 2),
                        columnText (statement, 4),
                        columnText (statement, 5),
                        sqlite3_column_int64 (statement, 7)};
    }
    sqlite3_reset (statement);
    sqlite3_clear_bindings (statement);
    return target;
}

/** The change the value makes to the target, or none when it holds the value. */
std::optional<std::pair<juce::String, std::function<void (sqlite3_stmt*)>>> changeFor (const UserFieldJournal::Value& value, const Target& target)
{
    using Bind = std::function<void (sqlite3_stmt*)>;
    // Column names are joined into the SQL because SQLite cannot bind them; they come from the
    // literals below, while the value itself is bound. The lambda holds its own copy of the value,
    // as it runs after changeFor has returned.
    const auto set = [] (const char* column, const juce::var& v) {
        return std::pair<juce::String, Bind> (juce::String ("SET ") + column + " = ?1", [v] (sqlite3_stmt* s) {
            if (v.isString())
                bindText (s, 1, v.toString());
            else
                sqlite3_bind_int64 (s, 1, (sqlite3_int64) v);
        });
    };
    switch (value.field)
    {
    case Field::rating:
        if (target.rating != (int) value.value)
            return set ("rating", value.value);
        break;
    case Field::notes:
        if (target.notes != value.value.toString())
            return set ("description", value.value);
        break;
    case Field::octave:
        if (target.octave != (int) value.value)
            return set ("octave_offset", value.value);
        break;
    // Text and source are compared and written as a pair, so the same genre from a different
    // source still counts as a change.
    case Field::genre:
        if (target.genre != value.value.toString() || target.genreSource != value.genreSource)
            return std::pair<juce::String, Bind> ("SET genre = ?1, genre_source = ?2", [genre = value.value.toString(), source = value.genreSource] (sqlite3_stmt* s) {
                bindText (s, 1, genre);
                bindText (s, 2, source);
            });
        break;
    case Field::play:
    {
        // A total the file has not reached yet; plays of an older journal count only
        // when the file was last played before them.
        const bool missing = value.playsAdded ? target.lastPlayed < value.lastPlayed : target.playCount < value.playCount;
        if (! missing)
            break;
        // With playsAdded, a row at 5 plays last played at 1000 and a value of 3 plays at 2000
        // give 8 plays at 2000; on the next run 2000 is not below 2000, so the 3 are not added
        // again. Without it the value is a total: 7 against 5 writes 7, and 5 against 7 writes
        // nothing.
        const int count = value.playsAdded ? target.playCount + value.playCount : value.playCount;
        // The times only move forward. COALESCE is needed because SQLite's two-argument MAX gives
        // NULL as soon as one argument is NULL.
        return std::pair<juce::String, Bind> ("SET play_count = ?1, last_played = MAX(COALESCE(last_played, 0), ?2), last_accessed = MAX(COALESCE(last_accessed, 0), ?2)",
                                              [count, last = value.lastPlayed] (sqlite3_stmt* s) {
                                                  sqlite3_bind_int (s, 1, count);
                                                  sqlite3_bind_int64 (s, 2, last);
                                              });
    }
    case Field::loopRegion:
        break;
    }
    return std::nullopt;
}

// Holds the statements that are reused for every value, all prepared on the one write connection.
// It neither begins nor ends a transaction: the caller does both around it.
class GiveBack
{
public:
    // When several rows share hash and size, byContent picks the one with the highest id. keep
    // ignores a conflict with a row already there, so fields kept earlier survive.
    explicit GiveBack (sqlite3* w)
        : writer (w),
          byPath (w, juce::String ("SELECT ") + userColumns + " FROM midi_files WHERE file_path = ?1"),
          byContent (w, juce::String ("SELECT ") + userColumns + " FROM midi_files WHERE content_hash = ?1 AND file_size = ?2 ORDER BY id DESC LIMIT 1"),
          keep (w, "INSERT OR IGNORE INTO kept_user_fields (file_path, file_size, content_hash, kept_at) VALUES (?1, ?2, ?3, ?4)"),
          kept (w, juce::String ("SELECT ") + userColumns + " FROM kept_user_fields WHERE file_path = ?1")
    {
    }

    bool ready() const { return byPath && byContent && keep && kept; }

    std::optional<Target> rowAtPath (const juce::String& path)
    {
        bindText (byPath, 1, path);
        return targetFrom (byPath, "midi_files");
    }

    std::optional<Target> rowWithContent (const UserFieldJournal::Value& value)
    {
        // A hash of 0 stands for no known content; looking it up could match unrelated rows that
        // have none either.
        if (value.contentHash == 0)
            return std::nullopt;
        sqlite3_bind_int64 (byContent, 1, value.contentHash);
        sqlite3_bind_int64 (byContent, 2, value.fileSize);
        return targetFrom (byContent, "midi_files");
    }

    std::optional<Target> keptFor (const UserFieldJournal::Value& value)
    {
        bindText (keep, 1, value.path);
        // Parameters left unbound are stored as NULL, so an unknown size or hash is not recorded
        // as a real 0.
        if (value.fileSize > 0)
            sqlite3_bind_int64 (keep, 2, value.fileSize);
        if (value.contentHash != 0)
            sqlite3_bind_int64 (keep, 3, value.contentHash);
        sqlite3_bind_int64 (keep, 4, juce::Time::currentTimeMillis());
        // An ignored insert also ends in SQLITE_DONE, so the row is then read by path whether it
        // was made now or earlier.
        const bool made = sqlite3_step (keep) == SQLITE_DONE;
        sqlite3_reset (keep);
        sqlite3_clear_bindings (keep);
        if (! made)
            return std::nullopt;
        bindText (kept, 1, value.path);
        return targetFrom (kept, "kept_user_fields");
    }

    /** 1 when the target took the value, 0 when it held it, -1 on failure. */
    int write (const UserFieldJournal::Value& value, const Target& target)
    {
        const auto change = changeFor (value, target);
        if (! change)
            return 0;
        // Prepared anew for each write, since table and column vary. The id is written into the
        // text because ?1 and ?2 belong to the change.
        Statement update (writer, juce::String ("UPDATE ") + target.table + " " + change->first + " WHERE id = " + juce::String (target.id));
        if (! update)
            return -1;
        change->second (update);
        return sqlite3_step (update) == SQLITE_DONE ? 1 : -1;
    }

private:
    sqlite3* writer;
    Statement byPath, byContent, keep, kept;
};
} // namespace

UserFieldJournal::GivenBack UserFieldJournal::giveBackTo (SqliteDatabase& database)
{
    GivenBack given;
    std::vector<Value> all;
    for (auto& value : values())
        if (value.field != Field::loopRegion)
            all.push_back (std::move (value));
    if (all.empty() || ! database.isOpen())
        return given;

    const juce::ScopedWriteLock locked (database.getDatabaseLock());
    auto writer = database.getConnectionPool().getWriteConnection();
    // The counts are cleared as well: nothing written in a transaction that is rolled back may be
    // reported as given.
    const auto fail = [&] (const juce::String& why) {
        given = {};
        given.failed = true;
        given.why = why;
        LogManager::info ("UserFieldJournal: the fields kept in " + file.getFullPathName() + " could not be given to the library: " + why);
        return given;
    };
    if (! writer)
        return fail ("the library takes no writes");
    // IMMEDIATE takes SQLite's write lock now, so a competing writer shows up here and not halfway
    // through the values.
    if (sqlite3_exec (writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail (sqlite3_errmsg (writer));

    bool ok = true;
    {
        // The inner block ends the life of the prepared statements before COMMIT or ROLLBACK runs.
        GiveBack back (writer);
        ok = back.ready();
        // By path first: a row that has the path takes its own fields, never those of
        // another copy of its content.
        std::set<std::pair<sqlite3_int64, int>> byPath;
        // Points into the vector all, which must not change until the second loop is done.
        std::vector<const Value*> away;
        for (const auto& value : all)
        {
            if (! ok)
                break;
            const auto row = back.rowAtPath (value.path);
            if (! row)
            {
                away.push_back (&value);
                continue;
            }
            // Noted even when the write finds nothing to change, because the row's own value has
            // claimed that field either way.
            byPath.insert ({row->id, (int) value.field});
            const int took = back.write (value, *row);
            ok = took >= 0;
            given.intoRows += juce::jmax (0, took);
        }
        for (const auto* value : away)
        {
            if (! ok)
                break;
            // Suppose row 7 took its rating by path, and a value for a path that has gone has the
            // same content. Its rating must not overwrite row 7's and goes to kept_user_fields,
            // but its notes may still go into row 7 if no value claimed those by path.
            if (const auto row = back.rowWithContent (*value); row && byPath.count ({row->id, (int) value->field}) == 0)
            {
                const int took = back.write (*value, *row);
                ok = took >= 0;
                given.intoRows += juce::jmax (0, took);
                continue;
            }
            const auto keptFields = back.keptFor (*value);
            const int took = keptFields ? back.write (*value, *keptFields) : -1;
            ok = took >= 0;
            given.kept += juce::jmax (0, took);
        }
    }
    // Read before ROLLBACK, because the next call on the connection replaces the message.
    const juce::String why = ok ? juce::String() : juce::String (sqlite3_errmsg (writer));
    if (ok && sqlite3_exec (writer, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
        if (given.total() > 0)
            LogManager::info ("UserFieldJournal: gave the library " + juce::String (given.total()) + " field(s) it did not hold, from " + file.getFullPathName() + ": " + juce::String (given.intoRows) + " into its rows, " + juce::String (given.kept) + " kept for files it does not hold");
        return given;
    }
    sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);
    return fail (why.isNotEmpty() ? why : juce::String (sqlite3_errmsg (writer)));
}

// Returns an empty string when there is nothing to tell. With 2 values put into rows and 1 kept,
// the text ends with "2 are back in its files; 1 is kept in it for files it does not hold", and so
// on.
juce::String UserFieldJournal::describe (const GivenBack& given, const juce::File& journal, const juce::File& library)
{
    if (given.failed)
        return "The ratings, notes and other fields you set are kept in " + journal.getFullPathName() + ", but the library at " + library.getFullPathName() + " could not take those it lacks: " + given.why + ". They stay kept there, and the next start tries again.";
    if (given.total() == 0)
        return {};
    juce::String words;
    words << "The library file at " << library.getFullPathName() << " lacked " << given.total()
          << (given.total() == 1 ? " edit" : " edits") << " of your ratings, notes, octaves, plays or genres, kept since in "
          << journal.getFullPathName() << ". ";
    if (given.intoRows > 0)
        words << juce::String (given.intoRows) << (given.intoRows == 1 ? " is" : " are") << " back in its files";
    if (given.intoRows > 0 && given.kept > 0)
        words << "; ";
    if (given.kept > 0)
        words << juce::String (given.kept) << (given.kept == 1 ? " is" : " are") << " kept in it for files it does not hold, which take them back once a scan finds them again";
    return words + ".";
}
