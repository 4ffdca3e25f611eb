/*
 * Builds small MIDI files and note sequences in memory, runs them through ChannelExtractor and
 * checks the parts, names, programs and events that come back. extractChannels returns the parts
 * and fills two out-parameters, the conductor sequence and the ticks per quarter note;
 * createChannelMidiFile takes both back with one part and makes a two-track file. Two tests split
 * a single part further, by pitch range or by chord voice, starting from a ChannelInfo built by
 * hand. The last test saves a part with saveMidiFile over an existing file, first under a size
 * limit and then without it.
 */
#include "midi/ChannelExtractor.h"
#include "midi/MidiFileUtils.h"

#include "IndependentMidiReader.h"
#include "MidiTestFiles.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace MidiTestFiles;

namespace
{
// The notes sit on channels 1 and 10, while channel 3 has just a controller, so extraction has to
// find two parts and not three. Track 0 carries tempo and metre and track 1 the notes, which is
// why the parts report track index 1.
juce::MidiFile twoTrackFile()
{
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));
    conductor.addEvent (juce::MidiMessage::textMetaEvent (3, "Song"));
    // Ends earlier than the note track, 1920 against 2000, so a test can tell whether the
    // conductor takes the latest end or just its own.
    conductor.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (1920));

    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::textMetaEvent (3, "Keys"));
    notes.addEvent (juce::MidiMessage::textMetaEvent (5, "la la"));
    addNote (notes, 1, 60, 0, 480);
    addNote (notes, 1, 64, 480, 480);
    addNote (notes, 10, 36, 0, 60);
    notes.addEvent (juce::MidiMessage::controllerEvent (3, 7, 100));
    notes.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (2000));
    // Links note-ons to their note-offs before addTrack copies the sequence into the file.
    notes.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (conductor);
    midi.addTrack (notes);
    return midi;
}
} // namespace

TEST (ChannelExtractor, SplitsTracksByChannel)
{
    juce::MidiMessageSequence conductor;
    int ppq = 0;
    const auto parts = ChannelExtractor::extractChannels (twoTrackFile(), conductor, ppq);

    EXPECT_EQ (ppq, 480);
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_EQ (parts[0].channel, 1);
    // The index counts from 0, while the track number in a part's name counts from 1: index 1
    // would read as "Track 2".
    EXPECT_EQ (parts[0].trackIndex, 1);
    EXPECT_EQ (parts[0].name, "Ch 1");
    EXPECT_EQ (parts[0].noteCount, 2);
    EXPECT_EQ (parts[0].lowestNote, 60);
    EXPECT_EQ (parts[0].highestNote, 64);
    // This is the start of the last note, not its end: the second note starts at 480 and lasts
    // until 960.
    EXPECT_DOUBLE_EQ (parts[0].lastNoteTime, 480.0);
    EXPECT_EQ (parts[1].channel, 10);
    // Channel 10 is called "Drums" when it has no program change; the next test gives it one, and
    // the program's name wins.
    EXPECT_EQ (parts[1].name, "Drums");
    EXPECT_EQ (parts[1].remapChannel, 0);

    // Tempo and metre; track names and lyrics dropped; one End-of-Track at the latest end, last.
    ASSERT_EQ (conductor.getNumEvents(), 3);
    EXPECT_TRUE (conductor.getEventPointer (0)->message.isTempoMetaEvent());
    EXPECT_TRUE (conductor.getEventPointer (1)->message.isTimeSignatureMetaEvent());
    EXPECT_TRUE (conductor.getEventPointer (2)->message.isEndOfTrackMetaEvent());
    EXPECT_DOUBLE_EQ (conductor.getEventPointer (2)->message.getTimeStamp(), 2000.0);
}

