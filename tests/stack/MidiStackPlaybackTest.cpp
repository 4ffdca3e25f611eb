/*
 * Follows playback from loaded cells to a running loop, both for calls that play at once and for
 * launches that wait for the next bar. A merge is ready only some time after the call that asked
 * for it, so the tests pump until it has arrived. For a launch the order is request, pending
 * entry, payload, then the bar, where the payload replaces what plays. Loop times come from the
 * fixture's clock, which the tests move by hand, so positions can be compared exactly.
 */
#include "KaraokeSongFixture.h"
#include "StackTestSupport.h"
#include "library/drives/AwayPlaces.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackTestSupport.h"

using namespace StackTest;

class MidiStackPlaybackTest : public ::testing::Test, protected Stack
{
protected:
    MidiStackCoordinator& c() { return *coordinator; }

    // The loop takes whole bars of 1920 ticks, so a last tick of 1800 gives 1920, 3800 gives 3840
    // and 5700 gives 5760. The file name is built from row and column, and the notices further
    // down quote it.
    void load (int row, int column, double lastTick, int pitch = 60)
    {
        c().loadFileIntoCell (row, column,
                              clipEndingAt (file ("r" + juce::String (row) + "c" + juce::String (column) + ".mid"), lastTick, pitch)
                                  .getFullPathName(),
                              -1);
    }

    /** Plays at once and waits for the merge to be routed. */
    void playColumnNow (int column)
    {
        c().playColumnImmediate (column, 0.0f);
        // The label is checked along with the flag, because playing may still be true from the
        // column before. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE (pumpUntil ([&] { return c().playing && c().playbackLabel == "MidiStack_Col" + juce::String (column); }));
    }
};

TEST_F (MidiStackPlaybackTest, ImmediatePlayRoutesTheNewestMergeOnly)
{
    load (1, 0, 3800);
    load (2, 1, 1800);
    int starting = 0;
    c().onStackPlaybackStarting = [&] { ++starting; };

    c().playColumnImmediate (0, 0.0f);
    // Asked for before the first merge can be routed. Both calls announce a start, so the counter
    // reaches 2, but only the second column may sound.
    c().playColumnImmediate (1, 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return c().playing; }));
    // Leaves time for the older merge to arrive late; if it were still accepted, the label and the
    // loop length would be those of column 0.
    settle();
    EXPECT_EQ (starting, 2);
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col1");
    EXPECT_EQ (c().activeScope, MidiStackCoordinator::PlaybackScope::Column);
    EXPECT_DOUBLE_EQ (c().loopLengthTicks, 1920.0);
    EXPECT_DOUBLE_EQ (c().loopStartMs, clock);
    EXPECT_DOUBLE_EQ (c().loopEndMs - c().loopStartMs, 2000.0); // one bar at 120 BPM

    clock += 500.0;
    // 500 ms of a 2000 ms loop.
    EXPECT_FLOAT_EQ (c().getPlaybackProgress(), 0.25f);

    c().stopPlaybackImmediate();
    EXPECT_FALSE (c().playing);
    EXPECT_FLOAT_EQ (c().getPlaybackProgress(), 0.0f);
    EXPECT_EQ (c().liveColumns, (std::array<int, 4>{-1, -1, -1, -1}));
}

TEST_F (MidiStackPlaybackTest, AudibilityDecidesWhatPlaysButNotTheLoopLength)
{
    load (1, 0, 1800);
    load (3, 0, 3800);
    // Row 3 is soloed and muted at once and stays audible, so solo wins over mute. Row 0 is
    // neither, and falls silent because other rows are soloed.
    c().model.rowSoloed[1] = c().model.rowSoloed[3] = true;
    c().model.rowMuted[3] = true;
    EXPECT_TRUE (c().isRowAudible (1));
    EXPECT_TRUE (c().isRowAudible (3));
    EXPECT_FALSE (c().isRowAudible (0));

    c().model.rowSoloed = {false, true, false, false};
    c().playAllImmediate (0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return c().playing; }));
    // The Melody clip ends at tick 3800, which makes two bars; the one audible row alone would
    // give 1920.
    EXPECT_DOUBLE_EQ (c().loopLengthTicks, 3840.0); // the silent Melody row still counts

    // A column whose only cell is muted stops with the log line.
    c().model.rowSoloed = {};
    // Column 0 holds clips in rows 1 and 3, and both are muted here.
    c().model.rowMuted = {false, true, false, true};
    LibraryTest::LogCapture log;
    c().playColumnImmediate (0, 0.0f);
    // Checked without pumping: the playback that was running has ended by the time the call
    // returns.
    EXPECT_FALSE (c().playing);
    EXPECT_EQ (log.count ("playColumnImmediate(0) - no audible rows"), 1);
    EXPECT_EQ (c().liveColumns, (std::array<int, 4>{-1, -1, -1, -1}));
}

