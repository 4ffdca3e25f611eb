/*
 * Drives a PluginConnectionStatus with raw clients that play the part of plug-ins, and checks what
 * it reports to the application and what goes over the wire. Its callbacks fill lists, started and
 * stopped, which the tests compare. Handlers post work to the message loop, so a test has to
 * settle or pump before it looks, and it polls a client to collect what the server sent.
 */
#include "playback/PluginCommandSender.h"
#include "playback/PluginConnectionStatus.h"
#include "playback/PluginLinkFixture.h"
#include "MessageLoopSettle.h"

using namespace PluginLink;
using namespace RawPluginWire;

class PluginConnectionStatusTest : public PluginLink::Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The engine tells the plug-ins of its stops, as in the application.
        engine.ipcServer = &engineCommands;
        status = std::make_unique<PluginConnectionStatus> (&engine, &output, &server, &progress, &config, router.get());
        status->onConnectionsChanged = [this] (const auto& list) { lists.push_back (list); };
        status->getSelectedFilePath = [this] { return panelPath; };
        status->onDawStarted = [this] (const juce::String& p) { started.add (p); };
        status->onDawStopped = [this] { ++stopped; };
        // Installed last, so the callbacks above are in place when the first event comes.
        status->install();
        config.getConfiguration().autoFollowDAWTransport = true;
    }

    void TearDown() override
    {
        // status was given pointers to the fixture's objects, so it goes while they still exist.
        // engineCommands belongs to this class and is destroyed before the base part, so the
        // engine must let go of it here.
        status.reset();
        engine.ipcServer = nullptr;
        Fixture::TearDown();
    }

    /** Runs what the handlers posted. */
    static void settle() { TestHelpers::settle (20); }

    AppIPCServerCommands engineCommands{server};
    std::unique_ptr<PluginConnectionStatus> status;
    // Each list handed on is appended, so the size counts the calls and the last entry is the
    // current state.
    std::vector<std::vector<PluginConnectionStatus::Plugin>> lists;
    juce::String panelPath;
    juce::StringArray started;
    int stopped = 0;
};

TEST_F (PluginConnectionStatusTest, ANewPluginGetsTheQuantisationAfterTheHandshakeAnswer)
{
    // Without "Sync to DAW" a plug-in never waits for a beat or bar.
    const struct
    {
        bool sync;
        const char* quantisation;
        char byte;
    } cases[] = {{true, "beat", 1}, {true, "bar", 2}, {true, "", 0}, {true, "sixteenth", 0}, {false, "beat", 0}, {false, "bar", 0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.quantisation) + (c.sync ? " with sync" : " without sync"));
        config.getConfiguration().dawSyncEnabled = c.sync;
        config.getConfiguration().playbackQuantization = c.quantisation;
        RawClient plugin (server.getListeningPort());
        plugin.send (HANDSHAKE, handshake ("p"));
        // Each case ends by waiting for an empty list, so the list of the case before can't
        // satisfy this wait.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            plugin.poll();
            return ! lists.empty() && ! lists.back().empty() && plugin.count (SYNC_MODE) > 0;
        }));
        settle();
        plugin.poll();
        EXPECT_EQ (plugin.received.front().type, ACK);
        // Searches from the back, because the last mode sent is the one that counts; the wait
        // above ensures there is one.
        const auto last = std::find_if (plugin.received.rbegin(), plugin.received.rend(), [] (auto& m) { return m.type == SYNC_MODE; });
        // A string built with a length of one, so that 0 is compared as a byte and not as an empty
        // payload.
        EXPECT_EQ (last->payload, std::string (1, c.byte));

        plugin.close();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! lists.empty() && lists.back().empty(); }));
        EXPECT_EQ (status->getConnectionCount(), 0);
    }
}

TEST_F (PluginConnectionStatusTest, TheStatusListChangesOnlyWhenThePluginsDo)
{
    auto first = connectPlugin();
    settle();
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists.back(), (std::vector<PluginConnectionStatus::Plugin>{{"plug-1", "TestDAW"}}));

    status->updateConnectionStatus();
    status->updateConnectionStatus();
    EXPECT_EQ (lists.size(), 1u) << "an equal list is not handed on again";

    first->close();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return lists.size() == 2; }));
    EXPECT_TRUE (lists.back().empty());

    const struct
    {
        int count;
        const char* text;
    } texts[] = {{0, "0 connected plugins"}, {1, "1 connected plugin"}, {2, "2 connected plugins"}};
    for (const auto& t : texts)
        EXPECT_EQ (PluginConnectionStatus::describeCount (t.count), t.text);
}

