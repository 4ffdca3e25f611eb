/*
 * Exercises the log from opening a file to shutdown, with its line format, levels, clean-up rules
 * and behaviour when the file is slow or cannot be written. Logging calls stamp a line and queue
 * it, and LogFileWriter puts it in the file later, so a test has to flush or shut down before it
 * reads the result. The instance, the time source, the framework logger and the dropped-line count
 * are shared by the whole process. The fixture therefore resets the first three around each of its
 * tests, and tests that look at the count compare it with an earlier reading.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "config/LogManager.h"
#include "config/LogFileWriter.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// 24 * 60 * 60 * 1000. The 64-bit type matters: 30 * dayMs is 2592000000, already more than a
// 32-bit int can hold.
constexpr juce::int64 dayMs = 86400000;

// Starts each test without a live instance and without a log folder, and gives it a scratch folder
// for files of its own.
class LogManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The instance goes before the folder, so that a log left open by earlier code is finished
        // before its file is deleted.
        LogManager::shutdown();
        logsFolder.deleteRecursively();
    }

    void TearDown() override
    {
        // Detached first, so that no framework message can reach the instance while it is being
        // shut down.
        juce::Logger::setCurrentLogger (nullptr);
        LogManager::shutdown();
        // Tests install clocks that capture their local variables by reference, so the source must
        // be replaced before another test logs.
        LogManager::setTimeSource ({});
        logsFolder.deleteRecursively();
    }

    TestHelpers::ScratchFolder scratch;
    // Set while the fixture is constructed, so the path is ready when SetUp deletes the folder.
    juce::File logsFolder = LogManager::getDefaultLogFile().getParentDirectory();
};

/** What the file holds once every line queued so far is in it. */
juce::String logged (const juce::File& file)
{
    // Without this the read could miss lines that are still waiting in the queue.
    LogFileWriter::flush();
    return file.loadFileAsString();
}

/** Lines that logWithLevel wrote, without the opening block. */
juce::StringArray loggedLines (const juce::String& text)
{
    juce::StringArray result;
    juce::StringArray lines;
    // Splitting at either character leaves an empty token between CR and LF. The pattern below
    // drops it, along with the stars, the title and the "Log started" line.
    lines.addTokens (text, "\r\n", {});
    static const std::regex stamped (R"(^\d\d:\d\d:\d\d\.\d{3} \[(INFO|DEBUG)\] .*)");

    for (auto& line : lines)
        if (std::regex_match (line.toStdString(), stamped))
            result.add (line);

    return result;
}
} // namespace

TEST_F (LogManagerTest, LineFormatPadsMillisecondsAndEndsLinesWithCrLf)
{
    // Months count from 0, so this is 15 January in local time. The last 7 is the milliseconds,
    // which must come out padded as .007.
    auto clock = juce::Time (2024, 0, 15, 14, 3, 7, 7, true);
    // The clock is captured by reference, so assigning to the variable changes the time of the
    // lines that follow.
    LogManager::setTimeSource ({[&clock] { return clock; }, {}});

    const auto file = scratch / "format.log";
    LogManager::initialise (file, "Format Test");
    auto* log = LogManager::getInstance();

    log->logWithLevel (LogManager::INFO, "MainComponent: AudioOutputManager initialized");
    // No flush comes before this change. The first line keeps .007 because its time is taken
    // during the call and not when the writer gets to it.
    clock = juce::Time (2024, 0, 15, 14, 3, 7, 0, true);
    log->logWithLevel (LogManager::DEBUG, "first\nsecond");
    log->logWithLevel (LogManager::INFO, "already\r\ncrlf");
    // A value outside the enum is still written, labelled INFO.
    log->logWithLevel ((LogManager::LogLevel) 5, "odd level");

    const auto text = logged (file);
    EXPECT_TRUE (text.contains ("\r\n14:03:07.007 [INFO] MainComponent: AudioOutputManager initialized\r\n"));
    // A message is one line: its own line breaks are written out.
    EXPECT_TRUE (text.contains ("\r\n14:03:07.000 [DEBUG] first\\nsecond\r\n"));
    EXPECT_TRUE (text.contains ("14:03:07.000 [INFO] already\\r\\ncrlf\r\n"));
    EXPECT_TRUE (text.contains ("14:03:07.000 [INFO] odd level\r\n"));
    EXPECT_FALSE (text.contains ("\r\r\n"));
    // Removing the CRs and subtracting the number of LFs must leave the same length. With 100
    // characters and 6 of each, both sides give 94.
    EXPECT_EQ (text.removeCharacters ("\r").length(), text.length() - text.retainCharacters ("\n").length())
        << "every line feed has its carriage return";
}

