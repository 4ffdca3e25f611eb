/*
 * Draws the panel's small custom controls by hand and turns mouse input into callbacks. The
 * buttons share one pattern: mouse events set hover and press flags and ask for a repaint, paint
 * picks its colours from those flags, and releasePress decides whether the release counts as a
 * click. RatingStars stands apart, since it reports a wanted rating on mouse down or on a digit
 * key and changes its own only through setRating. Two look-and-feel classes supply a toggle with a
 * fixed font size and the colours of the instrument menu.
 */
#include "RightPanelParts.h"

#include "ui/FittedLabelText.h"

#include <cmath>

namespace RightPanelParts
{
namespace
{
    bool insideOf (const juce::Component& c, juce::Point<int> p)
    {
        // The right and bottom edges are outside: at a width of 20, x may run from 0 to 19.
        return p.x >= 0 && p.y >= 0 && p.x < c.getWidth() && p.y < c.getHeight();
    }

    /** Ends a press: clicks when it was pressed, is enabled (if it cares) and the release
        is inside; the pressed look goes in every case. */
    void releasePress (juce::Component& c, bool& pressed, const juce::MouseEvent& e, bool needsEnabled,
                       const std::function<void()>& onClick)
    {
        // Worked out before the flag is cleared, because the press is part of the condition.
        const bool click = pressed && insideOf (c, e.getPosition()) && (! needsEnabled || c.isEnabled());
        pressed = false;
        c.repaint();
        // The callback runs last, when the control has already returned to its released state.
        if (click && onClick)
            onClick();
    }

    juce::Colour darker04 (juce::Colour c)
    {
        return c.darker (0.4f);
    }

    void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> square, float opacity)
    {
        // Opacity belongs to the graphics context, so it is put back to full for whatever is drawn
        // next. The image keeps its proportions: 32 by 16 in a square of 16 is drawn 16 by 8.
        g.setOpacity (opacity);
        g.drawImage (image, square, juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
    }

    // Only sets the fill; the caller draws the shape. The gradient starts at y = 0 and not at the
    // top of r, so it suits rectangles that begin at the component's origin.
    void verticalGradient (juce::Graphics& g, juce::Rectangle<float> r, juce::uint32 top, juce::uint32 bottom)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (top), 0.0f, 0.0f, juce::Colour (bottom), 0.0f, r.getBottom(),
                                                 false));
    }
} // namespace

//==============================================================================
void GenerateButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true, repaint();
}
void GenerateButton::mouseExit (const juce::MouseEvent&)
{
    // Only the hover goes; a press stays pending until releasePress settles it.
    isHovered = false, repaint();
}

void GenerateButton::mouseDown (const juce::MouseEvent& e)
{
    // A disabled button never enters the pressed state, so a later release cannot click either.
    if (e.mods.isLeftButtonDown() && isEnabled())
    {
        isPressed = true;
        repaint();
    }
}

void GenerateButton::mouseUp (const juce::MouseEvent& e)
{
    // Passing true tests the enabled state again, so a button disabled between press and release
    // does not fire.
    releasePress (*this, isPressed, e, true, onClick);
}

void GenerateButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool enabled = isEnabled();
    // A shadow one pixel down and to the right, drawn first so that the body lies over it.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x33));
    g.fillRoundedRectangle (1.0f, 1.0f, w, h, 4.0f);

    juce::uint32 top, bottom;
    // The order sets the precedence: disabled, then pressed, then hovered. Within the enabled
    // states isActive switches from blue to orange.
    if (! enabled)
        top = 0xff3a3a3a, bottom = 0xff2a2a2a;
    else if (isPressed)
        top = isActive ? 0xff8a5a20 : 0xff3a5a7a, bottom = isActive ? 0xff7a4a10 : 0xff2a4a6a;
    else if (isHovered)
        top = isActive ? 0xffd28a40 : 0xff5a8aba, bottom = isActive ? 0xffc27a30 : 0xff4a7aaa;
    else
        top = isActive ? 0xffc27a30 : 0xff4a7aaa, bottom = isActive ? 0xffb26a20 : 0xff3a6a9a;
    verticalGradient (g, {0, 0, w, h}, top, bottom);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setColour (! enabled ? juce::Colour (0xff555555) : juce::Colour (isActive ? 0x80d28a40 : 0x805a8aba));
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, 4.0f, 1.0f);

    const float opacity = enabled ? 1.0f : 0.5f;
    // Without a valid icon an icon-only button goes on to the text layout below, so it is not left
    // blank.
    if (iconOnly && icon.isValid())
    {
        const float edge = juce::jmin (w, h) * iconScale;
        drawFitted (g, icon, juce::Rectangle<float> (edge, edge).withCentre ({w / 2, h / 2}), opacity);
        return;
    }

    const float iw = juce::jmax (0.0f, w - 8.0f), ih = h - 8.0f;
    // Two fifths of the inner width belong to the icon, and they are set aside even when there is
    // none. A button 100 wide has 92 inside, 36.8 for the icon and 55.2 for the text.
    const float column = 0.4f * iw;
    g.setColour (enabled ? juce::Colours::white : juce::Colour (0xff808080));
    drawWordFittedText (g, text, juce::Rectangle<float> (4.0f, 4.0f, iw - column, ih).toNearestInt(),
                        juce::Font (12.0f, juce::Font::bold), 3);
    if (icon.isValid())
    {
        // The smaller side of the column limits the icon, so it stays square and inside the column
        // as long as iconScale is at most 1.
        const float edge = juce::jmin (column, ih) * iconScale;
        const juce::Rectangle<float> iconColumn (4.0f + iw - column, 4.0f, column, ih);
        drawFitted (g, icon, juce::Rectangle<float> (edge, edge).withCentre (iconColumn.getCentre()), opacity);
    }
}

//==============================================================================
void IconTextButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true, repaint();
}
void IconTextButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = false, repaint();
}

void IconTextButton::mouseDown (const juce::MouseEvent& e)
{
    // No enabled test here, and mouseUp passes false to match, so this button clicks whatever its
    // enabled state.
    if (e.mods.isLeftButtonDown())
    {
        isPressed = true;
        repaint();
    }
}

void IconTextButton::mouseUp (const juce::MouseEvent& e)
{
    releasePress (*this, isPressed, e, false, onClick);
}

void IconTextButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Inset by one pixel so the outline is not cut off at the edge; jmax keeps a tiny component
    // from giving a negative size.
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, w - 2), juce::jmax (0.0f, h - 2));
    if (isPressed || isHovered)
    {
        // Pressed wins over hovered and gets the stronger tint.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isPressed ? 0x26 : 0x14)));
        g.fillRoundedRectangle (r, 3.0f);
    }
    g.setColour (juce::Colour (0xff808080));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    // The content box leaves 5 pixels left and right and 3 above and below: 100 by 24 gives 90 by
    // 18.
    const float cw = juce::jmax (0.0f, w - 10), ch = juce::jmax (0.0f, h - 6);
    float textWidth = cw;
    if (icon.isValid())
    {
        // The icon sits at the right end and takes its width from the text. In a box of 90 by 18
        // it is 16 wide in a column of 20 that starts at x = 75, leaving 70 for the text.
        const float s = juce::jmin (16.0f, ch - 2), c = juce::jmin (cw, s + 4);
        const juce::Rectangle<float> column (5 + cw - c, 3, c, ch);
        drawFitted (g, icon, juce::Rectangle<float> (s, s).withCentre (column.getCentre()), 1.0f);
        textWidth = cw - c;
    }
    g.setColour (juce::Colours::white);
    g.setFont (12.0f);
    g.drawText (text, juce::Rectangle<float> (5, 3, textWidth, ch), juce::Justification::centredLeft, true);
}

// Repeats the measures of paint, so the two have to change together. At height 24 with an icon, a
// text of 70.2 needs 20 for the column and 10 for the margins, 100.2 in all, which is rounded up
// to 101 so the text is not shortened.
int IconTextButton::getWidthToFit (int height) const
{
    const float ch = juce::jmax (0.0f, (float) height - 6);
    const float column = icon.isValid() ? juce::jmin (16.0f, ch - 2) + 4 : 0.0f;
    return (int) std::ceil (juce::Font (12.0f).getStringWidthFloat (text) + column + 10.0f);
}

