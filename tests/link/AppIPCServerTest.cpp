#include <gtest/gtest.h>

#include "IndependentMidiReader.h"
#include "link/FakePlaybackHost.h"
#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "link/AppIPCServer.h"
#include "link/RawPluginClient.h"
#include "library/LibraryTestSupport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace RawPluginWire;

/** A 4/4 file at 480 ticks per quarter: notes on the given channels, the last ending at endTick. */
juce::MidiFile makeFile (std::vector<int> channels, double endTick, double eotTick = -1)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    file.addTrack (tempo);

    for (auto ch : channels)
    {
        juce::MidiMessageSequence t;
        t.addEvent (juce::MidiMessage::programChange (ch, 5), 0);
        t.addEvent (juce::MidiMessage::controllerEvent (ch, 0, 1), 0);
        t.addEvent (juce::MidiMessage::controllerEvent (ch, 32, 1), 0);
        t.addEvent (juce::MidiMessage::controllerEvent (ch, 7, 100), 0);
        t.addEvent (juce::MidiMessage::noteOn (ch, 60, (juce::uint8) 100), 0);
        t.addEvent (juce::MidiMessage::noteOff (ch, 60), endTick);
        if (eotTick >= 0)
            t.addEvent (juce::MidiMessage::endOfTrack(), eotTick);
        t.updateMatchedPairs();
        file.addTrack (t);
    }
    return file;
}

juce::var midoReport (const juce::File& file)
{
    juce::ChildProcess p;
    auto script = TestCheckout::file ("tests/tools/shared_midi_report.py");
    if (! p.start (juce::StringArray{IndependentMidiReader::python(), script.getFullPathName(), file.getFullPathName()}))
        return {};
    return juce::JSON::parse (p.readAllProcessOutput());
}

/** A shorter handshake time for the connections accepted while it lives. */
struct ScopedHandshakeLimit
{
    explicit ScopedHandshakeLimit (const char* milliseconds) { setenv (variable, milliseconds, 1); }
    ~ScopedHandshakeLimit() { unsetenv (variable); }

    static constexpr const char* variable = "TESSARO_TEST_HANDSHAKE_MS";
};
} // namespace

//==============================================================================
class AppIPCServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0: the system picks a free one, so parallel test processes never collide.
        setenv ("TESSARO_TEST_IPC_PORT", "0", 1);
        server = std::make_unique<AppIPCServer>();
        server->setClockForTesting ([this] { return clock.load(); });
        server->onPluginDisconnected = [this] (const juce::String& id) { disconnected.add (id); };
        server->start();
        ASSERT_TRUE (server->isRunning());
        config.getConfiguration().dawSyncEnabled = true;
        config.getConfiguration().playbackQuantization = "bar";
        config.getConfiguration().autoFollowDAWTransport = true;
        server->setPlaybackServices (&host, nullptr, &config);
    }

    void TearDown() override
    {
        server.reset();
        unsetenv ("TESSARO_TEST_IPC_PORT");
    }

    std::unique_ptr<RawClient> connect() { return std::make_unique<RawClient> (server->getListeningPort()); }

    bool waitFor (RawClient& c, std::function<bool()> condition)
    {
        return TestHelpers::pumpUntil ([&] {
            c.poll();
            return condition();
        });
    }

    /** Handshakes and waits for everything the server sends in answer (up to SYNC_MODE). */
    void handshakeAndSettle (RawClient& c, const std::string& id, int caps = 7)
    {
        auto before = c.count (SYNC_MODE);
        c.send (HANDSHAKE, handshake (id, caps));
        ASSERT_TRUE (waitFor (c, [&] { return c.count (SYNC_MODE) > before; }));
    }

    /** Everything the client sent before is handled once its marker tempo arrives; what the
        server sent while handling it is then already in the client's socket buffer. */
    void settle (RawClient& c)
    {
        auto marker = nextMarker += 1.0;
        c.send (DAW_INFO, dawInfo (marker, false, 0, false));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return host.tempo == marker; }));
        c.poll();
    }

    /** Everything the server sent before has arrived once this heartbeat has. */
    void flush (RawClient& c)
    {
        auto before = c.count (TEXT);
        server->sendHeartbeatNow();
        ASSERT_TRUE (waitFor (c, [&] { return c.count (TEXT) > before; }));
    }

    double nextMarker = 200.0;
    std::atomic<double> clock{1000.0};
    ConfigurationManager config;
    FakePlaybackHost host;
    std::unique_ptr<AppIPCServer> server;
    juce::StringArray disconnected;
};

TEST_F (AppIPCServerTest, HandshakeIsAnsweredAndTheCurrentStateResentInOrder)
{
    auto first = connect();
    handshakeAndSettle (*first, "first");
    ASSERT_TRUE (server->sendMidiFileToAllPlugins ("/music/song.mid", makeFile ({1}, 480 * 14)).wasOk());
    server->sendLoopRegionUpdateNormalized ("/music/song.mid", 0.25f, 0.5f, true);
    ASSERT_TRUE (waitFor (*first, [&] { return first->count (LOOP_REGION) == 1; }));

    auto second = connect();
    handshakeAndSettle (*second, "second");

    ASSERT_GE (second->received.size(), 4u);
    EXPECT_EQ (second->received[0].type, ACK);
    EXPECT_EQ (second->received[0].payload, "Tessaro App v1.0.5");
    EXPECT_EQ (second->received[1].type, TEXT);
    EXPECT_EQ (juce::String (second->received[1].payload).upToFirstOccurrenceOf ("|", false, false),
               "FILE_READY:" + AppIPCServer::getSharedFolder().getChildFile ("Tessaro_SharedMIDI.mid").getFullPathName());
    EXPECT_TRUE (juce::String (second->received[1].payload).endsWith ("|/music/song.mid|4|1"));
    EXPECT_EQ (second->received[2].type, LOOP_REGION);
    EXPECT_DOUBLE_EQ (getDouble (second->received[2].payload, 2), 4.0);
    EXPECT_DOUBLE_EQ (getDouble (second->received[2].payload, 10), 8.0);
    EXPECT_DOUBLE_EQ (getDouble (second->received[2].payload, 18), 16.0);
    EXPECT_EQ (second->received[3].type, SYNC_MODE);
    EXPECT_EQ (second->received[3].payload, std::string (1, '\x02'));

    auto plugins = server->getConnectedPlugins();
    ASSERT_EQ (plugins.size(), 2);
    EXPECT_EQ (plugins[1].dawName, "TestDAW");
}

TEST_F (AppIPCServerTest, SyncModeFollowsTheSwitchAndTheQuantisationTogether)
{
    const struct
    {
        bool sync;
        const char* quantisation;
        char expected;
    } cases[] = {{false, "bar", 0}, {true, "beat", 1}, {true, "bar", 2}, {true, "other", 0}};

    auto c = connect();
    handshakeAndSettle (*c, "p");
    for (const auto& k : cases)
    {
        config.getConfiguration().dawSyncEnabled = k.sync;
        config.getConfiguration().playbackQuantization = k.quantisation;
        auto before = c->count (SYNC_MODE);
        server->sendDawSyncUpdate (k.sync);
        ASSERT_TRUE (waitFor (*c, [&] { return c->count (SYNC_MODE) > before; }));
        EXPECT_EQ (c->received.back().payload, std::string (1, k.expected)) << k.quantisation;
    }
}

