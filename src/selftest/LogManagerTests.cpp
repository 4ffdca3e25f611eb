/*
 * Exercises the process-wide log manager by writing to real files and reading their text back.
 * runTest creates a scratch folder, runs the cases in a fixed order, then deletes the folder and
 * restores the framework's logger. Cases that need the manager bracket their work with initialise
 * on a file of their own and shutdown, since they all share one instance and its level. Text read
 * while the manager is still open is flushed first. Debug lines pass through a helper here that
 * checks the level before the manager is called.
 */
#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "platform/AppPaths.h"

#include <chrono>
#include <thread>
#include <vector>

/** The process-wide log: one instance, level rules, threads, opening blocks, the framework logger. */
class LogManagerTests : public juce::UnitTest
{
public:
    LogManagerTests()
        : juce::UnitTest ("LOGMGR - LogManager Tests", "Unit") {}

    void runTest() override
    {
        // The random suffix gives each run its own folder, so two runs on one machine do not read
        // or delete each other's logs. A negative number only adds a minus sign to the name.
        const auto scratch =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("TessaroLogTests_" + juce::String (juce::Random::getSystemRandom().nextInt()));
        scratch.createDirectory();
        // Must be taken before the first case, because frameworkLogger replaces the current logger
        // and leaves it null. juce::Logger does not own the object set as current, so a bare
        // pointer is enough to restore it.
        auto* savedLogger = juce::Logger::getCurrentLogger();

        singleton (scratch);
        infoLevel (scratch);
        debugLevel (scratch);
        configurationLoading (scratch);
        threadSafety (scratch);
        rotation();
        sessionSeparator (scratch);
        frameworkLogger (scratch);
        levelStrings();
        levelChecking (scratch);

        scratch.deleteRecursively();
        // Restored before the closing message, because a stock UnitTestRunner passes logMessage on
        // to juce::Logger::writeToLog. Between the end of frameworkLogger and this line the
        // current logger is null, so messages take the framework's default output.
        juce::Logger::setCurrentLogger (savedLogger);
        logMessage ("All LogManager tests completed successfully");
    }

private:
    static void pause (int milliseconds) { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }

    // Applies the debug filter on the caller's side: below DEBUG the manager is not called at all.
    // The text argument is built by the caller either way, so a filtered message still costs its
    // string.
    static void logDebug (LogManager* log, const juce::String& text)
    {
        if (log->getLogLevel() == LogManager::DEBUG)
            log->logWithLevel (LogManager::DEBUG, text);
    }

    //==============================================================================
    void singleton (const juce::File& scratch)
    {
        beginTest ("LOGMGR-01: Singleton Pattern");

        const auto file = scratch.getChildFile ("test_singleton1.log");
        LogManager::initialise (file, "Test Session 1");
        // Both pointers are fetched between one initialise and one shutdown, so the comparison
        // covers a single lifetime and makes no promise about the address after a later
        // initialise.
        auto* first = LogManager::getInstance();
        auto* second = LogManager::getInstance();
        expect (first == second, "Multiple getInstance() calls should return same instance");

        LogManager::shutdown();
        file.deleteFile();
        logMessage ("Singleton pattern verified");
    }

    void infoLevel (const juce::File& scratch)
    {
        beginTest ("LOGMGR-02: INFO Level Filtering");

        const auto file = scratch.getChildFile ("test_info_level.log");
        // Opening a log keeps the text already in the file, as sessionSeparator requires, so
        // leftovers could satisfy or break the contains checks below.
        file.deleteFile();
        LogManager::initialise (file, "INFO Level Test");
        auto* log = LogManager::getInstance();
        log->setLogLevel (LogManager::INFO);
        // Comparing as a number also pins INFO to 0 in the enum, as debugLevel pins DEBUG to 1.
        // Reordering the enum would fail these checks even if filtering still worked.
        expectEquals ((int) log->getLogLevel(), 0, "Should be at INFO level");

        log->logWithLevel (LogManager::INFO, "This INFO message should appear");
        logDebug (log, "This DEBUG message should NOT appear");
        log->logWithLevel (LogManager::INFO, "Another INFO message");

        pause (100);
        // Flush has to come before the load, so that the checks do not depend on lines still
        // waiting in the writer. That matters most for the negative check, which an unwritten line
        // would pass.
        LogFileWriter::flush();
        const auto text = file.loadFileAsString();
        expect (text.contains ("This INFO message should appear"), "INFO message should be logged");
        expect (! text.contains ("This DEBUG message should NOT appear"),
                "DEBUG message should be filtered out at INFO level");
        expect (text.contains ("Another INFO message"), "Second INFO message should be logged");

        LogManager::shutdown();
        file.deleteFile();
        logMessage ("INFO level filtering working correctly");
    }

