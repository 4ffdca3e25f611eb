/*
 * Draws the drawer's icon buttons and sets the popup colours of its row combo boxes.
 * IconButtonLAF::drawButtonText does the shared layout and asks the derived class for two things:
 * lookFor for the measures, colour and label, then drawIcon for the picture.
 */
#include "stack/view/MidiStackColours.h"
#include "stack/view/MidiStackComponent.h"

#include <cmath>

//==============================================================================
MidiStackComponent::RowControlComboLAF::RowControlComboLAF()
{
    setColour (juce::PopupMenu::backgroundColourId, MidiStackColours::background);
    setColour (juce::PopupMenu::textColourId, MidiStackColours::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff333350));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

//==============================================================================
void MidiStackComponent::IconButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const juce::Font font (10.5f, juce::Font::bold);
    const int available = juce::jmax (0, button.getWidth() - 8);
    const int height = juce::jmax (0, button.getHeight());
    auto look = lookFor (button, height);
    if (! icon.isValid())
        look.slot = look.gap = 0;

    const int textWidth = (int) std::ceil (font.getStringWidthFloat (look.label));
    // Centres icon, gap and text as one block, with 4 px kept free at both sides. Width 100, slot
    // 32, gap 4 and text 40 give (92 - 76) / 2 + 4 = 12, so the text starts at 48.
    int x = (available - look.slot - look.gap - textWidth) / 2 + 4;
    if (icon.isValid())
    {
        drawIcon (g, x, look.slot, height);
        g.setOpacity (1.0f);
        x += look.slot + look.gap;
    }
    g.setColour (look.text);
    g.setFont (font);
    g.drawText (look.label, juce::Rectangle<int> (x, 0, textWidth + 2, height), juce::Justification::centredLeft, false);
}

auto MidiStackComponent::MidiButtonLAF::lookFor (const juce::TextButton& button, int height) const -> Look
{
    return {juce::roundToInt ((float) height * 1.28f), 4, button.findColour (juce::TextButton::textColourOffId), button.getButtonText()};
}

void MidiStackComponent::MidiButtonLAF::drawIcon (juce::Graphics& g, int x, int slot, int height) const
{
    g.setOpacity (1.0f);
    g.drawImageWithin (icon, x, 0, slot, height, juce::RectanglePlacement::centred);
}

auto MidiStackComponent::KeyShiftButtonLAF::lookFor (const juce::TextButton& button, int height) const -> Look
{
    // The gap can be 0 because drawIcon fills just height - 4 of the slot: at height 22 the icon
    // box is 18 wide, which leaves 4 px before the text.
    return {height, 0, juce::Colour (0xffe0a040), button.getButtonText()};
}

void MidiStackComponent::KeyShiftButtonLAF::drawIcon (juce::Graphics& g, int x, int, int height) const
{
    g.setOpacity (iconOpacity());
    g.drawImageWithin (icon, x, 2, height - 4, height - 4, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

auto MidiStackComponent::VivarOraButtonLAF::lookFor (const juce::TextButton&, int height) const -> Look
{
    // The chord-fit button has no text of its own.
    return {height, 0, juce::Colour (active ? 0xffe0a040 : 0xff888888), "Chord Fit"};
}
