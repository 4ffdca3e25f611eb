// Layout, painting, mouse, wheel and keys of the piano roll.
#include "PianoRollHelpModal.h"
#include "PianoRollModal.h"
#include "drummap/DrumMappingFormat.h"
#include "pianoroll/PianoRollGeometry.h"
#include "playback/AudioOutputManager.h"
#include "playback/OutputKeys.h"

#include <set>

namespace
{
// Works on the pitch's place within its octave: pitch 61 leaves 1 and is black, pitch 64 leaves 4
// and is white.
bool isBlackKey (int pitch)
{
    const int pc = pitch % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// Divides each colour channel by 1 + amount and keeps the alpha, so 0.3 leaves about 77 percent of
// the brightness and a faint colour stays as faint as it was.
juce::Colour darker (juce::Colour c, float amount)
{
    const float f = 1.0f / (1.0f + amount);
    return juce::Colour::fromFloatRGBA (c.getFloatRed() * f, c.getFloatGreen() * f, c.getFloatBlue() * f, c.getFloatAlpha());
}

juce::String drumName (int pitch)
{
    // The gutter spells the high bongo out in full.
    if (pitch == 60)
        return "High Bongo";
    // Pitches outside 35 to 64 give an empty string, so their rows show only the note name.
    return pitch >= 35 && pitch <= 64 ? DrumMappingFormat::instrumentName (pitch) : juce::String();
}
} // namespace

//==============================================================================
// Geometry

int PianoRollModal::computeGutterWidth() const
{
    // A computed width is at least 36, so the -1 that resized() and scrollBarMoved() store reads
    // as "measure again". Whatever else changes showDrumNames has to reset the cache too, or the
    // old width stays.
    if (cachedGutterWidth > 0)
        return cachedGutterWidth;
    const int textW = (int) juce::Font (12.0f).getStringWidthFloat ("C#8");
    // Text narrower than 29 pixels counts as 28: that gives 36 in all, or 156 with drum names. The
    // extra 120 is the column that paintPitchRows() leaves free before the note name.
    cachedGutterWidth = (textW >= 29 ? textW : 28) + (showDrumNames ? 120 : 0) + 8;
    return cachedGutterWidth;
}

// Worked out afresh from the present size, pitch range and scroll position. Painting and mouse
// handling both take their coordinates from here, which is what keeps a click on the note that is
// drawn under it.
PianoRollModal::Layout PianoRollModal::layout() const
{
    Layout l;
    l.box = PianoRollGeometry::contentBox (getWidth(), getHeight());
    l.inner = PianoRollGeometry::innerArea (l.box);
    l.gutter = computeGutterWidth();
    l.noteX = l.inner.getX() + l.gutter;
    l.noteW = std::max (l.inner.getWidth() - l.gutter, 0);
    // The top 20 pixels of the inner area belong to the bar numbers; the pitch rows start below
    // them.
    l.noteTop = l.inner.getY() + 20;
    // Counting at least 20 pixels of height keeps innerBottom from rising above noteTop, so the
    // row height can shrink to zero but not below it.
    l.innerBottom = l.inner.getY() + std::max (l.inner.getHeight(), 20);
    const auto window = PianoRollGeometry::pitchWindow (lowestPitch, highestPitch, showDrumNames, topVisiblePitch);
    l.low = window.low;
    l.high = window.high;
    // The visible pitches share the note area evenly: 480 pixels over 48 rows give 10 each, and
    // pitchTop() then puts the top of the lowest pitch 10 pixels above innerBottom.
    l.rowHeight = (float) (l.innerBottom - l.noteTop) / (float) window.rows();
    return l;
}

// Maps linearly and does not clamp: with 800 pixels for 7680 ticks, 200 pixels past noteX is tick
// 1920, and a point in the gutter is negative. The mouse handlers limit the result themselves.
// Without a note area the answer is 0.
double PianoRollModal::tickAt (const Layout& l, int x) const
{
    return l.noteW > 0 ? (double) (x - l.noteX) / l.noteW * lengthTicks() : 0.0;
}

// Returns 0 for nothing, 1 for the start marker, 2 for the end marker and 3 for the span between
// them; mouseDown() stores the number as loopDragMode. The start is tested first, so it wins where
// both markers lie within 20 pixels.
int PianoRollModal::hitTestLoopMarkers (const Layout& l, int x, int y) const
{
    if (y < l.box.getY() + 6 || y > l.box.getY() + 30)
        return 0;
    const double sx = l.noteX + loopStartTick / lengthTicks() * l.noteW;
    const double ex = l.noteX + loopEndTick / lengthTicks() * l.noteW;
    if (std::abs (x - sx) < 20.0)
        return 1;
    if (std::abs (x - ex) < 20.0)
        return 2;
    // A loop over the whole file has no body to grab, so a press between its markers falls through
    // to drawing a new loop.
    if (sx < x && x < ex && ! loopCoversFile())
        return 3;
    return 0;
}

namespace
{
struct BarMetrics
{
    int rowPx, barH, pad, radius;
};

// Turns a row height into whole pixels for the note bar, with the bar at most 16 high. A row of 12
// gives a bar of 10, padding 1 and radius 4; a row of 24 gives 16, 4 and 4.
BarMetrics barMetrics (float rowHeight)
{
    int rowPx = juce::roundToInt (rowHeight);
    // Very low rows are treated as 3 pixels, and the bar below gets the same minimum, so notes
    // stay visible when many pitches share the height.
    if (rowPx < 4)
        rowPx = 3;
    int barH = std::min (rowPx - 2, 16);
    if (barH < 4)
        barH = 3;
    return {rowPx, barH, std::max ((rowPx - barH) / 2, 1), std::min (rowPx / 2, 4)};
}
} // namespace

// Repeats the position and size arithmetic of paintNotes(); a change to one has to be made in the
// other, or clicks miss the drawn bars. Where notes overlap, the one with the lowest index is
// returned, and -1 means no note.
int PianoRollModal::findNoteAtPosition (const Layout& l, int x, int y) const
{
    // Note positions are pixels for a note area referenceWidth wide. With a reference of 1000 and
    // 1500 pixels now, a note stored at 200 is found at 300. While either width is unknown they
    // are taken as they are.
    const double scale = l.noteW > 0 && referenceWidth > 0 ? (double) l.noteW / referenceWidth : 1.0;
    const auto m = barMetrics (l.rowHeight);
    for (size_t i = 0; i < displayedNotes.size(); ++i)
    {
        const auto& n = displayedNotes[i];
        const int left = l.noteX + (int) (n.x * scale);
        const int top = (int) std::floor (l.pitchTop (n.noteNumber)) + m.pad;
        int w = (int) (n.width * scale);
        if (w < 4)
            w = 3;
        if (left <= x && x < left + w && top <= y && y < top + m.barH)
            return (int) i;
    }
    return -1;
}

//==============================================================================
// Layout

void PianoRollModal::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void PianoRollModal::resized()
{
    const auto box = PianoRollGeometry::contentBox (getWidth(), getHeight());
    const int x0 = box.getX(), y0 = box.getY(), W = box.getWidth(), H = box.getHeight();
    // The controls sit above the content box, within the 80 pixel header that paint() draws there,
    // hence the negative offsets from y0.
    drumNamesButton.setBounds (x0 + 8, y0 - 60, 110, 50);
    octaveLabel.setBounds (x0 + 134, y0 - 60, 150, 50);
    transposeLabel.setBounds (x0 + 300, y0 - 60, 66, 12);
    transposeDownButton.setBounds (x0 + 300, y0 - 44, 30, 24);
    transposeUpButton.setBounds (x0 + 336, y0 - 44, 30, 24);
    dragOutButton->setBounds (x0 + 382, y0 - 60, 80, 40);
    // The name starts at 508 and ends at W - 88, 16 pixels before the help button; in a box
    // narrower than 596 it has no width.
    fileNameLabel.setBounds (x0 + 508, y0 - 60, std::max (W - 596, 0), 40);
    helpButton.setBounds (x0 + W - 72, y0 - 60, 30, 40);
    closeButton.setBounds (x0 + W - 38, y0 - 60, 30, 40);
    if (helpOverlay != nullptr && helpOverlay->isVisible())
        helpOverlay->setBounds (getLocalBounds());

    // Notes are loaded again only when the box differs by more than 50 pixels from the last
    // rendered size. Smaller changes are covered by scaling the notes from referenceWidth, so
    // dragging a window edge does not start a load at each step.
    if (currentFilePath.isNotEmpty() && (std::abs (W - lastRenderWidth) > 50 || std::abs (H - lastRenderHeight) > 50))
        startLoad();
    // The bar lies outside the content box, 4 to 20 pixels to its right. mouseDown() and
    // mouseWheelMove() both make an exception for this strip.
    pitchScrollBar.setBounds (x0 + W + 4, y0, 16, H);
    cachedGutterWidth = -1;
    redrawScene();
}

//==============================================================================
// Painting

void PianoRollModal::paint (juce::Graphics& g)
{
    const auto l = layout();
    g.fillAll (juce::Colour (0x99000000));
    g.setColour (juce::Colour (boxColour));
    g.fillRoundedRectangle (l.box.toFloat(), 6.0f);
    g.setColour (juce::Colour (0xff555555));
    g.drawRoundedRectangle (l.box.toFloat(), 6.0f, 1.0f);
    const juce::Rectangle<float> header ((float) l.box.getX(), (float) l.box.getY() - 80.0f, (float) l.box.getWidth(), 80.0f);
    g.setColour (juce::Colour (0xd91a1a1a));
    g.fillRoundedRectangle (header, 4.0f);
    g.setColour (juce::Colour (0xff555555).withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (header, 4.0f, 1.0f);

    // Has to come before the images are drawn, since it replaces the outdated ones. They are
    // rendered in physical pixels and so stay sharp on a scaled display.
    updateScene (l, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (sceneImage.isValid())
    {
        // An image takes the opacity of the colour last set: the header's outline is faint.
        g.setOpacity (1.0f);
        g.drawImage (sceneImage, l.inner.toFloat());
        // The flash fades the brightest picture of the notes in and out over the plain one.
        if (const float flash = flashAmount(); flash > 0.0f && flashedSceneImage.isValid())
        {
            // The flashed picture was rendered at peakFlash, so its opacity is the share of that
            // peak: a flash of 0.3 out of 0.6 lays it on at half strength.
            g.setOpacity (juce::jmin (flash / peakFlash, 1.0f));
            g.drawImage (flashedSceneImage, l.inner.toFloat());
            g.setOpacity (1.0f);
        }
    }
    // The cursor is drawn straight onto the component and not into the cached scene, so moving it
    // leaves the scene images valid.
    if (notesReady || backgroundImage.isValid())
        paintProgressOverlay (g, l);

    if (toastVisible)
    {
        const auto e = (double) (juce::Time::currentTimeMillis() - toastStartMs);
        // The toast fades in over 200 ms, holds until 800 and fades out until 1000: at 900 ms a is
        // 0.5. After that a is zero or negative and the test below skips the text.
        const double a = e <= 199 ? e / 200.0 : (e <= 800 ? 1.0 : (1000.0 - e) / 200.0);
        if (a > 0.0)
        {
            g.setColour (juce::Colours::white.withAlpha ((float) (0.8 * a)));
            g.setFont (juce::Font (48.0f, juce::Font::bold));
            g.drawText (toastText, l.inner, juce::Justification::centred, false);
        }
    }
}

// Only marks both pictures as outdated; updateScene() renders them in the next paint, so several
// calls before it cost one rendering. Whatever paintScene() reads, such as loop, hover, scroll
// position or notes, needs this call after a change, because a plain repaint() shows the old
// picture.
void PianoRollModal::redrawScene()
{
    sceneValid = flashedSceneValid = false;
    repaint();
}

void PianoRollModal::updateScene (const Layout& l, float physicalScale)
{
    // Size and display scale are checked here because they can change without a call to
    // redrawScene().
    if (l.inner != sceneArea || physicalScale != sceneScale)
        sceneValid = flashedSceneValid = false;
    sceneArea = l.inner;
    sceneScale = physicalScale;

    auto render = [&] (juce::Image& image, float flash) {
        const int w = juce::roundToInt ((float) l.inner.getWidth() * physicalScale);
        const int h = juce::roundToInt ((float) l.inner.getHeight() * physicalScale);
        // An empty area leaves a null image, which paint() tests for before drawing.
        if (w <= 0 || h <= 0)
        {
            image = {};
            return;
        }
        // The image is kept while its size fits and is created without clearing, so the fill below
        // has to cover its whole surface before anything else is drawn.
        if (! image.isValid() || image.getWidth() != w || image.getHeight() != h)
            image = juce::Image (juce::Image::RGB, w, h, false);
        juce::Graphics g (image);
        // Moves the corner of the inner area to the origin first and scales afterwards, so the
        // paint methods can use component coordinates: at scale 2 with the corner at (100, 150),
        // the point (110, 160) lands on (20, 20).
        g.addTransform (juce::AffineTransform::translation ((float) -l.inner.getX(), (float) -l.inner.getY()).scaled (physicalScale));
        g.setColour (juce::Colour (boxColour));
        g.fillRect (l.inner);
        g.reduceClipRegion (l.inner);
        paintScene (g, l, flash);
    };
    if (! sceneValid)
    {
        render (sceneImage, 0.0f);
        sceneValid = true;
    }
    // The second image is held only during a flash. Dropping it leaves flashedSceneValid as it is,
    // so the start of a flash relies on redrawScene() having cleared that flag.
    if (! flashActive || ! notesReady)
        flashedSceneImage = {};
    else if (! flashedSceneValid)
    {
        render (flashedSceneImage, peakFlash);
        flashedSceneValid = true;
    }
}

// Rises to peakFlash in 100 ms, holds until 200 and falls to zero at 300: both 50 ms and 250 ms
// give 0.3. Beyond that it is zero even while flashActive is still set.
float PianoRollModal::flashAmount() const
{
    if (! flashActive)
        return 0.0f;
    const auto e = (float) (juce::Time::currentTimeMillis() - flashStartMs);
    return e <= 99 ? e / 100.0f * peakFlash : (e <= 199 ? peakFlash : (e <= 299 ? (300.0f - e) / 100.0f * peakFlash : 0.0f));
}

void PianoRollModal::timerCallback()
{
    // Drives the flash and the toast's fade, which a playhead strip would otherwise cut into.
    if (! flashActive && ! toastVisible)
    {
        // The timer runs until both flags are cleared; the elapsed time alone does not end it.
        stopTimer();
        return;
    }
    // Repaints without redrawScene(): during a fade only opacities change, and the cached pictures
    // are used again.
    repaint (layout().inner);
}

void PianoRollModal::paintScene (juce::Graphics& g, const Layout& l, float flash) const
{
    // The order is back to front: rows, grid and loop tint lie under the notes, so notes inside
    // the loop keep their full colour.
    paintPitchRows (g, l);
    paintGrid (g, l);
    paintLoopBrace (g, l);
    if (notesReady && ! displayedNotes.empty())
        paintNotes (g, l, flash);
    else if (backgroundImage.isValid())
    {
        g.setOpacity (0.7f);
        g.drawImage (backgroundImage, l.inner.toFloat());
        g.setOpacity (1.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xff808080));
        g.setFont (juce::Font (16.0f));
        g.drawFittedText ("Loading...", l.inner, juce::Justification::centred, 1);
    }
}

void PianoRollModal::paintPitchRows (juce::Graphics& g, const Layout& l) const
{
    g.setFont (juce::Font (12.0f));
    for (int p = l.low; p <= l.high; ++p)
    {
        const float top = l.pitchTop (p);
        g.setColour (isBlackKey (p) ? juce::Colours::black.withAlpha ((juce::uint8) 0x1c)
                                    : juce::Colours::white.withAlpha ((juce::uint8) 0x09));
        g.fillRect ((float) l.inner.getX(), top, (float) l.inner.getWidth(), l.rowHeight);
        // Each C gets a thin line along the top of its row, which separates it from the C sharp
        // above.
        if (p % 12 == 0)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
            g.fillRect (l.inner.getX(), juce::roundToInt (top), l.inner.getWidth(), 1);
        }
        const auto label = juce::Colour (0xffd3d3d3);
        // At least one pixel of text height is kept when rows are lower than that.
        const int rowTop = (int) top, rowH = std::max ((int) l.rowHeight, 1);
        if (showDrumNames)
        {
            g.setColour (label.withAlpha ((juce::uint8) 0xcc));
            g.drawText (drumName (p), l.inner.getX() + 4, rowTop, 112, rowH, juce::Justification::centredLeft, false);
            g.setColour (label);
            // The note name has its own column after the drum name. From 124, a gutter of 156
            // leaves it 28 pixels and a margin of 4.
            g.drawText (DrumMappingFormat::noteName (p), l.inner.getX() + 124, rowTop, l.gutter - 128, rowH,
                        juce::Justification::centredLeft, false);
        }
        else if ((l.rowHeight >= 8.0f && ! isBlackKey (p)) || p % 12 == 0)
        {
            // Without drum names, white keys are labelled once rows are 8 pixels high; in lower
            // rows only the Cs are, so the labels do not run into each other.
            g.setColour (label);
            g.drawText (DrumMappingFormat::noteName (p), l.inner.getX() + 4, rowTop, l.gutter - 8, rowH,
                        juce::Justification::centredLeft, false);
        }
    }
}

void PianoRollModal::paintGrid (juce::Graphics& g, const Layout& l) const
{
    // Ticks follow the time signature: in 6/8 at 960 ticks per quarter a beat is 480 and a bar
    // 2880.
    const double beat = beatTicks();
    const double bar = std::max (timeSigNumerator, 1) * beat;
    // A bar without length would make the divisions below divide by zero.
    if (bar <= 0.0)
        return;
    // With no length known yet the grid shows four bars, so the area is not bare while notes load.
    const double L = totalTicks > 0.0 ? totalTicks : 4.0 * bar;
    // A started bar counts as a whole one: 10000 ticks with bars of 3840 give 3. Its closing line
    // then lies beyond the right edge, where the scene's clip region cuts it off.
    const int bars = std::max ((int) std::ceil (L / bar), 1);
    const bool hasNoteArea = l.innerBottom > l.noteTop;
    const juce::Font font (11.0f);
    g.setFont (font);
    auto xAt = [&] (double tick) { return l.noteX + tick / L * l.noteW; };
    g.setColour (juce::Colour (0xffd3d3d3));
    for (const auto& label : PianoRollGeometry::rulerLabels (bars, l.noteX, bar / L * l.noteW, l.noteX + l.noteW, font))
        g.drawText (juce::String (label.bar), label.x, l.inner.getY(), label.width, 20, juce::Justification::centredLeft,
                    false);
    // Runs one past the last bar to draw the closing line, then leaves before adding beats to a
    // bar that does not exist.
    for (int i = 0; i <= bars; ++i)
    {
        const double xi = xAt (i * bar);
        if (hasNoteArea)
        {
            g.setColour (juce::Colour (0xff555555));
            g.fillRect ((int) xi, l.noteTop, 1, l.innerBottom - l.noteTop);
        }
        if (i == bars)
            break;
        if (hasNoteArea)
        {
            g.setColour (juce::Colour (0xff3a3a3a));
            for (int b = 1; b < timeSigNumerator; ++b)
                g.fillRect ((int) xAt (i * bar + b * beat), l.noteTop, 1, l.innerBottom - l.noteTop);
        }
    }
}

void PianoRollModal::paintLoopBrace (juce::Graphics& g, const Layout& l) const
{
    if (loopEndTick <= loopStartTick)
        return;
    const float x1 = (float) (l.noteX + loopStartTick / lengthTicks() * l.noteW);
    const float x2 = (float) (l.noteX + loopEndTick / lengthTicks() * l.noteW);
    const float top = (float) l.inner.getY(), bottom = (float) l.innerBottom;
    const juce::Colour orange (0xffff8c00);

    auto marker = [&] (float x, float alpha) {
        juce::Path triangle;
        triangle.addTriangle (x - 6.0f, top, x + 6.0f, top, x, top + 10.0f);
        g.setColour (orange.withAlpha (alpha));
        g.fillPath (triangle);
        g.setColour (darker (orange, 0.3f).withAlpha (alpha));
        g.strokePath (triangle, juce::PathStrokeType (1.5f));
    };

    // A loop over the whole file restricts nothing, so it shows only two faint markers that can
    // still be grabbed, with no tint.
    if (loopCoversFile())
    {
        marker (x1, 0.45f);
        marker (x2, 0.45f);
        return;
    }
    const float w = x2 - x1;
    // The tint is strongest at the edges and almost gone in the middle, to keep the notes
    // readable. Below 20 pixels there is no room for that and a flat tint is used.
    if (w >= 20.0f)
    {
        juce::ColourGradient gradient (orange.withAlpha ((juce::uint8) 0x47), x1, 0.0f, orange.withAlpha ((juce::uint8) 0x47), x2,
                                       0.0f, false);
        gradient.addColour (0.15, orange.withAlpha ((juce::uint8) 0x08));
        gradient.addColour (0.5, orange.withAlpha ((juce::uint8) 0x03));
        gradient.addColour (0.85, orange.withAlpha ((juce::uint8) 0x08));
        g.setGradientFill (gradient);
        g.fillRect (x1, top, w, bottom - top);
    }
    else if (w > 0.0f)
    {
        g.setColour (orange.withAlpha ((juce::uint8) 0x26));
        g.fillRect (x1, top, w, bottom - top);
    }
    g.setColour (orange.withAlpha ((juce::uint8) 0x66));
    // The edge is cut to a whole pixel so that the one pixel line is not smeared over two columns.
    g.fillRect ((float) (int) x1, top, 1.0f, bottom - top);
    g.fillRect ((float) (int) x2, top, 1.0f, bottom - top);
    marker (x1, 0.85f);
    marker (x2, 0.85f);
}

void PianoRollModal::paintNotes (juce::Graphics& g, const Layout& l, float flash) const
{
    // Has to stay the same scale as in findNoteAtPosition(), or the mouse would hit beside the
    // bars.
    const double scale = l.noteW > 0 && referenceWidth > 0 ? (double) l.noteW / referenceWidth : 1.0;
    const auto m = barMetrics (l.rowHeight);

    std::set<int> colours;
    for (const auto& n : displayedNotes)
        colours.insert (n.track);
    struct Candidate
    {
        int x, y, w, pitch;
    };
    std::vector<Candidate> candidates;

    g.saveState();
    // Keeps notes and their shadows out of the gutter and the bar numbers.
    g.reduceClipRegion (l.noteX, l.noteTop, l.noteW, l.innerBottom - l.noteTop);
    for (size_t i = 0; i < displayedNotes.size(); ++i)
    {
        const auto& n = displayedNotes[i];
        if (n.noteNumber < l.low || n.noteNumber > l.high)
            continue;
        const int x = l.noteX + (int) (n.x * scale);
        const int y = (int) std::floor (l.pitchTop (n.noteNumber)) + m.pad;
        const int rawW = (int) (n.width * scale);
        const int w = rawW < 4 ? 3 : rawW;

        // The remainder is taken twice so that a negative track also lands in 0 to 8: track -1
        // gives 8, track 10 gives 1.
        const juce::Colour palette (ThumbnailGenerator::palette[((n.track % 9) + 9) % 9]);
        float v = juce::jlimit (0.0f, 1.0f, n.velocity);
        // Velocities below 0.1 are drawn as 0.35, which gives a brightness of about 0.50 where
        // zero would give 0.38.
        if (v < 0.1f)
            v = 0.35f;
        auto colour = juce::Colour::fromHSV (palette.getHue(), std::min (palette.getSaturation() + 0.05f * v, 1.0f),
                                             std::min (0.38f + 0.35f * v, 1.0f), 1.0f);
        if (flash > 0.0f)
        {
            // Moves each channel towards white and cannot pass 255: at a flash of 0.6 a channel of
            // 95 becomes 155, and 255 stays as it is.
            auto lift = [flash] (juce::uint8 c) { return (juce::uint8) (255 - (255 - c) / (1.0f + flash)); };
            colour = juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()));
        }
        const juce::Rectangle<float> body ((float) x, (float) y, (float) w, (float) m.barH);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (body.translated (1.0f, 1.0f), (float) m.radius);
        juce::ColourGradient gradient (darker (colour, 0.22f), (float) x, (float) y, darker (colour, 0.15f), (float) x,
                                       (float) (y + m.barH), false);
        gradient.addColour (0.5, colour);
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (body, (float) m.radius);
        g.setColour (darker (colour, 0.15f));
        g.drawRoundedRectangle (body.reduced (0.5f), (float) std::max (m.radius - 1, 1), 1.0f);
        // Dragged notes are marked by index, so displayedNotes must keep its order during a drag.
        // The drag outline takes precedence over the hover outline, which goes by pitch.
        if (std::find (highlightedNoteIndices.begin(), highlightedNoteIndices.end(), (int) i) != highlightedNoteIndices.end())
        {
            g.setColour (juce::Colour (0xffff8c00));
            g.drawRoundedRectangle (body, (float) m.radius, 3.0f);
        }
        else if (n.noteNumber == hoveredPitch)
        {
            g.setColour (juce::Colour (0xffffa500));
            g.drawRoundedRectangle (body, (float) m.radius, 2.0f);
        }
        if (rawW >= 20)
            candidates.push_back ({x, y, w, n.noteNumber});
    }

    // Names are left out with three or more tracks or with rows below 10 pixels, where they would
    // crowd the picture.
    if (colours.size() < 3 && l.rowHeight >= 10.0f)
    {
        // The widest notes get their names first, since the limits below may use up the places;
        // notes of equal width keep their order.
        std::stable_sort (candidates.begin(), candidates.end(), [] (const auto& a, const auto& b) { return a.w > b.w; });
        // The area is split into bins so that one dense passage cannot take all 60 names: 2000
        // pixels give 10 bins of at most 6 names, and below 1600 there are 8 bins of 8.
        const int bins = l.noteW >= 1600 ? std::min (l.noteW / 200, 14) : 8;
        const int perBin = (60 + bins - 1) / bins;
        std::vector<int> inBin ((size_t) bins, 0);
        std::map<int, int> lastX;
        int drawn = 0;
        g.setFont (juce::Font (13.0f));
        for (const auto& c : candidates)
        {
            if (drawn >= 60)
                break;
            // A note belongs to the bin of its left edge; the limit keeps an edge outside the area
            // from indexing past the vector.
            const int bin = juce::jlimit (0, bins - 1, (c.x - l.noteX) * bins / std::max (l.noteW, 1));
            if (inBin[(size_t) bin] >= perBin)
                continue;
            // Skips a name whose left edge is within 26 pixels of the name last drawn for the same
            // pitch, which thins out quick repeats.
            if (auto it = lastX.find (c.pitch); it != lastX.end() && std::abs (c.x - it->second) < 26)
                continue;
            g.saveState();
            g.reduceClipRegion (c.x, c.y, c.w, m.barH);
            const auto name = DrumMappingFormat::noteName (c.pitch);
            // A dark copy one pixel lower lies behind the white text and keeps it legible on
            // bright notes.
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
            g.drawText (name, c.x + 3, c.y + 1, std::max (c.w, 6) - 6, m.barH, juce::Justification::centredLeft, false);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xeb));
            g.drawText (name, c.x + 3, c.y, std::max (c.w, 6) - 6, m.barH, juce::Justification::centredLeft, false);
            g.restoreState();
            lastX[c.pitch] = c.x;
            ++inBin[(size_t) bin];
            ++drawn;
        }
    }
    g.restoreState();
}