TEST_F (AppIPCServerTest, ARefusedFirstHandshakeEndsTheConnectionARefusedRepeatDoesNot)
{
    const struct
    {
        const char* name;
        std::string payload;
        int64_t announced;
    } cases[] = {
        {"length one short", handshake ("abc"), (int64_t) handshake ("abc").size() - 1},
        {"no NUL", "abc", -1},
        {"zero name length", std::string ("abc\0\7\0\0\0\0\0", 10), -1},
        {"65-byte name", handshake ("abc", 7, std::string (65, 'x')), -1},
        {"name beyond payload", std::string ("abc\0\7\0\0\0\x0a\0Live", 14), -1},
        {"empty id", handshake ("", 7), -1},
        {"id longer than any plug-in sends", handshake (std::string (257, 'i')), -1},
        {"id with a control character", handshake ("ab\x1b[2Jc"), -1},
    };

    // The plug-in that is there all along keeps its connection and its id.
    auto plugin = connect();
    handshakeAndSettle (*plugin, "good");

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);

        // As the first frame: no answer, and the peer is closed at once.
        auto c = connect();
        c->send (HANDSHAKE, k.payload, k.announced);
        c->send (HANDSHAKE, handshake ("second-try"));
        EXPECT_TRUE (waitFor (*c, [&] { return c->closedByPeer; }));
        EXPECT_EQ (c->count (ACK), 0);

        // Repeated on a handshaken connection: ignored, the connection stays.
        plugin->send (HANDSHAKE, k.payload, k.announced);
        settle (*plugin);
        EXPECT_FALSE (plugin->closedByPeer);
        EXPECT_EQ (plugin->count (ACK), 1);
    }

    ASSERT_EQ (server->getConnectedPlugins().size(), 1);
    EXPECT_EQ (server->getConnectedPlugins()[0].pluginId, "good");
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == 1; }));
}

TEST_F (AppIPCServerTest, AcceptedHandshakeVariants)
{
    auto bare = connect();
    bare->send (HANDSHAKE, handshake ("bare", -1));
    ASSERT_TRUE (waitFor (*bare, [&] { return bare->count (ACK) == 1; }));

    auto longName = connect();
    longName->send (HANDSHAKE, handshake ("long", 7, std::string (64, 'n')));
    ASSERT_TRUE (waitFor (*longName, [&] { return longName->count (ACK) == 1; }));

    auto longestId = connect();
    longestId->send (HANDSHAKE, handshake (std::string (256, 'i')));
    ASSERT_TRUE (waitFor (*longestId, [&] { return longestId->count (ACK) == 1; }));

    auto lineFeed = connect();
    lineFeed->send (HANDSHAKE, handshake ("lf", 1, "My\nDAW"));
    ASSERT_TRUE (waitFor (*lineFeed, [&] { return lineFeed->count (ACK) == 1; }));

    auto plugins = server->getConnectedPlugins();
    ASSERT_EQ (plugins.size(), 4);
    EXPECT_EQ (plugins[0].dawName, "");
    EXPECT_EQ (plugins[1].dawName, juce::String (std::string (64, 'n')));
    EXPECT_EQ (plugins[3].dawName, "My DAW");
}

TEST_F (AppIPCServerTest, OnlyHandshakenConnectionsCountAndReceive)
{
    auto silent = connect();
    ASSERT_TRUE (silent->connected);
    TestHelpers::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (server->getConnectedPluginCount(), 0);
    EXPECT_FALSE (server->allPluginsSupportArmSwap());

    auto file = AppIPCServer::getSharedFolder().getChildFile ("Tessaro_SharedMIDI.mid");
    file.deleteFile();
    ASSERT_TRUE (server->sendMidiFileToAllPlugins ("/music/a.mid", makeFile ({1}, 480)).wasOk());
    server->sendPlayCommand();
    EXPECT_FALSE (file.exists());

    auto other = connect();
    handshakeAndSettle (*other, "real", 1);
    silent->poll();
    EXPECT_TRUE (silent->received.empty());
    EXPECT_EQ (server->getConnectedPluginCount(), 1);
}

TEST_F (AppIPCServerTest, ADuplicateIdReplacesTheOlderConnection)
{
    auto older = connect();
    handshakeAndSettle (*older, "same");
    auto newer = connect();
    handshakeAndSettle (*newer, "same");

    EXPECT_TRUE (waitFor (*older, [&] { return older->closedByPeer; }));
    EXPECT_EQ (server->getConnectedPlugins().size(), 1);
    EXPECT_TRUE (disconnected.isEmpty());
}

TEST_F (AppIPCServerTest, AnOlderConnectionsLateHandshakeNeverReplacesANewerOne)
{
    const ScopedHandshakeLimit limit ("300");
    auto older = connect();
    auto newer = connect();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == 2; }));

    // The newer one's handshake is handled first, as when the older one's reader is slow.
    handshakeAndSettle (*newer, "same");
    older->send (HANDSHAKE, handshake ("same"));

    // Refused, the older one is closed as any peer without a handshake is.
    EXPECT_TRUE (waitFor (*older, [&] { return older->closedByPeer; }));
    EXPECT_EQ (older->count (ACK), 0);
    newer->poll();
    EXPECT_FALSE (newer->closedByPeer);
    ASSERT_EQ (server->getConnectedPlugins().size(), 1u);
    EXPECT_EQ (server->getConnectedPluginCount(), 1);
}

TEST_F (AppIPCServerTest, SilentConnectionsAreDroppedAfterTwentySeconds)
{
    auto talker = connect();
    handshakeAndSettle (*talker, "talker");
    auto reporter = connect();
    handshakeAndSettle (*reporter, "reporter");
    auto stranger = connect(); // never handshakes (and may send nothing else)
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == 3; }));

    clock = clock + 19.0;
    // One peer at a time: a report of the other one handled after this one's marker would
    // overwrite the tempo the settle waits for.
    reporter->send (DAW_INFO, dawInfo (120, false, 0, false));
    settle (*reporter);
    talker->send (TEXT, "PLUGIN_HEARTBEAT");
    settle (*talker);

    clock = clock + 1.0;
    server->checkAndCleanupStaleConnections();
    auto ids = server->getConnectedPlugins();
    ASSERT_EQ (ids.size(), 1);
    EXPECT_EQ (ids[0].pluginId, "talker");
    EXPECT_TRUE (disconnected.contains ("reporter"));
    EXPECT_TRUE (waitFor (*stranger, [&] { return stranger->closedByPeer; }));
    EXPECT_TRUE (waitFor (*reporter, [&] { return reporter->closedByPeer; }));
}

TEST_F (AppIPCServerTest, OversizedFramesAndBadMagicEndTheConnection)
{
    auto huge = connect();
    handshakeAndSettle (*huge, "huge");
    huge->sendRaw (frame ("", 2u * 1024u * 1024u));
    EXPECT_TRUE (waitFor (*huge, [&] { return huge->closedByPeer; }));

    auto bad = connect();
    bad->sendRaw (std::string ("\x01\x02\x03\x04\x10\0\0\0", 8) + std::string (16, '\0'));
    EXPECT_TRUE (waitFor (*bad, [&] { return bad->closedByPeer; }));
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectedPluginCount() == 0; }));
}

