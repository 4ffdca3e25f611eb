#include "LogManager.h"

#include "platform/AppPaths.h"

std::unique_ptr<LogManager> LogManager::instance;
juce::CriticalSection LogManager::instanceLock;

juce::File LogManager::getDefaultLogFile()
{
    return AppPaths::getAppDataSubfolder ("logs").getChildFile ("Tessaro_Debug.log");
}

LogManager::LogManager (const juce::File& file, const juce::String& welcomeText)
    : logFile (file)
{
    logFile.getParentDirectory().createDirectory();

    if (welcomeText.isNotEmpty())
        logWithLevel (INFO, welcomeText);
}

LogManager::~LogManager() = default;

LogManager* LogManager::getInstance()
{
    const juce::ScopedLock sl (instanceLock);

    if (instance == nullptr)
        instance.reset (new LogManager (getDefaultLogFile(), {}));

    return instance.get();
}

void LogManager::initialise (const juce::File& file, const juce::String& welcomeText)
{
    const juce::ScopedLock sl (instanceLock);
    instance.reset (new LogManager (file, welcomeText));
}

void LogManager::shutdown()
{
    const juce::ScopedLock sl (instanceLock);

    // The framework must not keep a pointer to the instance we are about to delete.
    if (juce::Logger::getCurrentLogger() == instance.get())
        juce::Logger::setCurrentLogger (nullptr);

    instance.reset();
}

void LogManager::logWithLevel (LogLevel level, const juce::String& text)
{
    const auto now = juce::Time::getCurrentTime();
    const auto line = now.formatted ("%H:%M:%S") + "." + juce::String (now.getMilliseconds()).paddedLeft ('0', 3)
                    + " [" + levelToString (level) + "] " + text + "\n";

    const juce::ScopedLock sl (writeLock);
    logFile.appendText (line, false, false, "\n");
}

void LogManager::logMessage (const juce::String& text)
{
    logWithLevel (INFO, text);
}

void LogManager::setLogLevel (LogLevel newLevel)
{
    currentLogLevel = newLevel;

    if (newLevel == DEBUG)
        logWithLevel (DEBUG, "Log level changed to: DEBUG");
}
