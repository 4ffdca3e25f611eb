/*
 * Checks the piano roll's layout arithmetic, which turns pitch ranges, window sizes, ticks and bar
 * widths into rows, boxes, beats and ruler labels, with no file or component involved. The tests
 * share no state, so a case can be added to one table without touching the others.
 */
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
    // A small range is widened to 24 rows about its middle: 60..72 has its middle at 66, and 66 -
    // 11.5 is 54.5. A low above the high gives 48..72, the drum range starts at 36 instead of 30,
    // and a top other than 0 sets the upper end.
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
    // 1600 less 40 on either side is 1520, and half of that is the height. In the flat window the
    // height sets the limit and the width follows.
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

TEST (PianoRollGeometry, RulerNumbersAreDrawnWholeAndApart)
{
    const juce::Font font (11.0f);
    struct Case
    {
        int bars;
        double barPx;
        bool everyBar;
    };
    const Case cases[] = {
        {4, 300.0, true},  // before a load
        {12, 100.0, true}, // two digits with room to spare
        {40, 15.0, false}, // "8 9 1 1 1": two digits in a 15-pixel bar
        {120, 9.0, false}, // three digits
        {300, 2.5, false}, // a long file on a small window
        {1, 6.0, true},    // a single bar narrower than its number
    };
    for (const auto& c : cases)
    {
        const double noteX = 100.0, noteRight = noteX + c.bars * c.barPx;
        const auto labels = PianoRollGeometry::rulerLabels (c.bars, noteX, c.barPx, noteRight, font);
        ASSERT_FALSE (labels.empty()) << c.bars;
        EXPECT_EQ (labels.front().bar, 1) << c.bars;
        EXPECT_EQ (labels.size() == (size_t) c.bars, c.everyBar) << c.bars;
        for (size_t k = 0; k < labels.size(); ++k)
        {
            const auto& label = labels[k];
            const float textW = font.getStringWidthFloat (juce::String (label.bar));
            EXPECT_GE ((float) label.width, textW) << c.bars << " bars, bar " << label.bar;
            // The place follows the bar's number and not the index, since bars can be skipped.
            EXPECT_EQ (label.x, (int) (noteX + (label.bar - 1) * c.barPx + 4)) << c.bars << " bars, bar " << label.bar;
            if (k + 1 < labels.size())
            {
                EXPECT_LT ((float) label.x + textW, (float) labels[k + 1].x) << c.bars << " bars, bar " << label.bar;
            }
            // The first label is exempt: bar 1 is drawn even where it does not fit, as in the
            // 6-pixel bar, where 2 px are left after the inset of 4.
            if (k > 0)
            {
                EXPECT_LE ((float) label.x + textW, (float) noteRight) << c.bars << " bars, bar " << label.bar;
            }
        }
    }
}
