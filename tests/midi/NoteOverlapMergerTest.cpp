#include "MidoNotes.h"
#include "TestHelpers.h"
#include "midi/MidiConverter.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"

#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>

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
        {"a re-strike ends the held note; the new one lasts to the note-off that silences the key",
         events ({{true, 1, 60, 0, 90}, {true, 1, 60, 240, 100}, {false, 1, 60, 480, 0}, {false, 1, 60, 720, 0}}),
         {{1, 60, 0, 240, 90}, {1, 60, 240, 720, 100}},
         2},
        {"hi-hats longer than their spacing: each strike ends the one before",
         events ({{true, 10, 42, 0, 70}, {true, 10, 42, 240, 71}, {false, 10, 42, 300, 0}, {true, 10, 42, 480, 72}, {false, 10, 42, 540, 0}, {false, 10, 42, 780, 0}}),
         {{10, 42, 0, 240, 70}, {10, 42, 240, 480, 71}, {10, 42, 480, 780, 72}},
         3},
        {"more note-ons than note-offs: the last note ends at the last note-off",
         events ({{true, 2, 36, 0, 90}, {true, 2, 36, 480, 90}, {false, 2, 36, 600, 0}}),
         {{2, 36, 0, 480, 90}, {2, 36, 480, 600, 90}},
         2},
        {"a re-strike doubled on its tick is one note, the louder",
         events ({{true, 1, 62, 0, 80}, {true, 1, 62, 240, 60}, {true, 1, 62, 240, 100}, {false, 1, 62, 300, 0}, {false, 1, 62, 400, 0}, {false, 1, 62, 480, 0}}),
         {{1, 62, 0, 240, 80}, {1, 62, 240, 480, 100}},
         2},
        {"a key never released stays so, its re-strike kept",
         events ({{true, 1, 64, 0, 100}, {true, 1, 64, 240, 100}}),
         {{1, 64, 0, 240, 100}, {1, 64, 240, -1, 100}},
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
        {"a silent key's note-off before its note-on of the tick ends nothing",
         events ({{true, 1, 60, 0, 100}, {false, 1, 60, 240, 0}, {false, 1, 60, 480, 0}, {true, 1, 60, 480, 100}, {false, 1, 60, 960, 0}}),
         {{1, 60, 0, 240, 100}, {1, 60, 480, 960, 100}},
         3},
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

    ASSERT_EQ (s.getNumEvents(), 6); // the program change, two notes and the end
    EXPECT_TRUE (s.getEventPointer (5)->message.isEndOfTrackMetaEvent());
    EXPECT_EQ (s.getEventPointer (5)->message.getTimeStamp(), 30.0);
}

TEST (NoteOverlapMerger, ConverterWritesNotesOfOneTickAsOneAndKeepsARestrike)
{
    // Two notes fitted onto one tone at one tick, and a re-strike inside a note.
    MidiAlgorithms::MidiPattern pattern;
    pattern.notes = {{60, 0, 480, 100, 0}, {60, 0, 240, 100, 0}, {64, 0, 960, 100, 0}, {64, 480, 960, 100, 0}};
    const auto s = MidiAlgorithms::MidiConverter::toJuce (pattern);

    EXPECT_EQ (linkedNotes (s), (std::vector<Span>{{1, 60, 0, 480, 100}, {1, 64, 0, 480, 100}, {1, 64, 480, 1440, 100}}));
    EXPECT_EQ (noteOffCount (s), 3);
}

TEST (NoteOverlapMerger, ReadingAFileEndsTheHeldNoteAtARestrike)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "restruck.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (file, {MidoNotes::restruckTrack()}));

    juce::MidiFile midi;
    ASSERT_TRUE (loadMidiFileRobust (file, midi));
    const auto& track = *midi.getTrack (0);
    EXPECT_EQ (noteOffCount (track), 5); // one per note: the two 60s, 64 and the two legato 67s
    EXPECT_EQ (NoteOverlapMerger::countOverlaps (track), 0);
    EXPECT_EQ (linkedNotes (track), (std::vector<Span>{{1, 60, 0, 240, 100},
                                                       {1, 67, 0, 480, 100},
                                                       {1, 60, 240, 720, 100},
                                                       {1, 67, 480, 960, 100},
                                                       {1, 64, 960, 1440, 100}}));

    juce::FileInputStream in (file);
    juce::MidiFile streamed;
    ASSERT_TRUE (readMidiStream (in, streamed));
    EXPECT_EQ (linkedNotes (*streamed.getTrack (0)), linkedNotes (track));
}

