/*
 * Tests the conversion between JUCE sequences and the pattern type, in each direction and as a
 * round trip. Reading turns note-ons and their ends into notes with a start and a duration, counts
 * channels from 0 instead of 1, and replaces unusable tempos, denominators and time formats.
 * Writing brings values into MIDI's ranges, orders the events by time and closes with one end of
 * track. The round trips matter because a small loss in either direction, such as one microsecond
 * of tempo, would show only there.
 */
#include "midi/MidiConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace MidiAlgorithms;

namespace
{
juce::MidiMessage at (juce::MidiMessage m, double tick)
{
    return m.withTimeStamp (tick);
}

// Builds an event from raw bytes, status and length included, so a test can hold values that the
// normal factory calls are not meant to produce, such as a tempo of zero.
juce::MidiMessage meta (std::initializer_list<juce::uint8> bytes, double tick)
{
    std::vector<juce::uint8> data (bytes);
    return juce::MidiMessage (data.data(), (int) data.size(), tick);
}

// Channels here count from 0, so channel 9 is the drum channel that JUCE calls 10. The order of
// the arguments is the order of the NoteEvent fields.
NoteEvent note (int pitch, int start, int duration, int velocity = 100, int channel = 0)
{
    return {pitch, start, duration, velocity, channel};
}
} // namespace

TEST (MidiConverterTest, EmptySequenceGivesEmptyPattern)
{
    auto p = MidiConverter::fromJuce ({}, 96);
    EXPECT_TRUE (p.notes.empty());
    EXPECT_TRUE (p.tempoEvents.empty() && p.timeSignatures.empty() && p.controlChanges.empty());
    EXPECT_EQ (p.lengthTicks, 0);
    EXPECT_EQ (p.ppq, 96);
    EXPECT_FALSE (p.hasDrums);
}

TEST (MidiConverterTest, NoteDurationsComeFromTheFirstMatchingNoteOff)
{
    juce::MidiMessageSequence s;
    // 60 never ends; 62 ends on its own tick, a note of length 0; 64's note-off on another
    // channel and the note-off of another note do not end it, the velocity-0 note-on does.
    s.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0));
    s.addEvent (at (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 91), 100));
    s.addEvent (at (juce::MidiMessage::noteOff (1, 62), 100));
    s.addEvent (at (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 92), 200));
    s.addEvent (at (juce::MidiMessage::noteOff (3, 64), 250));
    s.addEvent (at (juce::MidiMessage::noteOff (2, 65), 260));
    s.addEvent (at (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 0), 300.7));
    s.addEvent (at (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 93), 400.9));

    auto p = MidiConverter::fromJuce (s, 480);
    // Key 60 has no end and gets a quarter, 480 ticks. Key 64 starts at 200 and ends at 300.7,
    // which gives 100 whole ticks.
    ASSERT_EQ (p.notes.size(), 4u);
    EXPECT_EQ (p.notes[0].duration, 480);
    EXPECT_EQ (p.notes[1].duration, 0);
    EXPECT_EQ (p.notes[2].duration, 100);
    EXPECT_EQ (p.notes[2].channel, 1);
    EXPECT_EQ (p.notes[2].velocity, 92);
    EXPECT_EQ (p.notes[3].startTick, 400);
    EXPECT_EQ (p.notes[3].channel, 9);
    EXPECT_TRUE (p.hasDrums);
    // The length is the tick of the last event, 400.9 cut to 400. The quarter given to the unended
    // last note, which would reach 880, does not extend it.
    EXPECT_EQ (p.lengthTicks, 400);
}

TEST (MidiConverterTest, NoteOffBeforeItsNoteOnOnTheSameTickIsNotFound)
{
    juce::MidiMessageSequence s;
    s.addEvent (at (juce::MidiMessage::noteOff (1, 60), 50));
    s.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 50));

    // The search for an end starts behind the note-on, so the earlier note-off is passed over and
    // the note gets a quarter, here 240 ticks.
    auto p = MidiConverter::fromJuce (s, 240);
    ASSERT_EQ (p.notes.size(), 1u);
    EXPECT_EQ (p.notes[0].duration, 240);
}

