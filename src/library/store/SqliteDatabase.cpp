/*
 * Opens, guards, writes to and closes the SQLite library file, and turns its failures into errors
 * a user can read. An open takes note of the file's stamp, starts the connection pool, switches to
 * the write-ahead log, checks the schema and then starts or holds back the full-text check;
 * closeDatabase undoes this in reverse. Writes go from runWrite through runWriteTransaction to the
 * one pooled writer, and afterCommit counts the log pages they leave. Locks are taken in the order
 * databaseLock, writer, fileChangeLock, and a thread that holds the writer must not ask the pool
 * for it again. Before a checkpoint the attached LibraryFileLink is asked whether the file at the
 * path is still the one opened.
 */
#include "SqliteDatabaseInternal.h"

#include "LibraryFileStamp.h"

#include "platform/AppPaths.h"
#include "midi/GenreManager.h"
#include "platform/FileNameBytes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace SqliteDetail;

namespace SqliteDetail
{
// SQLite's LIKE has no escape character unless the query names one, so a pattern built with
// escapeLike needs this clause after it. The doubled backslash is C++ spelling; SQL sees a single
// one.
const char* const likeEscapeClause = " ESCAPE '\\'";

// The argument is put before each column as it stands, so an alias needs its dot: "f." gives
// "f.id, f.file_name", and an empty string gives bare names. The rows go to recordFromStatement,
// so check any change of the list or its order against that method. COALESCE gives old rows with
// NULL a plain value, and AS keeps the bare column name on the result.
juce::String recordColumns (const juce::String& a)
{
    return a + "id, " + a + "file_name, " + a + "file_path, " + a + "watched_folder_id, " + a + "relative_path, " + a + "key, " + a + "duration, " + a + "tempo, " + a + "note_count, " + a + "track_count, " + a + "file_size, " + a + "last_modified, " + a + "rating, " + a + "description, " + a + "octave_offset, " + a + "date_added, " + a + "last_accessed, " + a + "last_played, " + a + "play_count, " + a + "instruments_data, " + a + "midi_classification, " + "COALESCE(" + a + "genre, '') AS genre, COALESCE(" + a + "genre_source, 'auto') AS genre_source, COALESCE(" + a + "time_signature, '') AS time_signature, COALESCE(" + a + "content_hash, 0) AS content_hash, COALESCE(" + a + "tracks_read, 0) AS tracks_read, COALESCE(" + a + "tracks_declared, 0) AS tracks_declared";
}

// The expected count only reserves memory; fewer or more rows are fine. Reading ends at the first
// step that yields no row, and the statement stays the caller's to finalize.
std::vector<MidiFileRecord> readRecords (sqlite3_stmt* stmt, size_t expected)
{
    std::vector<MidiFileRecord> records;
    records.reserve (expected);
    while (sqlite3_step (stmt) == SQLITE_ROW)
        records.push_back (SqliteDatabase::recordFromStatement (stmt));
    return records;
}

// The slash before the percent sign keeps neighbours out: "/a/b//" becomes "/a/b/%", which matches
// "/a/b/x.mid" but not "/a/bc/x.mid". The root "/" is stripped to nothing and gives "/%", so it
// matches every absolute path. Only the folder's own text is escaped, as the last percent sign has
// to stay a wildcard.
juce::String folderPrefixPattern (const juce::String& folder)
{
    auto base = folder;
    while (base.endsWithChar ('/') && base.length() > 0)
        base = base.dropLastCharacters (1);
    return SqliteDatabase::escapeLike (base) + "/%";
}
} // namespace SqliteDetail