namespace
{
/** The merge written the plain way, each kept message copied into a new sequence: what
    the merge in place must give. */
void mergeByRebuilding (juce::MidiMessageSequence& sequence)
{
    const auto keyOf = [] (const juce::MidiMessage& m) {
        return (size_t) ((juce::jlimit (1, 16, m.getChannel()) - 1) * 128 + (m.getNoteNumber() & 0x7f));
    };
    std::vector<juce::MidiMessage> events;
    bool hasEnd = false;
    double endTime = 0.0;

    for (const auto* holder : sequence)
    {
        if (holder->message.isEndOfTrackMetaEvent())
        {
            hasEnd = true;
            endTime = std::max (endTime, holder->message.getTimeStamp());
        }
        else
        {
            events.push_back (holder->message);
        }
    }

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.getTimeStamp() < b.getTimeStamp(); });

    std::array<int, 16 * 128> depth{};
    std::array<size_t, 16 * 128> writtenOn{};
    std::array<int, 16 * 128> lastUnsilencingOff;
    lastUnsilencingOff.fill (-1);
    std::vector<juce::MidiMessage> out, unsilencingOffs;
    const auto end = [&] (const juce::MidiMessage& m) {
        if (--depth[keyOf (m)] == 0)
        {
            out.push_back (m);
            lastUnsilencingOff[keyOf (m)] = -1;
        }
        else
        {
            lastUnsilencingOff[keyOf (m)] = (int) unsilencingOffs.size();
            unsilencingOffs.push_back (m);
        }
    };

    for (size_t begin = 0, stop = 0; begin < events.size(); begin = stop)
    {
        for (stop = begin; stop < events.size() && events[stop].getTimeStamp() == events[begin].getTimeStamp();)
            ++stop;

        std::vector<juce::MidiMessage> silentOffs;
        std::vector<size_t> struck;

        for (auto i = begin; i < stop; ++i)
            if (events[i].isNoteOn())
                struck.push_back (keyOf (events[i]));
            else if (events[i].isNoteOff (true))
            {
                if (depth[keyOf (events[i])] > 0)
                    end (events[i]);
                else if (std::find (struck.begin(), struck.end(), keyOf (events[i])) != struck.end())
                    silentOffs.push_back (events[i]);
                else
                    out.push_back (events[i]);
            }

        for (auto i = begin; i < stop; ++i)
        {
            const auto& m = events[i];

            if (m.isNoteOn())
            {
                const auto key = keyOf (m);

                if (depth[key]++ > 0)
                {
                    auto& held = out[writtenOn[key]];

                    if (held.getTimeStamp() == m.getTimeStamp())
                    {
                        if (m.getVelocity() > held.getVelocity())
                            held.setVelocity (m.getFloatVelocity());
                        continue;
                    }

                    out.push_back (juce::MidiMessage (0x80 | (held.getChannel() - 1), held.getRawData()[1], 0, m.getTimeStamp()));
                }

                lastUnsilencingOff[key] = -1;
                writtenOn[key] = out.size();
                out.push_back (m);
            }
            else if (! m.isNoteOff (true))
            {
                out.push_back (m);
            }
        }

        for (const auto& m : silentOffs)
        {
            if (depth[keyOf (m)] > 0)
                end (m);
            else
                out.push_back (m);
        }
    }

    // Keys left sounding end at their last note-off after their last note-on.
    std::vector<juce::MidiMessage> lastOffs;
    for (size_t key = 0; key < depth.size(); ++key)
        if (depth[key] > 0 && lastUnsilencingOff[key] >= 0)
            if (const auto& off = unsilencingOffs[(size_t) lastUnsilencingOff[key]]; off.getTimeStamp() > out[writtenOn[key]].getTimeStamp())
                lastOffs.push_back (off);
    for (const auto& off : lastOffs)
        out.insert (std::upper_bound (out.begin(), out.end(), off.getTimeStamp(),
                                      [] (double t, const juce::MidiMessage& m) { return t < m.getTimeStamp(); }),
                    off);

    juce::MidiMessageSequence result;

    for (const auto& m : out)
        result.addEvent (m);

    if (hasEnd)
        result.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (std::max (endTime, out.empty() ? 0.0 : out.back().getTimeStamp())));

    result.updateMatchedPairs();
    sequence.swapWith (result);
}

