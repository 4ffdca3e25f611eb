/*
 * Draws one image stretched over the whole component, with the loop region, the playback indicator
 * and a border on top. A mouse press picks a drag mode, each drag step changes the region locally,
 * and the release either reports the new region to the owner or restores the old one and reports a
 * seek. Positions are fractions of the width from 0 to 1, so they keep their meaning when the
 * component is resized. While a drag mode is set, regions pushed by the owner are dropped.
 */
#include "thumbnails/view/ThumbnailCanvas.h"

ThumbnailCanvas::ThumbnailCanvas()
{
    setOpaque (false);
}

ThumbnailCanvas::~ThumbnailCanvas()
{
    onSeek = nullptr;
    onLoopRegionChanged = nullptr;
    onLoopRegionCleared = nullptr;
    snapPosition = nullptr;
    image = {};
}

//==============================================================================
void ThumbnailCanvas::setImage (const juce::Image& newImage)
{
    // Image equality compares the shared pixel data, not the contents, so an image redrawn in
    // place compares equal; the repaint below therefore runs in either case.
    if (newImage != image)
        image = newImage;
    repaint();
}

void ThumbnailCanvas::setPlaceholderText (const juce::String& text)
{
    if (text != placeholderText)
    {
        placeholderText = text;
        repaint();
    }
}

void ThumbnailCanvas::setLoopRegion (float start, float end, bool active)
{
    // A region pushed during a drag is dropped, not queued, so the owner has to push it again
    // after the release if it still applies.
    if (dragMode != DragMode::None)
        return;

    // Each end is clamped on its own and the two are not reordered, so the caller must pass start
    // before end.
    loopStart = juce::jlimit (0.0f, 1.0f, start);
    loopEnd = juce::jlimit (0.0f, 1.0f, end);
    loopActive = active;
    repaint();
}

void ThumbnailCanvas::setPlaybackProgress (float progress)
{
    playbackProgress = juce::jlimit (0.0f, 1.0f, progress);
    repaint();
}

void ThumbnailCanvas::setProgressMode (ProgressMode mode)
{
    progressMode = mode;
    repaint();
}

void ThumbnailCanvas::setPulse (float position, float alpha)
{
    pulsePosition = juce::jlimit (0.0f, 1.0f, position);
    pulseAlpha = juce::jlimit (0.0f, 1.0f, alpha);
    repaint();
}

void ThumbnailCanvas::setBorderColour (juce::Colour colour)
{
    borderColour = colour;
    repaint();
}

//==============================================================================
float ThumbnailCanvas::positionAt (int x, bool unsnapped) const
{
    // The width of at least 1 avoids a division by zero before the first layout. A drag can leave
    // the component, hence the clamp: at 600 pixels, x = 150 gives 0.25 and x = 700 gives 1.
    const int width = juce::jmax (getWidth(), 1);
    const float position = juce::jlimit (0.0f, 1.0f, (float) x / (float) width);
    // The snapped value is returned as the callback gives it, without a second clamp. Callers pass
    // the Shift state as unsnapped, so holding Shift gives free positioning.
    if (snapPosition && ! unsnapped)
        return snapPosition (position);
    return position;
}

bool ThumbnailCanvas::nearEdge (int x, float edge) const
{
    // The comparison is strict: with an edge at 0.5 of 400 pixels, x from 193 to 207 hits and 192
    // does not.
    return std::abs ((float) x - edge * (float) getWidth()) < edgeHitPixels;
}

bool ThumbnailCanvas::nearAnyEdge (int x) const
{
    return loopActive && (nearEdge (x, loopStart) || nearEdge (x, loopEnd));
}

