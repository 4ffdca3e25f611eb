/*
 * Lays out a vertical column of buttons, paints them and turns mouse and key events into the
 * callbacks of the button concerned. setButtons replaces the whole list, and the interaction state
 * is held as indices into that list, so handlers check an index before using it. Callbacks can
 * call setButtons themselves, so they run from copies and no reference into the list is used after
 * them. A press selects a button, and then a double click, a click or a later drag decides which
 * callback runs.
 */
#include "thumbnails/view/ThumbnailGutter.h"

#include <cmath>

ThumbnailGutter::ThumbnailGutter (int buttonSize)
    : buttonWidth (buttonSize), buttonHeight (buttonSize)
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
    // The two-argument keyPressed belongs to juce::KeyListener, so the component has to register
    // itself as its own listener to receive keys through it.
    addKeyListener (this);
}

ThumbnailGutter::~ThumbnailGutter()
{
    stopTimer();
    removeKeyListener (this);
}

//==============================================================================
void ThumbnailGutter::setButtons (const std::vector<ButtonConfig>& configs)
{
    buttons.clear();
    for (const auto& config : configs)
    {
        Button button;
        button.config = config;
        // The active image is the supplied one, else an orange silhouette of the icon. With
        // neither it stays invalid, and paintButton tests for that.
        if (config.activeIcon.isValid())
            button.activeImage = config.activeIcon;
        else if (config.icon.isValid())
            button.activeImage = silhouetteOf (config.icon);
        buttons.push_back (std::move (button));
    }
    // Selection and hover do not survive a rebuild. The last click time and index do, so a double
    // click is still recognised when the first click's callback rebuilt the list.
    selectedIndex = -1;
    hoveredIndex = -1;

    // The timer serves the pulse of active buttons, so it is stopped when the new list has none.
    const bool anyActive = std::any_of (buttons.begin(), buttons.end(), [] (const Button& b) { return b.config.active; });
    if (anyActive)
        startTimer (100);
    else
        stopTimer();

    layoutButtons();
    repaint();
}

void ThumbnailGutter::setButtonSpacing (int spacing)
{
    buttonSpacing = spacing;
    layoutButtons();
    repaint();
}

void ThumbnailGutter::setBorderColour (juce::Colour colour)
{
    borderColour = colour;
    repaint();
}

void ThumbnailGutter::resized()
{
    layoutButtons();
}

void ThumbnailGutter::layoutButtons()
{
    // Buttons are centred across the width and stacked from 8 pixels below the top. With 24 pixel
    // buttons, a spacing of 8 and a width of 40, x is 8 and the tops are at 8, 40 and 72. The
    // height is not considered, so a long column runs past the bottom.
    const int x = (getWidth() - buttonWidth) / 2;
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i].bounds = {x, 8 + (int) i * (buttonHeight + buttonSpacing), buttonWidth, buttonHeight};
}

juce::Image ThumbnailGutter::silhouetteOf (const juce::Image& icon)
{
    juce::Image silhouette (juce::Image::ARGB, icon.getWidth(), icon.getHeight(), true);
    const juce::Colour colour (orange);
    // Only the alpha of each source pixel is kept, so the shape comes from the icon's
    // transparency; an icon without an alpha channel turns into a solid orange rectangle.
    for (int y = 0; y < icon.getHeight(); ++y)
        for (int x = 0; x < icon.getWidth(); ++x)
            silhouette.setPixelAt (x, y, colour.withAlpha (icon.getPixelAt (x, y).getAlpha()));
    return silhouette;
}

int ThumbnailGutter::buttonAt (juce::Point<int> position) const
{
    // The gaps between buttons belong to no button and give -1.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].bounds.contains (position))
            return (int) i;
    return -1;
}

void ThumbnailGutter::select (int index)
{
    // Passing -1 clears the selection, as no button index matches it.
    selectedIndex = index;
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i].selected = (int) i == index;
    repaint();
}

//==============================================================================
void ThumbnailGutter::mouseMove (const juce::MouseEvent& e)
{
    const int hit = buttonAt (e.getPosition());
    // Moves within one button end here, so the tooltip and the repaint are handled only when the
    // hovered button changes.
    if (hit == hoveredIndex)
        return;

    if (hoveredIndex >= 0 && hoveredIndex < (int) buttons.size())
        buttons[(size_t) hoveredIndex].hovered = false;
    hoveredIndex = hit;
    if (hit >= 0)
        buttons[(size_t) hit].hovered = true;
    setTooltip (hit >= 0 ? buttons[(size_t) hit].config.tooltip : juce::String());
    repaint();
}