TEST_F (AppIPCServerTest, BeforeItsHandshakeAPeerMaySendNothingButAHandshake)
{
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", frame (message (TEXT, "PLUGIN_HEARTBEAT"), (uint32_t) message (TEXT, "PLUGIN_HEARTBEAT").size())},
        {"transport report", frame (message (DAW_INFO, dawInfo (120, true, 0, true)), (uint32_t) message (DAW_INFO, dawInfo (120, true, 0, true)).size())},
        {"frame shorter than a header", frame (std::string (8, '\1'), 8)},
        // Announced only: the server must not wait for a body no handshake needs.
        {"frame larger than any handshake", frame ("", (uint32_t) IpcProtocol::maxHandshakeMessageBytes + 1)},
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto c = connect();
        c->sendRaw (k.bytes);
        EXPECT_TRUE (waitFor (*c, [&] { return c->closedByPeer; }));
        EXPECT_EQ (c->count (ACK), 0);
    }

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == 0; }));
    auto plugin = connect();
    handshakeAndSettle (*plugin, "plugin");
    EXPECT_EQ (plugin->count (ACK), 1);
}

TEST_F (AppIPCServerTest, AFloodingPeerIsReadOnlyAsFastAsTheMessageThreadTakesItsFrames)
{
    auto flooder = connect();
    handshakeAndSettle (*flooder, "flooder");

    // Blocking sends from a thread of their own: they stall once the server stops reading.
    const auto bigText = message (TEXT, std::string (IpcProtocol::maxFrameBytes - IpcProtocol::headerSize, 'x'));
    const double marker = 321.0;
    std::thread sender ([&] {
        for (int i = 0; i < 24; ++i)
            flooder->sendRaw (frame (bigText, (uint32_t) bigText.size()));
        flooder->send (DAW_INFO, dawInfo (marker, false, 0, false));
    });

    size_t mostQueued = 0;
    const auto allHandled = TestHelpers::pumpUntil ([&] {
        mostQueued = std::max (mostQueued, server->getQueuedInputBytes());
        return host.tempo == marker;
    });
    sender.join();

    EXPECT_TRUE (allHandled);
    EXPECT_LE (mostQueued, AppIPCServer::maxQueuedBytesPerConnection + IpcProtocol::maxFrameBytes);
    EXPECT_EQ (server->getQueuedInputBytes(), 0u);
}

TEST_F (AppIPCServerTest, ConnectionsBeyondACapOfPlugInsAreClosedAtOnce)
{
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < AppIPCServer::maxConnections; ++i)
    {
        open.push_back (connect());
        handshakeAndSettle (*open.back(), "plug-" + std::to_string (i));
    }
    ASSERT_EQ (server->getConnectedPluginCount(), AppIPCServer::maxConnections);

    auto extra = connect();
    EXPECT_TRUE (waitFor (*extra, [&] { return extra->closedByPeer; }));
    EXPECT_EQ (server->getConnectionCount(), AppIPCServer::maxConnections);
    EXPECT_EQ (server->getConnectedPluginCount(), AppIPCServer::maxConnections) << "no plug-in gives way";

    // A freed place is taken again.
    open.front()->close();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() < AppIPCServer::maxConnections; }));
    auto plugin = connect();
    handshakeAndSettle (*plugin, "plugin");
    EXPECT_EQ (server->getConnectedPluginCount(), AppIPCServer::maxConnections);
}

TEST_F (AppIPCServerTest, AtTheCapAPlugInTakesThePlaceOfTheOldestConnectionWithoutAHandshake)
{
    auto early = connect();
    handshakeAndSettle (*early, "early");
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 1; i < AppIPCServer::maxConnections; ++i)
        idle.push_back (connect());
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == AppIPCServer::maxConnections; }));

    // Answered at once, not once the idle ones have run out of handshake time.
    // Judged, like them, before the message thread runs again.
    auto plugin = connect();
    plugin->send (HANDSHAKE, handshake ("plugin"));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_TRUE (waitFor (*plugin, [&] { return plugin->count (ACK) > 0 || plugin->closedByPeer; }));
    EXPECT_EQ (plugin->count (ACK), 1);
    EXPECT_FALSE (plugin->closedByPeer);

    // The oldest idle connection made the room; the plug-in that shook hands earlier stays.
    EXPECT_TRUE (waitFor (*idle.front(), [&] { return idle.front()->closedByPeer; }));
    early->poll();
    EXPECT_FALSE (early->closedByPeer);
    EXPECT_EQ (server->getConnectedPluginCount(), 2);
}

TEST_F (AppIPCServerTest, IdlePeersAreClosedSoThePlugInIsAnsweredWhateverFillsTheCap)
{
    const ScopedHandshakeLimit limit ("300");

    // More than the cap of peers that never finish a handshake, each in its own way.
    const auto half = frame (message (HANDSHAKE, handshake ("half")), (uint32_t) message (HANDSHAKE, handshake ("half")).size()).substr (0, 12);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < AppIPCServer::maxConnections + 16; ++i)
    {
        idle.push_back (connect());
        if (i % 3 == 1)
            idle.back()->sendRaw (half); // starts a handshake and stalls
        else if (i % 3 == 2)
            idle.back()->send (HANDSHAKE, handshake ("")); // refused, then silent
    }

    // The plug-in retries as the connector does: a connection closed or unanswered is
    // replaced by a new one.
    std::unique_ptr<RawClient> plugin;
    double triedAt = 0.0;
    const auto answered = TestHelpers::pumpUntil ([&] {
        if (plugin != nullptr)
        {
            plugin->poll();
            if (plugin->count (ACK) > 0)
                return true;
        }
        const auto nowMs = juce::Time::getMillisecondCounterHiRes();
        if (plugin == nullptr || nowMs - triedAt > 200.0)
        {
            plugin = connect();
            plugin->send (HANDSHAKE, handshake ("plugin"));
            triedAt = nowMs;
        }
        return false;
    });
    EXPECT_TRUE (answered);

    for (auto& c : idle)
        EXPECT_TRUE (waitFor (*c, [&] { return c->closedByPeer; }));
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == 1; }));
    EXPECT_EQ (server->getConnectedPluginCount(), 1);
}

