/*
 * Checks how playback progress is worked out for plug-in, internal synth and Link output, and how
 * the coordinator switches between them. Time comes from a hand-advanced clock and playback state
 * from a fake engine, so a test sets both, asks for progress and compares the result with a number
 * worked out beforehand. The clock has to be installed before a source starts, because later
 * results depend on the time since that start. The Link tempo test is the exception: it uses a
 * real session in an isolated network and waits in real time. The last test covers the choice of
 * duration that progress is measured against.
 */
#include <gtest/gtest.h>

#include "link/FakePlaybackHost.h"
#include "link/AppIPCServer.h"
#include "link/LocalProgressSources.h"
#include "link/PluginProgressSource.h"
#include "link/ProgressCoordinator.h"
#include "link/SafeLinkManager.h"
#include "platform/NetworkIsolation.h"

#include <cmath>

namespace
{
/** Both progress clocks under the test's control. */
struct FakeClocks
{
    // Both functions read the same counter, one in milliseconds and one in seconds (1,000,000 ms
    // reads as 1000.0 s), so the two clocks cannot drift apart. They capture this object's
    // address, so it has to stay where it was built.
    FakeClocks()
    {
        ProgressClock::setForTesting ([this] { return wallMs; }, [this] { return (double) wallMs / 1000.0; });
    }
    // Replaces the two functions before the counter they read goes away; otherwise a later test
    // would call into a destroyed object.
    ~FakeClocks() { ProgressClock::setForTesting ({}, {}); }
    void advance (juce::int64 ms) { wallMs += ms; }

    juce::int64 wallMs = 1'000'000;
};

/** A plug-in source started on a 10 s file, with seeks recorded instead of sent. */
struct PluginSourceRig
{
    PluginSourceRig()
        : source (&server, [this] (double p) { seeks.push_back (p); }) { source.start ("/music/a.mid", 10.0); }

    AppIPCServer server; // never started: seeks go to the recorder
    std::vector<double> seeks;
    // Declared last: it is built after the server and the vector that its callback fills, and
    // destroyed before them.
    PluginProgressSource source;
};
} // namespace

