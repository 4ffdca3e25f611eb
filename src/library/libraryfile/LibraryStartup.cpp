#include "LibraryStartup.h"

#include "HeldAnalysis.h"
#include "HeldLibraryCopy.h"
#include "LibraryFileLife.h"

#include "library/drives/FolderWalk.h"
#include "library/store/LibraryFileStamp.h"

#include "config/LogManager.h"

#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace
{
/** A library gone or emptied before this start: the copy of its rows and analysis the
    last run held beside it is the only one left, and the new library's own copy would
    replace it. It is made a whole library beside the path (".kept-<time>", which the
    start-up notice names), or, when that cannot be written, kept under another name. */
juce::File keepHeldCopyOfLostLibrary (const juce::File& library)
{
    const juce::File held (library.getFullPathName() + ".analysis");
    const int files = HeldAnalysis::countHeldAnalysisRows (held);
    if (files <= 0)
        return {};

    HeldLibrary lost;
    lost.analysis = held;
    lost.rowsFromAnalysis = true;
    const auto kept = NewLibraryFile::keptCopyFile (library);
    const auto written = HeldLibraryCopy::writeHeldLibrary (lost, kept);
    if (written.wasOk())
    {
        LogManager::info ("LibraryStartup: no library could be read at " + library.getFullPathName() + ": the " + juce::String (files) + " files and their analysis the last run held beside it are kept as the library " + kept.getFullPathName());
        return kept;
    }

    const auto aside = NewLibraryFile::keptCopyFile (held);
    if (! held.moveFileTo (aside))
    {
        LogManager::info ("LibraryStartup: the copy of the lost library's " + juce::String (files) + " files at " + held.getFullPathName() + " could not be kept: " + written.getErrorMessage());
        return {};
    }
    LogManager::info ("LibraryStartup: no library was at " + library.getFullPathName() + " and none could be written from the copy of its " + juce::String (files) + " files held beside it (" + written.getErrorMessage() + "): that copy is kept as " + aside.getFullPathName());
    return aside;
}
/** A start before this one kept the rows held beside the library already (its file could
    not be read then either): the same rows are not kept twice. A copy the last run was
    ended before it held a row keeps none of them. */
bool keptSinceHeld (const juce::File& library)
{
    const juce::File held (library.getFullPathName() + ".analysis");
    for (const auto& kept : library.getParentDirectory().findChildFiles (juce::File::findFiles, false, library.getFileName() + ".kept-*"))
        if (kept.getLastModificationTime() >= held.getLastModificationTime() && NewLibraryFile::lookInto (kept, NewLibraryFile::Whose::anyones).holdsRows())
            return true;
    return false;
}

/** The copy the last run wrote of its window holds the rows, unless it was ended first. */
bool keptCopyHoldsRows (const NewLibraryFile::LeftOver& leftOver)
{
    return ! leftOver.keptCopies.isEmpty() && NewLibraryFile::lookInto (leftOver.keptCopies.getFirst(), NewLibraryFile::Whose::anyones).holdsRows();
}

} // namespace

juce::File LibraryStartup::getDatabaseFile (const juce::File& appDataFolder)
{
    return appDataFolder.getChildFile ("db").getChildFile ("Tessaro_Library.db");
}