// The note area less 2 pixels on each side. An inner area of 800 by 400 with a gutter of 36 gives
// 760 by 376. Cursor and repaint strip both use it, so the strip covers what is drawn.
juce::Rectangle<int> PianoRollModal::cursorArea (const Layout& l) const
{
    const int left = l.inner.getX() + l.gutter + 2;
    const int width = std::max (std::max (l.inner.getWidth() - 4, 0) - l.gutter, 0);
    const int top = l.inner.getY() + 22;
    const int height = l.inner.getHeight() >= 25 ? l.inner.getHeight() - 24 : 0;
    return {left, top, width, height};
}

juce::Rectangle<int> PianoRollModal::playheadStrip() const
{
    // Empty under the same conditions in which paint() leaves the cursor out.
    if (! (notesReady || backgroundImage.isValid()) || playbackProgress < 0.0f || playbackProgress > 1.0f)
        return {};
    const auto area = cursorArea (layout());
    // The trail reaches 23 pixels left of the cursor, its glow 4 to the right.
    const int x = (int) std::floor ((float) area.getX() + (float) area.getWidth() * playbackProgress);
    // Covers x - 24 up to x + 6, cut to the cursor's area. A longer trail or wider glow in
    // paintProgressOverlay() needs a wider strip here, or remains of it stay on screen.
    return juce::Rectangle<int> (x - 24, area.getY(), 30, area.getHeight()).getIntersection (area);
}

