// Seeking a loaded file, offline on the engine's manual clock.

#include "MusicFixtures.h"
#include "PlaybackTestSupport.h"
#include "RecordingSynthUnit.h"
#include "playback/FileLoopRegions.h"
#include "playback/PluginOutputRouter.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
using namespace PlaybackTestSupport;

// Starts each test with a stopped engine on the internal synth and an 8 s file of key 60, half a
// second between notes. A fatal failure in SetUp keeps the test body from running.
class PlaybackSeek : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connectOffline (output, engine);
        ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "half.mid", regularNotes (60, 16)).getFullPathName()));
        ASSERT_NEAR (engine.duration.load(), 8.0, 1.0e-6);
    }

    void TearDown() override
    {
        engine.stop();
        engine.setAudioOutputManager (nullptr);
    }

    TestHelpers::ScratchFolder scratch;
    RecordingOutput output;
    PlaybackEngine engine;
};

TEST_F (PlaybackSeek, PositionIsLimitedToTheFile)
{
    // Pairs of requested and resulting seconds: below 0 gives 0, past the end gives the duration
    // of 8.0. NaN compares false with both limits, so it needs its own treatment and ends at 0.
    const std::pair<double, double> cases[] = {{-3.0, 0.0}, {2.5, 2.5}, {100.0, 8.0}, {std::nan (""), 0.0}};

    for (const auto& [seek, expected] : cases)
    {
        engine.setPosition (seek);
        EXPECT_DOUBLE_EQ (engine.getPosition(), expected) << seek;
    }

    // With no file the duration offers no range to seek in, so the position stays at 0.
    PlaybackEngine empty;
    empty.setPosition (5.0);
    EXPECT_DOUBLE_EQ (empty.getPosition(), 0.0);
}

TEST_F (PlaybackSeek, PausedSeekMovesTheResumePoint)
{
    engine.play();
    output.render (1.0, &engine);
    engine.pause();
    // Seeking while paused must not start playback. It only replaces the point from which play()
    // resumes: 5.0 s plus 0.3 s rendered gives 5.3, where a resume from the old point would give
    // 1.3.
    engine.setPosition (5.0);
    EXPECT_EQ (engine.getPlayState(), PlaybackEngine::Paused);

    const auto before = output.synth()->onsets.size();
    engine.play();
    output.render (0.3, &engine);
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), 5.3, 0.05);
    ASSERT_GT (output.synth()->onsets.size(), before);
}

TEST_F (PlaybackSeek, SeekToTheStartRestartsTheSynthWithTheWholeChain)
{
    engine.play();
    output.render (3.2, &engine);
    ASSERT_EQ (output.synth()->notes.back(), 60);

    // Set while playing: the seek's rebuild must carry it, as play's does.
    engine.classifyAsDrums = [] (const juce::String&) { return true; }; // notes on channel 1 of a beat
    engine.setDrumMapping ({{60, {36}}}, false);
    // Index of the first note-on after the seeks. Everything recorded from here on must carry the
    // drum mapping.
    const auto before = output.synth()->notes.size();
    // Sample position of the output at the moment of seeking. Nothing is rendered between here and
    // the last seek, so it is the zero point for the onset check.
    const auto seekSample = output.cursor.blockStart;

    // Both targets lie at or close to the start, and the position must be exact at once, before
    // any block has been rendered.
    for (double target : {0.0, 0.05})
    {
        engine.setPosition (target);
        EXPECT_DOUBLE_EQ (engine.getPosition(), target);
    }

    engine.setPosition (0.0);
    output.render (1.2, &engine);
    const auto& notes = output.synth()->notes;
    const auto& onsets = output.synth()->onsets;
    ASSERT_GE (notes.size(), before + 3); // 0.0, 0.5 and 1.0 s again

    for (size_t i = before; i < notes.size(); ++i)
        EXPECT_EQ (notes[i], 36) << "note " << i;

    // The first note after the seek has to sound within two blocks. A restart that waited longer,
    // or skipped the note at 0 s, would miss this.
    EXPECT_NEAR ((double) (onsets[before] - seekSample) / sampleRate, 0.0, 2.0 * blockSeconds);
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), 1.2, 0.05);
}
} // namespace

