/*
 * Builds merged MIDI sequences from small clips on disk and checks them event by event. Cells are
 * made with cellFor, put in a row with entry and handed to buildMergedSequence, which gives a
 * tempo track followed by one track per cell that has notes. Times are in ticks at 480 per
 * quarter, so a 4/4 bar is 1920. The tests on written files save the merge and read it back with a
 * separate Python reader, to catch what rounding and note pairing do on the way to disk.
 */
#include "IndependentMidiReader.h"
#include "KaraokeSongFixture.h"
#include "MidoNotes.h"
#include "MusicFixtures.h"
#include "StackTestSupport.h"
#include "midi/MidiFileUtils.h"

using namespace StackTest;

namespace
{
// State 1 marks a cell in use; tests that need an empty one set the state to 0 afterwards.
MidiStack::Cell cellFor (const juce::File& file, int channel = 1)
{
    MidiStack::Cell c;
    c.state = 1;
    c.filePath = file.getFullPathName();
    c.assignedChannel = channel;
    return c;
}

MidiStackBuilder::CellWithRow entry (int row, const MidiStack::Cell& cell, double phase = 0.0)
{
    MidiStackBuilder::CellWithRow e;
    e.row = row;
    e.cell = cell;
    e.phaseOffsetTicks = phase;
    return e;
}

// Gives times in the order of the sequence, so comparing with a list checks order and number
// together.
std::vector<double> timesWhere (const juce::MidiMessageSequence& s, std::function<bool (const juce::MidiMessage&)> keep)
{
    std::vector<double> times;
    for (auto* h : s)
        if (keep (h->message))
            times.push_back (h->message.getTimeStamp());
    return times;
}

bool isCc (const juce::MidiMessage& m, int n)
{
    return m.isController() && m.getControllerNumber() == n;
}

juce::var midoReport (const juce::File& file)
{
    juce::ChildProcess p;
    auto script = TestCheckout::file ("tests/tools/stack_merge_report.py");
    // A process that cannot be started gives an empty value, which has no "error" property and so
    // fails in the caller's checks instead of skipping the test.
    if (! p.start (juce::StringArray{IndependentMidiReader::python(), script.getFullPathName(), file.getFullPathName()}))
        return {};
    return juce::JSON::parse (p.readAllProcessOutput());
}
} // namespace

class MidiStackBuilderTest : public ::testing::Test
{
protected:
    TestHelpers::ScratchFolder scratch;
};

TEST_F (MidiStackBuilderTest, ReadingKeepsVoiceEventsAndScalesToTheStackResolution)
{
    // Notes are key, start, end and channel, here in a file of 96 ticks per quarter, with voice
    // and meta events mixed in to see which survive.
    const auto file = writeClip (scratch / "a.mid", {{60, 96, 192, 1}, {36, 0, 96, 10}}, 96,
                                 {juce::MidiMessage::programChange (1, 5), juce::MidiMessage::controllerEvent (1, 0, 1),
                                  juce::MidiMessage::controllerEvent (1, 32, 1), juce::MidiMessage::controllerEvent (1, 1, 64),
                                  juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::tempoMetaEvent (600000),
                                  juce::MidiMessage::timeSignatureMetaEvent (3, 4)});

    short format = 0;
    const auto raw = MidiStackBuilder::readAndMergeAllTracks (file, format);
    // This step leaves the file's own resolution alone; scaling to 480 happens in processCell.
    EXPECT_EQ (format, 96);
    for (auto* h : raw)
    {
        EXPECT_FALSE (h->message.isMetaEvent());
        EXPECT_FALSE (h->message.isProgramChange());
        // Controllers 0 and 32 are MIDI's bank select and are dropped together with the program
        // changes.
        EXPECT_FALSE (isCc (h->message, 0) || isCc (h->message, 32));
    }

    // Channels outside 1 to 16 are moved to the nearest valid one: 0 becomes 1 and 17 becomes 16.
    for (const auto& [assigned, expected] : std::vector<std::pair<int, int>>{{3, 3}, {0, 1}, {17, 16}})
    {
        const auto seq = MidiStackBuilder::processCell (cellFor (file, assigned));
        // Two note-ons, two note-offs, controller 1 and the pitch wheel are left.
        ASSERT_EQ (seq.getNumEvents(), 6);
        // The kit's note stays on channel 10; everything else takes the cell's channel.
        for (auto* h : seq)
            EXPECT_EQ (h->message.getChannel(), h->message.isNoteOnOrOff() && h->message.getNoteNumber() == 36 ? 10 : expected);
        // Scaled from 96 to 480 ticks per quarter, tick 96 times 5 is 480.
        EXPECT_EQ (timesWhere (seq, [] (auto& m) { return m.isNoteOn() && m.getNoteNumber() == 60; }), std::vector<double>{480.0});
        EXPECT_EQ (timesWhere (seq, [] (auto& m) { return isCc (m, 1); }).size(), 1u);
        EXPECT_EQ (timesWhere (seq, [] (auto& m) { return m.isPitchWheel(); }).size(), 1u);
    }

    // A file that does not exist and a cell in state 0 both give an empty sequence, not an error.
    auto missing = cellFor (scratch / "gone.mid");
    EXPECT_EQ (MidiStackBuilder::processCell (missing).getNumEvents(), 0);
    auto empty = cellFor (file);
    empty.state = 0;
    EXPECT_EQ (MidiStackBuilder::processCell (empty).getNumEvents(), 0);
}

