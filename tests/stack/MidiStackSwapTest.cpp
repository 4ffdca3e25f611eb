#include "StackTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace StackTest;

namespace
{
// A plug-in written from the wire format alone: little-endian frames, a 16-byte header.
class TestPlugin
{
public:
    explicit TestPlugin (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons ((uint16_t) port);
        ::inet_pton (AF_INET, "127.0.0.1", &addr.sin_addr);
        connected = ::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
    }

    ~TestPlugin() { ::close (fd); }

    void send (int type, const std::string& payload)
    {
        std::string body;
        body += (char) 1;
        body += (char) type;
        body += std::string (2, '\0');
        put (body, payload.size(), 4);
        body += std::string (8, '\0');
        body += payload;
        std::string frame;
        put (frame, 0xf2b49e2cu, 4);
        put (frame, body.size(), 4);
        frame += body;
        ::send (fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    }

    void handshake (const std::string& id, uint32_t caps)
    {
        std::string p = id;
        p += '\0';
        put (p, caps, 4);
        send (1, p);
    }

    void swapDone (uint32_t swapId, double oldTick)
    {
        std::string p;
        put (p, swapId, 4);
        uint64_t bits;
        std::memcpy (&bits, &oldTick, 8);
        put (p, bits, 8);
        send (16, p);
    }

    void poll()
    {
        char chunk[4096];
        for (ssize_t n; (n = ::recv (fd, chunk, sizeof (chunk), MSG_DONTWAIT)) > 0;)
            buffer.append (chunk, (size_t) n);
        while (buffer.size() >= 8)
        {
            const auto size = (size_t) get (buffer, 4, 4);
            if (buffer.size() < 8 + size)
                break;
            const auto body = buffer.substr (8, size);
            buffer.erase (0, 8 + size);
            received.push_back ({(uint8_t) body[1], body.substr (16)});
        }
    }

    int count (int type) const
    {
        int n = 0;
        for (auto& m : received)
            n += m.first == type;
        return n;
    }

    /** expectedTicks, launchMask and swapId of the last ARM_SWAP_AT_NEXT_BAR. */
    std::array<uint32_t, 3> lastArm() const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->first == 15 && it->second.size() == 12)
                return {(uint32_t) get (it->second, 0, 4), (uint32_t) get (it->second, 4, 4), (uint32_t) get (it->second, 8, 4)};
        return {};
    }

    bool connected = false;
    std::vector<std::pair<int, std::string>> received;

private:
    static void put (std::string& out, uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out += (char) ((v >> (8 * i)) & 0xff);
    }

    static uint64_t get (const std::string& in, size_t at, int bytes)
    {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | (uint8_t) in[at + (size_t) i];
        return v;
    }

    int fd = -1;
    std::string buffer;
};
} // namespace

class MidiStackSwapTest : public ::testing::Test, protected Stack
{
protected:
    void SetUp() override
    {
        setenv ("TESSARO_TEST_IPC_PORT", "0", 1);
        server.start();
        ASSERT_TRUE (server.isRunning());
        for (auto [row, column, end] : {std::tuple{1, 0, 3800.0}, {1, 1, 5700.0}, {2, 1, 1800.0}, {2, 2, 1800.0}})
            coordinator->loadFileIntoCell (row, column,
                                           clipEndingAt (file ("c" + juce::String (row) + juce::String (column) + ".mid"), end).getFullPathName(), -1);
    }

    void TearDown() override { unsetenv ("TESSARO_TEST_IPC_PORT"); }

    std::unique_ptr<TestPlugin> connectPlugin (const std::string& id, uint32_t caps)
    {
        auto plugin = std::make_unique<TestPlugin> (server.getListeningPort());
        EXPECT_TRUE (plugin->connected);
        const int before = server.getConnectedPluginCount();
        plugin->handshake (id, caps);
        EXPECT_TRUE (pumpUntil ([&] { return server.getConnectedPluginCount() == before + 1; }));
        return plugin;
    }

    /** Delivers what the plug-in sent, as the main controller's timer does. */
    bool deliverUntil (TestPlugin& plugin, std::function<bool()> condition)
    {
        return pumpUntil ([&] {
            server.processUIUpdates();
            plugin.poll();
            return condition();
        });
    }

    MidiStackCoordinator& c() { return *coordinator; }

