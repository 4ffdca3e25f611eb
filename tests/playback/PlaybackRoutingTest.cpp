// Position reports, modal mode and re-routing a playback between the outputs, offline.

#include "PlaybackTestSupport.h"
#include "RecordingSynthUnit.h"
#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "thumbnails/ThumbnailIntegrator.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/PluginCommandSender.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace PlaybackTestSupport;

/** The log file once every line queued so far is in it. */
juce::String loggedText (const juce::File& logFile)
{
    LogFileWriter::flush();
    return logFile.loadFileAsString();
}

// Counts stop commands. The fixture hands the same object to the output and to the engine, so
// `stops` sums both routes and tests compare it with a value taken just before the step.
struct RecordingSender : PluginCommandSender
{
    void sendStopCommand() override { ++stops; }
    int stops = 0;
};

// Listener and plug-in display in one object. It is registered through addPlaybackListener alone,
// so a count in `cleared` shows that the engine reaches the display interface through its listener
// list.
struct Recorder : PlaybackEngine::PlaybackListener, PlaybackEngine::PluginPlaybackDisplay
{
    void playbackStarted() override { ++started; }
    void playbackStopped() override { ++stopped; }
    void playbackFinished() override { ++finished; }
    void loopRestarted() override { ++loops; }
    void positionChanged (double seconds, double beats) override { positions.push_back ({seconds, beats}); }
    void clearPluginPlayback() override { ++cleared; }

    int started = 0, stopped = 0, finished = 0, loops = 0, cleared = 0;
    std::vector<std::pair<double, double>> positions;
};

// Wires an engine to a recording output, offline: nothing sounds or moves until a test renders,
// calls timerCallback or pumps messages. Tests read the outcome from `sender`, `recorder` and the
// output's own lists of notes.
class PlaybackRouting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connectOffline (output, engine);
        output.setPluginCommandSender (&sender);
        engine.ipcServer = &sender;
        engine.addPlaybackListener (&recorder);
    }

    void TearDown() override
    {
        // The recorder goes first, so the stop below is not counted. It is declared after the
        // engine and therefore destroyed before it, so it must not stay registered.
        engine.removePlaybackListener (&recorder);
        engine.stop();
        engine.setAudioOutputManager (nullptr);
    }

    void load (const juce::MidiMessageSequence& notes)
    {
        // A failed ASSERT here leaves only this helper, and the test body goes on. The file name
        // is the same for each call, so a second load in one test reuses the path with new
        // contents.
        ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "f.mid", notes).getFullPathName()));
    }

    TestHelpers::ScratchFolder scratch;
    RecordingOutput output;
    PlaybackEngine engine;
    RecordingSender sender;
    Recorder recorder;
};

TEST_F (PlaybackRouting, ModalModeSendsLocalReportsToItsListenerOnly)
{
    // 16 notes of key 60, half a second apart at 120 BPM, which makes a file of 8 s. Most position
    // figures in these tests rest on that.
    load (regularNotes (60, 16));
    Recorder modal;
    engine.addPlaybackListener (&modal);

    engine.setModalPlaybackMode (true, &modal);
    engine.setPosition (2.0);
    EXPECT_TRUE (recorder.positions.empty());
    ASSERT_EQ (modal.positions.size(), 1u);
    EXPECT_DOUBLE_EQ (modal.positions[0].second, 4.0); // 120 BPM: two beats a second

    // With no modal listener local reports go nowhere; plug-in reports go to everyone.
    engine.setModalPlaybackMode (true, nullptr);
    engine.setPosition (3.0);
    EXPECT_TRUE (recorder.positions.empty());
    // A plug-in report carries its seconds with 0 beats and leaves the engine's own position
    // alone, which is why getPosition still gives 3.0 below.
    engine.notifyPositionForPlugin (1.5);
    ASSERT_EQ (recorder.positions.size(), 1u);
    EXPECT_EQ (recorder.positions[0], std::make_pair (1.5, 0.0));
    EXPECT_DOUBLE_EQ (engine.getPosition(), 3.0);

    // Removing the modal listener ends the mode.
    engine.setModalPlaybackMode (true, &modal);
    engine.removePlaybackListener (&modal);
    EXPECT_FALSE (engine.isInModalPlayback());
    engine.setPosition (1.0);
    // Two in all: the plug-in report of 1.5 s and this seek, the first local report that gets past
    // the ended modal mode.
    EXPECT_EQ (recorder.positions.size(), 2u);
}