/** Every event's time, bytes and the position of its linked note-off. */
std::string describe (const juce::MidiMessageSequence& sequence)
{
    std::unordered_map<const void*, int> indexOf;

    for (int e = 0; e < sequence.getNumEvents(); ++e)
        indexOf[sequence.getEventPointer (e)] = e;

    std::string text;

    for (const auto* holder : sequence)
    {
        const auto link = holder->noteOffObject == nullptr ? -1 : indexOf.count (holder->noteOffObject) > 0 ? indexOf[holder->noteOffObject]
                                                                                                            : -2;
        char line[48];
        std::snprintf (line, sizeof (line), "%.3f %d>", holder->message.getTimeStamp(), link);
        text += line;

        for (int i = 0; i < holder->message.getRawDataSize(); ++i)
            text += std::to_string (holder->message.getRawData()[i]) + ",";

        text += "\n";
    }

    return text;
}

/** A few keys on two channels struck, re-struck and released in every order, with
    controllers, notes of length 0, note-ons of velocity 0, stray note-offs, odd note
    bytes, several ends of track, events out of time order and stale links. */
juce::MidiMessageSequence randomSequence (std::mt19937& random)
{
    juce::MidiMessageSequence s;
    const auto events = 1 + (int) (random() % 40);

    for (int i = 0; i < events; ++i)
    {
        const int channel = (int) (random() % 2);
        const int note = 60 + (int) (random() % 3) + (random() % 16 == 0 ? 128 : 0);
        const double tick = (double) (random() % 12);
        juce::MidiMessage m;
        const auto kind = random() % 8;

        if (kind < 3)
            m = juce::MidiMessage (0x90 | channel, note, 1 + (int) (random() % 127));
        else if (kind < 5)
            m = juce::MidiMessage (0x80 | channel, note, 64);
        else if (kind == 5)
            m = juce::MidiMessage (0x90 | channel, note, 0);
        else if (kind == 6)
            m = juce::MidiMessage (0xb0 | channel, note, 5);
        else
            m = juce::MidiMessage::endOfTrack();

        s.addEvent (m.withTimeStamp (tick));
    }

    if (random() % 3 == 0)
        s.updateMatchedPairs();

    if (random() % 4 == 0)
        s.getEventPointer ((int) (random() % (unsigned) s.getNumEvents()))->message.setTimeStamp (-1.0 + (double) (random() % 14));

    return s;
}
} // namespace

// The merge moves the sequence's own events instead of copying them; it must give
// exactly what copying the kept ones into a new sequence gives.
TEST (NoteOverlapMerger, MergingInPlaceGivesWhatRebuildingGives)
{
    std::mt19937 random (58);

    for (int round = 0; round < 4000; ++round)
    {
        auto merged = randomSequence (random);
        juce::MidiMessageSequence rebuilt (merged);
        const auto before = describe (merged);

        NoteOverlapMerger::mergeOverlaps (merged);
        mergeByRebuilding (rebuilt);
        ASSERT_EQ (describe (merged), describe (rebuilt)) << "from\n"
                                                          << before;
    }

    // Real files, read as written and merged, as every MIDI file of the application is read.
    auto files = TestHelpers::fixture ("pop909").findChildFiles (juce::File::findFiles, false, "*.mid");
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        juce::FileInputStream asWritten (file);
        juce::MidiFile expected;
        ASSERT_TRUE (expected.readFrom (asWritten, false));

        juce::FileInputStream in (file);
        juce::MidiFile read;
        ASSERT_TRUE (readMidiStream (in, read));
        ASSERT_EQ (read.getNumTracks(), expected.getNumTracks());

        for (int t = 0; t < read.getNumTracks(); ++t)
        {
            auto track = *expected.getTrack (t);
            mergeByRebuilding (track);
            EXPECT_EQ (describe (*read.getTrack (t)), describe (track)) << file.getFileName() << " track " << t;
        }
    }
}