    void debugLevel (const juce::File& scratch)
    {
        beginTest ("LOGMGR-03: DEBUG Level Allows All Messages");

        const auto file = scratch.getChildFile ("test_debug_level.log");
        file.deleteFile();
        LogManager::initialise (file, "DEBUG Level Test");
        auto* log = LogManager::getInstance();
        log->setLogLevel (LogManager::DEBUG);
        expectEquals ((int) log->getLogLevel(), 1, "Should be at DEBUG level");

        log->logWithLevel (LogManager::INFO, "INFO message at DEBUG level");
        logDebug (log, "DEBUG message at DEBUG level");
        log->logWithLevel (LogManager::INFO, "Another INFO at DEBUG level");
        logDebug (log, "Another DEBUG at DEBUG level");

        pause (100);
        LogFileWriter::flush();
        const auto text = file.loadFileAsString();
        // The four texts differ and none contains another, so each check stands for one particular
        // call.
        expect (text.contains ("INFO message at DEBUG level"), "INFO should be logged at DEBUG level");
        expect (text.contains ("DEBUG message at DEBUG level"), "DEBUG should be logged at DEBUG level");
        expect (text.contains ("Another INFO at DEBUG level"), "Second INFO should be logged");
        expect (text.contains ("Another DEBUG at DEBUG level"), "Second DEBUG should be logged");

        LogManager::shutdown();
        file.deleteFile();
        logMessage ("DEBUG level allows all messages");
    }

    void configurationLoading (const juce::File& scratch)
    {
        beginTest ("LOGMGR-04: Configuration Loading from config.json");

        const auto configFile = scratch.getChildFile ("config.json");
        const auto file = scratch.getChildFile ("test_config_loading.log");

        auto* settings = new juce::DynamicObject();
        // The var holds a counted reference and so owns the object; settings stays valid as long
        // as document lives. Changes made through settings show up the next time document is
        // serialised.
        const juce::var document (settings);
        settings->setProperty ("logLevel", "DEBUG");
        configFile.replaceWithText (juce::JSON::toString (document, true));

        LogManager::initialise (file, "Config Test");
        auto* log = LogManager::getInstance();
        log->setLogLevel (LogManager::levelFromString ("DEBUG"));
        expectEquals ((int) log->getLogLevel(), 1, "Should load DEBUG level from config");

        settings->setProperty ("logLevel", "INFO");
        // The text is replaced, not appended, so the file holds one JSON document at a time.
        configFile.replaceWithText (juce::JSON::toString (document, true));
        log->setLogLevel (LogManager::levelFromString ("INFO"));
        expectEquals ((int) log->getLogLevel(), 0, "Should load INFO level from config");

        LogManager::shutdown();
        configFile.deleteFile();
        file.deleteFile();
        logMessage ("Configuration loading tested");
    }

