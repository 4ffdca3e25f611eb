#include "MidoNotes.h"
#include "TestHelpers.h"
#include "midi/MidiConverter.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"

#include <gtest/gtest.h>

namespace
{
struct Span
{
    int channel, note, start, end, velocity;
    bool operator== (const Span& o) const
    {
        return channel == o.channel && note == o.note && start == o.start && end == o.end && velocity == o.velocity;
    }
};

void PrintTo (const Span& s, std::ostream* os)
{
    *os << "ch" << s.channel << " " << s.note << " [" << s.start << "," << s.end << "] v" << s.velocity;
}

/** Notes as the sequence's own links give them; -1 for a note-on without a link. */
std::vector<Span> linkedNotes (const juce::MidiMessageSequence& s)
{
    std::vector<Span> spans;
    for (const auto* holder : s)
        if (holder->message.isNoteOn())
            spans.push_back ({holder->message.getChannel(), holder->message.getNoteNumber(),
                              (int) holder->message.getTimeStamp(),
                              holder->noteOffObject != nullptr ? (int) holder->noteOffObject->message.getTimeStamp() : -1,
                              holder->message.getVelocity()});
    return spans;
}

int noteOffCount (const juce::MidiMessageSequence& s)
{
    int count = 0;
    for (const auto* holder : s)
        count += holder->message.isNoteOff (true) ? 1 : 0;
    return count;
}

juce::MidiMessageSequence events (std::initializer_list<std::tuple<bool, int, int, int, int>> list)
{
    juce::MidiMessageSequence s;
    for (const auto& [on, channel, note, tick, velocity] : list)
        s.addEvent (on ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity).withTimeStamp (tick)
                       : juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0).withTimeStamp (tick));
    return s;
}
} // namespace

TEST (NoteOverlapMerger, TableOfOverlaps)
{
    const struct
    {
        const char* what;
        juce::MidiMessageSequence input;
        std::vector<Span> expected;
        int noteOffs;
    } cases[] = {
        {"re-strike while sounding becomes one note to the last end",
         events ({{true, 1, 60, 0, 90}, {true, 1, 60, 240, 100}, {false, 1, 60, 480, 0}, {false, 1, 60, 720, 0}}),
         {{1, 60, 0, 720, 90}},
         1},
        {"two notes on one tick sound as the louder, to the later end",
         events ({{true, 10, 46, 0, 70}, {true, 10, 46, 0, 110}, {false, 10, 46, 60, 0}, {false, 10, 46, 120, 0}}),
         {{10, 46, 0, 120, 110}},
         1},
        {"a legato repeat stays two notes, whatever order its tick holds",
         events ({{true, 1, 67, 0, 100}, {true, 1, 67, 480, 100}, {false, 1, 67, 480, 0}, {false, 1, 67, 960, 0}}),
         {{1, 67, 0, 480, 100}, {1, 67, 480, 960, 100}},
         2},
        {"one key on two channels is two notes",
         events ({{true, 1, 60, 0, 100}, {true, 2, 60, 100, 100}, {false, 1, 60, 200, 0}, {false, 2, 60, 300, 0}}),
         {{1, 60, 0, 200, 100}, {2, 60, 100, 300, 100}},
         2},
        {"a note of length 0 in the source stays one, not a long one",
         events ({{true, 1, 72, 100, 100}, {false, 1, 72, 100, 0}, {true, 1, 72, 400, 100}, {false, 1, 72, 500, 0}}),
         {{1, 72, 100, 100, 100}, {1, 72, 400, 500, 100}},
         2},
        {"a note-off of a silent key is kept as it came",
         events ({{false, 1, 50, 10, 0}, {true, 1, 50, 20, 100}, {false, 1, 50, 30, 0}}),
         {{1, 50, 20, 30, 100}},
         2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = c.input;
        NoteOverlapMerger::mergeOverlaps (s);
        EXPECT_EQ (linkedNotes (s), c.expected);
        EXPECT_EQ (noteOffCount (s), c.noteOffs);
    }
}

TEST (NoteOverlapMerger, EndOfTrackStaysLastAndOtherEventsStay)
{
    auto s = events ({{true, 1, 60, 0, 100}, {true, 1, 60, 10, 100}, {false, 1, 60, 20, 0}, {false, 1, 60, 30, 0}});
    s.addEvent (juce::MidiMessage::programChange (1, 5).withTimeStamp (0.0));
    s.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (25.0));
    NoteOverlapMerger::mergeOverlaps (s);

    ASSERT_EQ (s.getNumEvents(), 4);
    EXPECT_TRUE (s.getEventPointer (3)->message.isEndOfTrackMetaEvent());
    EXPECT_EQ (s.getEventPointer (3)->message.getTimeStamp(), 30.0);
}

TEST (NoteOverlapMerger, ConverterWritesNotesThatMeetOnOneKeyAsOne)
{
    // Two notes fitted onto one tone at one tick, and a re-strike inside a note.
    MidiAlgorithms::MidiPattern pattern;
    pattern.notes = {{60, 0, 480, 100, 0}, {60, 0, 240, 100, 0}, {64, 0, 960, 100, 0}, {64, 480, 960, 100, 0}};
    const auto s = MidiAlgorithms::MidiConverter::toJuce (pattern);

    EXPECT_EQ (linkedNotes (s), (std::vector<Span>{{1, 60, 0, 480, 100}, {1, 64, 0, 1440, 100}}));
    EXPECT_EQ (noteOffCount (s), 2);
}

TEST (NoteOverlapMerger, ReadingAFileAddsNoNoteOffAtARestrike)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "restruck.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (file, {MidoNotes::restruckTrack()}));

    juce::MidiFile midi;
    ASSERT_TRUE (loadMidiFileRobust (file, midi));
    const auto& track = *midi.getTrack (0);
    EXPECT_EQ (noteOffCount (track), 4); // one per note: 60, 64 and the two legato 67s
    EXPECT_EQ (NoteOverlapMerger::countOverlaps (track), 0);

    juce::FileInputStream in (file);
    juce::MidiFile streamed;
    ASSERT_TRUE (readMidiStream (in, streamed));
    EXPECT_EQ (linkedNotes (*streamed.getTrack (0)), linkedNotes (track));
}