    void startPlaying (TestPlugin& plugin)
    {
        c().playColumnImmediate (0, 0.0f);
        ASSERT_TRUE (deliverUntil (plugin, [&] { return c().playing && plugin.count (10) > 0; }));
    }

    void armLaunch (TestPlugin& plugin, int column)
    {
        const int arms = plugin.count (15);
        c().requestLaunchColumn (column);
        ASSERT_TRUE (deliverUntil (plugin, [&] { return plugin.count (15) > arms; }));
    }
};

TEST_F (MidiStackSwapTest, ArmedSwapWaitsForTheMatchingSwapDone)
{
    auto plugin = connectPlugin ("p1", 7);
    startPlaying (*plugin);

    armLaunch (*plugin, 1);
    EXPECT_TRUE (c().armedSwap.armed);
    EXPECT_EQ (c().pending.kind, 0);
    EXPECT_EQ (c().boundaryTimer == nullptr || ! c().boundaryTimer->isTimerRunning(), true);
    auto arm = plugin->lastArm();
    EXPECT_EQ (arm[0], 5760u);
    EXPECT_EQ (arm[1], 0x3u); // both cells of column 1 start anew
    EXPECT_EQ (arm[2], 1u);
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col0"); // the local state waits for the plug-in
    EXPECT_EQ (c().armedSwap.phaseOffsets[1], 0.0);

    // A second launch replaces the armed one; the first id is stale now.
    LibraryTest::LogCapture log;
    armLaunch (*plugin, 2);
    EXPECT_EQ (plugin->lastArm()[2], 2u);

    // Without an answer the backstop only logs.
    ASSERT_TRUE (pumpUntil ([&] { return log.count ("[MidiStack] SWAP_DONE backstop reached; still waiting for plugin confirmation") == 1; },
                            10000));
    EXPECT_TRUE (c().armedSwap.armed);

    plugin->swapDone (1, 960.0);
    ASSERT_TRUE (deliverUntil (*plugin, [&] { return log.count ("SWAP_DONE rejected (stale) | got=1 expected=2") == 1; }));
    EXPECT_TRUE (c().armedSwap.armed);

    clock += 1000.0; // a quarter of the old two-bar loop
    plugin->swapDone (2, 960.0);
    ASSERT_TRUE (deliverUntil (*plugin, [&] { return ! c().armedSwap.armed; }));
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col2");
    EXPECT_EQ (c().activeColumn, 2);
    EXPECT_DOUBLE_EQ (c().loopLengthTicks, 1920.0);
    EXPECT_DOUBLE_EQ (c().rowTickOffsets[2], 960.0);
    // Tick 960 of the old loop is tick 960 of the new one-bar loop: half of its 2000 ms.
    EXPECT_DOUBLE_EQ (c().loopStartMs, clock - 1000.0);
}

TEST_F (MidiStackSwapTest, SwapIdZeroCountsOnlyFromPluginsWithoutIds)
{
    auto withIds = connectPlugin ("ids", 7);
    startPlaying (*withIds);
    armLaunch (*withIds, 1);

    LibraryTest::LogCapture log;
    withIds->swapDone (0, 0.0);
    ASSERT_TRUE (deliverUntil (*withIds, [&] { return log.count ("SWAP_DONE rejected (id 0") == 1; }));
    EXPECT_TRUE (c().armedSwap.armed);

    // Positions that cannot be a tick of the old loop are refused.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -5.0, 1.0e12})
    {
        const int before = log.count ("oldTick out of range");
        withIds->swapDone (1, bad);
        ASSERT_TRUE (deliverUntil (*withIds, [&] { return log.count ("oldTick out of range") == before + 1; })) << bad;
        EXPECT_TRUE (c().armedSwap.armed);
    }

    withIds->swapDone (1, 0.0);
    ASSERT_TRUE (deliverUntil (*withIds, [&] { return ! c().armedSwap.armed; }));
}

TEST_F (MidiStackSwapTest, PluginWithoutIdsConfirmsWithZero)
{
    auto plain = connectPlugin ("plain", 1);
    startPlaying (*plain);
    armLaunch (*plain, 1);
    EXPECT_EQ (plain->lastArm()[1], 0u); // no launch mask or id for a plug-in that did not announce them
    EXPECT_EQ (plain->lastArm()[2], 0u);

    plain->swapDone (0, 480.0);
    ASSERT_TRUE (deliverUntil (*plain, [&] { return ! c().armedSwap.armed; }));
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col1");
    EXPECT_DOUBLE_EQ (c().rowTickOffsets[1], 480.0);
}

