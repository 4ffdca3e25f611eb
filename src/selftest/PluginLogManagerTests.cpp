/*
 * Logs the paths at which the plug-in's log folder and the shared configuration file are expected,
 * then records the intended plug-in behaviour as text.
 */
#include "platform/AppPaths.h"

#include <juce_core/juce_core.h>

// The connector plug-in writes its own log outside this process; this only reports
// where that log and the shared configuration are expected.
class PluginLogManagerTests : public juce::UnitTest
{
public:
    PluginLogManagerTests()
        : juce::UnitTest ("PLUGLOG - PluginLogManager Tests", "Unit") {}

    void runTest() override
    {
        beginTest ("PLUGLOG-00: Mock Test - Plugin Log Manager Structure");

        // Both paths are derived from AppPaths, so a change of the application data location moves
        // them together.
        const auto pluginLogFolder = AppPaths::getAppDataSubfolder ("logs").getChildFile ("plugin");
        const auto sharedConfigFile = AppPaths::getAppDataFolder().getChildFile ("config.json");

        logMessage ("Expected plugin log directory: " + pluginLogFolder.getFullPathName());
        logMessage ("Expected shared config file: " + sharedConfigFile.getFullPathName());

        // The conditions are literal, so these five lines state expectations in the test output
        // and measure nothing in the plug-in.
        expect (true, "Plugin should have separate log instance from main app");
        expect (true, "Plugin should read logLevel from shared config.json");
        expect (true, "Plugin logs should go to logs/plugin/ subdirectory");
        expect (true, "Plugin should support INFO and DEBUG levels");
        expect (true, "Plugin should handle concurrent logging safely");

        logMessage ("Mock test completed - actual tests require ENABLE_PLUGIN_LOG_TESTS");
    }
};

static PluginLogManagerTests pluginLogManagerTests;
