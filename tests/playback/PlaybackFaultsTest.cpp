// Faults mended in the playback path, each pinned down by a test.

#include "PlaybackTestSupport.h"
#include "RecordingSynthUnit.h"
#include "playback/PluginOutputRouter.h"

#include <gtest/gtest.h>

namespace
{
using namespace PlaybackTestSupport;

// Takes the peak over all channels; 1.0e-6 is -120 dB relative to full scale, so a faint numeric
// residue still counts as silence.
bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples()) < 1.0e-6f;
}

/** Notes every quarter of a second for eight seconds at 120 BPM (240 ticks apart). */
juce::MidiMessageSequence steadyNotes (int note)
{
    juce::MidiMessageSequence s;

    for (int i = 0; i < 32; ++i)
    {
        s.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), i * 240.0);
        s.addEvent (juce::MidiMessage::noteOff (1, note), i * 240.0 + 120.0);
    }

    return s;
}

// Runs one pause and resume scenario against each local output. The test parameter picks the
// output mode in SetUp and, in onsets(), the recorder to read, so the test body can compare times
// without knowing which generator is playing.
class PauseResume : public ::testing::TestWithParam<AudioOutputManager::OutputMode>
{
protected:
    void SetUp() override
    {
        // The provider is handed over before any mode is chosen, so that the system synth is built
        // from the recording one.
        output.setSystemSynthProvider (provider);
        output.initialiseOffline (sampleRate, blockSize);
        output.setPlaybackEngine (&engine);

        if (GetParam() != AudioOutputManager::InternalSynth)
            output.setOutputMode (GetParam());

        // Only there when a system synth exists. Rendering runs faster than real time, so no
        // waiting for its preparation is wanted.
        if (auto* synth = output.getSystemSynth())
            synth->preparationWaitMs = 0;

        engine.setAudioOutputManager (&output);
        engine.setClock (output.clock);
        ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "steady.mid", steadyNotes (36)).getFullPathName()));
    }

    // Breaks the link while both objects are still alive; the members are destroyed only after
    // this.
    void TearDown() override { engine.setAudioOutputManager (nullptr); }

    /** Note-ons that reached the active generator, in seconds of rendered time. */
    std::vector<double> onsets() const
    {
        std::vector<double> out;

        if (GetParam() == AudioOutputManager::SystemSynth)
        {
            // These messages carry the number of the block they arrived in, so onsets are known
            // only to one block. A note-on with velocity 0 means note-off in MIDI and is left out.
            for (const auto& m : provider->last->messages)
                if ((m.status & 0xf0) == 0x90 && m.data2 > 0)
                    out.push_back (m.block * blockSeconds);
        }
        else
        {
            // The kit and the internal synth note the exact sample instead, which is turned into
            // seconds here.
            const auto& samples = GetParam() == AudioOutputManager::Drumkit ? output.kit()->onsets : output.synth()->onsets;
            for (auto s : samples)
                out.push_back ((double) s / sampleRate);
        }

        return out;
    }

    TestHelpers::ScratchFolder scratch;
    std::shared_ptr<RecordingSynthUnit::Provider> provider = std::make_shared<RecordingSynthUnit::Provider>();
    RecordingOutput output;
    PlaybackEngine engine;
};

// Two clocks matter here: the position in the file, which stands still during the pause, and the
// rendered time, which runs on. The pause at about 1.1 s falls inside the note that sounds from
// 1.0 to 1.125 s, so there is a held note to silence.
TEST_P (PauseResume, PauseSilencesAndResumeContinuesFromThePausedPosition)
{
    engine.play();
    output.render (1.1, &engine);
    // Kept as an index too: onsets from here on belong to the time after the pause.
    const auto beforePause = onsets().size();
    EXPECT_EQ (beforePause, 5u); // 0.0, 0.25, 0.5, 0.75, 1.0

    engine.pause();
    const double pausedAt = engine.getPosition();
    EXPECT_NEAR (pausedAt, 1.1, 2.0 * blockSeconds);

    if (GetParam() == AudioOutputManager::SystemSynth)
    {
        // 0xb0 is a control change on channel 1, and controller 123 is All Notes Off.
        const auto& m = provider->last->messages;
        EXPECT_TRUE (std::any_of (m.begin(), m.end(), [] (auto& x) { return x.status == 0xb0 && x.data1 == 123; }))
            << "pause must silence the system synthesizer";
    }

    // Nothing new while paused, and silence once the release has run out.
    juce::AudioBuffer<float> last;
    // The callback overwrites the copy with every block, so what remains is the final one, a full
    // second into the pause.
    output.render (1.0, &engine, [&last] (const juce::AudioBuffer<float>& b, juce::int64) { last.makeCopyOf (b); });
    EXPECT_EQ (onsets().size(), beforePause);
    EXPECT_TRUE (isSilent (last));

    const double resumedAt = (double) output.cursor.blockStart / sampleRate;
    engine.play();
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Playing);
    output.render (0.6, &engine);

    // The position runs on from where it paused ...
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), pausedAt + 0.6, 2.0 * blockSeconds);

    // ... and the next note (at 1.25 s of the file) sounds that far after the resume.
    // (The system synthesizer first re-strikes the note held at the pause.)
    const auto all = onsets();
    // With the pause at 1.1 s and one more second rendered, playback resumes at about 2.1 s. The
    // note at 1.25 s is 0.15 s away in the file and is due at about 2.25 s.
    const double expected = resumedAt + (1.25 - pausedAt);
    EXPECT_TRUE (std::any_of (all.begin() + (long) beforePause, all.end(),
                              [expected] (double t) { return std::abs (t - expected) <= 2.0 * blockSeconds; }))
        << "no onset near " << expected;
}

