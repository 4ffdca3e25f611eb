#include "RightPanelScroller.h"

#include "RightPanel.h"

RightPanelScroller::RightPanelScroller (RightPanel& p)
    : panel (p)
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8); // slim: the narrow panel needs every pixel
    viewport.setViewedComponent (&panel, false);
    addAndMakeVisible (viewport);
    // A change of output mode or of the drawer changes the height the panel needs.
    panel.onLayoutChanged = [this] { fitPanel(); };
}

RightPanelScroller::~RightPanelScroller()
{
    panel.onLayoutChanged = nullptr;
    viewport.setViewedComponent (nullptr, false);
}

void RightPanelScroller::resized()
{
    viewport.setBounds (getLocalBounds());
    fitPanel();
}

void RightPanelScroller::fitPanel()
{
    if (fitting || getWidth() <= 0)
        return;
    const juce::ScopedValueSetter<bool> guard (fitting, true);

    const int w = getWidth(), h = getHeight();
    const auto needsScroll = [&] { return ! panel.isCollapsed() && panel.getContentBottom() > h; };
    int width = needsScroll() ? w - viewport.getScrollBarThickness() : w;
    if (panel.getWidth() != width)
    {
        panel.setSize (width, juce::jmax (h, panel.getHeight()));
        width = needsScroll() ? w - viewport.getScrollBarThickness() : w;
    }
    panel.setSize (width, needsScroll() ? panel.getContentBottom() : h);
}
