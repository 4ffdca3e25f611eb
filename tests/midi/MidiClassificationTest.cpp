/*
 * Pins the table of content types and the rules around it: types found from a file name, the row
 * that wins among several types, and when a file counts as a song. Type lists are string arrays
 * for the keywords and semicolon-separated text elsewhere.
 */
#include "midi/MidiClassification.h"

#include <gtest/gtest.h>

TEST (MidiClassification, TypeTableOrderAndPriorities)
{
    // Rows are checked by position, so inserting or reordering a type fails here even when its
    // data is right.
    const auto& types = MidiClassification::getAllTypes();
    ASSERT_EQ (types.size(), 8u);
    EXPECT_EQ (types[0].id, "drums");
    EXPECT_EQ (types[2].badgeText, "CHORDS");
    EXPECT_EQ (types[6].displayName, "Arp");
    EXPECT_EQ (types[7].accentColour, 0xffc8b8d8u);
    EXPECT_EQ (types[7].priority, 8);
}

TEST (MidiClassification, FilenameKeywordsAddTypesOnce)
{
    struct Case
    {
        juce::StringArray types;
        const char* path;
        juce::StringArray expected;
    };

    // Types already present stay in front, and a found type goes behind them unless it is there:
    // melody with Kick_Pattern gives melody, drums.
    const Case cases[]{
        {{}, "/lib/Deep_Sub_Bass_Loop.mid", {"bass"}},
        {{}, "/lib/Sharp Keys.mid", {"chord", "arpeggios"}},
        {{"bass"}, "/lib/808 bass.mid", {"bass"}},
        {{"melody"}, "/lib/Kick_Pattern.MID", {"melody", "drums"}},
        {{}, "/lib/plain.mid", {}},
        {{}, "/drums/plain.mid", {}}, // folders do not count
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiClassification::applyFilenameKeywords (c.types, c.path), c.expected) << c.path;
}

TEST (MidiClassification, HighestPriorityType)
{
    // Neither place in the text nor case decides: Drums wins from the middle. A null result means
    // no known type, so the pointer is checked before the row is read.
    auto* row = MidiClassification::getHighestPriorityType ("melody;Drums;pad");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->id, "drums");

    row = MidiClassification::getHighestPriorityType ("song");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->id, "song");

    EXPECT_EQ (MidiClassification::getHighestPriorityType ("vocals;fx"), nullptr);
    EXPECT_EQ (MidiClassification::getHighestPriorityType (""), nullptr);
}

TEST (SongClassification, EffectivelySong)
{
    struct Case
    {
        const char* types;
        int tracks;
        bool drumFolder;
        double bars;
        int tempo;
        bool song;
    };

    // Drums and bass on three tracks are a song at 16 bars but not at 8. Four drum tracks are one
    // even at 0 bars, except in a drum folder, where repeating drums in capitals changes nothing.
    const Case cases[]{
        {"drums;bass", 3, false, 16, 120, true},
        {"drums;bass", 3, false, 8, 120, false},
        {"drums;bass", 2, false, 16, 120, false},
        {"drums", 4, true, 0, 120, false},
        {"drums", 4, false, 0, 120, true},
        {"melody", 3, false, 0, 120, false},
        {"", 5, false, 0, 0, false},
        {"drums;DRUMS; ", 4, true, 0, 0, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (SongClassification::isEffectivelySong (c.types, c.tracks, c.drumFolder, c.bars, c.tempo), c.song)
            << c.types << " " << c.tracks;
}

TEST (SongClassification, DisplayType)
{
    // The suffix is added once: an existing Song keeps it away despite the capital, and an empty
    // list stays empty even with four tracks.
    EXPECT_EQ (SongClassification::getDisplayType ("drums;bass", 4, false, 0, 120), "drums;bass;song");
    EXPECT_EQ (SongClassification::getDisplayType ("drums;bass;Song", 4, false, 0, 120), "drums;bass;Song");
    EXPECT_EQ (SongClassification::getDisplayType ("", 4, false, 0, 120), "");
    EXPECT_EQ (SongClassification::getDisplayType ("drums;bass", 2, false, 0, 120), "drums;bass");
}
