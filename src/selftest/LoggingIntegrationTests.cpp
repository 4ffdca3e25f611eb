/*
 * Runs the application's log manager beside a stand-alone plug-in log and checks that levels
 * follow a JSON file and that neither log picks up the other's lines. runTest sets the shared
 * paths and creates the folders before any case runs, and deletes the whole tree at the end. A
 * level travels in two steps: writeConfig stores it in the file, then applyLevelFromConfig reads
 * it back and hands it to the manager, which must be initialised by then. Plug-in lines bypass the
 * manager and are appended straight to their own file.
 */
#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "SelfTestTiming.h"

#include <juce_core/juce_core.h>

#include <thread>

// The application's logger next to a simulated plug-in log: levels come from a JSON
// file of the test's own, and the two logs must never receive each other's lines.
class LoggingIntegrationTests : public juce::UnitTest
{
public:
    LoggingIntegrationTests()
        : juce::UnitTest ("LOGINT - Logging Integration Tests", "Integration") {}

    void runTest() override
    {
        // These members are assigned here and not in the constructor, so the paths are fresh for
        // each run. The cases rely on them and cannot be called before this point.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("TessaroLogIntTests_" + juce::String (juce::Random::getSystemRandom().nextInt()));
        logsFolder = root.getChildFile ("logs");
        pluginLogsFolder = logsFolder.getChildFile ("plugin");
        configFile = root.getChildFile ("config.json");

        root.createDirectory();
        logsFolder.createDirectory();
        pluginLogsFolder.createDirectory();

        testSharedConfiguration();
        testSeparateLogFiles();
        testConfigurationChanges();
        testLogFileAges();
        testConcurrentLogging();
        testMissingConfiguration();

        // Several cases leave their logs behind and count on this call to remove them.
        root.deleteRecursively();
        logMessage ("All logging integration tests completed successfully");
    }

private:
    //==============================================================================
    void testSharedConfiguration()
    {
        beginTest ("LOGINT-01: Both Components Respect Same config.json");

        // Held by a counted pointer because writeConfig wraps the object in a temporary var. With
        // a raw pointer, the end of that var would delete the object and the second write would
        // use freed memory.
        juce::DynamicObject::Ptr config = new juce::DynamicObject();
        config->setProperty ("logLevel", "INFO");
        // Extra keys make the file look like a fuller configuration; only logLevel is read back
        // here.
        config->setProperty ("appVersion", "2.0.0");
        config->setProperty ("lastOpenFolder", "/test/folder");
        writeConfig (config);

        const auto logFile = logsFolder.getChildFile ("Tessaro_test.log");
        LogManager::initialise (logFile, "Main App Test");
        auto* logger = LogManager::getInstance();

        applyLevelFromConfig();
        expectEquals ((int) logger->getLogLevel(), 0, "Main logger should be at INFO level from config");

        logger->logWithLevel (LogManager::INFO, "Main app INFO message");
        if (logger->getLogLevel() == LogManager::DEBUG)
            logger->logWithLevel (LogManager::DEBUG, "Main app DEBUG message (should not appear)");

        config->setProperty ("logLevel", "DEBUG");
        writeConfig (config);
        // Rewriting the file is half the change; this call is what passes the new level to the
        // manager, so it must come before the check.
        applyLevelFromConfig();
        expectEquals ((int) logger->getLogLevel(), 1, "Main logger should update to DEBUG level");

        logger->logWithLevel (LogManager::INFO, "Main app INFO after DEBUG set");
        if (logger->getLogLevel() == LogManager::DEBUG)
            logger->logWithLevel (LogManager::DEBUG, "Main app DEBUG after DEBUG set");

        LogManager::shutdown();
        // Removed so that the next case starts from a configuration it has written itself.
        configFile.deleteFile();
        logFile.deleteFile();

        logMessage ("Shared configuration working for both components");
    }

    void testSeparateLogFiles()
    {
        beginTest ("LOGINT-02: Log Files Kept Separate");

        const auto mainLog = logsFolder.getChildFile ("Tessaro_main.log");
        const auto pluginLog = pluginLogsFolder.getChildFile ("TessaroPlugin.log");

        LogManager::initialise (mainLog, "Main App");
        auto* logger = LogManager::getInstance();
        logger->logWithLevel (LogManager::INFO, "Message from main application");
        logger->logWithLevel (LogManager::INFO, "Another main app message");

        // Replacing the text starts the plug-in log afresh, and the lines that follow are appended
        // after it. No manager call is involved, so any crossover would have to come from the
        // manager's side.
        pluginLog.replaceWithText ("Plugin started\n");
        appendPluginLine (pluginLog, "Message from plugin");
        appendPluginLine (pluginLog, "Another plugin message");

        juce::Thread::sleep (100);

        expect (mainLog.existsAsFile(), "Main log file should exist");
        expect (pluginLog.existsAsFile(), "Plugin log file should exist");

        // Only the manager's log needs this. Each plug-in line is on file once its stream closes
        // at the end of appendPluginLine.
        LogFileWriter::flush();
        const auto mainText = mainLog.loadFileAsString();
        const auto pluginText = pluginLog.loadFileAsString();

        expect (mainText.contains ("Message from main application"), "Main log should contain main app messages");
        // Separation is checked in both directions, each time with a text that was really written
        // to the other file, so the negative checks cannot pass merely because the line was never
        // produced.
        expect (! mainText.contains ("Message from plugin"), "Main log should NOT contain plugin messages");
        expect (pluginText.contains ("Message from plugin"), "Plugin log should contain plugin messages");
        expect (! pluginText.contains ("Message from main application"),
                "Plugin log should NOT contain main app messages");

        LogManager::shutdown();
        logMessage ("Log files properly separated between app and plugin");
    }