namespace
{
// A close waits this long for the edits queued before it; each waits for one part of
// the work that holds the library at most.
constexpr int editsWrittenAtCloseMs = 10000;

/** Why a library file cannot be opened, in words a user can act on; empty when no
    reason is found. Looks at the file and the disk, then tries a plain connection. */
juce::String describeOpenFailure (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
    {
        if (folder.exists())
            return "its folder is a file: " + folder.getFullPathName();
        // Climbs to the nearest folder that exists, since that is the one whose permissions
        // decide. With only "/a" present and "/a/b/c" wanted, it goes from "/a/b" to "/a". The
        // root is its own parent, which ends the loop.
        auto above = folder.getParentDirectory();
        while (! above.isDirectory() && above != above.getParentDirectory())
            above = above.getParentDirectory();
        if (const auto why = AppPaths::whyFolderTakesNoWrites (above); why.isNotEmpty())
            return "its folder " + folder.getFullPathName() + " cannot be made: " + above.getFullPathName() + " " + why;
        return "its folder cannot be created (no permission?): " + folder.getFullPathName();
    }

    const auto path = file.getFullPathName();

    const auto folderRefuses = AppPaths::whyFolderTakesNoWrites (folder);
    if (file.existsAsFile())
    {
        // Compared with the exact wording whyFolderTakesNoWrites returns: reword it there and this
        // case is silently passed over.
        if (folderRefuses == "is on a read-only disk")
            return "the library file is on a read-only disk";
        if (::access (path.toRawUTF8(), R_OK | W_OK) != 0)
            return "no permission to read and write the library file";

        // The file header: "SQLite format 3" and, at bytes 18 and 19, the read and
        // write format versions (1 or 2 for every format this SQLite knows).
        juce::MemoryBlock header;
        if (juce::FileInputStream in (file); in.openedOk())
            in.readIntoMemoryBlock (header, 100);

        // An empty file is let through, because SQLite takes a file of no bytes for a new
        // database.
        if (header.getSize() > 0)
        {
            const auto* bytes = static_cast<const uint8_t*> (header.getData());
            // Sixteen bytes are compared though the text has fifteen letters: the header's name
            // ends in a zero byte, as the literal does. A file of 1 to 99 bytes is too short to
            // hold the header at all.
            if (header.getSize() < 100 || std::memcmp (bytes, "SQLite format 3", 16) != 0)
                return "the library file is damaged (not a database)";
            if (bytes[18] > 2 || bytes[19] > 2)
                return "the library file was written in a newer format than this version reads";
        }
    }
    else if (folderRefuses.isNotEmpty())
    {
        return "the library file cannot be made: its folder " + folder.getFullPathName() + " " + folderRefuses;
    }

    struct statvfs disk
    {
    };
    if (::statvfs (folder.getFullPathName().toRawUTF8(), &disk) == 0 && disk.f_bavail == 0)
        return "no space left on the disk";

    sqlite3* connection = nullptr;
    juce::String reason;
    int rc = sqlite3_open_v2 (path.toRawUTF8(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
    {
        // Reading the schema version makes SQLite read the file, which opening alone does not, and
        // BEGIN IMMEDIATE asks for the write lock without changing anything. The exec stops at the
        // first statement that fails, so its code tells which of the two was refused.
        rc = sqlite3_exec (connection, "PRAGMA schema_version; BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            rc = sqlite3_extended_errcode (connection);
    }

    // The low byte of an extended code is the primary one: 1544 is 6 * 256 + 8, and 8 is
    // SQLITE_READONLY. The default case keeps the whole code for its text.
    switch (rc & 0xff)
    {
    case SQLITE_OK:
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        reason = "the library is locked by another program";
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        reason = "the library file is damaged";
        break;
    case SQLITE_FULL:
        reason = "no space left on the disk";
        break;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        // Its log is written beside it: a folder that takes no writes refuses the library too.
        reason = folderRefuses.isNotEmpty() ? "the library's folder " + folder.getFullPathName() + " " + folderRefuses
                                            : juce::String ("no permission to read and write the library file");
        break;
    default:
        reason = juce::String::fromUTF8 (sqlite3_errstr (rc));
        break;
    }

    // Needed after a failed open too, since SQLite usually hands out a connection even then;
    // closing null does nothing.
    sqlite3_close (connection);
    return reason;
}
} // namespace

//==============================================================================
SqliteDatabase::SqliteDatabase()
    : pool (std::make_unique<SqliteConnectionPool>()),
      editQueue (std::make_unique<LibraryEditQueue> (*this))
{
    genreDetector = [] (const juce::String& path) { return GenreDetector::detectGenre (path); };
    fileIsThere = [] (const juce::String& path) {
        struct stat info;
        return FileNameBytes::statPath (path, info);
    };
}

// The timer stops first, so that no checkpoint starts while the database closes. The pool goes
// last because closeDatabase still borrows the writer from it.
SqliteDatabase::~SqliteDatabase()
{
    stopTimer();
    closeDatabase();
    pool.reset();
}

void SqliteDatabase::setGenreDetector (std::function<juce::String (const juce::String&)> detector)
{
    genreDetector = std::move (detector);
}

// The lock cannot be had for writing while another thread reads or writes under it. Work that
// borrowed the writer without that lock, as executeSQL does, is found by the second question. The
// answer holds only for the moment it is given, and nothing here waits.
bool SqliteDatabase::isHeldByOtherWork()
{
    if (! open || pool == nullptr)
        return false;
    if (! databaseLock.tryEnterWrite())
        return true;
    const bool writing = pool->isWriterLentOut();
    databaseLock.exitWrite();
    return writing;
}

// Throws where the pool would give a null handle, so callers may use the result unchecked but need
// a handler. Waits at most a second for a reader to come free.
SqliteConnectionPool::ConnectionHandle SqliteDatabase::borrowRead()
{
    if (pool == nullptr)
        throw std::runtime_error ("Connection pool not initialized");
    auto handle = pool->getReadConnection (1000);
    if (! handle)
        throw std::runtime_error ("Failed to get read connection from pool");
    return handle;
}

// Unlike borrowRead this has no time limit: it waits for as long as another borrower keeps the
// writer.
SqliteConnectionPool::ConnectionHandle SqliteDatabase::borrowWrite()
{
    if (pool == nullptr)
        throw std::runtime_error ("Connection pool not initialized");
    auto handle = pool->getWriteConnection();
    if (! handle)
        throw std::runtime_error ("Failed to get write connection from pool");
    return handle;
}

//==============================================================================
bool SqliteDatabase::openDatabase (const juce::File& file)
{
    waitForFullTextCheck(); // before the lock, which the check's thread takes too
    editQueue->waitUntilWritten (editsWrittenAtCloseMs);
    const juce::ScopedWriteLock lock (databaseLock);

    if (open)
    {
        // The queued edits were already waited for above, before the lock was taken; the flag
        // keeps closeDatabase from waiting for them again while this thread holds it.
        const juce::ScopedValueSetter<bool> inOpen (closingToOpen, true);
        closeDatabase();
    }

    databasePath = file.getFullPathName();
    file.getParentDirectory().createDirectory();
    takeNoteOfStampBeforeOpen (file);

    if (! pool->initialize (databasePath, 6))
    {
        // setError clears the detail, so the explanation is filled in after it. It is worked out
        // only now because it opens a connection of its own.
        setError (DatabaseError::Type::QueryFailed, "Failed to initialize connection pool", -1);
        {
            std::lock_guard<std::mutex> errorLock (errorMutex);
            lastError.detail = describeOpenFailure (file);
        }
        logInfo ("SqliteDatabase: Cannot open the library at " + databasePath + " - " + getLastError().describe());
        return false;
    }

    {
        std::lock_guard<std::mutex> known (knownFoldersLock);
        lastKnownFolders.clear();
    }
    rememberLibraryFile(); // before the open flag: no check compares with the last file's identity
    // Set before the schema is checked, because closeDatabase returns at once while this is false
    // and the failures below rely on it to shut the pool down.
    open = true;

    {
        auto writer = pool->getWriteConnection();
        bool walOk = false;

        if (writer)
        {
            Statement stmt (writer, "PRAGMA journal_mode=WAL");
            walOk = stmt && sqlite3_step (stmt) == SQLITE_ROW && columnText (stmt, 0).equalsIgnoreCase ("wal");
        }

        if (! walOk)
        {
            setErrorFromSqlite (writer, "Failed to enable WAL mode");
            {
                std::lock_guard<std::mutex> errorLock (errorMutex);
                lastError.detail = describeOpenFailure (file);
            }
            logInfo ("SqliteDatabase: Cannot open the library at " + databasePath + " - " + getLastError().message);
            // closeDatabase may borrow the writer itself, and would wait forever for the one still
            // held here.
            writer.reset();
            closeDatabase();
            return false;
        }

        logDebug ("WAL mode enabled");

        // Checkpoints only after a look at the file: SQLite's own would write the log
        // into a file copied over this one.
        sqlite3_wal_hook (writer, afterCommit, this);
    }
    noteOwnChangeOfLibraryFile(); // the switch to the log rewrote the header

    // These settings belong to a connection, not to the file, and executeSQL runs them on the
    // writer alone. A negative cache size counts KiB, so -64000 allows about 62 MiB while the
    // writer works. Their results are not looked at: a refused setting does not fail the open.
    executeSQL ("PRAGMA synchronous = NORMAL");
    executeSQL ("PRAGMA cache_size = -64000");
    executeSQL ("PRAGMA temp_store = MEMORY");
    // The writer reads through its own bounded cache: mapped, every page its writes
    // and checkpoints went over stayed resident, the whole library after a large run.
    executeSQL ("PRAGMA mmap_size = 0");

    bool tablesOk = false;
    try
    {
        tablesOk = createTables();
    }
    catch (const std::exception& e)
    {
        // No connection during the schema check: a failed open, never a half-open one.
        setError (DatabaseError::Type::QueryFailed, juce::String ("Failed to create tables: ") + e.what(), 0);
        logInfo (juce::String ("SqliteDatabase: schema check failed: ") + e.what());
    }

    // Taken out even when the schema check failed, so that a later open never acts on a value left
    // by this one.
    const auto backgroundCheck = std::exchange (backgroundCheckReplacedTriggers, std::nullopt);
    if (! tablesOk)
    {
        closeDatabase();
        return false;
    }

    if (backgroundCheck.has_value())
    {
        // A held check keeps its value until startFullTextCheck is called, or is dropped when the
        // database closes.
        if (fullTextCheckWaitsForStart)
            heldFullTextCheck = backgroundCheck;
        else
            startFullTextCheckThread (*backgroundCheck);
    }

    // Since the switch to the log only checkpoints wrote the file itself, and they take
    // note of their own writes: a change found now is another's, told like any other.
    if (checkLibraryFile() == LibraryFileState::unchanged)
        noteOwnChangeOfLibraryFile();
    (void) readAllWatchedFolders(); // kept, should the file be lost in place
    juce::Logger::writeToLog ("SQLite database opened: " + databasePath);
    return true;
}

// The thread member must not be joinable here, as assigning over a running thread ends the
// process. openDatabase joins the earlier one first, and startFullTextCheck looks before it calls.
void SqliteDatabase::startFullTextCheckThread (bool triggersReplaced)
{
    // Under an open it starts once the open lets go of the lock; closeDatabase waits for it.
    fullTextCheck = std::thread ([this, triggersReplaced] {
        // Shared with other readers, but it keeps openDatabase and closeDatabase from changing the
        // connections under the check. The open flag is read after the lock, since the open may
        // have failed while the thread waited for it.
        const juce::ScopedReadLock lock (databaseLock);
        if (! open)
            return;
        // Nothing may leave a thread: a library file replaced meanwhile lends no reader,
        // and the watch on the file tells the user of that.
        try
        {
            checkFullTextIndex (false, triggersReplaced);
        }
        catch (const std::exception& e)
        {
            logInfo (juce::String ("SqliteDatabase: the full-text index check stopped: ") + e.what());
        }
    });
}

void SqliteDatabase::startFullTextCheck()
{
    const auto held = std::exchange (heldFullTextCheck, std::nullopt);
    if (held.has_value() && open && ! fullTextCheck.joinable())
        startFullTextCheckThread (*held);
}

// Never call this for the first time with databaseLock held for writing: the check's thread may be
// waiting for that lock and would never finish. A second call finds nothing to join and returns.
void SqliteDatabase::waitForFullTextCheck()
{
    if (fullTextCheck.joinable())
        fullTextCheck.join();
}

void SqliteDatabase::closeDatabase()
{
    // A check held for this file must not run on the next one opened.
    heldFullTextCheck.reset();
    waitForFullTextCheck();
    // Edits queued while background work held the library go in before it closes.
    if (! closingToOpen)
        editQueue->waitUntilWritten (editsWrittenAtCloseMs);
    const juce::ScopedWriteLock lock (databaseLock);

    if (! open)
        return;

    const auto state = checkLibraryFile();
    // Both answers are needed: a file marked as lost stays not ours even if what is at the path
    // looks unchanged now. From here on this can only turn from true to false.
    bool ours = state == LibraryFileState::unchanged && ! isLibraryFileLost();
    if (ours)
    {
        // Bounded, as SQLite advises before a close: an unbounded analysis of a library of
        // a million rows, with its fifteen indexes, held the end for seconds.
        if (auto writer = pool->getWriteConnection())
            sqlite3_exec (writer, "PRAGMA analysis_limit = 400; PRAGMA optimize", nullptr, nullptr, nullptr);
    }
    else if (! isLibraryFileLostInPlace() && (state == LibraryFileState::gone || state == LibraryFileState::replaced))
    {
        // Moved or deleted: the log's pages go into the file they belong to, through the
        // descriptor still open on it, and never into what is at the path now.
        if (auto writer = pool->getWriteConnectionUnguarded())
            emptyLogOfLostFile (writer);
    }

    {
        // The last close checkpoints: no look at the file may take that for another's change.
        const std::lock_guard<std::recursive_mutex> changing (fileChangeLock);
        // Asked again, since the optimising above took time in which the file may have been
        // replaced. The writer's handle has gone by now, which matters because a commit takes this
        // lock while it holds the writer.
        ours = ours && checkLibraryFile() == LibraryFileState::unchanged && ! isLibraryFileLost();
        if (ours)
            beginOwnChangeOfLibraryFile();
        // A statement belongs to the connection that prepared it and has to go before the pool
        // closes that connection.
        finalizeReusedStatements();
        pool->shutdown (ours);
        open = false;
        forgetLibraryFileDescriptors();
        // At rest now, as the next start finds it.
        if (const auto stamp = ours && fileStamp != nullptr ? LibraryFileStamp::readAtRest (juce::File (databasePath)) : std::nullopt)
            fileStamp->settle (*stamp);
        fileStamp.reset();
    }
    // Reached with the log left as it was, since the shutdown was told not to checkpoint. While
    // the file is merely out of reach nothing is removed.
    if (! ours && state != LibraryFileState::unreachable)
        removeOwnLogFiles();
    // A transaction still open ended with its connection and was rolled back, so a later begin has
    // to start a new one.
    transactionActive = false;
    juce::Logger::writeToLog ("SQLite database closed");
}

// Has to run before the pool opens the file, because SQLite reads a log it finds beside a database
// as part of it.
void SqliteDatabase::takeNoteOfStampBeforeOpen (const juce::File& file)
{
    const std::lock_guard<std::recursive_mutex> changing (fileChangeLock);
    // Below zero means the length of the log is not known yet. Only zero lets checkpointOwnFile
    // skip its work, so the first checkpoint after an open is really tried even when nothing was
    // committed.
    logFrames = -1;
    strayLogsSetAside.clear();
    fileStamp.reset();
    if (! keepsFileStamp)
    {
        // This open's writes are not recorded: the record can no longer tell a log.
        if (LibraryFileStamp::recordFileOf (file).existsAsFile())
            LibraryFileStamp (file).markChanging();
        return;
    }
    strayLogsSetAside = LibraryFileStamp::setStrayLogsAside (file);
    fileStamp = std::make_unique<LibraryFileStamp> (file);
    beginOwnChangeOfLibraryFile(); // the switch to the log may write the header
}

// Comes before a write to the file itself, and noteOwnChangeOfLibraryFile follows it. Without a
// stamp it does nothing, and a mark that fails is only logged: the write goes ahead. The mutex is
// recursive because callers such as checkpointOwnFile already hold it.
void SqliteDatabase::beginOwnChangeOfLibraryFile()
{
    const std::lock_guard<std::recursive_mutex> changing (fileChangeLock);
    if (fileStamp != nullptr)
        if (const auto marked = fileStamp->markChanging(); marked.failed())
            logInfo ("SqliteDatabase: the record of the library file could not be marked as changing: " + marked.getErrorMessage());
}

//==============================================================================
LibraryFileLink& SqliteDatabase::attachLibraryFileLink (const std::function<std::unique_ptr<LibraryFileLink>()>& make)
{
    const std::lock_guard<std::mutex> attaching (fileLinkLock);
    if (ownedFileLink == nullptr)
    {
        ownedFileLink = make();
        fileLink = ownedFileLink.get();
    }
    return *ownedFileLink;
}

// With no link attached the file counts as unchanged and never lost, and the forwarding methods
// below do nothing. Opening, writing and closing therefore work without one, but a file swapped by
// another program goes unnoticed.
LibraryFileState SqliteDatabase::checkLibraryFile()
{
    auto* link = fileLink.load();
    return link != nullptr ? link->checkLibraryFile() : LibraryFileState::unchanged;
}

bool SqliteDatabase::isLibraryFileLost() const noexcept
{
    const auto* link = fileLink.load();
    return link != nullptr && link->isLibraryFileLost();
}

bool SqliteDatabase::isLibraryFileLostInPlace() const noexcept
{
    const auto* link = fileLink.load();
    return link != nullptr && link->isLibraryFileLostInPlace();
}

juce::String SqliteDatabase::describeLibraryFileState (LibraryFileState state) const
{
    const auto* link = fileLink.load();
    return link != nullptr ? link->describeLibraryFileState (state) : juce::String();
}

void SqliteDatabase::rememberLibraryFile()
{
    if (auto* link = fileLink.load())
        link->rememberLibraryFile();
}

void SqliteDatabase::noteOwnChangeOfLibraryFile()
{
    if (auto* link = fileLink.load())
        link->noteOwnChangeOfLibraryFile();
}

void SqliteDatabase::forgetLibraryFileDescriptors()
{
    if (auto* link = fileLink.load())
        link->forgetLibraryFileDescriptors();
}

void SqliteDatabase::removeOwnLogFiles()
{
    if (auto* link = fileLink.load())
        link->removeOwnLogFiles();
}

void SqliteDatabase::emptyLogOfLostFile (sqlite3* writer)
{
    if (auto* link = fileLink.load())
        link->emptyLogOfLostFile (writer);
}

// Returns a copy, so the caller needs no lock. The list is emptied by the next open, not by a
// close, and can still be asked for once the file is lost.
std::vector<WatchedFolder> SqliteDatabase::getLastKnownWatchedFolders() const
{
    std::lock_guard<std::mutex> lock (knownFoldersLock);
    return lastKnownFolders;
}

// The caller must hold the writer. The lock spans the look at the file, the mark, the copying and
// the note, so that no other check takes the half-written file for someone else's change. False
// means the file is not ours or SQLite failed.
bool SqliteDatabase::checkpointOwnFile (sqlite3* writer, int mode)
{
    const std::lock_guard<std::recursive_mutex> changing (fileChangeLock);
    if (writer == nullptr || checkLibraryFile() != LibraryFileState::unchanged || isLibraryFileLost())
        return false;
    // Nothing committed since the last whole checkpoint: nothing would be written.
    if (logFrames == 0)
        return true;
    beginOwnChangeOfLibraryFile();
    int inLog = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2 (writer, nullptr, mode, &inLog, &copied);
    // Noted after a failure as well, since some pages may have reached the file before it.
    noteOwnChangeOfLibraryFile();
    // A passive checkpoint succeeds even when readers keep it from copying everything. With 1200
    // pages in the log and 900 copied the count stays, and the next call tries again; with 1200 of
    // 1200 it drops to 0 and later calls return early until a commit sets it.
    if (rc == SQLITE_OK && inLog == copied)
        logFrames = 0;
    return rc == SQLITE_OK;
}

// SQLite calls this on the committing thread, while that thread still has the writer, so the
// connection passed in is used and none is borrowed. With a limit of 1000, a commit that leaves
// 999 pages in the log does nothing more and one that leaves 1000 starts a checkpoint; a limit of
// 0 turns this off. A failed checkpoint is not reported, because any other return value would make
// a commit that succeeded look failed.
int SqliteDatabase::afterCommit (void* self, sqlite3* writer, const char*, int pages)
{
    auto& database = *static_cast<SqliteDatabase*> (self);
    database.logFrames = pages;
    const int limit = database.autoCheckpointPages;
    if (limit > 0 && pages >= limit)
        database.checkpointOwnFile (writer, SQLITE_CHECKPOINT_PASSIVE);
    return SQLITE_OK;
}

void SqliteDatabase::startCheckpointTimer()
{
    periodicCheckpointEnabled = true;
    // In milliseconds: a checkpoint is tried every half minute, besides those afterCommit starts.
    startTimer (30000);
}

void SqliteDatabase::timerCallback()
{
    if (periodicCheckpointEnabled && open)
        checkpointWAL();
}

//==============================================================================
bool SqliteDatabase::executeSQL (const juce::String& sql)
{
    if (pool == nullptr)
        return false;

    // Without a writer (closed or failed open) report failure rather than throw:
    // callers elsewhere run maintenance statements without a handler.
    auto writer = pool->getWriteConnection();
    if (! writer)
    {
        setError (DatabaseError::Type::QueryFailed, "Failed to get write connection from pool", SQLITE_NOMEM);
        return false;
    }
    return executeSQLOnConnection (writer, sql);
}

bool SqliteDatabase::executeSQLOnConnection (sqlite3* connection, const juce::String& sql)
{
    if (connection == nullptr)
        return false;

    char* error = nullptr;
    const int rc = sqlite3_exec (connection, sql.toRawUTF8(), nullptr, nullptr, &error);

    if (rc == SQLITE_OK)
        return true;

    // A full disk is called so, as every other write on it tells it, also where SQLite
    // tells it as a disk I/O error.
    const bool full = errorText (connection) == "the disk is full";
    const auto text = full ? juce::String ("the disk is full") : error != nullptr ? juce::String::fromUTF8 (error)
                                                                                  : juce::String ("Unknown error");
    sqlite3_free (error);
    // Only ever raised here: a later failure of another kind leaves it set.
    fullDiskMet = fullDiskMet || full;
    setError (DatabaseError::Type::QueryFailed, "SQL execution failed: " + text, rc);
    logDebug ("SQL Error: " + text + " (code: " + juce::String (rc) + ")");
    return false;
}

// The statement stays owned by this cache, so callers must not finalize it. It comes back as its
// last use left it, with its bindings and position, since nothing is reset here. Another writer
// empties the cache first, because a statement works only on its own connection. Null means the
// text did not compile, and no error is recorded.
sqlite3_stmt* SqliteDatabase::reusedStatement (sqlite3* writer, const juce::String& sql)
{
    if (writer != reusedStatementsWriter)
    {
        finalizeReusedStatements();
        reusedStatementsWriter = writer;
    }
    if (const auto found = reusedStatementsByText.find (sql.toRawUTF8()); found != reusedStatementsByText.end())
        return found->second;
    if (const auto found = reusedStatements.find (sql); found != reusedStatements.end())
        return found->second;

    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3 (writer, sql.toRawUTF8(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize (stmt);
        return nullptr;
    }
    const auto kept = reusedStatements.emplace (sql, stmt).first;
    // The key is taken from the string stored in the first map, not from the caller's, which may
    // be gone after the call. The two maps therefore have to be emptied together.
    reusedStatementsByText.emplace (kept->first.toRawUTF8(), stmt);
    return stmt;
}

void SqliteDatabase::finalizeReusedStatements()
{
    for (const auto& [sql, stmt] : reusedStatements)
        sqlite3_finalize (stmt);
    reusedStatements.clear();
    reusedStatementsByText.clear();
    reusedStatementsWriter = nullptr;
}

// The caller owns the statement and has to finalize it. A null connection is reported as a failure
// too. Finalizing null leaves SQLite's error in place, so it can still be read afterwards.
sqlite3_stmt* SqliteDatabase::prepareStatementOnConnection (sqlite3* connection, const juce::String& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (connection != nullptr && sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &stmt, nullptr) == SQLITE_OK)
        return stmt;

    sqlite3_finalize (stmt);
    setErrorFromSqlite (connection, "Failed to prepare statement: " + sql);
    return nullptr;
}

// Puts the plain message and the reason in separate fields, where setErrorFromSqlite joins them in
// one. A detail passed in wins over SQLite's words, while type and code still come from the
// connection. With a null connection the type is QueryFailed and the code 0, which
// runWriteTransaction then corrects.
void SqliteDatabase::recordWriteFailure (sqlite3* connection, const juce::String& message, const juce::String& detail)
{
    auto reason = detail;
    auto type = DatabaseError::Type::QueryFailed;
    int code = 0;

    if (connection != nullptr && sqlite3_errcode (connection) != SQLITE_OK)
    {
        setErrorFromSqlite (connection, message);
        const auto error = getLastError();
        type = error.type;
        code = error.code;
        if (reason.isEmpty())
            reason = errorText (connection);
    }

    {
        std::lock_guard<std::mutex> lock (errorMutex);
        lastError.type = type;
        lastError.message = message;
        lastError.code = code;
        lastError.detail = reason;
    }

    logInfo ("Database: " + message + (reason.isNotEmpty() ? ": " + reason : juce::String()));
}

// Runs the steps and commits if they return true; false or an exception takes their writes back.
// They must work on the connection they are given, as asking the pool for the writer would wait
// for this very call. They may run once per attempt, so they must not build on results of an
// earlier run.
bool SqliteDatabase::runWriteTransaction (const juce::String& failureMessage, const std::function<bool (sqlite3*)>& steps,
                                          int attempts)
{
    if (! open || pool == nullptr)
        return false;

    const juce::ScopedWriteLock lock (databaseLock);
    auto writer = pool->getWriteConnection();
    if (! writer)
    {
        if (const auto state = checkLibraryFile(); state != LibraryFileState::unchanged)
        {
            // recordWriteFailure takes errorMutex itself, and that mutex is not recursive, so it
            // is locked here only afterwards. NotFound tells callers that the file is the trouble
            // and not the query.
            recordWriteFailure (nullptr, failureMessage, describeLibraryFileState (state));
            std::lock_guard<std::mutex> errorLock (errorMutex);
            lastError.type = DatabaseError::Type::NotFound;
            return false;
        }
        recordWriteFailure (nullptr, failureMessage + " (no write connection)");
        return false;
    }

    // Inside a transaction a caller began (beginTransaction) the steps run in a
    // savepoint, so that a failure takes back only their own writes.
    const bool nested = sqlite3_get_autocommit (writer) == 0;
    // BEGIN IMMEDIATE asks for the write lock at once, so a busy library shows up before any step
    // has run. Releasing the inner savepoint does not commit: the writes last only if the caller's
    // own transaction does. ROLLBACK TO leaves the savepoint standing, which is why a RELEASE
    // follows it.
    const char* const begin = nested ? "SAVEPOINT run_write" : "BEGIN IMMEDIATE";
    const char* const commit = nested ? "RELEASE run_write" : "COMMIT";
    const char* const rollback = nested ? "ROLLBACK TO run_write; RELEASE run_write" : "ROLLBACK";

    juce::String reason;
    int code = SQLITE_OK;

    for (int attempt = 1; attempt <= juce::jmax (1, attempts); ++attempt)
    {
        if (sqlite3_exec (writer, begin, nullptr, nullptr, nullptr) == SQLITE_OK)
        {
            bool ok = false;
            try
            {
                ok = steps (writer) && sqlite3_exec (writer, commit, nullptr, nullptr, nullptr) == SQLITE_OK;
                if (! ok)
                {
                    // Taken before the roll-back, which would replace SQLite's words.
                    code = sqlite3_extended_errcode (writer);
                    reason = errorText (writer);
                }
            }
            catch (const std::exception& e)
            {
                code = SQLITE_ERROR;
                reason = e.what();
            }

            if (ok)
                return true;

            // The result is not looked at: after some errors, such as a full disk, SQLite may have
            // ended the transaction itself, and this then merely reports that there is none.
            sqlite3_exec (writer, rollback, nullptr, nullptr, nullptr);
        }
        else
        {
            code = sqlite3_extended_errcode (writer);
            reason = errorText (writer);
        }

        // Only a library busy elsewhere is worth another attempt.
        if ((code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED)
            break;
        // The pause grows with each attempt: 25 ms, then 50, then 75. The writer and databaseLock
        // stay held meanwhile.
        if (attempts > 1)
            juce::Thread::sleep (25 * attempt);
    }

    // No connection is passed, as the roll-back has replaced its error; the code and reason saved
    // earlier are used. The low byte sorts extended codes too: 517 is 2 * 256 + 5, and 5 is
    // SQLITE_BUSY.
    recordWriteFailure (nullptr, failureMessage, reason);
    {
        std::lock_guard<std::mutex> errorLock (errorMutex);
        lastError.code = code;
        if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
            lastError.type = DatabaseError::Type::Busy;
        else if ((code & 0xff) == SQLITE_CORRUPT)
            lastError.type = DatabaseError::Type::Corrupt;
    }
    return false;
}

// Returns the number of rows changed, or -1 when nothing was written. The SQL must yield no rows,
// since a first step that gives one counts as failure. The statement is finalized when the lambda
// returns, before the commit runs.
int SqliteDatabase::runWrite (const juce::String& sql, const std::function<void (sqlite3_stmt*)>& bind,
                              const juce::String& failureMessage, RowRule rule)
{
    int changed = -1;
    const bool ok = runWriteTransaction (failureMessage, [&] (sqlite3* writer) {
        Statement stmt (writer, sql);
        if (! stmt)
            return false;
        if (bind)
            bind (stmt);
        if (sqlite3_step (stmt) != SQLITE_DONE)
            return false;
        changed = sqlite3_changes (writer);
        return true;
    });

    if (! ok)
        return -1;

    // The transaction has already been committed, so the result stays 0 and not -1; only the last
    // error tells that a row was expected.
    if (changed == 0 && rule == RowRule::rowRequired)
    {
        setError (DatabaseError::Type::QueryFailed, failureMessage, 0);
        logInfo ("Database: " + failureMessage + ": no such row");
    }
    return changed;
}

//==============================================================================
SqliteDatabase::DatabaseError SqliteDatabase::getLastError() const
{
    std::lock_guard<std::mutex> lock (errorMutex);
    return lastError;
}

// Clears the detail of the error before, so that it never stands beside a new message. Code that
// has a detail to give must set it after this call.
void SqliteDatabase::setError (DatabaseError::Type type, const juce::String& message, int code)
{
    std::lock_guard<std::mutex> lock (errorMutex);
    lastError.type = type;
    lastError.message = message;
    lastError.code = code;
    lastError.detail.clear();
}

// Call it straight after the failure, as the next call on the connection replaces SQLite's error.
// A null connection gets SQLITE_NOMEM, the code SQLite itself gives for one.
void SqliteDatabase::setErrorFromSqlite (sqlite3* connection, const juce::String& context)
{
    const int code = connection != nullptr ? sqlite3_errcode (connection) : SQLITE_NOMEM;
    DatabaseError::Type type = DatabaseError::Type::QueryFailed;

    switch (code & 0xff)
    {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        type = DatabaseError::Type::Busy;
        break;
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
        type = DatabaseError::Type::Corrupt;
        break;
    case SQLITE_NOTFOUND:
        type = DatabaseError::Type::NotFound;
        break;
    default:
        break;
    }

    setError (type, context + ": " + errorText (connection), code);
}

//==============================================================================
bool SqliteDatabase::beginTransaction()
{
    if (! open)
        return false;
    if (transactionActive)
        return true;

    try
    {
        if (! executeSQL ("BEGIN IMMEDIATE TRANSACTION"))
            return false;
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, e.what(), 0);
        return false;
    }

    transactionActive = true;
    return true;
}

bool SqliteDatabase::commitTransaction()
{
    if (! open || ! transactionActive)
        return false;

    try
    {
        // After a failed commit the flag stays set, so the commit can be tried again.
        if (! executeSQL ("COMMIT"))
            return false;
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, e.what(), 0);
        return false;
    }

    transactionActive = false;
    return true;
}

void SqliteDatabase::checkpointWAL()
{
    if (pool == nullptr)
        return;

    auto writer = pool->getWriteConnection();
    if (writer)
        checkpointOwnFile (writer, SQLITE_CHECKPOINT_PASSIVE);
}

// Committed edits are already in the log; this only moves them into the main file. Success does
// not promise that every page was moved, as readers may hold some back.
void SqliteDatabase::saveToFile()
{
    if (! open)
        return;

    auto writer = pool->getWriteConnection();
    const bool ok = writer && checkpointOwnFile (writer, SQLITE_CHECKPOINT_PASSIVE);

    juce::Logger::writeToLog (ok ? "Database checkpoint completed successfully" : "WARNING: Database checkpoint failed");
}

// The write lock is held throughout, so other work under databaseLock waits until it ends. SQLite
// refuses VACUUM inside a transaction, so one left open by beginTransaction makes this return
// false with the error set.
bool SqliteDatabase::vacuumDatabase()
{
    if (! open)
    {
        logDebug ("vacuumDatabase: Database not open");
        return false;
    }

    const juce::File file (databasePath);
    const auto initialSize = file.getSize();
    logDebug ("Starting database VACUUM. Initial size: " + juce::String (initialSize / 1048576) + " MB");
    logDebug ("VACUUM starting, initial size: " + juce::String (initialSize) + " bytes");

    const juce::ScopedWriteLock lock (databaseLock);
    bool ok = false;

    try
    {
        auto writer = borrowWrite();

        logDebug ("Setting VACUUM timeout to 5 minutes");
        sqlite3_busy_timeout (writer, 300000);

        // Runs on the connection already held, since executeSQL would wait for it. It commits on
        // its own: if it fails the VACUUM still runs, and if the VACUUM fails the rows stay
        // deleted.
        if (executeSQLOnConnection (writer, "DELETE FROM midi_fingerprints WHERE file_id NOT IN (SELECT id FROM midi_files)"))
        {
            const int removed = sqlite3_changes (writer);
            if (removed > 0)
                logDebug ("Cleaned up " + juce::String (removed) + " orphaned fingerprints");
        }

        logDebug ("Executing VACUUM command");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        char* error = nullptr;
        const int rc = sqlite3_exec (writer, "VACUUM", nullptr, nullptr, &error);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        if (rc != SQLITE_OK)
        {
            const auto text = error != nullptr ? juce::String::fromUTF8 (error) : juce::String ("Unknown error");
            logInfo ("VACUUM failed: " + text);
            logDebug ("VACUUM failed with error code " + juce::String (rc) + ": " + text);
            setError (DatabaseError::Type::QueryFailed, "VACUUM failed: " + text, rc);
        }
        else
        {
            ok = true;
            logDebug ("VACUUM command completed successfully in " + juce::String (seconds, 2) + " seconds");
            logDebug ("VACUUM completed in " + juce::String (seconds, 2) + " seconds");
        }
        sqlite3_free (error);
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, juce::String ("VACUUM failed: ") + e.what(), 0);
        return false;
    }

    if (ok)
    {
        const auto finalSize = file.getSize();
        logDebug ("Database VACUUM completed. Final size: " + juce::String (finalSize / 1048576) + " MB. " + "Space reclaimed: " + juce::String ((initialSize - finalSize) / 1048576) + " MB");
        try
        {
            // The writer's handle went with the block above, so it can be borrowed again. A
            // failure here leaves the result true, because the VACUUM itself is done.
            executeSQL ("ANALYZE");
        }
        catch (const std::exception&)
        {
        }
    }

    return ok;
}