TEST_F (MidiStackPlaybackTest, KeyShiftParametersAndChordAnchor)
{
    MidiStack::Cell cell;
    cell.state = 1;
    cell.key = "Am";
    MidiStackCoordinator::GlobalKeyShiftSnapshot shift;
    shift.enabled = true;
    shift.scale = "nonsense";
    c().setGlobalKeyShift (shift);

    auto params = c().resolveCellKeyShiftParams (1, cell);
    EXPECT_TRUE (params.enabled);
    // Roots count semitones from C, so A is 9.
    EXPECT_EQ (params.sourceRoot, 9);
    EXPECT_EQ (params.mode, 0);
    // A scale name that is not known falls back to major.
    EXPECT_EQ (params.scaleIntervals, KeyShiftProcessor::getScaleIntervals ("major"));
    // The drum row is not shifted even when the cell has a key, and below, a cell without a key is
    // not shifted in any case, as there is no root to start from.
    EXPECT_FALSE (c().resolveCellKeyShiftParams (0, cell).enabled);
    cell.key = "";
    EXPECT_FALSE (c().resolveCellKeyShiftParams (1, cell).enabled);

    load (3, 1, 480);
    // Only the Melody cell exists in column 1, so it is the anchor until a Harmony cell is loaded
    // beside it. Column 0 has neither, so nothing is found there.
    auto anchor = c().resolveAnchorForScope (MidiStackCoordinator::PlaybackScope::Column, 1, {});
    EXPECT_TRUE (anchor.found);
    EXPECT_EQ (anchor.row, 3);
    load (2, 1, 480);
    EXPECT_EQ (c().resolveAnchorForScope (MidiStackCoordinator::PlaybackScope::Column, 1, {}).row, 2);
    EXPECT_FALSE (c().resolveAnchorForScope (MidiStackCoordinator::PlaybackScope::Column, 0, {}).found);

    // An unchanged push does nothing.
    int changes = 0;
    // Set after the first push, so it can count only the second, identical one.
    c().onKeyShiftChanged = [&] { ++changes; };
    c().setGlobalKeyShift (shift);
    EXPECT_EQ (changes, 0);
}

// What the stack plays holds what it exports: a song's kit sounds on channel 10 in the Bass
// row, and its piano and bass stay off channel 10 in the Drums row.
TEST_F (MidiStackPlaybackTest, TheSynthHearsEachSongsKitOnChannel10AndTheRestOffIt)
{
    const auto song = KaraokeSong::write (file ("song.mid"), KaraokeSong::oneTrack());
    std::set<int> kitKeys, otherKeys;
    // In each attack, element 1 is the channel and element 2 the key. The two sets say which keys
    // may be heard on channel 10 and which off it.
    for (const auto& [hit, n] : KaraokeSong::attacksOf (song))
        (std::get<1> (hit) == KaraokeSong::drumChannel ? kitKeys : otherKeys).insert (std::get<2> (hit));

    for (const int row : {0, 1})
    {
        // A new output for each row, so that notes of the first pass cannot be counted in the
        // second.
        PlaybackTestSupport::RecordingOutput output;
        output.initialiseOffline (PlaybackTestSupport::sampleRate, PlaybackTestSupport::blockSize);
        output.setOutputMode (AudioOutputManager::InternalSynth);
        c().audioOutput = &output;
        c().loadFileIntoCell (row, 0, song.getFullPathName(), -1);
        c().playCellImmediate (row, 0);
        ASSERT_TRUE (pumpUntil ([&] { return c().playing; })) << "row " << row;
        output.render (4.0);

        const auto& synth = *output.synth();
        std::map<int, std::set<int>> heard; // channel -> keys
        for (size_t i = 0; i < synth.notes.size(); ++i)
            heard[synth.channels[i]].insert (synth.notes[i]);
        // This must hold before the loop below, since heard[...] would quietly add an empty set
        // for a channel that was never heard, and the loop would then check nothing.
        ASSERT_EQ (heard.count (KaraokeSong::drumChannel), 1u) << "row " << row;
        for (const int key : heard[KaraokeSong::drumChannel])
            EXPECT_EQ (kitKeys.count (key), 1u) << "row " << row << " key " << key << " on channel 10";
        for (const auto& [channel, keys] : heard)
        {
            if (channel == KaraokeSong::drumChannel)
                continue;
            // The Drums row leaves the song's piano and bass on their own channels, while another
            // row moves its notes to the channel mapped to it.
            if (row == 0)
                EXPECT_TRUE (channel == KaraokeSong::pianoChannel || channel == KaraokeSong::bassChannel) << channel;
            else
                EXPECT_EQ (channel, c().model.channelMap[(size_t) row]);
            for (const int key : keys)
                EXPECT_EQ (otherKeys.count (key), 1u) << "row " << row << " key " << key << " on channel " << channel;
        }
        // With the kit as the only channel heard, the checks on the other notes would pass without
        // having seen one.
        EXPECT_GT (heard.size(), 1u) << "row " << row;

        // Playback stops while its output still exists, and the coordinator's pointer is cleared
        // before the output goes out of scope at the end of this pass.
        c().stopPlaybackImmediate();
        c().removeCell (row, 0);
        c().audioOutput = nullptr;
    }
}

