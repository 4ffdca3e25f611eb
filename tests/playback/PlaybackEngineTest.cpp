/*
 * Checks a playback engine from the loading of a MIDI file to the notes that reach a synth. Most
 * tests write a small file into a scratch folder, load it by path and then read the engine's
 * public state, its log lines or the callbacks a listener has recorded. Where sound is needed, an
 * offline output is connected and render() moves playback forward on demand, so no audio device
 * takes part. Engine, output and listener know each other by plain pointers, so a test that hands
 * the engine an output or a listener takes it back before its locals are destroyed.
 */
#include "PlaybackTestSupport.h"
#include "midi/LogCapture.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>

namespace
{
using namespace PlaybackTestSupport;

// Writes each callback down as text in order of arrival. Comparing the whole list then catches a
// callback that is absent, repeated or out of order.
struct Events : PlaybackEngine::PlaybackListener
{
    juce::StringArray calls;
    void playbackStarted() override { calls.add ("started"); }
    void playbackStopped() override { calls.add ("stopped"); }
    void playbackPaused() override { calls.add ("paused"); }
    void playbackResumed() override { calls.add ("resumed"); }
    void fileChanged (int index) override { calls.add ("file " + juce::String (index)); }
};

TEST (PlaybackEngine, FreshEngine)
{
    PlaybackEngine engine;
    EXPECT_EQ (engine.getTempo(), 120.0);
    EXPECT_EQ (engine.ticksPerQuarterNote, 480);
    EXPECT_EQ (engine.duration.load(), 0.0);
    EXPECT_EQ (engine.currentFileIndex, -1);
    EXPECT_TRUE (engine.isLooping());
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
}

// At 960 ticks per second a 4/4 bar is 1920 ticks, or 2 s. The last note-off decides the length,
// rounded up to a bar line: 3840 lies on one and stays 4 s, while 4080 moves up to 5760, which is
// 6 s. In 3/4 a bar is 1440 ticks, so 3840 moves up to 4320, which is 4.5 s.
TEST (PlaybackEngine, DurationRule)
{
    // 120 BPM, 480 ticks: last note at 4 s, end-of-track at 8 s.
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    s.addEvent (juce::MidiMessage::noteOff (1, 60), 3840.0);
    s.addEvent (juce::MidiMessage::endOfTrack(), 7680.0);

    juce::MidiMessageSequence short3 (s), waltz (s);
    short3.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 3840.0);
    short3.addEvent (juce::MidiMessage::noteOff (1, 62), 4080.0); // half a beat into bar 3
    waltz.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0.0);

    struct Case
    {
        const char* what;
        // A reference, so the sequences above must outlive the table.
        const juce::MidiMessageSequence& sequence;
        double fileTempo, playTempo, expected;
    };
    const Case cases[] = {
        {"the end-of-track tail is ignored", s, 120.0, 120.0, 4.0},
        {"the last note is padded to the bar line after it", short3, 120.0, 120.0, 6.0},
        {"bars of the metre in force", waltz, 120.0, 120.0, 4.5},
        {"played at twice the file's tempo", s, 120.0, 240.0, 2.0},
        {"no tempo, no length", s, 0.0, 120.0, 0.0},
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (PlaybackEngine::resolvePlaybackDurationSeconds (c.sequence, 480, c.fileTempo, c.playTempo, "f", "test"),
                          c.expected)
            << c.what;

    // With no note to measure there is nothing to pad, and the length is zero rather than one
    // empty bar.
    juce::MidiMessageSequence onlyEnd;
    onlyEnd.addEvent (juce::MidiMessage::endOfTrack(), 0.0);
    EXPECT_EQ (PlaybackEngine::resolvePlaybackDurationSeconds (onlyEnd, 480, 120.0, 120.0, "f", "test"), 0.0);
}

