/*
 * Tests how notes become a chord progression on a bar grid. Detection groups notes that start
 * close together and names each group. The sequence reader then widens each chord to whole bars,
 * joins equal neighbours and sets the progression's length, and the file reader does the same for
 * a MIDI file at its own resolution. Lookups by tick use the resulting chords and length. The last
 * tests run a real song and a band song with drums through the whole path, and several tests also
 * check the log lines.
 */
#include "midi/VivarOraData.h"

#include "BandSongFixture.h"
#include "LogCapture.h"
#include "MidiTestSequences.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace MidiAlgorithms;
using namespace MidiTestSequences;

namespace
{
// All notes share one start, so they form a single group whatever the window.
std::vector<NoteEvent> together (std::initializer_list<int> pitches, int start = 0, int duration = 480)
{
    std::vector<NoteEvent> notes;
    for (auto p : pitches)
        notes.push_back (note (p, start, duration));
    return notes;
}
} // namespace

//==============================================================================
TEST (VivarOraDataTest, DetectChordsNamesGroups)
{
    struct Case
    {
        std::initializer_list<int> pitches;
        int root;
        const char* name;
    };

    // Roots are pitch classes, the key modulo 12: 69 gives 9 and 62 gives 2. In the Sus2 case C, D
    // and G also spell Sus4 on G, root 7, so the tie goes to root 0. Two notes of one pitch class
    // still give a chord entry, with the name "Unknown".
    const Case cases[] = {
        {{60, 64, 67}, 0, "Major"},
        {{60, 64, 67, 69}, 9, "Minor7"}, // 150 beats Maj6 on C with 100
        {{60, 62, 67}, 0, "Sus2"},       // ties Sus4 on G; the lower root comes first
        {{60, 67}, 0, "5"},
        {{48, 60}, 0, "Unknown"},           // one pitch class
        {{60, 64, 67, 62}, 0, "Add2"},      // templates with 14 never match
        {{60, 64, 67, 70, 62}, 0, "Major"}, // no template: the fallback finds a fifth and a major third
        {{60, 63, 67, 70, 62}, 0, "Minor"},
        {{62, 73}, 2, "Unknown"}, // default root: the lowest pitch
    };

    for (const auto& c : cases)
    {
        const auto chords = MusicTheory::detectChords (together (c.pitches), 480);
        ASSERT_EQ (chords.size(), 1u) << c.name;
        EXPECT_EQ (chords[0].root, c.root) << c.name;
        EXPECT_EQ (chords[0].name, juce::String (c.name));
        // The chord keeps the played keys in their given order and octave; 60, 64, 67, 62 is
        // neither sorted nor reduced to pitch classes.
        EXPECT_EQ (chords[0].notes, std::vector<int32_t> (c.pitches));
    }
}

TEST (VivarOraDataTest, DetectChordsGroupsFromTheFirstNoteOfAGroup)
{
    // Window 480: a note joins while it starts at most 240 ticks after the group's first.
    std::vector<NoteEvent> notes{note (60, 0, 2000), note (64, 240, 300), note (67, 241, 500), note (71, 300, 100),
                                 note (50, 1000, 100)};
    // The distance is measured from the group's first note, not from the latest: 241 is one tick
    // after 240 but opens a new group. 300 is 59 ticks after 241 and joins it, and the lone note
    // at 1000 yields no chord.
    const auto chords = MusicTheory::detectChords (notes, 480);

    ASSERT_EQ (chords.size(), 2u);
    EXPECT_EQ (chords[0].startTick, 0);
    // A chord lasts until its latest note end: 0 + 2000 outlasts 240 + 300. In the second group
    // 241 + 500 outlasts 300 + 100, which leaves 500 from its start.
    EXPECT_EQ (chords[0].lengthTicks, 2000);
    EXPECT_EQ (chords[0].notes, (std::vector<int32_t>{60, 64}));
    EXPECT_EQ (chords[1].startTick, 241);
    EXPECT_EQ (chords[1].lengthTicks, 500);
    EXPECT_TRUE (MusicTheory::detectChords ({note (60, 0, 10)}, 480).empty());
    EXPECT_TRUE (MusicTheory::detectChords ({}, 480).empty());
}