juce::Array<juce::File> LibraryStartup::checkpointWalBeforeOpen (const juce::File& databaseFile)
{
    if (! databaseFile.existsAsFile())
    {
        LogManager::info ("checkpointWALBeforeOpen: Database file doesn't exist yet");
        return {};
    }

    // A log left beside a file put there since is another file's: played, it would
    // damage the one the user put there.
    auto strayLogs = LibraryFileStamp::setStrayLogsAside (databaseFile);
    if (! LibraryFileStamp::hasLog (databaseFile))
        return strayLogs;

    LogManager::info ("checkpointWALBeforeOpen: Starting WAL checkpoint before opening database");
    if (const auto marked = LibraryFileStamp (databaseFile).markChanging(); marked.failed())
        LogManager::info ("checkpointWALBeforeOpen: the record of the library file could not be marked as changing: " + marked.getErrorMessage());

    sqlite3* connection = nullptr;
    if (sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    {
        sqlite3_close (connection);
        LogManager::info ("checkpointWALBeforeOpen: Failed to open database for checkpoint");
        return strayLogs;
    }

    char* error = nullptr;
    if (sqlite3_exec (connection, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, &error) == SQLITE_OK)
        LogManager::info ("checkpointWALBeforeOpen: WAL checkpoint(TRUNCATE) succeeded");
    else
        LogManager::info ("checkpointWALBeforeOpen: WAL checkpoint failed: " + juce::String (error != nullptr ? error : "unknown error"));

    sqlite3_free (error);
    sqlite3_close (connection);
    return strayLogs;
}

bool LibraryStartup::holdsLibrary (const juce::File& databaseFile)
{
    // Its tables only: the open reads the rest, and a large library is not read twice.
    return NewLibraryFile::lookInto (databaseFile, NewLibraryFile::Whose::own, NewLibraryFile::Look::tables).isLibraryFile();
}

LibraryStartup::Result LibraryStartup::open (SqliteDatabase& database, const Options& options)
{
    Result result;
    const auto dbFolder = options.appDataFolder.getChildFile ("db");

    if (! options.appDataFolder.isDirectory())
    {
        options.appDataFolder.createDirectory();
        LogManager::debug ("MainComponent: Created Tessaro directory: " + options.appDataFolder.getFullPathName());
    }

    if (! dbFolder.isDirectory())
    {
        dbFolder.createDirectory();
        LogManager::debug ("MainComponent: Created database directory: " + dbFolder.getFullPathName());
    }

    const auto file = getDatabaseFile (options.appDataFolder);
    LogManager::debug ("MainComponent: Database file path: " + file.getFullPathName());
    // Before anything looks at the path: a new file an ended run left whole takes it.
    result.leftOver = NewLibraryFile::finishLeftOver (file, options.userFieldJournal);
    // Before its log is played in, which may fill the file out to its length again.
    const bool cutShort = LibraryFileStamp::isCutShort (file);
    result.changedElsewhere = file.existsAsFile() && LibraryFileStamp::compare (file) == LibraryFileStamp::Verdict::other;
    result.leftOver.strayLogs = checkpointWalBeforeOpen (file);
    const bool hadLibrary = holdsLibrary (file);
    const bool wasEmpty = file.existsAsFile() && file.getSize() == 0;
    // A copy the last run wrote of what its window held is newer than the one beside
    // the library, and is the one kept and told.
    if (! hadLibrary && ! keptCopyHoldsRows (result.leftOver))
        result.heldCopyKept = keepHeldCopyOfLostLibrary (file);

    // A file there that cannot be read whole: the rows the last run held beside it are
    // made a library of their own and offered, before anything replaces that copy.
    const auto keepHeldCopyOfUnreadable = [&] {
        result.unreadable = true;
        if (! keptCopyHoldsRows (result.leftOver) && result.heldCopyKept == juce::File() && ! keptSinceHeld (file))
            result.heldCopyKept = keepHeldCopyOfLostLibrary (file);
    };
    database.setKeepsFileStamp (true);
    LibraryFileLife::of (database); // its checks hold from the open on
    if (! database.openDatabase (file))
    {
        LogManager::info ("MainComponent: Failed to open database at " + file.getFullPathName());
        if (hadLibrary)
        {
            keepHeldCopyOfUnreadable();
            const auto error = database.getLastError();
            result.whyUnreadable = error.detail.isNotEmpty() ? error.detail : error.message;
        }
        return result;
    }
    if (hadLibrary && cutShort)
    {
        LogManager::info ("LibraryStartup: " + file.getFullPathName() + " is shorter than its header says: it was cut short");
        keepHeldCopyOfUnreadable();
        result.whyUnreadable = "it is shorter than its header says";
    }

    result.opened = true;
    result.madeNew = ! hadLibrary;
    result.foundEmpty = wasEmpty;
    database.startCheckpointTimer();

    result.fileCount = database.getTotalFileCount();
    LogManager::info ("MainComponent: Database opened successfully with " + juce::String (result.fileCount) + " existing files");
    result.largeLibrary = result.fileCount > 1000000;

    if (result.fileCount > 0 && wantsClearOnStartup (options.legacyValues))
    {
        if (options.selfTestMode)
        {
            LogManager::info (juce::String::fromUTF8 ("\xf0\x9f\xa7\xb9 Test mode: Clearing database of ") + juce::String (result.fileCount) + " old files");
            result.cleared = clearLibrary (database);
            if (result.cleared)
                result.fileCount = database.getTotalFileCount();
        }
        else
        {
            LogManager::info ("MainComponent: Ignoring clearDatabaseOnStartup outside the self-test mode");
        }
    }

    if (result.fileCount > 0)
        LogManager::info ("MainComponent: Loaded existing library with " + juce::String (result.fileCount) + " MIDI files");
    else
        LogManager::debug ("MainComponent: Created new empty database");

    result.foldersMigrated = migrateLegacyFolders (database, options.legacyValues);
    return result;
}

bool LibraryStartup::wantsClearOnStartup (const juce::var& legacyValues)
{
    const auto testing = legacyValues.getProperty ("testing", {});
    return testing.isObject() && (bool) testing.getProperty ("clearDatabaseOnStartup", false);
}

bool LibraryStartup::clearLibrary (SqliteDatabase& database)
{
    if (! database.isOpen())
        return false;

    // The tables that refer to a file go first; sqlite_sequence last restarts the ids.
    static const char* const tables[] = {"galaxy_layout", "galaxy_vectors", "midi_fingerprints",
                                         "collection_membership", "drum_subfolder_paths", "unreadable_files", "midi_files",
                                         "kept_user_fields", "user_field_moves", "watched_folders", "app_config", "sqlite_sequence"};

    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    auto writer = database.getConnectionPool().getWriteConnection();
    if (! writer)
        return false;

    bool ok = sqlite3_exec (writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (auto* table : tables)
    {
        if (! ok)
            break;

        const auto sql = juce::String ("DELETE FROM ") + table;
        if (sqlite3_exec (writer, sql.toRawUTF8(), nullptr, nullptr, nullptr) != SQLITE_OK)
        {
            LogManager::info ("MainComponent: Clearing the library failed at " + juce::String (table) + ": " + sqlite3_errmsg (writer));
            ok = false;
        }
    }

    if (ok)
        ok = sqlite3_exec (writer, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (! ok)
        sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);

    if (ok)
        LogManager::info ("Database cleared");
    return ok;
}

WatchedFolder LibraryStartup::folderFromLegacy (const juce::var& object)
{
    const auto get = [&object] (const char* key, const juce::var& fallback) {
        auto* dynamic = object.getDynamicObject();
        if (dynamic == nullptr || ! dynamic->hasProperty (key) || dynamic->getProperty (key).isMethod())
            return fallback;
        return dynamic->getProperty (key);
    };

    WatchedFolder folder;
    folder.folderPath = get ("folderPath", juce::String()).toString();
    folder.displayName = get ("displayName", juce::String()).toString();
    folder.enabled = (bool) get ("enabled", true);
    folder.dateAdded = (juce::int64) get ("dateAdded", juce::Time::currentTimeMillis());
    folder.lastScan = (juce::int64) get ("lastScan", (juce::int64) 0);
    folder.fileCount = (int) get ("fileCount", 0);
    folder.isOnline = (bool) get ("isOnline", true);
    return folder;
}

int LibraryStartup::migrateLegacyFolders (SqliteDatabase& database, const juce::var& legacyValues)
{
    const auto paths = legacyValues.getProperty ("paths", {});
    if (! paths.isObject() || ! paths.getDynamicObject()->hasProperty ("watchedFolders"))
        return 0;

    LogManager::debug ("MainComponent: Found watched folders in config.json, migrating to database...");
    const auto* folders = paths.getProperty ("watchedFolders", {}).getArray();
    if (folders == nullptr || folders->isEmpty())
        return 0;

    int migrated = 0;
    try
    {
        for (const auto& element : *folders)
        {
            if (! element.isObject())
                continue;

            const auto folder = folderFromLegacy (element);
            if (database.getWatchedFolderByPath (folder.folderPath) != nullptr)
            {
                LogManager::debug ("Folder already exists in database: " + folder.folderPath);
                continue;
            }

            const auto id = database.addWatchedFolder (folder);
            if (id > 0)
            {
                ++migrated;
                LogManager::debug ("Migrated folder to database: " + folder.folderPath + " with ID: " + juce::String (id));
            }
            else
            {
                LogManager::debug ("Failed to migrate folder: " + folder.folderPath);
            }
        }
    }
    catch (...)
    {
        LogManager::info ("MainComponent: Exception during watched folder migration");
    }

    if (migrated > 0)
        LogManager::debug ("MainComponent: Successfully migrated " + juce::String (migrated) + " watched folders to database");
    return migrated;
}

void LibraryStartup::removeRowsOfRemovedFolders (SqliteDatabase& database)
{
    if (! database.isOpen())
        return;

    try
    {
        // Every watched folder, enabled or not: a disabled folder is still the user's
        // and keeps its ratings and notes. A failed read gives no list and so no delete.
        const auto folders = database.readAllWatchedFolders();
        if (! folders)
        {
            LogManager::info ("MainComponent: Watched folders could not be read - orphan clean-up skipped");
            return;
        }

        database.cleanupOrphanedFiles (*folders, FolderWalk::isKnownMissingFolder);
    }
    catch (const std::exception& e)
    {
        LogManager::info ("MainComponent: Orphan clean-up failed: " + juce::String (e.what()));
    }
}

bool LibraryStartup::isReadOnly (SqliteDatabase& database)
{
    if (! database.isOpen())
        return false;

    // A file replaced or deleted since the open lends no writer either; that is told as
    // the loss it is, and a read-only notice would outlast the file's return.
    auto writer = database.getConnectionPool().getWriteConnection();
    if (! writer)
        return ! database.isLibraryFileLost();

    // SQLite opens a file it may not write without saying so; query_only is the same
    // refusal set on the connection.
    int queryOnly = 0;
    sqlite3_exec (
        writer, "PRAGMA query_only", [] (void* out, int, char** values, char**) {
            *static_cast<int*> (out) = values[0] != nullptr ? std::atoi (values[0]) : 0;
            return 0;
        },
        &queryOnly, nullptr);
    return queryOnly != 0 || sqlite3_db_readonly (writer, "main") == 1;
}
