/*
 * Draws a row of two to four equal segments and turns clicks into a selection. resized() computes
 * the rectangles that painting, hit-testing and getSegmentBounds() share. Labels, images, scales
 * and enabled flags sit in arrays of four, whatever number is shown. A click on another segment
 * ends in one of two callbacks, depending on its enabled flag, while a selection set from code
 * calls neither.
 */
#include "SegmentedControl.h"

#include "FittedLabelText.h"

SegmentedControl::SegmentedControl() = default;
SegmentedControl::~SegmentedControl() = default;

//==============================================================================
void SegmentedControl::setSegmentLabels (const juce::StringArray& labels)
{
    // The count is held between 2 and 4: a single label still gives two segments, the second with
    // an empty label, and a fifth label is ignored.
    const int count = juce::jlimit (2, maxSegments, labels.size());

    for (int i = 0; i < count; ++i)
        segmentLabels[(size_t) i] = labels[i];

    numSegments = count;
    repaint();
}

void SegmentedControl::setSegmentImage (int index, const juce::Image& image, float iconScale)
{
    // The index is checked against the four slots, not the number shown, so a segment can be given
    // its image before the labels make it appear.
    if (! isValidIndex (index))
        return;

    segmentImages[(size_t) index] = image;
    segmentIconScales[(size_t) index] = iconScale;
    repaint();
}

void SegmentedControl::setSegmentEnabled (int index, bool enabled)
{
    if (! isValidIndex (index))
        return;

    segmentEnabled[(size_t) index] = enabled;
    repaint();
}

void SegmentedControl::setIconOnly (bool shouldShowIconsOnly)
{
    iconOnly = shouldShowIconsOnly;
    repaint();
}

void SegmentedControl::setSegmentTooltip (int index, const juce::String& text)
{
    // Empty text removes the entry, and getTooltip() then returns an empty string for that
    // segment.
    if (text.isNotEmpty())
        segmentTooltips[index] = text;
    else
        segmentTooltips.erase (index);
}

void SegmentedControl::setSelectedSegment (int index)
{
    // The enabled flag is not looked at here: code may select a segment that a click could not.
    if (index < 0 || index >= numSegments || index == selectedSegment)
        return;

    selectedSegment = index;
    repaint();
}

bool SegmentedControl::isSegmentEnabled (int index) const
{
    return isValidIndex (index) && segmentEnabled[(size_t) index];
}

juce::Rectangle<float> SegmentedControl::getSegmentBounds (int index) const
{
    return isValidIndex (index) ? segmentBounds[(size_t) index] : juce::Rectangle<float>();
}

int SegmentedControl::getSegmentAtPosition (juce::Point<int> position) const
{
    const auto p = position.toFloat();

    for (int i = 0; i < numSegments; ++i)
    {
        const auto& r = segmentBounds[(size_t) i];

        if (p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom())
            return i;
    }

    return -1;
}

juce::String SegmentedControl::getTooltip()
{
    // The tooltip follows the segment last seen by mouseMove(); over a gap or after the mouse has
    // left there is none.
    if (hoveredSegment < 0)
        return {};

    const auto found = segmentTooltips.find (hoveredSegment);
    return found != segmentTooltips.end() ? found->second : juce::String();
}

//==============================================================================
void SegmentedControl::mouseMove (const juce::MouseEvent& e)
{
    const int index = getSegmentAtPosition (e.getPosition());

    if (index != hoveredSegment)
    {
        hoveredSegment = index;
        repaint();
    }

    // Set on every move, not only when the segment changes, so one enabled or disabled under a
    // resting mouse gets the right cursor at the next move. The index test comes first because -1
    // must not reach the array.
    setMouseCursor (index >= 0 && segmentEnabled[(size_t) index] ? juce::MouseCursor::PointingHandCursor
                                                                 : juce::MouseCursor::NormalCursor);
}

