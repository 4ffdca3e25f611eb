/*
 * Fits the panel and the pinned drawer bar into whatever size this component has. resized() and
 * the panel's onLayoutChanged both lead to fitPanel(), which places the bar and the viewport and
 * then sizes the panel. A change in the wanted width is passed on later, as a message. The panel
 * belongs to the caller and must outlive this object.
 */
#include "RightPanelScroller.h"

#include "RightPanel.h"

namespace
{
constexpr int drawerBarHeight = 44;
}

RightPanelScroller::RightPanelScroller (RightPanel& p)
    : panel (p)
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8); // slim: the narrow panel needs every pixel
    viewport.setViewedComponent (&panel, false);
    addAndMakeVisible (viewport);
    addChildComponent (drawerBar);
    panel.setDrawerBarOutside (true);
    // A change of output mode or of the drawer changes the height the panel needs.
    panel.onLayoutChanged = [this] { fitPanel(); };
}

RightPanelScroller::~RightPanelScroller()
{
    // Cleared first, so that nothing the panel does below can call back into fitPanel().
    panel.onLayoutChanged = nullptr;
    panel.setDrawerBarOutside (false);
    viewport.setViewedComponent (nullptr, false);
}

int RightPanelScroller::getWantedWidth() const
{
    return panel.getWantedWidth();
}

void RightPanelScroller::resized()
{
    fitPanel();
}

void RightPanelScroller::fitPanel()
{
    if (fitting || getWidth() <= 0)
        return;
    // Should resizing the panel fire onLayoutChanged, this flag turns the nested call away.
    const juce::ScopedValueSetter<bool> guard (fitting, true);

    const int w = getWidth();
    const bool bar = panel.hasDrawerBar();
    const int barHeight = bar ? juce::jmin (drawerBarHeight, getHeight()) : 0;
    const int h = getHeight() - barHeight;
    drawerBar.setBounds (0, h, w, barHeight);
    drawerBar.setVisible (bar);
    drawerBar.repaint();
    viewport.setBounds (0, 0, w, h);

    // The collapsed strip and the open drawer fit any height.
    const auto needsScroll = [&] {
        return ! panel.isCollapsed() && ! panel.isInDrawerForm() && panel.getContentBottom() > h;
    };
    int width = needsScroll() ? w - viewport.getScrollBarThickness() : w;
    if (panel.getWidth() != width)
    {
        // The content can end at another height once the width changes, so the panel is resized
        // first and then asked again. At 300 wide with the 8-pixel scroll bar it gets 292.
        panel.setSize (width, juce::jmax (h, panel.getHeight()));
        width = needsScroll() ? w - viewport.getScrollBarThickness() : w;
    }
    panel.setSize (width, needsScroll() ? panel.getContentBottom() : h);

    // The window lays out again later, never from inside the panel's own layout.
    if (const int wanted = getWantedWidth(); wanted != lastWantedWidth)
    {
        lastWantedWidth = wanted;
        // The weak reference covers a scroller deleted before the message arrives.
        juce::MessageManager::callAsync ([safe = juce::WeakReference<RightPanelScroller> (this)] {
            if (safe != nullptr && safe->onWantedWidthChanged)
                safe->onWantedWidthChanged();
        });
    }
}

void RightPanelScroller::DrawerBar::paint (juce::Graphics& g)
{
    panel.paintDrawerBar (g, getLocalBounds());
}

void RightPanelScroller::DrawerBar::mouseDown (const juce::MouseEvent&)
{
    panel.toggleMidiStack();
}
