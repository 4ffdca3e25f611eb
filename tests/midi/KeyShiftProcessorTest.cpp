/*
 * Runs KeyShiftProcessor over short sequences built in memory and reads back the pitches. Mode 0
 * moves notes by the distance between two roots; mode 1 pulls them into a scale on the target root
 * and treats notes outside it as foreignNotesMode says. applySequence changes the sequence in
 * place, so each case builds or copies its own.
 */
#include "midi/KeyShiftProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Params = KeyShiftProcessor::KeyShiftParams;

Params transpose (int source, int target)
{
    Params p;
    p.enabled = true;
    p.mode = 0;
    p.sourceRoot = source;
    p.targetRoot = target;
    return p;
}

// The source root stays at its default, since mode 1 does not use it.
Params quantise (int target, const char* scale, const char* foreign = "constrain")
{
    Params p;
    p.enabled = true;
    p.mode = 1;
    p.targetRoot = target;
    p.scaleIntervals = KeyShiftProcessor::getScaleIntervals (scale);
    p.foreignNotesMode = foreign;
    return p;
}

// Each note lasts 1 and the next starts 2 after it, so notes never overlap and each note-on is
// paired with its own note-off.
juce::MidiMessageSequence notes (std::initializer_list<int> pitches)
{
    juce::MidiMessageSequence s;
    double t = 0;
    for (auto p : pitches)
    {
        s.addEvent (juce::MidiMessage::noteOn (1, p, (juce::uint8) 100).withTimeStamp (t));
        s.addEvent (juce::MidiMessage::noteOff (1, p, (juce::uint8) 0).withTimeStamp (t + 1));
        t += 2;
    }
    s.updateMatchedPairs();
    return s;
}

// isNoteOn() is false for velocity 0, so note-ons that act as note-offs are left out.
std::vector<int> noteOnPitches (const juce::MidiMessageSequence& s)
{
    std::vector<int> out;
    for (int i = 0; i < s.getNumEvents(); ++i)
        if (s.getEventPointer (i)->message.isNoteOn())
            out.push_back (s.getEventPointer (i)->message.getNoteNumber());
    return out;
}
} // namespace

TEST (KeyShiftProcessor, TransposeTakesTheShortWay)
{
    struct Case
    {
        int source, target, note, expected;
    };

    // Differences above 6 go down instead: 0 to 9 is 9 - 12 = -3, so 60 becomes 57, while exactly
    // 6 keeps its direction. At the edge, 125 + 6 = 131 is above 127 and drops an octave to 119; 2
    // - 5 = -3 is raised to 9.
    const Case cases[]{
        {0, 9, 60, 57},
        {9, 0, 60, 63},
        {0, 7, 60, 55},
        {0, 6, 60, 66},
        {6, 0, 60, 54},
        {0, 6, 125, 119}, // past the keyboard's edge: the nearest octave that fits
        {0, 7, 2, 9},
    };

    for (const auto& c : cases)
    {
        auto s = notes ({c.note});
        KeyShiftProcessor::applySequence (s, transpose (c.source, c.target));
        EXPECT_EQ (noteOnPitches (s), std::vector<int>{c.expected}) << c.source << "->" << c.target;
        EXPECT_EQ (s.getEventPointer (0)->noteOffObject != nullptr, true);
    }
}

TEST (KeyShiftProcessor, NoteOffsAndOtherEvents)
{
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100).withTimeStamp (0));
    s.addEvent (juce::MidiMessage::controllerEvent (2, 64, 127).withTimeStamp (0.5));
    s.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 0).withTimeStamp (1));
    s.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 90).withTimeStamp (2));
    s.addEvent (juce::MidiMessage::noteOff (2, 62, (juce::uint8) 33).withTimeStamp (3));
    s.addEvent (juce::MidiMessage::tempoMetaEvent (400000).withTimeStamp (3));

    auto unchanged = s;
    KeyShiftProcessor::applySequence (unchanged, transpose (4, 4));
    EXPECT_TRUE (unchanged.getEventPointer (2)->message.isNoteOn (true)); // equal roots: untouched

    KeyShiftProcessor::applySequence (s, transpose (0, 2));
    ASSERT_EQ (s.getNumEvents(), 6);
    EXPECT_EQ (s.getEventPointer (0)->message.getNoteNumber(), 62);
    EXPECT_TRUE (s.getEventPointer (1)->message.isController());
    EXPECT_EQ (s.getEventPointer (1)->message.getChannel(), 2);

    const auto& off = s.getEventPointer (2)->message;
    // The status byte is read directly because isNoteOff() also accepts a velocity-0 note-on and
    // would not show the change.
    EXPECT_EQ (off.getRawData()[0] & 0xf0, 0x80); // velocity-0 note-on comes out as a note-off
    EXPECT_EQ (off.getVelocity(), 0);
    EXPECT_EQ (off.getNoteNumber(), 62);
    EXPECT_EQ (s.getEventPointer (4)->message.getVelocity(), 33);
    EXPECT_TRUE (s.getEventPointer (5)->message.isTempoMetaEvent());
    EXPECT_DOUBLE_EQ (s.getEventPointer (5)->message.getTimeStamp(), 3.0);
}

