/*
 * Polls the window's peer on a timer and, when the window sits exactly one frame offset from where
 * it was asked to be, sets its bounds back through the peer.
 */
#include "FramePlacement.h"

FramePlacement::FramePlacement (juce::Component& w, juce::Rectangle<int> askedFor)
    : window (w), asked (askedFor)
{
    startTimer (50);
}

FramePlacement::~FramePlacement()
{
    stopTimer();
}

std::optional<juce::Rectangle<int>> FramePlacement::placementToUndo (juce::Rectangle<int> asked, juce::Rectangle<int> shown,
                                                                     juce::BorderSize<int> frame)
{
    if (frame.getTop() == 0 && frame.getLeft() == 0)
        return std::nullopt;
    if (shown.getPosition() != asked.getPosition() + juce::Point<int> (frame.getLeft(), frame.getTop()))
        return std::nullopt;
    // Asked at (100, 100), frame left 8 and top 30, shown at (108, 130): gives (100, 100) with the
    // shown size.
    return asked.withSize (shown.getWidth(), shown.getHeight());
}

void FramePlacement::timerCallback()
{
    // 60 looks 50 ms apart last about three seconds; the last one still does its work.
    constexpr int lastLook = 60;
    if (++looks >= lastLook)
        stopTimer();

    auto* peer = window.getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    if (! frame)
        return;
    // Through the peer: the component may think it is there already and move nothing.
    if (const auto placed = placementToUndo (asked, window.getScreenBounds(), *frame))
        peer->setBounds (*placed, false);
}