// A swap the plug-in could not place: the plug-ins restart with the new set, which the
// stack then shows as playing, and the window says so; where the new set never reached
// the plug-in, or the plug-in refused its file, the old one plays on and the window says
// that; where the DAW plays nothing at all, the stack shows nothing playing and says why.
// A failure for an older swap changes nothing.
TEST_F (MidiStackSwapTest, SwapFailedRestartsWithTheNewSetAndSaysSo)
{
    const struct
    {
        const char* name;
        std::string payload;
        bool restarts;
        const char* label;
        const char* notice;
        bool playsOn = true;
    } cases[] = {
        {"a plug-in that names no reason", {}, true, "MidiStack_Col1", "the DAW reports no position"},
        {"no bar line", std::string ("\x02\0\0\0\x01", 5), true, "MidiStack_Col1", "no bar line came within two bars"},
        {"no new file", std::string ("\x03\0\0\0\x02", 5), false, "MidiStack_Col0", "old set plays on"},
        {"a refused file, the old set playing", std::string ("\x04\0\0\0\x04\x01", 6), false, "MidiStack_Col0", "refused the new set's file, which lies outside the folder it takes files from. The old set plays on"},
        // The plug-in refused its first file too: the DAW plays nothing, and the window says so.
        {"a refused file, nothing playing", std::string ("\x05\0\0\0\x04\x00", 6), false, "", "The DAW plays nothing: the plug-in refused the new set's file", false},
        // A missing file or one that holds no MIDI is told as a refused PLAY tells it.
        {"a missing file", std::string ("\x06\0\0\0\x04\x01\x01", 7), false, "MidiStack_Col0", "refused the new set's file, which it could not find. The old set plays on"},
        {"a file that is no MIDI, nothing playing", std::string ("\x07\0\0\0\x04\x00\x02", 7), false, "", "The DAW plays nothing: the plug-in refused the new set's file, which it could not read as MIDI.", false},
    };

    auto plugin = connectPlugin ("p1", 7);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        startPlaying (*plugin);
        juce::StringArray notices;
        coordinator->onPlaybackNotice = [&] (const juce::String& text) { notices.add (text); };
        LibraryTest::LogCapture log;
        armLaunch (*plugin, 1);
        const auto swapId = plugin->lastArm()[2];

        // An answer to an earlier swap.
        plugin->send (17, std::string ("\x7f\0\0\0\x01", 5));
        ASSERT_TRUE (deliverUntil (*plugin, [&] { return log.count ("SWAP_FAILED ignored (stale)") == 1; }));
        EXPECT_TRUE (c().armedSwap.armed);

        auto payload = k.payload;
        if (! payload.empty())
            payload[0] = (char) swapId;
        const int stops = plugin->count (11), plays = plugin->count (10);
        plugin->send (17, payload);
        ASSERT_TRUE (deliverUntil (*plugin, [&] { return ! notices.isEmpty(); }));
        EXPECT_FALSE (c().armedSwap.armed);
        EXPECT_EQ (c().playbackLabel, k.label);
        EXPECT_TRUE (notices[0].contains (k.notice)) << notices[0];
        EXPECT_TRUE (notices[0].contains ("lies outside") || ! notices[0].contains ("README")) << notices[0];
        if (k.restarts)
        {
            ASSERT_TRUE (deliverUntil (*plugin, [&] { return plugin->count (10) > plays; }));
            EXPECT_GT (plugin->count (11), stops);
            EXPECT_EQ (log.count ("[MidiStack] SWAP_FAILED recovery via STOP+PLAY | activeStack=MidiStack_Col0"), 1);
            EXPECT_EQ (c().activeColumn, 1);
            EXPECT_DOUBLE_EQ (c().loopStartMs, clock);
        }
        else
        {
            pumpUntil ([] { return false; }, 200);
            plugin->poll();
            EXPECT_EQ (plugin->count (10), plays);
            EXPECT_EQ (plugin->count (11) > stops, ! k.playsOn);
            EXPECT_EQ (c().playing, k.playsOn);
            EXPECT_EQ (c().activeColumn, k.playsOn ? 0 : -1);
        }
        coordinator->onPlaybackNotice = nullptr;
        c().stopPlaybackImmediate();
    }
}