TEST (MidiConverterTest, AKeyStruckAgainEndsTheHeldNoteAndTheNextNoteOffTheLast)
{
    // (on, tick) events of key 60 on channel 1, and the (start, duration) of the notes read.
    const struct
    {
        const char* what;
        std::vector<std::pair<bool, int>> events;
        // In the three-strikes row the strikes at 100 and 200 end the notes before them, and the
        // note-off at 250 ends the last after 50 ticks. The note-offs at 260 and 400 then find
        // nothing to end and add no note.
        std::vector<std::pair<int, int>> notes;
    } cases[] = {
        {"two note-ons, two note-offs", {{true, 0}, {true, 100}, {false, 300}, {false, 500}}, {{0, 100}, {100, 200}}},
        {"one note-off for two note-ons", {{true, 0}, {true, 100}, {false, 300}}, {{0, 100}, {100, 200}}},
        {"three strikes", {{true, 0}, {true, 100}, {true, 200}, {false, 250}, {false, 260}, {false, 400}}, {{0, 100}, {100, 100}, {200, 50}}},
        {"struck twice on one tick: one attack", {{true, 0}, {true, 0}, {false, 100}, {false, 200}}, {{0, 100}}},
        {"struck twice on one tick with one note-off", {{true, 0}, {true, 0}, {false, 100}, {true, 400}, {false, 500}}, {{0, 100}, {400, 100}}},
        {"a legato repeat", {{true, 0}, {false, 100}, {true, 100}, {false, 200}}, {{0, 100}, {100, 100}}},
        {"a note of length 0 before the key is struck on its tick", {{true, 0}, {false, 0}, {true, 0}, {false, 480}, {true, 1440}, {false, 1920}}, {{0, 0}, {0, 480}, {1440, 480}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MidiMessageSequence s;
        // addEvent puts an event behind those of equal time, so the order in the table is also the
        // order within a tick. The rows with two events on one tick depend on this.
        for (auto [on, tick] : c.events)
            s.addEvent (at (on ? juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) : juce::MidiMessage::noteOff (1, 60), tick));

        auto p = MidiConverter::fromJuce (s, 480);
        std::vector<std::pair<int, int>> notes;
        for (const auto& n : p.notes)
            notes.emplace_back (n.startTick, n.duration);
        // Sorted so that the comparison does not depend on the order in which the notes are
        // listed.
        std::sort (notes.begin(), notes.end());
        EXPECT_EQ (notes, c.notes);
    }
}

TEST (MidiConverterTest, ManyNotesWithoutNoteOffsLastToTheirKeysNextStrikeOrAQuarter)
{
    // Files of many notes that are never ended must load in linear time. Each key comes
    // again 128 ticks later, which ends the note before; the last of each key lasts a quarter.
    juce::MidiMessageSequence s;
    // Since 16 divides 128, a key comes back on the same channel each time: key 5 sounds on
    // channel 6 at ticks 5, 133, 261 and so on.
    for (int i = 0; i < 100000; ++i)
        s.addEvent (at (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 90), i));

    auto p = MidiConverter::fromJuce (s, 96);
    ASSERT_EQ (p.notes.size(), 100000u);
    // The note at 99871 is struck again at 99999, the last event, and so lasts 128. The one at
    // 99872 would need a strike at 100000, which does not exist, so it lasts a quarter, 96.
    for (auto& n : p.notes)
        ASSERT_EQ (n.duration, n.startTick < 100000 - 128 ? 128 : 96);
}

TEST (MidiConverterTest, TempoAndTimeSignatures)
{
    juce::MidiMessageSequence s;
    s.addEvent (at (juce::MidiMessage::tempoMetaEvent (500000), 0));
    // Three zero bytes mean 0 microseconds per quarter, which has no finite tempo; the reader has
    // to give 120 bpm instead of dividing by it.
    s.addEvent (meta ({0xff, 0x51, 0x03, 0, 0, 0}, 10));
    s.addEvent (at (juce::MidiMessage::timeSignatureMetaEvent (6, 8), 20));
    s.addEvent (meta ({0xff, 0x58, 0x04, 3, 200, 24, 8}, 30)); // corrupt power
    s.addEvent (at (juce::MidiMessage::controllerEvent (3, 7, 99), 40));
    s.addEvent (at (juce::MidiMessage::programChange (1, 5), 50));

    auto p = MidiConverter::fromJuce (s, 480);
    ASSERT_EQ (p.tempoEvents.size(), 2u);
    EXPECT_DOUBLE_EQ (p.tempoEvents[0].bpm, 120.0);
    EXPECT_DOUBLE_EQ (p.tempoEvents[1].bpm, 120.0);
    ASSERT_EQ (p.timeSignatures.size(), 2u);
    EXPECT_EQ (p.timeSignatures[0].numerator, 6);
    EXPECT_EQ (p.timeSignatures[0].denominator, 8);
    EXPECT_EQ (p.timeSignatures[1].numerator, 3);
    EXPECT_GT (p.timeSignatures[1].denominator, 0);
    // The event asks for 2 to the power 200. The test fixes only a range, above 0 and at most 128,
    // not the exact substitute.
    EXPECT_LE (p.timeSignatures[1].denominator, 128);
    ASSERT_EQ (p.controlChanges.size(), 1u);
    EXPECT_EQ (p.controlChanges[0].channel, 2);
    EXPECT_EQ (p.controlChanges[0].controller, 7);
    EXPECT_EQ (p.controlChanges[0].value, 99);
    // The program change at 50 is not stored in the pattern but still counts for its length.
    EXPECT_EQ (p.lengthTicks, 50);
}

