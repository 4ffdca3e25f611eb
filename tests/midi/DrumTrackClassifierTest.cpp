/*
 * Builds drum tracks note by note and checks how DrumTrackClassifier sorts the played pitches into
 * the lanes kick, backbeat, timekeeper, ornament and other. detectLanes takes a sequence and its
 * ticks per quarter note and returns the pitches of each lane with a confidence, while
 * looksLikeDrums judges a part from its notes, channel and pitch range. Most lane tests start from
 * basicGroove and add a few hits, so its lanes serve as the known result. The rest use odd ticks,
 * resolutions and time signatures that must not upset the sorting.
 */
#include "midi/DrumTrackClassifier.h"

#include "MidiTestFiles.h"

#include <gtest/gtest.h>

using namespace MidiTestFiles;

namespace
{
void hit (juce::MidiMessageSequence& s, int pitch, double t, int velocity = 100)
{
    addNote (s, 10, pitch, t, 30, velocity);
}

// Four 4/4 bars at 480 ticks per quarter: pitch 42 on each eighth, 36 on beats one and three, 38
// on beats two and four.
juce::MidiMessageSequence basicGroove()
{
    juce::MidiMessageSequence s;
    for (int bar = 0; bar < 4; ++bar)
    {
        const double start = 1920.0 * bar;
        for (int e = 0; e < 8; ++e)
            hit (s, 42, start + 240 * e);
        hit (s, 36, start);
        hit (s, 36, start + 960);
        hit (s, 38, start + 480);
        hit (s, 38, start + 1440);
    }
    s.sort();
    return s;
}
} // namespace

TEST (DrumTrackClassifier, WorkedExampleScores)
{
    const auto lanes = DrumTrackClassifier::detectLanes (basicGroove(), 480);
    EXPECT_EQ (lanes.kick, std::vector<int>{36});
    EXPECT_EQ (lanes.backbeat, std::vector<int>{38});
    EXPECT_EQ (lanes.timekeeper, std::vector<int>{42});
    EXPECT_NEAR (lanes.kickConfidence, 0.925f, 1e-5);
    EXPECT_NEAR (lanes.backbeatConfidence, 1.0f, 1e-5);
    EXPECT_NEAR (lanes.timekeeperConfidence, 1.0f, 1e-5);
    // No pitch falls into this lane, so the exact 0 is expected here instead of a near value.
    EXPECT_EQ (lanes.ornamentConfidence, 0.0f);
    EXPECT_TRUE (lanes.hasAnyLane());
}

TEST (DrumTrackClassifier, LooksLikeDrums)
{
    juce::MidiMessageSequence four, five;
    for (int p : {60, 62, 64, 65})
        addNote (four, 1, p, 0, 10);
    five = four;
    addNote (five, 1, 67, 0, 10);
    five.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 0)); // velocity 0 is no note

    // Channel 10 is enough by itself, even with no notes at all.
    EXPECT_TRUE (DrumTrackClassifier::looksLikeDrums ({}, 10, 127, 0));
    // On other channels the number of different pitches decides: four are too few, five are
    // enough.
    EXPECT_FALSE (DrumTrackClassifier::looksLikeDrums (four, 1, 60, 65));
    EXPECT_TRUE (DrumTrackClassifier::looksLikeDrums (five, 1, 60, 67));
    // The same notes with a stated range of 13 semitones instead of 7 are too widely spread for
    // drums.
    EXPECT_FALSE (DrumTrackClassifier::looksLikeDrums (five, 1, 60, 73));
    EXPECT_FALSE (DrumTrackClassifier::looksLikeDrums ({}, 1, 127, 0));
}

TEST (DrumTrackClassifier, EveryPlayedPitchInExactlyOneLane)
{
    auto s = basicGroove();
    hit (s, 27, 0);
    hit (s, 43, 5000);
    hit (s, 100, 7000);
    // A note-on at velocity 0 is not a played note, so 90 must show up in no lane.
    s.addEvent (juce::MidiMessage::noteOn (10, 90, (juce::uint8) 0).withTimeStamp (10));
    s.sort();

    const auto lanes = DrumTrackClassifier::detectLanes (s, 0); // below 1 means 480
    EXPECT_EQ (lanes.other, (std::vector<int>{27, 100}));
    EXPECT_EQ (lanes.ornament, std::vector<int>{43});
    EXPECT_EQ (lanes.kick, std::vector<int>{36});
}

TEST (DrumTrackClassifier, StrayHugeTickDoesNotExhaustMemory)
{
    auto s = basicGroove();
    hit (s, 42, 2.0e9); // billions of bars: counted sparsely
    hit (s, 49, 1.0e15);
    s.sort();

    // At one tick per quarter a 4/4 bar is 4 ticks long, so the hit at 1.0e15 lies in bar 2.5e14.
    // Storage for each bar up to there could not be allocated, and the bar number exceeds a 32-bit
    // int.
    const auto lanes = DrumTrackClassifier::detectLanes (s, 1);
    EXPECT_EQ (lanes.timekeeper, std::vector<int>{42});
    EXPECT_EQ (lanes.ornament, std::vector<int>{49});
}

TEST (DrumTrackClassifier, TimeSignatureFirstOnlyAndBounded)
{
    // 6/8 at 480: bars of 1440. A later 4/4 changes nothing.
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::timeSignatureMetaEvent (6, 8));
    s.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4).withTimeStamp (1));
    for (int bar = 0; bar < 4; ++bar)
        hit (s, 38, 1440.0 * bar + 480); // beat 1 of each 6/8 bar
    s.sort();
    const auto lanes = DrumTrackClassifier::detectLanes (s, 480);
    // Read as 4/4, the hits at 480, 1920, 3360 and 4800 would land on four different beats; the
    // full score needs the 1440-tick bars.
    EXPECT_NEAR (lanes.backbeatConfidence, 0.80f + 0.15f + 0.05f, 1e-5);

    // Absurd exponents and a zero numerator must not crash; the tables still decide.
    for (const auto& [numerator, exponent] : {std::pair<int, int>{4, 255}, {4, 31}, {0, 2}})
    {
        juce::MidiMessageSequence odd;
        // Written as raw bytes because the fifth is the denominator's power of two, and 31 or 255
        // would overflow a plain int shift. The JUCE helper derives that byte from a denominator
        // and cannot be given such values.
        const juce::uint8 data[]{0xff, 0x58, 0x04, (juce::uint8) numerator, (juce::uint8) exponent, 24, 8};
        odd.addEvent (juce::MidiMessage (data, 7, 0.0));
        hit (odd, 36, 100000);
        hit (odd, 30, 5);
        odd.sort();
        const auto l = DrumTrackClassifier::detectLanes (odd, 480);
        EXPECT_EQ (l.kick, std::vector<int>{36}) << numerator << "/" << exponent;
        EXPECT_EQ (l.other, std::vector<int>{30});
    }

    juce::MidiMessageSequence shortMeta;
    // Announces one data byte where a time signature has four, so reading the denominator would
    // run past the message.
    const juce::uint8 data[]{0xff, 0x58, 0x01, 3};
    shortMeta.addEvent (juce::MidiMessage (data, 4, 0.0));
    hit (shortMeta, 36, 0);
    EXPECT_EQ (DrumTrackClassifier::detectLanes (shortMeta, 480).kick, std::vector<int>{36});
}