// One part is made per pair of track and channel, so channel 3 played in two tracks gives two
// parts. Their names then need the track number to differ, while channel 10, found in one track,
// gets no suffix.
TEST (ChannelExtractor, NamesProgramsAndSharedChannels)
{
    juce::MidiMessageSequence a, b, c;
    a.addEvent (juce::MidiMessage::programChange (10, 0));
    addNote (a, 10, 36, 0, 10);
    addNote (b, 3, 60, 0, 10);
    addNote (c, 3, 62, 0, 10);
    // Both changes come after the note at tick 0, so no program is in force when the part starts
    // playing. The first change, 33, then names the part, and the later 40 does not.
    c.addEvent (juce::MidiMessage::programChange (3, 33).withTimeStamp (5));
    c.addEvent (juce::MidiMessage::programChange (3, 40).withTimeStamp (6));
    // Shares channel 3 but plays no note, so it must not become a fourth part.
    juce::MidiMessageSequence controllersOnly;
    controllersOnly.addEvent (juce::MidiMessage::controllerEvent (3, 7, 1));

    juce::MidiFile midi;
    // A frame-based time format has no ticks per quarter note to read; extractChannels has to
    // report 480 instead.
    midi.setSmpteTimeFormat (25, 40);
    // The order matters: it fixes the track indexes, and with them the "(Track 2)" and "(Track 3)"
    // expected in the names.
    for (auto* s : {&a, &b, &c, &controllersOnly})
        midi.addTrack (*s);

    juce::MidiMessageSequence conductor;
    int ppq = 0;
    const auto parts = ChannelExtractor::extractChannels (midi, conductor, ppq);
    EXPECT_EQ (ppq, 480);
    ASSERT_EQ (parts.size(), 3u);
    EXPECT_EQ (parts[0].name, "Acoustic Grand Piano");
    // This part has no program change in its own track, so it keeps its channel name although the
    // other channel 3 track selects one.
    EXPECT_EQ (parts[1].name, "Ch 3 (Track 2)");
    EXPECT_EQ (parts[2].name, juce::String (juce::MidiMessage::getGMInstrumentName (33)) + " (Track 3)");
    EXPECT_EQ (parts[2].program, 33);
}

TEST (ChannelExtractor, APartIsNamedByTheProgramInForceAtItsFirstNote)
{
    // Tracks that reset every channel to program 0 at tick 0 and set their own before they
    // play; a program changed after the first note names nothing.
    const struct
    {
        std::vector<std::pair<double, int>> programs; // tick, program
        int named;
    } cases[] = {
        {{{0, 0}, {240, 53}}, 53},
        {{{0, 0}, {0, 48}}, 48},              // two at tick 0: the later one
        {{{0, 0}, {240, 27}, {960, 30}}, 27}, // a change mid-part
        {{{0, 66}}, 66},
        {{{480, 56}}, 56}, // at the first note's own tick, before it
    };

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    // Each case gets its own track and its own channel, 1 to 5. That avoids channel 10 and keeps
    // track suffixes out of the names.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const int channel = (int) i + 1;
        juce::MidiMessageSequence track;
        // The changes go in before the notes because addEvent places an event after those already
        // at the same tick. The change at 480 therefore stands ahead of the note at 480 and still
        // counts for it.
        for (auto [tick, program] : cases[i].programs)
            track.addEvent (juce::MidiMessage::programChange (channel, program).withTimeStamp (tick));
        addNote (track, channel, 60, 480, 240);
        // The second note lets the change at 960 fall between two notes, in the middle of the
        // part.
        addNote (track, channel, 62, 1440, 240);
        midi.addTrack (track);
    }

    juce::MidiMessageSequence conductor;
    int ppq = 0;
    const auto parts = ChannelExtractor::extractChannels (midi, conductor, ppq);
    // The parts come back in track order, so part i belongs to case i in the loop below.
    ASSERT_EQ (parts.size(), std::size (cases));
    for (size_t i = 0; i < parts.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (parts[i].program, cases[i].named);
        EXPECT_EQ (parts[i].name, juce::MidiMessage::getGMInstrumentName (cases[i].named));
    }
}