void PianoRollModal::paintProgressOverlay (juce::Graphics& g, const Layout& l) const
{
    if (playbackProgress < 0.0f || playbackProgress > 1.0f)
        return;
    const auto area = cursorArea (l);
    const int left = area.getX(), top = area.getY(), width = area.getWidth(), height = area.getHeight();
    const float bottom = (float) (top + height);
    g.saveState();
    g.reduceClipRegion (left, top, width, height);
    const float cx = (float) left + (float) width * playbackProgress;
    const int trail[] = {21, 18, 15, 12, 9, 6, 3};
    const juce::uint8 alphas[] = {0x0d, 0x1a, 0x26, 0x33, 0x40, 0x4c, 0x59};
    // The trail runs from the farthest and faintest line to the nearest and strongest, growing
    // from 0.6 to 1.8 pixels. Lines left of the note area are skipped, so the trail builds up as
    // playback starts.
    for (int k = 0; k < 7; ++k)
        if (cx - (float) trail[k] >= (float) left)
        {
            g.setColour (juce::Colour ((juce::uint8) 0xc8, (juce::uint8) 0xff, (juce::uint8) 0xc8, alphas[k]));
            g.drawLine (cx - (float) trail[k], (float) top, cx - (float) trail[k], bottom, 0.6f + 0.2f * (float) k);
        }
    g.setColour (juce::Colour (0x66c8ffc8));
    g.drawLine (cx, (float) top, cx, bottom, 2.0f);
    g.setColour (juce::Colour (0x4c96ff96));
    g.drawLine (cx - 1.0f, (float) top, cx - 1.0f, bottom, 3.0f);
    g.drawLine (cx + 1.0f, (float) top, cx + 1.0f, bottom, 3.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xf2));
    g.drawLine (cx, (float) top, cx, bottom, 2.0f);
    g.setColour (juce::Colours::white);
    g.drawLine (cx, (float) top + 2.0f, cx, bottom - 2.0f, 1.0f);
    g.restoreState();
}