TEST_F (AppIPCServerTest, AFloodOfConnectionsThatCloseAtOnceNeverLocksThePlugInOut)
{
    // Four threads connect and close at once, as fast as they can, until the plug-in is
    // done or a bounded count is reached.
    constexpr int perThread = 5000;
    std::atomic<int> made{0};
    std::atomic<bool> stop{false};
    const auto port = server->getListeningPort();
    LibraryTest::LogCapture log;
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back ([&] {
            for (int i = 0; i < perThread && ! stop.load(); ++i)
            {
                RawClient (port).close();
                ++made;
            }
        });

    auto handshakes = [&] (const std::string& id) {
        auto plugin = connect();
        plugin->send (HANDSHAKE, handshake (id));
        const auto answered = waitFor (*plugin, [&] { return plugin->count (ACK) > 0 || plugin->closedByPeer; });
        return answered && plugin->count (ACK) == 1 && ! plugin->closedByPeer;
    };

    // While the message thread is busy elsewhere, the closed ones must not keep the
    // places: they are gone before it gets to them.
    while (made.load() < 600 && made.load() < 4 * perThread)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (handshakes ("while-busy"));

    // And beside the flood, every handshake of a plug-in that retries is answered.
    for (int i = 0; i < 10 && made.load() < 4 * perThread; ++i)
        EXPECT_TRUE (handshakes ("plugin-" + std::to_string (i))) << "attempt " << i;

    stop = true;
    for (auto& t : flood)
        t.join();
    server->sendHeartbeatNow();
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() <= 11; }));

    // The log does not grow with the connections.
    const auto all = log.get();
    const auto lines = std::count_if (all.begin(), all.end(), [] (const juce::String& line) {
        return line.contains ("AppIPCServer: ") || line.contains ("Plugin connection");
    });
    EXPECT_LT (lines * 10, made.load()) << lines << " lines for " << made.load() << " connections";
}

TEST_F (AppIPCServerTest, PeersThatHandshakeAndHangUpFreeTheirPlacesAtOnce)
{
    // Four threads connect, send a valid handshake and close, as fast as they can.
    constexpr int perThread = 5000;
    std::atomic<int> made{0};
    std::atomic<bool> stop{false};
    const auto port = server->getListeningPort();
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back ([&, t] {
            for (int i = 0; i < perThread && ! stop.load(); ++i)
            {
                RawClient c (port);
                c.send (HANDSHAKE, handshake ("gone-" + std::to_string (t) + "-" + std::to_string (i)));
                c.close();
                ++made;
            }
        });

    std::vector<std::unique_ptr<RawClient>> plugins;
    auto handshakes = [&] (const std::string& id) {
        auto& plugin = plugins.emplace_back (connect());
        plugin->send (HANDSHAKE, handshake (id));
        const auto answered = waitFor (*plugin, [&] { return plugin->count (ACK) > 0 || plugin->closedByPeer; });
        return answered && plugin->count (ACK) == 1 && ! plugin->closedByPeer;
    };

    // Far more than the cap hang up while the message thread takes none of their
    // handshakes: their places are free before it gets to them.
    while (made.load() < 600 && made.load() < 4 * perThread)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (handshakes ("while-busy"));

    for (int i = 0; i < 10 && made.load() < 4 * perThread; ++i)
        EXPECT_TRUE (handshakes ("plugin-" + std::to_string (i))) << "attempt " << i;

    stop = true;
    for (auto& t : flood)
        t.join();

    // Only the plug-ins stay; the peers that went are gone from the list.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == (int) plugins.size(); }));
    EXPECT_EQ (server->getConnectedPluginCount(), (int) plugins.size());
}

TEST_F (AppIPCServerTest, APeerThatHangsUpAfterItsHandshakeWasTakenFreesItsPlaceBeforeTheMessageThreadGetsToIt)
{
    // Each peer closes only once the listener has surely handed its handshake on, and the
    // message thread takes none of them meanwhile: far more than the cap.
    for (int i = 0; i < AppIPCServer::maxConnections + 6; ++i)
    {
        RawClient gone (server->getListeningPort());
        gone.send (HANDSHAKE, handshake ("gone-" + std::to_string (i)));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        gone.close();
    }

    auto plugin = connect();
    plugin->send (HANDSHAKE, handshake ("plugin"));
    ASSERT_TRUE (waitFor (*plugin, [&] { return plugin->count (ACK) > 0 || plugin->closedByPeer; }));
    EXPECT_EQ (plugin->count (ACK), 1);
    EXPECT_FALSE (plugin->closedByPeer);

    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == 1; }));
    EXPECT_EQ (server->getConnectedPluginCount(), 1);
}

TEST_F (AppIPCServerTest, AFloodOfJunkFramesNeverLocksThePlugInOut)
{
    auto framed = [] (const std::string& body) { return frame (body, (uint32_t) body.size()); };
    juce::Random random (7);
    std::string noise;
    for (int i = 0; i < 64; ++i)
        noise.push_back ((char) random.nextInt (256));

    // What a local process that is no plug-in sends before it hangs up.
    const struct
    {
        const char* name;
        std::string bytes;
    } junk[] = {
        {"random bytes", noise},
        {"a zero-length frame", frame ("", 0)},
        {"a handshake with an empty id", framed (message (HANDSHAKE, handshake ("")))},
        {"a handshake with a 300-byte id", framed (message (HANDSHAKE, handshake (std::string (300, 'i'))))},
        {"a command before the handshake", framed (message (TEXT, "PLUGIN_HEARTBEAT"))},
        {"a huge length prefix", frame ("", 0xfffffff0u)},
        {"an 8-byte frame", frame (std::string (8, '\x01'), 8)},
        {"a frame header alone", frame ("", 40)},
    };

    constexpr int perThread = 40000;
    std::atomic<int> made{0};
    std::atomic<bool> stop{false};
    const auto port = server->getListeningPort();
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back ([&, t] {
            for (int i = 0; i < perThread && ! stop.load(); ++i)
            {
                RawClient c (port);
                c.sendRaw (junk[(size_t) (t + i) % std::size (junk)].bytes);
                c.close();
                ++made;
            }
        });

    while (made.load() < 1000)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Each handshake of a plug-in that connects beside the flood is answered, none refused.
    std::vector<std::unique_ptr<RawClient>> plugins;
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE ("handshake " + std::to_string (i));
        auto& plugin = plugins.emplace_back (connect());
        plugin->send (HANDSHAKE, handshake ("plugin-" + std::to_string (i)));
        const auto settled = TestHelpers::pumpUntil (
            [&] {
                plugin->poll();
                return plugin->count (ACK) > 0 || plugin->closedByPeer;
            },
            5000);
        EXPECT_TRUE (settled);
        EXPECT_EQ (plugin->count (ACK), 1);
        EXPECT_FALSE (plugin->closedByPeer);
    }
    EXPECT_LT (made.load(), 4 * perThread) << "the flood went on all along";

    stop = true;
    for (auto& t : flood)
        t.join();

    // Junk leaves nothing behind: only the plug-ins stay.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectionCount() == 6; }));
    EXPECT_EQ (server->getConnectedPluginCount(), 6);
    EXPECT_EQ (server->getQueuedInputBytes(), 0u);
}

TEST_F (AppIPCServerTest, APeerThatStallsWithinItsFirstFrameIsClosedLongBeforeASilentOne)
{
    // A plug-in sends its handshake in one piece; a DAW busy elsewhere may send it late.
    const auto whole = frame (message (HANDSHAKE, handshake ("slow")), (uint32_t) message (HANDSHAKE, handshake ("slow")).size());
    auto silent = connect();
    auto inHeader = connect();
    inHeader->sendRaw (whole.substr (0, 4));
    auto inBody = connect();
    inBody->sendRaw (whole.substr (0, 20));

    EXPECT_TRUE (waitFor (*inHeader, [&] { return inHeader->closedByPeer; }));
    EXPECT_TRUE (waitFor (*inBody, [&] { return inBody->closedByPeer; }));
    silent->poll();
    EXPECT_FALSE (silent->closedByPeer) << "silence has the whole handshake time";

    // Late but whole, the handshake is answered.
    silent->sendRaw (whole);
    ASSERT_TRUE (waitFor (*silent, [&] { return silent->count (ACK) == 1; }));
    EXPECT_EQ (server->getConnectedPluginCount(), 1);
}

