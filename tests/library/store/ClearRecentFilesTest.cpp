/*
 * Checks that clearRecentFiles() resets play times without touching play counts or ratings, and
 * that it returns false when it cannot. Results are read from the database file through a separate
 * RawDb, while LogCapture collects the messages the call leaves behind. The log level is raised
 * before the capture starts and goes back when the test's scope ends.
 */
#include "library/LibraryTestSupport.h"

using namespace LibraryTest;

namespace
{
/** Puts the log at DEBUG for one test and back afterwards. */
struct DebugLevel
{
    DebugLevel() { LogManager::getInstance()->setLogLevel (LogManager::DEBUG); }
    ~DebugLevel() { LogManager::getInstance()->setLogLevel (previous); }
    // The initialiser runs before the constructor's body, so this holds the level from before the
    // switch to DEBUG.
    LogManager::LogLevel previous = LogManager::getInstance()->getLogLevel();
};

// Matches part of a line, so prefixes added by the logger do not matter; an empty list gives
// false.
bool anyLineContains (const juce::StringArray& lines, const juce::String& text)
{
    for (const auto& line : lines)
        if (line.contains (text))
            return true;
    return false;
}
} // namespace

TEST (ClearRecentFiles, ResetsEveryPlayTimeAndKeepsTheOtherUserFields)
{
    Library lib;
    std::vector<int> ids;
    for (int i = 0; i < 120; ++i)
        ids.push_back (lib.add ("song" + juce::String (i) + ".mid"));

    // A third were played, one of them rated: only the play time may change.
    for (size_t i = 0; i < ids.size(); i += 3)
        ASSERT_TRUE (lib.db->updatePlaybackTracking (ids[i]));
    ASSERT_TRUE (lib.db->updateRating (ids[0], 4));

    DebugLevel debug;
    LogCapture log;
    EXPECT_TRUE (lib.db->clearRecentFiles());

    RawDb raw (lib.file);
    // NULL needs its own test, since in SQL a NULL compared with != 0 is not true and such a row
    // would go uncounted.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files WHERE last_played != 0 OR last_played IS NULL"), 0);
    // Every third of 120 files was played once, which makes 40 plays that must survive.
    EXPECT_EQ (raw.number ("SELECT SUM(play_count) FROM midi_files"), 40);
    EXPECT_EQ (raw.number ("SELECT rating FROM midi_files WHERE id = " + juce::String (ids[0])), 4);

    // Rows that were never played count too.
    EXPECT_TRUE (anyLineContains (log.get(), "Cleared recent files - reset last_played for 120 files"));
}

TEST (ClearRecentFiles, FailuresReportFalseAndLogTheReason)
{
    Library lib;
    const int id = lib.add ("played.mid");
    ASSERT_TRUE (lib.db->updatePlaybackTracking (id));

    {
        // The update itself fails part-way: nothing may be reported as cleared.
        RawDb raw (lib.file);
        // The trigger stays in the database file after this connection closes, so it also meets
        // the library's own update. ABORT undoes what the statement had changed.
        ASSERT_TRUE (raw.exec ("CREATE TRIGGER refuse_clear BEFORE UPDATE OF last_played ON midi_files "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"))
            << raw.lastError;
    }

    DebugLevel debug;
    LogCapture log;
    EXPECT_FALSE (lib.db->clearRecentFiles());
    EXPECT_TRUE (anyLineContains (log.get(), "Failed to execute clearRecentFiles: "));

    RawDb raw (lib.file);
    EXPECT_GT (raw.number ("SELECT last_played FROM midi_files WHERE id = " + juce::String (id)), 0);

    // A closed database is the second way to fail; it comes last because the first case needs the
    // library open.
    lib.db->closeDatabase();
    EXPECT_FALSE (lib.db->clearRecentFiles());
}
