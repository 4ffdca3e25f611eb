/*
 * Paints the handle in a colour that follows hover and press, and hands a long enough drag to the
 * supplied action; the next press re-arms it.
 */
#include "DragIconButton.h"

DragIconButton::DragIconButton (std::function<void()> onDragStartAction)
    : onDragStart (std::move (onDragStartAction))
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void DragIconButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void DragIconButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = isPressed = false;
    repaint();
}

void DragIconButton::mouseDown (const juce::MouseEvent&)
{
    isPressed = true;
    dragStarted = false;
    repaint();
}

void DragIconButton::mouseDrag (const juce::MouseEvent& e)
{
    // The distance is rounded first, so 5.6 pixels already count as 6.
    if (dragStarted || juce::roundToInt (e.getDistanceFromDragStart()) < dragThreshold || ! onDragStart)
        return;

    dragStarted = true;
    onDragStart();
}

void DragIconButton::paint (juce::Graphics& g)
{
    g.setColour (isPressed ? juce::Colours::orange.darker (0.2f)
                           : (isHovered ? juce::Colours::orange : juce::Colours::lightgrey));
    const int cx = getWidth() / 2, cy = getHeight() / 2;

    // Squares of 4 pixels with gaps of 2, spanning -5 to 5 across and -8 to 8 down, so the block
    // sits centred.
    for (int dy : {-8, -2, 4})
        for (int dx : {-5, 1})
            g.fillRect (cx + dx, cy + dy, 4, 4);
}