TEST_F (PlaybackRouting, PluginOutputReportsOnlyThePluginsPositions)
{
    load (regularNotes (60, 16));
    output.setOutputMode (AudioOutputManager::Plugin);
    // With the plug-in as output, neither the seek nor the explicit notification may reach a
    // listener. Otherwise the display would jump between the engine's position and the plug-in's.
    engine.setPosition (2.0);
    engine.notifyPositionChanged();
    EXPECT_TRUE (recorder.positions.empty());
    engine.notifyPositionForPlugin (4.0);
    ASSERT_EQ (recorder.positions.size(), 1u);
    EXPECT_DOUBLE_EQ (recorder.positions[0].second, 0.0);
}

/** No note, and one controller 10 ticks in: a length of about 0.01 s. */
juce::MidiMessageSequence controllerOnly()
{
    // Ten ticks of a 480-tick quarter lasting 0.5 s come to about 0.0104 s, well under the 0.1 s
    // that the test below takes as its limit.
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 10.0);
    return s;
}

TEST_F (PlaybackRouting, InvalidDurationStopsOnTheFirstTick)
{
    load (controllerOnly());
    ASSERT_LE (engine.duration.load(), 0.1);
    // play() accepts the file and reports Playing. The duration is judged in the timer callback,
    // so it takes one tick to get back to Stopped.
    engine.play();
    ASSERT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    engine.timerCallback();
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
}

TEST_F (PlaybackRouting, WrapsCloseTogetherAnnounceOneLoopRestart)
{
    load (regularNotes (60, 16));
    engine.play();
    output.render (1.0, &engine);
    const int before = recorder.loops;

    // Only reports from here on are counted, which keeps the start of playback at 0 s out of the
    // result.
    const auto reported = recorder.positions.size();

    // Raises by hand the flag that marks a wrap, and the callback then handles it. The second wrap
    // follows 0.05 s later on the manual clock, too soon for another loopRestarted, yet its
    // position report must still go out.
    engine.loopRestartPending.store (true);
    engine.timerCallback();
    output.clock.advance (0.05);
    engine.loopRestartPending.store (true);
    engine.timerCallback();
    EXPECT_EQ (recorder.loops, before + 1);

    // Each wrap is resynchronised to the loop start and reported.
    const auto atStart = std::count_if (recorder.positions.begin() + (long) reported, recorder.positions.end(),
                                        [] (const auto& p) { return p.first == 0.0; });
    EXPECT_EQ (atStart, 2);
}

TEST_F (PlaybackRouting, SwitchingToTheDrumKitContinuesWithTheWholeChain)
{
    load (regularNotes (60, 16));
    engine.play();
    output.render (2.1, &engine);
    // Set while the synth is already playing, so the notes of the kit show whether the switch
    // builds its sequence from the current settings or reuses the one that was running.
    engine.classifyAsDrums = [] (const juce::String&) { return true; }; // notes on channel 1 of a beat
    engine.setDrumMapping ({{60, {38}}}, false);                        // the kit's chain with a mapping
    const int started = recorder.started;
    const auto stopsBefore = sender.stops;

    output.setOutputMode (AudioOutputManager::Drumkit);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    EXPECT_EQ (recorder.started, started); // no new start
    // The sender sits at both the output and the engine, and one switch away from a playing output
    // must add exactly two stops over both routes.
    EXPECT_EQ (sender.stops, stopsBefore + 2);
    output.render (1.0, &engine);

    const auto* kit = output.kit();
    ASSERT_NE (kit, nullptr);
    // Playback goes on from 2.1 s, so one more second covers the notes at 2.5 s and 3.0 s. Had it
    // started over, the position below would be near 1.0 instead of 3.1.
    ASSERT_GE (kit->notes.size(), 2u);
    for (int note : kit->notes)
        EXPECT_EQ (note, 38);
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), 3.1, 0.1);
}