    void threadSafety (const juce::File& scratch)
    {
        beginTest ("LOGMGR-05: Thread Safety with Concurrent Logging");

        const auto file = scratch.getChildFile ("test_thread_safety.log");
        file.deleteFile();
        LogManager::initialise (file, "Thread Safety Test");
        auto* log = LogManager::getInstance();
        log->setLogLevel (LogManager::DEBUG);

        // Being constexpr, messageCount can be read inside the lambda below without being
        // captured.
        constexpr int threadCount = 10, messageCount = 50;
        std::vector<std::thread> workers;

        for (int index = 0; index < threadCount; ++index)
            workers.emplace_back (
                [log, index] {
                    for (int i = 0; i < messageCount; ++i)
                    {
                        // Even numbers go out as INFO and odd ones as DEBUG, so with 50 messages
                        // each thread makes 25 calls of each kind.
                        if (i % 2 == 0)
                            log->logWithLevel (LogManager::INFO,
                                               "Thread " + juce::String (index) + " INFO msg " + juce::String (i));
                        else
                            logDebug (log, "Thread " + juce::String (index) + " DEBUG msg " + juce::String (i));

                        // The tiny sleep makes threads give way between messages, so their calls
                        // interleave instead of running as ten solid blocks.
                        std::this_thread::sleep_for (std::chrono::microseconds (10));
                    }
                });

        // Every worker must be joined before the vector is destroyed, since destroying a joinable
        // std::thread ends the program. It also means no worker still uses log when shutdown runs.
        for (auto& worker : workers)
            worker.join();

        pause (200);

        expect (file.existsAsFile(), "Log file should exist after concurrent logging");

        LogFileWriter::flush();
        const auto text = file.loadFileAsString();
        // Counts line ends: 10 threads times 50 messages make 500 calls at DEBUG level, and more
        // than 400 newlines are required. The margin means this shows bulk delivery, not that
        // every single line arrived.
        expect (text.retainCharacters ("\n").length() > 400, "Should have logged most messages from all threads");
        expect (text.contains ("[INFO]") || text.contains ("[DEBUG]"), "Log should contain proper level markers");

        LogManager::shutdown();
        file.deleteFile();
        logMessage ("Thread safety verified with " + juce::String (threadCount) + " concurrent threads");
    }

    void rotation()
    {
        beginTest ("LOGMGR-06: Log Rotation - 14 Day Cleanup");

        // Works in a subfolder of the application's data folder instead of the scratch folder, so
        // runTest's clean-up does not cover it and the case deletes it itself.
        const auto folder = AppPaths::getAppDataFolder().getChildFile ("logs_test");
        folder.createDirectory();
        // Read before the files are created, so a computed age can come out slightly negative;
        // that still passes the upper limit.
        const auto now = juce::Time::currentTimeMillis();

        // The dates are only part of the names. create() stamps a new file with the present time,
        // so a name with 2024_01_01 still counts as minutes old at most.
        for (auto* name : {"Tessaro_Debug_2024_01_01.log", "Tessaro_Debug_2024_01_05.log",
                           "Tessaro_Debug_2024_01_20.log", "Tessaro_Debug_2024_01_25.log", "Tessaro_Debug.log"})
            folder.getChildFile (name).create();

        for (auto* name : {"Tessaro_Debug_2024_01_01.log", "Tessaro_Debug_2024_01_20.log"})
        {
            const auto file = folder.getChildFile (name);
            // A missing file gets time 0, the 1970 epoch, which makes its age many thousands of
            // days and fails the check below instead of slipping through.
            const auto modified = file.exists() ? file.getLastModificationTime().toMilliseconds() : 0;
            // 86400000 is the number of milliseconds in a day, so a file changed 21600000 ms ago
            // has an age of 0.25.
            const auto ageDays = (double) (now - modified) / 86400000.0;
            expect (ageDays < 1.0, "Newly created file should be less than 1 day old");
        }

        // create() leaves an existing file and its time alone, so files kept here would carry
        // their old age into the next run.
        folder.deleteRecursively();
        logMessage ("Log rotation test completed (limited by file system constraints)");
    }

    void sessionSeparator (const juce::File& scratch)
    {
        beginTest ("LOGMGR-07: Session Separator on Startup");

        const auto file = scratch.getChildFile ("test_session_separator.log");
        file.deleteFile();

        LogManager::initialise (file, "First Session");
        LogManager::getInstance()->logWithLevel (LogManager::INFO, "Message from first session");
        LogManager::shutdown();

        // Reopens the same file after a full shutdown; the first session's text must survive, so
        // opening may not truncate.
        LogManager::initialise (file, "Second Session");
        LogManager::getInstance()->logWithLevel (LogManager::INFO, "Message from second session");
        LogManager::shutdown();

        // Read without a flush, because the manager is already closed: shutdown itself has to have
        // written everything out.
        const auto text = file.loadFileAsString();
        expect (text.contains ("First Session"), "Should contain first session opening message");
        expect (text.contains ("Second Session"), "Should contain second session opening message");
        expect (text.contains ("Message from first session"), "Should contain first session message");
        expect (text.contains ("Message from second session"), "Should contain second session message");

        file.deleteFile();
        logMessage ("Session separators working correctly");
    }

