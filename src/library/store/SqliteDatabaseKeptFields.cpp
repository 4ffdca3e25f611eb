#include "SqliteDatabaseInternal.h"
#include "UserFieldJournalLink.h"
#include "platform/FileNameBytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

using namespace SqliteDetail;

// A row removed because its file seemed gone (a rescan, a folder check, the start-up
// clean-up) leaves the user's fields behind in kept_user_fields, keyed by the path and
// by the content (size and hash). A trigger does the keeping, so that every way a row
// is removed is covered without each one knowing of it; the writes that make a row or
// learn its content give the fields back (giveBackKeptFields), only ever to a row new
// to the library: a row that was there before never takes another row's fields.
namespace
{
// Kept rows beyond this many, oldest first, are forgotten: the table stays small even
// when a whole drive of rated files is removed again and again.
constexpr int keptRowLimit = 100000;

const char* const createKeptTable =
    "CREATE TABLE IF NOT EXISTS kept_user_fields ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "file_path TEXT UNIQUE NOT NULL, "
    "file_size INTEGER, "
    "content_hash INTEGER, "
    "rating INTEGER, "
    "description TEXT, "
    "octave_offset INTEGER, "
    "date_added INTEGER, "
    "last_accessed INTEGER, "
    "last_played INTEGER, "
    "play_count INTEGER, "
    "genre TEXT, "
    "genre_source TEXT, "
    "midi_classification TEXT, "
    "collections TEXT, "
    "kept_at INTEGER NOT NULL, "
    "tempo INTEGER, "
    "key TEXT, "
    "note_count INTEGER, "
    "duration REAL)";

// Added to a kept table made before they were kept: what a row without a hash is known by.
const char* const keptAnalysisColumns[][2] = {{"tempo", "INTEGER"}, {"key", "TEXT"}, {"note_count", "INTEGER"}, {"duration", "REAL"}};

// The folder of a path in SQL, its closing "/" kept: the path without its last part.
juce::String folderOf (const juce::String& path)
{
    return "rtrim(" + path + ", replace(" + path + ", '/', ''))";
}

// The last part of a path in SQL: its file's name.
juce::String nameOf (const juce::String& path)
{
    return "substr(" + path + ", length(" + folderOf (path) + ") + 1)";
}

// The row's own columns hold a user field (p: "m." or nothing). The same words in an
// index and a query let SQLite use the index.
juce::String ownEdits (const juce::String& p)
{
    return "(COALESCE(" + p + "rating, 0) <> 0 OR COALESCE(" + p + "description, '') <> '' OR COALESCE(" + p + "octave_offset, 0) <> 0 OR COALESCE(" + p + "play_count, 0) > 0 OR COALESCE(" + p + "last_played, 0) > 0 OR " + p + "genre_source = 'manual')";
}

// Only the rows with a hash and fields of their own are indexed: a library of many
// plain copies does not make a new copy look through them.
juce::String editedWithHash (const juce::String& p)
{
    return p + "content_hash IS NOT NULL AND " + ownEdits (p);
}

const juce::String otherStatements[] = {
    "CREATE INDEX IF NOT EXISTS idx_kept_user_fields_content ON kept_user_fields(content_hash, file_size)",
    "CREATE INDEX IF NOT EXISTS idx_kept_user_fields_name ON kept_user_fields(content_hash, file_size, " + nameOf ("file_path") + ")",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_content ON midi_files(content_hash) WHERE content_hash IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_edited_content ON midi_files(content_hash, file_size) WHERE " + editedWithHash ({}),
    // Holds its one row only inside a removal the user asked for: nothing is kept then.
    "CREATE TABLE IF NOT EXISTS kept_user_fields_off (id INTEGER PRIMARY KEY CHECK (id = 1))",
    // A marker left by a removal that did not finish must not switch keeping off for good.
    "DELETE FROM kept_user_fields_off",
    // Where fields went to a file at another path, or were copied to one: what is kept
    // by path outside the library (the loop regions) follows them there
    // (takeUserFieldMoves, takeUserFieldCopies).
    "CREATE TABLE IF NOT EXISTS user_field_moves (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "from_path TEXT NOT NULL, to_path TEXT NOT NULL, copied INTEGER NOT NULL DEFAULT 0)",
    // The rows made since the library was opened that took nothing kept: the only rows
    // that may still take a removed row's fields (a file moved, its new place scanned
    // first). One that got a copy of an away row's fields names that row: should it go
    // as gone after all, the file moved, and what is kept by path follows it.
    "CREATE TABLE IF NOT EXISTS new_file_rows (file_id INTEGER PRIMARY KEY, copied_from INTEGER)",
    "DELETE FROM new_file_rows",
};

const char* const copiedFromColumn = "copied_from";
// Set inside a write on a new row made for a moved file, to the id of the row of its
// file gone: that row's fields go to it as it leaves, and to no byte twin of it.
const char* const replacesColumn = "replaces";
const char* const copiedColumn = "copied";
const char* const copiedFromIndex = "CREATE INDEX IF NOT EXISTS idx_new_file_rows_copied ON new_file_rows(copied_from) WHERE copied_from IS NOT NULL";
const char* const replacesIndex = "CREATE INDEX IF NOT EXISTS idx_new_file_rows_replaces ON new_file_rows(replaces) WHERE replaces IS NOT NULL";

// Moves nobody took beyond this many, oldest first, are forgotten. As many as can be
// kept: every file of a scan that comes back elsewhere has its move told.
constexpr int moveRowLimit = keptRowLimit;

// The row m holds a user field of its own.
juce::String hasUserFields (const juce::String& m)
{
    return "(" + ownEdits (m + ".") + " OR EXISTS (SELECT 1 FROM collection_membership WHERE file_id = " + m + ".id))";
}

// What the scan stores of a file's music, for a kept row made before its hash was known;
// a row without notes says too little to go by.
juce::String sameAnalysis (const juce::String& a, const juce::String& b)
{
    return "(" + a + ".note_count > 0 AND " + a + ".file_size = " + b + ".file_size AND " + a + ".tempo IS " + b + ".tempo AND " + a + ".key IS " + b + ".key AND " + a + ".note_count IS " + b + ".note_count AND " + a + ".duration IS " + b + ".duration)";
}

