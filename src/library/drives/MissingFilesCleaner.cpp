/*
 * Compares the library's rows with the disk and deletes those whose file is gone. One pass reads
 * every row, picks a root folder for each and lists that root once; VanishedFiles then judges from
 * that listing whether the file is gone or merely out of reach. Removal runs this pass again by
 * itself, so it takes no list from the caller, and the deletes either all commit or all roll back.
 */
#include "MissingFilesCleaner.h"

#include "FolderWalk.h"
#include "VanishedFiles.h"
#include "config/LogManager.h"
#include "platform/FileNameBytes.h"

#include <sqlite3.h>

#include <map>

MissingFilesCleaner::Scan MissingFilesCleaner::findMissing (SqliteDatabase& database)
{
    Scan scan;

    try
    {
        const auto files = database.readAllFiles();
        const auto folders = database.readAllWatchedFolders();
        if (! files || ! folders)
        {
            scan.readFailed = true;
            return scan;
        }

        std::map<int, juce::String> folderPaths;
        for (const auto& folder : *folders)
            folderPaths[folder.id] = folder.folderPath;

        // One look at each root tells whether it can vouch for the files it lacks.
        std::map<juce::String, FolderWalk::Result> looks;
        // One rule object serves the whole scan because it remembers what it told of each drive,
        // so rows on the same drive get the same answer. It may also store drives it learns, so a
        // scan can write to the library.
        VanishedFiles rule (&database);
        const auto lookAt = [&looks] (const juce::String& path) -> const FolderWalk::Result& {
            // Map references survive later inserts, so a returned look stays valid. A path that is
            // not absolute is replaced by an empty one, since juce::File expects absolute paths.
            auto found = looks.find (path);
            if (found == looks.end())
                found = looks.emplace (path, FolderWalk::listMidiFiles (juce::File (juce::File::isAbsolutePath (path) ? path : juce::String()))).first;
            return found->second;
        };

        for (const auto& record : *files)
        {
            // A row without a usable path can never be opened again.
            if (record.filePath.isEmpty() || ! juce::File::isAbsolutePath (record.filePath))
            {
                scan.missing.push_back (record);
                continue;
            }

            const juce::File file (record.filePath);
            const auto folder = folderPaths.find (record.watchedFolderId);
            // A row whose watched folder is unknown is judged by its parent: /a/b/c.mid gets the
            // root /a/b.
            const auto root = folder != folderPaths.end() ? folder->second : file.getParentDirectory().getFullPathName();

            const auto& look = lookAt (root);
            if (! rule.walkVouches (look))
            {
                // The row is kept either way, but counts as offline only if its file cannot be
                // found now.
                if (! FileNameBytes::isFile (record.filePath))
                    ++scan.skippedOffline;
                continue;
            }

            if (rule.isGone (look, record.filePath))
                scan.missing.push_back (record);
        }
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Missing files: the library could not be read: " + juce::String (e.what()));
        // A partial list must not be acted on, so what was found before the failure is dropped.
        scan.missing.clear();
        scan.readFailed = true;
    }

    return scan;
}

MissingFilesCleaner::Removal MissingFilesCleaner::removeMissing (SqliteDatabase& database)
{
    Removal removal;
    LogManager::info ("Removing missing files from database");

    if (! database.isOpen())
    {
        removal.error = "The library is not open.";
        return removal;
    }

    // The disk is walked before the write lock is taken below, so slow folders do not hold up
    // readers.
    const auto scan = findMissing (database);
    removal.skippedOffline = scan.skippedOffline;
    if (scan.readFailed)
    {
        removal.error = "The library could not be read.";
        return removal;
    }

    if (scan.missing.empty())
        return removal;

    // One transaction under the write lock: no reader sees a half-cleaned library, and
    // a failed delete leaves every row in place.
    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    auto writer = database.getConnectionPool().getWriteConnection();
    if (! writer)
    {
        removal.failed = (int) scan.missing.size();
        removal.error = "No write connection to the library.";
        return removal;
    }

    // Stays null when a step before the prepare fails; sqlite3_finalize accepts null.
    sqlite3_stmt* statement = nullptr;
    // The user asked for these rows to go: their fields go with them.
    bool ok = sqlite3_exec (writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK && LibraryWrites::setKeepsUserFields (writer, false) && sqlite3_prepare_v2 (writer, "DELETE FROM midi_files WHERE id = ?", -1, &statement, nullptr) == SQLITE_OK;

    int removed = 0;
    for (size_t i = 0; ok && i < scan.missing.size(); ++i)
    {
        sqlite3_bind_int (statement, 1, scan.missing[i].id);
        ok = sqlite3_step (statement) == SQLITE_DONE;
        // A row already deleted still steps to SQLITE_DONE with 0 changes, so this total can be
        // lower than the number of missing rows.
        removed += sqlite3_changes (writer);
        // SQLite refuses a new binding on a stepped statement until it is reset.
        sqlite3_reset (statement);
    }

    sqlite3_finalize (statement);
    if (ok)
        ok = LibraryWrites::setKeepsUserFields (writer, true) && sqlite3_exec (writer, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;

    if (ok)
    {
        removal.removed = removed;
        LogManager::debug ("Removed " + juce::String (removed) + " missing files from database");
    }
    else
    {
        // Read before the rollback, which would replace the connection's error message.
        removal.error = sqlite3_errmsg (writer);
        sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);
        // If the fifth of 12 deletes fails, failed is 12 and removed stays 0.
        removal.failed = (int) scan.missing.size();
        LogManager::info ("Removing missing files failed: " + removal.error);
    }

    return removal;
}

juce::String MissingFilesCleaner::describe (const std::vector<MidiFileRecord>& missing)
{
    juce::String text ("The following files are missing from the database:\n\n");
    // With 13 missing files, 10 are listed and the text adds "... and 3 more files"; with exactly
    // 10 that line is left out.
    const auto shown = std::min<size_t> (missing.size(), 10);
    for (size_t i = 0; i < shown; ++i)
        text << juce::String::fromUTF8 ("\xe2\x80\xa2 ") << missing[i].fileName << "\n   Path: " << missing[i].filePath << "\n\n";

    if (missing.size() > 10)
        text << "... and " << (int) (missing.size() - 10) << " more files.\n\n";

    return text + "Would you like to remove these missing files from the database?";
}
