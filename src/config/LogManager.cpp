#include "LogManager.h"

#include "LogFileWriter.h"
#include "platform/AppPaths.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

std::unique_ptr<LogManager> LogManager::instance;
juce::CriticalSection LogManager::instanceLock;
juce::CriticalSection LogManager::lineLock;
std::atomic<bool> LogManager::forkedChild{false};

// In the order a line takes them. A forked child that forks again holds none: it never
// takes them.
void LogManager::holdLocksAcrossFork()
{
    if (forkedChild)
        return;
    instanceLock.enter();
    lineLock.enter();
    LogFileWriter::lockForFork();
}

void LogManager::releaseLocksInParent()
{
    if (forkedChild)
        return;
    LogFileWriter::unlockAfterFork (false);
    lineLock.exit();
    instanceLock.exit();
}

// The child's copies of the locks name the parent's thread as their owner, so they stay
// as they are: the child logs nothing and never takes them.
void LogManager::releaseLocksInChild()
{
    LogFileWriter::unlockAfterFork (true);
    forkedChild = true;
}

const int LogManager::forkHandlers = pthread_atfork (&LogManager::holdLocksAcrossFork, &LogManager::releaseLocksInParent, &LogManager::releaseLocksInChild);

namespace
{
LogManager::TimeSource& timeSource()
{
    static LogManager::TimeSource source;
    return source;
}

const char* const liveLogName = "Tessaro_Debug.log";
} // namespace

//==============================================================================
juce::File LogManager::getDefaultLogFile()
{
    return AppPaths::getAppDataSubfolder ("logs").getChildFile (liveLogName);
}

LogManager::LogManager (const juce::File& file, const juce::String& welcomeText)
    : juce::FileLogger (file, welcomeText, initialTrimBytes)
{
}

LogManager::~LogManager()
{
    // Lines still queued go to the file before the instance does.
    LogFileWriter::release();
}

//==============================================================================
LogManager* LogManager::getInstance()
{
    if (forkedChild)
    {
        if (instance == nullptr)
            instance.reset (new LogManager (getDefaultLogFile(), {}));
        return instance.get();
    }

    const juce::ScopedLock sl (instanceLock);

    if (instance == nullptr)
    {
        const auto file = getDefaultLogFile();
        file.getParentDirectory().createDirectory();
        instance.reset (new LogManager (file, "Tessaro Debug Log"));
    }

    return instance.get();
}

void LogManager::initialise (const juce::File& file, const juce::String& welcomeText)
{
    if (forkedChild)
        return;
    const juce::ScopedLock sl (instanceLock);

    if (file.existsAsFile() && file.getSize() > maxLogFileBytes)
        file.deleteFile();

    // Always the application's own folder, whichever file this instance writes.
    cleanLogFolder (getDefaultLogFile().getParentDirectory());

    std::unique_ptr<LogManager> previous (instance.release());

    // The old instance's lines go before the new opening block and the trim.
    LogFileWriter::flush();
    instance.reset (new LogManager (file, welcomeText));

    // The framework must not go on using the instance we are about to delete.
    if (previous != nullptr && juce::Logger::getCurrentLogger() == previous.get())
        juce::Logger::setCurrentLogger (instance.get());

    previous.reset();
}

void LogManager::shutdown()
{
    if (forkedChild)
        return;
    const juce::ScopedLock sl (instanceLock);

    if (instance == nullptr)
        return;

    if (instance->getLogLevel() == DEBUG)
        instance->logWithLevel (DEBUG, "LogManager shutting down");

    // The framework must not keep a pointer to the instance we are about to delete.
    if (juce::Logger::getCurrentLogger() == instance.get())
        juce::Logger::setCurrentLogger (nullptr);

    instance.reset();
}

void LogManager::cleanLogFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    const auto files = folder.findChildFiles (juce::File::findFiles, false, "Tessaro_Debug*.log");
    const auto current = now();

    for (const auto& file : files)
    {
        if (file.getFileName() == liveLogName)
            continue;

        const auto ageDays = (double) (current - creationTimeOf (file)).inMilliseconds() / 86400000.0;

        if (ageDays > maxLogAgeDays)
            file.deleteFile();
    }
}

//==============================================================================
void LogManager::setTimeSource (TimeSource source)
{
    timeSource() = std::move (source);
}

juce::Time LogManager::now()
{
    const auto& source = timeSource();
    return source.now ? source.now() : juce::Time::getCurrentTime();
}

juce::Time LogManager::creationTimeOf (const juce::File& file)
{
    const auto& source = timeSource();
    return source.creationTime ? source.creationTime (file) : getSystemCreationTime (file);
}

juce::Time LogManager::getSystemCreationTime (const juce::File& file)
{
    struct statx info
    {
    };

    if (statx (AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return juce::Time (0);

    // Some file systems keep no birth time; the last change of the content is the
    // closest they have.
    const auto& stamp = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime;
    return juce::Time ((juce::int64) stamp.tv_sec * 1000 + (juce::int64) stamp.tv_nsec / 1000000);
}

//==============================================================================
void LogManager::info (const juce::String& text)
{
    getInstance()->logWithLevel (INFO, text);
}

void LogManager::debug (const juce::String& text)
{
    if (auto* log = getInstance(); log->getLogLevel() == DEBUG)
        log->logWithLevel (DEBUG, text);
}

bool LogManager::isDebugEnabled()
{
    return getInstance()->getLogLevel() == DEBUG;
}

void LogManager::logWithLevel (LogLevel level, const juce::String& text)
{
    if (forkedChild)
        return;
    const juce::ScopedLock sl (lineLock);

    try
    {
        // The clock is read under the lock, and lines are queued in that order, so that
        // times never decrease down the file. The writer thread does the rest: no caller
        // waits for the disk. Once escaped, a message holds no line break: CR LF ends it.
        const auto time = now();
        const auto line = time.formatted ("%H:%M:%S") + "." +
                          juce::String (time.getMilliseconds()).paddedLeft ('0', 3) + " [" + levelToString (level) +
                          "] " + escapeControlCharacters (text) + "\r\n";

        LogFileWriter::add (getLogFile(), line.toStdString(), time);
    }
    catch (...)
    {
    }
}

juce::String LogManager::escapeControlCharacters (const juce::String& text)
{
    auto isControl = [] (juce::juce_wchar c) {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    };

    // Most lines hold none: no copy for them.
    bool any = false;
    for (auto c : text)
        any = any || isControl (c);
    if (! any)
        return text;

    juce::String escaped;
    escaped.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    for (auto c : text)
    {
        if (! isControl (c))
            escaped += juce::String::charToString (c);
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else if (c > 0xff)
            escaped += "\\u" + juce::String::toHexString ((int) c);
        else
            escaped += "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2);
    }

    return escaped;
}

void LogManager::logMessage (const juce::String& text)
{
    logWithLevel (INFO, text);
}

void LogManager::setLogLevel (LogLevel newLevel)
{
    currentLogLevel.store (newLevel, std::memory_order_relaxed);

    if (newLevel == DEBUG)
        logWithLevel (DEBUG, "Log level changed to: " + levelToString (newLevel));
}