void ThumbnailCanvas::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (nearAnyEdge (e.x) ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void ThumbnailCanvas::mouseDown (const juce::MouseEvent& e)
{
    // The start edge wins when a narrow region puts both edges under the mouse.
    if (loopActive && nearEdge (e.x, loopStart))
    {
        dragMode = DragMode::StartEdge;
    }
    else if (loopActive && nearEdge (e.x, loopEnd))
    {
        dragMode = DragMode::EndEdge;
    }
    else
    {
        // The press may turn out to be a click, so the current region is saved for mouseUp to
        // restore. Edge drags need no copy because their release always keeps the result.
        savedStart = loopStart;
        savedEnd = loopEnd;
        savedActive = loopActive;
        regionCreated = false;
        dragAnchor = positionAt (e.x, e.mods.isShiftDown());
        dragMode = DragMode::NewRegion;
    }
    repaint();
}

void ThumbnailCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == DragMode::None)
        return;

    const float p = positionAt (e.x, e.mods.isShiftDown());
    // The minimum region is fixed in pixels, so its fraction depends on the width: 10 pixels of
    // 400 are 0.025.
    const float minimum = minimumRegionPixels / (float) juce::jmax (getWidth(), 1);

    switch (dragMode)
    {
    case DragMode::StartEdge:
        // The start stops one minimum length short of the end: with the end at 0.5 and a minimum
        // of 0.025 it cannot pass 0.475.
        loopStart = p < 0.0f ? 0.0f : juce::jmin (p, loopEnd - minimum);
        break;
    case DragMode::EndEdge:
        loopEnd = p < loopStart + minimum ? loopStart + minimum : juce::jmin (p, 1.0f);
        break;
    case DragMode::NewRegion:
    {
        // Sorting the two positions lets the user drag to either side of the anchor.
        const float lo = juce::jmin (p, dragAnchor);
        const float hi = juce::jmax (p, dragAnchor);
        // Below the minimum nothing changes, so a drag that grew large enough and then shrinks
        // back keeps the last region that was long enough.
        if (hi - lo < minimum)
            return;
        loopStart = lo;
        loopEnd = hi;
        loopActive = true;
        regionCreated = true;
        break;
    }
    case DragMode::None:
        break;
    }
    repaint();
}

void ThumbnailCanvas::mouseUp (const juce::MouseEvent&)
{
    if (dragMode == DragMode::None)
        return;

    const auto finished = dragMode;
    // The mode is reset before any callback runs, so the owner can call setLoopRegion from inside
    // the callback without being ignored.
    dragMode = DragMode::None;

    if (finished != DragMode::NewRegion)
    {
        if (onLoopRegionChanged)
            onLoopRegionChanged (loopStart, loopEnd);
        repaint();
        return;
    }

    // The second limit matters on wide canvases: at 1200 pixels a 10 pixel drag covers about
    // 0.0083, which passes the minimum in mouseDrag but is treated as a click here.
    if (regionCreated && loopActive && loopEnd - loopStart > 0.01f)
    {
        if (onLoopRegionChanged)
            onLoopRegionChanged (loopStart, loopEnd);
        repaint();
        return;
    }

    // A click, or a drag too short for a region: the region stays as it was.
    loopStart = savedStart;
    loopEnd = savedEnd;
    loopActive = savedActive;
    repaint();
    // The seek goes to where the button was pressed, already snapped at that time, not to where it
    // was released.
    if (onSeek)
        onSeek (dragAnchor);
}

void ThumbnailCanvas::mouseDoubleClick (const juce::MouseEvent&)
{
    // The region is not cleared here; it stays on screen until the owner answers with
    // setLoopRegion. The double click counts anywhere on the canvas, not just near an edge.
    if (loopActive && onLoopRegionCleared)
        onLoopRegionCleared();
}

juce::String ThumbnailCanvas::getTooltip()
{
    if (nearAnyEdge (getMouseXYRelative().x))
        return "Double-click to remove loop";
    return {};
}

void ThumbnailCanvas::resized()
{
    repaint();
}

//==============================================================================
void ThumbnailCanvas::paint (juce::Graphics& g)
{
    // The order is the stacking order: the loop shading has to cover the image, and the playback
    // indicator has to stay visible above that shading.
    g.fillAll (juce::Colour (backgroundColour));
    paintImage (g);
    paintLoopRegion (g);
    paintProgress (g);
    g.setColour (borderColour);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}