/** Of the rows m the clause gives, all alike the row old in their analysis, the one of
    old's name, else the one in old's folder, else the only one; none when two are as
    likely, so that two alike files renamed together never swap their fields. */
juce::String alikeChoice (const juce::String& candidates)
{
    return "(SELECT CASE WHEN COUNT(*) = 1 THEN MAX(c.id) END FROM (SELECT m.id AS id, 2 * (m.file_name = old.file_name) + (" + folderOf ("m.file_path") + " = " + folderOf ("old.file_path") + ") AS likeness " + candidates + ") AS c GROUP BY c.likeness ORDER BY c.likeness DESC LIMIT 1)";
}

/** The user's fields of the kept row k merged into a row: only fields still at their
    default take the kept value, the play count and last use take the larger, the date
    added the earlier, and the type, which analysis also writes, comes back only with the
    same content. */
const char* const mergeKeptFields =
    "rating = CASE WHEN COALESCE(midi_files.rating, 0) = 0 THEN k.rating ELSE midi_files.rating END, "
    "description = CASE WHEN COALESCE(midi_files.description, '') = '' THEN k.description ELSE midi_files.description END, "
    "octave_offset = CASE WHEN COALESCE(midi_files.octave_offset, 0) = 0 THEN k.octave_offset ELSE midi_files.octave_offset END, "
    "play_count = MAX(COALESCE(midi_files.play_count, 0), COALESCE(k.play_count, 0)), "
    "date_added = CASE WHEN COALESCE(k.date_added, 0) > 0 AND k.date_added < midi_files.date_added THEN k.date_added ELSE midi_files.date_added END, "
    "last_accessed = MAX(COALESCE(midi_files.last_accessed, 0), COALESCE(k.last_accessed, 0)), "
    "last_played = MAX(COALESCE(midi_files.last_played, 0), COALESCE(k.last_played, 0)), "
    "genre = CASE WHEN k.genre_source = 'manual' AND midi_files.genre_source IS NOT 'manual' THEN k.genre ELSE midi_files.genre END, "
    "genre_source = CASE WHEN k.genre_source = 'manual' THEN 'manual' ELSE midi_files.genre_source END, "
    "midi_classification = CASE WHEN midi_files.content_hash IS NOT NULL AND k.content_hash IS midi_files.content_hash "
    "AND k.file_size IS midi_files.file_size THEN k.midi_classification ELSE midi_files.midi_classification END";

/** The statements giving the kept row chosen by keptId to the row chosen by targetId
    (both single-value subqueries or parameters, NULL for none) and forgetting the kept
    row. The collections go first, the row's fields next, and the kept row last, so each
    step still finds what the ones before it read. What is kept by path goes from the
    kept row's path, or from aside when another row holds that path now (leavingId: a
    row on its way out, which holds it no more). */
std::array<juce::String, 4> giveBackSteps (const juce::String& targetId, const juce::String& keptId, const juce::String& leavingId = "NULL")
{
    const juce::String keptByPathAt = "CASE WHEN EXISTS (SELECT 1 FROM midi_files x WHERE x.file_path = k.file_path AND x.id IS NOT " + leavingId +
                                      ") THEN '" + keptAsidePrefix + "' || k.file_path ELSE k.file_path END";
    return {"INSERT OR IGNORE INTO collection_membership (file_id, collection_id) SELECT " + targetId + ", value FROM json_each((SELECT collections FROM kept_user_fields WHERE id = " + keptId + ")) WHERE " + targetId + " IS NOT NULL",
            "UPDATE midi_files SET " + juce::String (mergeKeptFields) + " FROM (SELECT * FROM kept_user_fields WHERE id = " + keptId + ") AS k WHERE midi_files.id = " + targetId,
            "INSERT INTO user_field_moves (from_path, to_path) SELECT " + keptByPathAt + ", m.file_path FROM kept_user_fields k, "
                                                                                         "midi_files m WHERE k.id = " +
                keptId + " AND m.id = " + targetId + " AND k.file_path <> m.file_path",
            "DELETE FROM kept_user_fields WHERE id = " + keptId + " AND " + targetId + " IS NOT NULL"};
}

const juce::String trimMoves = "DELETE FROM user_field_moves WHERE id <= (SELECT MAX(id) FROM user_field_moves) - " + juce::String (moveRowLimit);

juce::String giveBack (const juce::String& targetId, const juce::String& keptId, const juce::String& leavingId)
{
    juce::String steps;
    for (const auto& step : giveBackSteps (targetId, keptId, leavingId))
        steps << step << "; ";
    return steps;
}

struct Trigger
{
    juce::String name;
    juce::String sql;
};