TEST (KeyShiftProcessor, QuantiseConstrainsToNearestScaleTone)
{
    struct Case
    {
        int target;
        const char* scale;
        int note, expected;
    };

    // A tie goes to the interval listed first, and the octave is counted from C. 59 in C minor is
    // one step from both 10 and 0; 0 is listed first, so it becomes the C of its own octave, 48.
    // 60 in D major lies 10 above D, between 9 and 11; 9 gives B, which is 71 in the octave
    // starting at 60.
    const Case cases[]{
        {0, "major", 61, 60},
        {0, "major", 66, 65},
        {0, "major", 58, 57},
        {0, "major", 64, 64},
        {0, "minor", 59, 48},
        {0, "minor", 64, 63},
        {2, "major", 60, 71},
    };

    for (const auto& c : cases)
    {
        auto s = notes ({c.note});
        KeyShiftProcessor::applySequence (s, quantise (c.target, c.scale));
        EXPECT_EQ (noteOnPitches (s), std::vector<int>{c.expected}) << c.scale << " " << c.note;
    }
}

TEST (KeyShiftProcessor, ForeignNoteModes)
{
    auto filtered = notes ({60, 61, 62});
    KeyShiftProcessor::applySequence (filtered, quantise (0, "major", "filter"));
    EXPECT_EQ (filtered.getNumEvents(), 4); // C# vanishes with its note-off
    EXPECT_EQ (noteOnPitches (filtered), (std::vector<int>{60, 62}));

    auto kept = notes ({60, 61, 62});
    KeyShiftProcessor::applySequence (kept, quantise (0, "major", "keep"));
    EXPECT_EQ (noteOnPitches (kept), (std::vector<int>{60, 61, 62}));

    auto sourceIgnored = notes ({61});
    auto params = quantise (0, "major");
    params.sourceRoot = 5;
    KeyShiftProcessor::applySequence (sourceIgnored, params);
    EXPECT_EQ (noteOnPitches (sourceIgnored), std::vector<int>{60});
}

TEST (KeyShiftProcessor, GuardsLeaveTheSequenceAlone)
{
    // Each entry breaks one condition: switched off, unknown mode, empty scale. Note 61 shows any
    // slip, since the transpose would give 66 and C major 60.
    std::vector<Params> guards;
    guards.push_back (transpose (0, 5));
    guards.back().enabled = false;
    guards.push_back (transpose (0, 5));
    guards.back().mode = 2;
    guards.push_back (quantise (0, "major"));
    guards.back().scaleIntervals.clear();

    for (const auto& p : guards)
    {
        auto s = notes ({61});
        KeyShiftProcessor::applySequence (s, p);
        EXPECT_EQ (noteOnPitches (s), std::vector<int>{61});
    }
}

TEST (KeyShiftProcessor, ScaleTable)
{
    EXPECT_EQ (KeyShiftProcessor::getScaleIntervals ("Dorian"), (std::vector<int>{0, 2, 3, 5, 7, 9, 10}));
    // The lookup ignores case, and a name without an entry, such as blues, gets the major scale.
    EXPECT_EQ (KeyShiftProcessor::getScaleIntervals ("blues"), (std::vector<int>{0, 2, 4, 5, 7, 9, 11}));
    EXPECT_EQ (KeyShiftProcessor::getScaleIntervals ("HARM_MINOR"), (std::vector<int>{0, 2, 3, 5, 7, 8, 11}));
}
