/*
 * Brings up what the application needs before its main window: the folders, the debug log, the
 * configured log level, the configuration's version rule and the framework's logger. The order is
 * fixed by dependencies: folders before the log file, the log before anything that reports, and a
 * look at the configuration file before the store opens it. The file's state from that early look
 * is handed on to the version rule after loading.
 */
#include "AppStartup.h"
#include "AppInfo.h"
#include "BuildInfo.h"
#include "ConfigVersionRule.h"
#include "UpdateChecker.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "platform/AppPaths.h"

bool AppStartup::isDebugLevel (const juce::String& configuredLevel)
{
    // The whole text must match: "debug" and "Debug" count, while "debug " with a trailing space
    // does not and gives INFO.
    return configuredLevel.toUpperCase() == "DEBUG";
}

juce::File AppStartup::getDebugLogFile()
{
    return AppPaths::getAppDataSubfolder ("logs").getChildFile ("Tessaro_Debug.log");
}

void AppStartup::startServices()
{
    auto appFolder = AppPaths::getAppDataFolder();
    appFolder.createDirectory();
    getDebugLogFile().getParentDirectory().createDirectory();

    LogManager::initialise (getDebugLogFile(), "Tessaro Debug Log");
    auto* log = LogManager::getInstance();
    auto info = [log] (const juce::String& text) { log->logWithLevel (LogManager::INFO, text); };

    // Looked at before the store reads it: the store replaces a damaged file by defaults,
    // which must not pass for an old installation.
    const auto configFile = ConfigurationManager::getConfigurationFile();
    const auto fileState = ConfigVersionRule::inspect (configFile);

    {
        // Lives only for this block, so this store is gone before the later steps run. When
        // loading fails, the log keeps the level it began with and the version rule is not
        // applied.
        ConfigurationManager config;

        if (config.loadConfiguration())
        {
            log->setLogLevel (isDebugLevel (config.getConfiguration().logLevel) ? LogManager::DEBUG : LogManager::INFO);
            info ("Starting Tessaro " + juce::String (AppInfo::version));
            // Gets the same info function, so whatever the rule reports goes into the debug log
            // opened above.
            ConfigVersionRule::apply (config, fileState, ConfigVersionRule::getLibraryDatabaseFile(),
                                      ConfigVersionRule::getBackupsFolder(), info);
        }
    }

    juce::Logger::setCurrentLogger (log);
    info ("Tessaro Application Started");
    info ("Version: " + juce::String (AppInfo::version) + " (Build: " + BuildInfo::description() + ", " + BuildInfo::date() + ")");

    const auto updateAddress = UpdateChecker::loadBaseUrlSetting (configFile);
    info ("Update address: " + (updateAddress.isNotEmpty() ? updateAddress : juce::String ("none set")));
}