std::vector<Trigger> keptFieldTriggers()
{
    const juce::String dropJournalRecord = juce::String ("DELETE FROM app_config WHERE key = '") + UserFieldJournalLink::libraryRecordKey + "'";
    // A row new to the library, made after this one, with the same content (the file
    // moved and its new place was scanned first) takes the fields at once. Rows the user
    // edited leave the new rows first, so the choice cannot change between the steps.
    // The new row of the moved file the row was paired with goes first, and no other takes
    // that. Of copies with the same bytes the one of the same name goes first; a match by
    // the analysis alone is taken only when one row is the likeliest (alikeChoice).
    const juce::String newSameContent = "COALESCE((SELECT file_id FROM new_file_rows WHERE replaces = old.id), "
                                        "CASE WHEN old.content_hash IS NOT NULL THEN "
                                        "(SELECT m.id FROM midi_files m WHERE m.content_hash = old.content_hash AND m.file_size = old.file_size "
                                        "AND m.id > old.id AND EXISTS (SELECT 1 FROM new_file_rows WHERE file_id = m.id AND copied_from IS NULL AND replaces IS NULL) "
                                        "ORDER BY m.file_name = old.file_name DESC, m.id DESC LIMIT 1) "
                                        "ELSE " +
                                        alikeChoice ("FROM new_file_rows n JOIN midi_files m ON m.id = n.file_id WHERE n.copied_from IS NULL AND n.replaces IS NULL AND m.id > old.id AND " + sameAnalysis ("m", "old")) + " END)";
    // Two statements rather than one with OR, so that the hash's index serves the first.
    const juce::String editedByHash = "DELETE FROM new_file_rows WHERE copied_from IS NULL AND file_id IN (SELECT m.id FROM midi_files m "
                                      "WHERE m.content_hash = old.content_hash AND EXISTS (SELECT 1 FROM new_file_rows WHERE file_id = m.id) AND " +
                                      hasUserFields ("m") + ")";
    const juce::String editedByAnalysis = "DELETE FROM new_file_rows WHERE old.content_hash IS NULL AND copied_from IS NULL AND file_id IN "
                                          "(SELECT m.id FROM new_file_rows n JOIN midi_files m ON m.id = n.file_id WHERE " +
                                          sameAnalysis ("m", "old") + " AND " + hasUserFields ("m") + ")";

    juce::String keep;
    keep << "CREATE TRIGGER midi_files_keep_user_fields BEFORE DELETE ON midi_files WHEN " << hasUserFields ("old")
         << " AND NOT EXISTS (SELECT 1 FROM kept_user_fields_off) BEGIN "
         << "INSERT OR REPLACE INTO kept_user_fields (file_path, file_size, content_hash, rating, description, "
            "octave_offset, date_added, last_accessed, last_played, play_count, genre, genre_source, "
            "midi_classification, collections, kept_at, tempo, key, note_count, duration) "
            "VALUES (old.file_path, old.file_size, old.content_hash, old.rating, old.description, old.octave_offset, "
            "old.date_added, old.last_accessed, old.last_played, old.play_count, old.genre, old.genre_source, "
            "old.midi_classification, "
            "(SELECT json_group_array(collection_id) FROM collection_membership WHERE file_id = old.id), "
            "CAST(strftime('%s', 'now') AS INTEGER) * 1000, old.tempo, old.key, old.note_count, old.duration); "
         << editedByHash << "; " << editedByAnalysis << "; "
         << giveBack ("(" + newSameContent + ")", "(SELECT id FROM kept_user_fields WHERE file_path = old.file_path)", "old.id")
         // Only a row that took the fields leaves the new rows: the kept row is gone then.
         << "DELETE FROM new_file_rows WHERE file_id = (" << newSameContent << ") AND NOT EXISTS (SELECT 1 FROM kept_user_fields WHERE file_path = old.file_path); "
         << "INSERT INTO user_field_moves (from_path, to_path) SELECT old.file_path, m.file_path FROM new_file_rows n "
            "JOIN midi_files m ON m.id = n.file_id WHERE n.copied_from = old.id; "
         << "DELETE FROM kept_user_fields WHERE file_path = old.file_path AND EXISTS (SELECT 1 FROM new_file_rows WHERE copied_from = old.id); "
         << "DELETE FROM new_file_rows WHERE copied_from = old.id; "
         << trimMoves << "; "
         << dropJournalRecord << " AND EXISTS (SELECT 1 FROM kept_user_fields WHERE id <= (SELECT MAX(id) FROM kept_user_fields) - " << keptRowLimit << "); "
         << "DELETE FROM kept_user_fields WHERE id <= (SELECT MAX(id) FROM kept_user_fields) - " << keptRowLimit << "; END";

    const juce::String forget = "CREATE TRIGGER midi_files_forget_new_row AFTER DELETE ON midi_files BEGIN "
                                "DELETE FROM new_file_rows WHERE file_id = old.id; END";

    // Fields that go without being kept (the user's removal, the oldest kept beyond the
    // limit) may still be in the journal: the library no longer claims to hold it all.
    const juce::String unkept = "CREATE TRIGGER midi_files_unkept_fields BEFORE DELETE ON midi_files WHEN " + hasUserFields ("old") + " AND EXISTS (SELECT 1 FROM kept_user_fields_off) BEGIN " + dropJournalRecord + "; END";

    return {{"midi_files_keep_user_fields", keep}, {"midi_files_forget_new_row", forget}, {"midi_files_unkept_fields", unkept}};
}

// The kept row of the row ?1's own path.
const char* const keptAtPath = "SELECT k.id FROM kept_user_fields k, midi_files m WHERE m.id = ?1 AND k.file_path = m.file_path";

// What a row is known by when it looks for the fields it may take.
const char* const rowContent = "SELECT file_path, file_name, content_hash, file_size, tempo, key, note_count, duration FROM midi_files WHERE id = ?";

/** What a new file is known by: its path and name, its bytes, and the analysis that
    tells a kept row made before its hash was known. */
struct ContentKey
{
    juce::String path, name, key;
    int64_t hash = 0, size = 0;
    int tempo = 0, notes = 0;
    double duration = 0.0;

    std::pair<int64_t, int64_t> content() const { return {hash, size}; }
};

ContentKey keyOf (const MidiFileRecord& r)
{
    return {r.filePath, r.fileName, r.key, r.contentHash, r.fileSize, r.tempo, r.noteCount, r.duration};
}

// The columns of rowContent.
ContentKey keyOfRow (sqlite3_stmt* row)
{
    return {columnText (row, 0), columnText (row, 1), columnText (row, 5), sqlite3_column_int64 (row, 2), sqlite3_column_int64 (row, 3),
            sqlite3_column_int (row, 4), sqlite3_column_int (row, 6), sqlite3_column_double (row, 7)};
}

// How many of each kind of candidate a new file looks at: a bounded cost however many
// copies the library holds. A copy needs one twin that is away, the one at its own place
// is looked for by its name, so that the newest few of other names are enough.
constexpr int candidateLimit = 16, twinLimit = 4;

// The user fields a copy takes, in the order userFieldsFrom reads them.
juce::String userFieldColumns (const juce::String& p)
{
    return p + "rating, " + p + "description, " + p + "octave_offset, " + p + "play_count, " + p + "date_added, " + p + "last_accessed, " + p + "last_played, " + p + "genre, " + p + "genre_source, " + p + "midi_classification";
}

MidiFileRecord userFieldsFrom (sqlite3_stmt* row, int first)
{
    MidiFileRecord r;
    r.rating = sqlite3_column_int (row, first);
    r.description = columnText (row, first + 1);
    r.octaveOffset = sqlite3_column_int (row, first + 2);
    r.playCount = sqlite3_column_int (row, first + 3);
    r.dateAdded = sqlite3_column_int64 (row, first + 4);
    r.lastAccessed = sqlite3_column_int64 (row, first + 5);
    r.lastPlayed = sqlite3_column_int64 (row, first + 6);
    r.genre = columnText (row, first + 7);
    r.genreSource = columnText (row, first + 8);
    r.midiClassification = columnText (row, first + 9);
    return r;
}

