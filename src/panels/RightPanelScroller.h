#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RightPanel;

/** Holds the right panel in a vertical scroll view. When the window is too short for the
    panel's layout, the panel grows to its content and the view scrolls; otherwise the
    panel fills the view exactly and no scroll bar shows. */
class RightPanelScroller : public juce::Component
{
public:
    explicit RightPanelScroller (RightPanel& panel);
    ~RightPanelScroller() override;

    juce::Viewport& getViewport() noexcept { return viewport; }
    void resized() override;

private:
    void fitPanel();

    RightPanel& panel;
    juce::Viewport viewport;
    bool fitting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightPanelScroller)
};
