/*
 * Draws playback marks and fitted images straight into a graphics context, keeping no state
 * between calls. The playhead and the pulse share one geometry: the area is inset, a 0..1 position
 * is mapped across the inset width, and vertical lines are laid over each other from faint and
 * wide to bright and narrow. Strengths pass through a common alpha conversion, so factors beyond
 * 0..1 are clamped there. The table functions at the end forward to the general ones with a fixed
 * style.
 */
#include "thumbnails/view/ThumbnailProgressOverlay.h"

namespace ThumbnailProgressOverlay
{
namespace
{
    // The drawable part of an area. The bottom is a y coordinate, not a height.
    struct Inner
    {
        float left;
        float top;
        float width;
        float bottom;
    };

    // Insets by 2 pixels on each side; areas under 4 pixels give a size of 0, never a negative
    // one. An area of 104 x 34 at the origin gives left 2, top 2, width 100 and bottom 32, so
    // progress 0.5 lands at x = 52.
    Inner innerOf (juce::Rectangle<int> area)
    {
        const float width = (float) juce::jmax (area.getWidth() - 4, 0);
        const float height = (float) juce::jmax (area.getHeight() - 4, 0);
        const float left = (float) area.getX() + 2.0f;
        const float top = (float) area.getY() + 2.0f;
        return {left, top, width, top + height};
    }

