#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** The process-wide debug log. Safe to call from any thread.

    INFO lines are written by fetching the instance and calling logWithLevel; DEBUG
    lines only after the caller has checked getLogLevel() == DEBUG, because
    logWithLevel itself never filters.

    Lines reach the file through LogFileWriter's thread, so no caller waits for the
    disk; anything that reads the file itself calls LogFileWriter::flush first.
*/
class LogManager : public juce::FileLogger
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

    /** Writes an INFO line to the process-wide log: the one call for every area. */
    static void info (const juce::String& text);

    /** Writes a DEBUG line when the log level is DEBUG. Build an expensive line only
        after checking isDebugEnabled().
    */
    static void debug (const juce::String& text);
    static bool isDebugEnabled();

    /** Queues one line for the file and returns without waiting for the disk. The text
        goes through escapeControlCharacters, so a message is always one line. */
    void logWithLevel (LogLevel level, const juce::String& text);

    /** The text with its control characters written out: "\n", "\r" and "\t", every
        other one (C0, DEL, C1) as "\xNN", the Unicode line and paragraph separators as
        "\u2028" and "\u2029". File names are whatever the disk holds; written raw, a
        line break in one forges log lines. */
    static juce::String escapeControlCharacters (const juce::String& text);
    void logMessage (const juce::String& text) override;

    //==============================================================================
    // Level

    void setLogLevel (LogLevel newLevel);
    LogLevel getLogLevel() const noexcept { return currentLogLevel.load (std::memory_order_relaxed); }
    bool isLevelEnabled (LogLevel level) const noexcept { return level == INFO || getLogLevel() == DEBUG; }

    static juce::String levelToString (LogLevel level) { return level == DEBUG ? "DEBUG" : "INFO"; }
    static LogLevel levelFromString (const juce::String& text) { return text.toUpperCase() == "DEBUG" ? DEBUG : INFO; }

    /** The current level; callers read it before building a DEBUG line. */
    std::atomic<LogLevel> currentLogLevel{INFO};

    //==============================================================================
    // Files and limits

    /** The default log file: "Tessaro_Debug.log" in the application's "logs" folder. */
    static juce::File getDefaultLogFile();

    /** A log file above this size is deleted at initialise; one that grows past it while
        running is renamed "<name>_previous<ext>", replacing the previous one. */
    static constexpr juce::int64 maxLogFileBytes = 10 * 1024 * 1024;

    /** Kept at every start: the live file is cut down to its last part of this size. */
    static constexpr juce::int64 initialTrimBytes = 128 * 1024;

    /** Older rotated logs ("Tessaro_Debug*.log") are deleted at initialise. */
    static constexpr double maxLogAgeDays = 14.0;

    //==============================================================================
    // Time

    /** Where the log reads the clock and a file's creation time. Linux cannot set a
        file's creation time, so tests hand in their own; an empty function stands for
        the system's. Set it only while no other thread logs.
    */
    struct TimeSource
    {
        std::function<juce::Time()> now;
        std::function<juce::Time (const juce::File&)> creationTime;
    };

    static void setTimeSource (TimeSource source);

    /** A file's creation (birth) time; its last modification where the file system keeps
        no birth time; time 0 when the file cannot be read.
    */
    static juce::Time getSystemCreationTime (const juce::File& file);

    ~LogManager() override;

private:
    LogManager (const juce::File& file, const juce::String& welcomeText);

    static void cleanLogFolder (const juce::File& folder);
    static juce::Time now();
    static juce::Time creationTimeOf (const juce::File& file);

    // One for the process, like the instance: a fork holds both across it (see
    // holdLocksAcrossFork), so a forked child never finds them held by a thread it lacks.
    static juce::CriticalSection lineLock;

    static std::unique_ptr<LogManager> instance;
    static juce::CriticalSection instanceLock;

    static void holdLocksAcrossFork();
    static void releaseLocksInParent();
    static void releaseLocksInChild();
    static std::atomic<bool> forkedChild; // a forked child logs nothing
    static const int forkHandlers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogManager)
};
