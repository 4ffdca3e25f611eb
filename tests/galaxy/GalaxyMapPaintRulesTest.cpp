/*
 * Pins down the numbers behind the map's painting by calling the rule functions directly, without
 * a component or a graphics context. The tests go from how many points a view draws, through when
 * and how points are binned, to the texts, fades and pulse timing around them. Inputs sit on both
 * sides of each threshold, so moving a limit by one step makes a case fail.
 */
#include "galaxy/GalaxyMapPaintRules.h"

#include <gtest/gtest.h>

using namespace GalaxyMapPaintRules;

TEST (GalaxyMapPaintRulesTest, LargeViewsDrawABoundedShareOfEachCell)
{
    struct Case
    {
        int candidates, cells, cap, estimate;
    };
    // A cap of 0 means no cap. Otherwise the estimate is cap times cells, limited to the
    // candidates: 180 in each of 100 cells gives 18000. For 40000 cells the division 18000 / 40000
    // gives 0 and is raised to 1, and the estimate then stops at the 30000 points there are.
    const Case cases[] = {
        {5000, 10, 0, 5000},      // few points: all of them
        {18000, 1, 0, 18000},     // the budget itself is no reason to cap
        {18001, 100, 180, 18000}, // cap = 18000 / cells
        {18001, 1, 18000, 18000}, // one cell takes the whole budget
        {30000, 40000, 1, 30000}, // at least one point per cell, never more than there are
        {40000, 0, 18000, 18000}, // no visible cells counts as one
    };
    for (const auto& c : cases)
    {
        const auto budget = drawBudget (c.candidates, c.cells);
        EXPECT_EQ (budget.perCellCap, c.cap) << c.candidates << " in " << c.cells;
        EXPECT_EQ (budget.estimate, c.estimate) << c.candidates << " in " << c.cells;
    }
}

TEST (GalaxyMapPaintRulesTest, DenseStyleSwitchesWithHysteresisAndByGridCellSize)
{
    struct Case
    {
        bool denseNow;
        int estimate;
        bool dense;
    };
    // Dense style starts above 6000 and ends at 4000 or below. In between the current style is
    // kept, so 4500 stays dense once dense, and an estimate hovering near one limit does not make
    // the map flicker.
    const Case cases[] = {{false, 5000, false}, {false, 6000, false}, {false, 6001, true}, {true, 4500, true}, {true, 4001, true}, {true, 4000, false}};
    for (const auto& c : cases)
        EXPECT_EQ (denseGalaxyStyle (c.denseNow, c.estimate), c.dense) << c.denseNow << " " << c.estimate;

    // Both cell sides have to be at most 3 pixels; one larger side is enough to leave the dense
    // style.
    EXPECT_TRUE (denseGridStyle (3.0f, 1.0f));
    EXPECT_TRUE (denseGridStyle (0.0f, 0.0f)); // no grid size: always binned
    EXPECT_FALSE (denseGridStyle (3.1f, 2.0f));
    EXPECT_FALSE (denseGridStyle (1.0f, 3.5f));
}

TEST (GalaxyMapPaintRulesTest, BinsAreSixPixelsAndAtMostFiveHundredPerAxis)
{
    // 1000 x 700 view at zoom 1: a bin is 6 / 960 across and 6 / 660 down.
    const auto b = binsFor (0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1000.0f, 700.0f);
    // Forty pixels of each axis are left out, so 960 and 660 remain. Divided by 6 they give the
    // 160 columns and 110 rows below.
    EXPECT_FLOAT_EQ (b.sideX, 6.0f / 960.0f);
    EXPECT_FLOAT_EQ (b.sideY, 6.0f / 660.0f);
    EXPECT_EQ (b.columns, 160);
    EXPECT_EQ (b.rows, 110);

    // A very wide area: the bins grow instead of passing 500.
    const auto wide = binsFor (-100.0f, 0.0f, 100.0f, 1.0f, 1.0f, 1000.0f, 700.0f);
    // At six pixels a span of 200 would need 200 * 960 / 6 = 32000 columns, so the side grows to
    // 0.4 instead.
    EXPECT_EQ (wide.columns, 500);
    EXPECT_FLOAT_EQ (wide.sideX, 200.0f / 500.0f);

    // A degenerate view keeps a positive bin size.
    const auto flat = binsFor (0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 40.0f, 40.0f);
    // A 40 pixel view minus the 40 left out has no width to divide by.
    EXPECT_GT (flat.sideX, 0.0f);
    EXPECT_GE (flat.columns, 1);
}