void ThumbnailGutter::mouseExit (const juce::MouseEvent&)
{
    if (hoveredIndex >= 0 && hoveredIndex < (int) buttons.size())
        buttons[(size_t) hoveredIndex].hovered = false;
    hoveredIndex = -1;
    setTooltip ({});
    repaint();
}

void ThumbnailGutter::mouseDown (const juce::MouseEvent& e)
{
    const int hit = buttonAt (e.getPosition());
    // A disabled button ignores the press altogether, including right clicks and selection.
    if (hit < 0 || ! buttons[(size_t) hit].config.enabled)
        return;

    // Callbacks may replace the button list, so each one works on a copy.
    const auto config = buttons[(size_t) hit].config;
    // Ctrl with the left button counts as a right click on every platform.
    const bool popupMenuClick = e.mods.isPopupMenu() || (e.mods.isCtrlDown() && e.mods.isLeftButtonDown());
    // Without a right-click callback the press carries on as an ordinary one.
    if (popupMenuClick && config.onRightClick)
    {
        config.onRightClick();
        return;
    }

    select (hit);
    buttons[(size_t) hit].pressed = true;
    pressedIndex = hit;
    repaint();

    const juce::uint32 now = clock();
    // The unsigned subtraction stays correct when the millisecond counter wraps around. Two
    // presses on the same button 299 ms apart count as a double click, 300 ms apart do not.
    if (lastClickIndex == hit && now - lastClickTime <= doubleClickMs && config.onDoubleClick)
    {
        // Forgetting the last click keeps a quick third press from counting as another double
        // click.
        lastClickTime = 0;
        lastClickIndex = -1;
        config.onDoubleClick();
        return;
    }

    lastClickTime = now;
    lastClickIndex = hit;
    // A button that can be dragged does not run onClick on a press, since the press may be the
    // start of a drag. On the others it runs on the press, not on the release.
    if (! config.onDragStart && config.onClick)
        config.onClick();
}

void ThumbnailGutter::mouseDrag (const juce::MouseEvent& e)
{
    // The list may have been replaced by a shorter one since the press, so the index is checked
    // again.
    if (pressedIndex < 0 || pressedIndex >= (int) buttons.size())
        return;
    if (e.getDistanceFromDragStart() < dragThresholdPixels)
        return;

    auto& button = buttons[(size_t) pressedIndex];
    if (! button.config.enabled || ! button.config.onDragStart)
        return;

    button.pressed = false;
    // Clearing the index before the callback makes a drag start at most once per press, however
    // far the mouse moves on.
    pressedIndex = -1;
    // The callback is copied because it may replace the list, which would destroy both the button
    // and the function being run.
    const auto onDragStart = button.config.onDragStart;
    onDragStart();
    repaint();
}

void ThumbnailGutter::mouseUp (const juce::MouseEvent&)
{
    for (auto& button : buttons)
        if (button.pressed)
        {
            button.pressed = false;
            repaint();
        }
    pressedIndex = -1;
}

bool ThumbnailGutter::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const int count = (int) buttons.size();
    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        // Tab moves down and Shift+Tab up, wrapping at the ends. With three buttons and no
        // selection, Tab picks index 0 and Shift+Tab index 2. Disabled buttons are not skipped,
        // and the key counts as handled even when the list is empty.
        if (count > 0)
        {
            if (key.getModifiers().isShiftDown())
                select (selectedIndex <= 0 ? count - 1 : selectedIndex - 1);
            else
                select (selectedIndex < 0 || selectedIndex >= count - 1 ? 0 : selectedIndex + 1);
        }
        repaint();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey)
    {
        if (selectedIndex < 0 || selectedIndex >= count)
            return false;
        const auto config = buttons[(size_t) selectedIndex].config;
        // Returning false leaves the key unhandled, so JUCE can offer it to other components.
        if (! config.enabled || ! config.onClick)
            return false;
        config.onClick();
        return true;
    }
    return false;
}

void ThumbnailGutter::timerCallback()
{
    // Repaints only in the window that overlaps the pulse, not ten times a second for ever.
    if (juce::Time::currentTimeMillis() % 15000 < 1600)
        repaint();
}

