/*
 * Drives the handlers that tie a Link session to playback, with a real engine on an offline output
 * and a real link manager. The tests call the peer, tempo and play-state handlers directly, so no
 * second Link peer is needed, and read the result from the engine, the progress and two display
 * callbacks. restoreAndInstall comes first in each test: it carries the output mode and the saved
 * switches to the manager and installs the callbacks there, which the handlers' destructor removes
 * again.
 */
#include <gtest/gtest.h>

#include "config/ConfigurationManager.h"
#include "link/ProgressCoordinator.h"
#include "link/SafeLinkManager.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/LinkSessionHandlers.h"
#include "playback/PlaybackTestSupport.h"

class LinkSessionHandlersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PlaybackTestSupport::connectOffline (output, engine);
        output.setOutputMode (AudioOutputManager::InternalSynth);
        progress.setPlaybackEngine (&host);
        handlers.onPeersShown = [this] (bool on, int n) { peers.push_back ({on, n}); };
        handlers.onTempoShown = [this] { ++tempoShown; };
        ASSERT_TRUE (engine.loadFileFromPath (PlaybackTestSupport::writeMidiFile (scratch / "a.mid", notes()).getFullPathName()));
    }

    // Takes the connections down from user to used: playback ends first, then the progress lets go
    // of the manager before that is shut down, so it never holds one already shut down.
    void TearDown() override
    {
        engine.stop();
        progress.stopPlayback();
        progress.setLinkManager (nullptr);
        link->shutdown();
        engine.setAudioOutputManager (nullptr);
    }

    static juce::MidiMessageSequence notes()
    {
        juce::MidiMessageSequence s;
        s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        s.addEvent (juce::MidiMessage::noteOff (1, 60), 1920);
        return s;
    }

    TestHelpers::ScratchFolder scratch;
    ConfigurationManager config;
    PlaybackTestSupport::RecordingOutput output;
    PlaybackEngine engine;
    EnginePlaybackHost host{engine, &output, &config};
    ProgressCoordinator progress;
    std::shared_ptr<SafeLinkManager> link = SafeLinkManager::create (120.0);
    // Declared after everything it is given pointers to. Members are destroyed in reverse order,
    // so its destructor still finds the manager it has to clear.
    LinkSessionHandlers handlers{link, &engine, &output, &progress, &config};
    std::vector<std::pair<bool, int>> peers;
    int tempoShown = 0;
};

TEST_F (LinkSessionHandlersTest, SavedSwitchesAreRestoredAndTheCallbacksInstalled)
{
    config.getConfiguration().abletonLinkEnabled = true;
    config.getConfiguration().abletonLinkStartStopSync = true;
    handlers.restoreAndInstall();

    EXPECT_EQ (link->getLocalAudioMode(), SafeLinkManager::LocalMode::InternalSynth);
    EXPECT_TRUE (link->isEnabled());
    EXPECT_TRUE (link->isStartStopSyncEnabled());
    EXPECT_TRUE (link->onNumPeersChanged && link->onTempoChanged && link->onPlayStateChanged);
}

TEST_F (LinkSessionHandlersTest, PluginOutputRefusesLinkAndIgnoresItsReports)
{
    output.setOutputMode (AudioOutputManager::Plugin);
    config.getConfiguration().abletonLinkEnabled = true;
    handlers.restoreAndInstall();
    EXPECT_FALSE (link->isEnabled()) << "the manager refuses outside a local mode";

    // Called directly, past the disabled manager, to show that the handlers themselves drop
    // reports in plug-in mode.
    handlers.handlePeers (3);
    handlers.handleTempo (128.0);
    handlers.handlePlayState (true);
    EXPECT_TRUE (peers.empty());
    EXPECT_EQ (tempoShown, 0);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
}

TEST_F (LinkSessionHandlersTest, TransportFollowsLinkOnlyWithStartStopSync)
{
    handlers.restoreAndInstall();
    handlers.handlePeers (2);
    // The flag is not derived from the count: two peers are reported and it is still false.
    EXPECT_EQ (peers, (std::vector<std::pair<bool, int>>{{false, 2}}));

    handlers.handlePlayState (true);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped) << "start/stop sync is off";

    link->setStartStopSyncEnabled (true);
    handlers.handlePlayState (true);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    EXPECT_EQ (progress.getCurrentProgress().mode, PlaybackMode::Link);

    handlers.handlePlayState (true); // already playing: nothing
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);

    handlers.handlePlayState (false);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
    EXPECT_EQ (progress.getCurrentProgress().mode, PlaybackMode::None);

    handlers.handleTempo (99.0);
    // One, from the single tempo report; the peer and play-state calls before it did not refresh
    // the tempo.
    EXPECT_EQ (tempoShown, 1);
}

TEST_F (LinkSessionHandlersTest, GoingAwayTakesTheCallbacksBack)
{
    {
        // The fixture's own handlers install nothing in this test, so the callbacks seen here
        // belong to this object. The manager outlives the block and can be asked afterwards.
        LinkSessionHandlers scoped (link, &engine, &output, &progress, &config);
        scoped.restoreAndInstall();
        ASSERT_TRUE (link->onPlayStateChanged);
    }
    EXPECT_FALSE (link->onPlayStateChanged);
    EXPECT_FALSE (link->onNumPeersChanged);
    EXPECT_FALSE (link->onTempoChanged);
}