TEST (LogManagerEscaping, ControlCharactersInNamesAreWrittenOut)
{
    const struct
    {
        juce::String raw;
        juce::String written;
    } cases[] = {
        {"plain name.mid", "plain name.mid"},
        {juce::String::fromUTF8 ("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.mid"), juce::String::fromUTF8 ("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.mid")},
        {"a\nb.mid", "a\\nb.mid"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"bell\x07 esc\x1b[2J del\x7f", "bell\\x07 esc\\x1b[2J del\\x7f"},
        {juce::String::charToString (0x85) + "next line", "\\x85next line"},
        {juce::String::charToString (0x2028) + juce::String::charToString (0x2029), "\\u2028\\u2029"},
        {"back\\slash", "back\\slash"},
    };

    for (const auto& k : cases)
        EXPECT_EQ (LogManager::escapeControlCharacters (k.raw), k.written) << k.raw;
}

TEST_F (LogManagerTest, AFileNameWithLineBreaksCannotForgeALine)
{
    const auto file = scratch / "forged.log";
    LogManager::initialise (file, "Forgery Test");
    // The text after the line feed has the exact shape of a real log line. If the break reached
    // the file, loggedLines would find two lines instead of one.
    LogManager::info ("Corrupted MIDI file: /m/a\n12:00:00.000 [INFO] Corrupted MIDI file: /m/forged.mid - Reason: x.mid - Reason: Bad");

    const auto lines = loggedLines (logged (file));
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines[0].endsWith ("/m/a\\n12:00:00.000 [INFO] Corrupted MIDI file: /m/forged.mid - Reason: x.mid - Reason: Bad"));
}

TEST_F (LogManagerTest, OpeningBlockIsWrittenAtEveryInitialisationAndEarlierLinesStay)
{
    const auto file = scratch / "sessions.log";

    LogManager::initialise (file, "First Session");
    LogManager::getInstance()->logWithLevel (LogManager::INFO, "Message from first session");
    // Shutdown writes out whatever is queued, so the file can be read at the end without a flush.
    LogManager::shutdown();
    LogManager::initialise (file, "Second Session");
    LogManager::getInstance()->logWithLevel (LogManager::INFO, "Message from second session");
    LogManager::shutdown();

    const auto text = file.loadFileAsString();
    const juce::String stars = juce::String::repeatedString ("*", 58);
    EXPECT_TRUE (text.startsWith ("\r\n" + stars + "\r\nFirst Session\r\nLog started: "));
    // The first CRLF ends the last line of the first session and the second opens the new block,
    // which leaves an empty line between sessions.
    EXPECT_TRUE (text.contains ("\r\n\r\n" + stars + "\r\nSecond Session\r\nLog started: "));
    EXPECT_LT (text.indexOf ("Message from first session"), text.indexOf ("Second Session"));
    EXPECT_TRUE (text.contains ("Message from second session"));
}

