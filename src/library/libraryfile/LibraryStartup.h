#pragma once

#include "NewLibraryFile.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

/** Brings the library database up at start-up and tidies it before the window uses it.

    Everything here runs on the message thread during the main window's construction;
    what needs the window (the folder tree, the large-library tip, the configuration
    save after a migration) is left to the caller, told by the result.
*/
class LibraryStartup
{
public:
    struct Options
    {
        /** The application data folder: the library lives in its "db" folder. */
        juce::File appDataFolder;

        /** The "testing" and "paths" groups of "config.json" as the first load of this
            process saw them (ConfigurationManager::getLegacyValues): the first save of
            the start-up has already dropped them from the file. */
        juce::var legacyValues;

        /** The emptying switch acts only in the self-test mode: in a normal run a stray
            switch in a hand-edited file must never delete a user's library. */
        bool selfTestMode = false;

        /** Where the edits of a copy an ended run never made go (none: they stay). */
        UserFieldJournal* userFieldJournal = nullptr;
    };

    struct Result
    {
        bool opened = false;
        int fileCount = 0;
        bool cleared = false;
        int foldersMigrated = 0;

        /** More than a million files: the caller offers its tip once per configuration. */
        bool largeLibrary = false;

        /** There was no library at the path (no file, or one holding no tables), so the
            open made a new, empty one. */
        bool madeNew = false;
        /** The file was there with no bytes (emptied), not missing. */
        bool foundEmpty = false;
        /** No library at the path, but the copy of its rows and analysis a run held
            beside it ("<library>.analysis") was there: the library written from it,
            "<library>.kept-<time>" (or, when none could be written, that copy itself
            kept as "<library>.analysis.kept-<time>"). */
        juce::File heldCopyKept;
        /** The file at the path is not the one Tessaro last left there (a backup put
            back, a file copied over it): a library the user chose. */
        bool changedElsewhere = false;
        /** A file at the path that could not be read whole: it did not open, or it is
            shorter than its header says (heldCopyKept then holds the rows the last run held). */
        bool unreadable = false;
        /** Why, in words for the notice: it did not open (the error), or it is cut short
            (LibraryFileStamp::isCutShort, the one rule of the start and the running watch). */
        juce::String whyUnreadable;

        /** What an ended run left beside the library, finished before the open. */
        NewLibraryFile::LeftOver leftOver;
    };

    static juce::File getDatabaseFile (const juce::File& appDataFolder);

    /** Opens (creating its folders) and prepares the library; see Options. */
    static Result open (SqliteDatabase& database, const Options& options);

    /** False for a missing file and for one that holds no tables (left empty when it was
        made); true for anything else, a file that cannot be read included. */
    static bool holdsLibrary (const juce::File& databaseFile);

    /** Truncates a write-ahead log left by an earlier run; failures are only logged. A
        log beside a file that is not the one Tessaro last wrote is set aside instead
        (LibraryFileStamp); the names of what was set aside. */
    static juce::Array<juce::File> checkpointWalBeforeOpen (const juce::File& databaseFile);

    /** True when the legacy values ask to empty the library at start-up. */
    static bool wantsClearOnStartup (const juce::var& legacyValues);

    /** Empties the library: files, folders, the settings table and everything that
        refers to a file, so that restarted ids never meet stale fingerprints. */
    static bool clearLibrary (SqliteDatabase& database);

    /** Adds the watched folders of the legacy "paths"/"watchedFolders" group that the
        library does not hold yet; the number added. */
    static int migrateLegacyFolders (SqliteDatabase& database, const juce::var& legacyValues);

    /** One legacy folder object as a WatchedFolder (missing keys give the defaults). */
    static WatchedFolder folderFromLegacy (const juce::var& object);

    /** Removes the rows of folders that are no longer watched. A disabled or unplugged
        folder keeps its rows, and a failed read of the folders removes nothing. */
    static void removeRowsOfRemovedFolders (SqliteDatabase& database);

    /** True for an open library that takes no writes (its file cannot be written, or
        its connection refuses them): every edit would be lost at the next start. */
    static bool isReadOnly (SqliteDatabase& database);
};