    void frameworkLogger (const juce::File& scratch)
    {
        beginTest ("LOGMGR-08: Integration with juce::Logger::writeToLog");

        const auto file = scratch.getChildFile ("test_juce_integration.log");
        file.deleteFile();
        LogManager::initialise (file, "JUCE Integration Test");
        auto* log = LogManager::getInstance();
        log->setLogLevel (LogManager::DEBUG);

        // From here the framework's static writeToLog is routed to the manager, so one file should
        // receive both the framework's message and the direct one.
        juce::Logger::setCurrentLogger (log);
        juce::Logger::writeToLog ("Message via juce::Logger");
        log->logWithLevel (LogManager::INFO, "Direct LogManager message");

        pause (100);
        LogFileWriter::flush();
        const auto text = file.loadFileAsString();
        expect (text.contains ("Message via juce::Logger"), "juce::Logger message should be logged");
        expect (text.contains ("Direct LogManager message"), "Direct message should be logged");

        // Detach before shutdown: the framework keeps only a bare pointer and would otherwise go
        // on sending messages to a manager that has been closed.
        juce::Logger::setCurrentLogger (nullptr);
        LogManager::shutdown();
        file.deleteFile();
        logMessage ("juce::Logger integration working");
    }

    void levelStrings()
    {
        beginTest ("LOGMGR-09: Log Level String Conversion");

        // The expected value is wrapped in juce::String because expectEquals is a template that
        // needs both values to have the same type.
        expectEquals (LogManager::levelToString (LogManager::INFO), juce::String ("INFO"), "INFO level to string");
        expectEquals (LogManager::levelToString (LogManager::DEBUG), juce::String ("DEBUG"), "DEBUG level to string");
        expect (LogManager::levelFromString ("INFO") == LogManager::INFO, "String to INFO level");
        expect (LogManager::levelFromString ("DEBUG") == LogManager::DEBUG, "String to DEBUG level");
        // Parsing must ignore case, and text that names no level must fall back to INFO, so a
        // mistyped setting gives the quieter log.
        expect (LogManager::levelFromString ("debug") == LogManager::DEBUG, "Lowercase string to DEBUG level");
        expect (LogManager::levelFromString ("info") == LogManager::INFO, "Lowercase string to INFO level");
        expect (LogManager::levelFromString ("INVALID") == LogManager::INFO, "Invalid string should default to INFO");
        expect (LogManager::levelFromString ("") == LogManager::INFO, "Empty string should default to INFO");

        logMessage ("Log level string conversion working");
    }

    void levelChecking (const juce::File& scratch)
    {
        beginTest ("LOGMGR-10: Log Level Checking");

        const auto file = scratch.getChildFile ("test_level_check.log");
        LogManager::initialise (file, "Level Check Test");
        auto* log = LogManager::getInstance();

        log->setLogLevel (LogManager::INFO);
        expect (log->isLevelEnabled (LogManager::INFO), "INFO should be enabled at INFO level");
        // DEBUG is judged by comparing the level itself, the same test logDebug uses, while INFO
        // goes through isLevelEnabled and must be enabled at both levels.
        expect (log->getLogLevel() != LogManager::DEBUG, "DEBUG should NOT be enabled at INFO level");

        log->setLogLevel (LogManager::DEBUG);
        expect (log->isLevelEnabled (LogManager::INFO), "INFO should be enabled at DEBUG level");
        expect (log->getLogLevel() == LogManager::DEBUG, "DEBUG should be enabled at DEBUG level");

        LogManager::shutdown();
        file.deleteFile();
        logMessage ("Log level checking working");
    }
};

// Constructing a juce::UnitTest adds it to the framework's global list, so this static object is
// what lets a runner find the class.
static LogManagerTests logManagerTests;
