// Engine tempo, speed and master tempo, and what they do to the duration and the loop.

#include "PlaybackTestSupport.h"
#include "RecordingSynthUnit.h"
#include "library/store/SqliteDatabase.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>

namespace
{
using namespace PlaybackTestSupport;

// Connects the engine to an offline output and collects each tempo the engine reports for display,
// so a test can check both the value and whether it was reported at all.
class PlaybackTempo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connectOffline (output, engine);
        engine.onTempoDisplayChanged = [this] (double bpm) { displayed.push_back (bpm); };
    }

    // Detaches the output without stopping, so a test that plays has to stop the engine itself.
    void TearDown() override { engine.setAudioOutputManager (nullptr); }

    // 32 notes half a second apart fill 16 s, or eight bars of four beats at 120 BPM. The key can
    // be chosen so that a drum mapping can be tried on it.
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
    // The expected value is the master tempo if enabled, else the engine tempo, times the speed:
    // 90 * 1.5 = 135. With the plug-in output the engine tempo stands alone, so 100 stays 100.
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
        // Mode -1 leaves the engine without an output, and the speed still counts: 100 * 2.0 =
        // 200.
        if (c.mode >= 0)
        {
            o.setOutputMode ((AudioOutputManager::OutputMode) c.mode);
            e.setAudioOutputManager (&o);
        }

        e.setTempo (c.tempo);
        e.setSpeedMultiplier (c.speed);
        e.setMasterTempo (c.master, c.masterBpm);
        EXPECT_DOUBLE_EQ (e.getEffectiveTempo(), c.expected) << c.name;
        // Speed and master tempo shape the effective tempo only; the engine's own tempo must come
        // back unchanged.
        EXPECT_DOUBLE_EQ (e.getTempo(), c.tempo) << c.name;
        // The output is declared after the engine and so destroyed first, which is why the engine
        // has to let go of it here.
        e.setAudioOutputManager (nullptr);
    }
}

TEST_F (PlaybackTempo, SpeedAndMasterTempoAreLimitedAndReported)
{
    // Speeds outside 0.25 to 4.0 are moved to the nearer limit, not refused.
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
    // Switching off leaves the stored 20 BPM in place. What is reported is the tempo now in force,
    // the engine's 120.
    engine.setMasterTempo (false, 10.0);
    EXPECT_FALSE (engine.isMasterTempoEnabled());
    EXPECT_DOUBLE_EQ (engine.getMasterTempoBpm(), 20.0);
    // One report for each of the three changes, holding the limited values 300 and 20 and not the
    // 400 and 10 that were asked for.
    EXPECT_EQ (displayed, (std::vector<double>{300.0, 20.0, 120.0}));

    displayed.clear();
    // Still off and only 0.004 BPM away from the stored value, so nothing has changed that would
    // be worth a report.
    engine.setMasterTempo (false, 20.004);
    EXPECT_TRUE (displayed.empty());
}

TEST_F (PlaybackTempo, InvalidOrTinyTempoChangesAreIgnored)
{
    loadEightBars();
    const double before = engine.getTempo();

    // Zero, negative and non-finite tempos cannot give a usable duration, and the last value is
    // too small a step to count. For all of them the tempo and the duration must stay as they
    // were.
    for (double bad : {0.0, -10.0, std::nan (""), std::numeric_limits<double>::infinity(), before + 0.005})
    {
        engine.setTempo (bad);
        EXPECT_DOUBLE_EQ (engine.getTempo(), before) << bad;
        EXPECT_NEAR (engine.duration.load(), 16.0, 1.0e-6) << bad;
    }

    engine.setTempo (60.0);
    EXPECT_DOUBLE_EQ (engine.getTempo(), 60.0);
    // Half the tempo takes twice the time: 16 s become 32 s.
    EXPECT_NEAR (engine.duration.load(), 32.0, 1.0e-6);
}

