/*
 * Sorts a stored configuration into newer, old or merely out of date at start-up, and acts on the
 * result. inspect() classifies the file on disk, and apply() combines that state with the record
 * the store holds, because the record alone cannot tell an old installation from plain defaults.
 * The tests in apply() run in a fixed order: newer format, then missing version stamp, then
 * differing numbers, with the first two returning early. moveAside() supplies the backup step of a
 * fresh start, and its result decides whether the store is reloaded.
 */
#include "ConfigVersionRule.h"
#include "AppInfo.h"

#include "platform/AppPaths.h"

// The store keeps the members of a newer file exactly when this rule leaves it alone.
static_assert (AppInfo::highestMigratedConfigVersion == ConfigurationManager::newestReadableFormat);

namespace
{
// Built with fromUTF8 because a juce::String made from a plain char literal expects ASCII.
const juce::String arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
}

ConfigVersionRule::FileState ConfigVersionRule::inspect (const juce::File& configFile)
{
    // A path that exists without being a file, such as a directory, counts as unusable, so it is
    // not mistaken for a first start.
    if (! configFile.existsAsFile())
        return configFile.exists() ? FileState::unusable : FileState::missing;

    juce::var document;
    // An array can be well-formed JSON and still hold no settings, so it is refused even when
    // reading succeeds.
    if (ConfigurationManager::readDocument (configFile, document).failed() || document.isArray())
        return FileState::unusable;

    return FileState::parsed;
}

juce::File ConfigVersionRule::getLibraryDatabaseFile()
{
    return AppPaths::getAppDataSubfolder ("db").getChildFile ("Tessaro_Library.db");
}

juce::File ConfigVersionRule::getBackupsFolder()
{
    return AppPaths::getAppDataSubfolder ("backups");
}

juce::File ConfigVersionRule::moveAside (const juce::Array<juce::File>& files, const juce::File& backupsRoot,
                                         juce::Time now)
{
    auto folder =
        backupsRoot.getChildFile ("pre-" + juce::String (AppInfo::version) + "-" + now.formatted ("%Y%m%d-%H%M%S"));
    // The stamp has a resolution of one second, so a second call within that second gets the
    // suffix "-2" and a third "-3".
    for (int n = 2; folder.exists(); ++n)
        folder = backupsRoot.getChildFile ("pre-" + juce::String (AppInfo::version) + "-" +
                                           now.formatted ("%Y%m%d-%H%M%S") + "-" + juce::String (n));

    if (! folder.createDirectory())
        return {};

    juce::Array<std::pair<juce::File, juce::File>> moved;

    for (const auto& file : files)
    {
        if (! file.existsAsFile())
            continue;

        // Files of the same name from different folders must not overwrite each other.
        auto target = folder.getChildFile (file.getFileName());
        // With brackets switched off, a second "config.json" becomes "config2.json".
        if (target.exists())
            target =
                folder.getNonexistentChildFile (file.getFileNameWithoutExtension(), file.getFileExtension(), false);

        if (! file.moveFileTo (target))
        {
            for (const auto& [original, aside] : moved)
                aside.moveFileTo (original);

            folder.deleteRecursively();
            return {};
        }

        moved.add ({file, target});
    }

    return folder;
}

ConfigVersionRule::Outcome ConfigVersionRule::apply (ConfigurationManager& store, FileState state,
                                                     const juce::File& databaseFile, const juce::File& backupsRoot,
                                                     const LogFunction& log)
{
    const juce::String current (AppInfo::version);
    auto& config = store.getConfiguration();
    const int format = config.configVersion;

    // The state is tested too, since the record describes the file only when that file was parsed.
    if (state == FileState::parsed && format > AppInfo::highestMigratedConfigVersion)
    {
        log ("Config format " + juce::String (format) +
             " is newer than this version understands"
             " - keeping configuration and library as they are");
        return Outcome::keptNewer;
    }

    // Must come before the stamping below, which fills in lastAppVersion and would hide the mark
    // of an old installation.
    if (state == FileState::parsed && config.lastAppVersion.isEmpty())
    {
        log ("Pre-v2.0.0 config detected - performing fresh start");

        // SQLite keeps recent transactions in the "-wal" file, so the sidecars travel with the
        // database; a leftover one must not sit beside a new database of the same name. The
        // database must not be open at this point.
        const auto configFile = ConfigurationManager::getConfigurationFile();
        const auto databasePath = databaseFile.getFullPathName();
        const auto backup =
            moveAside (juce::Array<juce::File>{configFile, databaseFile, juce::File (databasePath + "-wal"),
                                               juce::File (databasePath + "-shm")},
                       backupsRoot);

        if (backup == juce::File())
        {
            log ("Could not move the old configuration and library aside - keeping them");
            // With the stamp saved, the next start no longer takes this branch and goes on to the
            // ordinary format check.
            config.lastAppVersion = current;
            store.saveConfiguration (config);
            return Outcome::moveFailed;
        }

        log ("Old configuration and library moved to " + backup.getFullPathName());
        log ("Cleaned up pre-v2.0.0 configuration files");

        // Loading after the move replaces the old record in memory; saving without it would write
        // the old settings back.
        store.loadConfiguration();
        auto& fresh = store.getConfiguration();
        fresh.lastAppVersion = current;
        store.saveConfiguration (fresh);
        return Outcome::freshStart;
    }

    auto outcome = Outcome::unchanged;

    // The test is for inequality, so a format above the current number, but within
    // highestMigratedConfigVersion, is rewritten as well. Only the number changes here.
    if (config.configVersion != AppInfo::currentConfigVersion)
    {
        log ("Config version mismatch: " + juce::String (config.configVersion) + arrow + "1");
        log ("Migrating config format " + juce::String (config.configVersion) + arrow + "1");
        config.configVersion = AppInfo::currentConfigVersion;
        store.saveConfiguration (config);
        outcome = Outcome::updated;
    }

    // Also reached with a missing or unusable file, whose empty stamp differs from the current
    // version, so a first start ends as updated.
    if (config.lastAppVersion != current)
    {
        log ("App version changed: " + config.lastAppVersion + arrow + current);
        config.lastAppVersion = current;
        store.saveConfiguration (config);
        outcome = Outcome::updated;
    }

    return outcome;
}
