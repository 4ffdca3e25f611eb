#include <gtest/gtest.h>

#include "pianoroll/PianoRollGeometry.h"

TEST (PianoRollGeometry, PitchWindowCases)
{
    struct Case
    {
        int lo, hi;
        bool drums;
        int top;
        int low, high;
    };
    const Case cases[] = {
        {60, 72, false, 0, 54, 77}, // before a load: 54.5 rounds to even
        {80, 20, false, 0, 48, 72},
        {60, 60, false, 0, 48, 71},
        {40, 44, true, 0, 36, 59},
        {0, 127, false, 0, 0, 127},
        {10, 50, false, 30, 0, 30},
    };
    for (const auto& c : cases)
    {
        const auto w = PianoRollGeometry::pitchWindow (c.lo, c.hi, c.drums, c.top);
        EXPECT_EQ (w.low, c.low) << c.lo << ".." << c.hi;
        EXPECT_EQ (w.high, c.high) << c.lo << ".." << c.hi;
    }
}

TEST (PianoRollGeometry, ContentBoxIsTwiceAsWideAsHighAndCentred)
{
    const auto wide = PianoRollGeometry::contentBox (1600, 1000);
    EXPECT_EQ (wide, juce::Rectangle<int> (40, 140, 1520, 760));
    const auto flat = PianoRollGeometry::contentBox (1600, 500);
    EXPECT_EQ (flat.getWidth(), 2 * flat.getHeight());
    EXPECT_EQ (flat.getCentreX(), 800);
}

TEST (PianoRollGeometry, SnapRoundsHalvesAwayFromZero)
{
    EXPECT_EQ (PianoRollGeometry::snapToBeat (700, 480), 480);
    EXPECT_EQ (PianoRollGeometry::snapToBeat (720, 480), 960);
    EXPECT_EQ (PianoRollGeometry::snapToBeat (700, 0), 700);
    EXPECT_EQ (PianoRollGeometry::centredTopPitch (60, 60), 71);
}