TEST_F (PlaybackTempo, SpeedRescalesDurationAndLoopRegion)
{
    loadEightBars();
    engine.setLoopRegion (4.0, 8.0);

    // Double speed halves all times measured in played seconds: the duration goes from 16 to 8,
    // and the region from 4-8 to 2-4. It thus still covers the same notes.
    engine.setSpeedMultiplier (2.0);
    EXPECT_NEAR (engine.duration.load(), 8.0, 1.0e-6);
    EXPECT_NEAR (engine.loopRegionStart.load(), 2.0, 1.0e-9);
    EXPECT_NEAR (engine.loopRegionEnd.load(), 4.0, 1.0e-9);

    // Master tempo 60 at speed 2 plays at 120 again.
    engine.setMasterTempo (true, 60.0);
    EXPECT_NEAR (engine.duration.load(), 16.0, 1.0e-6);
    // The region is scaled back along with the duration, from 2 s to 4 s, so repeated changes do
    // not let it drift.
    EXPECT_NEAR (engine.loopRegionStart.load(), 4.0, 1.0e-9);

    // A tempo change under the master tempo leaves the duration alone.
    engine.setTempo (90.0);
    EXPECT_NEAR (engine.duration.load(), 16.0, 1.0e-6);
}

TEST_F (PlaybackTempo, ShortLoopKeepsItsMinimumLength)
{
    loadEightBars();
    // Halving alone would put the end at 5.0025 s. It is held 0.01 s after the start instead, so
    // that a speed change cannot shrink a loop to nearly nothing.
    engine.setLoopRegion (10.0, 10.005);
    engine.setSpeedMultiplier (2.0);
    EXPECT_NEAR (engine.loopRegionStart.load(), 5.0, 1.0e-9);
    EXPECT_NEAR (engine.loopRegionEnd.load(), 5.01, 1.0e-9);
}

TEST_F (PlaybackTempo, TempoChangeWhilePlayingKeepsPositionAndTheWholeChain)
{
    loadEightBars (36);
    engine.play();
    output.render (2.1, &engine);
    ASSERT_FALSE (output.synth()->notes.empty());
    EXPECT_EQ (output.synth()->notes.back(), 36);

    // The drum mapping is set while playing; the tempo change must not drop it.
    engine.classifyAsDrums = [] (const juce::String&) { return true; }; // kicks on channel 1 of a beat
    engine.setDrumMapping ({{36, {38}}}, false);
    const auto before = output.synth()->notes.size();
    // Position in seconds just before the change. The tempo change keeps this number although the
    // duration doubles, so the playhead stays at the same second and not at the same note.
    const double position = engine.getCurrentPositionSeconds();
    engine.setTempo (60.0);
    EXPECT_NEAR (engine.getPosition(), position, 0.05);
    EXPECT_NEAR (engine.duration.load(), 32.0, 1.0e-6);

    output.render (3.0, &engine);
    const auto& notes = output.synth()->notes;
    const auto& onsets = output.synth()->onsets;
    // Three seconds at one note a second hold at least two new notes, which the spacing check
    // below needs.
    ASSERT_GE (notes.size(), before + 2);

    for (size_t i = before; i < notes.size(); ++i)
        EXPECT_EQ (notes[i], 38) << "note " << i;

    // At 60 BPM the half-second notes are a second apart.
    EXPECT_NEAR ((double) (onsets[before + 1] - onsets[before]) / sampleRate, 1.0, 2.0 * blockSeconds);
    // The position counts played seconds, so three rendered seconds add three at 60 BPM as well.
    EXPECT_NEAR (engine.getCurrentPositionSeconds(), position + 3.0, 0.1);
    engine.stop();
}
} // namespace

namespace
{
/** A file of quarter notes with the given tempo changes (tick, BPM), its last note
    ending half a beat before the bar line after `beats`. */
juce::File writeTempoMapFile (const juce::File& file, std::initializer_list<std::pair<double, double>> tempi, int beats)
{
    juce::MidiMessageSequence track;
    // A MIDI tempo event holds whole microseconds per quarter note, so 272 BPM is stored as 220588
    // and read back with a tiny error. Duration checks on such files allow for it.
    for (const auto& [tick, bpm] : tempi)
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), tick);
    // Keys rise from 60 and start over after twelve beats, so key 60 opens the file and returns at
    // beat 13. The last note is cut to 240 ticks, which leaves a gap before the bar line and shows
    // whether the duration runs to the line or only to the last note.
    for (int beat = 0; beat < beats; ++beat)
        MidiFixtureKit::addNote (track, 1, 60 + beat % 12, beat * 480.0, beat == beats - 1 ? 240 : 480);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    EXPECT_TRUE (MidiFixtureKit::writeFile (file, midi));
    return file;
}

/** A library of one watched folder, the scratch folder, whose rows hold the tempo and
    length the scan would have given. */