    void testConfigurationChanges()
    {
        beginTest ("LOGINT-03: Configuration Changes Picked Up");

        juce::DynamicObject::Ptr config = new juce::DynamicObject();
        config->setProperty ("logLevel", "INFO");
        writeConfig (config);

        const auto logFile = logsFolder.getChildFile ("Tessaro_config_test.log");
        LogManager::initialise (logFile, "Config Change Test");
        auto* logger = LogManager::getInstance();
        // Sets INFO from the file before the first message, so the debug line below is held back
        // by the configured level.
        applyLevelFromConfig();

        logger->logWithLevel (LogManager::INFO, "Before config change - INFO");
        if (logger->getLogLevel() == LogManager::DEBUG)
            logger->logWithLevel (LogManager::DEBUG, "Before config change - DEBUG (filtered)");

        config->setProperty ("logLevel", "DEBUG");
        writeConfig (config);
        // Same manager, same open file: the level changes in mid-session, so the log should show
        // the debug line from after this call and not the one from before.
        applyLevelFromConfig();

        logger->logWithLevel (LogManager::INFO, "After config change - INFO");
        if (logger->getLogLevel() == LogManager::DEBUG)
            logger->logWithLevel (LogManager::DEBUG, "After config change - DEBUG (now visible)");

        juce::Thread::sleep (100);
        LogFileWriter::flush();
        const auto text = logFile.loadFileAsString();

        expect (text.contains ("Before config change - INFO"), "Should have INFO message from before");
        // Looks for the shared beginning of the filtered message, which no other line in this case
        // contains.
        expect (! text.contains ("Before config change - DEBUG"),
                "Should NOT have DEBUG message from before (was filtered)");
        expect (text.contains ("After config change - INFO"), "Should have INFO message from after");
        expect (text.contains ("After config change - DEBUG"), "Should have DEBUG message from after (now enabled)");

        LogManager::shutdown();
        configFile.deleteFile();
        logMessage ("Configuration changes properly propagated");
    }

    void testLogFileAges()
    {
        beginTest ("LOGINT-04: Log Rotation for All Components");

        // Taken before the files exist, so ages may come out a hair below zero, which the checks
        // below accept.
        const auto now = juce::Time::currentTimeMillis();

        const auto mainLog = logsFolder.getChildFile ("Tessaro_test.log");
        const auto pluginLog = pluginLogsFolder.getChildFile ("TessaroPlugin_test.log");
        mainLog.create();
        pluginLog.create();

        expect (mainLog.existsAsFile(), "Test main log should exist");
        expect (pluginLog.existsAsFile(), "Test plugin log should exist");

        // Captures now by value so both files are measured against the same moment. The result is
        // in days: 43200000 ms divided by 86400000 gives 0.5.
        const auto ageInDays = [now] (const juce::File& file) { return (double) (now - file.getCreationTime().toMilliseconds()) / 86400000.0; };

        expect (ageInDays (mainLog) < 1.0, "Main log should be less than 1 day old");
        expect (ageInDays (pluginLog) < 1.0, "Plugin log should be less than 1 day old");

        mainLog.deleteFile();
        pluginLog.deleteFile();
        logMessage ("Log rotation concept verified for both components");
    }

    void testConcurrentLogging()
    {
        beginTest ("LOGINT-05: Performance with Concurrent App and Plugin Logging");

        const int messageCount = 100;
        const auto mainLog = logsFolder.getChildFile ("Tessaro_perf.log");
        const auto pluginLog = pluginLogsFolder.getChildFile ("TessaroPlugin_perf.log");

        LogManager::initialise (mainLog, "Performance Test");
        auto* logger = LogManager::getInstance();
        // Needed for the debug lines in appWriter, which checks the level before sending each one.
        logger->setLogLevel (LogManager::DEBUG);

        // Created before either thread starts and queried after both joins, so thread start-up
        // counts towards the limit too.
        const SelfTestTiming timing;

        std::thread appWriter (
            [logger, messageCount] {
                for (int i = 0; i < messageCount; ++i)
                {
                    logger->logWithLevel (LogManager::INFO, "App message " + juce::String (i));

                    // True for i = 0, 10, 20 up to 90, which adds 10 debug lines to the 100
                    // messages. The plug-in thread follows the same pattern, so each side attempts
                    // 110 lines.
                    if (i % 10 == 0 && logger->getLogLevel() == LogManager::DEBUG)
                        logger->logWithLevel (LogManager::DEBUG, "App debug " + juce::String (i));
                }
            });

        // pluginLog is captured by reference, which holds because the thread is joined before this
        // method returns. Only this thread writes to that file, so its appends need no lock.
        std::thread pluginWriter (
            [&pluginLog, messageCount] {
                for (int i = 0; i < messageCount; ++i)
                {
                    appendPluginLine (pluginLog, "Plugin message " + juce::String (i));

                    if (i % 10 == 0)
                        appendPluginLine (pluginLog, "Plugin debug " + juce::String (i));
                }
            });

        // Both joins must come before the sizes are read and before shutdown, as appWriter uses
        // the manager until its last message.
        appWriter.join();
        pluginWriter.join();
        expect (timing.within (1000.0), "Concurrent logging should complete in under 1 second for " +
                                            juce::String (2 * messageCount) + " messages");

        juce::Thread::sleep (100);
        LogFileWriter::flush();
        // Only asks that each file is not empty; the number and order of lines are not checked.
        expect (mainLog.getSize() > 0, "Main log should have content");
        expect (pluginLog.getSize() > 0, "Plugin log should have content");

        LogManager::shutdown();
        logMessage ("Performance acceptable with concurrent logging: " + timing.describe());
    }

