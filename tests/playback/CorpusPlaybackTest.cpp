// A real file of the corpus, loaded and rendered offline through every local output,
// against the timing that mido reads from the same file.

#include "PlaybackTestSupport.h"
#include "RecordingSynthUnit.h"
#include "playback/FluidSynthUnit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace PlaybackTestSupport;

// Each test gets its own engine and output, linked to each other and driven only by output.render,
// so the whole run happens without an audio device. The reference timing is read separately from
// the same file, so no expected value comes from the engine under test.
class CorpusPlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        timing = readTiming (corpusFile());

        // A skip in SetUp keeps the test body from running, but TearDown still runs, here on an
        // engine that was never linked.
        if (! timing.ok)
            GTEST_SKIP() << "mido is not available";

        output.initialiseOffline (sampleRate, blockSize);
        output.setPlaybackEngine (&engine);
        engine.setAudioOutputManager (&output);
        engine.setClock (output.clock);
    }

    // Members are destroyed in reverse order, the engine before the output. Unlinking first means
    // the engine goes away without holding an output manager.
    void TearDown() override { engine.setAudioOutputManager (nullptr); }

    /** The file's onsets before the given time, divided by the speed. */
    std::vector<double> expectedOnsets (double from, double until, double speed = 1.0) const
    {
        // The window is in file seconds and half open: an onset at exactly until is left out. Only
        // the speed is applied and from is not subtracted, so a file onset at 6.0 s with speed 2.0
        // gives 3.0 whatever the window's start.
        std::vector<double> out;

        for (double t : timing.onsets)
            if (t >= from && t < until)
                out.push_back (t / speed);

        return out;
    }

    // The cursor counts samples. Tests read this after rendering and use it as the cutoff for
    // expected onsets, so they compare only what the render really reached.
    double renderedSeconds() const { return (double) output.cursor.blockStart / sampleRate; }

    // Converts sample positions to seconds and sorts them, because expectWithinOneBlock pairs the
    // two lists by index and recorded onsets need not arrive in time order.
    static std::vector<double> seconds (const std::vector<juce::int64>& samples)
    {
        std::vector<double> out;

        for (auto s : samples)
            out.push_back ((double) s / sampleRate);

        std::sort (out.begin(), out.end());
        return out;
    }

    // The size check must come first, since the loop indexes both lists by the expected size. The
    // check for an empty list stops a render that produced nothing from matching an expectation of
    // nothing. A failed ASSERT leaves only this helper; the calling test carries on.
    static void expectWithinOneBlock (const std::vector<double>& actual, const std::vector<double>& expected,
                                      double tolerance = blockSeconds)
    {
        ASSERT_EQ (actual.size(), expected.size());
        ASSERT_FALSE (expected.empty());

        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR (actual[i], expected[i], tolerance) << "onset " << i;
    }

    FileTiming timing;
    RecordingOutput output;
    PlaybackEngine engine;
};

TEST_F (CorpusPlayback, LoadsWithTheFilesTempoTimeBaseAndLength)
{
    ASSERT_TRUE (engine.loadFileFromPath (corpusFile().getFullPathName()));
    EXPECT_NEAR (engine.getTempo(), timing.tempoBpm, 1.0e-3);
    EXPECT_EQ (engine.ticksPerQuarterNote, timing.ticksPerQuarter);
    // The length runs to the bar line after the last note, not to the end of that note.
    EXPECT_NEAR (engine.duration.load(), timing.barAfterLastNote, 1.0e-3);
    EXPECT_EQ (engine.currentFilePath, corpusFile().getFullPathName());
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Stopped);
}

TEST_F (CorpusPlayback, InternalSynthOnsetsLandWithinOneBlock)
{
    ASSERT_TRUE (engine.loadFileFromPath (corpusFile().getFullPathName()));
    engine.play();
    output.render (20.0, &engine);

    expectWithinOneBlock (seconds (output.synth()->onsets), expectedOnsets (0.0, renderedSeconds()));
}

TEST_F (CorpusPlayback, SpeedTwoHalvesTheOnsets)
{
    ASSERT_TRUE (engine.loadFileFromPath (corpusFile().getFullPathName()));
    engine.setSpeedMultiplier (2.0);
    // The duration is in played seconds, so it shrinks as the speed grows.
    EXPECT_NEAR (engine.duration.load(), timing.barAfterLastNote / 2.0, 1.0e-3);
    engine.play();
    output.render (10.0, &engine);

    // The window is in file seconds while the render is in played seconds: at speed 2, about 10 s
    // of output cover about 20 s of the file. The third argument then brings those onsets back to
    // played time.
    expectWithinOneBlock (seconds (output.synth()->onsets), expectedOnsets (0.0, 2.0 * renderedSeconds(), 2.0));
}