//==============================================================================
// Mouse

void PianoRollModal::mouseMove (const juce::MouseEvent& e)
{
    // Hover and mouse cursor stay as they are while a note is dragged.
    if (noteDragActive)
        return;
    const auto l = layout();
    if (loopEndTick > loopStartTick && ! loopCoversFile())
    {
        const int hit = hitTestLoopMarkers (l, e.x, e.y);
        if (hit != 0)
        {
            setMouseCursor (hit == 3 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::LeftRightResizeCursor);
            return;
        }
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
    const int index = findNoteAtPosition (l, e.x, e.y);
    const int pitch = index >= 0 ? displayedNotes[(size_t) index].noteNumber : -1;
    // Hover marks all notes of the pitch and needs a new scene, so moving within one pitch must
    // not trigger it.
    if (pitch != hoveredPitch)
    {
        hoveredPitch = pitch;
        redrawScene();
    }
}

void PianoRollModal::mouseExit (const juce::MouseEvent&)
{
    if (hoveredPitch == -1)
        return;
    hoveredPitch = -1;
    redrawScene();
}

void PianoRollModal::mouseDown (const juce::MouseEvent& e)
{
    const auto l = layout();
    const auto& box = l.box;
    // Measured from the top of the component, not from the box. A press here does nothing, so
    // missing a header button does not close the window.
    const bool inHeader = e.x >= 0 && e.x < getWidth() && e.y >= 0 && e.y < std::min (getHeight(), 80);
    const bool besideBox = e.x >= box.getRight() && e.x < box.getRight() + 24 && e.y >= box.getY() && e.y < box.getBottom();
    if (! box.contains (e.getPosition()) && ! besideBox)
    {
        if (! inHeader)
            close();
        return;
    }
    if (inHeader)
        return;

    if (const int hit = hitTestLoopMarkers (l, e.x, e.y); hit != 0)
    {
        // A right click or double click on a marker or the loop body sets the loop back to the
        // whole file and tells the listeners at once, without starting a drag.
        if (e.mods.isRightButtonDown() || e.getNumberOfClicks() >= 2)
        {
            loopStartTick = 0.0;
            loopEndTick = totalTicks;
            notifyLoopRegionChanged();
            redrawScene();
            return;
        }
        loopDragMode = hit;
        // Remembers where in the loop it was grabbed, so the loop does not jump to put its start
        // under the mouse.
        if (hit == 3)
            loopDragOffset = tickAt (l, e.x) - loopStartTick;
        return;
    }
    if (e.y >= box.getY() + 6 && e.y <= box.getY() + 30)
    {
        // Kept because a press here may turn out to be a click: mouseUp() then puts this region
        // back and seeks instead.
        loopRegionBeforeDrag = {loopStartTick, loopEndTick};
        loopDraggedFlag = false;
        double anchor = tickAt (l, e.x);
        // Snaps to the beat unless Shift is held, as the drag itself does.
        if (! e.mods.isShiftDown())
            anchor = PianoRollGeometry::snapToBeat (anchor, beatTicks());
        loopDragAnchor = anchor < 0.0 ? 0.0 : std::min (anchor, totalTicks);
        loopDragMode = 4;
        return;
    }
    if (const int index = findNoteAtPosition (l, e.x, e.y); index >= 0 && notesReady)
    {
        hoveredPitch = -1;
        draggedNoteIndex = index;
        noteDragActive = true;
        // With both pitches equal at the start, a release without movement counts as no change of
        // pitch.
        dragSourcePitch = dragTargetPitch = displayedNotes[(size_t) index].noteNumber;
        highlightedNoteIndices.clear();
        // The drag moves a whole pitch, so each displayed note with the same number is collected,
        // not just the one pressed.
        for (size_t i = 0; i < displayedNotes.size(); ++i)
            if (displayedNotes[i].noteNumber == dragSourcePitch)
                highlightedNoteIndices.push_back ((int) i);
        return;
    }
    // A press on free space seeks: a quarter of the way across gives 0.25, and one in the gutter
    // gives 0.
    if (onSeek && l.noteW > 0)
        onSeek (juce::jlimit (0.0, 1.0, (double) (e.x - l.noteX) / l.noteW));
}

void PianoRollModal::mouseDrag (const juce::MouseEvent& e)
{
    const auto l = layout();
    if (loopDragMode != 0)
    {
        double t = tickAt (l, e.x);
        if (! e.mods.isShiftDown())
            t = PianoRollGeometry::snapToBeat (t, beatTicks());
        const double L = lengthTicks();
        switch (loopDragMode)
        {
        case 1:
            // The start stops 240 ticks before the end: with the end at 7680 it goes no further
            // than 7440.
            loopStartTick = t < 0.0 ? 0.0 : std::min (t, loopEndTick - minimumLoopTicks);
            break;
        case 2:
            loopEndTick = t < loopStartTick + minimumLoopTicks ? loopStartTick + minimumLoopTicks : std::min (t, L);
            break;
        case 3:
        {
            const double len = loopEndTick - loopStartTick;
            // The loop keeps its length, so the start is limited for the end to stay in the file:
            // 1920 ticks in a file of 7680 can start at 5760 at the latest.
            double s = juce::jlimit (0.0, std::max (L - len, 0.0), tickAt (l, e.x) - loopDragOffset);
            // Snapping can push the start past that limit again, hence the second clamp.
            if (! e.mods.isShiftDown())
                s = juce::jlimit (0.0, std::max (L - len, 0.0), PianoRollGeometry::snapToBeat (s, beatTicks()));
            loopStartTick = s;
            loopEndTick = s + len;
            break;
        }
        default:
        {
            // The anchor may end up on either side, so drawing to the left works like drawing to
            // the right.
            const double lo = juce::jlimit (0.0, L, std::min (loopDragAnchor, t));
            const double hi = juce::jlimit (0.0, L, std::max (loopDragAnchor, t));
            // Until the drag spans 240 ticks the old loop stays in view. The flag set below tells
            // mouseUp() that a new loop was drawn.
            if (hi - lo >= minimumLoopTicks)
            {
                loopStartTick = lo;
                loopEndTick = hi;
                loopDraggedFlag = true;
            }
        }
        }
        redrawScene();
        return;
    }
    if (! noteDragActive)
        return;
    // Outside the note area the drag keeps its last target, so a release there applies the pitch
    // last shown.
    if (e.x < l.noteX || e.x >= l.noteX + l.noteW || e.y < l.box.getY() + 26 || e.y >= l.innerBottom || l.rowHeight <= 0.0f)
        return;
    // Counts rows up from the bottom: with the lowest pitch 36 and rows of 10 pixels, 25 pixels
    // above innerBottom is pitch 38.
    const int pitch = juce::jlimit (0, 127, l.low + (int) ((float) (l.innerBottom - e.y) / l.rowHeight));
    if (pitch == dragTargetPitch)
        return;
    // Only the displayed notes move as a preview; loadedNotes and the transforms stay untouched
    // until the drop is accepted.
    for (int index : highlightedNoteIndices)
        if (index >= 0 && index < (int) displayedNotes.size())
            displayedNotes[(size_t) index].noteNumber = pitch;
    dragTargetPitch = pitch;
    redrawScene();
}

void PianoRollModal::mouseUp (const juce::MouseEvent&)
{
    if (loopDragMode != 0)
    {
        const int mode = loopDragMode;
        loopDragMode = 0;
        // Moving a marker or the loop is accepted as it stands. A newly drawn loop counts only if
        // the drag reached the minimum length; otherwise the press is treated as a click that
        // seeks to the anchor.
        if (mode != 4 || (loopDraggedFlag && loopEndTick - loopStartTick >= minimumLoopTicks))
        {
            notifyLoopRegionChanged();
            return;
        }
        loopStartTick = loopRegionBeforeDrag.first;
        loopEndTick = loopRegionBeforeDrag.second;
        redrawScene();
        if (onSeek)
            onSeek (juce::jlimit (0.0, 1.0, loopDragAnchor / lengthTicks()));
        return;
    }
    if (! noteDragActive)
        return;

    // Copied first, because the drag state is cleared before the question opens and its answer
    // arrives later.
    const int from = dragSourcePitch, to = juce::jlimit (0, 127, dragTargetPitch);
    noteDragActive = false;
    dragSourcePitch = dragTargetPitch = 0;
    draggedNoteIndex = -1;
    highlightedNoteIndices.clear();

    // The question appears only when the pitch changed and the transforms report a merge for the
    // loaded notes; otherwise the remapping is applied directly.
    if (from == to || loadedNotes.empty() || ! transforms.wouldMerge (loadedNotes, from, to))
    {
        applyRemapping (from, to);
        return;
    }

    collisionQuestion = std::make_unique<juce::AlertWindow> ("Note Collision", "Target pitch already has notes. Merge them?",
                                                             juce::MessageBoxIconType::WarningIcon, this);
    collisionQuestion->addButton ("Merge", 1, juce::KeyPress (juce::KeyPress::returnKey));
    collisionQuestion->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Returns at once and the answer comes through the callback. The weak reference covers the
    // piano roll being deleted meanwhile, and the final false leaves the window's deletion to
    // collisionQuestion.
    collisionQuestion->enterModalState (
        true, juce::ModalCallbackFunction::create ([safe = juce::WeakReference<PianoRollModal> (this), from, to] (int answer) {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // The window is still finishing its own callback, so it is moved out of the member and
            // deleted in a later message. The shared pointer is there because callAsync needs a
            // function that can be copied.
            juce::MessageManager::callAsync ([gone = std::shared_ptr<juce::AlertWindow> (std::move (self->collisionQuestion))] {});
            if (answer == 1)
                self->applyRemapping (from, to);
            else
            {
                // Cancelling has to rebuild the displayed notes, since the drag preview has
                // already moved them.
                self->reapplyAllTransformations();
                self->redrawScene();
            }
            // The question's own window had the keys: Ctrl+Z and Ctrl+S belong to the piano roll again.
            self->focusBack()();
        }),
        false);
}

void PianoRollModal::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto box = PianoRollGeometry::contentBox (getWidth(), getHeight());
    if (! box.contains (e.getPosition()) && ! pitchScrollBar.getBounds().contains (e.getPosition()))
        return;
    // Wheel up lowers the range start and so raises the top pitch: from 40, a delta of 1 gives 37,
    // which scrollBarMoved() turns into pitch 90.
    const double start = juce::jlimit (0.0, 127.0, pitchScrollBar.getCurrentRangeStart() - 3.0 * wheel.deltaY);
    pitchScrollBar.setCurrentRangeStart (start, juce::sendNotificationAsync);
}

