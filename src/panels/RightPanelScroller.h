#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RightPanel;

/** Holds the right panel in a vertical scroll view, with the closed stack drawer's bar
    pinned at the foot, outside the scrolling, so that it shows at any window height.
    When the window is too short for the panel's layout, the panel grows to its content
    and the view scrolls; otherwise the panel fills the view exactly and no scroll bar
    shows. The open drawer never scrolls: it takes whatever height the view has. */
class RightPanelScroller : public juce::Component
{
public:
    explicit RightPanelScroller (RightPanel& panel);
    ~RightPanelScroller() override;

    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getDrawerBar() noexcept { return drawerBar; }

    /** The width the panel asks for now: room for the open drawer, or 0 for no wish. */
    int getWantedWidth() const;
    /** Called (asynchronously) when the wanted width changes, so that the window can
        relay out its sides. */
    std::function<void()> onWantedWidthChanged;

    void resized() override;

private:
    class DrawerBar : public juce::Component
    {
    public:
        explicit DrawerBar (RightPanel& p)
            : panel (p) {}
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        RightPanel& panel;
    };

    void fitPanel();

    RightPanel& panel;
    juce::Viewport viewport;
    DrawerBar drawerBar{panel};
    bool fitting = false;
    int lastWantedWidth = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RightPanelScroller)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightPanelScroller)
};