//==============================================================================
TEST (VivarOraDataTest, FromSequenceQuantisesToWholeBars)
{
    juce::MidiMessageSequence s;
    addChord (s, {60, 64, 67}, 100, 500);  // bar 0 only
    addChord (s, {57, 60, 64}, 1800, 400); // touches bars 0 and 1
    // At 480 ticks a quarter a bar is 1920. Starts round down and ends round up: 100 to 600
    // becomes 0 to 1920, and 1800 to 2200 becomes 0 to 3840. The two chords then overlap and share
    // a start, but stay apart because they differ.
    const auto data = VivarOraData::fromSequence (finished (s), 480, {});

    ASSERT_EQ (data.chords.size(), 2u);
    EXPECT_EQ (data.chords[0].startTick, 0);
    EXPECT_EQ (data.chords[0].lengthTicks, 1920);
    EXPECT_EQ (data.chords[1].startTick, 0);
    EXPECT_EQ (data.chords[1].lengthTicks, 3840);
    EXPECT_EQ (data.chords[1].name, "Minor");
    EXPECT_EQ (data.chords[1].root, 9);
    EXPECT_EQ (data.progressionLengthTicks, 3840);
    EXPECT_TRUE (data.sourceName.isEmpty());
}

TEST (VivarOraDataTest, FromSequenceJoinsEqualChordsOnlyWhenTheyTouch)
{
    juce::MidiMessageSequence touching;
    addChord (touching, {60, 64, 67}, 0, 1920);
    // An octave lower, yet the same root and name, which is what makes two chords equal here; the
    // keys themselves do not count.
    addChord (touching, {48, 52, 55}, 1920, 1920);
    auto data = VivarOraData::fromSequence (finished (touching), 480, {});
    ASSERT_EQ (data.chords.size(), 1u);
    EXPECT_EQ (data.chords[0].lengthTicks, 3840);
    EXPECT_EQ (data.chords[0].notes, (std::vector<int32_t>{60, 64, 67})); // the first chord's notes stay

    juce::MidiMessageSequence apart;
    addChord (apart, {60, 64, 67}, 0, 1920);
    // The empty bar from 1920 to 3840 keeps these equal chords apart.
    addChord (apart, {60, 64, 67}, 3840, 1920);
    data = VivarOraData::fromSequence (finished (apart), 480, {});
    ASSERT_EQ (data.chords.size(), 2u);
    EXPECT_EQ (data.chords[1].startTick, 3840);
}

TEST (VivarOraDataTest, FromSequenceLogsOnlyWithAName)
{
    juce::MidiMessageSequence triad;
    addChord (triad, {67, 71, 74}, 0, 1920);
    triad = finished (triad);

    {
        // Each block has its own capture, so it sees just the lines logged inside it.
        LogCapture log;
        const auto data = VivarOraData::fromSequence (triad, 480, "g-major");
        // The label is the root's pitch class name followed directly by the chord name: 67 modulo
        // 12 is 7, which is G.
        EXPECT_EQ (log.lines, juce::StringArray ("[VivarOra] anchor(g-major): GMajor"));
        ASSERT_EQ (data.chords.size(), 1u);
        EXPECT_EQ (data.chords[0].root, 7);
        EXPECT_EQ (data.ppq, 480);
        EXPECT_EQ (data.barLengthTicks, 1920);
        EXPECT_EQ (data.progressionLengthTicks, 1920);
    }
    {
        LogCapture log;
        VivarOraData::fromSequence (triad, 480, {});
        EXPECT_TRUE (log.lines.isEmpty());
    }
    {
        LogCapture log;
        juce::MidiMessageSequence single;
        addNote (single, 1, 60, 0, 1920);
        // A single note makes no chord, but it fills a bar, so the progression still has a length.
        // Having no chords and having no length are separate states.
        const auto data = VivarOraData::fromSequence (finished (single), 480, "mono");
        EXPECT_TRUE (data.isEmpty());
        EXPECT_EQ (data.progressionLengthTicks, 1920);
        EXPECT_EQ (log.lines, juce::StringArray ("[VivarOra] anchor(mono): no chords detected"));
    }

    const auto empty = VivarOraData::fromSequence ({}, 480, {});
    EXPECT_TRUE (empty.isEmpty());
    EXPECT_EQ (empty.progressionLengthTicks, 0);
}

//==============================================================================
TEST (VivarOraDataTest, GetChordAtTickWithAndWithoutLoop)
{
    VivarOraData data;
    // Roots 60 and 57 serve as markers to tell the two chords apart; detected chords carry 0 to
    // 11.
    data.chords = {{60, "Major", 0, 1920, {60, 64, 67}}, {57, "Minor", 1920, 1920, {57, 60, 64}}};
    EXPECT_EQ (data.getChordAtTick (4000, true), nullptr); // no length yet

    data.progressionLengthTicks = 3840;
    // Looping wraps by the length: 4000 - 3840 = 160 lands in the first chord and 5800 - 3840 =
    // 1960 in the second. Without looping, 3839 is the last tick with a chord. A negative tick
    // finds nothing even when looping.
    const struct
    {
        int tick;
        bool loop;
        int root;
    } cases[] = {
        {0, true, 60},
        {1000, true, 60},
        {2000, false, 57},
        {3839, false, 57},
        {4000, true, 60},
        {5800, true, 57},
        {4000, false, -1},
        {-1, true, -1},
    };

    for (const auto& c : cases)
    {
        const auto* chord = data.getChordAtTick (c.tick, c.loop);
        // -1 stands for a null result, which no chord's root can equal here.
        EXPECT_EQ (chord != nullptr ? chord->root : -1, c.root) << c.tick << (c.loop ? " loop" : "");
    }

    // The length stays at 3840, so this checks the empty chord list by itself.
    data.chords.clear();
    EXPECT_EQ (data.getChordAtTick (0, true), nullptr);
}