TEST (PlaybackEngine, LoadingFixturesAndFailures)
{
    TestHelpers::ScratchFolder scratch;
    PlaybackEngine engine;
    Events events;
    engine.addPlaybackListener (&events);
    // The second registration must change nothing. The callback list further down shows it: two
    // loads leave two entries, not four.
    engine.addPlaybackListener (&events); // once only

    // A file without a tempo event plays at 120.
    juce::MidiFile noTempo;
    noTempo.setTicksPerQuarterNote (96);
    noTempo.addTrack (makeSequence ({{1, 60, 0, 96}}));
    const auto noTempoFile = scratch / "no-tempo.mid";
    {
        // The inner scope closes the stream, which flushes the file to disk before the engine
        // opens it.
        juce::FileOutputStream out (noTempoFile);
        noTempo.writeTo (out);
    }
    ASSERT_TRUE (engine.loadFileFromPath (noTempoFile.getFullPathName()));
    EXPECT_EQ (engine.getTempo(), 120.0);
    EXPECT_EQ (engine.ticksPerQuarterNote, 96);
    // 96 ticks are one quarter, 0.5 s at 120 BPM, and the 4/4 bar around it ends at 2 s.
    EXPECT_DOUBLE_EQ (engine.duration.load(), 2.0); // one beat, to the end of its bar

    ASSERT_TRUE (engine.loadFileFromPath (
        writeMidiFile (scratch / "fast.mid", makeSequence ({{1, 60, 0, 480}}), 150.0).getFullPathName()));
    EXPECT_NEAR (engine.getTempo(), 150.0, 1.0e-6);
    // Loading by path leaves the current index at -1, and the listener is told so once for each
    // successful load.
    EXPECT_EQ (events.calls, juce::StringArray ({"file -1", "file -1"}));

    LogCapture log;
    engine.startPlayback ((scratch / "missing.mid").getFullPathName());
    EXPECT_TRUE (log.contains ("Failed to load file for playback: " + (scratch / "missing.mid").getFullPathName()));
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
    EXPECT_NEAR (engine.getTempo(), 150.0, 1.0e-6); // the previous file stays

    // The listener was declared after the engine and is destroyed first, so the engine must let go
    // of its pointer here.
    engine.removePlaybackListener (&events);
}

TEST (PlaybackEngine, ManyTracksDenseWithControllersMergeWhole)
{
    // 24 tracks, each moving a controller every 8 ticks under held notes, all starting on
    // the same ticks: every event arrives, in time order, and events of one tick in track
    // order (the value of each controller names its track).
    TestHelpers::ScratchFolder scratch;
    // 1500 steps of 8 ticks span 12000 ticks, so the loop below lays down seven bars of held
    // notes, the last starting at tick 11520. With 24 tracks on 16 channels, tracks 0 and 16 share
    // channel 1; that is why the controller value, not the channel, tells the tracks apart.
    constexpr int tracks = 24, steps = 1500;
    std::vector<juce::MidiMessageSequence> content;
    for (int t = 0; t < tracks; ++t)
    {
        juce::MidiMessageSequence track;
        for (int bar = 0; bar * 1920 < steps * 8; ++bar)
            MidiFixtureKit::addNote (track, t % 16 + 1, 48 + t, bar * 1920.0, 1800.0);
        for (int step = 0; step < steps; ++step)
            track.addEvent (juce::MidiMessage::controllerEvent (t % 16 + 1, step % 2 == 0 ? 11 : 1, t), step * 8.0);
        track.sort();
        // Links each note-on to its note-off, which JUCE does not do as events are added.
        track.updateMatchedPairs();
        content.push_back (track);
    }
    const auto file = scratch / "brass.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (file, content));

    PlaybackEngine engine;
    ASSERT_TRUE (engine.loadFileFromPath (file.getFullPathName()));

    int controllers = 0, lastTrack = -1;
    double previous = -1.0, controllerTick = -1.0;
    for (const auto* holder : engine.sequence)
    {
        const auto& m = holder->message;
        ASSERT_GE (m.getTimeStamp(), previous);
        previous = m.getTimeStamp();
        if (! m.isController())
            continue;
        ++controllers;
        // A new tick starts again at track 0, so the last track seen is reset to -1. Within one
        // tick the values must strictly rise, which catches a doubled event as well as a swapped
        // one.
        if (m.getTimeStamp() > controllerTick)
            lastTrack = -1;
        ASSERT_GT (m.getControllerValue(), lastTrack) << "tick " << m.getTimeStamp();
        lastTrack = m.getControllerValue();
        controllerTick = m.getTimeStamp();
    }
    EXPECT_EQ (controllers, tracks * steps);

    // The sequence meant for the local output is counted separately, since events could be lost
    // between the merged sequence and this one.
    int routed = 0;
    for (const auto* holder : engine.getLocalOutputSequence())
        routed += holder->message.isController() ? 1 : 0;
    EXPECT_EQ (routed, tracks * steps);
}