// A song whose set-up track changes the programs, on its own or beside the part's own
// changes: the part of each channel holds every change of its channel, in time order.
TEST (ChannelExtractor, APartHoldsEveryProgramChangeOfItsChannel)
{
    juce::MidiMessageSequence setUp, piano, bass;
    setUp.addEvent (juce::MidiMessage::programChange (1, 0).withTimeStamp (0));
    setUp.addEvent (juce::MidiMessage::programChange (2, 33).withTimeStamp (0));
    setUp.addEvent (juce::MidiMessage::programChange (1, 48).withTimeStamp (1920)); // within the song
    piano.addEvent (juce::MidiMessage::programChange (1, 0).withTimeStamp (0));     // the same change twice
    piano.addEvent (juce::MidiMessage::programChange (1, 5).withTimeStamp (960));
    // Notes start at 0, 960, 1920 and 2880, so the changes at 960 and 1920 each fall on the tick
    // of a note.
    for (int i = 0; i < 4; ++i)
    {
        addNote (piano, 1, 60, 480 * 2 * i, 400);
        addNote (bass, 2, 36, 480 * 2 * i, 400);
    }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    for (auto* s : {&setUp, &piano, &bass})
        midi.addTrack (*s);

    juce::MidiMessageSequence conductor;
    int ppq = 0;
    const auto parts = ChannelExtractor::extractChannels (midi, conductor, ppq);
    // The set-up track has no notes and therefore yields no part; its changes must reach the parts
    // of the other two tracks.
    ASSERT_EQ (parts.size(), 2u);

    // Lists tick and program in stored order without sorting, so the comparisons below check the
    // order of the events as well as their content.
    const auto programs = [] (const ChannelInfo& part) {
        std::vector<std::pair<double, int>> list;
        for (const auto* holder : part.events)
            if (holder->message.isProgramChange())
                list.emplace_back (holder->message.getTimeStamp(), holder->message.getProgramChangeNumber());
        return list;
    };
    // The set-up track brings program 0 at tick 0 and 48 at 1920, the piano track 0 at tick 0 and
    // 5 at 960. The change found in both counts once, which leaves three of the four.
    EXPECT_EQ (programs (parts[0]), (std::vector<std::pair<double, int>>{{0, 0}, {960, 5}, {1920, 48}}));
    EXPECT_EQ (programs (parts[1]), (std::vector<std::pair<double, int>>{{0, 33}}));
    EXPECT_EQ (parts[0].noteCount, 4);
    EXPECT_EQ (parts[0].name, "Acoustic Grand Piano"); // named by its own track's program

    // The part's file keeps them.
    const auto file = ChannelExtractor::createChannelMidiFile (parts[0], "Piano", conductor, ppq);
    // Counts in track 1, since track 0 of the written file is the conductor.
    int written = 0;
    for (const auto* holder : *file.getTrack (1))
        written += holder->message.isProgramChange() ? 1 : 0;
    EXPECT_EQ (written, 3);
}

TEST (ChannelExtractor, TwoTrackFileReadsBackWithOneEndOfTrackPerTrack)
{
    juce::MidiMessageSequence conductor;
    int ppq = 0;
    const auto source = twoTrackFile();
    const auto parts = ChannelExtractor::extractChannels (source, conductor, ppq);
    ASSERT_FALSE (parts.empty());

    // Giving a name puts two text events at the head of the part's track: the track name, then an
    // instrument name, which is meta type 4.
    const auto named = ChannelExtractor::createChannelMidiFile (parts[0], "Bass", conductor, ppq);
    ASSERT_EQ (named.getNumTracks(), 2);
    const auto& track = *named.getTrack (1);
    EXPECT_TRUE (track.getEventPointer (0)->message.isTrackNameEvent());
    EXPECT_EQ (track.getEventPointer (1)->message.getMetaEventType(), 4);
    EXPECT_EQ (track.getEventPointer (1)->message.getTextFromTextMetaEvent(), "Bass");

    for (int t = 0; t < 2; ++t)
    {
        // Conductor and part both reach createChannelMidiFile with possible end markers of their
        // own, so each written track is checked for exactly one, in last place.
        EXPECT_EQ (countEndOfTrack (*named.getTrack (t)), 1);
        EXPECT_TRUE (named.getTrack (t)->getEventPointer (named.getTrack (t)->getNumEvents() - 1)->message.isEndOfTrackMetaEvent());
    }

    // Without a name neither text event is written, and the track opens directly with a channel
    // event.
    const auto unnamed = ChannelExtractor::createChannelMidiFile (parts[0], {}, conductor, ppq);
    EXPECT_FALSE (unnamed.getTrack (1)->getEventPointer (0)->message.isMetaEvent());
    EXPECT_EQ (unnamed.getTimeFormat(), 480);
    // A resolution of 0 cannot be written as ticks per quarter note, so the file falls back to
    // 480.
    EXPECT_EQ (ChannelExtractor::createChannelMidiFile (parts[0], {}, conductor, 0).getTimeFormat(), 480);

    // The skip leaves the test here, so the checks above run even on a machine without the reader.
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido not available";

    TestHelpers::ScratchFolder scratch;
    int notes = 0;

    for (size_t i = 0; i < parts.size(); ++i)
    {
        // The index in the file name keeps one part from overwriting another.
        const auto file = scratch / ("part" + juce::String ((int) i) + ".mid");
        ASSERT_TRUE (writeMidi (ChannelExtractor::createChannelMidiFile (parts[i], "Part", conductor, ppq), file));
        const auto report = IndependentMidiReader::read (file);
        EXPECT_TRUE (report.ok) << report.error;
        ASSERT_EQ (report.tracks.size(), 2u);

        for (const auto& t : report.tracks)
            EXPECT_EQ (t.endOfTrackCount, 1);

        // The sum over the parts must be the source's three notes, two from channel 1 and one from
        // channel 10.
        notes += report.totalNotes();
    }

    EXPECT_EQ (notes, 3); // every note of the source, none lost or doubled
}

