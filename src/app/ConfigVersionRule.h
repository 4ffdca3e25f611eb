#pragma once

#include "config/ConfigurationManager.h"

#include <functional>

/** The start-up rule that brings a configuration up to this version's format and
    version stamp, and starts an old installation afresh.

    Only a configuration that was read from the file and really is an old installation
    (format at most 2, no last run version) starts afresh, and even then its file and
    the library database are first moved to a dated backup folder rather than deleted.
    A missing or damaged file (whose defaults also lack a last run version) and a file
    of a newer format are never treated as old.
*/
class ConfigVersionRule
{
public:
    /** What the start-up found in "config.json" before the configuration store touched it. */
    enum class FileState
    {
        missing,  // first start
        unusable, // unreadable, not JSON or not an object: the store kept it aside
        parsed    // a JSON object
    };

    enum class Outcome
    {
        unchanged,
        updated,    // format and/or version stamp brought up to date
        freshStart, // an old installation, moved aside and restarted from the defaults
        keptNewer,  // written by a newer format: left as it is
        moveFailed  // an old installation that could not be moved aside: kept, only stamped
    };

    using LogFunction = std::function<void (const juce::String&)>;

    /** Looks at the file without changing it. */
    static FileState inspect (const juce::File& configFile);

    /** Applies the rule to the store's current record, saving each change at once.
        The backup folder is created inside backupsRoot when it is needed.
    */
    static Outcome apply (ConfigurationManager& store, FileState state, const juce::File& databaseFile,
                          const juce::File& backupsRoot, const LogFunction& log);

    /** Moves the files that exist into a new dated folder inside backupsRoot. Returns
        that folder, or an invalid File when a move failed (the files already moved are
        moved back, so nothing is lost either way).
    */
    static juce::File moveAside (const juce::Array<juce::File>& files, const juce::File& backupsRoot,
                                 juce::Time now = juce::Time::getCurrentTime());

    /** The library database, "db/Tessaro_Library.db" in the application data folder. */
    static juce::File getLibraryDatabaseFile();

    /** Where old installations are kept: "backups" in the application data folder. */
    static juce::File getBackupsFolder();
};