enum class Candidates
{
    keptSameContent,    // kept rows with its bytes
    keptSameName,       // the same of its name
    keptAlike,          // kept rows from before hashes with its size and analysis
    twinsSameContent,   // rows there before the open with its bytes and fields of their own, with the fields
    twinsSameName,      // the same of its name
    twinsInCollections, // rows there before the open with its bytes in a collection, with the fields
};

juce::String newestFirst (const juce::String& id, int limit = candidateLimit)
{
    return " ORDER BY " + id + " DESC LIMIT " + juce::String (limit);
}

/** The rows of a kind a new file may take fields from, as (id, path), newest first. The
    parameters (bindKey): ?1 hash, ?2 size, ?3 name, ?4 its own path, ?5 to ?8 tempo,
    key, note count and length. A twin is any other row, made since the library was
    opened too (a drive added, edited and unplugged in one session). */
const juce::String& candidateSql (Candidates kind)
{
    static const juce::String notItself = "o.file_path <> ?4";
    static const juce::String twins = "SELECT o.id, o.file_path, " + userFieldColumns ("o.") + " FROM midi_files o WHERE o.content_hash = ?1 AND o.file_size = ?2 AND " + editedWithHash ("o.") + " AND ";
    // By the name index every row has already: an index of its own would be written at
    // scattered places for every edited copy.
    static const juce::String twinsByName = "SELECT o.id, o.file_path, " + userFieldColumns ("o.") + " FROM midi_files o INDEXED BY idx_midi_files_folder_filename "
                                                                                                     "WHERE o.watched_folder_id IN (SELECT id FROM watched_folders) AND o.file_name = ?3 "
                                                                                                     "AND o.content_hash = ?1 AND o.file_size = ?2 AND " +
                                            editedWithHash ("o.") + " AND ";
    static const juce::String kept = "SELECT id, file_path FROM kept_user_fields WHERE file_path <> ?4 AND file_size = ?2 AND ";
    static const juce::String sql[] = {
        kept + "content_hash = ?1" + newestFirst ("id"),
        kept + "content_hash = ?1 AND " + nameOf ("file_path") + " = ?3" + newestFirst ("id"),
        kept + "content_hash IS NULL AND note_count > 0 AND tempo IS ?5 AND key IS ?6 AND note_count IS ?7 AND duration IS ?8" + newestFirst ("id"),
        twins + notItself + newestFirst ("o.id", twinLimit),
        twinsByName + notItself + newestFirst ("o.id"),
        "SELECT o.id, o.file_path, " + userFieldColumns ("o.") + " FROM collection_membership c CROSS JOIN midi_files o ON o.id = c.file_id "
                                                                 "WHERE o.content_hash = ?1 AND o.file_size = ?2 AND " +
            notItself + " GROUP BY o.id" + newestFirst ("o.id"),
    };
    return sql[(int) kind];
}

void bindKey (sqlite3_stmt* stmt, const ContentKey& key)
{
    const int count = sqlite3_bind_parameter_count (stmt);
    // The key outlives the statement's run: its texts are bound without a copy.
    const auto text = [&] (int index, const juce::String& value) {
        if (index <= count)
            sqlite3_bind_text (stmt, index, value.toRawUTF8(), -1, SQLITE_STATIC);
    };
    const auto integer = [&] (int index, int64_t value) {
        if (index <= count)
            sqlite3_bind_int64 (stmt, index, value);
    };
    integer (1, key.hash);
    integer (2, key.size);
    text (3, key.name);
    text (4, key.path);
    integer (5, key.tempo);
    text (6, key.key);
    integer (7, key.notes);
    if (count >= 8)
        sqlite3_bind_double (stmt, 8, key.duration);
}

// A row a new file may take fields from: (id, path).
using Candidate = std::pair<int, juce::String>;

/** The candidates the query gives for the key, added to those found before, with their
    user fields when the query gives them and fields is given; how many it gave. */
int collectCandidates (sqlite3_stmt* query, const ContentKey& key, std::vector<Candidate>& found,
                       std::map<int, MidiFileRecord>* fields = nullptr)
{
    if (query == nullptr)
        return 0;
    bindKey (query, key);
    int given = 0;
    while (sqlite3_step (query) == SQLITE_ROW)
    {
        ++given;
        const int id = sqlite3_column_int (query, 0);
        if (std::any_of (found.begin(), found.end(), [id] (const Candidate& c) { return c.first == id; }))
            continue;
        found.push_back ({id, columnText (query, 1)});
        if (fields != nullptr && sqlite3_column_count (query) > 2)
            fields->emplace (id, userFieldsFrom (query, 2));
    }
    sqlite3_reset (query);
    sqlite3_clear_bindings (query);
    return given;
}

/** How many of the last parts of the two paths are the same: a file at its own place
    on a drive back under another name shares all but the drive's. */
int sharedTail (const juce::String& a, const juce::String& b)
{
    const auto* textA = a.toRawUTF8();
    const auto* textB = b.toRawUTF8();
    auto endA = std::strlen (textA), endB = std::strlen (textB);
    int shared = 0;
    while (endA > 0 && endB > 0 && textA[endA - 1] == textB[endB - 1])
    {
        --endA;
        --endB;
        if (textA[endA] == '/')
            ++shared;
    }
    // A whole first part (both paths used up at once) counts too.
    return shared + (endA == 0 && endB == 0 ? 1 : 0);
}

/** Of the candidates with the file's bytes whose files are away, the one at its own
    place (the most last parts of the path shared), else the newest; 0 for none. */
template <typename Paths>
int likeliestWithBytes (const std::vector<Candidate>& candidates, const juce::String& path, const Paths& away)
{
    int best = 0, bestShared = -1;
    for (const auto& c : candidates) // newest first
        if (away.count (c.second) != 0)
            if (const int shared = sharedTail (c.second, path); shared > bestShared)
                best = c.first, bestShared = shared;
    return best;
}