//==============================================================================
class MidiStackLaunchTest : public MidiStackPlaybackTest
{
protected:
    // Column 0 loops over two bars and column 1 over three, so a change between them shows in the
    // loop length and in the position carried over.
    void SetUp() override
    {
        output.setOutputMode (AudioOutputManager::InternalSynth);
        c().audioOutput = &output;
        load (1, 0, 3800); // two bars
        load (1, 1, 5700); // three bars
        load (2, 1, 1800); // one bar
    }

    // The output belongs to this class and is destroyed before the coordinator in the base, so the
    // pointer must not outlive the test.
    void TearDown() override { c().audioOutput = nullptr; }

    /** The bar timer runs on the real clock while the test moves its own: only the test fires it. */
    void hold()
    {
        if (c().boundaryTimer != nullptr)
            c().boundaryTimer->stopTimer();
    }

    // Runs what the timer would run, but moves no time: set the clock to the target first.
    void boundary()
    {
        ASSERT_NE (c().boundaryTimer, nullptr);
        c().boundaryTimer->timerCallback();
    }

    AudioOutputManager output;
};

TEST_F (MidiStackLaunchTest, RequestsWhileStoppedPlayAtOnce)
{
    c().requestLaunchColumn (0);
    // Kind 0 means that nothing is pending.
    EXPECT_EQ (c().pending.kind, 0);
    ASSERT_TRUE (pumpUntil ([&] { return c().playing; }));
    c().requestStop (-1);
    settle (20);
    c().stopPlaybackImmediate();
    // The first stop was asked for during playback and ended by the immediate one. This one comes
    // with nothing playing, so it must not leave a stop waiting for a bar.
    c().requestStop (-1);
    EXPECT_EQ (c().pending.kind, 0);
    EXPECT_FALSE (c().playing);
}

TEST_F (MidiStackLaunchTest, LaunchCommitsOnTheBarWithThePositionCarriedOver)
{
    playColumnNow (0);
    const double start = clock; // a two-bar loop of 4000 ms
    clock = start + 500.0;

    c().requestLaunchColumn (1);
    hold();
    EXPECT_EQ (c().pending.kind, MidiStackCoordinator::ExclusiveColumn);
    // The request comes 500 ms into the first bar, and a bar lasts 2000 ms, so the target is the
    // start of the second bar.
    EXPECT_DOUBLE_EQ (c().pending.targetMs, start + 2000.0);
    ASSERT_TRUE (pumpUntil ([&] { return c().pending.payload != nullptr; }));
    hold();
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col0"); // nothing changes before the bar

    // The payload is already waiting, so this single bar is enough to commit it.
    clock = start + 2000.0;
    boundary();
    EXPECT_EQ (c().pending.kind, 0);
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col1");
    EXPECT_EQ (c().activeColumn, 1);
    // The longest clip of column 1 sets the length: 5700 rounds up to three bars.
    EXPECT_DOUBLE_EQ (c().loopLengthTicks, 5760.0);
    // Tick 1920 of the old loop continues as tick 1920 of the new three-bar loop.
    EXPECT_DOUBLE_EQ (c().loopStartMs, clock - 2000.0);
    EXPECT_DOUBLE_EQ (c().loopEndMs, c().loopStartMs + 6000.0);
    EXPECT_EQ (c().rowTickOffsets[1], 1920.0);
    // Column 1 has clips in rows 1 and 2 only.
    EXPECT_EQ (c().liveColumns, (std::array<int, 4>{-1, 1, 1, -1}));
}

