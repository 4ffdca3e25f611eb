#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Stands in for a window's peer on a component that has none: collects the areas the
    component and its children mark for repainting. The component owns it:

        auto* recorder = new RepaintRecorder (host);
        host.setCachedComponentImage (recorder);
        ... recorder->damage ...
        host.setCachedComponentImage (nullptr); // deletes it

    The component must be visible, or nothing is marked.
*/
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& c)
        : component (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        damage.add (component.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        damage.add (area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& component;
    juce::RectangleList<int> damage;
};