void PianoRollModal::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar != &pitchScrollBar)
        return;
    // The scroll bar counts down from the top while pitches count up: a start of 0 shows pitch 127
    // at the top, a start of 27 shows 100.
    topVisiblePitch = (int) (127.0 - newRangeStart);
    cachedGutterWidth = -1;
    redrawScene();
}

//==============================================================================
// Keys

bool PianoRollModal::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape, Space and the arrows act only without modifiers; with one they fall through to the
    // shortcuts below.
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    const int code = key.getKeyCode();
    if (plain)
    {
        if (code == juce::KeyPress::escapeKey)
        {
            close();
            return true;
        }
        if (code == juce::KeyPress::spaceKey)
        {
            if (onPlayStop)
                onPlayStop();
            // The key counts as handled even with no callback set, so it does not go on to other
            // components.
            return true;
        }
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        {
            if (auto& step = code == juce::KeyPress::upKey ? onPreviousFile : onNextFile)
                step();
            return true;
        }
        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        {
            // Steps a tenth of the file and stops at its ends: from 0.95 the right arrow goes to
            // 1.
            if (onSeek)
                onSeek (juce::jlimit (0.0, 1.0, playbackProgress + (code == juce::KeyPress::leftKey ? -0.1 : 0.1)));
            return true;
        }
    }
    if (mods.isCommandDown() && (code == 'S' || code == 's'))
    {
        if (hasUnsavedChanges())
            saveRemappedMidiFile();
        return true;
    }
    if (mods.isCommandDown() && (code == 'Z' || code == 'z'))
    {
        undo();
        return true;
    }

    // Looked up by the character typed, not the key code, after the fixed shortcuts; a character
    // without an output is passed on as unhandled.
    const auto k = outputForKey (key.getTextCharacter());
    if (! k)
        return false;
    if (audioOutputManager == nullptr)
        return true;
    // The plugin output is chosen only if the callback is set and says yes. Otherwise the key is
    // used up with no switch and no toast.
    if (k->mode == AudioOutputManager::Plugin && ! (isPluginAvailable && isPluginAvailable()))
        return true;
    // The mode is set before the callback runs, so a listener that reads it sees the new one.
    audioOutputManager->setOutputMode (k->mode);
    if (onAudioModeChanged)
        onAudioModeChanged();
    showToast (k->toast);
    return true;
}
