/*
 * Builds mouse events and renders components to images without a window.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Mouse events for the thumbnail components, sent to their handlers directly. */
namespace ThumbnailViewTestHelpers
{
// Without downAt, the press counts as made at the event's own position; a negative x in downAt
// means the same.
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::ModifierKeys mods = {},
                                 juce::Point<float> downAt = {-1.0f, -1.0f})
{
    const juce::Point<float> p (x, y);
    const auto down = downAt.x < 0.0f ? p : downAt;
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, down, now, 1, false);
}

inline juce::Image render (juce::Component& component)
{
    // An unsized component still gets a 1 x 1 image, because JUCE images need a positive size.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}
} // namespace ThumbnailViewTestHelpers
