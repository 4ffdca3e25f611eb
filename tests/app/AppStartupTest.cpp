/*
 * Checks how startup reads the log level and how it copes with a damaged configuration next to an
 * existing library. The second test works on the real application data folder paths, so it clears
 * that folder before and after itself.
 */
#include <gtest/gtest.h>

#include "app/AppStartup.h"
#include "app/BuildInfo.h"
#include "app/ConfigVersionRule.h"
#include "app/UpdateChecker.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "platform/AppPaths.h"

TEST (AppStartup, DebugLevelIgnoresLetterCaseOnly)
{
    for (auto* debug : {"DEBUG", "debug", "Debug"})
        EXPECT_TRUE (AppStartup::isDebugLevel (debug)) << debug;

    // The trailing space in "DEBUG " shows that the level is compared without trimming.
    for (auto* info : {"INFO", "", "DEBUG ", "verbose", "DBG"})
        EXPECT_FALSE (AppStartup::isDebugLevel (info)) << info;
}

TEST (AppStartup, ADamagedConfigBesideALibraryStartsWithTheLibraryIntact)
{
    auto appFolder = AppPaths::getAppDataFolder();
    appFolder.deleteRecursively();

    const auto config = ConfigurationManager::getConfigurationFile();
    const auto database = ConfigVersionRule::getLibraryDatabaseFile();
    database.getParentDirectory().createDirectory();
    // The JSON breaks off after a key, so it cannot be parsed although it names a version.
    config.replaceWithText (R"({"configVersion": 1, "lastAppVersion": )", false, false, "\n");
    database.replaceWithText ("my library", false, false, "\n");

    AppStartup::startServices();
    const auto logFile = AppStartup::getDebugLogFile();
    // The log is closed before it is read below.
    LogManager::shutdown();

    EXPECT_EQ (database.loadFileAsString(), "my library");
    EXPECT_FALSE (ConfigVersionRule::getBackupsFolder().exists());

    const auto saved = juce::JSON::parse (config.loadFileAsString());
    // Reading this value back proves that startup replaced the broken text with valid JSON.
    EXPECT_EQ (saved["lastAppVersion"].toString(), "1.7.0");

    const auto log = logFile.loadFileAsString();
    EXPECT_TRUE (log.contains ("Starting Tessaro 1.7.0"));
    EXPECT_TRUE (log.contains ("Tessaro Application Started"));
    EXPECT_TRUE (log.contains ("Version: 1.7.0 (Build: " + juce::String (BuildInfo::description()) + ", " + BuildInfo::date() + ")"));
    EXPECT_FALSE (log.contains ("Pre-v2.0.0"));

    // The base URL is process-wide, so it is put back for later tests.
    UpdateChecker::setBaseUrl (UpdateChecker::kDefaultBaseUrl);
    appFolder.deleteRecursively();
}