void SegmentedControl::mouseExit (const juce::MouseEvent&)
{
    hoveredSegment = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void SegmentedControl::mouseDown (const juce::MouseEvent& e)
{
    const int index = getSegmentAtPosition (e.getPosition());

    // The test for the selected segment comes before the enabled one, so clicking a selected
    // segment that is disabled reports nothing.
    if (index < 0 || index == selectedSegment)
        return;

    if (! segmentEnabled[(size_t) index])
    {
        juce::Logger::writeToLog ("SegmentedControl::mouseDown - Segment " + juce::String (index) +
                                  " is disabled, ignoring click");
        if (onDisabledSegmentClicked)
            onDisabledSegmentClicked (index);
        return;
    }

    // The new selection is in place before the callback, which may read it or set another.
    selectedSegment = index;
    repaint();

    if (onSegmentSelected)
        onSegmentSelected (index);
}

//==============================================================================
void SegmentedControl::resized()
{
    const auto n = (float) numSegments;
    // The gaps lie only between segments: a width of 309 with three segments gives (309 - 6) / 3 =
    // 101 each, starting at 0, 104 and 208.
    const auto width = ((float) getWidth() - (n - 1.0f) * segmentGap) / n;

    // Slots past the number shown get an empty rectangle, so no old position stays in them.
    for (int i = 0; i < maxSegments; ++i)
        segmentBounds[(size_t) i] = i < numSegments
                                        ? juce::Rectangle<float> ((float) i * (width + segmentGap), 0.0f,
                                                                  juce::jmax (0.0f, width), (float) getHeight())
                                        : juce::Rectangle<float>();
}

void SegmentedControl::paint (juce::Graphics& g)
{
    for (int i = 0; i < numSegments; ++i)
        drawSegment (g, segmentBounds[(size_t) i], segmentLabels[(size_t) i], segmentImages[(size_t) i],
                     segmentIconScales[(size_t) i], i == selectedSegment, segmentEnabled[(size_t) i],
                     i == hoveredSegment);
}

void SegmentedControl::drawSegment (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& label,
                                    const juce::Image& image, float iconScale, bool selected, bool enabled,
                                    bool hovered)
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    g.setColour (juce::Colour (0x33000000));
    // A shadow one pixel down and to the right; it must be drawn first, as the segment's fill then
    // covers all but its edge.
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, w, h, 4.0f);

    juce::uint32 top = 0xff2a2a2a, bottom = 0xff1a1a1a;
    // Disabled is tested first and wins over selected and hovered.
    if (! enabled)
    {
        top = 0xff3a3a3a;
        bottom = 0xff2a2a2a;
    }
    else if (selected && hovered)
    {
        top = 0xff5a9aca;
        bottom = 0xff4a8aba;
    }
    else if (selected)
    {
        top = 0xff4a7aaa;
        bottom = 0xff3a6a9a;
    }
    else if (hovered)
    {
        top = 0xff3a3a3a;
        bottom = 0xff2a2a2a;
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (top), 0.0f, y, juce::Colour (bottom), 0.0f, y + h, false));
    g.fillRoundedRectangle (bounds, 4.0f);

    const auto outline = ! enabled ? 0x4c555555u : (selected ? 0x805a8abau : 0x804a4a4au);
    g.setColour (juce::Colour (outline));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 4.0f, 1.0f);

    // This colour and font serve both ways of drawing the label below; the fitted one takes the
    // font back from the graphics context.
    g.setColour (juce::Colour (! enabled ? 0xff666666u : (selected ? 0xffffffffu : 0xffccccccu)));
    g.setFont (juce::Font (12.0f, selected ? juce::Font::bold : juce::Font::plain));

    // Without an image the label fills the whole segment, even in icon-only mode, so a segment is
    // not left blank for want of an icon.
    if (! image.isValid())
    {
        g.drawText (label, bounds, juce::Justification::centred, true);
        return;
    }

    juce::Rectangle<float> iconSquare;

    if (iconOnly)
    {
        const auto side = juce::jmin (w, h) * iconScale;
        iconSquare = juce::Rectangle<float> (side, side).withCentre (bounds.getCentre());
    }
    else
    {
        // Four pixels are kept free on each side and the rest is split 70 to 30. A segment of 108
        // by 38 leaves 100 by 30: the label gets 70, the icon an area of 30 by 30, and a scale of
        // 0.7 makes the icon 21 pixels wide.
        const auto innerWidth = juce::jmax (w - 8.0f, 0.0f);
        const auto innerHeight = juce::jmax (h - 8.0f, 0.0f);

        drawWordFittedText (g, label,
                            {juce::roundToInt (x + 4.0f), juce::roundToInt (y + 4.0f),
                             juce::roundToInt (0.7f * innerWidth), juce::roundToInt (innerHeight)},
                            g.getCurrentFont(), 2);

        const juce::Rectangle<float> iconArea (x + 4.0f + 0.7f * innerWidth, y + 4.0f, 0.3f * innerWidth, innerHeight);
        const auto side = juce::jmin (0.3f * innerWidth, innerHeight) * iconScale;
        iconSquare = juce::Rectangle<float> (side, side).withCentre (iconArea.getCentre());
    }

    // The label is dimmed by its colour; an image has to be dimmed by the opacity.
    g.setOpacity (enabled ? 1.0f : 0.5f);
    g.drawImage (image, iconSquare, juce::RectanglePlacement::centred);
    g.setOpacity (1.0f);
}
