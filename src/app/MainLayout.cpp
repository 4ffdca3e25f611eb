/*
 * Turns a content size into rectangles laid out from left to right, and turns separator drags back
 * into ratios. compute settles the two side widths first, gives the centre what remains, and only
 * then cuts the separators out of the centre and the right side, so they take no extra width. The
 * drag functions return a ratio in the same unit compute takes as input. Nothing is kept between
 * calls.
 */
#include "MainLayout.h"

#include <algorithm>

MainLayout::Areas MainLayout::compute (const Input& input)
{
    Areas areas;
    const int w = input.width;
    int h = input.height;

    if (input.hasStatusBar)
    {
        // A window lower than the bar gives it the whole height, which leaves the panels a height
        // of 0 instead of a negative one.
        const int barHeight = std::min (statusBarHeight, input.height);
        areas.statusBar = {0, input.height - barHeight, w, barHeight};
        h = input.height - barHeight;
    }

    int left = input.leftVisible ? (int) ((float) w * input.leftRatio) : collapsedSideWidth;
    int right = input.rightVisible ? (int) ((float) w * input.rightRatio) : collapsedSideWidth;

    if (input.leftVisible)
        left = std::max (left, minimumSideWidth);
    if (input.rightVisible)
        right = std::max (right, minimumSideWidth);

    int centre = w - left - right;

    if (input.rightVisible && input.rightWanted > 0)
    {
        // The centre's share counts the left separator, which comes out of it.
        const int keep = std::max (minimumCentreWidth, input.centreWanted + (input.leftVisible ? separatorWidth : 0));
        const int leftMinimum = input.leftVisible ? minimumSideWidth : collapsedSideWidth;
        // With width 1200, both ratios 0.25, rightWanted 500 and centreWanted 400, keep is 404:
        // right grows from 300 to 504 and left shrinks from 300 to 292. Once the separators are
        // cut out, the centre has 400 and the right panel 500.
        right = std::max (right, std::min (input.rightWanted + separatorWidth, w - leftMinimum - keep));
        // The left panel gives way down to its minimum before the centre does; when that
        // is not enough, the right side narrows too, down to its own minimum.
        if (input.leftVisible && w - left - right < keep)
            left = std::max (minimumSideWidth, w - keep - right);
        if (w - left - right < keep)
            right = std::max (minimumSideWidth, w - keep - left);
        centre = w - left - right;
    }

    // The centre's minimum goes before those of the sides. At width 500 two sides of 200 leave
    // only 100, so each side drops to 150 and the centre gets 200.
    if (centre < minimumCentreWidth)
    {
        centre = minimumCentreWidth;

        if (input.leftVisible && input.rightVisible)
            left = right = (w - minimumCentreWidth) / 2;
        // The collapsed side keeps its strip, so the shown one takes what is left.
        else if (input.leftVisible)
            left = w - minimumCentreWidth - collapsedSideWidth;
        else if (input.rightVisible)
            right = w - minimumCentreWidth - collapsedSideWidth;

        // An odd pixel left by halving goes to the centre.
        centre = std::max (minimumCentreWidth, w - left - right);
    }

    areas.left = {0, 0, left, h};
    int x = left;

    if (input.leftVisible)
    {
        areas.leftSeparator = {x, 0, separatorWidth, h};
        areas.leftSeparatorShown = true;
        x += separatorWidth;
        centre -= separatorWidth;
    }

    areas.centre = {x, 0, centre, h};
    x += centre;

    if (input.rightVisible)
    {
        areas.rightSeparator = {x, 0, separatorWidth, h};
        areas.rightSeparatorShown = true;
        x += separatorWidth;
        right -= separatorWidth;
    }

    areas.right = {x, 0, right, h};
    return areas;
}

int MainLayout::minimumWidth (const Input& input)
{
    if (! input.rightVisible || input.rightWanted <= 0)
        return 0;
    const int left = input.leftVisible ? minimumSideWidth + separatorWidth : collapsedSideWidth;
    return left + std::max (minimumCentreWidth, input.centreWanted) + minimumSideWidth;
}

std::pair<float, float> MainLayout::clampStoredRatios (float left, float right)
{
    left = juce::jlimit (0.1f, 0.6f, left);
    right = juce::jlimit (0.1f, 0.6f, right);

    const float sum = left + right;
    if (sum > 0.8f)
    {
        // The sum is taken before either ratio changes, so both shrink by the same factor: 0.6 and
        // 0.6 become 0.4 and 0.4.
        left *= 0.8f / sum;
        right *= 0.8f / sum;
    }

    return {left, right};
}

float MainLayout::draggedLeftRatio (float left, float right, int delta, int width)
{
    if (width <= 0)
        return left;

    const float w = (float) width;
    // The centre's limit is applied last and so wins where both minimums cannot be met. At width
    // 1000 with both ratios 0.25, a drag of 400 asks for 0.65 and gets 0.55.
    return std::min (1.0f - (float) minimumCentreWidth / w - right,
                     std::max ((float) minimumSideWidth / w, left + (float) delta / w));
}

float MainLayout::draggedRightRatio (float left, float right, int delta, int width)
{
    if (width <= 0)
        return right;

    const float w = (float) width;
    // Moving this separator to the right narrows the right panel, hence the minus.
    return std::min (1.0f - (float) minimumCentreWidth / w - left,
                     std::max ((float) minimumSideWidth / w, right - (float) delta / w));
}