TEST_F (AppIPCServerTest, AHandshakeWaitingForABusyMessageThreadIsStillAnswered)
{
    const ScopedHandshakeLimit limit ("100");
    auto plugin = connect();
    plugin->send (HANDSHAKE, handshake ("patient"));

    // The message thread does nothing for several handshake times; the handshake arrived.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    ASSERT_TRUE (waitFor (*plugin, [&] { return plugin->count (ACK) == 1; }));

    // Once accepted, the time limit is over: silence now is the heartbeat rule's business.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    flush (*plugin);
    EXPECT_FALSE (plugin->closedByPeer);
    EXPECT_EQ (server->getConnectedPluginCount(), 1);
}

TEST_F (AppIPCServerTest, WithNoDescriptorsLeftTheAcceptLoopRestsInsteadOfSpinning)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers test memory through a pipe before a type check: with no descriptor
    // left, any thread's virtual call is then reported as one on a bad object.
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
    auto waiting = std::make_unique<RawClient> (-1); // its socket exists before the limit falls
    rlimit previous{};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &previous), 0);

    // The lowest free descriptor becomes the limit: the next accept fails with EMFILE.
    const int lowestFree = ::dup (0);
    ASSERT_GE (lowestFree, 0);
    ::close (lowestFree);
    rlimit lowered = previous;
    lowered.rlim_cur = (rlim_t) lowestFree;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &lowered), 0);
    waiting->connectTo (server->getListeningPort());

    const auto failedSeveralTimes = TestHelpers::pumpUntil ([&] { return server->getAcceptFailureCount() >= 4; });
    const auto failures = server->getAcceptFailureCount();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    ::setrlimit (RLIMIT_NOFILE, &previous);

    ASSERT_TRUE (failedSeveralTimes);
    // Each try after the first waits its pause, however fast the machine is.
    EXPECT_LE (failures, (int) (elapsedMs / AppIPCServer::acceptRetryDelayMs) + 1);

    // With descriptors free again the waiting peer is taken and answered.
    handshakeAndSettle (*waiting, "waiting");
    EXPECT_EQ (server->getConnectedPluginCount(), 1);
}

TEST_F (AppIPCServerTest, ListensOnLoopbackOnly)
{
    ifaddrs* list = nullptr;
    ASSERT_EQ (getifaddrs (&list), 0);
    std::string other;
    for (auto* a = list; a != nullptr; a = a->ifa_next)
    {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop (AF_INET, &reinterpret_cast<sockaddr_in*> (a->ifa_addr)->sin_addr, text, sizeof (text));
        if (std::string (text).rfind ("127.", 0) != 0)
            other = text;
    }
    freeifaddrs (list);
    if (other.empty())
        GTEST_SKIP() << "no non-loopback address on this machine";

    RawClient outside (server->getListeningPort(), other.c_str());
    EXPECT_FALSE (outside.connected);
}

TEST_F (AppIPCServerTest, ResendsOnlyStateOfTheCurrentFile)
{
    auto first = connect();
    handshakeAndSettle (*first, "first");
    ASSERT_TRUE (server->sendMidiFileToAllPlugins ("/music/old.mid", makeFile ({1}, 480 * 8)).wasOk());
    server->sendLoopRegionUpdateNormalized ("/music/old.mid", 0.0f, 0.5f, true);
    first->close();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return server->getConnectedPluginCount() == 0; }));

    // Started while no plug-in listens: not announced, so nothing about it is cached.
    ASSERT_TRUE (server->sendMidiFileToAllPlugins ("/music/new.mid", makeFile ({1}, 480 * 4)).wasOk());
    server->sendLoopRegionUpdateNormalized ("/music/new.mid", 0.0f, 0.5f, true);

    auto later = connect();
    handshakeAndSettle (*later, "later");
    ASSERT_EQ (later->received.size(), 2u);
    EXPECT_EQ (later->received[0].type, ACK);
    EXPECT_EQ (later->received[1].type, SYNC_MODE);
}

TEST_F (AppIPCServerTest, DawReportsDriveTempoAutoFollowAndPositions)
{
    int started = 0, stopped = 0;
    server->onAutoFollowStarted = [&] { ++started; };
    server->onAutoFollowStopped = [&] { ++stopped; };

    auto c = connect();
    handshakeAndSettle (*c, "daw");

    // Each report carries its own tempo, so its handling shows when the tempo arrives.
    double tempo = 98.5;
    auto report = [&] (bool playing, double progress, bool moving) {
        c->send (DAW_INFO, dawInfo (tempo, playing, progress, moving));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return host.tempo == tempo; }));
        tempo += 0.125;
    };

    report (false, 0, true);
    EXPECT_EQ (host.plays, 1);
    EXPECT_EQ (started, 1);
    flush (*c);
    EXPECT_EQ (c->count (PLAY), 1);
    server->processUIUpdates();
    host.positions.clear();

    // A transient stop shorter than 0.25 s is not believed.
    clock = clock + 0.1;
    report (true, 0.5, false);
    clock = clock + 0.02;
    report (true, 0.5005, true); // within 50 ms and 0.001 of the last: thinned
    EXPECT_EQ (host.stops, 0);

    clock = clock + 0.08;
    report (true, 0.2, false); // a jump back always passes
    clock = clock + 0.3;
    report (false, 0.2, false);
    EXPECT_EQ (host.stops, 1);
    EXPECT_EQ (stopped, 1);
    EXPECT_EQ (host.plays, 1);

    server->processUIUpdates();
    EXPECT_EQ (host.positions, (std::vector<double>{0.5, 0.2, 0.0}));

    // Too short a report changes nothing.
    c->send (DAW_INFO, dawInfo (140, false, 0, true).substr (0, 79));
    settle (*c);
    EXPECT_NE (host.tempo, 140.0);
}

TEST_F (AppIPCServerTest, AutoFollowOffStillFollowsTempo)
{
    config.getConfiguration().autoFollowDAWTransport = false;
    auto c = connect();
    handshakeAndSettle (*c, "daw");
    c->send (DAW_INFO, dawInfo (131.0, false, 0, true));
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return host.tempo == 131.0; }));
    EXPECT_EQ (host.plays, 0);
}

