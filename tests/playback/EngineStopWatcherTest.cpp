/*
 * Checks when the watcher reports that the engine has stopped showing its file. The check is
 * posted to the message loop, so each test acts on the engine, lets the loop settle and only then
 * reads the call counter. What counts is the engine's state when the check runs, which is why a
 * stop followed straight away by a play goes unreported.
 */
#include "PlaybackTestSupport.h"
#include "playback/EngineStopWatcher.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

namespace
{
using namespace PlaybackTestSupport;

/** Lets every message already posted run, so a pending check has been made. */
void settle()
{
    TestHelpers::settle (30);
}

class EngineStopWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connectOffline (output, engine);
        ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "two.mid", regularNotes (60, 4)).getFullPathName()));
        engine.play();
        ASSERT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
        // Messages posted by loading and playing run now, before the counter is cleared, so a test
        // counts only its own actions.
        settle();
        calls = 0;
    }

    void TearDown() override
    {
        // The watcher goes first, so unlinking the output cannot lead to a callback.
        watcher.reset();
        engine.setAudioOutputManager (nullptr);
    }

    TestHelpers::ScratchFolder scratch;
    RecordingOutput output;
    PlaybackEngine engine;
    int calls = 0;
    // Members are initialised in declaration order, so the engine and the counter exist before the
    // watcher refers to them.
    std::unique_ptr<EngineStopWatcher> watcher = std::make_unique<EngineStopWatcher> (engine, [this] { ++calls; });
};

TEST_F (EngineStopWatcherTest, AStopFromElsewhereIsReportedOnce)
{
    // Both stops come before the loop runs, and together they may give only one report.
    engine.stop();
    engine.stop();
    settle();
    EXPECT_EQ (calls, 1);
}

TEST_F (EngineStopWatcherTest, AStopFollowedAtOnceByAPlayIsNotReported)
{
    // How every new play from the table starts: the old file stops, the new one plays.
    engine.stop();
    engine.play();
    settle();
    EXPECT_EQ (calls, 0);

    engine.pause();
    settle();
    EXPECT_EQ (calls, 0) << "a paused file is still the one shown";
}

TEST_F (EngineStopWatcherTest, AToolWindowPlayingThroughTheEngineIsReported)
{
    PlaybackEngine::PlaybackListener tool;
    engine.stop();
    // The engine is playing again when the check runs, but on behalf of the tool, so the file
    // still counts as stopped.
    engine.setModalPlaybackMode (true, &tool);
    engine.play();
    settle();
    EXPECT_EQ (calls, 1);
    // The tool is a local, so the engine has to let go of it before the test ends.
    engine.setModalPlaybackMode (false, nullptr);
}

TEST_F (EngineStopWatcherTest, ThePluginOutputIsLeftToTheDawsOwnStop)
{
    output.setOutputMode (AudioOutputManager::Plugin);
    engine.play();
    engine.stop();
    settle();
    EXPECT_EQ (calls, 0);
}

TEST_F (EngineStopWatcherTest, NothingIsReportedOnceTheWatcherIsGone)
{
    engine.stop();
    // The stop has already posted its check, which must not reach the callback once the watcher is
    // destroyed.
    watcher.reset();
    settle();
    EXPECT_EQ (calls, 0);
}
} // namespace
