#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A six-dot drag handle: a drag of at least 6 pixels from the press runs its action once
    per press.
*/
class DragIconButton : public juce::Component
{
public:
    static constexpr int dragThreshold = 6;

    explicit DragIconButton (std::function<void()> onDragStartAction = {});
    ~DragIconButton() override = default;

    void setOnDragStart (std::function<void()> action) { onDragStart = std::move (action); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onDragStart;
    bool isHovered = false;
    bool isPressed = false;
    bool dragStarted = false;
};