TEST (MidiConverterTest, DenominatorPowersAreLimited)
{
    for (int power : {0, 3, 7, 31, 32, 255})
    {
        const auto d = MidiConverter::denominatorFromPower (power);
        EXPECT_GT (d, 0) << power;
        // A power of two has a single bit set, so d & (d - 1) is 0: 8 & 7 is 0, while 6 & 5 is 4.
        // With powers of 31 and more, a plain shift of an int would overflow.
        EXPECT_EQ (d & (d - 1), 0) << power;
    }
    EXPECT_EQ (MidiConverter::denominatorFromPower (3), 8);
    EXPECT_EQ (MidiConverter::powerFromDenominator (8), 3);
    // A denominator between two powers goes up to the next: 5 lies above 4, so the answer is 3,
    // for 8.
    EXPECT_EQ (MidiConverter::powerFromDenominator (5), 3);
    EXPECT_EQ (MidiConverter::powerFromDenominator (1), 0);
    EXPECT_EQ (MidiConverter::powerFromDenominator (-4), 0);
    // The largest int is no power of two, and the next one above it does not fit an int, so the
    // search has to stop at 30.
    EXPECT_LE (MidiConverter::powerFromDenominator (std::numeric_limits<int>::max()), 30);
}

TEST (MidiConverterTest, ToJuceWritesNotesWithClampedValues)
{
    MidiPattern p;
    // Each note breaks another limit: velocity 200 and channel -1, then pitch 128, velocity 256
    // and channel 20, then pitch -3, and last velocity -5. Masking with 127 would turn 200 into 72
    // and 256 into 0.
    p.notes = {note (60, 0, 100, 200, -1), note (128, 10, 0, 256, 20), note (-3, 20, 5, 0, 3),
               note (64, 30, 10, -5, 15)};
    auto s = MidiConverter::toJuce (p);

    // Note-ons are status 0x9n, velocity 0 included; note-offs are written as 0x8n.
    std::vector<const juce::MidiMessageSequence::MidiEventHolder*> ons;
    // By default isNoteOn() answers false for velocity 0, which would lose two of the four notes,
    // so the status byte itself is compared.
    for (auto* e : s)
        if ((e->message.getRawData()[0] & 0xf0) == 0x90)
            ons.push_back (e);

    ASSERT_EQ (ons.size(), 4u);
    EXPECT_EQ (ons[0]->message.getChannel(), 1);
    EXPECT_EQ (ons[0]->message.getVelocity(), 127);
    EXPECT_EQ (ons[1]->message.getNoteNumber(), 127); // clamped, not masked to 0
    EXPECT_EQ (ons[1]->message.getVelocity(), 127);   // 256 is not 0
    EXPECT_EQ (ons[1]->message.getChannel(), 16);
    EXPECT_EQ (ons[2]->message.getNoteNumber(), 0);
    EXPECT_EQ (ons[2]->message.getVelocity(), 0); // a note-on with velocity 0
    EXPECT_EQ (ons[3]->message.getVelocity(), 0);

    // The note of length 0 stays one, its note-off right after its note-on.
    ASSERT_NE (ons[1]->noteOffObject, nullptr);
    EXPECT_DOUBLE_EQ (ons[1]->noteOffObject->message.getTimeStamp(), 10.0);
    EXPECT_EQ (s.getIndexOf (ons[1]->noteOffObject), s.getIndexOf (ons[1]) + 1);
}

TEST (MidiConverterTest, ToJuceOrdersEventsAndEndsWithOneEndOfTrack)
{
    MidiPattern p;
    p.lengthTicks = 0;
    p.notes = {note (60, 0, 480)};
    p.tempoEvents = {{0, 120.0}};
    p.timeSignatures = {{0, 6, 8}, {960, 3, 5}};
    p.controlChanges = {{0, 0, 7, 200}};
    auto s = MidiConverter::toJuce (p);

    // One note gives two events; one tempo, two signatures, one controller and the end of track
    // make seven. At tick 0 the note-on comes first, then tempo, signature and controller.
    ASSERT_EQ (s.getNumEvents(), 7);
    EXPECT_TRUE (s.getEventPointer (0)->message.isNoteOn());
    EXPECT_TRUE (s.getEventPointer (1)->message.isTempoMetaEvent());
    EXPECT_EQ (s.getEventPointer (1)->message.getTempoSecondsPerQuarterNote(), 0.5);
    EXPECT_TRUE (s.getEventPointer (2)->message.isTimeSignatureMetaEvent());
    EXPECT_EQ (s.getEventPointer (2)->message.getMetaEventData()[1], 3);
    EXPECT_TRUE (s.getEventPointer (3)->message.isController());
    // Controller values are masked, not clamped like velocities: 200 becomes 72.
    EXPECT_EQ (s.getEventPointer (3)->message.getControllerValue(), 200 & 127);
    EXPECT_TRUE (s.getEventPointer (4)->message.isNoteOff());
    EXPECT_EQ (s.getEventPointer (5)->message.getMetaEventData()[1], 3); // 5 -> next power, 8
    EXPECT_TRUE (s.getEventPointer (6)->message.isEndOfTrackMetaEvent());
    // The end of track goes to the later of lengthTicks and the last event. Here lengthTicks is 0,
    // so the signature at 960 decides; below, an empty pattern of length 5000 ends at 5000.
    EXPECT_DOUBLE_EQ (s.getEventTime (6), 960.0);

    MidiPattern empty;
    empty.lengthTicks = 0;
    auto e = MidiConverter::toJuce (empty);
    ASSERT_EQ (e.getNumEvents(), 1);
    EXPECT_TRUE (e.getEventPointer (0)->message.isEndOfTrackMetaEvent());

    empty.lengthTicks = 5000;
    EXPECT_DOUBLE_EQ (MidiConverter::toJuce (empty).getEventTime (0), 5000.0);
}

