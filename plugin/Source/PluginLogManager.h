#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The connector plug-in's diagnostic log, "Tessaro_Plugin_Debug.log" beside the
    application's own log. One instance per host process, shared by every plug-in
    instance; callers keep the shared pointer while they write, so a shutdown from one
    instance never deletes the log under another instance's write.
*/
class PluginLogManager
{
public:
    enum LogLevel
    {
        INFO = 0,
        DEBUG = 1
    };

    /** The live instance, created (with its clean-up and level read) when there is none. */
    static std::shared_ptr<PluginLogManager> getInstance();

    /** Writes "Plugin LogManager shutting down" and drops the process's reference; the
        next getInstance starts a new instance with a new header block.
    */
    static void shutdown();

    /** Writes one line; the caller has already decided whether a DEBUG line is wanted. */
    void writeLog (LogLevel level, const juce::String& text);

    /** The same with the wall-clock time the line was made (for lines queued elsewhere). */
    void writeLog (LogLevel level, const juce::String& text, juce::int64 wallClockMs);

    bool isDebugEnabled() const noexcept { return currentLevel == DEBUG; }

    juce::File getLogFile() const { return logFile; }

    /** The application's level from "config.json": DEBUG unless "logging"."level" names
        another level (the application's own default is DEBUG).
    */
    static LogLevel readConfiguredLevel (const juce::File& configFile);

    static juce::File getLogsFolder();

    ~PluginLogManager() = default;

private:
    PluginLogManager();

    LogLevel currentLevel = INFO;
    // One for every instance: an old instance still writing and its successor share
    // the file, and two streams each writing at the end they saw overwrite each other.
    static juce::CriticalSection writeLock;
    juce::File logFile;
    bool headerWritten = false;

    static std::shared_ptr<PluginLogManager> instance;
    static juce::CriticalSection instanceLock;
};

/** INFO always, DEBUG only when the log's level is DEBUG (the text is built only then). */
#define TESSARO_PLUGIN_LOG_INFO(text) PluginLogManager::getInstance()->writeLog (PluginLogManager::INFO, text)
#define TESSARO_PLUGIN_LOG_DEBUG(text)                            \
    do                                                            \
    {                                                             \
        auto pluginLog_ = PluginLogManager::getInstance();        \
        if (pluginLog_->isDebugEnabled())                         \
            pluginLog_->writeLog (PluginLogManager::DEBUG, text); \
    } while (false)