TEST_F (AppIPCServerTest, CommandsCarryTheirPayloads)
{
    auto c = connect();
    handshakeAndSettle (*c, "cmd", 1);
    server->sendSeekCommand (0.5);
    server->sendStopCommand();
    ASSERT_TRUE (waitFor (*c, [&] { return c->count (STOP) == 1; }));
    EXPECT_EQ (c->received[c->received.size() - 2].payload, "SEEK:0.500000");

    // Loop region before any announcement: length unknown, nothing sent.
    server->sendLoopRegionUpdateNormalized ("/music/x.mid", 0.0f, 0.5f, true);
    ASSERT_TRUE (server->sendMidiFileToAllPlugins ("/music/x.mid", makeFile ({1}, 480 * 16)).wasOk());
    server->sendLoopRegionUpdateNormalized ("/music/x.mid", -0.2f, 0.5f, true);
    server->sendLoopRegionUpdateNormalized ("/music/x.mid", 0.5f, 0.25f, true);
    server->sendLoopRegionUpdateNormalized ("/music/other.mid", 0.1f, 0.2f, true);
    ASSERT_TRUE (waitFor (*c, [&] { return c->count (LOOP_REGION) == 2; }));
    flush (*c);
    EXPECT_EQ (c->count (LOOP_REGION), 2);
    std::vector<std::string> loops;
    for (auto& m : c->received)
        if (m.type == LOOP_REGION)
            loops.push_back (m.payload);
    EXPECT_DOUBLE_EQ (getDouble (loops[0], 2), 0.0);
    EXPECT_DOUBLE_EQ (getDouble (loops[0], 10), 8.0);
    EXPECT_DOUBLE_EQ (getDouble (loops[0], 18), 16.0);
    EXPECT_DOUBLE_EQ (getDouble (loops[1], 10), getDouble (loops[1], 2));

    // The stack engine's swap: fields a plug-in did not announce stay 0.
    server->forEachHandshakenConnection ([&] (AppIPCServer::PluginConnection& connection, juce::uint32 caps) {
        auto p = IpcProtocol::ArmSwapPayload::forCapabilities (caps, 3840.0, 5, 9);
        uint8_t bytes[12];
        p.writeTo (bytes);
        server->sendMessage (&connection, AppIPCServer::MessageType::ARM_SWAP_AT_NEXT_BAR, bytes, 12);
    });
    ASSERT_TRUE (waitFor (*c, [&] { return c->count (ARM_SWAP) == 1; }));
    EXPECT_EQ (getLe (c->received.back().payload, 0, 4), 3840u);
    EXPECT_EQ (getLe (c->received.back().payload, 4, 8), 0u);

    // A short SWAP_DONE is swap 0 at tick 0.
    juce::uint32 swapId = 99;
    double oldTick = -1;
    server->onSwapDone = [&] (juce::String, juce::uint32 id, double tick) {
        swapId = id;
        oldTick = tick;
    };
    c->send (SWAP_DONE, std::string (4, '\x07'));
    settle (*c);
    server->processUIUpdates();
    EXPECT_EQ (swapId, 0u);
    EXPECT_EQ (oldTick, 0.0);
}

TEST_F (AppIPCServerTest, UpdateQueueHoldsAtMost1023)
{
    for (int i = 0; i < 1100; ++i)
        server->queueUIUpdate ({AppIPCServer::UIUpdateMessage::Position, "p", 0.0, 0.5});
    server->processUIUpdates();
    EXPECT_EQ (host.positions.size(), 1023u);

    host.mode = PluginPlaybackHost::OutputMode::InternalSynth;
    server->queueUIUpdate ({AppIPCServer::UIUpdateMessage::Position, "p", 0.0, 0.5});
    server->processUIUpdates();
    EXPECT_EQ (host.positions.size(), 1023u);
}

TEST_F (AppIPCServerTest, ANonAsciiTemporaryFolderIsAnErrorNotABrokenHandOver)
{
    TestHelpers::ScratchFolder scratch;
    auto odd = scratch.get().getChildFile (juce::String::fromUTF8 ("caf\xc3\xa9"));
    ASSERT_TRUE (odd.createDirectory());
    auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    setenv ("XDG_RUNTIME_DIR", odd.getFullPathName().toRawUTF8(), 1);

    auto c = connect();
    handshakeAndSettle (*c, "p");
    auto result = server->sendMidiFileToAllPlugins ("/music/a.mid", makeFile ({1}, 480));
    setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);

    EXPECT_TRUE (result.failed());
    flush (*c);
    for (auto& m : c->received)
        EXPECT_EQ (juce::String (m.payload).startsWith ("FILE_READY:"), false);
}

// A plug-in that shakes hands and then never reads must not stall the message thread in
// a send once its socket buffers are full: what waits is bounded and the peer is dropped.
TEST_F (AppIPCServerTest, APlugInThatNeverReadsCannotStallTheSenderAndIsDropped)
{
    auto deaf = connect();
    handshakeAndSettle (*deaf, "deaf");

    // Only a stalled send would still be running at the deadline; the watchdog then
    // closes the peer so the test can fail instead of hanging.
    std::atomic<bool> finished{false}, rescued{false};
    std::thread watchdog ([&] {
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (! finished && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (20);
        if (! finished)
        {
            rescued = true;
            deaf->close();
        }
    });

    // Small frames, far more bytes than any loopback socket buffers hold.
    for (int i = 0; i < 2000000 && disconnected.isEmpty(); ++i)
    {
        server->sendStopCommand();
        if (i % 5000 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    finished = true;
    watchdog.join();

    EXPECT_FALSE (rescued) << "a send waited for a peer that does not read";
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return disconnected.contains ("deaf"); }));

    // Another plug-in is served as before.
    auto other = connect();
    handshakeAndSettle (*other, "other");
    flush (*other);
}

TEST_F (AppIPCServerTest, ARefusedPerUserFolderMakesTheHandOverUnavailable)
{
    // A planted link where the per-user folder belongs: nothing may fall back to the
    // root or to the shared folder the link points at.
    TestHelpers::ScratchFolder scratch;
    auto runtime = scratch.get().getChildFile ("runtime");
    auto elsewhere = scratch.get().getChildFile ("elsewhere");
    ASSERT_TRUE (runtime.createDirectory());
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (runtime.getChildFile ("Tessaro"), true));
    auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);

    int changes = 0;
    server->onHandOverChanged = [&] { ++changes; };
    auto c = connect();
    handshakeAndSettle (*c, "p");
    const auto rootCopyExisted = juce::File ("/Tessaro_SharedMIDI.mid").exists();
    auto played = server->sendMidiFileToAllPlugins ("/music/a.mid", makeFile ({1}, 480));
    auto stacked = server->sendRawMidiFileToAllPlugins ("stack", makeFile ({1}, 480));
    // Told once, for the status bar, not only in the log.
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (server->getHandOverProblem().contains ("hand-over unavailable")) << server->getHandOverProblem();
    setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);

    for (auto& result : {played, stacked})
    {
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("hand-over unavailable")) << result.getErrorMessage();
    }
    EXPECT_EQ (juce::File ("/Tessaro_SharedMIDI.mid").exists(), rootCopyExisted);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFiles), 0);
    flush (*c);
    for (auto& m : c->received)
        EXPECT_FALSE (juce::String (m.payload).startsWith ("FILE_READY:"));

    // A private folder again: the next file reaches the plug-ins and the problem clears.
    EXPECT_TRUE (server->sendMidiFileToAllPlugins ("/music/a.mid", makeFile ({1}, 480)).wasOk());
    EXPECT_EQ (changes, 2);
    EXPECT_TRUE (server->getHandOverProblem().isEmpty());
}

