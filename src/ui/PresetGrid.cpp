/*
 * Lays named buttons out in up to three columns, finds the one under the mouse by testing stored
 * rectangles, and paints them by hand. resized() computes the rectangles that painting and
 * hit-testing both read. With more than twelve names the buttons are drawn by a content component
 * inside a viewport, which passes its mouse events back here, and the grid itself paints nothing.
 * Selection and hover serve both ways of drawing, so a change repaints the grid and the content.
 */
#include "PresetGrid.h"

namespace
{
constexpr int rowPitch = 36;
constexpr float buttonHeight = 32.0f;
constexpr int gap = 4;
} // namespace

PresetGrid::~PresetGrid()
{
    // The content is declared after the viewport and so destroyed before it; detaching first keeps
    // the viewport from holding a dead component.
    if (viewport != nullptr)
        viewport->setViewedComponent (nullptr, false);
}

void PresetGrid::setPresets (const juce::StringArray& names)
{
    buttons.clear();

    for (const auto& name : names)
        buttons.push_back ({name, {}});

    const bool scrolling = names.size() > 12;

    if (scrolling && ! useViewport)
    {
        content = std::make_unique<Content> (*this);
        viewport = std::make_unique<juce::Viewport>();
        viewport->setScrollBarsShown (true, false);
        // The false leaves ownership with the content pointer; the viewport must not delete it.
        viewport->setViewedComponent (content.get(), false);
        addAndMakeVisible (*viewport);
    }
    else if (! scrolling && useViewport)
    {
        viewport->setViewedComponent (nullptr, false);
        viewport.reset();
        content.reset();
    }

    useViewport = scrolling;
    resized();
    repaint();
}

void PresetGrid::setSelectedIndex (int index)
{
    if (index == selectedIndex || index < 0 || index >= (int) buttons.size())
        return;

    selectedIndex = index;
    repaint();

    if (content != nullptr)
        content->repaint();
}

void PresetGrid::resized()
{
    const int n = (int) buttons.size();

    if (n == 0)
        return;

    // One to three presets share the full width; from four on there are three columns.
    const int columns = n < 4 ? n : 3;
    int usableWidth = getWidth();

    if (useViewport && viewport != nullptr)
    {
        viewport->setBounds (getLocalBounds());
        // Rounds up: 13 presets in 3 columns take (13 + 2) / 3 = 5 rows, so the content is 5 * 36
        // + 4 = 184 high.
        const int rows = (n + columns - 1) / columns;
        content->setBounds (content->getX(), content->getY(), getWidth(), rows * rowPitch + gap);
        usableWidth = content->getWidth();
    }

    // A width of 308 with 3 columns gives (300 - 12 + 4) / 3, about 97.3 per button.
    const float w = (float) (juce::jmax (0, usableWidth - 8) - gap * columns + gap) / (float) columns;

    for (int i = 0; i < n; ++i)
        buttons[(size_t) i].bounds = {(float) (i % columns) * (w + gap) + gap, (float) ((i / columns) * rowPitch + gap),
                                      w, buttonHeight};
}

int PresetGrid::buttonAt (juce::Point<int> position) const
{
    // The rectangles are in content coordinates: a click at y 10 with the view scrolled by 36 is
    // tested at y 46, in the second row.
    if (useViewport && viewport != nullptr)
        position += viewport->getViewPosition();

    const auto p = position.toFloat();

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto& b = buttons[i].bounds;

        if (p.x >= b.getX() && p.y >= b.getY() && p.x < b.getRight() && p.y < b.getBottom())
            return (int) i;
    }

    return -1;
}

void PresetGrid::mouseMove (const juce::MouseEvent& e)
{
    const int index = buttonAt (e.getPosition());

    if (index == hoveredIndex)
        return;

    hoveredIndex = index;
    setMouseCursor (index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();

    if (content != nullptr)
        content->repaint();
}

void PresetGrid::mouseExit (const juce::MouseEvent&)
{
    hoveredIndex = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();

    if (content != nullptr)
        content->repaint();
}

void PresetGrid::mouseDown (const juce::MouseEvent& e)
{
    const int index = buttonAt (e.getPosition());

    if (index < 0 || index == selectedIndex)
        return;

    // Stored before the callback runs, so a callback that asks for the selected index gets the new
    // one.
    selectedIndex = index;
    repaint();

    if (content != nullptr)
        content->repaint();

    if (onPresetSelected)
        onPresetSelected (index);
}

void PresetGrid::paint (juce::Graphics& g)
{
    if (useViewport)
        return;

    g.fillAll (juce::Colour (0xff2a2a2a));
    paintButtons (g);
}

void PresetGrid::paintButtons (juce::Graphics& g)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        drawPresetButton (g, buttons[i], (int) i == selectedIndex, (int) i == hoveredIndex);
}

void PresetGrid::drawPresetButton (juce::Graphics& g, const PresetButton& button, bool selected, bool hovered)
{
    const auto r = button.bounds;
    constexpr float corner = 4.0f;

    if (selected)
    {
        g.setColour (juce::Colour (0xff4a90e2));
        g.fillRoundedRectangle (r, corner);
        g.setColour (juce::Colour (0x20ffffff));
        g.fillRoundedRectangle (r.withHeight (juce::jmax (0.0f, r.getHeight() / 2.0f)), corner);
    }
    else
    {
        g.setColour (juce::Colour (hovered ? 0xff3a3a3a : 0xff2a2a2a));
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (juce::Colour (selected ? 0xff5aa0f2 : 0xff4a4a4a));
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);

    const juce::Font font (13.0f, selected ? juce::Font::bold : juce::Font::plain);
    g.setFont (font);
    g.setColour (selected ? juce::Colours::white : juce::Colour (0xffcccccc));

    auto text = button.name;
    const float available = r.getWidth() - 10.0f;

    if (std::ceil (font.getStringWidthFloat (text)) > available)
    {
        // Drops characters until the name and its dots fit; if nothing is left, the dots alone are
        // drawn.
        while (text.isNotEmpty() && std::ceil (font.getStringWidthFloat (text + "...")) > available)
            text = text.dropLastCharacters (1);

        text += "...";
    }

    g.drawText (text, r, juce::Justification::centred, true);
}