// The thumbnails are told when playback leaves the plug-in.
static_assert (std::is_base_of_v<PlaybackEngine::PluginPlaybackDisplay, ThumbnailIntegrator>);

TEST_F (PlaybackRouting, SwitchingBackToTheSynthRestartsFromTheBeginning)
{
    load (regularNotes (60, 16));
    output.setOutputMode (AudioOutputManager::Drumkit);
    engine.play();
    output.render (2.1, &engine);
    // Changed while the kit plays: the restarted synth must pick it up, so key 60 is heard as 63.
    engine.setTransposition (3);
    const int started = recorder.started;

    output.setOutputMode (AudioOutputManager::InternalSynth);
    // Unlike the switch to the drum kit, this one counts as a new start. The position begins at 0
    // again, so 0.6 s of rendering leaves it at 0.6 and not at 2.7.
    EXPECT_EQ (recorder.started, started + 1);
    EXPECT_EQ (recorder.cleared, 1); // the thumbnails stop drawing the plug-in's position
    output.render (0.6, &engine);
    // Playback began on the kit, so the first entry in the synth's list comes from the restart.
    // The notes at 0.0 s and 0.5 s give the two that are required.
    const auto& notes = output.synth()->notes;
    ASSERT_GE (notes.size(), 2u);
    EXPECT_EQ (notes.front(), 63);
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), 0.6, 0.05);
}

TEST_F (PlaybackRouting, SwitchToThePluginStartsOnceAfterTheLastSwitch)
{
    load (regularNotes (60, 16));
    engine.setTransposition (3);
    engine.play();
    output.render (0.5, &engine);

    juce::StringArray requested;
    // Records the path of each start that is asked for, so that two reroutes leading to one start
    // can be told from two starts.
    engine.onPlayRequested = [&] (const juce::String& path) { requested.add (path); };
    engine.rerouteMidiToPlugin();
    engine.rerouteMidiToPlugin(); // stopped now, but a file is loaded: replaces the first
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
    ASSERT_TRUE (engine.hasPendingPluginPlay());
    // The reroute has already kept the transposition of 3. Setting 0 in between proves that the
    // delayed start restores the kept value and does not read the current one.
    engine.setTransposition (0); // the kept one is set again when the start fires

    // The start is delivered by the message loop, so it has to be pumped. Until then the engine
    // stays stopped with the start pending.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! engine.hasPendingPluginPlay(); }));
    EXPECT_EQ (requested.size(), 1);
    EXPECT_EQ (requested[0], engine.currentFilePath);
    EXPECT_EQ (engine.getTransposition(), 3);
    EXPECT_TRUE (engine.isLooping());
}

TEST_F (PlaybackRouting, PluginModeWhileStoppedAndSameModeChangeNothing)
{
    load (regularNotes (60, 16));
    output.setOutputMode (AudioOutputManager::Plugin);
    EXPECT_FALSE (output.pluginPlaybackActive.load());
    EXPECT_FALSE (engine.hasPendingPluginPlay());
    // Change messages are delivered asynchronously. Without this wait the message of the first
    // switch could arrive after the counter is attached and be counted as one from the second.
    TestHelpers::settle (50); // the switch's own message

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    output.addChangeListener (&counter);
    output.setOutputMode (AudioOutputManager::Plugin);
    TestHelpers::settle (50);
    EXPECT_EQ (counter.count, 0);
    // The broadcaster keeps a plain pointer, and the counter is a local that ends before the
    // fixture's output does.
    output.removeChangeListener (&counter);
}

