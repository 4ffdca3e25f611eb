#pragma once

#include <juce_core/juce_core.h>

/** The process-wide debug log. Safe to call from any thread.

    INFO lines are written by fetching the instance and calling logWithLevel; DEBUG
    lines only after the caller has checked getLogLevel() == DEBUG, because
    logWithLevel itself never filters.
*/
class LogManager : public juce::Logger
{
public:
    enum LogLevel
    {
        INFO = 0,
        DEBUG = 1
    };

    //==============================================================================
    // The process-wide instance

    /** Returns the current instance, creating the default one on "Tessaro_Debug.log" first. */
    static LogManager* getInstance();

    /** Cleans the log folder, then replaces the current instance by one on the given file. */
    static void initialise (const juce::File& logFile, const juce::String& welcomeText);

    /** Deletes the current instance and stops the framework from using it. */
    static void shutdown();

    //==============================================================================
    // Writing

    void logWithLevel (LogLevel level, const juce::String& text);
    void logMessage (const juce::String& text) override;

    //==============================================================================
    // Level

    void setLogLevel (LogLevel newLevel);
    LogLevel getLogLevel() const noexcept { return currentLogLevel; }
    bool isLevelEnabled (LogLevel level) const noexcept { return level == INFO || currentLogLevel == DEBUG; }

    static juce::String levelToString (LogLevel level) { return level == DEBUG ? "DEBUG" : "INFO"; }
    static LogLevel levelFromString (const juce::String& text) { return text.toUpperCase() == "DEBUG" ? DEBUG : INFO; }

    /** The current level; callers read it before building a DEBUG line. */
    std::atomic<LogLevel> currentLogLevel { INFO };

    //==============================================================================
    const juce::File& getLogFile() const noexcept { return logFile; }

    /** The default log file: "Tessaro_Debug.log" in the application's "logs" folder. */
    static juce::File getDefaultLogFile();

    ~LogManager() override;

private:
    LogManager (const juce::File& file, const juce::String& welcomeText);

    juce::File logFile;
    juce::CriticalSection writeLock;

    static std::unique_ptr<LogManager> instance;
    static juce::CriticalSection instanceLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogManager)
};
