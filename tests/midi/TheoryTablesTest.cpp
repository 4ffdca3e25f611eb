/*
 * Pins the chord and scale tables' contents and their iteration order, which code walking a table
 * to pick or list names depends on.
 */
#include "midi/TheoryTables.h"

#include <gtest/gtest.h>

using namespace MidiAlgorithms;

TEST (TheoryTablesTest, ChordTemplatesIterateInCodePointOrder)
{
    // Digits sort before capitals and capitals before small letters, so "Dim7" precedes
    // "Diminished" and "MinAdd9" precedes "Minor".
    const juce::StringArray expected{"5", "7sus4", "9", "Add2", "Add9", "Augmented", "Dim7",
                                     "Diminished", "Dom7", "Maj6", "Maj9", "Major", "Major7", "Min6",
                                     "Min7b5", "Min9", "MinAdd9", "Minor", "Minor7", "Sus2", "Sus4"};
    juce::StringArray names;
    for (const auto& [name, intervals] : CHORD_TEMPLATES)
    {
        names.add (name);
        ASSERT_FALSE (intervals.empty());
        // Intervals count semitones from the root, so each template starts at 0 and rises.
        EXPECT_EQ (intervals.front(), 0);
        EXPECT_TRUE (std::is_sorted (intervals.begin(), intervals.end()));
    }
    EXPECT_EQ (names, expected);
    EXPECT_EQ (CHORD_TEMPLATES.at ("Min7b5"), (std::vector<int>{0, 3, 6, 10}));
}

TEST (TheoryTablesTest, ScalesIterateInCodePointOrderAndLookUpExactly)
{
    const juce::StringArray expected{"Dorian", "Harmonic Minor", "Lydian", "Major",
                                     "Melodic Minor", "Minor", "Mixolydian", "Phrygian"};
    juce::StringArray names;
    for (const auto& [name, degrees] : SCALE_INTERVALS)
    {
        names.add (name);
        EXPECT_EQ (degrees.size(), 7u);
    }
    EXPECT_EQ (names, expected);

    // Keys are case-sensitive: count reports a miss as 0, while at throws instead of adding an
    // entry.
    EXPECT_EQ (SCALE_INTERVALS.count ("major"), 0u);
    EXPECT_THROW (SCALE_INTERVALS.at ("major"), std::out_of_range);
    EXPECT_EQ (SCALE_INTERVALS.at ("Major"), (std::vector<int>{0, 2, 4, 5, 7, 9, 11}));
}