TEST_F (PlaybackRouting, NothingLoadedMakesEveryRerouteANoOp)
{
    // With no file there is nothing to move, so the four calls must leave no trace: no start, no
    // pending plug-in start and not even a stop command.
    engine.rerouteMidiToInternalSynth();
    engine.rerouteMidiToSystemSynth();
    engine.rerouteMidiToDrumkit();
    engine.rerouteMidiToPlugin();
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
    EXPECT_FALSE (engine.hasPendingPluginPlay());
    EXPECT_EQ (recorder.started, 0);
    EXPECT_EQ (sender.stops, 0);
}

TEST_F (PlaybackRouting, TheHostAdapterSpeaksForTheEngine)
{
    load (regularNotes (60, 16));
    EnginePlaybackHost host (engine, &output, nullptr);
    EXPECT_TRUE (host.hasLoadedSequence());
    EXPECT_EQ (host.getOutputMode(), PluginPlaybackHost::OutputMode::InternalSynth);
    EXPECT_DOUBLE_EQ (host.getDurationSeconds(), 8.0);

    host.play();
    EXPECT_EQ (host.getPlayState(), PluginPlaybackHost::PlayState::Playing);
    host.setPositionSeconds (4.0);
    EXPECT_DOUBLE_EQ (host.getPositionSeconds(), 4.0);
    host.notifyPositionForPlugin (1.0);
    // The host passes the report on to the engine, so it arrives in the form plug-in reports have,
    // with 0 beats.
    EXPECT_EQ (recorder.positions.back(), std::make_pair (1.0, 0.0));
    engine.channelMuteMask.store (0x0005);
    EXPECT_EQ (host.getMutedChannelMask(), 0x0005);
    host.stop();
    EXPECT_EQ (host.getPlayState(), PluginPlaybackHost::PlayState::Stopped);
}

TEST_F (PlaybackRouting, TheTestChordPlaysOnceAndNeverReachesTheEngine)
{
    load (regularNotes (60, 16));
    engine.setLoop (true);
    // Two notes of 1920 ticks at 480 ticks a quarter and 120 BPM last 2 s. Rendering 5 s would
    // leave room for a second pass, so exactly two note-ons prove that the engine's loop setting
    // does not apply here.
    output.routeOneShotToSynth (juce::MidiMessageSequence (makeSequence ({{1, 60, 0, 1920}, {1, 64, 0, 1920}})), 120.0, 480);
    output.render (5.0, nullptr);

    EXPECT_EQ (output.synth()->notes.size(), 2u); // not looped
    EXPECT_FALSE (engine.loopRestartPending.load());
    // Lets messages already posted arrive before the counts are compared with 0.
    TestHelpers::settle (20);
    EXPECT_EQ (recorder.stopped, 0);
    EXPECT_EQ (recorder.loops, 0);
}
TEST_F (PlaybackRouting, PositionsAreReportedEveryTick)
{
    load (regularNotes (60, 16));
    engine.play();
    output.render (1.0, &engine);

    const auto& p = recorder.positions;
    // One report per timer period of 33 ms gives about 30 in a second, with two to spare either
    // way.
    EXPECT_NEAR ((double) p.size(), 1.0 / 0.033, 2.0);
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_GT (p[i].first, p[i - 1].first);
    EXPECT_NEAR (p.back().first, 1.0, 0.05);
    EXPECT_DOUBLE_EQ (p.back().second, p.back().first * 2.0); // 120 BPM
}