// The octave is the note number divided by 12, less 2: 60 gives 5 - 2 = 3, so "C3", and 23 gives 1
// - 2 = -1 with remainder 11, so "B-1". Numbers outside 0 to 127 are returned as plain digits.
TEST (ChannelExtractor, NoteNames)
{
    const std::pair<int, const char*> cases[]{
        {60, "C3"},
        {61, "C#3"},
        {0, "C-2"},
        {127, "G8"},
        {23, "B-1"},
        {24, "C0"},
        {128, "128"},
        {-1, "-1"},
    };

    for (const auto& [note, name] : cases)
        EXPECT_EQ (ChannelExtractor::getNoteName (note), name);

    // A low end above the high end is an empty range and prints as a dash.
    EXPECT_EQ (ChannelExtractor::formatNoteRange (127, 0), "-");
    EXPECT_EQ (ChannelExtractor::formatNoteRange (36, 51), "C1-D#2");
    EXPECT_EQ (ChannelExtractor::formatNoteRange (60, 60), "C3-C3");
}

namespace
{
// Wraps a sequence as an extracted part. Program 5 and track index 2 are arbitrary marks that let
// a test see whether a split carries them over.
ChannelInfo partOf (juce::MidiMessageSequence events)
{
    // Pairing must come before the copy into the part, because the copy takes the note links
    // along.
    events.updateMatchedPairs();
    ChannelInfo part;
    part.events = events;
    part.program = 5;
    part.trackIndex = 2;
    return part;
}

// Returns pitches in stored order. JUCE's isNoteOn is false at velocity 0, so such events are left
// out.
std::vector<int> pitchesOf (const ChannelInfo& part)
{
    std::vector<int> out;
    for (int i = 0; i < part.events.getNumEvents(); ++i)
        if (part.events.getEventPointer (i)->message.isNoteOn())
            out.push_back (part.events.getEventPointer (i)->message.getNoteNumber());
    return out;
}
} // namespace

TEST (ChannelExtractor, PitchBands)
{
    juce::MidiMessageSequence s;
    // A controller belongs to no pitch band, so each band has to receive its own copy.
    s.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127));
    addNote (s, 1, 59, 0, 100);
    addNote (s, 1, 60, 10, 100);
    addNote (s, 1, 40, 20, 100);
    const auto part = partOf (s);

    // A split point is the top of the lower band: 59 stays below and 60 goes above. Within the
    // lower band 59 precedes 40 because order follows time, not pitch.
    const auto bands = ChannelExtractor::extractByPitchRange (part, {}, {59});
    ASSERT_EQ (bands.size(), 2u);
    EXPECT_EQ (bands[0].name, "Lowest");
    EXPECT_EQ (bands[0].channel, 1);
    EXPECT_EQ (pitchesOf (bands[0]), (std::vector<int>{59, 40}));
    EXPECT_EQ (bands[1].name, "Highest");
    EXPECT_EQ (pitchesOf (bands[1]), std::vector<int>{60});
    EXPECT_EQ (bands[1].program, 5);
    EXPECT_EQ (bands[1].trackIndex, 2);

    for (const auto& band : bands)
    {
        // A band holds a note-on and a note-off per note, plus the one controller event.
        EXPECT_EQ (countNoteOns (band.events) * 2 + 1, band.events.getNumEvents());
        // The source is on channel 1 throughout, so the second band's events, note-offs and
        // controller included, must have been moved to channel 2.
        for (int i = 0; i < band.events.getNumEvents(); ++i)
            EXPECT_EQ (band.events.getEventPointer (i)->message.getChannel(), band.channel);
    }

    const auto all = ChannelExtractor::extractByPitchRange (part, {}, {});
    ASSERT_EQ (all.size(), 1u);
    EXPECT_EQ (all[0].name, "All");

    // Gaps keep numbers and names.
    const auto gaps = ChannelExtractor::extractByPitchRange (part, {}, {10, 20, 45, 59, 100});
    // Five split points make six bands, and the notes 40, 59 and 60 fall into the third (21 to
    // 45), fourth (46 to 59) and fifth (60 to 100). Empty bands are left out without renumbering
    // the rest. The fifth is "Voice 5" and not "Highest", since a sixth band lies above it.
    ASSERT_EQ (gaps.size(), 3u);
    EXPECT_EQ (gaps[0].channel, 3);
    EXPECT_EQ (gaps[1].channel, 4);
    EXPECT_EQ (gaps[2].name, "Voice 5");
}