//==============================================================================
TEST (PluginProgressSource, FilterTable)
{
    struct Step
    {
        // Added to the clock before the action runs, so 0 means the same instant as the step
        // before.
        juce::int64 advanceMs;
        const char* action; // "report", "tick", "seek", "loop", "swap"
        // A fraction of the file for "report" and "seek", but the new duration in seconds for
        // "swap". "loop" and "tick" ignore it.
        float value;
        float expected; // for "tick": the published progress
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };

    // Most cases begin with 400 ms so that their first report falls outside the 300 ms window
    // after the start, in which a report further back is believed; the grace case stays inside it
    // with reports at 100 and 150 ms. In the loop case 0.59 and 0.21 both lie in the region 0.2 to
    // 0.6, so the drop counts as a wrap, while the smaller drop from 0.60 to 0.59 without a loop
    // is held back.
    const Case cases[] = {
        {"nothing before a report, first report without smoothing",
         {{0, "tick", 0, 0.0f}, {400, "report", 0.25f, 0}, {0, "tick", 0, 0.25f}}},
        {"interpolates for up to 100 ms after a report",
         // 50 ms at 10 s adds 0.005 to 0.5; smoothing gives 0.2 x 0.5 + 0.8 x 0.505.
         {{400, "report", 0.5f, 0}, {0, "tick", 0, 0.5f}, {50, "tick", 0, 0.504f}}},
        {"never backwards between resets",
         {{400, "report", 0.60f, 0}, {0, "tick", 0, 0.60f}, {20, "report", 0.59f, 0}, {200, "tick", 0, 0.60f}}},
        {"grace reset believes a report behind within 300 ms of the start",
         {{100, "report", 0.5f, 0}, {0, "tick", 0, 0.5f}, {50, "report", 0.3f, 0}, {0, "tick", 0, 0.3f}}},
        {"stale report after a seek is ignored, a close one completes it",
         {{400, "report", 0.1f, 0},
          {0, "seek", 0.5f, 0},
          {0, "tick", 0, 0.5f},
          {100, "report", 0.1f, 0},
          {0, "tick", 0, 0.5f},
          {0, "report", 0.51f, 0},
          {0, "tick", 0, 0.51f}}},
        {"loop wrap inside the region jumps back at once",
         {{0, "loop", 0, 0},
          {400, "report", 0.50f, 0},
          {0, "report", 0.59f, 0},
          {0, "tick", 0, 0.59f},
          {0, "report", 0.21f, 0},
          {0, "tick", 0, 0.21f}}},
        {"a hot swap takes the next report as a first one",
         {{400, "report", 0.8f, 0}, {0, "tick", 0, 0.8f}, {0, "swap", 4.0f, 0}, {0, "report", 0.1f, 0}, {0, "tick", 0, 0.1f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fresh for each case, and ahead of the rig, whose constructor already starts the source.
        FakeClocks clocks;
        PluginSourceRig rig;
        for (const auto& s : c.steps)
        {
            clocks.advance (s.advanceMs);
            // Wrapped in a String so that == compares the text; on two plain char pointers it
            // would compare addresses.
            const juce::String action (s.action);
            if (action == "report")
                rig.source.updatePosition (s.value);
            else if (action == "seek")
                rig.source.seek (s.value);
            else if (action == "loop")
                rig.source.setLoopRegion (0.2f, 0.6f, true);
            else if (action == "swap")
                rig.source.notifyHotSwap (s.value);
            else
                EXPECT_NEAR (rig.source.calculateProgress(), s.expected, 1e-5f) << "after " << s.advanceMs << " ms";
        }
    }
}

// Shows both sides of the smoothing threshold by changing only the file length: the same 10 ms is
// a tiny step in a long file and a large one in a short file.
TEST (PluginProgressSource, SmoothsTowardsTheCandidateAndSendsSeeks)
{
    FakeClocks clocks;
    PluginSourceRig rig;
    clocks.advance (400);
    rig.source.updatePosition (0.40f);
    EXPECT_NEAR (rig.source.calculateProgress(), 0.40f, 1e-6f);
    // Smoothing would have given 0.2 x 0.400 + 0.8 x 0.401 = 0.4008, which the tolerance of 1e-5
    // tells apart from 0.401. The table's step of 0.005 is smoothed, so the threshold lies between
    // the two.
    clocks.advance (10); // 10 ms of a 10 s file: candidate 0.401, close enough to take as is
    EXPECT_NEAR (rig.source.calculateProgress(), 0.401f, 1e-5f);

    PluginSourceRig shortFile;
    // Restarts the source that the rig began with 10 s. The 400 ms that follow are counted from
    // this second start.
    shortFile.source.start ("/music/short.mid", 0.1);
    clocks.advance (400);
    shortFile.source.updatePosition (0.40f);
    EXPECT_NEAR (shortFile.source.calculateProgress(), 0.40f, 1e-6f);
    // 0.2 x 0.40 + 0.8 x 0.50 = 0.48.
    clocks.advance (10); // 10 ms of a 0.1 s file: candidate 0.50, smoothed to 0.48
    EXPECT_NEAR (shortFile.source.calculateProgress(), 0.48f, 1e-5f);

    rig.source.seek (0.25f);
    // 0.25 is exact in both float and double, so the recorded value can be compared without a
    // tolerance.
    EXPECT_EQ (rig.seeks, (std::vector<double>{0.25}));

    // With no server a report has no effect: progress stays at 0 although 0.5 was reported.
    PluginProgressSource withoutServer (nullptr);
    withoutServer.start ("x", 10.0);
    withoutServer.updatePosition (0.5f);
    EXPECT_EQ (withoutServer.calculateProgress(), 0.0f);
}

//==============================================================================
TEST (InternalSynthProgressSource, ProgressFromTheEngine)
{
    FakeClocks clocks;
    FakePlaybackHost engine;
    engine.state = PluginPlaybackHost::PlayState::Playing;
    InternalSynthProgressSource source (&engine);

    // The engine's duration is preferred (30 / 120), and the one given to start() steps in when
    // the engine has none (30 / 60). A start duration of 0 gives 0 even though the engine knows
    // 120, and a position past the end is capped at 1.
    const struct
    {
        double position, engineDuration, duration;
        float expected;
    } cases[] = {{30, 120, 120, 0.25f}, {30, 0, 60, 0.5f}, {30, 120, 0, 0.0f}, {130, 120, 120, 1.0f}};

    for (const auto& c : cases)
    {
        engine.position = c.position;
        engine.duration = c.engineDuration;
        source.start ("a.mid", c.duration);
        EXPECT_FLOAT_EQ (source.calculateProgress(), c.expected);
    }

    source.stop();
    // Exactly one, although start() ran four times above: starting again does not stop the engine.
    EXPECT_EQ (engine.stops, 1);
    EXPECT_FALSE (source.isActive());
}

TEST (InternalSynthProgressSource, PulsesOnlyOnALinkTempoStepAboveOneBpm)
{
    FakeClocks clocks;
    FakePlaybackHost engine;
    engine.state = PluginPlaybackHost::PlayState::Playing;
    engine.duration = 60;
    InternalSynthProgressSource source (&engine);

    source.start ("a.mid", 60);
    engine.tempo = 121.0;
    source.calculateProgress();
    EXPECT_FALSE (source.requiresPulsating()); // no Link: no pulse ever

    engine.usingLink = true;
    // Set before start(), which takes the tempo at that moment as its reference.
    engine.tempo = 120.0;
    source.start ("a.mid", 60);
    // A step of exactly 1.0 BPM is still too small, as the limit itself does not count.
    engine.tempo = 121.0;
    source.calculateProgress();
    EXPECT_FALSE (source.requiresPulsating());
    // More than one BPM away whether measured from 120 or from 121. The step is noticed in
    // calculateProgress(), so that call has to come before the question.
    engine.tempo = 122.5;
    source.calculateProgress();
    EXPECT_TRUE (source.requiresPulsating());

    // Two cycles a second: a quarter cycle after 125 ms gives full brightness.
    clocks.advance (125);
    source.calculateProgress();
    EXPECT_NEAR (source.getPulsateAlpha(), 1.0f, 1e-4f);

    source.handleLoopBoundary();
    EXPECT_FALSE (source.requiresPulsating());
}

TEST (InternalSynthProgressSource, SeekScalesElapsedTimeToTheLinkTempoAndPausesDoNotCount)
{
    FakeClocks clocks;
    FakePlaybackHost engine;
    engine.state = PluginPlaybackHost::PlayState::Playing;
    engine.usingLink = true;
    engine.tempo = 130.0;
    engine.originalTempo = 120.0;
    InternalSynthProgressSource source (&engine);
    source.start ("a.mid", 60);

    source.seek (0.5f);
    // Half of 60 s is 30 s into the file, but at 130 BPM a file written at 120 gets there after
    // about 27.7 s. The engine is still given the unscaled 30 s.
    EXPECT_NEAR (source.getElapsedTime(), 30.0 * 120.0 / 130.0, 1e-3);
    EXPECT_EQ (engine.positionsSet, (std::vector<double>{30.0}));

    auto before = source.getElapsedTime();
    source.pause();
    // A second pause in a row must not reach the engine again, nor move the moment the pause
    // began.
    source.pause();
    EXPECT_EQ (engine.pauses, 1);
    clocks.advance (2000);
    source.resume();
    // The 2 s spent paused are left out; counted in, they would put elapsed time 2 s ahead of the
    // engine.
    EXPECT_NEAR (source.getElapsedTime(), before, 1e-6);
    EXPECT_EQ (engine.plays, 1);
}

//==============================================================================
TEST (LinkProgressSource, WithoutAnEnabledSessionItIsInactive)
{
    FakeClocks clocks;
    FakePlaybackHost engine;
    engine.position = 15;

    LinkProgressSource noLink (nullptr, &engine);
    noLink.start ("a.mid", 60);
    EXPECT_FALSE (noLink.isActive());
    // The engine stands at 15 of 60 s, yet an inactive source reports 0 and not 0.25.
    EXPECT_EQ (noLink.calculateProgress(), 0.0f);

    // Seeking works without a session: 0.5 x 60 s is handed to the engine as 30 s.
    noLink.seek (0.5f);
    EXPECT_EQ (engine.positionsSet, (std::vector<double>{30.0})); // unscaled target

    LinkProgressSource noDuration (nullptr, &engine);
    noDuration.start ("a.mid", 0);
    noDuration.seek (0.5f);
    // Without a duration a fraction has no target, so the only entry is still the one from the
    // seek before.
    EXPECT_EQ (engine.positionsSet.size(), 1u);

    noLink.stop();
    EXPECT_EQ (engine.stops, 1);
}

TEST (LinkProgressSource, FollowsTheSessionTempoBeyondHalfABpm)
{
    bool ran = NetworkIsolation::runIsolated ([] {
        FakePlaybackHost engine;
        engine.position = 15;
        auto link = SafeLinkManager::create (120.0);
        link->setLocalAudioMode (SafeLinkManager::LocalMode::InternalSynth);
        link->enable (true);

        // Holds plain pointers to the link and the engine, so it is declared after both and
        // destroyed first.
        LinkProgressSource source (link.get(), &engine);
        source.start ("a.mid", 60);
        EXPECT_TRUE (source.isActive());
        EXPECT_FLOAT_EQ (source.calculateProgress(), 0.25f);

        // 0.4 BPM off the tempo in use, so 120.0 is kept; the 121.0 set next is a full BPM away
        // and is taken over.
        link->setTempo (120.4);
        source.calculateProgress();
        EXPECT_DOUBLE_EQ (source.getCurrentTempo(), 120.0);
        link->setTempo (121.0);
        // Link's own thread may still be finishing the enable, which briefly shows the
        // session's old tempo.
        source.calculateProgress();
        // Waits at most 500 x 20 ms = 10 s. Each round calls calculateProgress() because that is
        // where the source picks up the session tempo.
        for (int tries = 0; tries < 500 && std::abs (source.getCurrentTempo() - 121.0) > 1e-6; ++tries)
        {
            juce::Thread::sleep (20);
            source.calculateProgress();
        }
        EXPECT_NEAR (source.getCurrentTempo(), 121.0, 1e-6);
        link->shutdown();
    });
    // False means that the body did not run, so the test is reported as skipped and not as passed.
    if (! ran)
        GTEST_SKIP() << "no isolated network namespace here; Link stays off";
}

//==============================================================================
namespace
{
// Keeps a copy of each notification in order of arrival, so a test can compare whole sequences.
struct RecordingListener : ProgressCoordinator::Listener
{
    void progressUpdated (const ProgressCoordinator::ProgressData& d) override { updates.push_back (d); }
    void playbackStateChanged (PlaybackMode m) override { modes.push_back (m); }
    std::vector<ProgressCoordinator::ProgressData> updates;
    std::vector<PlaybackMode> modes;
};
} // namespace

TEST (ProgressCoordinator, SwitchesStopTheEngineExceptBetweenLocalOutputs)
{
    FakeClocks clocks;
    FakePlaybackHost engine;
    ProgressCoordinator coordinator;
    coordinator.setPlaybackEngine (&engine);
    RecordingListener listener;
    coordinator.addListener (&listener);

    coordinator.switchToInternalSynthMode (1, "/music/a.mid", 60);
    coordinator.switchToDrumkitMode (0, "/music/a.mid", 60);
    EXPECT_EQ (engine.stops, 0);
    // Leaving the local outputs for the plug-in has to silence the engine, or both would sound.
    coordinator.switchToPluginMode (1, "/music/a.mid", 60);
    EXPECT_EQ (engine.stops, 1);
    EXPECT_EQ (coordinator.getTimerIntervalMs(), 16);

    coordinator.stopPlayback();
    EXPECT_EQ (listener.modes, (std::vector<PlaybackMode>{PlaybackMode::InternalSynth, PlaybackMode::Drumkit,
                                                          PlaybackMode::Plugin, PlaybackMode::None}));
    // Drops what the switches sent, so that anything found afterwards comes from the tick, which
    // has nothing to report once the mode is None.
    listener.updates.clear();
    coordinator.tickForTesting();
    EXPECT_TRUE (listener.updates.empty());

    // Files on an external volume are drawn at half the rate; macOS's folder is no such volume here.
    const std::pair<const char*, int> intervals[] = {{"/media/usb/a.mid", 33},
                                                     {"/run/media/me/disk/a.mid", 33},
                                                     {"/mnt/nas/a.mid", 33},
                                                     {"/Volumes/disk/a.mid", 16}};
    for (const auto& [path, interval] : intervals)
    {
        // The interval is chosen from the path at each switch, so going from a slow volume to a
        // normal folder returns it to 16 ms.
        coordinator.switchToInternalSynthMode (1, path, 60);
        EXPECT_EQ (coordinator.getTimerIntervalMs(), interval) << path;
    }
    // The listener is declared after the coordinator and so is destroyed before it; removed here,
    // it leaves no dangling pointer behind.
    coordinator.removeListener (&listener);
}

TEST (ProgressCoordinator, WaitsForTheDawWithAPulse)
{
    FakeClocks clocks;
    FakePlaybackHost engine;
    // Set before the switch, which is where the wait begins.
    engine.waitForDaw = true;
    ProgressCoordinator coordinator;
    coordinator.setPlaybackEngine (&engine);

    coordinator.switchToPluginMode (1, "/music/a.mid", 10);
    auto d = coordinator.getCurrentProgress();
    EXPECT_TRUE (d.isPulsating);
    EXPECT_EQ (d.pulsatePosition, 0.0f);

    // At 150 ms after the switch a report does not yet end the wait, while the same report at 250
    // ms does, so early reports are not taken as the DAW running.
    clocks.advance (150);
    coordinator.handlePluginPositionUpdate (0.3f);
    coordinator.tickForTesting();
    EXPECT_TRUE (coordinator.getCurrentProgress().isPulsating);

    clocks.advance (100);
    coordinator.handlePluginPositionUpdate (0.3f);
    EXPECT_FALSE (coordinator.getCurrentProgress().isPulsating);

    engine.waitForDaw = false;
    coordinator.switchToPluginMode (1, "/music/a.mid", 10);
    EXPECT_FALSE (coordinator.getCurrentProgress().isPulsating);
}

TEST (ProgressCoordinator, SeekLoopAndHotSwapTable)
{
    FakeClocks clocks;
    FakePlaybackHost engine;
    ProgressCoordinator coordinator;
    coordinator.setPlaybackEngine (&engine);

    coordinator.handleSeek (0.5f); // no source: nothing
    EXPECT_EQ (coordinator.getCurrentProgress().progress, 0.0f);

    coordinator.switchToPluginMode (1, "/music/a.mid", 8);
    // Out-of-range seeks are pulled to the nearest end: 1.7 becomes 1 and -0.2 becomes 0.
    coordinator.handleSeek (1.7f);
    EXPECT_EQ (coordinator.getCurrentProgress().progress, 1.0f);
    coordinator.handleSeek (-0.2f);
    EXPECT_EQ (coordinator.getCurrentProgress().progress, 0.0f);

    // An end before the start is raised to the start, giving an empty region at 0.8 and not a
    // reversed one.
    coordinator.setLoopRegionDisplay (true, 0.8f, 0.3f);
    EXPECT_EQ (coordinator.getCurrentProgress().loopStart, 0.8f);
    EXPECT_EQ (coordinator.getCurrentProgress().loopEnd, 0.8f);
    // Switching the loop off ignores the bounds passed with it and shows the whole file.
    coordinator.setLoopRegionDisplay (false, 0.2f, 0.6f);
    EXPECT_EQ (coordinator.getCurrentProgress().loopStart, 0.0f);
    EXPECT_EQ (coordinator.getCurrentProgress().loopEnd, 1.0f);

    coordinator.handleSeek (0.75f);
    // 0.75 of 8 s is 6 s; wrapped into the new 4 s file that is 2 s, or 0.5.
    coordinator.handlePluginHotSwap (4.0);
    EXPECT_FLOAT_EQ (coordinator.getCurrentProgress().progress, 0.5f);
    EXPECT_EQ (coordinator.getCurrentProgress().durationSeconds, 4.0);
}

TEST (ProgressCoordinator, LoopRestartsReachOnlyLocalSourcesAndAreDebounced)
{
    FakeClocks clocks;
    FakePlaybackHost engine;
    engine.state = PluginPlaybackHost::PlayState::Playing;
    engine.usingLink = true;
    engine.duration = 60;
    ProgressCoordinator coordinator;
    coordinator.setPlaybackEngine (&engine);

    coordinator.switchToInternalSynthMode (1, "/music/a.mid", 60);
    engine.tempo = 125.0; // a Link tempo step starts the pulse
    coordinator.tickForTesting();
    EXPECT_TRUE (coordinator.getCurrentProgress().isPulsating);

    coordinator.loopRestarted();
    EXPECT_FALSE (coordinator.getCurrentProgress().isPulsating);

    // Another step of 5 BPM starts the pulse again, so the next check can tell an ignored restart
    // from one that took effect.
    engine.tempo = 130.0;
    coordinator.tickForTesting();
    EXPECT_TRUE (coordinator.getCurrentProgress().isPulsating);
    clocks.advance (300);
    coordinator.loopRestarted(); // within 500 ms of the last: ignored
    EXPECT_TRUE (coordinator.getCurrentProgress().isPulsating);
}

//==============================================================================
TEST (ResolvePluginProgressDuration, PrefersTheContentOverALongSilentTail)
{
    // Sixteen quarter notes at the default 120 BPM: 8 s of content.
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480 * 16);
    // Pairs each note-on with its note-off. It comes before addTrack(), which stores a copy of the
    // sequence.
    track.updateMatchedPairs();
    file.addTrack (track);

    FakePlaybackHost engine;
    // An engine length of 20 s against 8 s of content is a long tail, so the content wins; 8.3 s
    // is close enough to be kept. With no engine length the content is used, and with no file the
    // engine's 12 s.
    const struct
    {
        double engineSeconds;
        bool withFile;
        double expected;
    } cases[] = {{20.0, true, 8.0}, {8.3, true, 8.3}, {0.0, true, 8.0}, {12.0, false, 12.0}};

    for (const auto& c : cases)
    {
        engine.duration = c.engineSeconds;
        EXPECT_NEAR (resolvePluginProgressDurationSeconds ("/music/a.mid", c.withFile ? &file : nullptr, &engine, "test"),
                     c.expected, 1e-6)
            << c.engineSeconds;
    }
    // With neither a file nor an engine there is no length to find, and the answer is 0.
    EXPECT_EQ (resolvePluginProgressDurationSeconds ({}, nullptr, nullptr, nullptr), 0.0);
}
