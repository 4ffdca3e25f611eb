/*
 * Supplies the theme's colours and paints buttons, alert boxes, text editors and the table header.
 * The constructor fills the colour table that components fall back on, but the drawing code is
 * split: alerts and editors look their colours up through the component, so a component's own
 * setting wins, while buttons and the header use the theme constants directly. Sign buttons are
 * handled by two methods that must agree on what counts as one. The header's funnel colour depends
 * on the stored set of filtered columns, which has to be set before the header is painted.
 */
#include "AppLookAndFeel.h"

// These are defaults: a component that sets the same colour id itself overrides them wherever the
// colour is looked up through it.
AppLookAndFeel::AppLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff232323));
    setColour (juce::Label::textColourId, juce::Colour (textColour));
    setColour (juce::TextEditor::textColourId, juce::Colour (textColour));
    setColour (juce::TextButton::buttonColourId, juce::Colour (buttonRestColour));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (accentColour));
    setColour (juce::TextButton::textColourOffId, juce::Colour (textColour));
    setColour (juce::TextButton::textColourOnId, juce::Colour (textColour));
    setColour (juce::TableHeaderComponent::backgroundColourId, juce::Colour (headerColour));
    setColour (juce::TableHeaderComponent::textColourId, juce::Colour (textColour));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff232323));
    setColour (juce::ListBox::outlineColourId, juce::Colour (outlineColour));
    setColour (juce::ListBox::textColourId, juce::Colour (textColour));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff252525));
    setColour (juce::AlertWindow::textColourId, juce::Colour (textColour));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (outlineColour));
}

AppLookAndFeel::~AppLookAndFeel() = default;

void AppLookAndFeel::setFilteredColumns (const std::set<int>& columnIds)
{
    filteredColumns = columnIds;
}

// Decides both whether a funnel is drawn and how much title width is reserved for it. An id
// missing here shows no funnel even if it is in the filtered set.
bool AppLookAndFeel::isFilterableColumn (int columnId) noexcept
{
    switch (columnId)
    {
    case 5:
    case 6:
    case 7:
    case 12:
    case 19:
    case 20:
        return true;
    default:
        return false;
    }
}

// The text must be exactly one sign; "+ " or "+1" makes an ordinary button. Both button drawing
// methods ask this, so a sign is drawn once and not again as normal text.
bool AppLookAndFeel::isSignButton (const juce::Button& button)
{
    if (dynamic_cast<const juce::TextButton*> (&button) == nullptr)
        return false;

    const auto text = button.getButtonText();
    return text == "+" || text == "-";
}

namespace
{
// Clamps only the size, so a component smaller than its inset gives an empty rectangle instead of
// a negative one: a width of 1 less 2 becomes 0.
juce::Rectangle<float> shrunk (float x, float y, float w, float h)
{
    return {x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h)};
}
} // namespace

//==============================================================================
void AppLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour, bool isOver, bool isDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    if (isSignButton (button))
    {
        // Sign buttons ignore their toggle state: only pressing makes them blue.
        const auto area = shrunk (1.0f, 1.0f, w - 2.0f, h - 2.0f);
        const auto fill = isDown ? accentColour : (isOver ? buttonHoverColour : buttonRestColour);

        g.setColour (juce::Colour (fill));
        g.fillRoundedRectangle (area, 2.0f);
        g.setColour (juce::Colour (outlineColour));
        g.drawRoundedRectangle (area, 2.0f, 1.0f);

        g.setColour (juce::Colour (textColour));
        g.setFont (juce::Font (16.0f, juce::Font::bold));
        // The sign is centred in the whole button rather than the inset box, and without an
        // ellipsis, so a small button does not turn it into dots.
        g.drawText (button.getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred,
                    false);
        return;
    }

    // With a half-pixel inset, the 1-pixel outline, which is centred on its path, covers exactly
    // the outermost pixels.
    const auto area = shrunk (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    // A button's own colour only decides, by its transparency, whether it is filled.
    if (! backgroundColour.isTransparent())
    {
        // Pressed or toggled on takes precedence over hover, so a switched-on button does not
        // change colour under the mouse.
        const auto fill =
            (isDown || button.getToggleState()) ? accentColour : (isOver ? buttonHoverColour : buttonRestColour);
        g.setColour (juce::Colour (fill));
        g.fillRoundedRectangle (area, 4.0f);
    }

    // Drawn for unfilled buttons too, so a transparent button still shows its frame.
    g.setColour (juce::Colour (outlineColour));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void AppLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isOver, bool isDown)
{
    // drawButtonBackground has already painted the sign.
    if (isSignButton (button))
        return;

    juce::LookAndFeel_V2::drawButtonText (g, button, isOver, isDown);
}

void AppLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                   juce::TextLayout& textLayout)
{
    // Paints the box and the text layout only; no alert icon is drawn here.
    const auto area = shrunk (1.0f, 1.0f, (float) alert.getWidth() - 2.0f, (float) alert.getHeight() - 2.0f);

    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, textArea.toFloat());
}

void AppLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto colour = editor.findColour (juce::TextEditor::backgroundColourId);

    // A fully transparent colour is how an editor opts out of a background; the outline below
    // follows the same rule.
    if (colour.isTransparent())
        return;

    g.setColour (colour);
    g.fillRect (0, 0, width, height);
}

void AppLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true counts focus held by a child of the editor as well. A disabled editor keeps the
    // normal outline even while focused.
    const bool focused = editor.hasKeyboardFocus (true) && editor.isEnabled();
    const auto colour =
        editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId);

    if (colour.isTransparent())
        return;

    g.setColour (colour);
    // The thickness grows inwards from the bounds, so the focused outline takes one more pixel of
    // the editor's inside and none outside it.
    g.drawRect (0, 0, width, height, focused ? 2 : 1);
}

void AppLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto w = header.getWidth();
    const auto h = header.getHeight();

    g.setColour (juce::Colour (headerColour));
    g.fillRect (0, 0, w, h);

    g.setColour (juce::Colour (outlineColour));
    g.fillRect (0, h - 1, w, 1);

    const auto visibleColumns = header.getNumColumns (true);

    // Indices count visible columns only, so hidden ones take up no width. Each pass sums the
    // widths up to and including column i and puts the separator on that column's last pixel:
    // widths 60 and 100 give lines at x = 59 and x = 159.
    for (int i = visibleColumns; --i >= 0;)
    {
        int right = 0;
        for (int j = 0; j <= i; ++j)
            right += header.getColumnWidth (header.getColumnIdOfIndex (j, true));

        // Still in the outline colour set above. The line leaves 2 pixels free at the top and ends
        // before the bottom border.
        g.fillRect (right - 1, 2, 1, juce::jmax (0, h - 4));
    }
}

// For a width of 60, a plain title gets 52 pixels, and a sorted, filterable one gets 60 - 4 - 20 -
// 10 = 26. drawTableHeaderColumn places the arrow from this result, so the reserved amounts and
// the drawing offsets must change together.
int AppLookAndFeel::headerTitleWidth (int width, bool sorted, bool filterable)
{
    // A gap before the next column (or the funnel), and the arrow's 8 px with 2 either side.
    return juce::jmax (0, width - 4 - (filterable ? 20 : 4) - (sorted ? 10 : 0));
}

void AppLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                            const juce::String& columnName, int columnId, int width, int height, bool,
                                            bool, int columnFlags)
{
    g.setColour (juce::Colour (textColour));
    g.setFont (juce::Font (14.0f).withHorizontalScale (0.9f));

    const bool filterable = isFilterableColumn (columnId);
    const bool sorted =
        (columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0;

    // A narrow column squeezes its title before it cuts it, and keeps a gap before the
    // next one: "Tempo" sorted under its funnel stays readable at its 60 px.
    const int textWidth = headerTitleWidth (width, sorted, filterable);
    // One line at most. shrunk keeps the height from going negative in a very low header.
    g.drawFittedText (columnName, shrunk (4.0f, 2.0f, (float) textWidth, (float) height - 4.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, headerTitleSqueeze);

    if (sorted)
    {
        const auto top = (float) ((height - 8) / 2);
        const auto bottom = top + 8.0f;
        // The title ends at textWidth + 4, so the arrow starts 2 pixels after it. In the 60-pixel
        // case with 26 for the title, the arrow spans 32 to 40 and the funnel starts at 42.
        const auto x = (float) textWidth + 6.0f;
        juce::Path arrow;

        // Y grows downwards, so the forward sort has its tip at the top and points up; the
        // backward sort points down.
        if ((columnFlags & juce::TableHeaderComponent::sortedForwards) != 0)
            arrow.addTriangle (x + 4.0f, top, x, bottom, x + 8.0f, bottom);
        else
            arrow.addTriangle (x, top, x + 8.0f, top, x + 4.0f, bottom);

        g.setColour (juce::Colour (accentColour));
        g.fillPath (arrow);
    }

    if (filterable)
    {
        // The funnel is 12 pixels high, centred vertically, and measured from the right edge, so
        // it stays put whatever the title's length. The stem starts 0.6 pixels above the cone's
        // tip, which leaves no gap between them.
        const auto top = ((float) height - 12.0f) / 2.0f;
        const auto w = (float) width;
        juce::Path funnel;
        funnel.addTriangle (w - 18.0f, top, w - 6.0f, top, w - 12.0f, top + 7.2f);
        funnel.addRectangle (w - 13.0f, top + 6.6f, 2.0f, 5.4f);

        g.setColour (juce::Colour (filteredColumns.count (columnId) > 0 ? accentColour : idleFilterColour));
        g.fillPath (funnel);
    }
}