TEST (PlaybackEngine, PlayGuardsAndTransitions)
{
    TestHelpers::ScratchFolder scratch;
    PlaybackEngine engine;
    Events events;
    engine.addPlaybackListener (&events);
    LogCapture log;

    // The guards are met one at a time: first no file, then a file but no output, and only then a
    // start that succeeds.
    engine.play();
    EXPECT_TRUE (log.contains ("Cannot play: no file loaded"));

    ASSERT_TRUE (engine.loadFileFromPath (
        writeMidiFile (scratch / "a.mid", makeSequence ({{1, 60, 0, 960}})).getFullPathName()));
    engine.play(); // no output at all
    EXPECT_TRUE (log.contains ("Cannot play: no audio output available"));
    EXPECT_TRUE (log.contains ("Auto-follow diagnostics: mode=No AudioOutputManager, virtualMidiOutput=null, portOpen=no"));

    RecordingOutput output;
    output.initialiseOffline (sampleRate, blockSize);
    engine.setAudioOutputManager (&output);
    engine.setClock (output.clock);
    // Loading has already reported a file change, which would otherwise head the list compared
    // below.
    events.calls.clear();

    // Every call is made twice in a row where a repeat should do nothing. A play() after a pause
    // reports "resumed" and not a second "started", so seven calls leave four entries.
    engine.play();
    engine.play();
    EXPECT_TRUE (log.contains ("Already playing"));
    engine.pause();
    engine.pause();
    engine.play();
    engine.stop();
    engine.stop();
    EXPECT_EQ (events.calls, juce::StringArray ({"started", "paused", "resumed", "stopped"}));

    // A loop region decides where a local start begins.
    engine.setLoopRegion (-1.0, 0.5);
    EXPECT_EQ (engine.loopRegionStart.load(), 0.0);
    engine.setLoopRegion (1.5, 1.0);
    // An end before the start is moved to 0.1 s after it: 1.5 and 1.0 become 1.5 and 1.6, so the
    // region keeps a positive length.
    EXPECT_DOUBLE_EQ (engine.loopRegionEnd.load(), 1.6);
    engine.play();
    EXPECT_DOUBLE_EQ (engine.getPosition(), 1.5);
    engine.stop();
    engine.removePlaybackListener (&events);
    engine.setAudioOutputManager (nullptr);
}

TEST (PlaybackEngine, EndOfFileWithoutLoopStopsTheEngine)
{
    TestHelpers::ScratchFolder scratch;
    RecordingOutput output;
    output.initialiseOffline (sampleRate, blockSize);
    PlaybackEngine engine;
    output.setPlaybackEngine (&engine);
    engine.setAudioOutputManager (&output);
    engine.setClock (output.clock);
    ASSERT_TRUE (engine.loadFileFromPath (
        writeMidiFile (scratch / "short.mid", makeSequence ({{1, 60, 0, 480}})).getFullPathName()));

    engine.play();
    // Looping is on in a fresh engine, so it has to be switched off for the end of the file to
    // stop playback.
    engine.setLoop (false);
    output.render (1.0, &engine);
    // The stop is not expected the moment render() returns; the state is polled until it changes.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&engine] { return engine.getPlayState() == PlaybackEngine::Stopped; }));
    engine.setAudioOutputManager (nullptr);
}

TEST (PlaybackEngine, MuteAndSoloBlockChannels)
{
    RecordingOutput output;
    output.initialiseOffline (sampleRate, blockSize);
    PlaybackEngine engine;
    output.setPlaybackEngine (&engine);

    const auto s = makeSequence ({{1, 60, 0, 100}, {2, 62, 0, 100}, {3, 64, 0, 100}});
    struct Case
    {
        juce::uint16 mute, solo;
        std::vector<int> heard;
    };
    // Bit 0 stands for channel 1. Muting 0b010 takes out channel 2 and its note 62. Adding solo
    // 0b100 leaves channel 3 alone, so channel 1 falls silent although it is not muted.
    const Case cases[] = {{0, 0, {60, 62, 64}}, {0b010, 0, {60, 64}}, {0b010, 0b100, {64}}};

    for (const auto& c : cases)
    {
        engine.channelMuteMask = c.mute;
        engine.channelSoloMask = c.solo;
        output.synth()->notes.clear();
        // The masks are set before the notes are routed. All three notes start at tick 0, so a
        // render of 0.05 s is enough to hear them.
        output.routeMidiToSynth (s, 120.0, 480, 0.0, 1.0);
        output.render (0.05);
        EXPECT_EQ (output.synth()->notes, c.heard);
    }
}
} // namespace