TEST (NoteOverlapMerger, AcrossTracksAKeyStruckInTwoTracksIsOneNoteInTheFirst)
{
    // A kick track mapped onto the snare: both tracks strike 38 on channel 10 at 0; the
    // snare track's note ends later. Channel 2 plays 38 too, which is another key.
    juce::MidiMessageSequence kicks, snares, bass;
    kicks.addEvent (juce::MidiMessage::textMetaEvent (3, "Kick"), 0);
    kicks.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 90), 0);
    kicks.addEvent (juce::MidiMessage::noteOff (10, 38), 60);
    snares.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 110), 0);
    snares.addEvent (juce::MidiMessage::noteOff (10, 38), 120);
    snares.addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 100), 480);
    snares.addEvent (juce::MidiMessage::noteOff (10, 38), 540);
    bass.addEvent (juce::MidiMessage::noteOn (2, 38, (juce::uint8) 80), 0);
    bass.addEvent (juce::MidiMessage::noteOff (2, 38), 400);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    for (auto* track : {&kicks, &snares, &bass})
    {
        track->updateMatchedPairs();
        file.addTrack (*track);
    }

    NoteOverlapMerger::mergeOverlapsAcrossTracks (file);

    ASSERT_EQ (file.getNumTracks(), 3);
    EXPECT_EQ (linkedNotes (*file.getTrack (0)), (std::vector<Span>{{10, 38, 0, 120, 110}}))
        << "the merged note keeps the first track, ends with the last note-off and sounds as the loudest";
    EXPECT_TRUE (file.getTrack (0)->getEventPointer (0)->message.isTrackNameEvent());
    EXPECT_EQ (linkedNotes (*file.getTrack (1)), (std::vector<Span>{{10, 38, 480, 540, 100}}));
    EXPECT_EQ (linkedNotes (*file.getTrack (2)), (std::vector<Span>{{2, 38, 0, 400, 80}}));
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        int ons = 0, offs = 0;
        for (const auto* holder : *file.getTrack (t))
        {
            ons += holder->message.isNoteOn() ? 1 : 0;
            offs += holder->message.isNoteOff() ? 1 : 0;
        }
        EXPECT_EQ (ons, offs) << "track " << t << " holds whole notes only";
    }

    // Tracks that share no sounding key are left as they are.
    juce::MidiFile apart;
    apart.setTicksPerQuarterNote (480);
    apart.addTrack (bass);
    apart.addTrack (snares);
    NoteOverlapMerger::mergeOverlapsAcrossTracks (apart);
    EXPECT_EQ (linkedNotes (*apart.getTrack (0)), linkedNotes (bass));
    EXPECT_EQ (linkedNotes (*apart.getTrack (1)), linkedNotes (snares));
}

TEST (NoteOverlapMerger, AcrossTracksAKeyStruckAgainInAnotherTrackKeepsBothNotesInTheirTracks)
{
    // A piano row moved onto the bass's key: the bass holds 40 from 0 to 960 while the
    // piano's track strikes it at 240 and 720. The bass note ends at the first strike; each
    // strike is a note of the piano's track, the last to the bass's own note-off.
    juce::MidiMessageSequence bass, piano;
    bass.addEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 90), 0);
    bass.addEvent (juce::MidiMessage::noteOff (2, 40), 960);
    for (double t : {240.0, 720.0})
    {
        piano.addEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 70), t);
        piano.addEvent (juce::MidiMessage::noteOff (2, 40), t + 120);
    }
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    for (auto* track : {&bass, &piano})
    {
        track->updateMatchedPairs();
        file.addTrack (*track);
    }

    NoteOverlapMerger::mergeOverlapsAcrossTracks (file);

    ASSERT_EQ (file.getNumTracks(), 2);
    EXPECT_EQ (linkedNotes (*file.getTrack (0)), (std::vector<Span>{{2, 40, 0, 240, 90}}));
    EXPECT_EQ (linkedNotes (*file.getTrack (1)), (std::vector<Span>{{2, 40, 240, 720, 70}, {2, 40, 720, 960, 70}}));
    EXPECT_EQ (noteOffCount (*file.getTrack (0)) + noteOffCount (*file.getTrack (1)), 3);
}