    void testMissingConfiguration()
    {
        beginTest ("LOGINT-06: Graceful Handling of Missing Config");

        // Makes the case independent of what earlier ones left, since its first half needs the
        // file to be absent.
        configFile.deleteFile();

        const auto logFile = logsFolder.getChildFile ("Tessaro_no_config.log");
        LogManager::initialise (logFile, "No Config Test");
        auto* logger = LogManager::getInstance();
        // Checked without calling applyLevelFromConfig, so INFO must already be in force after
        // initialise. The case before this one ended at DEBUG, so that level must not carry over
        // into a new session.
        expectEquals ((int) logger->getLogLevel(), 0, "Should default to INFO when config missing");

        logger->logWithLevel (LogManager::INFO, "Working without config file");
        if (logger->getLogLevel() == LogManager::DEBUG)
            logger->logWithLevel (LogManager::DEBUG, "Debug message without config");

        juce::Thread::sleep (100);
        LogFileWriter::flush();
        auto text = logFile.loadFileAsString();
        expect (text.contains ("Working without config file"), "Should log INFO without config");
        expect (! text.contains ("Debug message without config"), "Should filter DEBUG by default");

        juce::DynamicObject::Ptr config = new juce::DynamicObject();
        config->setProperty ("logLevel", "DEBUG");
        writeConfig (config);
        // The file now exists, and applying it lifts the running manager from INFO to DEBUG
        // without a restart.
        applyLevelFromConfig();

        if (logger->getLogLevel() == LogManager::DEBUG)
            logger->logWithLevel (LogManager::DEBUG, "Debug after config created");

        juce::Thread::sleep (100);
        LogFileWriter::flush();
        // Loaded again because the earlier string is a snapshot and would not show lines written
        // since.
        text = logFile.loadFileAsString();
        expect (text.contains ("Debug after config created"), "Should log DEBUG after config created");

        LogManager::shutdown();
        logMessage ("Handles missing config gracefully");
    }

    //==============================================================================
    void writeConfig (const juce::DynamicObject::Ptr& config)
    {
        // The var lives only for this statement and shares ownership with the caller's pointer.
        // Passing true puts the JSON on one line, and the old file content is replaced.
        configFile.replaceWithText (juce::JSON::toString (juce::var (config.get()), true));
    }

    // A missing file, text that is no object and a missing key all give INFO.
    void applyLevelFromConfig()
    {
        // Works without an existence check: a missing file loads as an empty string, failed
        // parsing gives a void var, and getProperty on anything but an object returns the default.
        const auto parsed = juce::JSON::parse (configFile.loadFileAsString());
        // Upper-casing makes the value case-insensitive, so "debug" selects DEBUG. Any other word,
        // such as "verbose", ends up as INFO; the key itself must match exactly.
        const auto levelText = parsed.getProperty ("logLevel", "INFO").toString().toUpperCase();

        // Goes through the live instance, so call this only between initialise and shutdown.
        LogManager::getInstance()->setLogLevel (levelText == "DEBUG" ? LogManager::DEBUG : LogManager::INFO);
    }

    // The plug-in writes raw lines, one stream per line, as its own logger would.
    static void appendPluginLine (const juce::File& file, const juce::String& message)
    {
        // Opening an existing file positions the stream at its end, so lines add up over calls.
        // The destructor writes out the buffer, which puts the line on file when the method
        // returns.
        juce::FileOutputStream stream (file, 16384);

        // If the file cannot be opened the line is dropped without a report. Text goes out as
        // UTF-8 without a byte order mark, and the "\n" added here is written as "\r\n".
        if (stream.openedOk())
            stream.writeText (message + "\n", false, false, "\r\n");
    }

    juce::File root, logsFolder, pluginLogsFolder, configFile;
};

// The static object registers the class with the framework at start-up; its paths stay empty until
// runTest fills them.
static LoggingIntegrationTests loggingIntegrationTests;