//==============================================================================
void ThumbnailGutter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    for (const auto& button : buttons)
        if (button.bounds.getWidth() >= 1 && button.bounds.getHeight() >= 1)
            paintButton (g, button);

    g.setColour (borderColour);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}

void ThumbnailGutter::paintButton (juce::Graphics& g, const Button& button) const
{
    const auto& config = button.config;
    const auto bounds = button.bounds.toFloat();
    const float x = bounds.getX();
    const float y = bounds.getY();
    const float width = bounds.getWidth();
    const float height = bounds.getHeight();
    const bool hoveredAndEnabled = button.hovered && config.enabled;
    const auto hover = hoveredAndEnabled ? juce::Colour (orange).withAlpha ((juce::uint8) 0x99) : juce::Colours::transparentBlack;
    // Overlaying a fully transparent colour changes nothing, so the drawing code below can tint
    // without asking about hover. A hovered white shape becomes roughly 255, 201, 102.
    const auto tinted = [&hover] (juce::uint32 argb) { return juce::Colour (argb).overlaidWith (hover); };
    const juce::uint32 foreground = config.enabled ? 0xffffffff : 0xff808080;

    // The ids tested first are drawn as vector shapes and take precedence over an icon or label in
    // the config.
    if (config.id == "play")
    {
        const float w = juce::jmax (width - 12.0f, 0.0f);
        const float h = juce::jmax (height - 12.0f, 0.0f);
        juce::Path triangle;
        // For a 24 pixel button at the origin the corners are 6,6 and 6,18 and 18,12.
        triangle.addTriangle (x + 6.0f, y + 6.0f, x + 6.0f, y + 6.0f + h, x + 6.0f + w, y + 6.0f + h / 2.0f);
        g.setColour (tinted (foreground));
        g.fillPath (triangle);
        return;
    }

    if (config.id == "stop")
    {
        g.setColour (tinted (foreground));
        g.fillRect (x + 8.0f, y + 8.0f, juce::jmax (width - 16.0f, 0.0f), juce::jmax (height - 16.0f, 0.0f));
        return;
    }

    if (config.id == "drag" || config.id == "drag_loop")
    {
        const float cx = bounds.getCentreX();
        const float cy = bounds.getCentreY();
        const juce::Point<float> dots[] = {{cx - 3, cy - 6}, {cx + 3, cy - 6}, {cx - 3, cy}, {cx + 3, cy}, {cx - 3, cy + 6}, {cx + 3, cy + 6}};
        const bool orangeRight = config.id == "drag_loop" && config.enabled;
        for (size_t i = 0; i < 6; ++i)
        {
            const bool highlighted = orangeRight && (i == 1 || i == 3);
            g.setColour (tinted (highlighted ? orange : (config.enabled ? 0xffd3d3d3 : 0xff555555)));
            g.fillEllipse (dots[i].x - 2.0f, dots[i].y - 2.0f, 4.0f, 4.0f);
        }
        return;
    }

    if (config.icon.isValid())
    {
        const float base = config.enabled ? 1.0f : 0.3f;
        // Icons show hover by switching to the active image, not by the tint used for shapes and
        // text.
        const auto& chosen = hoveredAndEnabled && button.activeImage.isValid() ? button.activeImage : config.icon;
        const float margin = config.id == "variations" ? 1.0f : 4.0f;
        const juce::Rectangle<float> area (x + margin, y + margin, juce::jmax (width - 2.0f * margin, 0.0f),
                                           juce::jmax (height - 2.0f * margin, 0.0f));
        const auto draw = [&] (const juce::Image& image, float opacity) {
            g.setOpacity (opacity);
            g.drawImage (image, area, juce::RectanglePlacement::centred);
        };

        const auto phase = juce::Time::currentTimeMillis() % 10000;
        if (config.active && button.activeImage.isValid() && phase < 1000)
        {
            // Once every ten seconds the icon cross-fades to its active image and back.
            const float s = (float) std::sin (juce::MathConstants<double>::pi * (double) phase / 1000.0);
            // The two opacities add up to base, so a disabled icon stays dimmed throughout the
            // fade.
            draw (chosen, (1.0f - s) * base);
            draw (button.activeImage, s * base);
        }
        else
        {
            draw (chosen, base);
        }
        g.setOpacity (1.0f);
        return;
    }

    // Reached only by a button with no built-in shape and no valid icon: its label is the
    // fallback.
    g.setColour (tinted (foreground));
    g.setFont (12.0f);
    g.drawText (config.label, button.bounds, juce::Justification::centred, true);
}