namespace
{
TEST (PlaybackSeekDrumkit, SeekContinuesFromTheFractionOfTheFile)
{
    TestHelpers::ScratchFolder scratch;
    RecordingOutput output;
    PlaybackEngine engine;
    connectOffline (output, engine);
    output.setOutputMode (AudioOutputManager::Drumkit);
    ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "kit.mid", regularNotes (36, 16)).getFullPathName()));

    engine.play();
    output.render (0.5, &engine);
    engine.setPosition (2.0);
    // Read before rendering: the output itself must already stand at 2 s, a quarter of the 8 s
    // file, and not only the engine's own figure.
    EXPECT_NEAR (output.getLocalPlaybackPositionSeconds(), 2.0, 2.0 * blockSeconds);
    output.render (0.6, &engine);
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), 2.6, 0.05);

    engine.stop();
    engine.setAudioOutputManager (nullptr);
}
} // namespace

namespace
{
/** The keys each output was given since `from` (note-ons of the recorder, or of the System Synth unit). */
std::vector<int> keysHeard (RecordingOutput& output, const RecordingSynthUnit::Provider& unit, size_t from)
{
    // Brings the outputs to one form, a list of keys in the order heard. The synth and the kit
    // keep such a list already; the System Synth unit keeps raw MIDI messages, from which the
    // note-ons are picked.
    std::vector<int> keys;
    if (output.getOutputMode() == AudioOutputManager::SystemSynth)
    {
        if (unit.last != nullptr)
            for (const auto& m : unit.last->messages)
                if ((m.status & 0xf0) == 0x90 && m.data2 > 0)
                    keys.push_back (m.data1);
    }
    else if (const auto* heard = output.getOutputMode() == AudioOutputManager::Drumkit ? &output.kit()->notes : &output.synth()->notes)
    {
        keys = *heard;
    }
    // Limiting `from` to the size keeps the erase within the list, so a count beyond its end
    // yields an empty result.
    keys.erase (keys.begin(), keys.begin() + (std::ptrdiff_t) std::min (from, keys.size()));
    return keys;
}

TEST (PlaybackLoopRegion, ARegionSetAheadWhilePlayingMovesWhatPlaysIntoItOnEveryOutput)
{
    // A rising key every half second: key 36 + 2s is heard at s seconds.
    juce::MidiMessageSequence rising;
    // 32 notes at 480 ticks each make 16 s at 120 BPM. As no key occurs twice, a key heard tells
    // exactly which place of the file was played.
    for (int i = 0; i < 32; ++i)
    {
        rising.addEvent (juce::MidiMessage::noteOn (10, 36 + i, (juce::uint8) 100), i * 480.0);
        rising.addEvent (juce::MidiMessage::noteOff (10, 36 + i), i * 480.0 + 240.0);
    }
    // Output, engine and System Synth provider are new for each mode, so no notes or loop region
    // carry over from the mode before.
    for (const auto mode : {AudioOutputManager::InternalSynth, AudioOutputManager::Drumkit, AudioOutputManager::SystemSynth})
    {
        SCOPED_TRACE (mode);
        TestHelpers::ScratchFolder scratch;
        RecordingOutput output;
        PlaybackEngine engine;
        auto unit = std::make_shared<RecordingSynthUnit::Provider>();
        output.setSystemSynthProvider (unit);
        connectOffline (output, engine);
        output.setOutputMode (mode);
        engine.setLoop (true);
        ASSERT_TRUE (engine.loadFileFromPath (writeMidiFile (scratch / "rising.mid", rising).getFullPathName()));
        engine.play();
        output.render (1.1, &engine);
        const auto before = keysHeard (output, *unit, 0).size();

        // The playhead stands near 1.1 s, ahead of the region. It must move to 8 s at once, so one
        // second of rendering ends at 9 s and not at 2.1 s.
        engine.setLoopRegion (8.0, 10.0);
        output.render (1.0, &engine);
        EXPECT_NEAR (engine.getCurrentPositionSeconds(), 9.0, 0.1) << "the playhead moves on from the region's start";
        EXPECT_NEAR (output.getLocalPlayingSeconds(), 9.0, 0.1) << "and plays there";
        const auto keys = keysHeard (output, *unit, before);
        ASSERT_FALSE (keys.empty());
        // Between 8 s and 10 s lie the keys 52 to 55: 36 + 2 * 8 is the first, and 36 + 2 * 10 =
        // 56 would already be outside.
        for (int key : keys)
            EXPECT_TRUE (key >= 36 + 16 && key < 36 + 20) << key << " lies before the region";

        // Played into the region, it wraps at its end.
        output.render (1.5, &engine);
        // Another 1.5 s from 9 s would reach 10.5 s, so staying below 10 shows that the region
        // wrapped, to about 8.5 s.
        EXPECT_GE (engine.getCurrentPositionSeconds(), 8.0);
        EXPECT_LT (engine.getCurrentPositionSeconds(), 10.0);
        engine.stop();
        engine.setAudioOutputManager (nullptr);
    }
}

TEST (PlaybackSeekOnThePicture, AClickOrALoopOnTheThumbnailPlaysTheNotesDrawnThere)
{
    // Where a song's tempo changes, a place on its picture is a fraction of its ticks, not
    // of its seconds: a click just before a note's bar plays that note next, and a loop
    // drawn from one note's bar to another's plays the notes in between.
    namespace Song = MusicFixtures::TempoChangingSong;
    TestHelpers::ScratchFolder scratch;
    // The store file lies outside the scratch folder's care, so it is deleted before and after use
    // to keep regions of one run out of another.
    LoopRegionStore::getStoreFile().deleteFile();
    RecordingOutput output;
    PlaybackEngine engine;
    connectOffline (output, engine);
    const auto path = (scratch / "tempo.mid").getFullPathName();
    ASSERT_TRUE (MidiFixtureKit::writeFile (juce::File (path), Song::file()));
    ASSERT_TRUE (engine.loadFileFromPath (path));
    // Gives the place 24 ticks ahead of a note as a fraction of the ticks. The small lead makes
    // that note the next one to sound.
    const auto placeOf = [] (int note) { return (float) ((Song::onTick (note) - 24.0) / Song::endTick); };
    const auto& notes = output.synth()->notes;

    PluginOutputRouter router (&engine, &output, nullptr, nullptr, nullptr);
    engine.play();
    output.render (0.2, &engine);
    for (const int note : {2, 7, 12})
    {
        const auto before = notes.size();
        router.seek (placeOf (note));
        // The fraction is one of ticks, so the expected seconds come from the song's tempo map.
        // Multiplying the fraction by the duration would land elsewhere.
        EXPECT_NEAR (engine.getPosition(), Song::secondsAt (Song::onTick (note) - 24.0), 1.0e-3) << note;
        output.render (0.3, &engine);
        ASSERT_GT (notes.size(), before) << note;
        EXPECT_EQ (notes[before], Song::firstPitch + note) << "a click before note " << note;
    }
    engine.stop();

    {
        // The store and the regions live only in this block. What the engine plays afterwards is
        // the region it was given by syncToEngine.
        LoopRegionStore store;
        FileLoopRegions regions (store);
        regions.storeForFile (5, path, 0.0, 1.0, false, placeOf (3), placeOf (9));
        regions.syncToEngine (&engine, true, 5, path, true);
    }
    LoopRegionStore::getStoreFile().deleteFile();
    const auto loopSeconds = Song::secondsAt (Song::onTick (9) - 24.0) - Song::secondsAt (Song::onTick (3) - 24.0);
    const auto before = notes.size();
    engine.play();
    // Two passes less 0.1 s, so that the third pass cannot add a note to the counts.
    output.render (2.0 * loopSeconds - 0.1, &engine);
    std::map<int, int> timesHeard;
    for (auto n = before; n < notes.size(); ++n)
        ++timesHeard[notes[n]];
    std::map<int, int> expected;
    // The loop ends 24 ticks before note 9, which leaves notes 3 to 8, heard twice each.
    for (int note = 3; note < 9; ++note)
        expected[Song::firstPitch + note] = 2;
    EXPECT_EQ (timesHeard, expected);

    engine.stop();
    engine.setAudioOutputManager (nullptr);
}
} // namespace