TEST_F (PluginConnectionStatusTest, AutoFollowArmsAFileOnceAndSetsFollowAndLoopByOutput)
{
    // Off for the whole test, so the looping expected in Plugin mode comes from the mode and not
    // from this setting.
    config.getConfiguration().loopPlaybackEnabled = false;

    EXPECT_FALSE (status->ensureAutoFollowFileLoaded()) << "no armed and no selected file";
    EXPECT_EQ (counts.loads, 0);

    panelPath = song.getFullPathName();
    const struct
    {
        AudioOutputManager::OutputMode mode;
        bool follow, loop;
    } cases[] = {{AudioOutputManager::InternalSynth, false, false}, {AudioOutputManager::Plugin, true, true}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        output.setOutputMode (c.mode);
        ASSERT_TRUE (status->preloadFileForAutoFollow (song.getFullPathName()));
        EXPECT_EQ (engine.pluginFollowMode, c.follow);
        EXPECT_EQ (engine.isLooping(), c.loop);
    }
    EXPECT_EQ (status->getArmedPath(), song.getFullPathName());

    const int loads = counts.loads;
    EXPECT_TRUE (status->ensureAutoFollowFileLoaded());
    EXPECT_EQ (counts.loads, loads) << "the armed file is already loaded";
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped) << "arming never starts";

    EXPECT_FALSE (status->preloadFileForAutoFollow ((scratch / "gone.mid").getFullPathName()));
    // panelPath still names a file that loaded before, so the false below comes from this setting.
    config.getConfiguration().autoFollowDAWTransport = false;
    EXPECT_FALSE (status->ensureAutoFollowFileLoaded());
}

TEST_F (PluginConnectionStatusTest, OneDawStartIsOneStartWithTheFileBeforeItsPlayAndOneStopIsOneStop)
{
    config.getConfiguration().dawSyncEnabled = true;
    output.setOutputMode (AudioOutputManager::Plugin);
    panelPath = song.getFullPathName();
    ASSERT_TRUE (status->ensureAutoFollowFileLoaded());
    auto plugin = connectPlugin();
    settle();
    plugin->poll();
    // Drops the traffic of the connection itself, so the commands compared below belong to the
    // DAW's start.
    plugin->received.clear();

    // The DAW starts and keeps reporting that it runs.
    for (int report = 0; report < 3; ++report)
        plugin->send (DAW_INFO, dawInfo (120.0, report > 0, 0.0, true));
    waitForPlay (*plugin);
    // The heartbeat serves as an end marker: once it is in, a second PLAY sent before it would
    // have arrived too.
    server.sendHeartbeatNow();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (TEXT) > 1;
    }));

    EXPECT_EQ (commands (*plugin), (std::vector<std::string>{"FILE_READY", "LOOP", "PLAY"}));
    EXPECT_EQ (counts.starts, 1) << "the engine follows the plug-ins from the first start";
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    EXPECT_EQ (started, juce::StringArray (song.getFullPathName()));

    // The DAW stops: the stop outlasts the server's debounce, so reports keep coming.
    plugin->received.clear();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->send (DAW_INFO, dawInfo (120.0, false, 0.0, false));
        TestHelpers::settle (20);
        return stopped > 0;
    }));
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
    EXPECT_EQ (stopped, 1);

    // Everything the stop sent arrives before a heartbeat sent after it.
    plugin->poll();
    const int texts = plugin->count (TEXT);
    server.sendHeartbeatNow();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (TEXT) > texts;
    }));
    // The engine passes on its own stops through engineCommands, so a stop also sent by another
    // path would count 2.
    EXPECT_EQ (plugin->count (STOP), 1);
}

TEST_F (PluginConnectionStatusTest, PostedCallsAreDroppedOnceTheOwnerIsGone)
{
    status->syncDawStart();
    status->handleConnected ("x");
    // Destroyed before the loop has run the posted calls. lists and started belong to the fixture
    // and outlive status, so a call that still got through would leave an entry.
    status.reset();
    settle();
    EXPECT_TRUE (started.isEmpty());
    EXPECT_TRUE (lists.empty());
}

TEST_F (PluginConnectionStatusTest, TheServerCallsNothingOnceTheOwnerIsGone)
{
    status.reset();
    // An empty std::function converts to false, so these two checks show that the handlers were
    // taken back.
    EXPECT_FALSE (server.onPluginHandshake);
    EXPECT_FALSE (server.onAutoFollowNeedsFile);
    auto plugin = connectPlugin();
    settle();
    EXPECT_TRUE (lists.empty());
}