TEST_F (MidiStackBuilderTest, CellLengthsAreWholeBarsUnlessSnapped)
{
    const struct
    {
        double lastTick;
        double expected;
    } cases[] = {{1000, 1920}, {1920, 1920}, {1921, 3840}, {0, 0}};
    for (auto& c : cases)
    {
        const auto file = writeClip (scratch / ("len" + juce::String (c.lastTick) + ".mid"), {{60, 0, c.lastTick}});
        const auto cell = cellFor (file);
        std::vector<const MidiStack::Cell*> one{&cell};
        EXPECT_DOUBLE_EQ (MidiStackBuilder::calculateMergedLengthTicks (one), c.expected) << c.lastTick;
    }

    auto snapped = cellFor (writeClip (scratch / "s.mid", {{60, 0, 1000}}));
    // A snapped length is taken as it stands, without rounding: 960 is kept though the note ends
    // at 1000.
    snapped.snappedLengthTicks = 960;
    auto ghost = cellFor (writeClip (scratch / "g.mid", {{60, 0, 5000}}));
    ghost.state = 3;
    // Copied while it still points at the long clip, so if state 0 were counted the result would
    // be 5760 and not 960.
    auto empty = ghost;
    empty.state = 0;
    EXPECT_DOUBLE_EQ (MidiStackBuilder::calculateMergedLengthTicks (std::vector<const MidiStack::Cell*>{&snapped, nullptr, &empty}), 960.0);
    // State 3 counts like a filled cell: 5000 ticks round up to three bars, 5760, and the longest
    // cell decides.
    EXPECT_DOUBLE_EQ (MidiStackBuilder::calculateMergedLengthTicks (std::vector<const MidiStack::Cell*>{&snapped, &ghost}), 5760.0);
}