// A column launched while nothing plays, whose file the plug-in refused: the plug-in
// answers the PLAY with why. Where the DAW plays nothing the stack shows no column playing
// and the window says why in a refused swap's words; where the DAW plays on what it played
// before, the window says that. A refusal while the stack plays nothing is not its own.
TEST_F (MidiStackSwapTest, ALaunchWhoseFileThePlugInRefusedShowsWhatTheDawPlays)
{
    // As the window forwards it.
    server.onFileRefused = [this] (juce::String id, IpcProtocol::FileRefusedPayload refused) { c().handleFileRefused (id, refused); };
    const struct
    {
        const char* name;
        std::string payload;
        bool playsOn;
        const char* notice;
    } cases[] = {
        {"outside the folder, nothing playing", std::string ("\x00\x00", 2), false,
         "The DAW plays nothing: the plug-in refused the file, which lies outside the folder it takes files from. The README says how to give the DAW that folder."},
        {"not found, the file before playing on", std::string ("\x01\x01", 2), true,
         "The DAW did not start the file: the plug-in refused the file, which it could not find. What it played before plays on."},
    };

    auto plugin = connectPlugin ("p1", 7);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        startPlaying (*plugin);
        juce::StringArray notices;
        coordinator->onPlaybackNotice = [&] (const juce::String& text) { notices.add (text); };
        const int stops = plugin->count (11);
        plugin->send (18, k.payload);
        ASSERT_TRUE (deliverUntil (*plugin, [&] { return ! notices.isEmpty(); }));
        EXPECT_EQ (notices[0], k.notice);
        EXPECT_EQ (c().playing, k.playsOn);
        EXPECT_EQ (c().activeColumn, k.playsOn ? 0 : -1);
        if (! k.playsOn)
        {
            EXPECT_TRUE (deliverUntil (*plugin, [&] { return plugin->count (11) > stops; }));
        }
        coordinator->onPlaybackNotice = nullptr;
        c().stopPlaybackImmediate();
    }
    EXPECT_FALSE (c().handleFileRefused ("p1", {}));
    server.onFileRefused = nullptr;
}

// With every reader of the library lent out (a scan, thumbnails, an analysis at work),
// each auto-fill query waits for one and the pool of library searches is taken for
// seconds: a column click while playing still reaches the plug-ins first, with nothing
// but the message loop running (no further input).
TEST_F (MidiStackSwapTest, AColumnClickWhilePlayingNeverWaitsBehindLibraryQueries)
{
    auto plugin = connectPlugin ("p1", 7);
    startPlaying (*plugin);

    auto& readers = library.db->getConnectionPool();
    std::vector<SqliteConnectionPool::ConnectionHandle> lent;
    while (readers.getIdleReaderCount() > 0)
        lent.push_back (readers.getReadConnection (0));

    int filled = 0;
    c().onGridChanged = [&] { ++filled; };
    c().autoFill (0);
    c().autoFill (3);

    const int arms = plugin->count (15);
    c().requestLaunchColumn (1);
    ASSERT_TRUE (deliverUntil (*plugin, [&] { return plugin->count (15) > arms || filled > 0; }));
    EXPECT_GT (plugin->count (15), arms) << "the launch waited for the library";
    EXPECT_EQ (filled, 0);

    lent.clear();
    ASSERT_TRUE (pumpUntil ([&] { return filled == 2; }, 30000));
    c().onGridChanged = nullptr;
}

TEST_F (MidiStackSwapTest, PluginsWithoutArmCapabilityRestart)
{
    auto plugin = connectPlugin ("old", 0);
    startPlaying (*plugin);
    LibraryTest::LogCapture log;
    c().requestLaunchColumn (1);
    c().boundaryTimer->stopTimer(); // fired by hand once the test's clock reaches the bar
    ASSERT_TRUE (pumpUntil ([&] { return c().pending.payload != nullptr; }));
    c().boundaryTimer->stopTimer();
    clock = c().pending.targetMs;
    c().boundaryTimer->timerCallback();
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col1");
    EXPECT_FALSE (c().armedSwap.armed);
    EXPECT_EQ (log.count ("[MidiStack] hot-swap unavailable; STOP+PLAY fallback (plugin caps=0)"), 1);
    ASSERT_TRUE (deliverUntil (*plugin, [&] { return plugin->count (10) >= 2; }));
    EXPECT_EQ (plugin->count (15), 0);
}