TEST (GalaxyMapPaintRulesTest, BinColourAveragesTheCategoriesThatPassTheFilters)
{
    // Counts and colours share the category index. The unused categories have a count of zero, so
    // their zero colour adds nothing.
    const uint32_t colours[9] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0, 0, 0, 0, 0, 0};
    {
        const int counts[9] = {1};
        EXPECT_EQ (binColour (counts, colours), 0xB2FF0000u);
    }
    {
        const int counts[9] = {3, 1}; // red 3, blue 1: (191.25, 0, 63.75) rounds to (191, 0, 64)
        EXPECT_EQ (binColour (counts, colours), 0xB2BF0040u);
    }
    {
        const int counts[9] = {}; // every point filtered out
        // With no counts there is no average to form, so a fainter grey is returned instead of a
        // division by zero.
        EXPECT_EQ (binColour (counts, colours), 0x14555555u);
    }
}

TEST (GalaxyMapPaintRulesTest, DeepZoomTextsEndWithThePointCount)
{
    EXPECT_EQ (deepZoomText (0, 5), "You've zoomed so far in, you can hear the individual MIDI ticks");
    EXPECT_EQ (deepZoomText (62, 5), "This note has been nudged so precisely it now has legal representation.");
    // Index 63 puts the point count into its text, while the two indexes above ignore the count
    // they are given.
    EXPECT_EQ (deepZoomText (63, 1234), "1234 files and you chose to zoom into THIS spot");
}

TEST (GalaxyMapPaintRulesTest, LabelFadeAndFontHeight)
{
    float alpha = 0.0f;
    int ticks = 0;
    // The tick limit ends the loop should the fade stop short of 1. The last step must land on
    // exactly 1, as the comparison below allows no tolerance.
    while (alpha < 1.0f && ticks < 100)
    {
        alpha = nextLabelFade (alpha);
        ++ticks;
    }
    EXPECT_EQ (ticks, 7);
    EXPECT_EQ (alpha, 1.0f);

    // Going from 12 to 14 over 600 would give 32 at 6000 if it went on in a straight line; the
    // height is 20 there.
    EXPECT_EQ (labelFontHeight (0), 12.0f);
    EXPECT_EQ (labelFontHeight (600), 14.0f);
    EXPECT_EQ (labelFontHeight (6000), 20.0f);
}

TEST (GalaxyMapPaintRulesTest, ScopeChipPulsesForTwoPointSixSecondsEveryTenSeconds)
{
    // The glow rises from 0 through a half at 650 ms to full at 1300 ms, then falls back to
    // exactly 0 at 2600 ms and rests.
    EXPECT_NEAR (scopeChipGlow (0), 0.0f, 1e-6f);
    EXPECT_NEAR (scopeChipGlow (1300), 1.0f, 1e-6f);
    EXPECT_NEAR (scopeChipGlow (650), 0.5f, 1e-6f);
    EXPECT_EQ (scopeChipGlow (2600), 0.0f);
    EXPECT_EQ (scopeChipGlow (9000), 0.0f);

    struct Case
    {
        uint32_t elapsed;
        bool closeHovered;
        PulseStep step;
    };
    // Hovering the close button holds back a new pulse at 10000 ms, but does not cut off one that
    // is running, as the case at 2599 ms shows.
    const Case cases[] = {{100, false, PulseStep::glow}, {2599, true, PulseStep::glow}, {2600, false, PulseStep::none}, {9999, false, PulseStep::none}, {10000, false, PulseStep::restart}, {10000, true, PulseStep::none}};
    for (const auto& c : cases)
        EXPECT_EQ (c.step, scopeChipPulseStep (c.elapsed, c.closeHovered)) << c.elapsed << " " << c.closeHovered;
}
