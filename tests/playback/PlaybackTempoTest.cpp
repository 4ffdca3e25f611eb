// Engine tempo, speed and master tempo, and what they do to the duration and the loop.

#include "PlaybackTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace PlaybackTestSupport;

class PlaybackTempo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connectOffline (output, engine);
        engine.onTempoDisplayChanged = [this] (double bpm) { displayed.push_back (bpm); };
    }

    void TearDown() override { engine.setAudioOutputManager (nullptr); }

    void loadEightBars (int note = 60)
    {
        ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "eight.mid", regularNotes (note, 32)).getFullPathName()));
        ASSERT_NEAR (engine.duration.load(), 16.0, 1.0e-6);
    }

    TestHelpers::ScratchFolder scratch;
    RecordingOutput output;
    PlaybackEngine engine;
    std::vector<double> displayed;
};

TEST_F (PlaybackTempo, EffectiveTempoCases)
{
    struct Case
    {
        const char* name;
        int mode; // -1: no output attached
        double tempo, speed;
        bool master;
        double masterBpm, expected;
    };
    const Case cases[] = {
        {"internal synth with speed", AudioOutputManager::InternalSynth, 100, 1.5, false, 90, 150},
        {"internal synth, master tempo", AudioOutputManager::InternalSynth, 100, 1.5, true, 90, 135},
        {"drum kit, master tempo", AudioOutputManager::Drumkit, 100, 1.0, true, 90, 90},
        {"system synth, half speed", AudioOutputManager::SystemSynth, 100, 0.5, false, 90, 50},
        {"plug-in ignores speed and master", AudioOutputManager::Plugin, 100, 1.5, true, 90, 100},
        {"no output attached", -1, 100, 2.0, false, 90, 200},
        {"master tempo off keeps its value", AudioOutputManager::InternalSynth, 80, 1.0, false, 200, 80},
    };

    for (const auto& c : cases)
    {
        PlaybackEngine e;
        RecordingOutput o;
        o.initialiseOffline (sampleRate, blockSize);
        if (c.mode >= 0)
        {
            o.setOutputMode ((AudioOutputManager::OutputMode) c.mode);
            e.setAudioOutputManager (&o);
        }

        e.setTempo (c.tempo);
        e.setSpeedMultiplier (c.speed);
        e.setMasterTempo (c.master, c.masterBpm);
        EXPECT_DOUBLE_EQ (e.getEffectiveTempo(), c.expected) << c.name;
        EXPECT_DOUBLE_EQ (e.getTempo(), c.tempo) << c.name;
        e.setAudioOutputManager (nullptr);
    }
}

TEST_F (PlaybackTempo, SpeedAndMasterTempoAreLimitedAndReported)
{
    engine.setSpeedMultiplier (10.0);
    EXPECT_DOUBLE_EQ (engine.getSpeedMultiplier(), 4.0);
    engine.setSpeedMultiplier (0.1);
    EXPECT_DOUBLE_EQ (engine.getSpeedMultiplier(), 0.25);
    engine.setSpeedMultiplier (1.0);
    displayed.clear();
    engine.setSpeedMultiplier (1.0005); // below the step: ignored, not reported
    EXPECT_DOUBLE_EQ (engine.getSpeedMultiplier(), 1.0);
    EXPECT_TRUE (displayed.empty());

    engine.setMasterTempo (true, 400.0);
    EXPECT_DOUBLE_EQ (engine.getMasterTempoBpm(), 300.0);
    engine.setMasterTempo (true, 10.0);
    EXPECT_DOUBLE_EQ (engine.getMasterTempoBpm(), 20.0);
    engine.setMasterTempo (false, 10.0);
    EXPECT_FALSE (engine.isMasterTempoEnabled());
    EXPECT_DOUBLE_EQ (engine.getMasterTempoBpm(), 20.0);
    EXPECT_EQ (displayed, (std::vector<double>{300.0, 20.0, 120.0}));

    displayed.clear();
    engine.setMasterTempo (false, 20.004);
    EXPECT_TRUE (displayed.empty());
}

TEST_F (PlaybackTempo, InvalidOrTinyTempoChangesAreIgnored)
{
    loadEightBars();
    const double before = engine.getTempo();

    for (double bad : {0.0, -10.0, std::nan (""), std::numeric_limits<double>::infinity(), before + 0.005})
    {
        engine.setTempo (bad);
        EXPECT_DOUBLE_EQ (engine.getTempo(), before) << bad;
        EXPECT_NEAR (engine.duration.load(), 16.0, 1.0e-6) << bad;
    }

    engine.setTempo (60.0);
    EXPECT_DOUBLE_EQ (engine.getTempo(), 60.0);
    EXPECT_NEAR (engine.duration.load(), 32.0, 1.0e-6);
}

TEST_F (PlaybackTempo, SpeedRescalesDurationAndLoopRegion)
{
    loadEightBars();
    engine.setLoopRegion (4.0, 8.0);

    engine.setSpeedMultiplier (2.0);
    EXPECT_NEAR (engine.duration.load(), 8.0, 1.0e-6);
    EXPECT_NEAR (engine.loopRegionStart.load(), 2.0, 1.0e-9);
    EXPECT_NEAR (engine.loopRegionEnd.load(), 4.0, 1.0e-9);

    // Master tempo 60 at speed 2 plays at 120 again.
    engine.setMasterTempo (true, 60.0);
    EXPECT_NEAR (engine.duration.load(), 16.0, 1.0e-6);
    EXPECT_NEAR (engine.loopRegionStart.load(), 4.0, 1.0e-9);

    // A tempo change under the master tempo leaves the duration alone.
    engine.setTempo (90.0);
    EXPECT_NEAR (engine.duration.load(), 16.0, 1.0e-6);
}

TEST_F (PlaybackTempo, ShortLoopKeepsItsMinimumLength)
{
    loadEightBars();
    engine.setLoopRegion (10.0, 10.005);
    engine.setSpeedMultiplier (2.0);
    EXPECT_NEAR (engine.loopRegionStart.load(), 5.0, 1.0e-9);
    EXPECT_NEAR (engine.loopRegionEnd.load(), 5.01, 1.0e-9);
}

TEST_F (PlaybackTempo, TempoChangeWhilePlayingKeepsPositionAndTheWholeChain)
{
    loadEightBars (60);
    engine.play();
    output.render (2.1, &engine);
    ASSERT_FALSE (output.synth()->notes.empty());
    EXPECT_EQ (output.synth()->notes.back(), 60);

    // The drum mapping is set while playing; the tempo change must not drop it.
    engine.classifyAsDrums = [] (const juce::String&) { return true; }; // notes on channel 1 of a beat
    engine.setDrumMapping ({{60, {36}}}, false);
    const auto before = output.synth()->notes.size();
    const double position = engine.getCurrentPositionSeconds();
    engine.setTempo (60.0);
    EXPECT_NEAR (engine.getPosition(), position, 0.05);
    EXPECT_NEAR (engine.duration.load(), 32.0, 1.0e-6);

    output.render (3.0, &engine);
    const auto& notes = output.synth()->notes;
    const auto& onsets = output.synth()->onsets;
    ASSERT_GE (notes.size(), before + 2);

    for (size_t i = before; i < notes.size(); ++i)
        EXPECT_EQ (notes[i], 36) << "note " << i;

    // At 60 BPM the half-second notes are a second apart.
    EXPECT_NEAR ((double) (onsets[before + 1] - onsets[before]) / sampleRate, 1.0, 2.0 * blockSeconds);
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), position + 3.0, 0.1);
    engine.stop();
}
} // namespace