struct Library
{
    explicit Library (const juce::File& folderPath)
    {
        EXPECT_TRUE (db.openDatabase (folderPath.getChildFile ("library.db")));
        WatchedFolder folder;
        folder.folderPath = folderPath.getFullPathName();
        folder.displayName = "Library";
        folderId = db.addWatchedFolder (folder);
        EXPECT_GT (folderId, 0);
    }

    // Tempo and length are given freely and need not match the file; the tests use this to make
    // the library disagree with what the file says. The length is in bars.
    void add (const juce::File& file, int tempo, double bars)
    {
        MidiFileRecord record;
        record.filePath = file.getFullPathName();
        record.fileName = file.getFileName();
        record.relativePath = file.getFileName();
        record.watchedFolderId = folderId;
        record.tempo = tempo;
        record.duration = bars;
        EXPECT_GT (db.addFile (record), 0);
    }

    SqliteDatabase db;
    int folderId = 0;
};

/** The seconds of each note-on the internal synthesizer played since the given count of
    note-ons, from the first of them. */
std::vector<double> onsetsSince (const RecordingOutput& output, size_t from)
{
    // Times are relative to the first onset found, so the delay before it drops out. With nothing
    // recorded since `from` the result is empty.
    std::vector<double> times;
    const auto& onsets = output.synth()->onsets;
    for (size_t i = from; i < onsets.size(); ++i)
        times.push_back ((double) (onsets[i] - onsets[from]) / sampleRate);
    return times;
}
} // namespace