TEST_F (MidiStackBuilderTest, ShortCellsLoopWithResetsAtEverySeam)
{
    // 1800 ticks round to one bar and 3700 to two, so the first clip has to play twice to fill
    // 3840.
    const auto oneBar = cellFor (writeClip (scratch / "one.mid", {{60, 0, 1800}}), 2);
    const auto twoBars = cellFor (writeClip (scratch / "two.mid", {{48, 0, 3700}}), 1);
    const auto merged = MidiStackBuilder::buildMergedSequence ({entry (1, twoBars), entry (2, oneBar)}, 0.0);

    // The tempo track comes first, so the cells are at tracks 1 and 2 in the order they were
    // given.
    ASSERT_EQ (merged.getNumTracks(), 3);
    EXPECT_EQ (merged.getTimeFormat(), 480);
    EXPECT_TRUE (merged.getTrack (0)->getEventPointer (0)->message.isTempoMetaEvent());
    EXPECT_DOUBLE_EQ (merged.getTrack (0)->getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5);

    const auto& looped = *merged.getTrack (2);
    EXPECT_EQ (timesWhere (looped, [] (auto& m) { return m.isNoteOn(); }), (std::vector<double>{0.0, 1920.0}));
    // The resets sit in the last tick before the seam at 1920, a quarter tick apart, so they keep
    // their order and all come before the second pass strikes its note. The end of the track gets
    // just the all-notes-off.
    EXPECT_EQ (timesWhere (looped, [] (auto& m) { return isCc (m, 123); }), (std::vector<double>{1919.0, 3840.0}));
    EXPECT_EQ (timesWhere (looped, [] (auto& m) { return isCc (m, 64); }), std::vector<double>{1919.25});
    EXPECT_EQ (timesWhere (looped, [] (auto& m) { return isCc (m, 121); }), std::vector<double>{1919.5});
    EXPECT_EQ (timesWhere (looped, [] (auto& m) { return m.isPitchWheel() && m.getPitchWheelValue() == 0x2000; }), std::vector<double>{1919.75});
    EXPECT_EQ (looped.getEventPointer (0)->message.getChannel(), 2);

    // The longest cell is neither looped nor cut, only ended.
    const auto& longest = *merged.getTrack (1);
    EXPECT_EQ (timesWhere (longest, [] (auto& m) { return m.isNoteOn(); }), std::vector<double>{0.0});
    EXPECT_EQ (timesWhere (longest, [] (auto& m) { return isCc (m, 123); }), std::vector<double>{3840.0});

    // A minimum length of four bars loops both one-bar cells four times.
    const auto four = MidiStackBuilder::buildMergedSequence ({entry (2, oneBar), entry (3, oneBar)}, 7680.0);
    // 7680 ticks divided by 1920 gives four passes for each cell.
    for (int t = 1; t <= 2; ++t)
        EXPECT_EQ (timesWhere (*four.getTrack (t), [] (auto& m) { return m.isNoteOn(); }).size(), 4u);
}

TEST_F (MidiStackBuilderTest, PhaseOffsetRotatesTheTrack)
{
    const auto cell = cellFor (writeClip (scratch / "p.mid", {{60, 0, 100}, {62, 1600, 1700}}));
    const auto merged = MidiStackBuilder::buildMergedSequence ({entry (2, cell, 480.0)}, 1920.0);
    ASSERT_EQ (merged.getNumTracks(), 2);
    // Each time moves by 480 and wraps at 1920: 0 becomes 480, and 1600 becomes 2080, which is
    // 160. The later note therefore comes first.
    EXPECT_EQ (timesWhere (*merged.getTrack (1), [] (auto& m) { return m.isNoteOn(); }), (std::vector<double>{160.0, 480.0}));
}

