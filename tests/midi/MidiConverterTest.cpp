#include "midi/MidiAlgorithms.h"
#include "midi/ChordDetector.h"
#include "midi/VivarOraProcessor.h"

#include <gtest/gtest.h>

using namespace MidiAlgorithms;

namespace
{
    juce::MidiMessage at (juce::MidiMessage m, double tick) { return m.withTimeStamp (tick); }

    int countNoteOns (const juce::MidiMessageSequence& s)
    {
        int n = 0;
        for (auto* e : s)
            n += e->message.isNoteOn() ? 1 : 0;
        return n;
    }
}

TEST (MidiConverterTest, EmptySequenceGivesEmptyPattern)
{
    auto p = MidiConverter::fromJuce ({}, 96);
    EXPECT_TRUE (p.notes.empty());
    EXPECT_TRUE (p.tempoEvents.empty() && p.timeSignatures.empty() && p.controlChanges.empty());
    EXPECT_EQ (p.lengthTicks, 0);
    EXPECT_EQ (p.ppq, 96);
    EXPECT_FALSE (p.hasDrums);
}

TEST (MidiConverterTest, NoteDurations)
{
    juce::MidiMessageSequence s;
    // 60 never ends; 62 ends on its own tick; 64's note-off on another channel and
    // another note do not end it, the velocity-0 note-on does.
    s.addEvent (at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0));
    s.addEvent (at (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 100));
    s.addEvent (at (juce::MidiMessage::noteOff (1, 62), 100));
    s.addEvent (at (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 200));
    s.addEvent (at (juce::MidiMessage::noteOff (3, 64), 250));
    s.addEvent (at (juce::MidiMessage::noteOff (2, 65), 260));
    s.addEvent (at (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 0), 300.7));
    s.addEvent (at (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 90), 400));

    auto p = MidiConverter::fromJuce (s, 480);
    ASSERT_EQ (p.notes.size(), 4u);
    EXPECT_EQ (p.notes[0].duration, 480);
    EXPECT_EQ (p.notes[1].duration, 1);
    EXPECT_EQ (p.notes[2].duration, 100);
    EXPECT_EQ (p.notes[2].channel, 1);
    EXPECT_TRUE (p.hasDrums);
    EXPECT_EQ (p.lengthTicks, 400);
}