TEST_F (PlaybackTempo, TheLengthAndWhatPlaysFollowTheFilesOwnTempoMap)
{
    // The library keeps its own figures: a tempo limited to 200 and a length in bars at it.
    Library library (scratch.get());
    engine.database = &library.db;
    output.setOutputMode (AudioOutputManager::InternalSynth);

    // The first file has 16 beats at 272 BPM, about 3.53 s, with a bar every 0.88 s. The second
    // has bars of 2, 4 and 1 s, so its bars begin at 0, 2 and 6 s and it ends at 7 s.
    const struct
    {
        const char* what;
        juce::File file;
        int libraryTempo;
        double length;                  // seconds to the bar line after the last note
        std::vector<double> noteOnsets; // seconds of the first notes of each bar
    } cases[] = {
        {"272 BPM, 200 in the library", writeTempoMapFile (scratch / "fast.mid", {{0.0, 272.0}}, 16), 200, 16 * 60.0 / 272.0, {0.0, 4 * 60.0 / 272.0, 8 * 60.0 / 272.0}},
        {"120, 60 and 240 BPM bar by bar", writeTempoMapFile (scratch / "changes.mid", {{0.0, 120.0}, {1920.0, 60.0}, {3840.0, 240.0}}, 12), 120, 2.0 + 4.0 + 1.0, {0.0, 2.0, 6.0}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        library.add (c.file, c.libraryTempo, 8.0);

        ASSERT_TRUE (engine.loadFileFromPath (c.file.getFullPathName()));
        EXPECT_NEAR (engine.duration.load(), c.length, 1.0e-4); // tempi in whole microseconds

        // Looping: every bar's first note where the map puts it, and the file again at its end.
        engine.setLoop (true);
        const auto before = output.synth()->onsets.size();
        // The output's clock runs on from case to case, so onsets are measured from where it
        // stands now.
        const auto start = (double) output.cursor.blockStart / sampleRate;
        engine.play();
        // Goes 0.3 s past the end, far enough to hear the first note of the second pass.
        output.render (c.length + 0.3, &engine);
        const auto& onsets = output.synth()->onsets;
        const auto& notes = output.synth()->notes;
        std::vector<double> barStarts;
        double restart = -1.0;
        for (size_t i = before; i < onsets.size(); ++i)
        {
            const double t = (double) onsets[i] / sampleRate - start;
            // Key 60 alone does not mark the restart, as the first file also plays it at beat 13,
            // about 2.65 s in. Only one later than 0.1 s before the end counts.
            if (notes[i] == 60 && t > 0.1 && restart < 0.0 && t > c.length - 0.1)
                restart = t;
            else if ((i - before) % 4 == 0 && barStarts.size() < c.noteOnsets.size())
                barStarts.push_back (t);
        }
        ASSERT_EQ (barStarts.size(), c.noteOnsets.size());
        for (size_t b = 0; b < barStarts.size(); ++b)
            EXPECT_NEAR (barStarts[b], c.noteOnsets[b], 3.0 * blockSeconds) << "bar " << b + 1;
        EXPECT_NEAR (restart, c.length, 3.0 * blockSeconds) << "the loop starts again at the end of the last bar";
        engine.stop();
    }
    // The library is a local of this test, while the engine lives on until the fixture is gone.
    engine.database = nullptr;
}

TEST_F (PlaybackTempo, AFileTheLibraryHoldsAtAnotherTempoPlaysAndShowsItsOwn)
{
    // A 120 BPM loop the library holds at 95 from its name: every setting starts from the
    // 120 that plays, and the tempo shown is the one heard.
    Library library (scratch.get());
    const auto file = writeTempoMapFile (scratch / "Loop_95bpm.mid", {{0.0, 120.0}}, 16);
    library.add (file, 95, 4.0);
    engine.database = &library.db;
    output.setOutputMode (AudioOutputManager::InternalSynth);

    // Each case states a setting and the tempo that must be heard. Had the engine started from the
    // library's 95, setting 120 would stretch the file by the wrong ratio.
    const struct
    {
        const char* setting;
        std::function<void (PlaybackEngine&)> apply;
        double heard;
    } cases[] = {
        {"no setting", [] (PlaybackEngine&) {}, 120.0},
        {"engine tempo 120", [] (PlaybackEngine& e) { e.setTempo (120.0); }, 120.0},
        {"engine tempo 95", [] (PlaybackEngine& e) { e.setTempo (95.0); }, 95.0},
        {"speed 2", [] (PlaybackEngine& e) { e.setSpeedMultiplier (2.0); }, 240.0},
        {"master tempo 95", [] (PlaybackEngine& e) { e.setMasterTempo (true, 95.0); }, 95.0},
        {"master tempo 120", [] (PlaybackEngine& e) { e.setMasterTempo (true, 120.0); }, 120.0},
        {"master tempo 90 at speed 1.5", [] (PlaybackEngine& e) { e.setMasterTempo (true, 90.0); e.setSpeedMultiplier (1.5); }, 135.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        // Speed and master tempo outlast a load, so they are put back by hand. The engine tempo
        // needs no reset: loading brings back the file's own 120, which is checked below.
        engine.setSpeedMultiplier (1.0);
        engine.setMasterTempo (false, 120.0);
        ASSERT_TRUE (engine.loadFileFromPath (file.getFullPathName()));
        EXPECT_NEAR (engine.getTempo(), 120.0, 1.0e-6);
        c.apply (engine);
        EXPECT_NEAR (engine.getHeardTempo(), c.heard, 1.0e-6);
        // The file has 16 beats: 8 s at 120 BPM and 4 s at 240 BPM.
        EXPECT_NEAR (engine.duration.load(), 16 * 60.0 / c.heard, 1.0e-6);

        const auto before = output.synth()->onsets.size();
        engine.play();
        output.render (8 * 60.0 / c.heard, &engine);
        engine.stop();
        const auto onsets = onsetsSince (output, before);
        ASSERT_GE (onsets.size(), 7u);
        // Seven onsets enclose six beats. At 120 BPM the seventh comes after 3 s, and 60 * 6 / 3
        // is 120 again. Measuring what was played catches a display that is right while the sound
        // is not.
        EXPECT_NEAR (60.0 * 6.0 / onsets[6], c.heard, c.heard * 0.01) << "beats of the first bars as played";
    }
    engine.database = nullptr;
}

TEST_F (PlaybackTempo, TheStartPlaysAtTheDefaultTempoUntilTheFirstTempoEvent)
{
    // 180 BPM from bar 2 on: bar 1 plays at 120, the tempo of every MIDI file until its
    // first tempo event, and the tempo shown follows the playhead.
    const auto file = writeTempoMapFile (scratch / "late.mid", {{1920.0, 180.0}}, 16);
    ASSERT_TRUE (engine.loadFileFromPath (file.getFullPathName()));
    EXPECT_NEAR (engine.getTempo(), 120.0, 1.0e-6);
    // Four beats at 120 BPM take 2 s and the other twelve at 180 BPM take 4 s, 6 s in all.
    EXPECT_NEAR (engine.duration.load(), 2.0 + 12 * 60.0 / 180.0, 1.0e-4);

    // Drops what loading reported, so that the values collected below come from playback.
    displayed.clear();
    engine.play();
    EXPECT_NEAR (engine.getHeardTempo(), 120.0, 1.0e-6);
    output.render (1.5, &engine);
    EXPECT_NEAR (engine.getHeardTempo(), 120.0, 1.0e-6);
    // From 1.5 s to 3.0 s the playhead crosses the tempo event at 2 s, and the heard tempo has to
    // follow without any setting being touched.
    output.render (1.5, &engine);
    EXPECT_NEAR (engine.getHeardTempo(), 180.0, 1.0e-3);
    ASSERT_FALSE (displayed.empty());
    EXPECT_NEAR (displayed.back(), 180.0, 1.0e-3) << "the right panel hears of the change";
    engine.stop();

    const auto onsets = onsetsSince (output, 0);
    ASSERT_GE (onsets.size(), 8u);
    // Half-second steps up to the event at 2 s, then thirds of a second: the sixth beat, index 5,
    // is due at 2 + 1/3 s.
    for (size_t beat = 0; beat < 8; ++beat)
        EXPECT_NEAR (onsets[beat], beat < 4 ? 0.5 * beat : 2.0 + (beat - 4) / 3.0, 2.0 * blockSeconds) << "beat " << beat + 1;
}

TEST_F (PlaybackTempo, TheSystemSynthPlaysTheTempoMapAtTheSpeedAndMasterTempo)
{
    // 120, 60 and 240 BPM bar by bar: the System Synth plays every bar at its own tempo
    // scaled as the speed or master tempo says.
    auto provider = std::make_shared<RecordingSynthUnit::Provider>();
    output.setSystemSynthProvider (provider);
    output.setOutputMode (AudioOutputManager::SystemSynth);
    const auto file = writeTempoMapFile (scratch / "changes.mid", {{0.0, 120.0}, {1920.0, 60.0}, {3840.0, 240.0}}, 12);
    // Onset of each beat at the file's own tempi: steps of 0.5 s in the first bar, 1 s in the
    // second and 0.25 s in the third.
    const double beatSeconds[] = {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 6.25, 6.5, 6.75};

    const struct
    {
        const char* setting;
        double speed, masterTempo; // master tempo 0: off
        // The master tempo is set against the 120 BPM the file starts with, and the whole map is
        // scaled by that ratio. At 60 all bars take twice as long; 240 at half speed comes to 120,
        // so the stretch is 1.
        double stretch;            // played seconds per second of the file
    } cases[] = {
        {"speed 1", 1.0, 0.0, 1.0},
        {"speed 2", 2.0, 0.0, 0.5},
        {"master tempo 60", 1.0, 60.0, 2.0},
        {"master tempo 240 at speed 0.5", 0.5, 240.0, 1.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        engine.setSpeedMultiplier (c.speed);
        engine.setMasterTempo (c.masterTempo > 0.0, c.masterTempo > 0.0 ? c.masterTempo : 120.0);
        ASSERT_TRUE (engine.loadFileFromPath (file.getFullPathName()));
        EXPECT_NEAR (engine.duration.load(), 7.0 * c.stretch, 1.0e-4);

        ASSERT_NE (provider->last, nullptr);
        auto& unit = *provider->last;
        // Leaves only this case's messages to be counted, since the unit may already hold others.
        unit.messages.clear();
        // Messages carry the number of the block they arrived in, not a time. Onsets are therefore
        // counted in blocks from here, which limits their precision to one block.
        const int startBlock = unit.blocksRendered;
        engine.play();
        // Stops 0.1 s before the end: late enough for the last beat, which at speed 2 is due at
        // 3.375 s of 3.4 s, and too early for a loop to add a thirteenth note.
        output.render (7.0 * c.stretch - 0.1, &engine);
        engine.stop();

        std::vector<double> onsets;
        for (const auto& m : unit.messages)
            if ((m.status & 0xf0) == 0x90 && m.data2 > 0)
                onsets.push_back ((m.block - startBlock) * blockSeconds);
        ASSERT_EQ (onsets.size(), std::size (beatSeconds));
        for (size_t beat = 0; beat < onsets.size(); ++beat)
            EXPECT_NEAR (onsets[beat] - onsets[0], beatSeconds[beat] * c.stretch, 2.0 * blockSeconds) << "beat " << beat + 1;
    }
}
