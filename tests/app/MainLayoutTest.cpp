/*
 * Checks the window arithmetic of MainLayout: where the side panels, centre, separators and status
 * bar go, how stored ratios are limited and how far a separator can be dragged. Each table row
 * builds an Input, passes it to MainLayout::compute and compares whole rectangles with expected
 * pixel values. Those values rest on 24 px for the status bar and for a collapsed side, 4 px for a
 * separator, and a share of 200 px that a shown side or the centre keeps while there is room. A
 * separator takes its 4 px from the area to its right, which is why a share of 200 often shows as
 * 196.
 */
#include "app/MainLayout.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

// The wishes rightWanted and centreWanted stay at their defaults here, so a plain input is laid
// out by its ratios and minimums alone. Tests that need a wish set it on the result.
MainLayout::Input input (int w, int h, bool left, bool right, float leftRatio = 0.25f, float rightRatio = 0.25f,
                         bool statusBar = true)
{
    MainLayout::Input in;
    in.width = w;
    in.height = h;
    in.leftVisible = left;
    in.rightVisible = right;
    in.leftRatio = leftRatio;
    in.rightRatio = rightRatio;
    in.hasStatusBar = statusBar;
    return in;
}
} // namespace

// At 1200 px with both ratios at 0.25 the left panel gets 300, the centre's share of 600 becomes
// 596 after its separator, and the right share of 300 becomes 296. At 500 px the centre's 200 come
// first and the sides split the other 300, which gives 150 and 146.
TEST (MainLayout, PlacesPanelsSeparatorsAndStatusBar)
{
    struct Case
    {
        const char* name;
        MainLayout::Input in;
        R left, centre, right, statusBar;
        // Says whether a separator is shown at all. A collapsed side has none, so the centre then
        // starts or ends right at the 24 px strip.
        bool leftSeparator, rightSeparator;
    };

    const Case cases[] = {
        {"default window", input (1200, 800, true, true), {0, 0, 300, 776}, {304, 0, 596, 776}, {904, 0, 296, 776}, {0, 776, 1200, 24}, true, true},
        {"narrower left", input (1200, 800, true, true, 0.2f), {0, 0, 240, 776}, {244, 0, 656, 776}, {904, 0, 296, 776}, {0, 776, 1200, 24}, true, true},
        {"both collapsed", input (1200, 800, false, false), {0, 0, 24, 776}, {24, 0, 1152, 776}, {1176, 0, 24, 776}, {0, 776, 1200, 24}, false, false},
        {"only left shown", input (1000, 600, true, false), {0, 0, 250, 576}, {254, 0, 722, 576}, {976, 0, 24, 576}, {0, 576, 1000, 24}, true, false},
        {"too narrow, both shown", input (500, 400, true, true), {0, 0, 150, 376}, {154, 0, 196, 376}, {354, 0, 146, 376}, {0, 376, 500, 24}, true, true},
        {"too narrow, only right shown", input (380, 400, false, true), {0, 0, 24, 376}, {24, 0, 200, 376}, {228, 0, 152, 376}, {0, 376, 380, 24}, false, true},
        {"side raised to its minimum", input (1000, 500, true, true, 0.1f, 0.1f), {0, 0, 200, 476}, {204, 0, 596, 476}, {804, 0, 196, 476}, {0, 476, 1000, 24}, true, true},
        {"status bar taller than the window", input (900, 10, true, true), {0, 0, 225, 0}, {229, 0, 446, 0}, {679, 0, 221, 0}, {0, 0, 900, 10}, true, true},
        {"no status bar", input (1200, 800, true, true, 0.25f, 0.25f, false), {0, 0, 300, 800}, {304, 0, 596, 800}, {904, 0, 296, 800}, {}, true, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = MainLayout::compute (c.in);
        EXPECT_EQ (a.left, c.left);
        EXPECT_EQ (a.centre, c.centre);
        EXPECT_EQ (a.right, c.right);
        EXPECT_EQ (a.statusBar, c.statusBar);
        EXPECT_EQ (a.leftSeparatorShown, c.leftSeparator);
        EXPECT_EQ (a.rightSeparatorShown, c.rightSeparator);

        if (a.leftSeparatorShown)
        {
            // The separator's place follows from the panel beside it, so it is worked out from the
            // computed panel and not listed in the table. A hidden separator's rectangle is not
            // compared.
            EXPECT_EQ (a.leftSeparator, R (a.left.getRight(), 0, 4, a.left.getHeight()));
        }
        if (a.rightSeparatorShown)
        {
            EXPECT_EQ (a.rightSeparator, R (a.centre.getRight(), 0, 4, a.centre.getHeight()));
        }
    }
}

// The right side gets the larger of its ratio and its wish. At 1200 px a wish of 632 plus the
// separator takes 636, which leaves the centre 260. At 1000 px that no longer fits: the left panel
// first shrinks from 250 to its minimum of 200, and then the right side takes 1000 - 200 - 200 - 4
// = 596.
TEST (MainLayout, TheRightSideGetsTheWidthItAsksForWithinTheMinimums)
{
    struct Case
    {
        const char* name;
        MainLayout::Input in;
        R left, centre, right;
    };

    // Takes the Input by value, so the wish is set on a copy and the row can be written as a
    // single expression.
    const auto asking = [] (MainLayout::Input in, int wanted) {
        in.rightWanted = wanted;
        return in;
    };

    const Case cases[] = {
        {"default window", asking (input (1200, 800, true, true), 632), {0, 0, 300, 776}, {304, 0, 260, 776}, {568, 0, 632, 776}},
        {"large window", asking (input (1600, 1000, true, true), 632), {0, 0, 400, 976}, {404, 0, 560, 976}, {968, 0, 632, 976}},
        {"left panel gives way first", asking (input (1000, 600, true, true), 632), {0, 0, 200, 576}, {204, 0, 196, 576}, {404, 0, 596, 576}},
        {"small screen", asking (input (900, 600, true, true), 632), {0, 0, 200, 576}, {204, 0, 196, 576}, {404, 0, 496, 576}},
        {"left collapsed", asking (input (1000, 600, false, true), 632), {0, 0, 24, 576}, {24, 0, 340, 576}, {368, 0, 632, 576}},
        {"the user's wider side stays", asking (input (1600, 1000, true, true, 0.25f, 0.5f), 632), {0, 0, 400, 976}, {404, 0, 396, 976}, {804, 0, 796, 976}},
        {"too narrow for any wish", asking (input (500, 400, true, true), 632), {0, 0, 150, 376}, {154, 0, 196, 376}, {354, 0, 146, 376}},
        {"right collapsed ignores the wish", asking (input (1200, 800, true, false), 632), {0, 0, 300, 776}, {304, 0, 872, 776}, {1176, 0, 24, 776}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = MainLayout::compute (c.in);
        EXPECT_EQ (a.left, c.left);
        EXPECT_EQ (a.centre, c.centre);
        EXPECT_EQ (a.right, c.right);
    }
}

// With a wish for the centre as well, the left panel gives way first, then the right side, and the
// centre last. At 1440 px the right takes 636 and the centre 509, both with their separators,
// which leaves 295 for the left instead of its 360. At 1200 px the left is at 200 and the right
// drops to 487.
TEST (MainLayout, TheOpenDrawerLeavesTheCentreItsReadableWidth)
{
    struct Case
    {
        const char* name;
        MainLayout::Input in;
        R left, centre, right;
    };

    // The centre asks for 505 (its header and Name column whole), the drawer for 632.
    const auto open = [] (MainLayout::Input in) {
        in.rightWanted = 632;
        in.centreWanted = 505;
        return in;
    };

    const Case cases[] = {
        {"first window", open (input (1440, 900, true, true)), {0, 0, 295, 876}, {299, 0, 505, 876}, {808, 0, 632, 876}},
        {"room to spare", open (input (1600, 1000, true, true)), {0, 0, 400, 976}, {404, 0, 560, 976}, {968, 0, 632, 976}},
        {"narrower drawer", open (input (1200, 800, true, true)), {0, 0, 200, 776}, {204, 0, 505, 776}, {713, 0, 487, 776}},
        {"narrower still", open (input (1000, 600, true, true)), {0, 0, 200, 576}, {204, 0, 505, 576}, {713, 0, 287, 576}},
        {"the right side gives way below its ratio", open (input (909, 600, true, true)), {0, 0, 200, 576}, {204, 0, 505, 576}, {713, 0, 196, 576}},
        {"left collapsed", open (input (800, 600, false, true)), {0, 0, 24, 576}, {24, 0, 505, 576}, {533, 0, 267, 576}},
        {"below the window's minimum the sides keep theirs", open (input (700, 600, true, true)), {0, 0, 200, 576}, {204, 0, 296, 576}, {504, 0, 196, 576}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = MainLayout::compute (c.in);
        EXPECT_EQ (a.left, c.left);
        EXPECT_EQ (a.centre, c.centre);
        EXPECT_EQ (a.right, c.right);
    }

    // The narrowest window that holds all of it; without a wish there is no such limit.
    EXPECT_EQ (MainLayout::minimumWidth (open (input (1200, 800, true, true))), 909);
    // 909 is 200 for the left, 505 + 4 for the centre and 200 for the right with its separator.
    // With the left side collapsed to 24 px and without its separator, the sum is 24 + 505 + 200 =
    // 729.
    EXPECT_EQ (MainLayout::minimumWidth (open (input (1200, 800, false, true))), 729);
    EXPECT_EQ (MainLayout::minimumWidth (input (1200, 800, true, true)), 0);
    // The centre's wish is still set here, but with the right side collapsed it sets no lower
    // limit for the window.
    auto closedRight = open (input (1200, 800, true, false));
    EXPECT_EQ (MainLayout::minimumWidth (closedRight), 0);
    // Starts exactly at the minimum width, where one pixel too few for the centre would show
    // first.
    for (int w : {909, 1000, 1200, 2560})
        EXPECT_GE (MainLayout::compute (open (input (w, 800, true, true))).centre.getWidth(), 505) << w;
}

TEST (MainLayout, AreasTileTheWindowWithoutOverhang)
{
    // The right panel used to end 4 px beyond the window.
    for (int w : {400, 640, 801, 1200, 1601, 2560})
        for (float l : {0.1f, 0.25f, 0.4f})
            for (float r : {0.1f, 0.25f, 0.4f})
                for (int shown = 0; shown < 4; ++shown)
                {
                    // The two low bits of shown choose the visible sides: 0 is both collapsed, 1
                    // only left, 2 only right and 3 both.
                    const auto a = MainLayout::compute (input (w, 700, (shown & 1) != 0, (shown & 2) != 0, l, r));
                    SCOPED_TRACE (juce::String (w) + " " + juce::String (l) + " " + juce::String (r) + " " + juce::String (shown));
                    EXPECT_EQ (a.left.getX(), 0);
                    EXPECT_EQ (a.right.getRight(), w);
                    // Each area must begin where its left neighbour ends, which is the separator
                    // if one is shown and the panel itself if not. A rounding error in any ratio
                    // would appear as a gap or an overlap of a pixel.
                    EXPECT_EQ (a.centre.getX(), a.leftSeparatorShown ? a.leftSeparator.getRight() : a.left.getRight());
                    EXPECT_EQ (a.right.getX(), a.rightSeparatorShown ? a.rightSeparator.getRight() : a.centre.getRight());
                }
}

// Each ratio is first limited on its own, and then both are scaled down together if their sum is
// above 0.8. The pair 0.05 and 0.7 becomes 0.1 and 0.6, whose sum is within the limit. The pair
// 0.6 and 0.6 adds up to 1.2, so both are multiplied by 0.8 / 1.2 and end at 0.4.
TEST (MainLayout, StoredRatiosAreClampedAndScaled)
{
    struct Case
    {
        float left, right, wantLeft, wantRight;
    };
    const Case cases[] = {
        {0.25f, 0.25f, 0.25f, 0.25f},
        {0.05f, 0.7f, 0.1f, 0.6f},
        {0.6f, 0.6f, 0.4f, 0.4f},
        {0.3f, 0.3f, 0.3f, 0.3f},
        {0.5f, 0.5f, 0.4f, 0.4f},
        {-1.0f, 2.0f, 0.1f, 0.6f},
    };

    for (const auto& c : cases)
    {
        const auto [l, r] = MainLayout::clampStoredRatios (c.left, c.right);
        EXPECT_NEAR (l, c.wantLeft, 1e-6f) << c.left << " " << c.right;
        EXPECT_NEAR (r, c.wantRight, 1e-6f) << c.left << " " << c.right;
    }
}

TEST (MainLayout, SeparatorDragsStopAtTheMinimums)
{
    const int w = 1000;

    EXPECT_NEAR (MainLayout::draggedLeftRatio (0.25f, 0.25f, 50, w), 0.3f, 1e-6f);
    EXPECT_NEAR (MainLayout::draggedLeftRatio (0.25f, 0.25f, -200, w), 0.2f, 1e-6f) << "side panel keeps 200 px";
    EXPECT_NEAR (MainLayout::draggedLeftRatio (0.25f, 0.25f, 900, w), 0.55f, 1e-6f) << "centre keeps 200 px";

    // Dragging the right separator to the right makes the right panel narrower.
    EXPECT_NEAR (MainLayout::draggedRightRatio (0.25f, 0.25f, -50, w), 0.3f, 1e-6f);
    // A drag of 500 px would take the ratio to -0.25, so it stops at 0.2, the 200 px minimum. In
    // the next check the left side holds 0.3, which leaves 1 - 0.3 - 0.2 = 0.5 for the right.
    EXPECT_NEAR (MainLayout::draggedRightRatio (0.25f, 0.25f, 500, w), 0.2f, 1e-6f);
    EXPECT_NEAR (MainLayout::draggedRightRatio (0.3f, 0.25f, -900, w), 0.5f, 1e-6f);

    // A width of zero cannot be divided by, so the old ratio comes back exactly, and the check can
    // use plain equality.
    EXPECT_EQ (MainLayout::draggedLeftRatio (0.25f, 0.25f, 10, 0), 0.25f) << "no width yet: unchanged";
}
