/*
 * Pins down what happens when a key is struck again while it still sounds: within a track, across
 * tracks, in the converter and on reading a file. Small event lists are laid out and compared as
 * linked notes plus a count of note-offs. The random test compares the in-place layouts with plain
 * models: rebuild sorts the events, runs playedPlainly or mergedPlainly on them and links the
 * result, and describe turns both sequences into text. The models keep their state per key and
 * walk the events once, so their input has to be in time order.
 */
#include "MidoNotes.h"
#include "TestHelpers.h"
#include "midi/MidiConverter.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"

#include <gtest/gtest.h>
#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

namespace
{
// One note as the expectations state it: channel counted from 1, times in ticks, and an end of -1
// when the note-on has no linked note-off. Times are cut to int, so a difference below one tick
// does not show here; describe compares three decimals.
struct Span
{
    int channel, note, start, end, velocity;
    bool operator== (const Span& o) const
    {
        return channel == o.channel && note == o.note && start == o.start && end == o.end && velocity == o.velocity;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Span's namespace. A
// failed comparison then prints notes instead of raw bytes.
void PrintTo (const Span& s, std::ostream* os)
{
    *os << "ch" << s.channel << " " << s.note << " [" << s.start << "," << s.end << "] v" << s.velocity;
}

/** Notes as the sequence's own links give them; -1 for a note-on without a link. */
std::vector<Span> linkedNotes (const juce::MidiMessageSequence& s)
{
    // The spans come in the order of the note-ons and are not sorted, so the expected lists fix
    // that order too. Links are read as they stand: in a sequence that was never paired, the ends
    // are all -1.
    std::vector<Span> spans;
    for (const auto* holder : s)
        if (holder->message.isNoteOn())
            spans.push_back ({holder->message.getChannel(), holder->message.getNoteNumber(),
                              (int) holder->message.getTimeStamp(),
                              holder->noteOffObject != nullptr ? (int) holder->noteOffObject->message.getTimeStamp() : -1,
                              holder->message.getVelocity()});
    return spans;
}

// Counts a note-on of velocity 0 as a note-off too, the very messages linkedNotes passes over. Set
// against the number of notes, the count shows note-offs that no note is linked to.
int noteOffCount (const juce::MidiMessageSequence& s)
{
    int count = 0;
    for (const auto* holder : s)
        count += holder->message.isNoteOff (true) ? 1 : 0;
    return count;
}

// Builds a sequence from tuples of on, channel, note, tick and velocity; the velocity of a
// note-off is ignored. addEvent places an event after those already at its tick, so the order of
// the list is the order within a tick, which the legato and zero-length cases depend on. No links
// are made here.
juce::MidiMessageSequence events (std::initializer_list<std::tuple<bool, int, int, int, int>> list)
{
    juce::MidiMessageSequence s;
    for (const auto& [on, channel, note, tick, velocity] : list)
        s.addEvent (on ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity).withTimeStamp (tick)
                       : juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0).withTimeStamp (tick));
    return s;
}
} // namespace