TEST_F (PlaybackRouting, SystemSynthContinuesWithTheWholeChainAndEndsTheFile)
{
    auto provider = std::make_shared<RecordingSynthUnit::Provider>();
    // The provider keeps the unit it made last, through which the test reads the MIDI messages
    // that were sent to it.
    output.setSystemSynthProvider (provider);
    load (regularNotes (60, 16));
    engine.play();
    output.render (2.1, &engine);
    engine.classifyAsDrums = [] (const juce::String&) { return true; }; // notes on channel 1 of a beat
    engine.setDrumMapping ({{60, {38}}}, false);
    const int started = recorder.started;

    output.setOutputMode (AudioOutputManager::SystemSynth);
    EXPECT_EQ (recorder.started, started);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    output.render (1.0, &engine);
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), 3.1, 0.1);

    ASSERT_NE (provider->last, nullptr);
    int noteOns = 0;
    // Status 0x9n is a note-on for channel n, and one with velocity 0 means note-off, so both
    // parts of the test are needed to count real onsets.
    for (const auto& m : provider->last->messages)
        if ((m.status & 0xf0) == 0x90 && m.data2 > 0)
        {
            ++noteOns;
            EXPECT_EQ (m.data1, 38);
        }
    EXPECT_GE (noteOns, 2);

    // Without looping the end of the file stops, finishes, then reports 0 s once more.
    engine.setLoop (false);
    // Playback stands near 3.1 s of 8 s, so 6 s of rendering is sure to pass the end.
    output.render (6.0, &engine);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
    EXPECT_EQ (recorder.finished, 1);
    EXPECT_DOUBLE_EQ (recorder.positions.back().first, 0.0);
}
TEST_F (PlaybackRouting, StopReachesThePluginsOnlyFromThePluginOutput)
{
    const auto logFile = scratch / "stop.log";
    LogManager::initialise (logFile, "Stop");
    load (regularNotes (60, 16));

    // The engine follows the plug-ins: its stop must stop the DAW too.
    output.setOutputMode (AudioOutputManager::Plugin);
    TestHelpers::settle (50);
    // In this mode the engine's stop is passed on to the plug-ins. The mode is turned off again
    // before the test ends.
    engine.pluginFollowMode = true;
    engine.play();
    ASSERT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    // Taken after play(), so that only the stop below is counted.
    const auto stopsBefore = sender.stops;
    engine.stop();
    EXPECT_EQ (sender.stops, stopsBefore + 1);
    EXPECT_TRUE (loggedText (logFile).contains ("PlaybackEngine: IPC stop command sent to plugin"));

    // Stopped already: nothing more goes out.
    engine.stop();
    EXPECT_EQ (sender.stops, stopsBefore + 1);
    engine.pluginFollowMode = false;
    // The log lies in the scratch folder, so logging ends while the folder still exists.
    LogManager::shutdown();
}

TEST_F (PlaybackRouting, JumpsAndInvalidDurationsAreLogged)
{
    const auto logFile = scratch / "routing.log";
    LogManager::initialise (logFile, "Routing");

    load (regularNotes (60, 16));
    engine.play();
    output.render (1.0, &engine);
    const auto before = loggedText (logFile);
    EXPECT_FALSE (before.contains ("POSITION JUMP")); // not the start from 0

    // The argument is a fraction of the file: 5/8 of 8 s is 5 s, while the last tick saw about 1
    // s. The engine did not ask for this move, so the next tick must take it for a jump.
    output.seekToPosition (5.0 / 8.0); // the output moves on its own: a jump
    engine.timerCallback();
    const auto jumped = loggedText (logFile);
    EXPECT_TRUE (jumped.contains ("[PLAYBACK_TIMER] WARNING - POSITION JUMP DETECTED!"));
    EXPECT_TRUE (jumped.contains ("  Mode: InternalSynth, Looping: YES"));
    engine.stop();

    // One file index is reported once, however often it is played.
    load (controllerOnly());
    for (int i = 0; i < 2; ++i)
    {
        engine.play();
        engine.timerCallback();
        EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
    }
    const auto text = loggedText (logFile);
    const juce::String error = "ERROR - Invalid duration detected";
    // First and last occurrence being equal rules out a second message, but it would also hold if
    // there were none, as both would be -1. The check after it closes that gap.
    EXPECT_EQ (text.indexOf (error), text.lastIndexOf (error));
    EXPECT_GE (text.indexOf (error), 0);
    LogManager::shutdown();
}
} // namespace