TEST_F (LogManagerTest, LevelChangesAndFrameworkLogger)
{
    const auto file = scratch / "level.log";
    LogManager::initialise (file, "Level Test");
    auto* log = LogManager::getInstance();
    EXPECT_EQ (log, LogManager::getInstance());
    EXPECT_EQ (log->getLogLevel(), LogManager::INFO);

    // INFO is already the level, and setting the same level again must not write a line.
    log->setLogLevel (LogManager::INFO);
    EXPECT_FALSE (logged (file).contains ("Log level changed"));

    // A change is reported at DEBUG level, which the new setting lets through.
    log->setLogLevel (LogManager::DEBUG);
    EXPECT_TRUE (log->isLevelEnabled (LogManager::DEBUG));
    const auto lines = loggedLines (logged (file));
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith ("[DEBUG] Log level changed to: DEBUG"));

    // logWithLevel never filters; the caller's test does.
    log->setLogLevel (LogManager::INFO);
    // Anyone who calls this directly has to test isLevelEnabled first if the line should depend on
    // the level.
    log->logWithLevel (LogManager::DEBUG, "written anyway");
    EXPECT_TRUE (logged (file).contains ("[DEBUG] written anyway"));

    // The static entry points filter DEBUG lines by the current level.
    LogManager::debug ("filtered at INFO");
    LogManager::info ("info line");
    EXPECT_FALSE (LogManager::isDebugEnabled());
    EXPECT_FALSE (logged (file).contains ("filtered at INFO"));
    EXPECT_TRUE (logged (file).contains ("[INFO] info line"));
    log->setLogLevel (LogManager::DEBUG);
    LogManager::debug ("shown at DEBUG");
    EXPECT_TRUE (logged (file).contains ("[DEBUG] shown at DEBUG"));
    log->setLogLevel (LogManager::INFO);

    // The instance is itself a juce::Logger. Framework messages carry no level, so they are
    // written as INFO.
    juce::Logger::setCurrentLogger (log);
    juce::Logger::writeToLog ("Message via juce::Logger");
    EXPECT_TRUE (logged (file).contains ("[INFO] Message via juce::Logger"));

    LogManager::shutdown();
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr) << "shutdown leaves no dangling framework logger";
    EXPECT_FALSE (file.loadFileAsString().contains ("LogManager shutting down")) << "only at DEBUG";
}

TEST_F (LogManagerTest, LevelTextRules)
{
    // Case does not matter, and empty or unknown text falls back to INFO, so a bad setting cannot
    // turn debug output on.
    struct Case
    {
        const char* text;
        LogManager::LogLevel level;
    } cases[] = {{"DEBUG", LogManager::DEBUG}, {"debug", LogManager::DEBUG}, {"Debug", LogManager::DEBUG}, {"INFO", LogManager::INFO}, {"info", LogManager::INFO}, {"", LogManager::INFO}, {"INVALID", LogManager::INFO}};

    for (auto& c : cases)
        EXPECT_EQ (LogManager::levelFromString (c.text), c.level) << c.text;

    EXPECT_EQ (LogManager::levelToString (LogManager::DEBUG), "DEBUG");
    EXPECT_EQ (LogManager::levelToString (LogManager::INFO), "INFO");
    EXPECT_EQ (LogManager::levelToString ((LogManager::LogLevel) 7), "INFO");
}

TEST_F (LogManagerTest, ShutdownAtDebugLogsItAndClearsTheFrameworkLogger)
{
    const auto file = scratch / "shutdown.log";
    LogManager::initialise (file, "Shutdown Test");
    auto* log = LogManager::getInstance();
    log->setLogLevel (LogManager::DEBUG);
    juce::Logger::setCurrentLogger (log);

    // The closing line is queued and written before this returns, which is why the file is read
    // straight afterwards.
    LogManager::shutdown();

    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    EXPECT_TRUE (file.loadFileAsString().contains ("[DEBUG] LogManager shutting down"));

    // A line through the framework after shutdown must not reach the deleted instance.
    juce::Logger::writeToLog ("after shutdown");
    EXPECT_FALSE (file.loadFileAsString().contains ("after shutdown"));
}

TEST_F (LogManagerTest, ReinitialisingMovesTheFrameworkLoggerToTheNewInstance)
{
    LogManager::initialise (scratch / "one.log", "One");
    juce::Logger::setCurrentLogger (LogManager::getInstance());

    // Replaces a live instance without a shutdown in between. The framework logger pointed at the
    // old one and has to follow, or it would be left pointing at a deleted object.
    LogManager::initialise (scratch / "two.log", "Two");
    EXPECT_EQ (juce::Logger::getCurrentLogger(), LogManager::getInstance());

    juce::Logger::writeToLog ("to the second file");
    EXPECT_TRUE (logged (scratch / "two.log").contains ("to the second file"));
}