TEST (ChannelExtractor, ChordVoices)
{
    juce::MidiMessageSequence s;
    addNote (s, 1, 48, 0, 100);
    addNote (s, 1, 52, 0, 100);
    addNote (s, 1, 55, 30, 100); // still in the chord at 480 ticks
    addNote (s, 1, 60, 30, 100);
    addNote (s, 1, 64, 61, 100); // 31 after the chord's first note: a new chord
    const auto part = partOf (s);

    // Voices are dealt from the lowest note upward. The first chord, 48 52 55 60, gives 48 and 52
    // to the first two voices, and the third takes both 55 and 60. The lone 64 is a chord of one
    // and goes to the first voice.
    const auto up = ChannelExtractor::extractByChordVoice (part, {}, 3, VoiceDirection::BottomUp, 480);
    ASSERT_EQ (up.size(), 3u);
    EXPECT_EQ (up[0].name, "Lowest");
    EXPECT_EQ (pitchesOf (up[0]), (std::vector<int>{48, 64}));
    EXPECT_EQ (pitchesOf (up[1]), std::vector<int>{52});
    EXPECT_EQ (pitchesOf (up[2]), (std::vector<int>{55, 60}));

    // The deal now starts at the top: 60 goes to the highest voice, 55 to the middle one, and 48
    // and 52 share the lowest. The result still runs from lowest to highest voice, so the lone 64
    // appears in down[2].
    const auto down = ChannelExtractor::extractByChordVoice (part, {}, 3, VoiceDirection::TopDown, 480);
    ASSERT_EQ (down.size(), 3u);
    EXPECT_EQ (pitchesOf (down[2]), (std::vector<int>{60, 64}));
    EXPECT_EQ (pitchesOf (down[1]), std::vector<int>{55});
    EXPECT_EQ (pitchesOf (down[0]), (std::vector<int>{48, 52}));

    for (const auto& voice : down)
        EXPECT_EQ (voice.events.getNumEvents(), 2 * voice.noteCount);

    // The largest chord has four notes, so this checks an upper bound and not an exact number of
    // voices.
    EXPECT_LE (ChannelExtractor::extractByChordVoice (part, {}, 7, VoiceDirection::BottomUp, 480).size(), 5u);
    // A request for no voices is treated as one voice holding the whole part.
    const auto one = ChannelExtractor::extractByChordVoice (part, {}, 0, VoiceDirection::BottomUp, 480);
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].name, "All");
    EXPECT_TRUE (ChannelExtractor::extractByChordVoice (partOf ({}), {}, 3, VoiceDirection::TopDown, 480).empty());
}

TEST (ChannelExtractor, SplitPartIsWrittenWholeOrNotAtAll)
{
    juce::MidiMessageSequence conductor;
    int ppq = 0;
    const auto parts = ChannelExtractor::extractChannels (twoTrackFile(), conductor, ppq);
    ASSERT_FALSE (parts.empty());
    const auto part = ChannelExtractor::createChannelMidiFile (parts[0], "Bass", conductor, ppq);

    TestHelpers::ScratchFolder scratch;
    const auto target = scratch / "Bass.mid";
    // The target already exists, so a failed save can be seen to leave the earlier content alone.
    target.replaceWithText ("earlier split");

    // Starts as ok, so the failure expected below can come only from the save itself.
    juce::Result cutShort = juce::Result::ok();
    {
        // The limit lives in its own block and must be over before the second save, which has to
        // succeed.
        TestHelpers::FileSizeLimit limit (40);
        cutShort = saveMidiFile (part, target);
    }

    EXPECT_TRUE (cutShort.failed());
    EXPECT_TRUE (cutShort.getErrorMessage().contains (target.getFullPathName())) << cutShort.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString(), "earlier split");

    ASSERT_TRUE (saveMidiFile (part, target).wasOk());
    juce::MemoryOutputStream expected;
    // Written in memory as a type 1 file, the format for several simultaneous tracks; the saved
    // file must match it byte for byte.
    ASSERT_TRUE (part.writeTo (expected, 1));
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, expected.getMemoryBlock());
    // Counted after a failed and a successful save, so neither may leave a temporary file beside
    // the target.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}
