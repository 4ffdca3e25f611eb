#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A short text its owner paints for a second after an action (a toast). Keep it as a
    member of the owner: the hiding step checks the owner is still there before it
    touches this. A second text within the second is hidden by the first one's step. */
class BriefText
{
public:
    void show (juce::Component& owner, const juce::String& newText, int milliseconds = 1000)
    {
        text = newText;
        visible = true;
        owner.repaint();
        juce::Timer::callAfterDelay (milliseconds, [this, safe = juce::Component::SafePointer<juce::Component> (&owner)] {
            if (safe == nullptr)
                return;
            visible = false;
            safe->repaint();
        });
    }

    bool isVisible() const { return visible; }
    const juce::String& getText() const { return text; }

private:
    bool visible = false;
    juce::String text;
};