TEST_F (LogManagerTest, DefaultInstanceBeforeInitialiseAndAfterShutdown)
{
    // With no instance yet, asking for one creates it on the default file, opening block included.
    auto* log = LogManager::getInstance();
    EXPECT_EQ (log->getLogFile(), LogManager::getDefaultLogFile());
    EXPECT_EQ (LogManager::getDefaultLogFile().getParentDirectory(), logsFolder);
    log->logWithLevel (LogManager::INFO, "before initialise");

    LogManager::initialise (LogManager::getDefaultLogFile(), "Tessaro Debug Log");
    LogManager::shutdown();
    LogManager::getInstance()->logWithLevel (LogManager::INFO, "after shutdown");

    const auto text = logged (LogManager::getDefaultLogFile());
    EXPECT_TRUE (text.contains ("\r\nTessaro Debug Log\r\n"));
    EXPECT_LT (text.indexOf ("before initialise"), text.indexOf ("after shutdown"));
    int blocks = 0;
    // Starts each search one character past the last hit and ends when indexOf returns -1.
    for (int i = text.indexOf ("Log started: "); i >= 0; i = text.indexOf (i + 1, "Log started: "))
        ++blocks;
    // One block comes from the instance made on first use, one from initialise and one from the
    // instance made again after shutdown.
    EXPECT_EQ (blocks, 3);
}

TEST_F (LogManagerTest, TenThreadsGiveWholeTimeOrderedLinesAndShutdownLosesNone)
{
    const auto file = scratch / "threads.log";
    LogManager::initialise (file, "Thread Safety Test");
    auto* log = LogManager::getInstance();

    // Ten threads keep the thread number to a single digit, as the pattern below expects. The 200
    // padding characters on each line make it easier for mixed-up writes to show.
    constexpr int threads = 10, perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [log, t] {
                for (int i = 0; i < perThread; ++i)
                    log->logWithLevel (i % 2 == 0 ? LogManager::INFO : LogManager::DEBUG,
                                       "Thread " + juce::String (t) + " msg " + juce::String (i) + " " +
                                           juce::String::repeatedString ("x", 200));
            });
    // The workers hold a raw pointer to the instance, so they must finish before shutdown deletes
    // it.
    for (auto& w : workers)
        w.join();

    // No flush: what is still queued at shutdown is written then.
    LogManager::shutdown();
    const auto lines = loggedLines (file.loadFileAsString());
    // 10 * 200 = 2000 lines. The DEBUG half is there although the level is INFO, because
    // logWithLevel does not filter.
    ASSERT_EQ (lines.size(), threads * perThread);

    static const std::regex whole (R"(^(\d\d:\d\d:\d\d\.\d{3}) \[(INFO|DEBUG)\] Thread (\d) msg (\d+) x{200}$)");
    std::vector<int> next (threads, 0);
    std::string previousTime;

    for (auto& line : lines)
    {
        std::smatch m;
        const auto s = line.toStdString();
        ASSERT_TRUE (std::regex_match (s, m, whole)) << s;

        // The times have a fixed width with leading zeros, so comparing them as text orders them
        // by time. The empty starting value sorts before any of them.
        EXPECT_GE (m[1].str(), previousTime) << "times never decrease down the file";
        previousTime = m[1].str();

        const int t = std::stoi (m[3].str()), i = std::stoi (m[4].str());
        // Each thread has its own counter for the message it should show next, so threads may
        // interleave freely but one thread's lines may not swap, repeat or go missing.
        EXPECT_EQ (i, next[(size_t) t]++) << "each thread's lines keep their order";
        EXPECT_EQ (m[2].str(), i % 2 == 0 ? "INFO" : "DEBUG");
    }
}