TEST (MidiConverterTest, RoundTripKeepsNotesTempoSignaturesAndControllers)
{
    MidiPattern p;
    p.ppq = 96;
    p.notes = {note (36, 0, 48, 100, 9), note (60, 0, 96, 80, 0), note (67, 96, 200, 70, 1)};
    p.tempoEvents = {{0, 90.0}};
    p.timeSignatures = {{0, 7, 8}};
    p.controlChanges = {{10, 1, 64, 127}};
    // The last note ends at 96 + 200 = 296, so a length of 384 survives only if the end of track
    // carries it.
    p.lengthTicks = 384;

    auto back = MidiConverter::fromJuce (MidiConverter::toJuce (p), 96);
    EXPECT_EQ (back.lengthTicks, 384);
    EXPECT_TRUE (back.hasDrums);
    ASSERT_EQ (back.notes.size(), 3u);
    // The source notes are listed by rising pitch, so sorting by pitch lines both lists up for the
    // loop.
    std::sort (back.notes.begin(), back.notes.end(), [] (auto& a, auto& b) { return a.pitch < b.pitch; });
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (back.notes[i].pitch, p.notes[i].pitch);
        EXPECT_EQ (back.notes[i].startTick, p.notes[i].startTick);
        EXPECT_EQ (back.notes[i].duration, p.notes[i].duration);
        EXPECT_EQ (back.notes[i].velocity, p.notes[i].velocity);
        EXPECT_EQ (back.notes[i].channel, p.notes[i].channel);
    }
    ASSERT_EQ (back.tempoEvents.size(), 1u);
    // 90 bpm is 666666.67 microseconds per quarter, and a MIDI tempo holds whole ones, so the
    // value comes back close but not equal.
    EXPECT_NEAR (back.tempoEvents[0].bpm, 90.0, 1e-3);
    ASSERT_EQ (back.timeSignatures.size(), 1u);
    EXPECT_EQ (back.timeSignatures[0].denominator, 8);
    ASSERT_EQ (back.controlChanges.size(), 1u);
    EXPECT_EQ (back.controlChanges[0].value, 127);
}

TEST (MidiConverterTest, TempoMicrosecondsSurviveARoundTrip)
{
    // Tempos of real songs whose microseconds a truncating conversion made one less.
    for (int micros : {1034482, 517241, 928877, 789473, 983605, 500000, 1, 0xffffff})
    {
        juce::MidiMessageSequence s;
        s.addEvent (juce::MidiMessage::tempoMetaEvent (micros).withTimeStamp (0));
        const auto back = MidiConverter::toJuce (MidiConverter::fromJuce (s, 480));
        // Stays -1 if no tempo event is written, which matches none of the inputs. The last of
        // those, 0xffffff, is the largest value three bytes hold.
        int found = -1;
        for (const auto* h : back)
            if (h->message.isTempoMetaEvent())
                found = (int) std::lround (h->message.getTempoSecondsPerQuarterNote() * 1.0e6);
        EXPECT_EQ (found, micros);
    }
}

TEST (MidiConverterTest, TicksPerQuarterOfUnusableTimeFormatIs480)
{
    EXPECT_EQ (MidiConverter::ticksPerQuarterOf (96), 96);
    EXPECT_EQ (MidiConverter::ticksPerQuarterOf (0), 480);
    // As a signed 16-bit value this is negative, which marks time in frames, not ticks per
    // quarter. 480 then stands in, as it does for 0.
    EXPECT_EQ (MidiConverter::ticksPerQuarterOf ((short) 0xE728), 480); // 25 fps SMPTE
    EXPECT_EQ (MidiConverter::fromJuce ({}, 0).ppq, 480);
}