TEST_F (MidiStackLaunchTest, SecondRequestWithdrawsAndStopsAtTheBar)
{
    playColumnNow (0);
    c().requestLaunchColumn (1);
    // The same request again takes the first one back, and the two stops below cancel each other
    // in the same way.
    c().requestLaunchColumn (1);
    EXPECT_EQ (c().pending.kind, 0);

    c().requestStop (-1);
    c().requestStop (-1);
    EXPECT_EQ (c().pending.kind, 0);

    c().requestStop (0);
    EXPECT_EQ (c().pending.kind, MidiStackCoordinator::LaunchStop);
    // The target is read before the bar runs, because the pending entry is used up there.
    clock = c().pending.targetMs;
    boundary();
    EXPECT_FALSE (c().playing);

    // Toggling off the only live cell stops at the next bar.
    c().playCellImmediate (1, 0);
    ASSERT_TRUE (pumpUntil ([&] { return c().playing; }));
    // Cell (1, 0) is all that plays, so switching it off leaves nothing to launch and the toggle
    // turns into a stop.
    c().requestToggleLiveCell (1, 0);
    EXPECT_EQ (c().pending.kind, MidiStackCoordinator::LaunchStop);
    clock = c().pending.targetMs;
    boundary();
    EXPECT_FALSE (c().playing);
}

TEST_F (MidiStackLaunchTest, LateLaunchKeepsItsRunningPrebuild)
{
    playColumnNow (0);
    LibraryTest::LogCapture log;
    c().requestLaunchColumn (1);
    // Nothing is pumped between the request and the first bar, so the payload cannot have been
    // delivered by then.
    hold();
    const int generation = c().pending.generation;

    // The bar comes before the merge has been handed over.
    clock = c().pending.targetMs;
    boundary();
    hold();
    EXPECT_EQ (c().pending.extensionCount, 1);
    // An unchanged generation and a single prebuild line in the log show that the launch was only
    // put off by a bar, not built anew. Starting over at each late bar could keep a slow merge
    // from ever catching up.
    EXPECT_EQ (c().pending.generation, generation);
    EXPECT_EQ (log.count ("[DBG-PHASE] firePendingPrebuild"), 1);

    ASSERT_TRUE (pumpUntil ([&] { return c().pending.payload != nullptr; }));
    hold();
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col0");
    // The target is read again, as it has moved on with the extension.
    clock = c().pending.targetMs;
    boundary();
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col1");
}

TEST_F (MidiStackLaunchTest, ThreeLateBarsDropTheLaunch)
{
    playColumnNow (0);
    LibraryTest::LogCapture log;
    c().requestLaunchAll();
    // Without pumping, no payload can arrive, so each pass is a late bar. The third one reaches
    // the limit and drops the launch.
    for (int i = 0; i < 3; ++i)
    {
        clock = c().pending.targetMs;
        boundary();
    }
    EXPECT_EQ (c().pending.kind, 0);
    EXPECT_EQ (log.count ("MidiStack: pending prebuild exceeded MAX_EXTEND_BARS, discarding"), 1);
    // The merge may still finish after its launch was dropped; it must not replace the column that
    // plays.
    settle();
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col0");
    EXPECT_TRUE (c().playing);
}

TEST_F (MidiStackLaunchTest, LaunchOfSilentRowsBecomesAStop)
{
    playColumnNow (0);
    c().model.rowMuted = {true, true, true, true};
    c().requestLaunchColumn (1);
    // With no audible row there is nothing to merge, yet the request still waits for its bar
    // before it silences column 0.
    EXPECT_EQ (c().pending.kind, MidiStackCoordinator::LaunchStop);
    clock = c().pending.targetMs;
    boundary();
    EXPECT_FALSE (c().playing);
}

TEST_F (MidiStackLaunchTest, PayloadAfterItsBarCommitsAtOnce)
{
    playColumnNow (0);
    c().requestLaunchCell (2, 1);
    clock = c().pending.targetMs + 100.0; // the bar has passed; the timer has not run yet
    // boundary() is not called here: pumping alone must bring the payload in and commit it.
    ASSERT_TRUE (pumpUntil ([&] { return c().pending.kind == 0; }));
    EXPECT_EQ (c().playbackLabel, "MidiStack_LiveCells");
    EXPECT_EQ (c().activeRow, 2);
}