TEST_F (LogManagerTest, SizeRuleAtInitialise)
{
    // The limit itself is still allowed: one byte more deletes the file, while a file of exactly
    // the limit is kept and trimmed.
    struct Case
    {
        juce::int64 size;
        bool deleted;
    } cases[] = {{LogManager::maxLogFileBytes + 1, true}, {LogManager::maxLogFileBytes, false}};

    for (auto& c : cases)
    {
        const auto file = scratch / "size.log";
        {
            // Built in one buffer of the final size: growing it line by line copies
            // the whole 10 MB again and again (minutes under AddressSanitizer).
            const std::string line = "old line that fills the file up to its size\n";
            std::string content;
            content.reserve ((size_t) c.size);
            while ((juce::int64) (content.size() + line.size()) <= c.size)
                content += line;
            // Whole lines are 44 bytes long and rarely end exactly at the target, so up to 43
            // filler characters make up the rest.
            content.append ((size_t) c.size - content.size(), 'y');
            juce::FileOutputStream out (file);
            // A FileOutputStream opens an existing file at its end, so going back to 0 and
            // truncating makes sure that only this content counts. The stream closes with the
            // block, before the size is read.
            out.setPosition (0);
            out.truncate();
            out.write (content.data(), content.size());
        }
        ASSERT_EQ (file.getSize(), c.size);

        LogManager::initialise (file, "Size Test");
        LogManager::shutdown();

        const auto text = file.loadFileAsString();
        if (c.deleted)
        {
            EXPECT_TRUE (text.startsWith ("\r\n*****")) << "the new file starts with the opening block";
            EXPECT_FALSE (text.contains ("old line"));
        }
        else
        {
            EXPECT_TRUE (text.contains ("old line")) << "kept, only cut down";
            // The trim happens at opening and the opening block is added afterwards; the 200 bytes
            // leave room for that block.
            EXPECT_LE (file.getSize(), LogManager::initialTrimBytes + 200);
            EXPECT_TRUE (text.contains ("Size Test"));
        }

        // The next case uses the same name and must not start from this file.
        file.deleteFile();
    }
}

TEST_F (LogManagerTest, AgeRuleAtInitialise)
{
    const auto now = juce::Time (2025, 5, 1, 12, 0, 0, 0, false);
    // Maps a path to an invented creation time. The files are really created now, so their age can
    // only be set through the time source.
    std::map<juce::String, juce::Time> created;

    auto make = [&] (const juce::File& f, juce::int64 ageMs) {
        f.getParentDirectory().createDirectory();
        f.create();
        created[f.getFullPathName()] = now - juce::RelativeTime::milliseconds (ageMs);
    };

    const auto sub = logsFolder.getChildFile ("archive");
    make (logsFolder.getChildFile ("Tessaro_Debug_2024_01_01.log"), 15 * dayMs);
    make (logsFolder.getChildFile ("Tessaro_Debug.log"), 400 * dayMs);
    // This file and the next mark the edge: exactly 14 days is kept, one millisecond more is
    // deleted.
    make (logsFolder.getChildFile ("Tessaro_Debug_exact.log"), 14 * dayMs);
    make (logsFolder.getChildFile ("Tessaro_Debug_just_over.log"), 14 * dayMs + 1);
    make (logsFolder.getChildFile ("Tessaro_Debug_new.log"), dayMs);
    make (logsFolder.getChildFile ("Tessaro_Debug_old.txt"), 30 * dayMs);
    make (logsFolder.getChildFile ("Other_old.log"), 30 * dayMs);
    make (sub.getChildFile ("Tessaro_Debug_2023.log"), 300 * dayMs);
    make (logsFolder.getChildFile ("Tessaro_Debug_unreadable.log"), 0);
    // The file stays on disk but loses its entry, so the lookup below returns time 0 for it, the
    // answer for a creation time that cannot be read.
    created.erase (logsFolder.getChildFile ("Tessaro_Debug_unreadable.log").getFullPathName());

    LogManager::setTimeSource ({[now] { return now; },
                                [&created] (const juce::File& f) {
                                    auto it = created.find (f.getFullPathName());
                                    return it != created.end() ? it->second : juce::Time (0);
                                }});

    // The clean-up works on the application's folder whichever file is opened.
    LogManager::initialise (scratch / "elsewhere.log", "Age Test");

    // Deletion needs the name prefix, the .log ending, a place directly in the folder and an age
    // over the limit. The main log stays even at 400 days. The unreadable one goes, because time 0
    // lies in 1970 and counts as very old.
    struct Expectation
    {
        juce::File file;
        bool kept;
    } expectations[] = {
        {logsFolder.getChildFile ("Tessaro_Debug_2024_01_01.log"), false},
        {logsFolder.getChildFile ("Tessaro_Debug.log"), true},
        {logsFolder.getChildFile ("Tessaro_Debug_exact.log"), true},
        {logsFolder.getChildFile ("Tessaro_Debug_just_over.log"), false},
        {logsFolder.getChildFile ("Tessaro_Debug_new.log"), true},
        {logsFolder.getChildFile ("Tessaro_Debug_old.txt"), true},
        {logsFolder.getChildFile ("Other_old.log"), true},
        {sub.getChildFile ("Tessaro_Debug_2023.log"), true},
        {logsFolder.getChildFile ("Tessaro_Debug_unreadable.log"), false},
    };

    for (auto& e : expectations)
        EXPECT_EQ (e.file.existsAsFile(), e.kept) << e.file.getFileName();
}