//==============================================================================
TEST (VivarOraDataTest, FromMidiFileReadsAllTracksAndLogsBars)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "reference.mid";

    juce::MidiMessageSequence chords, tail;
    addChord (chords, {60, 64, 67}, 0, 1920);
    addNote (tail, 2, 45, 1920, 1920);
    // Starts 10 ticks after the other notes of its chord, well within the grouping window. With 64
    // here and 45 from the other track it spells A minor; this track alone would give just C and
    // E.
    addNote (chords, 1, 60, 1930, 1870);
    // No note sounds this late, but the event stretches the file to 7680 ticks, four bars, while
    // the chords end at 3840, two bars. The progression takes the longer of the two.
    tail.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100).withTimeStamp (7680));
    addNote (chords, 1, 64, 1920, 1920);
    ASSERT_TRUE (writeTracks (file, {finished (chords), finished (tail)}));

    LogCapture log;
    const auto data = VivarOraData::fromMidiFile (file);

    ASSERT_EQ (data.chords.size(), 2u);
    EXPECT_EQ (data.chords[1].name, "Minor");
    EXPECT_EQ (data.chords[1].root, 9);
    // The stored name is the full path, while the log line shows the file name alone.
    EXPECT_EQ (data.sourceName, file.getFullPathName());
    EXPECT_EQ (data.progressionLengthTicks, 7680);
    EXPECT_TRUE (log.contains ("[VivarOra] reference.mid: CMajor AMinor")) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[VivarOra] fromMidiFile: chordBars=2.0 fileBars=4.0 -> finalBars=4.0"))
        << log.lines.joinIntoString ("\n");
}

TEST (VivarOraDataTest, FromMidiFileScalesToTheFileResolution)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "ppq96.mid";

    juce::MidiMessageSequence s;
    addChord (s, {62, 65, 69}, 400, 100); // bar 1 at 96 ticks per quarter
    ASSERT_TRUE (writeTracks (file, {finished (s)}, 96));

    const auto data = VivarOraData::fromMidiFile (file);
    EXPECT_EQ (data.ppq, 96);
    EXPECT_EQ (data.barLengthTicks, 384);
    ASSERT_EQ (data.chords.size(), 1u);
    // A bar is 4 * 96 = 384 ticks, so 400 to 500 widens to 384 to 768. The empty first bar still
    // counts in the progression's length of 768.
    EXPECT_EQ (data.chords[0].startTick, 384);
    EXPECT_EQ (data.chords[0].lengthTicks, 384);
    EXPECT_EQ (data.progressionLengthTicks, 768);
}

TEST (VivarOraDataTest, FromMidiFileWithoutQuarterNotesReadsOnTheirBeatGrid)
{
    // A division of 0 reads as 480 a quarter; 25 frames of 40 ticks, 1,000 ticks a
    // second, read at 120 BPM as 500 a quarter: the chord of a second is half a bar.
    TestHelpers::ScratchFolder scratch;
    const struct
    {
        short timeFormat;
        // The resolution the reader must report; the bar length and the chord length are checked
        // as four times this.
        int ppq;
    } cases[] = {{0, 480}, {(short) 0xE728, 500}};

    for (const auto& c : cases)
    {
        const auto file = scratch / ("tf" + juce::String (c.timeFormat) + ".mid");
        juce::MidiMessageSequence s;
        addChord (s, {60, 64, 67}, 0, 1000);
        ASSERT_TRUE (writeTracks (file, {finished (s)}, c.timeFormat));

        const auto data = VivarOraData::fromMidiFile (file);
        EXPECT_EQ (data.ppq, c.ppq) << c.timeFormat;
        EXPECT_EQ (data.barLengthTicks, 4 * c.ppq);
        ASSERT_EQ (data.chords.size(), 1u);
        // 1000 ticks is less than a bar on either grid, 1920 or 2000, so the chord is widened to
        // exactly one.
        EXPECT_EQ (data.chords[0].lengthTicks, 4 * c.ppq);
    }
}

