#include "PlaybackTestSupport.h"
#include "link/FakePlaybackHost.h"
#include "link/ProgressCoordinator.h"
#include "playback/LoopRestartRelay.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace PlaybackTestSupport;

struct ProgressClocks
{
    ProgressClocks()
    {
        // The functions capture this object, so the destructor has to put empty ones in their
        // place before it goes.
        ProgressClock::setForTesting ([this] { return wallMs; }, [this] { return (double) wallMs / 1000.0; });
    }
    ~ProgressClocks() { ProgressClock::setForTesting ({}, {}); }
    juce::int64 wallMs = 1'000'000;
};

// The coordinator's sources read a stand-in host that follows Link, so that a session
// tempo step starts the pulse that only a loop boundary ends; the loop restart itself
// comes from the real engine.
TEST (LoopRestartRelay, TheEnginesLoopRestartReachesTheProgressUntilTheRelayGoes)
{
    ProgressClocks clocks;
    FakePlaybackHost host;
    host.state = PluginPlaybackHost::PlayState::Playing;
    host.usingLink = true;
    host.duration = 60;
    ProgressCoordinator progress;
    progress.setPlaybackEngine (&host);
    progress.switchToInternalSynthMode (1, "/music/a.mid", 60);

    TestHelpers::ScratchFolder scratch;
    RecordingOutput output;
    PlaybackEngine engine;
    connectOffline (output, engine);
    ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "loop.mid", regularNotes (60, 4)).getFullPathName()));
    engine.play();

    std::optional<LoopRestartRelay> relay;
    relay.emplace (engine, progress);

    const auto pulseThenWrap = [&] (double tempo) {
        host.tempo = tempo;
        progress.tickForTesting();
        EXPECT_TRUE (progress.getCurrentProgress().isPulsating);
        clocks.wallMs += 1000;
        output.clock.advance (1.0);
        // Raised by hand, so the loop need not play to its end; the timer callback passes it on.
        engine.loopRestartPending.store (true);
        engine.timerCallback();
        return progress.getCurrentProgress().isPulsating;
    };

    EXPECT_FALSE (pulseThenWrap (125.0)) << "the wrap ended the pulse";

    relay.reset();
    // The tempo differs from the 125 before, since it takes a step to start a new pulse.
    EXPECT_TRUE (pulseThenWrap (130.0)) << "no listener is left behind";

    engine.stop();
    engine.setAudioOutputManager (nullptr);
}
} // namespace