TEST_F (LogManagerTest, MissingLogFolderIsSkippedByTheAgeRuleAndCreatedWhenLogging)
{
    ASSERT_FALSE (logsFolder.exists());
    const auto file = scratch.get().getChildFile ("new/deeper/fresh.log");
    LogManager::initialise (file, "Fresh");
    // Takes the file and its folder away under the running log, so the next line has to create
    // both again.
    file.deleteFile();
    file.getParentDirectory().deleteRecursively();

    LogManager::getInstance()->logWithLevel (LogManager::INFO, "recreated");
    EXPECT_TRUE (logged (file).contains ("[INFO] recreated"));
}

TEST_F (LogManagerTest, SystemCreationTimeOfANewFileIsNow)
{
    const auto file = scratch / "birth.log";
    file.create();
    const auto age = juce::Time::getCurrentTime() - LogManager::getSystemCreationTime (file);
    EXPECT_LT (std::abs (age.inSeconds()), 60.0);
    // A missing file gives 0, the same value that the age test uses for an unreadable time.
    EXPECT_EQ (LogManager::getSystemCreationTime (scratch / "missing.log").toMilliseconds(), 0);
}

TEST_F (LogManagerTest, UnwritableFolderDropsLinesQuietly)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the super-user";

    const auto folder = scratch / "readonly";
    folder.createDirectory();
    const auto file = folder.getChildFile ("locked.log");
    LogManager::initialise (file, "Locked");
    // A read-only folder stops new files from being created but not writes to one already there,
    // so the file has to go first.
    file.deleteFile();
    folder.setReadOnly (true);

    LogManager::getInstance()->logWithLevel (LogManager::INFO, "nowhere to go");
    LogFileWriter::flush();
    // A failed EXPECT carries on, so the folder is made writable again below and the scratch
    // folder can be removed.
    EXPECT_FALSE (file.exists());
    folder.setReadOnly (false);
}

TEST_F (LogManagerTest, LogFileThatCannotBeCreatedDropsLinesQuietly)
{
    // A regular file where the log's folder should be: nobody, not even root, can create the log.
    const auto blocker = scratch / "blocker";
    blocker.create();
    const auto file = blocker.getChildFile ("cannot.log");

    LogManager::initialise (file, "Blocked");
    LogManager::getInstance()->logWithLevel (LogManager::INFO, "nowhere to go");
    LogManager::getInstance()->logWithLevel (LogManager::DEBUG, "still nowhere");
    LogFileWriter::flush();

    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (blocker.existsAsFile());
    // Still empty, so the lines were dropped and did not end up in the blocking file.
    EXPECT_EQ (blocker.getSize(), 0);
}

TEST_F (LogManagerTest, ALogThatGrowsPastItsLimitWhileRunningIsRotated)
{
    const auto file = scratch / "growing.log";
    const auto previous = scratch / "growing_previous.log";
    LogManager::initialise (file, "Growth Test");

    // Twenty-five lines of one MiB: far past the limit twice over.
    const juce::String big = juce::String::repeatedString ("x", 1024 * 1024);
    for (int i = 0; i < 25; ++i)
    {
        LogManager::info ("line " + juce::String (i) + " " + big);
        // Flushing after each line makes the size checks see every step and not just the final
        // state.
        LogFileWriter::flush();
        ASSERT_LE (file.getSize(), LogManager::maxLogFileBytes);
        // The rotated file may pass the limit by about one line; the 100 bytes cover the time
        // stamp, level and line number around the big text.
        ASSERT_LE (previous.getSize(), LogManager::maxLogFileBytes + big.length() + 100);
    }

    EXPECT_TRUE (previous.existsAsFile());
    EXPECT_TRUE (logged (file).contains ("line 24 "));
}