TEST_F (CorpusPlayback, LoopRegionWrapsToTheLoopStart)
{
    ASSERT_TRUE (engine.loadFileFromPath (corpusFile().getFullPathName()));
    engine.setLoopRegion (4.0, 8.0);
    engine.play();
    // Play jumps to the loop start at once, before any block is rendered.
    EXPECT_DOUBLE_EQ (engine.getPosition(), 4.0);

    int restarts = 0;
    struct Counter : PlaybackEngine::PlaybackListener
    {
        int& count;
        explicit Counter (int& c)
            : count (c) {}
        void loopRestarted() override { ++count; }
    } counter (restarts);
    engine.addPlaybackListener (&counter);

    // 7.5 s hold the full 4 s region and about 3.5 s of its repeat, so exactly one wrap falls
    // inside the render.
    output.render (7.5, &engine);
    // The counter is a local and dies before the fixture's engine does, so it has to be
    // unregistered within the test.
    engine.removePlaybackListener (&counter);

    // First pass: the loop region from its start. Second pass: the same notes again,
    // starting where the wrap happened (at most 20 ms before the loop end, on a block).
    const auto firstPass = expectedOnsets (4.0, 8.0);
    std::vector<double> expected;

    // A note 5.0 s into the file is heard at 1.0 s in the first pass and at 5.0 s in the second.
    // The first pass fills 0 to 4 s and the second starts at 4 s, so the joined list is already in
    // ascending order.
    for (double t : firstPass)
        expected.push_back (t - 4.0);

    // The cutoff at 7.45 s keeps out notes so near the end of the render that a small shift could
    // push them past it.
    for (double t : firstPass)
        if (t < 7.5 - 0.05)
            expected.push_back (t); // started 4 s into the file, wrapped 4 s later

    auto actual = seconds (output.synth()->onsets);
    // Drops extra onsets after the cutoff. Taking the smaller size means the list is never padded,
    // so missing onsets still fail the size check.
    actual.resize (std::min (actual.size(), expected.size()));
    // The wrap may come up to 20 ms early, which shifts the whole second pass, and block rounding
    // comes on top of that.
    expectWithinOneBlock (actual, expected, 0.02 + 2.0 * blockSeconds);
    EXPECT_EQ (restarts, 1);
    EXPECT_GE (engine.getPosition(), 4.0);
}

TEST_F (CorpusPlayback, DrumkitOnsetsLandWithinOneBlock)
{
    output.setOutputMode (AudioOutputManager::Drumkit);
    ASSERT_TRUE (engine.loadFileFromPath (corpusFile().getFullPathName()));
    engine.play();
    output.render (12.0, &engine);

    expectWithinOneBlock (seconds (output.kit()->onsets), expectedOnsets (0.0, renderedSeconds()));
}

TEST_F (CorpusPlayback, SystemSynthDeliversNotesWithinOneBlock)
{
    auto provider = std::make_shared<RecordingSynthUnit::Provider>();
    // The provider is set before the mode is switched, and its last unit is what the test reads
    // the delivered messages from.
    output.setSystemSynthProvider (provider);
    output.setOutputMode (AudioOutputManager::SystemSynth);
    output.getSystemSynth()->preparationWaitMs = 0;

    ASSERT_TRUE (engine.loadFileFromPath (corpusFile().getFullPathName()));
    engine.play();
    output.render (12.0, &engine);

    ASSERT_NE (provider->last, nullptr);
    std::vector<double> delivered;

    // The mask drops the channel, so 0x99 counts as a note-on just like 0x90. A note-on with
    // velocity 0 means note-off in MIDI and is not counted. Messages carry a block number, so
    // delivery times are known only to the block.
    for (const auto& m : provider->last->messages)
        if ((m.status & 0xf0) == 0x90 && m.data2 > 0)
            delivered.push_back (m.block * blockSeconds);

    // Each block's MIDI takes effect at the start of the block its time falls in.
    const auto expected = expectedOnsets (0.0, renderedSeconds() - blockSeconds);
    // The render may deliver notes beyond the expected window, which ends one block early, so more
    // messages are allowed and the surplus is cut off.
    ASSERT_GE (delivered.size(), expected.size());
    delivered.resize (expected.size());
    // A note can lie almost a full block after the start of its block; the tiny extra absorbs
    // floating-point rounding at that limit.
    expectWithinOneBlock (delivered, expected, blockSeconds + 1.0e-9);
}

TEST_F (CorpusPlayback, FluidSynthSoundsAtTheFirstNote)
{
    if (! FluidSynthUnit::getDefaultSoundFont().existsAsFile())
        GTEST_SKIP() << "no General MIDI SoundFont";

    output.setOutputMode (AudioOutputManager::SystemSynth);
    ASSERT_TRUE (engine.loadFileFromPath (corpusFile().getFullPathName()));
    engine.play();

    // A negative firstSound means that nothing has been heard yet, and it is still negative after
    // the render if the output stayed silent.
    double firstSound = -1.0, peak = 0.0;
    bool finite = true;

    output.render (6.0, &engine, [&] (const juce::AudioBuffer<float>& buffer, juce::int64 blockStart) {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample (ch, i);
                // Tracked apart from the peak because std::max keeps the old peak when v is NaN,
                // so the peak alone would not show it.
                finite = finite && std::isfinite (v);
                peak = std::max (peak, (double) std::abs (v));

                // The threshold is 60 dB below full scale, so very faint output does not count as
                // the first note. The block's start plus the index gives the position in the whole
                // render.
                if (firstSound < 0.0 && std::abs (v) > 1.0e-3f)
                    firstSound = (double) (blockStart + i) / sampleRate;
            }
    });

    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.01);
    ASSERT_GE (firstSound, 0.0);
    // Delivered at the start of the block its time falls in; a few ms of attack.
    EXPECT_NEAR (firstSound, timing.onsets.front(), blockSeconds + 0.01);
}
} // namespace