// A launch with cells whose files cannot be read (one gone with its drive, one at a
// place another drive holds now) plays the others, says which were left out and why,
// and shows only what sounds: the loop is the length of what plays.
TEST_F (MidiStackLaunchTest, ALaunchLeavesOutTheCellsItCannotReadAndSaysWhich)
{
    // Tick 7600 rounds up to four bars, the longest clip in the column, so the loop length would
    // give it away if it were counted.
    const auto away = clipEndingAt (file ("stick/r3c1.mid"), 7600); // four bars
    c().loadFileIntoCell (3, 1, away.getFullPathName(), -1);
    ASSERT_FALSE (c().model.grid[3][1].isEmpty());
    // Deletes the file at the path the cell holds, after the load, so the cell still counts as
    // filled.
    ASSERT_TRUE (juce::File (c().model.grid[1][1].filePath).deleteFile());
    OfflineFolderLook::Result look;
    // The second clip remains on the disk. Only this entry for its folder makes the launch treat
    // it as out of reach.
    look.folders[away.getParentDirectory().getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    AwayPlaces::keep (look);
    juce::StringArray told;
    c().onPlaybackNotice = [&told] (const juce::String& text) { told.add (text); };
    // Notices name the row and give the column as a letter, B for column 1, and list the cells in
    // row order.
    const juce::String leftOut ("Bass B: \"r1c1.mid\" is no longer on the disk; Melody B: \"r3c1.mid\" is offline, another drive is mounted at its place");
    const auto sounding = [this] (int column) {
        std::array<bool, 4> rows{};
        for (int r = 0; r < 4; ++r)
            rows[(size_t) r] = c().isCellSounding (r, column);
        return rows;
    };

    playColumnNow (1);
    // Comparing with a list of one also shows that both cells were reported in a single notice.
    EXPECT_EQ (told, juce::StringArray (leftOut + ": they were left out of what plays"));
    EXPECT_EQ (sounding (1), (std::array<bool, 4>{false, false, true, false}));
    EXPECT_DOUBLE_EQ (c().loopLengthTicks, 1920.0) << "the Harmony row's one bar, not the four of the cell left out";

    // The same at once for the whole grid.
    told.clear();
    // Play-all takes the active column of each row, which brings in the same three cells; row 0
    // has no clip.
    c().model.activeVariation = {0, 1, 1, 1};
    c().playAllImmediate (0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return c().playbackLabel == "MidiStack_PlayAll"; }));
    EXPECT_EQ (told, juce::StringArray (leftOut + ": they were left out of what plays"));
    EXPECT_EQ (sounding (1), (std::array<bool, 4>{false, false, true, false}));

    // And at the bar: the column that was playing gives way to what can be read of the next.
    c().stopPlaybackImmediate();
    playColumnNow (0);
    told.clear();
    c().requestLaunchColumn (1);
    hold();
    // The notice comes with the request, before the payload exists and before the bar.
    EXPECT_EQ (told, juce::StringArray (leftOut + ": they were left out of what plays"));
    ASSERT_TRUE (pumpUntil ([&] { return c().pending.payload != nullptr; }));
    clock = c().pending.targetMs;
    boundary();
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col1");
    // Rows 1 and 3 stay at -1 although column 1 holds cells there, because neither can be read.
    EXPECT_EQ (c().liveColumns, (std::array<int, 4>{-1, -1, 1, -1}));
    EXPECT_EQ (sounding (1), (std::array<bool, 4>{false, false, true, false}));
    EXPECT_DOUBLE_EQ (c().loopLengthTicks, 1920.0);

    // A launch of nothing that can be read changes nothing that plays.
    told.clear();
    // The only cell asked for cannot be read, so no pending entry is made and the running column
    // goes on. With nothing playing, the notice below ends in other words.
    c().requestLaunchCell (1, 1);
    EXPECT_EQ (c().pending.kind, 0);
    EXPECT_EQ (told, juce::StringArray ("Bass B: \"r1c1.mid\" is no longer on the disk: nothing was launched, the set playing goes on"));
    EXPECT_EQ (c().playbackLabel, "MidiStack_Col1");
    c().stopPlaybackImmediate();
    told.clear();
    c().playCellImmediate (3, 1);
    EXPECT_FALSE (c().playing);
    EXPECT_EQ (told, juce::StringArray ("Melody B: \"r3c1.mid\" is offline, another drive is mounted at its place: nothing was played"));

    // The callback refers to a local list, so it is removed before that list is gone. The look was
    // kept outside the fixture, and is emptied so that it does not reach later tests.
    c().onPlaybackNotice = nullptr;
    AwayPlaces::keep ({});
}