TEST_F (LogManagerTest, AStalledFileNeverHoldsTheCallerAndDroppedLinesAreCounted)
{
    // A pipe that nobody reads, filled up front, holds every write: a disk that stalls.
    const auto file = scratch / "stalled.log";
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    // The reader has to be open first, because a non-blocking open for writing fails on a pipe
    // without one. O_NONBLOCK lets this open return although there is no writer yet.
    const int reader = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);
    {
        const int filler = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE (filler, 0);
        // Whole lines of at most a pipe page go in at once or not at all.
        const std::string page = [] {
            std::string lines;
            while (lines.size() + 8 <= 4096)
                lines += "filler.\n";
            return lines;
        }();
        // Fills the pipe page by page until a write is refused; the next loop uses up the space
        // too small for a page. The filler has no time stamp, so loggedLines leaves it out later.
        while (::write (filler, page.data(), page.size()) > 0)
        {
        }
        while (::write (filler, "filler.\n", 8) > 0)
        {
        }
        ::close (filler);
    }

    LogManager::initialise (file, "Stalled");
    auto* log = LogManager::getInstance();
    const auto droppedBefore = LogFileWriter::getDroppedLineCount();

    // The writer holds one batch of up to a full queue while it waits, and the queue
    // fills again behind it: anything past two queues' worth must be dropped.
    const int total = 2 * (int) LogFileWriter::maxQueuedLines + 5000;
    std::atomic<bool> done{false};
    std::thread caller ([&] {
        for (int i = 0; i < total; ++i)
            log->logWithLevel (LogManager::INFO, "queued " + juce::String (i));
        done = true;
    });

    // The result is kept and checked later. Leaving the test here would destroy threads that are
    // still running, which ends the process.
    const bool returned = TestHelpers::pumpUntil ([&] { return done.load(); });
    const auto dropped = LogFileWriter::getDroppedLineCount() - droppedBefore;

    // Drain the pipe whatever happened, so that nothing stays blocked.
    std::string received;
    std::thread drain ([&] {
        ::fcntl (reader, F_SETFL, ::fcntl (reader, F_GETFL) & ~O_NONBLOCK);
        char buffer[65536];
        for (;;)
        {
            // With O_NONBLOCK cleared, an empty pipe makes this wait instead of fail. It returns 0
            // once the last writing end is closed, and that ends the thread.
            const auto n = ::read (reader, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            received.append (buffer, (size_t) n);
        }
    });
    caller.join();
    // Must run while the drain thread is reading, since the remaining lines need room in the pipe.
    // The drain is joined afterwards because its loop ends only when the log has closed its end.
    LogManager::shutdown();
    drain.join();
    ::close (reader);

    EXPECT_TRUE (returned) << "logging waited for the file";
    EXPECT_GT (dropped, 0);

    // What was taken comes whole and in order; each run of dropped lines is counted by
    // one line in its place.
    const auto lines = loggedLines (juce::String::fromUTF8 (received.data(), (int) received.size()));
    ASSERT_FALSE (lines.isEmpty());
    const juce::String queued ("] queued "), note ("[INFO] LogManager: dropped ");
    // next is the number the following line must carry, and counted adds up the drops reported in
    // the file.
    juce::int64 next = 0, counted = 0;
    for (const auto& line : lines)
    {
        if (line.contains (note))
        {
            ASSERT_TRUE (line.endsWith (" lines while the log file fell behind")) << line;
            // The number is read up to the first character that is not a digit, so the words after
            // it do no harm.
            const auto count = line.fromFirstOccurrenceOf (note, false, false).getLargeIntValue();
            EXPECT_GT (count, 0) << line;
            counted += count;
            // Dropped lines used up their numbers. After "queued 99" and a note of 50 drops, the
            // next line must be "queued 150".
            next += count;
            continue;
        }
        ASSERT_TRUE (line.contains (queued)) << line;
        ASSERT_EQ (line.fromLastOccurrenceOf (queued, false, false).getLargeIntValue(), next) << line;
        ++next;
    }
    EXPECT_EQ (next, total) << "every line was either written or counted";
    // The notes in the file and the writer's own counter have to agree on the loss.
    EXPECT_EQ (counted, dropped);
    EXPECT_TRUE (lines[lines.size() - 1].contains (note)) << "the lines past the stall were dropped";
}