TEST_F (MidiStackBuilderTest, KeyShiftAndChordFitSpareDrumsAndTheAnchor)
{
    const auto file = writeClip (scratch / "k.mid", {{61, 0, 400}, {66, 480, 900}});
    KeyShiftProcessor::KeyShiftParams up;
    up.enabled = true;
    // Root 0 to root 2 raises notes by two semitones, so 61 becomes 63.
    up.sourceRoot = 0;
    up.targetRoot = 2;

    auto drums = entry (0, cellFor (file, 10));
    drums.keyShift = up;
    auto bass = entry (1, cellFor (file, 1));
    bass.keyShift = up;
    auto merged = MidiStackBuilder::buildMergedSequence ({drums, bass}, 0.0);
    // The drums keep their keys although the shift is enabled for them too, because there a key
    // picks an instrument and not a pitch.
    EXPECT_EQ (merged.getTrack (1)->getEventPointer (0)->message.getNoteNumber(), 61);
    EXPECT_EQ (merged.getTrack (2)->getEventPointer (0)->message.getNoteNumber(), 63);

    // A C major chord reference: notes move onto its tones only in Bass and Melody rows that are not the anchor.
    MidiAlgorithms::VivarOraData chords;
    MidiAlgorithms::ChordInfo c;
    c.root = 0;
    c.name = "Major";
    c.startTick = 0;
    c.lengthTicks = 1920;
    // Key 61 is not among these tones, so a fitted row has to change its first note.
    c.notes = {60, 64, 67};
    chords.chords.push_back (c);
    chords.progressionLengthTicks = 1920;
    auto shared = std::make_shared<const MidiAlgorithms::VivarOraData> (chords);

    std::vector<MidiStackBuilder::CellWithRow> fit;
    // Three rows play the same clip with the same settings, so differences between the tracks come
    // from the row alone.
    for (int row : {1, 2, 3})
    {
        auto e = entry (row, cellFor (file, row));
        e.vivarOraEnabled = true;
        e.vivarOraAnchorRow = 3;
        e.vivarOraData = shared;
        fit.push_back (e);
    }
    merged = MidiStackBuilder::buildMergedSequence (fit, 0.0);
    ASSERT_EQ (merged.getNumTracks(), 4);
    // Checks only that the note moved, not which chord tone it moved to.
    EXPECT_NE (merged.getTrack (1)->getEventPointer (0)->message.getNoteNumber(), 61); // bass fitted
    EXPECT_EQ (merged.getTrack (2)->getEventPointer (0)->message.getNoteNumber(), 61); // harmony never
    EXPECT_EQ (merged.getTrack (3)->getEventPointer (0)->message.getNoteNumber(), 61); // the anchor row
}

TEST_F (MidiStackBuilderTest, NothingToMergeGivesAFileWithoutTracks)
{
    auto gone = cellFor (scratch / "missing.mid");
    auto empty = gone;
    empty.state = 0;
    LibraryTest::LogCapture log;
    // Even with a minimum length asked for, the result has no tempo track, so a caller can tell
    // from the number of tracks that there is nothing to play.
    const auto merged = MidiStackBuilder::buildMergedSequence ({entry (1, gone), entry (2, empty)}, 1920.0);
    EXPECT_EQ (merged.getNumTracks(), 0);
    EXPECT_EQ (log.count ("MidiStackBuilder: merging"), 0);
}

TEST_F (MidiStackBuilderTest, WrittenMergeReadsBackInMido)
{
    const auto oneBar = cellFor (writeClip (scratch / "one.mid", {{60, 0, 1800}}), 2);
    const auto twoBars = cellFor (writeClip (scratch / "two.mid", {{48, 0, 3700}}), 10);
    // The one-bar cell is looped first and then rotated by 960 ticks, so the seams move along with
    // the notes.
    const auto merged = MidiStackBuilder::buildMergedSequence ({entry (0, twoBars), entry (2, oneBar, 960.0)}, 0.0);
    const auto out = scratch / "merged.mid";
    ASSERT_TRUE (saveMidiFile (merged, out, 1).wasOk());

    const auto report = midoReport (out);
    if (report.getProperty ("error", {}).toString() == "mido not installed")
        GTEST_SKIP() << "python3-mido is missing";
    ASSERT_FALSE (report.hasProperty ("error")) << report["error"].toString();
    EXPECT_EQ ((int) report["type"], 1);
    EXPECT_EQ ((int) report["ppq"], 480);
    ASSERT_EQ (report["tracks"].size(), 3);
    // Microseconds per quarter note, which is 120 BPM.
    EXPECT_EQ ((int) report["tracks"][0]["tempos"][0], 500000);
    EXPECT_EQ (report["tracks"][1]["channels"][0].toString(), "10");

    // The looped track, rotated by half a bar: its seam moves from 1919 to 2879, its end reset to 960.
    const auto& controls = *report["tracks"][2]["controls"].getArray();
    juce::StringArray seen;
    for (auto& c : controls)
        seen.add (c[0].toString() + ":" + c[1].toString());
    // A file holds whole ticks, so the quarter steps are rounded: 2879.25 becomes 2879, while
    // 2879.5 and 2879.75 become 2880. The reset at 3840 is there besides the moved one, since the
    // rotated track still has to be silenced at its end.
    for (auto expected : {"2879:123", "2879:64", "2880:121", "2880:pb", "960:123", "3840:123"})
        EXPECT_TRUE (seen.contains (expected)) << expected << " in " << seen.joinIntoString (" ");
}

