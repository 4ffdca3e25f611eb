#include "HeldEditJournal.h"

#include "library/store/SqliteDatabaseInternal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

namespace
{
struct Column
{
    const char* what;
    const char* column;
};
// The fields an edit sets; a play adds to the count instead.
const Column setColumns[] = {{"rating", "rating"}, {"notes", "description"}, {"octave", "octave_offset"}};

bool run (sqlite3* connection, const char* sql)
{
    return sqlite3_exec (connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool hasTable (sqlite3* connection, const char* name)
{
    sqlite3_stmt* find = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2 (connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &find, nullptr) == SQLITE_OK)
    {
        sqlite3_bind_text (find, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step (find) == SQLITE_ROW;
    }
    sqlite3_finalize (find);
    return found;
}

/** The edit into the row at its path, else into the fields kept for that path; true
    when neither holds the path (nothing to set). */
bool playOne (sqlite3* connection, const HeldEditJournal::Edit& edit)
{
    juce::String sql;
    for (const auto& set : setColumns)
        if (edit.what == set.what)
            sql = juce::String ("UPDATE %table% SET ") + set.column + " = ?1 WHERE file_path = ?2";
    // Played once the copy took the plays before it: a play it already counted is not
    // counted again (the copy's last play is at its time or later).
    if (edit.what == "play")
        sql = "UPDATE %table% SET play_count = COALESCE(play_count, 0) + " + juce::String (juce::jmax (1, edit.plays)) + ", last_played = ?1, last_accessed = MAX(COALESCE(last_accessed, 0), ?1) WHERE file_path = ?2 AND COALESCE(last_played, 0) < ?1";
    if (sql.isEmpty())
        return true;

    for (const auto* table : {"midi_files", "kept_user_fields"})
    {
        // No row for the file: its fields are kept for it, as a removed row's are.
        if (juce::String (table) == "kept_user_fields")
        {
            sqlite3_stmt* keep = nullptr;
            bool kept = sqlite3_prepare_v2 (connection, "INSERT OR IGNORE INTO kept_user_fields (file_path, kept_at) VALUES (?1, ?2)", -1, &keep, nullptr) == SQLITE_OK;
            if (kept)
            {
                sqlite3_bind_text (keep, 1, edit.path.toRawUTF8(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64 (keep, 2, juce::Time::currentTimeMillis());
                kept = sqlite3_step (keep) == SQLITE_DONE;
            }
            sqlite3_finalize (keep);
            if (! kept)
                return false;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (connection, sql.replace ("%table%", table).toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize (statement);
            return false;
        }
        if (edit.value.isString())
            sqlite3_bind_text (statement, 1, edit.value.toString().toRawUTF8(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64 (statement, 1, (sqlite3_int64) edit.value);
        sqlite3_bind_text (statement, 2, edit.path.toRawUTF8(), -1, SQLITE_TRANSIENT);
        const bool done = sqlite3_step (statement) == SQLITE_DONE;
        sqlite3_finalize (statement);
        if (! done)
            return false;
        // A row that has the path takes it; the kept fields only when there is none.
        sqlite3_stmt* has = nullptr;
        bool held = false;
        if (sqlite3_prepare_v2 (connection, (juce::String ("SELECT 1 FROM ") + table + " WHERE file_path = ?1").toRawUTF8(), -1, &has, nullptr) == SQLITE_OK)
        {
            sqlite3_bind_text (has, 1, edit.path.toRawUTF8(), -1, SQLITE_TRANSIENT);
            held = sqlite3_step (has) == SQLITE_ROW;
        }
        sqlite3_finalize (has);
        if (held)
            return true;
    }
    return true;
}
} // namespace

HeldEditJournal::HeldEditJournal (const juce::File& copy)
    : file (fileFor (copy))
{
    // Beside a copy whose folder was removed with the library: the folder is made again.
    file.getParentDirectory().createDirectory();
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

HeldEditJournal::~HeldEditJournal()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::File HeldEditJournal::fileFor (const juce::File& copy)
{
    return copy.getSiblingFile (copy.getFileName() + ".edits");
}

bool HeldEditJournal::add (const Edit& edit)
{
    if (descriptor < 0)
        return false;
    auto* object = new juce::DynamicObject();
    object->setProperty ("what", edit.what);
    object->setProperty ("path", edit.path);
    object->setProperty ("value", edit.value);
    if (edit.what == "play" && edit.plays > 1)
        object->setProperty ("plays", edit.plays);
    // One line, one write: an edit is in the file whole or not at all, short of a kill
    // in the middle of the write.
    const auto line = juce::JSON::toString (juce::var (object), true) + "\n";
    const auto* bytes = line.toRawUTF8();
    const auto size = line.getNumBytesAsUTF8();
    ssize_t written = 0;
    do
        written = ::write (descriptor, bytes, size);
    while (written < 0 && errno == EINTR);
    return written == (ssize_t) size;
}

void HeldEditJournal::remove()
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    file.deleteFile();
}

std::vector<HeldEditJournal::Edit> HeldEditJournal::read (const juce::File& journal)
{
    std::vector<Edit> edits;
    juce::StringArray lines;
    journal.readLines (lines);
    for (const auto& line : lines)
    {
        juce::var parsed;
        if (line.isEmpty() || juce::JSON::parse (line, parsed).failed() || ! parsed.isObject())
            continue;
        Edit edit{parsed["what"].toString(), parsed["path"].toString(), parsed["value"], parsed.hasProperty ("plays") ? (int) parsed["plays"] : 1};
        const bool number = edit.value.isInt() || edit.value.isInt64() || edit.value.isDouble();
        if (edit.path.isNotEmpty() && (edit.what == "notes" ? edit.value.isString() : number))
            edits.push_back (std::move (edit));
    }
    return edits;
}

juce::Result HeldEditJournal::playInto (const juce::File& copy, const juce::File& journal)
{
    const auto edits = read (journal);
    if (edits.empty())
    {
        journal.deleteFile();
        return juce::Result::ok();
    }

    sqlite3* connection = nullptr;
    bool ok = sqlite3_open_v2 (copy.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    ok = ok && run (connection, "PRAGMA busy_timeout = 2000") && run (connection, "BEGIN IMMEDIATE");
    // A copy ended after its triggers were made again but before its full-text index was
    // filled takes no edit of a row until the index is whole.
    if (ok && hasTable (connection, "midi_files_fts"))
        ok = run (connection, "INSERT INTO midi_files_fts(midi_files_fts) VALUES('rebuild')");
    for (const auto& edit : edits)
        ok = ok && playOne (connection, edit);
    ok = ok && run (connection, "COMMIT");
    const auto why = SqliteDetail::errorText (connection);
    if (! ok && connection != nullptr)
        run (connection, "ROLLBACK");
    sqlite3_close (connection);
    if (! ok)
        return juce::Result::fail ("the edits in " + journal.getFullPathName() + " could not be written into " + copy.getFullPathName() + ": " + why);
    journal.deleteFile();
    return juce::Result::ok();
}