// The same events two ways: a file's as a synthesizer plays them (pairAsPlayed: a note-off
// silences its key, whatever note struck it), and notes a tool moved onto one key, each
// with its own note-off (mergeOverlaps: the key sounds while any of them does).
TEST (NoteOverlapMerger, TableOfPairings)
{
    // The note-offs are counted apart because the notes alone do not show them all: where key 50
    // gets a note-off at 10 before it is struck at 20, one note goes with two note-offs.
    struct Pairing
    {
        std::vector<Span> notes;
        int noteOffs;
    };
    const struct
    {
        const char* what;
        juce::MidiMessageSequence input;
        Pairing played;
        // Plain braces give an empty optional, not a Pairing without notes, so a case whose merged
        // result differs has to name Pairing.
        std::optional<Pairing> merged; // none: as played
    } cases[] = {
        {"a re-strike ends the held note; the new one lasts to the note-off that silences the key",
         events ({{true, 1, 60, 0, 90}, {true, 1, 60, 240, 100}, {false, 1, 60, 480, 0}, {false, 1, 60, 720, 0}}),
         {{{1, 60, 0, 240, 90}, {1, 60, 240, 480, 100}}, 2},
         Pairing{{{1, 60, 0, 240, 90}, {1, 60, 240, 720, 100}}, 2}},
        {"hi-hats longer than their spacing: each strike ends the one before",
         events ({{true, 10, 42, 0, 70}, {true, 10, 42, 240, 71}, {false, 10, 42, 300, 0}, {true, 10, 42, 480, 72}, {false, 10, 42, 540, 0}, {false, 10, 42, 780, 0}}),
         {{{10, 42, 0, 240, 70}, {10, 42, 240, 300, 71}, {10, 42, 480, 540, 72}}, 3},
         Pairing{{{10, 42, 0, 240, 70}, {10, 42, 240, 480, 71}, {10, 42, 480, 780, 72}}, 3}},
        {"more note-ons than note-offs: the last note ends at the last note-off",
         events ({{true, 2, 36, 0, 90}, {true, 2, 36, 480, 90}, {false, 2, 36, 600, 0}}),
         {{{2, 36, 0, 480, 90}, {2, 36, 480, 600, 90}}, 2},
         {}},
        {"a re-strike doubled on its tick is one note, the louder",
         events ({{true, 1, 62, 0, 80}, {true, 1, 62, 240, 60}, {true, 1, 62, 240, 100}, {false, 1, 62, 300, 0}, {false, 1, 62, 400, 0}, {false, 1, 62, 480, 0}}),
         {{{1, 62, 0, 240, 80}, {1, 62, 240, 300, 100}}, 2},
         Pairing{{{1, 62, 0, 240, 80}, {1, 62, 240, 480, 100}}, 2}},
        {"a key never released stays so, its re-strike kept",
         events ({{true, 1, 64, 0, 100}, {true, 1, 64, 240, 100}}),
         {{{1, 64, 0, 240, 100}, {1, 64, 240, -1, 100}}, 1},
         {}},
        {"two notes on one tick are one attack, the louder: the first note-off silences it, or the key sounds to the later end",
         events ({{true, 10, 46, 0, 70}, {true, 10, 46, 0, 110}, {false, 10, 46, 60, 0}, {false, 10, 46, 120, 0}}),
         {{{10, 46, 0, 60, 110}}, 1},
         Pairing{{{10, 46, 0, 120, 110}}, 1}},
        {"a key struck twice on one tick with one note-off ends there, and so does the next note",
         events ({{true, 1, 62, 0, 90}, {true, 1, 62, 0, 90}, {false, 1, 62, 240, 0}, {true, 1, 62, 960, 90}, {false, 1, 62, 1200, 0}}),
         {{{1, 62, 0, 240, 90}, {1, 62, 960, 1200, 90}}, 2},
         Pairing{{{1, 62, 0, 960, 90}, {1, 62, 960, 1200, 90}}, 2}},
        {"a legato repeat stays two notes when the tick holds the note-off first",
         events ({{true, 1, 67, 0, 100}, {false, 1, 67, 480, 0}, {true, 1, 67, 480, 100}, {false, 1, 67, 960, 0}}),
         {{{1, 67, 0, 480, 100}, {1, 67, 480, 960, 100}}, 2},
         {}},
        {"a legato repeat stays two notes when the tick holds the note-on first",
         events ({{true, 1, 67, 0, 100}, {true, 1, 67, 480, 100}, {false, 1, 67, 480, 0}, {false, 1, 67, 960, 0}}),
         {{{1, 67, 0, 480, 100}, {1, 67, 480, 960, 100}}, 2},
         {}},
        {"a note of length 0 where the key's note ends, written note-on first, stays one",
         events ({{true, 1, 67, 0, 100}, {true, 1, 67, 480, 100}, {false, 1, 67, 480, 0}, {false, 1, 67, 480, 0}, {true, 1, 67, 960, 100}, {false, 1, 67, 1200, 0}}),
         {{{1, 67, 0, 480, 100}, {1, 67, 480, 480, 100}, {1, 67, 960, 1200, 100}}, 3},
         {}},
        {"one key on two channels is two notes",
         events ({{true, 1, 60, 0, 100}, {true, 2, 60, 100, 100}, {false, 1, 60, 200, 0}, {false, 2, 60, 300, 0}}),
         {{{1, 60, 0, 200, 100}, {2, 60, 100, 300, 100}}, 2},
         {}},
        {"a key struck twice on one tick and released once there sounds on to its later note-off",
         events ({{true, 10, 36, 0, 90}, {true, 10, 36, 0, 60}, {false, 10, 36, 0, 0}, {false, 10, 36, 300, 0}}),
         {{{10, 36, 0, 300, 90}}, 1},
         {}},
        {"a key struck twice on one tick and released twice there is a note of length 0",
         events ({{true, 1, 77, 8269, 90}, {true, 1, 77, 8269, 90}, {false, 1, 77, 8269, 0}, {false, 1, 77, 8269, 0}, {false, 1, 77, 8297, 0}}),
         {{{1, 77, 8269, 8269, 90}}, 2},
         {}},
        {"a doubled re-strike released once on its tick sounds on, the note before ended there",
         events ({{true, 1, 77, 0, 90}, {true, 1, 77, 480, 90}, {true, 1, 77, 480, 90}, {false, 1, 77, 480, 0}, {false, 1, 77, 480, 0}, {false, 1, 77, 720, 0}}),
         {{{1, 77, 0, 480, 90}, {1, 77, 480, 720, 90}}, 2},
         {}},
        {"a note of length 0 in the source stays one, not a long one",
         events ({{true, 1, 72, 100, 100}, {false, 1, 72, 100, 0}, {true, 1, 72, 400, 100}, {false, 1, 72, 500, 0}}),
         {{{1, 72, 100, 100, 100}, {1, 72, 400, 500, 100}}, 2},
         {}},
        {"a note of length 0 before the same key is struck on its tick stays one, and the next note ends at its own note-off",
         events ({{true, 1, 60, 0, 90}, {false, 1, 60, 0, 0}, {true, 1, 60, 0, 90}, {false, 1, 60, 480, 0}, {true, 1, 60, 1440, 90}, {false, 1, 60, 1920, 0}}),
         {{{1, 60, 0, 0, 90}, {1, 60, 0, 480, 90}, {1, 60, 1440, 1920, 90}}, 3},
         {}},
        {"a note of length 0 struck where another note ends is ended",
         events ({{true, 1, 60, 0, 90}, {false, 1, 60, 480, 0}, {true, 1, 64, 480, 90}, {false, 1, 64, 480, 0}, {true, 1, 67, 480, 90}, {false, 1, 67, 960, 0}}),
         {{{1, 60, 0, 480, 90}, {1, 64, 480, 480, 90}, {1, 67, 480, 960, 90}}, 3},
         {}},
        {"a note-off of a silent key is kept as it came",
         events ({{false, 1, 50, 10, 0}, {true, 1, 50, 20, 100}, {false, 1, 50, 30, 0}}),
         {{{1, 50, 20, 30, 100}}, 2},
         {}},
        {"a silent key's note-off before its note-on of the tick ends nothing",
         events ({{true, 1, 60, 0, 100}, {false, 1, 60, 240, 0}, {false, 1, 60, 480, 0}, {true, 1, 60, 480, 100}, {false, 1, 60, 960, 0}}),
         {{{1, 60, 0, 240, 100}, {1, 60, 480, 960, 100}}, 3},
         {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both layouts change the sequence they are given, so each needs its own copy of the
        // input.
        auto played = c.input, merged = c.input;
        NoteOverlapMerger::pairAsPlayed (played);
        EXPECT_EQ (linkedNotes (played), c.played.notes);
        EXPECT_EQ (noteOffCount (played), c.played.noteOffs);

        // value_or returns a new Pairing; binding it to a const reference keeps it alive for the
        // rest of the loop body.
        const auto& expected = c.merged.value_or (c.played);
        NoteOverlapMerger::mergeOverlaps (merged);
        EXPECT_EQ (linkedNotes (merged), expected.notes) << "merged";
        EXPECT_EQ (noteOffCount (merged), expected.noteOffs) << "merged";
    }
}

// The end of track at 25 lies before the note-off at 30 and has to move there. The re-strike at 10
// ends the first note, and the only note-off, at 30, ends the second although two notes were
// struck.
TEST (NoteOverlapMerger, EndOfTrackStaysLastAndOtherEventsStay)
{
    auto s = events ({{true, 1, 60, 0, 100}, {true, 1, 60, 10, 100}, {false, 1, 60, 30, 0}});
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
    // Each row is pitch, start, duration, velocity and channel. The two 60s start together and
    // become one note lasting to the later end, 480. The first 64 would last to 960 but is cut at
    // 480 by the second, which ends at 480 + 960 = 1440. Channel 0 of the pattern comes out as
    // MIDI channel 1.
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
    // Loading has already paired the notes, so a caller finds no overlap left to merge.
    EXPECT_EQ (NoteOverlapMerger::countOverlaps (track), 0);
    EXPECT_EQ (linkedNotes (track), (std::vector<Span>{{1, 60, 0, 240, 100},
                                                       {1, 67, 0, 480, 100},
                                                       {1, 60, 240, 480, 100},
                                                       {1, 67, 480, 960, 100},
                                                       {1, 64, 960, 1200, 100}}));

    // The stream reader is a second way into the same file and must give the same notes as the
    // loader.
    juce::FileInputStream in (file);
    juce::MidiFile streamed;
    ASSERT_TRUE (readMidiStream (in, streamed));
    EXPECT_EQ (linkedNotes (*streamed.getTrack (0)), linkedNotes (track));
}

namespace
{
size_t keyOf (const juce::MidiMessage& m)
{
    // Gives each channel and note a slot from 0 to 2047: channel 10, note 38 is 9 * 128 + 38 =
    // 1190. Messages without a channel report 0 and are clamped to 1, because the models take the
    // key before they look at the kind of message. The mask keeps a note byte above 127 in range,
    // so 188 shares the slot of 60.
    return (size_t) ((juce::jlimit (1, 16, m.getChannel()) - 1) * 128 + (m.getNoteNumber() & 0x7f));
}

/** A file's events as a synthesizer plays them, written the plain way: a note-on sounds
    its key, a note-off silences it; a re-strike ends the held note and leaves a note-off
    over (the first of its tick, or one to the silent key); a note-on on the held note's
    tick is the same attack, and leaves over a note-off of that tick. */
std::vector<juce::MidiMessage> playedPlainly (const std::vector<juce::MidiMessage>& events)
{
    std::array<bool, 16 * 128> held{};
    std::array<double, 16 * 128> struckAt{};
    // Positions in out rather than references, since push_back may move the storage. An entry has
    // a meaning only once its key has been struck.
    std::array<size_t, 16 * 128> writtenOn{};
    // Note-offs still to be dropped: one for each note-on that came while the key was held.
    std::array<int, 16 * 128> owed{};
    // Set by a re-strike until a note-off on the same tick has been taken as the end of the note
    // before.
    std::array<bool, 16 * 128> owesOnItsTick{};
    // Note-ons folded into the held one on its tick, less the note-offs already dropped for them
    // on that tick.
    std::array<int, 16 * 128> doubledOnItsTick{};
    std::vector<juce::MidiMessage> out;

    for (const auto& m : events)
    {
        const auto key = keyOf (m);

        if (m.isNoteOn())
        {
            if (held[key])
            {
                // A doubled attack and a re-strike both bring a note-off of their own that will be
                // left over, so the debt grows before the two are told apart.
                ++owed[key];
                auto& on = out[writtenOn[key]];

                if (struckAt[key] == m.getTimeStamp())
                {
                    // The first note-on keeps its place and takes the louder velocity; the second
                    // is not written at all.
                    if (m.getVelocity() > on.getVelocity())
                        on.setVelocity (m.getFloatVelocity());
                    ++doubledOnItsTick[key];
                    continue;
                }

                // The bytes come from the held note-on, not from m: 60 and 188 share a slot, and
                // the note-off must carry the note byte of the note it ends. The message is built
                // before push_back can move the storage that `on` refers to, so `on` must not be
                // used after this.
                out.push_back (juce::MidiMessage (0x80 | (on.getChannel() - 1), on.getRawData()[1], 0, m.getTimeStamp()));
                owesOnItsTick[key] = true;
            }
            else
            {
                // A key struck from silence has no earlier note to end. With a flag left over from
                // an old re-strike, a note-off on this tick would be dropped and a note of length
                // 0 would become a long one.
                owesOnItsTick[key] = false;
            }

            held[key] = true;
            doubledOnItsTick[key] = 0;
            struckAt[key] = m.getTimeStamp();
            writtenOn[key] = out.size();
            out.push_back (m);
        }
        else if (m.isNoteOff (true))
        {
            // This is the legato repeat written note-on first: with 67 struck at 0 and 480, the
            // re-strike has already written an end at 480. The note-off that follows at 480 is
            // therefore dropped, and the new note lasts to the one at 960.
            if (held[key] && owesOnItsTick[key] && struckAt[key] == m.getTimeStamp())
            {
                owesOnItsTick[key] = false;
                --owed[key];
                continue;
            }

            // Comes second, so that the note before is settled first. With 77 struck at 0 and
            // twice at 480, the debt is 2; the first note-off at 480 clears the re-strike, the
            // second clears the doubling, and the one at 720 ends the note. A third note-off at
            // 480 would have ended it there, with length 0.
            if (held[key] && doubledOnItsTick[key] > 0 && struckAt[key] == m.getTimeStamp())
            {
                --doubledOnItsTick[key];
                --owed[key];
                continue;
            }

            // A note-off that silences the key goes on to the push below. On a silent key it is
            // dropped only while a debt remains: with 60 struck at 0 and 240, the note-off at 480
            // ends the note and the one at 720 pays the debt. Without a debt it is a stray and is
            // kept.
            if (held[key])
                held[key] = false;
            else if (owed[key] > 0)
            {
                --owed[key];
                continue;
            }

            out.push_back (m);
        }
        else
        {
            out.push_back (m);
        }
    }

    return out;
}

/** Moved notes merged the plain way: a count of sounding notes per key; a re-strike ends
    the held note, the note-off that leaves the key silent ends the last note, the others
    are dropped; a key left sounding ends at its last note-off after its last note-on. */
std::vector<juce::MidiMessage> mergedPlainly (const std::vector<juce::MidiMessage>& events)
{
    // Note-ons of the key that no note-off has answered yet; it never falls below 0, since a
    // note-off at depth 0 is passed through as a stray.
    std::array<int, 16 * 128> depth{};
    std::array<size_t, 16 * 128> writtenOn{};
    // Position in unsilencingOffs of the latest note-off that left the key sounding, or -1 for
    // none. The fill is needed because a zeroed array would point at the first entry.
    std::array<int, 16 * 128> lastUnsilencingOff;
    lastUnsilencingOff.fill (-1);
    std::vector<juce::MidiMessage> out, unsilencingOffs;

    for (const auto& m : events)
    {
        const auto key = keyOf (m);

        if (m.isNoteOn())
        {
            // The count rises for a doubled attack too, so the key falls silent only when both
            // note-offs have come: 46 struck twice at 0 with note-offs at 60 and 120 lasts to 120,
            // where playedPlainly ends it at 60.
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

            // A note-off from before this strike cannot end the new note, so the candidate is
            // forgotten. A doubled attack leaves the loop earlier and keeps it, as it starts no
            // new note.
            lastUnsilencingOff[key] = -1;
            writtenOn[key] = out.size();
            out.push_back (m);
        }
        else if (m.isNoteOff (true) && depth[key] > 0)
        {
            if (--depth[key] == 0)
            {
                out.push_back (m);
                lastUnsilencingOff[key] = -1;
            }
            else
            {
                // Not written yet, since a later note-off may still silence the key; it is kept
                // aside as the possible end of a key that stays open.
                lastUnsilencingOff[key] = (int) unsilencingOffs.size();
                unsilencingOffs.push_back (m);
            }
        }
        else
        {
            out.push_back (m);
        }
    }

    std::vector<juce::MidiMessage> lastOffs;
    // Closes keys with more note-ons than note-offs: 36 struck at 0 and 480 with one note-off at
    // 600 is left at depth 1, and 600 becomes the end. A candidate on the note-on's own tick is
    // not taken, so such a note stays open.
    for (size_t key = 0; key < depth.size(); ++key)
        if (depth[key] > 0 && lastUnsilencingOff[key] >= 0)
            if (const auto& off = unsilencingOffs[(size_t) lastUnsilencingOff[key]]; off.getTimeStamp() > out[writtenOn[key]].getTimeStamp())
                lastOffs.push_back (off);
    // Done after the scan above, because each insertion shifts the positions that writtenOn holds.
    // upper_bound puts the note-off behind the events of its time and keeps out sorted.
    for (const auto& off : lastOffs)
        out.insert (std::upper_bound (out.begin(), out.end(), off.getTimeStamp(),
                                      [] (double t, const juce::MidiMessage& m) { return t < m.getTimeStamp(); }),
                    off);
    return out;
}

/** What the layout in place must give, written the plain way, each kept message copied
    into a new sequence: the events in time order, laid out, one end of track, linked. */
template <typename LayOut>
void rebuild (juce::MidiMessageSequence& sequence, LayOut&& layOut)
{
    std::vector<juce::MidiMessage> events;
    bool hasEnd = false;
    double endTime = 0.0;

    // Ends of track are taken out and only the latest time is remembered, so several become one
    // and none stands between the notes.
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

    // The sort must be stable: the order within a tick decides whether a note-off ends the note
    // before a strike or the new one.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.getTimeStamp() < b.getTimeStamp(); });
    const auto out = layOut (events);
    juce::MidiMessageSequence result;

    for (const auto& m : out)
        result.addEvent (m);

    // The end never comes before the last event kept: an end at 25 with a last note-off at 30 goes
    // to 30. A sequence that had no end of track gets none.
    if (hasEnd)
        result.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (std::max (endTime, out.empty() ? 0.0 : out.back().getTimeStamp())));

    // Linking waits until the sequence is complete, as a note-on is matched with a note-off that
    // follows it.
    result.updateMatchedPairs();
    sequence.swapWith (result);
}

/** Every event's time, bytes and the position of its linked note-off. */
std::string describe (const juce::MidiMessageSequence& sequence)
{
    // Two equal sequences hold their events at different addresses, so links are compared as
    // positions.
    std::unordered_map<const void*, int> indexOf;

    for (int e = 0; e < sequence.getNumEvents(); ++e)
        indexOf[sequence.getEventPointer (e)] = e;

    std::string text;

    for (const auto* holder : sequence)
    {
        // -1 stands for no link and -2 for a link to something outside this sequence. The pointer
        // is only looked up, not followed, so a link to a removed event can still be described.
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
    // Between 1 and 40 events; the lower bound keeps the modulo by getNumEvents below from
    // dividing by zero.
    const auto events = 1 + (int) (random() % 40);

    for (int i = 0; i < events; ++i)
    {
        const int channel = (int) (random() % 2);
        // Three neighbouring keys, and about one time in sixteen a note byte raised by 128, such
        // as 188 for 60. The messages are built from raw bytes to let that value through.
        const int note = 60 + (int) (random() % 3) + (random() % 16 == 0 ? 128 : 0);
        // Only twelve ticks for up to 40 events, so strikes and releases often share a tick.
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

    // addEvent inserts by time, so changing a time afterwards is what puts an event out of order.
    // The new time runs from -1 to 12, which also gives negative times. If the sequence was linked
    // just before, its links now belong to the old order.
    if (random() % 4 == 0)
        s.getEventPointer ((int) (random() % (unsigned) s.getNumEvents()))->message.setTimeStamp (-1.0 + (double) (random() % 14));

    return s;
}
} // namespace

// Both layouts move the sequence's own events instead of copying them; each must give
// exactly what copying the kept ones into a new sequence gives.
TEST (NoteOverlapMerger, LayingOutInPlaceGivesWhatRebuildingGives)
{
    // A fixed seed gives every run of one build the same 4000 inputs, so a failing round can be
    // repeated.
    std::mt19937 random (58);

    for (int round = 0; round < 4000; ++round)
    {
        const auto input = randomSequence (random);
        const auto before = describe (input);
        auto paired = input, merged = input;
        juce::MidiMessageSequence pairedAgain (input), mergedAgain (input);

        NoteOverlapMerger::pairAsPlayed (paired);
        rebuild (pairedAgain, playedPlainly);
        ASSERT_EQ (describe (paired), describe (pairedAgain)) << "paired from\n"
                                                              << before;
        NoteOverlapMerger::mergeOverlaps (merged);
        rebuild (mergedAgain, mergedPlainly);
        ASSERT_EQ (describe (merged), describe (mergedAgain)) << "merged from\n"
                                                              << before;

        // What pairAsPlayed gives has nothing left to merge (a damaged note byte above 127
        // shares its key with another, which only the pairing sorts out).
        const bool oddBytes = std::any_of (input.begin(), input.end(), [] (const auto* h) {
            return h->message.isNoteOnOrOff() && h->message.getRawData()[1] > 127;
        });
        auto again = paired;
        NoteOverlapMerger::mergeOverlaps (again);
        if (! oddBytes)
        {
            ASSERT_EQ (describe (again), describe (paired)) << "from\n"
                                                            << before;
        }
    }

    // Real files, read as written and paired, as every MIDI file of the application is read.
    auto files = TestHelpers::fixture ("pop909").findChildFiles (juce::File::findFiles, false, "*.mid");
    // Without this an empty folder would let the loop pass with nothing compared.
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::MidiFile expected;
        // These are the events before any pairing; rebuild applies the plain model to them below,
        // while readMidiStream does its own pairing.
        ASSERT_TRUE (MidiFileReader::readAsWritten (bytes.getData(), bytes.getSize(), expected));

        juce::FileInputStream in (file);
        juce::MidiFile read;
        ASSERT_TRUE (readMidiStream (in, read));
        ASSERT_EQ (read.getNumTracks(), expected.getNumTracks());

        for (int t = 0; t < read.getNumTracks(); ++t)
        {
            // A copy, because getTrack gives const access and rebuild replaces the contents.
            auto track = *expected.getTrack (t);
            rebuild (track, playedPlainly);
            EXPECT_EQ (describe (*read.getTrack (t)), describe (track)) << file.getFileName() << " track " << t;
        }
    }
}

// At tick 0 the two strikes on channel 10 fold into one note of velocity 110 in track 0. The
// note-off at 60 leaves one of them sounding, so the note ends at 120, with a note-off that came
// from the snare track. The snare at 480 meets no sounding key and stays where it is.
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
        // addTrack stores a copy, so bass and snares keep their notes for the second file below.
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
        // Counted per track, because a note-on moved or dropped without its note-off could still
        // balance over the whole file.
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
    // Bass and snares both use note 38, but on channels 2 and 10, so their keys never meet.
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

    // The strike at 240 ends the bass note. The note-off at 360 is dropped, since the bass still
    // holds the key; the strike at 720 ends the piano note before it, and the one at 840 is
    // dropped likewise. At 960 the key falls silent, and the bass's note-off ends the piano
    // track's last note.
    NoteOverlapMerger::mergeOverlapsAcrossTracks (file);

    ASSERT_EQ (file.getNumTracks(), 2);
    EXPECT_EQ (linkedNotes (*file.getTrack (0)), (std::vector<Span>{{2, 40, 0, 240, 90}}));
    EXPECT_EQ (linkedNotes (*file.getTrack (1)), (std::vector<Span>{{2, 40, 240, 720, 70}, {2, 40, 720, 960, 70}}));
    EXPECT_EQ (noteOffCount (*file.getTrack (0)) + noteOffCount (*file.getTrack (1)), 3);
}

// A piano score's two hands on channel 1 as a synthesizer plays them together: a note-off
// silences its key whichever hand wrote it, and a key struck in both hands is struck again.
TEST (NoteOverlapMerger, AcrossTracksTheHandsArePairedAsTheyArePlayedTogether)
{
    const struct
    {
        const char* what;
        juce::MidiMessageSequence right, left;
        // What each track holds afterwards, in the order of its note-ons. A note belongs to the
        // track that struck it, whichever track's note-off ended it; a hand left without notes has
        // an empty list.
        std::vector<Span> rightNotes, leftNotes;
    } cases[] = {
        {"the left hand strikes a key the right holds: the right's note ends there, the left's at its own note-off",
         events ({{true, 1, 77, 0, 90}, {false, 1, 77, 960, 0}}),
         events ({{true, 1, 77, 480, 70}, {false, 1, 77, 720, 0}}),
         {{1, 77, 0, 480, 90}},
         {{1, 77, 480, 720, 70}}},
        {"the right hand's note-off silences the note the left struck again",
         events ({{true, 1, 77, 0, 90}, {false, 1, 77, 700, 0}}),
         events ({{true, 1, 77, 480, 70}, {false, 1, 77, 960, 0}}),
         {{1, 77, 0, 480, 90}},
         {{1, 77, 480, 700, 70}}},
        {"both hands strike a key on one tick: one note, in the right hand, the louder, silenced by the first note-off",
         events ({{true, 1, 60, 0, 70}, {false, 1, 60, 960, 0}}),
         events ({{true, 1, 60, 0, 100}, {false, 1, 60, 480, 0}}),
         {{1, 60, 0, 480, 100}},
         {}},
        {"a note-off the other hand writes for a key it never struck silences the key",
         events ({{true, 1, 64, 0, 90}, {false, 1, 64, 960, 0}}),
         events ({{false, 1, 64, 480, 0}, {true, 1, 48, 480, 80}, {false, 1, 48, 960, 0}}),
         {{1, 64, 0, 480, 90}},
         {{1, 48, 480, 960, 80}}},
        {"a hand's note-off at the tick the other hand strikes the key ends the note before",
         events ({{true, 1, 67, 0, 90}, {false, 1, 67, 480, 0}}),
         events ({{true, 1, 67, 480, 80}, {false, 1, 67, 960, 0}}),
         {{1, 67, 0, 480, 90}},
         {{1, 67, 480, 960, 80}}},
        {"hands apart in time, or on keys of their own, keep their notes",
         events ({{true, 1, 72, 0, 90}, {false, 1, 72, 480, 0}, {true, 1, 60, 480, 90}, {false, 1, 60, 960, 0}}),
         events ({{true, 1, 72, 480, 80}, {false, 1, 72, 960, 0}, {true, 2, 60, 0, 80}, {false, 2, 60, 960, 0}}),
         {{1, 72, 0, 480, 90}, {1, 60, 480, 960, 90}},
         {{2, 60, 0, 960, 80}, {1, 72, 480, 960, 80}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence right (c.right), left (c.left);
        right.addEvent (juce::MidiMessage::textMetaEvent (3, "Right"), 0);
        // No event of the cases lies beyond 960, and one added later goes behind those of its
        // tick, so the end starts out as the last event of each hand.
        right.addEvent (juce::MidiMessage::endOfTrack(), 960);
        left.addEvent (juce::MidiMessage::endOfTrack(), 960);
        file.addTrack (right);
        file.addTrack (left);

        // Unlike the merge, the first note-off to reach a sounding key ends it: in the second case
        // the left hand's note from 480 stops at the right hand's 700, not at its own 960.
        NoteOverlapMerger::pairAsPlayedAcrossTracks (file);

        ASSERT_EQ (file.getNumTracks(), 2);
        EXPECT_EQ (linkedNotes (*file.getTrack (0)), c.rightNotes);
        EXPECT_EQ (linkedNotes (*file.getTrack (1)), c.leftNotes);
        // The name was added behind the note at tick 0, so it is searched for instead of expected
        // at position 0.
        EXPECT_TRUE (std::any_of (file.getTrack (0)->begin(), file.getTrack (0)->end(), [] (const auto* h) { return h->message.isTrackNameEvent(); }));
        for (int t = 0; t < 2; ++t)
        {
            const auto& track = *file.getTrack (t);
            // In the fourth case the left hand's note-off at 480 ends the right hand's note. The
            // right track must then hold that one end and no longer its own note-off at 960, while
            // the left track keeps only the note-off of its 48.
            EXPECT_EQ (noteOffCount (track), (int) linkedNotes (track).size()) << "track " << t << " holds whole notes only";
            EXPECT_TRUE (track.getEventPointer (track.getNumEvents() - 1)->message.isEndOfTrackMetaEvent()) << "track " << t;
        }
    }
}