//==============================================================================
void FixedFontToggleLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down)
{
    const float box = 13.2f;
    // Centred vertically: in a height of 24 the box of 13.2 starts at 5.4.
    drawTickBox (g, b, 4.0f, ((float) b.getHeight() - box) / 2.0f, box, box, b.getToggleState(), b.isEnabled(),
                 highlighted, down);
    g.setColour (b.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (b.isEnabled() ? 1.0f : 0.5f));
    const juce::Font font (12.0f);
    g.setFont (font);
    // The text starts at 23 and ends 2 pixels before the right edge, which makes the 25 that
    // heightToFit also subtracts.
    const auto area = juce::Rectangle<float> (23.0f, 0.0f, juce::jmax (0.0f, (float) b.getWidth() - 25.0f),
                                              (float) b.getHeight());
    // A second line is allowed only when the height holds two full lines of the font.
    const int lines = area.getHeight() >= 2.0f * font.getHeight() ? 2 : 1;
    // A minimum scale of 1.0 forbids squeezing the letters, so text that still does not fit is
    // shortened.
    g.drawFittedText (b.getButtonText(), area.toNearestInt(), juce::Justification::centredLeft, lines, 1.0f);
}

int FixedFontToggleLAF::heightToFit (const juce::String& text, int width, int oneLine)
{
    const juce::Font font (12.0f);
    // Must use the same font and the same 25 pixels as drawToggleButton, or the measured height
    // would not match what is drawn.
    if (font.getStringWidthFloat (text) <= (float) (width - 25))
        return oneLine;
    // Two lines are the most it plans for. With the font height of 12 this is 24 + 4 = 28, enough
    // for the two-line test in drawToggleButton, and never less than oneLine.
    return juce::jmax (oneLine, (int) std::ceil (2.0f * font.getHeight()) + 4);
}

//==============================================================================
void ArrowButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true, repaint();
}
void ArrowButton::mouseExit (const juce::MouseEvent&)
{
    // Leaving also drops the press, so a release that arrives afterwards does not click.
    isHovered = false, isPressed = false, repaint();
}

void ArrowButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        isPressed = true, repaint();
}

void ArrowButton::mouseUp (const juce::MouseEvent& e)
{
    releasePress (*this, isPressed, e, false, onClick);
}

void ArrowButton::paint (juce::Graphics& g)
{
    const juce::Colour base (0xff555555);
    // A press overrides the hover: darker while held, brighter under the mouse.
    const auto fill = isPressed ? darker04 (base) : (isHovered ? base.brighter (0.4f) : base);
    const auto r = getLocalBounds().toFloat();
    g.setColour (fill);
    g.fillRoundedRectangle (r, 2.0f);
    g.setColour (juce::Colour (0xff808080));
    g.drawRoundedRectangle (r, 2.0f, 1.0f);

    const auto c = r.getCentre();
    juce::Path arrow;
    // The first point is the tip, so the arrow points left when expanded and right otherwise.
    if (expanded)
        arrow.addTriangle (c.x - 3, c.y, c.x + 3, c.y - 3, c.x + 3, c.y + 3);
    else
        arrow.addTriangle (c.x + 3, c.y, c.x - 3, c.y - 3, c.x - 3, c.y + 3);
    g.setColour (juce::Colours::white);
    g.fillPath (arrow);
}

//==============================================================================
void PathRevealButton::setFilePath (const juce::String& path)
{
    filePath = path;
    // Only the last part of the path is wanted, so the File is made without JUCE's check for an
    // absolute path. An empty path clears the name.
    fileName = path.isEmpty() ? juce::String() : juce::File::createFileWithoutCheckingPath (path).getFileName();
    repaint();
}

void PathRevealButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    // The pointing hand shows that the path can be clicked; mouseExit puts the normal cursor back.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void PathRevealButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void PathRevealButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
        isPressed = true, repaint();
}

void PathRevealButton::mouseUp (const juce::MouseEvent& e)
{
    releasePress (*this, isPressed, e, false, onClick);
}

void PathRevealButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x33));
    g.fillRoundedRectangle (1, 1, w, h, 3);
    // The lighter gradient needs hover without a press, so pressing returns the button to its idle
    // colours as feedback.
    const bool lit = isHovered && ! isPressed;
    verticalGradient (g, {0, 0, w, h}, lit ? 0xff4a4a4a : 0xff3a3a3a, lit ? 0xff3a3a3a : 0xff2a2a2a);
    g.fillRoundedRectangle (0, 0, w, h, 3);
    g.setColour (juce::Colour (0xff555555));
    g.drawRoundedRectangle (0, 0, w, h, 3, 1);

    const float iw = juce::jmax (0.0f, w - 8), ih = juce::jmax (0.0f, h - 8);
    // Width of the folder drawing, at most 16, including 2 pixels of margin on either side.
    const float c = juce::jmin (16.0f, iw);
    const juce::Colour lightBlue (0xffadd8e6);
    g.setColour (lightBlue);
    g.fillRoundedRectangle (6, 8, juce::jmax (0.0f, c - 4), juce::jmax (0.0f, ih - 6), 2);
    juce::Path tab;
    // The folder's tab covers 40 percent of the body's width, 4.8 of 12 at full size. Only its top
    // corners are rounded, so it joins the body without a gap.
    tab.addRoundedRectangle (6.0f, 6.0f, juce::jmax (0.0f, (c - 4) * 0.4f), 4.0f, 2.0f, 2.0f, true, true, false, false);
    g.fillPath (tab);
    g.setFont (12.0f);
    // The name starts at 24: 4 of margin, 16 for the folder and 4 between them. It may be squeezed
    // to 90 percent before it is shortened.
    g.drawFittedText (fileName, 24, 4, (int) juce::jmax (0.0f, iw - 20), (int) ih, juce::Justification::centredLeft, 1,
                      0.9f);
}

//==============================================================================
void HeartbeatPanicButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    // About twelve frames a second, and only while the mouse is over the button, so an idle panel
    // causes no repaints.
    startTimer (83);
    repaint();
}

void HeartbeatPanicButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    pressed = false;
    stopTimer();
    // Puts the trace back at its resting height. The phase is kept, so the next hover goes on from
    // where the wave stopped.
    pulse = 0.0f;
    repaint();
}

void HeartbeatPanicButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && isEnabled())
        pressed = true, repaint();
}

void HeartbeatPanicButton::mouseUp (const juce::MouseEvent& e)
{
    releasePress (*this, pressed, e, true, onClick);
}

void HeartbeatPanicButton::timerCallback()
{
    // One full wave takes about 18 ticks, 2 pi divided by 0.35, or roughly one and a half seconds.
    phase += 0.35f;
    // Moves the trace by at most 0.7 pixels up or down.
    pulse = std::sin (phase) * 0.7f;
    repaint();
}

void HeartbeatPanicButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The drawing unit is a thirtieth of the shorter side, so the shape scales with the button: 1
    // at 30 pixels, 2 at 60.
    const float u = juce::jmin (w, h) / 30.0f;
    const bool enabled = isEnabled();
    const bool down = enabled && pressed;

    auto background = juce::Colours::darkgrey;
    if (down)
        background = background.darker (0.4f);
    else if (enabled && hovered)
        background = background.brighter (0.4f);
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (background);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colours::grey);
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    // The pulse is added in pixels and not in units, so the movement stays equally small at any
    // size.
    const float x = w / 2, y = h / 2 + 2 * u + (hovered ? pulse : 0.0f);
    juce::Path line;
    line.startNewSubPath (x - 8 * u, y);
    line.lineTo (x - 4 * u, y);
    line.lineTo (x - 2 * u, y - 6 * u);
    line.lineTo (x, y + 4 * u);
    line.lineTo (x + 2 * u, y);
    line.lineTo (x + 4 * u, y);
    g.setColour (pressed ? juce::Colours::red : juce::Colour (0xff4a7aaa));
    // The lower limit keeps the line visible on small buttons: at 15 pixels u is 0.5 and 1.7 * u
    // only 0.85, so 1.2 is used.
    g.strokePath (line, juce::PathStrokeType (juce::jmax (1.7f * u, 1.2f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    // The block starts at x + 4u, where the trace ends, so the two read as one shape and move
    // together.
    g.setColour (pressed ? juce::Colours::red : juce::Colours::red.withAlpha ((juce::uint8) (hovered ? 0xf2 : 0xd9)));
    g.fillRoundedRectangle (x + 4 * u, y - 4 * u, 6 * u, 8 * u, 1.5f * u);
}

//==============================================================================
void PlayStopButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true, repaint();
}
void PlayStopButton::mouseExit (const juce::MouseEvent&)
{
    // Clears the press as well, so releasePress finds nothing to click after the mouse has left.
    hovered = false, pressed = false, repaint();
}

void PlayStopButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && isEnabled())
        pressed = true, repaint();
}

void PlayStopButton::mouseUp (const juce::MouseEvent& e)
{
    releasePress (*this, pressed, e, true, onClick);
}

void PlayStopButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The radius is 40 percent of the shorter side, which leaves a margin all round: 50 by 40
    // gives 16.
    const float cx = w / 2, cy = h / 2, r = 0.4f * juce::jmin (w, h);
    const bool enabled = isEnabled();
    juce::uint32 c1, c2;
    if (! enabled)
        c1 = 0xff555555, c2 = 0xff2a2a2a;
    else if (pressed)
        c1 = 0xff3c3c3c, c2 = 0xff2a2a2a;
    else if (hovered)
        c1 = 0xffa4a4a4, c2 = 0xff555555;
    else
        c1 = 0xff808080, c2 = 0xff3c3c3c;
    // A radial gradient centred up and to the left, so the disc looks lit from there. Its end
    // colour is reached about 1.4 radii away, at the lower right.
    g.setGradientFill (juce::ColourGradient (juce::Colour (c1), cx - r / 2, cy - r / 2, juce::Colour (c2), cx + r / 2,
                                             cy + r / 2, true));
    g.fillEllipse (cx - r, cy - r, 2 * r, 2 * r);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.drawEllipse (cx - r, cy - r, 2 * r, 2 * r, 1.5f);

    g.setColour (enabled ? juce::Colours::white : juce::Colour (0xff808080));
    // The symbol follows the playing flag alone. A click only runs the callback and does not
    // switch the symbol here.
    if (playing)
    {
        const float side = 0.65f * r;
        g.fillRect (cx - side / 2, cy - side / 2, side, side);
    }
    else
    {
        const float t = 0.8f * r;
        juce::Path triangle;
        // Shifted to the right because a triangle centred by its bounds looks off balance. With r
        // = 16, t is 12.8 and the shape runs from 3.2 left of the centre to 9.6 right of it.
        triangle.addTriangle (cx - t / 4, cy - t / 2, cx - t / 4, cy + t / 2, cx + 3 * t / 4, cy);
        g.fillPath (triangle);
    }
}

//==============================================================================
void RatingStars::setRating (int value)
{
    // Values outside 0 to 5 are ignored, not clamped. The callback is not run from here, so an
    // owner can show a stored rating without having it reported back.
    if (value < 0 || value > 5 || value == rating)
        return;
    rating = value;
    repaint();
}

void RatingStars::mouseMove (const juce::MouseEvent& e)
{
    // Each star takes 24 pixels, so x = 50 gives 50 / 24 + 1 = 3. The limits cover positions left
    // of the first star or beyond the fifth.
    hoverRating = juce::jlimit (1, 5, e.x / 24 + 1);
    repaint();
}

void RatingStars::mouseExit (const juce::MouseEvent&)
{
    // A value below 1 ends the preview, and paint goes back to the real rating.
    hoverRating = -1;
    repaint();
}

void RatingStars::mouseDown (const juce::MouseEvent& e)
{
    const int clicked = juce::jlimit (1, 5, e.x / 24 + 1);
    // Clicking the star that equals the current rating clears it to 0. The member itself stays
    // unchanged until the owner calls setRating.
    const int newRating = clicked == rating ? 0 : clicked;
    if (onRatingChanged)
        onRatingChanged (newRating);
}

bool RatingStars::keyPressed (const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter();
    // The digits 0 to 5 set a rating directly, with 0 clearing it. They count as handled even
    // without a callback; other keys return false, so JUCE can offer them elsewhere.
    if (c >= '0' && c <= '5')
    {
        if (onRatingChanged)
            onRatingChanged ((int) (c - '0'));
        return true;
    }
    return false;
}

void RatingStars::paint (juce::Graphics& g)
{
    for (int i = 0; i < 5; ++i)
    {
        juce::Path star;
        // Centred in its 24-pixel cell, the same width that the mouse handlers divide by, so the
        // star at index 2 sits at x = 60.
        star.addStar ({i * 24.0f + 12.0f, 12.0f}, 5, 4.5f, 10.5f, 0.0f);
        // A preview replaces the rating entirely: with a rating of 4 and the mouse on star 2, two
        // stars are orange and the other three grey.
        const bool lit = hoverRating > 0 ? i < hoverRating : i < rating;
        g.setColour (hoverRating > 0 && lit ? juce::Colour (0xffffa500)
                                            : (lit ? juce::Colour (0xffffd700) : juce::Colour (0xff555555)));
        g.fillPath (star);
    }
}
} // namespace RightPanelParts

//==============================================================================
RightPanelParts::InstrumentComboLAF::InstrumentComboLAF()
{
    // Only the popup menu's colours are set; everything else keeps the look of the base class.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1e1e1e));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe8e8e8));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff333350));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
}
