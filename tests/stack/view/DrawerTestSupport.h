#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "MessageLoopSettle.h"

namespace DrawerTest
{
/** A press or release at a point of the component, left button unless told. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto f = p.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), f, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), f, juce::Time::getCurrentTime(), 1, false);
}

inline void press (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    c.mouseDown (mouseAt (c, p, mods));
    c.mouseUp (mouseAt (c, p, mods));
}

/** Pointer events sent through a desktop window's peer, as the windowing system sends
    them: the framework's own hit testing, mouse-drag tracking and drag-and-drop run, so
    a press reaches whatever lies under the point, not the component a test names.
    The component is put on the desktop (under Xvfb) for the pointer's lifetime. */
class PeerPointer
{
public:
    explicit PeerPointer (juce::Component& topLevel)
        : window (&topLevel)
    {
        if (! window->isOnDesktop())
        {
            window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window->setVisible (true);
            ownsDesktopPlace = true;
        }
    }

    ~PeerPointer()
    {
        // The test may have deleted the window first.
        if (ownsDesktopPlace && window != nullptr)
            window->removeFromDesktop();
    }

    /** Points are in the top-level component's coordinates. */
    void move (juce::Point<int> p) { send (p, {}); }
    void down (juce::Point<int> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void dragTo (juce::Point<int> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void up (juce::Point<int> p) { send (p, {}); }

    void click (juce::Point<int> p)
    {
        move (p);
        down (p);
        up (p);
    }

    /** Press, move in small steps to the end point, release there. */
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        move (from);
        down (from);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i)
            dragTo (from + (to - from) * i / steps);
        up (to);
    }

private:
    void send (juce::Point<int> p, int buttons)
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr)
            return;
        // A fresh time for each event, so no two presses ever count as a double click.
        time += 1000;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(),
                                juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        TestHelpers::settle (5);
    }

    juce::Component::SafePointer<juce::Component> window;
    bool ownsDesktopPlace = false;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace DrawerTest