//==============================================================================
// The announced file, read back by mido.

struct SharedFileCase
{
    const char* name;
    std::vector<int> channels;
    double endTick;
    double eotTick;
    uint16_t muted, soloed;
    double speed;
    const char* bars;
    int lengthTicks;               // the file's length as mido sees it
    int allNotesOffTick;           // -1 when no padding
    std::vector<int> channelsLeft; // 0-based, as mido numbers them
};

class SharedMidiFileTest : public AppIPCServerTest, public ::testing::WithParamInterface<SharedFileCase>
{
};

TEST_P (SharedMidiFileTest, AnnouncedFileReadsBack)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    const auto& k = GetParam();
    host.muted = k.muted;
    host.soloed = k.soloed;
    host.speed = k.speed;

    auto c = connect();
    handshakeAndSettle (*c, "p");
    ASSERT_TRUE (server->sendMidiFileToAllPlugins ("/music/song.mid", makeFile (k.channels, k.endTick, k.eotTick)).wasOk());
    ASSERT_TRUE (waitFor (*c, [&] { return ! c->received.empty() && c->received.back().type == TEXT; }));

    juce::StringArray fields;
    fields.addTokens (juce::String (c->received.back().payload).fromFirstOccurrenceOf ("FILE_READY:", false, false), "|", {});
    ASSERT_EQ (fields.size(), 4);
    EXPECT_EQ (fields[2], k.bars);

    auto report = midoReport (juce::File (fields[0]));
    ASSERT_TRUE ((bool) report.getProperty ("ok", false)) << report.getProperty ("error", {}).toString();
    EXPECT_EQ ((int) report.getProperty ("type", -1), 1);
    EXPECT_EQ ((int) report.getProperty ("length", -1), k.lengthTicks);

    std::set<int> channels;
    int allNotesOffTick = -1;
    for (auto& e : *report.getProperty ("events", {}).getArray())
    {
        EXPECT_NE (e.getProperty ("type", {}).toString(), "program_change");
        if (e.getProperty ("type", {}).toString() == "control_change")
        {
            auto control = (int) e.getProperty ("control", -1);
            EXPECT_TRUE (control != 0 && control != 32);
            if (control == 123)
            {
                allNotesOffTick = (int) e.getProperty ("tick", -1);
                continue;
            }
        }
        channels.insert ((int) e.getProperty ("channel", -1));
    }
    EXPECT_EQ (allNotesOffTick, k.allNotesOffTick);
    EXPECT_EQ (channels, std::set<int> (k.channelsLeft.begin(), k.channelsLeft.end()));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SharedMidiFileTest,
    ::testing::Values (
        // 3 bars and 2 beats: padded to the bar line with an all-notes-off at 4 bars.
        SharedFileCase{"pad", {1}, 480 * 14, -1, 0, 0, 1.0, "4", 480 * 16, 480 * 16, {0}},
        // 4.005 and 3.995 bars: 4 bars, no padding.
        SharedFileCase{"over", {1}, 7689, -1, 0, 0, 1.0, "4", 7689, -1, {0}},
        SharedFileCase{"under", {1}, 7671, -1, 0, 0, 1.0, "4", 7671, -1, {0}},
        // An end-of-track marker 8 bars after the content does not count.
        SharedFileCase{"tail", {1}, 480 * 16, 480 * 48, 0, 0, 1.0, "4", 480 * 48, -1, {0}},
        // Twice the speed: half the bars and half the times.
        SharedFileCase{"speed", {1}, 480 * 16, -1, 0, 0, 2.0, "2", 480 * 8, -1, {0}},
        SharedFileCase{"nearly", {1}, 480 * 16, -1, 0, 0, 0.999, "4", 480 * 16, -1, {0}},
        // Channel 10 soloed: only its channel messages stay.
        SharedFileCase{"solo", {1, 2, 10}, 480 * 16, -1, 0, 1u << 9, 1.0, "4", 480 * 16, -1, {9}},
        // Channel 2 muted.
        SharedFileCase{"mute", {1, 2, 10}, 480 * 16, -1, 1u << 1, 0, 1.0, "4", 480 * 16, -1, {0, 9}}),
    [] (const auto& info) { return std::string (info.param.name); });

// A note of length 0 on a track's last tick, the End of Track there, and a longer track
// beside it: the note's added tick must not fall after that track's End of Track.
TEST_F (AppIPCServerTest, NothingFollowsATracksEndOfTrackInThePlugInsFiles)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    auto file = makeFile ({2}, 480 * 20);
    juce::MidiMessageSequence shortTrack;
    shortTrack.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
    shortTrack.addEvent (juce::MidiMessage::noteOff (1, 64), 480);
    shortTrack.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 7685);
    shortTrack.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 0), 7685);
    shortTrack.addEvent (juce::MidiMessage::endOfTrack(), 7685);
    shortTrack.updateMatchedPairs();
    file.addTrack (shortTrack);

    auto c = connect();
    handshakeAndSettle (*c, "p");
    for (const bool stack : {false, true})
    {
        const auto sent = stack ? server->sendRawMidiFileToAllPlugins ("Stack A", file) : server->sendMidiFileToAllPlugins ("/music/song.mid", file);
        ASSERT_TRUE (sent.wasOk());
        const auto shared = AppIPCServer::getSharedFolder().getChildFile (stack ? "Tessaro_StackMIDI.mid" : "Tessaro_SharedMIDI.mid");
        const auto report = IndependentMidiReader::read (shared);
        EXPECT_TRUE (report.ok) << (stack ? "stack" : "file") << " " << report.error;
        ASSERT_EQ (report.tracks.size(), 3u);
        for (const auto& t : report.tracks)
        {
            EXPECT_EQ (t.endOfTrackCount, 1);
            EXPECT_TRUE (t.endOfTrackIsLast) << (stack ? "stack" : "file");
        }
        EXPECT_EQ (report.tracks[2].noteCount, 2); // the struck note is kept, one tick long
    }
}

