#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>

/** The geometry of the main window's content: the two side panels, the separators
    between them and the centre, and the status bar at the foot. Pure arithmetic, so
    the main component only places what this computes.
*/
struct MainLayout
{
    static constexpr int statusBarHeight = 24;
    static constexpr int collapsedSideWidth = 24;
    static constexpr int minimumSideWidth = 200;
    static constexpr int minimumCentreWidth = 200;
    static constexpr int separatorWidth = 4;

    struct Input
    {
        int width = 0;
        int height = 0;
        bool hasStatusBar = true;
        bool leftVisible = true;
        bool rightVisible = true;
        float leftRatio = 0.25f;
        float rightRatio = 0.25f;
        /** A width the right panel asks for beyond its ratio (the open stack drawer),
            0 for none. It is granted as far as the centre and a shown left panel keep
            their minimums; the ratio itself stays the user's. */
        int rightWanted = 0;
        /** The width the centre panel keeps while the right panel's wish is granted
            (the width at which its header and table read whole), 0 for none. */
        int centreWanted = 0;
    };

    struct Areas
    {
        juce::Rectangle<int> left, leftSeparator, centre, rightSeparator, right, statusBar;
        bool leftSeparatorShown = false;
        bool rightSeparatorShown = false;
    };

    /** Both separators take their 4 pixels from the centre side, so a shown right panel
        ends exactly at the window's right edge. */
    static Areas compute (const Input& input);

    /** The narrowest content at which the right panel's wish still leaves the centre
        its wanted width with both sides at their minimums; 0 without a wish. */
    static int minimumWidth (const Input& input);

    /** The stored ratios as the start-up uses them: each within 0.1-0.6, and both
        scaled down together when they add up to more than 0.8. */
    static std::pair<float, float> clampStoredRatios (float left, float right);

    /** A ratio after a separator drag of the given pixels, within the 200-pixel
        minimums of both the side panel and the centre. */
    static float draggedLeftRatio (float left, float right, int delta, int width);
    static float draggedRightRatio (float left, float right, int delta, int width);
};
