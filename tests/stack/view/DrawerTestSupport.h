#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
} // namespace DrawerTest