TEST_F (AppIPCServerTest, StackFileGoesOutUnchangedAndSwapFailuresReachTheStackEngine)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";

    juce::String failedFrom;
    IpcProtocol::SwapFailedPayload failure;
    server->onSwapFailed = [&] (juce::String id, IpcProtocol::SwapFailedPayload f) {
        failedFrom = id;
        failure = f;
    };

    auto c = connect();
    handshakeAndSettle (*c, "stack");
    // 3.5 bars: the stack's bar count is not rounded and nothing is padded or filtered; a
    // drum hit of length 0 gets the one tick the plug-ins' reader needs to end it.
    auto stack = makeFile ({1, 2}, 480 * 14);
    juce::MidiMessageSequence kit;
    kit.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 960);
    kit.addEvent (juce::MidiMessage::noteOff (10, 36), 960);
    kit.updateMatchedPairs();
    stack.addTrack (kit);
    ASSERT_TRUE (server->sendRawMidiFileToAllPlugins ("Stack A", stack).wasOk());
    ASSERT_TRUE (waitFor (*c, [&] { return ! c->received.empty() && c->received.back().type == TEXT; }));

    juce::StringArray fields;
    fields.addTokens (juce::String (c->received.back().payload).fromFirstOccurrenceOf ("FILE_READY:", false, false), "|", {});
    ASSERT_EQ (fields.size(), 4);
    EXPECT_TRUE (fields[0].endsWith ("/Tessaro_StackMIDI.mid"));
    EXPECT_EQ (fields[1], "Stack A");
    EXPECT_EQ (fields[2].getDoubleValue(), 3.5);

    auto report = midoReport (juce::File (fields[0]));
    ASSERT_TRUE ((bool) report.getProperty ("ok", false));
    EXPECT_EQ ((int) report.getProperty ("length", -1), 480 * 14);
    int programChanges = 0;
    for (auto& e : *report.getProperty ("events", {}).getArray())
        programChanges += e.getProperty ("type", {}).toString() == "program_change";
    EXPECT_EQ (programChanges, 2);

    juce::FileInputStream in (juce::File{fields[0]});
    juce::MidiFile asRead;
    ASSERT_TRUE (asRead.readFrom (in));
    std::vector<std::pair<bool, double>> hit;
    for (int t = 0; t < asRead.getNumTracks(); ++t)
        for (const auto* holder : *asRead.getTrack (t))
            if (holder->message.isNoteOnOrOff() && holder->message.getNoteNumber() == 36)
                hit.emplace_back (holder->message.isNoteOn(), holder->message.getTimeStamp());
    EXPECT_EQ (hit, (std::vector<std::pair<bool, double>>{{true, 960.0}, {false, 961.0}}));

    // The loop region now belongs to the stack.
    server->sendLoopRegionUpdateNormalized ("Stack A", 0.0f, 0.5f, true);
    ASSERT_TRUE (waitFor (*c, [&] { return c->count (LOOP_REGION) == 1; }));
    EXPECT_DOUBLE_EQ (getDouble (c->received.back().payload, 18), 14.0);

    // A plug-in that names no reason means it had no host position; one that does names
    // its swap and the reason.
    c->send (17, {});
    settle (*c);
    EXPECT_EQ (failedFrom, "stack");
    EXPECT_EQ (failure.reason, IpcProtocol::SwapFailure::noHostPosition);
    c->send (17, std::string ("\x09\0\0\0\x02", 5));
    settle (*c);
    EXPECT_EQ (failure.swapId, 9u);
    EXPECT_EQ (failure.reason, IpcProtocol::SwapFailure::noFile);
}

TEST (AppIPCServerListening, APortInUseIsReportedAndTriedAgainUntilItIsFree)
{
    // Another program holds the port the link wants.
    auto blocker = std::make_unique<juce::StreamingSocket>();
    ASSERT_TRUE (blocker->createListener (0, "127.0.0.1"));
    const int port = blocker->getBoundPort();
    setenv ("TESSARO_TEST_IPC_PORT", juce::String (port).toRawUTF8(), 1);

    AppIPCServer server;
    juce::StringArray reports;
    server.onListeningChanged = [&] { reports.add (server.getListenProblem()); };
    server.start();

    EXPECT_FALSE (server.isRunning());
    EXPECT_EQ (reports, juce::StringArray ("port " + juce::String (port) + " is in use"));

    // Once the port is free the heartbeat opens it, and the problem is cleared once.
    blocker.reset();
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return server.isRunning(); }));
    EXPECT_EQ (server.getListeningPort(), port);
    EXPECT_EQ (server.getListenProblem(), juce::String());
    EXPECT_EQ (reports, juce::StringArray ("port " + juce::String (port) + " is in use", juce::String()));

    RawClient client (port);
    EXPECT_TRUE (client.connected);
    unsetenv ("TESSARO_TEST_IPC_PORT");
}

// A plug-in that refused the file of a FILE_READY answers the PLAY after it with why and
// whether it plays on: the application hears both, and where the DAW plays nothing the
// engine stops showing the file as playing there. An older plug-in's short answer reads
// as a file outside the folder with nothing playing; a peer that never handshook is not heard.
TEST_F (AppIPCServerTest, ARefusedFileIsHeardWithItsReasonAndTheEngineStopsWhereTheDawIsSilent)
{
    config.getConfiguration().autoFollowDAWTransport = false;
    auto stranger = connect();
    auto c = connect();
    handshakeAndSettle (*c, "refusing");

    std::vector<IpcProtocol::FileRefusedPayload> heard;
    server->onFileRefused = [&] (juce::String id, IpcProtocol::FileRefusedPayload refused) {
        EXPECT_EQ (id, "refusing");
        heard.push_back (refused);
    };
    stranger->send (FILE_REFUSED, std::string ("\x00\x00", 2));

    const struct
    {
        const char* what;
        std::string payload;
        PluginPlaybackHost::OutputMode mode;
        IpcProtocol::FileRefusal reason;
        bool playing, stops;
    } cases[] = {
        {"outside the folder, nothing plays", std::string ("\x00\x00", 2), PluginPlaybackHost::OutputMode::Plugin, IpcProtocol::FileRefusal::outsideFolder, false, true},
        {"not found, the file before plays on", std::string ("\x01\x01", 2), PluginPlaybackHost::OutputMode::Plugin, IpcProtocol::FileRefusal::notFound, true, false},
        {"not MIDI, nothing plays", std::string ("\x02\x00", 2), PluginPlaybackHost::OutputMode::Plugin, IpcProtocol::FileRefusal::notMidi, false, true},
        {"an older plug-in's empty answer", {}, PluginPlaybackHost::OutputMode::Plugin, IpcProtocol::FileRefusal::outsideFolder, false, true},
        {"a reason this side does not know", std::string ("\x09\x00", 2), PluginPlaybackHost::OutputMode::Plugin, IpcProtocol::FileRefusal::outsideFolder, false, true},
        {"the engine plays its own synth", std::string ("\x00\x00", 2), PluginPlaybackHost::OutputMode::InternalSynth, IpcProtocol::FileRefusal::outsideFolder, false, false},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // The application hands the file over and plays it "in the DAW" (then, for one case,
        // its output is switched to its own synth before the answer comes).
        host.mode = PluginPlaybackHost::OutputMode::Plugin;
        ASSERT_TRUE (server->sendMidiFileToAllPlugins ("/music/a.mid", makeFile ({1}, 480 * 4)).wasOk());
        const auto plays = c->count (PLAY);
        host.play();
        server->sendPlayCommand();
        ASSERT_TRUE (waitFor (*c, [&] { return c->count (PLAY) > plays; }));
        host.mode = k.mode;

        const auto stops = host.stops;
        const auto before = heard.size();
        c->send (FILE_REFUSED, k.payload);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return heard.size() > before; }));
        ASSERT_EQ (heard.size(), before + 1);
        EXPECT_EQ (heard.back().reason, k.reason);
        EXPECT_EQ (heard.back().playing, k.playing);
        EXPECT_EQ (host.stops > stops, k.stops);
        EXPECT_EQ (host.getPlayState() == PluginPlaybackHost::PlayState::Playing, ! k.stops);
        host.stop();
    }
    host.mode = PluginPlaybackHost::OutputMode::Plugin;
    server->onFileRefused = nullptr;
}