TEST_F (MidiStackBuilderTest, WrittenMergeKeepsEveryNoteWholeWhereTracksShareAKeyOrALoopCrossesTheEnd)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is missing";

    // Two channels of one file strike key 60 over each other; on the cell's one channel the
    // second strike ends the first note there. The cell fills the set to its last tick, so
    // nothing else re-pairs it.
    const auto layered = cellFor (writeClip (scratch / "layered.mid", {{60, 0, 960, 1}, {60, 480, 1920, 2}}), 3);
    // Looped every 1280 ticks in a 1920-tick set, the second pass of key 64 is still sounding at the end.
    auto short_ = cellFor (writeClip (scratch / "short.mid", {{64, 0, 1000}}), 4);
    // Overrides the rounding to 1920, so the passes begin at 0 and 1280; the second would last
    // until 2280 and is cut at the end of the set.
    short_.snappedLengthTicks = 1280;

    const auto out = scratch / "merged.mid";
    ASSERT_TRUE (saveMidiFile (MidiStackBuilder::buildMergedSequence ({entry (2, layered), entry (3, short_)}, 0.0), out, 1).wasOk());

    const auto r = MidoNotes::read (out);
    // A strike on a key still sounding, a note without an end, an end without a note and a note of
    // no length are the ways in which wrong pairing would show.
    EXPECT_EQ (r.restrikes, 0);
    EXPECT_EQ (r.unended, 0);
    EXPECT_EQ (r.strayOffs, 0);
    EXPECT_EQ (r.zeroLength, 0);
    EXPECT_EQ (r.count (3, 60), 2);
    // The first note was 960 long and now stops at 480, where the second strike takes over the key
    // on the same channel.
    EXPECT_TRUE (r.covers (3, 60, 0, 480));
    EXPECT_TRUE (r.covers (3, 60, 480, 1920));
    EXPECT_EQ (r.count (4, 64), 2);
    EXPECT_TRUE (r.covers (4, 64, 0, 1000));
    EXPECT_TRUE (r.covers (4, 64, 1280, 1920)) << "the pass that crosses the end ends there";
}

