#pragma once

#include <juce_core/juce_core.h>

/** The normal start's services, before the main window: folders, the debug log, the
    configuration's level and version rule, the framework logger and the update
    address. Kept apart from the application object so tests can run it.
*/
class AppStartup
{
public:
    /** Runs the start-up steps up to (not including) the main window. */
    static void startServices();

    /** DEBUG when the configured level equals "DEBUG" ignoring case, else INFO. */
    static bool isDebugLevel (const juce::String& configuredLevel);

    /** The debug log file, "logs/Tessaro_Debug.log" in the application data folder. */
    static juce::File getDebugLogFile();
};
