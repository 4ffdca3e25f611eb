/*
 * Renders a component off screen and lets a test judge the result: one pixel against an ARGB value
 * within a tolerance, or a whole image against another, exactly. A test paints first and then
 * samples the returned image, so no window has to be open.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Paints components into images and compares pixels for the drawing tests. */
namespace PixelHelpers
{
inline juce::Image paint (juce::Component& component)
{
    // A component without a size still gives a 1 by 1 image to draw into. The image starts
    // cleared, so what the component leaves unpainted stays transparent.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

inline ::testing::AssertionResult near (juce::Colour actual, juce::uint32 expectedArgb, int tolerance = 3)
{
    const juce::Colour expected (expectedArgb);
    // The tolerance is inclusive and applies to each channel separately, alpha too: at 3, a red of
    // 0x4d passes for 0x4a and 0x4e fails.
    const bool close = std::abs (actual.getRed() - expected.getRed()) <= tolerance &&
                       std::abs (actual.getGreen() - expected.getGreen()) <= tolerance &&
                       std::abs (actual.getBlue() - expected.getBlue()) <= tolerance &&
                       std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;

    if (close)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (true) << " expected "
                                         << expected.toDisplayString (true);
}

/** True when both images have the same size and the same pixels. */
inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace PixelHelpers