// A song's kit is its channel 10: it stays there whichever row holds the song, and no other
// part lands on it, so neither a Bass row plays the kit as bass notes nor the Drums row the
// melody as drums. A clip without a channel-10 kit takes its row's channel as before, a kit
// saved on channel 1 included.
TEST_F (MidiStackBuilderTest, EveryRowKeepsTheClipsKitOnChannel10AndNothingElse)
{
    using KaraokeSong::Attacks;
    // Adds up the counts instead of overwriting them, so two hits that differed only in their
    // channel still count as two once it is left out.
    const auto withoutChannel = [] (const Attacks& attacks) {
        std::map<std::pair<int, int>, int> byKey;
        for (const auto& [hit, n] : attacks)
            byKey[{std::get<0> (hit), std::get<2> (hit)}] += n;
        return byKey;
    };

    const struct
    {
        const char* name;
        juce::MidiFile midi;
        bool kitOnOne; // a kit without channel 10: the Drums row plays it there
    } clips[] = {
        {"FormatZeroSong", KaraokeSong::oneTrack(), false},
        {"NamedTracksSong", KaraokeSong::namedTracks(), false},
        {"KitOnChannel1", MusicFixtures::drumLoopOnChannelOne(), true},
        {"TuneOnChannel1", MusicFixtures::fugueLine(), false},
    };
    // One channel per row, used both for the cells and for the check at the end; row 0 is the
    // Drums row on channel 10.
    const int rowChannels[4] = {10, 1, 2, 3};

    for (const auto& clip : clips)
    {
        const auto file = KaraokeSong::write (scratch / (juce::String (clip.name) + ".mid"), clip.midi);
        short format = 0;
        const auto source = KaraokeSong::attacksOf (MidiStackBuilder::readAndMergeAllTracks (file, format));
        // Splits the source's hits into those on channel 10 and, with the extra argument, all the
        // others.
        const auto kit = KaraokeSong::onChannel (source, 10);
        const auto rest = KaraokeSong::onChannel (source, 10, true);
        // Without this an unreadable clip would compare empty with empty and pass.
        ASSERT_FALSE (source.empty()) << clip.name;

        std::vector<MidiStackBuilder::CellWithRow> rows;
        for (int row = 0; row < 4; ++row)
            rows.push_back (entry (row, cellFor (file, rowChannels[row])));
        // All four rows hold the same clip, so they are equally long, nothing loops, and the
        // counts can be compared directly with the source.
        const auto merged = MidiStackBuilder::buildMergedSequence (rows, 0.0);
        ASSERT_EQ (merged.getNumTracks(), 5) << clip.name;

        for (int row = 0; row < 4; ++row)
        {
            const auto where = juce::String (clip.name) + " in row " + juce::String (row);
            const auto played = KaraokeSong::attacksOf (*merged.getTrack (row + 1));
            const auto playedKit = KaraokeSong::onChannel (played, 10);
            const auto playedRest = KaraokeSong::onChannel (played, 10, true);
            // The clip has no channel 10 notes of its own, so the Drums row moves all its notes
            // there and nothing may be left elsewhere.
            if (row == 0 && clip.kitOnOne)
            {
                EXPECT_TRUE (playedRest.empty()) << where;
                EXPECT_EQ (withoutChannel (playedKit), withoutChannel (source)) << where;
                continue;
            }
            EXPECT_EQ (playedKit, kit) << where;
            if (row == 0)
                EXPECT_EQ (playedRest, rest) << where << ": the other parts keep their own channels";
            else
            {
                // Channels are left out of this comparison because the row puts parts from several
                // channels on one; the loop below checks the channel by itself.
                EXPECT_EQ (withoutChannel (playedRest), withoutChannel (rest)) << where;
                for (const auto& [hit, n] : playedRest)
                    EXPECT_EQ (std::get<1> (hit), rowChannels[row]) << where;
            }
        }
    }
}

TEST_F (MidiStackBuilderTest, ALoopSeamResetsEveryChannelTheTrackPlaysOn)
{
    // The song's piano and bass play on the row's channel 2 beside the kit on 10.
    const auto cell = cellFor (KaraokeSong::write (scratch / "song.mid", KaraokeSong::oneTrack()), 2);
    // The length is taken from the processed cell, so the seam can be computed for a song whose
    // length the test does not write down.
    const double length = MidiStackBuilder::cellLengthTicks (cell, MidiStackBuilder::processCell (cell));
    ASSERT_GT (length, 0.0);
    // Twice the length as the minimum makes the lone cell play two passes, with a single seam
    // between them.
    const auto merged = MidiStackBuilder::buildMergedSequence ({entry (1, cell)}, 2.0 * length);
    ASSERT_EQ (merged.getNumTracks(), 2);
    const auto& track = *merged.getTrack (1);
    const double seam = length - 1.0;
    for (const int channel : {2, 10})
    {
        // The channel and the inner test are captured by value, because the returned lambda is
        // used after the call that made it has ended.
        const auto on = [channel] (auto test) { return [channel, test] (const juce::MidiMessage& m) { return m.getChannel() == channel && test (m); }; };
        EXPECT_EQ (timesWhere (track, on ([] (auto& m) { return isCc (m, 123); })), (std::vector<double>{seam, 2.0 * length}))
            << "channel " << channel;
        // Once per channel: controllers and pitch are reset at the seam but not at the end, where
        // the all-notes-off stands alone.
        EXPECT_EQ (timesWhere (track, on ([] (auto& m) { return isCc (m, 121); })), std::vector<double>{seam + 0.5}) << "channel " << channel;
        EXPECT_EQ (timesWhere (track, on ([] (auto& m) { return m.isPitchWheel(); })), std::vector<double>{seam + 0.75}) << "channel " << channel;
    }
}