void ThumbnailCanvas::paintImage (juce::Graphics& g)
{
    if (! image.isValid())
    {
        g.fillAll (juce::Colour (placeholderColour));
        g.setColour (juce::Colour (placeholderTextColour));
        g.setFont (14.0f);
        g.drawText (placeholderText, getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    // The image is stretched without keeping its proportions, so a fraction of the image width
    // lies at the same fraction of the component width, which is what positionAt and the loop
    // drawing rely on.
    if (image.getWidth() > 0 && image.getHeight() > 0)
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

void ThumbnailCanvas::paintLoopRegion (juce::Graphics& g)
{
    if (! loopActive)
        return;

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float x1 = loopStart * w;
    const float x2 = loopEnd * w;
    const juce::Colour loop (loopColour);

    // Darkens what lies outside the loop. For a region of 0.25 to 0.5 on 400 pixels, 0 to 100 and
    // 200 to 400 are shaded.
    g.setColour (juce::Colour (0x8c000000));
    if (x1 > 0.0f)
        g.fillRect (0.0f, 0.0f, x1, h);
    if (x2 < w)
        g.fillRect (x2, 0.0f, w - x2, h);

    const float regionWidth = x2 - x1;
    if (regionWidth >= 20.0f)
    {
        // The tint is strongest at both edges and almost gone in the middle, so the picture inside
        // the loop stays readable. Regions under 20 pixels get a flat tint instead.
        juce::ColourGradient gradient (loop.withAlpha ((juce::uint8) 0x47), x1, 0.0f, loop.withAlpha ((juce::uint8) 0x47),
                                       x2, 0.0f, false);
        gradient.addColour (0.15, loop.withAlpha ((juce::uint8) 0x08));
        gradient.addColour (0.5, loop.withAlpha ((juce::uint8) 0x03));
        gradient.addColour (0.85, loop.withAlpha ((juce::uint8) 0x08));
        g.setGradientFill (gradient);
        g.fillRect (x1, 0.0f, regionWidth, h);
    }
    else if (regionWidth > 0.0f)
    {
        g.setColour (loop.withAlpha ((juce::uint8) 0x26));
        g.fillRect (x1, 0.0f, regionWidth, h);
    }

    if (getHeight() > 0)
    {
        // The edge lines turn fully opaque during any drag, as feedback that the region is being
        // edited.
        g.setColour (dragMode == DragMode::None ? loop.withAlpha ((juce::uint8) 0xb2) : loop);
        g.drawVerticalLine ((int) x1, 0.0f, h);
        g.drawVerticalLine ((int) x2, 0.0f, h);
    }

    // The outline is the loop colour darkened by 1/1.3, each channel truncated.
    const auto darken = [] (juce::uint8 channel) { return (juce::uint8) ((float) channel * 0.7692308f); };
    // For the loop colour 255, 140, 0 this gives 196, 107, 0.
    const juce::Colour outline (darken (loop.getRed()), darken (loop.getGreen()), darken (loop.getBlue()),
                                (juce::uint8) 0xd9);
    for (const float x : {x1, x2})
    {
        juce::Path handle;
        handle.addTriangle (x - 3.0f, 0.0f, x + 3.0f, 0.0f, x, 6.0f);
        g.setColour (loop.withAlpha ((juce::uint8) 0xd9));
        g.fillPath (handle);
        g.setColour (outline);
        g.strokePath (handle, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

void ThumbnailCanvas::paintProgress (juce::Graphics& g)
{
    if (progressMode == ProgressMode::Playhead)
        ThumbnailProgressOverlay::paintPlayhead (g, getLocalBounds(), playbackProgress, playheadStyle);
    else if (progressMode == ProgressMode::Pulse)
        ThumbnailProgressOverlay::paintPulse (g, getLocalBounds(), pulsePosition, pulseAlpha);
}
