/*
 * Turns mouse drags on the bar into horizontal steps for its listeners, and draws the bar, lit
 * while the mouse is over it. mouseDown() sets the start, and mouseDrag() sends the distance from
 * the last position.
 */
#include "DraggableSeparator.h"

DraggableSeparator::DraggableSeparator()
{
    setBounds (0, 0, 4, 100);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

DraggableSeparator::~DraggableSeparator() = default;

void DraggableSeparator::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // the list ignores a listener it already holds
}

// Screen coordinates, because a listener that moves the bar would shift an x measured from the bar
// itself. A drag from 500 to 512 gives a delta of 12.
int DraggableSeparator::stableX (const juce::MouseEvent& e)
{
    return juce::roundToInt (e.getScreenPosition().x);
}

void DraggableSeparator::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void DraggableSeparator::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void DraggableSeparator::mouseDown (const juce::MouseEvent& e)
{
    lastDragX = stableX (e);
}

void DraggableSeparator::mouseDrag (const juce::MouseEvent& e)
{
    const int x = stableX (e);
    const int delta = x - lastDragX;
    listeners.call ([this, delta] (Listener& l) { l.separatorDragged (this, delta); });
    lastDragX = x;
}

void DraggableSeparator::paint (juce::Graphics& g)
{
    if (isHovered)
    {
        g.fillAll (juce::Colours::lightgrey);
        return;
    }

    g.setColour (juce::Colours::darkgrey);
    g.fillRect (getWidth() / 2 - 1, 0, 2, getHeight());
}