TEST (VivarOraDataTest, FromMidiFileFailuresGiveTheDefaultReference)
{
    TestHelpers::ScratchFolder scratch;
    const auto text = scratch / "notes.mid";
    text.replaceWithText ("not a midi file", false, false, "\n");
    const auto truncated = scratch / "truncated.mid";
    // The length is passed explicitly because the literal contains null bytes. The data stops
    // right after the first track's chunk header, before any event.
    truncated.replaceWithData ("MThd\0\0\0\6\0\1\0\2\1\xe0MTrk\0\0\1\0", 22);

    // In order: a folder, a path that does not exist, text under a MIDI name, a cut file and an
    // empty File.
    for (const auto& file : {scratch.get(), scratch / "missing.mid", text, truncated, juce::File()})
    {
        const auto data = VivarOraData::fromMidiFile (file);
        EXPECT_TRUE (data.isEmpty()) << file.getFullPathName();
        EXPECT_EQ (data.ppq, 480);
        EXPECT_EQ (data.barLengthTicks, 1920);
        EXPECT_EQ (data.progressionLengthTicks, 0);
        // A successful read stores the path here, so an empty name marks the default result.
        EXPECT_TRUE (data.sourceName.isEmpty());
    }
}

TEST (VivarOraDataTest, RealMultiTrackFileShowsItsBars)
{
    const auto file = TestHelpers::fixture ("pop909/001.mid");
    ASSERT_TRUE (file.existsAsFile());

    LogCapture log;
    const auto data = VivarOraData::fromMidiFile (file);

    // An assertion that stops the test, since back() below needs at least one chord.
    ASSERT_GT (data.chords.size(), 4u);
    EXPECT_EQ (data.ppq, 480);
    int previousStart = -1;
    for (const auto& chord : data.chords)
    {
        EXPECT_EQ (chord.startTick % data.barLengthTicks, 0);
        EXPECT_EQ (chord.lengthTicks % data.barLengthTicks, 0);
        EXPECT_GE (chord.lengthTicks, data.barLengthTicks);
        // Equal starts are allowed, because rounding down can put two chords on the same bar.
        EXPECT_GE (chord.startTick, previousStart);
        EXPECT_TRUE (chord.root >= 0 && chord.root < 12);
        previousStart = chord.startTick;
    }
    EXPECT_GE (data.progressionLengthTicks, data.chords.back().startTick + data.chords.back().lengthTicks);

    const auto labels = log.linesStartingWith ("[VivarOra] 001.mid: ");
    ASSERT_EQ (labels.size(), 1);
    // Labels are separated by single spaces, so the number of tokens must equal the number of
    // chords.
    EXPECT_EQ (juce::StringArray::fromTokens (labels[0].fromFirstOccurrenceOf (": ", false, false), " ", {}).size(),
               (int) data.chords.size());
    EXPECT_EQ (log.linesStartingWith ("[VivarOra] fromMidiFile: chordBars=").size(), 1);
}

TEST (VivarOraDataTest, DrumHitsPlayNoPartInTheChords)
{
    // The band song's kick, snare and hats (36, 38, 42) are pitch classes C, D and F# to a
    // chord reader; its chords are those of the piano and bass alone.
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence piano, bass, drums;
    BandSong::addParts (piano, bass, drums);
    const auto pitched = scratch / "pitched.mid";
    ASSERT_TRUE (MidiFixtureKit::writeFile (pitched, BandSong::asOneTrack (BandSong::header ("Band"), {&piano, &bass})));
    const auto expected = VivarOraData::fromMidiFile (pitched);
    // Without this, two empty label lists would compare as equal and prove nothing.
    ASSERT_FALSE (expected.chords.empty());

    // Compares start, root and name; lengths and the chords' own keys are left out.
    const auto labels = [] (const VivarOraData& data) {
        juce::StringArray out;
        for (const auto& c : data.chords)
            out.add (juce::String (c.startTick) + " " + MusicTheory::pitchClassName (c.root) + c.name);
        return out;
    };

    const struct
    {
        const char* name;
        juce::MidiFile song;
    } cases[] = {{"one track", BandSong::oneTrack()}, {"named tracks", BandSong::namedTracks()}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch / (juce::String (c.name).removeCharacters (" ") + ".mid");
        ASSERT_TRUE (MidiFixtureKit::writeFile (file, c.song));
        EXPECT_EQ (labels (VivarOraData::fromMidiFile (file)), labels (expected));
    }

    // The stack's anchor: its rows merged into one sequence at 480 ticks per quarter note.
    juce::MidiMessageSequence merged, withoutDrums;
    // Merging drops the track boundaries, so drum hits must be recognised from the events
    // themselves.
    for (const auto* part : {&piano, &bass, &drums})
        merged.addSequence (*part, 0);
    for (const auto* part : {&piano, &bass})
        withoutDrums.addSequence (*part, 0);
    merged.sort();
    withoutDrums.sort();
    EXPECT_EQ (labels (VivarOraData::fromSequence (merged, 480, {})),
               labels (VivarOraData::fromSequence (withoutDrums, 480, {})));
}