    void vertical (juce::Graphics& g, float x, float top, float bottom, float thickness)
    {
        g.drawLine (x, top, x, bottom, thickness);
    }
} // namespace

juce::uint8 alphaByte (float alpha)
{
    // The ends are settled before the cast, since a value outside 0..255 would not survive the
    // conversion to a byte. A factor of 0.4 gives 102.
    if (alpha <= 0.0f)
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (alpha * 255.0f);
}

juce::Colour withAlphaFactor (juce::uint32 rgb, float alpha)
{
    // The top byte is forced to opaque and then replaced by the factor, so callers may pass a bare
    // 0xRRGGBB.
    return juce::Colour (rgb | 0xff000000u).withAlpha (alphaByte (alpha));
}

void paintPlayhead (juce::Graphics& g, juce::Rectangle<int> area, float progress, const PlayheadStyle& style)
{
    if (progress < 0.0f || progress > 1.0f)
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    const auto inner = innerOf (area);
    const float x = inner.left + inner.width * progress;

    const int count = style.trailCount;
    // Runs from the farthest line to the nearest, so brighter lines cover fainter ones. With the
    // default style, k = 7 lies 21 pixels behind at alpha 0.075 and thickness 0.6, and k = 0 lies
    // on the playhead at 0.6 and 2.0. Thickness reaches zero at k = 10, so a trailCount above 10
    // adds lines without width.
    for (int k = count - 1; k >= 0; --k)
    {
        const float trailX = x - style.trailSpacing * (float) k;
        if (trailX < inner.left)
            continue;
        g.setColour (withAlphaFactor (0xc8ffc8, (1.0f - (float) k / (float) count) * style.trailAlpha));
        vertical (g, trailX, inner.top, inner.bottom, 2.0f - 0.2f * (float) k);
    }

    // Two 3-pixel lines, one pixel to either side, overlap in the middle and form a 5-pixel glow.
    g.setColour (withAlphaFactor (0x96ff96, style.glowAlpha));
    vertical (g, x - 1.0f, inner.top, inner.bottom, 3.0f);
    vertical (g, x + 1.0f, inner.top, inner.bottom, 3.0f);

    // The cast picks the byte overload of withAlpha; the float one expects 0..1.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xf2));
    vertical (g, x, inner.top, inner.bottom, 2.0f);

    // The core stops 2 pixels short of the other lines at both ends.
    g.setColour (withAlphaFactor (0xffffff, style.coreAlpha));
    vertical (g, x, (float) area.getY() + 4.0f, inner.bottom - 2.0f, 1.0f);
}

void paintPulse (juce::Graphics& g, juce::Rectangle<int> area, float position, float pulse)
{
    struct Echo
    {
        float distance;
        float factor;
        float thickness;
    };
    // Each echo is farther out, fainter and thinner than the one before. At full pulse the nearest
    // has alpha 5/6 * 0.5, about 0.42, and the farthest about 0.08.
    static constexpr Echo echoes[] = {{4.0f, 5.0f / 6.0f, 2.2f},
                                      {8.0f, 4.0f / 6.0f, 1.9f},
                                      {12.0f, 3.0f / 6.0f, 1.6f},
                                      {16.0f, 2.0f / 6.0f, 1.3f},
                                      {20.0f, 1.0f / 6.0f, 1.0f}};

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    const auto inner = innerOf (area);
    const float x = inner.left + inner.width * position;

    for (const float side : {-1.0f, 1.0f})
        for (const auto& echo : echoes)
        {
            const float echoX = x + side * echo.distance;
            // Echoes past the inset edges are dropped, while the centre lines below are limited
            // only by the clip region.
            if (echoX < inner.left || echoX > inner.left + inner.width)
                continue;
            g.setColour (withAlphaFactor (0xfff0c8, echo.factor * pulse * 0.5f));
            vertical (g, echoX, inner.top, inner.bottom, echo.thickness);
        }

    g.setColour (withAlphaFactor (0xffdc96, 0.4f * pulse));
    vertical (g, x - 2.0f, inner.top, inner.bottom, 4.0f);
    vertical (g, x + 2.0f, inner.top, inner.bottom, 4.0f);

    g.setColour (withAlphaFactor (0xfff5dc, 0.9f * pulse));
    vertical (g, x, inner.top, inner.bottom, 2.5f);

    g.setColour (withAlphaFactor (0xffffff, pulse));
    vertical (g, x, (float) area.getY() + 5.0f, inner.bottom - 3.0f, 1.0f);
}

void paintFitted (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& image)
{
    // Rejecting an empty area also keeps a zero height out of the ratio below.
    if (! image.isValid() || area.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    const double imageRatio = (double) image.getWidth() / image.getHeight();
    const double areaRatio = (double) area.getWidth() / area.getHeight();
    juce::Rectangle<int> target;
    // The wider shape is limited by width: a 200 x 100 image in a 100 x 80 area becomes 100 x 50,
    // moved down by 15. Otherwise height limits it: a 100 x 100 image there becomes 80 x 80, moved
    // right by 10. Equal ratios take the second branch and fill the area.
    if (imageRatio > areaRatio)
    {
        const int height = juce::roundToInt (area.getWidth() / imageRatio);
        target = {area.getX(), area.getY() + juce::roundToInt ((area.getHeight() - height) / 2.0), area.getWidth(), height};
    }
    else
    {
        const int width = juce::roundToInt (area.getHeight() * imageRatio);
        target = {area.getX() + juce::roundToInt ((area.getWidth() - width) / 2.0), area.getY(), width, area.getHeight()};
    }
    g.drawImage (image, target.getX(), target.getY(), target.getWidth(), target.getHeight(), 0, 0, image.getWidth(),
                 image.getHeight());
}

//==============================================================================
PlayheadStyle tablePlayheadStyle()
{
    PlayheadStyle style;
    style.trailAlpha = 0.4f;
    // Written as a fraction of 255 so that alphaByte turns it back into exactly 0x4c.
    style.glowAlpha = (float) 0x4c / 255.0f;
    return style;
}

void paintPlaybackProgress (juce::Graphics& g, juce::Rectangle<int> area, float progress)
{
    paintPlayhead (g, area, progress, tablePlayheadStyle());
}

void paintPulsatingProgress (juce::Graphics& g, juce::Rectangle<int> area, float progress, float pulse)
{
    paintPulse (g, area, progress, pulse);
}

void paintCustomThumbnail (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& image, int,
                           const juce::String&, bool)
{
    paintFitted (g, area, image);
}
} // namespace ThumbnailProgressOverlay
