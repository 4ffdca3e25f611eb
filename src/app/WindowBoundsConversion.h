#pragma once

#include "config/WindowBounds.h"

#include <juce_graphics/juce_graphics.h>

/** Between the stored bounds of a window and the rectangles the windows use. */
namespace WindowBoundsConversion
{
inline juce::Rectangle<int> toRectangle (WindowBounds bounds)
{
    return {bounds.x, bounds.y, bounds.width, bounds.height};
}

inline WindowBounds toWindowBounds (juce::Rectangle<int> r)
{
    return {r.getX(), r.getY(), r.getWidth(), r.getHeight()};
}
} // namespace WindowBoundsConversion