INSTANTIATE_TEST_SUITE_P (EveryLocalOutput, PauseResume,
                          ::testing::Values (AudioOutputManager::InternalSynth, AudioOutputManager::Drumkit,
                                             AudioOutputManager::SystemSynth));

// A seek is given as a fraction of the file's length. 0.25 of 8 s is 2 s; measured against the
// last event at 3.5 s it would land at 0.875 s and strike other notes.
TEST (DrumkitSeek, SeeksToTheTimeTheEngineReports)
{
    RecordingOutput output;
    output.initialiseOffline (sampleRate, blockSize);
    output.setOutputMode (AudioOutputManager::Drumkit);

    // Notes for the first four seconds of an eight-second file: the last event's tick
    // is not the file's length.
    juce::MidiMessageSequence s;
    for (int i = 0; i < 8; ++i)
        s.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), i * 480.0);
    output.routeMidiToDrumkit (s, 120.0, 480, 0.0, 8.0, false);
    // Playback has to be under way before the seek, and the first note is already counted in
    // "before" below.
    output.render (0.1);

    // The engine asks for position / duration: 2 s of 8 s.
    output.seekToPosition (0.25);
    EXPECT_NEAR (output.getLocalPlaybackPositionSeconds(), 2.0, 1.0e-9);

    const auto before = output.kit()->onsets.size();
    const double seekAt = (double) output.cursor.blockStart / sampleRate;
    output.render (0.6);
    ASSERT_EQ (output.kit()->onsets.size(), before + 2); // the notes at 2.0 s and 2.5 s
    // The note at 2.0 s lies exactly on the target and must sound at once, not be skipped as
    // already past.
    EXPECT_NEAR ((double) output.kit()->onsets[before] / sampleRate, seekAt, blockSeconds);
    EXPECT_NEAR ((double) output.kit()->onsets[before + 1] / sampleRate, seekAt + 0.5, blockSeconds);
}

// Steps in where the output builds its drum kit, counts the calls and notes the thread, then lets
// the base class build the real kit. The counters are atomic because a call could come from the
// audio thread.
class ThreadCheckingOutput : public AudioOutputManager
{
public:
    std::atomic<int> created{0}, createdOffMessageThread{0};

protected:
    std::unique_ptr<DrumkitEngine> createDrumkit() override
    {
        ++created;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++createdOffMessageThread;
        return AudioOutputManager::createDrumkit();
    }
};

TEST (DrumkitCreation, NeverOnTheAudioThread)
{
    ThreadCheckingOutput output;
    ManualPlaybackClock clock;
    output.setClock (clock);
    // The mode is chosen while sample rate and block size are not yet set, the case in which
    // building the kit might be put off until the first audio block.
    output.setOutputMode (AudioOutputManager::Drumkit); // before any preparation
    output.initialiseOffline (sampleRate, blockSize);

    std::thread audio ([&output] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < 20; ++i)
            output.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
    });
    // The counters and the kit are read only once the thread has ended.
    audio.join();

    // Exactly one: the mode change and the later preparation together must not build a second kit.
    EXPECT_EQ (output.created.load(), 1);
    EXPECT_EQ (output.createdOffMessageThread.load(), 0);
    ASSERT_NE (output.getDrumkit(), nullptr);
    EXPECT_EQ (output.getDrumkit()->getNumSounds(), 11);
}
} // namespace

// Zero microseconds per quarter gives no finite BPM, as 60 would be divided by 0. The length
// calculation and the engine must both fall back to 120, or they would disagree on when the file
// ends.
TEST (CorruptTempo, ZeroMicrosecondsPerQuarterPlaysAtTheDefaultTempo)
{
    // A tempo event of 0 microseconds per quarter, at the start and again mid-file.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (0), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (0), 960.0);
    track.addSequence (regularNotes (60, 4), 0.0);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);

    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "zero-tempo.mid";
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (midi.writeTo (out));
    }

    EXPECT_DOUBLE_EQ (PluginOutputRouter::lengthSeconds (midi), 2.0);

    RecordingOutput output;
    PlaybackEngine engine;
    connectOffline (output, engine);
    ASSERT_TRUE (engine.loadFileFromPath (file.getFullPathName()));
    EXPECT_DOUBLE_EQ (engine.tempo.load(), 120.0);

    engine.play();
    // Stops just short of the 2 s end. The engine loops by default, and a wrap would add a fifth
    // onset.
    output.render (1.9, &engine);
    engine.setAudioOutputManager (nullptr);

    // Four quarters at 120 BPM: one note every half second.
    ASSERT_EQ (output.synth()->onsets.size(), 4u);
    // Times are taken relative to the first onset, so a constant delay at the start does not
    // count.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR ((double) output.synth()->onsets[i] / sampleRate - (double) output.synth()->onsets[0] / sampleRate,
                     0.5 * (double) i, blockSeconds)
            << i;
}