TEST_F (LogManagerTest, TheFileFillsWhileAnotherThreadIsStillLogging)
{
    const auto file = scratch / "live.log";
    LogManager::initialise (file, "Live");
    auto* log = LogManager::getInstance();
    const auto droppedBefore = LogFileWriter::getDroppedLineCount();

    std::atomic<bool> stop{false};
    std::thread producer ([&] {
        for (int i = 0; ! stop; ++i)
        {
            // One line per millisecond is slow enough for the writer to keep up, so the drop count
            // must not move.
            log->logWithLevel (LogManager::INFO, "tick " + juce::String (i));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // No flush and no shutdown: the writer takes lines as they come.
    const bool seen = TestHelpers::pumpUntil ([&] { return file.loadFileAsString().contains ("] tick 20\r\n"); });
    stop = true;
    // Joined before the checks and before TearDown deletes the instance that the thread is using.
    producer.join();

    EXPECT_TRUE (seen);
    EXPECT_EQ (LogFileWriter::getDroppedLineCount(), droppedBefore);
}

// A child forked while another thread is in the middle of a line logs all the same: the
// fork waits for the line, so the child never finds the log's locks held by a thread it
// does not have.
TEST_F (LogManagerTest, AChildForkedWhileAnotherThreadLogsCanLog)
{
    LogManager::initialise (scratch / "fork.log", "Fork Test");
    std::mutex gate;
    std::condition_variable changed;
    bool inLine = false, released = false;
    // Holds the logging thread inside its line until released is set, so the fork is certain to
    // start in the middle of a line.
    LogManager::setTimeSource ({[&] {
                                    // The line's clock is read under the log's locks.
                                    std::unique_lock<std::mutex> guard (gate);
                                    inLine = true;
                                    changed.notify_all();
                                    changed.wait (guard, [&] { return released; });
                                    return juce::Time::getCurrentTime();
                                },
                                {}});
    std::thread logger ([] { LogManager::info ("a line held while the process forks"); });
    {
        std::unique_lock<std::mutex> guard (gate);
        // Waits until the line has really begun; otherwise the fork could come before the locks
        // are taken.
        changed.wait (guard, [&] { return inLine; });
    }
    // The line goes on a moment later: the fork has to wait for it.
    std::thread releaser ([&] {
        // Gives the main thread time to reach fork. The release needs its own thread because the
        // main one is held inside fork until the line is done.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        const std::lock_guard<std::mutex> guard (gate);
        released = true;
        changed.notify_all();
    });

    const auto child = ::fork();
    if (child == 0)
    {
        // The child has a copy of gate that another thread may have held at the moment of the
        // fork, so the clock that locks it must be replaced before the child logs.
        LogManager::setTimeSource ({});
        LogManager::info ("a line from the child");
        // The child leaves through _exit, which runs no destructors, so the line has to be written
        // out here.
        LogFileWriter::flush();
        ::_exit (0);
    }
    ASSERT_GT (child, 0);
    releaser.join();
    logger.join();
    // The clock refers to this test's local variables, so it goes as soon as both helper threads
    // are done.
    LogManager::setTimeSource ({});

    int status = -1;
    bool ended = false;
    // Up to 200 polls of 50 ms, about ten seconds. WNOHANG keeps the parent from hanging along
    // with a stuck child.
    for (int waited = 0; waited < 200 && ! ended; ++waited)
    {
        ended = ::waitpid (child, &status, WNOHANG) == child;
        if (! ended)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    // A stuck child is killed and then waited for, so that it does not outlive the test.
    if (! ended)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
    }
    EXPECT_TRUE (ended) << "the child hung on the log";
    // A child that had to be killed fails here too, because it ended by a signal and not by an
    // exit.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
}
