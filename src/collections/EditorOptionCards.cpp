/*
 * Draws option cards and handles the mouse on them: a grid of type cards, a two-way switch and a
 * removable search term. The first two keep the number of the card under the mouse, with -1 for
 * none, and repaint only when it changes. Clicks leave through callbacks that may be unset. The
 * grid only reports a click and paints the selection it is pointed at, whereas the switch stores
 * its new value itself before reporting it.
 */
#include "EditorOptionCards.h"

#include "midi/MidiClassification.h"

namespace EditorCards
{
// The values are ARGB with full alpha. Each state takes a fill and a text colour that belong
// together; normal and hover share one text colour.
const juce::Colour kAICardNormal (0xff444444);
const juce::Colour kAICardHover (0xff555555);
const juce::Colour kAICardSelected (0xffff8c00);
const juce::Colour kAICardDisabled (0xff333333);
const juce::Colour kAICardText (0xffcccccc);
const juce::Colour kAICardTextSelected (0xffffffff);
const juce::Colour kAICardTextDisabled (0xff666666);

void drawCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour fill, juce::Colour textColour)
{
    g.setColour (fill);
    g.fillRoundedRectangle (area.toFloat(), 4.0f);
    g.setColour (textColour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (text, area, juce::Justification::centred, true);
}
} // namespace EditorCards

using namespace EditorCards;

//==============================================================================
int AITypesContainer::numCards()
{
    // The extra card is "Off" at index 0, so type k of getAllTypes() sits on card k + 1.
    return (int) MidiClassification::getAllTypes().size() + 1;
}

// Four cards to a row: index 5 lands in column 1 of row 1. Painting and hit testing both use this,
// so they cannot drift apart.
juce::Rectangle<int> AITypesContainer::cardBounds (int index)
{
    return {cardPitchX * (index % 4), cardPitchY * (index / 4), cardWidth, cardHeight};
}

int AITypesContainer::findCardAtPosition (juce::Point<int> position) const
{
    for (int i = 0; i < numCards(); ++i)
        if (cardBounds (i).contains (position))
            return i;
    return -1;
}

void AITypesContainer::mouseMove (const juce::MouseEvent& e)
{
    if (locked())
        return;
    const int card = findCardAtPosition (e.getPosition());
    if (card != hoveredCard)
    {
        hoveredCard = card;
        repaint();
    }
}

// Works without the lock test, so a hover left from before the grid was locked is still cleared.
void AITypesContainer::mouseExit (const juce::MouseEvent&)
{
    if (hoveredCard != -1)
    {
        hoveredCard = -1;
        repaint();
    }
}

void AITypesContainer::mouseDown (const juce::MouseEvent& e)
{
    if (locked())
        return;
    const int card = findCardAtPosition (e.getPosition());
    // The callback gets the card index, not the type index: 0 is "Off". Nothing is selected or
    // repainted here.
    if (card >= 0 && onCardClicked)
        onCardClicked (card);
}

void AITypesContainer::paint (juce::Graphics& g)
{
    const auto& types = MidiClassification::getAllTypes();
    const bool isLockedNow = locked();

    for (int i = 0; i < numCards(); ++i)
    {
        // An empty selection lights "Off", but a null pointer lights no card at all. Index 0 is
        // split off first, as i - 1 would otherwise run below the start of types.
        const bool active = selectedTypes != nullptr && (i == 0 ? selectedTypes->isEmpty() : selectedTypes->contains (types[(size_t) i - 1].id));
        const auto text = i == 0 ? juce::String ("Off") : types[(size_t) i - 1].displayName;

        // Tested before the lock, so a locked grid still shows what is selected.
        if (active)
            drawCard (g, cardBounds (i), text, kAICardSelected, kAICardTextSelected);
        else if (isLockedNow)
            drawCard (g, cardBounds (i), text, kAICardDisabled, kAICardTextDisabled);
        else
            drawCard (g, cardBounds (i), text, i == hoveredCard ? kAICardHover : kAICardNormal, kAICardText);
    }
}

//==============================================================================
TwoOptionCards::TwoOptionCards (juce::String leftText, juce::String rightText)
    : texts{std::move (leftText), std::move (rightText)}
{
}

// Counts the same pixels as the rectangles in paint(): the last one inside is at cardWidth - 1 or
// cardHeight - 1. Anything between or outside the cards gives -1.
int TwoOptionCards::optionAt (juce::Point<int> position)
{
    if (position.y < 0 || position.y > cardHeight - 1)
        return -1;
    if (position.x >= 0 && position.x <= cardWidth - 1)
        return 0;
    if (position.x >= cardPitchX && position.x <= cardPitchX + cardWidth - 1)
        return 1;
    return -1;
}

void TwoOptionCards::mouseMove (const juce::MouseEvent& e)
{
    const int option = optionAt (e.getPosition());
    if (option != hoveredOption)
    {
        hoveredOption = option;
        repaint();
    }
}

void TwoOptionCards::mouseExit (const juce::MouseEvent&)
{
    if (hoveredOption != -1)
    {
        hoveredOption = -1;
        repaint();
    }
}

void TwoOptionCards::mouseDown (const juce::MouseEvent& e)
{
    const int option = optionAt (e.getPosition());
    if (option < 0)
        return;
    // False is the left card and true the right one. The value is set before onChange runs, so a
    // callback that reads it sees the new choice. A click on the card already chosen calls
    // onChange as well.
    value = option == 1;
    repaint();
    if (onChange)
        onChange (value);
}

void TwoOptionCards::paint (juce::Graphics& g)
{
    for (int option = 0; option < 2; ++option)
    {
        // With value false, option 0 gives false == false and is active; with value true, option 1
        // is.
        const bool active = value == (option == 1);
        const auto fill = active ? kAICardSelected : (hoveredOption == option ? kAICardHover : kAICardNormal);
        drawCard (g, {cardPitchX * option, 0, cardWidth, cardHeight}, texts[option], fill, active ? kAICardTextSelected : kAICardText);
    }
}

//==============================================================================
SearchTermCard::SearchTermCard (const juce::String& term, std::function<void()> removeCallback)
    : onRemove (std::move (removeCallback))
{
    label.setText (term, juce::dontSendNotification);
    label.setFont (juce::Font (14.0f));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (label);

    removeButton.setButtonText ("x");
    removeButton.setTooltip ("Remove '" + term + "'");
    removeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    removeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // Looks up onRemove at the time of the click. Capturing this is fine as the button is a member
    // and goes away with the card.
    removeButton.onClick = [this] {
        if (onRemove)
            onRemove();
    };
    addAndMakeVisible (removeButton);
}

int SearchTermCard::getPreferredWidth() const
{
    const int w = juce::roundToInt (std::ceil (label.getFont().getStringWidthFloat (label.getText())));
    // A text width of 29 gives 70, 100 gives 140 and 300 gives 260. The steps meet at 30, where 30
    // + 40 is 70 too, so the width never jumps and stays within 70 to 260.
    return w < 30 ? 70 : juce::jmin (w, 220) + 40;
}

void SearchTermCard::resized()
{
    auto area = getLocalBounds().reduced (6, 4);
    // The button takes its share before the label, so a narrow card shortens the text first. At a
    // card width of 30 the margins leave 18, all of it for the button.
    removeButton.setBounds (area.removeFromRight (juce::jmin (22, area.getWidth())));
    label.setBounds (area);
}

void SearchTermCard::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff414141));
    g.fillRoundedRectangle (bounds, 6.0f);
    // Alpha 0x66 is 40 percent, so the outline blends with the fill, which has to be drawn first.
    g.setColour (juce::Colour (0x66ffffff));
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);
}