juce::String folderOfPath (const juce::String& path)
{
    return path.upToLastOccurrenceOf ("/", true, false);
}

/** Of the away candidates alike the file in size and analysis alone, as alikeChoice: the
    one of its name, else the one in its folder, else the only one; 0 when two are as
    likely. */
template <typename Paths>
int likeliestAlike (const std::vector<Candidate>& candidates, const ContentKey& key, const Paths& away)
{
    int best = 0, bestLikeness = -1, asLikely = 0;
    for (const auto& c : candidates)
    {
        if (away.count (c.second) == 0)
            continue;
        const int likeness = 2 * (c.second.fromLastOccurrenceOf ("/", false, false) == key.name ? 1 : 0) + (folderOfPath (c.second) == folderOfPath (key.path) ? 1 : 0);
        if (likeness > bestLikeness)
            best = c.first, bestLikeness = likeness, asLikely = 1;
        else if (likeness == bestLikeness)
            ++asLikely;
    }
    return asLikely == 1 ? best : 0;
}

// A copy of the row ?2's user fields for the row ?1, which the row ?2 keeps too.
const juce::String copyFieldsSql = "UPDATE midi_files SET " + juce::String (mergeKeptFields) + " FROM (SELECT * FROM midi_files WHERE id = ?2) AS k WHERE midi_files.id = ?1";

// What follows each copy of a (new row, twin) pair of the JSON list ?1: the twin's
// collections, the mark that should the twin go as gone after all the file moved (the
// trigger's copied_from), and the copy told, so that what is kept by path is copied too.
// One statement each for every copy of a write.
const char* const afterCopySql[] = {
    "INSERT OR IGNORE INTO collection_membership (file_id, collection_id) SELECT json_extract(j.value, '$[0]'), c.collection_id "
    "FROM json_each(?1) j JOIN collection_membership c ON c.file_id = json_extract(j.value, '$[1]')",
    "UPDATE new_file_rows SET copied_from = json_extract(j.value, '$[1]') FROM json_each(?1) j WHERE new_file_rows.file_id = json_extract(j.value, '$[0]')",
    "INSERT INTO user_field_moves (from_path, to_path, copied) SELECT o.file_path, m.file_path, 1 FROM json_each(?1) j "
    "JOIN midi_files m ON m.id = json_extract(j.value, '$[0]') JOIN midi_files o ON o.id = json_extract(j.value, '$[1]') ORDER BY j.key",
};

/** mergeKeptFields for a record not written yet, from a row with the same bytes. */
void mergeUserFields (MidiFileRecord& into, const MidiFileRecord& from)
{
    if (into.rating == 0)
        into.rating = from.rating;
    if (into.description.isEmpty())
        into.description = from.description;
    if (into.octaveOffset == 0)
        into.octaveOffset = from.octaveOffset;
    into.playCount = std::max (into.playCount, from.playCount);
    if (from.dateAdded > 0 && from.dateAdded < into.dateAdded)
        into.dateAdded = from.dateAdded;
    into.lastAccessed = std::max (into.lastAccessed, from.lastAccessed);
    into.lastPlayed = std::max (into.lastPlayed, from.lastPlayed);
    if (from.genreSource == "manual" && into.genreSource != "manual")
    {
        into.genre = from.genre;
        into.genreSource = from.genreSource;
    }
    if (from.midiClassification.isNotEmpty())
        into.midiClassification = from.midiClassification;
}

bool stepWith (sqlite3_stmt* stmt, int target, int source)
{
    sqlite3_bind_int (stmt, 1, target);
    if (sqlite3_bind_parameter_count (stmt) > 1)
        sqlite3_bind_int (stmt, 2, source);
    const bool done = sqlite3_step (stmt) == SQLITE_DONE;
    sqlite3_reset (stmt);
    return done;
}

juce::String triggerSql (sqlite3* connection, const juce::String& name)
{
    Statement stmt (connection, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
    if (! stmt)
        return {};
    bindText (stmt, 1, name);
    return sqlite3_step (stmt) == SQLITE_ROW ? columnText (stmt, 0) : juce::String();
}
} // namespace

void SqliteDatabase::createKeptUserFieldsTable()
{
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    bool ok = executeSQLOnConnection (writer, createKeptTable);
    for (const auto& sql : otherStatements)
        ok = ok && executeSQLOnConnection (writer, sql);
    for (const auto& [name, type] : keptAnalysisColumns)
        if (ok && ! columnExists (writer, "kept_user_fields", name))
            ok = executeSQLOnConnection (writer, juce::String ("ALTER TABLE kept_user_fields ADD COLUMN ") + name + " " + type);
    for (const auto* column : {copiedFromColumn, replacesColumn})
        if (ok && ! columnExists (writer, "new_file_rows", column))
            ok = executeSQLOnConnection (writer, juce::String ("ALTER TABLE new_file_rows ADD COLUMN ") + column + " INTEGER");
    if (ok && ! columnExists (writer, "user_field_moves", copiedColumn))
        ok = executeSQLOnConnection (writer, juce::String ("ALTER TABLE user_field_moves ADD COLUMN ") + copiedColumn + " INTEGER NOT NULL DEFAULT 0");
    ok = ok && executeSQLOnConnection (writer, copiedFromIndex) && executeSQLOnConnection (writer, replacesIndex);

    // Replaced only when the definition differs, so that a current library is left as it is.
    for (const auto& trigger : keptFieldTriggers())
    {
        if (! ok)
            break;

        const auto stored = triggerSql (writer, trigger.name);
        if (stored == trigger.sql)
            continue;
        if (stored.isNotEmpty())
            executeSQLOnConnection (writer, "DROP TRIGGER IF EXISTS " + trigger.name);
        ok = executeSQLOnConnection (writer, trigger.sql);
    }

    if (! ok)
        logInfo ("Warning: user fields of removed files cannot be kept: " + getLastError().message);
}

