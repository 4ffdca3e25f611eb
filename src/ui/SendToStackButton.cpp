/*
 * Paints a button as an arrow beside a grid of coloured cells, or as a confirmation text that
 * holds and then fades. showConfirmation() sets the text, full alpha and the hold count and starts
 * the timer. Each tick uses up the hold first and then lowers the alpha, which paintButton()
 * applies to both the green fill and the text. At zero the timer stops and the icon is back.
 */
#include "SendToStackButton.h"

SendToStackButton::SendToStackButton()
    : juce::Button ("SendToStack")
{
    setButtonText ("SendToStack");
    setTooltip ("Send to MidiStack");
}

void SendToStackButton::showConfirmation (const juce::String& text)
{
    confirmationText = text;
    confirmationAlpha = 1.0f;
    // 27 ticks of 33 ms hold the text for about 0.9 seconds; steps of 0.05 then fade it in about
    // 0.7. A call during the fade starts all over.
    holdTicks = 27;
    startTimer (33);
    repaint();
}

void SendToStackButton::timerCallback()
{
    if (holdTicks > 0)
    {
        --holdTicks;
        return;
    }
    confirmationAlpha -= 0.05f;
    if (confirmationAlpha <= 0.0f)
    {
        confirmationAlpha = 0.0f;
        confirmationText.clear();
        stopTimer();
    }
    repaint();
}

void SendToStackButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto area = getLocalBounds().reduced (2).toFloat();
    const auto enabled = isEnabled();
    const juce::uint8 grey = down ? 88 : (over ? 80 : 72);
    auto fill = juce::Colour (grey, grey, grey).withAlpha ((juce::uint8) (enabled ? 0xff : 0x66));
    if (confirmationAlpha > 0.0f)
        fill = fill.interpolatedWith (juce::Colour (0xff2e7d32), confirmationAlpha);
    g.setColour (fill);
    g.fillRoundedRectangle (area, 3.0f);

    if (confirmationAlpha > 0.0f && confirmationText.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (255.0f * confirmationAlpha)));
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawFittedText (confirmationText, area.toNearestInt(), juce::Justification::centred, 1);
        return;
    }

    const auto size = juce::jmin (14.0f, area.getHeight() - 4.0f);
    const auto opacity = enabled ? 1.0f : 0.4f;
    // Arrow and grid each take a square of this size, left and right of the centre; at 14 a cell
    // is 3.5 wide, one pixel of it gap.
    const auto left = area.getCentreX() - size;
    const auto top = area.getCentreY() - size / 2.0f;
    g.setColour (juce::Colours::white.withAlpha (opacity));
    juce::Path arrow;
    arrow.addArrow ({left, area.getCentreY(), left + size * 0.8f, area.getCentreY()}, 1.6f, size * 0.5f, size * 0.35f);
    g.fillPath (arrow);
    const juce::uint32 rows[] = {0xffe84040, 0xff4080e8, 0xff9050d8, 0xff40c880};
    const auto cell = size / 4.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            g.setColour (juce::Colour (rows[r]).withMultipliedAlpha (opacity));
            g.fillRect (left + size + c * cell, top + r * cell, cell - 1.0f, cell - 1.0f);
        }
}
