/*
 * Keeps one log object per process and appends timestamped lines to a single file. getInstance
 * creates the object on demand, and its constructor trims old logs and reads the level; shutdown
 * drops the shared reference, while callers holding a copy can still write. One static lock guards
 * the instance pointer and another guards the file, so creating and writing do not block each
 * other.
 */
#include "PluginLogManager.h"

#include "ConnectorPaths.h"

std::shared_ptr<PluginLogManager> PluginLogManager::instance;
juce::CriticalSection PluginLogManager::instanceLock;
juce::CriticalSection PluginLogManager::writeLock;

namespace
{
constexpr juce::int64 maxLogBytes = 10 * 1024 * 1024;
constexpr double maxOldLogAgeDays = 14.0;
} // namespace

juce::File PluginLogManager::getLogsFolder()
{
    return ConnectorPaths::getAppDataFolder().getChildFile ("logs");
}

PluginLogManager::LogLevel PluginLogManager::readConfiguredLevel (const juce::File& configFile)
{
    // A missing file, unreadable JSON or a level that is not a string gives DEBUG. Any other
    // string than "debug", ignoring case and outer spaces, gives INFO, even "ERROR".
    if (! configFile.existsAsFile())
        return DEBUG;

    juce::var root;
    if (juce::JSON::parse (configFile.loadFileAsString(), root).failed())
        return DEBUG;

    const auto level = root.getProperty ("logging", {}).getProperty ("level", {});
    if (! level.isString())
        return DEBUG;

    return level.toString().trim().toUpperCase() == "DEBUG" ? DEBUG : INFO;
}

PluginLogManager::PluginLogManager()
{
    const auto logsFolder = getLogsFolder();
    if (! logsFolder.isDirectory())
        logsFolder.createDirectory();

    logFile = logsFolder.getChildFile ("Tessaro_Plugin_Debug.log");
    // The size is looked at only when an instance is made, so the file may grow past the limit
    // during a session.
    if (logFile.existsAsFile() && logFile.getSize() > maxLogBytes)
        logFile.deleteFile();

    currentLevel = readConfiguredLevel (ConnectorPaths::getAppDataFolder().getChildFile ("config.json"));

    if (logsFolder.isDirectory())
    {
        const auto now = juce::Time::getCurrentTime();
        for (const auto& old : logsFolder.findChildFiles (juce::File::findFiles, false, "Tessaro_Plugin_Debug*.log"))
        {
            // The pattern also matches the live log, which must survive this clean-up.
            if (old.getFileName() == "Tessaro_Plugin_Debug.log")
                continue;

            const auto modified = old.getLastModificationTime();
            // A file without a usable modification time counts as 15 days old, one more than the
            // limit, and is deleted.
            const auto ageDays = modified.toMilliseconds() <= 0
                                     ? maxOldLogAgeDays + 1.0
                                     : (double) (now - modified).inMilliseconds() / 86400000.0;
            if (ageDays > maxOldLogAgeDays)
                old.deleteFile();
        }
    }
}

std::shared_ptr<PluginLogManager> PluginLogManager::getInstance()
{
    const juce::ScopedLock sl (instanceLock);
    // The constructor is private, so make_shared cannot reach it.
    if (instance == nullptr)
        instance.reset (new PluginLogManager());
    return instance;
}

void PluginLogManager::shutdown()
{
    std::shared_ptr<PluginLogManager> last;
    {
        // The pointer is taken out under the lock, but the closing line is written after its
        // release, so instanceLock is not held during file access.
        const juce::ScopedLock sl (instanceLock);
        last = std::move (instance);
        instance.reset();
    }

    // Writers that still hold the old instance finish their lines; it goes with the last of them.
    if (last != nullptr)
        last->writeLog (INFO, "Plugin LogManager shutting down");
}

void PluginLogManager::writeLog (LogLevel level, const juce::String& text)
{
    writeLog (level, text, juce::Time::currentTimeMillis());
}

void PluginLogManager::writeLog (LogLevel level, const juce::String& text, juce::int64 wallClockMs)
{
    const juce::ScopedLock sl (writeLock);

    try
    {
        // The flag is set only once the stream has opened; after a failure the next line tries the
        // header again.
        if (! headerWritten && (logFile.existsAsFile() || logFile.create().wasOk()))
        {
            juce::FileOutputStream out (logFile);
            if (out.openedOk())
            {
                out << "\n"
                    << juce::String::repeatedString ("*", 58) << "\n"
                    << "Tessaro Plugin Debug Log\n"
                    << "Log started: " << juce::Time::getCurrentTime().toString (true, true, true, true) << "\n\n";
                headerWritten = true;
            }
        }

        // A log deleted while the process runs is created anew, without a second header.
        if (! logFile.existsAsFile() && logFile.create().failed())
            return;

        // JUCE opens an existing file at its end. The header's stream has already closed and
        // flushed, so this line lands after it.
        juce::FileOutputStream out (logFile);
        if (! out.openedOk())
            return;

        // A queued line carries the time it was made, so stamps in the file need not ascend.
        const juce::Time time (wallClockMs);
        out << juce::String::formatted ("%02d:%02d:%02d.%03d",
                                        time.getHours(),
                                        time.getMinutes(),
                                        time.getSeconds(),
                                        time.getMilliseconds())
            << " [" << (level == DEBUG ? "DEBUG" : "INFO") << "] " << text << "\n";
    }
    catch (...)
    {
    }
}
