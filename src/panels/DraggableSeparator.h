#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The thin vertical bar between two side-by-side panels that the user drags sideways.

    It only reports horizontal drag steps; the listener changes the layout (and so
    moves the bar), which is why positions are read in the parent's frame.
*/
class DraggableSeparator : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** delta in pixels, positive to the right. */
        virtual void separatorDragged (DraggableSeparator* separator, int delta) = 0;
    };

    DraggableSeparator();
    ~DraggableSeparator() override;

    /** Ignores null and listeners already added. */
    void addListener (Listener* listener);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isMouseOverBar() const noexcept { return isHovered; }

private:
    /** The mouse's x in a frame that does not move with the bar. */
    static int stableX (const juce::MouseEvent&);

    juce::ListenerList<Listener> listeners;
    int lastDragX = 0;
    bool isHovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableSeparator)
};
