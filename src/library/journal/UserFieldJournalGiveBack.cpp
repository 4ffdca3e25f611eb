#include "UserFieldJournal.h"

#include "library/store/SqliteDatabaseInternal.h"
#include "platform/AppPaths.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <dirent.h>

using namespace SqliteDetail;

namespace
{
using Field = UserFieldJournal::Field;

// The journal's values go into a table of the writer's own, so that each kind of field
// reaches the library in one statement a part rather than one a file: at a hundred
// thousand fields that is the difference between a start that stops and one that does not.
// target: the row that takes the value (in kept_user_fields when in_kept), 0 for none.
const char* const makeGiven[] = {
    "DROP TABLE IF EXISTS temp.journal_given",
    "CREATE TEMP TABLE journal_given (ord INTEGER PRIMARY KEY, path TEXT NOT NULL, field INTEGER NOT NULL, "
    "number INTEGER, text TEXT, source TEXT, added INTEGER NOT NULL, last INTEGER, size INTEGER NOT NULL, "
    "hash INTEGER NOT NULL, by_path INTEGER NOT NULL DEFAULT 0, in_kept INTEGER NOT NULL DEFAULT 0, target INTEGER)",
    "CREATE INDEX temp.journal_given_target ON journal_given (target, field)",
};

// By path first: a row that has the path takes its own fields, never those of another
// copy of its content. Another row with the content (the newest) takes a field only where
// the file at the value's path is gone for good (looked at between these steps: see
// GoneForGood) and the row holds no value of that field of its own; of two such values
// for one row's field the later wins. The rest is kept by path for when the file returns.
// A part's values ({r}) find their own targets, by path and by content, as the part goes
// in; each step that looks at the values of other parts then runs over every part before
// the next begins, so each sees what the one before did to all of them, as one statement
// over the whole would.
// (A value takes the row at its path as it goes in: see insertValues.) The library has no
// index of content: its rows are read once a part, for those the part's values name, not
// once a value.
const char* const findTargetByContent = "UPDATE journal_given SET target = c.id FROM (SELECT content_hash AS hash, file_size AS size, MAX(id) AS id FROM midi_files "
                                        "WHERE content_hash IN (SELECT hash FROM journal_given WHERE target IS NULL AND hash <> 0 {r}) GROUP BY content_hash, file_size) AS c "
                                        "WHERE journal_given.target IS NULL AND journal_given.hash <> 0 AND journal_given.hash = c.hash AND journal_given.size = c.size {r}";
const char* const findTargetsAcrossParts[] = {
    "UPDATE journal_given SET target = NULL WHERE by_path = 0 AND target IS NOT NULL AND EXISTS (SELECT 1 FROM "
    "journal_given p WHERE p.by_path = 1 AND p.target = journal_given.target AND p.field = journal_given.field) {r}",
    "UPDATE journal_given SET target = NULL WHERE by_path = 0 AND target IS NOT NULL AND EXISTS (SELECT 1 FROM "
    "journal_given o WHERE o.by_path = 0 AND o.target = journal_given.target AND o.field = journal_given.field AND o.ord > journal_given.ord) {r}",
};
const char* const keepTheRest[] = {
    "INSERT OR IGNORE INTO kept_user_fields (file_path, file_size, content_hash, kept_at) SELECT path, "
    "CASE WHEN size > 0 THEN size END, NULLIF(hash, 0), CAST(strftime('%s', 'now') AS INTEGER) * 1000 "
    "FROM journal_given WHERE target IS NULL {r} ORDER BY ord",
    "UPDATE journal_given SET target = k.id, in_kept = 1 FROM kept_user_fields k WHERE journal_given.target IS NULL AND k.file_path = journal_given.path {r}",
};

juce::String inPart (const juce::String& sql, sqlite3_int64 from, sqlite3_int64 to)
{
    return sql.replace ("{r}", "AND journal_given.ord BETWEEN " + juce::String (from) + " AND " + juce::String (to));
}

/** Of each field, what it sets, when the target lacks it and when it holds a value of
    its own (t: the target's table). */
struct FieldWrite
{
    Field field;
    const char* set;
    const char* lacks;
    const char* holds;
};

const FieldWrite fieldWrites[] = {
    {Field::rating, "rating = j.number", "COALESCE(t.rating, 0) <> j.number", "COALESCE(t.rating, 0) <> 0"},
    {Field::notes, "description = j.text", "COALESCE(t.description, '') <> j.text", "COALESCE(t.description, '') <> ''"},
    {Field::octave, "octave_offset = j.number", "COALESCE(t.octave_offset, 0) <> j.number", "COALESCE(t.octave_offset, 0) <> 0"},
    {Field::genre, "genre = j.text, genre_source = j.source", "(COALESCE(t.genre, '') <> j.text OR COALESCE(t.genre_source, '') <> j.source)", "t.genre_source = 'manual'"},
    // A total the file has not reached yet; plays of an older journal count only when the
    // file was last played before them.
    {Field::play,
     "play_count = CASE WHEN j.added THEN COALESCE(t.play_count, 0) + j.number ELSE j.number END, "
     "last_played = MAX(COALESCE(t.last_played, 0), j.last), last_accessed = MAX(COALESCE(t.last_accessed, 0), j.last)",
     "CASE WHEN j.added THEN COALESCE(t.last_played, 0) < j.last ELSE COALESCE(t.play_count, 0) < j.number END",
     "COALESCE(t.play_count, 0) > 0"},
};

/** A row at another path takes no field of which it holds a value of its own: the value
    is kept by path instead. */
juce::String leavesOwnValues()
{
    juce::String holds;
    for (const auto& write : fieldWrites)
        holds << " WHEN " << (int) write.field << " THEN " << write.holds;
    return "UPDATE journal_given SET target = NULL WHERE by_path = 0 AND target IS NOT NULL AND EXISTS (SELECT 1 FROM midi_files t "
           "WHERE t.id = journal_given.target AND CASE journal_given.field" +
           holds + " ELSE 0 END) {r}";
}

/** The values from..to (their ord, from 1) into the table, each with the row at its path. */
bool insertValues (sqlite3* writer, const std::vector<UserFieldJournal::Value>& values, sqlite3_int64 from, sqlite3_int64 to)
{
    // Each finds the row at its path as it goes in: one look-up, no second write of it.
    Statement insert (writer, "INSERT INTO journal_given (ord, path, field, number, text, source, added, last, size, hash, target, by_path) "
                              "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, m.id, m.id IS NOT NULL FROM (SELECT 1) LEFT JOIN midi_files m ON m.file_path = ?2");
    if (! insert || sqlite3_exec (writer, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    for (auto ord = from; ord <= to; ++ord)
    {
        const auto& value = values[(size_t) ord - 1];
        sqlite3_reset (insert);
        sqlite3_clear_bindings (insert);
        sqlite3_bind_int64 (insert, 1, ord);
        bindText (insert, 2, value.path);
        sqlite3_bind_int (insert, 3, (int) value.field);
        switch (value.field)
        {
        case Field::rating:
        case Field::octave:
            sqlite3_bind_int (insert, 4, (int) value.value);
            break;
        case Field::notes:
            bindText (insert, 5, value.value.toString());
            break;
        case Field::genre:
            bindText (insert, 5, value.value.toString());
            bindText (insert, 6, value.genreSource);
            break;
        case Field::play:
            sqlite3_bind_int (insert, 4, value.playCount);
            sqlite3_bind_int64 (insert, 8, value.lastPlayed);
            break;
        case Field::loopRegion:
        case Field::watchedFolder:
            break;
        }
        sqlite3_bind_int (insert, 7, value.playsAdded ? 1 : 0);
        sqlite3_bind_int64 (insert, 9, value.fileSize);
        sqlite3_bind_int64 (insert, 10, value.contentHash);
        if (sqlite3_step (insert) != SQLITE_DONE)
        {
            sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    return sqlite3_exec (writer, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

/** Between two parts: the library's lock favours no one, and a thread that takes it
    again at once would keep the window's reads and edits waiting until the last part.
    The edits the window queued meanwhile go in first, each before the next part. */
void letWaitersIn (SqliteDatabase& database)
{
    database.getEditQueue().letEditsIn();
    std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

bool runAll (sqlite3* writer, const char* const* statements, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (sqlite3_exec (writer, statements[i], nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
    return true;
}

/** Writes every value of the values from..to (their ord) its target lacks, counted by
    kind; the fields written into rows and into kept rows, or none when a write failed. */
std::optional<std::pair<int, int>> writeLacking (sqlite3* writer, sqlite3_int64 from, sqlite3_int64 to, std::map<Field, int>& byKind)
{
    std::pair<int, int> changed;
    for (const bool inKept : {false, true})
        for (const auto& write : fieldWrites)
        {
            const juce::String table = inKept ? "kept_user_fields" : "midi_files";
            const auto sql = "UPDATE " + table + " AS t SET " + write.set + " FROM journal_given j WHERE j.ord BETWEEN " + juce::String (from) + " AND " + juce::String (to) + " AND j.in_kept = " + juce::String (inKept ? 1 : 0) + " AND j.field = " + juce::String ((int) write.field) + " AND j.target = t.id AND " + write.lacks;
            if (sqlite3_exec (writer, sql.toRawUTF8(), nullptr, nullptr, nullptr) != SQLITE_OK)
                return std::nullopt;
            (inKept ? changed.second : changed.first) += sqlite3_changes (writer);
            if (sqlite3_changes (writer) > 0)
                byKind[write.field] += sqlite3_changes (writer);
        }
    return changed;
}

/** A folder of the journal in another user's home that is not here: a journal from
    another computer's. One on a drive that is away, or anywhere else the user may put
    back, stays watched, shown offline until it is there. */
bool isNotHere (const juce::String& path)
{
    if (juce::File (path).isDirectory() || AppPaths::isExternalVolumePath (path))
        return false;
    const juce::File folder (path);
    const bool inAHome = path.startsWith ("/home/") || path.startsWith ("/Users/");
    return inAHome && ! folder.isAChildOf (AppPaths::getHomeFolder()) && folder != AppPaths::getHomeFolder();
}

/** The watched folders the library lacks, added in the user's order (when add; else
    only found); none when its folders could not be read (or a folder could not be added:
    those before it stay, and the next start adds the rest). A library that has a folder
    keeps it as it is; one that is nowhere here is left out, named in notHere; one added
    that is not there now is named in away. unknown: the folders whose files no scan has
    read yet (those added and those offline), where no file is known to be gone. */
std::optional<std::vector<UserFieldJournal::Value>> giveFoldersBack (SqliteDatabase& database, std::vector<UserFieldJournal::Value> folders, juce::StringArray& notHere,
                                                                     juce::StringArray& away, juce::StringArray& unknown, bool add)
{
    const auto held = database.readAllWatchedFolders();
    if (! held)
        return std::nullopt;
    std::set<juce::String> paths;
    for (const auto& folder : *held)
    {
        paths.insert (folder.folderPath);
        if (! folder.isOnline)
            unknown.add (folder.folderPath);
    }
    std::stable_sort (folders.begin(), folders.end(), [] (const auto& a, const auto& b) { return (int) a.value[1] < (int) b.value[1]; });
    std::vector<UserFieldJournal::Value> added;
    for (const auto& folder : folders)
    {
        if (paths.count (folder.path) > 0)
            continue;
        if (isNotHere (folder.path))
        {
            notHere.add (folder.path);
            continue;
        }
        unknown.add (folder.path);
        if (add)
        {
            if (! juce::File (folder.path).isDirectory())
                away.add (folder.path);
            WatchedFolder record;
            record.folderPath = folder.path;
            record.displayName = folder.value[0].toString();
            record.dateAdded = juce::Time::currentTimeMillis();
            // A folder on a drive that is away stays watched, shown offline until it is back.
            record.isOnline = juce::File (folder.path).isDirectory();
            if (database.addWatchedFolder (record) < 0)
                return std::nullopt;
        }
        added.push_back (folder);
    }
    return added;
}

/** Whether the file at a path is gone for good, so that a row elsewhere with its bytes may
    take its fields: nothing is at the path, in a folder that is there, holds files and
    lies in none of the unknown folders (see giveFoldersBack). A folder that is not there,
    or empty (where a drive that is away was mounted), may be a drive away. */
class GoneForGood
{
public:
    explicit GoneForGood (const juce::StringArray& unknownFolders)
        : unknown (unknownFolders) {}

    bool operator() (const juce::String& path)
    {
        for (const auto& folder : unknown)
            if (path.startsWith (folder.endsWithChar ('/') ? folder : folder + "/"))
                return false;
        if (juce::File (path).exists())
            return false;
        const auto parent = juce::File (path).getParentDirectory().getFullPathName();
        if (const auto known = folders.find (parent); known != folders.end())
            return known->second;
        return folders[parent] = holdsSomething (parent);
    }

private:
    static bool holdsSomething (const juce::String& folder)
    {
        auto* listing = ::opendir (folder.toRawUTF8());
        if (listing == nullptr)
            return false;
        bool found = false;
        while (const auto* entry = ::readdir (listing))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            {
                found = true;
                break;
            }
        ::closedir (listing);
        return found;
    }

    const juce::StringArray& unknown;
    std::unordered_map<juce::String, bool> folders; // looked at already
};

/** The library's lock held for one step on its write connection; why it failed, when it
    did (the table of values gone then). Between two steps the lock is let go: it favours
    no one, and a thread that takes it again at once would keep the window waiting. */
std::optional<juce::String> underTheLock (SqliteDatabase& database, const std::function<bool (sqlite3*)>& step)
{
    letWaitersIn (database);
    const juce::ScopedWriteLock locked (database.getDatabaseLock());
    auto writer = database.getConnectionPool().getWriteConnection();
    if (writer && UserFieldJournal::duringEachPart)
        UserFieldJournal::duringEachPart();
    if (! writer)
        return juce::String ("the library takes no writes");
    if (step (writer))
        return std::nullopt;
    const auto why = errorText (writer);
    sqlite3_exec (writer, "DROP TABLE IF EXISTS temp.journal_given", nullptr, nullptr, nullptr);
    return why;
}

bool runInPart (sqlite3* writer, const juce::String& statement, sqlite3_int64 from, sqlite3_int64 to)
{
    return sqlite3_exec (writer, inPart (statement, from, to).toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

/** The values into the table (made new) and each one's target found, a part at a time:
    a part goes in and finds the rows of its own paths and contents under one hold of the
    library's lock; the files at the paths a row elsewhere would take are looked at with
    no lock held, and those not gone for good are kept by path instead; then the steps
    that look across parts. makeKept: rows are made in kept_user_fields for the values
    no row takes (a dry run makes none). */
std::optional<juce::String> findTargets (SqliteDatabase& database, const std::vector<UserFieldJournal::Value>& all, const juce::StringArray& unknown, bool makeKept,
                                         const std::atomic<bool>* stop)
{
    const auto total = (sqlite3_int64) all.size();
    const auto ending = [stop] { return stop != nullptr && stop->load(); };
    if (const auto failed = underTheLock (database, [] (sqlite3* writer) { return runAll (writer, makeGiven, std::size (makeGiven)); }))
        return failed;
    GoneForGood gone (unknown);
    const auto ownValues = leavesOwnValues();
    bool anyByContent = false;
    for (sqlite3_int64 from = 1; from <= total; from += UserFieldJournal::givingPart)
    {
        if (ending())
            return juce::String ("Tessaro was ending");
        const auto to = juce::jmin (total, from + UserFieldJournal::givingPart - 1);
        std::vector<std::pair<sqlite3_int64, juce::String>> candidates;
        if (const auto failed = underTheLock (database, [&] (sqlite3* writer) {
                if (! insertValues (writer, all, from, to))
                    return false;
                // Only a value no row has the path of looks for its content, which reads every row.
                Statement lacking (writer, inPart ("SELECT EXISTS (SELECT 1 FROM journal_given WHERE target IS NULL AND hash <> 0 {r})", from, to));
                if (! lacking || sqlite3_step (lacking) != SQLITE_ROW)
                    return false;
                if (sqlite3_column_int (lacking, 0) != 0 && ! runInPart (writer, findTargetByContent, from, to))
                    return false;
                Statement read (writer, inPart ("SELECT ord, path FROM journal_given WHERE by_path = 0 AND target IS NOT NULL {r}", from, to));
                if (! read)
                    return false;
                while (sqlite3_step (read) == SQLITE_ROW)
                    candidates.emplace_back (sqlite3_column_int64 (read, 0), columnText (read, 1));
                return true;
            }))
            return failed;
        std::vector<sqlite3_int64> kept;
        for (const auto& [ord, path] : candidates)
            if (! gone (path))
                kept.push_back (ord);
        if (candidates.empty())
            continue;
        anyByContent = true;
        if (const auto failed = underTheLock (database, [&] (sqlite3* writer) {
                Statement keep (writer, "UPDATE journal_given SET target = NULL WHERE ord = ?1");
                if (! keep)
                    return false;
                for (const auto ord : kept)
                {
                    sqlite3_reset (keep);
                    sqlite3_bind_int64 (keep, 1, ord);
                    if (sqlite3_step (keep) != SQLITE_DONE)
                        return false;
                }
                return runInPart (writer, ownValues, from, to);
            }))
            return failed;
    }
    const auto eachPart = [&] (const std::function<bool (sqlite3*, sqlite3_int64, sqlite3_int64)>& step) -> std::optional<juce::String> {
        for (sqlite3_int64 from = 1; from <= total; from += UserFieldJournal::givingPart)
        {
            if (ending())
                return juce::String ("Tessaro was ending");
            const auto to = juce::jmin (total, from + UserFieldJournal::givingPart - 1);
            if (const auto failed = underTheLock (database, [&] (sqlite3* writer) { return step (writer, from, to); }))
                return failed;
        }
        return std::nullopt;
    };
    // Only a value some row elsewhere would take by its content has anything to look at across parts.
    if (anyByContent)
        for (const auto* statement : findTargetsAcrossParts)
            if (const auto failed = eachPart ([statement] (sqlite3* writer, sqlite3_int64 from, sqlite3_int64 to) { return runInPart (writer, statement, from, to); }))
                return failed;
    // Each part's kept rows made and taken at once: neither looks at another part.
    if (makeKept)
        if (const auto failed = eachPart ([] (sqlite3* writer, sqlite3_int64 from, sqlite3_int64 to) {
                return std::all_of (std::begin (keepTheRest), std::end (keepTheRest), [&] (const char* statement) { return runInPart (writer, statement, from, to); });
            }))
            return failed;
    return std::nullopt;
}

/** What a give-back would write: the values (their ord) a row would take, and those a
    row kept by path would. */
struct CountedLacking
{
    std::vector<sqlite3_int64> intoRows, kept;
};

/** Counted as writeLacking would write them over the whole table, with no kept row made:
    a value with none for its path counts as a new one would take it. One read of the
    values for rows and one for kept rows, each field's test picked by its field. */
std::optional<CountedLacking> countLacking (sqlite3* writer, std::map<Field, int>& byKind)
{
    juce::String lacks = "CASE j.field";
    for (const auto& write : fieldWrites)
        lacks << " WHEN " << (int) write.field << " THEN " << write.lacks;
    lacks << " ELSE 0 END";
    CountedLacking counted;
    for (const bool inKept : {false, true})
    {
        const auto sql = juce::String (inKept ? "SELECT j.ord, j.field FROM journal_given j LEFT JOIN kept_user_fields t ON t.file_path = j.path WHERE j.target IS NULL"
                                              : "SELECT j.ord, j.field FROM journal_given j JOIN midi_files t ON t.id = j.target WHERE j.in_kept = 0") +
                         " AND " + lacks + " ORDER BY j.ord";
        Statement read (writer, sql);
        if (! read)
            return std::nullopt;
        auto& into = inKept ? counted.kept : counted.intoRows;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step (read)) == SQLITE_ROW)
        {
            into.push_back (sqlite3_column_int64 (read, 0));
            ++byKind[(Field) sqlite3_column_int (read, 1)];
        }
        if (step != SQLITE_DONE)
            return std::nullopt;
    }
    return counted;
}

// How far into which journal the library holds the edits: "<journal id> <sequence>".
const char* const recordKey = UserFieldJournal::libraryRecordKey;

struct Record
{
    juce::String journal;
    juce::int64 sequence = -1;
    bool operator== (const Record& other) const { return journal == other.journal && sequence == other.sequence; }
};

std::optional<Record> readRecord (sqlite3* connection)
{
    Statement read (connection, "SELECT value FROM app_config WHERE key = ?1");
    if (! read)
        return std::nullopt;
    bindText (read, 1, recordKey);
    if (sqlite3_step (read) != SQLITE_ROW)
        return std::nullopt;
    const auto text = columnText (read, 0);
    Record record{text.upToFirstOccurrenceOf (" ", false, false), text.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue()};
    if (record.journal.isEmpty() || ! text.containsChar (' '))
        return std::nullopt;
    return record;
}

// A library asked whether to take the journal's later edits, not yet answered: the next
// start asks again, even once the file is the one Tessaro last left.
const char* const askedKey = "user_fields_journal_asked";
/** The values the journal took a newer edit of since they were read are not written:
    the library took that edit too, and no older value replaces it. */
bool dropEditedSince (sqlite3* writer, const std::vector<sqlite3_int64>& edited)
{
    if (edited.empty())
        return true;
    Statement drop (writer, "DELETE FROM journal_given WHERE ord = ?1");
    if (! drop)
        return false;
    for (const auto ord : edited)
    {
        sqlite3_reset (drop);
        sqlite3_bind_int64 (drop, 1, ord);
        if (sqlite3_step (drop) != SQLITE_DONE)
            return false;
    }
    return true;
}

/** The ords (from 1) of the values whose fields the journal took a newer edit of. */
class EditedSince
{
public:
    explicit EditedSince (const std::vector<UserFieldJournal::Value>& givenValues)
        : values (givenValues) {}

    std::vector<sqlite3_int64> operator() (const std::vector<std::pair<juce::String, int>>& edited)
    {
        std::vector<sqlite3_int64> found;
        if (edited.empty())
            return found;
        // Made at the first edit: most give-backs meet none.
        if (ords.empty())
            for (size_t i = 0; i < values.size(); ++i)
                ords[{values[i].path, (int) values[i].field}] = (sqlite3_int64) i + 1;
        for (const auto& key : edited)
            if (const auto it = ords.find (key); it != ords.end())
                found.push_back (it->second);
        return found;
    }

private:
    const std::vector<UserFieldJournal::Value>& values;
    std::unordered_map<std::pair<juce::String, int>, sqlite3_int64, UserFieldKeyHash> ords;
};

bool writeRecord (sqlite3* writer, const Record& record)
{
    Statement write (writer, "INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)");
    if (! write)
        return false;
    bindText (write, 1, recordKey);
    bindText (write, 2, record.journal + " " + juce::String (record.sequence));
    if (sqlite3_step (write) != SQLITE_DONE)
        return false;
    Statement answered (writer, "DELETE FROM app_config WHERE key = ?1");
    if (! answered)
        return false;
    bindText (answered, 1, askedKey);
    return sqlite3_step (answered) == SQLITE_DONE;
}

bool wasAsked (sqlite3* connection)
{
    Statement read (connection, "SELECT 1 FROM app_config WHERE key = ?1");
    if (! read)
        return false;
    bindText (read, 1, askedKey);
    return sqlite3_step (read) == SQLITE_ROW;
}

void markAsked (sqlite3* writer)
{
    Statement write (writer, "INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, '1')");
    if (write)
    {
        bindText (write, 1, askedKey);
        sqlite3_step (write);
    }
}
} // namespace

std::function<void()> UserFieldJournal::duringEachPart;

/** What a give-back writes: the values, the journal's last edit they reach, and the
    record the library must hold for it (none: any). */
struct UserFieldJournal::Snapshot
{
    std::vector<Value> values;
    juce::int64 last = 0;
    juce::String id;
    std::optional<juce::int64> expected;
    std::vector<UnfitLine> unfit;
    juce::String notSetAside;
};

namespace
{
std::optional<Record> recordOf (SqliteDatabase& database)
{
    const juce::ScopedWriteLock locked (database.getDatabaseLock());
    if (auto writer = database.getConnectionPool().getWriteConnection())
        return readRecord (writer);
    return std::nullopt;
}
} // namespace

bool UserFieldJournal::isHeldBy (SqliteDatabase& database) const
{
    if (! database.isOpen())
        return false;
    const auto record = recordOf (database);
    const std::lock_guard<std::mutex> held (lock);
    return record && *record == Record{id, nextSequence - 1};
}

UserFieldJournal::GivenBack UserFieldJournal::giveBackTo (SqliteDatabase& database, const Progress& progress, const std::atomic<bool>* stop)
{
    if (! database.isOpen())
        return {};
    const auto record = recordOf (database);
    bool current = false;
    {
        const std::lock_guard<std::mutex> held (lock);
        current = record && *record == Record{id, nextSequence - 1};
    }
    if (! current)
        loadUnlocked(); // the lock is not held while it reads

    Snapshot given;
    {
        const std::lock_guard<std::mutex> held (lock);
        if (record && *record == Record{id, nextSequence - 1})
            heldUpTo = record->sequence;
        else
        {
            given.values = valuesLocked();
            given.last = nextSequence - 1;
            given.id = id;
            given.unfit = unfit;
            given.notSetAside = unfitNotSetAside;
        }
    }
    if (given.id.isEmpty())
    {
        // The library's folders are the journal's: told without reading it.
        if (const auto folders = database.readAllWatchedFolders())
            for (size_t i = 0; i < folders->size(); ++i)
                assumeFolder ((*folders)[i].folderPath, (*folders)[i].displayName, (int) i);
        GivenBack none;
        none.current = true;
        return none;
    }
    return giveBack (database, given, progress, stop);
}

bool UserFieldJournal::recordHeldBy (SqliteDatabase& database)
{
    if (! database.isOpen() || database.isLibraryFileLost())
        return false;
    Snapshot given;
    {
        const std::lock_guard<std::mutex> held (lock);
        if (heldUpTo < 0)
            return false;
        given.last = nextSequence - 1;
        given.id = id;
        given.expected = heldUpTo;
        if (given.last == heldUpTo)
            return true;
        // A tag renamed changed genres of any age: those all go too.
        const bool tags = lastTagChange > heldUpTo;
        if (tags)
            loadLocked();
        for (const auto& [key, value] : fields)
            if (value.sequence > heldUpTo || (tags && value.field == Field::genre))
                given.values.push_back (value);
    }
    std::sort (given.values.begin(), given.values.end(), [] (const auto& a, const auto& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.field != b.field ? a.field < b.field
                                                                                       : a.path < b.path;
    });
    const auto given_ = giveBack (database, given, {}, nullptr);
    const std::lock_guard<std::mutex> held (lock);
    return ! given_.failed && heldUpTo == given.last;
}

bool UserFieldJournal::mayBeBehindIn (SqliteDatabase& database, bool changedElsewhere)
{
    if (! database.isOpen())
        return false;
    if (changedElsewhere)
        return true;
    const juce::ScopedReadLock locked (database.getDatabaseLock());
    auto reader = database.getConnectionPool().getReadConnection();
    return reader && wasAsked (reader);
}

std::optional<UserFieldJournal::Behind> UserFieldJournal::behindIn (SqliteDatabase& database, bool changedElsewhere)
{
    if (! database.isOpen())
        return std::nullopt;
    std::optional<Record> record;
    {
        const juce::ScopedWriteLock locked (database.getDatabaseLock());
        auto writer = database.getConnectionPool().getWriteConnection();
        if (! writer || ! (changedElsewhere || wasAsked (writer)))
            return std::nullopt;
        record = readRecord (writer);
    }
    loadUnlocked(); // the journal's lock is not held while it reads
    Snapshot later;
    Behind behind;
    {
        const std::lock_guard<std::mutex> held (lock);
        // A record of another journal, or none, holds none of this one's edits.
        behind.ofThisJournal = record && record->journal == id;
        behind.recordedUpTo = behind.ofThisJournal ? record->sequence : 0;
        if (behind.recordedUpTo >= nextSequence - 1)
            return std::nullopt;
        for (auto& value : valuesLocked())
            if (value.sequence > behind.recordedUpTo)
                later.values.push_back (std::move (value));
        later.last = nextSequence - 1;
        later.id = id;
        if (behind.ofThisJournal)
            later.expected = behind.recordedUpTo;
        later.unfit = unfit;
        later.notSetAside = unfitNotSetAside;
    }
    behind.changes = giveBack (database, later, {}, nullptr, &behind.later);
    if (behind.changes.failed || behind.changes.total() == 0)
        return std::nullopt;
    const juce::ScopedWriteLock locked (database.getDatabaseLock());
    if (auto writer = database.getConnectionPool().getWriteConnection())
        markAsked (writer);
    return behind;
}

UserFieldJournal::GivenBack UserFieldJournal::giveLaterBackTo (SqliteDatabase& database, const Behind& behind, const Progress& progress, const std::atomic<bool>* stop)
{
    // Read again now: an edit made since the question was asked is the field's last value.
    loadUnlocked();
    Snapshot later;
    {
        const std::lock_guard<std::mutex> held (lock);
        for (auto& value : valuesLocked())
            if (value.sequence > behind.recordedUpTo)
                later.values.push_back (std::move (value));
        later.last = nextSequence - 1;
        later.id = id;
        if (behind.ofThisJournal)
            later.expected = behind.recordedUpTo;
        later.unfit = unfit;
        later.notSetAside = unfitNotSetAside;
    }
    return giveBack (database, later, progress, stop);
}

bool UserFieldJournal::keepAsItIs (SqliteDatabase& database, const std::vector<Value>& over)
{
    if (! database.isOpen())
        return false;
    // The journal is never less than the library: its last value of each field is the
    // library's, so that a later loss gives back what the user kept.
    for (const auto& value : over)
    {
        if (value.field != Field::rating && value.field != Field::notes && value.field != Field::octave && value.field != Field::genre)
            continue;
        const auto row = database.getFileByPath (value.path);
        if (row == nullptr)
            continue;
        const Content content{row->fileSize, row->contentHash};
        if (value.field == Field::rating && juce::var (row->rating) != value.value)
            setRating (value.path, row->rating, content);
        else if (value.field == Field::notes && row->description != value.value.toString())
            setNotes (value.path, row->description, content);
        else if (value.field == Field::octave && juce::var (row->octaveOffset) != value.value)
            setOctave (value.path, row->octaveOffset, content);
        else if (value.field == Field::genre && (row->genre != value.value.toString() || row->genreSource != value.genreSource))
            setGenre (value.path, row->genre, row->genreSource, content);
    }
    // A record past what the journal holds on the disk would read as another journal's.
    if (! waitForSync())
        return false;
    juce::int64 last = 0;
    juce::String journalId;
    {
        const std::lock_guard<std::mutex> held (lock);
        last = nextSequence - 1;
        journalId = id;
    }
    const juce::ScopedWriteLock locked (database.getDatabaseLock());
    auto writer = database.getConnectionPool().getWriteConnection();
    if (! writer || sqlite3_exec (writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    if (! writeRecord (writer, {journalId, last}) || sqlite3_exec (writer, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        LogManager::info ("UserFieldJournal: the library could not record that it is kept as it is: " + errorText (writer));
        sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    const std::lock_guard<std::mutex> held (lock);
    heldUpTo = last;
    return true;
}

UserFieldJournal::GivenBack UserFieldJournal::giveBack (SqliteDatabase& database, const Snapshot& snapshot, const Progress& progress, const std::atomic<bool>* stop, std::vector<Value>* wouldWrite)
{
    const bool tryOnly = wouldWrite != nullptr;
    GivenBack given;
    std::vector<Value> all, folders;
    for (const auto& value : snapshot.values)
        if (value.field == Field::watchedFolder)
            folders.push_back (value);
        else if (value.field != Field::loopRegion)
            all.push_back (value);

    juce::StringArray notHere, away, unknown;
    const auto foldersAdded = giveFoldersBack (database, std::move (folders), notHere, away, unknown, ! tryOnly);
    if (! foldersAdded)
    {
        given.failed = true;
        given.why = "its watched folders could not be read or added";
        LogManager::info ("UserFieldJournal: the watched folders kept in " + file.getFullPathName() + " could not be given to the library");
        return given;
    }

    const auto fail = [&] (const juce::String& why) {
        given = {};
        given.failed = true;
        given.why = why;
        LogManager::info ("UserFieldJournal: the fields kept in " + file.getFullPathName() + " could not be given to the library: " + why);
        return given;
    };
    const auto told = [&] (GivenBack& to) {
        to.folders = (int) foldersAdded->size();
        to.unfit = snapshot.unfit;
        to.notSetAside = snapshot.notSetAside;
        to.foldersNotHere = notHere;
        to.foldersAway = away;
    };
    // Written a part at a time, each in a transaction of its own, so that an edit the
    // window makes meanwhile waits for one part at most. A kill in the middle leaves the
    // record as it was: the next start gives it all again, and what a part wrote already
    // it finds held. The record goes with the last part. A dry run counts what would be
    // written and writes nothing into the library.
    const auto expected = [&] (sqlite3* writer) {
        const auto record = snapshot.expected ? readRecord (writer) : std::nullopt;
        return ! snapshot.expected || (record && *record == Record{snapshot.id, *snapshot.expected});
    };
    const auto total = (sqlite3_int64) all.size();
    if (progress)
        progress (0, (int) total);
    if (total > 0)
        if (const auto failed = findTargets (database, all, unknown, ! tryOnly, stop))
            return fail (*failed);
    EditedSince editedOrds (all);

    if (tryOnly)
    {
        letWaitersIn (database);
        const juce::ScopedWriteLock locked (database.getDatabaseLock());
        auto writer = database.getConnectionPool().getWriteConnection();
        if (! writer)
            return fail ("the library takes no writes");
        const auto counted = total > 0 && dropEditedSince (writer, editedOrds (editedSince (snapshot.last))) ? countLacking (writer, given.byKind) : std::optional<CountedLacking>();
        const auto why = errorText (writer);
        sqlite3_exec (writer, "DROP TABLE IF EXISTS temp.journal_given", nullptr, nullptr, nullptr);
        if (total > 0 && ! counted)
            return fail (why);
        if (counted)
        {
            given.intoRows = (int) counted->intoRows.size();
            given.kept = (int) counted->kept.size();
            for (const auto& ords : {counted->intoRows, counted->kept})
                for (const auto ord : ords)
                    wouldWrite->push_back (all[(size_t) ord - 1]);
        }
        wouldWrite->insert (wouldWrite->end(), foldersAdded->begin(), foldersAdded->end());
        std::sort (wouldWrite->begin(), wouldWrite->end(), [] (const auto& a, const auto& b) { return a.sequence < b.sequence; });
        told (given);
        return given;
    }

    std::pair<int, int> changed;
    std::map<Field, int> byKind;
    for (sqlite3_int64 from = 1;; from += givingPart)
    {
        const bool last = from + givingPart > total;
        if (stop != nullptr && stop->load())
            return fail ("Tessaro was ending");
        // Told with no lock held: the window may edit meanwhile.
        if (from > 1 && progress)
            progress ((int) (from - 1), (int) total);
        letWaitersIn (database);
        const juce::ScopedWriteLock locked (database.getDatabaseLock());
        // Under the library's lock: an edit whose library write comes later wins anyway.
        const auto edited = editedSince (snapshot.last);
        auto writer = database.getConnectionPool().getWriteConnection();
        if (! writer)
            return fail ("the library takes no writes");
        if (duringEachPart)
            duringEachPart();
        if (sqlite3_exec (writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail (errorText (writer));
        if (! expected (writer))
        {
            // Another library (or a run) recorded since: it is given back to whole at the next start.
            sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_exec (writer, "DROP TABLE IF EXISTS temp.journal_given", nullptr, nullptr, nullptr);
            given.folders = (int) foldersAdded->size();
            return given;
        }
        std::optional<std::pair<int, int>> written = std::pair<int, int>();
        if (total > 0 && from <= total && ! (dropEditedSince (writer, editedOrds (edited)) && (written = writeLacking (writer, from, juce::jmin (total, from + givingPart - 1), byKind))))
            written.reset();
        // Before the rollback, whose own error (none is active after a full disk) would hide it.
        const juce::String why = written ? juce::String() : errorText (writer);
        if (written && last && total > 0 && sqlite3_exec (writer, "DROP TABLE temp.journal_given", nullptr, nullptr, nullptr) != SQLITE_OK)
            written.reset();
        if (! written || (last && ! writeRecord (writer, {snapshot.id, snapshot.last})) || sqlite3_exec (writer, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        {
            const auto failed = why.isNotEmpty() ? why : errorText (writer);
            sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_exec (writer, "DROP TABLE IF EXISTS temp.journal_given", nullptr, nullptr, nullptr);
            return fail (failed);
        }
        changed.first += written->first;
        changed.second += written->second;
        if (last)
            break;
    }

    {
        const std::lock_guard<std::mutex> held (lock);
        heldUpTo = snapshot.last;
    }
    given.intoRows = changed.first;
    given.kept = changed.second;
    given.byKind = std::move (byKind);
    told (given);
    if (given.total() > 0)
        LogManager::info ("UserFieldJournal: gave the library " + juce::String (given.folders) + " watched folder(s) and " + juce::String (given.fields()) + " field(s) it did not hold, from " + file.getFullPathName() + ": " + juce::String (given.intoRows) + " into its rows, " + juce::String (given.kept) + " kept for files it does not hold");
    return given;
}

std::vector<std::pair<juce::String, int>> UserFieldJournal::editedSince (juce::int64 sequence) const
{
    std::vector<std::pair<juce::String, int>> edited;
    const std::lock_guard<std::mutex> held (lock);
    if (nextSequence - 1 <= sequence)
        return edited;
    // Plays only add up: a play made meanwhile takes nothing of the count given back.
    for (const auto& [key, value] : fields)
        if (value.sequence > sequence && value.field != Field::play)
            edited.push_back (key);
    return edited;
}

namespace
{
/** The lines the library could not take, each named by its line and why, and where they are. */
juce::String describeUnfit (const UserFieldJournal::GivenBack& given, const juce::File& journal)
{
    const auto& unfit = given.unfit;
    if (unfit.empty())
        return {};
    constexpr size_t named = 10;
    juce::StringArray lines;
    for (size_t i = 0; i < unfit.size() && i < named; ++i)
        lines.add ("line " + juce::String (unfit[i].line) + ": " + unfit[i].why);
    if (unfit.size() > named)
        lines.add ("and " + juce::String ((int) (unfit.size() - named)) + " more");
    const auto count = (int) unfit.size();
    const auto unread = (int) std::count_if (unfit.begin(), unfit.end(), [] (const auto& line) { return ! line.reads; });
    const auto aside = UserFieldJournal::setAsideFileOf (journal).getFullPathName();
    juce::String words;
    words << count << (count == 1 ? " line" : " lines") << " of " << journal.getFullPathName() << " could not go into the library (" << lines.joinIntoString ("; ") << "). ";
    if (given.notSetAside.isEmpty())
        words << (count == 1 ? "It is" : "They are") << " set aside in " << aside;
    else
        words << (count == 1 ? "It" : "They") << " could not be set aside in " << aside << " (" << given.notSetAside << ") and " << (count == 1 ? "stays" : "stay") << " in the journal";
    if (given.notSetAside.isEmpty() && unread > 0)
        words << (unread == count ? (count == 1 ? ", and kept in the journal as it is" : ", and kept in the journal as they are")
                                  : ", and the " + juce::String (unread) + " that do not read are kept in the journal as they are");
    return words + "; every other edit was given back.";
}
} // namespace

juce::String UserFieldJournal::describe (const GivenBack& given, const juce::File& journal, const juce::File& library)
{
    if (given.failed)
        return "The ratings, notes and other fields you set are kept in " + journal.getFullPathName() + ", but the library at " + library.getFullPathName() + " could not take those it lacks: " + given.why + ". They stay kept there, and the next start tries again.";
    auto unfit = describeUnfit (given, journal);
    if (! given.foldersNotHere.isEmpty())
    {
        const bool one = given.foldersNotHere.size() == 1;
        const auto notHere = juce::String (one ? "The watched folder " : "The watched folders ") + given.foldersNotHere.joinIntoString (", ") + " kept in " + journal.getFullPathName() + (one ? " does" : " do") + " not exist on this computer and " + (one ? "was" : "were") + " not added to the library; a start that finds " + (one ? "it" : "them") + " adds " + (one ? "it" : "them") + " then.";
        unfit = unfit.isEmpty() ? notHere : notHere + "\n\n" + unfit;
    }
    if (! given.foldersAway.isEmpty())
    {
        const bool one = given.foldersAway.size() == 1;
        const auto away = juce::String (one ? "The watched folder " : "The watched folders ") + given.foldersAway.joinIntoString (", ") + (one ? " is" : " are") + " not there now: watched again, " + (one ? "it is" : "they are") + " shown offline until " + (one ? "it is" : "they are") + " back.";
        unfit = unfit.isEmpty() ? away : away + "\n\n" + unfit;
    }
    if (given.total() == 0)
        return unfit;
    const auto withUnfit = [&unfit] (const juce::String& words) { return unfit.isEmpty() ? words : words + "\n\n" + unfit; };
    juce::String words;
    const auto folders = juce::String (given.folders) + (given.folders == 1 ? " watched folder" : " watched folders");
    if (given.fields() == 0)
        return withUnfit ("The library file at " + library.getFullPathName() + " lacked " + folders + " of yours, kept since in " + journal.getFullPathName() + ": " + (given.folders == 1 ? "it is" : "they are") + " watched again.");
    words << "The library file at " << library.getFullPathName() << " lacked " << given.fields()
          << (given.fields() == 1 ? " edit" : " edits") << " of your ratings, notes, octaves, plays or genres"
          << (given.folders > 0 ? " and " + folders : juce::String()) << ", kept since in " << journal.getFullPathName() << ". ";
    if (given.intoRows > 0)
        words << juce::String (given.intoRows) << (given.intoRows == 1 ? " is" : " are") << " back in its files";
    if (given.intoRows > 0 && given.kept > 0)
        words << "; ";
    if (given.kept > 0)
        words << juce::String (given.kept) << (given.kept == 1 ? " is" : " are") << " kept in it for files it does not hold, which take them back once a scan finds them again";
    if (given.folders > 0)
        words << "; the folders are watched again";
    return withUnfit (words + ".");
}