bool LibraryWrites::setKeepsUserFields (sqlite3* writer, bool keeps)
{
    const char* sql = keeps ? "DELETE FROM kept_user_fields_off" : "INSERT OR IGNORE INTO kept_user_fields_off (id) VALUES (1)";
    return writer != nullptr && sqlite3_exec (writer, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64_t SqliteDatabase::getKeptUserFieldCount()
{
    if (! open)
        return -1;
    try
    {
        return queryCount ("SELECT COUNT(*) FROM kept_user_fields");
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

SqliteDatabase::AwayTwins SqliteDatabase::findAwayTwins (const std::vector<MidiFileRecord>& records)
{
    AwayTwins away;
    std::map<std::pair<int64_t, int64_t>, std::vector<ContentKey>> byContent;
    for (const auto& record : records)
        if (record.contentHash != 0)
            byContent[{record.contentHash, record.fileSize}].push_back (keyOf (record));
    if (! open || byContent.empty())
        return away;

    // The paths to ask the disk about, each with the contents it may give to.
    std::unordered_map<juce::String, std::set<std::pair<int64_t, int64_t>>, Utf8Bytes, Utf8Bytes> candidatePaths;
    std::unordered_set<juce::String, Utf8Bytes, Utf8Bytes> keptPaths, twinPaths, heldByOthers;
    try
    {
        // On the writer, whose pages stay cached from one write to the next (a reader's
        // are read again after every write), under the write lock but in no write.
        const juce::ScopedWriteLock lock (databaseLock);
        auto writer = pool->getWriteConnection();
        if (! writer)
            return away;
        sqlite3_stmt* queries[6];
        for (int kind = 0; kind < 6; ++kind)
            queries[kind] = reusedStatement (writer, candidateSql ((Candidates) kind));
        if (queries[(int) Candidates::keptSameContent] == nullptr)
            return away; // no kept tables: nothing is given back either

        // One snapshot for every look (unless a caller's transaction is open already): a
        // statement of its own would take and give back the log's read lock each time.
        struct ReadTransaction
        {
            sqlite3* connection = nullptr;
            ~ReadTransaction()
            {
                if (connection != nullptr)
                    sqlite3_exec (connection, "COMMIT", nullptr, nullptr, nullptr);
            }
        } snapshot;
        if (sqlite3_get_autocommit (writer) != 0)
        {
            if (sqlite3_exec (writer, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
                return away;
            snapshot.connection = writer;
        }

        const auto anyIn = [this, &writer] (const char* table) {
            ReusedStatement any (reusedStatement (writer, juce::String ("SELECT EXISTS (SELECT 1 FROM ") + table + ")"));
            return any && sqlite3_step (any) == SQLITE_ROW && sqlite3_column_int (any, 0) != 0;
        };
        const bool anyKept = anyIn ("kept_user_fields"), inCollections = anyIn ("collection_membership");

        std::set<std::tuple<int64_t, int, juce::String, int, double>> alikeAsked;
        for (const auto& [content, keys] : byContent)
        {
            // The newest with the bytes, and when there may be more, those of each name.
            const auto withBytes = [&, &keys = keys] (Candidates byContentKind, Candidates byNameKind, int limit, std::vector<Candidate>& found,
                                                      std::map<int, MidiFileRecord>* fields) {
                if (collectCandidates (queries[(int) byContentKind], keys.front(), found, fields) < limit)
                    return;
                std::set<juce::String> names;
                for (const auto& key : keys)
                    if (names.insert (key.name).second)
                        collectCandidates (queries[(int) byNameKind], key, found, fields);
            };

            std::vector<Candidate> kept, twins;
            if (anyKept)
            {
                withBytes (Candidates::keptSameContent, Candidates::keptSameName, candidateLimit, kept, nullptr);
                for (const auto& key : keys)
                    if (alikeAsked.insert ({key.size, key.tempo, key.key, key.notes, key.duration}).second)
                        collectCandidates (queries[(int) Candidates::keptAlike], key, kept);
            }
            withBytes (Candidates::twinsSameContent, Candidates::twinsSameName, twinLimit, twins, &away.twinFields);
            if (inCollections)
                collectCandidates (queries[(int) Candidates::twinsInCollections], keys.front(), twins, &away.twinFields);

            for (const auto* found : {&kept, &twins})
                for (const auto& candidate : *found)
                    candidatePaths[candidate.second].insert (content);
            for (const auto& candidate : kept)
                keptPaths.insert (candidate.second);
            for (const auto& candidate : twins)
                twinPaths.insert (candidate.second);
            if (! twins.empty())
                away.twinsByContent.emplace (content, std::move (twins));
        }

        // A kept row's path that another row holds now (a Latin-1 file named by the
        // reading of its deleted UTF-8 twin) leads to that row's file, not to the kept one's.
        ReusedStatement held (reusedStatement (writer, "SELECT 1 FROM midi_files WHERE file_path = ?"));
        for (const auto& path : keptPaths)
        {
            if (! held || twinPaths.count (path) != 0)
                continue;
            bindText (held, 1, path);
            if (sqlite3_step (held) == SQLITE_ROW)
                heldByOthers.insert (path);
            sqlite3_reset (held);
        }
    }
    catch (const std::exception&)
    {
        return {};
    }

    // With no connection held: a slow or absent drive keeps no reader or writer waiting.
    for (const auto& [path, contents] : candidatePaths)
    {
        if (heldByOthers.count (path) == 0 && fileIsThere (path))
            continue;
        away.paths.insert (path);
        away.contents.insert (contents.begin(), contents.end());
    }

    // Only the twins that are away may give a copy.
    for (auto& [content, twins] : away.twinsByContent)
        twins.erase (std::remove_if (twins.begin(), twins.end(), [&away] (const Candidate& c) { return away.paths.count (c.second) == 0; }), twins.end());
    return away;
}

bool SqliteDatabase::giveBackKeptFields (sqlite3* writer, const std::vector<int32_t>& ids, AwayTwins& away)
{
    // Not a trigger of its own: SQLite runs a table's triggers newest first, and the
    // full-text index must have heard of a new row before the give-back changes it.
    if (ids.empty())
        return true;

    // Only rows new to the library take anything; most writes are of rows that were there.
    std::vector<int32_t> fresh;
    {
        // A row made for a moved file takes its old row's fields, as that leaves.
        ReusedStatement isNew (reusedStatement (writer, "SELECT n.file_id FROM json_each(?) j JOIN new_file_rows n ON n.file_id = j.value "
                                                        "WHERE n.copied_from IS NULL AND n.replaces IS NULL ORDER BY j.key"));
        if (! isNew)
            return true; // a library whose kept tables could not be made keeps nothing either
        bindText (isNew, 1, idListJson (ids));
        while (sqlite3_step (isNew) == SQLITE_ROW)
            fresh.push_back (sqlite3_column_int (isNew, 0));
    }
    if (fresh.empty())
        return true;

    bool anyKept = false;
    {
        ReusedStatement any (reusedStatement (writer, "SELECT EXISTS (SELECT 1 FROM kept_user_fields)"));
        anyKept = any && sqlite3_step (any) == SQLITE_ROW && sqlite3_column_int (any, 0) != 0;
    }
    // Nothing kept and no twin away: nothing to give (a first scan, a new download).
    if (! anyKept && away.paths.empty())
        return true;

    bool gaveAny = false;
    const auto give = [&] (int target, int kept) {
        static const auto stepSql = giveBackSteps ("?1", "?2");
        gaveAny = true;
        for (const auto& sql : stepSql)
            if (ReusedStatement step (reusedStatement (writer, sql)); ! step || ! stepWith (step, target, kept))
                return false;
        ReusedStatement settled (reusedStatement (writer, "DELETE FROM new_file_rows WHERE file_id = ?"));
        return settled && stepWith (settled, target, 0);
    };

    // A copy of the row ?2's user fields for the row ?1, which the row ?2 keeps too: what
    // is kept by path is copied as well, and should the row go as gone after all, the
    // file moved (the trigger's copied_from).
    // A row that learnt its bytes after it was written (the inserts merge the fields
    // before: mergeAwayTwinFields).
    const auto copy = [&] (int target, int twin) {
        gaveAny = true;
        ReusedStatement fields (reusedStatement (writer, copyFieldsSql));
        return fields && stepWith (fields, target, twin) && noteCopiedRows (writer, {{target, twin}});
    };

    // Each kept row goes to one file: its own path first, for every row of the write,
    // so that two copies coming back together take the rows of their own paths; then
    // by content.
    std::vector<int32_t> waiting;
    if (anyKept)
    {
        ReusedStatement atPath (reusedStatement (writer, keptAtPath));
        if (! atPath)
            return false;
        for (const auto id : fresh)
        {
            sqlite3_bind_int (atPath, 1, id);
            const int kept = sqlite3_step (atPath) == SQLITE_ROW ? sqlite3_column_int (atPath, 0) : 0;
            sqlite3_reset (atPath);
            if (kept == 0)
                waiting.push_back (id);
            else if (! give (id, kept))
                return false;
        }
    }
    else
        waiting = std::move (fresh);

    if (away.paths.empty())
        return ! gaveAny || executeSQLOnConnection (writer, trimMoves);

    const auto candidatesOf = [&] (const ContentKey& key, std::initializer_list<Candidates> kinds) {
        std::vector<Candidate> found;
        for (const auto kind : kinds)
            collectCandidates (reusedStatement (writer, candidateSql (kind)), key, found);
        return found;
    };

    std::vector<std::pair<int32_t, ContentKey>> keys;
    std::set<std::tuple<juce::String, int64_t, int64_t>> namesWritten; // name and content of each row of the write
    for (const auto id : waiting)
    {
        ReusedStatement row (reusedStatement (writer, rowContent));
        if (! row)
            return false;
        sqlite3_bind_int (row, 1, id);
        if (sqlite3_step (row) != SQLITE_ROW)
            continue;
        keys.emplace_back (id, keyOfRow (row));
        namesWritten.insert ({keys.back().second.name, keys.back().second.hash, keys.back().second.size});
    }

    // A byte twin of a kept row's own name, in the same write or beside the file, takes
    // it: a folder moved whole brings every name back, and a twin of another name would
    // take what is not its own.
    const auto leftForTheirOwnName = [&namesWritten] (std::vector<Candidate> found, const ContentKey& key) {
        found.erase (std::remove_if (found.begin(), found.end(),
                                     [&] (const Candidate& c) {
                                         const auto name = c.second.fromLastOccurrenceOf ("/", false, false);
                                         return name != key.name && (namesWritten.count ({name, key.hash, key.size}) != 0 || FileNameBytes::fileSize (folderOfPath (key.path) + name) == key.size);
                                     }),
                     found.end());
        return found;
    };

    for (const auto& [id, key] : keys)
    {
        if (key.hash == 0 || away.contents.count (key.content()) == 0)
            continue; // nothing with its content is away

        // Kept by its bytes, the one at its own place first; else one kept before hashes
        // were known, if only one is that likely.
        int kept = 0;
        if (anyKept)
        {
            kept = likeliestWithBytes (leftForTheirOwnName (candidatesOf (key, {Candidates::keptSameName, Candidates::keptSameContent}), key), key.path, away.paths);
            if (kept == 0)
                kept = likeliestAlike (leftForTheirOwnName (candidatesOf (key, {Candidates::keptAlike}), key), key, away.paths);
        }
        if (kept != 0)
        {
            if (! give (id, kept))
                return false;
            continue;
        }

        // The same bytes as an edited row whose file is away (a drive back under another
        // name): a copy of its fields, and it keeps its own.
        const auto twin = likeliestWithBytes (candidatesOf (key, {Candidates::twinsSameName, Candidates::twinsSameContent, Candidates::twinsInCollections}), key.path, away.paths);
        if (twin != 0 && ! copy (id, twin))
            return false;
    }
    return ! gaveAny || executeSQLOnConnection (writer, trimMoves);
}

int SqliteDatabase::mergeAwayTwinFields (sqlite3* writer, MidiFileRecord& record, AwayTwins& away)
{
    const auto key = keyOf (record);
    if (key.hash == 0 || away.contents.count (key.content()) == 0)
        return 0;

    // What is kept may be this file's own: it is given after the write, in its order.
    if (! away.anyKept.has_value())
    {
        ReusedStatement any (reusedStatement (writer, "SELECT EXISTS (SELECT 1 FROM kept_user_fields)"));
        away.anyKept = ! any || sqlite3_step (any) != SQLITE_ROW || sqlite3_column_int (any, 0) != 0;
    }
    if (*away.anyKept)
        return 0;
    {
        ReusedStatement stored (reusedStatement (writer, "SELECT 1 FROM midi_files WHERE file_path = ?"));
        if (! stored)
            return 0;
        bindText (stored, 1, key.path);
        if (sqlite3_step (stored) == SQLITE_ROW)
            return 0; // a row there before: it takes nothing
    }

    // The twins away and their fields as the look before the write found them: those of
    // its name among them when there were more than the newest.
    const auto twins = away.twinsByContent.find (key.content());
    if (twins == away.twinsByContent.end())
        return 0;
    const int twin = likeliestWithBytes (twins->second, key.path, away.paths);
    if (twin == 0)
        return 0;

    const auto fields = away.twinFields.find (twin);
    if (fields == away.twinFields.end())
        return 0;
    mergeUserFields (record, fields->second);
    return twin;
}

bool SqliteDatabase::noteCopiedRows (sqlite3* writer, const std::vector<std::pair<int32_t, int32_t>>& copies)
{
    if (copies.empty())
        return true;
    juce::String pairs;
    pairs.preallocateBytes (copies.size() * 16 + 2);
    pairs << "[";
    for (const auto& [target, twin] : copies)
        pairs << (pairs.length() > 1 ? ",[" : "[") << target << "," << twin << "]";
    pairs << "]";

    for (const auto* sql : afterCopySql)
    {
        ReusedStatement step (reusedStatement (writer, sql));
        if (! step)
            return false;
        bindText (step, 1, pairs);
        if (sqlite3_step (step) != SQLITE_DONE)
            return false;
    }
    return executeSQLOnConnection (writer, trimMoves);
}

bool SqliteDatabase::noteNewFileRows (sqlite3* writer, const std::vector<int32_t>& ids)
{
    if (ids.empty())
        return true;
    // One statement for every row of the write.
    ReusedStatement insert (reusedStatement (writer, "INSERT OR IGNORE INTO new_file_rows (file_id) SELECT value FROM json_each(?)"));
    if (! insert)
        return true; // no kept tables: nothing to take either
    bindText (insert, 1, idListJson (ids));
    return sqlite3_step (insert) == SQLITE_DONE;
}

std::vector<std::pair<juce::String, juce::String>> SqliteDatabase::takeUserFieldMoves()
{
    return takeUserFieldChanges (false);
}

std::vector<std::pair<juce::String, juce::String>> SqliteDatabase::takeUserFieldCopies()
{
    return takeUserFieldChanges (true);
}

bool SqliteDatabase::noteFileMoves (const std::vector<std::pair<juce::String, juce::String>>& moves)
{
    if (! open || moves.empty())
        return true;

    return runWriteTransaction ("Failed to note moved files", [&] (sqlite3* writer) {
        // The moves waiting already, read once: the table has no index by path, and a
        // look for each of a folder's thousands of moves would read it whole each time.
        std::unordered_set<juce::String, Utf8Bytes, Utf8Bytes> waiting;
        Statement select (writer, "SELECT from_path FROM user_field_moves WHERE copied = 0");
        Statement insert (writer, "INSERT INTO user_field_moves (from_path, to_path) VALUES (?1, ?2)");
        if (! select || ! insert)
            return false;
        while (sqlite3_step (select) == SQLITE_ROW)
            waiting.insert (columnText (select, 0));
        for (const auto& [from, to] : moves)
        {
            if (! waiting.insert (from).second)
                continue;
            bindText (insert, 1, from);
            bindText (insert, 2, to);
            if (sqlite3_step (insert) != SQLITE_DONE)
                return false;
            sqlite3_reset (insert);
        }
        return true;
    });
}

std::vector<std::pair<juce::String, juce::String>> SqliteDatabase::takeUserFieldChanges (bool copies)
{
    std::vector<std::pair<juce::String, juce::String>> changes;
    if (! open)
        return changes;

    const juce::String which = copies ? "copied <> 0" : "copied = 0";
    runWriteTransaction ("Failed to read moved user fields", [&] (sqlite3* writer) {
        changes.clear();
        Statement select (writer, "SELECT from_path, to_path FROM user_field_moves WHERE " + which + " ORDER BY id");
        if (! select)
            return true; // a library without the table has nothing to tell
        while (sqlite3_step (select) == SQLITE_ROW)
            changes.emplace_back (columnText (select, 0), columnText (select, 1));
        return changes.empty() || executeSQLOnConnection (writer, "DELETE FROM user_field_moves WHERE " + which);
    });
    return changes;
}

std::vector<SqliteDatabase::UnhashedFile> SqliteDatabase::getFilesWithoutContentHash (int32_t afterId, int limit)
{
    std::vector<UnhashedFile> rows;
    if (! open)
        return rows;
    try
    {
        auto reader = borrowRead();
        Statement select (reader, "SELECT id, file_path, COALESCE(file_size, 0) FROM midi_files WHERE content_hash IS NULL AND id > ? ORDER BY id LIMIT ?");
        if (! select)
            return rows;
        sqlite3_bind_int (select, 1, afterId);
        sqlite3_bind_int (select, 2, limit);
        while (sqlite3_step (select) == SQLITE_ROW)
            rows.push_back ({sqlite3_column_int (select, 0), columnText (select, 1), sqlite3_column_int64 (select, 2)});
    }
    catch (const std::exception&)
    {
        rows.clear();
    }
    return rows;
}

int SqliteDatabase::storeContentHashes (const std::vector<std::pair<int32_t, int64_t>>& hashes)
{
    if (! open)
        return -1;
    int changed = 0;
    const bool ok = runWriteTransaction ("Failed to store content hashes", [&] (sqlite3* writer) {
        changed = 0;
        Statement update (writer, "UPDATE midi_files SET content_hash = ?2 WHERE id = ?1 AND content_hash IS NULL");
        if (! update)
            return false;
        for (const auto& [id, hash] : hashes)
        {
            sqlite3_bind_int (update, 1, id);
            sqlite3_bind_int64 (update, 2, hash);
            const bool done = sqlite3_step (update) == SQLITE_DONE;
            sqlite3_reset (update);
            if (! done)
                return false;
            changed += sqlite3_changes (writer);
        }
        return true;
    });
    return ok ? changed : -1;
}
