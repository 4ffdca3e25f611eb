#pragma once

#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "link/RawPluginClient.h"
#include "playback/DrumMappingParser.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/LoopRegionStore.h"
#include "playback/PlaybackTestSupport.h"
#include "playback/PluginOutputRouter.h"

#include <algorithm>

/** A link server on a free loopback port, a real engine on an offline output, a router
    over both, and raw plug-in clients that connect to the server. */
namespace PluginLink
{
using namespace RawPluginWire;

/** Counts what the engine did: every load tells fileChanged, every start playbackStarted. */
struct EngineCounts : PlaybackEngine::PlaybackListener
{
    void fileChanged (int) override { ++loads; }
    void playbackStarted() override { ++starts; }
    int loads = 0, starts = 0;
};

inline juce::MidiMessageSequence notes (std::initializer_list<int> pitches, double step = 480.0)
{
    juce::MidiMessageSequence s;
    double t = 0.0;
    for (int p : pitches)
    {
        s.addEvent (juce::MidiMessage::noteOn (10, p, (juce::uint8) 100), t);
        s.addEvent (juce::MidiMessage::noteOff (10, p), t + step / 2);
        t += step;
    }
    return s;
}

/** Sorted note-on pitches of every track. */
inline std::vector<int> noteOns (const juce::MidiFile& file)
{
    std::vector<int> pitches;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* h : *file.getTrack (t))
            if (h->message.isNoteOn())
                pitches.push_back (h->message.getNoteNumber());
    std::sort (pitches.begin(), pitches.end());
    return pitches;
}

/** The commands a plug-in cares about, in arrival order. */
inline std::vector<std::string> commands (const RawClient& c)
{
    std::vector<std::string> out;
    for (auto& m : c.received)
    {
        const juce::String text (m.payload);
        if (m.type == STOP)
            out.push_back ("STOP");
        else if (m.type == PLAY)
            out.push_back ("PLAY");
        else if (m.type == LOOP_REGION)
            out.push_back ("LOOP");
        else if (m.type == TEXT && text.startsWith ("FILE_READY:"))
            out.push_back ("FILE_READY");
        else if (m.type == TEXT && text.startsWith ("SEEK:"))
            out.push_back ("SEEK");
    }
    return out;
}
/** While it lives, the per-user folder of the plug-in hand-over is a planted link, which
    is refused, so no file can be handed over. */
struct NoPrivateHandOverFolder
{
    explicit NoPrivateHandOverFolder (const juce::File& scratch)
        : previous (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}))
    {
        const auto runtime = scratch.getChildFile ("planted-runtime");
        const auto elsewhere = scratch.getChildFile ("planted-target");
        EXPECT_TRUE (runtime.createDirectory() && elsewhere.createDirectory());
        EXPECT_TRUE (elsewhere.createSymbolicLink (runtime.getChildFile ("Tessaro"), true));
        setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    }

    ~NoPrivateHandOverFolder() { end(); }

    /** The private folder is back. */
    void end()
    {
        if (std::exchange (ended, true))
            return;
        setenv ("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
    }

    juce::String previous;
    bool ended = false;
};

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv ("TESSARO_TEST_IPC_PORT", "0", 1);
        PlaybackTestSupport::connectOffline (output, engine);
        engine.configManager = &config;
        engine.addPlaybackListener (&counts);
        host = std::make_unique<EnginePlaybackHost> (engine, &output, &config);
        server.setPlaybackServices (host.get(), nullptr, &config);
        server.start();
        ASSERT_TRUE (server.isRunning());
        progress.setPlaybackEngine (host.get());

        router = std::make_unique<PluginOutputRouter> (&engine, &output, &server, &progress, &config);
        router->pause = [] (int) {};
        router->getSelectedFile = [this] { return selected; };

        song = PlaybackTestSupport::writeMidiFile (scratch / "song.mid", notes ({36, 42, 36, 42, 36, 42, 36, 42}));

        // Scratch folder names repeat within one process: forget a region an earlier test
        // stored for the same path.
        LoopRegionStore store;
        store.load();
        store.removeRegion (song.getFullPathName());
        store.saveNow();
    }

    void TearDown() override
    {
        router.reset();
        engine.removePlaybackListener (&counts);
        engine.stop();
        engine.setAudioOutputManager (nullptr);
        unsetenv ("TESSARO_TEST_IPC_PORT");
    }

    std::unique_ptr<RawClient> connectPlugin()
    {
        auto c = std::make_unique<RawClient> (server.getListeningPort());
        c->send (HANDSHAKE, handshake ("plug-1"));
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] {
            c->poll();
            return c->count (SYNC_MODE) > 0 && server.getConnectedPluginCount() == 1;
        }));
        c->received.clear();
        return c;
    }

    /** Waits until a PLAY has arrived and everything sent before it. */
    void waitForPlay (RawClient& c)
    {
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            c.poll();
            return c.count (PLAY) > 0;
        }));
    }

    static juce::File sharedCopy (const RawClient& c)
    {
        for (auto& m : c.received)
            if (juce::String (m.payload).startsWith ("FILE_READY:"))
                return juce::File (juce::String (m.payload).fromFirstOccurrenceOf ("FILE_READY:", false, false).upToFirstOccurrenceOf ("|", false, false));
        return {};
    }

    TestHelpers::ScratchFolder scratch;
    ConfigurationManager config;
    PlaybackTestSupport::RecordingOutput output;
    PlaybackEngine engine;
    EngineCounts counts;
    std::unique_ptr<EnginePlaybackHost> host;
    AppIPCServer server;
    ProgressCoordinator progress;
    std::unique_ptr<PluginOutputRouter> router;
    PluginOutputRouter::SelectedFile selected;
    juce::File song;
};
} // namespace PluginLink
